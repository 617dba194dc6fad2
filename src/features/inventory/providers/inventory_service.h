#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/storage/stored_list.h"
#include "core/utils/json.h"
#include "features/inventory/models/inventory_models.h"

namespace brivanta {

class ApiClient;
struct ReplayedCreate;

//! The branch's ingredients, low-stock alerts, recipes and wastage log.
//!
//! Reads go to the backend first and fall back to the copy the resource cache
//! keeps per branch; a reply that does not read never replaces that copy.
//! Writes are sent once. When the backend cannot be reached they are queued
//! through the tracked offline write and the cached copies are patched in the
//! same store transaction, so the screens show the change at once: rows made
//! offline carry a temporary id that later edits, restocks, wastage entries and
//! recipe lines may name, and the replay sends them all to the one backend row.
//! An ingredient or recipe made offline stands where the backend lists it, by
//! name (StoredRows::compareNames) after the rows of the same name.
//! A queued write completes like a sent one. Failures: UserFacingError with the
//! reply's message or the operation's own text; transport failures pass on.
class InventoryService
{
public:
    InventoryService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    // The cache keys, per branch.
    static const StoredList ingredientsList;
    static const StoredList alertsList;
    static const StoredList recipesList;
    static const QString summaryKey;
    //! "wastage_logs_" + reason ("null" for none) + "_" + page.
    static QString wastageKeyFor(const std::optional<QString> &reason, qint64 page);
    //! What every key of wastageKeyFor begins with.
    static const QString wastagePagesKey;

    QCoro::Task<QList<Ingredient>> getIngredients();
    QCoro::Task<QList<LowStockAlert>> getLowStockAlerts();
    QCoro::Task<QList<Recipe>> getRecipes();
    QCoro::Task<WastagePageData> getWastageLogs(qint64 page = 1, std::optional<QString> reason = std::nullopt);
    QCoro::Task<WastageSummary> getWastageSummary();

    QCoro::Task<> createIngredient(JsonMap data);
    QCoro::Task<> updateIngredient(qint64 id, JsonMap data);
    QCoro::Task<> deleteIngredient(qint64 id);
    QCoro::Task<> restockIngredient(qint64 id, double quantity, std::optional<double> unitCost);
    QCoro::Task<> logWastage(JsonMap data);
    QCoro::Task<> deleteWastage(qint64 id);
    //! The created recipe; offline, one with a temporary id and no lines.
    QCoro::Task<Recipe> createRecipe(JsonMap data);
    QCoro::Task<> updateRecipe(qint64 id, JsonMap data);
    QCoro::Task<> deleteRecipe(qint64 id);
    //! Replaces the recipe's lines ({id, amount} each). Offline it is queued
    //! (behind the recipe's create when that is queued too) and the cached
    //! recipe shows the lines.
    QCoro::Task<> syncRecipeIngredients(qint64 id, QList<JsonMap> lines);

    //! The sync run's report of a replayed create: ingredients and recipes
    //! made offline take the backend's ids in the cached lists.
    static void recordReplayedCreate(ProviderContainer &container, const ReplayedCreate &create);

private:
    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<InventoryService>> inventoryServiceProvider;
extern const FutureProvider<QList<Ingredient>> ingredientsProvider;
extern const FutureProvider<QList<LowStockAlert>> lowStockAlertsProvider;
extern const FutureProvider<QList<Recipe>> recipesProvider;
extern const FutureProvider<WastageSummary> wastageSummaryProvider;
extern const Family<WastageQuery, FutureProvider<WastagePageData>> wastageLogsProvider;

} // namespace brivanta
