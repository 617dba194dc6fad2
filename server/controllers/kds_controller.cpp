/*
 * Serves the kitchen screens: it reads the branch's order queue and changes an order's status. The
 * queue comes from the order repository, while the order service writes it out as JSON and carries
 * out status changes; this class adds the permission and role checks ahead of both.
 */
#include "server/controllers/kds_controller.h"

#include <QJsonArray>

#include "server/http/api_error.h"
#include "server/http/router.h"
#include "server/orders/order_service.h"
#include "server/store/order_repository.h"
#include "server/util/json_writer.h"

namespace brivanta::server {

namespace {
const QString ViewKitchen = QStringLiteral("view_kds");
const QString UsePos = QStringLiteral("manage_pos");
const QString Cancelled = QStringLiteral("Cancelled");
const QString Waiter = QStringLiteral("waiter");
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
    const QList<OrderRecord> queue = m_orders.kitchenQueue(context.requireTenant(), context.requireBranch());
    // The lambda refers to the local queue instead of copying it, so it is valid only until this
    // method returns.
    return ApiReply::okStreamed([&](JsonWriter &out) { m_service.write(out, queue); });
}

ApiReply KdsController::setStatus(const ApiRequest &request, const RequestContext &context)
{
    // The terminals' rules, kept here too, whatever sent the request: waiters never
    // cancel, and only the kitchen's permission moves an order through its statuses
    // (taking orders does not).
    const QJsonValue wanted = request.jsonBody().value(QStringLiteral("status"));
    // Runs before the permission check, so a waiter who holds view_kds is stopped too. Trimming
    // and ignoring case catches " cancelled " as well; a status that is no string reads as empty
    // and passes on to the service.
    if (wanted.toString().trimmed().compare(Cancelled, Qt::CaseInsensitive) == 0 && context.hasRole(Waiter))
        throw ApiError(ApiError::Kind::Forbidden, QStringLiteral("Waiters are not allowed to cancel orders"));
    context.requirePermission(ViewKitchen);
    const OrderRecord order = m_service.setStatus(context, request.pathId(QStringLiteral("id")),
                                                  request.jsonBody().value(QStringLiteral("status")));
    return ApiReply::ok(m_service.toJson(order), QStringLiteral("Order status updated"));
}

} // namespace brivanta::server
