#include "server/store/database.h"

#include <QAtomicInteger>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>

#include "server/store/sqlite_statement.h"

namespace brivanta::server {

namespace {

QAtomicInteger<quint64> g_connectionCounter;

void runScript(QSqlDatabase db, const QStringList &statements)
{
    for (const QString &statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement))
            throw DatabaseError(QStringLiteral("Migration failed: %1").arg(query.lastError().text()).toStdString());
    }
}

} // namespace

std::optional<qint64> optionalId(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    return value.toLongLong();
}

std::optional<QString> optionalText(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
}

Database::Database(QString path)
    : m_path(std::move(path))
    , m_connectionName(QStringLiteral("brivanta_server_%1").arg(++g_connectionCounter))
{
}

Database::~Database()
{
    // Before the connection they belong to goes.
    m_kept.clear();
    m_sqliteKept.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void Database::open()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_path);
    if (!db.open())
        throw DatabaseError(QStringLiteral("Cannot open database: %1").arg(db.lastError().text()).toStdString());
    exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    // A chain's lists (hundreds of thousands of customers, tens of thousands of menu
    // items) are read whole by their totals and scans: keep up to 64 MiB of pages in
    // memory rather than SQLite's default 2 MiB, so a search is not a reading of disk.
    exec(QStringLiteral("PRAGMA cache_size = -65536"));
    if (m_path != QLatin1String(":memory:"))
        exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    migrate();
}

