#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>

#include "core/network/write_attempt.h"
#include "core/providers/provider_container.h"
#include "core/storage/offline_records.h"
#include "core/utils/json.h"

namespace brivanta {

enum class OfflineQueueKind;
struct Invalidation;


namespace OfflineQueueMessages {
inline const QString noSession = QStringLiteral("You need an active signed-in session to save offline changes.");
inline const QString noBranch = QStringLiteral("Select a branch before saving offline changes.");
} // namespace OfflineQueueMessages

//! A negative id for a row created offline: minus the current time in
//! microseconds since the epoch. Every call in the process answers a smaller
//! number than the call before, also within one microsecond.
qint64 nextOfflineEntityId();

//! Records REST writes that could not reach the backend, for the sync engine to
//! replay in the order they were queued.
class OfflineMutationQueueService : public std::enable_shared_from_this<OfflineMutationQueueService>
{
public:
    explicit OfflineMutationQueueService(ProviderContainer &container);

    //! Queues the write as "pending" under the signed-in user and answers its
    //! local uuid (a version 4 UUID). The method is stored upper case and a
    //! missing payload as NULL. Branch: branchIdOverride, else the preference
    //! "branch_id", else the user's own branch; 0 for a write of no branch
    //! (branchScoped false, the override ignored). Throws UserFacingError with
    //! OfflineQueueMessages::noSession without a signed-in user with a tenant,
    //! OfflineQueueMessages::noBranch for a branch-scoped write without a
    //! branch, and OfflineStoreError when the database fails; nothing is queued
    //! then. Invalidates offlinePendingMutationCountProvider.
    //!
    //! The attempt is the user action the write belongs to: its key goes with
    //! every replay, and a try that may have reached the backend is recorded
    //! (a write queued without trying passes a new attempt, the default).
    QString queueMutation(QString method, QString path, QString resourceKey, std::optional<JsonMap> payload = std::nullopt,
                          bool branchScoped = true, std::optional<qint64> branchIdOverride = std::nullopt,
                          WriteAttempt attempt = {});

    //! Discards a row of either queue that a sync run refused for good
    //! ("blocked") and that will therefore never be sent: the signed-in
    //! user's, found by its local uuid. What only existed for it goes too, in
    //! one transaction: an order's local copy (the order lists show it no
    //! more); a write's local copy of the order it changed, unless another
    //! queued write still names that copy; a refused create's rows in its
    //! stored list and the writes that hang on the row it would have made
    //! (TrackedOfflineWrite::discardRefusedCreate). Then the counts reload,
    //! the order lists reload, and every stored list the discarded writes
    //! showed themselves in (TrackedOfflineWrite::listsShownBy), with the
    //! lists the features show beside them, is read again from the backend
    //! (Invalidation::reread) and what shows it reloads (rereadLists).
    //! Answers false, changing nothing, when the user has no such blocked row
    //! (discarded already, or sent meanwhile). Throws OfflineStoreError when
    //! the database fails; nothing is kept then.
    bool discardBlocked(OfflineQueueKind queue, const QString &localUuid);

    //! Reads the stored lists of these resource keys again, in the
    //! background: every registered Invalidation::reread of each key, and
    //! the other invalidations showing them, all at once. When the backend did not answer,
    //! the reads served the copies as they were: the keys are kept and read
    //! again the next time it answers (backendReachableProvider). Without
    //! keys: reads those still kept, if any.
    void rereadLists(QSet<QString> keys);
    //! True while a round of such reads is under way.
    bool isRereading() const { return m_rereading; }

    //! The resource keys to read again after a discard: the lists the
    //! discarded writes showed themselves in, and, for each sync invalidation
    //! that reads its lists again and shows one of them, the other lists it
    //! names (a feature's lists changed together: a wastage entry's stock and
    //! month's loss, which a delete shows without a body to say so), not the
    //! families (no key of them is known). None known: every list those
    //! invalidations name.
    static QSet<QString> listsToReread(const std::vector<Invalidation> &invalidations, const std::optional<QSet<QString>> &touched);

    //! Whether the backend answered the latest request (backendReachableProvider):
    //! once it answers again, the reads still owed are made.
    void backendAnswered(bool answered);

private:
    static QCoro::Task<> rereadOwedLists(std::weak_ptr<OfflineMutationQueueService> weak, QPointer<ProviderContainer> container);

    ProviderContainer &m_container;
    //! Keys whose read is owed: waiting for the backend, or for the read under way.
    QSet<QString> m_owedRereads;
    bool m_rereading = false;
    //! The backend answered again while a round of reads was under way.
    bool m_answeredAgain = false;
    //! How many times the backend stopped answering.
    std::shared_ptr<int> m_unanswered;
};

//! Built once; lives as long as the container.
extern const Provider<std::shared_ptr<OfflineMutationQueueService>> offlineMutationQueueServiceProvider;

//! The signed-in user's queued writes in every branch and status; 0 when nobody
//! is signed in.
extern const FutureProvider<int> offlinePendingMutationCountProvider;

} // namespace brivanta
