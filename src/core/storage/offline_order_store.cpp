#include "core/storage/offline_order_store.h"

#include "core/utils/date_time_utils.h"

#include <tuple>

#include <atomic>
#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "core/storage/cached_list_rows.h"
#include "core/storage/offline_order_queue_contract.h"
#include "core/storage/offline_records.h"
#include "core/storage/offline_replay_rules.h"

namespace brivanta {

namespace {

// Table and index statements. The text is kept exactly as it is meant to
// appear in sqlite_master (one column definition per line) so that files
// created by every version of the program carry identical schema text.
const QString CreateOrderQueue = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS offline_order_queue (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "local_uuid TEXT NOT NULL UNIQUE,\n"
    "user_id INTEGER NOT NULL,\n"
    "tenant_id INTEGER NOT NULL,\n"
    "branch_id INTEGER NOT NULL,\n"
    "payload_json TEXT NOT NULL,\n"
    "status TEXT NOT NULL,\n"
    "attempt_count INTEGER NOT NULL DEFAULT 0,\n"
    "last_error TEXT,\n"
    "created_at TEXT NOT NULL,\n"
    "updated_at TEXT NOT NULL\n"
    ")");
const QString CreateOrderQueueIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_offline_order_queue_user_branch ON offline_order_queue (user_id, branch_id)");
const QString CreateMutationQueue = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS offline_mutation_queue (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "local_uuid TEXT NOT NULL UNIQUE,\n"
    "user_id INTEGER NOT NULL,\n"
    "tenant_id INTEGER NOT NULL,\n"
    "branch_id INTEGER NOT NULL,\n"
    "http_method TEXT NOT NULL,\n"
    "request_path TEXT NOT NULL,\n"
    "resource_key TEXT NOT NULL,\n"
    "payload_json TEXT,\n"
    "status TEXT NOT NULL,\n"
    "attempt_count INTEGER NOT NULL DEFAULT 0,\n"
    "last_error TEXT,\n"
    "created_at TEXT NOT NULL,\n"
    "updated_at TEXT NOT NULL\n"
    ")");
const QString CreateMutationQueueIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_offline_mutation_queue_user_branch ON offline_mutation_queue (user_id, branch_id)");
const QString CreateResourceCache = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS offline_branch_resource_cache (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "user_id INTEGER NOT NULL,\n"
    "tenant_id INTEGER NOT NULL,\n"
    "branch_id INTEGER NOT NULL,\n"
    "resource_key TEXT NOT NULL,\n"
    "payload_json TEXT NOT NULL,\n"
    "updated_at TEXT NOT NULL,\n"
    "UNIQUE(user_id, branch_id, resource_key)\n"
    ")");
const QString CreateTableDrafts = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS offline_table_cart_drafts (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "user_id INTEGER NOT NULL,\n"
    "tenant_id INTEGER NOT NULL,\n"
    "branch_id INTEGER NOT NULL,\n"
    "table_id INTEGER NOT NULL,\n"
    "payload_json TEXT NOT NULL,\n"
    "updated_at TEXT NOT NULL,\n"
    "UNIQUE(user_id, branch_id, table_id)\n"
    ")");
const QString CreateLocalOrders = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS offline_local_orders (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "local_order_id INTEGER NOT NULL UNIQUE,\n"
    "local_uuid TEXT NOT NULL UNIQUE,\n"
    "user_id INTEGER NOT NULL,\n"
    "tenant_id INTEGER NOT NULL,\n"
    "branch_id INTEGER NOT NULL,\n"
    "order_json TEXT NOT NULL,\n"
    "updated_at TEXT NOT NULL\n"
    ")");

// Columns the order list reads local orders by, added to the table of version
// 4 (ALTER TABLE on every older file, and on a new one after its CREATE, so both
// carry the same schema text).
const QString LocalOrderListColumns[] = {
    QStringLiteral("list_created_ms INTEGER"),
    QStringLiteral("list_status TEXT"),
    QStringLiteral("list_payment TEXT"),
    QStringLiteral("list_unpaid INTEGER"),
    QStringLiteral("list_search TEXT"),
};
// Added to the mutation queue of version 7 the same way: whether an attempt
// may have reached the backend. NULL on a row of an older file, which is then
// judged by its attempts alone.
const QString MutationReachColumn = QStringLiteral("reached_backend INTEGER");
// And to that of version 8: the Idempotency-Key of the action the write
// belongs to. NULL on a row of an older file, whose replay derives a key.
const QString MutationKeyColumn = QStringLiteral("idempotency_key TEXT");
// And to the order queue of version 9: whether the order may have been placed
// (a try that may have reached the backend, or a replay started). Set on every
// row; the upgrade sets it on the rows of an older file from their attempts.
const QString OrderReachColumn = QStringLiteral("reached_backend INTEGER");
// What each queued row did to the stored copies (ListEffects), kept until
// the row leaves its queue, whichever way it leaves: a trigger of each queue
// takes them with it. A NULL effect marks a row queued by a version that
// recorded none (version 9 and older): its lists keep their stored copies
// while it waits.
const QString CreateListEffects = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS offline_list_effects (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "local_uuid TEXT NOT NULL,\n"
    "user_id INTEGER NOT NULL,\n"
    "branch_id INTEGER NOT NULL,\n"
    "resource_key TEXT NOT NULL,\n"
    "effect_json TEXT\n"
    ")");
const QString CreateListEffectsListIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_offline_list_effects_list ON offline_list_effects (user_id, branch_id, resource_key)");
const QString CreateListEffectsRowIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_offline_list_effects_row ON offline_list_effects (local_uuid)");
const QString CreateMutationEffectsTrigger = QStringLiteral(
    "CREATE TRIGGER IF NOT EXISTS offline_mutation_queue_effects AFTER DELETE ON offline_mutation_queue "
    "BEGIN DELETE FROM offline_list_effects WHERE local_uuid = OLD.local_uuid; END");
const QString CreateOrderEffectsTrigger = QStringLiteral(
    "CREATE TRIGGER IF NOT EXISTS offline_order_queue_effects AFTER DELETE ON offline_order_queue "
    "BEGIN DELETE FROM offline_list_effects WHERE local_uuid = OLD.local_uuid; END");
const QString CreateLocalOrdersListIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_offline_local_orders_list ON offline_local_orders "
    "(user_id, branch_id, list_created_ms)");
// Rows still without keys, looked up before every list read: usually none.
const QString CreateLocalOrdersUnlistedIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_offline_local_orders_unlisted ON offline_local_orders "
    "(user_id, branch_id) WHERE list_search IS NULL");

const QString StatusPending = QStringLiteral("pending");
const QString StatusSyncing = QStringLiteral("syncing");
const QString StatusFailed = QStringLiteral("failed");
const QString StatusBlocked = QStringLiteral("blocked");

const QString OrderColumns = QStringLiteral(
    "id, local_uuid, user_id, tenant_id, branch_id, payload_json, status, attempt_count, last_error, "
    "created_at, updated_at, reached_backend");
const QString MutationColumns = QStringLiteral(
    "id, local_uuid, user_id, tenant_id, branch_id, http_method, request_path, resource_key, payload_json, "
    "status, attempt_count, last_error, created_at, updated_at, reached_backend, idempotency_key");
const QString LocalOrderColumns = QStringLiteral(
    "local_order_id, local_uuid, user_id, tenant_id, branch_id, order_json, updated_at");

constexpr QFileDevice::Permissions OwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions OwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

std::atomic<quint64> g_connectionCounter{0};

QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

QVariant textOrNull(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : nullText();
}

// JSON goes in as SQLite text: a QByteArray would be bound as a BLOB.
QString jsonText(const JsonMap &map)
{
    return QString::fromUtf8(Json::write(map));
}

// Reads one column of the current row with the type the program writes. A
// value of another SQLite type means the file was changed outside the program
// (or by a broken version of it); the read fails instead of guessing.
class RowReader
{
public:
    RowReader(const QSqlQuery &query, const char *table)
        : m_query(query)
        , m_table(table)
    {
    }

    qint64 integer(int column) const { return typed(column, QMetaType::LongLong, "an integer").toLongLong(); }

    std::optional<qint64> optionalInteger(int column) const { return orNull(column, &RowReader::integer); }

    std::optional<int> optionalCount(int column) const
    {
        const auto v = optionalInteger(column);
        if (v && (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()))
            fail(column, "a count");
        return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
    }

    QString text(int column) const { return typed(column, QMetaType::QString, "a text").toString(); }

    std::optional<QString> optionalText(int column) const { return orNull(column, &RowReader::text); }

    //! The stored UTC text as a local time.
    QDateTime time(const QString &text, int column) const
    {
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!parsed.isValid())
            fail(column, "an ISO-8601 time");
        return parsed.toLocalTime();
    }

    JsonMap payload(const QString &text, int column) const
    {
        try {
            return Json::parseMap(text.toUtf8());
        } catch (const JsonError &e) {
            throw OfflineStoreError(OfflineStoreError::Kind::InvalidRow,
                                    QStringLiteral("%1.%2 is not a JSON object: %3")
                                        .arg(QLatin1String(m_table), columnName(column), e.message()));
        }
    }

private:
    QVariant typed(int column, int type, const char *expected) const
    {
        const QVariant v = m_query.value(column);
        if (v.isNull() || v.typeId() != type)
            fail(column, expected);
        return v;
    }

    template <typename T>
    std::optional<T> orNull(int column, T (RowReader::*read)(int) const) const
    {
        if (m_query.value(column).isNull())
            return std::nullopt;
        return (this->*read)(column);
    }

    QString columnName(int column) const
    {
        return m_query.record().fieldName(column);
    }

    [[noreturn]] void fail(int column, const char *expected) const
    {
        const QVariant v = m_query.value(column);
        const QString found = v.isNull() ? QStringLiteral("NULL") : QString::fromLatin1(v.typeName());
        throw OfflineStoreError(OfflineStoreError::Kind::InvalidRow,
                                QStringLiteral("%1.%2 holds %3 where %4 is stored")
                                    .arg(QLatin1String(m_table), columnName(column), found,
                                         QLatin1String(expected)));
    }

    const QSqlQuery &m_query;
    const char *m_table;
};

