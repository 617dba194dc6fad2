#pragma once

#include <functional>
#include <memory>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QCoroTask>

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include "core/storage/offline_records.h"
#include "core/utils/json.h"

class QSqlDatabase;
class QSqlError;

namespace brivanta {

//! A failure of the local offline database: the folder or file could not be
//! created or opened, a statement failed, or a stored row does not have the
//! types the program writes. what() is the database's own error text.
class OfflineStoreError : public std::runtime_error
{
public:
    enum class Kind {
        Open,       //!< folder, file or connection could not be set up
        Statement,  //!< SQLite refused or failed a statement
        InvalidRow, //!< a stored value has the wrong type or does not decode
    };

    OfflineStoreError(Kind kind, const QString &message, int sqliteCode = 0);
    OfflineStoreError(Kind kind, const QSqlError &error);

    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }
    //! SQLite's extended result code (for example 2067 for a UNIQUE failure),
    //! 0 when the failure did not come from SQLite.
    int sqliteCode() const { return m_sqliteCode; }
    //! True for every SQLite constraint failure (UNIQUE, NOT NULL, ...).
    bool isConstraintViolation() const { return (m_sqliteCode & 0xff) == 19; }

private:
    Kind m_kind;
    int m_sqliteCode;
};

//! One change of a cached list, element by element: what a patch of the
//! offline writes (StoredListPatch) does to the stored text, with the
//! elements as their JSON texts. Elements are matched by the id their
//! top-level "id" reads as (StoredRows::asInt); elements that are not objects
//! are dropped by every edit.
struct CachedListEdit
{
    //! The elements the edit is about.
    QList<qint64> ids;
    //! Only elements whose "id" is a JSON integer match.
    bool integerIdsOnly = false;
    //! Elements put before every stored one, in this order.
    QStringList prepend;
    //! The new text of a matched element, or none to drop it; without it
    //! matched elements stay as they are.
    std::function<std::optional<QString>(const QString &element)> rewrite;
    //! An element added after the stored ones when none matched (none: nothing).
    std::function<std::optional<QString>()> whenMissing;
    //! A list with no stored copy keeps none (by default it is edited as an
    //! empty list and stored).
    bool onlyWhenStored = false;
    //! When not empty, elements whose text contains it are named too, whatever
    //! their id (an id other elements refer to). A superset: rewrite decides.
    QString containing;
    //! Only a copy kept element by element is edited; any other is left as it
    //! is and editCachedList answers false.
    bool onlyWhenKeptByElement = false;
};

//! The two queues of offline work.
enum class OfflineQueueKind {
    Orders,    //!< offline_order_queue
    Mutations, //!< offline_mutation_queue
};

//! The application's only owner of the offline SQLite database
//! ("brivanta_offline.db"): the queue of orders created offline, the queue of
//! other offline writes, the cache of REST payloads, the table cart drafts and
//! the local copies of orders.
//!
//! Every operation but one runs synchronously on the calling thread (the UI
//! thread) on the store's connection, so those statements reach SQLite strictly
//! in the order they were issued, and a transaction (OfflineStoreTransaction)
//! holds every statement made on that thread until it ends.
//!
//! The exception is cacheBranchResourceInBackground, for payloads of megabytes:
//! one worker thread writes such rows, one after another, on a connection of
//! its own, outside any transaction of the calling thread. What the calling
//! thread sees stays in order all the same: until a background write commits,
//! this store's reads of that row answer the new payload; a later write of the
//! row (either kind) supersedes one still under way, which then stores nothing;
//! nothing else is ever written in the background. close() lets a write
//! already under way finish, drops the ones queued behind it (cache copies the
//! next fetch rebuilds) and closes the worker's connection on the worker: once
//! it returns, nothing of what was started before it is written.
//!
//! The database opens on the first operation; a failure throws
//! OfflineStoreError and leaves the store closed, so the next operation tries to
//! open again. The store holds no business rules: callers choose the user,
//! tenant and branch of every row.
class OfflineOrderStore
{
public:
    static constexpr int SchemaVersion = 10;
    static constexpr auto FileName = "brivanta_offline.db";
    static constexpr auto InterruptedSyncMessage = "Sync interrupted. Retrying automatically.";

