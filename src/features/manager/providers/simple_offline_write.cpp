/*
 * Gives simple catalogue lists one way to create, update and remove rows, online or offline. Each
 * call takes a route that names the list, the path and the failure messages, and passes the
 * request with its list patches to CatalogueOfflineWriter. Negative ids belong to rows made
 * offline: an edit or removal first tries the create still in the queue and only then looks for a
 * backend row. The general send does its own queueing, with the queued write and the cache patch
 * in one transaction.
 */
#include "features/manager/providers/simple_offline_write.h"

#include "core/network/api_client.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/user_facing_error.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/catalogue_messages.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString IdKey = u"id"_s;

//! The patch only touches rows whose id is a JSON integer; a stored id written
//! as text names some other row and is left as it is.
CatalogueListPatch strictly(CatalogueListPatch patch)
{
    // Answering the row itself leaves it unchanged. The earlier rewrite is copied into the capture
    // before it is replaced, so the wrapper does not call itself.
    patch.rewrite = [rewrite = patch.rewrite](const JsonMap &row, const QString &localUuid) -> std::optional<JsonMap> {
        if (!row.value(IdKey).isInteger())
            return row;
        return rewrite(row, localUuid);
    };
    return patch;
}

CatalogueListPatch mergeBody(const SimpleWriteRoute &route, QList<qint64> ids, const JsonMap &body)
{
    return strictly(CataloguePatches::mergeIntoRows(route.list.resourceKey, std::move(ids), body));
}

CatalogueListPatch dropRows(const SimpleWriteRoute &route, QList<qint64> ids)
{
    return strictly(CataloguePatches::dropRows(route.list.resourceKey, std::move(ids)));
}

// A path of "/items" and id 12 give "/items/12".
QString rowPath(const SimpleWriteRoute &route, qint64 id)
{
    return route.path + u'/' + QString::number(id);
}

} // namespace

QCoro::Task<> SimpleOfflineWrite::create(ProviderContainer &container, ApiClient *api, SimpleWriteRoute route, JsonMap body)
{
    CatalogueOfflineWriter writer(container);
    // Route and body are captured by value, so the callback does not depend on this call's own
    // copies.
    const auto shown = [route, body](qint64 temporaryId) {
        JsonMap row;
        row.insert(IdKey, temporaryId);
        // Without an optimisticRow the list shows a row of the id alone. With one, its fields go
        // over the id, so an "id" among them would replace the temporary one.
        const JsonMap rest = route.optimisticRow ? route.optimisticRow(body) : JsonMap();
        for (auto it = rest.begin(); it != rest.end(); ++it)
            row.insert(it.key(), it.value());
        return QList<CatalogueListPatch>{CataloguePatches::prependOptimistic(route.list.resourceKey, row)};
    };
    QCoro::Task<> creating = writer.createRow(api, route.list, route.path, body, route.createFailed, shown);
    co_await std::move(creating);
}

QCoro::Task<> SimpleOfflineWrite::update(ProviderContainer &container, ApiClient *api, SimpleWriteRoute route, qint64 id, JsonMap body)
{
    CatalogueOfflineWriter writer(container);
    if (id < 0) {
        // The create still waits: it takes the edit, so the backend's row is
        // made as it now stands.
        const auto fold = [&body](const JsonMap &queued) {
            // The edit goes over the queued body key by key: {name: "A", size: 2} edited with
            // {size: 3} is sent as {name: "A", size: 3}.
            JsonMap payload = queued;
            for (auto it = body.begin(); it != body.end(); ++it)
                payload.insert(it.key(), it.value());
            return payload;
        };
        // Any other outcome falls through, and the edit is then sent as an ordinary update if the
        // id leads to a backend row.
        if (writer.updateLocalQueuedCreate(route.list, id, fold, {mergeBody(route, {id}, body)}) == CatalogueOfflineWriter::LocalOutcome::Handled)
            co_return;
    }
    const std::optional<CatalogueOfflineWriter::WriteTarget> target = writer.targetFor(id);
    if (!target)
        throwCatalogueError(CatalogueMessages::rowNotOnServer);
    // The target's id goes into the path, while its rowIds pick the stored rows to patch, so a row
    // can be matched by an id other than the one the backend is sent.
    CatalogueOfflineWriter::TrackedWrite write{route.list, u"PUT"_s, rowPath(route, target->id), body, std::nullopt, route.updateFailed,
                                               {mergeBody(route, target->rowIds, body)}};
    QCoro::Task<> sending = writer.send(api, std::move(write));
    co_await std::move(sending);
}

