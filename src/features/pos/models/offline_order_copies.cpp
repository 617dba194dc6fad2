/*
 * Turns carts, payments and bill splits into the order copies a terminal shows while offline. Cart
 * lines become order lines inside a snapshot priced from a ready quote, and numberQueuedRound can
 * then renumber its rounds in place. The other functions take an order by const reference and
 * return a changed copy, leaving it to the caller to store the result. Payment, split and merge
 * amounts come from OrderArithmetic, and splits are built first, then paid one at a time by split
 * id.
 */
#include "features/pos/models/offline_order_copies.h"

#include <algorithm>

#include <QHash>
#include <QSet>

#include "core/storage/offline_mutation_queue_service.h"
#include "core/utils/app_parser.h"
#include "core/utils/money.h"
#include "features/pos/models/cart_item.h"
#include "features/pos/models/local_order_ids.h"
#include "features/pos/models/order_arithmetic.h"
#include "features/pos/models/order_payment.h"
#include "features/pos/models/pricing_quote.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// Compared with payment statuses exactly, letter case included, unlike the order status, which
// isOpenOrder trims and lower-cases first.
const QString OfflineCopiesPaid = u"Paid"_s;
const QString OfflineCopiesCompleted = u"Completed"_s;
//! local_uuid prefix of a local copy of a server order changed offline.
const QString OfflineOverlayUuidPrefix = u"offline-order-update-"_s;
const QString SplitEqual = u"equal"_s;
const QString SplitCustom = u"custom"_s;
const QString SplitByItems = u"by_items"_s;

} // namespace

OfflineSnapshotExtras snapshotExtrasOf(const std::optional<OrderData> &order, const QString &fallbackStatus)
{
    OfflineSnapshotExtras extras;
    // Without an order only the status is filled in; the other extras stay unset, so a snapshot
    // made from them takes its own time and uuid defaults.
    if (!order) {
        extras.status = fallbackStatus;
        return extras;
    }
    extras.guestName = order->guestName;
    extras.guestPhone = order->guestPhone;
    extras.status = order->status.isEmpty() ? fallbackStatus : order->status;
    extras.paymentStatus = order->paymentStatus;
    extras.paymentMethod = order->offlinePaymentMethod;
    extras.amountTendered = order->offlineAmountTendered;
    extras.transactionId = order->offlineTransactionId;
    // An invalid time is left out rather than copied, because a set but invalid value would keep
    // buildOfflineOrderSnapshot from falling back to its `now`.
    if (order->createdAt.isValid())
        extras.createdAt = order->createdAt;
    extras.clientOrderUuid = order->clientOrderUuid;
    return extras;
}

QList<OrderItemData> buildOrderItemsFromCart(const QList<CartItem> &items)
{
    QList<OrderItemData> lines;
    lines.reserve(items.size());
    // Ids are settled for the whole cart before any line is built, so that each new line has one
    // of its own for orderLineIdOf to return.
    for (const CartItem &item : withOwnLineIds(items)) {
        OrderItemData line;
        line.id = orderLineIdOf(item);
        line.menuItemId = item.menuItem.id;
        line.name = item.menuItem.name;
        line.quantity = item.quantity;
        line.price = item.unitPrice;
        line.lineSubtotal = item.quantity * item.unitPrice;
        line.menuItem = item.menuItem;
        line.menuItemVariationId = item.variationId;
        line.variationName = item.variationName;
        for (const CartAddon &addon : item.addons) {
            JsonMap map;
            map.insert(u"id"_s, addon.id);
            map.insert(u"name"_s, addon.name);
            map.insert(u"price"_s, addon.price);
            map.insert(u"quantity"_s, addon.quantity);
            // Both keys hold the add-on count of the cart line as it stands, not multiplied by the
            // line's quantity: 3 burgers with 2 slices each write 2, not 6.
            map.insert(u"quantity_per_unit"_s, addon.quantity);
            line.addons.append(map);
        }
        // A cart line that came from no earlier round starts at 1; numberQueuedRound can move it
        // to its real round once the whole copy is built.
        line.round = item.sourceRound.value_or(1);
        line.lineId = item.lineId;
        line.sourceOrderItemId = item.sourceOrderItemId;
        line.isLocked = item.isLocked;
        lines.append(line);
    }
    return lines;
}

