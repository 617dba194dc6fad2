#include "features/manager/providers/manager_registration.h"

#include <utility>
#include <vector>

#include "core/services/app_registries.h"
#include "core/storage/offline_order_queue_contract.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/managed_categories_service.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "features/manager/providers/managed_tables_service.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "features/pos/providers/order_extensions.h"
#include "features/pos/providers/pos_registration.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// The tax rules of the offline price quote.
QCoro::Task<> warmActiveTaxes(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(managedTaxesServiceProvider);
    co_await service->getActiveTaxes();
}

QCoro::Task<> warmManagedTables(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(managedTablesServiceProvider);
    co_await service->getTables();
}

QCoro::Task<> warmManagedCategories(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(managedCategoriesServiceProvider);
    co_await service->getCategories();
}

QCoro::Task<> warmManagedMenu(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(managedMenuItemsServiceProvider);
    co_await service->getMenuItems();
}

QCoro::Task<> warmVariationTypes(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(managedMenuItemsServiceProvider);
    co_await service->getVariationTypes();
}

// The tax rules the POS price quote applies: the stored copy, and the read
// that refreshes it.
std::optional<QList<JsonMap>> storedActiveTaxes(ProviderContainer &c)
{
    return c.read(offlineResourceCacheServiceProvider)->storedMapList(ManagedTaxesService::ActiveTaxesKey, false);
}

QCoro::Task<QList<JsonMap>> fetchActiveTaxes(ProviderContainer &c)
{
    return c.read(managedTaxesServiceProvider)->getActiveTaxes();
}

//! The catalogue list of that key read again, once: by what shows it (the
//! rules in force, which only the price quote shows, by the service).
QCoro::Task<> readCatalogueAgain(ProviderContainer &c, QString resourceKey)
{
    const std::vector<std::pair<QString, const FutureProvider<QList<JsonMap>> *>> shownBy{
        {CatalogueLists::categories.resourceKey, &managedCategoriesProvider},
        {CatalogueLists::menuItems.resourceKey, &managedMenuItemsProvider},
        {CatalogueLists::variationTypes.resourceKey, &variationTypesProvider},
        {CatalogueLists::tables.resourceKey, &managedTablesProvider},
        {CatalogueLists::taxes.resourceKey, &managedTaxesProvider},
    };
    for (const auto &[key, provider] : shownBy) {
        if (key != resourceKey)
            continue;
        c.invalidate(*provider);
        co_await c.future(*provider);
        co_return;
    }
    if (resourceKey == CatalogueLists::activeTaxes.resourceKey)
        co_await c.read(managedTaxesServiceProvider)->getActiveTaxes();
}

} // namespace

void registerManagerFeature(AppRegistries &registries)
{
    registries.addWarmupTask({u"active tax cache"_s, WarmupGroup::Shared, Audience::Everyone, warmActiveTaxes});
    registries.addWarmupTask({u"managed categories cache"_s, WarmupGroup::Branch, Audience::ManagerOrAbove, warmManagedCategories});
    registries.addWarmupTask({u"managed menu cache"_s, WarmupGroup::Branch, Audience::ManagerOrAbove, warmManagedMenu});
    registries.addWarmupTask({u"variation types cache"_s, WarmupGroup::Branch, Audience::ManagerOrAbove, warmVariationTypes});
    registries.addWarmupTask({u"managed tables cache"_s, WarmupGroup::Branch, Audience::ManagerOrAbove, warmManagedTables});
    // One a list, in the order a sync run drops them.
    const auto invalidating = [](const auto &provider) { return [&provider](ProviderContainer &c) { c.invalidate(provider); }; };
    registries.addSyncInvalidation(
        {u"Catalogue Sync Refresh"_s, invalidating(managedCategoriesProvider), {CatalogueLists::categories.resourceKey}, readCatalogueAgain});
    registries.addSyncInvalidation(
        {u"Menu Items Sync Refresh"_s, invalidating(managedMenuItemsProvider), {CatalogueLists::menuItems.resourceKey}, readCatalogueAgain});
    registries.addSyncInvalidation({u"Variation Types Sync Refresh"_s, invalidating(variationTypesProvider),
                                    {CatalogueLists::variationTypes.resourceKey}, readCatalogueAgain});
    registries.addSyncInvalidation(
        {u"Managed Tables Sync Refresh"_s, invalidating(managedTablesProvider), {CatalogueLists::tables.resourceKey}, readCatalogueAgain});
    // The rules and those in force, which a rule's write changes together.
    registries.addSyncInvalidation({u"Taxes Sync Refresh"_s, invalidating(managedTaxesProvider),
                                    {CatalogueLists::taxes.resourceKey, CatalogueLists::activeTaxes.resourceKey}, readCatalogueAgain});
    // Rows made offline take the backend's ids as soon as their creates land.
    registries.addReplayedCreateListener({u"Catalogue Id Map"_s, CatalogueLists::recordReplayedCreate});
    registries.addExtension(ActiveTaxRulesSource{u"Managed Taxes"_s, storedActiveTaxes, fetchActiveTaxes});
    // A rule made or changed offline prices the cart at once (the tax page
    // asks for it); one discarded prices it again.
    addCartPricingLists(registries, {CatalogueLists::taxes.resourceKey, CatalogueLists::activeTaxes.resourceKey});
    // What frees or fills a table changes the table list of the back office
    // too: a payment or a move on this terminal, and any order change the
    // backend announces (read with the floor's tables, as one request).
    registries.addExtension(FreedTableListener{u"Managed Tables Refresh"_s, [](ProviderContainer &c) { c.invalidate(managedTablesProvider); }});
    registries.addOrderEventListener({u"Managed Tables Order Refresh"_s, Audience::ManagerOrAbove,
                                      [](ProviderContainer &c, OrderEventKind) { c.invalidate(managedTablesProvider); }});
    // An order is priced by its dishes and the taxes in force, at its table.
    for (const StoredList &list : {CatalogueLists::menuItems, CatalogueLists::tables, CatalogueLists::taxes, CatalogueLists::activeTaxes})
        registries.addExtension(ListOrdersRead{list.resourceKey});
}

} // namespace brivanta
