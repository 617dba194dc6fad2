#include "server/controllers/kds_controller.h"

#include <QJsonArray>

#include "server/http/router.h"
#include "server/orders/order_service.h"
#include "server/store/order_repository.h"

namespace brivanta::server {

namespace {
const QString ViewKitchen = QStringLiteral("view_kds");
const QString UsePos = QStringLiteral("manage_pos");
} // namespace

void KdsController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/kds/active-orders"),
               [this](const ApiRequest &, const RequestContext &context) { return activeOrders(context); });
    router.add("PATCH", QStringLiteral("/api/kds/orders/{id}/status"),
               [this](const ApiRequest &request, const RequestContext &context) { return setStatus(request, context); });
}

ApiReply KdsController::activeOrders(const RequestContext &context) const
{
    context.requireAnyPermission({ViewKitchen, UsePos});
    return ApiReply::ok(m_service.toJson(m_orders.kitchenQueue(context.requireTenant(), context.requireBranch())));
}

ApiReply KdsController::setStatus(const ApiRequest &request, const RequestContext &context)
{
    context.requireAnyPermission({ViewKitchen, UsePos});
    const OrderRecord order = m_service.setStatus(context, request.pathId(QStringLiteral("id")),
                                                  request.jsonBody().value(QStringLiteral("status")));
    return ApiReply::ok(m_service.toJson(order), QStringLiteral("Order status updated"));
}

} // namespace brivanta::server
