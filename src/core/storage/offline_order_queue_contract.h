#pragma once

#include <QString>

namespace brivanta {

// What the order service and the sync engine agree on about queued order rows
// and the ids of orders made on this terminal.
namespace OfflineOrderQueue {

//! Orders created offline get ids from here up (shown with "OFF-"); the
//! backend's ids stay below.
constexpr qint64 FirstLocalOrderId = 900'000'000;

//! The key of a queued order's bookkeeping inside its payload: follow-ups
//! (payment, status) and the progress of a replay.
inline const QString MetaKey = QStringLiteral("__offline_meta");

//! Inside a queued order's bookkeeping: the ids the terminal gave the lines
//! its create sends, in the order the create lists them. Recorded when an
//! order that may have been placed is changed further: those changes name the
//! create's lines by these ids until the replay learns the backend's.
inline const QString PlacedLineIdsKey = QStringLiteral("line_ids");

//! The resource key of the order service's queued writes (order updates,
//! payments, splits): writes about orders, which nothing drops unsent.
inline const QString WritesResourceKey = QStringLiteral("orders");

//! An id the backend gave (1 up to the first local id).
constexpr bool isServerOrderId(qint64 id)
{
    return id > 0 && id < FirstLocalOrderId;
}

} // namespace OfflineOrderQueue

//! A stored list whose rows orders read: a dish's price and recipe, a tax,
//! a zone, a table, the stock a recipe takes. While a write of such a list
//! waits in the queue an order's write goes behind it, and while an order's
//! write waits a write of such a list goes behind that, so the backend
//! prices the order and takes its stock as it did online. The feature that
//! keeps the list registers it (AppRegistries::addExtension).
struct ListOrdersRead
{
    QString resourceKey;
};


} // namespace brivanta
