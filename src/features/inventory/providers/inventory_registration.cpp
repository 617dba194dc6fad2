#include "features/inventory/providers/inventory_registration.h"

#include "core/services/app_registries.h"
#include "core/storage/offline_order_queue_contract.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/tracked_offline_write.h"
#include "features/inventory/providers/inventory_patches.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/pos/providers/order_extensions.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

QCoro::Task<> warmIngredients(ProviderContainer &container, WarmupDates)
{
    QCoro::Task<QList<Ingredient>> reading = container.read(inventoryServiceProvider)->getIngredients();
    co_await std::move(reading);
}

QCoro::Task<> warmLowStockAlerts(ProviderContainer &container, WarmupDates)
{
    QCoro::Task<QList<LowStockAlert>> reading = container.read(inventoryServiceProvider)->getLowStockAlerts();
    co_await std::move(reading);
}

QCoro::Task<> warmRecipes(ProviderContainer &container, WarmupDates)
{
    QCoro::Task<QList<Recipe>> reading = container.read(inventoryServiceProvider)->getRecipes();
    co_await std::move(reading);
}

QCoro::Task<> warmWastageLogs(ProviderContainer &container, WarmupDates)
{
    QCoro::Task<WastagePageData> reading = container.read(inventoryServiceProvider)->getWastageLogs();
    co_await std::move(reading);
}

QCoro::Task<> warmWastageSummary(ProviderContainer &container, WarmupDates)
{
    QCoro::Task<WastageSummary> reading = container.read(inventoryServiceProvider)->getWastageSummary();
    co_await std::move(reading);
}

void invalidateInventoryStock(ProviderContainer &container)
{
    container.invalidate(ingredientsProvider);
    container.invalidate(lowStockAlertsProvider);
}

//! The stock and what moves it: the wastage log's first page and the
//! month's loss besides the ingredients and their alerts.
void invalidateInventory(ProviderContainer &container)
{
    invalidateInventoryStock(container);
    container.invalidate(wastageLogsProvider(WastageQuery{}));
    container.invalidate(wastageSummaryProvider);
}

//! What shows the list reads it again (it is read once, shown or not).
template<class T>
QCoro::Task<> readInventoryProviderAgain(ProviderContainer &container, const FutureProvider<T> &provider)
{
    container.invalidate(provider);
    co_await container.future(provider);
}

//! The page of the wastage log a key of InventoryService::wastageKeyFor names.
std::optional<WastageQuery> inventoryWastagePage(const QString &resourceKey)
{
    if (!resourceKey.startsWith(InventoryService::wastagePagesKey))
        return std::nullopt;
    const QString rest = resourceKey.mid(InventoryService::wastagePagesKey.size());
    const qsizetype cut = rest.lastIndexOf(u'_');
    bool ok = false;
    const qint64 page = rest.mid(cut + 1).toLongLong(&ok);
    if (cut <= 0 || !ok)
        return std::nullopt;
    const QString reason = rest.left(cut);
    return WastageQuery{reason == u"null"_s ? std::nullopt : std::optional(reason), page};
}

QCoro::Task<> readInventoryAgain(ProviderContainer &container, QString resourceKey)
{
    if (resourceKey == InventoryService::ingredientsList.resourceKey)
        co_await readInventoryProviderAgain(container, ingredientsProvider);
    else if (resourceKey == InventoryService::alertsList.resourceKey)
        co_await readInventoryProviderAgain(container, lowStockAlertsProvider);
    else if (resourceKey == InventoryService::recipesList.resourceKey)
        co_await readInventoryProviderAgain(container, recipesProvider);
    else if (resourceKey == InventoryService::summaryKey)
        co_await readInventoryProviderAgain(container, wastageSummaryProvider);
    else if (const std::optional<WastageQuery> page = inventoryWastagePage(resourceKey))
        co_await readInventoryProviderAgain(container, wastageLogsProvider(*page));
}

//! A new order took its recipe amounts off the stock on the backend (events
//! may also have been missed while the socket was down): the stock shown is
//! read again. A change of an order's status moves no stock.
//! The stock kept shows what this terminal's orders take by their dishes'
//! recipes, as the backend takes it: a form built on it sends that stock.
void takeRecipeStockOfOrder(ProviderContainer &container, const QHash<qint64, double> &units, const std::optional<QString> &queuedUuid)
{
    const StoredList &recipes = InventoryService::recipesList;
    const StoredList &ingredients = InventoryService::ingredientsList;
    const QList<JsonMap> kept = container.read(offlineResourceCacheServiceProvider)->getCachedMapList(recipes.resourceKey, recipes.branchScoped);
    if (kept.isEmpty())
        return;
    StoredListPatch taken = InventoryPatches::takeRecipeStock(ingredients.resourceKey, kept, units);
    // Dishes without recipes take nothing: no write of the store at all.
    if (taken.ids.isEmpty())
        return;
    // While the order waits in the queue, every read of the stock lays what
    // it takes over the backend's (a figure taken, never set).
    taken.addsNumbers = true;
    if (queuedUuid)
        TrackedOfflineWrite(container).patchQueued(*queuedUuid, ingredients.branchScoped, {std::move(taken)});
    else
        TrackedOfflineWrite(container).patch(ingredients.branchScoped, {std::move(taken)});
    invalidateInventoryStock(container);
}

void refreshStockAfterOrder(ProviderContainer &container, OrderEventKind kind)
{
    if (kind != OrderEventKind::Updated)
        invalidateInventoryStock(container);
}

} // namespace

void registerInventoryFeature(AppRegistries &registries)
{
    registries.addWarmupTask({u"ingredients cache"_s, WarmupGroup::Branch, Audience::Admin, warmIngredients});
    registries.addWarmupTask({u"low stock alerts cache"_s, WarmupGroup::Branch, Audience::Admin, warmLowStockAlerts});
    registries.addWarmupTask({u"recipes cache"_s, WarmupGroup::Branch, Audience::Admin, warmRecipes});
    registries.addWarmupTask({u"wastage logs cache"_s, WarmupGroup::Branch, Audience::Admin, warmWastageLogs});
    registries.addWarmupTask({u"wastage summary cache"_s, WarmupGroup::Branch, Audience::Admin, warmWastageSummary});
    // The lists a wastage entry or a restock changes together.
    registries.addSyncInvalidation({u"Inventory Sync Refresh"_s, invalidateInventory,
                                    {InventoryService::ingredientsList.resourceKey, InventoryService::alertsList.resourceKey,
                                     InventoryService::wastagePagesKey, InventoryService::summaryKey},
                                    readInventoryAgain});
    registries.addSyncInvalidation({u"Recipes Sync Refresh"_s, [](ProviderContainer &c) { c.invalidate(recipesProvider); },
                                    {InventoryService::recipesList.resourceKey}, readInventoryAgain});
    registries.addBranchSwitchInvalidation({u"Inventory Branch Refresh"_s, invalidateInventoryStock});
    registries.addOrderEventListener({u"Inventory Stock Refresh"_s, Audience::Admin, refreshStockAfterOrder});
    registries.addReplayedCreateListener({u"Inventory Id Map"_s, InventoryService::recordReplayedCreate});
    // An order takes its dishes' recipes off the stock.
    for (const StoredList &list : {InventoryService::recipesList, InventoryService::ingredientsList})
        registries.addExtension(ListOrdersRead{list.resourceKey});
    registries.addExtension(OrderDishesListener{u"Stock Taken By Orders"_s, takeRecipeStockOfOrder});
}

} // namespace brivanta
