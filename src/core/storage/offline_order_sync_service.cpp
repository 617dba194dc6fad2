#include "core/storage/offline_order_sync_service.h"

#include "core/utils/app_parser.h"

#include <algorithm>
#include <set>

#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QUrl>

#include "core/network/api_client.h"
#include "core/network/order_requests.h"
#include "core/services/app_registries.h"
#include "core/services/session_scope.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/queued_payment_check.h"
#include "core/storage/upload_folder.h"
#include "core/utils/async_utils.h"
#include "core/storage/offline_order_queue_contract.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString MetaKey = OfflineOrderQueue::MetaKey;
const QString SyncStatusPending = u"pending"_s;
const QString SyncStatusFailed = u"failed"_s;
const QString SyncStatusSyncing = u"syncing"_s;
const QString IdempotencyHeader = u"Idempotency-Key"_s;
// A row changed again during every pass is left to the next run.
constexpr int MaxFollowUpPasses = 4;

bool isQueuedForReplay(const QString &status)
{
    return status == SyncStatusPending || status == SyncStatusFailed;
}

QString decimalId(qint64 id)
{
    return QString::number(id);
}

//! A key that is stable for the same row, method, path and body (a retry after
//! a lost reply or a crash is recognised) and new when any of them changed (a
//! row edited since its last attempt is applied again).
QByteArray contentKey(const QString &localUuid, const QByteArray &method, const QString &path, const QByteArray &body)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(method);
    hash.addData("\n");
    hash.addData(path.toUtf8());
    hash.addData("\n");
    hash.addData(body);
    return localUuid.toUtf8() + ':' + hash.result().toHex().left(32);
}

QByteArray multipartDigest(const MultipartBody &body)
{
    QByteArray text;
    for (const auto &[name, value] : body.fields)
        text += name.toUtf8() + '=' + value.toUtf8() + '\n';
    for (const HttpFilePart &file : body.files) {
        const QFileInfo info(file.filePath);
        text += file.field.toUtf8() + "@" + file.filePath.toUtf8() + ':' + QByteArray::number(info.size()) + '\n';
    }
    return text;
}

//! The reply's "message" when the body is a map holding one; a message that is
//! not text is a reply of an unexpected shape.
std::optional<QString> replyMessage(const JsonValue &body)
{
    if (!body.isMap())
        return std::nullopt;
    const JsonValue message = body.toMap().value(u"message"_s);
    if (Json::isAbsentOrNull(message))
        return std::nullopt;
    if (!message.isString())
        throw JsonError(u"the reply's \"message\" is not text"_s);
    return message.toString();
}

JsonMap metaOf(const JsonMap &payload)
{
    const JsonValue meta = payload.value(MetaKey);
    return meta.isMap() ? Json::asStringKeyedMap(meta) : JsonMap();
}

bool isPresent(const JsonValue &value)
{
    return !Json::isAbsentOrNull(value);
}

bool isPaymentDue(const JsonMap &meta)
{
    return isPresent(meta.value(u"payment_method"_s)) && !meta.value(OfflineSyncProgress::paymentDone).isTrue();
}

//! A status other than "Pending" that was not applied yet; "Completed" of a
//! paid order comes with the payment.
bool isStatusDue(const JsonMap &meta)
{
    const JsonValue value = meta.value(u"status"_s);
    const QString status = value.isString() ? value.toString() : u"Pending"_s;
    const QString normalized = status.trimmed().toLower();
    const JsonValue done = meta.value(OfflineSyncProgress::statusDone);
    return !normalized.isEmpty() && normalized != u"pending"_s
           && (normalized != u"completed"_s || !isPresent(meta.value(u"payment_method"_s)))
           && !(done.isString() && done.toString() == status);
}

bool followUpsDue(const JsonMap &meta)
{
    return isPaymentDue(meta) || isStatusDue(meta);
}

//! The answer of a write that is done without a reply of the backend's to
//! tell: its data, or null.
HttpResponse appliedAnswer(const JsonValue &data)
{
    HttpResponse done;
    done.status = 200;
    done.body = JsonValue(JsonMap{{u"success"_s, true}, {u"data"_s, data.isUndefined() ? JsonValue(QCborValue::Null) : data}});
    return done;
}


} // namespace

// ---------------------------------------------------------------- providers

const StateProvider<OfflineOrderReplay> offlineOrderReplayProvider{"offlineOrderReplayProvider", [](Ref &) { return OfflineOrderReplay{}; }};

bool OfflineOrderReplay::covers(qint64 orderId, bool created) const
{
    return (running && ordersWritten.contains(orderId)) || (created && ordersCreated.contains(orderId));
}

const Provider<OfflineOrderSyncOptions> offlineOrderSyncOptionsProvider{"offlineOrderSyncOptionsProvider",
                                                                      [](Ref &) { return OfflineOrderSyncOptions{}; }};

const Provider<std::shared_ptr<OfflineOrderSyncService>> offlineOrderSyncServiceProvider{
    "offlineOrderSyncServiceProvider", [](Ref &ref) {
        auto service = std::make_shared<OfflineOrderSyncService>(ref.container(), ref.read(offlineOrderSyncOptionsProvider));
        std::weak_ptr<OfflineOrderSyncService> weak = service;
        // Read here so that the store ends after the engine: the engine's end
        // still writes to it.
        ref.read(offlineOrderStoreProvider);
        ref.onDispose([weak] {
            if (auto s = weak.lock()) {
                s->stop();
                s->handBackRowNeverWritten();
            }
        });
        // The first reading may still be "unknown"; every later one arrives here.
        service->handleConnectivityChanged(ref.read(connectivityStatusProvider));
        ref.listen(connectivityStatusProvider, [weak](AppConnectivityStatus, AppConnectivityStatus next) {
            if (auto s = weak.lock())
                s->handleConnectivityChanged(next);
        });
        return service;
    }};

QString offlineOrderIdMapKey(qint64 localId)
{
    return OfflineOrderIdMapKey + u':' + decimalId(localId);
}

QString offlineEntityIdMapKey(qint64 temporaryId)
{
    // The key the terminal has always kept these under, so maps written by an
    // earlier version still answer.
    return u"catalogue_id_map:"_s + decimalId(temporaryId);
}