OrderData buildOfflineOrderSnapshot(const QList<CartItem> &items, qint64 localOrderId, const QString &localUuid, const QString &orderType,
                                    const PricingQuote &quote, const std::optional<QString> &tableNumber, const OfflineSnapshotExtras &extras,
                                    const QDateTime &now)
{
    OrderData order;
    order.id = localOrderId;
    order.localUuid = localUuid;
    order.isOffline = true;
    // An order made here is placed under its local uuid; a copy of the
    // backend's order keeps the uuid the backend has for it.
    order.clientOrderUuid = extras.clientOrderUuid;
    if (!order.clientOrderUuid && !OfflineOrderQueue::isServerOrderId(localOrderId))
        order.clientOrderUuid = localUuid;
    order.offlinePaymentMethod = extras.paymentMethod;
    order.offlineAmountTendered = extras.amountTendered;
    order.offlineTransactionId = extras.transactionId;
    order.tableNumber = tableNumber;
    order.status = extras.status;
    order.paymentStatus = extras.paymentStatus;
    order.totalPrice = quote.total;
    // Payment is all or nothing in a snapshot: the extras carry no collected amount, so "Paid"
    // means the full quote total and any other status, or none, means 0.
    order.paidAmount = extras.paymentStatus == OfflineCopiesPaid ? quote.total : 0.0;
    order.subtotal = quote.subtotal;
    order.taxAmount = quote.taxAmount;
    order.discountTotal = quote.discountTotal;
    order.orderType = orderType;
    order.createdAt = extras.createdAt.value_or(now);
    order.items = buildOrderItemsFromCart(items);
    order.guestName = extras.guestName;
    order.guestPhone = extras.guestPhone;
    return order;
}

void numberQueuedRound(OrderData &copy, const QList<qint64> &sentLines)
{
    const auto kept = [&sentLines](const OrderItemData &line) { return line.id > 0 || sentLines.contains(line.id); };
    int highest = 0;
    for (const OrderItemData &line : std::as_const(copy.items)) {
        if (kept(line))
            highest = std::max(highest, line.round);
    }
    for (OrderItemData &line : copy.items) {
        if (!kept(line))
            line.round = highest + 1;
    }
}

// Compares quantities summed per order line id, so a line of 3 that the cart holds as 2 and 1
// counts as unchanged. Only ids and quantities are looked at; a different price or add-on on the
// same line is not noticed here.
bool cartChangesLines(const OrderData &order, const QList<CartItem> &items)
{
    QHash<qint64, int> ordered;
    for (const OrderItemData &line : order.items)
        ordered[line.id] += line.quantity;
    QHash<qint64, int> kept;
    for (const CartItem &item : items) {
        const qint64 line = item.sourceOrderItemId.value_or(0);
        // A cart line without a source id, or with one this order does not have, is a new line,
        // which settles the answer at once.
        if (line == 0 || !ordered.contains(line))
            return true;
        kept[line] += item.quantity;
    }
    // A line left out of the cart has no entry in `kept`, so the two tables differ even when the
    // remaining quantities match.
    return kept != ordered;
}

bool hasPaidSplit(const OrderData &order)
{
    return std::any_of(order.billSplits.cbegin(), order.billSplits.cend(), [](const BillSplitData &split) { return split.paid; });
}

bool isOpenOrder(const OrderData &order)
{
    // An order with no payment status counts as unpaid, so the order status alone decides for it.
    const QString status = order.status.trimmed().toLower();
    return (status == u"pending"_s || status == u"preparing"_s || status == u"served"_s) && order.paymentStatus != OfflineCopiesPaid;
}

OrderData joinedOrder(const OrderData &host, const OrderData &moved, const QList<JsonMap> &taxRules)
{
    OrderData joined = host;
    // Line ids the host already holds are skipped, so joining the same order a second time adds no
    // line twice and does not raise the bill.
    QSet<qint64> held;
    for (const OrderItemData &line : host.items)
        held.insert(line.id);
    for (const OrderItemData &line : moved.items) {
        if (!held.contains(line.id))
            joined.items.append(line);
    }
    double subtotal = 0.0;
    for (const OrderItemData &line : std::as_const(joined.items))
        subtotal += line.lineSubtotal;
    // Tax is worked out afresh on the combined subtotal instead of adding the two orders' taxes,
    // so a flat tax is charged once and rounding happens on one sum.
    const PricingQuote quote = OrderArithmetic::offlineCartQuote(roundCurrency(subtotal), taxRules);
    joined.subtotal = roundCurrency(quote.subtotal);
    joined.taxAmount = quote.taxAmount;
    joined.totalPrice = quote.total;
    QList<BillSplitData> paid;
    for (const BillSplitData &split : host.billSplits) {
        if (split.paid)
            paid.append(split);
    }
    joined.billSplits = paid;
    return joined;
}