bool Database::isOpen() const
{
    return connection().isOpen();
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

int Database::schemaVersion() const
{
    return scalar(QStringLiteral("PRAGMA user_version")).toInt();
}

QSqlQuery Database::exec(const QString &sql, const QVariantList &values) const
{
    QSqlQuery query(connection());
    // Every reader walks its rows once: without this each row read is kept again
    // as variants for going back, the whole result held twice (a branch's history
    // of tens of thousands of orders is hundreds of megabytes of them).
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw DatabaseError(QStringLiteral("Prepare failed: %1").arg(query.lastError().text()).toStdString());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw DatabaseError(QStringLiteral("Statement failed: %1").arg(query.lastError().text()).toStdString());
    return query;
}

SqliteStatement &Database::sqliteStatement(const char *sql) const
{
    std::unique_ptr<SqliteStatement> &kept = m_sqliteKept[sql];
    if (!kept) {
        const QVariant handle = connection().driver()->handle();
        sqlite3 *const db = handle.isValid() ? *static_cast<sqlite3 *const *>(handle.constData()) : nullptr;
        if (!db)
            throw DatabaseError("The database is not open.");
        kept = std::make_unique<SqliteStatement>(db, sql);
    }
    return *kept;
}

QSqlQuery &Database::execKept(const QString &sql, const QVariantList &values) const
{
    std::unique_ptr<QSqlQuery> &kept = m_kept[sql];
    if (!kept) {
        auto query = std::make_unique<QSqlQuery>(connection());
        query->setForwardOnly(true);
        if (!query->prepare(sql))
            throw DatabaseError(QStringLiteral("Prepare failed: %1").arg(query->lastError().text()).toStdString());
        kept = std::move(query);
    }
    for (qsizetype i = 0; i < values.size(); ++i)
        kept->bindValue(int(i), values.at(i));
    if (!kept->exec())
        throw DatabaseError(QStringLiteral("Statement failed: %1").arg(kept->lastError().text()).toStdString());
    return *kept;
}

qint64 Database::insert(const QString &sql, const QVariantList &values) const
{
    return exec(sql, values).lastInsertId().toLongLong();
}

QVariant Database::scalar(const QString &sql, const QVariantList &values) const
{
    QSqlQuery query = exec(sql, values);
    return query.next() ? query.value(0) : QVariant();
}

void Database::transaction(const std::function<void()> &fn)
{
    if (m_transactionDepth > 0) {
        ++m_transactionDepth;
        try {
            fn();
        } catch (...) {
            --m_transactionDepth;
            throw;
        }
        --m_transactionDepth;
        return;
    }
    // Begun and ended by statements prepared once: the driver's own transaction calls
    // parse "BEGIN" and "COMMIT" anew each time, which costs a small write (a kept
    // reply, a category) more than its own statements.
    try {
        sqliteStatement("BEGIN").step();
    } catch (const DatabaseError &error) {
        throw DatabaseError(std::string("Cannot begin a transaction: ") + error.what());
    }
    m_transactionDepth = 1;
    try {
        fn();
    } catch (...) {
        m_transactionDepth = 0;
        rollback();
        throw;
    }
    m_transactionDepth = 0;
    try {
        sqliteStatement("COMMIT").step();
    } catch (const DatabaseError &error) {
        // A commit that failed may leave the transaction open: the next one could not begin.
        rollback();
        throw DatabaseError(std::string("Commit failed: ") + error.what());
    }
}

void Database::rollback()
{
    // What failed may have ended the transaction already: a rollback that finds
    // none is no further fault.
    try {
        sqliteStatement("ROLLBACK").step();
    } catch (const DatabaseError &) {
    }
}

void Database::migrate()
{
    // One step per schema version, each in its own transaction, so a file written by
    // an older build is brought forward step by step.
    const std::function<void()> steps[] = {
        [this] { migrateTo1(); },
        [this] { migrateTo2(); },
        [this] { migrateTo3(); },
        [this] { migrateTo4(); },
        [this] { migrateTo5(); },
        [this] { migrateTo6(); },
        [this] { migrateTo7(); },
        [this] { migrateTo8(); },
        [this] { migrateTo9(); },
        [this] { migrateTo10(); },
        [this] { migrateTo11(); },
        [this] { migrateTo12(); },
        [this] { migrateTo13(); },
        [this] { migrateTo14(); },
        [this] { migrateTo15(); },
        [this] { migrateTo16(); },
        [this] { migrateTo17(); },
        [this] { migrateTo18(); },
        [this] { migrateTo19(); },
    };
    for (int version = schemaVersion(); version < LatestSchemaVersion; ++version) {
        transaction([&] {
            steps[version]();
            exec(QStringLiteral("PRAGMA user_version = %1").arg(version + 1));
        });
    }
}

// Identity: tenants, branches, users with roles and permissions, tokens, login throttle.
void Database::migrateTo1()
{
    runScript(connection(), {
        QStringLiteral("CREATE TABLE tenants ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " name TEXT NOT NULL,"
                       " created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE branches ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " name TEXT NOT NULL,"
                       " slug TEXT NOT NULL,"
                       " address TEXT,"
                       " phone TEXT,"
                       " logo_path TEXT,"
                       " razorpay_account_id TEXT,"
                       " razorpay_key_id TEXT,"
                       " razorpay_key_secret TEXT,"
                       " payment_onboarding_status TEXT,"
                       " payment_gateway_mode TEXT NOT NULL DEFAULT 'direct',"
                       " is_active INTEGER NOT NULL DEFAULT 1,"
                       " created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX branches_tenant ON branches(tenant_id)"),
        QStringLiteral("CREATE TABLE users ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER REFERENCES tenants(id) ON DELETE CASCADE,"
                       " branch_id INTEGER REFERENCES branches(id) ON DELETE SET NULL,"
                       " name TEXT NOT NULL,"
                       " email TEXT NOT NULL UNIQUE COLLATE NOCASE,"
                       " password_hash TEXT NOT NULL,"
                       " is_active INTEGER NOT NULL DEFAULT 1,"
                       " created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE user_roles ("
                       " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                       " role TEXT NOT NULL,"
                       " PRIMARY KEY (user_id, role))"),
        QStringLiteral("CREATE TABLE user_permissions ("
                       " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                       " permission TEXT NOT NULL,"
                       " PRIMARY KEY (user_id, permission))"),
        QStringLiteral("CREATE TABLE api_tokens ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
                       " token_hash TEXT NOT NULL UNIQUE,"
                       " created_at_ms INTEGER NOT NULL,"
                       " expires_at_ms INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE login_failures ("
                       " email TEXT NOT NULL COLLATE NOCASE,"
                       " failed_at_ms INTEGER NOT NULL)"),
        QStringLiteral("CREATE INDEX login_failures_email ON login_failures(email, failed_at_ms)"),
    });
}

// Catalogue: categories, menu items with variations and add-ons, pricing zones, tables, taxes.
void Database::migrateTo2()
{
    runScript(connection(), {
        QStringLiteral("CREATE TABLE categories ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " branch_id INTEGER NOT NULL REFERENCES branches(id) ON DELETE CASCADE,"
                       " name TEXT NOT NULL,"
                       " slug TEXT NOT NULL,"
                       " sort_order INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE TABLE menu_items ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " branch_id INTEGER NOT NULL REFERENCES branches(id) ON DELETE CASCADE,"
                       " category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL,"
                       " name TEXT NOT NULL,"
                       " slug TEXT NOT NULL,"
                       " description TEXT,"
                       " price REAL NOT NULL DEFAULT 0,"
                       " image_path TEXT,"
                       " is_available INTEGER NOT NULL DEFAULT 1,"
                       " is_addon INTEGER NOT NULL DEFAULT 0,"
                       " variation_type_id INTEGER,"
                       " prep_time_minutes INTEGER,"
                       " sort_order INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE INDEX menu_items_scope ON menu_items(tenant_id, branch_id)"),
        QStringLiteral("CREATE TABLE menu_item_variations ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " menu_item_id INTEGER NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,"
                       " name TEXT NOT NULL,"
                       " price REAL NOT NULL,"
                       " is_available INTEGER NOT NULL DEFAULT 1,"
                       " sort_order INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE TABLE menu_item_addons ("
                       " menu_item_id INTEGER NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,"
                       " addon_item_id INTEGER NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,"
                       " price_override REAL,"
                       " min_quantity INTEGER NOT NULL DEFAULT 0,"
                       " max_quantity INTEGER NOT NULL DEFAULT 1,"
                       " is_required INTEGER NOT NULL DEFAULT 0,"
                       " default_quantity INTEGER NOT NULL DEFAULT 0,"
                       " PRIMARY KEY (menu_item_id, addon_item_id))"),
        QStringLiteral("CREATE TABLE pricing_zones ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " branch_id INTEGER NOT NULL REFERENCES branches(id) ON DELETE CASCADE,"
                       " name TEXT NOT NULL,"
                       " is_active INTEGER NOT NULL DEFAULT 1,"
                       " default_adjustment_type TEXT NOT NULL DEFAULT 'percentage',"
                       " default_adjustment_value REAL NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE TABLE pricing_zone_items ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " pricing_zone_id INTEGER NOT NULL REFERENCES pricing_zones(id) ON DELETE CASCADE,"
                       " menu_item_id INTEGER NOT NULL REFERENCES menu_items(id) ON DELETE CASCADE,"
                       " adjustment_type TEXT NOT NULL,"
                       " adjustment_value REAL NOT NULL,"
                       " UNIQUE (pricing_zone_id, menu_item_id))"),
        QStringLiteral("CREATE TABLE restaurant_tables ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " branch_id INTEGER NOT NULL REFERENCES branches(id) ON DELETE CASCADE,"
                       " table_number TEXT NOT NULL,"
                       " capacity INTEGER NOT NULL DEFAULT 4,"
                       " status TEXT NOT NULL DEFAULT 'Available',"
                       " position_x REAL NOT NULL DEFAULT 0,"
                       " position_y REAL NOT NULL DEFAULT 0,"
                       " width REAL NOT NULL DEFAULT 100,"
                       " height REAL NOT NULL DEFAULT 100,"
                       " shape TEXT NOT NULL DEFAULT 'square',"
                       " zone TEXT,"
                       " pricing_zone_id INTEGER REFERENCES pricing_zones(id) ON DELETE SET NULL)"),
        QStringLiteral("CREATE INDEX tables_scope ON restaurant_tables(tenant_id, branch_id)"),
        QStringLiteral("CREATE TABLE taxes ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " name TEXT NOT NULL,"
                       " rate REAL NOT NULL,"
                       " type TEXT NOT NULL DEFAULT 'percentage',"
                       " is_active INTEGER NOT NULL DEFAULT 1,"
                       " is_inclusive INTEGER NOT NULL DEFAULT 0,"
                       " description TEXT,"
                       " sort_order INTEGER NOT NULL DEFAULT 0)"),
    });
}

// Orders: orders, their lines and add-ons, bill splits and payments.
void Database::migrateTo3()
{
    runScript(connection(), {
        QStringLiteral("CREATE TABLE orders ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " branch_id INTEGER NOT NULL REFERENCES branches(id) ON DELETE CASCADE,"
                       " client_order_uuid TEXT,"
                       " table_id INTEGER REFERENCES restaurant_tables(id) ON DELETE SET NULL,"
                       " table_number TEXT,"
                       " status TEXT NOT NULL DEFAULT 'Pending',"
                       " payment_status TEXT,"
                       " order_type TEXT NOT NULL DEFAULT 'Dine-in',"
                       " guest_name TEXT,"
                       " guest_phone TEXT,"
                       " subtotal REAL NOT NULL DEFAULT 0,"
                       " tax_amount REAL NOT NULL DEFAULT 0,"
                       " discount_total REAL NOT NULL DEFAULT 0,"
                       " total_price REAL NOT NULL DEFAULT 0,"
                       " paid_amount REAL NOT NULL DEFAULT 0,"
                       " payment_method TEXT,"
                       " current_round INTEGER NOT NULL DEFAULT 1,"
                       " created_by INTEGER,"
                       " created_at TEXT NOT NULL,"
                       " updated_at TEXT NOT NULL)"),
        QStringLiteral("CREATE UNIQUE INDEX orders_client_uuid ON orders(tenant_id, client_order_uuid)"
                       " WHERE client_order_uuid IS NOT NULL"),
        QStringLiteral("CREATE INDEX orders_scope ON orders(tenant_id, branch_id, created_at)"),
        QStringLiteral("CREATE TABLE order_items ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " order_id INTEGER NOT NULL REFERENCES orders(id) ON DELETE CASCADE,"
                       " menu_item_id INTEGER NOT NULL,"
                       " menu_item_name TEXT NOT NULL,"
                       " menu_item_variation_id INTEGER,"
                       " variation_name TEXT,"
                       " quantity INTEGER NOT NULL,"
                       " price REAL NOT NULL,"
                       " line_subtotal REAL NOT NULL,"
                       " round INTEGER NOT NULL DEFAULT 1,"
                       " line_id TEXT,"
                       " source_order_item_id INTEGER,"
                       " is_locked INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE TABLE order_item_addons ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " order_item_id INTEGER NOT NULL REFERENCES order_items(id) ON DELETE CASCADE,"
                       " addon_item_id INTEGER NOT NULL,"
                       " name TEXT NOT NULL,"
                       " price REAL NOT NULL,"
                       " quantity_per_unit INTEGER NOT NULL DEFAULT 1)"),
        QStringLiteral("CREATE TABLE payments ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " order_id INTEGER NOT NULL REFERENCES orders(id) ON DELETE CASCADE,"
                       " bill_split_id INTEGER,"
                       " payment_method TEXT NOT NULL,"
                       " amount REAL NOT NULL,"
                       " amount_tendered REAL,"
                       " change_amount REAL NOT NULL DEFAULT 0,"
                       " transaction_id TEXT,"
                       " reference_number TEXT,"
                       " created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE bill_splits ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " order_id INTEGER NOT NULL REFERENCES orders(id) ON DELETE CASCADE,"
                       " label TEXT NOT NULL,"
                       " split_type TEXT NOT NULL,"
                       " amount REAL NOT NULL,"
                       " tax_amount REAL NOT NULL DEFAULT 0,"
                       " tip_amount REAL NOT NULL DEFAULT 0,"
                       " paid INTEGER NOT NULL DEFAULT 0,"
                       " payment_id INTEGER REFERENCES payments(id) ON DELETE SET NULL,"
                       " sort_order INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE TABLE bill_split_items ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " bill_split_id INTEGER NOT NULL REFERENCES bill_splits(id) ON DELETE CASCADE,"
                       " order_item_id INTEGER NOT NULL REFERENCES order_items(id) ON DELETE CASCADE,"
                       " quantity INTEGER NOT NULL,"
                       " amount REAL NOT NULL)"),
        QStringLiteral("CREATE TABLE idempotency_keys ("
                       " tenant_id INTEGER NOT NULL,"
                       " user_id INTEGER NOT NULL,"
                       " idempotency_key TEXT NOT NULL,"
                       " method TEXT NOT NULL,"
                       " path TEXT NOT NULL,"
                       " status INTEGER NOT NULL,"
                       " body TEXT NOT NULL,"
                       " PRIMARY KEY (tenant_id, user_id, idempotency_key))"),
    });
}

// Uploaded files (logos) and the tenant's guest-menu branding.
void Database::migrateTo4()
{
    runScript(connection(), {
        QStringLiteral("CREATE TABLE stored_files ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " file_name TEXT NOT NULL,"
                       " content_type TEXT NOT NULL,"
                       " data BLOB NOT NULL,"
                       " created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE theme_settings ("
                       " tenant_id INTEGER PRIMARY KEY REFERENCES tenants(id) ON DELETE CASCADE,"
                       " settings TEXT NOT NULL)"),
    });
}

// Hardening: orders are looked up by client uuid within their branch; replaced splits
// are remembered; the login
// throttle keys rows by a digest (old rows held addresses and are dropped: they only
// mattered for a minute); branches get a time zone and a sealed payment secret (sealed
// at start-up, see PaymentSecretBox); stored files get unguessable public names.
void Database::migrateTo5()
{
    runScript(connection(), {
        QStringLiteral("DROP INDEX orders_client_uuid"),
        QStringLiteral("CREATE UNIQUE INDEX orders_client_uuid ON orders(tenant_id, branch_id, client_order_uuid)"
                       " WHERE client_order_uuid IS NOT NULL"),
        QStringLiteral("DELETE FROM login_failures"),
        QStringLiteral("ALTER TABLE branches ADD COLUMN time_zone TEXT"),
        QStringLiteral("ALTER TABLE branches ADD COLUMN razorpay_key_secret_sealed BLOB"),
        QStringLiteral("ALTER TABLE stored_files ADD COLUMN public_name TEXT"),
        // Splits replaced by a later split (or settled by a full payment) are remembered,
        // so paying one is refused for good rather than "not found".
        QStringLiteral("CREATE TABLE replaced_bill_splits ("
                       " id INTEGER PRIMARY KEY,"
                       " order_id INTEGER NOT NULL REFERENCES orders(id) ON DELETE CASCADE)"),
    });
    // Files stored before had addresses made of their row id; each gets a random name
    // and the addresses that point at it follow.
    QSqlQuery files = exec(QStringLiteral("SELECT id, file_name FROM stored_files"));
    QList<std::pair<qint64, QString>> rows;
    while (files.next())
        rows.append({files.value(0).toLongLong(), files.value(1).toString()});
    for (const auto &[id, fileName] : rows) {
        const QString name = randomPublicName();
        exec(QStringLiteral("UPDATE stored_files SET public_name = ? WHERE id = ?"), {name, id});
        const QString before = QStringLiteral("/storage/files/%1/%2").arg(id).arg(fileName);
        const QString after = QStringLiteral("/storage/files/%1/%2").arg(name, fileName);
        exec(QStringLiteral("UPDATE branches SET logo_path = ? WHERE logo_path = ?"), {after, before});
        exec(QStringLiteral("UPDATE theme_settings SET settings = replace(settings, ?, ?)"), {before, after});
    }
    runScript(connection(), {
        QStringLiteral("CREATE UNIQUE INDEX stored_files_public_name ON stored_files(public_name)"),
    });
}

// Catalogue management: the tenant's variation types (the kinds of variation, such as
// a size, that menu items name).
void Database::migrateTo6()
{
    runScript(connection(), {
        QStringLiteral("CREATE TABLE IF NOT EXISTS variation_types ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " name TEXT NOT NULL)"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS variation_types_name ON variation_types(tenant_id, name COLLATE NOCASE)"),
    });
}

