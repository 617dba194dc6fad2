#pragma once

// The order service's state, for the tests (and benches) that read or seed it
// directly: its context, its local orders, its kept pages and details, and
// the cache update of an offline placement. Its pure steps are free functions
// (features/pos/models) that tests call as they are. Only test code includes
// this.

#include "features/pos/providers/order_service.h"

namespace brivanta {

struct OrderServiceTestAccess
{
    using LocalOrders = OrderService::LocalOrders;

    // ---------------------------------------------------------------- context and local orders
    static std::optional<OfflineOrderContext> offlineContext(const OrderService &s) { return s.offlineContext(); }
    static std::optional<OrderData> getLocalOrderById(OrderService &s, qint64 id) { return s.getLocalOrderById(id); }
    static std::optional<OrderData> getKnownOrderById(OrderService &s, qint64 id) { return s.getKnownOrderById(id); }
    static void saveLocalOrder(OrderService &s, const OrderData &order) { s.saveLocalOrder(order); }
    static LocalOrders loadLocalOrders(OrderService &s, const OrderListQuery &filters, int limit = OrderService::PageSize)
    {
        return s.loadLocalOrders(filters, limit);
    }

    // ---------------------------------------------------------------- pages and details kept
    static QString ordersCacheKey(const OrderService &s, const OrderListQuery &query) { return s.ordersCacheKey(query); }
    static QString ordersPageResourceKey(const OrderService &s, const OrderListQuery &query) { return s.ordersPageResourceKey(query); }
    static std::optional<OrderPage> loadPersistedRemoteOrderPage(OrderService &s, const OrderListQuery &query)
    {
        return s.loadPersistedRemoteOrderPage(query);
    }
    static void persistRemoteOrderDetail(OrderService &s, const OrderData &order) { s.persistRemoteOrderDetail(order); }
    static std::optional<OrderData> loadPersistedRemoteOrderDetail(OrderService &s, qint64 id) { return s.loadPersistedRemoteOrderDetail(id); }

    // ---------------------------------------------------------------- offline placement
    static void applyOfflinePlacementCacheUpdates(OrderService &s, const QList<CartItem> &items, const OrderData &snapshot,
                                                  const QString &orderType, std::optional<qint64> tableId,
                                                  const std::optional<QString> &tableNumber)
    {
        s.applyOfflinePlacementCacheUpdates(items, snapshot, orderType, tableId, tableNumber);
    }
};

} // namespace brivanta
