#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QVariantList>

class QSqlQuery;

namespace brivanta {

struct CachedListEdit;

//! Runs one statement on a connection (prepared once per text) and answers it
//! executed; a failure throws OfflineStoreError.
using OfflineSqlRunner = std::function<QSqlQuery &(const QString &sql, const QVariantList &values)>;

// How offline_branch_resource_cache keeps a copy. A copy is one row; a large
// list (a chain's menu: tens of megabytes) keeps only "[]" in that row and its
// elements in offline_branch_resource_rows, one row each, in order, with the id
// the offline writes match elements by. A patch of one element then reads and
// writes that element alone, and its commit holds a few kilobytes instead of
// the whole menu. Readers see the same text in either form: the elements
// joined by "," between brackets, as Json::write gives it.
//
// The functions run their statements through the runner of the connection at
// hand (the store's, or its background writer's); the caller holds the
// transaction that makes a write of several statements one.
namespace CachedResourceRows {

extern const QString CreateTable;
extern const QString CreateOrderIndex;
extern const QString CreateIdIndex;

//! Lists whose text has at least this many characters are kept by element.
constexpr qsizetype DefaultRowsFrom = 64 * 1024;

//! The copy's row: (user, tenant, branch, key) → payload, written at `now`,
//! replacing the copy of the same user, branch and key and its elements.
void write(const OfflineSqlRunner &run, qint64 userId, qint64 tenantId, qint64 branchId, const QString &resourceKey,
           const QString &payloadJson, const QString &now, qsizetype rowsFrom);

//! The text of the copy whose row id and stored payload are given: the
//! payload itself, or the elements joined for a copy kept by element.
QString text(const OfflineSqlRunner &run, qint64 copyId, const QString &storedPayload);

//! The edit applied to the copy (none: there is none) in its form: element
//! by element for a copy kept by element, else on its text, stored again by
//! write(). `stored` is the copy's row id and its stored payload. Answers
//! false when the edit asked for a copy kept by element and this one is not
//! (nothing was written).
bool edit(const OfflineSqlRunner &run, qint64 userId, qint64 tenantId, qint64 branchId, const QString &resourceKey,
          const std::optional<std::pair<qint64, QString>> &stored, const CachedListEdit &edit, const QString &now,
          qsizetype rowsFrom);

} // namespace CachedResourceRows

} // namespace brivanta