// Columns 1 to 4 of every row kept per local uuid: the uuid and whose row it is.
template <typename Row>
void readOwner(const RowReader &r, Row &row)
{
    row.localUuid = r.text(1);
    row.userId = r.integer(2);
    row.tenantId = r.integer(3);
    row.branchId = r.integer(4);
}

// The bookkeeping both queues end their rows with, from column `first` on.
template <typename Row>
void readQueueBookkeeping(const RowReader &r, Row &row, int first)
{
    row.status = r.text(first);
    row.attemptCount = r.optionalCount(first + 1);
    row.lastError = r.optionalText(first + 2);
    row.createdAt = r.time(r.text(first + 3), first + 3);
    row.updatedAtText = r.text(first + 4);
    row.updatedAt = r.time(row.updatedAtText, first + 4);
}

OfflineQueuedOrder orderFromRow(const QSqlQuery &q)
{
    const RowReader r(q, "offline_order_queue");
    OfflineQueuedOrder row;
    row.id = r.integer(0);
    readOwner(r, row);
    row.payloadJson = r.text(5);
    row.payload = r.payload(row.payloadJson, 5);
    readQueueBookkeeping(r, row, 6);
    if (const std::optional<qint64> reached = r.optionalInteger(11))
        row.mayHaveReached = *reached != 0;
    return row;
}

OfflineQueuedMutation mutationFromRow(const QSqlQuery &q)
{
    const RowReader r(q, "offline_mutation_queue");
    OfflineQueuedMutation row;
    row.id = r.integer(0);
    readOwner(r, row);
    row.httpMethod = r.text(5);
    row.requestPath = r.text(6);
    row.resourceKey = r.text(7);
    row.payloadJson = r.optionalText(8);
    if (row.payloadJson)
        row.payload = r.payload(*row.payloadJson, 8);
    readQueueBookkeeping(r, row, 9);
    if (const std::optional<qint64> reached = r.optionalInteger(14))
        row.mayHaveReached = *reached != 0;
    row.idempotencyKey = r.optionalText(15);
    return row;
}

OfflineLocalOrderRecord localOrderFromRow(const QSqlQuery &q)
{
    const RowReader r(q, "offline_local_orders");
    OfflineLocalOrderRecord row;
    row.localOrderId = r.integer(0);
    readOwner(r, row);
    row.orderJson = r.text(5);
    row.updatedAt = r.time(r.text(6), 6);
    return row;
}

OfflineOrderStore::PendingRow pendingRowFromRow(const QSqlQuery &q)
{
    return {q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()};
}

template <typename Row>
std::optional<Row> firstRow(const QList<Row> &rows)
{
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

QString tableOf(OfflineQueueKind queue)
{
    return queue == OfflineQueueKind::Orders ? QStringLiteral("offline_order_queue")
                                             : QStringLiteral("offline_mutation_queue");
}

// Tables of the id index.
constexpr int IndexedOrders = 0;
constexpr int IndexedMutations = 1;
constexpr int IndexedLocalOrders = 2;

int indexedTableOf(OfflineQueueKind queue)
{
    return queue == OfflineQueueKind::Orders ? IndexedOrders : IndexedMutations;
}

// A write-ahead log needs one sync per commit instead of the rollback
// journal's several, and full synchronous mode keeps every committed order on
// disk through a power cut. A background write of a large cache row holds the
// write lock for its commit; a write of another connection then waits for it
// instead of failing.
void setUpConnection(const QSqlDatabase &db)
{
    QSqlQuery pragmas(db);
    pragmas.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    pragmas.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    pragmas.exec(QStringLiteral("PRAGMA busy_timeout=10000"));
}

// Runs a statement of the schema upgrade; a failure is a failed open.
QSqlQuery execOnOpen(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw OfflineStoreError(OfflineStoreError::Kind::Open, query.lastError());
    return query;
}

// Opens a transaction that holds the file's write lock from its start (waiting
// for it as long as the busy timeout allows). A transaction that reads first
// and writes later would otherwise fail at its first write, without waiting,
// whenever another connection (the background writer) committed in between.
// A refusal (the lock still held when the busy timeout ran out) is the
// statement's error, not the connection's: it goes to `error` when given.
bool beginWriteTransaction(const QSqlDatabase &db, QSqlError *error = nullptr)
{
    QSqlQuery begin(db);
    if (begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return true;
    if (error)
        *error = begin.lastError();
    return false;
}

// Runs one statement on the connection, prepared once per text and kept in
// `statements`; a failure throws OfflineStoreError.
QSqlQuery &runPreparedStatement(std::map<QString, QSqlQuery> &statements, QSqlDatabase &db, const QString &sql,
                                const QVariantList &values)
{
    auto it = statements.find(sql);
    if (it == statements.end()) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            throw OfflineStoreError(OfflineStoreError::Kind::Statement, query.lastError());
        it = statements.emplace(sql, std::move(query)).first;
    }
    QSqlQuery &query = it->second;
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        query.finish();
        throw OfflineStoreError(OfflineStoreError::Kind::Statement, error);
    }
    return query;
}

// Releases the statement's read cursor whatever way a read ends, so that no
// open cursor holds a lock or blocks a later COMMIT.
struct FinishOnExit
{
    QSqlQuery &query;
    ~FinishOnExit() { query.finish(); }
};

// The writes an older file holds waiting recorded nothing of what they did to
// the stored copies: each list they showed themselves in (their own and those
// their payload names) is marked so, and keeps its stored copy while they wait.
void markEffectsUnknown(const QSqlDatabase &db)
{
    struct Waiting
    {
        QString uuid;
        qint64 userId = 0;
        qint64 branchId = 0;
        QStringList lists;
    };
    QList<Waiting> rows;
    {
        QSqlQuery query = execOnOpen(db, QStringLiteral("SELECT local_uuid, user_id, branch_id, resource_key, payload_json FROM offline_mutation_queue "
                                                        "WHERE status IN ('pending', 'failed', 'syncing')"));
        while (query.next()) {
            Waiting row{query.value(0).toString(), query.value(1).toLongLong(), query.value(2).toLongLong(), {query.value(3).toString()}};
            try {
                const JsonValue payload = query.value(4).isNull() ? JsonValue() : Json::parse(query.value(4).toString().toUtf8());
                for (const JsonValue &key : payload.toMap().value(OfflineMarkers::shownIn).toArray()) {
                    if (key.isString() && !row.lists.contains(key.toString()))
                        row.lists.append(key.toString());
                }
            } catch (const JsonError &) {
                // Refused by the replay on its own turn; it shows itself nowhere else.
            }
            rows.append(row);
        }
        query.finish();
    }
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO offline_list_effects (local_uuid, user_id, branch_id, resource_key, effect_json) VALUES (?, ?, ?, ?, NULL)"));
    for (const Waiting &row : std::as_const(rows)) {
        for (const QString &list : row.lists) {
            for (const QVariant &value : {QVariant(row.uuid), QVariant(row.userId), QVariant(row.branchId), QVariant(list)})
                insert.addBindValue(value);
            if (!insert.exec())
                throw OfflineStoreError(OfflineStoreError::Kind::Open, insert.lastError());
        }
    }
}

