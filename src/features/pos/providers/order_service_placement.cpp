#include "features/pos/providers/order_service.h"

#include "core/network/order_requests.h"

#include <QDebug>
#include <QUuid>

#include "core/network/api_client.h"
#include "core/platform/clock.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/app_parser.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "features/pos/providers/offline_placement.h"
#include "features/pos/providers/table_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString Paid = u"Paid"_s;
const QString TablesKey = u"tables"_s;

JsonValue optionalText(const std::optional<QString> &text)
{
    return text ? JsonValue(*text) : JsonValue(QCborValue::Null);
}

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

// The table's number as text, none when it has none.
std::optional<QString> tableNumberOf(const JsonMap &row)
{
    const JsonValue number = row.value(u"table_number"_s);
    if (Json::isAbsentOrNull(number))
        return std::nullopt;
    return Json::textOf(number);
}

} // namespace

qint64 OrderService::syntheticOrderItemId(const QString &lineId)
{
    qint64 h = 17;
    for (const QChar c : lineId)
        h = (h * 31 + c.unicode()) & 0x7FFFFFFF;
    return h == 0 ? -1 : -h;
}

JsonMap OrderService::buildCreateOrderPayload(const QList<CartItem> &items, const QString &clientOrderUuid, const QString &orderType,
                                              std::optional<qint64> tableId, const std::optional<QString> &tableNumber,
                                              const std::optional<QString> &guestName, const std::optional<QString> &guestPhone)
{
    JsonMap body;
    body.insert(u"client_order_uuid"_s, clientOrderUuid);
    body.insert(u"order_type"_s, orderType);
    body.insert(u"table_number"_s, optionalText(tableNumber));
    if (tableId && *tableId >= 1)
        body.insert(u"table_id"_s, *tableId);
    if (guestName && !guestName->isEmpty())
        body.insert(u"guest_name"_s, *guestName);
    if (guestPhone && !guestPhone->isEmpty())
        body.insert(u"guest_phone"_s, *guestPhone);
    body.insert(u"items"_s, buildQuotePayload(items, std::nullopt).value(u"items"_s));
    return body;
}

QList<OrderItemData> OrderService::buildOrderItemsFromCart(const QList<CartItem> &items)
{
    QList<OrderItemData> lines;
    lines.reserve(items.size());
    for (const CartItem &item : items) {
        OrderItemData line;
        line.id = item.sourceOrderItemId.value_or(syntheticOrderItemId(item.lineId));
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
            map.insert(u"quantity_per_unit"_s, addon.quantity);
            line.addons.append(map);
        }
        line.round = item.sourceRound.value_or(1);
        line.lineId = item.lineId;
        line.sourceOrderItemId = item.sourceOrderItemId;
        line.isLocked = item.isLocked;
        lines.append(line);
    }
    return lines;
}

OrderData OrderService::buildOfflineOrderSnapshot(const QList<CartItem> &items, qint64 localOrderId, const QString &localUuid,
                                                  const QString &orderType, const PricingQuote &quote,
                                                  const std::optional<QString> &tableNumber, const OfflineSnapshotExtras &extras) const
{
    OrderData order;
    order.id = localOrderId;
    order.localUuid = localUuid;
    order.isOffline = true;
    order.offlinePaymentMethod = extras.paymentMethod;
    order.offlineAmountTendered = extras.amountTendered;
    order.offlineTransactionId = extras.transactionId;
    order.tableNumber = tableNumber;
    order.status = extras.status;
    order.paymentStatus = extras.paymentStatus;
    order.totalPrice = quote.total;
    order.paidAmount = extras.paymentStatus == Paid ? quote.total : 0.0;
    order.subtotal = quote.subtotal;
    order.taxAmount = quote.taxAmount;
    order.discountTotal = quote.discountTotal;
    order.orderType = orderType;
    order.createdAt = extras.createdAt.value_or(now());
    order.items = buildOrderItemsFromCart(items);
    order.guestName = extras.guestName;
    order.guestPhone = extras.guestPhone;
    return order;
}

JsonMap OrderService::attachOfflineMeta(const JsonMap &body, const OrderData &order)
{
    JsonMap meta;
    meta.insert(u"local_order_id"_s, order.id);
    meta.insert(u"status"_s, order.status);
    // Case matters: only an order the terminal itself marked "Paid" replays a payment.
    if (order.paymentStatus == Paid)
        meta.insert(u"payment_method"_s, order.offlinePaymentMethod.value_or(u"Cash"_s));
    if (order.offlineAmountTendered)
        meta.insert(u"amount_tendered"_s, *order.offlineAmountTendered);
    if (order.offlineTransactionId && !order.offlineTransactionId->isEmpty())
        meta.insert(u"transaction_id"_s, *order.offlineTransactionId);
    if (order.offlinePaymentDiscountType && !order.offlinePaymentDiscountType->isEmpty())
        meta.insert(u"payment_discount_type"_s, *order.offlinePaymentDiscountType);
    if (order.offlinePaymentDiscountValue)
        meta.insert(u"payment_discount_value"_s, *order.offlinePaymentDiscountValue);
    JsonMap marked = Json::asStringKeyedMap(JsonValue(body));
    marked.insert(OfflineMetaKey, meta);
    return marked;
}

