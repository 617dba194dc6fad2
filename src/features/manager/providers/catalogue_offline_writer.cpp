/*
 * Sends catalogue writes and, when a request fails in a way that may be queued, stores the write
 * for later together with patched copies of the lists it affects. createRow, updateRow and
 * deleteRow get to queueAndPatch only after sendWrite reports such a failure. For a negative id,
 * edits and deletes first try to change the queued create itself, then look for the server id
 * recorded at its replay. A local UUID ties a stored row to its queue entry. recordReplayedCreate
 * ends the cycle by saving the id mapping and rewriting the stored lists.
 */
#include "features/manager/providers/catalogue_offline_writer.h"

#include <set>

#include <QDebug>

#include <QSqlError>

#include "core/network/api_client.h"
#include "core/services/app_registries.h"
#include "core/services/session_scope.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/catalogue_list_text.h"
#include "features/manager/providers/catalogue_messages.h"
#include "features/manager/providers/catalogue_replies.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// A queued create in this state may be neither edited nor removed; withQueuedCreate refuses it.
const QString SyncingStatus = u"syncing"_s;


// Parameters are by value because the coroutine outlives the call that started it; the client is
// borrowed and must stay alive until the reply is in.
QCoro::Task<JsonValue> fetchRows(ApiClient *api, QString path, QueryParams query, std::optional<QString> nestedKey)
{
    const HttpResponse response = co_await api->get(std::move(path), std::move(query));
    const QList<JsonMap> rows = CatalogueReplies::extractListPayload(response.body, nestedKey);
    co_return JsonValue(CatalogueReplies::toJsonList(rows));
}

JsonMap withLocalUuid(JsonMap row, const QString &localUuid)
{
    // With no queue entry behind the change the UUID is empty, and the row is left without a
    // marker instead of getting a blank one.
    if (!localUuid.isEmpty())
        row.insert(OfflineMarkers::localUuid, localUuid);
    return row;
}

QString rowText(const JsonMap &row)
{
    return QString::fromUtf8(Json::write(row));
}

//! Reads, patches and stores one list of the scope. The stored text is copied
//! row by row; only the rows the patch is about are decoded. A stored copy that
//! is not a list counts as an empty list, as it does for every reader.
void applyPatch(OfflineOrderStore &store, const OfflineScope &scope, const CatalogueListPatch &patch, const QString &localUuid)
{
    const std::optional<OfflineCachedResource> stored = store.getCachedBranchResource(scope.userId, scope.branchId, patch.resourceKey);
    // With nothing stored the text is empty, which elements() also rejects; that case is normal
    // and is not logged below.
    const QString text = stored ? stored->payloadJson : QString();
    std::optional<QList<CatalogueListText::Element>> elements = CatalogueListText::elements(text);
    if (!elements) {
        if (stored)
            qDebug().noquote() << u"Offline cache decode failed for %1: the stored copy is not a list"_s.arg(patch.resourceKey);
        // Starting from an empty list still lets the patch store its prepended and whenMissing
        // rows.
        elements.emplace();
    }
    QString out;
    out.reserve(text.size() + 512);
    out += u'[';
    bool first = true;
    const auto append = [&](QStringView row) {
        if (!first)
            out += u',';
        out += row;
        first = false;
    };
    for (const JsonMap &row : patch.prepend)
        append(rowText(patch.prependWithLocalUuid ? withLocalUuid(row, localUuid) : row));
    bool matched = false;
    // The row views below point into text, which therefore must not change until the loop is done.
    const QStringView all(text);
    for (const CatalogueListText::Element &element : std::as_const(*elements)) {
        // Elements that are not objects are left out of the list that is written back.
        if (!element.isObject)
            continue;
        const QStringView row = all.mid(element.start, element.length);
        // Just the few characters of the id are parsed, which keeps untouched rows undecoded. A
        // row without an id compares as 0, so a patch whose ids contain 0 would match it.
        const qint64 id = element.idStart < 0 ? 0 : CatalogueReplies::asInt(Json::parse(all.mid(element.idStart, element.idLength).toUtf8()));
        if (!patch.ids.contains(id)) {
            append(row);
            continue;
        }
        // Set before the rewrite runs, so a row that the rewrite drops still counts as found and
        // whenMissing does not bring it back.
        matched = true;
        if (!patch.rewrite) {
            append(row);
            continue;
        }
        // A rewrite that returns nothing removes the row: it is simply not appended.
        if (const std::optional<JsonMap> next = patch.rewrite(Json::parseMap(row.toUtf8()), localUuid))
            append(rowText(*next));
    }
    if (!matched && patch.whenMissing) {
        if (const std::optional<JsonMap> row = patch.whenMissing(localUuid))
            append(rowText(*row));
    }
    out += u']';
    store.cacheBranchResource(scope.userId, scope.tenantId, scope.branchId, patch.resourceKey, out);
}

