#include "core/storage/cached_list_rows.h"

#include <algorithm>

#include <QDebug>
#include <QSqlQuery>

#include "core/storage/offline_order_store.h"
#include "core/storage/stored_list.h"
#include "core/utils/json.h"

namespace brivanta::CachedResourceRows {

const QString CreateTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS offline_branch_resource_rows (\n"
    "id INTEGER PRIMARY KEY,\n"
    "resource_id INTEGER NOT NULL,\n"
    "position INTEGER NOT NULL,\n"
    "match_id INTEGER,\n"
    "integer_id INTEGER NOT NULL,\n"
    "element_json TEXT NOT NULL\n"
    ")");
const QString CreateOrderIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_offline_branch_resource_rows_order ON offline_branch_resource_rows "
    "(resource_id, position)");
const QString CreateIdIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_offline_branch_resource_rows_id ON offline_branch_resource_rows "
    "(resource_id, match_id)");

namespace {

// What the copy's own row holds for a list kept by element.
const QString ListKeptByRow = QStringLiteral("[]");

const QString InsertCopy = QStringLiteral(
    "INSERT OR REPLACE INTO offline_branch_resource_cache (user_id, tenant_id, branch_id, resource_key, "
    "payload_json, updated_at) VALUES (?, ?, ?, ?, ?, ?)");
const QString DeleteElementsOfCopy = QStringLiteral(
    "DELETE FROM offline_branch_resource_rows WHERE resource_id IN (SELECT id FROM offline_branch_resource_cache "
    "WHERE user_id = ? AND branch_id = ? AND resource_key = ?)");
const QString InsertElement = QStringLiteral(
    "INSERT INTO offline_branch_resource_rows (resource_id, position, match_id, integer_id, element_json) "
    "VALUES (?, ?, ?, ?, ?)");
const QString UpdateElement = QStringLiteral(
    "UPDATE offline_branch_resource_rows SET match_id = ?, integer_id = ?, element_json = ? WHERE id = ?");
const QString TouchCopy = QStringLiteral(
    "UPDATE offline_branch_resource_cache SET tenant_id = ?, updated_at = ? WHERE id = ?");

//! How the offline writes find an element: the id its top-level "id" reads
//! as (StoredRows::asInt, 0 without one), and whether that id is a JSON
//! integer. Elements that are not objects have no id (NULL): a patch drops
//! them, as a patch of the text does.
struct ElementId
{
    QVariant matchId;
    bool integer = false;
};

ElementId elementIdOf(QStringView text, const StoredListText::Element &element)
{
    if (!element.isObject)
        return {QVariant(QMetaType::fromType<qint64>()), false};
    if (element.idStart < 0)
        return {QVariant(qint64(0)), false};
    JsonValue id;
    try {
        id = Json::parse(text.mid(element.idStart, element.idLength).toUtf8());
    } catch (const JsonError &) {
        // Delimited but not a value: no id, as an absent one.
    }
    return {QVariant(StoredRows::asInt(id)), id.isInteger()};
}

//! The id of one element's text (a row a patch writes).
ElementId elementIdOf(const QString &elementText)
{
    const QString wrapped = QLatin1Char('[') + elementText + QLatin1Char(']');
    const std::optional<QList<StoredListText::Element>> found = StoredListText::elements(wrapped);
    if (!found || found->size() != 1)
        return {QVariant(QMetaType::fromType<qint64>()), false};
    return elementIdOf(QStringView(wrapped), found->first());
}

void insertElement(const OfflineSqlRunner &run, qint64 copyId, qint64 position, const QString &elementText, const ElementId &id)
{
    run(InsertElement, {copyId, position, id.matchId, id.integer ? 1 : 0, elementText}).finish();
}

std::optional<qint64> scalarOf(const OfflineSqlRunner &run, const QString &sql, const QVariantList &values)
{
    QSqlQuery &query = run(sql, values);
    std::optional<qint64> value;
    if (query.next() && !query.value(0).isNull())
        value = query.value(0).toLongLong();
    query.finish();
    return value;
}

//! The text form of an edit: the stored text's elements copied, only those
//! the edit names decoded and changed. A copy that is not a list counts as an
//! empty one, as it does for every reader.
QString editedText(const QString &resourceKey, const std::optional<QString> &stored, const CachedListEdit &edit)
{
    const QString text = stored.value_or(QString());
    std::optional<QList<StoredListText::Element>> elements = StoredListText::elements(text);
    if (!elements) {
        if (stored)
            qDebug().noquote() << QStringLiteral("Offline cache decode failed for %1: the stored copy is not a list").arg(resourceKey);
        elements.emplace();
    }
    QString out;
    out.reserve(text.size() + 512);
    out += u'[';
    bool first = true;
    const auto append = [&](QStringView element) {
        if (!first)
            out += u',';
        out += element;
        first = false;
    };
    for (const QString &element : edit.prepend)
        append(element);
    bool matched = false;
    const QStringView all(text);
    for (const StoredListText::Element &element : std::as_const(*elements)) {
        if (!element.isObject)
            continue;
        const QStringView row = all.mid(element.start, element.length);
        const ElementId id = elementIdOf(text, element);
        const bool byId = edit.ids.contains(id.matchId.toLongLong()) && (!edit.integerIdsOnly || id.integer);
        if (!byId && (edit.containing.isEmpty() || !row.contains(edit.containing))) {
            append(row);
            continue;
        }
        matched = true;
        if (!edit.rewrite) {
            append(row);
            continue;
        }
        if (const std::optional<QString> next = edit.rewrite(row.toString()))
            append(*next);
    }
    if (!matched && edit.whenMissing) {
        if (const std::optional<QString> row = edit.whenMissing())
            append(*row);
    }
    out += u']';
    return out;
}

struct StoredElement
{
    qint64 rowId = 0;
    qint64 position = 0;
    QString text;
};

//! The element form of an edit: the elements it names are read, changed or
//! dropped where they stand; new ones go before the first or after the last.
void editElements(const OfflineSqlRunner &run, qint64 tenantId, qint64 copyId, const CachedListEdit &edit, const QString &now)
{
    run(QStringLiteral("DELETE FROM offline_branch_resource_rows WHERE resource_id = ? AND match_id IS NULL"), {copyId}).finish();
    // Every named element is read before any is written: a rewritten element
    // may carry another named id and must not be changed twice.
    QList<StoredElement> named;
    QList<qint64> ids = edit.ids;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const qint64 id : ids) {
        // No ORDER BY: asked for the list's order, SQLite walks the order index
        // over the whole list instead of looking the id up; the few rows found
        // are put in order here.
        QSqlQuery &query = run(QStringLiteral("SELECT id, position, element_json, integer_id FROM offline_branch_resource_rows "
                                              "WHERE resource_id = ? AND match_id = ?"),
                               {copyId, id});
        while (query.next()) {
            if (edit.integerIdsOnly && query.value(3).toInt() == 0)
                continue;
            named.append({query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toString()});
        }
        query.finish();
    }
    if (!edit.containing.isEmpty()) {
        // SQLite looks through the texts; only the elements that hold it
        // come here to be decoded and written.
        QSqlQuery &query = run(QStringLiteral("SELECT id, position, element_json FROM offline_branch_resource_rows "
                                              "WHERE resource_id = ? AND instr(element_json, ?) > 0"),
                               {copyId, edit.containing});
        while (query.next()) {
            const qint64 rowId = query.value(0).toLongLong();
            const bool seen = std::any_of(named.cbegin(), named.cend(), [rowId](const StoredElement &e) { return e.rowId == rowId; });
            if (!seen)
                named.append({rowId, query.value(1).toLongLong(), query.value(2).toString()});
        }
        query.finish();
    }
    std::sort(named.begin(), named.end(), [](const StoredElement &a, const StoredElement &b) { return a.position < b.position; });
    if (edit.rewrite) {
        for (const StoredElement &element : std::as_const(named)) {
            if (const std::optional<QString> next = edit.rewrite(element.text)) {
                if (*next == element.text)
                    continue; // named by a text search but not changed
                const ElementId id = elementIdOf(*next);
                run(UpdateElement, {id.matchId, id.integer ? 1 : 0, *next, element.rowId}).finish();
            } else {
                run(QStringLiteral("DELETE FROM offline_branch_resource_rows WHERE id = ?"), {element.rowId}).finish();
            }
        }
    }
    if (!edit.prepend.isEmpty()) {
        const qint64 first = scalarOf(run, QStringLiteral("SELECT MIN(position) FROM offline_branch_resource_rows WHERE resource_id = ?"),
                                      {copyId})
                                 .value_or(0);
        qint64 position = first - edit.prepend.size();
        for (const QString &element : edit.prepend)
            insertElement(run, copyId, position++, element, elementIdOf(element));
    }
    if (named.isEmpty() && edit.whenMissing) {
        if (const std::optional<QString> element = edit.whenMissing()) {
            const std::optional<qint64> last =
                scalarOf(run, QStringLiteral("SELECT MAX(position) FROM offline_branch_resource_rows WHERE resource_id = ?"), {copyId});
            insertElement(run, copyId, last ? *last + 1 : 0, *element, elementIdOf(*element));
        }
    }
    run(TouchCopy, {tenantId, now, copyId}).finish();
}

} // namespace

