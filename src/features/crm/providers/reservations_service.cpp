#include "features/crm/providers/reservations_service.h"

#include <algorithm>
#include <stdexcept>

#include "core/network/api_client.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/admin/providers/branches_provider.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString ReservationsPath = u"/reservations"_s;
const QString StatsKey = u"reservation_stats"_s;
const QString ReservationIdKey = u"id"_s;
const QString DateKey = u"date"_s;
const QString TimeKey = u"time"_s;

[[noreturn]] void refuse(const HttpResponse &response, const QString &fallback)
{
    const QString message = response.message().value_or(QString());
    throw std::runtime_error((message.isEmpty() ? fallback : message).toStdString());
}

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

ReservationStats decodeStats(const JsonValue &payload)
{
    if (!payload.isMap())
        throw JsonError(u"reservation stats must be an object"_s);
    return ReservationStats::fromJson(Json::asStringKeyedMap(payload));
}

JsonValue valueOr(const JsonMap &payload, const QString &key, const JsonValue &fallback)
{
    const JsonValue value = payload.value(key);
    return value.isUndefined() ? fallback : value;
}

//! The row a booking made offline shows until the backend is read again.
JsonMap optimisticRow(qint64 id, const JsonMap &payload, const QString &localUuid)
{
    JsonMap row;
    row.insert(ReservationIdKey, id);
    row.insert(u"customer_name"_s, valueOr(payload, u"customer_name"_s, QString()));
    row.insert(u"phone"_s, valueOr(payload, u"phone"_s, QString()));
    row.insert(u"email"_s, valueOr(payload, u"email"_s, JsonValue(nullptr)));
    row.insert(u"party_size"_s, valueOr(payload, u"party_size"_s, 1));
    row.insert(DateKey, valueOr(payload, DateKey, QString()));
    row.insert(TimeKey, valueOr(payload, TimeKey, QString()));
    row.insert(u"notes"_s, valueOr(payload, u"notes"_s, JsonValue(nullptr)));
    row.insert(u"status"_s, ReservationStatuses::pending);
    row.insert(OfflineMarkers::localUuid, localUuid);
    return row;
}

JsonMap mergedRow(JsonMap row, const JsonMap &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

bool hasId(const JsonMap &row, qint64 id)
{
    const JsonValue value = row.value(ReservationIdKey);
    return value.isInteger() && value.toInteger() == id;
}

//! The payload without marker keys: what the backend is sent.
JsonMap withoutMarkers(JsonMap payload)
{
    payload.remove(OfflineMarkers::tempId);
    return payload;
}

} // namespace

QString reservationDayOf(const QDateTime &when)
{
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
    ref.watch(currentBranchProvider);
    const QString day = reservationDayOf(ref.watch(selectedReservationDateProvider));
    auto service = ref.watch(reservationsServiceProvider);
    QCoro::Task<QList<Reservation>> reading = service->getReservations(day);
    co_return co_await std::move(reading);
}