// Runs on every open, as one transaction so that a crash never leaves a file
// half upgraded: ensure the schema (every statement only adds what is missing,
// so a new file, an older file lacking tables or columns and a current file
// are handled alike), fill what a row of a file older than version 9 did not
// record (whether its order may have been placed) and what the waiting writes
// of one older than version 10 did not (what they did to the stored copies),
// record the version, then
// hand back to the next sync run every row whose replay the last session left
// unfinished.
//
// A file of a newer version (written by a later release, then downgraded) is
// opened as it is: its tables are only ever extended, never reshaped, so the
// columns this version uses are still there; the version is left alone so the
// newer release does not re-run its own upgrade.
void prepareSchemaOn(QSqlDatabase &db, const QString &now, const QString &path)
{
    if (QSqlError refused; !beginWriteTransaction(db, &refused))
        throw OfflineStoreError(OfflineStoreError::Kind::Open, refused);
    try {
        int version = 0;
        {
            QSqlQuery versionQuery = execOnOpen(db, QStringLiteral("PRAGMA user_version"));
            FinishOnExit done{versionQuery};
            if (versionQuery.next())
                version = versionQuery.value(0).toInt();
        }
        if (version > OfflineOrderStore::SchemaVersion)
            qWarning().noquote() << QStringLiteral("Offline database %1 has schema version %2 (newer than %3); "
                                                   "opening it without changes")
                                        .arg(path)
                                        .arg(version)
                                        .arg(OfflineOrderStore::SchemaVersion);

        for (const QString *statement : {&CreateOrderQueue, &CreateOrderQueueIndex, &CreateMutationQueue,
                                         &CreateMutationQueueIndex, &CreateResourceCache, &CreateTableDrafts,
                                         &CreateLocalOrders, &CachedResourceRows::CreateTable,
                                         &CachedResourceRows::CreateOrderIndex, &CachedResourceRows::CreateIdIndex,
                                         &CreateListEffects, &CreateListEffectsListIndex, &CreateListEffectsRowIndex,
                                         &CreateMutationEffectsTrigger, &CreateOrderEffectsTrigger})
            execOnOpen(db, *statement);
        {
            QSqlQuery columns = execOnOpen(db, QStringLiteral("SELECT name FROM pragma_table_info('offline_local_orders')"));
            QStringList present;
            while (columns.next())
                present << columns.value(0).toString();
            columns.finish();
            for (const QString &column : LocalOrderListColumns) {
                if (!present.contains(column.section(QLatin1Char(' '), 0, 0)))
                    execOnOpen(db, QStringLiteral("ALTER TABLE offline_local_orders ADD COLUMN ") + column);
            }
            for (const QString *statement : {&CreateLocalOrdersListIndex, &CreateLocalOrdersUnlistedIndex})
                execOnOpen(db, *statement);
        }
        {
            QSqlQuery columns = execOnOpen(db, QStringLiteral("SELECT name FROM pragma_table_info('offline_mutation_queue')"));
            QStringList present;
            while (columns.next())
                present << columns.value(0).toString();
            columns.finish();
            for (const QString *column : {&MutationReachColumn, &MutationKeyColumn}) {
                if (!present.contains(column->section(QLatin1Char(' '), 0, 0)))
                    execOnOpen(db, QStringLiteral("ALTER TABLE offline_mutation_queue ADD COLUMN ") + *column);
            }
        }
        {
            QSqlQuery columns = execOnOpen(db, QStringLiteral("SELECT name FROM pragma_table_info('offline_order_queue')"));
            QStringList present;
            while (columns.next())
                present << columns.value(0).toString();
            columns.finish();
            if (!present.contains(OrderReachColumn.section(QLatin1Char(' '), 0, 0)))
                execOnOpen(db, QStringLiteral("ALTER TABLE offline_order_queue ADD COLUMN ") + OrderReachColumn);
        }
        if (version < 9) {
            // Rows of an older file did not record it: an order tried before
            // (or being sent when that file was closed) may be on the backend.
            execOnOpen(db, QStringLiteral("UPDATE offline_order_queue SET reached_backend = "
                                          "(attempt_count > 0 OR status = 'syncing') WHERE reached_backend IS NULL"));
        }
        if (version > 0 && version < 10)
            markEffectsUnknown(db);
        // A pragma takes no bound parameters; the value is this constant.
        if (version < OfflineOrderStore::SchemaVersion)
            execOnOpen(db, QStringLiteral("PRAGMA user_version = %1").arg(OfflineOrderStore::SchemaVersion));

        const QString interrupted = QString::fromLatin1(OfflineOrderStore::InterruptedSyncMessage);
        for (const QString &table : {QStringLiteral("offline_order_queue"), QStringLiteral("offline_mutation_queue")}) {
            // A write cut off while it was out may have reached the backend.
            QSqlQuery update(db);
            update.prepare(QStringLiteral("UPDATE %1 SET status = ?, updated_at = ?, last_error = ?, reached_backend = 1 WHERE status = ?").arg(table));
            for (const QVariant &value : {QVariant(StatusFailed), QVariant(now), QVariant(interrupted), QVariant(StatusSyncing)})
                update.addBindValue(value);
            if (!update.exec())
                throw OfflineStoreError(OfflineStoreError::Kind::Open, update.lastError());
        }

        if (!db.commit())
            throw OfflineStoreError(OfflineStoreError::Kind::Open, db.lastError());
    } catch (...) {
        db.rollback();
        throw;
    }
}


} // namespace

// The row of the copy of one user, branch and key on the connection at hand,
// and its own id (the payload as stored: "[]" for a list kept by element).
static std::optional<std::pair<qint64, OfflineCachedResource>> readCachedCopyRow(const OfflineSqlRunner &run, qint64 userId,
                                                                                qint64 branchId, const QString &resourceKey)
{
    QSqlQuery &query = run(QStringLiteral("SELECT resource_key, payload_json, updated_at, id "
                                          "FROM offline_branch_resource_cache "
                                          "WHERE user_id = ? AND branch_id = ? AND resource_key = ? LIMIT 1"),
                           {userId, branchId, resourceKey});
    FinishOnExit done{query};
    if (!query.next())
        return std::nullopt;
    const RowReader r(query, "offline_branch_resource_cache");
    return std::pair<qint64, OfflineCachedResource>{r.integer(3), OfflineCachedResource{r.text(0), r.text(1), r.time(r.text(2), 2)}};
}

// The copy of one user, branch and key on the connection at hand: its row,
// and the elements joined for a list kept by element.
static std::optional<OfflineCachedResource> readCachedCopy(const OfflineSqlRunner &run, qint64 userId, qint64 branchId,
                                                           const QString &resourceKey)
{
    std::optional<std::pair<qint64, OfflineCachedResource>> row = readCachedCopyRow(run, userId, branchId, resourceKey);
    if (!row)
        return std::nullopt;
    row->second.payloadJson = CachedResourceRows::text(run, row->first, row->second.payloadJson);
    return std::move(row->second);
}

//! A copy read on the background worker, or why it could not be.
struct OfflineBackgroundRead
{
    std::optional<OfflineCachedResource> copy;
    QString error;
};

// Large cache rows written off the calling thread. One worker thread (it never
// expires, since a connection belongs to the thread that opened it) applies the
// writes in the order they were started.
struct OfflineBackgroundWrites
{
    QThreadPool pool;
    QString connectionName;
    QString databasePath;
    //! Worker side: the statements of its connection, prepared once.
    std::map<QString, QSqlQuery> statements;
    //! Calling-thread side: the worker has made the schema.
    bool schemaReady = false;
    // Worker side, guarded by mutex: the newest write of each row, so an older
    // one still queued does not overwrite it.
    QMutex mutex;
    QHash<QString, quint64> newest;
    quint64 counter = 0;
    //! Guarded by mutex: the store let go of the file. Writes not yet begun
    //! store nothing (copies the next fetch rebuilds), so closing waits for no
    //! megabytes to reach the disk and nothing is written once it returned.
    bool closed = false;
    //! Worker side: run before each write waits for the file's write lock.
    std::function<void(QSqlDatabase &)> beforeWriteLock;
    // Calling-thread side: payloads not yet committed, answered by reads.
    struct Pending
    {
        quint64 number = 0;
        qint64 tenantId = 0;
        OfflineCachedResource copy;
    };
    QHash<QString, Pending> pending;

    static QString slot(qint64 userId, qint64 branchId, const QString &key)
    {
        return QStringLiteral("%1/%2/%3").arg(userId).arg(branchId).arg(key);
    }

    //! Marks a write of the row as the newest; returns its number.
    quint64 claim(const QString &row)
    {
        QMutexLocker lock(&mutex);
        const quint64 number = ++counter;
        newest.insert(row, number);
        return number;
    }

    //! On the worker: its connection, opened on first use; the error text if it
    //! cannot be opened.
    QString openConnection(QSqlDatabase &db)
    {
        db = QSqlDatabase::database(connectionName, false);
        if (!db.isValid()) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
            db.setDatabaseName(databasePath);
        }
        if (!db.isOpen()) {
            if (!db.open())
                return db.lastError().text();
            setUpConnection(db);
        }
        return {};
    }

    bool isClosed()
    {
        QMutexLocker lock(&mutex);
        return closed;
    }

    //! Stops every write not yet committed (called by the store as it closes).
    void close()
    {
        QMutexLocker lock(&mutex);
        closed = true;
        newest.clear();
    }

    //! On the worker: makes the schema, as the calling thread's open would (its
    //! first commit waits for the disk). Returns the error text, empty on success.
    QString prepareSchema(const QString &now)
    {
        if (isClosed())
            return {};
        QSqlDatabase db;
        if (QString error = openConnection(db); !error.isEmpty())
            return error;
        try {
            prepareSchemaOn(db, now, databasePath);
        } catch (const OfflineStoreError &error) {
            return QString::fromStdString(error.what());
        }
        return {};
    }

    //! On the worker: writes the row unless a newer write claimed it. Returns the
    //! error text, empty on success.
    QString write(const QString &row, quint64 number, const QVariantList &values, qsizetype rowsFrom)
    {
        if (isClosed())
            return {};
        QSqlDatabase db;
        if (QString error = openConnection(db); !error.isEmpty())
            return error;
        if (beforeWriteLock)
            beforeWriteLock(db);
        // The file's write lock first, the claims' mutex after it: the calling
        // thread claims rows inside transactions of its own, holding the write
        // lock, so a worker that waited for the lock with the mutex held would
        // stop that thread (the UI) until SQLite's busy timeout, and then lose
        // its write. A list kept by element is several statements: one commit.
        if (QSqlError refused; !beginWriteTransaction(db, &refused))
            return refused.text().isEmpty() ? QStringLiteral("The offline database could not be written.") : refused.text();
        // Held through the write: a newer write claimed meanwhile must not be
        // overtaken by this older one.
        QMutexLocker lock(&mutex);
        if (closed || newest.value(row) != number) {
            db.rollback();
            return {};
        }
        try {
            const auto run = [this, &db](const QString &sql, const QVariantList &bound) -> QSqlQuery & {
                return runPreparedStatement(statements, db, sql, bound);
            };
            CachedResourceRows::write(run, values.at(0).toLongLong(), values.at(1).toLongLong(), values.at(2).toLongLong(),
                                      values.at(3).toString(), values.at(4).toString(), values.at(5).toString(), rowsFrom);
            if (!db.commit())
                throw OfflineStoreError(OfflineStoreError::Kind::Statement, db.lastError());
        } catch (const OfflineStoreError &error) {
            db.rollback();
            return error.message();
        }
        newest.remove(row);
        return {};
    }

    //! On the worker: the copy as committed, its row and elements read in one
    //! read transaction so that a write committed in between is not half seen.
    OfflineBackgroundRead read(qint64 userId, qint64 branchId, const QString &resourceKey)
    {
        OfflineBackgroundRead result;
        QSqlDatabase db;
        if (QString error = openConnection(db); !error.isEmpty()) {
            result.error = error;
            return result;
        }
        if (!db.transaction()) {
            result.error = db.lastError().text();
            return result;
        }
        try {
            const auto run = [this, &db](const QString &sql, const QVariantList &bound) -> QSqlQuery & {
                return runPreparedStatement(statements, db, sql, bound);
            };
            result.copy = readCachedCopy(run, userId, branchId, resourceKey);
        } catch (const OfflineStoreError &error) {
            result.copy.reset();
            result.error = error.message();
        }
        // Only read: nothing to keep.
        db.rollback();
        return result;
    }

    //! On the worker: closes its connection.
    void closeConnection()
    {
        statements.clear();
        {
            QSqlDatabase db = QSqlDatabase::database(connectionName, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(connectionName);
    }
};

// ---------------------------------------------------------------------------

struct OfflineOrderStore::IdIndex
{
    using RowKey = std::pair<int, QString>; //!< table, local uuid
    QHash<qint64, QSet<RowKey>> rowsById;
    QHash<RowKey, QSet<qint64>> idsByRow;
    QHash<QString, QSet<QString>> mutationsByOverlay;
    QHash<QString, QStringList> overlayByMutation;
};

OfflineStoreError::OfflineStoreError(Kind kind, const QString &message, int sqliteCode)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_sqliteCode(sqliteCode)
{
}

OfflineStoreError::OfflineStoreError(Kind kind, const QSqlError &error)
    : OfflineStoreError(kind, error.text().trimmed(), error.nativeErrorCode().toInt())
{
}

// ---------------------------------------------------------------------------

OfflineOrderStore::OfflineOrderStore(QString databaseDirectory)
    : m_directory(std::move(databaseDirectory))
    , m_connectionName(QStringLiteral("brivanta_offline_%1").arg(++g_connectionCounter))
    , m_listRowsFrom(CachedResourceRows::DefaultRowsFrom)
{
    if (m_directory.isEmpty()) {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (!base.isEmpty())
            m_directory = base + QStringLiteral("/databases");
    }
}

OfflineOrderStore::~OfflineOrderStore()
{
    close();
}

QString OfflineOrderStore::databasePath() const
{
    if (m_directory.isEmpty())
        return {};
    return QDir(m_directory).filePath(QLatin1String(FileName));
}

QSqlDatabase OfflineOrderStore::database()
{
    return openedDatabase();
}

void OfflineOrderStore::close()
{
    if (m_background) {
        // A write already under way finishes or rolls back before the store
        // lets go of the file; the writes queued behind it store nothing.
        auto background = std::move(m_background);
        background->close();
        // The connection belongs to the worker thread and is closed there, as
        // the last job behind the writes. Only then may the pool be waited on:
        // waiting ends its thread, and a future's wait could run the job on
        // this thread instead.
        background->pool.start([background] { background->closeConnection(); });
        background->pool.waitForDone();
    }
    m_statements.clear();
    m_index.reset();
    m_inTransaction = false;
    const bool hadConnection = m_db.isValid();
    if (m_db.isOpen())
        m_db.close();
    m_db = QSqlDatabase();
    m_open = false;
    if (hadConnection)
        QSqlDatabase::removeDatabase(m_connectionName);
}

void OfflineOrderStore::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
}