void write(const OfflineSqlRunner &run, qint64 userId, qint64 tenantId, qint64 branchId, const QString &resourceKey,
           const QString &payloadJson, const QString &now, qsizetype rowsFrom)
{
    run(DeleteElementsOfCopy, {userId, branchId, resourceKey}).finish();
    std::optional<QList<StoredListText::Element>> elements;
    if (payloadJson.size() >= rowsFrom)
        elements = StoredListText::elements(payloadJson);
    if (!elements) {
        run(InsertCopy, {userId, tenantId, branchId, resourceKey, payloadJson, now}).finish();
        return;
    }
    QSqlQuery &copy = run(InsertCopy, {userId, tenantId, branchId, resourceKey, ListKeptByRow, now});
    const qint64 copyId = copy.lastInsertId().toLongLong();
    copy.finish();
    const QStringView all(payloadJson);
    qint64 position = 0;
    for (const StoredListText::Element &element : std::as_const(*elements))
        insertElement(run, copyId, position++, all.mid(element.start, element.length).toString(), elementIdOf(all, element));
}

QString text(const OfflineSqlRunner &run, qint64 copyId, const QString &storedPayload)
{
    if (storedPayload != ListKeptByRow)
        return storedPayload;
    // The subquery's order is the order group_concat meets the elements in.
    QSqlQuery &query = run(QStringLiteral("SELECT group_concat(element_json, ',') FROM (SELECT element_json FROM "
                                          "offline_branch_resource_rows WHERE resource_id = ? ORDER BY position)"),
                           {copyId});
    QString joined;
    if (query.next())
        joined = query.value(0).toString();
    query.finish();
    return QLatin1Char('[') + joined + QLatin1Char(']');
}

bool edit(const OfflineSqlRunner &run, qint64 userId, qint64 tenantId, qint64 branchId, const QString &resourceKey,
          const std::optional<std::pair<qint64, QString>> &stored, const CachedListEdit &edit, const QString &now,
          qsizetype rowsFrom)
{
    if (!stored && edit.onlyWhenStored)
        return true;
    if (stored && stored->second == ListKeptByRow) {
        const std::optional<qint64> kept = scalarOf(
            run, QStringLiteral("SELECT id FROM offline_branch_resource_rows WHERE resource_id = ? LIMIT 1"), {stored->first});
        if (kept) {
            editElements(run, tenantId, stored->first, edit, now);
            return true;
        }
    }
    if (edit.onlyWhenKeptByElement)
        return false;
    const std::optional<QString> current = stored ? std::optional(stored->second) : std::nullopt;
    write(run, userId, tenantId, branchId, resourceKey, editedText(resourceKey, current, edit), now, rowsFrom);
    return true;
}

} // namespace brivanta::CachedResourceRows
