#include "features/pos/providers/order_service.h"

#include "core/network/order_requests.h"

#include <QDebug>

#include "core/network/api_client.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_replay_rules.h"
#include "core/storage/queued_payment_check.h"
#include "core/utils/app_parser.h"
#include "features/pos/models/offline_order_copies.h"
#include "features/pos/models/order_request_bodies.h"
#include "features/pos/providers/order_follow_up.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString SplitsFailed = u"Failed"_s;
const QString SplitPaymentFailed = u"Payment failed"_s;
const QString SplitsQueueFailed = u"Failed to queue bill split offline."_s;
const QString SplitPaymentQueueFailed = u"Failed to queue split payment offline."_s;
const QString SplitsUnsupported = u"Split billing for unsynced offline orders is not supported yet."_s;
const QString SplitPaymentUnsupported = u"Split payment for unsynced offline orders is not supported yet."_s;
const QString SplitUnavailable = u"Split details are unavailable offline."_s;
const QString ClosedOrder = u"This order is already closed and can no longer be changed."_s;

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

bool OrderService::neverSent(qint64 orderId)
{
    if (isServerOrderId(orderId))
        return false;
    try {
        const std::optional<OrderData> local = getLocalOrderById(orderId);
        if (!local || !local->localUuid || isServerOrderId(local->id))
            return false;
        const std::optional<OfflineQueuedOrder> create = m_container.read(offlineOrderStoreProvider)->getQueuedOrderByUuid(*local->localUuid);
        return create && !mayHaveBeenPlaced(*create);
    } catch (...) {
        return false;
    }
}

OrderWriteResult OrderService::queueSplitCreation(const QList<JsonMap> &guests, const OrderData &order, const QString &splitType,
                                                  const WriteAttempt &attempt)
{
    const QList<BillSplitData> splits = buildOfflineSplits(guests, order, splitType);
    const OrderData updated = order.copyWith({.billSplits = splits});
    const JsonMap body = buildSplitsPayload(guests, splitType);
    QList<qint64> tempIds;
    for (const BillSplitData &split : splits)
        tempIds.append(split.id);
    OrderWriteResult result;
    if (!queueRemoteOrderMutation(u"POST"_s, OrderEndpoints::splits(order.id), body, updated, tempIds, attempt).has_value()) {
        result.message = SplitsQueueFailed;
        return result;
    }
    result.success = true;
    result.savedOffline = true;
    result.splits = splits;
    return result;
}

OrderWriteResult OrderService::queueSplitPayment(const OrderData &order, qint64 splitId, const QString &paymentMethod,
                                                 std::optional<double> amountTendered, const std::optional<QString> &transactionId,
                                                 const WriteAttempt &attempt)
{
    OrderWriteResult result;
    const bool hasSplit = std::any_of(order.billSplits.cbegin(), order.billSplits.cend(),
                                      [splitId](const BillSplitData &split) { return split.id == splitId; });
    // Without the split here, a try that may have reached the backend is
    // still kept as it was sent: the backend may have taken the payment, and
    // the replay's repeat under the same key is answered as the first was.
    // Lacking the split's figures, the copy here shows the order as it is
    // until the replay reads it back.
    if (!hasSplit && (!attempt.mayHaveReached || splitId <= 0)) {
        result.message = SplitUnavailable;
        return result;
    }
    std::optional<OfflineSplitPayment> outcome;
    if (hasSplit)
        outcome = applyOfflineSplitPayment(amountTendered, order, paymentMethod, splitId, transactionId);
    const OrderData &updated = outcome ? outcome->order : order;
    JsonMap body = buildCompletePaymentPayload(amountTendered, paymentMethod, transactionId);
    // The share as its user saw it: the replay holds the payment back when
    // the backend's share is another.
    if (outcome)
        body.insert(QueuedPayment::dueMarker, outcome->split.amount);
    // A temporary split id goes into the path as it is; the replay rewrites it
    // once the split's creation, queued before this payment, has an id.
    if (!queueRemoteOrderMutation(u"POST"_s, OrderEndpoints::paySplit(order.id, splitId), body, updated, {}, attempt).has_value()) {
        result.message = SplitPaymentQueueFailed;
        return result;
    }
    result.success = true;
    result.savedOffline = true;
    result.order = JsonValue(updated.toJson());
    if (outcome) {
        result.split = outcome->split;
        result.change = outcome->change;
    }
    return result;
}

