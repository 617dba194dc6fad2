/*
 * Exercises OfflineOrderStore against real SQLite files in a temporary folder and checks both what
 * the store answers and what the file holds. A test drives the store through its public calls,
 * then often closes it and reads the file through RawDb, a separate connection, or lets the store
 * reopen the file so that answers come from disk. The store opens its file on first use, so a test
 * that needs an older, damaged or blocked file must prepare it before the first store call. Time
 * comes from a clock the fixture owns and moves by hand, which makes stored timestamps exact. The
 * queue helpers take a queue name, so one data table can run the same steps for orders and for
 * mutations.
 */
#include <memory>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "core/storage/offline_order_store.h"
#include "core/storage/offline_replay_rules.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/json.h"
#include "support/await.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

namespace {

// The statements every file must carry, written out here independently of the
// store so that an accidental edit of the store's schema text is caught.
struct SchemaObject
{
    // Matches the type column of sqlite_master ("table", "index" or "trigger"). Only entries of
    // type "table" get the extra column comparison in verifySchema.
    const char *type;
    const char *name;
    // Serves two purposes: verifySchema compares it with the text SQLite stored, and some tests
    // execute it to build a file by hand. It therefore has to stay a runnable statement, with its
    // line breaks exactly as the store writes them, because the comparison is on the literal text.
    QString statement;
};

// The local orders table as versions 1 to 4 created it, without its closing
// parenthesis: the list columns are added to it by ALTER TABLE, on new files too.
const QString LocalOrdersVersion4Columns = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS offline_local_orders (\n"
    "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "local_order_id INTEGER NOT NULL UNIQUE,\n"
    "local_uuid TEXT NOT NULL UNIQUE,\n"
    "user_id INTEGER NOT NULL,\n"
    "tenant_id INTEGER NOT NULL,\n"
    "branch_id INTEGER NOT NULL,\n"
    "order_json TEXT NOT NULL,\n"
    "updated_at TEXT NOT NULL\n");
// Closes the parenthesis straight after the final line break, so the statement ends in a line
// holding only ")". The columns part is kept separately because a column added by ALTER TABLE
// lands in front of that parenthesis in the text SQLite keeps.
const QString LocalOrdersVersion4 = LocalOrdersVersion4Columns + QLatin1Char(')');

// The order queue as versions 1 to 8 created it, without its closing
// parenthesis: whether an order may have been placed is added by ALTER TABLE.
const QString OrderQueueVersion8Columns = QStringLiteral(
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
    "updated_at TEXT NOT NULL\n");
// The queue table without reached_backend. Tests create it in files marked with a version below 9,
// so that opening the file has to add the column to rows that already exist.
const QString OrderQueueVersion8 = OrderQueueVersion8Columns + QLatin1Char(')');

// Tests pick entries by position: 0 is the order queue, 2 the mutation queue and 6 the local
// orders table, so a new entry belongs at the end or those indexes must move with it. The texts of
// the form ", name TYPE)" after a line break are how SQLite records columns added by ALTER TABLE.
// The array reads the column constants above during static initialisation, which runs in
// definition order within one source file, so it has to stay below them.
const SchemaObject ExpectedSchema[] = {
    {"table", "offline_order_queue", OrderQueueVersion8Columns + QStringLiteral(", reached_backend INTEGER)")},
    {"index", "idx_offline_order_queue_user_branch",
     "CREATE INDEX IF NOT EXISTS idx_offline_order_queue_user_branch ON offline_order_queue (user_id, branch_id)"},
    {"table", "offline_mutation_queue",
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
     ", reached_backend INTEGER, idempotency_key TEXT)"},
    {"index", "idx_offline_mutation_queue_user_branch",
     "CREATE INDEX IF NOT EXISTS idx_offline_mutation_queue_user_branch ON offline_mutation_queue (user_id, branch_id)"},
    {"table", "offline_branch_resource_cache",
     "CREATE TABLE IF NOT EXISTS offline_branch_resource_cache (\n"
     "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "user_id INTEGER NOT NULL,\n"
     "tenant_id INTEGER NOT NULL,\n"
     "branch_id INTEGER NOT NULL,\n"
     "resource_key TEXT NOT NULL,\n"
     "payload_json TEXT NOT NULL,\n"
     "updated_at TEXT NOT NULL,\n"
     "UNIQUE(user_id, branch_id, resource_key)\n"
     ")"},
    {"table", "offline_table_cart_drafts",
     "CREATE TABLE IF NOT EXISTS offline_table_cart_drafts (\n"
     "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "user_id INTEGER NOT NULL,\n"
     "tenant_id INTEGER NOT NULL,\n"
     "branch_id INTEGER NOT NULL,\n"
     "table_id INTEGER NOT NULL,\n"
     "payload_json TEXT NOT NULL,\n"
     "updated_at TEXT NOT NULL,\n"
     "UNIQUE(user_id, branch_id, table_id)\n"
     ")"},
    {"table", "offline_local_orders",
     LocalOrdersVersion4Columns
         + QStringLiteral(", list_created_ms INTEGER, list_status TEXT, list_payment TEXT, list_unpaid INTEGER, "
                          "list_search TEXT)")},
    {"index", "idx_offline_local_orders_list",
     "CREATE INDEX IF NOT EXISTS idx_offline_local_orders_list ON offline_local_orders "
     "(user_id, branch_id, list_created_ms)"},
    {"index", "idx_offline_local_orders_unlisted",
     "CREATE INDEX IF NOT EXISTS idx_offline_local_orders_unlisted ON offline_local_orders "
     "(user_id, branch_id) WHERE list_search IS NULL"},
    {"table", "offline_branch_resource_rows",
     "CREATE TABLE IF NOT EXISTS offline_branch_resource_rows (\n"
     "id INTEGER PRIMARY KEY,\n"
     "resource_id INTEGER NOT NULL,\n"
     "position INTEGER NOT NULL,\n"
     "match_id INTEGER,\n"
     "integer_id INTEGER NOT NULL,\n"
     "element_json TEXT NOT NULL\n"
     ")"},
    {"index", "idx_offline_branch_resource_rows_order",
     "CREATE INDEX IF NOT EXISTS idx_offline_branch_resource_rows_order ON offline_branch_resource_rows "
     "(resource_id, position)"},
    {"index", "idx_offline_branch_resource_rows_id",
     "CREATE INDEX IF NOT EXISTS idx_offline_branch_resource_rows_id ON offline_branch_resource_rows "
     "(resource_id, match_id)"},
    {"table", "offline_list_effects",
     "CREATE TABLE IF NOT EXISTS offline_list_effects (\n"
     "id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "local_uuid TEXT NOT NULL,\n"
     "user_id INTEGER NOT NULL,\n"
     "branch_id INTEGER NOT NULL,\n"
     "resource_key TEXT NOT NULL,\n"
     "effect_json TEXT\n"
     ")"},
    {"index", "idx_offline_list_effects_list",
     "CREATE INDEX IF NOT EXISTS idx_offline_list_effects_list ON offline_list_effects (user_id, branch_id, resource_key)"},
    {"index", "idx_offline_list_effects_row", "CREATE INDEX IF NOT EXISTS idx_offline_list_effects_row ON offline_list_effects (local_uuid)"},
    {"trigger", "offline_mutation_queue_effects",
     "CREATE TRIGGER IF NOT EXISTS offline_mutation_queue_effects AFTER DELETE ON offline_mutation_queue "
     "BEGIN DELETE FROM offline_list_effects WHERE local_uuid = OLD.local_uuid; END"},
    {"trigger", "offline_order_queue_effects",
     "CREATE TRIGGER IF NOT EXISTS offline_order_queue_effects AFTER DELETE ON offline_order_queue "
     "BEGIN DELETE FROM offline_list_effects WHERE local_uuid = OLD.local_uuid; END"},
};

// The last error expected on a row that was still marked syncing when its file was closed and that
// the next open turned into a failed one. The comparison is on the whole text.
const QString Interrupted = QStringLiteral("Sync interrupted. Retrying automatically.");

// A second, independent connection to a database file: what another program
// (or an older version of this one) would see or have written.
class RawDb
{
public:
    // The random suffix lets several of these connections exist at once, since Qt's connection
    // names are global to the process and adding a name twice replaces the earlier connection. The
    // "raw_" prefix matters too: the disk-wait test uses it to tell these connections from the
    // store's own. SQLite creates a missing file here but not a missing folder, so tests that
    // build a file first call mkpath.
    explicit RawDb(const QString &path)
        : m_name(QStringLiteral("raw_") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        // This handle lives only as long as the constructor. Keeping it as a member would leave a
        // reference to the connection alive when the destructor removes it, which Qt warns about;
        // the other methods look the connection up by name instead.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
    }
    ~RawDb()
    {
        // Passing false prevents the lookup from opening the connection again. The temporary
        // handle is gone at the end of this statement, so no reference remains when the next one
        // removes the connection.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    //! Runs a statement and returns all rows (each a list of column values).
    QList<QVariantList> rows(const QString &sql, const QVariantList &values = {}) const
    {
        // Prepares, binds and runs one statement, then copies the result out, so nothing of the
        // query outlives the call. A statement that returns no rows, such as an INSERT, gives an
        // empty list, which is why exec can simply forward here. A failed prepare or exec throws
        // with the SQL and SQLite's error text, so a mistake in a test's own SQL is not mistaken
        // for an empty result.
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.prepare(sql))
            throw std::runtime_error((sql + QLatin1Char(' ') + q.lastError().text()).toStdString());
        // Values are bound by position from 0, in the order of the question marks. A null QVariant
        // binds SQL NULL, which tests use for an empty last_error.
        for (qsizetype i = 0; i < values.size(); ++i)
            q.bindValue(int(i), values.at(i));
        if (!q.exec())
            throw std::runtime_error((sql + QLatin1Char(' ') + q.lastError().text()).toStdString());
        QList<QVariantList> result;
        while (q.next()) {
            QVariantList row;
            for (int c = 0; c < q.record().count(); ++c)
                row.append(q.value(c));
            result.append(row);
        }
        return result;
    }
    void exec(const QString &sql, const QVariantList &values = {}) const { rows(sql, values); }
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        // Returns the first column of the first row, or an invalid QVariant when there is no row.
        // An invalid value reads as 0 or as an empty string, so a comparison with a non-empty
        // expected text also fails when the row is missing.
        const auto r = rows(sql, values);
        return r.isEmpty() ? QVariant() : r.first().value(0);
    }

private:
    // The only state held; methods reach the connection through it in Qt's registry.
    QString m_name;
};

// A payload chosen to strain the JSON round trip: nested object and list, a null, a boolean,
// non-ASCII text and a price given as a double next to whole numbers. Tests compare both the value
// and the written text, so changing a type here, for example 5.0 to 5, changes what they prove.
JsonMap sampleOrderPayload()
{
    JsonMap table;
    table.insert(QStringLiteral("id"), 7);
    JsonList items;
    JsonMap item;
    item.insert(QStringLiteral("product_id"), 12);
    item.insert(QStringLiteral("quantity"), 2);
    item.insert(QStringLiteral("price"), 5.0);
    items.append(item);
    JsonMap payload;
    // Keys deliberately out of alphabetical order: the order must survive.
    payload.insert(QStringLiteral("order_type"), QStringLiteral("dine_in"));
    payload.insert(QStringLiteral("client_order_uuid"), QStringLiteral("o-1"));
    payload.insert(QStringLiteral("customer_name"), QStringLiteral("Zoë Café ☕"));
    payload.insert(QStringLiteral("table"), table);
    payload.insert(QStringLiteral("items"), items);
    payload.insert(QStringLiteral("notes"), JsonValue(nullptr));
    payload.insert(QStringLiteral("paid"), false);
    return payload;
}

// A one-key object whose written form is short enough to spell out in a test: key "first" with 1
// is expected back as {"first":1}.
JsonMap smallPayload(const QString &key, const JsonValue &value)
{
    JsonMap map;
    map.insert(key, value);
    return map;
}

// Requires two things: none of the six group and other bits is set, and the owner can read and
// write. A folder is checked with executable set, because without that bit its owner could not
// enter it. Mode 0600 passes for a file and 0700 for a folder, while 0644 fails on the group's
// read bit. A file's own execute bit is not looked at.
bool ownerOnly(QFileDevice::Permissions permissions, bool executable)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable)
        owner |= QFileDevice::ExeOwner;
    return (permissions & others) == 0 && (permissions & owner) == owner;
}

} // namespace

// Each test function, and each row of its data table, runs between init and cleanup and so gets a
// fresh folder, clock and store. State never carries over from one row to the next, and a test is
// free to close or replace m_store along the way.
class TestOfflineOrderStore : public QObject
{
    Q_OBJECT

private:
    // Owns the folder that holds the database. It has to outlive the store, which is why cleanup
    // drops the store first and why the store is declared last among the members.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_dir;
    // The time every store made by makeStore sees. The store gets a callback that reads this
    // member, so assigning to it changes the time of a store that already exists, also backwards.
    QDateTime m_clock;
    std::unique_ptr<OfflineOrderStore> m_store;

    // Makes a store without opening its file. The clock is installed before the store is handed
    // out because opening can itself write times: rows left in syncing are stamped when the file
    // is opened again. The callback holds a pointer to this fixture, so a store made here must not
    // outlive it.
    std::unique_ptr<OfflineOrderStore> makeStore(const QString &dir)
    {
        auto store = std::make_unique<OfflineOrderStore>(dir);
        store->setClock([this] { return m_clock; });
        return store;
    }
    // The expected file name is spelled out here rather than asked of the store, so a changed name
    // shows up as a failure instead of being followed.
    QString dbPath() const { return m_dir + QStringLiteral("/brivanta_offline.db"); }
    void advance(qint64 ms) { m_clock = m_clock.addMSecs(ms); }

