/*
 * Reads the inventory through the offline cache and turns edits into writes that can wait in a
 * queue. A read gives the cache's readThrough a fetch closure, a decoder and a resource key; the
 * providers call these reads and run again when the branch changes. A write builds a route, which
 * says what list it touches and how a reply is judged, and closures that describe the change to
 * the cached copies, then hands both to TrackedOfflineWrite. Reads and patches share the resource
 * keys defined first, so a patch lands on the copy a read uses.
 */
#include "features/inventory/providers/inventory_service.h"

#include <QDateTime>

#include "core/network/api_client.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/simple_offline_write.h"
#include "core/storage/tracked_offline_write.h"
#include "core/utils/app_parser.h"
#include "core/utils/money.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/inventory/providers/inventory_patches.h"

using namespace Qt::StringLiterals;

namespace brivanta {

const StoredList InventoryService::ingredientsList{u"ingredients"_s, true};
const StoredList InventoryService::alertsList{u"low_stock_alerts"_s, true};
const StoredList InventoryService::recipesList{u"recipes"_s, true};
const QString InventoryService::summaryKey = u"wastage_summary"_s;
// A prefix rather than a whole key. wastageKeyFor appends reason and page to it, and the
// registration takes the pieces apart again, so a change of format has to be made in both.
const QString InventoryService::wastagePagesKey = u"wastage_logs_"_s;

namespace {

const QString InventoryIngredientsPath = u"/ingredients"_s;
const QString InventoryRecipesPath = u"/recipes"_s;
const QString InventoryWastagePath = u"/wastage"_s;
const QString InventoryIngredientIdKey = u"ingredient_id"_s;

//! The wastage page the offline writes patch: the first unfiltered one.
QString inventoryFirstWastagePageKey()
{
    // Gives wastage_logs_null_1, the key getWastageLogs builds for page 1 without a reason, so
    // logging and deleting offline change the copy that read uses.
    return InventoryService::wastageKeyFor(std::nullopt, 1);
}

//! A list reply's rows: data as a list, else data.data (null: none).
JsonValue inventoryListPayload(const HttpResponse &response, const QString &failed)
{
    // The status is judged before the shape: a failed reply gives the user-facing text, while a
    // successful one of an unexpected shape gives a JsonError.
    if (!response.isSuccess())
        throw UserFacingError(failed);
    const JsonValue data = response.data();
    if (data.isArray())
        return data;
    if (!data.isMap())
        throw JsonError(u"the list reply holds no list"_s);
    const JsonValue inner = data.toMap().value(u"data"_s);
    if (Json::isAbsentOrNull(inner))
        return JsonList();
    if (!inner.isArray())
        throw JsonError(u"the list reply holds no list"_s);
    return inner;
}

//! An object reply's data, or a failure with its message.
JsonValue inventoryObjectPayload(const HttpResponse &response, const QString &failed)
{
    if (response.isSuccess() && response.data().isMap())
        return response.data();
    throw UserFacingError(StoredRows::replyMessage(response.body, failed));
}

// The arguments are taken by value because the coroutine suspends at the request; references to
// the caller's temporaries could be gone when it resumes. The shared pointer keeps the client
// alive over the same stretch.
QCoro::Task<JsonValue> inventoryFetchList(std::shared_ptr<ApiClient> api, QString path, QueryParams query, QString failed)
{
    const HttpResponse response = co_await api->get(std::move(path), std::move(query));
    co_return inventoryListPayload(response, failed);
}

QCoro::Task<JsonValue> inventoryFetchObject(std::shared_ptr<ApiClient> api, QString path, QueryParams query, QString failed)
{
    const HttpResponse response = co_await api->get(std::move(path), std::move(query));
    co_return inventoryObjectPayload(response, failed);
}

template<class T>
std::function<QList<T>(const JsonValue &)> inventoryListDecoder()
{
    // Three cases: null or absent decodes to no rows, anything else that is not an array throws,
    // and array elements that are not objects are skipped. The result can therefore be shorter
    // than the payload.
    return [](const JsonValue &payload) {
        QList<T> rows;
        if (Json::isAbsentOrNull(payload))
            return rows;
        if (!payload.isArray())
            throw JsonError(u"the cached list is no list"_s);
        for (const JsonValue &element : payload.toArray()) {
            if (element.isMap())
                rows.append(T::fromJson(Json::asStringKeyedMap(element)));
        }
        return rows;
    };
}

template<class T>
std::function<T(const JsonValue &)> inventoryObjectDecoder()
{
    return [](const JsonValue &payload) {
        // There is no empty default as there is for lists: a null payload throws here too.
        if (!payload.isMap())
            throw JsonError(u"the cached payload is no object"_s);
        return T::fromJson(Json::asStringKeyedMap(payload));
    };
}

//! Replies of the wastage and recipe writes: a body that is no object counts
//! as done.
void inventoryRequireObjectOrOther(const HttpResponse &response, const QString &failed)
{
    if (!response.body.isMap())
        return;
    if (!response.isSuccess())
        throw UserFacingError(StoredRows::replyMessage(response.body, failed));
}

//! The recipe create and the line sync need an object with success true.
void inventoryRequireSuccess(const HttpResponse &response, const QString &failed)
{
    if (!response.isSuccess())
        throw UserFacingError(StoredRows::replyMessage(response.body, failed));
}

TrackedOfflineWrite::Route inventoryIngredientRoute(const QString &failed)
{
    // Ids are compared as integers. None of the fields the offline row takes from the body names
    // another row, so no idFields are given.
    return TrackedOfflineWrite::Route{.list = InventoryService::ingredientsList, .failureMessage = failed, .integerIdsOnly = true};
}

//! Wastage entries name their ingredient, which may be one made offline. The
//! backend keeps an entry whose ingredient is deleted (stock really lost), but
//! logs none without one: such an entry keeps its ingredient's delete waiting.
TrackedOfflineWrite::Route inventoryWastageRoute(const QString &failed)
{
    return TrackedOfflineWrite::Route{.list = StoredList{inventoryFirstWastagePageKey(), true},
                                      .failureMessage = failed,
                                      .idFields = {{InventoryIngredientIdKey, {}, WhenNamedRowGoes::Kept}},
                                      .check = inventoryRequireObjectOrOther};
}

//! Recipes name their menu item and their lines' ingredients, any of which
//! may be made offline. The backend keeps a recipe whose dish is deleted but
//! makes none without a dish: such a recipe keeps the dish's delete waiting.
//! A line goes with its ingredient (the recipe stays, with no line at all
//! when it had that one only), so the recipe waiting to be sent loses it.
//! A dish has one recipe, which takes its stock when the dish is ordered.
TrackedOfflineWrite::Route inventoryRecipeRoute(const QString &failed, std::function<void(const HttpResponse &, const QString &)> check)
{
    // The first id field holds the dish's id itself; the second is a list whose elements hold
    // theirs under id, hence the extra name. The check differs by caller: create and line sync
    // pass inventoryRequireSuccess, update and delete pass inventoryRequireObjectOrOther.
    return TrackedOfflineWrite::Route{.list = InventoryService::recipesList,
                                      .failureMessage = failed,
                                      .idFields = {{u"menu_item_id"_s, {}, WhenNamedRowGoes::Kept}, {u"ingredients"_s, u"id"_s, WhenNamedRowGoes::Taken}},
                                      .integerIdsOnly = true,
                                      .check = std::move(check),
                                      .readBy = {.uniqueFields = {u"menu_item_id"_s}, .orders = true}};
}

// base is a copy, so the queued body passed in stays unchanged. Keys in changes win and the rest
// remain: name Flour and unit kg with a change of unit to g give name Flour and unit g. The merge
// is shallow, so a list such as ingredients is replaced whole.
JsonMap inventoryMergedOver(JsonMap base, const JsonMap &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

//! An edit whose keys are written over the row: into its create while that
//! waits unsent (the row is then created as it now reads), else queued.
TrackedOfflineWrite::RowEdit inventoryMergeEdit(const StoredList &list, JsonMap body)
{
    const QString key = list.resourceKey;
    TrackedOfflineWrite::RowEdit edit;
    edit.body = std::move(body);
    edit.fold = [](const JsonMap &queued, const JsonMap &changes) { return inventoryMergedOver(queued, changes); };
    // One patch builder serves both closures below, which differ in the ids they pass: the
    // temporary id while the create still waits, the target's row ids when the edit is queued by
    // itself.
    const auto merged = [key](QList<qint64> ids, const JsonMap &changes) {
        StoredListPatch patch = StoredListPatches::mergeIntoRows(key, std::move(ids), changes);
        patch.integerIdsOnly = true;
        return QList<StoredListPatch>{patch};
    };
    edit.shownInQueuedCreate = [merged](qint64 temporaryId, const JsonMap &changes) { return merged({temporaryId}, changes); };
    edit.shownWhenQueued = [merged](const TrackedOfflineWrite::WriteTarget &target, const JsonMap &changes) {
        return merged(target.rowIds, changes);
    };
    return edit;
}

QList<JsonMap> inventoryCachedIngredients(ProviderContainer &container)
{
    auto cache = container.read(offlineResourceCacheServiceProvider);
    return cache->getCachedMapList(InventoryService::ingredientsList.resourceKey, true);
}

//! A whole-copy patch of a cached object.
StoredListPatch inventoryChangeOf(const QString &key, std::function<JsonValue(const JsonValue &)> change)
{
    StoredListPatch patch;
    patch.resourceKey = key;
    // change receives the whole stored value, where rewrite works on one row at a time. The local
    // uuid is dropped because the summary patched this way has no entry to mark.
    patch.change = [change = std::move(change)](const JsonValue &stored, const QString &) { return change(stored); };
    return patch;
}

} // namespace

const Provider<std::shared_ptr<InventoryService>> inventoryServiceProvider{
    "inventoryServiceProvider",
    [](Ref &ref) { return std::make_shared<InventoryService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<QList<Ingredient>> ingredientsProvider{"ingredientsProvider",
                                                            [](Ref ref) -> QCoro::Task<QList<Ingredient>> {
                                                                // The branch id itself is not used here. Watching it
                                                                // makes the read run again when the branch changes,
                                                                // and the other providers below rely on the same
                                                                // line.
                                                                ref.watch(currentBranchIdProvider);
                                                                auto service = ref.watch(inventoryServiceProvider);
                                                                co_return co_await service->getIngredients();
                                                            },
                                                            Keep::WhileWatched};

const FutureProvider<QList<LowStockAlert>> lowStockAlertsProvider{"lowStockAlertsProvider",
                                                                  [](Ref ref) -> QCoro::Task<QList<LowStockAlert>> {
                                                                      ref.watch(currentBranchIdProvider);
                                                                      auto service = ref.watch(inventoryServiceProvider);
                                                                      co_return co_await service->getLowStockAlerts();
                                                                  },
                                                                  Keep::WhileWatched};

const FutureProvider<QList<Recipe>> recipesProvider{"recipesProvider",
                                                    [](Ref ref) -> QCoro::Task<QList<Recipe>> {
                                                        ref.watch(currentBranchIdProvider);
                                                        auto service = ref.watch(inventoryServiceProvider);
                                                        co_return co_await service->getRecipes();
                                                    },
                                                    Keep::WhileWatched};

const FutureProvider<WastageSummary> wastageSummaryProvider{"wastageSummaryProvider",
                                                            [](Ref ref) -> QCoro::Task<WastageSummary> {
                                                                ref.watch(currentBranchIdProvider);
                                                                auto service = ref.watch(inventoryServiceProvider);
                                                                co_return co_await service->getWastageSummary();
                                                            },
                                                            Keep::WhileWatched};

namespace {

// A coroutine of its own rather than a capturing lambda: parameters are moved or copied into the
// coroutine's frame, while captures live in the closure object, which may be gone when the body
// resumes. So ref and query are taken by value.
QCoro::Task<WastagePageData> loadWastagePage(Ref ref, WastageQuery query)
{
    ref.watch(currentBranchIdProvider);
    auto service = ref.watch(inventoryServiceProvider);
    QCoro::Task<WastagePageData> reading = service->getWastageLogs(query.page, query.reason);
    co_return co_await std::move(reading);
}

} // namespace

const Family<WastageQuery, FutureProvider<WastagePageData>> wastageLogsProvider{
    "wastageLogsProvider", [](const WastageQuery &query) {
        return FutureProvider<WastagePageData>{"wastageLogsProvider", [query](Ref ref) { return loadWastagePage(std::move(ref), query); },
                                               Keep::WhileWatched};
    }};

// The container is held by reference and has to outlive the service. The client is shared, so
// fetch closures can hold it by themselves.
InventoryService::InventoryService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

// The reason damaged and page 2 give wastage_logs_damaged_2. The page comes last so that the
// registration can cut at the last underscore even when the reason contains some; an absent reason
// is written as null.
QString InventoryService::wastageKeyFor(const std::optional<QString> &reason, qint64 page)
{
    return wastagePagesKey + reason.value_or(u"null"_s) + u"_"_s + QString::number(page);
}

// ---------------------------------------------------------------- reads

QCoro::Task<QList<Ingredient>> InventoryService::getIngredients()
{
    // The closure captures this copy of the shared pointer instead of the service, so the fetch
    // depends on the client alone.
    auto api = m_api;
    std::function<QCoro::Task<JsonValue>()> fetch = [api] {
        return inventoryFetchList(api, InventoryIngredientsPath, {{u"per_page"_s, u"-1"_s}}, u"Failed to load ingredients"_s);
    };
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    // The cache gets both halves: how to fetch the payload and how to decode one. The decoder
    // works on plain JSON, so it does not matter to it whether the payload was just fetched or had
    // been stored.
    QCoro::Task<QList<Ingredient>> reading =
        cache->readThrough<QList<Ingredient>>(inventoryListDecoder<Ingredient>(), std::move(fetch), ingredientsList.resourceKey);
    co_return co_await std::move(reading);
}

QCoro::Task<QList<LowStockAlert>> InventoryService::getLowStockAlerts()
{
    auto api = m_api;
    std::function<QCoro::Task<JsonValue>()> fetch = [api] {
        return inventoryFetchList(api, u"/inventory/low-stock-alerts"_s, {}, u"Failed to load low stock alerts"_s);
    };
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    QCoro::Task<QList<LowStockAlert>> reading =
        cache->readThrough<QList<LowStockAlert>>(inventoryListDecoder<LowStockAlert>(), std::move(fetch), alertsList.resourceKey);
    co_return co_await std::move(reading);
}

// The copy kept here serves more than the recipe list: the order listener reads it to work out
// what ordered dishes take off the stock.
QCoro::Task<QList<Recipe>> InventoryService::getRecipes()
{
    auto api = m_api;
    std::function<QCoro::Task<JsonValue>()> fetch = [api] { return inventoryFetchList(api, InventoryRecipesPath, {}, u"Failed to load recipes"_s); };
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    QCoro::Task<QList<Recipe>> reading =
        cache->readThrough<QList<Recipe>>(inventoryListDecoder<Recipe>(), std::move(fetch), recipesList.resourceKey);
    co_return co_await std::move(reading);
}

QCoro::Task<WastagePageData> InventoryService::getWastageLogs(qint64 page, std::optional<QString> reason)
{
    auto api = m_api;
    QueryParams query{{u"page"_s, QString::number(page)}};
    // An empty reason is sent as no filter. Page and reason both go into the cache key, so pages
    // of different filters are kept apart.
    if (reason && !reason->isEmpty())
        query.append({u"reason"_s, *reason});
    std::function<QCoro::Task<JsonValue>()> fetch = [api, query] {
        return inventoryFetchObject(api, InventoryWastagePath, query, u"Failed to load wastage logs"_s);
    };
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    QCoro::Task<WastagePageData> reading =
        cache->readThrough<WastagePageData>(inventoryObjectDecoder<WastagePageData>(), std::move(fetch), wastageKeyFor(reason, page));
    co_return co_await std::move(reading);
}

// The payload must be an object to decode, which withLoss respects by starting from an empty
// object when what is stored is not one.
QCoro::Task<WastageSummary> InventoryService::getWastageSummary()
{
    auto api = m_api;
    std::function<QCoro::Task<JsonValue>()> fetch = [api] {
        return inventoryFetchObject(api, u"/wastage-summary"_s, {}, u"Failed to load wastage summary"_s);
    };
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    QCoro::Task<WastageSummary> reading =
        cache->readThrough<WastageSummary>(inventoryObjectDecoder<WastageSummary>(), std::move(fetch), summaryKey);
    co_return co_await std::move(reading);
}

// ---------------------------------------------------------------- ingredients

QCoro::Task<> InventoryService::createIngredient(JsonMap data)
{
    const QString key = ingredientsList.resourceKey;
    // data is moved into createRow below, so the row is built from sent, the body handed to the
    // closure. It is shown under the temporary id, the one later edits use while the create waits.
    const auto shown = [key](qint64 temporaryId, const JsonMap &sent) {
        return QList<StoredListPatch>{StoredListPatches::insertOptimisticByName(key, InventoryPatches::createdIngredientRow(temporaryId, sent))};
    };
    TrackedOfflineWrite writer(m_container);
    // The writer takes the client as a raw pointer that m_api keeps valid, so the caller has to
    // hold the service until the task ends. The writer itself is a local of the coroutine and
    // lasts through the await.
    QCoro::Task<TrackedOfflineWrite::Created> creating =
        writer.createRow(m_api.get(), inventoryIngredientRoute(u"Failed to create ingredient"_s), InventoryIngredientsPath, std::move(data), shown);
    co_await std::move(creating);
}

QCoro::Task<> InventoryService::updateIngredient(qint64 id, JsonMap data)
{
    TrackedOfflineWrite writer(m_container);
    // The body's keys are set over the row, so a stock_quantity in data replaces the cached stock,
    // whereas restockIngredient adds to it.
    QCoro::Task<std::optional<HttpResponse>> updating = writer.updateRow(
        m_api.get(), inventoryIngredientRoute(u"Failed to update ingredient"_s), InventoryIngredientsPath, id, inventoryMergeEdit(ingredientsList, std::move(data)));
    co_await std::move(updating);
}

QCoro::Task<> InventoryService::deleteIngredient(qint64 id)
{
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<> deleting = writer.deleteRow(m_api.get(), inventoryIngredientRoute(u"Failed to delete ingredient"_s), InventoryIngredientsPath, id);
    co_await std::move(deleting);
}

QCoro::Task<> InventoryService::restockIngredient(qint64 id, double quantity, std::optional<double> unitCost)
{
    const QString key = ingredientsList.resourceKey;
    const QString alertsKey = alertsList.resourceKey;
    TrackedOfflineWrite::RowEdit edit;
    // Method and suffix turn the row update into a POST on the ingredient's restock path. The body
    // holds the amount to add, not the resulting stock, and unit_cost is sent only when given.
    edit.method = u"POST"_s;
    edit.pathSuffix = u"/restock"_s;
    edit.body.insert(u"quantity"_s, quantity);
    if (unitCost)
        edit.body.insert(u"unit_cost"_s, *unitCost);
    // No fold: the restock follows the ingredient's create, so the stock it
    // was created with and the restock both reach the backend.
    edit.shownWhenQueued = [key, alertsKey, quantity, unitCost](const TrackedOfflineWrite::WriteTarget &target, const JsonMap &) {
        StoredListPatch alerts;
        alerts.resourceKey = alertsKey;
        // Alerts are matched by ingredient_id, not by their own id, so this works on the whole
        // list instead of rewriting rows by id. A matching alert goes whatever the restocked
        // quantity; elements without an integer ingredient_id stay.
        alerts.change = [ids = target.rowIds](const JsonValue &stored, const QString &) -> JsonValue {
            JsonList kept;
            if (!stored.isArray())
                return stored;
            for (const JsonValue &element : stored.toArray()) {
                const JsonValue ingredient = element.isMap() ? element.toMap().value(InventoryIngredientIdKey) : JsonValue();
                if (ingredient.isInteger() && ids.contains(ingredient.toInteger()))
                    continue;
                kept.append(element);
            }
            return kept;
        };
        alerts.onlyWhenStored = true;
        return QList<StoredListPatch>{InventoryPatches::restockIngredient(key, target.rowIds, quantity, unitCost), alerts};
    };
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<std::optional<HttpResponse>> restocking =
        writer.updateRow(m_api.get(), inventoryIngredientRoute(u"Failed to restock"_s), InventoryIngredientsPath, id, std::move(edit));
    co_await std::move(restocking);
}

// ---------------------------------------------------------------- wastage

QCoro::Task<> InventoryService::logWastage(JsonMap data)
{
    ProviderContainer &container = m_container;
    // One entry changes up to three copies: the first wastage page, the month's summary and the
    // ingredient's stock. The entry keeps the quantity and cost used for them, which lets
    // deleteWastage put them back from the entry alone.
    const auto shown = [&container](qint64 temporaryId, const JsonMap &sent) {
        const JsonValue ingredientId = sent.value(InventoryIngredientIdKey);
        JsonMap ingredient;
        for (const JsonMap &row : inventoryCachedIngredients(container)) {
            // Both ids have to be integers to match. With no match the ingredient stays empty, so
            // the cost comes out as 0 and the entry shows an empty ingredient.
            if (ingredientId.isInteger() && row.value(u"id"_s).isInteger() && row.value(u"id"_s).toInteger() == ingredientId.toInteger()) {
                ingredient = row;
                break;
            }
        }
        // The entry as the backend answers it: the cost in rupees and paise,
        // the ingredient by its id, name and unit, the signed-in user as the
        // one who reported it.
        const double cost = roundCurrency(InventoryPatches::wastageCost(ingredient, sent.value(u"quantity"_s)));
        JsonMap entry;
        entry.insert(u"id"_s, temporaryId);
        entry.insert(InventoryIngredientIdKey, ingredientId);
        entry.insert(u"ingredient"_s, InventoryPatches::wastageIngredient(ingredient));
        // The unit is taken from the body, then from the cached ingredient, and ends as an empty
        // text when neither has one.
        JsonValue unit = sent.value(u"unit"_s);
        if (Json::isAbsentOrNull(unit))
            unit = ingredient.value(u"unit"_s);
        entry.insert(u"unit"_s, Json::isAbsentOrNull(unit) ? JsonValue(QString()) : unit);
        entry.insert(u"quantity"_s, sent.value(u"quantity"_s));
        // A quantity of 1.5 at a unit cost of 40 gives 60. The same rounded figure goes into the
        // summary, so a later delete takes off the amount that was added.
        entry.insert(u"cost"_s, cost);
        entry.insert(u"reason"_s, sent.value(u"reason"_s));
        entry.insert(u"notes"_s, sent.value(u"notes"_s));
        if (const std::optional<User> user = container.read(authStateProvider)) {
            entry.insert(u"reported_by"_s, user->id);
            entry.insert(u"reporter"_s, JsonMap{{u"id"_s, user->id}, {u"name"_s, user->name}});
        }
        entry.insert(u"created_at"_s, QDateTime::currentDateTime().toString(Qt::ISODate));
        StoredListPatch page;
        page.resourceKey = inventoryFirstWastagePageKey();
        // The local uuid arrives when the patch is applied, so the entry is marked with it here
        // and not while it is being built.
        page.change = [entry](const JsonValue &stored, const QString &localUuid) {
            return InventoryPatches::withLoggedEntry(stored, StoredRows::withLocalUuid(entry, localUuid));
        };
        QList<StoredListPatch> patches{page, inventoryChangeOf(InventoryService::summaryKey, [cost](const JsonValue &stored) {
                                           return InventoryPatches::withLoss(stored, cost);
                                       })};
        // An id that is no integer names no cached row, so the stock is left alone while the page
        // and the summary still change.
        if (ingredientId.isInteger()) {
            patches.append(InventoryPatches::takeStock(InventoryService::ingredientsList.resourceKey, ingredientId.toInteger(),
                                                       AppParser::toDouble(sent.value(u"quantity"_s))));
        }
        return patches;
    };
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<TrackedOfflineWrite::Created> creating =
        writer.createRow(m_api.get(), inventoryWastageRoute(u"Failed to log wastage"_s), InventoryWastagePath, std::move(data), shown);
    co_await std::move(creating);
}

QCoro::Task<> InventoryService::deleteWastage(qint64 id)
{
    // The entry's quantity goes back on the cached stock and its cost off the
    // month's loss when the cached page shows it: what the backend will do,
    // and, for an entry logged offline whose create leaves the queue with
    // it, what its log took off them.
    const auto shown = [](const QList<qint64> &rowIds) {
        // Shared by the three closures: the page patch fills it and the other two read from it. A
        // shared pointer keeps it alive after shown returns, for as long as a patch remains.
        auto removed = std::make_shared<QList<JsonMap>>();
        StoredListPatch page;
        page.resourceKey = inventoryFirstWastagePageKey();
        page.onlyWhenStored = true;
        page.change = [rowIds, removed](const JsonValue &stored, const QString &) {
            return InventoryPatches::withoutEntries(stored, rowIds, removed.get());
        };
        StoredListPatch stock;
        stock.resourceKey = InventoryService::ingredientsList.resourceKey;
        stock.onlyWhenStored = true;
        stock.change = [removed](const JsonValue &stored, const QString &) -> JsonValue {
            // An entry that is not on the kept first page has a quantity unknown here, so the
            // stock is left as stored.
            if (!stored.isArray() || removed->isEmpty())
                return stored;
            JsonList rows;
            for (const JsonValue &element : stored.toArray()) {
                if (!element.isMap()) {
                    rows.append(element);
                    continue;
                }
                JsonMap row = Json::asStringKeyedMap(element);
                // No break after a match: several removed entries can name the same ingredient. A
                // stock of 10 with entries of 2 and 1.5 put back becomes 13.5.
                for (const JsonMap &entry : std::as_const(*removed)) {
                    const JsonValue ingredient = entry.value(InventoryIngredientIdKey);
                    if (ingredient.isInteger() && row.value(u"id"_s).isInteger() && row.value(u"id"_s).toInteger() == ingredient.toInteger()) {
                        row.insert(u"stock_quantity"_s, AppParser::toDouble(row.value(u"stock_quantity"_s))
                                                            + AppParser::toDouble(entry.value(u"quantity"_s)));
                    }
                }
                rows.append(row);
            }
            return rows;
        };
        StoredListPatch summary;
        summary.resourceKey = InventoryService::summaryKey;
        summary.onlyWhenStored = true;
        summary.change = [removed](const JsonValue &stored, const QString &) -> JsonValue {
            // Costs of 30 and 20 bring a loss of 200 down to 150, and withLoss stops at 0. When
            // nothing was removed the summary is returned as stored.
            double cost = 0;
            for (const JsonMap &entry : std::as_const(*removed))
                cost += AppParser::toDouble(entry.value(u"cost"_s));
            return removed->isEmpty() ? stored : InventoryPatches::withLoss(stored, -cost);
        };
        // The order matters: page has to run first, because stock and summary see an empty removed
        // list until it has and would then change nothing.
        return QList<StoredListPatch>{page, stock, summary};
    };
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<> deleting =
        writer.deleteRow(m_api.get(), inventoryWastageRoute(u"Failed to delete wastage log"_s), InventoryWastagePath, id, {}, shown);
    co_await std::move(deleting);
}

// ---------------------------------------------------------------- recipes

QCoro::Task<Recipe> InventoryService::createRecipe(JsonMap data)
{
    ProviderContainer &container = m_container;
    const QString key = recipesList.resourceKey;
    const auto shown = [&container, key](qint64 temporaryId, const JsonMap &sent) {
        return QList<StoredListPatch>{
            StoredListPatches::insertOptimisticByName(key, InventoryPatches::createdRecipeRow(temporaryId, sent, inventoryCachedIngredients(container)))};
    };
    TrackedOfflineWrite writer(m_container);
    // Copied before data is moved into the write, because the recipe returned without a reply is
    // built from it.
    const JsonMap body = data;
    QCoro::Task<TrackedOfflineWrite::Created> creating =
        writer.createRow(m_api.get(), inventoryRecipeRoute(u"Failed to create recipe"_s, inventoryRequireSuccess), InventoryRecipesPath, std::move(data), shown);
    const TrackedOfflineWrite::Created created = co_await std::move(creating);
    // With a reply, the recipe the backend answered is returned. Otherwise the caller gets the
    // temporary id with the dish and name that were sent; the lines are in the cached row, not in
    // this result.
    if (created.reply)
        co_return Recipe::fromJson(Json::asStringKeyedMap(inventoryObjectPayload(*created.reply, u"Failed to create recipe"_s)));
    Recipe recipe;
    recipe.id = created.temporaryId;
    const JsonValue menuItem = body.value(u"menu_item_id"_s);
    if (menuItem.isInteger())
        recipe.menuItemId = menuItem.toInteger();
    recipe.name = body.value(u"name"_s).isString() ? body.value(u"name"_s).toString() : QString();
    co_return recipe;
}

// The body is merged into the cached row as sent. Recipe lines need the cached form with a pivot,
// which syncRecipeIngredients gives them.
QCoro::Task<> InventoryService::updateRecipe(qint64 id, JsonMap data)
{
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<std::optional<HttpResponse>> updating =
        writer.updateRow(m_api.get(), inventoryRecipeRoute(u"Failed to update recipe"_s, inventoryRequireObjectOrOther), InventoryRecipesPath, id,
                         inventoryMergeEdit(recipesList, std::move(data)));
    co_await std::move(updating);
}

QCoro::Task<> InventoryService::deleteRecipe(qint64 id)
{
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<> deleting =
        writer.deleteRow(m_api.get(), inventoryRecipeRoute(u"Failed to delete recipe"_s, inventoryRequireObjectOrOther), InventoryRecipesPath, id);
    co_await std::move(deleting);
}

QCoro::Task<> InventoryService::syncRecipeIngredients(qint64 id, QList<JsonMap> lines)
{
    ProviderContainer &container = m_container;
    const QString key = recipesList.resourceKey;
    JsonList sent;
    for (const JsonMap &line : lines)
        sent.append(line);
    TrackedOfflineWrite::RowEdit edit;
    edit.method = u"POST"_s;
    edit.pathSuffix = u"/sync-ingredients"_s;
    // The same key as in the body of a create, so folding replaces the queued lines with this
    // whole list. An empty list thus clears them.
    edit.body.insert(u"ingredients"_s, sent);
    // A recipe whose create waits unsent is created with these lines.
    edit.fold = [](const JsonMap &queued, const JsonMap &changes) { return inventoryMergedOver(queued, changes); };
    // inventoryMergeEdit would put the lines in the cache as sent, so they are first rebuilt in
    // the cached form: a line with id 4 and amount 0.2 becomes the fields of cached ingredient 4
    // with 0.2 as pivot amount. The merge carries the ingredients key alone, so the row's other
    // fields are not overwritten.
    const auto shownLines = [&container, key](QList<qint64> ids, const JsonMap &changes) {
        JsonMap row;
        row.insert(u"ingredients"_s, InventoryPatches::recipeLinesRow(changes.value(u"ingredients"_s), inventoryCachedIngredients(container)));
        StoredListPatch patch = StoredListPatches::mergeIntoRows(key, std::move(ids), row);
        patch.integerIdsOnly = true;
        return QList<StoredListPatch>{patch};
    };
    edit.shownInQueuedCreate = [shownLines](qint64 temporaryId, const JsonMap &changes) { return shownLines({temporaryId}, changes); };
    edit.shownWhenQueued = [shownLines](const TrackedOfflineWrite::WriteTarget &target, const JsonMap &changes) {
        return shownLines(target.rowIds, changes);
    };
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<std::optional<HttpResponse>> syncing = writer.updateRow(
        m_api.get(), inventoryRecipeRoute(u"Failed to sync recipe ingredients"_s, inventoryRequireSuccess), InventoryRecipesPath, id, std::move(edit));
    co_await std::move(syncing);
}

// The registration hands this out as a listener without a service object, so what it needs comes
// in as arguments.
void InventoryService::recordReplayedCreate(ProviderContainer &container, const ReplayedCreate &create)
{
    // Recipes and wastage entries name their ingredients: each list takes an
    // ingredient's new id, and the wastage page its entries' own.
    SimpleOfflineWrite::recordReplayedCreate(container, create, {ingredientsList, recipesList, StoredList{inventoryFirstWastagePageKey(), true}});
}

} // namespace brivanta
