/*
 * Takes payment for an existing order by one of three ways: into an order held on this device,
 * into the queue of requests to replay, or straight to the backend. completePayment first turns
 * away orders known here as paid or cancelled, then gives writeExistingOrder one callback for each
 * way and one for failure. Whichever way succeeds, the order's table is released and the outcome
 * comes back as an OrderWriteResult holding the order as JSON and the change due.
 */
#include "features/pos/providers/order_service.h"

#include "core/network/order_requests.h"

#include <QDebug>

#include "core/network/api_client.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/queued_payment_check.h"
#include "core/utils/money.h"
#include "core/utils/app_parser.h"
#include "features/pos/models/offline_order_copies.h"
#include "features/pos/models/order_request_bodies.h"
#include "features/pos/models/payment_discount.h"
#include "features/pos/models/table_floor_patches.h"
#include "features/pos/providers/order_extensions.h"
#include "features/pos/providers/order_follow_up.h"
#include "features/pos/providers/table_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString PaymentFailedText = u"Payment failed"_s;
const QString PaymentQueueFailed = u"Failed to queue payment offline."_s;
const QString AlreadyPaidText = u"This order has already been paid."_s;
const QString PaidStatus = u"Paid"_s;
const QString CancelledNotPayable = u"A cancelled order cannot be paid."_s;

// The answer of a payment kept on the device.
OrderWriteResult paidOnDevice(const OfflineOrderPayment &paid)
{
    // The order goes in as JSON, the form the send way also returns, so a caller reads both
    // results alike; savedOffline tells them apart.
    OrderWriteResult result;
    result.success = true;
    result.savedOffline = true;
    result.order = JsonValue(paid.order.toJson());
    result.change = paid.change;
    return result;
}

} // namespace

// What is still to pay, with overpayment shown as nothing due: a total of 50.00 with 20.00 paid
// gives 30.00, and with 60.00 paid gives 0.0.
double dueShown(const OrderData &order)
{
    const double outstanding = order.totalPrice - order.paidAmount;
    return outstanding > 0 ? roundCurrency(outstanding) : 0.0;
}

// Frees the table in the floor rows, then drops it as the selected table, then reloads the lists
// if asked. A missing or blank number ends it at once, so an order without a table reloads nothing
// even when reloadLists is true.
void OrderService::releaseTableAfterPayment(const std::optional<QString> &tableNumber, bool reloadLists, const std::optional<QString> &queuedUuid)
{
    const QString number = tableNumber.value_or(QString()).trimmed();
    if (number.isEmpty())
        return;
    // The patch captures the number by value, so it does not depend on this call's locals.
    patchFloor(queuedUuid, [number](QList<JsonMap> rows) { return tablesAfterRelease(std::move(rows), number); });
    // Another table may be selected by now, and that selection must stay.
    const std::optional<RestaurantTable> selected = m_container.read(selectedTableProvider);
    if (selected && selected->tableNumber == number)
        m_container.set(selectedTableProvider, std::optional<RestaurantTable>());
    if (!reloadLists)
        return;
    m_container.invalidate(tablesProvider);
    for (const FreedTableListener &listener : m_container.read(appRegistriesProvider)->extensions<FreedTableListener>())
        listener.run(m_container);
}

// The paid copy is worked out first because the queue entry carries it beside the request body.
// The table is released only once the entry exists.
QCoro::Task<OrderWriteResult> OrderService::queuePayment(OrderData order, OrderPayment payment, WriteAttempt attempt)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    const OfflineOrderPayment paid = applyOfflinePayment(order, payment);
    JsonMap body = buildCompletePaymentPayload(payment.amountTendered, payment.paymentMethod, payment.transactionId,
                                               payment.paymentDiscountType, payment.paymentDiscountValue);
    // Measured on the order as it was before this payment, not on paid.order: an unpaid order of
    // 80.00 is marked 80.00.
    body.insert(QueuedPayment::dueMarker, dueShown(order));
    const std::optional<QString> queued = queueRemoteOrderMutation(u"POST"_s, OrderEndpoints::completePayment(order.id), body, paid.order, {}, attempt);
    // Leaving here keeps the floor and the selected table as they were, since no payment was
    // recorded.
    if (!queued) {
        OrderWriteResult failed;
        failed.message = PaymentQueueFailed;
        co_return failed;
    }
    releaseTableAfterPayment(paid.order.tableNumber, true, queued);
    co_return paidOnDevice(paid);
}

// An order not known here, or one whose copy does not read, counts as not cancelled.
bool OrderService::isCancelledHere(qint64 orderId)
{
    try {
        const std::optional<OrderData> known = getKnownOrderById(orderId);
        return known && known->status.compare(u"Cancelled"_s, Qt::CaseInsensitive) == 0;
    } catch (const JsonError &) {
        return false;
    }
}