    // Both queues have the same life cycle; these dispatch on the queue name so
    // that one data table can cover both.
    void enqueue(const QString &queue, const QString &uuid, qint64 user, qint64 branch,
                 const JsonMap &payload = smallPayload(QStringLiteral("n"), 1))
    {
        // Tenant 3 is fixed, and a mutation is queued as a POST to /products for the products
        // resource. Tests that need another tenant, method, path or a mutation without a body call
        // the store directly. A queue name other than "orders" selects the mutation queue.
        if (queue == QLatin1String("orders"))
            m_store->enqueueCreateOrder(user, 3, branch, uuid, payload);
        else
            m_store->enqueueMutation(user, 3, branch, uuid, QStringLiteral("POST"), QStringLiteral("/products"),
                                     QStringLiteral("products"), payload);
    }
    // Follows the same rule as enqueue, so both land in the same queue for a given name. A
    // misspelt name silently means mutations.
    static OfflineQueueKind kindOf(const QString &queue)
    {
        return queue == QLatin1String("orders") ? OfflineQueueKind::Orders : OfflineQueueKind::Mutations;
    }
    // The error text is used for failed and blocked only; syncing drops it, and the status test
    // relies on that. The attempt argument is left at its default, so tests that care whether a
    // request was written call markFailed or markBlocked themselves. An unknown action records a
    // failure, but QFAIL returns from this helper only and the calling test carries on.
    void mark(const QString &queue, const QString &action, const QString &uuid, const QString &error = {})
    {
        if (action == QLatin1String("syncing"))
            m_store->markSyncing(kindOf(queue), uuid);
        else if (action == QLatin1String("failed"))
            m_store->markFailed(kindOf(queue), uuid, error);
        else if (action == QLatin1String("blocked"))
            m_store->markBlocked(kindOf(queue), uuid, error);
        else
            QFAIL("unknown action");
    }
    // Keeps the rows in the order the store returned them, without sorting, because several tests
    // compare that order and not just the membership.
    QStringList pendingUuids(const QString &queue, qint64 user)
    {
        QStringList uuids;
        if (queue == QLatin1String("orders")) {
            for (const auto &row : m_store->getPendingOrders(user))
                uuids << row.localUuid;
        } else {
            for (const auto &row : m_store->getPendingMutations(user))
                uuids << row.localUuid;
        }
        return uuids;
    }
    // The fields both queues share, so one test body can check either. The payload is held as
    // written JSON, which makes key order and number form part of a comparison; for a mutation
    // without a body it is a null string.
    struct QueueState
    {
        QString status;
        std::optional<int> attemptCount;
        std::optional<QString> lastError;
        QDateTime updatedAt;
        QString payloadText;
    };
    // Returns nothing when the uuid is not in the queue, which tests use to prove a delete. It
    // reads by uuid whatever the row's status, so unlike pendingUuids it also sees syncing and
    // blocked rows.
    std::optional<QueueState> queueState(const QString &queue, const QString &uuid)
    {
        if (queue == QLatin1String("orders")) {
            const auto row = m_store->getQueuedOrderByUuid(uuid);
            if (!row)
                return std::nullopt;
            return QueueState{row->status, row->attemptCount, row->lastError, row->updatedAt,
                              QString::fromUtf8(Json::write(row->payload))};
        }
        const auto row = m_store->getQueuedMutationByUuid(uuid);
        if (!row)
            return std::nullopt;
        return QueueState{row->status, row->attemptCount, row->lastError, row->updatedAt,
                          row->payload ? QString::fromUtf8(Json::write(*row->payload)) : QString()};
    }

