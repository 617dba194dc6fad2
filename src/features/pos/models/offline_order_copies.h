#pragma once

// The device's own copies of orders: how an order looks on the terminal
// before the backend has it (placed offline, edited offline, paid or split
// offline). Pure: the clock and the store are the caller's.

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "core/utils/json.h"
#include "features/pos/models/order_models.h"

namespace brivanta {

struct CartItem;
struct OrderPayment;
struct PricingQuote;

//! Optional parts of an offline order snapshot.
struct OfflineSnapshotExtras
{
    std::optional<QString> guestName;
    std::optional<QString> guestPhone;
    QString status = QStringLiteral("Pending");
    std::optional<QString> paymentStatus;
    std::optional<QString> paymentMethod;
    std::optional<double> amountTendered;
    std::optional<QString> transactionId;
    std::optional<QDateTime> createdAt; //!< none: the snapshot's `now`
    //! The uuid the order was placed under; none: the snapshot's local uuid
    //! (an order made on this terminal).
    std::optional<QString> clientOrderUuid;
};

//! The extras that keep what `order` already had (guest, status, offline
//! payment, creation time); `fallbackStatus` without an order or status.
OfflineSnapshotExtras snapshotExtrasOf(const std::optional<OrderData> &order, const QString &fallbackStatus);

//! Order lines of cart lines: an edited line keeps its order line id, a new
//! one the id withOwnLineIds gives it (callers that also queue the lines
//! give them first, so both name them alike); line subtotals are not rounded.
QList<OrderItemData> buildOrderItemsFromCart(const QList<CartItem> &items);

//! The order as the terminal shows it before the backend has it: offline,
//! totals from the quote only, one line per cart line, created at
//! extras.createdAt, else at `now`.
OrderData buildOfflineOrderSnapshot(const QList<CartItem> &items, qint64 localOrderId, const QString &localUuid, const QString &orderType,
                                    const PricingQuote &quote, const std::optional<QString> &tableNumber, const OfflineSnapshotExtras &extras,
                                    const QDateTime &now);

//! The rounds of a copy as the backend will number them once the queued
//! writes are sent: a line the backend has (a backend id) or that a write on
//! its way sends (`sentLines`) keeps its round; the lines the write being
//! queued adds form the round after the highest of those (the first, when
//! there is none: a create places all its lines at once).
void numberQueuedRound(OrderData &copy, const QList<qint64> &sentLines);

//! Whether the cart, sent as the order's edit, changes its lines: a new line,
//! a line of the order with another quantity, or a line of the order left out.
bool cartChangesLines(const OrderData &order, const QList<CartItem> &items);

//! Whether a share of the order's bill is paid.
bool hasPaidSplit(const OrderData &order);

// Shares always cover the bill: a change of an order's lines (a round, a
// line raised, lowered or removed, another order merged into it) drops its
// unpaid shares, which the user splits again; while a share is paid the
// change is refused.
namespace BillSplitRule {
//! The refusal, the backend's words too.
inline const QString paidShareLocksItems =
    QStringLiteral("This order has a paid bill split, so its items can no longer be changed. Settle the rest of the bill first.");
//! What the user is told when the change took the unpaid shares.
inline const QString splitAgain = QStringLiteral("Order updated. Its bill splits were removed, so split the bill again.");
} // namespace BillSplitRule

//! Whether the order is open at its table: "Pending", "Preparing" or
//! "Served" (any case) and not paid.
bool isOpenOrder(const OrderData &order);

//! The order `host` as the backend makes it when `moved` is moved onto its
//! table: the moved order's lines joined to its own (each keeping its id and
//! round), its bill priced again from the lines under the tax rules, and its
//! unpaid shares gone (a change of its lines).
OrderData joinedOrder(const OrderData &host, const OrderData &moved, const QList<JsonMap> &taxRules);

//! The moved order as the backend leaves it when it joins another: at the
//! table it was moved to, "Cancelled", with no lines and nothing to pay.
OrderData mergedAwayOrder(const OrderData &moved, const QString &tableNumber);

//! "offline-order-update-<id>".
QString offlineOrderUpdateUuid(qint64 orderId);

//! A copy marked as the device's overlay of the server order.
OrderData buildRemoteOrderOverlay(const OrderData &order);

//! The order as an offline payment leaves it (completed, paid, discounted).
OrderData buildCompletedOrderAfterPayment(std::optional<double> amountTendered, const OrderData &order, const std::optional<QString> &type,
                                          std::optional<double> value, const QString &paymentMethod,
                                          const std::optional<QString> &transactionId);

//! What a payment of the whole order kept on the device comes to.
struct OfflineOrderPayment
{
    OrderData order; //!< as buildCompletedOrderAfterPayment leaves it
    double change = 0.0; //!< tendered above what was due after the discount
};
OfflineOrderPayment applyOfflinePayment(const OrderData &order, const OrderPayment &payment);

//! Splits built on the device with negative temporary ids; amounts in
//! whole paise that add up to what is due (by-items shares carry their
//! part of tax and discount).
QList<BillSplitData> buildOfflineSplits(const QList<JsonMap> &guests, const OrderData &order, const QString &splitType);

//! One split payment recorded on the device.
struct OfflineSplitPayment
{
    double change = 0.0;
    OrderData order;
    BillSplitData split;
};

//! Marks the split paid; the order becomes paid only when every split is
//! paid and the collected amount covers its total.
OfflineSplitPayment applyOfflineSplitPayment(std::optional<double> amountTendered, const OrderData &order, const QString &paymentMethod,
                                             qint64 splitId, const std::optional<QString> &transactionId);

} // namespace brivanta
