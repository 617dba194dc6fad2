/*
 * Reads and writes table bookings through a cache that holds one list per day and one copy of the
 * counts. A read gives the cache a fetch and a decoder under the day's key. A write gives
 * TrackedOfflineWrite the request together with functions that say how the stored day lists change
 * if it is queued. The selected date joins the two sides: it picks the day the providers load and
 * the stored list that edits and status changes patch.
 */
#include "features/crm/providers/reservations_service.h"

#include <algorithm>
#include <stdexcept>

#include "core/network/api_client.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/tracked_offline_write.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_provider.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString ReservationsPath = u"/reservations"_s;
const QString ReservationIdKey = u"id"_s;
const QString DateKey = u"date"_s;
const QString TimeKey = u"time"_s;

//! The refusal of a reply that is not a success: its "message" when the body
//! has one that is not empty, else the fixed text.
void requireReservationReply(const HttpResponse &response, const QString &fallback)
{
    // Only success is checked, not the body's shape, because the three writes that use this check
    // discard the reply they get back.
    if (response.isSuccess())
        return;
    const QString message = response.message().value_or(QString());
    throw UserFacingError(message.isEmpty() ? fallback : message);
}

// An absent or null payload is an empty day, and list entries that are not objects are skipped. An
// object with a field of the wrong type still fails the whole day, since Reservation::fromJson
// throws.
QList<Reservation> decodeDay(const JsonValue &payload)
{
    QList<Reservation> day;
    if (Json::isAbsentOrNull(payload))
        return day;
    if (!payload.isArray())
        throw JsonError(u"a day of reservations must be a list"_s);
    for (const JsonValue &row : payload.toArray()) {
        if (row.isMap())
            day.append(Reservation::fromJson(Json::asStringKeyedMap(row)));
    }
    return day;
}

// Unlike a day, null counts are an error here; single counts inside the object may be null.
ReservationStats decodeReservationStats(const JsonValue &payload)
{
    if (!payload.isMap())
        throw JsonError(u"reservation stats must be an object"_s);
    return ReservationStats::fromJson(Json::asStringKeyedMap(payload));
}

// Only a missing key takes the fallback. An explicit null is passed on, so a null e-mail stays
// null.
JsonValue reservationValueOr(const JsonMap &payload, const QString &key, const JsonValue &fallback)
{
    const JsonValue value = payload.value(key);
    return value.isUndefined() ? fallback : value;
}

//! The row a booking made offline shows until the backend is read again.
JsonMap optimisticRow(qint64 id, const JsonMap &payload)
{
    // The status is fixed to pending whatever the payload says, and no table keys are written, so
    // the row decodes with no table.
    JsonMap row;
    row.insert(ReservationIdKey, id);
    row.insert(u"customer_name"_s, reservationValueOr(payload, u"customer_name"_s, QString()));
    row.insert(u"phone"_s, reservationValueOr(payload, u"phone"_s, QString()));
    row.insert(u"email"_s, reservationValueOr(payload, u"email"_s, JsonValue(nullptr)));
    row.insert(u"party_size"_s, reservationValueOr(payload, u"party_size"_s, 1));
    row.insert(DateKey, reservationValueOr(payload, DateKey, QString()));
    row.insert(TimeKey, reservationValueOr(payload, TimeKey, QString()));
    row.insert(u"notes"_s, reservationValueOr(payload, u"notes"_s, JsonValue(nullptr)));
    row.insert(u"status"_s, ReservationStatuses::pending);
    return row;
}

//! A booking's time as the backend keeps and sorts it: "HH:mm", without the
//! seconds it may have been sent with.
QString bookedTime(const JsonValue &time)
{
    // "19:30:00" becomes "19:30". With two-digit hours, comparing these texts gives the order of
    // the clock, which the insertions below depend on.
    return time.toString().trimmed().left(5);
}