std::optional<qint64> resolveSyncedOrderId(ProviderContainer &container, qint64 localId)
{
    if (OfflineOrderQueue::isServerOrderId(localId))
        return std::nullopt;
    const SessionScope scope = container.read(sessionScopeProvider);
    if (!scope.userId)
        return std::nullopt;
    try {
        const auto row = container.read(offlineOrderStoreProvider)->getCachedBranchResource(*scope.userId, 0, offlineOrderIdMapKey(localId));
        if (!row)
            return std::nullopt;
        bool ok = false;
        const qint64 id = row->payloadJson.toLongLong(&ok);
        if (ok && OfflineOrderQueue::isServerOrderId(id))
            return id;
    } catch (...) {
        qDebug().noquote() << u"[OfflineSync] Order id map unreadable: %1"_s.arg(currentExceptionText());
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- the engine

//! What one run carries from row to row.
struct OfflineOrderSyncService::Run
{
    std::shared_ptr<OfflineOrderStore> store;
    std::shared_ptr<ApiClient> api;
    qint64 userId = 0;
    bool syncedAnything = false;
    std::optional<QString> lastFailure;
    //! Ids rewritten since the listeners were last told (tellRemappedIds).
    QList<std::pair<qint64, qint64>> remapped;
};

OfflineOrderSyncService::OfflineOrderSyncService(ProviderContainer &container, OfflineOrderSyncOptions options)
    : m_container(&container)
    , m_options(options)
{
}

OfflineOrderSyncService::~OfflineOrderSyncService() = default;

namespace {

QCoro::Task<> runFromTrigger(std::weak_ptr<OfflineOrderSyncService> weak)
{
    auto service = weak.lock();
    if (!service)
        co_return;
    QCoro::Task<> run = service->syncPendingOrders();
    co_await std::move(run);
}

} // namespace

void OfflineOrderSyncService::start()
{
    if (m_timer)
        return;
    std::weak_ptr<OfflineOrderSyncService> weak = weak_from_this();
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(m_options.interval);
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(),
                     [weak] { runLogged(u"Offline Sync"_s, runFromTrigger(weak)); });
    m_timer->start();
    runLogged(u"Offline Sync"_s, runFromTrigger(weak));
}

void OfflineOrderSyncService::stop()
{
    m_timer.reset();
}

void OfflineOrderSyncService::handleConnectivityChanged(AppConnectivityStatus status)
{
    switch (status) {
    case AppConnectivityStatus::Offline:
        updateActivity(false);
        break;
    case AppConnectivityStatus::Online:
        runLogged(u"Offline Sync"_s, runFromTrigger(weak_from_this()));
        break;
    case AppConnectivityStatus::Unknown:
        break;
    }
}

void OfflineOrderSyncService::updateActivity(bool isSyncing, OfflineSyncActivity::Changes changes)
{
    if (!m_container)
        return;
    const OfflineSyncActivity current = m_container->read(offlineSyncActivityProvider);
    m_container->set(offlineSyncActivityProvider, current.copyWith(isSyncing, changes));
}

template<class Fn>
void OfflineOrderSyncService::updateReplay(Fn change)
{
    if (!m_container)
        return;
    OfflineOrderReplay replay = m_container->read(offlineOrderReplayProvider);
    change(replay);
    m_container->set(offlineOrderReplayProvider, std::move(replay));
}

std::optional<qint64> OfflineOrderSyncService::resolveOrderId(qint64 localId) const
{
    if (!m_container)
        return std::nullopt;
    return resolveSyncedOrderId(*m_container, localId);
}

QCoro::Task<> OfflineOrderSyncService::syncPendingOrders()
{
    if (m_isSyncing || !m_container)
        co_return;
    // The engine must outlive a run that its provider's disposal interrupts.
    const std::shared_ptr<OfflineOrderSyncService> keepAlive = weak_from_this().lock();
    ProviderContainer *container = m_container;
    const SessionScope scope = container->read(sessionScopeProvider);
    if (container->read(connectivityStatusProvider) == AppConnectivityStatus::Offline || !scope.userId) {
        updateActivity(false);
        co_return;
    }
    m_isSyncing = true;
    std::shared_ptr<OfflineOrderStore> store;
    std::shared_ptr<ApiClient> api;
    try {
        store = container->read(offlineOrderStoreProvider);
        api = container->read(ApiClient::provider);
    } catch (...) {
        m_isSyncing = false;
        updateActivity(false);
        throw;
    }
    const qint64 userId = *scope.userId;
    QCoro::Task<> run = runOnce(store, api, userId);
    co_await std::move(run);
}

QCoro::Task<> OfflineOrderSyncService::runOnce(std::shared_ptr<OfflineOrderStore> store, std::shared_ptr<ApiClient> api, qint64 userId)
{
    Run run{store, api, userId};
    QList<QPair<qint64, QString>> orderKeys;
    QList<QPair<qint64, QString>> mutationKeys;
    QList<QString> orderQueuedAt;
    QHash<qint64, QString> mutationQueuedAt;
    try {
        for (const OfflineOrderStore::PendingRow &row : store->getPendingRows(OfflineQueueKind::Orders, userId)) {
            orderKeys.append({row.id, row.localUuid});
            orderQueuedAt.append(row.queuedAt);
        }
        for (const OfflineOrderStore::PendingRow &row : store->getPendingRows(OfflineQueueKind::Mutations, userId)) {
            mutationKeys.append({row.id, row.localUuid});
            mutationQueuedAt.insert(row.id, row.queuedAt);
        }
    } catch (...) {
        finishRun(false, std::nullopt);
        throw;
    }
    if (orderKeys.isEmpty() && mutationKeys.isEmpty()) {
        m_isSyncing = false;
        updateActivity(false);
        if (m_container) {
            m_container->invalidate(offlinePendingOrderCountProvider);
            m_container->invalidate(offlinePendingMutationCountProvider);
            m_container->invalidate(offlinePendingSyncItemCountProvider);
        }
        co_return;
    }
    updateActivity(true, {.lastError = std::nullopt});
    updateReplay([](OfflineOrderReplay &replay) {
        replay.running = true;
        replay.creating = false;
        replay.ordersWritten.clear();
    });

    std::exception_ptr escaped;
    try {
        QHash<qint64, QString> mutationUuids;
        for (const auto &[id, uuid] : mutationKeys)
            mutationUuids.insert(id, uuid);
        int earlyCount = 0;
        const QList<qint64> mutationOrder = dependencyOrderedMutationIds(&run, orderKeys, mutationKeys, &earlyCount);

        bool endRun = false;
        // Creates that queued orders refer to (an offline table, say) go first,
        // so the orders are sent with the ids the backend gave them.
        for (int i = 0; i < earlyCount && !endRun; ++i) {
            QCoro::Task<RowOutcome> step = replayMutation(&run, mutationOrder.at(i), mutationUuids.value(mutationOrder.at(i)));
            endRun = (co_await std::move(step)) == RowOutcome::EndRun;
            tellRemappedIds(&run);
        }
        // Then the orders and the other writes in the order they were made:
        // an order reads the dishes, taxes, zones and recipes as they stood
        // when it was placed, so a change made before it goes before it and
        // one made after it goes after it. Rows queued in the same
        // millisecond keep orders first. Once an order is held back, the
        // orders after it wait for the next run; the other writes go on.
        qsizetype nextOrder = endRun ? orderKeys.size() : 0;
        qsizetype nextMutation = earlyCount;
        while (!endRun && (nextOrder < orderKeys.size() || nextMutation < mutationOrder.size())) {
            const bool orderFirst = nextOrder < orderKeys.size()
                                    && (nextMutation >= mutationOrder.size()
                                        || !(mutationQueuedAt.value(mutationOrder.at(nextMutation)) < orderQueuedAt.at(nextOrder)));
            if (orderFirst) {
                const auto &[id, uuid] = orderKeys.at(nextOrder++);
                QCoro::Task<RowOutcome> step = replayOrder(&run, id, uuid);
                const RowOutcome outcome = co_await std::move(step);
                endRun = outcome == RowOutcome::EndRun;
                if (outcome != RowOutcome::Next)
                    nextOrder = orderKeys.size();
            } else {
                const qint64 id = mutationOrder.at(nextMutation++);
                QCoro::Task<RowOutcome> step = replayMutation(&run, id, mutationUuids.value(id));
                endRun = (co_await std::move(step)) == RowOutcome::EndRun;
            }
            tellRemappedIds(&run);
        }
    } catch (...) {
        escaped = std::current_exception();
    }
    finishRun(run.syncedAnything, run.lastFailure);
    if (escaped)
        std::rethrow_exception(escaped);
}

void OfflineOrderSyncService::finishRun(bool syncedAnything, const std::optional<QString> &lastFailure)
{
    m_isSyncing = false;
    if (!m_container)
        return;
    ProviderContainer &c = *m_container;
    OfflineSyncActivity::Changes changes;
    if (syncedAnything)
        changes.lastSuccessfulSyncAt = QDateTime::currentDateTime();
    if (lastFailure)
        changes.lastError = *lastFailure;
    // One change: each list is read once, and those who follow the run's end
    // hear of it after every invalidation, so their reads join these.
    c.batch([&] {
        updateActivity(false, changes);
        c.invalidate(offlinePendingOrderCountProvider);
        c.invalidate(offlinePendingMutationCountProvider);
        c.invalidate(offlinePendingSyncItemCountProvider);
        updateReplay([](OfflineOrderReplay &replay) {
            replay.running = false;
            replay.creating = false;
        });
        if (!syncedAnything)
            return;
        c.update(offlineOrderSyncTickProvider, [](int tick) { return tick + 1; });
        // What the replayed writes may have changed: every feature lists its own.
        AppRegistries::runInvalidations(c, c.read(appRegistriesProvider)->syncInvalidations());
    });
}

QList<qint64> OfflineOrderSyncService::dependencyOrderedMutationIds(Run *run, const QList<QPair<qint64, QString>> &orderKeys,
                                                                   const QList<QPair<qint64, QString>> &mutationKeys, int *earlyCount)
{
    OfflineOrderStore &store = *run->store;
    // The creates among the writes, by the temporary id they give their record.
    QHash<qint64, QList<QPair<qint64, QString>>> createsByTempId;
    QList<qint64> all;
    for (const auto &[id, uuid] : mutationKeys) {
        all.append(id);
        try {
            const auto row = store.getQueuedMutationById(id);
            if (row && row->payload && row->payload->value(OfflineMarkers::tempId).isInteger())
                createsByTempId[row->payload->value(OfflineMarkers::tempId).toInteger()].append({id, uuid});
        } catch (...) {
            // A row that does not read is refused on its own turn.
        }
    }
    std::set<qint64> early;
    if (!createsByTempId.isEmpty()) {
        // Creates a queued order names go first; a create pulled forward may
        // itself name an earlier create (a table in a zone made offline), so
        // the names are followed until nothing is added. Each row's names come
        // from the store's index: one look per row, not one scan per create.
        QList<qint64> frontier;
        try {
            for (const auto &[id, uuid] : orderKeys)
                for (qint64 named : store.idsNamedBy(OfflineQueueKind::Orders, uuid))
                    frontier.append(named);
        } catch (const OfflineStoreError &) {
            // Without the index the writes keep their queue order.
        }
        while (!frontier.isEmpty()) {
            const qint64 named = frontier.takeLast();
            for (const auto &[rowId, uuid] : createsByTempId.value(named)) {
                if (!early.insert(rowId).second)
                    continue;
                try {
                    for (qint64 next : store.idsNamedBy(OfflineQueueKind::Mutations, uuid))
                        if (next != named)
                            frontier.append(next);
                } catch (const OfflineStoreError &) {
                }
            }
        }
    }
    QList<qint64> ordered;
    for (qint64 id : all)
        if (early.contains(id))
            ordered.append(id);
    *earlyCount = int(ordered.size());
    for (qint64 id : all)
        if (!early.contains(id))
            ordered.append(id);
    return ordered;
}

OfflineOrderSyncService::CreateState OfflineOrderSyncService::queuedCreateState(Run *run, qint64 temporaryId, const QString &localUuid)
{
    OfflineOrderStore &store = *run->store;
    CreateState state = CreateState::None;
    for (const QString &uuid : store.rowsNaming(temporaryId).mutationUuids) {
        if (uuid == localUuid)
            continue;
        const std::optional<OfflineQueuedMutation> create = store.getQueuedMutationByUuid(uuid);
        if (!create || create->userId != run->userId || !create->payload)
            continue;
        // A create of one row carries its temporary id; an order update that
        // adds lines, the ids of its lines.
        bool holds = create->payload->value(OfflineMarkers::tempId) == JsonValue(temporaryId);
        for (const JsonValue &id : create->payload->value(OfflineMarkers::tempIds).toArray())
            holds = holds || extractIdValue(id) == temporaryId;
        if (!holds)
            continue;
        if (create->status != u"blocked"_s)
            return CreateState::Waiting;
        state = CreateState::Refused;
    }
    // A line of an order made on this terminal, whose create records the
    // ids of its lines once a write of another row names them.
    for (const QString &uuid : store.rowsNaming(temporaryId).orderUuids) {
        const std::optional<OfflineQueuedOrder> create = store.getQueuedOrderByUuid(uuid);
        if (!create || create->userId != run->userId)
            continue;
        bool holds = false;
        for (const JsonValue &id : metaOf(create->payload).value(OfflineOrderQueue::PlacedLineIdsKey).toArray())
            holds = holds || id.toInteger() == temporaryId;
        if (!holds)
            continue;
        if (create->status != u"blocked"_s)
            return CreateState::Waiting;
        state = CreateState::Refused;
    }
    return state;
}

OfflineOrderSyncService::CreateState OfflineOrderSyncService::queuedOrderState(Run *run, qint64 localOrderId)
{
    OfflineOrderStore &store = *run->store;
    for (const QString &uuid : store.rowsNaming(localOrderId).orderUuids) {
        const std::optional<OfflineQueuedOrder> create = store.getQueuedOrderByUuid(uuid);
        if (!create || create->userId != run->userId || metaOf(create->payload).value(u"local_order_id"_s) != JsonValue(localOrderId))
            continue;
        return create->status == u"blocked"_s ? CreateState::Refused : CreateState::Waiting;
    }
    return CreateState::None;
}

OfflineOrderSyncService::NamedCreates OfflineOrderSyncService::namedCreates(Run *run, OfflineQueueKind queue, const QString &localUuid,
                                                                            const QSet<qint64> &ownIds, const QString &path)
{
    OfflineOrderStore &store = *run->store;
    NamedCreates named;
    bool refused = false;
    bool orphaned = false;
    try {
        const QSet<qint64> inPath = offlineIdsNamedByPath(path);
        for (qint64 id : store.idsNamedBy(queue, localUuid)) {
            if (id >= OfflineOrderQueue::FirstLocalOrderId && inPath.contains(id)) {
                // A write to an order made on this terminal goes once the
                // order's create did, to the id the backend gave it.
                const CreateState order = queuedOrderState(run, id);
                if (order == CreateState::Waiting)
                    return {CreateState::Waiting, {}};
                if (order == CreateState::Refused) {
                    refused = true;
                } else if (const std::optional<qint64> serverId = resolveOrderId(id)) {
                    named.replayed.append({id, *serverId});
                } else {
                    orphaned = true;
                }
                continue;
            }
            if (id >= 0 || ownIds.contains(id))
                continue;
            switch (queuedCreateState(run, id, localUuid)) {
            case CreateState::Waiting:
                return {CreateState::Waiting, {}};
            case CreateState::Refused:
                refused = true;
                continue;
            default:
                break;
            }
            // Its create was replayed before this row was rewritten (the row
            // was queued from a screen still showing the temporary id).
            if (const std::optional<OfflineCachedResource> known = store.getCachedBranchResource(run->userId, 0, offlineEntityIdMapKey(id))) {
                bool ok = false;
                const qint64 serverId = known->payloadJson.toLongLong(&ok);
                if (ok && serverId > 0) {
                    named.replayed.append({id, serverId});
                    continue;
                }
            }
            // A small negative figure of a body is no id; a path segment is.
            if (inPath.contains(id) || isTemporaryIdOnItsOwn(id))
                orphaned = true;
        }
    } catch (const OfflineStoreError &) {
        // Without the index or an unreadable create the row goes as it is.
        return {};
    }
    if (refused)
        named.state = CreateState::Refused;
    else if (orphaned)
        named.state = CreateState::Orphaned;
    return named;
}

bool OfflineOrderSyncService::heldBackByNamedRows(Run *run, OfflineQueueKind queue, const QString &localUuid, const QSet<qint64> &ownIds,
                                                  const QString &path)
{
    const NamedCreates named = namedCreates(run, queue, localUuid, ownIds, path);
    QString refusal;
    switch (named.state) {
    case CreateState::Waiting:
        // Sent only once the id it names is the backend's; the row is left
        // untouched, so nothing counts it as sent.
        return true;
    case CreateState::Refused:
        refusal = OfflineSyncMessages::createRefused;
        break;
    case CreateState::Orphaned:
        // Nothing will ever give the id a row on the backend: sent, it would
        // only be refused, again on every run.
        refusal = OfflineSyncMessages::neverCreated;
        break;
    case CreateState::None:
        break;
    }
    try {
        if (!refusal.isEmpty()) {
            run->store->markBlocked(queue, localUuid, refusal, OfflineOrderStore::Attempt::SentNothing);
            run->lastFailure = refusal;
            return true;
        }
        if (!named.replayed.isEmpty()) {
            OfflineStoreTransaction transaction(*run->store);
            for (const auto &[temporaryId, serverId] : named.replayed)
                remapEverywhere(run, temporaryId, serverId, true);
            transaction.commit();
        }
    } catch (...) {
        // The row stays as it was and is looked at again by the next run.
        qDebug().noquote() << u"[OfflineSync] Row %1 kept for the next run: %2"_s.arg(localUuid, currentExceptionText());
        return true;
    }
    return false;
}

struct OfflineOrderSyncService::RowInFlight
{
    OfflineQueueKind queue;
    QString localUuid;
    std::shared_ptr<OfflineOrderStore> store;
    bool written = false;
};

QCoro::Task<HttpResponse> OfflineOrderSyncService::send(Run *run, HttpRequest request, OfflineQueueKind queue, QString localUuid)
{
    std::shared_ptr<HttpClient> client = run->api->httpClient;
    const auto inFlight = std::make_shared<RowInFlight>(RowInFlight{queue, localUuid, run->store});
    request.onWritten = [inFlight] { inFlight->written = true; };
    m_rowInFlight = inFlight;
    std::exception_ptr failure;
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> task = client->send(std::move(request));
        response = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_rowInFlight == inFlight)
        m_rowInFlight.reset();
    if (failure)
        std::rethrow_exception(failure);
    co_return response;
}