// The children of orders are read by their order (lists load them for a whole
// set of orders at once): each read is then as long as its rows, not as the table.
void Database::migrateTo7()
{
    runScript(connection(), {
        QStringLiteral("CREATE INDEX IF NOT EXISTS order_items_order ON order_items(order_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS order_item_addons_item ON order_item_addons(order_item_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS payments_order ON payments(order_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS bill_splits_order ON bill_splits(order_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS bill_split_items_split ON bill_split_items(bill_split_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS orders_kitchen ON orders(tenant_id, branch_id, status, created_at)"),
    });
}

// Guests: the tenant's customers (searched by name, phone or e-mail through a
// trigram index, so a search is an index look-up rather than a scan of every
// customer) and each branch's table reservations, read day by day.
void Database::migrateTo8()
{
    runScript(connection(), {
        QStringLiteral("CREATE TABLE IF NOT EXISTS customers ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " name TEXT NOT NULL,"
                       " phone TEXT NOT NULL,"
                       " email TEXT,"
                       " points INTEGER NOT NULL DEFAULT 0,"
                       " total_spent_paise INTEGER NOT NULL DEFAULT 0,"
                       " created_at TEXT NOT NULL,"
                       " updated_at TEXT NOT NULL)"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS customers_phone ON customers(tenant_id, phone)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS customers_spent ON customers(tenant_id, total_spent_paise, id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS customers_points ON customers(tenant_id, points, id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS customers_name ON customers(tenant_id, name COLLATE NOCASE, id)"),
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS customers_search USING fts5("
                       "name, phone, email, content='customers', content_rowid='id', tokenize='trigram')"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS customers_search_insert AFTER INSERT ON customers BEGIN"
                       " INSERT INTO customers_search (rowid, name, phone, email) VALUES (new.id, new.name, new.phone, new.email);"
                       " END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS customers_search_delete AFTER DELETE ON customers BEGIN"
                       " INSERT INTO customers_search (customers_search, rowid, name, phone, email)"
                       " VALUES ('delete', old.id, old.name, old.phone, old.email);"
                       " END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS customers_search_update AFTER UPDATE OF name, phone, email ON customers BEGIN"
                       " INSERT INTO customers_search (customers_search, rowid, name, phone, email)"
                       " VALUES ('delete', old.id, old.name, old.phone, old.email);"
                       " INSERT INTO customers_search (rowid, name, phone, email) VALUES (new.id, new.name, new.phone, new.email);"
                       " END"),
        // Rows already present (a customers table made before this step) join the index.
        QStringLiteral("INSERT INTO customers_search (customers_search) VALUES ('rebuild')"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS reservations ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " branch_id INTEGER NOT NULL REFERENCES branches(id) ON DELETE CASCADE,"
                       " customer_name TEXT NOT NULL,"
                       " phone TEXT NOT NULL,"
                       " email TEXT,"
                       " party_size INTEGER NOT NULL,"
                       " date TEXT NOT NULL,"
                       " time TEXT NOT NULL,"
                       " table_id INTEGER REFERENCES restaurant_tables(id) ON DELETE SET NULL,"
                       " status TEXT NOT NULL,"
                       " notes TEXT,"
                       " created_at TEXT NOT NULL,"
                       " updated_at TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS reservations_day ON reservations(tenant_id, branch_id, date, time)"),
    });
}

// Guests: one QR code per table (a deleted or replaced code stays as an inactive
// row only while it has calls), and the waiter calls guests raise through a code.
void Database::migrateTo9()
{
    runScript(connection(), {
        QStringLiteral("CREATE TABLE IF NOT EXISTS qr_codes ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " branch_id INTEGER NOT NULL REFERENCES branches(id) ON DELETE CASCADE,"
                       " table_id INTEGER NOT NULL REFERENCES restaurant_tables(id) ON DELETE CASCADE,"
                       " uuid TEXT NOT NULL,"
                       " is_active INTEGER NOT NULL DEFAULT 1,"
                       " expires_at TEXT,"
                       " created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS qr_codes_uuid ON qr_codes(uuid)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS qr_codes_scope ON qr_codes(tenant_id, branch_id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS waiter_calls ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " branch_id INTEGER NOT NULL REFERENCES branches(id) ON DELETE CASCADE,"
                       " qr_code_id INTEGER REFERENCES qr_codes(id) ON DELETE SET NULL,"
                       " table_number TEXT NOT NULL,"
                       " customer_name TEXT,"
                       " notes TEXT,"
                       " status TEXT NOT NULL DEFAULT 'active',"
                       " acknowledged_by TEXT,"
                       " acknowledged_at TEXT,"
                       " completed_at TEXT,"
                       " created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS waiter_calls_scope ON waiter_calls(tenant_id, branch_id, created_at)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS waiter_calls_code ON waiter_calls(qr_code_id, created_at)"),
    });
}

// Promotions: a pricing zone's description, the branch's discounts and offer
// campaigns, and the tenant's loyalty programme with its accounts and ledger.
void Database::migrateTo10()
{
    // A file brought back to an older version may keep the column: add it once.
    if (scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('pricing_zones') WHERE name = 'description'")).toInt() == 0)
        exec(QStringLiteral("ALTER TABLE pricing_zones ADD COLUMN description TEXT"));
    runScript(connection(), {
        QStringLiteral("CREATE TABLE IF NOT EXISTS discounts ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " branch_id INTEGER NOT NULL REFERENCES branches(id) ON DELETE CASCADE,"
                       " name TEXT NOT NULL, code TEXT, type TEXT NOT NULL DEFAULT 'percentage',"
                       " value REAL NOT NULL DEFAULT 0, min_order_value REAL, max_discount REAL,"
                       " valid_from TEXT, valid_until TEXT, usage_limit INTEGER, usage_count INTEGER NOT NULL DEFAULT 0,"
                       " is_active INTEGER NOT NULL DEFAULT 1, description TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS offer_campaigns ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " branch_id INTEGER NOT NULL REFERENCES branches(id) ON DELETE CASCADE,"
                       " name TEXT NOT NULL, code TEXT, type TEXT NOT NULL DEFAULT 'buy_x_get_y',"
                       " auto_apply INTEGER NOT NULL DEFAULT 0, priority INTEGER NOT NULL DEFAULT 0,"
                       " buy_quantity INTEGER, get_quantity INTEGER, combo_price REAL,"
                       " eligible_item_ids TEXT NOT NULL DEFAULT '[]', reward_item_ids TEXT NOT NULL DEFAULT '[]',"
                       " is_active INTEGER NOT NULL DEFAULT 1, valid_from TEXT, valid_until TEXT,"
                       " days_of_week TEXT NOT NULL DEFAULT '[]', start_time TEXT, end_time TEXT,"
                       " usage_limit INTEGER, usage_count INTEGER NOT NULL DEFAULT 0,"
                       " stackable INTEGER NOT NULL DEFAULT 1, description TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS loyalty_settings ("
                       " tenant_id INTEGER PRIMARY KEY REFERENCES tenants(id) ON DELETE CASCADE,"
                       " enabled INTEGER NOT NULL DEFAULT 0, points_per_currency INTEGER NOT NULL DEFAULT 1,"
                       " currency_per_point REAL NOT NULL DEFAULT 1, min_redeem_points INTEGER NOT NULL DEFAULT 100,"
                       " max_redeem_percent INTEGER NOT NULL DEFAULT 50)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS loyalty_accounts ("
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " customer_id INTEGER NOT NULL, customer_name TEXT,"
                       " balance INTEGER NOT NULL DEFAULT 0, total_earned INTEGER NOT NULL DEFAULT 0,"
                       " total_redeemed INTEGER NOT NULL DEFAULT 0,"
                       " PRIMARY KEY (tenant_id, customer_id))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS loyalty_transactions ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " customer_id INTEGER NOT NULL, order_id INTEGER, type TEXT NOT NULL, points INTEGER NOT NULL,"
                       " balance_after INTEGER NOT NULL, description TEXT NOT NULL, created_by INTEGER, created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS loyalty_transactions_customer ON loyalty_transactions(tenant_id, customer_id)"),
    });
}

// A customer's points in the customer list are its loyalty balance: the
// balance the ledger keeps is copied to the customer's row on every change.
void Database::migrateTo11()
{
    runScript(connection(), {
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS loyalty_accounts_points_insert AFTER INSERT ON loyalty_accounts BEGIN"
                       " UPDATE customers SET points = new.balance WHERE tenant_id = new.tenant_id AND id = new.customer_id;"
                       " END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS loyalty_accounts_points_update AFTER UPDATE OF balance ON loyalty_accounts BEGIN"
                       " UPDATE customers SET points = new.balance WHERE tenant_id = new.tenant_id AND id = new.customer_id;"
                       " END"),
        QStringLiteral("UPDATE customers SET points = (SELECT a.balance FROM loyalty_accounts a"
                       " WHERE a.tenant_id = customers.tenant_id AND a.customer_id = customers.id)"
                       " WHERE EXISTS (SELECT 1 FROM loyalty_accounts a WHERE a.tenant_id = customers.tenant_id AND a.customer_id = customers.id)"),
    });
}

// Chain-sized reads. A menu's variations are read by their items. The customer
// list reads the tenant's customers through one narrow index that carries the
// searched text (the three columns lowered, one unit separator between them) and
// the summed figures, instead of every row of the table. A search of one or two
// characters (below what the trigram index answers) takes its totals from the
// totals kept per such substring ("gram"), points band and tenant, which triggers
// keep as customers come, change and go: a first keystroke that matches nearly
// everyone costs a look-up, not a count of every customer.
void Database::migrateTo12()
{
    // A file brought back to an older version may keep the column: add it once.
    if (scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_xinfo('customers') WHERE name = 'search_text'")).toInt() == 0)
        exec(QStringLiteral("ALTER TABLE customers ADD COLUMN search_text TEXT GENERATED ALWAYS AS"
                            " (lower(name) || char(31) || lower(phone) || char(31) || lower(COALESCE(email, ''))) VIRTUAL"));
    // The grams of one row's searched text: every substring of one and of two
    // characters that lies within one column. Triggers cannot loop, so the
    // positions come from a table of them (the routes hold each column to 255
    // characters, well inside it).
    const auto gramsOf = [](const QString &text) {
        return QStringLiteral("SELECT DISTINCT substr(%1, p.i, w.n) AS gram FROM customer_search_positions p,"
                              " (SELECT 1 AS n UNION ALL SELECT 2) w"
                              " WHERE p.i + w.n - 1 <= length(%1) AND instr(substr(%1, p.i, w.n), char(31)) = 0")
            .arg(text);
    };
    const auto bandOf = [](const QString &row) { return QStringLiteral("((%1.points >= 500) + (%1.points > 1000))").arg(row); };
    const auto add = [&](const QString &row) {
        return QStringLiteral("INSERT INTO customer_search_grams (tenant_id, gram, band, customers, points, spent_paise)"
                              " SELECT %1.tenant_id, gram, %2, 1, %1.points, %1.total_spent_paise FROM (%3) WHERE true"
                              " ON CONFLICT (tenant_id, gram, band) DO UPDATE SET customers = customers + 1,"
                              " points = points + excluded.points, spent_paise = spent_paise + excluded.spent_paise;")
            .arg(row, bandOf(row), gramsOf(row + QStringLiteral(".search_text")));
    };
    const auto remove = [&](const QString &row) {
        return QStringLiteral("UPDATE customer_search_grams SET customers = customers - 1, points = points - %1.points,"
                              " spent_paise = spent_paise - %1.total_spent_paise"
                              " WHERE tenant_id = %1.tenant_id AND band = %2 AND gram IN (%3);")
            .arg(row, bandOf(row), gramsOf(row + QStringLiteral(".search_text")));
    };
    runScript(connection(), {
        QStringLiteral("CREATE INDEX IF NOT EXISTS menu_item_variations_item ON menu_item_variations(menu_item_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS customers_scan ON customers(tenant_id, search_text, points, total_spent_paise)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS customer_search_positions (i INTEGER PRIMARY KEY)"),
        QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1024)"
                       " INSERT OR IGNORE INTO customer_search_positions (i) SELECT i FROM k"),
        // band: 0 below 500 points, 1 from 500 to 1000, 2 above 1000 (the list's bands).
        QStringLiteral("CREATE TABLE IF NOT EXISTS customer_search_grams ("
                       " tenant_id INTEGER NOT NULL, gram TEXT NOT NULL, band INTEGER NOT NULL,"
                       " customers INTEGER NOT NULL, points INTEGER NOT NULL, spent_paise INTEGER NOT NULL,"
                       " PRIMARY KEY (tenant_id, gram, band)) WITHOUT ROWID"),
        QStringLiteral("DELETE FROM customer_search_grams"),
        QStringLiteral("INSERT INTO customer_search_grams (tenant_id, gram, band, customers, points, spent_paise)"
                       " SELECT tenant_id, gram, band, COUNT(*), SUM(points), SUM(total_spent_paise) FROM ("
                       "  SELECT DISTINCT c.id, c.tenant_id, substr(c.search_text, p.i, w.n) AS gram, %1 AS band, c.points,"
                       "  c.total_spent_paise FROM customers c, customer_search_positions p, (SELECT 1 AS n UNION ALL SELECT 2) w"
                       "  WHERE p.i + w.n - 1 <= length(c.search_text) AND instr(substr(c.search_text, p.i, w.n), char(31)) = 0)"
                       " GROUP BY tenant_id, gram, band").arg(bandOf(QStringLiteral("c"))),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS customer_search_grams_insert AFTER INSERT ON customers BEGIN %1 END")
            .arg(add(QStringLiteral("new"))),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS customer_search_grams_delete AFTER DELETE ON customers BEGIN %1 END")
            .arg(remove(QStringLiteral("old"))),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS customer_search_grams_update AFTER UPDATE OF tenant_id, name, phone, email,"
                       " points, total_spent_paise ON customers BEGIN %1 %2 END")
            .arg(remove(QStringLiteral("old")), add(QStringLiteral("new"))),
    });
}

// Inventory: the branch's ingredients with their stock, the low-stock alerts
// they raise, recipes linking menu items to ingredient amounts, and the
// wastage log. A wastage entry keeps the ingredient's name and unit, so the
// log still reads after the ingredient was deleted.
void Database::migrateTo13()
{
    runScript(connection(), {
        QStringLiteral("CREATE TABLE IF NOT EXISTS ingredients ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " branch_id INTEGER NOT NULL REFERENCES branches(id) ON DELETE CASCADE,"
                       " name TEXT NOT NULL, sku TEXT, unit TEXT NOT NULL DEFAULT 'pcs',"
                       " stock_quantity REAL NOT NULL DEFAULT 0, low_stock_threshold REAL NOT NULL DEFAULT 0,"
                       " cost_per_unit REAL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS ingredients_branch ON ingredients(tenant_id, branch_id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS low_stock_alerts ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " ingredient_id INTEGER NOT NULL REFERENCES ingredients(id) ON DELETE CASCADE,"
                       " status TEXT NOT NULL DEFAULT 'open', triggered_at TEXT NOT NULL, resolved_at TEXT)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS low_stock_alerts_ingredient ON low_stock_alerts(ingredient_id, status)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS recipes ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " branch_id INTEGER NOT NULL REFERENCES branches(id) ON DELETE CASCADE,"
                       " menu_item_id INTEGER REFERENCES menu_items(id) ON DELETE SET NULL,"
                       " name TEXT NOT NULL, description TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS recipes_menu_item ON recipes(menu_item_id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS recipe_ingredients ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " recipe_id INTEGER NOT NULL REFERENCES recipes(id) ON DELETE CASCADE,"
                       " ingredient_id INTEGER NOT NULL REFERENCES ingredients(id) ON DELETE CASCADE,"
                       " amount REAL NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS recipe_ingredients_recipe ON recipe_ingredients(recipe_id)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS wastage_logs ("
                       " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " tenant_id INTEGER NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,"
                       " branch_id INTEGER NOT NULL REFERENCES branches(id) ON DELETE CASCADE,"
                       " ingredient_id INTEGER REFERENCES ingredients(id) ON DELETE SET NULL,"
                       " ingredient_name TEXT NOT NULL, unit TEXT NOT NULL,"
                       " quantity REAL NOT NULL, cost REAL NOT NULL, reason TEXT NOT NULL, notes TEXT,"
                       " reported_by INTEGER, created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS wastage_logs_branch ON wastage_logs(branch_id, created_at)"),
    });
}

// A kept reply of a keyed write holds what goes out again byte for byte: a raw
// reply's type and further headers besides its status and body.
void Database::migrateTo14()
{
    const auto addColumn = [this](const QString &name, const QString &definition) {
        if (scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('idempotency_keys') WHERE name = ?"), {name}).toInt() == 0)
            exec(QStringLiteral("ALTER TABLE idempotency_keys ADD COLUMN %1 %2").arg(name, definition));
    };
    addColumn(QStringLiteral("content_type"), QStringLiteral("TEXT NOT NULL DEFAULT 'application/json'"));
    addColumn(QStringLiteral("headers"), QStringLiteral("TEXT NOT NULL DEFAULT ''"));
}

// A kept reply says when it was kept, so that replies older than any terminal
// still replays go (IdempotencyStore). Replies kept before count from now.
void Database::migrateTo15()
{
    if (scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('idempotency_keys') WHERE name = 'kept_at_ms'")).toInt() == 0)
        exec(QStringLiteral("ALTER TABLE idempotency_keys ADD COLUMN kept_at_ms INTEGER NOT NULL DEFAULT 0"));
    exec(QStringLiteral("UPDATE idempotency_keys SET kept_at_ms = ? WHERE kept_at_ms = 0"), {QDateTime::currentMSecsSinceEpoch()});
    exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idempotency_keys_kept ON idempotency_keys(kept_at_ms)"));
}

// A kept reply belongs to a scope, not a user id: a signed-in user within its tenant
// ("user <id>"), a guest by the path it calls through ("guest <path>": a QR code's
// waiter call, so a guest's keys never meet another table's), every sign-out
// ("sign-out"). It holds a digest of its request (empty for the replies kept
// before: they answer any request of their method and path) and its size. Rows
// are kept in the order of their row ids (IdempotencyStore adds each one anew): a
// scope's first rows are its oldest, and so are the table's. No index but the key's:
// a keyed write stores its reply in as few pages as it can.
void Database::migrateTo16()
{
    // A file brought back to an older version may have the new table already.
    const bool byUser = scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('idempotency_keys') WHERE name = 'caller'")).toInt() == 0;
    exec(QStringLiteral("DROP INDEX IF EXISTS idempotency_keys_kept"));
    if (byUser) {
        runScript(connection(), {
            QStringLiteral("ALTER TABLE idempotency_keys RENAME TO idempotency_keys_by_user"),
            QStringLiteral("CREATE TABLE idempotency_keys ("
                           " tenant_id INTEGER NOT NULL,"
                           " caller TEXT NOT NULL,"
                           " idempotency_key TEXT NOT NULL,"
                           " method TEXT NOT NULL,"
                           " path TEXT NOT NULL,"
                           " request_digest BLOB NOT NULL DEFAULT x'',"
                           " status INTEGER NOT NULL,"
                           " body BLOB NOT NULL,"
                           " content_type TEXT NOT NULL DEFAULT 'application/json',"
                           " headers TEXT NOT NULL DEFAULT '',"
                           " kept_at_ms INTEGER NOT NULL,"
                           " bytes INTEGER NOT NULL,"
                           " PRIMARY KEY (tenant_id, caller, idempotency_key))"),
            QStringLiteral("INSERT INTO idempotency_keys (tenant_id, caller, idempotency_key, method, path, status, body, content_type,"
                           " headers, kept_at_ms, bytes)"
                           " SELECT tenant_id,"
                           " CASE WHEN user_id <> 0 THEN 'user ' || user_id"
                           " WHEN substr(idempotency_key, 1, 9) = 'sign-out ' THEN 'sign-out'"
                           " ELSE 'guest ' || path END,"
                           " idempotency_key, method, path, status, CAST(body AS BLOB), content_type, headers, kept_at_ms,"
                           " length(CAST(idempotency_key AS BLOB)) + length(CAST(method AS BLOB)) + length(CAST(path AS BLOB))"
                           " + length(CAST(body AS BLOB)) + length(CAST(content_type AS BLOB)) + length(CAST(headers AS BLOB))"
                           " FROM idempotency_keys_by_user ORDER BY kept_at_ms"),
            QStringLiteral("DROP TABLE idempotency_keys_by_user"),
        });
    }
}

// A key outlives its reply: a reply let go for space leaves its row with status 0
// and nothing of the reply (IdempotencyStore), so no column changes. A guest's keys
// are kept within the tenant of the QR code they call through, not under tenant 0
// with every restaurant's; a sign-out's in a scope of its own token
// ("sign-out <token digest>"), not one scope for all, the key as the client sent it.
void Database::migrateTo17()
{
    runScript(connection(), {
        // "guest /api/guest/qr-codes/<uuid>/waiter-call": the uuid from the 27th character, all but the last 12.
        QStringLiteral("UPDATE idempotency_keys SET tenant_id = q.tenant_id FROM qr_codes q"
                       " WHERE idempotency_keys.tenant_id = 0 AND substr(idempotency_keys.caller, 1, 26) = 'guest /api/guest/qr-codes/'"
                       " AND substr(idempotency_keys.caller, -12) = '/waiter-call'"
                       " AND q.uuid = substr(idempotency_keys.caller, 27, length(idempotency_keys.caller) - 38)"),
        // "sign-out <64 hex digits> <key>" under the one scope "sign-out".
        QStringLiteral("UPDATE idempotency_keys SET caller = 'sign-out ' || substr(idempotency_key, 10, 64),"
                       " idempotency_key = substr(idempotency_key, 75)"
                       " WHERE tenant_id = 0 AND caller = 'sign-out' AND substr(idempotency_key, 1, 9) = 'sign-out '"
                       " AND length(idempotency_key) > 74"),
    });
}

// A key whose reply is let go for space keeps what its reply's data named, pruned
// to the ids (IdempotencyStore::idsOfReply), so that a repeat of a write that made
// rows still learns which. Keys let go before keep none.
void Database::migrateTo18()
{
    // A file brought back to an older version may keep the column: add it once.
    if (scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('idempotency_keys') WHERE name = 'reply_ids'")).toInt() == 0)
        exec(QStringLiteral("ALTER TABLE idempotency_keys ADD COLUMN reply_ids TEXT NOT NULL DEFAULT ''"));
}

// What an order line took off the stock (InventoryRepository::takeForLines): the
// units it holds and, by ingredient (a JSON object of ingredient id to amount),
// what they took together, so that units given up give back what they took
// whatever became of the recipes since. A line keeps its record when it moves to
// another order (its id stays) and loses it with the line. Lines stored before
// have none and give back by the recipes as they are.
void Database::migrateTo19()
{
    runScript(connection(), {
        QStringLiteral("CREATE TABLE IF NOT EXISTS order_item_stock ("
                       " order_item_id INTEGER PRIMARY KEY REFERENCES order_items(id) ON DELETE CASCADE,"
                       " units INTEGER NOT NULL,"
                       " taken TEXT NOT NULL)"),
    });
}

QString Database::randomPublicName()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 4);
    return QString::fromLatin1(bytes.toHex());
}

} // namespace brivanta::server
