#include "features/pos/providers/order_service.h"

#include "core/network/order_requests.h"

#include <QDebug>

#include "core/network/api_client.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/utils/app_parser.h"
#include "core/utils/async_utils.h"
#include "features/pos/models/order_arithmetic.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString Equal = u"equal"_s;
const QString Custom = u"custom"_s;
const QString ByItems = u"by_items"_s;
const QString SplitsFailed = u"Failed"_s;
const QString SplitPaymentFailed = u"Payment failed"_s;
const QString SplitsQueueFailed = u"Failed to queue bill split offline."_s;
const QString SplitPaymentQueueFailed = u"Failed to queue split payment offline."_s;
const QString SplitsUnsupported = u"Split billing for unsynced offline orders is not supported yet."_s;
const QString SplitPaymentUnsupported = u"Split payment for unsynced offline orders is not supported yet."_s;
const QString SplitUnavailable = u"Split details are unavailable offline."_s;

using OrderArithmetic::fromPaise;
using OrderArithmetic::toPaise;

QList<BillSplitData> splitsOfReply(const JsonValue &data)
{
    JsonValue list = data;
    if (data.isMap())
        list = data.toMap().value(u"splits"_s);
    QList<BillSplitData> splits;
    if (!list.isArray())
        return splits;
    for (const JsonValue &element : list.toArray()) {
        if (element.isMap())
            splits.append(BillSplitData::fromJson(Json::asStringKeyedMap(element)));
    }
    return splits;
}

bool sameWord(const std::optional<QString> &text, const QString &word)
{
    return text && text->compare(word, Qt::CaseInsensitive) == 0;
}

} // namespace

QList<BillSplitData> OrderService::buildOfflineSplits(const QList<JsonMap> &guests, const OrderData &order, const QString &splitType)
{
    QList<BillSplitData> splits;
    if (guests.isEmpty() || (splitType != Equal && splitType != Custom && splitType != ByItems))
        return splits;
    const double remaining = std::max(0.0, order.totalPrice - order.paidAmount);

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

    if (splitType == Equal) {
        const QList<double> shares = OrderArithmetic::splitEqually(remaining, int(guests.size()));
        for (int i = 0; i < splits.size(); ++i)
            splits[i].amount = shares.at(i);
        return splits;
    }
    if (splitType == Custom) {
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
            if (!lines.contains(lineId) || quantity <= 0)
                continue;
            const OrderItemData &line = lines[lineId];
            const double unit = line.quantity == 0 ? 0.0 : line.lineSubtotal / line.quantity;
            const double lineExact = unit * quantity * scale;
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
        exact.append(guestExact);
    }
    // Together the shares make the rounded sum (what is due, when every line
    // is shared out).
    const QList<double> shares = OrderArithmetic::sharesOfExactParts(exact);
    for (int i = 0; i < splits.size(); ++i)
        splits[i].amount = shares.at(i);
    return splits;
}