    //! databaseDirectory is the folder that holds the file; empty means the
    //! "databases" folder of the application's data directory.
    explicit OfflineOrderStore(QString databaseDirectory = {});
    ~OfflineOrderStore();
    OfflineOrderStore(const OfflineOrderStore &) = delete;
    OfflineOrderStore &operator=(const OfflineOrderStore &) = delete;

    QString databasePath() const;

    //! The open connection (opens the database on first use). For inspection;
    //! every write of the application goes through the operations below.
    QSqlDatabase database();
    //! Closes the connection when one is open; the next operation opens again.
    void close();
    bool isOpen() const { return m_open; }

    //! Replaces the clock used for every time the store writes (tests).
    void setClock(std::function<QDateTime()> now);

    // --- the two queues ----------------------------------------------------------
    //
    // offline_order_queue holds orders created offline, offline_mutation_queue
    // every other REST write made offline. Both keep a row per local uuid with a
    // status ("pending", "syncing", "failed", "blocked"); the operations below
    // that only touch that bookkeeping take the queue as their first argument.

    //! Queues an order created offline. A second row with the same local uuid
    //! fails with a constraint violation and leaves the first unchanged.
    //! mayHaveReached records that a try made before it was queued may have
    //! placed it (mayHaveBeenPlaced).
    void enqueueCreateOrder(qint64 userId, qint64 tenantId, qint64 branchId, const QString &localUuid,
                            const JsonMap &payload, bool mayHaveReached = false);
    //! Queues a REST write; the method is stored upper-cased and a missing
    //! payload as NULL. Duplicate local uuids fail as for orders. The key is
    //! the write's Idempotency-Key (empty: none kept, the replay derives one);
    //! mayHaveReached records that a try made before it was queued may have
    //! reached the backend, so the row is never rewritten or dropped unsent.
    void enqueueMutation(qint64 userId, qint64 tenantId, qint64 branchId, const QString &localUuid,
                         const QString &method, const QString &path, const QString &resourceKey,
                         const std::optional<JsonMap> &payload, const QByteArray &idempotencyKey = {},
                         bool mayHaveReached = false);

    //! Replaces the payload (and touches updated_at).
    void updateQueuedPayload(OfflineQueueKind queue, const QString &localUuid, const JsonMap &payload);
    //! Always touches updated_at; rewrites the path and/or payload when given.
    void updateQueuedMutation(const QString &localUuid, const std::optional<QString> &requestPath,
                              const std::optional<JsonMap> &payload);

    //! Row id and local uuid of the user's "pending" and "failed" rows (every
    //! branch), in queue order. Reads no payload, so a row whose payload does
    //! not decode still shows here and can be read (and refused) on its own.
    QList<QPair<qint64, QString>> getPendingIds(OfflineQueueKind queue, qint64 userId);
    //! The rows getPendingIds names, each with the time it was queued (its
    //! created_at, which a row rewritten in place keeps): the two queues'
    //! rows compare by it in the order they were made.
    struct PendingRow
    {
        qint64 id = 0;
        QString localUuid;
        QString queuedAt;
    };
    QList<PendingRow> getPendingRows(OfflineQueueKind queue, qint64 userId);

