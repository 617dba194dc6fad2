#include "features/pos/providers/order_service.h"

#include "core/network/order_requests.h"

#include <QDebug>
#include <QUuid>

#include "core/network/api_client.h"
#include "core/platform/clock.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/stored_list.h"
#include "core/utils/async_utils.h"
#include "features/pos/models/offline_order_copies.h"
#include "features/pos/models/order_request_bodies.h"
#include "features/pos/models/table_floor_patches.h"
#include "features/pos/providers/offline_placement.h"
#include "features/pos/providers/order_follow_up.h"
#include "features/pos/providers/table_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {


// The user's text of a failure that is not a failed request.
QString unexpectedFailureMessage()
{
    try {
        throw;
    } catch (const ApiException &e) {
        return e.message();
    } catch (...) {
        return ApiMessages::unexpected;
    }
}

} // namespace

std::shared_ptr<HttpClient> OrderService::placementClient() const
{
    HttpClientOptions options = m_api->httpClient->options();
    options.connectTimeout = m_options.placementTimeout;
    options.sendTimeout = m_options.placementTimeout;
    options.receiveTimeout = m_options.placementTimeout;
    return m_api->httpClient->copyWith(std::move(options));
}

QCoro::Task<OrderPlacementResult> OrderService::placeOrder(QList<CartItem> items, QString orderType, std::optional<qint64> tableId,
                                                           std::optional<QString> tableNumber)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    // One uuid, id and body for every path below: a request that reached the
    // backend before it timed out and its later replay are one order there.
    std::optional<OrderPlacementResult> settled;
    QString clientOrderUuid;
    qint64 localOrderId = 0;
    JsonMap body;
    try {
        clientOrderUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        localOrderId = nextLocalOrderId();
        body = buildCreateOrderPayload(items, clientOrderUuid, orderType, tableId, tableNumber);
        // Behind a waiting change of what it reads, the order waits too: the
        // replay sends them in the order they were made.
        if (co_await isDeviceOffline() || writesOrdersReadWait())
            settled = co_await queueOfflineOrder(items, localOrderId, clientOrderUuid, orderType, body, tableId, tableNumber);
    } catch (...) {
        qDebug().noquote() << u"Order Placement Error: %1"_s.arg(currentExceptionText());
        settled = OrderPlacementResult::failed(unexpectedFailureMessage());
    }
    if (settled)
        co_return *settled;
    co_return co_await placeOrderOnline(std::move(items), std::move(orderType), tableId, std::move(tableNumber), localOrderId,
                                        std::move(clientOrderUuid), std::move(body));
}

QCoro::Task<OrderPlacementResult> OrderService::placeOrderOnline(QList<CartItem> items, QString orderType, std::optional<qint64> tableId,
                                                                 std::optional<QString> tableNumber, qint64 localOrderId,
                                                                 QString clientOrderUuid, JsonMap body)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    std::optional<OrderPlacementResult> result;
    bool keepOffline = false;
    // Written before it failed: the backend may have stored the order.
    bool mayHaveBeenPlaced = false;
    try {
        HttpRequest request;
        request.method = "POST";
        request.path = OrderEndpoints::orders();
        request.json = JsonValue(body);
        // The key the queued order replays under, should this try be lost.
        request.setHeader(IdempotencyKeyHeader, clientOrderUuid.toUtf8());
        const HttpResponse response = co_await placementClient()->send(std::move(request));
        if (response.isSuccess()) {
            const std::optional<JsonMap> placed = extractPlacedOrderMap(response.body);
            // The backend announces the new order: the follow-up refreshes as
            // that announcement would, and knows it when it comes.
            const qint64 placedId = placed ? StoredRows::rowId(*placed) : 0;
            const std::optional<qint64> placedOrder = placedId > 0 ? std::optional<qint64>(placedId) : std::nullopt;
            scheduleOrderFollowUp(m_container, {.orderId = placedOrder, .announced = true, .placed = true});
            result = OrderPlacementResult::placedOnline(placed);
            announceDishes(items);
        } else {
            const JsonValue message = response.body.isMap() ? response.body.toMap().value(u"message"_s) : JsonValue();
            if (!Json::isAbsentOrNull(message) && !message.isString())
                throw JsonError(u"the reply's \"message\" is not text"_s);
            result = OrderPlacementResult::failed(message.isString() ? message.toString() : OrderPlacementMessages::refused);
        }
    } catch (const HttpFailure &failure) {
        if (shouldQueueOfflineMutation(failure)) {
            keepOffline = true;
            mayHaveBeenPlaced = !failure.sentNothing();
        } else {
            qDebug().noquote() << u"Order Placement Error: %1"_s.arg(failure.toString());
            result = OrderPlacementResult::failed(failure.cause() ? failure.cause()->message() : ApiMessages::somethingWrong);
        }
    } catch (...) {
        qDebug().noquote() << u"Order Placement Error: %1"_s.arg(currentExceptionText());
        result = OrderPlacementResult::failed(unexpectedFailureMessage());
    }
    if (!keepOffline)
        co_return *result;
    // A failure while keeping the order offline reaches the caller: the order
    // is neither on the backend nor on the terminal, and the user must know.
    co_return co_await queueOfflineOrder(std::move(items), localOrderId, std::move(clientOrderUuid), std::move(orderType), std::move(body),
                                         tableId, std::move(tableNumber), mayHaveBeenPlaced);
}

