/*
 * Keeps one row per failed sign-in and derives the lock by counting an address's rows inside the
 * window, so a lock ends by itself as failures age out. Both methods that take a time use the
 * caller's.
 */
#include "server/store/login_throttle.h"

#include <QCryptographicHash>

#include "server/store/database.h"

namespace brivanta::server {

QString LoginThrottle::keyFor(const QString &email)
{
    // A fixed-size key however long the text: the table never holds the address itself.
    return QString::fromLatin1(
        QCryptographicHash::hash(email.trimmed().toCaseFolded().toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool LoginThrottle::isLocked(const QString &email, const QDateTime &now) const
{
    // With a window of 300 s and now at 1,000,000 ms, since is 700,000; a failure at exactly
    // 700,000 no longer counts.
    const qint64 since = now.toMSecsSinceEpoch() - qint64(m_window.count()) * 1000;
    const int failures = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM login_failures WHERE email = ? AND failed_at_ms > ?"),
                                     {keyFor(email), since})
                             .toInt();
    return failures >= m_maxFailures;
}

void LoginThrottle::recordFailure(const QString &email, const QDateTime &now)
{
    // The clean-up below covers every address and uses isLocked's cutoff.
    const qint64 nowMs = now.toMSecsSinceEpoch();
    m_db.exec(QStringLiteral("INSERT INTO login_failures (email, failed_at_ms) VALUES (?, ?)"), {keyFor(email), nowMs});
    // Old rows say nothing any more; keep the table small.
    m_db.exec(QStringLiteral("DELETE FROM login_failures WHERE failed_at_ms <= ?"),
              {nowMs - qint64(m_window.count()) * 1000});
}

void LoginThrottle::clear(const QString &email)
{
    m_db.exec(QStringLiteral("DELETE FROM login_failures WHERE email = ?"), {keyFor(email)});
}

} // namespace brivanta::server
