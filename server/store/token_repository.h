#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace brivanta::server {

class Database;

//! Bearer tokens: 256 random bits sent as base64url text; only their SHA-256 is stored.
class TokenRepository
{
public:
    explicit TokenRepository(Database &db) : m_db(db) {}

    //! A new token for the user, valid from now for lifetime.
    QString issue(qint64 userId, const QDateTime &now, std::chrono::seconds lifetime);
    //! The user of a token that exists and has not expired at now.
    std::optional<qint64> userFor(const QString &token, const QDateTime &now) const;
    void revoke(const QString &token);
    //! What is stored of a token: its SHA-256 in hex.
    static QString digest(const QString &token);

private:
    Database &m_db;
};

} // namespace brivanta::server
