#include "features/manager/providers/managed_taxes_service.h"

#include <stdexcept>

#include "core/network/api_client.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_provider.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString RequestFailed = u"Request failed."_s;
const QString TablesKey = u"tables"_s;

QList<JsonMap> mapElements(const JsonValue &value)
{
    QList<JsonMap> rows;
    if (!value.isArray())
        return rows;
    for (const JsonValue &element : value.toArray()) {
        if (element.isMap())
            rows.append(Json::asStringKeyedMap(element));
    }
    return rows;
}

QList<JsonMap> decodeRows(const JsonValue &payload)
{
    if (!payload.isArray())
        throw JsonError(u"the stored rows are not a list"_s);
    return mapElements(payload);
}

// The fetch of a read-through: the payload to store, or the reply's refusal.
// The client is borrowed, not held: a read still running when the container
// ends must not keep the client, and with it the reply, alive for a container
// that is gone.
QCoro::Task<JsonValue> fetchActiveTaxes(ApiClient *api)
{
    const HttpResponse response = co_await api->get(u"/taxes-active"_s);
    if (!response.isSuccess()) {
        const QString message = response.message().value_or(QString()).trimmed();
        throw UserFacingError(message.isEmpty() ? RequestFailed : message);
    }
    JsonList rows;
    for (const JsonMap &row : ManagedTaxesService::rulesFromData(response.data()))
        rows.append(row);
    co_return JsonValue(rows);
}

QList<JsonMap> tablesFromData(const JsonValue &data)
{
    if (data.isMap()) {
        const JsonValue tables = data.toMap().value(u"tables"_s);
        if (tables.isArray())
            return mapElements(tables);
        const JsonValue inner = data.toMap().value(u"data"_s);
        if (tables.isMap() && tables.toMap().value(u"data"_s).isArray())
            return mapElements(tables.toMap().value(u"data"_s));
        if (inner.isArray())
            return mapElements(inner);
        return {};
    }
    return mapElements(data);
}

QCoro::Task<JsonValue> fetchManagedTables(ApiClient *api)
{
    const QueryParams everyTable{{u"per_page"_s, u"-1"_s}};
    const HttpResponse response = co_await api->get(u"/tables"_s, everyTable);
    if (!response.isSuccess()) {
        const QString message = response.message().value_or(QString()).trimmed();
        throw UserFacingError(message.isEmpty() ? RequestFailed : message);
    }
    JsonList rows;
    for (const JsonMap &row : tablesFromData(response.data()))
        rows.append(row);
    co_return JsonValue(rows);
}

QCoro::Task<QList<JsonMap>> loadManagedTables(Ref ref)
{
    ref.watch(currentBranchProvider);
    ApiClient *api = ref.read(ApiClient::provider).get();
    auto cache = ref.read(offlineResourceCacheServiceProvider);
    std::function<QCoro::Task<JsonValue>()> fetch = [api] { return fetchManagedTables(api); };
    co_return co_await cache->readThrough<QList<JsonMap>>(decodeRows, std::move(fetch), TablesKey);
}

} // namespace

ManagedTaxesService::ManagedTaxesService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

QList<JsonMap> ManagedTaxesService::rulesFromData(const JsonValue &data)
{
    if (data.isArray())
        return mapElements(data);
    if (data.isMap())
        return mapElements(data.toMap().value(u"data"_s));
    return {};
}

QCoro::Task<QList<JsonMap>> ManagedTaxesService::getActiveTaxes()
{
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    ApiClient *api = m_api.get();
    std::function<QCoro::Task<JsonValue>()> fetch = [api] { return fetchActiveTaxes(api); };
    co_return co_await cache->readThrough<QList<JsonMap>>(decodeRows, std::move(fetch), ActiveTaxesKey, false);
}

const Provider<std::shared_ptr<ManagedTaxesService>> managedTaxesServiceProvider{
    "managedTaxesServiceProvider",
    [](Ref &ref) { return std::make_shared<ManagedTaxesService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<QList<JsonMap>> managedTablesProvider{"managedTablesProvider", [](Ref ref) { return loadManagedTables(std::move(ref)); },
                                                           Keep::WhileWatched};

} // namespace brivanta