// Patches run in order, and each reads what the one before it stored, so two patches for the same
// key add up. The callers hold the store transaction; this function opens none. Without a scope
// there is no place to store the rows and the patches are skipped.
void applyPatches(ProviderContainer &container, bool branchScoped, const QList<CatalogueListPatch> &patches, const QString &localUuid)
{
    const std::optional<OfflineScope> scope = container.read(offlineResourceCacheServiceProvider)->scope(branchScoped);
    if (!scope)
        return;
    auto store = container.read(offlineOrderStoreProvider);
    for (const CatalogueListPatch &patch : patches)
        applyPatch(*store, *scope, patch, localUuid);
}

// Keeps creates of other resources from starting a rewrite of the catalogue lists in
// recordReplayedCreate.
bool isCatalogueKey(const QString &key)
{
    for (const CatalogueList *list : {&CatalogueLists::menuItems, &CatalogueLists::variationTypes, &CatalogueLists::categories,
                                      &CatalogueLists::tables, &CatalogueLists::taxes, &CatalogueLists::activeTaxes}) {
        if (list->resourceKey == key)
            return true;
    }
    return false;
}

//! Rewrites the temporary id in one stored list; rows that now carry the
//! backend's id lose their link to the queued create, which is gone.
void remapStoredList(OfflineOrderStore &store, const ReplayedCreate &create, qint64 branchId, const QString &key)
{
    const std::optional<OfflineCachedResource> stored = store.getCachedBranchResource(create.userId, branchId, key);
    if (!stored)
        return;
    JsonValue value;
    try {
        value = Json::parse(stored->payloadJson.toUtf8());
    } catch (const JsonError &) {
        return; // a copy that does not read is replaced by the next fetch
    }
    const auto [changed, rewritten] = replaceOfflineEntityId(value, create.temporaryId, create.serverId);
    // When the temporary id does not occur, the stored copy is left alone and not written again.
    if (!changed || !rewritten.isArray())
        return;
    JsonList rows;
    for (const JsonValue &element : rewritten.toArray()) {
        // Tested after the replacement, so it finds the created row under its new id. Rows that
        // merely name that id in another field, such as an item in a new category, keep their own
        // UUID link, which may belong to a create still queued.
        if (element.isMap() && CatalogueReplies::asInt(element.toMap().value(u"id"_s)) == create.serverId) {
            JsonMap row = Json::asStringKeyedMap(element);
            row.remove(OfflineMarkers::localUuid);
            rows.append(row);
        } else {
            rows.append(element);
        }
    }
    store.cacheBranchResource(create.userId, create.tenantId, branchId, key, QString::fromUtf8(Json::write(rows)));
}

} // namespace

// ---------------------------------------------------------------- patches

QList<JsonMap> CatalogueListPatch::applyTo(const QList<JsonMap> &rows, const QString &localUuid) const
{
    // Follows the same rules as applyPatch, but on decoded rows: prepended rows first, the others
    // in their order, the whenMissing row last. A change to one of the two has to be made in the
    // other as well, or the rows from the two would differ.
    QList<JsonMap> out;
    for (const JsonMap &row : prepend)
        out.append(prependWithLocalUuid ? withLocalUuid(row, localUuid) : row);
    bool matched = false;
    for (const JsonMap &row : rows) {
        if (!ids.contains(CatalogueReplies::rowId(row))) {
            out.append(row);
            continue;
        }
        matched = true;
        if (!rewrite) {
            out.append(row);
        } else if (const std::optional<JsonMap> next = rewrite(row, localUuid)) {
            out.append(*next);
        }
    }
    if (!matched && whenMissing) {
        if (const std::optional<JsonMap> row = whenMissing(localUuid))
            out.append(*row);
    }
    return out;
}

