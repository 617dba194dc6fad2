#pragma once

#include <QString>

namespace brivanta::server {

//! Private channel authorisation of the realtime protocol: "<key>:<hex HMAC-SHA256(secret,
//! socket_id + ":" + channel)>".
class ChannelSignature
{
public:
    static QString sign(const QString &appKey, const QString &appSecret, const QString &socketId, const QString &channel);
    //! True when auth is the signature of (socketId, channel); compared in constant time.
    static bool verify(const QString &appKey, const QString &appSecret, const QString &socketId, const QString &channel,
                       const QString &auth);
    //! "<digits>.<digits>", as the server hands out.
    static bool isSocketId(const QString &socketId);
};

} // namespace brivanta::server
