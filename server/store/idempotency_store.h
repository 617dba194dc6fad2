#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace brivanta::server {

class Database;

//! Replies of writes sent with an "Idempotency-Key", per tenant and user, so that a
//! replayed write answers what the first one answered and changes nothing.
class IdempotencyStore
{
public:
    struct Stored {
        QByteArray method;
        QString path;
        int status = 200;
        QByteArray body;
    };

    explicit IdempotencyStore(Database &db) : m_db(db) {}

    std::optional<Stored> find(qint64 tenantId, qint64 userId, const QString &key) const;
    void save(qint64 tenantId, qint64 userId, const QString &key, const Stored &reply);

private:
    Database &m_db;
};

} // namespace brivanta::server