// Keys missing from the changes keep their old value; a null in the changes overwrites it, which
// is how an edit clears notes or an e-mail.
JsonMap mergedRow(JsonMap row, const JsonMap &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// An id stored as text never matches, even when its digits are the same.
bool hasId(const JsonMap &row, const QList<qint64> &ids)
{
    const JsonValue value = row.value(ReservationIdKey);
    return value.isInteger() && ids.contains(value.toInteger());
}

//! The booking rows of a stored day; a copy that is not a list has none.
QList<JsonMap> bookingsOf(const JsonValue &stored)
{
    return stored.isArray() ? StoredRows::decodeMapList(stored) : QList<JsonMap>();
}

JsonValue asStoredDay(const QList<JsonMap> &rows)
{
    return JsonValue(StoredRows::toJsonList(rows));
}

//! An edit of a booking as the stored days show it: written over the row in
//! the new day's list. One that moves the booking takes it out of the day the
//! screen shows and into the new day, in time order as the backend lists it.
//! A day without a stored list stays without one (it is not stored empty).
//! Writes the changes over the booking in a day's stored list; a day without
//! a stored list stays without one.
StoredListPatch mergeIntoDay(const QString &dayKey, QList<qint64> ids, JsonMap changes)
{
    StoredListPatch patch = StoredListPatches::mergeIntoRows(dayKey, std::move(ids), std::move(changes));
    // Keeps the matching as strict as hasId, so edits and status changes find the same rows.
    patch.integerIdsOnly = true;
    patch.onlyWhenStored = true;
    return patch;
}

// Builds up to two patches that must run in this order: the first takes the booking out of the
// shown day and keeps the merged row, the second puts that row into the new day. When the day does
// not change, only the second is made and it writes over the row in place.
QList<StoredListPatch> editedInDays(const QString &shownDay, const QString &newDay, const QList<qint64> &ids, const JsonMap &changes)
{
    // Shared by both patches, which run after this function has returned, so it lives on the heap.
    // It stays empty when the shown day has no stored list or does not hold the booking; the
    // second patch then has no row to insert.
    auto moved = std::make_shared<std::optional<JsonMap>>();
    QList<StoredListPatch> patches;
    if (newDay != shownDay) {
        StoredListPatch leave;
        leave.resourceKey = ReservationsService::resourceKeyFor(shownDay);
        leave.onlyWhenStored = true;
        leave.change = [ids, changes, moved](const JsonValue &stored, const QString &) {
            QList<JsonMap> rows = bookingsOf(stored);
            const auto it = std::find_if(rows.begin(), rows.end(), [&ids](const JsonMap &row) { return hasId(row, ids); });
            if (it != rows.end()) {
                *moved = mergedRow(*it, changes);
                // Erased only after the merged copy is taken, since erasing invalidates the
                // iterator.
                rows.erase(it);
            }
            return asStoredDay(rows);
        };
        patches.append(leave);
    }
    StoredListPatch arrive;
    arrive.resourceKey = ReservationsService::resourceKeyFor(newDay);
    arrive.onlyWhenStored = true;
    arrive.change = [ids, changes, moved](const JsonValue &stored, const QString &) {
        QList<JsonMap> rows = bookingsOf(stored);
        // A booking already in the new day's list is rewritten where it stands, and the flag
        // prevents a second copy of it from being inserted.
        bool found = false;
        for (JsonMap &row : rows) {
            if (hasId(row, ids)) {
                row = mergedRow(row, changes);
                found = true;
            }
        }
        if (!found && *moved) {
            const QString time = bookedTime((*moved)->value(TimeKey));
            // The strict comparison stops at the first later booking, so equal times keep the
            // newcomer last: 19:00 moved into 18:00, 19:00, 20:00 lands at index 2. With no later
            // booking it goes to the end.
            const auto at = std::find_if(rows.begin(), rows.end(), [&time](const JsonMap &row) { return time < bookedTime(row.value(TimeKey)); });
            rows.insert(at, **moved);
        }
        return asStoredDay(rows);
    };
    patches.append(arrive);
    return patches;
}

//! The payload without marker keys: what the backend is sent.
JsonMap withoutMarkers(JsonMap payload)
{
    // The temporary id is for local bookkeeping only and must not reach the request body.
    payload.remove(OfflineMarkers::tempId);
    return payload;
}

} // namespace

QString reservationDayOf(const QDateTime &when)
{
    // Converting to local time first matters near midnight, when a UTC value can fall on a
    // different calendar day. The ISO text is then cut at its "T".
    return when.toLocalTime().toString(Qt::ISODate).section(u'T', 0, 0);
}

const Provider<std::shared_ptr<ReservationsService>> reservationsServiceProvider{
    "reservationsServiceProvider",
    [](Ref &ref) { return std::make_shared<ReservationsService>(ref.container(), ref.watch(ApiClient::provider)); }};