namespace CataloguePatches {

CatalogueListPatch prependOptimistic(QString resourceKey, JsonMap row)
{
    CatalogueListPatch patch;
    patch.resourceKey = std::move(resourceKey);
    patch.prepend = {std::move(row)};
    // The UUID in the row is what later lets offlineLocalUuidForId find the queued create, so that
    // an edit or delete can change it in place.
    patch.prependWithLocalUuid = true;
    return patch;
}

CatalogueListPatch replaceRows(QString resourceKey, QList<qint64> ids, JsonMap row, bool keepLocalUuid)
{
    CatalogueListPatch patch;
    patch.resourceKey = std::move(resourceKey);
    patch.ids = std::move(ids);
    // The old row is ignored, so the given row must carry every field to be kept. Without
    // keepLocalUuid a UUID held by the old row is lost too, unless the new row brings one.
    patch.rewrite = [row, keepLocalUuid](const JsonMap &, const QString &localUuid) -> std::optional<JsonMap> {
        return keepLocalUuid ? withLocalUuid(row, localUuid) : row;
    };
    return patch;
}

CatalogueListPatch mergeIntoRows(QString resourceKey, QList<qint64> ids, JsonMap changes)
{
    CatalogueListPatch patch;
    patch.resourceKey = std::move(resourceKey);
    patch.ids = std::move(ids);
    patch.rewrite = [changes](const JsonMap &row, const QString &) -> std::optional<JsonMap> {
        // Fields that the changes do not name survive: {"name":"Tea","price":3} with {"price":4}
        // becomes {"name":"Tea","price":4}. That includes the local UUID of a row that has one.
        JsonMap merged = row;
        for (auto it = changes.begin(); it != changes.end(); ++it)
            merged.insert(it.key(), it.value());
        return merged;
    };
    return patch;
}

CatalogueListPatch dropRows(QString resourceKey, QList<qint64> ids)
{
    CatalogueListPatch patch;
    patch.resourceKey = std::move(resourceKey);
    patch.ids = std::move(ids);
    // Returning no row for a match is the signal to leave it out.
    patch.rewrite = [](const JsonMap &, const QString &) -> std::optional<JsonMap> { return std::nullopt; };
    return patch;
}

} // namespace CataloguePatches

// ---------------------------------------------------------------- writer

CatalogueOfflineWriter::CatalogueOfflineWriter(ProviderContainer &container)
    : m_container(container)
{
}

QCoro::Task<QList<JsonMap>> CatalogueOfflineWriter::readList(ApiClient *api, QString path, QueryParams query,
                                                             std::optional<QString> nestedKey, CatalogueList list)
{
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    std::function<QList<JsonMap>(const JsonValue &)> decode = CatalogueReplies::decodeMapList;
    // The arguments are copied into the closure because the cache decides when to call it.
    std::function<QCoro::Task<JsonValue>()> fetch = [api, path, query, nestedKey] { return fetchRows(api, path, query, nestedKey); };
    QList<JsonMap> rows = co_await cache->readThrough<QList<JsonMap>>(decode, std::move(fetch), list.resourceKey, list.branchScoped);
    co_return rows;
}

