#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <chrono>
#include <optional>

namespace brivanta::server {

//! A scripted misbehaviour for tests. The first rule whose method and path match a
//! request is applied, and used up after `times` requests.
struct FaultRule {
    QString method;                     //!< "GET", "POST", ...; empty matches any
    QRegularExpression path;            //!< matched (not anchored) against the path, e.g. "^/api/orders$"; empty matches any
    int times = -1;                     //!< how many requests it applies to; -1 for ever
    std::optional<int> status;          //!< answer this status with `body` instead of running the route
    QByteArray body;                    //!< body of a forced status (sent as JSON when it parses as JSON)
    std::chrono::milliseconds delay{0}; //!< wait this long before answering (or dropping); the route runs when the wait ends
    //! Close the connection without any reply byte. QNetworkAccessManager quietly sends
    //! a request once more after such a close, so a caller sees the failure only when
    //! the rule applies at least twice (times = 2 or -1).
    bool dropConnection = false;
};

} // namespace brivanta::server