const StateProvider<QDateTime> selectedReservationDateProvider{"selectedReservationDateProvider",
                                                               [](Ref &) { return QDateTime::currentDateTime(); }};

namespace {

QCoro::Task<QList<Reservation>> loadReservations(Ref ref)
{
    // The value is not used; watching it makes a branch switch load the day again, although the
    // day's key does not name the branch.
    ref.watch(currentBranchIdProvider);
    const QString day = reservationDayOf(ref.watch(selectedReservationDateProvider));
    auto service = ref.watch(reservationsServiceProvider);
    QCoro::Task<QList<Reservation>> reading = service->getReservations(day);
    co_return co_await std::move(reading);
}

QCoro::Task<ReservationStats> loadReservationStats(Ref ref)
{
    ref.watch(currentBranchIdProvider);
    auto service = ref.watch(reservationsServiceProvider);
    QCoro::Task<ReservationStats> reading = service->getStats();
    co_return co_await std::move(reading);
}

} // namespace

const FutureProvider<QList<Reservation>> reservationsProvider{"reservationsProvider", loadReservations, Keep::WhileWatched};
const FutureProvider<ReservationStats> reservationStatsProvider{"reservationStatsProvider", loadReservationStats, Keep::WhileWatched};

ReservationsService::ReservationsService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

const QString ReservationsService::statsKey = u"reservation_stats"_s;

QString ReservationsService::selectedDayKey() const
{
    return resourceKeyFor(selectedDay());
}

// readReservationsAgain in the registration code takes the day back out from between the
// underscores, so this layout and that parsing must change together.
QString ReservationsService::resourceKeyFor(const std::optional<QString> &date)
{
    return u"reservations_"_s + date.value_or(u"all"_s) + u"_all"_s;
}

QString ReservationsService::selectedDay() const
{
    // Read rather than watched: the callers want the date as it is at the moment of the call.
    return reservationDayOf(m_container.read(selectedReservationDateProvider));
}

QCoro::Task<JsonValue> ReservationsService::fetchDay(QString date)
{
    // A copy of the pointer in the coroutine's frame keeps the client alive until the reply
    // arrives, independently of the service.
    auto api = m_api;
    QCoro::Task<HttpResponse> reading = api->get(ReservationsPath, QueryParams{{DateKey, date}});
    const HttpResponse response = co_await std::move(reading);
    // Reads fail with a fixed text and ignore the reply's "message", whereas writes prefer it.
    if (!response.isSuccess())
        throw std::runtime_error("Failed to load reservations");
    const JsonValue data = response.data();
    // Two shapes are accepted: the list itself, or an object with the list under "data". In the
    // object a missing or null "data" means an empty day; anything else, a null reply included, is
    // an error rather than a day without bookings.
    if (data.isArray())
        co_return data;
    if (data.isMap()) {
        const JsonValue inner = data.toMap().value(u"data"_s);
        if (inner.isUndefined() || inner.isNull())
            co_return JsonValue(JsonList());
        if (inner.isArray())
            co_return inner;
    }
    throw JsonError(u"the reservations reply is not a list"_s);
}

QCoro::Task<JsonValue> ReservationsService::fetchStats()
{
    auto api = m_api;
    QCoro::Task<HttpResponse> reading = api->get(u"/reservations/stats"_s);
    const HttpResponse response = co_await std::move(reading);
    if (!response.isSuccess())
        throw std::runtime_error("Failed to load reservation stats");
    // Returned unchecked, because decodeReservationStats rejects whatever is not an object.
    co_return response.data();
}

QCoro::Task<QList<Reservation>> ReservationsService::getReservations(QString date)
{
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    std::function<QList<Reservation>(const JsonValue &)> decode = &decodeDay;
    // The date is captured by value, but the service only as this, so callers must hold the
    // service until the read ends.
    std::function<QCoro::Task<JsonValue>()> fetch = [this, date]() { return fetchDay(date); };
    const QString key = resourceKeyFor(date);
    co_return co_await cache->readThrough<QList<Reservation>>(decode, fetch, key);
}

QCoro::Task<ReservationStats> ReservationsService::getStats()
{
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    std::function<ReservationStats(const JsonValue &)> decode = &decodeReservationStats;
    std::function<QCoro::Task<JsonValue>()> fetch = [this]() { return fetchStats(); };
    const QString key = statsKey;
    co_return co_await cache->readThrough<ReservationStats>(decode, fetch, key);
}