// Gives false when the backend accepted the write and true when the caller should queue it. Other
// failures are thrown. Only HttpFailure is considered for queueing, so an exception of another
// type from requireSuccess goes straight to the caller.
QCoro::Task<bool> CatalogueOfflineWriter::sendWrite(QCoro::Task<HttpResponse> request, QString failureMessage)
{
    std::exception_ptr failure;
    try {
        const HttpResponse response = co_await std::move(request);
        CatalogueReplies::requireSuccess(response, failureMessage);
        co_return false;
    } catch (const HttpFailure &f) {
        if (shouldQueueOfflineMutation(f))
            co_return true;
        // Held until the handler has ended, then rethrown below with its original type and
        // contents.
        failure = std::current_exception();
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> CatalogueOfflineWriter::send(ApiClient *api, TrackedWrite write)
{
    // A method other than DELETE or PUT is sent as POST. A PUT or POST without a body sends an
    // empty JSON object.
    QCoro::Task<HttpResponse> request = write.method == u"DELETE"_s ? api->del(write.path)
                                        : write.method == u"PUT"_s  ? api->put(write.path, JsonValue(write.body.value_or(JsonMap())))
                                                                    : api->post(write.path, JsonValue(write.body.value_or(JsonMap())));
    QCoro::Task<bool> sending = sendWrite(std::move(request), write.failureMessage);
    const bool offline = co_await std::move(sending);
    // After an accepted write the patches are not applied; they exist to show a change that is
    // still waiting in the queue.
    if (!offline)
        co_return;
    // queuedBody takes the place of the sent body when the queue needs something different. With
    // neither set, as for a delete, the entry is queued without a payload.
    const std::optional<JsonMap> queued = write.queuedBody ? write.queuedBody : write.body;
    queueAndPatch(write.list, write.method, write.path, queued, write.patches);
}

QCoro::Task<> CatalogueOfflineWriter::createRow(ApiClient *api, CatalogueList list, QString path, JsonMap body, QString failureMessage,
                                                std::function<QList<CatalogueListPatch>(qint64 temporaryId)> shown)
{
    QCoro::Task<HttpResponse> request = api->post(path, JsonValue(body));
    QCoro::Task<bool> sending = sendWrite(std::move(request), failureMessage);
    if (!co_await std::move(sending))
        co_return;
    // Taken only once the write has to be queued; an accepted create needs no temporary id.
    const qint64 temporaryId = nextOfflineEntityId();
    JsonMap queued = body;
    // The marker goes into the queued copy and not into the body that was sent. The same id is
    // passed to shown(), so the row on screen and the queued create can be matched when the create
    // is replayed.
    queued.insert(OfflineMarkers::tempId, temporaryId);
    queueAndPatch(list, u"POST"_s, path, queued, shown(temporaryId));
}

QCoro::Task<> CatalogueOfflineWriter::updateRow(ApiClient *api, CatalogueList list, QString basePath, qint64 id, RowEdit edit)
{
    // A row that has not reached the backend is edited by changing its queued create, so no
    // request is sent. If no such create is queued any more, control goes on to the server id
    // lookup.
    if (id < 0) {
        // The edit's body replaces the queued payload whole, so the temporary id has to be put
        // back; without it the replay could not be matched to the stored row. Capturing edit by
        // reference is fine here because the lambda runs before the coroutine first suspends.
        const auto rewrite = [&edit, id](const JsonMap &) {
            JsonMap queued = edit.body;
            queued.insert(OfflineMarkers::tempId, id);
            return queued;
        };
        if (updateLocalQueuedCreate(list, id, rewrite, edit.shownInQueuedCreate(id)) == LocalOutcome::Handled)
            co_return;
    }
    const std::optional<WriteTarget> target = targetFor(id);
    // The id is temporary, has no queued create and no recorded server id, so there is no address
    // to send the edit to.
    if (!target)
        throwCatalogueError(CatalogueMessages::rowNotOnServer);
    // For id -5 that was replayed as 42 the path ends in /42, while the patches get the target
    // with both ids and can also reach a row still stored under -5.
    TrackedWrite write{list, u"PUT"_s, basePath + u'/' + QString::number(target->id), edit.body, std::nullopt, edit.failureMessage,
                       edit.shownWhenQueued(*target)};
    QCoro::Task<> sending = send(api, std::move(write));
    co_await std::move(sending);
}

QCoro::Task<> CatalogueOfflineWriter::deleteRow(ApiClient *api, CatalogueList list, QString basePath, qint64 id, QString failureMessage,
                                                QStringList mirrorKeys)
{
    // Builds one drop per list: the row's own list and each mirror key. All of them are applied in
    // the scope of the main list, so a mirror has to be stored with the same branch scoping.
    const auto dropFromAll = [&](const QList<qint64> &ids) {
        QList<CatalogueListPatch> patches{CataloguePatches::dropRows(list.resourceKey, ids)};
        for (const QString &key : std::as_const(mirrorKeys))
            patches.append(CataloguePatches::dropRows(key, ids));
        return patches;
    };
    // Deleting an unsent row removes its queued create as well, so neither the create nor a delete
    // goes to the backend. The test on the sign comes first and keeps the queue lookup away from
    // server ids.
    if (id < 0 && deleteLocalQueuedCreate(list, id, dropFromAll({id})) == LocalOutcome::Handled)
        co_return;
    const std::optional<WriteTarget> target = targetFor(id);
    // Unlike an edit, a delete without a known server row is no error: dropping the stored copies
    // is all that is left to do.
    if (!target) {
        patch(list.branchScoped, dropFromAll({id}));
        co_return;
    }
    TrackedWrite write{list, u"DELETE"_s, basePath + u'/' + QString::number(target->id), std::nullopt, std::nullopt, failureMessage,
                       dropFromAll(target->rowIds)};
    QCoro::Task<> sending = send(api, std::move(write));
    co_await std::move(sending);
}

// Turns an id into the one to send and the ids its stored rows may carry. 42 gives {42, {42}}; -5
// recorded as 42 gives {42, {-5, 42}}; -5 with no record gives none.
std::optional<CatalogueOfflineWriter::WriteTarget> CatalogueOfflineWriter::targetFor(qint64 id)
{
    if (id >= 0)
        return WriteTarget{id, {id}};
    const std::optional<qint64> serverId = replayedServerId(id);
    if (!serverId)
        return std::nullopt;
    return WriteTarget{*serverId, {id, *serverId}};
}

QString CatalogueOfflineWriter::queueAndPatch(const CatalogueList &list, const QString &method, const QString &path,
                                              const std::optional<JsonMap> &payload, const QList<CatalogueListPatch> &patches)
{
    auto store = m_container.read(offlineOrderStoreProvider);
    // The queue entry and the rows that show it are committed together, so that a row does not
    // point to a write that was not queued. The queueing has to come first because the patches
    // need the UUID it returns.
    OfflineStoreTransaction transaction(*store);
    const QString localUuid =
        m_container.read(offlineMutationQueueServiceProvider)->queueMutation(method, path, list.resourceKey, payload, list.branchScoped);
    applyPatches(m_container, list.branchScoped, patches, localUuid);
    transaction.commit();
    return localUuid;
}

void CatalogueOfflineWriter::patch(bool branchScoped, const QList<CatalogueListPatch> &patches)
{
    auto store = m_container.read(offlineOrderStoreProvider);
    OfflineStoreTransaction transaction(*store);
    // No queue entry stands behind these patches, so they get an empty UUID and add no link to the
    // rows.
    applyPatches(m_container, branchScoped, patches, QString());
    transaction.commit();
}

std::optional<QString> CatalogueOfflineWriter::offlineLocalUuidForId(const CatalogueList &list, qint64 id)
{
    const QList<JsonMap> rows = m_container.read(offlineResourceCacheServiceProvider)->getCachedMapList(list.resourceKey, list.branchScoped);
    for (const JsonMap &row : rows) {
        if (CatalogueReplies::rowId(row) != id)
            continue;
        const JsonValue uuid = row.value(OfflineMarkers::localUuid);
        // A matching row without a usable UUID does not end the search; a later row with the same
        // id may still have one.
        if (uuid.isString() && !uuid.toString().isEmpty())
            return uuid.toString();
    }
    return std::nullopt;
}

// Goes from row to UUID to queue entry. It gives none both when the row has no link and when the
// link no longer leads to an entry, so callers treat the two alike.
std::optional<OfflineQueuedMutation> CatalogueOfflineWriter::queuedCreateFor(const CatalogueList &list, qint64 id)
{
    const std::optional<QString> localUuid = offlineLocalUuidForId(list, id);
    if (!localUuid)
        return std::nullopt;
    return m_container.read(offlineOrderStoreProvider)->getQueuedMutationByUuid(*localUuid);
}

CatalogueOfflineWriter::LocalOutcome CatalogueOfflineWriter::withQueuedCreate(const CatalogueList &list, qint64 id,
                                                                              const QList<CatalogueListPatch> &patches,
                                                                              const std::function<void(const OfflineQueuedMutation &)> &work)
{
    // Looked up, and checked for being sent, before the transaction opens. NotQueued changes
    // nothing and tells the caller to try another way.
    const std::optional<OfflineQueuedMutation> queued = queuedCreateFor(list, id);
    if (!queued)
        return LocalOutcome::NotQueued;
    // Changing the create while it is out would send it a second time, or
    // lose the change when the backend's reply removes the row.
    if (queued->status == SyncingStatus)
        throwCatalogueError(CatalogueMessages::rowBeingSynced);
    auto store = m_container.read(offlineOrderStoreProvider);
    OfflineStoreTransaction transaction(*store);
    // The queue is changed before the lists, inside one transaction. The patches get the create's
    // existing UUID, so a replaced row can keep its link and be edited again.
    work(*queued);
    applyPatches(m_container, list.branchScoped, patches, queued->localUuid);
    transaction.commit();
    return LocalOutcome::Handled;
}

CatalogueOfflineWriter::LocalOutcome
CatalogueOfflineWriter::updateLocalQueuedCreate(const CatalogueList &list, qint64 id,
                                                const std::function<JsonMap(const JsonMap &queuedPayload)> &rewrite,
                                                const QList<CatalogueListPatch> &patches)
{
    auto store = m_container.read(offlineOrderStoreProvider);
    return withQueuedCreate(list, id, patches, [&](const OfflineQueuedMutation &queued) {
        // A create queued without a payload is handed to the rewrite as an empty map.
        store->updateQueuedPayload(OfflineQueueKind::Mutations, queued.localUuid, rewrite(queued.payload.value_or(JsonMap())));
    });
}

CatalogueOfflineWriter::LocalOutcome CatalogueOfflineWriter::deleteLocalQueuedCreate(const CatalogueList &list, qint64 id,
                                                                                     const QList<CatalogueListPatch> &patches)
{
    auto store = m_container.read(offlineOrderStoreProvider);
    const LocalOutcome outcome =
        withQueuedCreate(list, id, patches, [&](const OfflineQueuedMutation &queued) { store->deleteQueued(OfflineQueueKind::Mutations, queued.localUuid); });
    // The queue is one entry shorter, so the pending count must be read again. It is done here,
    // after withQueuedCreate has committed; an edit leaves the count as it was and needs no such
    // step.
    if (outcome == LocalOutcome::Handled)
        m_container.invalidate(offlinePendingMutationCountProvider);
    return outcome;
}

// The one place that forms this key, shared by writer and reader of the mapping: -5 gives
// "catalogue_id_map:-5".
QString CatalogueOfflineWriter::idMapKey(qint64 temporaryId)
{
    return u"catalogue_id_map:"_s + QString::number(temporaryId);
}

std::optional<qint64> CatalogueOfflineWriter::replayedServerId(qint64 temporaryId)
{
    if (temporaryId >= 0)
        return std::nullopt;
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    std::function<qint64(const JsonValue &)> decode = [](const JsonValue &value) {
        // Server ids are positive, so a stored value of any other kind is refused and not used in
        // a request path.
        if (!value.isInteger() || value.toInteger() <= 0)
            throw JsonError(u"not an id"_s);
        return value.toInteger();
    };
    // Read without branch scoping, because recordReplayedCreateIn stores the mapping under branch
    // 0 for every branch to share.
    return cache->getCachedResource<qint64>(decode, idMapKey(temporaryId), false);
}

void CatalogueOfflineWriter::recordReplayedCreate(ProviderContainer &container, const ReplayedCreate &create)
{
    if (!isCatalogueKey(create.resourceKey))
        return;
    // All six lists are passed, whichever one the create belongs to, since the temporary id may be
    // named in rows of the others.
    recordReplayedCreateIn(container, create,
                           {CatalogueLists::menuItems, CatalogueLists::variationTypes, CatalogueLists::categories, CatalogueLists::tables,
                            CatalogueLists::taxes, CatalogueLists::activeTaxes});
}

void CatalogueOfflineWriter::recordReplayedCreateIn(ProviderContainer &container, const ReplayedCreate &create,
                                                    const QList<CatalogueList> &lists)
{
    // Without a negative temporary id and a positive server id there is no mapping to record.
    if (create.temporaryId >= 0 || create.serverId <= 0)
        return;
    auto store = container.read(offlineOrderStoreProvider);
    // Rows made offline show on the terminal's current branch too, and rows of
    // one list name rows of another (an item's category, its variation type).
    std::set<qint64> branches;
    // A create without a branch adds none here. The set drops repeats, so a create for branch 3
    // replayed while branch 3 is current rewrites each list once.
    if (create.branchId > 0)
        branches.insert(create.branchId);
    const SessionScope scope = container.read(sessionScopeProvider);
    // The current branch is added only if the signed-in user is the one who made the create;
    // another user's session says nothing about where these rows were stored.
    if (scope.userId == create.userId) {
        if (const std::optional<qint64> current = preferredOfflineBranchId(container, scope))
            branches.insert(*current);
    }
    OfflineStoreTransaction transaction(*store);
    // Stored in the same transaction as the rewritten lists. Rewriting removes the UUID link, so
    // an edit or delete that still holds the temporary id depends on this entry to find the row.
    // The plain number is valid JSON and is what replayedServerId decodes.
    store->cacheBranchResource(create.userId, create.tenantId, 0, idMapKey(create.temporaryId), QString::number(create.serverId));
    for (const CatalogueList &list : lists) {
        if (!list.branchScoped) {
            // Lists without branch scoping have a single copy, kept under branch 0.
            remapStoredList(*store, create, 0, list.resourceKey);
            continue;
        }
        for (qint64 branchId : branches)
            remapStoredList(*store, create, branchId, list.resourceKey);
    }
    transaction.commit();
}

} // namespace brivanta
