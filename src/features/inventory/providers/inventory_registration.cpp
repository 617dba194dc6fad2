#include "features/inventory/providers/inventory_registration.h"

#include "core/services/app_registries.h"
#include "features/inventory/providers/inventory_service.h"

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

//! A new order took its recipe amounts off the stock on the backend (events
//! may also have been missed while the socket was down): the stock shown is
//! read again. A change of an order's status moves no stock.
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
    registries.addSyncInvalidation({u"Inventory Sync Refresh"_s, invalidateInventoryStock,
                                    {InventoryService::ingredientsList.resourceKey, InventoryService::alertsList.resourceKey}});
    registries.addBranchSwitchInvalidation({u"Inventory Branch Refresh"_s, invalidateInventoryStock});
    registries.addOrderEventListener({u"Inventory Stock Refresh"_s, Audience::Admin, refreshStockAfterOrder});
    registries.addReplayedCreateListener({u"Inventory Id Map"_s, InventoryService::recordReplayedCreate});
}

} // namespace brivanta