QCoro::Task<> SimpleOfflineWrite::remove(ProviderContainer &container, ApiClient *api, SimpleWriteRoute route, qint64 id)
{
    CatalogueOfflineWriter writer(container);
    // The queue is asked only for a negative id; when it handles the removal, no request is sent.
    if (id < 0 && writer.deleteLocalQueuedCreate(route.list, id, {dropRows(route, {id})}) == CatalogueOfflineWriter::LocalOutcome::Handled)
        co_return;
    const std::optional<CatalogueOfflineWriter::WriteTarget> target = writer.targetFor(id);
    if (!target) {
        // Made offline and gone from the queue without reaching the backend:
        // nothing of it exists anywhere but in this list.
        writer.patch(route.list.branchScoped, {dropRows(route, {id})});
        // Ends as a success, where update throws for the same missing target: the row is to go
        // anyway.
        co_return;
    }
    CatalogueOfflineWriter::TrackedWrite write{route.list, u"DELETE"_s, rowPath(route, target->id), std::nullopt, std::nullopt, route.deleteFailed,
                                               {dropRows(route, target->rowIds)}};
    QCoro::Task<> sending = writer.send(api, std::move(write));
    co_await std::move(sending);
}

QCoro::Task<> SimpleOfflineWrite::send(ProviderContainer &container, ApiClient *api, Write write)
{
    // PUT and POST send an empty map when the write names no body; DELETE sends none. A method
    // other than DELETE, PUT or PATCH goes out as a POST.
    const JsonValue body(write.body.value_or(JsonMap()));
    // A PATCH that names no body sends none (a step such as "/acknowledge").
    QCoro::Task<HttpResponse> request = write.method == u"DELETE"_s  ? api->del(write.path)
                                        : write.method == u"PUT"_s   ? api->put(write.path, body)
                                        : write.method == u"PATCH"_s ? api->patch(write.path, write.body ? std::optional<JsonValue>(body) : std::nullopt)
                                                                     : api->post(write.path, body);
    QCoro::Task<bool> sending = CatalogueOfflineWriter::sendWrite(std::move(request), write.failureMessage);
    // True means the request has to wait in the queue; otherwise nothing is stored here, and the
    // patch does not run.
    const bool offline = co_await std::move(sending);
    if (!offline)
        co_return;
    // The queued write and the patched list are committed together, so the list does not show a
    // change that no queue entry stands for.
    auto store = container.read(offlineOrderStoreProvider);
    OfflineStoreTransaction transaction(*store);
    // The queue gets write.body and not the filled-in map above, so a write without a body is
    // still one when queued.
    container.read(offlineMutationQueueServiceProvider)
        ->queueMutation(write.method, write.path, write.list.resourceKey, write.body, write.list.branchScoped);
    if (write.patch)
        write.patch(*container.read(offlineResourceCacheServiceProvider));
    transaction.commit();
}

std::shared_ptr<OfflineResourceCacheService> SimpleOfflineWrite::readCache(ProviderContainer &container)
{
    return container.read(offlineResourceCacheServiceProvider);
}

// The parameters are taken by value because the coroutine may suspend; the shared pointer keeps
// the client alive until the reply is in.
QCoro::Task<JsonValue> SimpleOfflineWrite::fetchList(std::shared_ptr<ApiClient> api, QString path, QString failed)
{
    QueryParams everyRow{{u"per_page"_s, u"-1"_s}};
    const HttpResponse response = co_await api->get(std::move(path), std::move(everyRow));
    if (!response.isSuccess())
        throw UserFacingError(failed);
    const JsonValue data = response.data();
    // Accepts a bare list, [..], or a page, {data: [..]}. A page whose data is absent or null
    // counts as an empty list, while any other shape throws JsonError, so a malformed reply is not
    // mistaken for a list without rows.
    if (data.isArray())
        co_return data;
    if (!data.isMap())
        throw JsonError(u"the list reply holds no list"_s);
    const JsonValue page = data.toMap().value(u"data"_s);
    if (Json::isAbsentOrNull(page))
        co_return JsonValue(JsonList());
    if (!page.isArray())
        throw JsonError(u"the list reply holds no list"_s);
    co_return page;
}

void SimpleOfflineWrite::recordReplayedCreate(ProviderContainer &container, const ReplayedCreate &create, const QList<CatalogueList> &lists)
{
    // A create for a list not named here is ignored. On a match the whole set of lists is passed
    // on, not just the matching one, and the return keeps the create from being recorded twice.
    for (const CatalogueList &list : lists) {
        if (list.resourceKey == create.resourceKey) {
            CatalogueOfflineWriter::recordReplayedCreateIn(container, create, lists);
            return;
        }
    }
}

} // namespace brivanta