    //! Marks a row as being sent; an order is marked as possibly placed for
    //! good (mayHaveBeenPlaced). Written without waiting for the disk: a mark
    //! lost to a power cut only sends the row again, under the same
    //! idempotency key, while the row's next bookkeeping commit makes it durable
    //! (inside a transaction, the transaction's commit).
    void markSyncing(OfflineQueueKind queue, const QString &localUuid);
    //! Hands a row back to the next run without counting an attempt (it was
    //! changed while it was being sent).
    void markPending(OfflineQueueKind queue, const QString &localUuid);
    //! Whether a failed attempt may have reached the backend: recorded on a
    //! write (OfflineQueuedMutation::mayHaveReached), once true for good.
    enum class Attempt {
        MayHaveReached, //!< the request may have been written (the default: nothing proves otherwise)
        SentNothing,    //!< the failure proves nothing left this terminal
    };
    //! Counts an attempt and keeps the error; see Attempt.
    void markFailed(OfflineQueueKind queue, const QString &localUuid, const QString &error, Attempt attempt = Attempt::MayHaveReached);
    void markBlocked(OfflineQueueKind queue, const QString &localUuid, const QString &error, Attempt attempt = Attempt::MayHaveReached);
    void deleteQueued(OfflineQueueKind queue, const QString &localUuid);
    //! Deletes the row only when it is still exactly as read (same row id,
    //! updated_at text, payload text, status, attempts and last error, for a
    //! write also the request path): a change made while the row was being
    //! sent keeps it for the next run. Returns whether the row was deleted. Pass
    //! the row as read after the last change the caller itself made (e.g.
    //! re-read it after markSyncing).
    bool deleteQueuedIfUnchanged(const OfflineQueuedOrder &asRead);
    bool deleteQueuedIfUnchanged(const OfflineQueuedMutation &asRead);
    //! Rows of the user whatever their status (orders: in one branch when given).
    int countQueued(OfflineQueueKind queue, qint64 userId, std::optional<qint64> branchId = std::nullopt);
    //! The user's rows of the queue still to be sent: "pending", "failed"
    //! or being sent ("syncing"); refused ones aside.
    int countWaiting(OfflineQueueKind queue, qint64 userId);
    //! The user's rows, in either queue, queued after the given row (by the
    //! time each was queued; blocked rows, which will never be sent, aside).
    //! 0 when the row is gone.
    int countQueuedAfter(OfflineQueueKind queue, const QString &localUuid, qint64 userId);
    //! One row a run refused for good, read as it is stored: its payload is
    //! not decoded, since a row that does not read is refused too.
    struct BlockedQueueRow
    {
        OfflineQueueKind queue = OfflineQueueKind::Mutations;
        qint64 rowId = 0;
        QString localUuid;
        qint64 branchId = 0;
        QString httpMethod;  //!< writes only
        QString requestPath; //!< writes only
        QString resourceKey; //!< writes only
        std::optional<QString> payloadJson;
        QString lastError;
        //! updated_at as stored (when the row was refused), and as a local time
        //! (invalid when the text does not read).
        QString blockedAtText;
        QDateTime blockedAt;
    };
    //! The user's "blocked" rows: the orders (of that branch when one is
    //! given) and then the writes of every branch, each in queue order.
    QList<BlockedQueueRow> getBlockedRows(qint64 userId, std::optional<qint64> orderBranchId = std::nullopt);

    //! "pending" and "failed" orders of the user in every branch, in the order
    //! they were queued.
    QList<OfflineQueuedOrder> getPendingOrders(qint64 userId);
    std::optional<OfflineQueuedOrder> getQueuedOrderByUuid(const QString &localUuid);
    std::optional<OfflineQueuedOrder> getQueuedOrderById(qint64 rowId);

    std::optional<OfflineQueuedMutation> getQueuedMutationByUuid(const QString &localUuid);
    std::optional<OfflineQueuedMutation> getQueuedMutationById(qint64 rowId);
    //! "pending" and "failed" writes of the user, every branch, queue order.
    QList<OfflineQueuedMutation> getPendingMutations(qint64 userId);
    //! As getPendingMutations plus "blocked" writes.
    QList<OfflineQueuedMutation> getActiveMutations(qint64 userId);
    //! The user's rows a sync run is sending right now (status "syncing").
    QList<OfflineQueuedMutation> getSyncingMutations(qint64 userId);
    //! The stored lists that writes of the user in that branch (0: writes of
    //! no branch) still waiting to be sent ("pending", "failed" or "syncing")
    //! showed themselves in: their own resource key and those their payload
    //! names (OfflineMarkers::shownIn), and the orders' key
    //! (OfflineOrderQueue::WritesResourceKey) for an order's waiting create.
    //! A payload that does not read names none. `asideOnly`: only the lists
    //! their payloads name beside their own (a wastage entry's ingredients).
    QSet<QString> listsShownByWaitingWrites(qint64 userId, qint64 branchId, bool asideOnly = false);

