#pragma once

#include <QByteArray>

#include <optional>

namespace brivanta::server {

//! Seals payment gateway secrets for storage: AES-256-GCM (OpenSSL) under a 256-bit key
//! that comes from the stand-in's configuration, never from the database or the code.
//! A sealed value is "v1" + 12-byte random nonce + ciphertext + 16-byte tag; the branch
//! id is bound in as associated data, so a value copied onto another branch's row does
//! not open. Other secrets the stand-in keeps (the reply of a sign-in, token and all,
//! for a repeat of it) are sealed the same way, bound to what they belong to.
class PaymentSecretBox
{
public:
    static constexpr int KeyBytes = 32;

    //! key: KeyBytes bytes. A key of another size makes every seal and open fail.
    explicit PaymentSecretBox(QByteArray key) : m_key(std::move(key)) {}

    //! A fresh key from the system's random source.
    static QByteArray generateKey();

    //! Throws std::runtime_error when sealing fails (a bad key).
    QByteArray seal(const QByteArray &secret, qint64 branchId) const;
    //! The secret, or nullopt when the value was not sealed with this key for this branch.
    std::optional<QByteArray> open(const QByteArray &sealed, qint64 branchId) const;
    //! The same for another secret, bound to `owner` (a text that names what it belongs
    //! to, never one a branch's secret is bound to).
    QByteArray seal(const QByteArray &secret, const QByteArray &owner) const;
    std::optional<QByteArray> open(const QByteArray &sealed, const QByteArray &owner) const;
    //! A key drawn from this one for `purpose`, for digests (HMAC-SHA256) that stand
    //! in the database for a text it must not hold (a request with a password in it):
    //! no one without it can test candidates against them. Drawn once by its user,
    //! not once per digest.
    QByteArray digestKey(const QByteArray &purpose) const;

private:
    QByteArray m_key;
};

} // namespace brivanta::server
