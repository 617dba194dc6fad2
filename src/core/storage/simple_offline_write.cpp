/*
 * Turns a service's plain writes into calls of TrackedOfflineWrite. create, update and remove
 * translate their route with trackedRoute, choosing the failure text for their kind of write; the
 * first two also pass functions that build the list patches once the ids and the body are known.
 * send forwards patches its caller made. fetchList serves reads instead and brings two shapes of
 * list reply down to one JSON array.
 */
#include "core/storage/simple_offline_write.h"

#include "core/network/api_client.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/user_facing_error.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString SimpleIdKey = u"id"_s;

// Shared by both kinds of queued edit, so they show alike. With ids {12}, a row whose id is 12 is
// merged and one whose id is "12" is not.
StoredListPatch mergeBody(const SimpleWriteRoute &route, QList<qint64> ids, const JsonMap &body)
{
    StoredListPatch patch = StoredListPatches::mergeIntoRows(route.list.resourceKey, std::move(ids), body);
    patch.integerIdsOnly = true;
    return patch;
}

// The failure text is a parameter because the route holds three, one for each kind of write.
TrackedOfflineWrite::Route trackedRoute(const SimpleWriteRoute &route, const QString &failureMessage)
{
    TrackedOfflineWrite::Route tracked;
    tracked.list = route.list;
    tracked.failureMessage = failureMessage;
    tracked.idFields = route.idFields;
    tracked.integerIdsOnly = true;
    tracked.readBy = route.readBy;
    return tracked;
}

//! The edit written over the queued create of a row made offline, so the
//! backend's row is made as it now stands.
JsonMap foldedIntoCreate(const JsonMap &queued, const JsonMap &body)
{
    JsonMap payload = queued;
    // Keys of the edit win and the create's other keys stay: {"name": "A", "rate": 5} edited with
    // {"rate": 7} becomes {"name": "A", "rate": 7}.
    for (auto it = body.begin(); it != body.end(); ++it)
        payload.insert(it.key(), it.value());
    return payload;
}

} // namespace

QCoro::Task<> SimpleOfflineWrite::create(ProviderContainer &container, ApiClient *api, SimpleWriteRoute route, JsonMap body)
{
    TrackedOfflineWrite writer(container);
    const auto shown = [route](qint64 temporaryId, const JsonMap &sent) {
        JsonMap row;
        row.insert(SimpleIdKey, temporaryId);
        const JsonMap rest = route.optimisticRow ? route.optimisticRow(sent) : JsonMap();
        // The answer of optimisticRow must hold no "id": written after the temporary one, it would
        // replace it, and later edits could not find the row.
        for (auto it = rest.begin(); it != rest.end(); ++it)
            row.insert(it.key(), it.value());
        return QList<StoredListPatch>{StoredListPatches::appendOptimistic(route.list.resourceKey, row)};
    };
    QCoro::Task<TrackedOfflineWrite::Created> creating = writer.createRow(api, trackedRoute(route, route.createFailed), route.path, std::move(body), shown);
    co_await std::move(creating);
}

QCoro::Task<> SimpleOfflineWrite::update(ProviderContainer &container, ApiClient *api, SimpleWriteRoute route, qint64 id, JsonMap body)
{
    TrackedOfflineWrite writer(container);
    TrackedOfflineWrite::RowEdit edit;
    edit.body = std::move(body);
    edit.fold = foldedIntoCreate;
    // A row whose create is still queued is patched by its temporary id alone; the function below
    // takes whatever ids the target lists.
    edit.shownInQueuedCreate = [route](qint64 temporaryId, const JsonMap &sent) { return QList<StoredListPatch>{mergeBody(route, {temporaryId}, sent)}; };
    edit.shownWhenQueued = [route](const TrackedOfflineWrite::WriteTarget &target, const JsonMap &sent) {
        return QList<StoredListPatch>{mergeBody(route, target.rowIds, sent)};
    };
    QCoro::Task<std::optional<HttpResponse>> updating = writer.updateRow(api, trackedRoute(route, route.updateFailed), route.path, id, std::move(edit));
    co_await std::move(updating);
}

QCoro::Task<> SimpleOfflineWrite::remove(ProviderContainer &container, ApiClient *api, SimpleWriteRoute route, qint64 id)
{
    TrackedOfflineWrite writer(container);
    TrackedOfflineWrite::Route tracked = trackedRoute(route, route.deleteFailed);
    QCoro::Task<> removing = writer.deleteRow(api, std::move(tracked), route.path, id);
    co_await std::move(removing);
}

QCoro::Task<> SimpleOfflineWrite::send(ProviderContainer &container, ApiClient *api, Write write)
{
    TrackedOfflineWrite writer(container);
    TrackedOfflineWrite::Write tracked;
    // integerIdsOnly and readBy keep their defaults here, so how stored rows match is up to the
    // patches passed in.
    tracked.route.list = write.list;
    tracked.route.failureMessage = write.failureMessage;
    tracked.route.idFields = write.idFields;
    tracked.method = write.method;
    tracked.path = write.path;
    tracked.body = write.body;
    tracked.patches = write.patches;
    QCoro::Task<std::optional<HttpResponse>> sending = writer.send(api, std::move(tracked));
    co_await std::move(sending);
}

std::shared_ptr<OfflineResourceCacheService> SimpleOfflineWrite::readCache(ProviderContainer &container)
{
    return container.read(offlineResourceCacheServiceProvider);
}

QCoro::Task<JsonValue> SimpleOfflineWrite::fetchList(std::shared_ptr<ApiClient> api, QString path, QString failed)
{
    QueryParams everyRow{{u"per_page"_s, u"-1"_s}};
    const HttpResponse response = co_await api->get(std::move(path), std::move(everyRow));
    if (!response.isSuccess())
        throw UserFacingError(failed);
    const JsonValue data = response.data();
    if (data.isArray())
        co_return data;
    if (!data.isMap())
        throw JsonError(u"the list reply holds no list"_s);
    const JsonValue page = data.toMap().value(u"data"_s);
    // A missing or null inner list gives an empty result, but any other non-array throws, so a
    // malformed reply does not pass for an empty list.
    if (Json::isAbsentOrNull(page))
        co_return JsonValue(JsonList());
    if (!page.isArray())
        throw JsonError(u"the list reply holds no list"_s);
    co_return page;
}

void SimpleOfflineWrite::recordReplayedCreate(ProviderContainer &container, const ReplayedCreate &create, const QList<StoredList> &lists)
{
    for (const StoredList &list : lists) {
        // The first match hands over the whole of lists and ends the loop, so two entries with one
        // resource key do not record the create twice. A create of any other resource is ignored.
        if (list.resourceKey == create.resourceKey) {
            TrackedOfflineWrite::recordReplayedCreateIn(container, create, lists);
            return;
        }
    }
}

} // namespace brivanta