QCoro::Task<OfflineOrderSyncService::KeyedAnswer> OfflineOrderSyncService::sendKeyed(Run *run, HttpRequest request, OfflineQueueKind queue,
                                                                                      QString localUuid, bool unkeyedRepeat)
{
    const HttpRequest again = request;
    JsonValue ids;
    try {
        QCoro::Task<HttpResponse> sending = send(run, std::move(request), queue, localUuid);
        const HttpResponse response = co_await std::move(sending);
        co_return KeyedAnswer{response};
    } catch (const HttpFailure &failure) {
        if (!isAppliedWithoutReply(failure))
            throw;
        ids = idsOfReplyLetGo(failure);
    }
    qDebug().noquote() << u"[OfflineSync] Row %1 was applied before; its reply is no longer kept"_s.arg(localUuid);
    if (unkeyedRepeat && ids.isUndefined()) {
        HttpRequest repeat = again;
        repeat.headers.removeIf([](const QPair<QByteArray, QByteArray> &header) { return header.first.compare(IdempotencyHeader.toLatin1(), Qt::CaseInsensitive) == 0; });
        repeat.keyless = true;
        QCoro::Task<HttpResponse> sending = send(run, std::move(repeat), queue, localUuid);
        const HttpResponse response = co_await std::move(sending);
        co_return KeyedAnswer{response};
    }
    co_return KeyedAnswer{appliedAnswer(ids), true};
}