namespace {

// The three writes share one check, so they differ only in the day whose list they touch and in
// the failure text.
TrackedOfflineWrite::Route reservationRoute(const QString &dayKey, const QString &failureMessage)
{
    return TrackedOfflineWrite::Route{.list = {dayKey, true}, .failureMessage = failureMessage, .check = requireReservationReply};
}

} // namespace

QCoro::Task<> ReservationsService::createReservation(JsonMap payload)
{
    // A payload whose date is missing or not a string is filed under "reservations_all_all"
    // instead of a day's list.
    const std::optional<QString> day = payload.value(DateKey).isString() ? std::optional(payload.value(DateKey).toString()) : std::nullopt;
    const QString key = resourceKeyFor(day);
    // The temporary id travels with the queued booking, so later edits and
    // status changes reach the booking the backend creates.
    const auto shown = [key](qint64 temporaryId, const JsonMap &sent) {
        // The predicate marks the first stored booking with a later time as the one to stand
        // behind the new row, so a 19:00 booking follows those already at 19:00.
        const QString time = bookedTime(sent.value(TimeKey));
        return QList<StoredListPatch>{StoredListPatches::insertOptimistic(
            key, optimisticRow(temporaryId, sent), [time](const JsonMap &stored) { return time < bookedTime(stored.value(TimeKey)); })};
    };
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<TrackedOfflineWrite::Created> creating = writer.createRow(
        m_api.get(), reservationRoute(key, u"Failed to create reservation"_s), ReservationsPath, withoutMarkers(payload), shown);
    co_await std::move(creating);
}

QCoro::Task<> ReservationsService::updateReservation(qint64 id, JsonMap payload)
{
    // Taken before the request is awaited, so picking another day meanwhile does not change which
    // lists are patched.
    const QString shownDay = selectedDay();
    // Without a date in the payload the booking counts as staying on the selected day. This must
    // be read before the payload is moved into the edit below.
    const QString newDay = payload.value(DateKey).isString() ? payload.value(DateKey).toString() : shownDay;
    TrackedOfflineWrite::RowEdit edit;
    edit.body = std::move(payload);
    // A booking whose create waits unsent is made as it now reads.
    edit.fold = [](const JsonMap &queued, const JsonMap &changes) { return mergedRow(queued, changes); };
    // While the create is still queued, the stored row carries only its temporary id, so that is
    // the one id looked for.
    edit.shownInQueuedCreate = [shownDay, newDay](qint64 temporaryId, const JsonMap &changes) {
        return editedInDays(shownDay, newDay, {temporaryId}, changes);
    };
    // Here the ids come from the write target, which can name more than one id for the same
    // booking.
    edit.shownWhenQueued = [shownDay, newDay](const TrackedOfflineWrite::WriteTarget &target, const JsonMap &changes) {
        return editedInDays(shownDay, newDay, target.rowIds, changes);
    };
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<std::optional<HttpResponse>> updating = writer.updateRow(
        m_api.get(), reservationRoute(resourceKeyFor(newDay), u"Failed to update reservation"_s), ReservationsPath, id, std::move(edit));
    co_await std::move(updating);
}

QCoro::Task<> ReservationsService::updateStatus(qint64 id, QString status)
{
    // The payload carries no date, so the booking is taken to be on the selected day; if that
    // day's stored list lacks it, no row there changes.
    const QString key = resourceKeyFor(selectedDay());
    TrackedOfflineWrite::RowEdit edit;
    edit.body.insert(u"status"_s, status);
    edit.method = u"PATCH"_s;
    edit.pathSuffix = u"/status"_s;
    // No fold: a booking made offline is created as it was booked, and the
    // status change follows it to the backend's booking.
    edit.shownWhenQueued = [key](const TrackedOfflineWrite::WriteTarget &target, const JsonMap &changes) {
        return QList<StoredListPatch>{mergeIntoDay(key, target.rowIds, changes)};
    };
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<std::optional<HttpResponse>> updating =
        writer.updateRow(m_api.get(), reservationRoute(key, u"Failed to update status"_s), ReservationsPath, id, std::move(edit));
    co_await std::move(updating);
}

} // namespace brivanta