QCoro::Task<OrderWriteResult> OrderService::createSplits(QList<JsonMap> guests, qint64 orderId, QString splitType)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    // A cancelled order (one a waiting move joined to another, too) is
    // closed: refused here in the backend's words.
    if (isCancelledHere(orderId)) {
        OrderWriteResult refused;
        refused.message = ClosedOrder;
        co_return refused;
    }
    if (neverSent(orderId)) {
        OrderWriteResult refused;
        refused.message = SplitsUnsupported;
        co_return refused;
    }
    WriteWays<OrderWriteResult> ways;
    ways.orderId = orderId;
    ways.changeLocalOrder = [](OrderData) -> QCoro::Task<OrderWriteResult> {
        OrderWriteResult refused;
        refused.message = SplitsUnsupported;
        co_return refused;
    };
    ways.queue = [&](std::optional<OrderData> known, WriteAttempt attempt) -> QCoro::Task<OrderWriteResult> {
        co_return queueSplitCreation(guests, *known, splitType, attempt);
    };
    ways.send = [&](std::optional<OrderData> known, QByteArray key) -> QCoro::Task<OrderWriteResult> {
        const JsonValue body(buildSplitsPayload(guests, splitType));
        const QString path = OrderEndpoints::splits(orderId);
        const HttpResponse response = co_await m_api->post(path, body, key);
        if (!response.isSuccess())
            co_return refusedOrderWrite(response, SplitsFailed);
        const QList<BillSplitData> splits = splitsOfReply(response.data());
        if (known)
            persistRemoteOrderDetail(known->copyWith({.billSplits = splits}));
        scheduleOrderFollowUp(m_container, {.orderId = orderId, .announced = true});
        OrderWriteResult result;
        result.success = true;
        result.splits = splits;
        co_return result;
    };
    ways.fail = [] { return orderWriteFailure(u"Create Splits"_s); };
    QCoro::Task<OrderWriteResult> written = writeExistingOrder(std::move(ways));
    co_return co_await std::move(written);
}

QCoro::Task<OrderWriteResult> OrderService::paySplit(qint64 orderId, qint64 splitId, QString paymentMethod,
                                                     std::optional<double> amountTendered, std::optional<QString> transactionId)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    if (neverSent(orderId)) {
        OrderWriteResult refused;
        refused.message = SplitPaymentUnsupported;
        co_return refused;
    }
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
    ways.queue = [&](std::optional<OrderData> known, WriteAttempt attempt) -> QCoro::Task<OrderWriteResult> {
        if (!known) {
            OrderWriteResult unavailable;
            unavailable.message = SplitUnavailable;
            co_return unavailable;
        }
        co_return queueSplitPayment(*known, splitId, paymentMethod, amountTendered, transactionId, attempt);
    };
    ways.send = [&](std::optional<OrderData> known, QByteArray key) -> QCoro::Task<OrderWriteResult> {
        const JsonValue body(buildCompletePaymentPayload(amountTendered, paymentMethod, transactionId));
        const QString path = OrderEndpoints::paySplit(orderId, splitId);
        const HttpResponse response = co_await m_api->post(path, body, key);
        if (!response.isSuccess())
            co_return refusedOrderWrite(response, SplitPaymentFailed);
        const JsonMap data = response.data().isMap() ? response.data().toMap() : JsonMap();
        const JsonValue orderJson = data.value(u"order"_s);
        // As for a whole payment: the follow-up that refreshes as the
        // announcement would reads the floor, so the last share's release
        // reads it only without one.
        const bool followedAsAnnounced = scheduleOrderFollowUp(m_container, {.orderId = orderId, .announced = true});
        if (orderJson.isMap()) {
            const OrderData paid = OrderData::fromJson(Json::asStringKeyedMap(orderJson));
            persistRemoteOrderDetail(paid);
            if (sameWord(paid.paymentStatus, u"Paid"_s) || sameWord(paid.status, u"Completed"_s))
                releaseTableAfterPayment(paid.tableNumber ? paid.tableNumber : (known ? known->tableNumber : std::nullopt), !followedAsAnnounced);
        }
        OrderWriteResult result;
        result.success = true;
        const JsonValue split = data.value(u"split"_s);
        if (split.isMap())
            result.split = BillSplitData::fromJson(Json::asStringKeyedMap(split));
        result.order = orderJson.isUndefined() ? JsonValue(QCborValue::Null) : orderJson;
        result.change = AppParser::toDouble(data.value(u"change"_s));
        co_return result;
    };
    ways.fail = [] { return orderWriteFailure(u"Pay Split"_s); };
    QCoro::Task<OrderWriteResult> written = writeExistingOrder(std::move(ways));
    co_return co_await std::move(written);
}

} // namespace brivanta
