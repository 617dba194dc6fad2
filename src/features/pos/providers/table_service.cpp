/*
 * Reads the floor tables from the backend and turns them into the list that the providers here
 * hand out. Inside fetchTables a reply is decoded, overlaid with this terminal's waiting writes,
 * decoded again and stored. An exception anywhere on that path leads to the stored copy. The
 * providers tie the fetch to the user, the REST client and the branch, so a change in one of them
 * starts a new read.
 */
#include "features/pos/providers/table_service.h"

#include "core/storage/offline_resource_cache_service.h"

#include <QDebug>

#include "core/network/api_client.h"
#include "features/pos/providers/offline_pos_cache_service.h"
#include "core/utils/async_utils.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// Built outside the coroutines: GCC 12 miscompiles braced lists of text
// literals inside a coroutine body ("array used as initializer").
QueryParams tableAllPagesQuery()
{
    return {{u"per_page"_s, u"-1"_s}};
}

} // namespace

const Provider<std::shared_ptr<TableService>> tableServiceProvider{"tableServiceProvider", [](Ref &ref) {
                                                                       ref.watch(authStateProvider);
                                                                       return std::make_shared<TableService>(ref.container(), ref.watch(ApiClient::provider));
                                                                   }};

// The branch id is watched for the dependency alone and its value is not passed on. Ref is taken
// by value so that it lives in the coroutine frame across the wait.
const FutureProvider<QList<RestaurantTable>> tablesProvider{
    "tablesProvider",
    [](Ref ref) -> QCoro::Task<QList<RestaurantTable>> {
        ref.watch(currentBranchIdProvider);
        auto service = ref.watch(tableServiceProvider);
        co_return co_await service->fetchTables();
    },
    Keep::Session};

const StateProvider<std::optional<RestaurantTable>> selectedTableProvider{
    "selectedTableProvider", [](Ref &) { return std::optional<RestaurantTable>(); }, Keep::Session};

TableService::TableService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(&container)
    , m_api(std::move(api))
{
}

// Accepts {"tables": [...]} and {"tables": {"data": [...]}}. A JsonError thrown here during a
// fetch is caught by fetchTables, which then answers from the stored copy.
QList<RestaurantTable> TableService::tablesFromData(const JsonValue &data)
{
    if (!data.isMap())
        throw JsonError(u"\"data\" of the tables reply is not an object"_s);
    const JsonValue tables = data.toMap().value(u"tables"_s);
    JsonList list;
    if (tables.isArray()) {
        list = tables.toArray();
    } else if (tables.isMap()) {
        const JsonValue page = tables.toMap().value(u"data"_s);
        if (page.isArray())
            list = page.toArray();
        else if (!Json::isAbsentOrNull(page))
            throw JsonError(u"\"data\".\"tables\".\"data\" is not a list"_s);
    } else {
        throw JsonError(u"\"data\".\"tables\" is neither a list nor a page"_s);
    }
    QList<RestaurantTable> result;
    result.reserve(list.size());
    // Entries that are not objects are passed over, so the result can be shorter than the list
    // received.
    for (const JsonValue &element : std::as_const(list)) {
        if (element.isMap())
            result.append(RestaurantTable::fromJson(Json::asStringKeyedMap(element)));
    }
    return result;
}

QCoro::Task<QList<RestaurantTable>> TableService::fetchTables()
{
    // Holds the service during the wait, in case its provider is rebuilt meanwhile and drops its
    // own reference.
    const auto keepAlive = weak_from_this().lock();
    auto cache = m_container->read(offlinePosCacheServiceProvider);
    auto api = m_api;
    QString error;
    try {
        QString path = u"/tables"_s;
        QueryParams query = tableAllPagesQuery();
        const HttpResponse response = co_await api->get(std::move(path), std::move(query));
        if (!response.isSuccess())
            co_return QList<RestaurantTable>{};
        QList<RestaurantTable> tables = tablesFromData(response.data());
        // The floor the backend lists with this terminal's waiting writes laid
        // over it; while an order's write waits, the copy kept here shows it
        // instead (an order moved, placed or paid on this terminal).
        const std::optional<JsonValue> shown = m_container->read(offlineResourceCacheServiceProvider)
                                                   ->withWaitingChanges(Json::writeList(tables), QLatin1String(OfflinePosCacheService::TablesKey), true);
        if (!shown) {
            // (A floor never read here has no copy to keep.)
            if (std::optional<QList<RestaurantTable>> kept = cache->getCachedTables(); kept && !kept->isEmpty())
                co_return std::move(*kept);
        } else {
            // The overlay yields a bare list, so it is wrapped under "tables" again to pass
            // through the same decoder.
            tables = tablesFromData(JsonMap{{u"tables"_s, *shown}});
        }
        cache->cacheTables(tables);
        co_return tables;
    } catch (...) {
        // The text is taken inside the handler, while the exception is still the current one.
        error = currentExceptionText();
    }
    // Here even an empty stored list counts as an answer, unlike the kept copy above, which must
    // hold at least one table.
    if (std::optional<QList<RestaurantTable>> cached = cache->getCachedTables())
        co_return std::move(*cached);
    qDebug().noquote() << u"Fetch Tables Error: %1"_s.arg(error);
    throw UserFacingError(u"Failed to fetch tables: "_s + error);
}

} // namespace brivanta
