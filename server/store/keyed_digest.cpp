/*
 * Prepares two SHA-256 states from the key in the constructor, then finishes every digest from
 * copies of them: the data runs through the inner state, and that result through the outer one.
 * The copies go into a single work context owned by the object, so although digest() is const, two
 * calls on the same object must not overlap. A failing OpenSSL call becomes a std::runtime_error.
 */
#include "server/store/keyed_digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace brivanta::server {

namespace {

// SHA-256 takes its input in blocks of 64 bytes, so feeding exactly this much leaves a state with
// nothing pending.
constexpr int BlockBytes = 64;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext newContext()
{
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context)
        throw std::runtime_error("The digest could not be set up.");
    return context;
}

//! A SHA-256 state that has taken one block: the key's, each byte XORed with pad.
DigestContext keyBlockState(const EVP_MD *sha256, const QByteArray &key, unsigned char pad)
{
    unsigned char block[BlockBytes];
    // Bytes past the end of the key count as 0: with a 20-byte key, block[20] to block[63] hold
    // pad itself.
    for (int i = 0; i < BlockBytes; ++i)
        block[i] = static_cast<unsigned char>((i < key.size() ? static_cast<unsigned char>(key.at(i)) : 0) ^ pad);
    DigestContext context = newContext();
    if (EVP_DigestInit_ex(context.get(), sha256, nullptr) != 1 || EVP_DigestUpdate(context.get(), block, BlockBytes) != 1)
        throw std::runtime_error("The digest could not be set up.");
    return context;
}

} // namespace

struct KeyedDigest::States {
    DigestContext inner{nullptr, &EVP_MD_CTX_free};
    DigestContext outer{nullptr, &EVP_MD_CTX_free};
    DigestContext work{nullptr, &EVP_MD_CTX_free};
};

KeyedDigest::KeyedDigest(const QByteArray &key)
    : m_states(std::make_unique<States>())
{
    const EVP_MD *sha256 = EVP_sha256();
    // A key longer than a block is its digest first, as HMAC has it.
    QByteArray blockKey = key;
    // A key of exactly 64 bytes is used as it stands; one of 65 bytes is replaced by its 32-byte
    // digest.
    if (blockKey.size() > BlockBytes) {
        unsigned char hashed[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_Digest(key.constData(), size_t(key.size()), hashed, &length, sha256, nullptr) != 1)
            throw std::runtime_error("The digest could not be set up.");
        blockKey = QByteArray(reinterpret_cast<const char *>(hashed), int(length));
    }
    m_states->inner = keyBlockState(sha256, blockKey, 0x36);
    m_states->outer = keyBlockState(sha256, blockKey, 0x5c);
    m_states->work = newContext();
}

KeyedDigest::~KeyedDigest() = default;

QByteArray KeyedDigest::digest(QByteArrayView data) const
{
    EVP_MD_CTX *work = m_states->work.get();
    unsigned char innerDigest[EVP_MAX_MD_SIZE];
    unsigned int innerLength = 0;
    QByteArray result(32, Qt::Uninitialized);
    unsigned int length = 0;
    // The prepared states are only copied from, never updated, because finalizing a context uses
    // it up and the next digest needs them unchanged.
    if (EVP_MD_CTX_copy_ex(work, m_states->inner.get()) != 1 || EVP_DigestUpdate(work, data.data(), size_t(data.size())) != 1
        || EVP_DigestFinal_ex(work, innerDigest, &innerLength) != 1 || EVP_MD_CTX_copy_ex(work, m_states->outer.get()) != 1
        || EVP_DigestUpdate(work, innerDigest, innerLength) != 1
        || EVP_DigestFinal_ex(work, reinterpret_cast<unsigned char *>(result.data()), &length) != 1 || length != 32)
        throw std::runtime_error("The digest failed.");
    return result;
}

} // namespace brivanta::server
