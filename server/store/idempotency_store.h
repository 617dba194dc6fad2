#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "server/store/kept_reply_limits.h"
#include "server/util/clock.h"

namespace brivanta::server {

class Database;
class KeyedDigest;
class PaymentSecretBox;
struct ApiReply;
struct ApiRequest;

//! Replies of writes sent with an "Idempotency-Key", so that a replayed write answers
//! what the first one answered and changes nothing.
//!
//! A key belongs to a scope: a signed-in user within a tenant, a guest without an
//! account by the address it writes through (one QR code's waiter call), or the
//! sign-outs. Within it the key names one request, kept as a digest of its method,
//! path, query, branch and body in a canonical form, so that the same key with
//! another request is refused instead of answered with a reply that is not its own.
//!
//! Every write of the application carries a key, so a key is kept for `keepFor`
//! (longer than a terminal keeps a write waiting to be sent again) with what names
//! its request, and answers a repeat for all that time: with its reply while that is
//! kept, afterwards with 409 (the write was applied, its reply is no longer kept)
//! and the ids of what it made; it never runs the write again. Replies are kept within their scope's caps and
//! their tenant's (KeptReplyLimits), each scope letting go of its own oldest
//! first; keys within their scope's cap, beyond which a new key is refused (or,
//! for a QR code's guests, whose keys answer only for a short while, the oldest
//! keys go).
//! sweep() lets go of the keys past their lifetime apart from the writes. A key
//! and its reply are saved inside their write's own transaction.
class IdempotencyStore
{
public:
    //! One key space and its caps.
    struct Scope {
        qint64 tenantId = 0;
        QString caller;
        int maxReplies = 0;
        int maxKeys = 0;
        //! How long a key answers its repeats.
        std::chrono::milliseconds keepFor{0};
        //! At maxKeys the oldest keys go to make room (a QR code's guests), rather
        //! than a new key being refused.
        bool makesRoom = false;
    };

    struct Stored {
        QByteArray method;
        QString path;
        int status = 200;
        QByteArray body;
        QByteArray contentType = QByteArrayLiteral("application/json");
        QList<QPair<QByteArray, QByteArray>> headers; //!< further headers of a raw reply
        //! What names the request (requestDigest()); empty: any request of the same
        //! method and path (a sign-in or sign-out, a reply kept before digests were).
        QByteArray requestDigest;
        //! false: the reply was let go for space (status, type, headers and body
        //! empty) and only the key is left.
        bool replyKept = true;
        //! Of a reply let go: its "data" pruned to what names the rows its write made
        //! (idsOfReply()), as compact JSON; empty when it named none (or was let go
        //! before these were kept).
        QByteArray replyIds;
    };

    //! The longest key: a key is a name for one action (a UUID's text, say), not data.
    static constexpr qsizetype LongestKey = 255;

    IdempotencyStore(Database &db, const PaymentSecretBox &secrets, Clock clock, std::chrono::milliseconds keepFor,
                     KeptReplyLimits limits);
    ~IdempotencyStore();

    //! The request's "Idempotency-Key" without the blanks around it; nullopt when none
    //! (or an empty one) was sent. Throws 422 naming "Idempotency-Key" unless it is 1
    //! to LongestKey visible ASCII characters (0x21 to 0x7E, so no space): a control
    //! byte or one above ASCII is refused, never decoded, so that two keys are one
    //! only when their bytes are.
    static std::optional<QByteArray> keyOf(const ApiRequest &request);

    Scope userScope(qint64 tenantId, qint64 userId) const;
    //! A guest's keys, kept apart by the path it writes through (the path names the
    //! QR code, so a guest at one table never meets the keys used at another),
    //! within the tenant of that QR code. They answer for guestKeyLifetime (or
    //! keepFor, when shorter), and at their cap the oldest go.
    Scope guestScope(qint64 tenantId, const QString &path) const;
    //! The sign-out of one token, by the token's digest (TokenRepository::digest):
    //! a repeat finds it with the token gone, and only whoever held the token does.
    Scope signOutScope(const QString &tokenDigest) const;

    //! A keyed digest of what makes the request the one it is: its method, `path`, its
    //! query, `branchId` (the branch it runs in) and its body, each in a canonical form
    //! (query items and form parts in order of their names; JSON parsed and written
    //! again, so that key order and the spelling of numbers do not count; a form by its
    //! fields and files' contents, not by its boundary or file names). Keyed, so that a
    //! text of a body (a password) cannot be found from it by trying candidates.
    QByteArray requestDigest(const ApiRequest &request, const QString &path, std::optional<qint64> branchId) const;