    // --- what the waiting rows did to the stored copies ---------------------------
    //
    // offline_list_effects keeps, with each queued row, what its patches did to
    // the stored copies (ListEffects), so that a read of a copy can lay it over
    // the backend's while the row waits. The effects leave with the row, however
    // it leaves its queue.

    //! Records, with the row of that local uuid (in either queue), what it did
    //! to the user's copy of the key in the branch. Nothing is recorded when no
    //! row of that uuid is queued.
    void recordListEffect(const QString &localUuid, qint64 userId, qint64 branchId, const QString &resourceKey, const JsonMap &effect);
    //! One effect on a copy of a row still to be sent.
    struct WaitingListEffect
    {
        QString localUuid;
        //! None: the row was queued by a version that recorded nothing (or
        //! the record does not read), so the copy must be kept as stored.
        std::optional<JsonMap> effect;
        //! The row is being sent, or an attempt may have reached the backend
        //! (mayHaveReachedBackend, mayHaveBeenPlaced).
        bool mayHaveReached = false;
    };
    //! The effects on the user's copy of the key in the branch of the rows
    //! still to be sent ("pending", "failed" or "syncing"), in the order the
    //! rows were queued (either queue), a row's own in the order recorded.
    QList<WaitingListEffect> waitingListEffects(qint64 userId, qint64 branchId, const QString &resourceKey);
    //! Rewrites the effects recorded with the user's row of that local uuid:
    //! change answers whether it changed the effect, which is then stored
    //! again.
    void changeListEffects(qint64 userId, const QString &localUuid, const std::function<bool(JsonMap &effect)> &change);

    // --- which rows name an id ---------------------------------------------------

    //! The rows that may name a temporary id (below 0) or a local order id in
    //! their payload (or, for a write, their path), and the writes that carry
    //! an overlay uuid. Kept in memory from the first question on and updated
    //! by every write of this store, so a replay finds the rows to rewrite
    //! without reading the queues again; a superset (the caller checks each
    //! row). Dropped when the store closes or a transaction rolls back.
    struct RowsNaming
    {
        QStringList orderUuids;      //!< offline_order_queue local uuids
        QStringList mutationUuids;   //!< offline_mutation_queue local uuids
        QStringList localOrderUuids; //!< offline_local_orders local uuids
        //! The id is of no indexed kind: every row may name it.
        bool everyRow = false;
    };
    RowsNaming rowsNaming(qint64 id);
    //! The indexed ids a queued row names (its own temporary id included).
    QSet<qint64> idsNamedBy(OfflineQueueKind queue, const QString &localUuid);
    //! The writes whose payload carries that overlay uuid.
    QStringList mutationsNamingOverlay(const QString &overlayUuid);

    // --- offline_branch_resource_cache -----------------------------------------

    //! Stores the payload text, replacing the copy of the same user, branch and
    //! key whatever tenant it carried.
    void cacheBranchResource(qint64 userId, qint64 tenantId, qint64 branchId, const QString &resourceKey,
                             const QString &payloadJson);
    std::optional<OfflineCachedResource> getCachedBranchResource(qint64 userId, qint64 branchId,
                                                                 const QString &resourceKey);
    //! As cacheBranchResource, for payloads of megabytes (a chain's menu): the row
    //! is written and synced on a worker thread with a connection of its own, so
    //! the calling thread never waits on the disk. Until the write completes the
    //! reads of this store answer the new payload; a later write of the same row
    //! (either kind) wins over one still under way. Completes when the row is
    //! committed, superseded or dropped by close(); a failed write throws
    //! OfflineStoreError.
    QCoro::Task<> cacheBranchResourceInBackground(qint64 userId, qint64 tenantId, qint64 branchId,
                                                  QString resourceKey, QString payloadJson);
    //! Runs `hook` on the worker thread, with the worker's connection, before
    //! each background write waits for the file's write lock (set it before
    //! the first background write).
    void setBeforeBackgroundWriteLockForTests(std::function<void(QSqlDatabase &)> hook);