QCoro::Task<OrderPlacementResult> OrderService::queueOfflineOrder(QList<CartItem> items, qint64 localOrderId, QString clientOrderUuid,
                                                                  QString orderType, JsonMap body, std::optional<qint64> tableId,
                                                                  std::optional<QString> tableNumber, bool mayHaveBeenPlaced)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    if (!offlineContext())
        co_return OrderPlacementResult::noSession();
    const PricingQuote quote = co_await buildOfflinePricingQuote(items);
    // The context is read again: the session may have ended during the quote.
    const std::optional<OfflineOrderContext> context = offlineContext();
    if (!context)
        co_return OrderPlacementResult::noSession();
    auto store = m_container.read(offlineOrderStoreProvider);
    // Another placement may have taken the id while the quote was computed.
    if (store->getLocalOrderById(localOrderId))
        localOrderId = nextLocalOrderId();

    const OrderData snapshot = buildOfflineOrderSnapshot(items, localOrderId, clientOrderUuid, orderType, quote, tableNumber, {}, now());
    {
        // The queue row and the local order stand or fall together (a queued
        // order nobody sees, or a shown order never sent, would both mislead),
        // and one commit instead of one per write keeps a placement quick on a
        // slow disk. The cache patch catches its own failures, so what it wrote
        // before one is kept, as without the transaction.
        JsonMap queued = attachOfflineMeta(body, snapshot);
        if (mayHaveBeenPlaced) {
            // Its key may already stand for the body just sent, so the replay
            // must send that body as it was: without the time it was taken,
            // which the backend has from that try if it got it.
            JsonMap meta = queued.value(OfflineOrderQueue::MetaKey).toMap();
            meta.remove(u"created_at"_s);
            queued.insert(OfflineOrderQueue::MetaKey, meta);
        }
        OfflineStoreTransaction transaction(*store);
        store->enqueueCreateOrder(context->userId, context->tenantId, context->branchId, clientOrderUuid, queued, mayHaveBeenPlaced);
        saveLocalOrder(snapshot);
        applyOfflinePlacementCacheUpdates(items, snapshot, orderType, tableId, tableNumber);
        transaction.commit();
    }
    announceDishes(items, {}, snapshot.localUuid);
    scheduleOrderFollowUp(m_container, {.orderId = localOrderId, .invalidatePendingOrderCount = true, .attemptSync = true});
    co_return OrderPlacementResult::queued();
}

void OrderService::applyOfflinePlacementCacheUpdates(const QList<CartItem> &items, const OrderData &snapshot, const QString &orderType,
                                                     std::optional<qint64> tableId, const std::optional<QString> &tableNumber)
{
    try {
        if ((tableId && *tableId > 0) || (tableNumber && !tableNumber->isEmpty())) {
            const double total = snapshot.totalPrice;
            patchFloor(snapshot.localUuid,
                       [tableId, tableNumber, total](QList<JsonMap> rows) { return markTableOccupied(rows, tableId, tableNumber, total); });
        }
        const OfflinePlacement placement{items, snapshot, orderType};
        for (const OfflinePlacementListener &listener : m_container.read(appRegistriesProvider)->extensions<OfflinePlacementListener>())
            listener.run(m_container, placement);
        m_container.invalidate(tablesProvider);
    } catch (...) {
        qDebug().noquote() << u"Offline placement cache update failed: %1"_s.arg(currentExceptionText());
    }
}

} // namespace brivanta
