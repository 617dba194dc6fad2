/*
 * Hooks the point of sale into the application's registries as named callbacks that receive the
 * ProviderContainer. They look up their service or provider only when they run, so registering
 * starts no fetch. Warm-up tasks fetch through the menu, table, order and zone services, while
 * sync and branch-switch entries drop provider values. registerPosFeature has to run before
 * addCartPricingLists, which extends the quote entry added there.
 */
#include "features/pos/providers/pos_registration.h"

#include "core/services/app_registries.h"
#include "core/storage/offline_order_queue_contract.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/utils/async_utils.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/offline_pos_cache_service.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/pos/providers/table_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// Ties two functions together: registerPosFeature adds the quote's sync entry under this name and
// addCartPricingLists extends it by the same name.
const QString QuoteRefresh = u"POS Quote Sync Refresh"_s;

// With no await inside, the drafts are loaded by the time the caller gets the task; co_return only
// makes this the coroutine a session step needs.
QCoro::Task<> loadTableDrafts(ProviderContainer &container)
{
    loadPersistedTableDrafts(container);
    co_return;
}

// The result is discarded, and the dates stay unnamed because only the warm-up signature asks for
// them.
QCoro::Task<> warmCategories(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(menuServiceProvider);
    co_await service->fetchCategories();
}

QCoro::Task<> warmMenu(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(menuServiceProvider);
    // An empty optional asks for the menu without naming a table.
    const std::optional<RestaurantTable> noTable;
    co_await service->fetchMenuItems(noTable);
}

QCoro::Task<> warmTables(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(tableServiceProvider);
    co_await service->fetchTables();
}

// Covers one page over two days: run on a Tuesday, it asks for page 1 of Monday to Tuesday. Later
// pages and older orders are not warmed.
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

    // One a list, in the order a sync run drops them. Zone prices price the
    // menu and the quote; an order fills or frees a table.
    const QString zones = PricingZonesService::ZonesKey;
    const QString menus = u"menu_items:"_s;
    const QString orders = OfflineOrderQueue::WritesResourceKey;
    // A changed zone list matches the zones, menu and quote entries, in that order, so the quote
    // is dropped after the prices it builds on. An order write matches the tables entry alone.
    registries.addSyncInvalidation({u"POS Zones Sync Refresh"_s, [](ProviderContainer &c) { c.invalidate(pricingZonesProvider); }, {zones}});
    registries.addSyncInvalidation({u"POS Categories Sync Refresh"_s, [](ProviderContainer &c) { c.invalidate(categoriesProvider); },
                                    {QLatin1String(OfflinePosCacheService::CategoriesKey)}});
    registries.addSyncInvalidation({u"POS Menu Sync Refresh"_s, [](ProviderContainer &c) { c.invalidate(allMenuItemsProvider); }, {menus, zones}});
    registries.addSyncInvalidation({u"POS Tables Sync Refresh"_s, [](ProviderContainer &c) { c.invalidate(tablesProvider); },
                                    {QLatin1String(OfflinePosCacheService::TablesKey), orders}});
    registries.addSyncInvalidation({QuoteRefresh, [](ProviderContainer &c) { c.invalidate(pricingQuoteProvider); }, {menus, zones}});

    // One entry drops them all at a switch, including the cart and the order history, which no
    // sync entry above touches.
    registries.addBranchSwitchInvalidation({u"POS Branch Refresh"_s, [](ProviderContainer &c) {
                                                c.invalidate(categoriesProvider);
                                                c.invalidate(allMenuItemsProvider);
                                                c.invalidate(cartProvider);
                                                c.invalidate(tablesProvider);
                                                c.invalidate(orderHistoryProvider);
                                                c.invalidate(pricingZonesProvider);
                                            }});

    // What the backend answered to a replayed order write is the terminal's
    // copy of the order, and the next queued write of it goes as built on
    // that copy.
    registries.addExtension(ReplayedOrderWriteListener{u"Order Copy From Replay"_s, [](ProviderContainer &c, const ReplayedOrderWrite &write) {
                                                           c.read(orderServiceProvider)->recordBackendAnswer(write.branchId, write.path, write.reply);
                                                       }});
    // Hands back the result of prepareQueuedWrite. It asks the same order service that the
    // listener above records into, so a recorded reply is there when the next row is prepared.
    registries.addExtension(QueuedOrderWritePreparer{u"Order Write On The Backend's Copy"_s, [](ProviderContainer &c, const OfflineQueuedMutation &row) {
                                                         return c.read(orderServiceProvider)->prepareQueuedWrite(row.requestPath, row.payload);
                                                     }});

    // Orders are priced at their table's zone.
    registries.addExtension(ListOrdersRead{PricingZonesService::ZonesKey});

    // A cart open on an order follows the ids a replay gave its lines.
    registries.addExtension(ReplayedIdsListener{u"Cart Follows Replayed Ids"_s, [](ProviderContainer &c, const QList<std::pair<qint64, qint64>> &ids) {
                                                    c.notifier(cartProvider)->followReplayedIds(ids);
                                                }});

    // Another terminal changed an order: cached pages, the floor and the
    // first history page are stale.
    registries.addOrderEventListener({u"Order Refresh"_s, Audience::Everyone, [](ProviderContainer &c, OrderEventKind) {
                                          // The cached pages go first, so the fetch below cannot
                                          // be answered from one stored before the event. The
                                          // event kind is ignored: each kind triggers the same
                                          // refresh.
                                          c.read(orderServiceProvider)->clearCache();
                                          c.invalidate(tablesProvider);
                                          // The listener is no coroutine and cannot await, so the
                                          // task is handed to runLogged.
                                          runLogged(u"Fetch Orders"_s, c.notifier(orderHistoryProvider)->fetchOrders());
                                      }});
}

// Extends the existing entry instead of adding a second one. Given one list, the entry reacts to
// the menu, the zones and that list, while the menu's own entry stays as it was.
void addCartPricingLists(AppRegistries &registries, const QStringList &lists)
{
    registries.addSyncInvalidationLists(QuoteRefresh, lists);
}

} // namespace brivanta
