/*
 * Translates order requests into calls on the order service and its records into JSON replies.
 * Handlers check the permission first, then pass the context, the path ids and the JSON body to
 * the service, which does the work and returns the changed order. The listing goes another way:
 * the query string becomes a filter, the repository answers one page, and a writer made by the
 * service streams it piece by piece. Reading accepts any of three permissions, while changing an
 * order needs "manage_pos".
 */
#include "server/controllers/order_controller.h"

#include <QJsonArray>

#include <memory>

#include "server/http/api_error.h"
#include "server/http/router.h"
#include "server/store/branch_repository.h"
#include "server/orders/order_service.h"
#include "server/store/order_repository.h"
#include "server/util/json_writer.h"

namespace brivanta::server {

using namespace Qt::StringLiterals;

namespace {

const QString ViewOrders = QStringLiteral("view_order_history");
const QString OrderUsePos = QStringLiteral("manage_pos");
const QString OrderViewKitchen = QStringLiteral("view_kds");
const QString ManagePayments = QStringLiteral("manage_payments");
constexpr int DefaultPageSize = 15;
constexpr int LargestPageSize = 100;
// 840 minutes, the limit quoted in the message of dayZone().
constexpr qint64 LargestOffsetMinutes = 14 * 60;

// Lenient on purpose of nothing but the query string: an unreadable date, page or page size is
// ignored or replaced by its default, never refused. The time zone is left for list() to fill in.
OrderFilter filterFrom(const ApiRequest &request)
{
    OrderFilter filter;
    filter.search = request.queryValue(QStringLiteral("search")).value_or(QString());
    // Comma separated, with blanks dropped: "a, ,b" gives the two statuses a and b. A missing
    // parameter splits into one empty part, which is skipped too, so the list stays empty.
    for (const QString &part : request.queryValue(QStringLiteral("status")).value_or(QString()).split(QLatin1Char(','))) {
        if (!part.trimmed().isEmpty())
            filter.statuses << part.trimmed();
    }
    filter.paymentStatus = request.queryValue(QStringLiteral("payment_status")).value_or(QString());
    // The two dates are independent: a missing or invalid one leaves its side of the range unset.
    const QDate from = QDate::fromString(request.queryValue(QStringLiteral("date_from")).value_or(QString()).trimmed(), Qt::ISODate);
    if (from.isValid())
        filter.from = from;
    const QDate to = QDate::fromString(request.queryValue(QStringLiteral("date_to")).value_or(QString()).trimmed(), Qt::ISODate);
    if (to.isValid())
        filter.to = to;

    bool ok = false;
    const int page = request.queryValue(QStringLiteral("page")).value_or(QString()).trimmed().toInt(&ok);
    filter.page = ok && page > 0 ? page : 1;
    // -1 asks for everything and must be tested before the positive case. Otherwise 40 stays 40,
    // 500 is cut to 100, and 0, -5 or "abc" fall back to 15.
    const int perPage = request.queryValue(QStringLiteral("per_page")).value_or(QString()).trimmed().toInt(&ok);
    if (ok && perPage == -1)
        filter.perPage = -1;
    else if (ok && perPage > 0)
        filter.perPage = std::min(perPage, LargestPageSize);
    else
        filter.perPage = DefaultPageSize;
    return filter;
}

} // namespace

void OrderController::registerRoutes(Router &router)
{
    // The placeholder names in the paths are the keys the handlers give to pathId(), so "id" and
    // "splitId" have to be renamed in both places together.
    router.add("GET", QStringLiteral("/api/orders"),
               [this](const ApiRequest &request, const RequestContext &context) { return list(request, context); });
    router.add("GET", QStringLiteral("/api/orders/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return show(request, context); });
    router.add("POST", QStringLiteral("/api/orders"),
               [this](const ApiRequest &request, const RequestContext &context) { return place(request, context); });
    router.add("PUT", QStringLiteral("/api/orders/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return update(request, context); });
    router.add("POST", QStringLiteral("/api/orders/{id}/complete-payment"),
               [this](const ApiRequest &request, const RequestContext &context) { return completePayment(request, context); });
    router.add("POST", QStringLiteral("/api/orders/{id}/splits"),
               [this](const ApiRequest &request, const RequestContext &context) { return createSplits(request, context); });
    router.add("POST", QStringLiteral("/api/orders/{id}/splits/{splitId}/pay"),
               [this](const ApiRequest &request, const RequestContext &context) { return paySplit(request, context); });
    router.add("POST", QStringLiteral("/api/orders/{id}/transfer"),
               [this](const ApiRequest &request, const RequestContext &context) { return transfer(request, context); });
}

ApiReply OrderController::list(const ApiRequest &request, const RequestContext &context) const
{
    // Any one of the three is enough, so order history, till and kitchen users can all read the
    // list.
    context.requireAnyPermission({ViewOrders, OrderUsePos, OrderViewKitchen});
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    OrderFilter filter = filterFrom(request);
    // The filter's dates are bare calendar days; the zone says when those days begin and end, and
    // has to be set before the repository is asked.
    filter.zone = dayZone(request, tenantId, branchId);
    OrderPage page = m_orders.list(tenantId, branchId, filter);
    // Written and sent a part at a time as the socket takes it: with per_page=-1 a
    // branch's whole history is a reply of a hundred megabytes, which built whole
    // would be written into fresh memory, then copied out of the cache by the kernel
    // and again by the client.
    auto orders = std::make_shared<OrderListWriter>(m_service.listWriter(std::move(page.orders)));
    // Runs after list() has returned, possibly many times, so it owns all it uses: the shared
    // writer and a copy of the counts. Only the orders were moved out of the page above, so its
    // counts are still valid here. The lambda is mutable because begun has to survive from one
    // call to the next.
    return ApiReply::okInPieces([orders, counts = OrderPage{{}, page.total, page.currentPage, page.lastPage, page.perPage},
                                 begun = false](JsonWriter &out, qsizetype bytes) mutable {
        // The opening of the reply is written on the first call only; later calls go straight on
        // with the orders.
        if (!begun) {
            out.beginObject();
            out.key("orders"_L1);
            out.beginObject();
            out.field("current_page"_L1, counts.currentPage);
            out.key("data"_L1);
            begun = true;
        }
        // False means orders are left and the lambda wants another call. The counts and the
        // closing braces may follow only once the writer has finished, or they would land in the
        // middle of the data.
        if (!orders->write(out, bytes))
            return false;
        out.field("last_page"_L1, counts.lastPage);
        out.field("per_page"_L1, counts.perPage);
        out.field("total"_L1, counts.total);
        out.endObject();
        out.endObject();
        return true;
    });
}

// Unlike the other query values, an offset that was sent but can't be used is refused, not
// replaced by a default.
QTimeZone OrderController::dayZone(const ApiRequest &request, qint64 tenantId, qint64 branchId) const
{
    const QString offset = request.queryValue(QStringLiteral("timezone_offset_minutes")).value_or(QString()).trimmed();
    if (!offset.isEmpty()) {
        bool ok = false;
        const qint64 minutes = offset.toLongLong(&ok);
        if (!ok || std::abs(minutes) > LargestOffsetMinutes)
            throw ApiError::invalidField(QStringLiteral("timezone_offset_minutes"),
                                         QStringLiteral("The timezone offset must be a whole number of minutes between -840 and 840."));
        // The sign is turned round because getTimezoneOffset() counts minutes from local time to
        // UTC, while QTimeZone takes seconds east of UTC. Two hours ahead of UTC arrives as -120
        // and becomes 7200.
        return QTimeZone(int(-minutes * 60));
    }
    return m_branches.zoneOf(branchId, tenantId, m_defaultZone);
}

ApiReply OrderController::show(const ApiRequest &request, const RequestContext &context) const
{
    context.requireAnyPermission({ViewOrders, OrderUsePos, OrderViewKitchen});
    return ApiReply::ok(m_service.toJson(m_service.load(context, request.pathId(QStringLiteral("id")))));
}

// The service may answer with an order that was already there. The created flag tells the cases
// apart, so a repeated request gets a plain ok with the existing order.
ApiReply OrderController::place(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(OrderUsePos);
    const OrderService::Placement placement = m_service.place(context, request.jsonBody());
    const QJsonObject data{{QStringLiteral("order"), m_service.toJson(placement.order)}};
    return placement.created ? ApiReply::created(data, QStringLiteral("Order placed successfully"))
                             : ApiReply::ok(data, QStringLiteral("Order already placed"));
}

} // namespace brivanta::server

namespace brivanta::server {

ApiReply OrderController::update(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(OrderUsePos);
    const OrderRecord order = m_service.update(context, request.pathId(QStringLiteral("id")), request.jsonBody());
    return ApiReply::ok(m_service.toJson(order), QStringLiteral("Order updated"));
}

ApiReply OrderController::completePayment(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(OrderUsePos);
    // A till discount is the payment managers' to give, also when a queued
    // payment of someone else is replayed.
    const QJsonObject body = request.jsonBody();
    // The extra permission is asked for only when a type is named and the value is above 0; a
    // payment without a discount needs just "manage_pos". The test stands before the service call,
    // so a refusal leaves the order unpaid.
    const QJsonValue discountType = body.value(QStringLiteral("payment_discount_type"));
    const double discountValue = body.value(QStringLiteral("payment_discount_value")).toDouble();
    if (discountType.isString() && !discountType.toString().trimmed().isEmpty() && discountValue > 0
        && !context.can(ManagePayments))
        throw ApiError(ApiError::Kind::Forbidden, QStringLiteral("You do not have permission to give a manual discount"));
    const OrderService::Payment payment = m_service.completePayment(context, request.pathId(QStringLiteral("id")), body);
    return ApiReply::ok(QJsonObject{{QStringLiteral("order"), m_service.toJson(payment.order)},
                                    {QStringLiteral("change"), payment.change}},
                        QStringLiteral("Payment completed"));
}

ApiReply OrderController::createSplits(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(OrderUsePos);
    const qint64 orderId = request.pathId(QStringLiteral("id"));
    // The result of the call is not used: the order is loaded afresh afterwards, and only its
    // "bill_splits" are answered.
    m_service.createSplits(context, orderId, request.jsonBody());
    // The splits as the order now holds them, each line with its order item.
    const QJsonObject order = m_service.toJson(m_service.load(context, orderId));
    return ApiReply::ok(order.value(QStringLiteral("bill_splits")), QStringLiteral("Bill split created"));
}

ApiReply OrderController::paySplit(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(OrderUsePos);
    const OrderService::SplitPayment paid = m_service.paySplit(context, request.pathId(QStringLiteral("id")),
                                                               request.pathId(QStringLiteral("splitId")), request.jsonBody());
    // The order is turned into JSON once and serves twice, as the "order" of the reply and as the
    // source of its "split".
    const QJsonObject order = m_service.toJson(paid.order);
    QJsonObject split;
    for (const QJsonValue &value : order.value(QStringLiteral("bill_splits")).toArray()) {
        // Picks the paid split by id from the order's own list, so both parts of the reply show it
        // in the same form. If no id matched, "split" would be an empty object.
        if (value.toObject().value(QStringLiteral("id")).toInteger() == paid.split.id)
            split = value.toObject();
    }
    return ApiReply::ok(QJsonObject{{QStringLiteral("split"), split},
                                    {QStringLiteral("order"), order},
                                    {QStringLiteral("change"), paid.change}},
                        QStringLiteral("Split paid"));
}

// Only the order as it stands after the move is answered, in the same JSON form as show() gives.
ApiReply OrderController::transfer(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(OrderUsePos);
    const OrderService::Transfer moved = m_service.transfer(context, request.pathId(QStringLiteral("id")), request.jsonBody());
    return ApiReply::ok(m_service.toJson(moved.order), QStringLiteral("Order transferred"));
}

} // namespace brivanta::server
