#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>

namespace brivanta::server {

class Database;

//! Counts failed sign-ins per e-mail address inside a sliding window. Rows are keyed
//! by a digest of the normalised address (trimmed, case-folded), never the text itself.
class LoginThrottle
{
public:
    //! The stored key of an address: hex SHA-256 of its normalised form (64 characters).
    static QString keyFor(const QString &email);

    LoginThrottle(Database &db, int maxFailures, std::chrono::seconds window)
        : m_db(db), m_maxFailures(maxFailures), m_window(window) {}

    //! True when the address has maxFailures failures inside the window ending at now.
    bool isLocked(const QString &email, const QDateTime &now) const;
    void recordFailure(const QString &email, const QDateTime &now);
    //! Forgets the failures of the address (after a good sign-in).
    void clear(const QString &email);

private:
    Database &m_db;
    int m_maxFailures;
    std::chrono::seconds m_window;
};

} // namespace brivanta::server
