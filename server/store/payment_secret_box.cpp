/*
 * Encrypts and authenticates small secrets through OpenSSL's EVP interface. The branch overloads
 * turn the id into associated data and hand over to the byte array overloads, which do the work.
 * open cuts a value apart by the same offsets seal joined it with, so the two must change
 * together. seal reports failure by throwing, open by nullopt whatever the cause.
 */
#include "server/store/payment_secret_box.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace brivanta::server {

namespace {

constexpr QByteArrayView Version = "v1";
constexpr int NonceBytes = 12;
constexpr int TagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Branch 7 gives "brivanta-payment-secret:branch:7". The text is not stored in the sealed value
// but rebuilt on open, so changing the prefix makes existing values unopenable.
QByteArray associatedData(qint64 branchId)
{
    return QByteArrayLiteral("brivanta-payment-secret:branch:") + QByteArray::number(branchId);
}

// count must be a multiple of 4, because whole 32-bit words are filled: 12 bytes take 3 words, 32
// take 8.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
    return bytes;
}

const unsigned char *bytesOf(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

} // namespace

QByteArray PaymentSecretBox::generateKey()
{
    return randomBytes(KeyBytes);
}

QByteArray PaymentSecretBox::seal(const QByteArray &secret, qint64 branchId) const
{
    return seal(secret, associatedData(branchId));
}

std::optional<QByteArray> PaymentSecretBox::open(const QByteArray &sealed, qint64 branchId) const
{
    return open(sealed, associatedData(branchId));
}

QByteArray PaymentSecretBox::seal(const QByteArray &secret, const QByteArray &aad) const
{
    if (m_key.size() != KeyBytes)
        throw std::runtime_error("The payment secret key is not set up.");
    // GCM breaks down when a nonce repeats under one key, so each seal draws a new one.
    const QByteArray nonce = randomBytes(NonceBytes);
    // GCM ciphertext is as long as its input: a 10-byte secret needs 26 bytes here and 40 once
    // version and nonce are put in front.
    QByteArray cipher(secret.size() + TagBytes, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(cipher.data());
    int length = 0;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    auto *ctx = context.get();
    // The order matters: cipher, nonce length, then key and nonce, then the associated data (null
    // output), and the secret last.
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) != 1
        || EVP_EncryptInit_ex(ctx, nullptr, nullptr, bytesOf(m_key), bytesOf(nonce)) != 1
        || EVP_EncryptUpdate(ctx, nullptr, &length, bytesOf(aad), int(aad.size())) != 1
        || EVP_EncryptUpdate(ctx, out, &length, bytesOf(secret), int(secret.size())) != 1)
        throw std::runtime_error("The payment secret could not be sealed.");
    int total = length;
    // The tag exists only after this call, so it is fetched afterwards and written right behind
    // the ciphertext.
    if (EVP_EncryptFinal_ex(ctx, out + total, &length) != 1)
        throw std::runtime_error("The payment secret could not be sealed.");
    total += length;
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, TagBytes, out + total) != 1)
        throw std::runtime_error("The payment secret could not be sealed.");
    cipher.truncate(total + TagBytes);
    return Version.toByteArray() + nonce + cipher;
}

QByteArray PaymentSecretBox::digestKey(const QByteArray &purpose) const
{
    // The purpose is the HMAC message, so the same purpose gives the same 32 bytes again while
    // another purpose gives unrelated ones.
    return QMessageAuthenticationCode::hash(purpose, m_key, QCryptographicHash::Sha256);
}

std::optional<QByteArray> PaymentSecretBox::open(const QByteArray &sealed, const QByteArray &aad) const
{
    // The shortest valid value is 2 + 12 + 16 = 30 bytes, an empty secret. This check keeps the
    // slices below within range.
    if (m_key.size() != KeyBytes || !sealed.startsWith(Version) || sealed.size() < Version.size() + NonceBytes + TagBytes)
        return std::nullopt;
    const QByteArray nonce = sealed.mid(Version.size(), NonceBytes);
    const QByteArray body = sealed.mid(Version.size() + NonceBytes);
    const QByteArray cipher = body.first(body.size() - TagBytes);
    QByteArray tag = body.last(TagBytes);
    QByteArray plain(cipher.size() + 1, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    int length = 0;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    auto *ctx = context.get();
    if (!ctx || EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) != 1
        || EVP_DecryptInit_ex(ctx, nullptr, nullptr, bytesOf(m_key), bytesOf(nonce)) != 1
        || EVP_DecryptUpdate(ctx, nullptr, &length, bytesOf(aad), int(aad.size())) != 1
        || EVP_DecryptUpdate(ctx, out, &length, bytesOf(cipher), int(cipher.size())) != 1)
        return std::nullopt;
    // plain already holds decrypted bytes, but they are unauthenticated and must not be returned
    // before the final call accepts the tag.
    const int total = length;
    // The tag decides: a changed byte, another key or another branch fails here.
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, TagBytes, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx, out + total, &length) != 1)
        return std::nullopt;
    plain.truncate(total + length);
    return plain;
}

} // namespace brivanta::server
