/*
 * Reuses the stored key only while the SHA-256 digest of what is sent matches the last one and
 * saved() has not cleared both.
 */
#include "core/network/write_attempt.h"

#include <QCryptographicHash>

namespace brivanta {

QByteArray FormSaveKey::keyFor(QByteArrayView sent)
{
    const QByteArray digest = QCryptographicHash::hash(sent, QCryptographicHash::Sha256);
    if (m_key.isEmpty() || digest != m_digest) {
        m_digest = digest;
        m_key = newIdempotencyKey();
    }
    return m_key;
}

void FormSaveKey::saved()
{
    m_digest.clear();
    m_key.clear();
}

} // namespace brivanta
