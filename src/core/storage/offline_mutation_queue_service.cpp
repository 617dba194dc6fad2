#include "core/storage/offline_mutation_queue_service.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <QDebug>
#include <QUuid>

#include "core/services/app_registries.h"
#include "core/services/session_scope.h"
#include "core/storage/offline_order_queue_contract.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/offline_sync_activity.h"
#include "core/storage/tracked_offline_write.h"
#include "core/utils/user_facing_error.h"

using namespace Qt::StringLiterals;

namespace brivanta {

const Provider<std::shared_ptr<OfflineMutationQueueService>> offlineMutationQueueServiceProvider{
    "offlineMutationQueueServiceProvider", [](Ref &ref) { return std::make_shared<OfflineMutationQueueService>(ref.container()); }};

const FutureProvider<int> offlinePendingMutationCountProvider{"offlinePendingMutationCountProvider",
                                                             [](Ref ref) -> QCoro::Task<int> {
                                                                 const SessionScope scope = ref.watch(sessionScopeProvider);
                                                                 const auto store = ref.watch(offlineOrderStoreProvider);
                                                                 if (!scope.userId)
                                                                     co_return 0;
                                                                 co_return store->countQueued(OfflineQueueKind::Mutations, *scope.userId);
                                                             },
                                                             Keep::Alive};

qint64 nextOfflineEntityId()
{
    // Two calls within one microsecond would otherwise get the same id, and two
    // rows created offline would then collide in a cached list.
    static std::atomic<qint64> last{0};
    const qint64 fromClock =
        -std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    qint64 previous = last.load();
    qint64 next = 0;
    do {
        next = std::min(fromClock, previous - 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

OfflineMutationQueueService::OfflineMutationQueueService(ProviderContainer &container)
    : m_container(container)
{
}

QString OfflineMutationQueueService::queueMutation(QString method, QString path, QString resourceKey, std::optional<JsonMap> payload,
                                                   bool branchScoped, std::optional<qint64> branchIdOverride, WriteAttempt attempt)
{
    const SessionScope scope = m_container.read(sessionScopeProvider);
    if (!scope.userId || !scope.tenantId)
        throw UserFacingError(OfflineQueueMessages::noSession);
    qint64 branchId = 0;
    if (branchScoped) {
        const std::optional<qint64> branch = branchIdOverride ? branchIdOverride : preferredOfflineBranchId(m_container, scope);
        if (!branch)
            throw UserFacingError(OfflineQueueMessages::noBranch);
        branchId = *branch;
    }
    const QString localUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_container.read(offlineOrderStoreProvider)
        ->enqueueMutation(*scope.userId, *scope.tenantId, branchId, localUuid, method.toUpper(), path, resourceKey, payload, attempt.key,
                          attempt.mayHaveReached);
    m_container.invalidate(offlinePendingMutationCountProvider);
    return localUuid;
}

bool OfflineMutationQueueService::discardBlocked(OfflineQueueKind queue, const QString &localUuid)
{
    const SessionScope scope = m_container.read(sessionScopeProvider);
    if (!scope.userId)
        return false;
    auto store = m_container.read(offlineOrderStoreProvider);
    // Read as stored: a row refused because it does not read is discarded
    // all the same.
    bool blocked = false;
    for (const OfflineOrderStore::BlockedQueueRow &row : store->getBlockedRows(*scope.userId))
        blocked = blocked || (row.queue == queue && row.localUuid == localUuid);
    if (!blocked)
        return false;

    int taken = 0;
    // The stored lists the discarded writes showed their rows in; none known
    // when the row does not read.
    std::optional<QSet<QString>> touched = QSet<QString>{};
    OfflineStoreTransaction transaction(*store);
    if (queue == OfflineQueueKind::Orders) {
        store->deleteQueued(queue, localUuid);
        // The order's copy shares its uuid.
        store->deleteLocalOrderByUuid(localUuid);
        touched->insert(OfflineOrderQueue::WritesResourceKey);
    } else {
        std::optional<OfflineQueuedMutation> write;
        try {
            write = store->getQueuedMutationByUuid(localUuid);
        } catch (const OfflineStoreError &) {
            // It does not read: nothing of it can be followed, the row alone goes.
        } catch (const JsonError &) {
        }
        if (write) {
            touched->insert(write->resourceKey);
            taken = TrackedOfflineWrite(m_container).discardRefusedCreate(*write, &*touched);
        } else {
            touched.reset();
        }
        if (taken == 0)
            store->deleteQueued(queue, localUuid);
        const JsonValue overlay = write && write->payload ? write->payload->value(OfflineMarkers::localOrderUuid) : JsonValue();
        // The copy showed the order as this write changed it; the replay drops
        // it the same way once the last write naming it is sent.
        if (overlay.isString() && !overlay.toString().isEmpty() && store->mutationsNamingOverlay(overlay.toString()).isEmpty())
            store->deleteLocalOrderByUuid(overlay.toString());
    }
    transaction.commit();
    qDebug().noquote() << u"[OfflineSync] A refused %1 was discarded, with %2 queued changes that named it"_s
                              .arg(queue == OfflineQueueKind::Orders ? u"order"_s : u"change"_s)
                              .arg(std::max(0, taken - 1));

    m_container.invalidate(offlinePendingOrderCountProvider);
    m_container.invalidate(offlinePendingMutationCountProvider);
    // The lists whose rows the discarded writes showed are read again, as
    // after a sync run; what they did not touch stays as it is.
    const std::vector<Invalidation> &invalidations = m_container.read(appRegistriesProvider)->syncInvalidations();
    if (!touched || touched->contains(OfflineOrderQueue::WritesResourceKey))
        m_container.update(offlineOrderSyncTickProvider, [](int tick) { return tick + 1; });
    if (touched)
        AppRegistries::runInvalidationsFor(m_container, invalidations, *touched);
    else
        AppRegistries::runInvalidations(m_container, invalidations);
    return true;
}

} // namespace brivanta
