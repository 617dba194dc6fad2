#include "core/storage/offline_mutation_queue_service.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <QUuid>

#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/user_facing_error.h"
#include "features/auth/providers/auth_providers.h"

namespace brivanta {

const Provider<std::shared_ptr<OfflineMutationQueueService>> offlineMutationQueueServiceProvider{
    "offlineMutationQueueServiceProvider", [](Ref &ref) { return std::make_shared<OfflineMutationQueueService>(ref.container()); }};

const FutureProvider<int> offlinePendingMutationCountProvider{"offlinePendingMutationCountProvider",
                                                             [](Ref ref) -> QCoro::Task<int> {
                                                                 const std::optional<User> user = ref.watch(authStateProvider);
                                                                 const auto store = ref.watch(offlineOrderStoreProvider);
                                                                 if (!user)
                                                                     co_return 0;
                                                                 co_return store->countPendingMutations(user->id);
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
    const std::optional<User> user = m_container.read(authStateProvider);
    if (!user || !user->tenantId)
        throw UserFacingError(OfflineQueueMessages::noSession);
    qint64 branchId = 0;
    if (branchScoped) {
        const std::optional<qint64> branch = branchIdOverride ? branchIdOverride : preferredOfflineBranchId(m_container, *user);
        if (!branch)
            throw UserFacingError(OfflineQueueMessages::noBranch);
        branchId = *branch;
    }
    const QString localUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_container.read(offlineOrderStoreProvider)
        ->enqueueMutation(user->id, *user->tenantId, branchId, localUuid, method.toUpper(), path, resourceKey, payload);
    m_container.invalidate(offlinePendingMutationCountProvider);
    return localUuid;
}

} // namespace brivanta
