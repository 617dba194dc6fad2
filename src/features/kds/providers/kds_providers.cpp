/*
 * Loads the kitchen's active orders through an offline cache and hands status changes to the order
 * service. A load runs from the orders provider through the service to the cache, which receives a
 * backend fetch and a decoder. A silent refresh loads the same way but writes its result straight
 * into the provider. Load errors are rethrown to the provider, while errors in status changes and
 * silent refreshes are logged and go no further.
 */
#include "features/kds/providers/kds_providers.h"

#include <stdexcept>

#include <QDebug>

#include "core/network/api_client.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/async_utils.h"
#include "features/admin/providers/branches_provider.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/order_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! A reply whose "success" is not true, or whose data is not a list, is a
//! failed fetch: the stored copy answers and is not overwritten.
QCoro::Task<JsonValue> fetchActiveOrders(ApiClient *api)
{
    const HttpResponse response = co_await api->get(u"/kds/active-orders"_s);
    if (!response.isSuccess())
        throw std::runtime_error(response.message().value_or(u"The kitchen orders could not be loaded."_s).toStdString());
    const JsonValue data = response.data();
    // A successful reply without data means there are no active orders, so it becomes an empty
    // list and not a failed fetch.
    if (Json::isAbsentOrNull(data))
        co_return JsonValue(JsonList());
    if (!data.isArray())
        throw JsonError(u"the active orders are not a list"_s);
    co_return data;
}

QCoro::Task<QList<JsonMap>> loadActiveOrders(Ref ref)
{
    // The value is not used; watching it makes the orders load again when the branch changes.
    ref.watch(currentBranchIdProvider);
    // This handle lives in the coroutine's frame and keeps the service, and with it the API
    // client, alive until the load ends.
    auto service = ref.read(kdsServiceProvider);
    co_return co_await service->getActiveOrders();
}

} // namespace

QList<JsonMap> KDSService::decodeActiveOrders(const JsonValue &payload)
{
    if (!payload.isArray())
        throw JsonError(u"the active orders are not a list"_s);
    QList<JsonMap> rows;
    const JsonList list = payload.toArray();
    rows.reserve(list.size());
    for (const JsonValue &element : list) {
        // Elements that are not maps are skipped without failing the load: a list of a map, a
        // number and a map gives two rows.
        if (element.isMap())
            rows.append(Json::asStringKeyedMap(element));
    }
    return rows;
}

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
        co_return co_await cache->readThrough<QList<JsonMap>>(decodeActiveOrders, std::move(fetch), ActiveOrdersKey);
    } catch (...) {
        qDebug().noquote() << u"KDS getActiveOrders Error: %1"_s.arg(currentExceptionText());
        // Logged and passed on, so the caller still sees the failure.
        throw;
    }
}

QCoro::Task<bool> KDSService::updateOrderStatus(qint64 id, QString status)
{
    QCoro::Task<OrderStatusChange> change = changeOrderStatus(id, std::move(status));
    const OrderStatusChange outcome = co_await std::move(change);
    co_return outcome.applied;
}

QCoro::Task<OrderStatusChange> KDSService::changeOrderStatus(qint64 id, QString status)
{
    try {
        const std::shared_ptr<OrderService> orders = m_container.read(orderServiceProvider);
        QCoro::Task<OrderStatusChange> change = orders->changeOrderStatus(id, std::move(status));
        const OrderStatusChange outcome = co_await std::move(change);
        co_return outcome;
    } catch (...) {
        qDebug().noquote() << u"KDS updateOrderStatus Error: %1"_s.arg(currentExceptionText());
    }
    // Reached only after an exception; the caller gets a default-constructed result in place of
    // the error.
    co_return OrderStatusChange{};
}

QCoro::Task<> KDSService::refreshSilently()
{
    // The container may be destroyed during the load, so it is tested again before the write.
    QPointer<ProviderContainer> container(&m_container);
    try {
        // If this throws, the write below is skipped and the provider keeps the orders it had.
        QList<JsonMap> orders = co_await getActiveOrders();
        if (container)
            container->setData(activeKDSOrdersProvider, std::move(orders));
    } catch (...) {
        qDebug().noquote() << u"KDS silent refresh failed: %1"_s.arg(currentExceptionText());
    }
}

// Watches the API client, so a changed client leads to a new service bound to it.
const Provider<std::shared_ptr<KDSService>> kdsServiceProvider{
    "kdsServiceProvider", [](Ref &ref) { return std::make_shared<KDSService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<QList<JsonMap>> activeKDSOrdersProvider{"activeKDSOrdersProvider",
                                                              [](Ref ref) { return loadActiveOrders(std::move(ref)); }};

} // namespace brivanta