// Empties the lines, so joinedOrder has to be given the moved order as it was before this; from
// the returned copy it would have nothing to join.
OrderData mergedAwayOrder(const OrderData &moved, const QString &tableNumber)
{
    OrderData away = moved;
    away.tableNumber = tableNumber;
    away.status = u"Cancelled"_s;
    away.items.clear();
    away.billSplits.clear();
    away.subtotal = 0.0;
    away.taxAmount = 0.0;
    away.totalPrice = 0.0;
    return away;
}

// Built from the order id alone, so each later overlay of the same order carries the same uuid as
// the first.
QString offlineOrderUpdateUuid(qint64 orderId)
{
    return OfflineOverlayUuidPrefix + QString::number(orderId);
}

OrderData buildRemoteOrderOverlay(const OrderData &order)
{
    return order.copyWith({.isOffline = true, .localUuid = offlineOrderUpdateUuid(order.id)});
}

OrderData buildCompletedOrderAfterPayment(std::optional<double> amountTendered, const OrderData &order, const std::optional<QString> &type,
                                          std::optional<double> value, const QString &paymentMethod,
                                          const std::optional<QString> &transactionId)
{
    // A percentage applies to what is still outstanding, not to the whole bill. With a total of
    // 500, 200 already paid and 10 percent off, the discount is 30, so total and paid amount both
    // become 470 and discountTotal grows by 30.
    const double discount = OrderArithmetic::resolvePaymentDiscountAmount(type, value, order.totalPrice - order.paidAmount);
    const double newTotal = roundCurrency(order.totalPrice - discount);
    OrderData::Changes changes{
        .discountTotal = roundCurrency(order.discountTotal + discount),
        .offlineAmountTendered = amountTendered,
        .offlinePaymentMethod = paymentMethod,
        .offlineTransactionId = transactionId,
        .paidAmount = newTotal,
        .paymentStatus = OfflineCopiesPaid,
        .status = OfflineCopiesCompleted,
        .totalPrice = newTotal,
    };
    // The type and value are recorded only when they took something off; a zero discount leaves
    // those two fields as the order had them.
    if (discount > 0) {
        changes.offlinePaymentDiscountType = type;
        changes.offlinePaymentDiscountValue = value;
    }
    return order.copyWith(changes);
}

OfflineOrderPayment applyOfflinePayment(const OrderData &order, const OrderPayment &payment)
{
    // Has to be worked out from the order before payment: in the completed copy the paid amount
    // equals the total, which would leave nothing due. With 300 outstanding, 10 percent off and
    // 300 tendered, 270 is due and the change is 30.
    const double remaining =
        OrderArithmetic::resolveRemainingAfterPaymentDiscount(order, payment.paymentDiscountType, payment.paymentDiscountValue);
    return {buildCompletedOrderAfterPayment(payment.amountTendered, order, payment.paymentDiscountType, payment.paymentDiscountValue,
                                            payment.paymentMethod, payment.transactionId),
            OrderArithmetic::paymentChange(payment.amountTendered, remaining)};
}

