#pragma once

#include <QByteArray>

namespace brivanta {

//! The header that makes a write safe to repeat: the backend answers a write
//! whose key it has seen with the first result and changes nothing again.
inline constexpr char IdempotencyKeyHeader[] = "Idempotency-Key";

//! A new key for one user action's write (a version 4 UUID's text): made once
//! before its first try and sent on every try of that action.
QByteArray newIdempotencyKey();

//! One user action's write as its tries go: the key made before the first
//! try, sent on every try (Qt's own re-send, the offline queue's replays,
//! after a restart), and whether a try so far may have reached the backend
//! (it failed, but not with HttpFailure::sentNothing()).
struct WriteAttempt
{
    QByteArray key = newIdempotencyKey();
    bool mayHaveReached = false;
};

} // namespace brivanta