void OfflineOrderSyncService::handBackRowNeverWritten()
{
    const std::shared_ptr<RowInFlight> row = std::move(m_rowInFlight);
    if (!row || row->written)
        return;
    try {
        // Not one byte left: as unsent as before the run, and not an attempt.
        row->store->markPending(row->queue, row->localUuid);
        qDebug().noquote() << u"[OfflineSync] Row %1 was not sent before the end: it waits for the next run"_s.arg(row->localUuid);
    } catch (...) {
        // The store turns a row left "syncing" into "failed" when it next opens.
    }
}

std::optional<OfflineQueuedOrder> OfflineOrderSyncService::saveOrderProgress(Run *run, const QString &localUuid, const QString &key,
                                                                             const JsonValue &value)
{
    // Merged into the row as it is now, so a change made while the request was
    // out (a payment taken, a status set) is kept beside the progress.
    std::optional<OfflineQueuedOrder> current = run->store->getQueuedOrderByUuid(localUuid);
    if (!current)
        return std::nullopt;
    JsonMap payload = current->payload;
    JsonMap meta = metaOf(payload);
    meta.insert(key, value);
    payload.insert(MetaKey, meta);
    run->store->updateQueuedPayload(OfflineQueueKind::Orders, localUuid, payload);
    return run->store->getQueuedOrderByUuid(localUuid);
}

void OfflineOrderSyncService::remapPlacedLines(Run *run, const QString &localUuid, const QList<qint64> &made)
{
    OfflineOrderStore &store = *run->store;
    const std::optional<OfflineQueuedOrder> create = store.getQueuedOrderByUuid(localUuid);
    if (!create)
        return;
    JsonList sent = metaOf(create->payload).value(OfflineOrderQueue::PlacedLineIdsKey).toArray();
    if (sent.isEmpty()) {
        // Nothing was queued behind the create: its lines are its copy's,
        // in the order it lists them, which a cart open on it may still name.
        try {
            if (const std::optional<OfflineLocalOrderRecord> copy = store.getLocalOrderByUuid(localUuid)) {
                for (const JsonValue &line : Json::parse(copy->orderJson.toUtf8()).toMap().value(u"items"_s).toArray())
                    sent.append(line.toMap().value(u"id"_s));
            }
        } catch (const JsonError &) {
            return; // a copy that does not read names nothing
        }
    }
    if (sent.isEmpty())
        return;
    if (made.size() != sent.size()) {
        // The backend's lines cannot be told apart: the writes naming them
        // wait (never sent with a terminal's line id) until discarded.
        qDebug().noquote() << u"[OfflineSync] Order %1 came back with %2 lines for %3 sent"_s.arg(localUuid).arg(made.size()).arg(sent.size());
        return;
    }
    for (qsizetype i = 0; i < made.size(); ++i) {
        if (isRewritableOfflineId(sent.at(i).toInteger()))
            run->remapped.append({sent.at(i).toInteger(), made.at(i)});
    }
    const auto rewritten = [&](JsonValue value, bool *changed) {
        for (qsizetype i = 0; i < made.size(); ++i) {
            const auto [lineChanged, next] = replaceOfflineEntityId(value, sent.at(i).toInteger(), made.at(i));
            *changed = *changed || lineChanged;
            value = next;
        }
        return value;
    };
    // Only this order's rows: a terminal's line ids repeat from order to order.
    for (const QString &uuid : store.mutationsNamingOverlay(localUuid)) {
        const std::optional<OfflineQueuedMutation> row = store.getQueuedMutationByUuid(uuid);
        if (!row || row->userId != run->userId || !row->payload || !isQueuedForReplay(row->status))
            continue;
        bool changed = false;
        const JsonValue payload = rewritten(JsonValue(*row->payload), &changed);
        if (changed && payload.isMap())
            store.updateQueuedMutation(uuid, std::nullopt, payload.toMap());
    }
    if (const std::optional<OfflineLocalOrderRecord> copy = store.getLocalOrderByUuid(localUuid)) {
        bool changed = false;
        JsonValue order;
        try {
            order = rewritten(Json::parse(copy->orderJson.toUtf8()), &changed);
        } catch (const JsonError &) {
            return; // a copy that does not read is dropped with the create
        }
        if (changed)
            store.upsertLocalOrder(copy->userId, copy->tenantId, copy->branchId, copy->localOrderId, copy->localUuid,
                                   QString::fromUtf8(Json::write(order)));
    }
    // A line id drawn by the one maker of temporary ids is this line's alone:
    // writes of other orders naming it (the order a move joined it to, with
    // its copy) follow it too.
    for (qsizetype i = 0; i < made.size(); ++i) {
        if (isTemporaryIdOnItsOwn(sent.at(i).toInteger()))
            remapEverywhere(run, sent.at(i).toInteger(), made.at(i), true);
    }
}

void OfflineOrderSyncService::settleLocalCopy(Run *run, const QString &localUuid, std::optional<qint64> serverId)
{
    OfflineOrderStore &store = *run->store;
    bool named = false;
    for (const QString &uuid : store.mutationsNamingOverlay(localUuid)) {
        const std::optional<OfflineQueuedMutation> row = store.getQueuedMutationByUuid(uuid);
        named = named || (row && row->userId == run->userId);
    }
    const std::optional<OfflineLocalOrderRecord> copy = named && serverId ? store.getLocalOrderByUuid(localUuid) : std::nullopt;
    JsonValue order;
    try {
        if (copy)
            order = Json::parse(copy->orderJson.toUtf8());
    } catch (const JsonError &) {
        // A copy that does not read shows nothing: it goes as it would have.
    }
    if (!order.isMap()) {
        store.deleteLocalOrderByUuid(localUuid);
        return;
    }
    // Shown in place of the backend's order until its last write is sent,
    // which drops it (as any order's overlay).
    order = replaceOfflineEntityId(order, copy->localOrderId, *serverId).second;
    store.upsertLocalOrder(copy->userId, copy->tenantId, copy->branchId, *serverId, localUuid, QString::fromUtf8(Json::write(order)));
}

void OfflineOrderSyncService::rememberServerOrderId(Run *run, const OfflineQueuedOrder &row, qint64 localId, qint64 serverId)
{
    // One small entry per order: a replay of many orders never rewrites a map
    // that grows with every order.
    run->store->cacheBranchResource(row.userId, row.tenantId, 0, offlineOrderIdMapKey(localId), QString::number(serverId));
}

void OfflineOrderSyncService::tellOrderWrite(Run *run, qint64 tenantId, qint64 branchId, const QString &method, const QString &path,
                                             const JsonValue &reply)
{
    ProviderContainer *c = m_container;
    if (!c)
        return;
    const ReplayedOrderWrite write{run->userId, tenantId, branchId, method, path, reply};
    for (const ReplayedOrderWriteListener &listener : c->read(appRegistriesProvider)->extensions<ReplayedOrderWriteListener>()) {
        try {
            listener.run(*c, write);
        } catch (const OfflineStoreError &) {
            // What the write settles and what it stores stand or fall together.
            throw;
        } catch (...) {
            qDebug().noquote() << u"[OfflineSync] %1 failed: %2"_s.arg(listener.name, currentExceptionText());
        }
    }
}