QList<BillSplitData> buildOfflineSplits(const QList<JsonMap> &guests, const OrderData &order, const QString &splitType)
{
    QList<BillSplitData> splits;
    if (guests.isEmpty() || (splitType != SplitEqual && splitType != SplitCustom && splitType != SplitByItems))
        return splits;
    const double remaining = std::max(0.0, order.totalPrice - order.paidAmount);

    // Every guest gets a split first, in guest order, so index i names the same person in
    // `guests`, `splits` and the share lists used below.
    for (int i = 0; i < guests.size(); ++i) {
        const JsonMap &guest = guests.at(i);
        BillSplitData split;
        split.id = nextOfflineEntityId();
        split.orderId = order.id;
        const JsonValue label = guest.value(u"label"_s);
        split.label = label.isString() ? label.toString() : u"Guest %1"_s.arg(i + 1);
        split.splitType = splitType;
        splits.append(split);
    }

    if (splitType == SplitEqual) {
        const QList<double> shares = OrderArithmetic::splitEqually(remaining, int(guests.size()));
        for (int i = 0; i < splits.size(); ++i)
            splits[i].amount = shares.at(i);
        return splits;
    }
    if (splitType == SplitCustom) {
        for (int i = 0; i < splits.size(); ++i)
            splits[i].amount = roundCurrency(AppParser::toDouble(guests.at(i).value(u"amount"_s)));
        return splits;
    }

    // By items: a line's share of the bill carries its part of the order's tax
    // and discount, so every line subtotal is scaled to what is due.
    QHash<qint64, OrderItemData> lines;
    double subtotalSum = 0.0;
    for (const OrderItemData &line : order.items) {
        lines.insert(line.id, line);
        subtotalSum += line.lineSubtotal;
    }
    // Example: lines of 200 and 100 with 330 due give a scale of 1.1, so a guest taking 1 of 2
    // units of the first line owes 100 * 1 * 1.1 = 110. When all lines are free the scale is 0,
    // which avoids dividing by zero.
    const double scale = subtotalSum > 0 ? remaining / subtotalSum : 0.0;
    QList<double> exact;
    for (int i = 0; i < splits.size(); ++i) {
        double guestExact = 0.0;
        const JsonValue items = guests.at(i).value(u"items"_s);
        const JsonList elements = items.isArray() ? items.toArray() : JsonList();
        for (const JsonValue &element : elements) {
            if (!element.isMap())
                continue;
            const JsonMap share = Json::asStringKeyedMap(element);
            const qint64 lineId = AppParser::toInt(share.value(u"order_item_id"_s));
            const double quantity = AppParser::toDouble(share.value(u"quantity"_s));
            // This check comes before the lookup below, because operator[] on a QHash would insert
            // an empty line for an unknown id.
            if (!lines.contains(lineId) || quantity <= 0)
                continue;
            const OrderItemData &line = lines[lineId];
            const double unit = line.quantity == 0 ? 0.0 : line.lineSubtotal / line.quantity;
            const double lineExact = unit * quantity * scale;
            // The guest's sum stays unrounded while each item's amount is rounded for itself, so
            // the item amounts can differ from the guest's share by a paisa or so.
            guestExact += lineExact;
            BillSplitItemData item;
            item.id = nextOfflineEntityId();
            item.billSplitId = splits[i].id;
            item.orderItemId = lineId;
            item.quantity = quantity;
            item.amount = roundCurrency(lineExact);
            item.orderItem = line;
            splits[i].items.append(item);
        }
        // Appended even for a guest with no usable items, as 0, so that the shares keep one entry
        // per split.
        exact.append(guestExact);
    }
    // Together the shares make the rounded sum (what is due, when every line
    // is shared out).
    const QList<double> shares = OrderArithmetic::sharesOfExactParts(exact);
    for (int i = 0; i < splits.size(); ++i)
        splits[i].amount = shares.at(i);
    return splits;
}

OfflineSplitPayment applyOfflineSplitPayment(std::optional<double> amountTendered, const OrderData &order, const QString &paymentMethod,
                                             qint64 splitId, const std::optional<QString> &transactionId)
{
    OfflineSplitPayment outcome;
    QList<BillSplitData> splits = order.billSplits;
    bool alreadyPaid = false;
    for (BillSplitData &split : splits) {
        if (split.id != splitId)
            continue;
        // Paying a split twice changes nothing about it: the first payment details stay, nothing
        // more is collected and the change is 0.
        alreadyPaid = split.paid;
        if (!alreadyPaid) {
            JsonMap payment;
            payment.insert(u"payment_method"_s, paymentMethod);
            if (transactionId)
                payment.insert(u"transaction_id"_s, *transactionId);
            if (amountTendered)
                payment.insert(u"amount_tendered"_s, *amountTendered);
            split.paid = true;
            split.payment = payment;
        }
        outcome.split = split;
    }

    // An order without splits must not count as fully paid, which the loop alone would conclude
    // from an empty list.
    bool allPaid = !splits.isEmpty();
    for (const BillSplitData &split : std::as_const(splits))
        allPaid = allPaid && split.paid;
    // What the order had collected before its splits stays collected.
    const qint64 collected = wholePaise(order.paidAmount) + (alreadyPaid ? 0 : wholePaise(outcome.split.amount));
    // Compared in whole paise so that floating-point noise cannot keep a settled bill open. Shares
    // of 100 and 150 on a total of 300 can both be paid and still not cover it; the order then
    // keeps its status and records 250 as paid.
    const bool covered = collected >= wholePaise(order.totalPrice);

    OrderData::Changes changes{.billSplits = splits};
    if (allPaid && covered) {
        changes.paymentStatus = OfflineCopiesPaid;
        changes.status = OfflineCopiesCompleted;
        // The total is recorded rather than the sum collected, so shares that add up to more than
        // the bill do not leave it overpaid.
        changes.paidAmount = order.totalPrice;
        changes.offlinePaymentMethod = paymentMethod;
        changes.offlineAmountTendered = amountTendered;
        changes.offlineTransactionId = transactionId;
    } else {
        changes.paidAmount = OrderArithmetic::fromPaise(collected);
    }
    outcome.order = order.copyWith(changes);
    // Change is measured against this guest's share, not the order's total.
    outcome.change = alreadyPaid ? 0.0 : OrderArithmetic::paymentChange(amountTendered, outcome.split.amount);
    return outcome;
}

} // namespace brivanta
