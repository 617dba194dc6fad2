#pragma once

#include <QByteArray>
#include <QByteArrayView>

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

//! The key of a form's save that is never queued (it is tried again by hand):
//! the same for every try while what the save sends stays the same and no
//! try succeeded, so a Save pressed again after a reply was lost repeats that
//! write, which the backend answers with its first result, instead of making a
//! second one. Sending something else, or a success, starts a new write.
class FormSaveKey
{
public:
    //! The key to send `sent` with (the bytes of what is sent, or anything
    //! else that tells two saves apart). Only a digest of it is kept, so a
    //! password or secret in it stays nowhere.
    QByteArray keyFor(QByteArrayView sent);
    //! The save succeeded: the next one is a new write.
    void saved();

private:
    QByteArray m_digest;
    QByteArray m_key;
};

} // namespace brivanta
