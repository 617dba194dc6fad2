#include "core/storage/offline_mutation_queue_service.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <QUuid>

#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/user_facing_error.h"
#include "core/services/session_scope.h"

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
                                                   bool branchScoped, std::optional<qint64> branchIdOverride)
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
        ->enqueueMutation(*scope.userId, *scope.tenantId, branchId, localUuid, method.toUpper(), path, resourceKey, payload);
    m_container.invalidate(offlinePendingMutationCountProvider);
    return localUuid;
}

} // namespace brivanta
