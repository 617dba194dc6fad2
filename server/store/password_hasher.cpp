/*
 * Turns passwords into self-describing text records and checks candidates against them. hash and
 * verify share one derivation, but verify runs it with the salt and iteration count read from the
 * record, so m_iterations sets the cost of new records and of burn alone. Nothing is kept between
 * calls.
 */
#include "server/store/password_hasher.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace brivanta::server {

namespace {

// verify rejects a record whose key decodes to another length, so changing this invalidates
// existing records.
constexpr int KeyLength = 32;
constexpr int SaltLength = 16;
const QString Scheme = QStringLiteral("pbkdf2_sha256");

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, KeyLength);
}

} // namespace

QString PasswordHasher::hash(const QString &password) const
{
    // fillRange writes 16 / 4 = 4 words and so covers the whole array; SaltLength must stay a
    // multiple of 4.
    QByteArray salt(SaltLength, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), SaltLength / 4);
    const QByteArray key = derive(password, salt, m_iterations);
    // '$' is not in the Base64 alphabet, so verify can split the record back into exactly four
    // parts.
    return QStringList{Scheme, QString::number(m_iterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(key.toBase64())}
        .join(QLatin1Char('$'));
}

bool PasswordHasher::verify(const QString &password, const QString &stored) const
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != Scheme)
        return false;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts.at(2).toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts.at(3).toLatin1());
    if (salt.isEmpty() || expected.size() != KeyLength)
        return false;
    return constantTimeEquals(derive(password, salt, iterations), expected);
}

void PasswordHasher::burn(const QString &password) const
{
    // The result is dropped; the time matches a verify of a record made with the same iteration
    // count.
    derive(password, QByteArray(SaltLength, '\0'), m_iterations);
}

bool PasswordHasher::constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

} // namespace brivanta::server