QCoro::Task<JsonValue> OfflineOrderSyncService::currentOrderAnswer(Run *run, qint64 branchId, std::optional<qint64> orderId, KeyedAnswer answer,
                                                                   bool mayBeKept)
{
    // Ids alone are no order to keep as the terminal's copy.
    const JsonValue reply = answer.replyLetGo ? appliedAnswer({}).body : answer.response.body;
    if (!(mayBeKept || answer.replyLetGo) || !orderId || !OfflineOrderQueue::isServerOrderId(*orderId))
        co_return reply;
    HttpRequest request;
    request.method = "GET";
    request.path = OrderEndpoints::order(*orderId);
    request.setHeader("X-Branch-ID", QByteArray::number(branchId));
    try {
        std::shared_ptr<HttpClient> client = run->api->httpClient;
        QCoro::Task<HttpResponse> reading = client->send(std::move(request));
        const HttpResponse current = co_await std::move(reading);
        if (current.isSuccess())
            co_return current.body;
    } catch (...) {
        // The write is done all the same; its own reply is what is known.
        qDebug().noquote() << u"[OfflineSync] Order %1 not read again: %2"_s.arg(*orderId).arg(currentExceptionText());
    }
    co_return reply;
}

std::optional<OfflineQueuedMutation> OfflineOrderSyncService::prepareFirstTry(Run *run, const OfflineQueuedMutation &row)
{
    ProviderContainer *c = m_container;
    if (!c || row.resourceKey != OfflineOrderQueue::WritesResourceKey || mayHaveReachedBackend(row))
        return row;
    QString path = row.requestPath;
    std::optional<JsonMap> payload = row.payload;
    for (const QueuedOrderWritePreparer &preparer : c->read(appRegistriesProvider)->extensions<QueuedOrderWritePreparer>()) {
        OfflineQueuedMutation current = row;
        current.requestPath = path;
        current.payload = payload;
        if (const auto prepared = preparer.prepare(*c, current)) {
            path = prepared->first;
            payload = prepared->second;
        }
    }
    if (path == row.requestPath && payload == row.payload)
        return row;
    run->store->updateQueuedMutation(row.localUuid, path != row.requestPath ? std::optional(path) : std::nullopt, payload);
    return run->store->getQueuedMutationByUuid(row.localUuid);
}

void OfflineOrderSyncService::tellRemappedIds(Run *run)
{
    if (run->remapped.isEmpty())
        return;
    const QList<std::pair<qint64, qint64>> ids = std::exchange(run->remapped, {});
    ProviderContainer *c = m_container;
    if (!c)
        return;
    for (const ReplayedIdsListener &listener : c->read(appRegistriesProvider)->extensions<ReplayedIdsListener>()) {
        try {
            listener.run(*c, ids);
        } catch (...) {
            qDebug().noquote() << u"[OfflineSync] %1 failed: %2"_s.arg(listener.name, currentExceptionText());
        }
    }
}

void OfflineOrderSyncService::remapEverywhere(Run *run, qint64 tempId, qint64 newId, bool includeOrdersAndLocalCopies)
{
    // Only an id this terminal made stands for a row it will be mapped to:
    // any other number is a row of its own, or a figure.
    if (!isRewritableOfflineId(tempId) || tempId == newId)
        return;
    run->remapped.append({tempId, newId});
    OfflineOrderStore &store = *run->store;
    // The rows that may name the id, from the store's index; for an id of no
    // indexed kind every row of the user is looked at.
    OfflineOrderStore::RowsNaming naming = store.rowsNaming(tempId);
    if (naming.everyRow) {
        for (const auto &[id, uuid] : store.getPendingIds(OfflineQueueKind::Mutations, run->userId))
            naming.mutationUuids.append(uuid);
        if (includeOrdersAndLocalCopies) {
            for (const auto &[id, uuid] : store.getPendingIds(OfflineQueueKind::Orders, run->userId))
                naming.orderUuids.append(uuid);
            for (const OfflineLocalOrderRecord &local : store.getLocalOrdersOfUser(run->userId))
                naming.localOrderUuids.append(local.localUuid);
        }
    }
    const auto waiting = [&](const QString &status, qint64 userId) {
        return userId == run->userId && (status == SyncStatusPending || status == SyncStatusFailed);
    };

    for (const QString &uuid : std::as_const(naming.mutationUuids)) {
        std::optional<OfflineQueuedMutation> row;
        try {
            row = store.getQueuedMutationByUuid(uuid);
        } catch (const OfflineStoreError &) {
            continue;
        } catch (const JsonError &) {
            continue;
        }
        if (!row || !waiting(row->status, row->userId))
            continue;
        const QString path = replaceOfflineEntityIdInPath(row->requestPath, tempId, newId);
        bool payloadChanged = false;
        JsonValue rewritten;
        if (row->payload)
            std::tie(payloadChanged, rewritten) = replaceOfflineEntityId(JsonValue(*row->payload), tempId, newId);
        const bool pathChanged = path != row->requestPath;
        if (!pathChanged && !payloadChanged)
            continue;
        std::optional<JsonMap> payload = row->payload;
        if (payloadChanged && rewritten.isMap())
            payload = rewritten.toMap();
        store.updateQueuedMutation(row->localUuid, pathChanged ? std::optional(path) : std::nullopt, payload);
    }
    // Queued orders and the local copies shown meanwhile name the same
    // entities (an order on a table created offline); no order names another
    // order's local id, so an order's own remap stops at the writes.
    if (!includeOrdersAndLocalCopies)
        return;
    for (const QString &uuid : std::as_const(naming.orderUuids)) {
        try {
            const auto row = store.getQueuedOrderByUuid(uuid);
            if (!row || !waiting(row->status, row->userId))
                continue;
            const auto [changed, rewritten] = replaceOfflineEntityId(JsonValue(row->payload), tempId, newId);
            if (changed && rewritten.isMap())
                store.updateQueuedPayload(OfflineQueueKind::Orders, uuid, rewritten.toMap());
        } catch (const OfflineStoreError &) {
        } catch (const JsonError &) {
        }
    }
    for (const QString &uuid : std::as_const(naming.localOrderUuids)) {
        const auto local = store.getLocalOrderByUuid(uuid);
        if (!local || local->userId != run->userId)
            continue;
        JsonValue order;
        try {
            order = Json::parse(local->orderJson.toUtf8());
        } catch (const JsonError &) {
            continue;
        }
        const auto [changed, rewritten] = replaceOfflineEntityId(order, tempId, newId);
        if (changed)
            store.upsertLocalOrder(local->userId, local->tenantId, local->branchId, local->localOrderId, local->localUuid,
                                   QString::fromUtf8(Json::write(rewritten)));
    }
}

