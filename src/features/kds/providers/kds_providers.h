#pragma once

#include <memory>

#include <QCoroTask>
#include <QList>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"

namespace brivanta {

class ApiClient;
struct OrderStatusChange;

//! The kitchen display's reads.
class KDSService
{
public:
    KDSService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! Resource key of the active orders (branch-scoped).
    static inline const QString ActiveOrdersKey = QStringLiteral("kds_active_orders");

    //! The order maps of a stored or fetched payload (entries that are not
    //! maps dropped, keys as text); throws JsonError when it is no list.
    static QList<JsonMap> decodeActiveOrders(const JsonValue &payload);

    //! GET "/kds/active-orders" read through the resource cache: the reply's
    //! order maps (entries that are not maps dropped). A reply whose "success"
    //! is not true or whose data is not a list counts as a failed read, like a
    //! network failure: the stored copy answers and stays as it was; without
    //! one the failure is logged ("KDS getActiveOrders Error: ...") and rethrown.
    QCoro::Task<QList<JsonMap>> getActiveOrders();

    //! Passes a status change to the order service (which sends it, or
    //! queues it offline). true when applied or queued; failures are logged
    //! ("KDS updateOrderStatus Error: ...") and give false.
    QCoro::Task<bool> updateOrderStatus(qint64 id, QString status);

    //! The same, with the backend's reason when it refused the change.
    QCoro::Task<OrderStatusChange> changeOrderStatus(qint64 id, QString status);

    //! Reloads the active orders and replaces activeKDSOrdersProvider's value
    //! without a loading state; a failure is logged ("KDS silent refresh
    //! failed: ...") and keeps the previous value. Never throws.
    QCoro::Task<> refreshSilently();

private:
    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<KDSService>> kdsServiceProvider;

//! The current branch's active kitchen orders; reloads when invalidated while
//! watched (order follow-ups, sync runs, branch switches).
extern const FutureProvider<QList<JsonMap>> activeKDSOrdersProvider;

} // namespace brivanta
