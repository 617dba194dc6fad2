#include "features/kds/providers/kds_providers.h"

#include <QDebug>

#include "core/network/api_client.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/async_utils.h"
#include "features/admin/providers/branches_provider.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

QList<JsonMap> decodeOrders(const JsonValue &payload)
{
    if (!payload.isArray())
        throw JsonError(u"the active orders are not a list"_s);
    QList<JsonMap> rows;
    for (const JsonValue &element : payload.toArray()) {
        if (element.isMap())
            rows.append(Json::asStringKeyedMap(element));
    }
    return rows;
}

QCoro::Task<JsonValue> fetchActiveOrders(ApiClient *api)
{
    const HttpResponse response = co_await api->get(u"/kds/active-orders"_s);
    if (!response.isSuccess())
        co_return JsonValue(JsonList());
    const JsonValue data = response.data();
    co_return data.isArray() ? data : JsonValue(JsonList());
}

QCoro::Task<QList<JsonMap>> loadActiveOrders(Ref ref)
{
    ref.watch(currentBranchProvider);
    auto service = ref.read(kdsServiceProvider);
    co_return co_await service->getActiveOrders();
}

} // namespace

KDSService::KDSService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

QCoro::Task<QList<JsonMap>> KDSService::getActiveOrders()
{
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    ApiClient *api = m_api.get();
    try {
        std::function<QCoro::Task<JsonValue>()> fetch = [api] { return fetchActiveOrders(api); };
        co_return co_await cache->readThrough<QList<JsonMap>>(decodeOrders, std::move(fetch), ActiveOrdersKey);
    } catch (...) {
        qDebug().noquote() << u"KDS getActiveOrders Error: %1"_s.arg(currentExceptionText());
        throw;
    }
}

QCoro::Task<> KDSService::refreshSilently()
{
    QPointer<ProviderContainer> container(&m_container);
    try {
        QList<JsonMap> orders = co_await getActiveOrders();
        if (container)
            container->setData(activeKDSOrdersProvider, std::move(orders));
    } catch (...) {
        qDebug().noquote() << u"KDS silent refresh failed: %1"_s.arg(currentExceptionText());
    }
}

const Provider<std::shared_ptr<KDSService>> kdsServiceProvider{
    "kdsServiceProvider", [](Ref &ref) { return std::make_shared<KDSService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<QList<JsonMap>> activeKDSOrdersProvider{"activeKDSOrdersProvider",
                                                              [](Ref ref) { return loadActiveOrders(std::move(ref)); }};

} // namespace brivanta
