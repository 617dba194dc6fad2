#pragma once

// The ids the terminal gives what it creates before the backend has seen it:
// local orders and the lines an offline edit adds. Pure: the clock and the
// store are the caller's.

#include <QString>

#include "core/storage/offline_order_queue_contract.h"

namespace brivanta {

struct CartItem;

namespace LocalOrderIds {
//! Ids of orders created on this terminal: 900,000,000 up to 999,999,998.
constexpr qint64 first = OfflineOrderQueue::FirstLocalOrderId;
constexpr qint64 span = 99'999'999;
} // namespace LocalOrderIds

//! The first id to try for an order created `epochMicros` microseconds after
//! the epoch: the time folded into the span of local ids, so it repeats about
//! every 100 s.
qint64 localOrderIdCandidate(qint64 epochMicros);

//! The id to try when `candidate` is taken: the next one, after the last id
//! of the span the first.
qint64 nextLocalOrderIdCandidate(qint64 candidate);

//! The negative id of a new order line: a 31-bit hash of the line id, negated
//! (-1 when the hash is 0). Stable across runs, so every copy of the order
//! made from the same cart names the line alike.
qint64 syntheticOrderItemId(const QString &lineId);

//! The order line a cart line stands for: the line it continues, else its
//! synthetic id.
qint64 orderLineIdOf(const CartItem &item);

} // namespace brivanta
