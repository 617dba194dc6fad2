/*
 * Takes waiter calls from guests and lets staff list, count and answer them. A guest's call comes
 * in through raise(), which has no user context and takes tenant and branch from the scanned code;
 * the staff handlers take both from the request context and need a permission. A call moves from
 * active to acknowledged to completed, and each handler checks the current status before it
 * writes. Times come from the injected clock m_now, and waiterCallJson() gives single calls and
 * lists the same form.
 */
#include "server/controllers/waiter_call_controller.h"

#include <QJsonArray>

#include "server/http/api_error.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/qr_code_repository.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

const QString WaiterCallPermission = QStringLiteral("manage_qr_codes");
const QString Active = QStringLiteral("active");
const QString Acknowledged = QStringLiteral("acknowledged");
const QString Completed = QStringLiteral("completed");
constexpr qsizetype MaxGuestText = 200;

// Cleans an optional text typed by a guest. Text is trimmed before it is cut, so leading blanks do
// not use up the 200 characters; 250 characters are shortened to 200 instead of being refused. A
// text of blanks counts as not given.
std::optional<QString> guestText(const RequestFields &fields, const QString &name)
{
    auto value = fields.text(name, RequestFields::LongestText);
    if (value) {
        *value = value->trimmed().left(MaxGuestText);
        if (value->isEmpty())
            value.reset();
    }
    return value;
}

} // namespace

QJsonObject waiterCallJson(const WaiterCallRecord &call, const QDateTime &now)
{
    const QDateTime raised = QDateTime::fromString(call.createdAt, Qt::ISODateWithMs);
    // The wait ends at the acknowledgement, so it stops growing once staff have answered; until
    // then it is measured up to the given time.
    const QDateTime answered = call.acknowledgedAt ? QDateTime::fromString(*call.acknowledgedAt, Qt::ISODateWithMs) : now;
    QJsonValue waitTime;
    // Whole minutes are cut off, not rounded: 12:00:00 to 12:04:59 is 299 seconds and gives 4. An
    // end before the start, as after a clock change, gives 0, and a timestamp that cannot be read
    // leaves the value null.
    if (raised.isValid() && answered.isValid())
        waitTime = qMax<qint64>(0, raised.secsTo(answered) / 60);
    return {{"id", call.id},
            {"table_number", call.tableNumber},
            {"customer_name", nullable(call.customerName)},
            {"notes", nullable(call.notes)},
            {"status", call.status},
            {"acknowledged_by", nullable(call.acknowledgedBy)},
            {"acknowledged_at", nullable(call.acknowledgedAt)},
            {"completed_at", nullable(call.completedAt)},
            {"wait_time", waitTime},
            {"created_at", call.createdAt}};
}

void WaiterCallController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/waiter-calls"),
               [this](const ApiRequest &, const RequestContext &context) { return list(context); });
    router.add("GET", QStringLiteral("/api/waiter-calls-stats"),
               [this](const ApiRequest &, const RequestContext &context) { return stats(context); });
    router.add("PATCH", QStringLiteral("/api/waiter-calls/{id}/acknowledge"),
               [this](const ApiRequest &request, const RequestContext &context) { return acknowledge(request, context); });
    router.add("PATCH", QStringLiteral("/api/waiter-calls/{id}/complete"),
               [this](const ApiRequest &request, const RequestContext &context) { return complete(request, context); });
    // The single public route here: the uuid in the path stands in for a login, so raise() is not
    // given the context.
    router.add("POST", QStringLiteral("/api/guest/qr-codes/{uuid}/waiter-call"),
               [this](const ApiRequest &request, const RequestContext &) { return raise(request); }, Access::Public);
}

ApiReply WaiterCallController::list(const RequestContext &context) const
{
    context.requirePermission(WaiterCallPermission);
    // Taken once, so that the cutoff and the waiting time of every row refer to the same moment.
    const QDateTime now = m_now();
    QJsonArray rows;
    // The cutoff is 24 * 3600 = 86400 seconds before now; stats() uses the same span, so list and
    // figures cover the same period.
    for (const WaiterCallRecord &call : m_codes.calls(context.requireTenant(), context.requireBranch(), now.addSecs(-ListedHours.count() * 3600)))
        rows.append(waiterCallJson(call, now));
    return ApiReply::ok(rows);
}

