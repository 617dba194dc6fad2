/*
 * Reads reservations and their counts per status from decoded JSON objects. The id is the one
 * field read as required; the others get a fallback or stay unset.
 */
#include "features/crm/models/reservation_models.h"

using namespace Qt::StringLiterals;

namespace brivanta {

Reservation Reservation::fromJson(const JsonMap &json)
{
    Reservation reservation;
    reservation.id = Json::requireInt(json, u"id");
    reservation.customerName = Json::optionalString(json, u"customer_name").value_or(QString());
    reservation.phone = Json::optionalString(json, u"phone").value_or(QString());
    reservation.email = Json::optionalString(json, u"email");
    // A reservation without a party size counts as one guest, not zero.
    reservation.partySize = Json::optionalInt(json, u"party_size").value_or(1);
    reservation.date = Json::optionalString(json, u"date").value_or(QString());
    reservation.time = Json::optionalString(json, u"time").value_or(QString());
    reservation.tableId = Json::optionalInt(json, u"table_id");
    // Read as a raw value and converted by textOf, unlike the text fields around it; when missing
    // or null, tableNumber is left untouched.
    const JsonValue table = json.value(u"table_number"_s);
    if (!Json::isAbsentOrNull(table))
        reservation.tableNumber = Json::textOf(table);
    // A missing status counts as pending.
    reservation.status = Json::optionalString(json, u"status").value_or(ReservationStatuses::pending);
    reservation.notes = Json::optionalString(json, u"notes");
    reservation.createdAt = Json::optionalString(json, u"created_at");
    return reservation;
}

ReservationStats ReservationStats::fromJson(const JsonMap &json)
{
    ReservationStats stats;
    // The counts get no fallback, so a missing one stays distinct from a real 0.
    stats.total = Json::optionalInt(json, u"total");
    stats.pending = Json::optionalInt(json, u"pending");
    stats.confirmed = Json::optionalInt(json, u"confirmed");
    stats.seated = Json::optionalInt(json, u"seated");
    stats.completed = Json::optionalInt(json, u"completed");
    stats.cancelled = Json::optionalInt(json, u"cancelled");
    return stats;
}

} // namespace brivanta
