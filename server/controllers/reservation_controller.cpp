/*
 * Serves a branch's reservations over HTTP. Each handler demands the permission first, takes
 * tenant and branch from the request context, then goes through the guest repository and answers
 * with JSON. Create and update share one routine that checks the sent fields and writes them onto
 * a record in memory, so a refused field throws before anything is stored. Update and status
 * change first load the row within the caller's tenant and branch, and the two reads share one
 * rule for picking the day.
 */
#include "server/controllers/reservation_controller.h"

#include <QDate>
#include <QJsonArray>
#include <QRegularExpression>

#include "server/http/api_error.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/branch_repository.h"
#include "server/store/guest_repository.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

const QString ManageReservations = QStringLiteral("manage_reservations");
// Used both to parse and to print, so a day taken from a request and a day taken from the clock
// reach the repository in the same form.
const QString DayFormat = QStringLiteral("yyyy-MM-dd");
constexpr qsizetype ReservationLongestText = 255;
constexpr qsizetype LongestNotes = 2000;
constexpr qint64 LargestParty = 1000;

// Parses the text and prints the parsed day back. A day that does not exist, such as 30 February,
// gives none, and so does an empty text, which lets callers pass a missing value straight in.
std::optional<QString> validDay(const QString &text)
{
    const QDate day = QDate::fromString(text, DayFormat);
    return day.isValid() ? std::optional(day.toString(DayFormat)) : std::nullopt;
}