    //! As getCachedBranchResource, with the row read (and a large list's
    //! elements joined) on the background writer's thread and connection, so
    //! the calling thread never waits on a copy of megabytes. It answers what
    //! getCachedBranchResource would when called: the writes already made or
    //! started are seen (inside an open transaction of the calling thread, or
    //! before the database is open, the read is made on the calling thread).
    //! A database failure throws OfflineStoreError.
    QCoro::Task<std::optional<OfflineCachedResource>> getCachedBranchResourceInBackground(qint64 userId, qint64 branchId,
                                                                                        QString resourceKey);

    //! Applies the edit to the cached list of the user, branch and key (a copy
    //! that is not a list counts as an empty one), storing it under the
    //! tenant. A large list is kept element by element (see
    //! CachedResourceRows), so the edit reads and writes only the elements it
    //! names: its cost does not grow with the list. Reads then answer the
    //! edited text. Answers false only when the edit asked for a copy kept
    //! element by element and there was none (nothing was changed).
    bool editCachedList(qint64 userId, qint64 tenantId, qint64 branchId, const QString &resourceKey,
                        const CachedListEdit &edit);
    //! Lists of at least this many characters are kept element by element
    //! (tests lower it; CachedResourceRows::DefaultRowsFrom by default).
    void setListRowsFrom(qsizetype characters) { m_listRowsFrom = characters; }

    // --- offline_table_cart_drafts ---------------------------------------------

    using TableDrafts = QList<QPair<qint64, QString>>; //!< table id → JSON text of its lines

    //! Replaces every draft of the user and branch by the given ones, all with
    //! one timestamp, in one transaction (all or nothing).
    void saveTableDrafts(qint64 userId, qint64 tenantId, qint64 branchId, const TableDrafts &drafts);
    //! Most recently saved first; drafts of one save in the order they were given.
    TableDrafts getTableDrafts(qint64 userId, qint64 branchId);

    // --- offline_local_orders --------------------------------------------------

    //! Inserts or replaces: a row having either the local order id or the local
    //! uuid is replaced. Without list keys the row waits in
    //! getLocalOrdersWithoutListKeys until its keys are set.
    void upsertLocalOrder(qint64 userId, qint64 tenantId, qint64 branchId, qint64 localOrderId,
                          const QString &localUuid, const QString &orderJson,
                          const std::optional<OfflineLocalOrderListKeys> &listKeys = std::nullopt);
    //! The user's rows in the branch whose list keys were never set (written
    //! without them, or by an older version of the program).
    QList<OfflineLocalOrderRecord> getLocalOrdersWithoutListKeys(qint64 userId, qint64 branchId);
    //! Sets a row's list keys; none marks a row the list can never show (its
    //! order does not decode).
    void setLocalOrderListKeys(qint64 localOrderId, const std::optional<OfflineLocalOrderListKeys> &listKeys);
    //! One page's local orders: the newest rows (by creation, then most recently
    //! saved) that pass the filter, at most filter.limit of them, and the count
    //! of every row that passes. Rows without list keys are not seen.
    OfflineLocalOrderSlice getLocalOrderList(qint64 userId, qint64 branchId, const OfflineLocalOrderFilter &filter);
    //! Most recently saved first.
    QList<OfflineLocalOrderRecord> getLocalOrders(qint64 userId, qint64 branchId);
    //! Whoever saved it, in any branch.
    std::optional<OfflineLocalOrderRecord> getLocalOrderById(qint64 localOrderId);
    std::optional<OfflineLocalOrderRecord> getLocalOrderByUuid(const QString &localUuid);
    //! Every local order of the user, in any branch.
    QList<OfflineLocalOrderRecord> getLocalOrdersOfUser(qint64 userId);
    //! Only a local order saved by that user in that tenant and branch, so that
    //! another user of a shared terminal never sees or changes it.
    std::optional<OfflineLocalOrderRecord> getLocalOrderByIdForScope(qint64 localOrderId, qint64 userId,
                                                                     qint64 tenantId, qint64 branchId);
    void deleteLocalOrderByUuid(const QString &localUuid);

private:
    friend class OfflineStoreTransaction;
    struct IdIndex;

