#pragma once

// Which lines of an order being edited may still change, by the order's
// status and the rounds its lines were added in.

namespace brivanta {

struct OrderData;
struct OrderItemData;

//! Whether an edited order's line may no longer change: every line once the
//! order is served, completed or cancelled; while it is pending or preparing,
//! the lines of rounds before the latest one. Any other status locks nothing.
bool isOrderItemLockedForEdit(const OrderData &order, const OrderItemData &item);

//! The highest round among the order's lines (0 without lines) plus 1.
int nextDraftRoundForOrder(const OrderData &order);

} // namespace brivanta