// Always UTC with three fraction digits, so that the texts this program
// writes compare in time order for the "updated_at DESC" reads.
QString OfflineOrderStore::timestamp() const
{
    return DateTimeUtils::toUtcIso(m_now ? m_now() : QDateTime::currentDateTimeUtc());
}

// The file holds guests' names and phone numbers: the folder is private to
// the account, and the file is created private before SQLite opens it
// (SQLite gives its journal files the permissions of the database file).
QString OfflineOrderStore::ensureDatabaseFile() const
{
    if (m_directory.isEmpty())
        throw OfflineStoreError(OfflineStoreError::Kind::Open,
                                QStringLiteral("No application data folder for the offline database"));

    const QFileInfo folder(m_directory);
    if (!folder.isDir()) {
        QDir parent = folder.absoluteDir();
        if (!parent.mkpath(QStringLiteral(".")) || !parent.mkdir(folder.fileName(), OwnerOnlyFolder)) {
            if (!QFileInfo(m_directory).isDir())
                throw OfflineStoreError(OfflineStoreError::Kind::Open,
                                        QStringLiteral("Cannot create the folder %1").arg(m_directory));
        }
    }
    QFile::setPermissions(m_directory, OwnerOnlyFolder);

    const QString path = databasePath();
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        // NewOnly: if something else created it meanwhile, that file is used.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnlyFile))
            file.close();
    }
    QFile::setPermissions(path, OwnerOnlyFile);
    return path;
}

QSqlDatabase &OfflineOrderStore::openedDatabase()
{
    if (m_open)
        return m_db;

    const QString path = ensureDatabaseFile();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(path);
        if (!db.open()) {
            const QSqlError error = db.lastError();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            throw OfflineStoreError(OfflineStoreError::Kind::Open, error);
        }
        m_db = db;
    }
    m_open = true;
    try {
        setUpConnection(m_db);
        prepareSchema();
    } catch (const OfflineStoreError &e) {
        // Whatever statement failed, the caller sees a failed open.
        close();
        throw OfflineStoreError(OfflineStoreError::Kind::Open, e.message(), e.sqliteCode());
    } catch (...) {
        close();
        throw;
    }
    return m_db;
}

void OfflineOrderStore::prepareSchema()
{
    try {
        prepareSchemaOn(m_db, timestamp(), databasePath());
    } catch (...) {
        m_statements.clear();
        throw;
    }
}

QSqlQuery &OfflineOrderStore::run(const QString &sql, const QVariantList &values)
{
    return runPreparedStatement(m_statements, openedDatabase(), sql, values);
}

int OfflineOrderStore::runUpdate(const QString &sql, const QVariantList &values)
{
    QSqlQuery &query = run(sql, values);
    const int affected = query.numRowsAffected();
    query.finish();
    return affected;
}

// --- the two queues -------------------------------------------------------------

// The time a row is queued at: later than every row queued before it in either
// queue, by a millisecond where the clock has not moved on or was moved back,
// so that the replay takes the two queues' rows in the order they were made.
QString OfflineOrderStore::queuedAt()
{
    QDateTime at = m_now ? m_now() : QDateTime::currentDateTimeUtc();
    QSqlQuery &query = run(QStringLiteral("SELECT MAX(newest) FROM (SELECT MAX(created_at) AS newest FROM offline_order_queue "
                                          "UNION ALL SELECT MAX(created_at) FROM offline_mutation_queue)"));
    FinishOnExit done{query};
    if (query.next() && !query.value(0).isNull()) {
        const QDateTime newest = QDateTime::fromString(query.value(0).toString(), Qt::ISODateWithMs);
        if (newest.isValid() && at <= newest)
            at = newest.addMSecs(1);
    }
    return DateTimeUtils::toUtcIso(at);
}

