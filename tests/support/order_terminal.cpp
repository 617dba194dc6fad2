/*
 * Turns dishes and stored orders into cart lines, and sets up one app under test whose
 * connectivity monitor, order limits and clock come from the test. The constructor installs its
 * provider overrides first, then signs in, then reads the menu through the API. The accessors read
 * the same provider container, so what they return works with the test's monitor and limits.
 */
#include "support/order_terminal.h"

#include <stdexcept>

#include "core/network/api_client.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/auth/providers/auth_providers.h"
#include "features/pos/models/order_edit_rounds.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"
#include "support/await.h"

namespace brivanta {

QList<CartItem> cartOf(const OrderData &order)
{
    // Each line keeps the order item's id and round, so an edited cart can be matched back to the
    // order it came from.
    QList<CartItem> lines;
    for (const OrderItemData &item : order.items) {
        CartItem c;
        // An order item may carry no dish; an empty one then stands in, and the id set next still
        // names the right dish.
        c.menuItem = item.menuItem.value_or(MenuItem{});
        c.menuItem.id = item.menuItemId;
        c.lineId = buildExistingOrderLineId(item.id);
        c.sourceOrderItemId = item.id;
        c.sourceRound = item.round;
        // Either source is enough to lock the line: the item's own flag or the rule computed from
        // the whole order.
        c.isLocked = item.isLocked || isOrderItemLockedForEdit(order, item);
        c.quantity = item.quantity;
        c.unitPrice = item.price;
        c.basePrice = item.price;
        lines.append(c);
    }
    return lines;
}

CartItem cartLine(const MenuItem &item, int quantity, double unitPrice, std::optional<qint64> variationId, QList<CartAddon> addons)
{
    CartItem c;
    c.menuItem = item;
    c.variationId = variationId;
    c.basePrice = unitPrice;
    c.unitPrice = unitPrice;
    c.addons = addons;
    c.quantity = quantity;
    // Built from dish, add-ons and variation; quantity and price take no part.
    c.lineId = buildLineId(item.id, addons, variationId);
    return c;
}

OrderTerminal::OrderTerminal(TestBackend &backend, std::shared_ptr<ManualConnectivityMonitor> monitor, Options options)
    : m_monitor(std::move(monitor))
    , m_app(std::make_unique<TestApp>(backend))
{
    // The factory shares ownership of the monitor the test switches, so goOffline() and goOnline()
    // reach whatever reads the provider.
    auto held = m_monitor;
    c().overrideWith(connectivityMonitorProvider, Provider<std::shared_ptr<ConnectivityMonitor>>{
                                                      "connectivityMonitorProvider", [held](Ref &) -> std::shared_ptr<ConnectivityMonitor> { return held; }});
    const OrderServiceOptions limits = options.orderService;
    c().overrideWith(orderServiceOptionsProvider, Provider<OrderServiceOptions>{"orderServiceOptionsProvider", [limits](Ref &) { return limits; }});
    if (auto clock = options.clock)
        c().overrideWith(clockProvider, Provider<std::shared_ptr<Clock>>{"clockProvider", [clock](Ref &) { return clock; }});
    // Without a sign-in the menu is not read: menu() stays empty and item() returns a default
    // dish.
    if (!options.email)
        return;
    m_app->signIn(*options.email);
    const QueryParams all{{QStringLiteral("per_page"), QStringLiteral("-1")}};
    const HttpResponse response = TestSupport::await(api()->get(QStringLiteral("/menu-items"), all));
    for (const JsonValue &v : response.data().toArray()) {
        const MenuItem menuItem = MenuItem::fromJson(Json::asStringKeyedMap(v));
        // Keyed by name, so of two dishes with the same name the later one stays.
        m_menu.insert(menuItem.name, menuItem);
    }
}

std::shared_ptr<OrderService> OrderTerminal::service()
{
    return c().read(orderServiceProvider);
}

std::shared_ptr<OfflineOrderStore> OrderTerminal::store()
{
    return c().read(offlineOrderStoreProvider);
}

std::shared_ptr<OfflineResourceCacheService> OrderTerminal::cache()
{
    return c().read(offlineResourceCacheServiceProvider);
}

std::shared_ptr<ApiClient> OrderTerminal::api()
{
    return c().read(ApiClient::provider);
}

User OrderTerminal::user()
{
    // Needs a signed-in user, as the auth state is dereferenced directly.
    return *c().read(authStateProvider);
}

RestaurantTable OrderTerminal::table(const QString &number)
{
    for (const RestaurantTable &t : TestSupport::await(c().read(tableServiceProvider)->fetchTables())) {
        if (t.tableNumber == number)
            return t;
    }
    throw std::runtime_error("no such table");
}

} // namespace brivanta
