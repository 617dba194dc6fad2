#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QCoroTask>

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include "core/storage/offline_records.h"
#include "core/utils/json.h"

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

//! The application's only owner of the offline SQLite database
//! ("brivanta_offline.db"): the queue of orders created offline, the queue of
//! other offline writes, the cache of REST payloads, the table cart drafts and
//! the local copies of orders.
//!
//! Every operation runs synchronously on the calling thread (the UI thread) on
//! one connection, so statements reach SQLite strictly in the order they were
//! issued. The database opens on the first operation; a failure throws
//! OfflineStoreError and leaves the store closed, so the next operation tries to
//! open again. The store holds no business rules: callers choose the user,
//! tenant and branch of every row.
class OfflineOrderStore
{
public:
    static constexpr int SchemaVersion = 5;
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

    // --- offline_order_queue -------------------------------------------------

    //! Queues an order created offline. A second row with the same local uuid
    //! fails with a constraint violation and leaves the first unchanged.
    void enqueueCreateOrder(qint64 userId, qint64 tenantId, qint64 branchId, const QString &localUuid,
                            const JsonMap &payload);
    void updateQueuedOrderPayload(const QString &localUuid, const JsonMap &payload);
    //! The sync engine's record of follow-up progress inside the payload.
    void updateQueuedOrderProgress(const QString &localUuid, const JsonMap &payload)
    {
        updateQueuedOrderPayload(localUuid, payload);
    }
    //! "pending" and "failed" orders of the user in every branch, in the order
    //! they were queued.
    QList<OfflineQueuedOrder> getPendingOrders(qint64 userId);
    //! Row id and local uuid of the "pending" and "failed" orders of the user,
    //! in queue order. Reads no payload, so a row whose payload does not decode
    //! still shows here and can be read (and refused) on its own.
    QList<QPair<qint64, QString>> getPendingOrderIds(qint64 userId);
    std::optional<OfflineQueuedOrder> getQueuedOrderByUuid(const QString &localUuid);
    std::optional<OfflineQueuedOrder> getQueuedOrderById(qint64 rowId);
    void markSyncing(const QString &localUuid);
    //! Hands a row back to the next run without counting an attempt (it was
    //! changed while it was being sent).
    void markPending(const QString &localUuid);
    void markFailed(const QString &localUuid, const QString &error);
    void markBlocked(const QString &localUuid, const QString &error);
    void deleteQueuedOrder(const QString &localUuid);
    //! Deletes the row only when it is still exactly as read (same row id,
    //! updated_at text, payload text, status, attempts and last error): a change
    //! made while the row was being sent keeps it for the next run. Returns
    //! whether the row was deleted. Pass the row as read after the last change
    //! the caller itself made (e.g. re-read it after markSyncing).
    bool deleteQueuedOrderIfUnchanged(const OfflineQueuedOrder &asRead);
    //! Rows of the user (in one branch when given), whatever their status.
    int countPendingOrders(qint64 userId, std::optional<qint64> branchId = std::nullopt);

    // --- offline_mutation_queue ----------------------------------------------

    //! Queues a REST write; the method is stored upper-cased and a missing
    //! payload as NULL. Duplicate local uuids fail as for orders.
    void enqueueMutation(qint64 userId, qint64 tenantId, qint64 branchId, const QString &localUuid,
                         const QString &method, const QString &path, const QString &resourceKey,
                         const std::optional<JsonMap> &payload);
    std::optional<OfflineQueuedMutation> getQueuedMutationByUuid(const QString &localUuid);
    std::optional<OfflineQueuedMutation> getQueuedMutationById(qint64 rowId);
    void updateQueuedMutationPayload(const QString &localUuid, const JsonMap &payload);
    //! Always touches updated_at; rewrites the path and/or payload when given.
    void updateQueuedMutation(const QString &localUuid, const std::optional<QString> &requestPath,
                              const std::optional<JsonMap> &payload);
    //! "pending" and "failed" writes of the user, every branch, queue order.
    QList<OfflineQueuedMutation> getPendingMutations(qint64 userId);
    //! As getPendingOrderIds, for the writes.
    QList<QPair<qint64, QString>> getPendingMutationIds(qint64 userId);
    //! As getPendingMutations plus "blocked" writes.
    QList<OfflineQueuedMutation> getActiveMutations(qint64 userId);
    //! The user's rows a sync run is sending right now (status "syncing").
    QList<OfflineQueuedMutation> getSyncingMutations(qint64 userId);
    void markMutationSyncing(const QString &localUuid);
    void markMutationPending(const QString &localUuid);
    void markMutationFailed(const QString &localUuid, const QString &error);
    void markMutationBlocked(const QString &localUuid, const QString &error);
    void deleteQueuedMutation(const QString &localUuid);
    //! As deleteQueuedOrderIfUnchanged; also compares the request path.
    bool deleteQueuedMutationIfUnchanged(const OfflineQueuedMutation &asRead);
    int countPendingMutations(qint64 userId);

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
    //! committed or superseded; a failed write throws OfflineStoreError.
    QCoro::Task<> cacheBranchResourceInBackground(qint64 userId, qint64 tenantId, qint64 branchId,
                                                  QString resourceKey, QString payloadJson);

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
    //! Only a local order saved by that user in that tenant and branch, so that
    //! another user of a shared terminal never sees or changes it.
    std::optional<OfflineLocalOrderRecord> getLocalOrderByIdForScope(qint64 localOrderId, qint64 userId,
                                                                     qint64 tenantId, qint64 branchId);
    void deleteLocalOrderByUuid(const QString &localUuid);

private:
    QSqlDatabase &openedDatabase();
    void prepareSchema();
    QSqlQuery &run(const QString &sql, const QVariantList &values = {});
    int runUpdate(const QString &sql, const QVariantList &values);
    QString timestamp() const;

    void markRow(const char *table, const QString &status, const QString &localUuid, const QString &error);
    void setStatus(const char *table, const QString &status, const QString &localUuid);
    QList<OfflineQueuedOrder> readOrders(const QString &sql, const QVariantList &values);
    QList<OfflineQueuedMutation> readMutations(const QString &sql, const QVariantList &values);
    QList<QPair<qint64, QString>> readRowKeys(const QString &sql, const QVariantList &values);
    QList<OfflineLocalOrderRecord> readLocalOrders(const QString &sql, const QVariantList &values);

    QString m_directory;
    QString m_connectionName;
    QSqlDatabase m_db;
    bool m_open = false;
    // Prepared once per statement text; std::map keeps references stable.
    std::map<QString, QSqlQuery> m_statements;
    std::function<QDateTime()> m_now;
    // The worker thread, its connection and the writes under way; shared with
    // the writes themselves, which may end after the store.
    std::shared_ptr<struct OfflineBackgroundWrites> m_background;
};

} // namespace brivanta
