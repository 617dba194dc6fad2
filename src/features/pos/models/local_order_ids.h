#pragma once

// The ids the terminal gives what it creates before the backend has seen it:
// local orders and the lines an offline edit adds. Pure but for the one maker
// of temporary ids (nextOfflineEntityId), whose ids no other row shares.

#include <QList>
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

//! The lines with every new one (no order line of its own yet) given a
//! temporary id of its own as the line it stands for: drawn from the one
//! maker of temporary ids, so no other line, of this order or another, and
//! no id the backend gives shares it. Every copy and queued write made from
//! the lines names them alike; once the order is saved the copy keeps the
//! id, and the cart loads it back with the order.
QList<CartItem> withOwnLineIds(QList<CartItem> items);

//! The order line a cart line stands for: the line it continues, or the
//! temporary id withOwnLineIds gave it; 0 for a line given none yet.
qint64 orderLineIdOf(const CartItem &item);

} // namespace brivanta
