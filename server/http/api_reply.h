#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace brivanta::server {

//! What a handler answers: by default the envelope {"success": true, "data", "message"}.
struct ApiReply {
    int status = 200;
    bool success = true;
    QJsonValue data = QJsonValue::Null;
    std::optional<QString> message;
    std::optional<QJsonObject> errors;
    //! When set, sent as it is instead of the envelope (broadcasting authentication).
    std::optional<QJsonObject> bareBody;
    //! When set, these bytes are the whole reply (stored files), with rawContentType.
    std::optional<QByteArray> rawBody;
    QByteArray rawContentType;
    //! Further headers of a raw reply.
    QList<QPair<QByteArray, QByteArray>> rawHeaders;

    static ApiReply ok(QJsonValue data, std::optional<QString> message = std::nullopt)
    {
        ApiReply reply;
        reply.data = std::move(data);
        reply.message = std::move(message);
        return reply;
    }

    static ApiReply created(QJsonValue data, std::optional<QString> message = std::nullopt)
    {
        ApiReply reply = ok(std::move(data), std::move(message));
        reply.status = 201;
        return reply;
    }

    //! The JSON body as sent on the wire.
    QJsonObject body() const;
};

} // namespace brivanta::server
