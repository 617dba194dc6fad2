#pragma once

#include <QtGlobal>

namespace brivanta::server {

//! What one caller, and one tenant in all, may keep of the replies of keyed writes
//! (IdempotencyStore): past either cap the oldest replies go first, so a client
//! sending fresh keys without end grows the database by a bounded amount. A repeat
//! comes within minutes of its first try (Qt's own re-send, the next replay of the
//! offline queue), or after a terminal was offline for days: the caps hold days of a
//! busy account's writes.
struct KeptReplyLimits {
    //! Replies of one signed-in caller (a user within a tenant).
    int repliesPerCaller = 10000;
    //! Their bytes (keys, replies, paths and digests), for a signed-in caller and a
    //! guest alike; the newest reply stays even when it alone is larger.
    qint64 bytesPerCaller = 16 * 1024 * 1024;
    //! Replies of a guest without an account, per QR code it calls through: a guest
    //! taps "call the waiter" again within minutes, nothing more.
    int repliesPerGuest = 16;
    //! Replies of every scope of one tenant together, whichever caller kept them:
    //! its users'; guests and sign-outs are kept under tenant 0, which is capped
    //! alike. Without it a tenant could keep its number of users times a caller's
    //! caps, and guests, one scope per QR code, without bound. Ten busy callers'
    //! worth, so that a tenant's own work meets a caller's caps long before this.
    int repliesPerTenant = 100000;
    //! Their bytes, counted as a caller's are.
    qint64 bytesPerTenant = 128 * 1024 * 1024;
};

} // namespace brivanta::server
