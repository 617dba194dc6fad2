#include "core/storage/offline_mutation_queue_service.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>

#include <QDebug>
#include <QUuid>

#include "core/network/backend_reachability.h"
#include "core/services/app_registries.h"
#include "core/services/session_scope.h"
#include "core/storage/offline_order_queue_contract.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_replay_rules.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/offline_sync_activity.h"
#include "core/storage/tracked_offline_write.h"
#include "core/utils/async_utils.h"
#include "core/utils/user_facing_error.h"

using namespace Qt::StringLiterals;

namespace brivanta {

const Provider<std::shared_ptr<OfflineMutationQueueService>> offlineMutationQueueServiceProvider{
    "offlineMutationQueueServiceProvider", [](Ref &ref) {
        auto service = std::make_shared<OfflineMutationQueueService>(ref.container());
        std::weak_ptr<OfflineMutationQueueService> weak = service;
        // Lists a discard could not read again are read once the backend answers.
        ref.listen(backendReachableProvider, [weak](bool, bool reachable) {
            if (auto s = weak.lock())
                s->backendAnswered(reachable);
        });
        return service;
    }};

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
    , m_unanswered(std::make_shared<int>(0))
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
            for (const QString &key : TrackedOfflineWrite::listsShownBy(*write))
                touched->insert(key);
            taken = TrackedOfflineWrite(m_container).discardRefusedCreate(*write, &*touched);
        } else {
            touched.reset();
        }
        if (taken == 0)
            store->deleteQueued(queue, localUuid);
        // The copies showed the orders as this write changed them; the replay
        // drops them the same way once the last write naming them is sent.
        for (const QString &overlay : write && write->payload ? overlaysNamedBy(*write->payload) : QStringList()) {
            if (store->mutationsNamingOverlay(overlay).isEmpty() && !store->getQueuedOrderByUuid(overlay))
                store->deleteLocalOrderByUuid(overlay);
        }
    }
    transaction.commit();
    qDebug().noquote() << u"[OfflineSync] A refused %1 was discarded, with %2 queued changes that named it"_s
                              .arg(queue == OfflineQueueKind::Orders ? u"order"_s : u"change"_s)
                              .arg(std::max(0, taken - 1));

    m_container.invalidate(offlinePendingOrderCountProvider);
    m_container.invalidate(offlinePendingMutationCountProvider);
    if (!touched || touched->contains(OfflineOrderQueue::WritesResourceKey))
        m_container.update(offlineOrderSyncTickProvider, [](int tick) { return tick + 1; });
    const std::vector<Invalidation> &invalidations = m_container.read(appRegistriesProvider)->syncInvalidations();
    // Of a row that does not read, any list may show something.
    if (!touched)
        AppRegistries::runInvalidations(m_container, invalidations);
    // The stored lists the discarded writes showed themselves in are read
    // again; what they did not touch stays as it is.
    rereadLists(listsToReread(invalidations, touched));
    return true;
}

QSet<QString> OfflineMutationQueueService::listsToReread(const std::vector<Invalidation> &invalidations, const std::optional<QSet<QString>> &touched)
{
    QSet<QString> keys = touched.value_or(QSet<QString>());
    for (const Invalidation &invalidation : invalidations) {
        const bool shown = !touched || std::any_of(touched->cbegin(), touched->cend(), [&](const QString &key) { return invalidation.shows(key); });
        if (!shown || !invalidation.reread)
            continue;
        for (const QString &list : invalidation.lists) {
            if (!list.endsWith(u':') && !list.endsWith(u'_'))
                keys.insert(list);
        }
    }
    return keys;
}

void OfflineMutationQueueService::backendAnswered(bool answered)
{
    if (!answered)
        ++*m_unanswered;
    else if (m_rereading)
        m_answeredAgain = true; // the round under way reads again once done
    else
        rereadLists({});
}

void OfflineMutationQueueService::rereadLists(QSet<QString> keys)
{
    m_owedRereads.unite(keys);
    if (m_rereading || m_owedRereads.isEmpty())
        return;
    m_rereading = true;
    runLogged(u"Read Discarded Lists Again"_s, rereadOwedLists(weak_from_this(), QPointer<ProviderContainer>(&m_container)));
}

QCoro::Task<> OfflineMutationQueueService::rereadOwedLists(std::weak_ptr<OfflineMutationQueueService> weak, QPointer<ProviderContainer> container)
{
    std::shared_ptr<OfflineMutationQueueService> self = weak.lock();
    if (!self || !container)
        co_return;
    const QSet<QString> keys = std::exchange(self->m_owedRereads, {});
    const std::shared_ptr<const int> unanswered = self->m_unanswered;
    self.reset();
    const bool answering = container->read(backendReachableProvider);
    const int unansweredBefore = *unanswered;
    const std::vector<Invalidation> invalidations = container->read(appRegistriesProvider)->syncInvalidations();
    // Every read starts at once, so that lists read by one request (the
    // floor's tables and the back office's) are read by one: what shows
    // the lists and reads them of its own (a reread stands for its own
    // invalidation), then the rereads.
    std::vector<Invalidation> others;
    std::copy_if(invalidations.cbegin(), invalidations.cend(), std::back_inserter(others),
                 [](const Invalidation &invalidation) { return !invalidation.reread; });
    AppRegistries::runInvalidationsFor(*container, others, keys);
    std::vector<std::pair<QString, QCoro::Task<>>> reads;
    for (const QString &key : keys) {
        for (const Invalidation &invalidation : invalidations) {
            if (invalidation.reread && invalidation.shows(key))
                reads.emplace_back(invalidation.name + u' ' + key, invalidation.reread(*container, key));
        }
    }
    for (auto &[what, reading] : reads) {
        try {
            co_await std::move(reading);
        } catch (...) {
            qDebug().noquote() << u"[OfflineSync] %1 could not be read again: %2"_s.arg(what, currentExceptionText());
        }
    }
    self = weak.lock();
    if (!self || !container)
        co_return;
    self->m_rereading = false;
    const bool answeredAgain = std::exchange(self->m_answeredAgain, false);
    // A read the backend did not answer served the stored copy as it was:
    // the lists are owed until it answers again. A round that began while it
    // did not answer, or during which a request went unanswered, may have
    // been served so.
    const bool read = answering && *unanswered == unansweredBefore;
    if (!read)
        self->m_owedRereads.unite(keys);
    // More was owed meanwhile, or the backend answered again during the
    // round: one more round (never right after a round that read nothing,
    // unless the backend came back meanwhile).
    if ((read || answeredAgain) && container->read(backendReachableProvider))
        self->rereadLists({});
}

} // namespace brivanta
