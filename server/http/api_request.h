#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <optional>

namespace brivanta::server {

//! A request as the handlers see it: copied out of the HTTP layer so that it can
//! outlive the socket read (delayed replies) and be recorded for tests.
struct ApiRequest {
    QByteArray method; //!< upper case: "GET", "POST", ...
    QString path;      //!< decoded path without the query, e.g. "/api/orders/5"
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHash<QString, QString> pathParams; //!< filled by the router from "{name}" segments

    //! The first header of that name (compared without case), or an empty array.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;

    //! The query value, or nullopt when the parameter is absent.
    std::optional<QString> queryValue(const QString &name) const;

    //! The body as a JSON object; an empty body is {}. Throws ApiError 422 when the
    //! body is not a JSON object.
    QJsonObject jsonBody() const;

    //! The decoded fields of an application/x-www-form-urlencoded body.
    QUrlQuery formBody() const;

    //! The "{name}" path segment as an id. Throws ApiError 404 when it is not an integer.
    qint64 pathId(const QString &name) const;
};

} // namespace brivanta::server
