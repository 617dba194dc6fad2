/*
 * Issues, checks and revokes API tokens through the api_tokens table. The operations meet in
 * digest(): a token is hashed when its row is written and hashed again to find or delete that row,
 * so the database is never handed the plain text.
 */
#include "server/store/token_repository.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include "server/store/database.h"

namespace brivanta::server {

namespace {

constexpr int TokenBytes = 32;

} // namespace

QString TokenRepository::digest(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString TokenRepository::issue(qint64 userId, const QDateTime &now, std::chrono::seconds lifetime)
{
    QByteArray bytes(TokenBytes, Qt::Uninitialized);
    // fillRange counts 32-bit words, so 32 bytes are 8 words. The buffer starts uninitialized and
    // is covered whole only while TokenBytes is a multiple of 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), TokenBytes / 4);
    const QString token = QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const qint64 nowMs = now.toMSecsSinceEpoch();
    m_db.exec(QStringLiteral("INSERT INTO api_tokens (user_id, token_hash, created_at_ms, expires_at_ms) VALUES (?, ?, ?, ?)"),
              {userId, digest(token), nowMs, nowMs + qint64(lifetime.count()) * 1000});
    return token;
}

// Expiry is strict: a token issued at 1000 ms for 2 s stores 3000 and is refused at exactly 3000.
std::optional<qint64> TokenRepository::userFor(const QString &token, const QDateTime &now) const
{
    if (token.isEmpty())
        return std::nullopt;
    // The lookup is by digest, so comparing the stored value leaks nothing about the token.
    const QVariant userId = m_db.scalar(
        QStringLiteral("SELECT user_id FROM api_tokens WHERE token_hash = ? AND expires_at_ms > ?"),
        {digest(token), now.toMSecsSinceEpoch()});
    if (!userId.isValid())
        return std::nullopt;
    return userId.toLongLong();
}

void TokenRepository::revoke(const QString &token)
{
    m_db.exec(QStringLiteral("DELETE FROM api_tokens WHERE token_hash = ?"), {digest(token)});
}

} // namespace brivanta::server
