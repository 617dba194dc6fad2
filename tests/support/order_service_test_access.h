#pragma once

// The order service's own steps, for the tests (and benches) that check or
// drive them one by one. Only test code includes this.

#include "features/pos/providers/order_service.h"

namespace brivanta {

struct OrderServiceTestAccess
{
    using LocalOrders = OrderService::LocalOrders;

    // ---------------------------------------------------------------- context, caches and local orders
    static std::optional<OfflineOrderContext> offlineContext(const OrderService &s) { return s.offlineContext(); }
    static QString ordersCacheKey(const OrderService &s, const OrderListQuery &query) { return s.ordersCacheKey(query); }
    static QString ordersPageResourceKey(const OrderService &s, const OrderListQuery &query) { return s.ordersPageResourceKey(query); }
    static std::optional<OrderPage> loadPersistedRemoteOrderPage(OrderService &s, const OrderListQuery &query)
    {
        return s.loadPersistedRemoteOrderPage(query);
    }
    static void persistRemoteOrderDetail(OrderService &s, const OrderData &order) { s.persistRemoteOrderDetail(order); }
    static std::optional<OrderData> loadPersistedRemoteOrderDetail(OrderService &s, qint64 id) { return s.loadPersistedRemoteOrderDetail(id); }
    static std::optional<OrderData> getLocalOrderById(OrderService &s, qint64 id) { return s.getLocalOrderById(id); }
    static std::optional<OrderData> getKnownOrderById(OrderService &s, qint64 id) { return s.getKnownOrderById(id); }
    static void saveLocalOrder(OrderService &s, const OrderData &order) { s.saveLocalOrder(order); }
    static LocalOrders loadLocalOrders(OrderService &s, const OrderListQuery &filters, int limit = OrderService::PageSize)
    {
        return s.loadLocalOrders(filters, limit);
    }
    static OrderData decodeLocalOrder(const QString &json) { return OrderService::decodeLocalOrder(json); }
    static QList<OrderData> mergeOrderLists(const QList<OrderData> &first, const QList<OrderData> &second)
    {
        return OrderService::mergeOrderLists(first, second);
    }
    static QList<OrderData> filterLocalOrders(const QList<OrderData> &orders, const OrderListQuery &filters)
    {
        return OrderService::filterLocalOrders(orders, filters);
    }

    // ---------------------------------------------------------------- placement and quote
    static QCoro::Task<PricingQuote> buildOfflinePricingQuote(OrderService &s, QList<CartItem> items)
    {
        return s.buildOfflinePricingQuote(std::move(items));
    }
    static JsonMap buildCreateOrderPayload(const QList<CartItem> &items, const QString &clientOrderUuid, const QString &orderType,
                                           std::optional<qint64> tableId, const std::optional<QString> &tableNumber,
                                           const std::optional<QString> &guestName = std::nullopt,
                                           const std::optional<QString> &guestPhone = std::nullopt)
    {
        return OrderService::buildCreateOrderPayload(items, clientOrderUuid, orderType, tableId, tableNumber, guestName, guestPhone);
    }
    static OrderData buildOfflineOrderSnapshot(const OrderService &s, const QList<CartItem> &items, qint64 localOrderId,
                                               const QString &localUuid, const QString &orderType, const PricingQuote &quote,
                                               const std::optional<QString> &tableNumber, const OfflineSnapshotExtras &extras = {})
    {
        return s.buildOfflineOrderSnapshot(items, localOrderId, localUuid, orderType, quote, tableNumber, extras);
    }
    static JsonMap attachOfflineMeta(const JsonMap &body, const OrderData &order) { return OrderService::attachOfflineMeta(body, order); }
    static qint64 syntheticOrderItemId(const QString &lineId) { return OrderService::syntheticOrderItemId(lineId); }
    static std::optional<JsonMap> extractPlacedOrderMap(const JsonValue &body) { return OrderService::extractPlacedOrderMap(body); }
    static void applyOfflinePlacementCacheUpdates(OrderService &s, const QList<CartItem> &items, const OrderData &snapshot,
                                                  const QString &orderType, std::optional<qint64> tableId,
                                                  const std::optional<QString> &tableNumber)
    {
        s.applyOfflinePlacementCacheUpdates(items, snapshot, orderType, tableId, tableNumber);
    }
    static QList<JsonMap> markTableOccupied(const QList<JsonMap> &rows, std::optional<qint64> tableId,
                                            const std::optional<QString> &tableNumber, double orderTotal)
    {
        return OrderService::markTableOccupied(rows, tableId, tableNumber, orderTotal);
    }

    // ---------------------------------------------------------------- writes to existing orders
    static JsonMap buildUpdateOrderPayload(const std::optional<OrderData> &order, const QList<CartItem> &items,
                                           std::optional<qint64> tableId)
    {
        return OrderService::buildUpdateOrderPayload(order, items, tableId);
    }
    static QString offlineOrderUpdateUuid(qint64 orderId) { return OrderService::offlineOrderUpdateUuid(orderId); }
    static void mutateKdsActiveOrdersCache(OrderService &s, qint64 id, const QString &status) { s.mutateKdsActiveOrdersCache(id, status); }
    static JsonMap buildCompletePaymentPayload(std::optional<double> amountTendered, const QString &paymentMethod,
                                               const std::optional<QString> &transactionId,
                                               const std::optional<QString> &paymentDiscountType = std::nullopt,
                                               std::optional<double> paymentDiscountValue = std::nullopt)
    {
        return OrderService::buildCompletePaymentPayload(amountTendered, paymentMethod, transactionId, paymentDiscountType, paymentDiscountValue);
    }
    static OrderData buildCompletedOrderAfterPayment(std::optional<double> amountTendered, const OrderData &order,
                                                     const std::optional<QString> &type, std::optional<double> value,
                                                     const QString &paymentMethod, const std::optional<QString> &transactionId)
    {
        return OrderService::buildCompletedOrderAfterPayment(amountTendered, order, type, value, paymentMethod, transactionId);
    }
    static QList<BillSplitData> buildOfflineSplits(const QList<JsonMap> &guests, const OrderData &order, const QString &splitType)
    {
        return OrderService::buildOfflineSplits(guests, order, splitType);
    }
    static OfflineSplitPayment applyOfflineSplitPayment(std::optional<double> amountTendered, const OrderData &order,
                                                        const QString &paymentMethod, qint64 splitId,
                                                        const std::optional<QString> &transactionId)
    {
        return OrderService::applyOfflineSplitPayment(amountTendered, order, paymentMethod, splitId, transactionId);
    }
};

} // namespace brivanta
