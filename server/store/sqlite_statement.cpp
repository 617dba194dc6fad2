/*
 * Wraps a single prepared SQLite statement that is bound, stepped and reset for repeated runs.
 * Values are bound before the first step(), columns are read while it answers true, and the end of
 * the rows or a failure resets the statement for the next run.
 */
#include "server/store/sqlite_statement.h"

#include <sqlite3.h>

#include "server/store/database.h"

namespace brivanta::server {

namespace {

[[noreturn]] void fail(const char *what, sqlite3 *db)
{
    throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db));
}

} // namespace

SqliteStatement::SqliteStatement(sqlite3 *db, QByteArrayView sql)
    : m_db(db)
{
    if (sqlite3_prepare_v3(db, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        fail("Prepare failed", db);
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement, index, value);
}

void SqliteStatement::bindText(int index, QByteArrayView utf8)
{
    // Never NULL, even when empty.
    sqlite3_bind_text64(m_statement, index, utf8.data() ? utf8.data() : "", sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8);
}

void SqliteStatement::bindBlob(int index, QByteArrayView bytes)
{
    // A null pointer would bind SQL NULL, so an empty view becomes a zero-length blob.
    sqlite3_bind_blob64(m_statement, index, bytes.data() ? bytes.data() : "", sqlite3_uint64(bytes.size()), SQLITE_STATIC);
}

bool SqliteStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE) {
        // The message is copied before reset(), since further calls on the handle may replace it.
        const std::string error = std::string("Statement failed: ") + sqlite3_errmsg(m_db);
        reset();
        throw DatabaseError(error);
    }
    reset();
    return false;
}

qint64 SqliteStatement::columnInt(int column) const
{
    // Columns count from 0, while bind indexes count from 1.
    return sqlite3_column_int64(m_statement, column);
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

} // namespace brivanta::server