// One order can be held under two ids, so a match by id is not enough. It looks at the order known
// by this id, then at the local copy with the same clientOrderUuid, then at the cached list pages,
// and stops at the first one paid.
bool OrderService::paidHereAlready(qint64 orderId)
{
    const std::optional<OrderData> known = getKnownOrderById(orderId);
    if (!known)
        return false;
    if (known->paymentStatus == PaidStatus)
        return true;
    // Without a uuid nothing links this order to its other copies.
    if (!known->clientOrderUuid)
        return false;
    const QString uuid = *known->clientOrderUuid;
    if (const std::optional<OfflineLocalOrderRecord> local = m_container.read(offlineOrderStoreProvider)->getLocalOrderByUuid(uuid)) {
        // A local copy that does not read proves nothing, so the search goes on to the cached
        // pages.
        try {
            if (decodeLocalOrder(local->orderJson).paymentStatus == PaidStatus)
                return true;
        } catch (const JsonError &) {
        }
    }
    for (const auto &[key, page] : m_pageCache) {
        for (const ListedOrder &listed : page.orders) {
            // A row without a uuid compares unequal, so it cannot match by accident.
            if (listed.heading().clientOrderUuid == uuid && listed.heading().paymentStatus == PaidStatus)
                return true;
        }
    }
    return false;
}

QCoro::Task<OrderWriteResult> OrderService::completePayment(OrderPayment payment)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    // The value the sheet checked is the one sent, applied and replayed.
    payment.paymentDiscountValue = normalisedPaymentDiscountValue(payment.paymentDiscountType, payment.paymentDiscountValue);
    const qint64 orderId = payment.orderId;
    // A second copy of an order this terminal paid (the backend's row of an
    // order placed here, or the other way round) takes no payment: the
    // backend would keep only one and the second would be money unrecorded.
    if (paidHereAlready(orderId)) {
        OrderWriteResult refused;
        refused.message = AlreadyPaidText;
        co_return refused;
    }
    // A cancelled order (one a move joined to another, too) has nothing to
    // pay: refused here as the backend refuses it.
    if (isCancelledHere(orderId)) {
        OrderWriteResult refused;
        refused.message = CancelledNotPayable;
        co_return refused;
    }
    // The callbacks hold payment and orderId by reference. Both live in this coroutine's frame,
    // which stays until the co_await at the end finishes; starting the write without awaiting it
    // would leave them dangling.
    WriteWays<OrderWriteResult> ways;
    ways.orderId = orderId;
    ways.changeLocalOrder = [&](OrderData local) -> QCoro::Task<OrderWriteResult> {
        const OfflineOrderPayment paid = applyOfflinePayment(local, payment);
        saveLocalOrder(paid.order);
        // No separate payment request is queued for a local order; the paid order goes into its
        // create instead, with the amount due taken from local, before the payment.
        rewriteQueuedCreate(paid.order, std::nullopt, dueShown(local));
        releaseTableAfterPayment(paid.order.tableNumber, true, local.localUuid);
        scheduleOrderFollowUp(m_container, {.orderId = orderId});
        co_return paidOnDevice(paid);
    };
    // known must hold an order here, as the paid copy is computed from it.
    ways.queue = [&](std::optional<OrderData> known, WriteAttempt attempt) { return queuePayment(*known, payment, attempt); };
    ways.send = [&](std::optional<OrderData> known, QByteArray key) -> QCoro::Task<OrderWriteResult> {
        // The same body as a queued payment, but without the due marker.
        const JsonValue body(buildCompletePaymentPayload(payment.amountTendered, payment.paymentMethod, payment.transactionId,
                                                         payment.paymentDiscountType, payment.paymentDiscountValue));
        const QString path = OrderEndpoints::completePayment(orderId);
        const HttpResponse response = co_await m_api->post(path, body, key);
        if (!response.isSuccess())
            co_return refusedOrderWrite(response, PaymentFailedText);
        // A successful reply whose data is not a map still counts as paid: the order is then null,
        // the change 0.0 and the table the one known here.
        const JsonMap data = response.data().isMap() ? response.data().toMap() : JsonMap();
        const JsonValue orderJson = data.value(u"order"_s);
        // The table known here is the fallback; the number in the reply wins when it has one.
        std::optional<QString> tableNumber = known ? known->tableNumber : std::nullopt;
        if (orderJson.isMap()) {
            const OrderData paid = OrderData::fromJson(Json::asStringKeyedMap(orderJson));
            persistRemoteOrderDetail(paid);
            if (paid.tableNumber)
                tableNumber = paid.tableNumber;
        }
        // The follow-up that refreshes as the payment's announcement would
        // reads the floor and the freed table's lists; only without it are
        // they read here.
        const bool followedAsAnnounced = scheduleOrderFollowUp(m_container, {.orderId = orderId, .announced = true});
        releaseTableAfterPayment(tableNumber, !followedAsAnnounced);
        OrderWriteResult result;
        result.success = true;
        // An absent order becomes an explicit null rather than undefined.
        result.order = orderJson.isUndefined() ? JsonValue(QCborValue::Null) : orderJson;
        result.change = Json::isAbsentOrNull(data.value(u"change"_s)) ? 0.0 : AppParser::toDouble(data.value(u"change"_s));
        co_return result;
    };
    ways.fail = [] { return orderWriteFailure(u"Complete Payment"_s); };
    QCoro::Task<OrderWriteResult> written = writeExistingOrder(std::move(ways));
    co_return co_await std::move(written);
}

} // namespace brivanta
