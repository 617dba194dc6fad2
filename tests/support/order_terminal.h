#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "core/network/connectivity.h"
#include "core/platform/clock.h"
#include "features/pos/models/cart_item.h"
#include "features/pos/models/restaurant_table.h"
#include "features/pos/providers/order_service.h"
#include "support/test_backend.h"

namespace brivanta {

class ApiClient;
class OfflineOrderStore;
class OfflineResourceCacheService;

//! One cart line as the POS builds it: a dish, how many, its unit price and
//! the chosen variation and add-ons.
CartItem cartLine(const MenuItem &item, int quantity, double unitPrice, std::optional<qint64> variationId = std::nullopt,
                  QList<CartAddon> addons = {});

//! The cart as the cart panel loads an order for editing: each line of the
//! order, its round and its lock.
QList<CartItem> cartOf(const OrderData &order);

//! A terminal of the order tests: a TestApp whose connectivity the test sets
//! through its ManualConnectivityMonitor, the order service's limits as given,
//! signed in (the waiter unless told otherwise) and the menu read once.
class OrderTerminal
{
public:
    struct Options
    {
        OrderServiceOptions orderService;
        std::optional<QString> email = server::demo::WaiterEmail; //!< none: nobody signs in
        std::shared_ptr<Clock> clock;                              //!< none: the real clock
    };

    OrderTerminal(TestBackend &backend, std::shared_ptr<ManualConnectivityMonitor> monitor, Options options);
    OrderTerminal(TestBackend &backend, std::shared_ptr<ManualConnectivityMonitor> monitor)
        : OrderTerminal(backend, std::move(monitor), Options{})
    {
    }

    TestApp &app() { return *m_app; }
    ProviderContainer &c() { return m_app->container(); }
    ManualConnectivityMonitor &monitor() { return *m_monitor; }
    std::shared_ptr<OrderService> service();
    std::shared_ptr<OfflineOrderStore> store();
    std::shared_ptr<OfflineResourceCacheService> cache();
    std::shared_ptr<ApiClient> api();
    //! The signed-in user.
    User user();

    //! The signed-in branch's dishes by name, as the backend lists them.
    const QHash<QString, MenuItem> &menu() const { return m_menu; }
    MenuItem item(const QString &name) const { return m_menu.value(name); }
    //! The backend's table with that number; throws when there is none.
    RestaurantTable table(const QString &number);

    void goOffline() { m_monitor->setResults({ConnectionKind::None}); }
    void goOnline() { m_monitor->setResults({ConnectionKind::Wifi}); }

private:
    std::shared_ptr<ManualConnectivityMonitor> m_monitor;
    std::unique_ptr<TestApp> m_app;
    QHash<QString, MenuItem> m_menu;
};

} // namespace brivanta