QCoro::Task<ReservationStats> loadReservationStats(Ref ref)
{
    ref.watch(currentBranchProvider);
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

QString ReservationsService::resourceKeyFor(const std::optional<QString> &date)
{
    return u"reservations_"_s + date.value_or(u"all"_s) + u"_all"_s;
}

QString ReservationsService::selectedDay() const
{
    return reservationDayOf(m_container.read(selectedReservationDateProvider));
}

QCoro::Task<JsonValue> ReservationsService::fetchDay(QString date)
{
    auto api = m_api;
    QCoro::Task<HttpResponse> reading = api->get(ReservationsPath, QueryParams{{DateKey, date}});
    const HttpResponse response = co_await std::move(reading);
    if (!response.isSuccess())
        throw std::runtime_error("Failed to load reservations");
    const JsonValue data = response.data();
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
    co_return response.data();
}

QCoro::Task<QList<Reservation>> ReservationsService::getReservations(QString date)
{
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    std::function<QList<Reservation>(const JsonValue &)> decode = &decodeDay;
    std::function<QCoro::Task<JsonValue>()> fetch = [this, date]() { return fetchDay(date); };
    const QString key = resourceKeyFor(date);
    co_return co_await cache->readThrough<QList<Reservation>>(decode, fetch, key);
}

QCoro::Task<ReservationStats> ReservationsService::getStats()
{
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    std::function<ReservationStats(const JsonValue &)> decode = &decodeStats;
    std::function<QCoro::Task<JsonValue>()> fetch = [this]() { return fetchStats(); };
    const QString key = StatsKey;
    co_return co_await cache->readThrough<ReservationStats>(decode, fetch, key);
}

namespace {

//! Sends a reservation write. Answers false when the backend accepted it, true
//! when it failed for lack of a network and must be queued; refusals and other
//! failures are thrown.
QCoro::Task<bool> sendWrite(std::shared_ptr<ApiClient> api, QByteArray method, QString path, JsonMap body, QString fallback)
{
    try {
        QCoro::Task<HttpResponse> sending = method == "POST"  ? api->post(path, JsonValue(body))
                                            : method == "PUT" ? api->put(path, JsonValue(body))
                                                              : api->patch(path, JsonValue(body));
        const HttpResponse response = co_await std::move(sending);
        if (!response.isSuccess())
            refuse(response, fallback);
        co_return false;
    } catch (const HttpFailure &failure) {
        if (!shouldQueueOfflineMutation(failure))
            throw;
    }
    co_return true;
}

} // namespace

QCoro::Task<> ReservationsService::createReservation(JsonMap payload)
{
    QCoro::Task<bool> sending = sendWrite(m_api, "POST", ReservationsPath, withoutMarkers(payload), u"Failed to create reservation"_s);
    if (!co_await std::move(sending))
        co_return;
    const std::optional<QString> day = payload.value(DateKey).isString() ? std::optional(payload.value(DateKey).toString()) : std::nullopt;
    const QString key = resourceKeyFor(day);
    // The temporary id travels with the queued booking, so later edits and
    // status changes queued against it reach the booking the backend creates.
    const qint64 temporaryId = nextOfflineEntityId();
    JsonMap queued = withoutMarkers(payload);
    queued.insert(OfflineMarkers::tempId, temporaryId);
    const QString localUuid = m_container.read(offlineMutationQueueServiceProvider)->queueMutation(u"POST"_s, ReservationsPath, key, queued);
    const JsonMap row = optimisticRow(temporaryId, payload, localUuid);
    m_container.read(offlineResourceCacheServiceProvider)->mutateCachedMapList(
        [row](QList<JsonMap> rows) {
            rows.prepend(row);
            return rows;
        },
        key);
}

QCoro::Task<> ReservationsService::updateReservation(qint64 id, JsonMap payload)
{
    const QString path = ReservationsPath + u'/' + QString::number(id);
    QCoro::Task<bool> sending = sendWrite(m_api, "PUT", path, payload, u"Failed to update reservation"_s);
    if (!co_await std::move(sending))
        co_return;
    const QString shownDay = selectedDay();
    const QString newDay = payload.value(DateKey).isString() ? payload.value(DateKey).toString() : shownDay;
    const QString key = resourceKeyFor(newDay);
    m_container.read(offlineMutationQueueServiceProvider)->queueMutation(u"PUT"_s, path, key, payload);

    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    const auto stored = [&cache](const QString &dayKey) {
        return cache->getCachedResource<bool>([](const JsonValue &value) { return value.isArray(); }, dayKey).value_or(false);
    };
    // A move takes the row out of the day the screen shows it on.
    std::optional<JsonMap> moved;
    const QString shownKey = resourceKeyFor(shownDay);
    if (newDay != shownDay && stored(shownKey)) {
        QList<JsonMap> rows = cache->getCachedMapList(shownKey);
        const auto it = std::find_if(rows.begin(), rows.end(), [id](const JsonMap &row) { return hasId(row, id); });
        if (it != rows.end()) {
            moved = mergedRow(*it, payload);
            rows.erase(it);
            cache->mutateCachedMapList([rows](QList<JsonMap>) { return rows; }, shownKey);
        }
    }
    if (!stored(key))
        co_return;
    cache->mutateCachedMapList(
        [id, payload, moved](QList<JsonMap> rows) {
            bool found = false;
            for (JsonMap &row : rows) {
                if (hasId(row, id)) {
                    row = mergedRow(row, payload);
                    found = true;
                }
            }
            if (!found && moved) {
                // Into the new day in time order, as the backend lists it.
                const QString time = moved->value(TimeKey).toString();
                const auto at = std::find_if(rows.begin(), rows.end(),
                                             [&time](const JsonMap &row) { return row.value(TimeKey).toString() > time; });
                rows.insert(at, *moved);
            }
            return rows;
        },
        key);
}

QCoro::Task<> ReservationsService::updateStatus(qint64 id, QString status)
{
    const QString day = selectedDay();
    const QString path = ReservationsPath + u'/' + QString::number(id) + u"/status"_s;
    JsonMap body;
    body.insert(u"status"_s, status);
    QCoro::Task<bool> sending = sendWrite(m_api, "PATCH", path, body, u"Failed to update status"_s);
    if (!co_await std::move(sending))
        co_return;
    const QString key = resourceKeyFor(day);
    m_container.read(offlineMutationQueueServiceProvider)->queueMutation(u"PATCH"_s, path, key, body);
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    if (!cache->getCachedResource<bool>([](const JsonValue &value) { return value.isArray(); }, key).value_or(false))
        co_return;
    cache->mutateCachedMapList(
        [id, body](QList<JsonMap> rows) {
            for (JsonMap &row : rows) {
                if (hasId(row, id))
                    row = mergedRow(row, body);
            }
            return rows;
        },
        key);
}

} // namespace brivanta