//! "HH:mm" of a 24-hour time given as "HH:mm" or "HH:mm:ss".
std::optional<QString> validTime(const QString &text)
{
    // Two digits are needed for the hour, so "7:30" fails, as does "24:00". Being static, the
    // pattern is built once and shared by later calls.
    static const QRegularExpression pattern(QStringLiteral("^([01]\\d|2[0-3]):([0-5]\\d)(:[0-5]\\d)?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Only the hour and minute groups are joined, so "19:05:30" and "19:05" both become "19:05".
    return match.captured(1) + QLatin1Char(':') + match.captured(2);
}

// The name is the key looked up and reported, the label only the wording: a missing
// "customer_name" is reported under that key as "The customer name field is required."
QString checkedText(const RequestFields &fields, const QString &name, const QString &label, qsizetype longest = ReservationLongestText)
{
    const auto text = fields.text(name, longest);
    if (!text)
        throw ApiError::invalidField(name, QStringLiteral("The %1 field is required.").arg(label));
    return *text;
}

//! Writes the fields that were sent over the reservation; a new one needs them all
//! but e-mail and notes. A blank e-mail or notes clears it.
void applyReservationFields(const RequestFields &fields, ReservationRecord &reservation, bool creating)
{
    // On create the block is entered even when the field is absent, so the missing value reaches
    // the check and is refused. On update an absent field is skipped and the loaded value stays,
    // but one sent without usable text is still refused.
    if (creating || fields.has(QStringLiteral("customer_name")))
        reservation.customerName = checkedText(fields, QStringLiteral("customer_name"), QStringLiteral("customer name"));
    if (creating || fields.has(QStringLiteral("phone")))
        reservation.phone = checkedText(fields, QStringLiteral("phone"), QStringLiteral("phone"));
    if (fields.has(QStringLiteral("email"))) {
        // The optional is assigned as it comes, so a field sent without text empties the address.
        // Assigning before the check does no harm: the record is the handler's own, and a throw
        // discards it before it is stored.
        reservation.email = fields.text(QStringLiteral("email"), ReservationLongestText);
        if (reservation.email && !reservation.email->contains(u'@'))
            throw ApiError::invalidField(QStringLiteral("email"), QStringLiteral("The email must be a valid email address."));
    }
    if (creating || fields.has(QStringLiteral("party_size"))) {
        const auto size = fields.integer(QStringLiteral("party_size"));
        if (!size)
            throw ApiError::invalidField(QStringLiteral("party_size"), QStringLiteral("The party size field is required."));
        // Both ends are accepted: 1 and 1000 pass, 0 and 1001 are refused. The message spells the
        // upper limit out, so it has to change together with LargestParty.
        if (*size < 1 || *size > LargestParty)
            throw ApiError::invalidField(QStringLiteral("party_size"), QStringLiteral("The party size must be between 1 and 1000."));
        reservation.partySize = *size;
    }
    if (creating || fields.has(QStringLiteral("date"))) {
        // A missing date becomes an empty text, which validDay turns down, so absent and malformed
        // dates share one message. The time below is handled the same way.
        const auto day = validDay(fields.text(QStringLiteral("date")).value_or(QString()));
        if (!day)
            throw ApiError::invalidField(QStringLiteral("date"), QStringLiteral("The date must be a date in the form yyyy-MM-dd."));
        reservation.date = *day;
    }
    if (creating || fields.has(QStringLiteral("time"))) {
        const auto time = validTime(fields.text(QStringLiteral("time")).value_or(QString()));
        if (!time)
            throw ApiError::invalidField(QStringLiteral("time"), QStringLiteral("The time must be a 24-hour time in the form HH:mm."));
        reservation.time = *time;
    }
    // No test for creating here: a new reservation sent without notes just keeps the record's
    // initial value.
    if (fields.has(QStringLiteral("notes")))
        reservation.notes = fields.text(QStringLiteral("notes"), LongestNotes);
}

} // namespace

// The order matters: create gives a new reservation the first entry. The spellings matter too, as
// stats looks its counts up by the same words.
const QStringList ReservationController::Statuses{QStringLiteral("Pending"),   QStringLiteral("Confirmed"), QStringLiteral("Seated"),
                                                  QStringLiteral("Completed"), QStringLiteral("Cancelled"), QStringLiteral("No-show")};

// The lambdas hold `this`, so the controller must live for as long as the router can call them.
void ReservationController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/reservations"),
               [this](const ApiRequest &request, const RequestContext &context) { return list(request, context); });
    router.add("GET", QStringLiteral("/api/reservations/stats"),
               [this](const ApiRequest &request, const RequestContext &context) { return stats(request, context); });
    router.add("POST", QStringLiteral("/api/reservations"),
               [this](const ApiRequest &request, const RequestContext &context) { return create(request, context); });
    router.add("PUT", QStringLiteral("/api/reservations/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return update(request, context); });
    router.add("PATCH", QStringLiteral("/api/reservations/{id}/status"),
               [this](const ApiRequest &request, const RequestContext &context) { return changeStatus(request, context); });
}

QString ReservationController::dayOf(const ApiRequest &request, const RequestContext &context, qint64 branchId) const
{
    const QString asked = request.queryValue(QStringLiteral("date")).value_or(QString()).trimmed();
    // A blank "date" counts as absent and falls through to the branch's today.
    if (!asked.isEmpty()) {
        const auto day = validDay(asked);
        if (!day)
            throw ApiError::invalidField(QStringLiteral("date"), QStringLiteral("The date must be a date in the form yyyy-MM-dd."));
        return *day;
    }
    // The instant is moved into the branch's zone before its day is taken. At 23:30 UTC a branch
    // three hours ahead is already at 02:30 of the next day, and that next day is the one listed.
    const QTimeZone zone = m_branches.zoneOf(branchId, context.requireTenant(), m_timeZone);
    return m_clock().toTimeZone(zone).date().toString(DayFormat);
}

// Returns a copy, which the handlers edit freely; nothing changes in the store until they pass it
// to updateReservation.
ReservationRecord ReservationController::requireReservation(const ApiRequest &request, const RequestContext &context) const
{
    const auto reservation = m_guests.reservation(context.requireTenant(), context.requireBranch(), request.pathId(QStringLiteral("id")));
    if (!reservation)
        throw ApiError::invalidField(QStringLiteral("id"), QStringLiteral("The selected reservation is invalid."));
    return *reservation;
}

ApiReply ReservationController::list(const ApiRequest &request, const RequestContext &context) const
{
    context.requirePermission(ManageReservations);
    const qint64 branchId = context.requireBranch();
    QJsonArray rows;
    // The day is worked out before the repository is called, so a malformed date is refused
    // without reading a row.
    for (const ReservationRecord &reservation : m_guests.reservations(context.requireTenant(), branchId, dayOf(request, context, branchId)))
        rows.append(reservation.toJson());
    return ApiReply::ok(rows);
}

ApiReply ReservationController::stats(const ApiRequest &request, const RequestContext &context) const
{
    context.requirePermission(ManageReservations);
    const qint64 branchId = context.requireBranch();
    const QMap<QString, qint64> counts = m_guests.statusCounts(context.requireTenant(), branchId, dayOf(request, context, branchId));
    qint64 total = 0;
    // Sums every status the repository returned, including those without a key of their own below:
    // 3 Pending, 2 Seated and 1 No-show give a total of 6.
    for (qint64 count : counts)
        total += count;
    return ApiReply::ok(QJsonObject{{QStringLiteral("total"), total},
                                    {QStringLiteral("pending"), counts.value(QStringLiteral("Pending"))},
                                    {QStringLiteral("confirmed"), counts.value(QStringLiteral("Confirmed"))},
                                    {QStringLiteral("seated"), counts.value(QStringLiteral("Seated"))},
                                    {QStringLiteral("completed"), counts.value(QStringLiteral("Completed"))},
                                    {QStringLiteral("cancelled"), counts.value(QStringLiteral("Cancelled"))}});
}

ApiReply ReservationController::create(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageReservations);
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    ReservationRecord reservation;
    applyReservationFields(RequestFields(request), reservation, true);
    // The body has no say in this: applyReservationFields does not read "status".
    reservation.status = Statuses.first();
    // One clock reading fills both stamps, so a reservation never edited has them equal.
    reservation.createdAt = reservation.updatedAt = isoUtc(m_clock());
    const qint64 id = m_guests.createReservation(tenantId, branchId, reservation);
    // Read back by the new id, so the reply shows the row as the repository holds it.
    return ApiReply::created(m_guests.reservation(tenantId, branchId, id)->toJson(), QStringLiteral("Reservation created"));
}

ApiReply ReservationController::update(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageReservations);
    ReservationRecord reservation = requireReservation(request, context);
    // Works over the loaded record, so fields that were not sent are written back with their old
    // values.
    applyReservationFields(RequestFields(request), reservation, false);
    reservation.updatedAt = isoUtc(m_clock());
    m_guests.updateReservation(reservation);
    return ApiReply::ok(reservation.toJson(), QStringLiteral("Reservation updated"));
}

ApiReply ReservationController::changeStatus(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageReservations);
    ReservationRecord reservation = requireReservation(request, context);
    const auto status = RequestFields(request).text(QStringLiteral("status"));
    // The match is exact, so "Pending" passes and "pending" does not. The present status is not
    // consulted: a Completed reservation may go back to Pending.
    if (!status || !Statuses.contains(*status))
        throw ApiError::invalidField(QStringLiteral("status"), QStringLiteral("The selected status is invalid."));
    reservation.status = *status;
    reservation.updatedAt = isoUtc(m_clock());
    m_guests.updateReservation(reservation);
    return ApiReply::ok(reservation.toJson(), QStringLiteral("Reservation status updated"));
}

} // namespace brivanta::server
