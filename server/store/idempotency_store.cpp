#include "server/store/idempotency_store.h"

#include <QJsonDocument>

#include <limits>

#include "server/http/api_error.h"
#include "server/http/api_reply.h"
#include "server/http/api_request.h"
#include "server/http/streamed_envelope.h"
#include "server/store/database.h"

namespace brivanta::server {

namespace {

//! "Name: value" lines.
QByteArray joinStoredHeaders(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QList<QByteArray> lines;
    for (const auto &[name, value] : headers)
        lines << name + ": " + value;
    return lines.join('\n');
}

QList<QPair<QByteArray, QByteArray>> splitStoredHeaders(const QByteArray &text)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype colon = trimmed.indexOf(':');
        if (colon > 0)
            headers.append({trimmed.first(colon), trimmed.mid(colon + 1).trimmed()});
    }
    return headers;
}

} // namespace

QString IdempotencyStore::keyOf(const ApiRequest &request)
{
    return QString::fromUtf8(request.header("Idempotency-Key").trimmed());
}

std::optional<IdempotencyStore::Stored> IdempotencyStore::find(qint64 tenantId, qint64 userId, const QString &key) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT method, path, status, body, content_type, headers FROM idempotency_keys"
                                               " WHERE tenant_id = ? AND user_id = ? AND idempotency_key = ?"),
                                {tenantId, userId, key});
    if (!query.next())
        return std::nullopt;
    return Stored{query.value(0).toString().toLatin1(), query.value(1).toString(), query.value(2).toInt(),
                  query.value(3).toByteArray(), query.value(4).toString().toLatin1(),
                  splitStoredHeaders(query.value(5).toByteArray())};
}

std::optional<IdempotencyStore::Stored> IdempotencyStore::find(qint64 tenantId, qint64 userId, const QString &key,
                                                               const ApiRequest &request) const
{
    std::optional<Stored> stored = find(tenantId, userId, key);
    if (stored && (stored->method != request.method || stored->path != request.path))
        throw ApiError::invalidField(QStringLiteral("Idempotency-Key"),
                                     QStringLiteral("This idempotency key was already used for another request."));
    return stored;
}

void IdempotencyStore::save(qint64 tenantId, qint64 userId, const QString &key, const Stored &reply)
{
    const qint64 now = m_clock().toMSecsSinceEpoch();
    // The body as bytes (a blob): a raw reply need not be text.
    m_db.exec(QStringLiteral("INSERT OR REPLACE INTO idempotency_keys"
                             " (tenant_id, user_id, idempotency_key, method, path, status, body, content_type, headers, kept_at_ms)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {tenantId, userId, key, QString::fromLatin1(reply.method), reply.path, reply.status, reply.body,
               QString::fromLatin1(reply.contentType), QString::fromLatin1(joinStoredHeaders(reply.headers)), now});
    m_db.exec(QStringLiteral("DELETE FROM idempotency_keys WHERE kept_at_ms < ?"), {now - qint64(m_keepFor.count())});
}

std::optional<IdempotencyStore::Stored> IdempotencyStore::toKeep(const ApiRequest &request, ApiReply &reply)
{
    if (reply.status < 200 || reply.status >= 300)
        return std::nullopt;
    if (reply.pieces) {
        reply.rawBody = reply.pieces->next(std::numeric_limits<qsizetype>::max());
        reply.pieces.reset();
    }
    if (reply.rawBody)
        return Stored{request.method, request.path, reply.status, *reply.rawBody, reply.rawContentType, reply.rawHeaders};
    return Stored{request.method, request.path, reply.status, QJsonDocument(reply.body()).toJson(QJsonDocument::Compact)};
}

ApiReply IdempotencyStore::replay(const Stored &stored)
{
    ApiReply reply;
    reply.status = stored.status;
    reply.rawBody = stored.body;
    reply.rawContentType = stored.contentType;
    reply.rawHeaders = stored.headers;
    return reply;
}

} // namespace brivanta::server
