#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace brivanta::server {

class SqliteStatement;

//! A failed statement. The reply layer turns it into a 500; its text names the SQL
//! error, never bound values.
struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

//! One SQLite connection of one server instance (each instance has its own connection
//! name, so several servers can live in one test process). Every statement binds its
//! values; no value is ever spliced into SQL text.
class Database
{
public:
    static constexpr int LatestSchemaVersion = 19;

    //! path: a file, or ":memory:".
    explicit Database(QString path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    //! Opens the connection and brings the schema to LatestSchemaVersion.
    //! Throws DatabaseError when the file cannot be opened or a migration fails.
    void open();
    bool isOpen() const;
    int schemaVersion() const;

    //! Runs one statement with positional "?" values. Throws DatabaseError.
    QSqlQuery exec(const QString &sql, const QVariantList &values = {}) const;
    //! Runs one statement as exec() does, prepared once for this connection and kept:
    //! for the few statements of every write whose parsing would cost more than their
    //! run. The answer is the kept statement: read its rows before it runs again, and
    //! finish() it then (a query left open would hold its snapshot of the database).
    QSqlQuery &execKept(const QString &sql, const QVariantList &values = {}) const;
    //! The statement prepared once on SQLite's own handle of this connection and kept:
    //! for the statements every keyed write runs (see SqliteStatement). Reset it
    //! when its rows are read.
    SqliteStatement &sqliteStatement(const char *sql) const;
    //! Runs an INSERT and answers the new row id.
    qint64 insert(const QString &sql, const QVariantList &values = {}) const;
    //! The first column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const;

    //! Runs fn inside one transaction (nested calls join the outer one); rolls back
    //! and rethrows when fn throws.
    void transaction(const std::function<void()> &fn);

    //! 32 hex characters from the system's random source: a name nobody can guess.
    static QString randomPublicName();

private:
    void migrate();
    void migrateTo1();
    void migrateTo2();
    void migrateTo3();
    void migrateTo4();
    void migrateTo5();
    void migrateTo6();
    void migrateTo7();
    void migrateTo8();
    void migrateTo9();
    void migrateTo10();
    void migrateTo11();
    void migrateTo12();
    void migrateTo13();
    void migrateTo14();
    void migrateTo15();
    void migrateTo16();
    void migrateTo17();
    void migrateTo18();
    void migrateTo19();
    QSqlDatabase connection() const;
    //! Ends the open transaction, keeping none of it; quiet when there is none.
    void rollback();

    QString m_path;
    QString m_connectionName;
    int m_transactionDepth = 0;
    mutable std::unordered_map<QString, std::unique_ptr<QSqlQuery>> m_kept;
    mutable std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> m_sqliteKept;
};

//! A value to bind: SQL NULL for an empty optional.
template <class T>
QVariant orNull(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

//! Reads a nullable integer column.
std::optional<qint64> optionalId(const QVariant &value);

//! Reads a nullable text column.
std::optional<QString> optionalText(const QVariant &value);

} // namespace brivanta::server