    QSqlDatabase &openedDatabase();
    //! The database file's path, its folder and the file made private to the
    //! account first if missing.
    QString ensureDatabaseFile() const;
    //! Opens a transaction unless one is open; answers whether it did.
    bool beginTransaction();
    void commitTransaction();
    void rollbackTransaction();
    IdIndex &idIndex();
    void indexRow(int table, const QString &localUuid, const std::optional<QString> &path, const std::optional<QString> &payloadJson);
    void unindexRow(int table, const QString &localUuid);
    void prepareSchema();
    QSqlQuery &run(const QString &sql, const QVariantList &values = {});
    int runUpdate(const QString &sql, const QVariantList &values);
    QString timestamp() const;
    QString queuedAt();
    //! The row id and stored payload of a copy (a pending background write
    //! being written first, so the row holds what reads answer).
    std::optional<std::pair<qint64, QString>> storedCopy(qint64 userId, qint64 branchId, const QString &resourceKey);
    std::function<QSqlQuery &(const QString &, const QVariantList &)> runner();
    //! The worker of background writes and reads, made on first use.
    std::shared_ptr<struct OfflineBackgroundWrites> backgroundWorker();

    void markRow(OfflineQueueKind queue, const QString &status, const QString &localUuid, const QString &error, Attempt attempt);
    void setStatus(OfflineQueueKind queue, const QString &status, const QString &localUuid);
    //! Every row the statement answers, each built by fromRow.
    template <typename Row>
    QList<Row> readRows(const QString &sql, const QVariantList &values, Row (*fromRow)(const QSqlQuery &));
    //! deleteQueuedIfUnchanged for either queue: ownColumns compares what only
    //! that queue's rows hold, with ownValues.
    template <typename Row>
    bool deleteRowIfUnchanged(OfflineQueueKind queue, const Row &asRead, const QString &ownColumns,
                              const QVariantList &ownValues);

    QString m_directory;
    QString m_connectionName;
    QSqlDatabase m_db;
    bool m_open = false;
    // Prepared once per statement text; std::map keeps references stable.
    std::map<QString, QSqlQuery> m_statements;
    std::function<QDateTime()> m_now;
    bool m_inTransaction = false;
    qsizetype m_listRowsFrom;
    std::unique_ptr<IdIndex> m_index;
    // The worker thread, its connection and the writes under way; shared with
    // the writes themselves, which may end after the store.
    std::shared_ptr<struct OfflineBackgroundWrites> m_background;
};

//! Several writes of one step in one commit: rolled back when it goes out of
//! scope uncommitted. Inside a transaction already open it joins that one
//! (its commit then leaves the outer transaction open).
class OfflineStoreTransaction
{
public:
    enum class Durability {
        //! The commit returns once the disk has it (queued work, local orders).
        Synced,
        //! For copies the next fetch rebuilds: the commit does not wait for the
        //! disk; the write-ahead log keeps it in order with every later commit,
        //! and a power loss can at worst undo the last such commits, never
        //! harm the file. Inside a transaction already open the outer one's
        //! durability holds.
        Cache,
    };

    explicit OfflineStoreTransaction(OfflineOrderStore &store, Durability durability = Durability::Synced);
    ~OfflineStoreTransaction();
    OfflineStoreTransaction(const OfflineStoreTransaction &) = delete;
    OfflineStoreTransaction &operator=(const OfflineStoreTransaction &) = delete;
    void commit();

private:
    void restoreFullSync();

    OfflineOrderStore &m_store;
    bool m_owner = false;
    bool m_relaxed = false;
};

} // namespace brivanta
