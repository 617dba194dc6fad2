#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <optional>

#include "server/util/clock.h"

namespace brivanta::server {

class Database;
struct ApiReply;
struct ApiRequest;

//! Replies of writes sent with an "Idempotency-Key", per tenant and user, so that a
//! replayed write answers what the first one answered and changes nothing. Every
//! write of the application carries a key, so a reply is kept for `keepFor` (longer
//! than a terminal keeps a write waiting to be sent again) and then goes.
class IdempotencyStore
{
public:
    struct Stored {
        QByteArray method;
        QString path;
        int status = 200;
        QByteArray body;
        QByteArray contentType = QByteArrayLiteral("application/json");
        QList<QPair<QByteArray, QByteArray>> headers; //!< further headers of a raw reply
    };

    IdempotencyStore(Database &db, Clock clock, std::chrono::milliseconds keepFor)
        : m_db(db)
        , m_clock(std::move(clock))
        , m_keepFor(keepFor)
    {
    }

    //! The "Idempotency-Key" a request was sent with, trimmed; empty when none.
    static QString keyOf(const ApiRequest &request);

    std::optional<Stored> find(qint64 tenantId, qint64 userId, const QString &key) const;
    //! The reply the caller's key holds for this request; nullopt for a key not used
    //! yet. Throws 422 naming "Idempotency-Key" when the caller used it for another
    //! method or path.
    std::optional<Stored> find(qint64 tenantId, qint64 userId, const QString &key, const ApiRequest &request) const;
    //! Keeps the reply for the key (in place of any kept before), and lets go of the
    //! replies kept longer than keepFor.
    void save(qint64 tenantId, qint64 userId, const QString &key, const Stored &reply);

    //! What to keep of the request's reply: nullopt for a failure, which is not kept
    //! (it changed nothing, so the write fixed and sent again runs). A reply made a
    //! piece at a time is made whole first (the reply then holds it as its raw body),
    //! so that what goes out is what is kept, byte for byte.
    static std::optional<Stored> toKeep(const ApiRequest &request, ApiReply &reply);
    //! A kept reply as it goes out again: the same status, type, headers and body.
    static ApiReply replay(const Stored &stored);

private:
    Database &m_db;
    Clock m_clock;
    std::chrono::milliseconds m_keepFor;
};

} // namespace brivanta::server