void OfflineOrderStore::enqueueCreateOrder(qint64 userId, qint64 tenantId, qint64 branchId,
                                           const QString &localUuid, const JsonMap &payload, bool mayHaveReached)
{
    const QString now = queuedAt();
    const QString text = jsonText(payload);
    runUpdate(QStringLiteral("INSERT OR ABORT INTO offline_order_queue (local_uuid, user_id, tenant_id, branch_id, "
                             "payload_json, status, attempt_count, last_error, created_at, updated_at, reached_backend) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {localUuid, userId, tenantId, branchId, text, StatusPending, 0, nullText(), now, now, mayHaveReached ? 1 : 0});
    indexRow(IndexedOrders, localUuid, std::nullopt, text);
}

void OfflineOrderStore::enqueueMutation(qint64 userId, qint64 tenantId, qint64 branchId, const QString &localUuid,
                                        const QString &method, const QString &path, const QString &resourceKey,
                                        const std::optional<JsonMap> &payload, const QByteArray &idempotencyKey,
                                        bool mayHaveReached)
{
    const QString now = queuedAt();
    const std::optional<QString> text = payload ? std::optional(jsonText(*payload)) : std::nullopt;
    const std::optional<QString> key = idempotencyKey.isEmpty() ? std::nullopt : std::optional(QString::fromLatin1(idempotencyKey));
    runUpdate(QStringLiteral("INSERT OR ABORT INTO offline_mutation_queue (local_uuid, user_id, tenant_id, "
                             "branch_id, http_method, request_path, resource_key, payload_json, status, "
                             "attempt_count, last_error, created_at, updated_at, reached_backend, idempotency_key) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {localUuid, userId, tenantId, branchId, method.toUpper(), path, resourceKey, textOrNull(text),
               StatusPending, 0, nullText(), now, now, mayHaveReached ? 1 : 0, textOrNull(key)});
    indexRow(IndexedMutations, localUuid, path, text);
}

void OfflineOrderStore::updateQueuedPayload(OfflineQueueKind queue, const QString &localUuid, const JsonMap &payload)
{
    if (queue == OfflineQueueKind::Mutations) {
        updateQueuedMutation(localUuid, std::nullopt, payload);
        return;
    }
    const QString text = jsonText(payload);
    runUpdate(QStringLiteral("UPDATE offline_order_queue SET payload_json = ?, updated_at = ? WHERE local_uuid = ?"),
              {text, timestamp(), localUuid});
    indexRow(IndexedOrders, localUuid, std::nullopt, text);
}

void OfflineOrderStore::updateQueuedMutation(const QString &localUuid, const std::optional<QString> &requestPath,
                                             const std::optional<JsonMap> &payload)
{
    QString sql = QStringLiteral("UPDATE offline_mutation_queue SET updated_at = ?");
    QVariantList values{timestamp()};
    if (requestPath) {
        sql += QStringLiteral(", request_path = ?");
        values.append(*requestPath);
    }
    if (payload) {
        sql += QStringLiteral(", payload_json = ?");
        values.append(jsonText(*payload));
    }
    sql += QStringLiteral(" WHERE local_uuid = ?");
    values.append(localUuid);
    runUpdate(sql, values);
    if (m_index && (requestPath || payload)) {
        // The row as it now stands decides what it names.
        unindexRow(IndexedMutations, localUuid);
        if (const auto row = getQueuedMutationByUuid(localUuid))
            indexRow(IndexedMutations, localUuid, row->requestPath, row->payloadJson);
    }
}

template <typename Row>
QList<Row> OfflineOrderStore::readRows(const QString &sql, const QVariantList &values,
                                       Row (*fromRow)(const QSqlQuery &))
{
    QSqlQuery &query = run(sql, values);
    FinishOnExit done{query};
    QList<Row> rows;
    while (query.next())
        rows.append(fromRow(query));
    return rows;
}

// Replay order within a queue is the row id (the order of queueing); across
// the two queues it is created_at, which queuedAt keeps rising.
QList<QPair<qint64, QString>> OfflineOrderStore::getPendingIds(OfflineQueueKind queue, qint64 userId)
{
    QList<QPair<qint64, QString>> keys;
    for (const PendingRow &row : getPendingRows(queue, userId))
        keys.append({row.id, row.localUuid});
    return keys;
}

QList<OfflineOrderStore::PendingRow> OfflineOrderStore::getPendingRows(OfflineQueueKind queue, qint64 userId)
{
    return readRows(QStringLiteral("SELECT id, local_uuid, created_at FROM %1 WHERE user_id = ? "
                                   "AND status IN (?, ?) ORDER BY id ASC")
                        .arg(tableOf(queue)),
                    {userId, StatusPending, StatusFailed}, pendingRowFromRow);
}

void OfflineOrderStore::setStatus(OfflineQueueKind queue, const QString &status, const QString &localUuid)
{
    runUpdate(QStringLiteral("UPDATE %1 SET status = ?, updated_at = ? WHERE local_uuid = ?").arg(tableOf(queue)),
              {status, timestamp(), localUuid});
}

void OfflineOrderStore::markRow(OfflineQueueKind queue, const QString &status, const QString &localUuid,
                                const QString &error, Attempt attempt)
{
    // Once an attempt may have reached the backend the row says so for good;
    // a row of an older file (NULL) keeps what its attempts so far say.
    const QString reached = queue != OfflineQueueKind::Mutations ? QString()
                            : attempt == Attempt::MayHaveReached
                                ? QStringLiteral(", reached_backend = 1")
                                : QStringLiteral(", reached_backend = COALESCE(reached_backend, attempt_count > 0)");
    runUpdate(QStringLiteral("UPDATE %1 SET status = ?, attempt_count = attempt_count + 1, last_error = ?, "
                             "updated_at = ?%2 WHERE local_uuid = ?")
                  .arg(tableOf(queue), reached),
              {status, error, timestamp(), localUuid});
}

void OfflineOrderStore::markSyncing(OfflineQueueKind queue, const QString &localUuid)
{
    const auto mark = [&] {
        if (queue == OfflineQueueKind::Orders) {
            // A replay started: the order may be on the backend from now on.
            runUpdate(QStringLiteral("UPDATE offline_order_queue SET status = ?, updated_at = ?, reached_backend = 1 WHERE local_uuid = ?"),
                      {StatusSyncing, timestamp(), localUuid});
        } else {
            setStatus(queue, StatusSyncing, localUuid);
        }
    };
    if (m_inTransaction) {
        mark();
        return;
    }
    // The write-ahead log keeps the mark in order with every later commit;
    // only the wait for the disk is skipped (the next full commit syncs it).
    runUpdate(QStringLiteral("PRAGMA synchronous=NORMAL"), {});
    try {
        mark();
    } catch (...) {
        runUpdate(QStringLiteral("PRAGMA synchronous=FULL"), {});
        throw;
    }
    runUpdate(QStringLiteral("PRAGMA synchronous=FULL"), {});
}

void OfflineOrderStore::markPending(OfflineQueueKind queue, const QString &localUuid)
{
    setStatus(queue, StatusPending, localUuid);
}

void OfflineOrderStore::markFailed(OfflineQueueKind queue, const QString &localUuid, const QString &error, Attempt attempt)
{
    markRow(queue, StatusFailed, localUuid, error, attempt);
}

void OfflineOrderStore::markBlocked(OfflineQueueKind queue, const QString &localUuid, const QString &error, Attempt attempt)
{
    markRow(queue, StatusBlocked, localUuid, error, attempt);
}

void OfflineOrderStore::deleteQueued(OfflineQueueKind queue, const QString &localUuid)
{
    runUpdate(QStringLiteral("DELETE FROM %1 WHERE local_uuid = ?").arg(tableOf(queue)), {localUuid});
    unindexRow(indexedTableOf(queue), localUuid);
}

// updated_at has millisecond resolution and the clock may move, so two changes
// can leave the same text; every column a change can touch is compared too.
template <typename Row>
bool OfflineOrderStore::deleteRowIfUnchanged(OfflineQueueKind queue, const Row &asRead, const QString &ownColumns,
                                             const QVariantList &ownValues)
{
    if (!asRead.id)
        return false;
    const bool deleted =
        runUpdate(QStringLiteral("DELETE FROM %1 WHERE id = ? AND updated_at = ? AND %2 AND status = ? "
                                 "AND attempt_count IS ? AND last_error IS ?")
                      .arg(tableOf(queue), ownColumns),
                  QVariantList{*asRead.id, asRead.updatedAtText} + ownValues
                      + QVariantList{asRead.status,
                                     asRead.attemptCount ? QVariant(*asRead.attemptCount)
                                                         : QVariant(QMetaType::fromType<int>()),
                                     textOrNull(asRead.lastError)})
        > 0;
    if (deleted)
        unindexRow(indexedTableOf(queue), asRead.localUuid);
    return deleted;
}

bool OfflineOrderStore::deleteQueuedIfUnchanged(const OfflineQueuedOrder &asRead)
{
    return deleteRowIfUnchanged(OfflineQueueKind::Orders, asRead, QStringLiteral("payload_json = ?"),
                                {asRead.payloadJson});
}

bool OfflineOrderStore::deleteQueuedIfUnchanged(const OfflineQueuedMutation &asRead)
{
    return deleteRowIfUnchanged(OfflineQueueKind::Mutations, asRead,
                                QStringLiteral("payload_json IS ? AND request_path = ?"),
                                {textOrNull(asRead.payloadJson), asRead.requestPath});
}

int OfflineOrderStore::countQueued(OfflineQueueKind queue, qint64 userId, std::optional<qint64> branchId)
{
    QString sql = QStringLiteral("SELECT COUNT(*) AS aggregate FROM %1 WHERE user_id = ?").arg(tableOf(queue));
    QVariantList values{userId};
    if (branchId) {
        sql += QStringLiteral(" AND branch_id = ?");
        values.append(*branchId);
    }
    QSqlQuery &query = run(sql, values);
    FinishOnExit done{query};
    return query.next() ? query.value(0).toInt() : 0;
}

int OfflineOrderStore::countWaiting(OfflineQueueKind queue, qint64 userId)
{
    QSqlQuery &query = run(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE user_id = ? AND status <> ?").arg(tableOf(queue)), {userId, StatusBlocked});
    FinishOnExit done{query};
    return query.next() ? query.value(0).toInt() : 0;
}

int OfflineOrderStore::countQueuedAfter(OfflineQueueKind queue, const QString &localUuid, qint64 userId)
{
    const QString since = QStringLiteral("(SELECT created_at FROM %1 WHERE local_uuid = ?)").arg(tableOf(queue));
    QSqlQuery &query = run(QStringLiteral("SELECT (SELECT COUNT(*) FROM offline_order_queue WHERE user_id = ? AND status <> ? AND created_at > %1)"
                                          " + (SELECT COUNT(*) FROM offline_mutation_queue WHERE user_id = ? AND status <> ? AND created_at > %1)")
                               .arg(since),
                           {userId, StatusBlocked, localUuid, userId, StatusBlocked, localUuid});
    FinishOnExit done{query};
    return query.next() ? query.value(0).toInt() : 0;
}

QList<OfflineOrderStore::BlockedQueueRow> OfflineOrderStore::getBlockedRows(qint64 userId, std::optional<qint64> orderBranchId)
{
    QList<BlockedQueueRow> rows;
    const auto text = [](const QSqlQuery &query, int column) { return query.value(column).toString(); };
    for (const OfflineQueueKind queue : {OfflineQueueKind::Orders, OfflineQueueKind::Mutations}) {
        const bool orders = queue == OfflineQueueKind::Orders;
        QString sql = QStringLiteral("SELECT id, local_uuid, branch_id, payload_json, last_error, updated_at, %1 FROM %2 "
                                     "WHERE user_id = ? AND status = ?")
                          .arg(orders ? QStringLiteral("NULL, NULL, NULL") : QStringLiteral("http_method, request_path, resource_key"),
                               tableOf(queue));
        QVariantList values{userId, StatusBlocked};
        if (orders && orderBranchId) {
            sql += QStringLiteral(" AND branch_id = ?");
            values.append(*orderBranchId);
        }
        sql += QStringLiteral(" ORDER BY id ASC");
        QSqlQuery &query = run(sql, values);
        FinishOnExit done{query};
        while (query.next()) {
            BlockedQueueRow row;
            row.queue = queue;
            row.rowId = query.value(0).toLongLong();
            row.localUuid = text(query, 1);
            row.branchId = query.value(2).toLongLong();
            if (!query.value(3).isNull())
                row.payloadJson = text(query, 3);
            row.lastError = text(query, 4);
            row.blockedAtText = text(query, 5);
            row.blockedAt = QDateTime::fromString(row.blockedAtText, Qt::ISODateWithMs).toLocalTime();
            row.httpMethod = text(query, 6);
            row.requestPath = text(query, 7);
            row.resourceKey = text(query, 8);
            rows.append(row);
        }
    }
    return rows;
}

QList<OfflineQueuedOrder> OfflineOrderStore::getPendingOrders(qint64 userId)
{
    return readRows(QStringLiteral("SELECT %1 FROM offline_order_queue WHERE user_id = ? AND status IN (?, ?) "
                                   "ORDER BY id ASC")
                        .arg(OrderColumns),
                    {userId, StatusPending, StatusFailed}, orderFromRow);
}

std::optional<OfflineQueuedOrder> OfflineOrderStore::getQueuedOrderByUuid(const QString &localUuid)
{
    return firstRow(
        readRows(QStringLiteral("SELECT %1 FROM offline_order_queue WHERE local_uuid = ? LIMIT 1").arg(OrderColumns),
                 {localUuid}, orderFromRow));
}

std::optional<OfflineQueuedOrder> OfflineOrderStore::getQueuedOrderById(qint64 rowId)
{
    return firstRow(
        readRows(QStringLiteral("SELECT %1 FROM offline_order_queue WHERE id = ? LIMIT 1").arg(OrderColumns), {rowId},
                 orderFromRow));
}

std::optional<OfflineQueuedMutation> OfflineOrderStore::getQueuedMutationByUuid(const QString &localUuid)
{
    return firstRow(readRows(
        QStringLiteral("SELECT %1 FROM offline_mutation_queue WHERE local_uuid = ? LIMIT 1").arg(MutationColumns),
        {localUuid}, mutationFromRow));
}

std::optional<OfflineQueuedMutation> OfflineOrderStore::getQueuedMutationById(qint64 rowId)
{
    return firstRow(
        readRows(QStringLiteral("SELECT %1 FROM offline_mutation_queue WHERE id = ? LIMIT 1").arg(MutationColumns),
                 {rowId}, mutationFromRow));
}

QList<OfflineQueuedMutation> OfflineOrderStore::getPendingMutations(qint64 userId)
{
    return readRows(QStringLiteral("SELECT %1 FROM offline_mutation_queue WHERE user_id = ? "
                                   "AND status IN (?, ?) ORDER BY id ASC")
                        .arg(MutationColumns),
                    {userId, StatusPending, StatusFailed}, mutationFromRow);
}

QList<OfflineQueuedMutation> OfflineOrderStore::getActiveMutations(qint64 userId)
{
    return readRows(QStringLiteral("SELECT %1 FROM offline_mutation_queue WHERE user_id = ? "
                                   "AND status IN (?, ?, ?) ORDER BY id ASC")
                        .arg(MutationColumns),
                    {userId, StatusPending, StatusFailed, StatusBlocked}, mutationFromRow);
}

QList<OfflineQueuedMutation> OfflineOrderStore::getSyncingMutations(qint64 userId)
{
    return readRows(QStringLiteral("SELECT %1 FROM offline_mutation_queue WHERE user_id = ? "
                                   "AND status = ? ORDER BY id ASC")
                        .arg(MutationColumns),
                    {userId, StatusSyncing}, mutationFromRow);
}

QSet<QString> OfflineOrderStore::listsShownByWaitingWrites(qint64 userId, qint64 branchId, bool asideOnly)
{
    QSet<QString> lists;
    if (!asideOnly) {
        // An order's create is a write of the orders too.
        QSqlQuery &orders = run(QStringLiteral("SELECT 1 FROM offline_order_queue WHERE user_id = ? AND branch_id = ? AND status IN (?, ?, ?) LIMIT 1"),
                                {userId, branchId, StatusPending, StatusFailed, StatusSyncing});
        FinishOnExit done{orders};
        if (orders.next())
            lists.insert(OfflineOrderQueue::WritesResourceKey);
    }
    QSqlQuery &query = run(QStringLiteral("SELECT resource_key, payload_json FROM offline_mutation_queue WHERE user_id = ? AND branch_id = ?"
                                          " AND status IN (?, ?, ?)"),
                           {userId, branchId, StatusPending, StatusFailed, StatusSyncing});
    FinishOnExit done{query};
    while (query.next()) {
        if (!asideOnly)
            lists.insert(query.value(0).toString());
        if (query.value(1).isNull())
            continue;
        try {
            const JsonValue payload = Json::parse(query.value(1).toString().toUtf8());
            for (const JsonValue &key : payload.toMap().value(OfflineMarkers::shownIn).toArray()) {
                if (key.isString())
                    lists.insert(key.toString());
            }
        } catch (const JsonError &) {
            // Refused by the replay on its own turn; it shows itself nowhere else.
        }
    }
    return lists;
}

// --- what the waiting rows did to the stored copies ----------------------------------

void OfflineOrderStore::recordListEffect(const QString &localUuid, qint64 userId, qint64 branchId, const QString &resourceKey,
                                         const JsonMap &effect)
{
    // A row that already left (a create deleted with its patches) keeps nothing.
    runUpdate(QStringLiteral("INSERT INTO offline_list_effects (local_uuid, user_id, branch_id, resource_key, effect_json) "
                             "SELECT ?, ?, ?, ?, ? WHERE EXISTS (SELECT 1 FROM offline_mutation_queue WHERE local_uuid = ?) "
                             "OR EXISTS (SELECT 1 FROM offline_order_queue WHERE local_uuid = ?)"),
              {localUuid, userId, branchId, resourceKey, jsonText(effect), localUuid, localUuid});
}

QList<OfflineOrderStore::WaitingListEffect> OfflineOrderStore::waitingListEffects(qint64 userId, qint64 branchId, const QString &resourceKey)
{
    // A row's attempts tell whether it may have reached the backend as
    // mayHaveReachedBackend and mayHaveBeenPlaced read them.
    const QString reached = QStringLiteral("COALESCE(q.status = ? OR q.last_error = ? OR COALESCE(q.reached_backend, q.attempt_count > 0), 0)");
    const QString ofQueue = QStringLiteral("SELECT e.local_uuid, e.effect_json, q.created_at, e.id, %1 FROM offline_list_effects e "
                                           "JOIN %2 q ON q.local_uuid = e.local_uuid "
                                           "WHERE e.user_id = ? AND e.branch_id = ? AND e.resource_key = ? AND q.status IN (?, ?, ?)");
    const QString interrupted = QString::fromLatin1(InterruptedSyncMessage);
    const QVariantList values{StatusSyncing, interrupted, userId, branchId, resourceKey, StatusPending, StatusFailed, StatusSyncing};
    QSqlQuery &query = run(ofQueue.arg(reached, tableOf(OfflineQueueKind::Mutations)) + QStringLiteral(" UNION ALL ")
                               + ofQueue.arg(reached, tableOf(OfflineQueueKind::Orders)) + QStringLiteral(" ORDER BY 3, 4"),
                           values + values);
    FinishOnExit done{query};
    QList<WaitingListEffect> effects;
    while (query.next()) {
        WaitingListEffect effect{query.value(0).toString(), std::nullopt, query.value(4).toBool()};
        if (!query.value(1).isNull()) {
            try {
                effect.effect = Json::parseMap(query.value(1).toString().toUtf8());
            } catch (const JsonError &error) {
                qDebug().noquote() << QStringLiteral("Offline list effect of %1 does not read: %2").arg(effect.localUuid, error.message());
            }
        }
        effects.append(effect);
    }
    return effects;
}

void OfflineOrderStore::changeListEffects(qint64 userId, const QString &localUuid, const std::function<bool(JsonMap &)> &change)
{
    QList<std::pair<qint64, QString>> found;
    {
        QSqlQuery &query = run(QStringLiteral("SELECT id, effect_json FROM offline_list_effects WHERE local_uuid = ? AND user_id = ? "
                                              "AND effect_json IS NOT NULL ORDER BY id"),
                               {localUuid, userId});
        FinishOnExit done{query};
        while (query.next())
            found.append({query.value(0).toLongLong(), query.value(1).toString()});
    }
    for (const auto &[id, text] : std::as_const(found)) {
        JsonMap effect;
        try {
            effect = Json::parseMap(text.toUtf8());
        } catch (const JsonError &) {
            continue; // read as unknown, and never rewritten
        }
        if (change(effect))
            runUpdate(QStringLiteral("UPDATE offline_list_effects SET effect_json = ? WHERE id = ?"), {jsonText(effect), id});
    }
}

// --- which rows name an id ------------------------------------------------------------

OfflineOrderStore::IdIndex &OfflineOrderStore::idIndex()
{
    if (m_index)
        return *m_index;
    auto index = std::make_unique<IdIndex>();
    m_index = std::move(index);
    try {
        // One pass over every row of the three tables, whoever queued it: rows
        // are filtered by the caller, which reads each one it is handed.
        const std::pair<int, QString> scans[] = {
            {IndexedOrders, QStringLiteral("SELECT local_uuid, NULL, payload_json FROM offline_order_queue")},
            {IndexedMutations, QStringLiteral("SELECT local_uuid, request_path, payload_json FROM offline_mutation_queue")},
            {IndexedLocalOrders, QStringLiteral("SELECT local_uuid, NULL, order_json FROM offline_local_orders")},
        };
        for (const auto &[table, sql] : scans) {
            QList<std::tuple<QString, std::optional<QString>, std::optional<QString>>> rows;
            {
                QSqlQuery &query = run(sql);
                FinishOnExit done{query};
                while (query.next()) {
                    rows.append({query.value(0).toString(),
                                 query.value(1).isNull() ? std::nullopt : std::optional(query.value(1).toString()),
                                 query.value(2).isNull() ? std::nullopt : std::optional(query.value(2).toString())});
                }
            }
            for (const auto &[uuid, path, payload] : rows)
                indexRow(table, uuid, path, payload);
        }
    } catch (...) {
        m_index.reset();
        throw;
    }
    return *m_index;
}

void OfflineOrderStore::indexRow(int table, const QString &localUuid, const std::optional<QString> &path,
                                 const std::optional<QString> &payloadJson)
{
    if (!m_index)
        return;
    unindexRow(table, localUuid);
    QSet<qint64> ids;
    QStringList overlays;
    if (payloadJson) {
        try {
            const JsonValue payload = Json::parse(payloadJson->toUtf8());
            ids = offlineIdsNamedBy(payload);
            if (table == IndexedMutations && payload.isMap())
                overlays = overlaysNamedBy(payload.toMap());
        } catch (const JsonError &) {
            // A payload that does not decode is never rewritten.
        }
    }
    if (path)
        ids.unite(offlineIdsNamedByPath(*path));
    const IdIndex::RowKey key{table, localUuid};
    for (qint64 id : std::as_const(ids))
        m_index->rowsById[id].insert(key);
    if (!ids.isEmpty())
        m_index->idsByRow.insert(key, ids);
    for (const QString &overlay : std::as_const(overlays))
        m_index->mutationsByOverlay[overlay].insert(localUuid);
    if (!overlays.isEmpty())
        m_index->overlayByMutation.insert(localUuid, overlays);
}

void OfflineOrderStore::unindexRow(int table, const QString &localUuid)
{
    if (!m_index)
        return;
    const IdIndex::RowKey key{table, localUuid};
    const QSet<qint64> ids = m_index->idsByRow.take(key);
    for (qint64 id : ids) {
        auto it = m_index->rowsById.find(id);
        if (it == m_index->rowsById.end())
            continue;
        it->remove(key);
        if (it->isEmpty())
            m_index->rowsById.erase(it);
    }
    if (table == IndexedMutations) {
        for (const QString &overlay : m_index->overlayByMutation.take(localUuid)) {
            auto it = m_index->mutationsByOverlay.find(overlay);
            if (it != m_index->mutationsByOverlay.end()) {
                it->remove(localUuid);
                if (it->isEmpty())
                    m_index->mutationsByOverlay.erase(it);
            }
        }
    }
}

OfflineOrderStore::RowsNaming OfflineOrderStore::rowsNaming(qint64 id)
{
    RowsNaming out;
    if (!isRewritableOfflineId(id)) {
        out.everyRow = true;
        return out;
    }
    const IdIndex &index = idIndex();
    for (const IdIndex::RowKey &key : index.rowsById.value(id)) {
        switch (key.first) {
        case IndexedOrders:
            out.orderUuids.append(key.second);
            break;
        case IndexedMutations:
            out.mutationUuids.append(key.second);
            break;
        default:
            out.localOrderUuids.append(key.second);
            break;
        }
    }
    return out;
}

QSet<qint64> OfflineOrderStore::idsNamedBy(OfflineQueueKind queue, const QString &localUuid)
{
    return idIndex().idsByRow.value({indexedTableOf(queue), localUuid});
}

QStringList OfflineOrderStore::mutationsNamingOverlay(const QString &overlayUuid)
{
    return idIndex().mutationsByOverlay.value(overlayUuid).values();
}

// --- transactions -----------------------------------------------------------------------

bool OfflineOrderStore::beginTransaction()
{
    if (m_inTransaction)
        return false;
    // A transaction opened on the connection by other means is joined.
    m_inTransaction = beginWriteTransaction(openedDatabase());
    return m_inTransaction;
}

void OfflineOrderStore::commitTransaction()
{
    m_inTransaction = false;
    if (!m_db.commit()) {
        const QSqlError error = m_db.lastError();
        rollbackTransaction();
        throw OfflineStoreError(OfflineStoreError::Kind::Statement, error);
    }
}

void OfflineOrderStore::rollbackTransaction()
{
    m_inTransaction = false;
    if (m_db.isOpen())
        m_db.rollback();
    // The index followed writes that are now undone.
    m_index.reset();
}

OfflineStoreTransaction::OfflineStoreTransaction(OfflineOrderStore &store, Durability durability)
    : m_store(store)
{
    // Only the outermost transaction decides how its commit reaches the disk;
    // the connection's mode is set outside any transaction, as SQLite needs.
    m_relaxed = durability == Durability::Cache && !store.m_inTransaction;
    if (m_relaxed)
        store.runUpdate(QStringLiteral("PRAGMA synchronous=NORMAL"), {});
    try {
        m_owner = store.beginTransaction();
    } catch (...) {
        restoreFullSync();
        throw;
    }
}

OfflineStoreTransaction::~OfflineStoreTransaction()
{
    if (m_owner)
        m_store.rollbackTransaction();
    try {
        restoreFullSync();
    } catch (const OfflineStoreError &error) {
        qWarning().noquote() << QStringLiteral("Offline database: full sync not restored: %1").arg(error.message());
    }
}

void OfflineStoreTransaction::commit()
{
    if (!m_owner)
        return;
    m_owner = false;
    try {
        m_store.commitTransaction();
    } catch (...) {
        restoreFullSync();
        throw;
    }
    restoreFullSync();
}

void OfflineStoreTransaction::restoreFullSync()
{
    if (!m_relaxed)
        return;
    m_relaxed = false;
    m_store.runUpdate(QStringLiteral("PRAGMA synchronous=FULL"), {});
}

// --- offline_branch_resource_cache -----------------------------------------------

void OfflineOrderStore::cacheBranchResource(qint64 userId, qint64 tenantId, qint64 branchId,
                                            const QString &resourceKey, const QString &payloadJson)
{
    if (m_background) {
        // Newer than any background write of the row still under way.
        const QString row = OfflineBackgroundWrites::slot(userId, branchId, resourceKey);
        m_background->claim(row);
        m_background->pending.remove(row);
    }
    OfflineStoreTransaction transaction(*this);
    CachedResourceRows::write(runner(), userId, tenantId, branchId, resourceKey, payloadJson, timestamp(), m_listRowsFrom);
    transaction.commit();
}

std::function<QSqlQuery &(const QString &, const QVariantList &)> OfflineOrderStore::runner()
{
    return [this](const QString &sql, const QVariantList &values) -> QSqlQuery & { return run(sql, values); };
}

std::optional<std::pair<qint64, QString>> OfflineOrderStore::storedCopy(qint64 userId, qint64 branchId, const QString &resourceKey)
{
    if (m_background) {
        const auto pending = m_background->pending.constFind(OfflineBackgroundWrites::slot(userId, branchId, resourceKey));
        if (pending != m_background->pending.constEnd()) {
            // The row is about to change: what reads answer is written now,
            // superseding the background write.
            const OfflineBackgroundWrites::Pending written = *pending;
            cacheBranchResource(userId, written.tenantId, branchId, resourceKey, written.copy.payloadJson);
        }
    }
    const std::optional<std::pair<qint64, OfflineCachedResource>> row = readCachedCopyRow(runner(), userId, branchId, resourceKey);
    if (!row)
        return std::nullopt;
    return std::pair<qint64, QString>{row->first, row->second.payloadJson};
}

std::optional<OfflineCachedResource> OfflineOrderStore::getCachedBranchResource(qint64 userId, qint64 branchId,
                                                                                const QString &resourceKey)
{
    if (m_background) {
        const auto pending = m_background->pending.constFind(OfflineBackgroundWrites::slot(userId, branchId, resourceKey));
        if (pending != m_background->pending.constEnd())
            return pending->copy;
    }
    return readCachedCopy(runner(), userId, branchId, resourceKey);
}

QCoro::Task<std::optional<OfflineCachedResource>> OfflineOrderStore::getCachedBranchResourceInBackground(qint64 userId, qint64 branchId,
                                                                                                        QString resourceKey)
{
    if (m_background) {
        const auto pending = m_background->pending.constFind(OfflineBackgroundWrites::slot(userId, branchId, resourceKey));
        if (pending != m_background->pending.constEnd())
            co_return pending->copy;
    }
    // Inside a transaction of this thread the worker's connection would not see
    // what it wrote; before the first open the worker would find no tables.
    if (m_inTransaction || !m_open)
        co_return getCachedBranchResource(userId, branchId, resourceKey);
    const std::shared_ptr<OfflineBackgroundWrites> background = backgroundWorker();
    // Behind every background write already started, on the one worker: a
    // write of this row still under way is read as committed.
    QFuture<OfflineBackgroundRead> reading = QtConcurrent::run(&background->pool, [background, userId, branchId, resourceKey] {
        return background->read(userId, branchId, resourceKey);
    });
    OfflineBackgroundRead read = co_await reading;
    if (!read.error.isEmpty())
        throw OfflineStoreError(OfflineStoreError::Kind::Statement, read.error);
    co_return std::move(read.copy);
}

bool OfflineOrderStore::editCachedList(qint64 userId, qint64 tenantId, qint64 branchId, const QString &resourceKey,
                                       const CachedListEdit &edit)
{
    OfflineStoreTransaction transaction(*this);
    const std::optional<std::pair<qint64, QString>> stored = storedCopy(userId, branchId, resourceKey);
    const bool edited = CachedResourceRows::edit(runner(), userId, tenantId, branchId, resourceKey, stored, edit, timestamp(), m_listRowsFrom);
    transaction.commit();
    return edited;
}

void OfflineOrderStore::setBeforeBackgroundWriteLockForTests(std::function<void(QSqlDatabase &)> hook)
{
    backgroundWorker()->beforeWriteLock = std::move(hook);
}

std::shared_ptr<OfflineBackgroundWrites> OfflineOrderStore::backgroundWorker()
{
    if (!m_background) {
        m_background = std::make_shared<OfflineBackgroundWrites>();
        m_background->pool.setMaxThreadCount(1);
        m_background->pool.setExpiryTimeout(-1);
        m_background->connectionName = m_connectionName + QStringLiteral("_background");
        m_background->databasePath = databasePath();
    }
    return m_background;
}

QCoro::Task<> OfflineOrderStore::cacheBranchResourceInBackground(qint64 userId, qint64 tenantId, qint64 branchId,
                                                                QString resourceKey, QString payloadJson)
{
    const std::shared_ptr<OfflineBackgroundWrites> background = backgroundWorker();
    // Made by this thread's open, the schema's first commit would hold the UI
    // thread until the disk has it: the worker makes it on its own connection
    // before its first write, so that it finds the table. The file is still
    // created private here.
    const bool makeSchema = !m_open && !background->schemaReady;
    if (makeSchema) {
        ensureDatabaseFile();
        background->schemaReady = true;
    }
    const QString row = OfflineBackgroundWrites::slot(userId, branchId, resourceKey);
    const QString now = timestamp();
    const bool large = payloadJson.size() >= m_listRowsFrom;
    const quint64 number = background->claim(row);
    background->pending.insert(row, {number, tenantId, OfflineCachedResource{resourceKey, payloadJson,
                                                                   QDateTime::fromString(now, Qt::ISODateWithMs).toLocalTime()}});
    QVariantList values{userId, tenantId, branchId, resourceKey, payloadJson, now};
    payloadJson.clear();
    // The values go with the job, so the worker lets go of the payload (megabytes for a menu).
    QFuture<QString> writing = QtConcurrent::run(&background->pool, [background, row, number, makeSchema, now, values = std::move(values),
                                                                    rowsFrom = m_listRowsFrom] {
        if (makeSchema) {
            if (QString error = background->prepareSchema(now); !error.isEmpty())
                return error;
        }
        return background->write(row, number, values, rowsFrom);
    });
    const QString error = co_await writing;
    const auto pending = background->pending.constFind(row);
    if (pending != background->pending.constEnd() && pending->number == number) {
        OfflineBackgroundWrites::Pending written = background->pending.take(row);
        // Once the job let go of its values this copy is the text's last
        // (tens of megabytes for a chain's menu): freed on the worker, not in
        // this thread's frame.
        if (large)
            background->pool.start([written = std::move(written)]() mutable { OfflineBackgroundWrites::Pending gone = std::move(written); });
    }
#if defined(__GLIBC__)
    if (large) {
        // A large list's text, its elements and the encoding that made them
        // (tens of megabytes for a chain's menu) were freed on worker threads,
        // whose arenas glibc keeps mapped: given back now, the resident set
        // stays in proportion to what is held. Queued behind the write, after
        // its job let go of the payload.
        background->pool.start([] { malloc_trim(0); });
    }
#endif
    if (!error.isEmpty()) {
        if (makeSchema)
            background->schemaReady = false; // the next write tries again
        throw OfflineStoreError(OfflineStoreError::Kind::Statement, error);
    }
}

// --- offline_table_cart_drafts ---------------------------------------------------

void OfflineOrderStore::saveTableDrafts(qint64 userId, qint64 tenantId, qint64 branchId, const TableDrafts &drafts)
{
    const QString now = timestamp();
    OfflineStoreTransaction transaction(*this);
    runUpdate(QStringLiteral("DELETE FROM offline_table_cart_drafts WHERE user_id = ? AND branch_id = ?"),
              {userId, branchId});
    for (const auto &[tableId, payload] : drafts) {
        runUpdate(QStringLiteral("INSERT OR REPLACE INTO offline_table_cart_drafts (user_id, tenant_id, "
                                 "branch_id, table_id, payload_json, updated_at) VALUES (?, ?, ?, ?, ?, ?)"),
                  {userId, tenantId, branchId, tableId, payload, now});
    }
    transaction.commit();
}

// Rows of one save share their timestamp; the row id keeps them in the order
// they were given.
OfflineOrderStore::TableDrafts OfflineOrderStore::getTableDrafts(qint64 userId, qint64 branchId)
{
    QSqlQuery &query = run(QStringLiteral("SELECT table_id, payload_json FROM offline_table_cart_drafts "
                                          "WHERE user_id = ? AND branch_id = ? ORDER BY updated_at DESC, id ASC"),
                           {userId, branchId});
    FinishOnExit done{query};
    TableDrafts drafts;
    while (query.next()) {
        const RowReader r(query, "offline_table_cart_drafts");
        drafts.append({r.integer(0), r.text(1)});
    }
    return drafts;
}

// --- offline_local_orders ---------------------------------------------------------

namespace {

QVariantList listKeyValues(const std::optional<OfflineLocalOrderListKeys> &keys, bool unlistable)
{
    if (!keys) {
        // No keys yet: NULL search text. Unlistable: an empty one, and no time.
        const QVariant none;
        return {none, none, none, none, unlistable ? QVariant(QString()) : nullText()};
    }
    return {keys->createdAtMs, keys->status, textOrNull(keys->paymentStatus), keys->unpaid ? 1 : 0, keys->searchText};
}

} // namespace

void OfflineOrderStore::upsertLocalOrder(qint64 userId, qint64 tenantId, qint64 branchId, qint64 localOrderId,
                                         const QString &localUuid, const QString &orderJson,
                                         const std::optional<OfflineLocalOrderListKeys> &listKeys)
{
    runUpdate(QStringLiteral("INSERT OR REPLACE INTO offline_local_orders (local_order_id, local_uuid, user_id, "
                             "tenant_id, branch_id, order_json, updated_at, list_created_ms, list_status, "
                             "list_payment, list_unpaid, list_search) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              QVariantList{localOrderId, localUuid, userId, tenantId, branchId, orderJson, timestamp()}
                  + listKeyValues(listKeys, false));
    indexRow(IndexedLocalOrders, localUuid, std::nullopt, orderJson);
}

QList<OfflineLocalOrderRecord> OfflineOrderStore::getLocalOrdersWithoutListKeys(qint64 userId, qint64 branchId)
{
    return readRows(QStringLiteral("SELECT %1 FROM offline_local_orders WHERE user_id = ? AND branch_id = ? "
                                   "AND list_search IS NULL ORDER BY id ASC")
                        .arg(LocalOrderColumns),
                    {userId, branchId}, localOrderFromRow);
}

void OfflineOrderStore::setLocalOrderListKeys(qint64 localOrderId, const std::optional<OfflineLocalOrderListKeys> &listKeys)
{
    runUpdate(QStringLiteral("UPDATE offline_local_orders SET list_created_ms = ?, list_status = ?, list_payment = ?, "
                             "list_unpaid = ?, list_search = ? WHERE local_order_id = ?"),
              listKeyValues(listKeys, true) + QVariantList{localOrderId});
}

OfflineLocalOrderSlice OfflineOrderStore::getLocalOrderList(qint64 userId, qint64 branchId,
                                                           const OfflineLocalOrderFilter &filter)
{
    // The statement's shape depends only on which parts are set (and how many
    // statuses), so the prepared statements stay few.
    QString where = QStringLiteral(" FROM offline_local_orders WHERE user_id = ? AND branch_id = ? "
                                   "AND list_created_ms IS NOT NULL");
    QVariantList values{userId, branchId};
    if (!filter.statuses.isEmpty()) {
        QStringList marks;
        for (const QString &status : filter.statuses) {
            marks << QStringLiteral("?");
            values << status;
        }
        where += QStringLiteral(" AND list_status IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    if (filter.unpaidOnly)
        where += QStringLiteral(" AND list_unpaid = 1");
    if (filter.paymentStatus) {
        where += QStringLiteral(" AND list_payment = ?");
        values << *filter.paymentStatus;
    }
    if (!filter.searchText.isEmpty()) {
        where += QStringLiteral(" AND instr(list_search, ?) > 0");
        values << filter.searchText;
    }
    if (filter.fromMs) {
        where += QStringLiteral(" AND list_created_ms >= ?");
        values << *filter.fromMs;
    }
    if (filter.untilMs) {
        where += QStringLiteral(" AND list_created_ms < ?");
        values << *filter.untilMs;
    }

    OfflineLocalOrderSlice slice;
    {
        QSqlQuery &count = run(QStringLiteral("SELECT COUNT(*)") + where, values);
        FinishOnExit done{count};
        slice.total = count.next() ? count.value(0).toInt() : 0;
    }
    if (slice.total > 0 && filter.limit > 0)
        slice.rows = readRows(QStringLiteral("SELECT %1").arg(LocalOrderColumns) + where
                                  + QStringLiteral(" ORDER BY list_created_ms DESC, updated_at DESC, id DESC LIMIT ?"),
                              values + QVariantList{filter.limit}, localOrderFromRow);
    return slice;
}

QList<OfflineLocalOrderRecord> OfflineOrderStore::getLocalOrders(qint64 userId, qint64 branchId)
{
    return readRows(QStringLiteral("SELECT %1 FROM offline_local_orders WHERE user_id = ? AND branch_id = ? "
                                   "ORDER BY updated_at DESC, id DESC")
                        .arg(LocalOrderColumns),
                    {userId, branchId}, localOrderFromRow);
}

std::optional<OfflineLocalOrderRecord> OfflineOrderStore::getLocalOrderById(qint64 localOrderId)
{
    return firstRow(readRows(
        QStringLiteral("SELECT %1 FROM offline_local_orders WHERE local_order_id = ? LIMIT 1").arg(LocalOrderColumns),
        {localOrderId}, localOrderFromRow));
}

std::optional<OfflineLocalOrderRecord> OfflineOrderStore::getLocalOrderByUuid(const QString &localUuid)
{
    return firstRow(readRows(
        QStringLiteral("SELECT %1 FROM offline_local_orders WHERE local_uuid = ? LIMIT 1").arg(LocalOrderColumns),
        {localUuid}, localOrderFromRow));
}

QList<OfflineLocalOrderRecord> OfflineOrderStore::getLocalOrdersOfUser(qint64 userId)
{
    return readRows(QStringLiteral("SELECT %1 FROM offline_local_orders WHERE user_id = ? "
                                   "ORDER BY updated_at DESC, id DESC")
                        .arg(LocalOrderColumns),
                    {userId}, localOrderFromRow);
}

std::optional<OfflineLocalOrderRecord> OfflineOrderStore::getLocalOrderByIdForScope(qint64 localOrderId,
                                                                                    qint64 userId, qint64 tenantId,
                                                                                    qint64 branchId)
{
    return firstRow(readRows(QStringLiteral("SELECT %1 FROM offline_local_orders WHERE local_order_id = ? "
                                            "AND user_id = ? AND tenant_id = ? AND branch_id = ? LIMIT 1")
                                 .arg(LocalOrderColumns),
                             {localOrderId, userId, tenantId, branchId}, localOrderFromRow));
}

void OfflineOrderStore::deleteLocalOrderByUuid(const QString &localUuid)
{
    runUpdate(QStringLiteral("DELETE FROM offline_local_orders WHERE local_uuid = ?"), {localUuid});
    unindexRow(IndexedLocalOrders, localUuid);
}

} // namespace brivanta
