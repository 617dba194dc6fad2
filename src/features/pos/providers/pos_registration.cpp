#include "features/pos/providers/pos_registration.h"

#include "core/services/app_registries.h"
#include "core/utils/async_utils.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/pos/providers/table_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

QCoro::Task<> loadTableDrafts(ProviderContainer &container)
{
    loadPersistedTableDrafts(container);
    co_return;
}

QCoro::Task<> warmCategories(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(menuServiceProvider);
    co_await service->fetchCategories();
}

QCoro::Task<> warmMenu(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(menuServiceProvider);
    const std::optional<RestaurantTable> noTable;
    co_await service->fetchMenuItems(noTable);
}

QCoro::Task<> warmTables(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(tableServiceProvider);
    co_await service->fetchTables();
}

QCoro::Task<> warmOrderHistory(ProviderContainer &container, WarmupDates dates)
{
    auto service = container.read(orderServiceProvider);
    OrderListQuery query;
    query.dateFrom = dates.yesterday;
    query.dateTo = dates.today;
    query.page = 1;
    co_await service->fetchOrders(query);
}

QCoro::Task<> warmZonePrices(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(pricingZonesServiceProvider);
    co_await service->warmZonePricingCache();
}

} // namespace

void registerPosFeature(AppRegistries &registries)
{
    registries.addSessionStartStep({u"Load Table Drafts"_s, loadTableDrafts, true});

    registries.addWarmupTask({u"POS categories cache"_s, WarmupGroup::Branch, Audience::Everyone, warmCategories});
    registries.addWarmupTask({u"POS menu cache"_s, WarmupGroup::Branch, Audience::Everyone, warmMenu});
    registries.addWarmupTask({u"POS tables cache"_s, WarmupGroup::Branch, Audience::Everyone, warmTables});
    registries.addWarmupTask({u"order history cache"_s, WarmupGroup::Branch, Audience::Everyone, warmOrderHistory});
    registries.addWarmupTask({u"pricing zone cache"_s, WarmupGroup::Branch, Audience::Everyone, warmZonePrices});

    registries.addSyncInvalidation({u"POS Sync Refresh"_s, [](ProviderContainer &c) {
                                        c.invalidate(pricingZonesProvider);
                                        c.invalidate(categoriesProvider);
                                        c.invalidate(allMenuItemsProvider);
                                        c.invalidate(tablesProvider);
                                        c.invalidate(pricingQuoteProvider);
                                    }});

    registries.addBranchSwitchInvalidation({u"POS Branch Refresh"_s, [](ProviderContainer &c) {
                                                c.invalidate(categoriesProvider);
                                                c.invalidate(allMenuItemsProvider);
                                                c.invalidate(cartProvider);
                                                c.invalidate(tablesProvider);
                                                c.invalidate(orderHistoryProvider);
                                                c.invalidate(pricingZonesProvider);
                                            }});

    // Another terminal changed an order: cached pages, the floor and the
    // first history page are stale.
    registries.addOrderEventListener({u"Order Refresh"_s, Audience::Everyone, [](ProviderContainer &c, OrderEventKind) {
                                          c.read(orderServiceProvider)->clearCache();
                                          c.invalidate(tablesProvider);
                                          runLogged(u"Fetch Orders"_s, c.notifier(orderHistoryProvider)->fetchOrders());
                                      }});
}

} // namespace brivanta
