#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include "core/network/connectivity.h"
#include "core/network/http_client.h"
#include "core/providers/provider_container.h"
#include "core/storage/offline_records.h"
#include "core/storage/offline_replay_rules.h"
#include "core/storage/offline_sync_activity.h"
#include "core/utils/json.h"

namespace brivanta {

class ApiClient;
class OfflineOrderStore;
enum class OfflineQueueKind;
namespace QueuedPayment {
struct Seen;
}

// Keys the replay keeps inside an order row's "__offline_meta" so that a row
// retried after a failure or a crash resumes where it stopped.
namespace OfflineSyncProgress {
inline const QString serverOrderId = QStringLiteral("server_order_id");
inline const QString paymentDone = QStringLiteral("payment_done");
//! The status text last applied on the backend.
inline const QString statusDone = QStringLiteral("status_done");
//! The ids the backend gave the lines of the accepted create, oldest first.
inline const QString placedLineIds = QStringLiteral("placed_line_ids");
} // namespace OfflineSyncProgress

struct OfflineOrderSyncOptions
{
    //! Period of the automatic runs.
    std::chrono::milliseconds interval{20000};
};

//! The options of the build; tests override this provider to shorten them.
extern const Provider<OfflineOrderSyncOptions> offlineOrderSyncOptionsProvider;

//! The map from local order ids to the ids the backend gave those orders when
//! they were replayed, kept in the resource cache (branch 0) as one entry per
//! order: key "offline_order_id_map:<local id>", payload the server id.
inline const QString OfflineOrderIdMapKey = QStringLiteral("offline_order_id_map");
QString offlineOrderIdMapKey(qint64 localId);

//! The same for rows created offline by other writes: the resource cache entry
//! (branch 0) that holds the backend's id of the row whose queued create
//! carried the temporary id, written in the commit that accepts the create.
QString offlineEntityIdMapKey(qint64 temporaryId);

//! What the engine's runs wrote to the backend's orders, for whoever follows
//! order events: an event this terminal's own replay caused is shown by the
//! refresh after that run, and needs no refresh of its own.
struct OfflineOrderReplay
{
    //! A run is sending queued rows; its end refreshes what they changed.
    bool running = false;
    //! An order create of the run is on its way: the order it makes has no
    //! known id yet, so an event about a new order may be this one.
    bool creating = false;
    //! Backend ids of the orders the run under way (or, after it, the last
    //! run) created or sent a payment or status to.
    QSet<qint64> ordersWritten;
    //! Backend ids of orders that replays created, oldest first, the latest
    //! few hundred: an order is created once, so the event of its creation is
    //! this terminal's own whenever it arrives.
    QList<qint64> ordersCreated;