std::optional<JsonMap> OrderService::extractPlacedOrderMap(const JsonValue &body)
{
    if (!body.isMap())
        return std::nullopt;
    const JsonValue data = body.toMap().value(u"data"_s);
    if (!data.isMap())
        return std::nullopt;
    const JsonValue order = data.toMap().value(u"order"_s);
    return Json::asStringKeyedMap(order.isMap() ? order : data);
}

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
        if (co_await isDeviceOffline())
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
    try {
        HttpRequest request;
        request.method = "POST";
        request.path = OrderEndpoints::orders();
        request.json = JsonValue(body);
        const HttpResponse response = co_await placementClient()->send(std::move(request));
        if (response.isSuccess()) {
            scheduleOrderFollowUp();
            result = OrderPlacementResult::placedOnline(extractPlacedOrderMap(response.body));
        } else {
            const JsonValue message = response.body.isMap() ? response.body.toMap().value(u"message"_s) : JsonValue();
            if (!Json::isAbsentOrNull(message) && !message.isString())
                throw JsonError(u"the reply's \"message\" is not text"_s);
            result = OrderPlacementResult::failed(message.isString() ? message.toString() : OrderPlacementMessages::refused);
        }
    } catch (const HttpFailure &failure) {
        if (shouldQueueOfflineMutation(failure)) {
            keepOffline = true;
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
                                         tableId, std::move(tableNumber));
}

QCoro::Task<OrderPlacementResult> OrderService::queueOfflineOrder(QList<CartItem> items, qint64 localOrderId, QString clientOrderUuid,
                                                                  QString orderType, JsonMap body, std::optional<qint64> tableId,
                                                                  std::optional<QString> tableNumber)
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

    const OrderData snapshot = buildOfflineOrderSnapshot(items, localOrderId, clientOrderUuid, orderType, quote, tableNumber);
    {
        // The queue row and the local order stand or fall together (a queued
        // order nobody sees, or a shown order never sent, would both mislead),
        // and one commit instead of one per write keeps a placement quick on a
        // slow disk. The cache patch catches its own failures, so what it wrote
        // before one is kept, as without the transaction.
        OfflineStoreTransaction transaction(*store);
        store->enqueueCreateOrder(context->userId, context->tenantId, context->branchId, clientOrderUuid, attachOfflineMeta(body, snapshot));
        saveLocalOrder(snapshot);
        applyOfflinePlacementCacheUpdates(items, snapshot, orderType, tableId, tableNumber);
        transaction.commit();
    }
    scheduleOrderFollowUp({.orderId = localOrderId, .invalidatePendingOrderCount = true, .attemptSync = true});
    co_return OrderPlacementResult::queued();
}

QList<JsonMap> OrderService::markTableOccupied(const QList<JsonMap> &rows, std::optional<qint64> tableId,
                                               const std::optional<QString> &tableNumber, double orderTotal)
{
    const bool byId = tableId && *tableId >= 1;
    QList<JsonMap> out;
    for (const JsonMap &row : rows) {
        const bool matches = byId ? AppParser::toInt(row.value(u"id"_s)) == *tableId
                                  : tableNumber && tableNumberOf(row) == *tableNumber;
        if (!matches) {
            out.append(row);
            continue;
        }
        JsonMap occupied = row;
        occupied.insert(u"status"_s, u"Occupied"_s);
        occupied.insert(u"active_order_total"_s, roundCurrency(AppParser::toDouble(row.value(u"active_order_total"_s)) + orderTotal));
        out.append(occupied);
    }
    return out;
}

void OrderService::applyOfflinePlacementCacheUpdates(const QList<CartItem> &items, const OrderData &snapshot, const QString &orderType,
                                                     std::optional<qint64> tableId, const std::optional<QString> &tableNumber)
{
    try {
        if ((tableId && *tableId > 0) || (tableNumber && !tableNumber->isEmpty())) {
            const double total = snapshot.totalPrice;
            m_container.read(offlineResourceCacheServiceProvider)
                ->mutateCachedMapList([&](QList<JsonMap> rows) { return markTableOccupied(rows, tableId, tableNumber, total); }, TablesKey);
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
