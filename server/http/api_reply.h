#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace brivanta::server {

class JsonWriter;
class StreamedEnvelope;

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
    //! When set, the whole reply's body, made a piece at a time as the socket takes
    //! it (see okInPieces).
    std::shared_ptr<StreamedEnvelope> pieces;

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

    //! A success whose "data" is streamed by writeData into the reply's bytes, the
    //! envelope around it: for replies too large to build as a tree.
    static ApiReply okStreamed(const std::function<void(JsonWriter &)> &writeData);

    //! Writes "data" from the body's pieces: each call writes on until the writer
    //! holds at least `bytes` (or "data" is complete), and answers true once it is.
    using DataPieces = std::function<bool(JsonWriter &out, qsizetype bytes)>;
    //! A success whose "data" is written by writeData a bounded part at a time, when
    //! the socket has room for more: a reply of a hundred megabytes is never held
    //! whole, and each part is still in the cache when it is sent and read.
    static ApiReply okInPieces(DataPieces writeData);

    //! The JSON body as sent on the wire.
    QJsonObject body() const;
};

} // namespace brivanta::server