    //! Whether the refresh after a run shows what an event about the order
    //! says: the run under way wrote to it, or a replay created it and the
    //! event tells of that creation.
    bool covers(qint64 orderId, bool created) const;
    bool operator==(const OfflineOrderReplay &) const = default;
};

//! Written only by the engine; the realtime listeners follow it.
extern const StateProvider<OfflineOrderReplay> offlineOrderReplayProvider;

// ---------------------------------------------------------------- what features hear of a run
//
// Entries a feature registers with AppRegistries::addExtension.

//! A write about an order that the backend accepted during a run (a queued
//! order's create or one of its follow-ups, or a queued write of the orders
//! resource), with the backend's reply: what the backend last answered about
//! the order, which becomes the terminal's copy of it.
struct ReplayedOrderWrite
{
    qint64 userId = 0;
    qint64 tenantId = 0;
    qint64 branchId = 0;
    QString method; //!< "POST", "PUT", "PATCH" or "DELETE"
    QString path;   //!< as sent, under the REST base ("/orders/12/transfer")
    JsonValue reply; //!< the whole reply body
};
//! Told inside the commit that settles the write, so what it stores stands or
//! falls with the queue's bookkeeping.
struct ReplayedOrderWriteListener
{
    QString name;
    std::function<void(ProviderContainer &, const ReplayedOrderWrite &)> run;
};

//! Before a queued write of the orders resource is sent for the first time
//! (never once a try of it may have reached the backend: its key stands for
//! what that try sent): the path and payload it is to go with now, built on
//! what the backend last answered, or none to send it as it was queued. What
//! it answers is stored in the row before the request leaves.
struct QueuedOrderWritePreparer
{
    QString name;
    std::function<std::optional<std::pair<QString, JsonMap>>(ProviderContainer &, const OfflineQueuedMutation &)> prepare;
};

//! Ids a run rewrote in the terminal's rows (a temporary id or a local order
//! id, and the backend's id for it), told after the commit that rewrote them:
//! for what holds such ids outside the store, such as a cart open on an order.
struct ReplayedIdsListener
{
    QString name;
    std::function<void(ProviderContainer &, const QList<std::pair<qint64, qint64>> &)> run;
};

// ---------------------------------------------------------------- the engine

//! Replays the work the terminal recorded offline: the signed-in user's queued
//! orders (with their payment and status follow-ups), then the queued writes,
//! one row at a time, oldest first.
//!
//! No order is lost or doubled:
//! - every request carries an "Idempotency-Key": a queued write the key of
//!   its user action, made before its first try and kept with the row (a row
//!   of an older file derives one from the row), an order its local uuid (the
//!   create also its client_order_uuid), so a reply lost after the backend
//!   committed is answered again instead of being applied twice;
//! - an order row records the backend's order id and each finished follow-up
//!   in its "__offline_meta", so a retry resumes instead of starting over;
//! - a row is deleted only if nobody changed it while it was being sent;
//!   a change made meanwhile sends the row again on the next run;
//! - a row left "syncing" by a crash is turned "failed" by the store on open;
//! - a row that names a row made offline whose create is still queued waits
//!   for that create (it is not sent, nor marked); one whose create was
//!   refused for good is refused too; one whose create was replayed is
//!   rewritten to the backend's id first; one that names a temporary id of
//!   none of these kinds (its create left the queue unsent) is blocked with
//!   OfflineSyncMessages::neverCreated. No request names a temporary id.
//!   The same holds for a write whose path names an order made on this
//!   terminal: it waits for the order's create, and is then sent to the
//!   backend's id (so are the order's lines, named by the ids its create
//!   recorded); the order's copy stays, under the backend's id, until the
//!   last of those writes is sent.
//!   A blocked row stops nothing else: the run goes on with the next row, and
//!   the pending counts go on counting the row until it is removed.
//! - a write answered 404 names what the backend does not hold (any more):
//!   a delete is done, any other write is blocked with
//!   OfflineSyncMessages::goneFromServer;
//! - a row answered 429 (the backend takes no new keys of the user for now)
//!   is left failed with the reply's message and ends the run: every row
//!   after it would be refused alike.
//!
//! Everything runs on the UI event loop; runs are single-flight.
class OfflineOrderSyncService : public std::enable_shared_from_this<OfflineOrderSyncService>
{
public:
    explicit OfflineOrderSyncService(ProviderContainer &container, OfflineOrderSyncOptions options = {});
    virtual ~OfflineOrderSyncService();
    OfflineOrderSyncService(const OfflineOrderSyncService &) = delete;
    OfflineOrderSyncService &operator=(const OfflineOrderSyncService &) = delete;

    //! Starts the periodic runs and one run now. Does nothing while already
    //! started.
    void start();
    //! Stops the periodic runs; a run under way finishes.
    void stop();
    bool isStarted() const { return m_timer != nullptr; }
    bool isSyncing() const { return m_isSyncing; }

    //! Offline: shows no sync activity; online: starts a run; unknown: nothing.
    void handleConnectivityChanged(AppConnectivityStatus status);

    //! One run: what the timer, a return of connectivity, the cart's "Sync Now"
    //! and an order follow-up ask for. Returns at once while another run is
    //! active, while offline or without a signed-in user. Per-row failures are
    //! recorded on the rows, never thrown; a failure to read the queues is
    //! thrown after the run's bookkeeping. Virtual so that a test can stand in
    //! for the engine.
    virtual QCoro::Task<> syncPendingOrders();

