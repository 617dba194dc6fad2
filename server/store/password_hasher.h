#pragma once

#include <QByteArray>
#include <QString>

namespace brivanta::server {

//! Salted PBKDF2-HMAC-SHA256. Stored form: "pbkdf2_sha256$<iterations>$<salt b64>$<key b64>",
//! so a hash keeps its own iteration count when the default changes.
class PasswordHasher
{
public:
    explicit PasswordHasher(int iterations) : m_iterations(iterations < 1 ? 1 : iterations) {}

    //! A new stored form with a fresh 16-byte random salt.
    QString hash(const QString &password) const;

    //! True when password matches the stored form; false for any malformed stored form.
    //! The comparison of derived keys takes the same time whatever bytes differ.
    bool verify(const QString &password, const QString &stored) const;

    //! Spends the same work as a verify, for unknown accounts, so timing does not tell
    //! which e-mail addresses exist.
    void burn(const QString &password) const;

    //! True when both arrays are equal; time depends only on their lengths.
    static bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

private:
    int m_iterations;
};

} // namespace brivanta::server
