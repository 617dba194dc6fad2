#pragma once

#include <QtGlobal>

namespace brivanta::server {

//! What one caller may keep of the replies of its keyed writes (IdempotencyStore):
//! past either cap its oldest replies go first, so a client sending fresh keys
//! without end grows the database by a bounded amount. A repeat comes within
//! minutes of its first try (Qt's own re-send, the next replay of the offline
//! queue), or after a terminal was offline for days: the caps hold days of a busy
//! account's writes.
struct KeptReplyLimits {
    //! Replies of one signed-in caller (a user within a tenant).
    int repliesPerCaller = 10000;
    //! Their bytes (keys, replies, paths and digests), for a signed-in caller and a
    //! guest alike; the newest reply stays even when it alone is larger.
    qint64 bytesPerCaller = 16 * 1024 * 1024;
    //! Replies of a guest without an account, per QR code it calls through: a guest
    //! taps "call the waiter" again within minutes, nothing more.
    int repliesPerGuest = 16;
};

} // namespace brivanta::server
