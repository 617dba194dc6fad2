#pragma once

#include <QtGlobal>

#include <chrono>

namespace brivanta::server {

//! What a scope of keys (a signed-in caller, the guests of one QR code) and one
//! tenant in all may keep for the writes sent with an "Idempotency-Key"
//! (IdempotencyStore). A key is kept for its whole lifetime, whatever happens to
//! its reply, so that a repeat of it never runs its write again (a guest's
//! lifetime is short and its oldest keys make room for new ones); the replies are
//! what the caps let go of, each scope's and tenant's own oldest first. A repeat
//! comes within minutes of its first try (Qt's own re-send, the next replay of the
//! offline queue), or after a terminal was offline for days: the reply caps hold
//! days of a busy account's writes, the key caps the whole lifetime of them.
struct KeptReplyLimits {
    //! Replies of one signed-in caller (a user within a tenant).
    int repliesPerCaller = 10000;
    //! Their bytes (keys, replies, paths and digests), for a signed-in caller and a
    //! guest alike; the newest reply stays even when it alone is larger.
    qint64 bytesPerCaller = 16 * 1024 * 1024;
    //! Replies of the guests without an account of one QR code: a guest taps "call
    //! the waiter" again within minutes, nothing more.
    int repliesPerGuest = 16;
    //! Replies of every scope of one tenant together: its users' and its QR codes'.
    //! Over it, the replies of the scopes keeping the most go (each its oldest)
    //! until every scope keeps no more than an even share, so one caller's flood
    //! never costs another's replies, and never another tenant's. Ten busy callers'
    //! worth, so that a tenant's own work meets a caller's caps long before this.
    int repliesPerTenant = 100000;
    //! Their bytes, counted as a caller's are.
    qint64 bytesPerTenant = 128 * 1024 * 1024;
    //! Keys one signed-in caller may hold within their lifetime, replies kept or
    //! not: over 2,700 writes a day for 90 days. At the cap a write under a new key
    //! is refused (429) until old keys expire: a flood of fresh keys costs only the
    //! scope that sends it. A key without its reply takes 0.2 to 1.5 KiB of the
    //! file (a UUID's 36 characters to the longest key's 255).
    int keysPerCaller = 250000;
    //! Keys the guests of one QR code may hold: far more than a table's guests
    //! send within guestKeyLifetime. At the cap the code's oldest keys go, never
    //! a guest's call: one client flooding a table's code with fresh keys must not
    //! lock that table's guests out, and a guest's key only protects a retry made
    //! within minutes.
    int keysPerGuest = 6500;
    //! How long a guest's key answers its repeats: a guest's retry comes from the
    //! same phone within seconds or minutes (a double tap, a reload, a flaky
    //! network), and no queue sends a guest's call again days later. A key older
    //! than this is taken as new; at worst it calls the waiter while a call is
    //! open, which the route answers "A waiter has already been called.".
    std::chrono::milliseconds guestKeyLifetime = std::chrono::hours(1);
};

} // namespace brivanta::server
