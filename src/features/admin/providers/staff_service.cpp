/*
 * Serves the staff and role lists and carries out staff changes. Both reads hand the resource
 * cache a fetch closure and a decoder. Writes differ by kind: a create is only sent, an edit that
 * cannot reach the backend is queued together with a patch of the stored list, and a delete goes
 * to SimpleOfflineWrite. StaffList joins these paths, since its key and branch flag name the list
 * that getStaff reads and a queued edit rewrites.
 */
#include "features/admin/providers/staff_service.h"

#include "core/network/api_client.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/simple_offline_write.h"
#include "core/storage/tracked_offline_write.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_provider.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// The flag is branchScoped: staff are stored per branch, roles once for all branches. Reads,
// queued edits and patches must take key and flag from here, or a patch would miss the list that
// getStaff shows.
const StoredList StaffList{u"staff_list"_s, true};
const StoredList StaffRolesList{u"staff_roles"_s, false};

// Picks named fields instead of copying the body, so a "password" in it does not reach the stored
// row.
JsonMap staffOfflineRow(const JsonMap &body)
{
    JsonMap row;
    row.insert(u"name"_s, body.value(u"name"_s));
    row.insert(u"email"_s, body.value(u"email"_s));
    const JsonValue phone = body.value(u"phone"_s);
    // A body without "phone" yields undefined, which is turned into null so that the row still has
    // the key.
    row.insert(u"phone"_s, phone.isUndefined() ? Json::nullValue() : phone);
    row.insert(u"role"_s, body.value(u"role"_s));
    row.insert(u"roles"_s, JsonList{body.value(u"role"_s)});
    row.insert(u"branch_id"_s, Json::nullValue());
    row.insert(u"is_active"_s, true);
    return row;
}

//! The stored row after an edit made offline: the data written over it, and
//! its "roles" the new role alone, as the backend answers after such an edit.
StoredListPatch staffEditPatch(qint64 id, const JsonMap &data)
{
    StoredListPatch patch;
    patch.resourceKey = StaffList.resourceKey;
    patch.ids = {id};
    patch.integerIdsOnly = true;
    // The data is captured by value because the rewrite runs after this function has returned.
    // Starting from a copy of the row keeps each field the edit does not name.
    patch.rewrite = [data](const JsonMap &row, const QString &) -> std::optional<JsonMap> {
        JsonMap edited = row;
        for (auto it = data.begin(); it != data.end(); ++it)
            edited.insert(it.key(), it.value());
        const JsonValue role = data.value(u"role"_s);
        // {"role": "manager"} over a row with roles ["waiter"] gives ["manager"]; an edit of the
        // phone alone, or a null role, leaves "roles" as it was.
        if (!Json::isAbsentOrNull(role))
            edited.insert(u"roles"_s, JsonList{role});
        return edited;
    };
    return patch;
}

//! The branch an edit is queued for: the one its data names, else none (the
//! current one). A branch named by anything but an integer refuses the write.
std::optional<qint64> staffEditBranch(const JsonMap &data, const QString &failed)
{
    const JsonValue branch = data.value(u"branch_id"_s);
    if (Json::isAbsentOrNull(branch))
        return std::nullopt;
    if (!branch.isInteger())
        throw UserFacingError(failed);
    // 7 gives branch 7 and a missing or null value gives none, while the text "7" has already been
    // refused above.
    return branch.toInteger();
}

const SimpleWriteRoute &staffWrites()
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    // updateStaff takes its path and error text from it too, which keeps the write paths in step.
    static const SimpleWriteRoute route{StaffList, u"/users"_s, u"Failed to create staff"_s, u"Failed to update staff"_s,
                                        u"Failed to delete staff"_s, staffOfflineRow};
    return route;
}

template<class T>
std::function<QList<T>(const JsonValue &)> staffDecoder()
{
    return [](const JsonValue &payload) {
        QList<T> rows;
        // Elements that are not objects are skipped and the order of the rest is kept: [{...}, 5,
        // {...}] gives two rows. One odd element therefore does not fail the whole list.
        for (const JsonValue &element : payload.toArray()) {
            if (element.isMap())
                rows.append(T::fromJson(Json::asStringKeyedMap(element)));
        }
        return rows;
    };
}

} // namespace

