#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "core/network/write_attempt.h"
#include "core/providers/provider_container.h"
#include "core/utils/json.h"

namespace brivanta {

enum class OfflineQueueKind;

// Keys beginning with "_offline_" inside queued payloads and cached rows. They
// guide the replay of queued writes and never reach the backend.
namespace OfflineMarkers {
//! In a queued create: the negative temporary id its optimistic row carries.
inline const QString tempId = QStringLiteral("_offline_temp_id");
//! In a queued payload: "multipart_form_data" to send it as a form.
inline const QString transport = QStringLiteral("_offline_transport");
inline const QString multipartTransport = QStringLiteral("multipart_form_data");
//! Beside transport: form field name -> local file path.
inline const QString filePaths = QStringLiteral("_offline_file_paths");
//! In an optimistic row of a cached list: the local uuid of its queued create.
inline const QString localUuid = QStringLiteral("_offline_local_uuid");
//! In queued order writes.
inline const QString tempIds = QStringLiteral("_offline_temp_ids");
inline const QString localOrderUuid = QStringLiteral("_offline_local_order_uuid");
//! In a queued write: for each body field naming another row, what becomes of
//! the write when that row, made offline, is deleted before its create was
//! sent: field -> "cleared", "taken" or "kept" (WhenNamedRowGoes).
inline const QString relations = QStringLiteral("_offline_relations");
//! Every marker key starts with this.
inline const QString prefix = QStringLiteral("_offline_");
} // namespace OfflineMarkers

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
class OfflineMutationQueueService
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
    //! and the order lists and the lists the sync run refreshes reload too.
    //! Answers false, changing nothing, when the user has no such blocked row
    //! (discarded already, or sent meanwhile). Throws OfflineStoreError when
    //! the database fails; nothing is kept then.
    bool discardBlocked(OfflineQueueKind queue, const QString &localUuid);

private:
    ProviderContainer &m_container;
};

//! Built once; lives as long as the container.
extern const Provider<std::shared_ptr<OfflineMutationQueueService>> offlineMutationQueueServiceProvider;

//! The signed-in user's queued writes in every branch and status; 0 when nobody
//! is signed in.
extern const FutureProvider<int> offlinePendingMutationCountProvider;

} // namespace brivanta
