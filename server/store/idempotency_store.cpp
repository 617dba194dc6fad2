#include "server/store/idempotency_store.h"

#include "server/store/database.h"

namespace brivanta::server {

std::optional<IdempotencyStore::Stored> IdempotencyStore::find(qint64 tenantId, qint64 userId, const QString &key) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT method, path, status, body FROM idempotency_keys"
                                               " WHERE tenant_id = ? AND user_id = ? AND idempotency_key = ?"),
                                {tenantId, userId, key});
    if (!query.next())
        return std::nullopt;
    return Stored{query.value(0).toString().toLatin1(), query.value(1).toString(), query.value(2).toInt(),
                  query.value(3).toString().toUtf8()};
}

void IdempotencyStore::save(qint64 tenantId, qint64 userId, const QString &key, const Stored &reply)
{
    m_db.exec(QStringLiteral("INSERT OR IGNORE INTO idempotency_keys (tenant_id, user_id, idempotency_key, method, path, status, body)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?)"),
              {tenantId, userId, key, QString::fromLatin1(reply.method), reply.path, reply.status, QString::fromUtf8(reply.body)});
}

} // namespace brivanta::server