OfflineOrderSyncService::RowOutcome OfflineOrderSyncService::recordFailure(Run *run, bool isOrder, const QString &localUuid,
                                                                           std::exception_ptr failure)
{
    OfflineOrderStore &store = *run->store;
    const OfflineQueueKind queue = isOrder ? OfflineQueueKind::Orders : OfflineQueueKind::Mutations;
    // Only a failure that proves the request never left leaves the row as
    // unsent as it was (mayHaveReachedBackend).
    OfflineOrderStore::Attempt attempt = OfflineOrderStore::Attempt::MayHaveReached;
    auto markFailed = [&](const QString &text) {
        store.markFailed(queue, localUuid, text, attempt);
        run->lastFailure = text;
    };
    auto markBlocked = [&](const QString &text) {
        store.markBlocked(queue, localUuid, text, attempt);
        run->lastFailure = text;
    };
    try {
        try {
            std::rethrow_exception(failure);
        } catch (const HttpFailure &http) {
            if (http.sentNothing())
                attempt = OfflineOrderStore::Attempt::SentNothing;
            const std::optional<ApiException> &cause = http.cause();
            if (cause && (cause->isValidation() || cause->isForbidden())) {
                markBlocked(userMessageForFailure(http));
                return RowOutcome::Next;
            }
            if (cause && cause->isUnauthorized()) {
                markFailed(isOrder ? OfflineSyncMessages::orderSessionExpired : OfflineSyncMessages::mutationSessionExpired);
                return isOrder ? RowOutcome::SkipRemainingOrders : RowOutcome::EndRun;
            }
            if (cause && cause->isTooManyRequests()) {
                // The backend takes none of this user's new keys for now:
                // the rows after this one wait with it for a later run.
                markFailed(cause->message());
                return RowOutcome::EndRun;
            }
            if (isGoneFromServer(http)) {
                // Tried again it would only be answered the same, run after run.
                markBlocked(OfflineSyncMessages::goneFromServer);
                return RowOutcome::Next;
            }
            markFailed(userMessageForFailure(http));
            return RowOutcome::Next;
        } catch (const UnsafeReplayError &unsafe) {
            attempt = OfflineOrderStore::Attempt::SentNothing;
            markBlocked(unsafe.message());
            return RowOutcome::Next;
        } catch (...) {
            qDebug().noquote() << u"[OfflineSync] Row %1 failed: %2"_s.arg(localUuid, currentExceptionText());
            markFailed(OfflineSyncMessages::unexpected);
            return RowOutcome::Next;
        }
    } catch (...) {
        // The mark itself failed (the database): the store turns a row left
        // "syncing" into "failed" when it next opens, so nothing is lost.
        qDebug().noquote() << u"[OfflineSync] Could not record the outcome of %1: %2"_s.arg(localUuid, currentExceptionText());
        return RowOutcome::Next;
    }
}

QCoro::Task<bool> OfflineOrderSyncService::heldBackPayment(Run *run, OfflineQueueKind queue, QString localUuid, qint64 branchId,
                                                           std::optional<QueuedPayment::Seen> seen)
{
    if (!seen)
        co_return false;
    std::optional<QString> refusal;
    try {
        QCoro::Task<std::optional<QString>> checking = QueuedPayment::refusalFor(run->api->httpClient, branchId, *seen);
        refusal = co_await std::move(checking);
    } catch (const HttpFailure &failure) {
        // An order the backend answers for with a refusal is not this
        // check's to judge: the payment's own request meets the refusal.
        if (failure.response())
            co_return false;
        // Not read for want of a network: the payment itself never left,
        // and waits for a run that can read the bill.
        const QString text = userMessageForFailure(failure);
        run->store->markFailed(queue, localUuid, text, OfflineOrderStore::Attempt::SentNothing);
        run->lastFailure = text;
        co_return true;
    }
    if (!refusal)
        co_return false;
    qDebug().noquote() << u"[OfflineSync] Payment %1 held back: the bill of order %2 is no longer the one it was taken for"_s.arg(localUuid)
                              .arg(seen->orderId);
    run->store->markBlocked(queue, localUuid, *refusal, OfflineOrderStore::Attempt::SentNothing);
    run->lastFailure = *refusal;
    co_return true;
}

QCoro::Task<std::optional<OfflineQueuedOrder>> OfflineOrderSyncService::sendOrderFollowUp(Run *run, HttpRequest request, OfflineQueuedOrder row,
                                                                                         std::optional<qint64> orderId, bool triedBefore,
                                                                                         QString progressKey, JsonValue progressValue)
{
    const QString method = QString::fromLatin1(request.method);
    const QString path = request.path;
    // Applied before with its reply let go, it is done: sent again without
    // its key it would set what others may have changed since (the kitchen
    // serving the order) back, or be refused on an order finished elsewhere.
    QCoro::Task<KeyedAnswer> sending = sendKeyed(run, std::move(request), OfflineQueueKind::Orders, row.localUuid, false);
    const KeyedAnswer keyed = co_await std::move(sending);
    QCoro::Task<JsonValue> answering = currentOrderAnswer(run, row.branchId, orderId, keyed, triedBefore);
    const JsonValue orderAnswer = co_await std::move(answering);
    // Done either way (the callers say why); only an applied one is told.
    OfflineStoreTransaction transaction(*run->store);
    if (keyed.response.isSuccess())
        tellOrderWrite(run, row.tenantId, row.branchId, method, path, orderAnswer);
    std::optional<OfflineQueuedOrder> saved = saveOrderProgress(run, row.localUuid, progressKey, progressValue);
    transaction.commit();
    co_return saved;
}

