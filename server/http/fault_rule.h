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
    //! The route runs first and the write is stored; only then do `delay`,
    //! `dropConnection` and `stopListening` apply, to its reply: the reply is held past
    //! the client's limit, or lost with the connection, as a restaurant's Wi-Fi loses it.
    bool afterRoute = false;
    //! With afterRoute: once the route ran, the server closes every connection and
    //! stops listening (a backend restarted right after it stored the write), so a
    //! request sent again is refused; BackendServer::start() brings it back.
    bool stopListening = false;
};

} // namespace brivanta::server