    //! The backend's id of an order placed offline, by its local id, once its
    //! create was accepted; none before (and for ids that are not local).
    std::optional<qint64> resolveOrderId(qint64 localId) const;

    //! At the application's end: a row whose request is out but had not
    //! written a byte yet goes back to "pending" as if never tried, since the
    //! backend cannot have seen it (a row cut off after a byte was written
    //! stays "syncing", which the store counts as possibly delivered).
    void handBackRowNeverWritten();

private:
    struct Run;
    struct RowInFlight;
    enum class RowOutcome { Next, SkipRemainingOrders, EndRun };

    QCoro::Task<> runOnce(std::shared_ptr<OfflineOrderStore> store, std::shared_ptr<ApiClient> api, qint64 userId);
    QCoro::Task<RowOutcome> replayOrder(Run *run, qint64 rowId, QString localUuid);
    QCoro::Task<RowOutcome> replayMutation(Run *run, qint64 rowId, QString localUuid);
    //! Sends a request of the queued row, noting whether a byte of it left.
    QCoro::Task<HttpResponse> send(Run *run, HttpRequest request, OfflineQueueKind queue, QString localUuid);
    //! What a keyed write came to.
    struct KeyedAnswer
    {
        HttpResponse response;
        //! The backend applied the write before and let its reply go: the
        //! response is a success whose "data" holds only the ids that reply
        //! named (idsOfReplyLetGo; null when none were kept), never the row
        //! or order as it stands, which is read afresh where it is told.
        bool replyLetGo = false;
    };
    //! As send, for a keyed write the backend may have applied long before
    //! and no longer keep the reply of (isAppliedWithoutReply): the write is
    //! done, and never sent again over what others changed since.
    //! `unkeyedRepeat`: when the backend kept no ids of it, the write is
    //! sent once more without its key for its answer, which only a placement
    //! is safe for (the backend knows it by its client uuid and answers the
    //! order it holds).
    QCoro::Task<KeyedAnswer> sendKeyed(Run *run, HttpRequest request, OfflineQueueKind queue, QString localUuid, bool unkeyedRepeat);

    enum class CreateState {
        None,     //!< it names no row made offline that is not the backend's yet
        Waiting,  //!< a create it names is still queued for replay
        Refused,  //!< a create it names was refused for good
        Orphaned, //!< it names a temporary id that no queued create holds and the backend never gave an id for
    };
    //! What a queued row names by temporary id (the ids it creates itself
    //! aside), with the backend's ids of those whose creates were replayed.
    struct NamedCreates
    {
        CreateState state = CreateState::None;
        QList<std::pair<qint64, qint64>> replayed; //!< temporary id, backend id
    };
    NamedCreates namedCreates(Run *run, OfflineQueueKind queue, const QString &localUuid, const QSet<qint64> &ownIds, const QString &path);
    //! The state of the queued create that holds the temporary id (another row
    //! than localUuid): Waiting, Refused, or None when no create holds it.
    CreateState queuedCreateState(Run *run, qint64 temporaryId, const QString &localUuid);
    //! The state of the queued create of the order made on this terminal with
    //! that local id: Waiting, Refused, or None when no create holds it.
    CreateState queuedOrderState(Run *run, qint64 localOrderId);
    //! After the create of the queued order was accepted: rewrites the ids of
    //! the lines it sent (as its bookkeeping recorded them) to those the
    //! backend gave them (`made`, oldest first), in the writes that name the
    //! order's copy and in the copy.
    void remapPlacedLines(Run *run, const QString &localUuid, const QList<qint64> &made);
    //! The order's copy once its create is done: dropped, unless writes of the
    //! order still name it; it then stays, under the backend's id, until the
    //! last of them is sent.
    void settleLocalCopy(Run *run, const QString &localUuid, std::optional<qint64> serverId);
    //! Whether the row is not to be sent in this run for the rows it names by
    //! temporary id: it waits for a queued create, or it is blocked (with the
    //! run's failure text) for a create refused or never made. Ids whose
    //! creates were replayed are rewritten to the backend's first.
    bool heldBackByNamedRows(Run *run, OfflineQueueKind queue, const QString &localUuid, const QSet<qint64> &ownIds, const QString &path);

