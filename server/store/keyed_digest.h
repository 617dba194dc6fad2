#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace brivanta::server {

//! HMAC-SHA256 under one key, with the key's own part of the work done once: every
//! digest starts from the states the key's inner and outer blocks leave, so a
//! digest of a short text costs its own blocks and no more. The same digests as any
//! HMAC-SHA256 of the key.
class KeyedDigest
{
public:
    //! Throws std::runtime_error when the digest cannot be set up.
    explicit KeyedDigest(const QByteArray &key);
    ~KeyedDigest();
    KeyedDigest(const KeyedDigest &) = delete;
    KeyedDigest &operator=(const KeyedDigest &) = delete;

    //! 32 bytes. Throws std::runtime_error when the digest fails.
    QByteArray digest(QByteArrayView data) const;

private:
    struct States;
    std::unique_ptr<States> m_states;
};

} // namespace brivanta::server