    //! What the scope's key holds, kept no longer ago than the scope's keepFor (its
    //! reply, or only the key: replyKept false); nullopt for a key not used yet (one
    //! kept longer ago goes now). Throws 422 naming "Idempotency-Key" when the key was
    //! used for another request: another method or path, or another digest (when both
    //! are set); 429 for a key not used yet when the scope holds its cap of keys,
    //! unless the scope makes room (its oldest keys go then).
    std::optional<Stored> find(const Scope &scope, const QByteArray &key, const QByteArray &method, const QString &path,
                               const QByteArray &requestDigest = {});
    //! Lets go of the scope's key and its reply, if any (one made afresh).
    void forget(const Scope &scope, const QByteArray &key);
    //! Keeps the key and its reply, for a key that holds none (find() answered none,
    //! or forget() ran). Over one of the scope's caps its oldest replies go; over one
    //! of its tenant's, the oldest replies of the scopes keeping the most, down to an
    //! even share (each scope's newest always stays). What goes leaves its key.
    //! To be called inside transaction(), with the write it belongs to.
    void save(const Scope &scope, const QByteArray &key, const Stored &reply);
    //! Lets go of the keys (and replies) kept longer than keepFor; answers how many went.
    int sweep();
    //! Runs fn in one transaction (a write and the keeping of its reply).
    void transaction(const std::function<void()> &fn);

    //! What to keep of the request's reply: nullopt for a failure, which is not kept
    //! (it changed nothing, so the write fixed and sent again runs). A reply made a
    //! piece at a time is made whole, and a JSON one written, first (the reply then
    //! holds it as its raw body), so that what goes out is what is kept, byte for byte.
    static std::optional<Stored> toKeep(const ApiRequest &request, ApiReply &reply);
    //! A kept reply as it goes out again: the same status, type, headers and body.
    //! Throws 409 (ApiError::Kind::AlreadyApplied) when only its key is left, with
    //! the ids its reply named (replyIds) as the error's data.
    static ApiReply replay(const Stored &stored);

    //! What is kept of a reply's body once the reply is let go: its "data" with, of
    //! every object, only "id", "round" and the members that hold something once
    //! pruned so, and of every array every element in place ({} for one that holds
    //! nothing), so that the ids still line up with the reply's rows. Compact JSON;
    //! empty when nothing is left (a scalar or null data, a body that is no JSON
    //! envelope).
    static QByteArray idsOfReply(const QByteArray &body);

private:
    //! What a scope holds: its replies (and their bytes) and its keys, with a reply
    //! or not. A tenant's counts only its replies.
    struct Tally {
        qint64 replies = 0;
        qint64 bytes = 0;
        qint64 keys = 0;
    };
    //! What the rows `where` picks hold.
    Tally countRows(const QString &where, const QVariantList &values);
    Tally &tallyOf(const Scope &scope);
    Tally &tenantTallyOf(qint64 tenantId);
    //! Throws 429 when the scope holds its cap of keys, unless it makes room.
    void admitNewKey(const Scope &scope);
    //! Lets the scope's oldest keys (and their replies) go, well below its cap of
    //! keys; what went leaves its tenant's tally too.
    void makeRoom(const Scope &scope, Tally &tally);
    //! Lets the scope's oldest replies go, well below its caps; what went leaves its
    //! tenant's tally too.
    void trim(const Scope &scope, Tally &tally, Tally &tenantTally);
    //! Lets the oldest replies of the tenant's scopes keeping the most go, until the
    //! tenant is well below its caps with no scope keeping more than the others.
    void trimTenant(qint64 tenantId, Tally &tenantTally);
    //! Lets the replies of the rows `where` picks go but the newest that fit in
    //! `maxReplies` and `maxBytes` (at least the newest one), their keys staying
    //! with the ids their replies named; answers the replies that stay.
    Tally keepNewest(const QString &where, const QVariantList &values, qint64 maxReplies, qint64 maxBytes);
    //! Deletes the scope's row of the key, kept in its tally.
    void dropRow(const Scope &scope, const QByteArray &key, qint64 bytes, bool replyKept);

    Database &m_db;
    //! The digest of requests, under a key drawn once.
    std::unique_ptr<KeyedDigest> m_requestDigest;
    Clock m_clock;
    std::chrono::milliseconds m_keepFor;
    KeptReplyLimits m_limits;
    //! The scopes' tallies, counted from the table at a scope's first save and kept
    //! with every save since, so that no write counts rows; forgotten whenever the
    //! table changes otherwise (a sweep, a transaction that did not commit after a
    //! tally changed).
    QHash<QPair<qint64, QString>, Tally> m_tallies;
    //! The tenants' tallies, every scope of each together; counted and forgotten
    //! as the scopes' are.
    QHash<qint64, Tally> m_tenantTallies;
    //! Whether a tally changed within the running transaction().
    bool m_talliesChanged = false;
};

} // namespace brivanta::server