OfflineSplitPayment OrderService::applyOfflineSplitPayment(std::optional<double> amountTendered, const OrderData &order,
                                                           const QString &paymentMethod, qint64 splitId,
                                                           const std::optional<QString> &transactionId)
{
    OfflineSplitPayment outcome;
    QList<BillSplitData> splits = order.billSplits;
    bool alreadyPaid = false;
    for (BillSplitData &split : splits) {
        if (split.id != splitId)
            continue;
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

    bool allPaid = !splits.isEmpty();
    for (const BillSplitData &split : std::as_const(splits))
        allPaid = allPaid && split.paid;
    // What the order had collected before its splits stays collected.
    const qint64 collected = toPaise(order.paidAmount) + (alreadyPaid ? 0 : toPaise(outcome.split.amount));
    const bool covered = collected >= toPaise(order.totalPrice);

    OrderData::Changes changes{.billSplits = splits};
    if (allPaid && covered) {
        changes.paymentStatus = u"Paid"_s;
        changes.status = u"Completed"_s;
        changes.paidAmount = order.totalPrice;
        changes.offlinePaymentMethod = paymentMethod;
        changes.offlineAmountTendered = amountTendered;
        changes.offlineTransactionId = transactionId;
    } else {
        changes.paidAmount = fromPaise(collected);
    }
    outcome.order = order.copyWith(changes);
    outcome.change = alreadyPaid ? 0.0 : OrderArithmetic::paymentChange(amountTendered, outcome.split.amount);
    return outcome;
}

OrderWriteResult OrderService::queueSplitCreation(const QList<JsonMap> &guests, const OrderData &order, const QString &splitType)
{
    const QList<BillSplitData> splits = buildOfflineSplits(guests, order, splitType);
    const OrderData updated = order.copyWith({.billSplits = splits});
    JsonList guestList;
    for (const JsonMap &guest : guests)
        guestList.append(guest);
    JsonMap body;
    body.insert(u"split_type"_s, splitType);
    body.insert(u"guests"_s, guestList);
    QList<qint64> tempIds;
    for (const BillSplitData &split : splits)
        tempIds.append(split.id);
    OrderWriteResult result;
    if (!queueRemoteOrderMutation(u"POST"_s, OrderEndpoints::splits(order.id), body, updated, tempIds)) {
        result.message = SplitsQueueFailed;
        return result;
    }
    result.success = true;
    result.savedOffline = true;
    result.splits = splits;
    return result;
}

OrderWriteResult OrderService::queueSplitPayment(const OrderData &order, qint64 splitId, const QString &paymentMethod,
                                                 std::optional<double> amountTendered, const std::optional<QString> &transactionId)
{
    OrderWriteResult result;
    const bool hasSplit = std::any_of(order.billSplits.cbegin(), order.billSplits.cend(),
                                      [splitId](const BillSplitData &split) { return split.id == splitId; });
    if (!hasSplit) {
        result.message = SplitUnavailable;
        return result;
    }
    const OfflineSplitPayment outcome = applyOfflineSplitPayment(amountTendered, order, paymentMethod, splitId, transactionId);
    const JsonMap body = buildCompletePaymentPayload(amountTendered, paymentMethod, transactionId);
    // A temporary split id goes into the path as it is; the replay rewrites it
    // once the split's creation, queued before this payment, has an id.
    if (!queueRemoteOrderMutation(u"POST"_s, OrderEndpoints::paySplit(order.id, splitId), body, outcome.order)) {
        result.message = SplitPaymentQueueFailed;
        return result;
    }
    result.success = true;
    result.savedOffline = true;
    result.split = outcome.split;
    result.order = JsonValue(outcome.order.toJson());
    result.change = outcome.change;
    return result;
}

QCoro::Task<OrderWriteResult> OrderService::createSplits(QList<JsonMap> guests, qint64 orderId, QString splitType)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    WriteWays<OrderWriteResult> ways;
    ways.orderId = orderId;
    ways.changeLocalOrder = [](OrderData) -> QCoro::Task<OrderWriteResult> {
        OrderWriteResult refused;
        refused.message = SplitsUnsupported;
        co_return refused;
    };
    ways.queue = [&](std::optional<OrderData> known) -> QCoro::Task<OrderWriteResult> {
        co_return queueSplitCreation(guests, *known, splitType);
    };
    ways.send = [&](std::optional<OrderData> known) -> QCoro::Task<OrderWriteResult> {
        JsonList guestList;
        for (const JsonMap &guest : std::as_const(guests))
            guestList.append(guest);
        JsonMap bodyMap;
        bodyMap.insert(u"split_type"_s, splitType);
        bodyMap.insert(u"guests"_s, guestList);
        const JsonValue body(bodyMap);
        const QString path = OrderEndpoints::splits(orderId);
        const HttpResponse response = co_await m_api->post(path, body);
        if (!response.isSuccess())
            co_return refusedWrite(response, SplitsFailed);
        const QList<BillSplitData> splits = splitsOfReply(response.data());
        if (known)
            persistRemoteOrderDetail(known->copyWith({.billSplits = splits}));
        scheduleOrderFollowUp({.orderId = orderId});
        OrderWriteResult result;
        result.success = true;
        result.splits = splits;
        co_return result;
    };
    ways.fail = [] { return writeFailure(u"Create Splits"_s); };
    QCoro::Task<OrderWriteResult> written = writeExistingOrder(std::move(ways));
    co_return co_await std::move(written);
}

QCoro::Task<OrderWriteResult> OrderService::paySplit(qint64 orderId, qint64 splitId, QString paymentMethod,
                                                     std::optional<double> amountTendered, std::optional<QString> transactionId)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    WriteWays<OrderWriteResult> ways;
    ways.orderId = orderId;
    // A temporary split id is never sent: the backend has no such split until
    // the queued creation has been replayed.
    ways.queueOnly = splitId <= 0;
    ways.changeLocalOrder = [](OrderData) -> QCoro::Task<OrderWriteResult> {
        OrderWriteResult refused;
        refused.message = SplitPaymentUnsupported;
        co_return refused;
    };
    ways.queue = [&](std::optional<OrderData> known) -> QCoro::Task<OrderWriteResult> {
        if (!known) {
            OrderWriteResult unavailable;
            unavailable.message = SplitUnavailable;
            co_return unavailable;
        }
        co_return queueSplitPayment(*known, splitId, paymentMethod, amountTendered, transactionId);
    };
    ways.send = [&](std::optional<OrderData> known) -> QCoro::Task<OrderWriteResult> {
        const JsonValue body(buildCompletePaymentPayload(amountTendered, paymentMethod, transactionId));
        const QString path = OrderEndpoints::paySplit(orderId, splitId);
        const HttpResponse response = co_await m_api->post(path, body);
        if (!response.isSuccess())
            co_return refusedWrite(response, SplitPaymentFailed);
        const JsonMap data = response.data().isMap() ? response.data().toMap() : JsonMap();
        const JsonValue orderJson = data.value(u"order"_s);
        if (orderJson.isMap()) {
            const OrderData paid = OrderData::fromJson(Json::asStringKeyedMap(orderJson));
            persistRemoteOrderDetail(paid);
            if (sameWord(paid.paymentStatus, u"Paid"_s) || sameWord(paid.status, u"Completed"_s))
                releaseTableAfterPayment(paid.tableNumber ? paid.tableNumber : (known ? known->tableNumber : std::nullopt));
        }
        scheduleOrderFollowUp({.orderId = orderId});
        OrderWriteResult result;
        result.success = true;
        const JsonValue split = data.value(u"split"_s);
        if (split.isMap())
            result.split = BillSplitData::fromJson(Json::asStringKeyedMap(split));
        result.order = orderJson.isUndefined() ? JsonValue(QCborValue::Null) : orderJson;
        result.change = AppParser::toDouble(data.value(u"change"_s));
        co_return result;
    };
    ways.fail = [] { return writeFailure(u"Pay Split"_s); };
    QCoro::Task<OrderWriteResult> written = writeExistingOrder(std::move(ways));
    co_return co_await std::move(written);
}

} // namespace brivanta