const Provider<std::shared_ptr<StaffService>> staffServiceProvider{
    "staffServiceProvider", [](Ref &ref) { return std::make_shared<StaffService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<QList<StaffMember>> staffListProvider{"staffListProvider",
                                                           [](Ref ref) -> QCoro::Task<QList<StaffMember>> {
                                                               // The value is not used; watching it makes a branch
                                                               // switch load the list again, as staff are stored
                                                               // per branch. staffRolesProvider has no such line
                                                               // because roles are not.
                                                               ref.watch(currentBranchIdProvider);
                                                               auto service = ref.watch(staffServiceProvider);
                                                               co_return co_await service->getStaff();
                                                           },
                                                           Keep::WhileWatched};

const FutureProvider<QList<StaffRole>> staffRolesProvider{"staffRolesProvider", [](Ref ref) -> QCoro::Task<QList<StaffRole>> {
                                                              auto service = ref.watch(staffServiceProvider);
                                                              co_return co_await service->getRoles();
                                                          }};

StaffService::StaffService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

// Accepts a bare list, {"users": [...]} or {"data": [...]}, and returns the list itself. "users"
// is tried first, so it wins when both are lists.
JsonValue StaffService::staffPayload(const JsonValue &data)
{
    if (data.isArray())
        return data;
    // Missing data is an error rather than an empty list, so such a reply is not taken for a
    // branch without staff.
    if (Json::isAbsentOrNull(data))
        throw JsonError(u"the staff reply holds no data"_s);
    if (data.isMap()) {
        const JsonMap map = data.toMap();
        for (const QString &key : {u"users"_s, u"data"_s}) {
            const JsonValue inner = map.value(key);
            if (inner.isArray())
                return inner;
        }
    }
    // An object with neither list, or a plain value such as a text, counts as no staff.
    return JsonValue(JsonList());
}

QCoro::Task<QList<StaffMember>> StaffService::getStaff()
{
    // The closure holds its own share of the client instead of this, so the fetch does not depend
    // on the service object. A coroutine lambda reads its captures through the closure, which must
    // therefore live until its task ends.
    auto api = m_api;
    std::function<QCoro::Task<JsonValue>()> fetch = [api]() -> QCoro::Task<JsonValue> {
        const HttpResponse response = co_await api->get(u"/users"_s);
        if (!response.isSuccess())
            throw UserFacingError(u"Failed to load staff"_s);
        co_return staffPayload(response.data());
    };
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    // A statement of its own: this compiler destroys twice a temporary
    // argument of a coroutine called inside a co_await.
    QCoro::Task<QList<StaffMember>> reading =
        cache->readThrough<QList<StaffMember>>(staffDecoder<StaffMember>(), std::move(fetch), StaffList.resourceKey, StaffList.branchScoped);
    co_return co_await std::move(reading);
}

QCoro::Task<QList<StaffRole>> StaffService::getRoles()
{
    auto api = m_api;
    std::function<QCoro::Task<JsonValue>()> fetch = [api]() -> QCoro::Task<JsonValue> {
        const HttpResponse response = co_await api->get(u"/roles"_s);
        if (!response.isSuccess())
            throw UserFacingError(u"Failed to load roles"_s);
        const JsonValue data = response.data();
        // Unlike staffPayload, missing data here means no roles; data of any other kind than a
        // list is still an error.
        if (Json::isAbsentOrNull(data))
            co_return JsonValue(JsonList());
        if (!data.isArray())
            throw JsonError(u"the roles reply holds no list"_s);
        co_return data;
    };
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    QCoro::Task<QList<StaffRole>> reading =
        cache->readThrough<QList<StaffRole>>(staffDecoder<StaffRole>(), std::move(fetch), StaffRolesList.resourceKey, StaffRolesList.branchScoped);
    co_return co_await std::move(reading);
}

JsonMap StaffService::createBody(const QString &name, const QString &email, const QString &password,
                                 const std::optional<QString> &phone, const QString &role)
{
    JsonMap body;
    body.insert(u"name"_s, name);
    body.insert(u"email"_s, email);
    body.insert(u"password"_s, password);
    // No phone leaves the key out of the body, while an empty text is sent as it stands.
    if (phone)
        body.insert(u"phone"_s, *phone);
    body.insert(u"role"_s, role);
    return body;
}

QCoro::Task<> StaffService::createStaff(QString name, QString email, QString password, std::optional<QString> phone, QString role, QByteArray key)
{
    // Sent once and never queued: a queued create would keep the password in
    // clear in the local database until it was replayed.
    const JsonMap body = createBody(name, email, password, phone, role);
    // A statement of its own: this compiler destroys twice a temporary
    // argument of a coroutine called inside a co_await.
    QCoro::Task<HttpResponse> creating = m_api->post(u"/users"_s, JsonValue(body), key);
    // A transport failure thrown by this await goes straight to the caller; there is no offline
    // path here.
    const HttpResponse response = co_await std::move(creating);
    TrackedOfflineWrite::requireSuccess(response, staffWrites().createFailed);
}

QCoro::Task<> StaffService::updateStaff(qint64 id, JsonMap data)
{
    const QString failed = staffWrites().updateFailed;
    // Staff rows are only ever made by the backend (a create is never queued),
    // so an id is the backend's own and the edit needs no temporary-id tracking.
    if (id < 0)
        TrackedOfflineWrite::refuseRowNotOnServer();
    const QString path = staffWrites().path + u'/' + QString::number(id);
    // One attempt serves both the request and the queue entry below, so the two belong to the same
    // write and its key. It must outlive sendWrite, which gets its address.
    WriteAttempt attempt;
    QCoro::Task<HttpResponse> request = m_api->put(path, JsonValue(data), attempt.key);
    QCoro::Task<bool> sending = TrackedOfflineWrite::sendWrite(&attempt, std::move(request), failed);
    // False ends the method without touching the stored list; true leads on to queueing the edit.
    const bool offline = co_await std::move(sending);
    if (!offline)
        co_return;
    // Worked out before the transaction opens, so a refused branch throws with nothing queued or
    // patched.
    const std::optional<qint64> branch = staffEditBranch(data, failed);
    // The queued edit and the stored list that shows it: both or neither.
    auto store = m_container.read(offlineOrderStoreProvider);
    // Nothing is awaited between here and the commit, so no other coroutine on this thread can run
    // inside the open transaction. Keep it that way when adding steps.
    OfflineStoreTransaction transaction(*store);
    // The returned id ties the patch of the stored list to this queue entry, so the entry has to
    // be made first.
    const QString queued = m_container.read(offlineMutationQueueServiceProvider)
                               ->queueMutation(u"PUT"_s, path, StaffList.resourceKey, data, StaffList.branchScoped, branch, attempt);
    TrackedOfflineWrite(m_container).patchQueued(queued, StaffList.branchScoped, {staffEditPatch(id, data)});
    transaction.commit();
}

QCoro::Task<> StaffService::deleteStaff(qint64 id)
{
    // Not a coroutine itself: the task is handed on as it is. The client goes along as a raw
    // pointer whose ownership stays with the service, so keep the service alive until the task is
    // done.
    return SimpleOfflineWrite::remove(m_container, m_api.get(), staffWrites(), id);
}

} // namespace brivanta