    // Compares the file's schema with ExpectedSchema in three steps: the text of each object, the
    // column list of each table, and the number of objects. It reads through its own connection,
    // so it sees what was committed to the file. A failed comparison returns from this helper and
    // marks the test failed, but does not stop the test that called it.
    void verifySchema(const QString &path)
    {
        RawDb raw(path);
        for (const SchemaObject &object : ExpectedSchema) {
            // SQLite keeps the statement text minus its IF NOT EXISTS clause.
            const QString expected = QString(object.statement).replace(QStringLiteral("IF NOT EXISTS "), QString());
            // An object that is absent yields an invalid value and thus an empty text, so a
            // missing table or index fails the same comparison as one with a different definition.
            const QVariant sql = raw.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = ? AND name = ?"),
                                            {QString::fromLatin1(object.type), QString::fromLatin1(object.name)});
            QCOMPARE(sql.toString(), expected);
            if (QLatin1String(object.type) != QLatin1String("table"))
                continue;
            // The expected columns are derived from the statement text, so a table's columns need
            // not be listed a second time. This depends on how the statements are laid out: one
            // column per line after the CREATE TABLE line, which mid(1) skips.
            QStringList expectedColumns;
            // One column per line, then those added later on one line (", a INTEGER, b TEXT)").
            for (const QString &line : object.statement.split(QLatin1Char('\n')).mid(1)) {
                // For the mutation queue the last line is ", reached_backend INTEGER,
                // idempotency_key TEXT)". Dropping the first two characters and the closing
                // parenthesis and splitting at ", " leaves two pieces, whose first words are
                // reached_backend and idempotency_key.
                if (line.startsWith(QLatin1String(", "))) {
                    for (const QString &column : line.mid(2).chopped(1).split(QStringLiteral(", ")))
                        expectedColumns << column.section(QLatin1Char(' '), 0, 0);
                } else if (line != QLatin1String(")") && !line.startsWith(QLatin1String("UNIQUE("))) {
                    // The first word of a line is the column name, so "user_id INTEGER NOT NULL,"
                    // gives user_id. The table constraint and the lone closing parenthesis are
                    // excluded above, as they would otherwise be counted as columns.
                    expectedColumns << line.section(QLatin1Char(' '), 0, 0);
                }
            }
            QStringList columns;
            // Ordering by cid gives the table's real column order, so an added column that ended
            // up in another place is noticed as well as one that is missing.
            for (const auto &row : raw.rows(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"),
                                            {QString::fromLatin1(object.name)}))
                columns << row.value(0).toString();
            QCOMPARE(columns, expectedColumns);
        }
        // The loop above can only miss objects, not notice surplus ones, so the count closes that
        // gap: 17 names are expected. Indexes SQLite makes itself for UNIQUE columns start with
        // "sqlite_autoindex" and the AUTOINCREMENT table is sqlite_sequence, so neither is
        // counted.
        const auto names = raw.rows(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE name LIKE 'offline%' OR name LIKE 'idx_offline%'"));
        QCOMPARE(names.size(), int(std::size(ExpectedSchema)));
    }

private slots:
    // Makes QStandardPaths answer with test locations instead of the account's real folders. The
    // default-folder test builds a store without a path of its own, so this must run before it.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        // Three folder levels that do not exist yet, so the first use of the store has to create
        // the whole path. Tests that write a file beforehand create it with mkpath.
        m_dir = m_tmp->filePath(QStringLiteral("support/nested/databases"));
        // An arbitrary but fixed instant with a non-zero millisecond part. The draft timestamp
        // test expects it back as 2025-03-01T09:15:02.123Z, so the two must be changed together.
        m_clock = QDateTime(QDate(2025, 3, 1), QTime(9, 15, 2, 123), Qt::UTC);
        m_store = makeStore(m_dir);
    }

    void cleanup()
    {
        // The store goes first so that its connection is closed before the folder is deleted; some
        // platforms refuse to delete a file that is still open.
        m_store.reset();
        m_tmp.reset();
    }

    // --- opening -------------------------------------------------------------

    void newInstallationCreatesFolderFileAndSchema()
    {
        // Shows that construction touches nothing on disk: neither folder nor connection exists
        // until countQueued asks its question. Even a plain read therefore creates the folder, the
        // file and the full schema, and the file is marked with the current version.
        QVERIFY(!QFileInfo::exists(m_dir));
        QVERIFY(!m_store->isOpen());
        QCOMPARE(m_store->countQueued(OfflineQueueKind::Orders, 1), 0);
        QVERIFY(m_store->isOpen());
        QCOMPARE(m_store->databasePath(), dbPath());
        QVERIFY(QFileInfo(dbPath()).isFile());
        verifySchema(dbPath());
        RawDb raw(dbPath());
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 10);
    }

    // Only the path is asked for, so the store stays unopened and nothing is created in that
    // location.
    void defaultFolderIsUnderApplicationData()
    {
        const OfflineOrderStore store;
        QCOMPARE(store.databasePath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                     + QStringLiteral("/databases/brivanta_offline.db"));
    }

    // One row for each schema version up to the current 10, plus one above it. When the schema
    // version rises, the expected numbers and the "newer" row have to move along, together with
    // the warning text checked in the test.
    void existingFileIsBroughtToTheCurrentSchemaKeepingRows_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("expectedVersion");
        QTest::newRow("version 1") << 1 << 10;
        QTest::newRow("version 2") << 2 << 10;
        QTest::newRow("version 3") << 3 << 10;
        QTest::newRow("version 4") << 4 << 10;
        QTest::newRow("version 5") << 5 << 10;
        QTest::newRow("version 6") << 6 << 10;
        QTest::newRow("version 7") << 7 << 10;
        QTest::newRow("version 8") << 8 << 10;
        QTest::newRow("version 9") << 9 << 10;
        QTest::newRow("current") << 10 << 10;
        // A file from a later release is used as it is and keeps its version.
        QTest::newRow("newer") << 11 << 11;
    }

    void existingFileIsBroughtToTheCurrentSchemaKeepingRows()
    {
        // Builds a file of the given version by hand, lets the store open it, and checks three
        // things in turn: the old rows are still readable, a table the file lacked can be used,
        // and the finished schema equals that of a new installation. The newer file goes through
        // the same schema check, so there too the missing objects must have been added while its
        // version number stays 11.
        QFETCH(int, version);
        QFETCH(int, expectedVersion);
        QVERIFY(QDir().mkpath(m_dir));
        {
            // An older file: two of the five tables, no index, some rows.
            RawDb raw(dbPath());
            // The table gets the shape it had at that version: reached_backend from version 9 on,
            // the list columns from version 5 on. Creating a column too early would leave nothing
            // to upgrade, or make the upgrade add a column that is already there.
            raw.exec(version >= 9 ? ExpectedSchema[0].statement : OrderQueueVersion8);
            raw.exec(version >= 5 ? ExpectedSchema[6].statement : LocalOrdersVersion4);
            raw.exec(QStringLiteral("INSERT INTO offline_order_queue (local_uuid, user_id, tenant_id, branch_id, "
                                    "payload_json, status, attempt_count, last_error, created_at, updated_at) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {QStringLiteral("old-1"), 1, 3, 5, QStringLiteral("{\"a\":1}"), QStringLiteral("pending"), 0,
                      QVariant(QMetaType::fromType<QString>()), QStringLiteral("2024-01-01T10:00:00.000Z"),
                      QStringLiteral("2024-01-01T10:00:00.000Z")});
            raw.exec(QStringLiteral("INSERT INTO offline_local_orders (local_order_id, local_uuid, user_id, "
                                    "tenant_id, branch_id, order_json, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                     {900000001, QStringLiteral("old-1"), 1, 3, 5, QStringLiteral("{\"id\":900000001}"),
                      QStringLiteral("2024-01-01T10:00:00.000Z")});
            raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
        }

        // Has to be registered before the store is first used, since opening the file is what logs
        // the warning. Qt Test also fails the test if the announced message never comes, so this
        // proves that the warning is given.
        if (version > 10)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("schema version 11 \\(newer")));
        const auto pending = m_store->getPendingOrders(1);
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().localUuid, QStringLiteral("old-1"));
        // The stored time text must come back untouched: an upgrade that rewrote the row or
        // stamped it with the current clock would show here.
        QCOMPARE(pending.first().updatedAtText, QStringLiteral("2024-01-01T10:00:00.000Z"));
        const auto local = m_store->getLocalOrderById(900000001);
        QVERIFY(local);
        QCOMPARE(local->orderJson, QStringLiteral("{\"id\":900000001}"));
        // The tables that were added work.
        m_store->enqueueMutation(1, 3, 5, QStringLiteral("m-1"), QStringLiteral("post"), QStringLiteral("/x"),
                                 QStringLiteral("x"), std::nullopt);
        QCOMPARE(m_store->countQueued(OfflineQueueKind::Mutations, 1), 1);
        m_store->close();

        verifySchema(dbPath());
        RawDb raw(dbPath());
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), expectedVersion);
    }

    // Crosses two questions: whether the folder and file already existed with wide permissions,
    // and whether the first use runs on this thread or on the worker. The result must be the same
    // in the four combinations.
    void folderAndFileArePrivateToTheAccount_data()
    {
        QTest::addColumn<bool>("existedWide");
        // A large cache write makes the schema on its worker's connection: the
        // file is still made private before SQLite opens it there.
        QTest::addColumn<bool>("firstUseInBackground");
        QTest::newRow("new installation") << false << false;
        QTest::newRow("existing, readable by others") << true << false;
        QTest::newRow("new installation, first use a background write") << false << true;
        QTest::newRow("existing, readable by others, first use a background write") << true << true;
    }

    void folderAndFileArePrivateToTheAccount()
    {
        // Prepares the file if the row asks for it, uses the store once, then checks the
        // permissions of folder and file. The first use has to tighten existing permissions, not
        // only create new files narrowly.
        QFETCH(bool, existedWide);
        if (existedWide) {
            QVERIFY(QDir().mkpath(m_dir));
            QFile file(dbPath());
            // Opening for writing and closing again leaves an empty file. SQLite accepts a
            // zero-length file as an empty database, so the store can still create its schema in
            // it.
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            const auto wide = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                | QFileDevice::ReadOther;
            // The file is widened before its folder is changed. The folder keeps its owner's read,
            // write and execute bits, since without them the store could not create or open files
            // inside it.
            QVERIFY(QFile::setPermissions(dbPath(), wide));
            QVERIFY(QFile::setPermissions(m_dir, wide | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                                      | QFileDevice::ExeOther));
        }
        QFETCH(bool, firstUseInBackground);
        if (firstUseInBackground) {
            TestSupport::await(m_store->cacheBranchResourceInBackground(1, 3, 5, QStringLiteral("menu_items:0"), QStringLiteral("[]")));
            // The background write ran on the worker's own connection, so the store still counts
            // as closed on this thread. The read on the next line is what opens it here, and it
            // must find the row the worker stored.
            QVERIFY(!m_store->isOpen());
            QCOMPARE(m_store->getCachedBranchResource(1, 5, QStringLiteral("menu_items:0"))->payloadJson, QStringLiteral("[]"));
        } else {
            m_store->enqueueCreateOrder(1, 3, 5, QStringLiteral("o-1"), sampleOrderPayload());
        }
        QVERIFY(ownerOnly(QFileInfo(m_dir).permissions(), true));
        QVERIFY(ownerOnly(QFileInfo(dbPath()).permissions(), false));
    }

    // Two ways for an open to fail: the folder cannot be created, or the file is there but its
    // content is not a database. Both have to be reported as the same kind of error.
    void failedOpenLeavesTheStoreClosedAndIsRetried_data()
    {
        QTest::addColumn<bool>("parentIsAFile");
        QTest::newRow("a file where a parent folder should be") << true;
        QTest::newRow("the database file is not a database") << false;
    }

    void failedOpenLeavesTheStoreClosedAndIsRetried()
    {
        QFETCH(bool, parentIsAFile);
        // With a parent blocked, a plain file named "support" stands where the first folder level
        // should be. Otherwise the junk is put at the database path itself, and the mkpath below
        // then creates the real folders for it.
        const QString blocker = parentIsAFile ? m_tmp->filePath(QStringLiteral("support")) : dbPath();
        QVERIFY(QDir().mkpath(QFileInfo(blocker).absolutePath()));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4096 bytes without the header SQLite looks for. An empty file would not do here, because
        // SQLite would take it for a new database and the open would succeed.
        file.write(QByteArray(4096, 'x'));
        file.close();
        try {
            m_store->countQueued(OfflineQueueKind::Orders, 1);
            QFAIL("the open should fail");
        } catch (const OfflineStoreError &e) {
            QCOMPARE(e.kind(), OfflineStoreError::Kind::Open);
        }
        QVERIFY(!m_store->isOpen());
        // After the obstacle is gone the same store object is used again. The earlier failure must
        // not be remembered: the next call opens the file from the start and the write succeeds.
        QVERIFY(QFile::remove(blocker));
        m_store->enqueueCreateOrder(1, 3, 5, QStringLiteral("o-1"), sampleOrderPayload());
        QCOMPARE(m_store->countQueued(OfflineQueueKind::Orders, 1), 1);
    }

    // The upgrade has to be one transaction. A file left with some of the new objects but its old
    // version number would be in a state no release ever wrote.
    void upgradeThatFailsLeavesTheFileAsItWas()
    {
        QVERIFY(QDir().mkpath(m_dir));
        {
            // A version-2 file in which something else already uses the name of
            // one of the indexes, so the upgrade fails half way.
            RawDb raw(dbPath());
            raw.exec(ExpectedSchema[0].statement);
            // Tables and indexes share one namespace in SQLite, and IF NOT EXISTS passes over an
            // existing index only. With a table of that name, creating the index is an error,
            // which stops the upgrade after earlier statements have already run.
            raw.exec(QStringLiteral("CREATE TABLE idx_offline_mutation_queue_user_branch (x)"));
            raw.exec(QStringLiteral("PRAGMA user_version = 2"));
        }
        try {
            m_store->countQueued(OfflineQueueKind::Orders, 1);
            QFAIL("the upgrade should fail");
        } catch (const OfflineStoreError &e) {
            QCOMPARE(e.kind(), OfflineStoreError::Kind::Open);
        }
        QVERIFY(!m_store->isOpen());
        RawDb raw(dbPath());
        QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 2);
        // Asks for objects that come before the failing index in the schema. Finding neither shows
        // that the statements which did succeed were rolled back, and the check above shows that
        // the version number is still 2.
        QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                           "('idx_offline_order_queue_user_branch', 'offline_mutation_queue')"))
                     .toInt(),
                 0);
    }

    void storesHaveTheirOwnConnections()
    {
        // Two stores in one process must not share a connection, or closing one would close the
        // other. The last line also shows that a store opens itself again on the next call after
        // close.
        auto other = makeStore(m_tmp->filePath(QStringLiteral("other")));
        m_store->enqueueCreateOrder(1, 3, 5, QStringLiteral("o-1"), sampleOrderPayload());
        other->enqueueCreateOrder(1, 3, 5, QStringLiteral("o-2"), sampleOrderPayload());
        other->close();
        QCOMPARE(m_store->getPendingOrders(1).value(0).localUuid, QStringLiteral("o-1"));
        QCOMPARE(other->getPendingOrders(1).value(0).localUuid, QStringLiteral("o-2"));
    }

    void interruptedReplaysAreFailedOnTheNextOpen_data()
    {
        QTest::addColumn<bool>("reopenedByBackgroundWrite");
        QTest::newRow("reopened by a read") << false;
        // The worker's connection makes the schema then, and hands the rows back.
        QTest::newRow("reopened by a background cache write") << true;
    }

    // Leaves one row of each queue in syncing, closes the store as an ending program would, and
    // reopens it. Such rows must come back as failed with a fixed error so that they are picked up
    // again, while a pending row stays as it was.
    void interruptedReplaysAreFailedOnTheNextOpen()
    {
        QFETCH(bool, reopenedByBackgroundWrite);
        m_store->enqueueCreateOrder(1, 3, 5, QStringLiteral("o-sync"), sampleOrderPayload());
        m_store->enqueueCreateOrder(1, 3, 5, QStringLiteral("o-pending"), sampleOrderPayload());
        m_store->enqueueMutation(1, 3, 5, QStringLiteral("m-sync"), QStringLiteral("PUT"), QStringLiteral("/a/1"),
                                 QStringLiteral("a"), std::nullopt);
        // Gives the mutation one counted attempt before it is marked syncing. The count expected
        // after reopening is still 1, and 0 for the order, so handing an interrupted row back does
        // not count as a further attempt. The text "timeout" must also give way to the
        // interruption message.
        m_store->markFailed(OfflineQueueKind::Mutations, QStringLiteral("m-sync"), QStringLiteral("timeout"));
        m_store->markSyncing(OfflineQueueKind::Orders, QStringLiteral("o-sync"));
        m_store->markSyncing(OfflineQueueKind::Mutations, QStringLiteral("m-sync"));
        m_store->close();
        QVERIFY(!m_store->isOpen());

        // Moves the clock a minute on, so the updated time reveals when the rows were handed back:
        // at the reopening, not when they were marked syncing. The untouched row must still carry
        // a time before this.
        advance(60'000);
        if (reopenedByBackgroundWrite)
            TestSupport::await(m_store->cacheBranchResourceInBackground(1, 3, 5, QStringLiteral("menu_items:0"), QStringLiteral("[]")));
        const auto order = m_store->getQueuedOrderByUuid(QStringLiteral("o-sync"));
        QVERIFY(order);
        QCOMPARE(order->status, QStringLiteral("failed"));
        QCOMPARE(order->lastError, std::optional<QString>(Interrupted));
        QCOMPARE(order->attemptCount, std::optional<int>(0));
        QCOMPARE(order->updatedAt, m_clock);

        const auto mutation = m_store->getQueuedMutationByUuid(QStringLiteral("m-sync"));
        QVERIFY(mutation);
        QCOMPARE(mutation->status, QStringLiteral("failed"));
        QCOMPARE(mutation->lastError, std::optional<QString>(Interrupted));
        QCOMPARE(mutation->attemptCount, std::optional<int>(1));

        const auto untouched = m_store->getQueuedOrderByUuid(QStringLiteral("o-pending"));
        QCOMPARE(untouched->status, QStringLiteral("pending"));
        QCOMPARE(untouched->lastError, std::nullopt);
        QVERIFY(untouched->updatedAt < m_clock);
    }

    // Whether a queued write may have reached the backend follows how its
    // attempts failed: one refused at the door proves nothing left, one that
    // failed after its request was written or was cut off while out may have,
    // and says so for good. A row of a file written before that was recorded
    // (attempt_count only) counts every attempt as possibly delivered.
    void attemptsRememberWhetherTheyMayHaveReachedTheBackend_data()
    {
        QTest::addColumn<int>("attemptsInOlderFile"); // -1: queued on the current schema
        QTest::addColumn<QStringList>("attempts");
        QTest::addColumn<bool>("mayHaveReached");
        QTest::newRow("never tried") << -1 << QStringList() << false;
        QTest::newRow("refused at the door twice") << -1 << QStringList{QStringLiteral("refused"), QStringLiteral("refused")} << false;
        QTest::newRow("failed after sending") << -1 << QStringList{QStringLiteral("after sending")} << true;
        QTest::newRow("failed after sending, then refused") << -1 << QStringList{QStringLiteral("after sending"), QStringLiteral("refused")} << true;
        QTest::newRow("cut off while out") << -1 << QStringList{QStringLiteral("cut off")} << true;
        QTest::newRow("refused, then cut off") << -1 << QStringList{QStringLiteral("refused"), QStringLiteral("cut off")} << true;
        QTest::newRow("refused for good") << -1 << QStringList{QStringLiteral("blocked")} << false;
        QTest::newRow("older file, tried once") << 1 << QStringList() << true;
        QTest::newRow("older file, tried once, then refused") << 1 << QStringList{QStringLiteral("refused")} << true;
        QTest::newRow("older file, never tried, then refused") << 0 << QStringList{QStringLiteral("refused")} << false;
    }

    void attemptsRememberWhetherTheyMayHaveReachedTheBackend()
    {
        // Queues one mutation, either in the current schema or in a version-6 file, plays the
        // listed attempts on it and asks mayHaveReachedBackend before and after a reopen. Once the
        // answer is true, a later refusal does not turn it back to false.
        QFETCH(int, attemptsInOlderFile);
        QFETCH(QStringList, attempts);
        QFETCH(bool, mayHaveReached);
        const QString uuid = QStringLiteral("m-1");
        // Zero is a valid count here, meaning an older file whose row was never tried; only -1
        // selects the current schema.
        if (attemptsInOlderFile >= 0) {
            QVERIFY(QDir().mkpath(m_dir));
            RawDb raw(dbPath());
            // Cuts the two added columns off to get the table as version 6 had it. The replacement
            // needs the exact ending of that statement: if the ending in ExpectedSchema changes,
            // the text no longer matches and the file would be created with the new columns, so
            // both must be edited together.
            raw.exec(QString(ExpectedSchema[2].statement).replace(QStringLiteral("\n, reached_backend INTEGER, idempotency_key TEXT)"), QStringLiteral("\n)")));
            raw.exec(QStringLiteral("INSERT INTO offline_mutation_queue (local_uuid, user_id, tenant_id, branch_id, http_method, "
                                    "request_path, resource_key, payload_json, status, attempt_count, last_error, created_at, updated_at) "
                                    "VALUES (?, 1, 3, 5, 'POST', '/ingredients', 'ingredients', NULL, ?, ?, ?, ?, ?)"),
                     {uuid, attemptsInOlderFile > 0 ? QStringLiteral("failed") : QStringLiteral("pending"), attemptsInOlderFile,
                      attemptsInOlderFile > 0 ? QVariant(QStringLiteral("No internet connection.")) : QVariant(QMetaType::fromType<QString>()),
                      QStringLiteral("2024-01-01T10:00:00.000Z"), QStringLiteral("2024-01-01T10:00:00.000Z")});
            raw.exec(QStringLiteral("PRAGMA user_version = 6"));
        } else {
            m_store->enqueueMutation(1, 3, 5, uuid, QStringLiteral("POST"), QStringLiteral("/ingredients"), QStringLiteral("ingredients"),
                                     std::nullopt);
        }
        for (const QString &attempt : std::as_const(attempts)) {
            // An attempt begins with this mark, as a real send does. If the store is closed right
            // after it, the row stays in syncing in the file, which is how "cut off" is produced.
            m_store->markSyncing(OfflineQueueKind::Mutations, uuid);
            if (attempt == u"refused") {
                m_store->markFailed(OfflineQueueKind::Mutations, uuid, QStringLiteral("No internet connection."),
                                    OfflineOrderStore::Attempt::SentNothing);
            } else if (attempt == u"after sending") {
                // The attempt argument is left out, and the expected result is that the request
                // may have arrived. Only an explicit SentNothing says that nothing left the
                // device.
                m_store->markFailed(OfflineQueueKind::Mutations, uuid, QStringLiteral("Request timed out. Please try again."));
            } else if (attempt == u"blocked") {
                m_store->markBlocked(OfflineQueueKind::Mutations, uuid, QStringLiteral("Refused"), OfflineOrderStore::Attempt::SentNothing);
            } else {
                m_store->close(); // the next read reopens the file and hands the row back
            }
        }
        const std::optional<OfflineQueuedMutation> row = m_store->getQueuedMutationByUuid(uuid);
        QVERIFY(row);
        QCOMPARE(mayHaveReachedBackend(*row), mayHaveReached);
        // Read back from the file as stored, not only from this session.
        m_store->close();
        // The store was closed just before, so this read opens the file again. For the older file
        // it also shows that the upgrade stored an answer that survives a second open.
        QCOMPARE(mayHaveReachedBackend(*m_store->getQueuedMutationByUuid(uuid)), mayHaveReached);
    }

    // An order may have been placed once a try of it may have reached the
    // backend: its first try failed after the request was written, or a replay
    // of it was started (however that ended). That stays for good, also across
    // a restart; a row of a file written before it was recorded counts every
    // attempt, and a replay it was making when that file was closed.
    void ordersRememberWhetherTheyMayHaveBeenPlaced_data()
    {
        QTest::addColumn<QString>("olderFileStatus"); // empty: queued on the current schema
        QTest::addColumn<int>("attemptsInOlderFile");
        QTest::addColumn<bool>("firstTryMayHaveReached");
        QTest::addColumn<QStringList>("replays");
        QTest::addColumn<bool>("placed");
        QTest::newRow("queued offline, never tried") << QString() << 0 << false << QStringList() << false;
        QTest::newRow("first try failed after sending") << QString() << 0 << true << QStringList() << true;
        QTest::newRow("replay under way") << QString() << 0 << false << QStringList{QStringLiteral("out")} << true;
        QTest::newRow("replay failed after sending") << QString() << 0 << false << QStringList{QStringLiteral("after sending")} << true;
        // Here orders differ from mutations: a replay refused before anything was sent still
        // counts as possibly placed, while the same refusal leaves a mutation at false. Starting a
        // replay is enough for an order.
        QTest::newRow("replay refused at the door") << QString() << 0 << false << QStringList{QStringLiteral("refused")} << true;
        QTest::newRow("replay cut off") << QString() << 0 << false << QStringList{QStringLiteral("cut off")} << true;
        QTest::newRow("older file, never tried") << QStringLiteral("pending") << 0 << false << QStringList() << false;
        QTest::newRow("older file, tried once") << QStringLiteral("failed") << 1 << false << QStringList() << true;
        // No attempt is counted on this row, yet it must count as placed. Its status in the old
        // file is the only sign that a send was under way, so the upgrade has to take it into
        // account before the open turns the row into a failed one.
        QTest::newRow("older file, being sent when it was closed") << QStringLiteral("syncing") << 0 << false << QStringList() << true;
        QTest::newRow("older file, never tried, then a replay") << QStringLiteral("pending") << 0 << false << QStringList{QStringLiteral("refused")} << true;
    }

    void ordersRememberWhetherTheyMayHaveBeenPlaced()
    {
        QFETCH(QString, olderFileStatus);
        QFETCH(int, attemptsInOlderFile);
        QFETCH(bool, firstTryMayHaveReached);
        QFETCH(QStringList, replays);
        QFETCH(bool, placed);
        const QString uuid = QStringLiteral("o-1");
        // An empty status selects a row queued through the store; then firstTryMayHaveReached is
        // handed to enqueueCreateOrder. For an older file that flag plays no part, because the row
        // is written by hand without the column.
        if (!olderFileStatus.isEmpty()) {
            QVERIFY(QDir().mkpath(m_dir));
            RawDb raw(dbPath());
            raw.exec(OrderQueueVersion8);
            raw.exec(QStringLiteral("INSERT INTO offline_order_queue (local_uuid, user_id, tenant_id, branch_id, payload_json, status, "
                                    "attempt_count, last_error, created_at, updated_at) VALUES (?, 1, 3, 5, ?, ?, ?, NULL, ?, ?)"),
                     {uuid, QString::fromUtf8(Json::write(sampleOrderPayload())), olderFileStatus, attemptsInOlderFile,
                      QStringLiteral("2024-01-01T10:00:00.000Z"), QStringLiteral("2024-01-01T10:00:00.000Z")});
            raw.exec(QStringLiteral("PRAGMA user_version = 8"));
        } else {
            m_store->enqueueCreateOrder(1, 3, 5, uuid, sampleOrderPayload(), firstTryMayHaveReached);
        }
        for (const QString &replay : std::as_const(replays)) {
            // The replay named "out" matches none of the branches below, so the row simply stays
            // in syncing when it is first read. The later close and reopen then hand it back, and
            // the answer must be the same in both states.
            m_store->markSyncing(OfflineQueueKind::Orders, uuid);
            if (replay == u"after sending")
                m_store->markFailed(OfflineQueueKind::Orders, uuid, QStringLiteral("Request timed out. Please try again."));
            else if (replay == u"refused")
                m_store->markFailed(OfflineQueueKind::Orders, uuid, QStringLiteral("No internet connection."),
                                    OfflineOrderStore::Attempt::SentNothing);
            else if (replay == u"cut off")
                m_store->close(); // the next read reopens the file and hands the row back
        }
        const std::optional<OfflineQueuedOrder> row = m_store->getQueuedOrderByUuid(uuid);
        QVERIFY(row);
        QCOMPARE(mayHaveBeenPlaced(*row), placed);
        // Read back from the file as stored, not only from this session.
        m_store->close();
        const std::optional<OfflineQueuedOrder> stored = m_store->getQueuedOrderByUuid(uuid);
        QVERIFY(stored);
        // Checks the stored value itself, not only what mayHaveBeenPlaced makes of it. After the
        // upgrade it must be a definite true or false, also for a row never tried, and not an
        // empty value.
        QCOMPARE(stored->mayHaveReached, std::optional<bool>(placed));
        QCOMPARE(mayHaveBeenPlaced(*stored), placed);
        QCOMPARE(stored->payload, sampleOrderPayload());
    }

    // --- times ----------------------------------------------------------------

    void timesAreWrittenAsUtcMillisecondsAndReadAsLocal()
    {
        // A clock in another zone still writes the UTC instant.
        m_clock = QDateTime(QDate(2025, 3, 1), QTime(10, 15, 2, 5), Qt::OffsetFromUTC, 3600);
        // The clock reads 10:15:02.005 one hour ahead of UTC, so the stored text must be
        // 09:15:02.005Z. The comparison with m_clock still holds although the row's time is local,
        // because QDateTime compares instants rather than their representation.
        m_store->enqueueCreateOrder(1, 3, 5, QStringLiteral("o-1"), sampleOrderPayload());
        const auto row = m_store->getQueuedOrderByUuid(QStringLiteral("o-1"));
        QVERIFY(row);
        QCOMPARE(row->updatedAtText, QStringLiteral("2025-03-01T09:15:02.005Z"));
        QCOMPARE(row->createdAt, m_clock);
        QCOMPARE(row->createdAt.timeSpec(), Qt::LocalTime);
        QCOMPARE(row->updatedAt.timeSpec(), Qt::LocalTime);
        m_store->close();

        // Texts with a microsecond fraction (written by other clients of the
        // same file format) read back to the millisecond.
        {
            RawDb raw(dbPath());
            // Six fraction digits are more than QDateTime can hold. The value .123456 is expected
            // to read as 123 milliseconds instead of making the row invalid.
            raw.exec(QStringLiteral("UPDATE offline_order_queue SET created_at = ?"),
                     {QStringLiteral("2025-03-01T09:15:02.123456Z")});
        }
        const auto reread = m_store->getQueuedOrderByUuid(QStringLiteral("o-1"));
        QCOMPARE(reread->createdAt, QDateTime(QDate(2025, 3, 1), QTime(9, 15, 2, 123), Qt::UTC));
    }

    // --- queues ---------------------------------------------------------------

    void queuedOrderRoundTrips()
    {
        // Follows one order from queueing to deletion and checks every field on the way, by
        // pending list, by uuid and by row id. A uuid that is not there gives an empty result and
        // not an error.
        const JsonMap payload = sampleOrderPayload();
        m_store->enqueueCreateOrder(11, 3, 5, QStringLiteral("o-1"), payload);
        const auto rows = m_store->getPendingOrders(11);
        QCOMPARE(rows.size(), 1);
        const OfflineQueuedOrder &row = rows.first();
        QVERIFY(row.id);
        QCOMPARE(row.localUuid, QStringLiteral("o-1"));
        QCOMPARE(row.userId, 11);
        QCOMPARE(row.tenantId, 3);
        QCOMPARE(row.branchId, 5);
        QCOMPARE(row.payload, payload);
        // Key order and integer-versus-fraction survive the round trip.
        QCOMPARE(Json::write(row.payload), Json::write(payload));
        QCOMPARE(row.status, QStringLiteral("pending"));
        QCOMPARE(row.attemptCount, std::optional<int>(0));
        QCOMPARE(row.lastError, std::nullopt);
        QCOMPARE(row.createdAt, m_clock);
        QCOMPARE(row.updatedAt, m_clock);

        // The row id is assigned by the database and is optional in the struct, hence the check
        // above before it is used here.
        const auto byId = m_store->getQueuedOrderById(*row.id);
        QVERIFY(byId);
        QCOMPARE(byId->localUuid, QStringLiteral("o-1"));
        QCOMPARE(m_store->getQueuedOrderByUuid(QStringLiteral("nope")), std::nullopt);

        m_store->deleteQueued(OfflineQueueKind::Orders, QStringLiteral("o-1"));
        QCOMPARE(m_store->getQueuedOrderByUuid(QStringLiteral("o-1")), std::nullopt);
    }

    // The index the replay asks instead of reading every queued row again.
    void rowsNamingAnIdFollowEveryWrite()
    {
        // Joins the three kinds of row that can name an id and sorts them, so the comparisons do
        // not depend on the order in which the store lists them.
        auto sortedNames = [&](qint64 id) {
            const OfflineOrderStore::RowsNaming naming = m_store->rowsNaming(id);
            QStringList all = naming.orderUuids + naming.mutationUuids + naming.localOrderUuids;
            all.sort();
            return all;
        };
        // Rows written before the first question are found by the first scan.
        m_store->enqueueCreateOrder(11, 3, 5, QStringLiteral("o-1"), smallPayload(QStringLiteral("table_id"), -7));
        // The first question makes the store look through rows that are already there. From here
        // on each write has to update the answer itself, and the following steps test that for one
        // kind of write after another.
        QCOMPARE(sortedNames(-7), QStringList{QStringLiteral("o-1")});

        // Later writes keep it current: inserts, rewrites, deletes, local copies.
        m_store->enqueueMutation(11, 3, 5, QStringLiteral("m-1"), QStringLiteral("PUT"), QStringLiteral("/tables/-7"),
                                 QStringLiteral("tables"), std::nullopt);
        m_store->enqueueMutation(11, 3, 5, QStringLiteral("m-2"), QStringLiteral("POST"), QStringLiteral("/orders"),
                                 QStringLiteral("orders"), smallPayload(QStringLiteral("_offline_local_order_uuid"), QStringLiteral("ov")));
        // The id appears here as the text "-7" and not as a number, and in m-1 it appears only in
        // the request path. Both must be found, as replacing a temporary id has to reach every
        // place that mentions it. The row m-2 names a uuid instead, so it is found by
        // mutationsNamingOverlay and not by the id.
        m_store->upsertLocalOrder(11, 3, 5, 900'000'001, QStringLiteral("l-1"), QStringLiteral("{\"table_id\":\"-7\"}"));
        QCOMPARE(sortedNames(-7), (QStringList{QStringLiteral("l-1"), QStringLiteral("m-1"), QStringLiteral("o-1")}));
        QCOMPARE(m_store->mutationsNamingOverlay(QStringLiteral("ov")), QStringList{QStringLiteral("m-2")});

        // Removes each of the three mentions in a different way: a new path with the body left
        // alone, a new payload, and a delete. The replacement id 12 is not one the index keeps, so
        // the order then names no id at all.
        m_store->updateQueuedMutation(QStringLiteral("m-1"), QStringLiteral("/tables/12"), std::nullopt);
        m_store->updateQueuedPayload(OfflineQueueKind::Orders, QStringLiteral("o-1"), smallPayload(QStringLiteral("table_id"), 12));
        m_store->deleteLocalOrderByUuid(QStringLiteral("l-1"));
        QCOMPARE(sortedNames(-7), QStringList{});
        QCOMPARE(m_store->idsNamedBy(OfflineQueueKind::Orders, QStringLiteral("o-1")), QSet<qint64>{});

        // A rolled back write leaves no trace in the answers.
        {
            // The transaction ends without commit and is rolled back. An index updated during the
            // write has to forget -8, and it must also still take in the later rewrite to -9,
            // which the last comparison checks.
            OfflineStoreTransaction transaction(*m_store);
            m_store->updateQueuedPayload(OfflineQueueKind::Orders, QStringLiteral("o-1"), smallPayload(QStringLiteral("table_id"), -8));
        }
        QCOMPARE(sortedNames(-8), QStringList{});
        m_store->updateQueuedPayload(OfflineQueueKind::Orders, QStringLiteral("o-1"), smallPayload(QStringLiteral("table_id"), -9));
        QCOMPARE(sortedNames(-9), QStringList{QStringLiteral("o-1")});

        // A server id is of no indexed kind: the caller looks at every row.
        QVERIFY(m_store->rowsNaming(42).everyRow);
    }

    // The syncing mark skips the wait for the disk, yet stays in order with
    // the commits after it and is read back at once.
    void syncingMarkIsVisibleAndFullSyncStays()
    {
        m_store->enqueueMutation(11, 3, 5, QStringLiteral("m-1"), QStringLiteral("PUT"), QStringLiteral("/tables/1"),
                                 QStringLiteral("tables"), std::nullopt);
        m_store->markSyncing(OfflineQueueKind::Mutations, QStringLiteral("m-1"));
        QCOMPARE(m_store->getQueuedMutationByUuid(QStringLiteral("m-1"))->status, QStringLiteral("syncing"));
        // The synchronous setting belongs to a connection, so it is asked on the store's own and
        // not through RawDb. It has to be back at its full level after the mark, or later commits
        // would skip the disk wait too.
        QSqlQuery pragma(m_store->database());
        QVERIFY(pragma.exec(QStringLiteral("PRAGMA synchronous")));
        QVERIFY(pragma.next());
        QCOMPARE(pragma.value(0).toInt(), 2); // FULL for every other write
    }

    // The methods are given in mixed case on purpose; the store keeps them in capitals. The second
    // row leaves out the body, which has to come back as absent and not as an empty object.
    void queuedMutationRoundTrips_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("withPayload");
        QTest::addColumn<QString>("storedMethod");
        QTest::newRow("lower-case put with body") << "put" << true << "PUT";
        QTest::newRow("delete without body") << "Delete" << false << "DELETE";
    }

    void queuedMutationRoundTrips()
    {
        QFETCH(QString, method);
        QFETCH(bool, withPayload);
        QFETCH(QString, storedMethod);
        // Branch 0 is used in this test to show that zero is stored like any other branch number
        // and is not taken for a missing value.
        const JsonMap payload = smallPayload(QStringLiteral("_offline_temp_id"), -4);
        m_store->enqueueMutation(11, 3, 0, QStringLiteral("m-1"), method, QStringLiteral("/products/-4"),
                                 QStringLiteral("products"), withPayload ? std::optional(payload) : std::nullopt);
        const auto row = m_store->getQueuedMutationByUuid(QStringLiteral("m-1"));
        QVERIFY(row);
        QVERIFY(row->id);
        QCOMPARE(row->userId, 11);
        QCOMPARE(row->tenantId, 3);
        QCOMPARE(row->branchId, 0);
        QCOMPARE(row->httpMethod, storedMethod);
        QCOMPARE(row->requestPath, QStringLiteral("/products/-4"));
        QCOMPARE(row->resourceKey, QStringLiteral("products"));
        QCOMPARE(row->payload.has_value(), withPayload);
        if (withPayload)
            QCOMPARE(*row->payload, payload);
        QCOMPARE(row->status, QStringLiteral("pending"));
        QCOMPARE(row->attemptCount, std::optional<int>(0));
        QCOMPARE(row->lastError, std::nullopt);
        QCOMPARE(row->createdAt, m_clock);
        QCOMPARE(row->updatedAt, m_clock);

        const auto byId = m_store->getQueuedMutationById(*row->id);
        QVERIFY(byId);
        QCOMPARE(byId->localUuid, QStringLiteral("m-1"));

        m_store->close();
        {
            // Looks at the column itself: a mutation without a body has to store SQL NULL there.
            // The text "null" would not be the same thing, and reading through the store alone
            // might hide the difference.
            RawDb raw(dbPath());
            const QVariant stored = raw.scalar(QStringLiteral("SELECT payload_json FROM offline_mutation_queue"));
            QCOMPARE(stored.isNull(), !withPayload);
        }
        m_store->deleteQueued(OfflineQueueKind::Mutations, QStringLiteral("m-1"));
        QCOMPARE(m_store->getQueuedMutationByUuid(QStringLiteral("m-1")), std::nullopt);
    }

    void duplicateLocalUuidIsRefused_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::newRow("orders") << "orders";
        QTest::newRow("mutations") << "mutations";
    }

    void duplicateLocalUuidIsRefused()
    {
        QFETCH(QString, queue);
        // The second row differs in user, branch and payload, so the uuid alone causes the
        // conflict: it is unique across the whole queue, not per user.
        enqueue(queue, QStringLiteral("dup"), 1, 5, smallPayload(QStringLiteral("first"), 1));
        try {
            enqueue(queue, QStringLiteral("dup"), 2, 6, smallPayload(QStringLiteral("second"), 2));
            QFAIL("a second row with the same local uuid was accepted");
        } catch (const OfflineStoreError &e) {
            QVERIFY(e.isConstraintViolation());
            QCOMPARE(e.kind(), OfflineStoreError::Kind::Statement);
            // The word comes from SQLite's own message, so this shows that the database's reason
            // is passed on to the caller instead of a general text.
            QVERIFY2(e.message().contains(QLatin1String("UNIQUE")), qPrintable(e.message()));
        }
        const auto state = queueState(queue, QStringLiteral("dup"));
        QVERIFY(state);
        // The first payload must survive, so the refusal may neither replace nor merge the row,
        // and the second user's queue stays empty.
        QCOMPARE(state->payloadText, QStringLiteral("{\"first\":1}"));
        QCOMPARE(pendingUuids(queue, 2), QStringList());
        // The store keeps working after the refused statement.
        enqueue(queue, QStringLiteral("next"), 1, 5);
        QCOMPARE(pendingUuids(queue, 1), QStringList({QStringLiteral("dup"), QStringLiteral("next")}));
    }

    void markingMovesTheRowThroughItsStatuses_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("expectedAttempts");
        QTest::addColumn<QString>("expectedError");
        // Marking as syncing keeps the count at 1 and the error "first", because only the end of
        // an attempt counts. Failing or blocking raises the count to 2 and replaces the error.
        for (const char *queue : {"orders", "mutations"}) {
            // Every row first failed once with "first".
            QTest::addRow("%s syncing", queue) << queue << "syncing" << 1 << "first";
            QTest::addRow("%s failed", queue) << queue << "failed" << 2 << "HTTP 500";
            QTest::addRow("%s blocked", queue) << queue << "blocked" << 2 << "HTTP 422";
        }
    }

    void markingMovesTheRowThroughItsStatuses()
    {
        QFETCH(QString, queue);
        QFETCH(QString, action);
        QFETCH(int, expectedAttempts);
        QFETCH(QString, expectedError);
        enqueue(queue, QStringLiteral("q-1"), 1, 5);
        enqueue(queue, QStringLiteral("q-other"), 1, 5);
        // Gives the row a history first. Starting from a count of 0 and no error, it would not
        // show whether syncing clears them or leaves them.
        mark(queue, QStringLiteral("failed"), QStringLiteral("q-1"), QStringLiteral("first"));
        advance(1500);
        mark(queue, action, QStringLiteral("q-1"), expectedError);

        const auto state = queueState(queue, QStringLiteral("q-1"));
        QVERIFY(state);
        QCOMPARE(state->status, action);
        QCOMPARE(state->attemptCount, std::optional<int>(expectedAttempts));
        QCOMPARE(state->lastError, std::optional<QString>(expectedError));
        QCOMPARE(state->updatedAt, m_clock);
        // A second row in the same queue shows that the mark is limited to the given uuid.
        const auto other = queueState(queue, QStringLiteral("q-other"));
        QCOMPARE(other->status, QStringLiteral("pending"));
        QCOMPARE(other->attemptCount, std::optional<int>(0));
    }

    void payloadRewriteKeepsStatusAndAttempts_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::newRow("updateQueuedOrderPayload") << "orders";
        QTest::newRow("updateQueuedOrderProgress") << "orders";
        QTest::newRow("updateQueuedMutationPayload") << "mutations";
    }

    void payloadRewriteKeepsStatusAndAttempts()
    {
        // The row is failed before its payload is replaced, so a rewrite that reset it to pending
        // or cleared its error would be seen. The fraction 2.5 is checked in the written text.
        // Only the payload and the updated time may change.
        QFETCH(QString, queue);
        enqueue(queue, QStringLiteral("q-1"), 1, 5);
        mark(queue, QStringLiteral("failed"), QStringLiteral("q-1"), QStringLiteral("offline"));
        advance(10);
        const JsonMap rewritten = smallPayload(QStringLiteral("rewritten"), 2.5);
        m_store->updateQueuedPayload(kindOf(queue), QStringLiteral("q-1"), rewritten);
        const auto state = queueState(queue, QStringLiteral("q-1"));
        QCOMPARE(state->payloadText, QStringLiteral("{\"rewritten\":2.5}"));
        QCOMPARE(state->status, QStringLiteral("failed"));
        QCOMPARE(state->attemptCount, std::optional<int>(1));
        QCOMPARE(state->lastError, std::optional<QString>(QStringLiteral("offline")));
        QCOMPARE(state->updatedAt, m_clock);
    }

    void updateQueuedMutationRewritesWhatIsGiven_data()
    {
        QTest::addColumn<bool>("newPath");
        QTest::addColumn<bool>("newPayload");
        QTest::newRow("neither") << false << false;
        QTest::newRow("path") << true << false;
        QTest::newRow("payload") << false << true;
        QTest::newRow("both") << true << true;
    }

    void updateQueuedMutationRewritesWhatIsGiven()
    {
        // The path and the payload can be replaced independently; an empty optional means "leave
        // as it is" and not "clear". Even with neither given the updated time moves to the current
        // clock, while the creation time stays 25 ms behind it.
        QFETCH(bool, newPath);
        QFETCH(bool, newPayload);
        const JsonMap original = smallPayload(QStringLiteral("category_id"), -3);
        const JsonMap replaced = smallPayload(QStringLiteral("category_id"), 41);
        m_store->enqueueMutation(1, 3, 5, QStringLiteral("m-1"), QStringLiteral("PUT"), QStringLiteral("/products/-7"),
                                 QStringLiteral("products"), original);
        advance(25);
        m_store->updateQueuedMutation(QStringLiteral("m-1"),
                                      newPath ? std::optional(QStringLiteral("/products/88")) : std::nullopt,
                                      newPayload ? std::optional(replaced) : std::nullopt);
        const auto row = m_store->getQueuedMutationByUuid(QStringLiteral("m-1"));
        QCOMPARE(row->requestPath, newPath ? QStringLiteral("/products/88") : QStringLiteral("/products/-7"));
        QCOMPARE(*row->payload, newPayload ? replaced : original);
        QCOMPARE(row->updatedAt, m_clock);
        QCOMPARE(row->createdAt, m_clock.addMSecs(-25));
        QCOMPARE(row->status, QStringLiteral("pending"));
        QCOMPARE(row->httpMethod, QStringLiteral("PUT"));
    }

    // A row may be gone by the time a change to it arrives, so changes by a uuid that does not
    // exist have to pass without an error and without touching other rows.
    void changesToAMissingRowDoNothing()
    {
        enqueue(QStringLiteral("orders"), QStringLiteral("o-1"), 1, 5);
        enqueue(QStringLiteral("mutations"), QStringLiteral("m-1"), 1, 5);
        m_store->upsertLocalOrder(1, 3, 5, 900000001, QStringLiteral("l-1"), QStringLiteral("{}"));
        const QString missing = QStringLiteral("missing");
        const QDateTime orderQueued = queueState(QStringLiteral("orders"), QStringLiteral("o-1"))->updatedAt;
        const QDateTime mutationQueued = queueState(QStringLiteral("mutations"), QStringLiteral("m-1"))->updatedAt;
        // Moves the clock after noting the times, so a statement that wrongly matched another row
        // would change its updated time and be noticed. The counts afterwards rule out both a
        // wrongly deleted and a newly created row.
        advance(1000);
        m_store->updateQueuedPayload(OfflineQueueKind::Orders, missing, JsonMap());
        m_store->markSyncing(OfflineQueueKind::Orders, missing);
        m_store->markFailed(OfflineQueueKind::Orders, missing, QStringLiteral("x"));
        m_store->markBlocked(OfflineQueueKind::Orders, missing, QStringLiteral("x"));
        m_store->deleteQueued(OfflineQueueKind::Orders, missing);
        m_store->updateQueuedPayload(OfflineQueueKind::Mutations, missing, JsonMap());
        m_store->updateQueuedMutation(missing, QStringLiteral("/x"), JsonMap());
        m_store->markSyncing(OfflineQueueKind::Mutations, missing);
        m_store->markFailed(OfflineQueueKind::Mutations, missing, QStringLiteral("x"));
        m_store->markBlocked(OfflineQueueKind::Mutations, missing, QStringLiteral("x"));
        m_store->deleteQueued(OfflineQueueKind::Mutations, missing);
        m_store->deleteLocalOrderByUuid(missing);
        QCOMPARE(queueState(QStringLiteral("orders"), QStringLiteral("o-1"))->updatedAt, orderQueued);
        QCOMPARE(queueState(QStringLiteral("mutations"), QStringLiteral("m-1"))->updatedAt, mutationQueued);
        QVERIFY(m_store->getLocalOrderById(900000001));
        QCOMPARE(m_store->countQueued(OfflineQueueKind::Orders, 1), 1);
        QCOMPARE(m_store->countQueued(OfflineQueueKind::Mutations, 1), 1);
    }

    void pendingRowsComeInQueueOrder_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::newRow("orders") << "orders";
        QTest::newRow("mutations") << "mutations";
    }

    void pendingRowsComeInQueueOrder()
    {
        // Adds rows while the clock jumps, then sets statuses. User 1 must get the pending and
        // failed rows in the order they were added and from every branch; the blocked and the
        // syncing row are left out.
        QFETCH(QString, queue);
        // The clock is set back between rows (and the second row's time text,
        // compared as text, sorts before the first's): the queue order is still
        // the order in which rows were added.
        enqueue(queue, QStringLiteral("first"), 1, 5);
        m_clock = m_clock.addSecs(-3600);
        enqueue(queue, QStringLiteral("second-failed"), 1, 5);
        enqueue(queue, QStringLiteral("blocked"), 1, 5);
        m_clock = m_clock.addSecs(-86400);
        enqueue(queue, QStringLiteral("other-branch"), 1, 6);
        enqueue(queue, QStringLiteral("other-user"), 2, 5);
        enqueue(queue, QStringLiteral("syncing"), 1, 5);
        m_clock = m_clock.addSecs(7200);
        enqueue(queue, QStringLiteral("last"), 1, 5);
        mark(queue, QStringLiteral("failed"), QStringLiteral("second-failed"), QStringLiteral("e"));
        mark(queue, QStringLiteral("blocked"), QStringLiteral("blocked"), QStringLiteral("e"));
        mark(queue, QStringLiteral("syncing"), QStringLiteral("syncing"));

        QCOMPARE(pendingUuids(queue, 1), QStringList({QStringLiteral("first"), QStringLiteral("second-failed"),
                                                      QStringLiteral("other-branch"), QStringLiteral("last")}));
        QCOMPARE(pendingUuids(queue, 2), QStringList({QStringLiteral("other-user")}));
    }

    // The two queues' rows are replayed by the time they were queued: that
    // time rises with every row of either queue, also when the clock was set
    // back or has not moved on since the row before.
    void queuedTimesRiseAcrossBothQueues()
    {
        // The clock goes back an hour after the first row and then stands still for three rows, so
        // plain clock times would sort them wrongly or equally. The rows alternate between the
        // queues because the rule has to hold across both tables.
        enqueue(u"mutations"_s, u"price changed"_s, 1, 5);
        m_clock = m_clock.addSecs(-3600);
        enqueue(u"orders"_s, u"order placed"_s, 1, 5);
        enqueue(u"mutations"_s, u"tax raised"_s, 1, 5);
        enqueue(u"orders"_s, u"second order"_s, 1, 5);
        m_clock = m_clock.addSecs(7200);
        enqueue(u"mutations"_s, u"zone repriced"_s, 1, 5);

        // The map sorts by the time text, so its values come out in replay order. Two rows with
        // the same time would overwrite each other and leave fewer than five entries, which makes
        // this a check for distinct times too.
        QMap<QString, QString> byTime;
        for (const OfflineQueueKind queue : {OfflineQueueKind::Orders, OfflineQueueKind::Mutations}) {
            for (const OfflineOrderStore::PendingRow &row : m_store->getPendingRows(queue, 1))
                byTime.insert(row.queuedAt, row.localUuid);
        }
        QCOMPARE(byTime.values(), QStringList({u"price changed"_s, u"order placed"_s, u"tax raised"_s, u"second order"_s, u"zone repriced"_s}));
        // A row queued later by the clock keeps the clock's time.
        QCOMPARE(byTime.lastKey(), DateTimeUtils::toUtcIso(m_clock));
    }

    void activeMutationsIncludeBlockedRows()
    {
        // The four rows end up blocked, failed, syncing and pending in that order. Only c, which
        // is being sent, is left out; the pending list would leave out the blocked one as well.
        for (const char *uuid : {"a", "b", "c", "d"})
            enqueue(QStringLiteral("mutations"), QString::fromLatin1(uuid), 1, 5);
        enqueue(QStringLiteral("mutations"), QStringLiteral("other-user"), 2, 5);
        m_store->markBlocked(OfflineQueueKind::Mutations, QStringLiteral("a"), QStringLiteral("HTTP 422"));
        m_store->markFailed(OfflineQueueKind::Mutations, QStringLiteral("b"), QStringLiteral("HTTP 503"));
        m_store->markSyncing(OfflineQueueKind::Mutations, QStringLiteral("c"));
        QStringList active;
        for (const auto &row : m_store->getActiveMutations(1))
            active << row.localUuid;
        QCOMPARE(active, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")}));
    }

    void countsIncludeEveryStatus()
    {
        // For user 1, branch 5 holds three rows and branch 6 one, so the count without a branch is
        // 4. Status plays no part in a count, unlike in the pending list. Branch 7 and user 3 have
        // no rows and give 0 rather than an error.
        for (const QString &queue : {QStringLiteral("orders"), QStringLiteral("mutations")}) {
            enqueue(queue, queue + QStringLiteral("-pending"), 1, 5);
            enqueue(queue, queue + QStringLiteral("-syncing"), 1, 5);
            enqueue(queue, queue + QStringLiteral("-blocked"), 1, 5);
            enqueue(queue, queue + QStringLiteral("-failed-elsewhere"), 1, 6);
            enqueue(queue, queue + QStringLiteral("-other-user"), 2, 5);
            mark(queue, QStringLiteral("syncing"), queue + QStringLiteral("-syncing"));
            mark(queue, QStringLiteral("blocked"), queue + QStringLiteral("-blocked"), QStringLiteral("no"));
            mark(queue, QStringLiteral("failed"), queue + QStringLiteral("-failed-elsewhere"), QStringLiteral("no"));
        }
        QCOMPARE(m_store->countQueued(OfflineQueueKind::Orders, 1, 5), 3);
        QCOMPARE(m_store->countQueued(OfflineQueueKind::Orders, 1, 6), 1);
        QCOMPARE(m_store->countQueued(OfflineQueueKind::Orders, 1, 7), 0);
        QCOMPARE(m_store->countQueued(OfflineQueueKind::Orders, 1), 4);
        QCOMPARE(m_store->countQueued(OfflineQueueKind::Orders, 2), 1);
        QCOMPARE(m_store->countQueued(OfflineQueueKind::Mutations, 1), 4);
        QCOMPARE(m_store->countQueued(OfflineQueueKind::Mutations, 3), 0);
    }

    // The sync engine deletes a replayed row only if nobody changed it while it
    // was being sent; otherwise the change goes out with the next run.
    void conditionalDeleteKeepsARowChangedAfterItWasRead_data()
    {
        // Each row names one change made between the reading and the deleting of a row. The time
        // alone cannot reveal most of them, because the clock stands still, so the store has to
        // compare more than the updated time.
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("deleted");
        for (const char *queue : {"orders", "mutations"}) {
            QTest::addRow("%s unchanged", queue) << queue << "none" << true;
            // The clock does not move: updated_at is identical, the rest is not.
            QTest::addRow("%s payload rewritten in the same millisecond", queue) << queue << "payload" << false;
            QTest::addRow("%s marked failed in the same millisecond", queue) << queue << "failed" << false;
            QTest::addRow("%s same payload written later", queue) << queue << "touched later" << false;
            QTest::addRow("%s deleted and queued again", queue) << queue << "requeued" << false;
        }
        QTest::newRow("mutations path rewritten in the same millisecond") << "mutations" << "path" << false;
        QTest::newRow("mutations unchanged, without body") << "mutations" << "no body" << true;
    }

    void conditionalDeleteKeepsARowChangedAfterItWasRead()
    {
        // Reads the row as it was sent, makes the change, then asks for the delete with the row
        // read earlier. It must return true and remove the row only when nothing changed;
        // otherwise it returns false and the row stays.
        QFETCH(QString, queue);
        QFETCH(QString, change);
        QFETCH(bool, deleted);
        const bool orders = queue == QLatin1String("orders");
        const QString uuid = QStringLiteral("q-1");
        const JsonMap payload = smallPayload(QStringLiteral("n"), 1);
        if (change == QLatin1String("no body"))
            m_store->enqueueMutation(1, 3, 5, uuid, QStringLiteral("DELETE"), QStringLiteral("/p/1"),
                                     QStringLiteral("p"), std::nullopt);
        else
            enqueue(queue, uuid, 1, 5, payload);
        mark(queue, QStringLiteral("syncing"), uuid);

        // The engine re-reads the row after marking it and sends it; meanwhile
        // the screens may change it.
        const auto order = orders ? m_store->getQueuedOrderByUuid(uuid) : std::nullopt;
        const auto mutation = orders ? std::nullopt : m_store->getQueuedMutationByUuid(uuid);
        QVERIFY(order || mutation);

        if (change == QLatin1String("payload")) {
            orders ? m_store->updateQueuedPayload(OfflineQueueKind::Orders, uuid, smallPayload(QStringLiteral("n"), 2))
                   : m_store->updateQueuedPayload(OfflineQueueKind::Mutations, uuid, smallPayload(QStringLiteral("n"), 2));
        } else if (change == QLatin1String("failed")) {
            mark(queue, QStringLiteral("failed"), uuid, QStringLiteral("x"));
        } else if (change == QLatin1String("touched later")) {
            // Here the content is the same as before and only the updated time differs, by one
            // millisecond. That too counts as a change, since someone wrote the row after it was
            // read.
            advance(1);
            orders ? m_store->updateQueuedPayload(OfflineQueueKind::Orders, uuid, payload)
                   : m_store->updateQueuedPayload(OfflineQueueKind::Mutations, uuid, payload);
        } else if (change == QLatin1String("requeued")) {
            // The new row has the same uuid, payload and status as the one that was read.
            // AUTOINCREMENT does not give out a deleted row's id again, so the row read earlier
            // can still be told from its successor.
            orders ? m_store->deleteQueued(OfflineQueueKind::Orders, uuid) : m_store->deleteQueued(OfflineQueueKind::Mutations, uuid);
            enqueue(queue, uuid, 1, 5, payload);
            mark(queue, QStringLiteral("syncing"), uuid);
        } else if (change == QLatin1String("path")) {
            m_store->updateQueuedMutation(uuid, QStringLiteral("/products/9"), std::nullopt);
        }

        const bool result = orders ? m_store->deleteQueuedIfUnchanged(*order)
                                   : m_store->deleteQueuedIfUnchanged(*mutation);
        QCOMPARE(result, deleted);
        QCOMPARE(queueState(queue, uuid).has_value(), !deleted);

        // Reading the row afresh and deleting with that copy succeeds, so a refusal comes from the
        // outdated copy and does not leave the row stuck in the queue.
        if (!deleted) {
            // Read again, the row is deleted.
            const bool second = orders ? m_store->deleteQueuedIfUnchanged(*m_store->getQueuedOrderByUuid(uuid))
                                       : m_store->deleteQueuedIfUnchanged(
                                           *m_store->getQueuedMutationByUuid(uuid));
            QVERIFY(second);
            QCOMPARE(queueState(queue, uuid), std::nullopt);
        }
    }

    // --- resource cache ------------------------------------------------------

    // A large copy is written on a worker: reads see it at once, the file has
    // it once the write completed, and a later write of the row is never
    // overwritten by an earlier one still under way.
    void backgroundResourceWriteIsReadAtOnceAndLaterWritesWin()
    {
        // About 300,000 characters, so the write takes a while. The read on the line after the
        // call comes before the task is awaited and so must be answered without waiting for the
        // file.
        const QString big = QString(300 * 1024, QLatin1Char('m'));
        QCoro::Task<> first = m_store->cacheBranchResourceInBackground(1, 3, 5, QStringLiteral("menu_items:0"), big);
        QCOMPARE(m_store->getCachedBranchResource(1, 5, QStringLiteral("menu_items:0"))->payloadJson, big);
        TestSupport::await(std::move(first));
        {
            RawDb raw(dbPath());
            QCOMPARE(raw.scalar(QStringLiteral("SELECT payload_json FROM offline_branch_resource_cache WHERE resource_key = ?"),
                                {QStringLiteral("menu_items:0")})
                         .toString(),
                     big);
        }

        // Background then immediate, then background then background: the last
        // started wins in memory and in the file.
        QCoro::Task<> stale = m_store->cacheBranchResourceInBackground(1, 3, 5, QStringLiteral("menu_items:0"), QStringLiteral("[1]"));
        // The immediate write starts while the older background one may still be running. Awaiting
        // the older one afterwards gives it the chance to overwrite "[2]" with "[1]", which must
        // not happen.
        m_store->cacheBranchResource(1, 3, 5, QStringLiteral("menu_items:0"), QStringLiteral("[2]"));
        QCOMPARE(m_store->getCachedBranchResource(1, 5, QStringLiteral("menu_items:0"))->payloadJson, QStringLiteral("[2]"));
        TestSupport::await(std::move(stale));
        QCOMPARE(m_store->getCachedBranchResource(1, 5, QStringLiteral("menu_items:0"))->payloadJson, QStringLiteral("[2]"));
        QCoro::Task<> older = m_store->cacheBranchResourceInBackground(1, 3, 5, QStringLiteral("menu_items:0"), QStringLiteral("[3]"));
        QCoro::Task<> newer = m_store->cacheBranchResourceInBackground(1, 3, 5, QStringLiteral("menu_items:0"), QStringLiteral("[4]"));
        TestSupport::await(std::move(older));
        TestSupport::await(std::move(newer));
        // The worker's connection is closed by the worker, not by this thread.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("does not belong to the calling thread")));
        // Closing drops what the store holds in memory for this session, so the next read shows
        // which of the two background writes the file ended up with.
        m_store->close();
        QCOMPARE(m_store->getCachedBranchResource(1, 5, QStringLiteral("menu_items:0"))->payloadJson, QStringLiteral("[4]"));
    }

    // This thread writes cache rows inside transactions of its own (an order
    // page with the detail of each order) while a background write waits for
    // the file's write lock: the wait must not stop this thread, and once the
    // transaction ends the background row is written too.
    void backgroundWriteWaitingForTheLockLetsThisThreadGoOn()
    {
        // Signals from the worker to this thread that the background write has arrived at the
        // point of asking for the lock. Without it the test could commit before the worker got
        // there and would prove nothing.
        QSemaphore atTheLock;
        m_store->setBeforeBackgroundWriteLockForTests([&atTheLock](QSqlDatabase &) { atTheLock.release(); });
        const QString big = QString(300 * 1024, QLatin1Char('m'));
        {
            OfflineStoreTransaction transaction(*m_store);
            QCoro::Task<> background = m_store->cacheBranchResourceInBackground(1, 3, 5, QStringLiteral("menu_items:0"), big);
            // Waits up to five seconds for the signal and fails after that, so a worker that never
            // starts does not hang the test.
            QVERIFY(atTheLock.tryAcquire(1, 5000));
            // This write happens inside the open transaction while the worker wants the same lock.
            // If both shared a mutex held during the wait, this line would block and neither side
            // could go on.
            m_store->cacheBranchResource(1, 3, 5, QStringLiteral("order_history_page:1"), QStringLiteral("[1]"));
            // The commit has to come before the await: the worker is waiting for the lock this
            // transaction holds, and awaiting it first would wait for something only this thread
            // can release.
            transaction.commit();
            TestSupport::await(std::move(background));
        }
        RawDb raw(dbPath());
        const QString stored = QStringLiteral("SELECT payload_json FROM offline_branch_resource_cache WHERE resource_key = ?");
        QCOMPARE(raw.scalar(stored, {QStringLiteral("menu_items:0")}).toString(), big);
        QCOMPARE(raw.scalar(stored, {QStringLiteral("order_history_page:1")}).toString(), QStringLiteral("[1]"));
    }

    // A background write whose lock never came (another program held the file
    // past the busy timeout, here none) stored nothing and must say so.
    void backgroundWriteRefusedTheLockFails()
    {
        // Creates the file and its schema first, so the background write below needs the lock for
        // its own row only and the other connection finds a database to lock.
        m_store->cacheBranchResource(1, 3, 5, QStringLiteral("menu_items:0"), QStringLiteral("[0]"));
        // Runs with the worker's connection just before it asks for the lock and switches off the
        // waiting time there, so the refusal comes at once instead of after the normal timeout.
        m_store->setBeforeBackgroundWriteLockForTests([](QSqlDatabase &db) { QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=0")); });
        RawDb holder(dbPath());
        // Takes the write lock at once rather than at the first write, and keeps it because the
        // transaction stays open on this connection after the call returns. It is rolled back at
        // the end so that nothing remains locked.
        holder.rows(QStringLiteral("BEGIN IMMEDIATE"));
        QVERIFY_THROWS_EXCEPTION(OfflineStoreError,
                                 TestSupport::await(m_store->cacheBranchResourceInBackground(1, 3, 5, QStringLiteral("menu_items:0"), QStringLiteral("[1]"))));
        holder.rows(QStringLiteral("ROLLBACK"));
    }

    // A list is kept whole or, once large, element by element; every edit
    // answers the same text in either form, now and after the file is opened
    // again.
    void listEditsAnswerTheSameTextInEitherForm_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("edits");
        QTest::addColumn<QString>("expected");
        // Holds the awkward cases in one list: an element that is a bare number with spaces around
        // it, the id 2 once as a number and once as text, and an object without an id. The bare 7
        // is missing from the expected texts, so an edit keeps only the objects.
        const QString list = QStringLiteral(R"([{"id":1,"n":"a"}, 7 ,{"id":2,"n":"b"},{"id":"2","n":"t"},{"n":"none"}])");
        QTest::newRow("merge") << list << QStringLiteral("merge 2")
                               << QStringLiteral(R"([{"id":1,"n":"a"},{"id":2,"n":"b","seen":1},{"id":"2","n":"t","seen":1},{"n":"none"}])");
        // Only the element whose id is the number 2 goes; the one with the text "2" stays. The
        // merge row above uses the same id without that restriction and changes both.
        QTest::newRow("drop integer id only") << list << QStringLiteral("drop integer 2")
                                              << QStringLiteral(R"([{"id":1,"n":"a"},{"id":"2","n":"t"},{"n":"none"}])");
        QTest::newRow("prepend") << list << QStringLiteral("prepend")
                                 << QStringLiteral(R"([{"id":-1},{"id":-2},{"id":1,"n":"a"},{"id":2,"n":"b"},{"id":"2","n":"t"},{"n":"none"}])");
        QTest::newRow("added when missing") << list << QStringLiteral("merge 9")
                                            << QStringLiteral(R"([{"id":1,"n":"a"},{"id":2,"n":"b"},{"id":"2","n":"t"},{"n":"none"},{"id":9}])");
        // Two edits in a row: the first turns id 1 into 40, the second looks for 40. It fails if
        // the element is still filed under its old id, in which case the second edit would append
        // a new element at the end.
        QTest::newRow("renumbered, then found by its new id")
            << list << QStringLiteral("renumber 1,merge 40")
            << QStringLiteral(R"([{"id":40,"n":"a","seen":1},{"id":2,"n":"b"},{"id":"2","n":"t"},{"n":"none"}])");
        QTest::newRow("prepend twice keeps the newest first") << list << QStringLiteral("prepend,drop integer 2,prepend")
                                                              << QStringLiteral(R"([{"id":-1},{"id":-2},{"id":-1},{"id":-2},{"id":1,"n":"a"},{"id":"2","n":"t"},{"n":"none"}])");
        QTest::newRow("every element dropped, then one added") << QStringLiteral(R"([{"id":2}])") << QStringLiteral("drop integer 2,merge 9") << QStringLiteral(R"([{"id":9}])");
        QTest::newRow("not a list counts as empty") << QStringLiteral(R"({"id":2})") << QStringLiteral("merge 9") << QStringLiteral(R"([{"id":9}])");
        QTest::newRow("no copy") << QString() << QStringLiteral("prepend") << QStringLiteral(R"([{"id":-1},{"id":-2}])");
        // A null expected text stands for "no copy at all", as opposed to an empty list. An edit
        // limited to stored lists must not create one.
        QTest::newRow("no copy, edited only when stored") << QString() << QStringLiteral("stored only") << QString();
    }

    void listEditsAnswerTheSameTextInEitherForm()
    {
        QFETCH(QString, stored);
        QFETCH(QString, edits);
        QFETCH(QString, expected);
        // Turns a step such as "merge 2" into an edit. Merge and renumber supply a text for a
        // missing id, drop returns nothing from its rewrite to remove the element, and prepend
        // names no ids. A word that is none of these gives the edit that only applies when a copy
        // is stored.
        const auto editNamed = [](const QString &name) {
            CachedListEdit edit;
            const QStringList words = name.split(u' ');
            if (words.first() == u"merge" || words.first() == u"renumber") {
                edit.ids = {words.last().toLongLong()};
                const bool renumber = words.first() == u"renumber";
                edit.rewrite = [renumber](const QString &element) -> std::optional<QString> {
                    if (renumber)
                        return QString(element).replace(QStringLiteral(R"("id":1,)"), QStringLiteral(R"("id":40,)"));
                    // Removes the closing brace and appends a further member, so {"id":2,"n":"b"}
                    // becomes {"id":2,"n":"b","seen":1}. It works on the text and not on parsed
                    // JSON, so the rest of the element stays character for character.
                    return element.chopped(1) + QStringLiteral(R"(,"seen":1})");
                };
                edit.whenMissing = [id = edit.ids.first()]() -> std::optional<QString> {
                    return QStringLiteral(R"({"id":%1})").arg(id);
                };
            } else if (words.first() == u"drop") {
                edit.ids = {words.last().toLongLong()};
                edit.integerIdsOnly = true;
                edit.rewrite = [](const QString &) -> std::optional<QString> { return std::nullopt; };
            } else if (words.first() == u"prepend") {
                edit.prepend = {QStringLiteral(R"({"id":-1})"), QStringLiteral(R"({"id":-2})")};
            } else {
                edit.onlyWhenStored = true;
                edit.prepend = {QStringLiteral(R"({"id":-1})")};
            }
            return edit;
        };
        // Kept whole (never large enough) and element by element (always).
        const QList<QPair<QString, qsizetype>> forms{{QStringLiteral("whole"), 1 << 30}, {QStringLiteral("rows"), 0}};
        for (const auto &[key, rowsFrom] : forms) {
            m_store->setListRowsFrom(rowsFrom);
            // A null string means that nothing is stored beforehand, which differs from storing an
            // empty text. The copy is written under tenant 3 and edited under tenant 4, so the
            // last check can tell which of the two was recorded.
            if (!stored.isNull())
                m_store->cacheBranchResource(1, 3, 5, key, stored);
            for (const QString &name : edits.split(u','))
                m_store->editCachedList(1, 4, 5, key, editNamed(name));
            const auto copy = m_store->getCachedBranchResource(1, 5, key);
            QCOMPARE(copy ? copy->payloadJson : QString(), expected);
        }
        // A new store has nothing in memory from the edits, so these answers are put together from
        // the file.
        m_store = makeStore(m_dir);
        for (const auto &[key, rowsFrom] : forms) {
            const auto copy = m_store->getCachedBranchResource(1, 5, key);
            QCOMPARE(copy ? copy->payloadJson : QString(), expected);
        }
        if (expected.isNull())
            return;
        m_store->close();
        RawDb raw(dbPath());
        // The large form really is kept by element, and the edit's tenant is recorded.
        QCOMPARE(raw.scalar(QStringLiteral("SELECT payload_json FROM offline_branch_resource_cache WHERE resource_key = 'rows'")).toString(),
                 QStringLiteral("[]"));
        QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(DISTINCT tenant_id) FROM offline_branch_resource_cache")).toInt(), 1);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT tenant_id FROM offline_branch_resource_cache")).toInt(), 4);
    }

    // A copy read on the background worker answers what a read on this thread
    // would at that moment: a background write still under way, a write of
    // this thread, an edit of a list kept by element, a write inside an open
    // transaction, a key with no copy.
    void backgroundReadAnswersWhatAReadHereWould_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("expected");
        QTest::newRow("background write under way") << QStringLiteral("background") << QStringLiteral(R"([{"id":7}])");
        QTest::newRow("written on this thread") << QStringLiteral("here") << QStringLiteral(R"([{"id":8}])");
        QTest::newRow("edited by element") << QStringLiteral("edit") << QStringLiteral(R"([{"id":1},{"id":2,"seen":1}])");
        QTest::newRow("inside a transaction") << QStringLiteral("transaction") << QStringLiteral(R"([{"id":9}])");
        QTest::newRow("no copy") << QStringLiteral("none") << QString();
    }

    void backgroundReadAnswersWhatAReadHereWould()
    {
        // Performs one kind of write and then reads the key both on the worker and on this thread;
        // the two must agree. Reads made while the write is unfinished or uncommitted are the hard
        // part, as the worker's connection cannot see that data in the file.
        QFETCH(QString, step);
        QFETCH(QString, expected);
        // Keeps lists by element from the first write on, so the worker also has to put the text
        // together from element rows.
        m_store->setListRowsFrom(0);
        const QString key = QStringLiteral("menu_items:0");
        // The store is open and its worker has run before.
        TestSupport::await(m_store->cacheBranchResourceInBackground(1, 3, 5, key, QStringLiteral(R"([{"id":1},{"id":2}])")));
        const auto readInBackground = [this](QString resourceKey) {
            std::optional<OfflineCachedResource> copy = TestSupport::await(m_store->getCachedBranchResourceInBackground(1, 5, std::move(resourceKey)));
            return copy ? copy->payloadJson : QString();
        };
        if (step == u"background") {
            QCoro::Task<> writing = m_store->cacheBranchResourceInBackground(1, 3, 5, key, QStringLiteral(R"([{"id":7}])"));
            // Read before the write is awaited, so the answer must be the new list although the
            // file may still hold the old one.
            QCOMPARE(readInBackground(key), expected);
            TestSupport::await(std::move(writing));
        } else if (step == u"here") {
            m_store->cacheBranchResource(1, 3, 5, key, QStringLiteral(R"([{"id":8}])"));
        } else if (step == u"edit") {
            CachedListEdit edit;
            edit.ids = {2};
            edit.rewrite = [](const QString &element) -> std::optional<QString> { return element.chopped(1) + QStringLiteral(R"(,"seen":1})"); };
            m_store->editCachedList(1, 3, 5, key, edit);
        } else if (step == u"transaction") {
            OfflineStoreTransaction transaction(*m_store);
            m_store->cacheBranchResource(1, 3, 5, key, QStringLiteral(R"([{"id":9}])"));
            // SQLite shows uncommitted changes only to the connection that made them. A worker
            // that simply asked the file here would answer with the list from before the
            // transaction.
            QCOMPARE(readInBackground(key), expected);
            transaction.commit();
        }
        // Repeats the read after the step is complete. For "none" it asks for a key that was never
        // written, which gives a null text, while the list stored at the start remains unchanged
        // under its own key.
        QCOMPARE(readInBackground(step == u"none" ? QStringLiteral("never_stored") : key), expected);
        QCOMPARE(m_store->getCachedBranchResource(1, 5, key)->payloadJson, step == u"none" ? QStringLiteral(R"([{"id":1},{"id":2}])") : expected);
    }

    // An edit right after a large copy was handed to the worker edits that copy.
    void listEditAfterABackgroundWriteEditsThatCopy()
    {
        m_store->setListRowsFrom(0);
        QCoro::Task<> writing =
            m_store->cacheBranchResourceInBackground(1, 3, 5, QStringLiteral("menu_items:0"), QStringLiteral(R"([{"id":1},{"id":2}])"));
        // The edit comes while the list it applies to may not have reached the file yet. It must
        // work on the new list, not on whatever the file holds, and drop id 1 from it.
        CachedListEdit drop;
        drop.ids = {1};
        drop.rewrite = [](const QString &) -> std::optional<QString> { return std::nullopt; };
        m_store->editCachedList(1, 3, 5, QStringLiteral("menu_items:0"), drop);
        QCOMPARE(m_store->getCachedBranchResource(1, 5, QStringLiteral("menu_items:0"))->payloadJson, QStringLiteral(R"([{"id":2}])"));
        // The background write now finishes. Had it been allowed to store its original list after
        // the edit, id 1 would be back, either in this session or in the store opened below.
        TestSupport::await(std::move(writing));
        QCOMPARE(m_store->getCachedBranchResource(1, 5, QStringLiteral("menu_items:0"))->payloadJson, QStringLiteral(R"([{"id":2}])"));
        m_store = makeStore(m_dir);
        QCOMPARE(m_store->getCachedBranchResource(1, 5, QStringLiteral("menu_items:0"))->payloadJson, QStringLiteral(R"([{"id":2}])"));
    }

    // An edit of a list kept by element looks up the elements it names: the
    // work SQLite does for it (its virtual machine's steps, counted by the
    // connection's own sqlite_stmt table) is the same for a list ten times as
    // long. A chain's menu has tens of thousands of items, and the edit runs
    // on the UI thread.
    void listEditWorkDoesNotGrowWithTheList_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("change one element") << QStringLiteral("merge");
        QTest::newRow("drop one element") << QStringLiteral("drop");
        QTest::newRow("add one in front") << QStringLiteral("prepend");
        QTest::newRow("add one at the end") << QStringLiteral("missing");
    }

    void listEditWorkDoesNotGrowWithTheList()
    {
        QFETCH(QString, kind);
        m_store->setListRowsFrom(0);
        // The store's own connection, opened on this thread.
        m_store->getCachedBranchResource(1, 5, QStringLiteral("warm-up"));
        // Looks through Qt's registry for the open connection on this file, comparing file infos
        // so that different spellings of one path still match. No background work has run in this
        // test, so the store's own connection is the only one to find.
        QSqlDatabase connection;
        for (const QString &name : QSqlDatabase::connectionNames()) {
            const QSqlDatabase candidate = QSqlDatabase::database(name, false);
            if (candidate.isOpen() && QFileInfo(candidate.databaseName()) == QFileInfo(dbPath()))
                connection = candidate;
        }
        QVERIFY(connection.isOpen());
        // Adds up the steps of the connection's prepared statements, leaving out this query so
        // that measuring does not raise the count. It must run on the store's connection, as the
        // table covers only the connection that asks. If it cannot be read the program is stopped,
        // because a count of 0 would let the test pass without measuring.
        const auto stepsSoFar = [&connection] {
            QSqlQuery query(connection);
            if (!query.exec(QStringLiteral("SELECT total(nstep) FROM sqlite_stmt WHERE sql NOT LIKE '%sqlite_stmt%'")) || !query.next())
                qFatal("sqlite_stmt does not read: %s", qPrintable(query.lastError().text()));
            return query.value(0).toLongLong();
        };
        CachedListEdit edit;
        if (kind == u"prepend") {
            edit.prepend = {QStringLiteral(R"({"id":-1})")};
        } else {
            // Id 150 exists in both list sizes, halfway through the shorter one, and 999999 in
            // neither. The missing id goes through the same edit but ends in whenMissing, which
            // adds an element at the end.
            edit.ids = {kind == u"missing" ? 999999 : 150};
            edit.rewrite = [kind](const QString &element) -> std::optional<QString> {
                if (kind == u"drop")
                    return std::nullopt;
                return element.chopped(1) + QStringLiteral(R"(,"seen":1})");
            };
            edit.whenMissing = [] { return std::optional<QString>(QStringLiteral(R"({"id":999999})")); };
        }
        QList<qint64> steps;
        for (const int size : {300, 3000}) {
            const QString key = QStringLiteral("list-of-%1").arg(size);
            QStringList elements;
            for (int id = 1; id <= size; ++id)
                elements.append(QStringLiteral(R"({"id":%1,"name":"Item %1"})").arg(id));
            m_store->cacheBranchResource(1, 3, 5, key, u'[' + elements.join(u',') + u']');
            // Taken after the list has been stored, so only the edit itself is counted and not the
            // writing of 300 or 3,000 elements.
            const qint64 before = stepsSoFar();
            m_store->editCachedList(1, 3, 5, key, edit);
            steps.append(stepsSoFar() - before);
            const QString text = m_store->getCachedBranchResource(1, 5, key)->payloadJson;
            // Confirms that the edit really took effect, since an edit that did nothing would also
            // be cheap. For 300 elements the text must hold 299 ids after a drop, 300 after a
            // change and 301 after an addition.
            QCOMPARE(text.count(QStringLiteral("\"id\":")), size + (kind == u"drop" ? -1 : kind == u"merge" ? 0 : 1));
        }
        // Allows 20 steps of difference, so 500 steps for the short list permit at most 520 for
        // the long one. An edit that visited each element would take at least 2,700 steps more and
        // fail clearly.
        QVERIFY2(steps[1] <= steps[0] + 20, qPrintable(QStringLiteral("%1 steps at 300 elements, %2 at 3,000").arg(steps[0]).arg(steps[1])));
    }

    // A cache commit skips the wait for the disk; every other commit, before
    // or after, keeps it, whether the cache transaction commits or not.
    void cacheTransactionsAloneSkipTheDiskWait_data()
    {
        QTest::addColumn<bool>("nested");
        QTest::addColumn<bool>("committed");
        QTest::newRow("committed") << false << true;
        QTest::newRow("rolled back") << false << false;
        QTest::newRow("inside a synced transaction") << true << true;
    }

    void cacheTransactionsAloneSkipTheDiskWait()
    {
        // Reads the sync level before, during and after a cache transaction. Leaving it lowered
        // afterwards would quietly weaken later queue writes, so it must be restored on commit and
        // on rollback alike.
        QFETCH(bool, nested);
        QFETCH(bool, committed);
        {
            m_store->cacheBranchResource(1, 3, 5, QStringLiteral("before"), QStringLiteral("[]"));
            // The store's own connection: the one on its file that this test did not open.
            QSqlDatabase connection;
            // Leaves out the connections of RawDb, known by their prefix, and the worker's, known
            // by its suffix. The setting belongs to one connection, so asking on another would say
            // nothing about the store's writes.
            for (const QString &name : QSqlDatabase::connectionNames()) {
                const QSqlDatabase db = QSqlDatabase::database(name, false);
                if (db.databaseName() == dbPath() && !name.startsWith(QStringLiteral("raw_")) && !name.endsWith(QStringLiteral("_background")))
                    connection = db;
            }
            QVERIFY(connection.isOpen());
            const auto syncMode = [&connection] {
                QSqlQuery query(connection);
                return query.exec(QStringLiteral("PRAGMA synchronous")) && query.next() ? query.value(0).toInt() : -1;
            };
            constexpr int Normal = 1;
            constexpr int Full = 2;
            QCOMPARE(syncMode(), Full);
            {
                // The outer transaction is the normal, synced kind and is opened only for the
                // nested row. Cache data written inside it is part of the same commit, so the
                // level must stay full; lowering it would take the disk wait away from the outer
                // writes as well.
                std::optional<OfflineStoreTransaction> outer;
                if (nested)
                    outer.emplace(*m_store);
                {
                    OfflineStoreTransaction transaction(*m_store, OfflineStoreTransaction::Durability::Cache);
                    m_store->cacheBranchResource(1, 3, 5, QStringLiteral("page"), QStringLiteral("[1]"));
                    QCOMPARE(syncMode(), nested ? Full : Normal);
                    if (committed)
                        transaction.commit();
                }
                // The inner transaction has just ended, by commit or by rollback at the end of its
                // scope. In the nested case the outer one is still open here, and the level must
                // not have changed for it either.
                QCOMPARE(syncMode(), Full);
                if (outer)
                    outer->commit();
            }
            QCOMPARE(syncMode(), Full);
        }
        m_store->close();
        RawDb raw(dbPath());
        // Ensures that the lowered level did not alter what a transaction means: one row after a
        // commit, none after a rollback.
        QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM offline_branch_resource_cache WHERE resource_key = 'page'")).toInt(),
                 committed ? 1 : 0);
    }

    void resourceCacheKeepsOneCopyPerUserBranchAndKey()
    {
        // Four copies that differ in branch, user or key and so must not replace one another.
        // Branch 0 again serves as an ordinary number.
        m_store->cacheBranchResource(1, 3, 5, QStringLiteral("products"), QStringLiteral("{\"data\":[1]}"));
        m_store->cacheBranchResource(1, 3, 6, QStringLiteral("products"), QStringLiteral("{\"branch\":6}"));
        m_store->cacheBranchResource(2, 3, 5, QStringLiteral("products"), QStringLiteral("{\"user\":2}"));
        m_store->cacheBranchResource(1, 3, 0, QStringLiteral("branches"), QStringLiteral("[{\"id\":5}]"));
        advance(5000);
        // Same user, branch and key under another tenant: still replaces.
        m_store->cacheBranchResource(1, 4, 5, QStringLiteral("products"), QStringLiteral("[2,3]"));

        const auto copy = m_store->getCachedBranchResource(1, 5, QStringLiteral("products"));
        QVERIFY(copy);
        QCOMPARE(copy->resourceKey, QStringLiteral("products"));
        QCOMPARE(copy->payloadJson, QStringLiteral("[2,3]"));
        QCOMPARE(copy->updatedAt, m_clock);
        QCOMPARE(m_store->getCachedBranchResource(1, 6, QStringLiteral("products"))->payloadJson,
                 QStringLiteral("{\"branch\":6}"));
        QCOMPARE(m_store->getCachedBranchResource(2, 5, QStringLiteral("products"))->payloadJson,
                 QStringLiteral("{\"user\":2}"));
        QCOMPARE(m_store->getCachedBranchResource(1, 0, QStringLiteral("branches"))->payloadJson,
                 QStringLiteral("[{\"id\":5}]"));
        QCOMPARE(m_store->getCachedBranchResource(1, 5, QStringLiteral("branches")), std::nullopt);
        QCOMPARE(m_store->getCachedBranchResource(3, 5, QStringLiteral("products")), std::nullopt);

        m_store->close();
        RawDb raw(dbPath());
        // One row is left for the products of user 1 in branch 5, and it carries tenant 4: the
        // tenant is recorded but is not part of what makes a copy unique.
        QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM offline_branch_resource_cache "
                                           "WHERE user_id = 1 AND branch_id = 5")).toInt(), 1);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT tenant_id FROM offline_branch_resource_cache "
                                           "WHERE user_id = 1 AND branch_id = 5")).toInt(), 4);
    }

    // --- table drafts --------------------------------------------------------

    void tableDraftsReplaceTheWholeSetOfAUserAndBranch()
    {
        using Drafts = OfflineOrderStore::TableDrafts;
        // The tables are given in the order 9, 2, 14, which is neither rising nor falling, so
        // getting them back equal shows that the order of the save is kept and not sorted by
        // table.
        const Drafts first{{9, QStringLiteral("[{\"product_id\":1}]")}, {2, QStringLiteral("[]")},
                           {14, QStringLiteral("[{\"product_id\":3}]")}};
        m_store->saveTableDrafts(1, 3, 5, first);
        m_store->saveTableDrafts(1, 3, 6, {{9, QStringLiteral("[\"other branch\"]")}});
        m_store->saveTableDrafts(2, 3, 5, {{9, QStringLiteral("[\"other user\"]")}});
        QCOMPARE(m_store->getTableDrafts(1, 5), first);

        advance(100);
        // A save replaces the set and is not merged into it: tables 9 and 2 are gone because they
        // are not named again, although nothing deleted them explicitly.
        m_store->saveTableDrafts(1, 3, 5, {{14, QStringLiteral("[\"changed\"]")}, {4, QStringLiteral("[\"new\"]")}});
        QCOMPARE(m_store->getTableDrafts(1, 5),
                 Drafts({{14, QStringLiteral("[\"changed\"]")}, {4, QStringLiteral("[\"new\"]")}}));

        // A table given twice keeps its last entry.
        m_store->saveTableDrafts(1, 3, 5, {{1, QStringLiteral("[1]")}, {2, QStringLiteral("[2]")},
                                           {1, QStringLiteral("[3]")}});
        // Table 1 keeps not only its last text but also its last place, so it now comes after
        // table 2. Inserting both entries as they are would break the rule of one row per user,
        // branch and table.
        QCOMPARE(m_store->getTableDrafts(1, 5), Drafts({{2, QStringLiteral("[2]")}, {1, QStringLiteral("[3]")}}));

        // An empty set removes the drafts of this user and branch only; the other branch and the
        // other user keep theirs, as the next lines check.
        m_store->saveTableDrafts(1, 3, 5, {});
        QCOMPARE(m_store->getTableDrafts(1, 5), Drafts());
        QCOMPARE(m_store->getTableDrafts(1, 6), Drafts({{9, QStringLiteral("[\"other branch\"]")}}));
        QCOMPARE(m_store->getTableDrafts(2, 5), Drafts({{9, QStringLiteral("[\"other user\"]")}}));
    }

    void tableDraftsOfOneSaveShareTheirTimestampAndTenant()
    {
        m_store->saveTableDrafts(1, 3, 5, {{1, QStringLiteral("[]")}, {2, QStringLiteral("[]")}});
        m_store->close();
        RawDb raw(dbPath());
        // DISTINCT folds equal rows together, so a single result row means that both drafts carry
        // the same tenant and the same time.
        const auto rows = raw.rows(QStringLiteral("SELECT DISTINCT tenant_id, updated_at FROM offline_table_cart_drafts"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(0).toLongLong(), 3);
        QCOMPARE(rows.first().value(1).toString(), QStringLiteral("2025-03-01T09:15:02.123Z"));
    }

    void tableDraftsSaveIsAllOrNothing()
    {
        using Drafts = OfflineOrderStore::TableDrafts;
        const Drafts kept{{1, QStringLiteral("[\"a\"]")}, {2, QStringLiteral("[\"b\"]")}};
        m_store->saveTableDrafts(1, 3, 5, kept);
        // The second entry breaks a NOT NULL constraint after the delete and the
        // first insert have run.
        try {
            // A null QString is stored as SQL NULL, unlike an empty one, and payload_json does not
            // accept NULL. By then the old drafts are deleted and table 3 is inserted, so only a
            // rollback can bring the earlier set back.
            m_store->saveTableDrafts(1, 3, 5, {{3, QStringLiteral("[\"c\"]")}, {4, QString()}});
            QFAIL("a draft without text was stored");
        } catch (const OfflineStoreError &e) {
            QVERIFY(e.isConstraintViolation());
        }
        QCOMPARE(m_store->getTableDrafts(1, 5), kept);
        // No transaction is left open: the next save and another connection's
        // write both go through.
        m_store->saveTableDrafts(1, 3, 5, {{3, QStringLiteral("[\"c\"]")}});
        QCOMPARE(m_store->getTableDrafts(1, 5), Drafts({{3, QStringLiteral("[\"c\"]")}}));
        // A second connection can write only if the store holds no lock any more. The final read
        // must then see the rows gone, which shows that drafts are read from the file and not from
        // a copy in memory.
        RawDb raw(dbPath());
        raw.exec(QStringLiteral("DELETE FROM offline_table_cart_drafts"));
        QCOMPARE(m_store->getTableDrafts(1, 5), Drafts());
    }

    // --- local orders --------------------------------------------------------

    void localOrdersAreKeptPerUserAndBranch()
    {
        m_store->upsertLocalOrder(1, 3, 5, 900000001, QStringLiteral("u-1"), QStringLiteral("{\"id\":900000001}"));
        advance(1000);
        m_store->upsertLocalOrder(1, 3, 5, 900000002, QStringLiteral("u-2"), QStringLiteral("{\"id\":900000002}"));
        m_store->upsertLocalOrder(1, 3, 6, 900000003, QStringLiteral("u-3"), QStringLiteral("{\"id\":900000003}"));
        m_store->upsertLocalOrder(2, 3, 5, 900000004, QStringLiteral("u-4"), QStringLiteral("{\"id\":900000004}"));

        // Lists the ids in the order returned, since the order is part of what is tested: the most
        // recently written order comes first.
        auto ids = [this](qint64 user, qint64 branch) {
            QList<qint64> result;
            for (const auto &row : m_store->getLocalOrders(user, branch))
                result << row.localOrderId;
            return result;
        };
        QCOMPARE(ids(1, 5), QList<qint64>({900000002, 900000001}));
        advance(1000);
        // Writing order 900000001 again with a newer time moves it to the front and replaces its
        // JSON, without making a second row.
        m_store->upsertLocalOrder(1, 3, 5, 900000001, QStringLiteral("u-1"), QStringLiteral("{\"v\":2}"));
        QCOMPARE(ids(1, 5), QList<qint64>({900000001, 900000002}));

        const auto record = m_store->getLocalOrderById(900000001);
        QVERIFY(record);
        QCOMPARE(record->localUuid, QStringLiteral("u-1"));
        QCOMPARE(record->userId, 1);
        QCOMPARE(record->tenantId, 3);
        QCOMPARE(record->branchId, 5);
        QCOMPARE(record->orderJson, QStringLiteral("{\"v\":2}"));
        QCOMPARE(record->updatedAt, m_clock);

        // By id alone, any user's order is found; within a scope, only that
        // user's in that tenant and branch.
        QCOMPARE(m_store->getLocalOrderById(900000004)->userId, 2);
        // Each of the three refused lookups below differs from this one in a single value, the
        // user, the tenant or the branch, so the scope has to check all three.
        QVERIFY(m_store->getLocalOrderByIdForScope(900000004, 2, 3, 5));
        QCOMPARE(m_store->getLocalOrderByIdForScope(900000004, 1, 3, 5), std::nullopt);
        QCOMPARE(m_store->getLocalOrderByIdForScope(900000004, 2, 9, 5), std::nullopt);
        QCOMPARE(m_store->getLocalOrderByIdForScope(900000004, 2, 3, 6), std::nullopt);

        m_store->deleteLocalOrderByUuid(QStringLiteral("u-2"));
        QCOMPARE(ids(1, 5), QList<qint64>({900000001}));
        QCOMPARE(m_store->getLocalOrderById(900000002), std::nullopt);
    }

    // Both the id and the uuid are unique in the table, so a write can collide through either one
    // while the other is new. In both cases the old row has to give way.
    void upsertReplacesARowWithEitherKey_data()
    {
        QTest::addColumn<qint64>("localOrderId");
        QTest::addColumn<QString>("localUuid");
        QTest::newRow("same uuid, new id") << qint64(900000009) << "u-1";
        QTest::newRow("same id, new uuid") << qint64(900000001) << "u-9";
    }

    void upsertReplacesARowWithEitherKey()
    {
        QFETCH(qint64, localOrderId);
        QFETCH(QString, localUuid);
        // Two rows exist before the third write. A count of two afterwards means that the
        // colliding row was replaced, neither kept next to the new one nor refused, and that the
        // unrelated row u-2 was left in place.
        m_store->upsertLocalOrder(1, 3, 5, 900000001, QStringLiteral("u-1"), QStringLiteral("{\"old\":true}"));
        m_store->upsertLocalOrder(1, 3, 5, 900000002, QStringLiteral("u-2"), QStringLiteral("{}"));
        m_store->upsertLocalOrder(1, 3, 5, localOrderId, localUuid, QStringLiteral("{\"new\":true}"));
        const auto rows = m_store->getLocalOrders(1, 5);
        QCOMPARE(rows.size(), 2);
        const auto record = m_store->getLocalOrderById(localOrderId);
        QVERIFY(record);
        QCOMPARE(record->localUuid, localUuid);
        QCOMPARE(record->orderJson, QStringLiteral("{\"new\":true}"));
    }

    // --- rows changed outside the program ------------------------------------

    void rowsOfTheWrongTypeFailTheWholeRead_data()
    {
        // SQLite column types are preferences: a text such as 'five' or a fraction such as 1.5
        // stays as it is in an INTEGER column, and a blob stays a blob in a TEXT column. The
        // database therefore accepts these updates, and it is the store that has to notice the
        // wrong type when it reads the row.
        QTest::addColumn<QString>("corruption");
        QTest::addColumn<QString>("read");
        QTest::newRow("order payload not JSON")
            << "UPDATE offline_order_queue SET payload_json = 'not json' WHERE local_uuid = 'o-2'" << "pendingOrders";
        QTest::newRow("order payload a list")
            << "UPDATE offline_order_queue SET payload_json = '[1,2]' WHERE local_uuid = 'o-2'" << "pendingOrders";
        QTest::newRow("order branch id text")
            << "UPDATE offline_order_queue SET branch_id = 'five' WHERE local_uuid = 'o-2'" << "pendingOrders";
        QTest::newRow("order time not a time")
            << "UPDATE offline_order_queue SET created_at = 'yesterday' WHERE local_uuid = 'o-2'" << "orderByUuid";
        QTest::newRow("mutation payload a string")
            << "UPDATE offline_mutation_queue SET payload_json = '\"x\"' WHERE local_uuid = 'm-2'" << "pendingMutations";
        QTest::newRow("mutation attempt count a fraction")
            << "UPDATE offline_mutation_queue SET attempt_count = 1.5 WHERE local_uuid = 'm-2'" << "activeMutations";
        QTest::newRow("mutation time a blob")
            << "UPDATE offline_mutation_queue SET updated_at = X'00' WHERE local_uuid = 'm-2'" << "mutationByUuid";
        QTest::newRow("cached payload a blob")
            << "UPDATE offline_branch_resource_cache SET payload_json = X'7B7D'" << "cachedResource";
        QTest::newRow("draft table id text")
            << "UPDATE offline_table_cart_drafts SET table_id = 'seven' WHERE table_id = 2" << "tableDrafts";
        QTest::newRow("local order JSON a blob")
            << "UPDATE offline_local_orders SET order_json = X'7B7D' WHERE local_uuid = 'l-2'" << "localOrders";
        QTest::newRow("local order id a fraction")
            << "UPDATE offline_local_orders SET local_order_id = 900000002.5 WHERE local_uuid = 'l-2'" << "localOrders";
    }

    void rowsOfTheWrongTypeFailTheWholeRead()
    {
        // Fills the tables with valid rows, damages one through a second connection and runs the
        // read named in the data row. A list read has to fail as a whole with InvalidRow instead
        // of leaving out the damaged row, which would hide a queued change from its owner.
        QFETCH(QString, corruption);
        QFETCH(QString, read);
        for (const char *uuid : {"o-1", "o-2"})
            m_store->enqueueCreateOrder(1, 3, 5, QString::fromLatin1(uuid), sampleOrderPayload());
        for (const char *uuid : {"m-1", "m-2"})
            m_store->enqueueMutation(1, 3, 5, QString::fromLatin1(uuid), QStringLiteral("POST"), QStringLiteral("/a"),
                                     QStringLiteral("a"), sampleOrderPayload());
        m_store->cacheBranchResource(1, 3, 5, QStringLiteral("a"), QStringLiteral("{}"));
        m_store->saveTableDrafts(1, 3, 5, {{1, QStringLiteral("[]")}, {2, QStringLiteral("[]")}});
        m_store->upsertLocalOrder(1, 3, 5, 900000001, QStringLiteral("l-1"), QStringLiteral("{}"));
        m_store->upsertLocalOrder(1, 3, 5, 900000002, QStringLiteral("l-2"), QStringLiteral("{}"));
        {
            RawDb raw(dbPath());
            raw.exec(corruption);
        }

        try {
            if (read == QLatin1String("pendingOrders"))
                m_store->getPendingOrders(1);
            else if (read == QLatin1String("orderByUuid"))
                m_store->getQueuedOrderByUuid(QStringLiteral("o-2"));
            else if (read == QLatin1String("pendingMutations"))
                m_store->getPendingMutations(1);
            else if (read == QLatin1String("activeMutations"))
                m_store->getActiveMutations(1);
            else if (read == QLatin1String("mutationByUuid"))
                m_store->getQueuedMutationByUuid(QStringLiteral("m-2"));
            else if (read == QLatin1String("cachedResource"))
                m_store->getCachedBranchResource(1, 5, QStringLiteral("a"));
            else if (read == QLatin1String("tableDrafts"))
                m_store->getTableDrafts(1, 5);
            else if (read == QLatin1String("localOrders"))
                m_store->getLocalOrders(1, 5);
            else
                QFAIL("unknown read");
            // Reached only if the read returned normally. Reads of lists come across the valid
            // first row as well, so a partial result would end up here too.
            QFAIL("the read accepted a row of the wrong type");
        } catch (const OfflineStoreError &e) {
            QCOMPARE(e.kind(), OfflineStoreError::Kind::InvalidRow);
        }
        // The untouched rows are still readable one by one.
        QVERIFY(m_store->getQueuedOrderByUuid(QStringLiteral("o-1")));
        // The damage stays limited to its row: other rows of the same tables can still be read one
        // at a time, and the store remains usable after the error.
        QVERIFY(m_store->getQueuedMutationByUuid(QStringLiteral("m-1")));
        QVERIFY(m_store->getLocalOrderById(900000001));
    }
};

// The test class is declared in this source file, so its moc output is included directly below.
// Without it the code that Q_OBJECT declares would have no definition and the program would not
// link.
BRIVANTA_TEST_GUILESS_MAIN(TestOfflineOrderStore)
#include "tst_offline_order_store.moc"