QCoro::Task<OfflineOrderSyncService::RowOutcome> OfflineOrderSyncService::replayOrder(Run *run, qint64 rowId, QString localUuid)
{
    OfflineOrderStore &store = *run->store;
    std::optional<OfflineQueuedOrder> row;
    try {
        row = store.getQueuedOrderById(rowId);
    } catch (...) {
        // One unreadable row must not hold back every order queued after it.
        try {
            store.markBlocked(OfflineQueueKind::Orders, localUuid, OfflineSyncMessages::unreadableRow);
            run->lastFailure = OfflineSyncMessages::unreadableRow;
        } catch (...) {
        }
        co_return RowOutcome::Next;
    }
    // Gone or already handled since the run listed it.
    if (!row || !isQueuedForReplay(row->status))
        co_return RowOutcome::Next;
    // An order on a table made offline waits for the table's create, and is
    // never sent naming a table that will not exist. The ids it gave its own
    // lines are rows it makes, not rows it waits for.
    QSet<qint64> ownLines;
    for (const JsonValue &line : metaOf(row->payload).value(OfflineOrderQueue::PlacedLineIdsKey).toArray())
        ownLines.insert(line.toInteger());
    if (heldBackByNamedRows(run, OfflineQueueKind::Orders, localUuid, ownLines, QString()))
        co_return RowOutcome::Next;

    // What a try before may have placed, the backend answers as it was then.
    const bool triedBefore = mayHaveBeenPlaced(*row);
    std::exception_ptr failure;
    try {
        {
            // From here the order may be placed, and what is changed on it is
            // sent on its own: the mark waits for the disk, so not even a
            // power cut lets a later change fold into a create already out.
            OfflineStoreTransaction durable(store);
            store.markSyncing(OfflineQueueKind::Orders, localUuid);
            durable.commit();
        }
        row = store.getQueuedOrderByUuid(localUuid);
        if (!row)
            co_return RowOutcome::Next;
        const QByteArray branchHeader = QByteArray::number(row->branchId);
        JsonMap meta = metaOf(row->payload);
        std::optional<qint64> orderId;
        if (meta.value(OfflineSyncProgress::serverOrderId).isInteger())
            orderId = meta.value(OfflineSyncProgress::serverOrderId).toInteger();

        if (!orderId) {
            JsonMap body = row->payload;
            body.remove(MetaKey);
            // The backend keeps the time the order was taken, not this sync's.
            if (const JsonValue taken = meta.value(u"created_at"_s); taken.isString() && !body.contains(u"created_at"_s))
                body.insert(u"created_at"_s, taken);
            HttpRequest request;
            request.method = "POST";
            request.path = OrderEndpoints::orders();
            request.json = JsonValue(body);
            request.setHeader("X-Branch-ID", branchHeader);
            request.setHeader(IdempotencyHeader.toLatin1(), localUuid.toUtf8());
            updateReplay([](OfflineOrderReplay &replay) { replay.creating = true; });
            KeyedAnswer keyed;
            try {
                QCoro::Task<KeyedAnswer> sending = sendKeyed(run, std::move(request), OfflineQueueKind::Orders, localUuid, true);
                keyed = co_await std::move(sending);
            } catch (...) {
                updateReplay([](OfflineOrderReplay &replay) { replay.creating = false; });
                throw;
            }
            const HttpResponse &response = keyed.response;
            const std::optional<qint64> createdId = response.isSuccess() ? extractOrderId(response.body) : std::nullopt;
            updateReplay([createdId](OfflineOrderReplay &replay) {
                replay.creating = false;
                if (!createdId)
                    return;
                replay.ordersWritten.insert(*createdId);
                replay.ordersCreated.append(*createdId);
                constexpr qsizetype RememberedCreates = 256;
                if (replay.ordersCreated.size() > RememberedCreates)
                    replay.ordersCreated.remove(0, replay.ordersCreated.size() - RememberedCreates);
            });
            if (!response.isSuccess()) {
                const std::optional<QString> message = replyMessage(response.body);
                const QString text = message.value_or(OfflineSyncMessages::orderRefused);
                store.markFailed(OfflineQueueKind::Orders, localUuid, text);
                run->lastFailure = text;
                co_return RowOutcome::Next;
            }
            orderId = createdId;
            if (orderId) {
                QCoro::Task<JsonValue> answering = currentOrderAnswer(run, row->branchId, orderId, keyed, triedBefore);
                const JsonValue orderAnswer = co_await std::move(answering);
                // One commit for the bookkeeping of the accepted create.
                OfflineStoreTransaction transaction(store);
                const JsonValue localIdValue = meta.value(u"local_order_id"_s);
                if (localIdValue.isInteger() && localIdValue.toInteger() != *orderId) {
                    rememberServerOrderId(run, *row, localIdValue.toInteger(), *orderId);
                    // Writes queued against the order's local id now go to its real id.
                    remapEverywhere(run, localIdValue.toInteger(), *orderId, false);
                }
                const QList<qint64> placedLines = extractPlacedLineIds(response.body);
                remapPlacedLines(run, localUuid, placedLines);
                tellOrderWrite(run, row->tenantId, row->branchId, u"POST"_s, OrderEndpoints::orders(), orderAnswer);
                if (!followUpsDue(meta) && store.deleteQueuedIfUnchanged(*row)) {
                    settleLocalCopy(run, localUuid, orderId);
                    transaction.commit();
                    run->syncedAnything = true;
                    co_return RowOutcome::Next;
                }
                // A change made before the row is done names the lines too.
                JsonList lineIds;
                for (const qint64 line : placedLines)
                    lineIds.append(line);
                saveOrderProgress(run, localUuid, OfflineSyncProgress::placedLineIds, JsonValue(lineIds));
                row = saveOrderProgress(run, localUuid, OfflineSyncProgress::serverOrderId, JsonValue(*orderId));
                transaction.commit();
                if (!row)
                    co_return RowOutcome::Next;
                meta = metaOf(row->payload);
            }
        }

        // Each pass sends the follow-ups the row's meta still asks for. A change
        // made while one was out (a payment taken, a status set) is read back
        // with the progress and sent in the next pass.
        if (orderId && followUpsDue(meta)) {
            const qint64 written = *orderId;
            updateReplay([written](OfflineOrderReplay &replay) { replay.ordersWritten.insert(written); });
        }
        for (int pass = 0; orderId && pass < MaxFollowUpPasses; ++pass) {
            const JsonValue paymentMethod = meta.value(u"payment_method"_s);
            const bool paymentDue = isPaymentDue(meta);
            const JsonValue statusValue = meta.value(u"status"_s);
            const QString status = statusValue.isString() ? statusValue.toString() : u"Pending"_s;
            if (!paymentDue && !isStatusDue(meta))
                break;

            // A status made before the payment goes first: a paid order is
            // finished, and the backend takes no status for it afterwards.
            if (paymentDue && !isStatusDue(meta)) {
                std::optional<QueuedPayment::Seen> seen;
                if (const JsonValue due = meta.value(QueuedPayment::dueMetaKey); due.isInteger() || due.isDouble())
                    seen = QueuedPayment::Seen{*orderId, std::nullopt, AppParser::toDouble(due)};
                QCoro::Task<bool> checking = heldBackPayment(run, OfflineQueueKind::Orders, localUuid, row->branchId, seen);
                if (co_await std::move(checking))
                    co_return RowOutcome::Next;
                // An empty transaction id was never taken: it is not sent.
                const JsonValue transactionId = meta.value(u"transaction_id"_s);
                const JsonMap body = completePaymentBody(
                    {paymentMethod, meta.value(u"amount_tendered"_s),
                     transactionId.isString() && !transactionId.toString().isEmpty() ? transactionId : JsonValue(),
                     meta.value(u"payment_discount_type"_s), meta.value(u"payment_discount_value"_s)});
                HttpRequest request;
                request.method = "POST";
                request.path = OrderEndpoints::completePayment(*orderId);
                request.json = JsonValue(body);
                request.setHeader("X-Branch-ID", branchHeader);
                request.setHeader(IdempotencyHeader.toLatin1(), localUuid.toUtf8() + ":payment");
                // Paying an order the backend already has as paid answers
                // success too: either way the payment is done.
                QCoro::Task<std::optional<OfflineQueuedOrder>> paying =
                    sendOrderFollowUp(run, std::move(request), *row, orderId, triedBefore, OfflineSyncProgress::paymentDone, JsonValue(true));
                row = co_await std::move(paying);
            } else {
                const JsonMap body = orderStatusBody(statusValue);
                HttpRequest request;
                request.method = "PATCH";
                request.path = OrderEndpoints::status(*orderId);
                request.json = JsonValue(body);
                request.setHeader("X-Branch-ID", branchHeader);
                request.setHeader(IdempotencyHeader.toLatin1(),
                                  contentKey(localUuid, "PATCH", request.path, Json::write(JsonValue(body))));
                // The same status again answers 200: it is done either way.
                QCoro::Task<std::optional<OfflineQueuedOrder>> changing =
                    sendOrderFollowUp(run, std::move(request), *row, orderId, triedBefore, OfflineSyncProgress::statusDone, JsonValue(status));
                row = co_await std::move(changing);
            }
            if (!row)
                co_return RowOutcome::Next;
            meta = metaOf(row->payload);
        }

        // Deleted only as last written by this run: a change made meanwhile
        // (a payment, a new status) keeps the row for the next run, which
        // resumes after the steps recorded above.
        OfflineStoreTransaction transaction(store);
        QList<qint64> placedLines;
        for (const JsonValue &line : meta.value(OfflineSyncProgress::placedLineIds).toArray())
            placedLines.append(line.toInteger());
        remapPlacedLines(run, localUuid, placedLines);
        const bool deleted = store.deleteQueuedIfUnchanged(*row);
        if (deleted)
            settleLocalCopy(run, localUuid, orderId);
        else
            store.markPending(OfflineQueueKind::Orders, localUuid);
        transaction.commit();
        run->syncedAnything = run->syncedAnything || deleted;
        co_return RowOutcome::Next;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return recordFailure(run, true, localUuid, failure);
}

QCoro::Task<OfflineOrderSyncService::RowOutcome> OfflineOrderSyncService::replayMutation(Run *run, qint64 rowId, QString localUuid)
{
    OfflineOrderStore &store = *run->store;
    std::optional<OfflineQueuedMutation> row;
    try {
        row = store.getQueuedMutationById(rowId);
    } catch (...) {
        try {
            store.markBlocked(OfflineQueueKind::Mutations, localUuid, OfflineSyncMessages::unreadableRow);
            run->lastFailure = OfflineSyncMessages::unreadableRow;
        } catch (...) {
        }
        co_return RowOutcome::Next;
    }
    if (!row || !isQueuedForReplay(row->status))
        co_return RowOutcome::Next;
    const qint64 ownTemporaryId = row->payload && row->payload->value(OfflineMarkers::tempId).isInteger()
                                      ? row->payload->value(OfflineMarkers::tempId).toInteger()
                                      : 0;
    // The ids the row makes itself are no rows it waits for.
    QSet<qint64> ownIds{ownTemporaryId};
    if (row->payload) {
        for (const JsonValue &id : row->payload->value(OfflineMarkers::tempIds).toArray())
            if (const std::optional<qint64> own = extractIdValue(id))
                ownIds.insert(*own);
    }
    if (heldBackByNamedRows(run, OfflineQueueKind::Mutations, localUuid, ownIds, row->requestPath))
        co_return RowOutcome::Next;

    std::exception_ptr failure;
    try {
        // Built on what the backend last answered, once, before anything of
        // it may reach the backend; a retry sends what the first try sent.
        row = store.getQueuedMutationByUuid(localUuid);
        if (!row || !isQueuedForReplay(row->status))
            co_return RowOutcome::Next;
        // A try that may have reached the backend before is answered with
        // what the backend kept of it then.
        const bool triedBefore = mayHaveReachedBackend(*row);
        row = prepareFirstTry(run, *row);
        if (!row)
            co_return RowOutcome::Next;
        // A payment settles only the bill its user saw; a try that may have
        // reached the backend is answered by its key whatever the bill is now.
        if (!triedBefore && row->resourceKey == OfflineOrderQueue::WritesResourceKey) {
            QCoro::Task<bool> checking = heldBackPayment(run, OfflineQueueKind::Mutations, localUuid, row->branchId,
                                                         QueuedPayment::seenOf(row->requestPath, row->payload));
            if (co_await std::move(checking))
                co_return RowOutcome::Next;
        }
        if (ownTemporaryId < 0) {
            // A create that may reach the backend is never rewritten afterwards
            // (mayHaveReachedBackend): its mark waits for the disk, so not even
            // a power cut can lose it while the request is out.
            OfflineStoreTransaction durable(store);
            store.markSyncing(OfflineQueueKind::Mutations, localUuid);
            durable.commit();
        } else {
            store.markSyncing(OfflineQueueKind::Mutations, localUuid);
        }
        row = store.getQueuedMutationByUuid(localUuid);
        if (!row)
            co_return RowOutcome::Next;

        const QByteArray method = row->httpMethod.toUpper().toLatin1();
        if (method != "POST" && method != "PUT" && method != "PATCH" && method != "DELETE") {
            // A local refusal: it does not become the run's failure text.
            store.markBlocked(OfflineQueueKind::Mutations, localUuid, OfflineSyncMessages::unsupportedMethod + row->httpMethod,
                              OfflineOrderStore::Attempt::SentNothing);
            co_return RowOutcome::Next;
        }
        if (!isReplayablePath(row->requestPath))
            throw UnsafeReplayError(OfflineSyncMessages::unsafePath);

        HttpRequest request;
        request.method = method;
        request.path = row->requestPath;
        if (row->branchId > 0)
            request.setHeader("X-Branch-ID", QByteArray::number(row->branchId));
        QByteArray bodyDigest;
        if (row->payload) {
            if (row->payload->value(OfflineMarkers::transport).toString() == OfflineMarkers::multipartTransport) {
                MultipartBody form = buildMultipartFormData(*row->payload);
                bodyDigest = multipartDigest(form);
                request.multipart = std::move(form);
            } else {
                const JsonMap clean = sanitizeQueuedMutationPayload(*row->payload);
                // Lines an earlier queued update added are named by their
                // temporary ids until that update is replayed; a temporary id
                // never goes to the backend, so the row waits for it.
                for (const JsonValue &line : clean.value(u"existing_items"_s).toArray()) {
                    if (line.toMap().value(u"order_item_id"_s).toInteger() < 0) {
                        store.markFailed(OfflineQueueKind::Mutations, localUuid, OfflineSyncMessages::waitingForEarlierChange,
                                         OfflineOrderStore::Attempt::SentNothing);
                        co_return RowOutcome::Next;
                    }
                }
                // A delete queued with only the queue's own markers goes bare.
                if (!(clean.isEmpty() && method == "DELETE")) {
                    bodyDigest = Json::write(clean);
                    request.json = JsonValue(clean);
                }
            }
        }
        // The key of the user action, made before its first try; a row of an
        // older file derives one that stays the same for the same row.
        request.setHeader(IdempotencyHeader.toLatin1(), row->idempotencyKey && !row->idempotencyKey->isEmpty()
                                                            ? row->idempotencyKey->toLatin1()
                                                            : contentKey(localUuid, method, row->requestPath, bodyDigest));
        KeyedAnswer keyed;
        try {
            QCoro::Task<KeyedAnswer> sending = sendKeyed(run, std::move(request), OfflineQueueKind::Mutations, localUuid, false);
            keyed = co_await std::move(sending);
        } catch (const HttpFailure &failure) {
            if (method != "DELETE" || !isGoneFromServer(failure))
                throw;
            // Deleted already (by another terminal, say): what it asked for
            // holds, and so do the lists it changed.
            keyed.response = appliedAnswer({});
        }
        // A reply let go answers with the ids it named, taken as a reply's.
        const HttpResponse &response = keyed.response;

        if (response.body.isMap() && response.body.toMap().value(u"success"_s).isFalse()) {
            const std::optional<QString> message = replyMessage(response.body);
            const QString text = message.value_or(OfflineSyncMessages::mutationRefused);
            store.markFailed(OfflineQueueKind::Mutations, localUuid, text);
            run->lastFailure = text;
            co_return RowOutcome::Next;
        }

        JsonValue orderAnswer;
        if (row->resourceKey == OfflineOrderQueue::WritesResourceKey) {
            // The order the reply tells of: after a move onto an occupied
            // table, the one it joined.
            std::optional<qint64> answered = extractOrderId(response.body);
            if (!answered || !OfflineOrderQueue::isServerOrderId(*answered))
                answered = OrderEndpoints::orderOf(row->requestPath);
            QCoro::Task<JsonValue> answering = currentOrderAnswer(run, row->branchId, answered, keyed, triedBefore);
            orderAnswer = co_await std::move(answering);
        }

        std::optional<qint64> createdId;
        if (response.body.isMap()) {
            const JsonValue data = response.body.toMap().value(u"data"_s);
            if (data.isMap()) {
                const JsonValue id = data.toMap().value(u"id"_s);
                if (id.isInteger() || id.isDouble() || id.isString())
                    createdId = extractIdValue(id);
            }
        }
        const JsonMap payload = row->payload.value_or(JsonMap());
        // The whole bookkeeping of the accepted write is one commit.
        OfflineStoreTransaction transaction(store);
        if (payload.value(OfflineMarkers::tempId).isInteger() && createdId) {
            const qint64 tempId = payload.value(OfflineMarkers::tempId).toInteger();
            // Screens and open editors may still name the temporary id: later
            // writes find the backend's id here.
            if (tempId < 0 && *createdId > 0)
                store.cacheBranchResource(row->userId, row->tenantId, 0, offlineEntityIdMapKey(tempId), decimalId(*createdId));
            remapEverywhere(run, tempId, *createdId, true);
            if (ProviderContainer *c = m_container)
                c->read(appRegistriesProvider)
                    ->notifyReplayedCreate(*c, {row->userId, row->tenantId, row->branchId, row->resourceKey, row->requestPath, tempId, *createdId,
                                                payload});
        }
        if (payload.value(OfflineMarkers::tempIds).isArray()) {
            QList<qint64> tempIds;
            for (const JsonValue &v : payload.value(OfflineMarkers::tempIds).toArray())
                if (const auto id = extractIdValue(v))
                    tempIds.append(*id);
            const QList<qint64> createdIds = extractEntityIds(response.body);
            for (qsizetype i = 0; i < std::min(tempIds.size(), createdIds.size()); ++i)
                remapEverywhere(run, tempIds.at(i), createdIds.at(i), true);
        }
        if (row->resourceKey == OfflineOrderQueue::WritesResourceKey)
            tellOrderWrite(run, row->tenantId, row->branchId, row->httpMethod, row->requestPath, orderAnswer);
        // The copies the write showed itself in (the order's, and that of an
        // order a move joined) go with the last write naming them.
        for (const QString &overlay : overlaysNamedBy(payload)) {
            bool stillNamed = true;
            try {
                stillNamed = false;
                for (const QString &otherUuid : store.mutationsNamingOverlay(overlay)) {
                    if (otherUuid == localUuid)
                        continue;
                    const auto other = store.getQueuedMutationByUuid(otherUuid);
                    if (other && other->userId == run->userId && other->status != SyncStatusSyncing && other->payload
                        && overlaysNamedBy(*other->payload).contains(overlay)) {
                        stillNamed = true;
                        break;
                    }
                }
                // A copy that is an order's own (made on this terminal, its
                // create still queued) stays with its create.
                stillNamed = stillNamed || store.getQueuedOrderByUuid(overlay).has_value();
            } catch (const OfflineStoreError &) {
                stillNamed = true;
                // Some row does not read: keep the overlay rather than guess.
            } catch (const JsonError &) {
                stillNamed = true;
            }
            if (!stillNamed)
                store.deleteLocalOrderByUuid(overlay);
        }

        const bool deleted = store.deleteQueuedIfUnchanged(*row);
        if (!deleted)
            store.markPending(OfflineQueueKind::Mutations, localUuid);
        transaction.commit();
        run->syncedAnything = run->syncedAnything || deleted;
        co_return RowOutcome::Next;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return recordFailure(run, false, localUuid, failure);
}

// ---------------------------------------------------------------- registration

namespace {

QCoro::Task<> startOfflineSync(ProviderContainer &container)
{
    container.read(offlineOrderSyncServiceProvider)->start();
    co_return;
}

} // namespace

void registerOfflineSync(AppRegistries &registries)
{
    registries.addSessionStartStep({u"Start Offline Sync"_s, startOfflineSync, false});
}

} // namespace brivanta
