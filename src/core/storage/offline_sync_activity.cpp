/*
 * Publishes the state of offline sync as values other code can watch. Two state providers hold
 * what is written to them from elsewhere; the three futures are computed. The order count follows
 * the session and the order store, the total watches that count and the mutation count and adds
 * them, and the blocked summary reduces the blocked rows to a number and one reason. A change of
 * session therefore travels through the order count into the total without anyone asking for it.
 */
#include "core/storage/offline_sync_activity.h"

#include "core/services/session_scope.h"
#include "core/storage/blocked_sync_rows.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store_provider.h"

namespace brivanta {

OfflineSyncActivity OfflineSyncActivity::copyWith(bool syncing, Changes changes) const
{
    // Filled by position, so the values must follow the member order of the struct. A member added
    // there but not here would fall back to its default on each copy.
    return OfflineSyncActivity{syncing, changes.lastSuccessfulSyncAt.applyTo(lastSuccessfulSyncAt), changes.lastError.applyTo(lastError)};
}

const StateProvider<OfflineSyncActivity> offlineSyncActivityProvider{"offlineSyncActivityProvider",
                                                                     [](Ref &) { return OfflineSyncActivity{}; }, Keep::Alive};

const StateProvider<int> offlineOrderSyncTickProvider{"offlineOrderSyncTickProvider", [](Ref &) { return 0; }, Keep::Alive};

const FutureProvider<int> offlinePendingOrderCountProvider{"offlinePendingOrderCountProvider",
                                                           [](Ref ref) -> QCoro::Task<int> {
                                                               // Both watches come before the sign-in test, so the
                                                               // provider depends on the session even while it
                                                               // answers 0, and a later sign-in recomputes the
                                                               // count.
                                                               const SessionScope scope = ref.watch(sessionScopeProvider);
                                                               const auto store = ref.watch(offlineOrderStoreProvider);
                                                               // Must come before the dereference of userId below.
                                                               if (!scope.userId)
                                                                   co_return 0;
                                                               co_return store->countQueued(OfflineQueueKind::Orders, *scope.userId, scope.activeBranchId());
                                                           },
                                                           Keep::Alive};

const FutureProvider<int> offlinePendingSyncItemCountProvider{"offlinePendingSyncItemCountProvider",
                                                              [](Ref ref) -> QCoro::Task<int> {
                                                                  // Watched so that a reload of either count reloads the sum.
                                                                  ref.watch(offlinePendingOrderCountProvider);
                                                                  ref.watch(offlinePendingMutationCountProvider);
                                                                  ProviderContainer &container = ref.container();
                                                                  // The two counts are awaited in turn, and a failure
                                                                  // of either one fails the sum. With 3 orders and 2
                                                                  // writes the answer is 5.
                                                                  const int orders = co_await container.future(offlinePendingOrderCountProvider);
                                                                  // The build may have been replaced during the wait
                                                                  // above, so ref is asked again before going on; the
                                                                  // partial sum returned here is not the one shown.
                                                                  if (!ref.mounted())
                                                                      co_return orders; // superseded: the newer build answers
                                                                  const int mutations = co_await container.future(offlinePendingMutationCountProvider);
                                                                  co_return orders + mutations;
                                                              },
                                                              Keep::Alive};

const FutureProvider<BlockedSyncItems> offlineBlockedSyncItemsProvider{
    "offlineBlockedSyncItemsProvider",
    [](Ref ref) -> QCoro::Task<BlockedSyncItems> {
        ref.watch(offlineBlockedSyncRowsProvider);
        const QList<BlockedSyncRow> rows = co_await ref.container().future(offlineBlockedSyncRowsProvider);
        BlockedSyncItems blocked;
        // Counts the rows of both queues, whatever their reason.
        blocked.count = int(rows.size());
        // The reason of the row refused last (rows refused at the same time:
        // the order before the write, the later row of one queue).
        const BlockedSyncRow *last = nullptr;
        for (const BlockedSyncRow &row : rows) {
            // The times are compared as text, which gives time order only while they share one
            // fixed format. On equal times a row wins only over one of its own queue: for order A,
            // order B and write C, all at 10:00, B replaces A, and C does not replace B. This
            // relies on the orders being listed before the writes.
            if (!last || row.blockedAtText > last->blockedAtText || (row.blockedAtText == last->blockedAtText && row.queue == last->queue))
                last = &row;
        }
        // Without blocked rows there is no last one, and the result stays at count 0 with an empty
        // reason.
        if (last)
            blocked.lastReason = last->reason;
        co_return blocked;
    },
    Keep::Alive};

} // namespace brivanta
