#pragma once

#include <optional>

#include <QCoroTask>
#include <QPointer>

#include "core/providers/provider_container.h"

namespace brivanta {

//! What an order operation asks to be refreshed once its result is out.
struct OrderFollowUp
{
    std::optional<qint64> orderId;             //!< invalidate that order's detail
    bool invalidatePendingOrderCount = false;
    bool invalidatePendingMutationCount = false;
    bool attemptSync = false;                  //!< run the sync engine and wait for it
};

//! The refresh itself: the pending counts and the order's detail as asked,
//! the sync tick +1, every OrderFollowUpListener (the kitchen's list), then,
//! with attemptSync, one run of the sync engine (waited for), asked of
//! offlineOrderSyncServiceProvider as the cart's "Sync Now" asks, once the
//! session started the engine. It touches only the container, so it is safe
//! after the order service was replaced, and ends at once when the container
//! is gone. Failures stop it and are logged ("Deferred order follow-up
//! failed: ...").
QCoro::Task<> runOrderFollowUp(QPointer<ProviderContainer> container, OrderFollowUp followUp);

//! Schedules runOrderFollowUp after the current frame and returns at once:
//! the caller's result reaches its own caller first.
void scheduleOrderFollowUp(ProviderContainer &container, OrderFollowUp followUp = {});

} // namespace brivanta
