/*
 * Keeps local copies of backend replies per user and branch, and lays queued changes over fresh
 * replies. scope() turns the current session into the owner of a copy; without one, nothing is
 * written. Writes go through cacheResource as JSON text, and the mutate methods read a copy,
 * change it and write it back whole. withWaitingChanges starts from a backend reply instead: it
 * renames ids in the queued effects through withReplayedIds and only then applies them, with the
 * stored copy as witness of what this device showed before.
 */
#include "core/storage/offline_resource_cache_service.h"

#include <QCoroFuture>
#include <QDebug>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "core/network/api_exception.h"
#include "core/network/http_client.h"
#include "core/platform/preferences_store.h"
#include "core/services/app_registries.h"
#include "core/utils/app_parser.h"
#include "core/storage/list_effects.h"
#include "core/storage/offline_order_queue_contract.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_replay_rules.h"
#include "core/storage/stored_list.h"
#include "core/utils/async_utils.h"
#include "core/services/session_scope.h"
#include "core/utils/stay_suspended.h"

namespace brivanta {

const Provider<std::shared_ptr<OfflineResourceCacheService>> offlineResourceCacheServiceProvider{
    "offlineResourceCacheServiceProvider", [](Ref &ref) { return std::make_shared<OfflineResourceCacheService>(ref.container()); }};

namespace {

bool isRefusalStatus(std::optional<int> status)
{
    return status == 401 || status == 403;
}

} // namespace

OfflineResourceCacheService::OfflineResourceCacheService(ProviderContainer &container)
    : m_container(container)
{
}

std::optional<OfflineScope> OfflineResourceCacheService::scope(bool branchScoped) const
{
    const SessionScope session = m_container.read(sessionScopeProvider);
    if (!session.userId || !session.tenantId)
        return std::nullopt;
    // Branch 0 stands for data kept apart from any single branch; withReplayedIds reads the id
    // maps under that same 0.
    if (!branchScoped)
        return OfflineScope{0, *session.tenantId, *session.userId};
    const std::optional<qint64> branch = preferredOfflineBranchId(m_container, session);
    if (!branch)
        return std::nullopt;
    return OfflineScope{*branch, *session.tenantId, *session.userId};
}

// An effect queued under a temporary id cannot match the row the backend lists under its real one,
// so ids a replay has already mapped are swapped in place. If the store maps -7 to 812, an effect
// on -7 becomes one on 812; an id without a mapping stays.
void OfflineResourceCacheService::withReplayedIds(const OfflineScope &scope, QList<ListEffects::Waiting> &waiting)
{
    QSet<qint64> named;
    for (const ListEffects::Waiting &effect : std::as_const(waiting))
        named.unite(offlineIdsNamedBy(JsonValue(effect.effect)));
    auto store = m_container.read(offlineOrderStoreProvider);
    QList<std::pair<qint64, qint64>> replayed;
    for (const qint64 id : std::as_const(named)) {
        // offlineIdsNamedBy yields only negative ids and local order ids, so the sign is enough to
        // choose between the two maps.
        const QString mapKey = id < 0 ? offlineEntityIdMapKey(id) : offlineOrderIdMapKey(id);
        const std::optional<OfflineCachedResource> known = store->getCachedBranchResource(scope.userId, 0, mapKey);
        const std::optional<qint64> serverId = known ? AppParser::parseInt(known->payloadJson, false) : std::nullopt;
        if (serverId && *serverId > 0)
            replayed.append({id, *serverId});
    }
    for (ListEffects::Waiting &effect : waiting) {
        JsonValue value(effect.effect);
        bool changed = false;
        for (const auto &[temporary, server] : std::as_const(replayed)) {
            auto [renamed, rewritten] = replaceOfflineEntityId(value, temporary, server);
            if (renamed) {
                value = std::move(rewritten);
                changed = true;
            }
        }
        if (changed)
            effect.effect = value.toMap();
    }
}

// Has two kinds of fallback that a caller must keep apart. The backend list goes back untouched
// when there is no scope, nothing waits or the queue cannot be read; nullopt comes back when a
// waiting change has no effect to lay over, since the list would then lack it.
std::optional<JsonValue> OfflineResourceCacheService::withWaitingChanges(const JsonValue &backend, const QString &key, bool branchScoped)
{
    const std::optional<OfflineScope> s = scope(branchScoped);
    if (!s)
        return backend;
    auto store = m_container.read(offlineOrderStoreProvider);
    QList<ListEffects::Waiting> waiting;
    try {
        for (const OfflineOrderStore::WaitingListEffect &effect : store->waitingListEffects(s->userId, s->branchId, key)) {
            if (!effect.effect)
                return std::nullopt;
            waiting.append({*effect.effect, effect.mayHaveReached});
        }
    } catch (const OfflineStoreError &error) {
        qDebug().noquote() << QStringLiteral("Offline list effects of %1 not read: %2").arg(key, error.message());
        return backend;
    }
    if (waiting.isEmpty())
        return backend;
    withReplayedIds(*s, waiting);
    // The rows the stored copy listed, read only to tell a row a create that
    // may have reached the backend made from one the backend had before.
    const ListEffects::KnownIds known = [store, s = *s, key](const QStringList &path) {
        // An empty set means nothing is known: no stored copy, a failed read and text that does
        // not parse all end here alike.
        QSet<qint64> ids;
        try {
            const std::optional<OfflineCachedResource> stored = store->getCachedBranchResource(s.userId, s.branchId, key);
            if (!stored)
                return ids;
            JsonValue at = Json::parse(stored->payloadJson.toUtf8());
            for (const QString &member : path)
                at = at.toMap().value(member);
            for (const JsonValue &row : at.toArray())
                ids.insert(StoredRows::asInt(row.toMap().value(QStringLiteral("id"))));
        } catch (const OfflineStoreError &) {
        } catch (const JsonError &) {
        }
        return ids;
    };
    // The stored copy shows what this terminal's writes did, those whose
    // reply was lost included: a figure the backend holds as it shows there
    // has them all, whatever was sent after them meanwhile.
    auto storedCopy = std::make_shared<std::optional<JsonValue>>();
    const ListEffects::StoredFigure stored = [store, s = *s, key, storedCopy](const QStringList &path, qint64 id, const QString &member) {
        // The outer optional tells "not yet read" from "read without result". It is filled before
        // the attempt, so a failed read is not repeated for the next figure. It sits behind a
        // shared pointer because a const call could not assign to a captured value, and copies of
        // the callback share it.
        if (!*storedCopy) {
            *storedCopy = JsonValue();
            try {
                if (const std::optional<OfflineCachedResource> row = store->getCachedBranchResource(s.userId, s.branchId, key))
                    *storedCopy = Json::parse(row->payloadJson.toUtf8());
            } catch (const OfflineStoreError &) {
            } catch (const JsonError &) {
            }
        }
        JsonValue at = **storedCopy;
        for (const QString &name : path)
            at = at.toMap().value(name);
        for (const JsonValue &row : at.toArray()) {
            if (StoredRows::asInt(row.toMap().value(QStringLiteral("id"))) == id)
                return row.toMap().value(member);
        }
        return JsonValue();
    };
    return ListEffects::laidOver(backend, waiting, known, stored);
}

void OfflineResourceCacheService::cacheResource(JsonValue payload, QString key, bool branchScoped)
{
    const std::optional<OfflineScope> s = scope(branchScoped);
    if (!s)
        return;
    m_container.read(offlineOrderStoreProvider)
        ->cacheBranchResource(s->userId, s->tenantId, s->branchId, key, QString::fromUtf8(Json::write(payload)));
}

void OfflineResourceCacheService::cacheRebuildableResource(const JsonValue &payload, const QString &key, bool branchScoped)
{
    OfflineStoreTransaction transaction(*m_container.read(offlineOrderStoreProvider), OfflineStoreTransaction::Durability::Cache);
    cacheResource(payload, key, branchScoped);
    transaction.commit();
}

// Answers nothing for a missing scope, a missing row and text that does not parse. Only the
// parsing stands inside the try, so an error of the store itself reaches the caller.
std::optional<JsonValue> OfflineResourceCacheService::storedPayload(const QString &key, bool branchScoped)
{
    const std::optional<OfflineScope> s = scope(branchScoped);
    if (!s)
        return std::nullopt;
    const std::optional<OfflineCachedResource> row =
        m_container.read(offlineOrderStoreProvider)->getCachedBranchResource(s->userId, s->branchId, key);
    if (!row)
        return std::nullopt;
    try {
        return Json::parse(row->payloadJson.toUtf8());
    } catch (...) {
        logDecodeFailure(key);
        return std::nullopt;
    }
}

// The parameters are taken by value because the coroutine can outlive the caller's arguments.
// decodeInto runs on a worker thread, so it must not touch state another thread uses unguarded; it
// has finished when the task completes, and what it filled can be read then.
QCoro::Task<> OfflineResourceCacheService::decodeStoredInBackground(QString key, bool branchScoped,
                                                                     std::function<void(const JsonValue &)> decodeInto)
{
    const std::optional<OfflineScope> s = scope(branchScoped);
    if (!s)
        co_return;
    // The container may be destroyed during a wait, so m_container is not to be used after a
    // co_await until staySuspendedIfGone has checked this pointer. The store is held by its own
    // shared pointer meanwhile.
    const QPointer<ProviderContainer> owner(&m_container);
    auto store = m_container.read(offlineOrderStoreProvider);
    std::optional<OfflineCachedResource> row;
    try {
        QString rowKey = key;
        QCoro::Task<std::optional<OfflineCachedResource>> reading =
            store->getCachedBranchResourceInBackground(s->userId, s->branchId, std::move(rowKey));
        row = co_await std::move(reading);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Offline cache read failed for %1: %2").arg(key, currentExceptionText());
    }
    // Stands outside the handler, where C++ allows no co_await. After a failed read row is still
    // empty and the task ends just below.
    co_await staySuspendedIfGone(owner);
    if (!row)
        co_return;
    // The text goes to the worker whole, and the parsed tree is freed there.
    QFuture<void> decoding = QtConcurrent::run([text = std::move(row->payloadJson), key, decodeInto = std::move(decodeInto)] {
        // Nothing thrown by the parse or by decodeInto leaves the worker, so waiting for the
        // future cannot raise it again; both are logged as a decode failure.
        try {
            decodeInto(Json::parse(text.toUtf8()));
        } catch (...) {
            logDecodeFailure(key);
        }
    });
    co_await decoding;
    co_await staySuspendedIfGone(owner);
}

QList<JsonMap> OfflineResourceCacheService::getCachedMapList(QString key, bool branchScoped)
{
    return storedMapList(std::move(key), branchScoped).value_or(QList<JsonMap>());
}

std::optional<QList<JsonMap>> OfflineResourceCacheService::storedMapList(QString key, bool branchScoped)
{
    return getCachedResource<QList<JsonMap>>(
        [](const JsonValue &value) {
            // A stored null counts as an empty list, while any other type but a list throws.
            // Elements that are not objects are left out: [{"id": 1}, 7] gives one map.
            QList<JsonMap> result;
            if (value.isNull())
                return result;
            if (!value.isArray())
                throw JsonError(QStringLiteral("expected a list"));
            const JsonList list = value.toArray();
            for (const JsonValue &element : list) {
                if (element.isMap())
                    result.append(Json::asStringKeyedMap(element));
            }
            return result;
        },
        key, branchScoped);
}

// mutate also runs when nothing is stored, then on an empty list. The result replaces the whole
// copy, so elements getCachedMapList left out are gone after the write.
void OfflineResourceCacheService::mutateCachedMapList(std::function<QList<JsonMap>(QList<JsonMap>)> mutate, QString key, bool branchScoped)
{
    const QList<JsonMap> next = mutate(getCachedMapList(key, branchScoped));
    JsonList list;
    for (const JsonMap &map : next)
        list.append(map);
    cacheResource(list, key, branchScoped);
}

void OfflineResourceCacheService::mutateCachedMap(std::function<JsonMap(JsonMap)> mutate, QString key, bool branchScoped)
{
    const std::optional<JsonMap> current = getCachedResource<JsonMap>(
        [](const JsonValue &value) {
            if (value.isNull())
                return JsonMap();
            if (!value.isMap())
                throw JsonError(QStringLiteral("expected an object"));
            return Json::asStringKeyedMap(value);
        },
        key, branchScoped);
    cacheResource(mutate(current.value_or(JsonMap())), key, branchScoped);
}

bool OfflineResourceCacheService::isAccessRefusal(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    // Throwing again is the way to learn the type behind an exception_ptr. A failure of another
    // type or status, a 500 say, is no refusal, nor is one that carries no status.
    try {
        std::rethrow_exception(failure);
    } catch (const HttpFailure &f) {
        return isRefusalStatus(f.status());
    } catch (const ApiException &e) {
        return e.isUnauthorized() || e.isForbidden() || isRefusalStatus(e.statusCode());
    } catch (...) {
        return false;
    }
}

void OfflineResourceCacheService::requirePayload(const JsonValue &payload, const QString &key)
{
    // Only a missing or null payload is refused; an empty list or object is a valid answer and
    // passes.
    if (Json::isAbsentOrNull(payload))
        throw JsonError(QStringLiteral("no payload was returned for %1").arg(key));
}

// To be called from inside a catch block: the text comes from the exception being handled at that
// moment.
void OfflineResourceCacheService::logDecodeFailure(const QString &key)
{
    qDebug().noquote() << QStringLiteral("Offline cache decode failed for %1: %2").arg(key, currentExceptionText());
}

} // namespace brivanta