ApiReply WaiterCallController::stats(const RequestContext &context) const
{
    context.requirePermission(WaiterCallPermission);
    const WaiterCallFigures f = m_codes.figures(context.requireTenant(), context.requireBranch(),
                                                m_now().addSecs(-ListedHours.count() * 3600));
    // Without an average the answer carries 0 instead of null, so clients always get a number; 0
    // can therefore also mean that there was nothing to average.
    return ApiReply::ok(QJsonObject{{"total_calls", f.total},
                                    {"pending_calls", f.pending},
                                    {"acknowledged_calls", f.acknowledged},
                                    {"completed_calls", f.completed},
                                    {"average_response_time", f.averageResponseMinutes ? QJsonValue(*f.averageResponseMinutes) : QJsonValue(0)}});
}

// Shared entry of both status changes: it checks the permission, then looks the call up within the
// caller's tenant and branch. The repository writes that follow pass just the call's id, so they
// depend on this lookup for their scope.
WaiterCallRecord WaiterCallController::requireCall(const ApiRequest &request, const RequestContext &context) const
{
    context.requirePermission(WaiterCallPermission);
    const auto call = m_codes.call(context.requireTenant(), context.requireBranch(), request.pathId(QStringLiteral("id")));
    if (!call)
        throw ApiError::invalidField(QStringLiteral("id"), QStringLiteral("The selected waiter call is invalid."));
    return *call;
}

ApiReply WaiterCallController::acknowledge(const ApiRequest &request, const RequestContext &context)
{
    const WaiterCallRecord call = requireCall(request, context);
    if (call.status == Completed)
        throw ApiError::invalidField(QStringLiteral("status"), QStringLiteral("The waiter call is already completed."));
    // Writing is limited to an active call, so a repeated request keeps the first name and time of
    // the acknowledgement and still succeeds.
    if (call.status == Active)
        m_codes.acknowledgeCall(call.id, context.name, m_now());
    // Read again because the record fetched above still has the old status and lacks the new name
    // and time.
    const auto stored = m_codes.call(context.requireTenant(), context.requireBranch(), call.id);
    return ApiReply::ok(waiterCallJson(*stored, m_now()), QStringLiteral("Waiter call acknowledged"));
}

ApiReply WaiterCallController::complete(const ApiRequest &request, const RequestContext &context)
{
    const WaiterCallRecord call = requireCall(request, context);
    // Completing cannot skip the acknowledgement. A call that is already completed passes this
    // check and the next one without a write, and is answered as a success.
    if (call.status == Active)
        throw ApiError::invalidField(QStringLiteral("status"), QStringLiteral("The waiter call must be acknowledged first."));
    if (call.status == Acknowledged)
        m_codes.completeCall(call.id, m_now());
    const auto stored = m_codes.call(context.requireTenant(), context.requireBranch(), call.id);
    return ApiReply::ok(waiterCallJson(*stored, m_now()), QStringLiteral("Waiter call completed"));
}

ApiReply WaiterCallController::raise(const ApiRequest &request)
{
    const auto code = m_codes.codeByUuid(request.pathParams.value(QStringLiteral("uuid")));
    // An unknown code and a switched-off one get the same answer, so a guest cannot tell them
    // apart.
    if (!code || !code->active)
        throw ApiError::notFound(QStringLiteral("QR code"));
    const QDateTime now = m_now();
    // Just the latest call of the code matters. While it is active, the guest gets that call back
    // as a success and no second one is created; once it was answered, the time window below still
    // applies.
    if (const auto last = m_codes.latestCallOf(code->id)) {
        // One open call per table is enough for the staff; a guest who taps again sees it.
        if (last->status == Active)
            return ApiReply::ok(waiterCallJson(*last, now), QStringLiteral("A waiter has already been called."));
        const QDateTime raised = QDateTime::fromString(last->createdAt, Qt::ISODateWithMs);
        // Counted from when the last call was raised, not from when it was answered: after a call
        // at 10:00:00, a new one at 10:00:45 is refused and one at 10:01:00 is accepted. An
        // unreadable timestamp does not block the guest.
        if (raised.isValid() && raised.secsTo(now) < GuestCallWindow.count())
            throw ApiError(ApiError::Kind::Validation, QStringLiteral("Please wait a moment before calling the waiter again."));
    }
    const RequestFields fields(request);
    const qint64 id = m_codes.createCall(*code, guestText(fields, QStringLiteral("customer_name")),
                                         guestText(fields, QStringLiteral("notes")), now);
    // Tenant and branch come from the code, as there is no signed-in user to supply them. Passing
    // the same time as for the creation makes the new call start with a wait of 0.
    return ApiReply::created(waiterCallJson(*m_codes.call(code->tenantId, code->branchId, id), now),
                             QStringLiteral("The waiter has been called."));
}

} // namespace brivanta::server
