#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>

#include "core/providers/provider_container.h"

namespace brivanta {

//! What an order operation asks to be refreshed once its result is out.
struct OrderFollowUp
{
    std::optional<qint64> orderId;             //!< invalidate that order's detail
    //! Another order the write changed: a transfer onto an occupied table
    //! merges the order into the one open there (the backend announces both).
    //! Its detail is invalidated too, and its announcement is this
    //! terminal's own as the order's is.
    std::optional<qint64> alsoChanged;
    bool invalidatePendingOrderCount = false;
    bool invalidatePendingMutationCount = false;
    bool attemptSync = false;                  //!< run the sync engine and wait for it
    //! The backend took the write and announces it on the branch's order
    //! channel. When this terminal hears that announcement (its order channel
    //! is joined, for the branch written to) and the order is known, the
    //! follow-up is the announcement's refresh: every order-event listener
    //! runs as for the event, the order's detail is read again rather than
    //! every order's (no sync tick), and the announcement, when it comes, is
    //! known as this terminal's own. Otherwise the announcement (if any) does
    //! its own refresh and the follow-up is as for any other write.
    bool announced = false;
    //! The announced write placed the order: announced as a new order.
    bool placed = false;
};

//! The announcements still to come of this terminal's own order writes. The
//! backend announces every change of an order on the branch's order channel,
//! this terminal's too; the write's follow-up refreshes what its announcement
//! would, so the announcement needs no refresh of its own. Only writes the
//! channel this terminal listens to will announce are expected; a channel
//! lost or joined again forgets them all (its catch-up refreshes everything),
//! and one not heard within `window` is forgotten too (a repeated payment,
//! say, is not announced), so an expectation never met cannot hide a later
//! announcement of another terminal's change for long.
class OrderWriteEchoes
{
public:
    static constexpr std::chrono::seconds window{10};

    //! One more announcement of a change of the order, answered at `now`, is
    //! this terminal's own.
    void expect(qint64 orderId, const QDateTime &now);
    //! An announcement about the order came at `now`: true, and one fewer is
    //! expected, when this terminal's write awaits it.
    bool take(qint64 orderId, const QDateTime &now);
    void clear() { m_expected.clear(); }

private:
    struct Expected
    {
        qint64 orderId = 0;
        QDateTime since;
    };
    QList<Expected> m_expected; //!< oldest first
};

//! Dropped with the session, as the channel it follows is.
extern const Provider<std::shared_ptr<OrderWriteEchoes>> orderWriteEchoesProvider;

//! The refresh itself: the pending counts and the order's detail as asked;
//! for an announced write every order-event listener of the user (the
//! announcement's refresh), else the sync tick +1; every
//! OrderFollowUpListener (the kitchen's list); then, with attemptSync, one run
//! of the sync engine (waited for), asked of offlineOrderSyncServiceProvider
//! as the cart's "Sync Now" asks, once the session started the engine. It
//! touches only the container, so it is safe after the order service was
//! replaced, and ends at once when the container is gone. Failures stop it
//! and are logged ("Deferred order follow-up failed: ...").
QCoro::Task<> runOrderFollowUp(QPointer<ProviderContainer> container, OrderFollowUp followUp);

//! Schedules runOrderFollowUp after the current frame and returns at once:
//! the caller's result reaches its own caller first. An announced write that
//! this terminal will hear is expected at once (OrderWriteEchoes), so an
//! announcement arriving before the follow-up runs is known as its own too;
//! one it will not hear is followed up as any other write. True when the
//! follow-up is the announcement's refresh (every order-event listener runs),
//! so the caller need not read again what those listeners read.
bool scheduleOrderFollowUp(ProviderContainer &container, OrderFollowUp followUp = {});

} // namespace brivanta