    QList<qint64> dependencyOrderedMutationIds(Run *run, const QList<QPair<qint64, QString>> &orderKeys,
                                               const QList<QPair<qint64, QString>> &mutationKeys, int *earlyCount);
    //! Rewrites the id in the pending writes, and with includeOrdersAndLocalCopies
    //! in the queued orders and the local order copies too (not for an order's
    //! own local id: only writes name it, and its copy is about to go).
    void remapEverywhere(Run *run, qint64 tempId, qint64 newId, bool includeOrdersAndLocalCopies);
    void rememberServerOrderId(Run *run, const OfflineQueuedOrder &row, qint64 localId, qint64 serverId);
    //! The answer to tell of an accepted order write: its reply, unless that
    //! may be one the backend kept from an earlier try (mayBeKept: the write
    //! may have reached it before), which tells the order as it stood then,
    //! or the backend let the reply go; the order is then read afresh (when
    //! that read fails: the reply, or no order for a reply let go).
    QCoro::Task<JsonValue> currentOrderAnswer(Run *run, qint64 branchId, std::optional<qint64> orderId, KeyedAnswer answer, bool mayBeKept);
    //! Tells the registered listeners of an accepted order write (inside the
    //! caller's transaction).
    void tellOrderWrite(Run *run, qint64 tenantId, qint64 branchId, const QString &method, const QString &path, const JsonValue &reply);
    //! A queued order write's path and payload rebuilt by the registered
    //! preparers before its first try, stored in the row; answers the row as
    //! it is then.
    std::optional<OfflineQueuedMutation> prepareFirstTry(Run *run, const OfflineQueuedMutation &row);
    //! Tells the registered listeners of the ids the run rewrote since the last call.
    void tellRemappedIds(Run *run);
    std::optional<OfflineQueuedOrder> saveOrderProgress(Run *run, const QString &localUuid, const QString &key,
                                                        const JsonValue &value);
    //! Sends a follow-up of a replayed order (its payment or status), tells
    //! the order's listeners of an applied one, and records the progress;
    //! answers the row as it is then.
    QCoro::Task<std::optional<OfflineQueuedOrder>> sendOrderFollowUp(Run *run, HttpRequest request, OfflineQueuedOrder row,
                                                                     std::optional<qint64> orderId, bool triedBefore, QString progressKey,
                                                                     JsonValue progressValue);
    RowOutcome recordFailure(Run *run, bool isOrder, const QString &localUuid, std::exception_ptr failure);
    //! Whether a payment about to be sent for the first time is held back:
    //! blocked, in words, when the backend's bill is no longer the one its
    //! user saw (QueuedPayment), or left failed, as unsent as before, when
    //! the bill could not be read. False for no payment (`seen` none).
    QCoro::Task<bool> heldBackPayment(Run *run, OfflineQueueKind queue, QString localUuid, qint64 branchId,
                                      std::optional<QueuedPayment::Seen> seen);

    void updateActivity(bool isSyncing, OfflineSyncActivity::Changes changes = {});
    template<class Fn>
    void updateReplay(Fn change);
    void finishRun(bool syncedAnything, const std::optional<QString> &lastFailure);

    QPointer<ProviderContainer> m_container;
    std::unique_ptr<QTimer> m_timer;
    std::shared_ptr<RowInFlight> m_rowInFlight;
    bool m_isSyncing = false;
    OfflineOrderSyncOptions m_options;
};

//! The one engine; lives as long as the container. It follows the
//! connectivity status from its creation; start() is a session step.
extern const Provider<std::shared_ptr<OfflineOrderSyncService>> offlineOrderSyncServiceProvider;

//! OfflineOrderSyncService::resolveOrderId without building the engine:
//! reads the stored id map of the signed-in user.
std::optional<qint64> resolveSyncedOrderId(ProviderContainer &container, qint64 localId);

class AppRegistries;

//! Starts the sync engine with every session, and invalidates what the
//! registered features list after every run that synced something.
void registerOfflineSync(AppRegistries &registries);

} // namespace brivanta
