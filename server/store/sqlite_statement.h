#pragma once

#include <QByteArrayView>
#include <QtGlobal>

struct sqlite3;
struct sqlite3_stmt;

namespace brivanta::server {

//! One statement on SQLite's own handle of a Database's connection, prepared once
//! and run again and again (Database::sqliteStatement()): for the few statements
//! every keyed write runs, where the driver's binding of each value (a placeholder
//! name made for it, a variant converted) costs more than the statement itself.
//! Values are bound in place, not copied: what is bound must live until the run ends.
class SqliteStatement
{
public:
    //! Throws DatabaseError when the text does not prepare.
    SqliteStatement(sqlite3 *db, QByteArrayView sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    //! The value of the index-th "?" (from 1) of the next run.
    void bind(int index, qint64 value);
    void bindText(int index, QByteArrayView utf8);
    void bindBlob(int index, QByteArrayView bytes);
    //! Runs on to the next row: true while there is one. At the end, or when it
    //! fails (DatabaseError), the run is over (reset()).
    bool step();
    qint64 columnInt(int column) const;
    //! Ends the run: a query stops holding its snapshot of the database, and the
    //! bound values are let go.
    void reset();

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};

} // namespace brivanta::server
