#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringView>

#include "core/utils/json.h"

namespace brivanta {

//! A list kept in the resource cache: its resource key and whether it is kept
//! per branch (else once per user, under branch 0). A list's read, its
//! patches, its queued writes and the look-ups of its rows all use the same two.
struct StoredList
{
    QString resourceKey;
    bool branchScoped = true;

    bool operator==(const StoredList &) const = default;
};

// How the offline writes read the rows of stored lists. Rows are plain JSON
// objects with the backend's snake-case keys.
namespace StoredRows {

//! An id as the offline writes compare ids: integers as they are, other
//! numbers truncated toward zero, text parsed as a decimal integer without
//! trimming (0 when it does not parse), anything else 0.
qint64 asInt(const JsonValue &value);

//! The id of a row through asInt.
inline qint64 rowId(const JsonMap &row) { return asInt(row.value(QStringLiteral("id"))); }

//! The object elements of a list (null counts as an empty list), each copied
//! with text keys, in order; other elements are skipped. Any other value
//! throws JsonError.
QList<JsonMap> decodeMapList(const JsonValue &value);

//! The rows as one JSON list.
JsonList toJsonList(const QList<JsonMap> &rows);

//! The row with "_offline_local_uuid" = the uuid (unchanged for an empty uuid).
JsonMap withLocalUuid(JsonMap row, const QString &localUuid);

//! The body's "message" trimmed, when the body is an object and that message
//! is text that is not blank; else the fallback.
QString replyMessage(const JsonValue &body, const QString &fallback);

//! Two names in the order the backend sorts a list by name: trimmed, ASCII
//! letters without their case, every other character by its code point.
//! Negative, 0 or positive as a comes before, with or after b.
int compareNames(const QString &a, const QString &b);

} // namespace StoredRows

//! One change of a stored list, row by row, so that the stored text is patched
//! where the rows change and is never decoded whole. The local uuid handed to
//! the functions is the one of the write queued with the patch (empty when none).
struct StoredListPatch
{
    QString resourceKey;
    //! Rows put before every stored row.
    QList<JsonMap> prepend;
    //! Whether the rows put first carry "_offline_local_uuid" = the local uuid.
    bool prependWithLocalUuid = false;
    //! The stored rows the patch is about (matched by StoredRows::rowId).
    QList<qint64> ids;
    //! Only rows whose stored id is a JSON integer match: an id written as
    //! text names some other row and is left as it is.
    bool integerIdsOnly = false;
    //! The new form of a matched row, or none to drop it; without it matched rows stay.
    std::function<std::optional<JsonMap>(const JsonMap &row, const QString &localUuid)> rewrite;
    //! A row added after the stored rows when none matched; without it, or when it
    //! answers none, nothing is added.
    std::function<std::optional<JsonMap>(const QString &localUuid)> whenMissing;
    //! Leaves a list that has no stored copy without one (by default a missing
    //! copy is patched as an empty list and then stored).
    bool onlyWhenStored = false;
    //! The numbers it changes are amounts it adds or takes (the stock an
    //! order takes, a table's total): while its write waits, a read of the list
    //! adds the same difference to the backend's figure, whatever the write
    //! (by default an edit of a row sets its figures; ListEffects::Author).
    bool addsNumbers = false;
    //! Instead of the row-by-row change above: the whole stored copy, decoded
    //! (null when there is none or it does not read), changed and stored
    //! again; for copies that are not plain lists, or changes that look at
    //! every row.
    std::function<JsonValue(const JsonValue &stored, const QString &localUuid)> change;

    //! Whether the row is one the patch is about.
    bool matches(const JsonMap &row) const;
    //! The patch applied to decoded rows (as the stored text is patched): the
    //! object rows kept in order, matched ones rewritten or dropped.
    QList<JsonMap> applyTo(const QList<JsonMap> &rows, const QString &localUuid) const;
};

// The stored text of a cached list, read without decoding it whole. A patch
// of one row in a menu of thousands then costs a scan of the text and the
// decoding of that row, not of every row.
namespace StoredListText {

struct Element
{
    qsizetype start = 0;  //!< offset of the element's first character
    qsizetype length = 0;
    bool isObject = false;
    qsizetype idStart = -1; //!< the raw value of the object's top-level "id"; -1 when it has none
    qsizetype idLength = 0;
};

//! The elements of a JSON array text, in order; none when the text is not one
//! JSON array (anything but white space around it, or unbalanced brackets or
//! quotes). Values are delimited, not validated: a row is checked when it is
//! decoded.
std::optional<QList<Element>> elements(QStringView text);

} // namespace StoredListText

// Ready-made patches, matching rows by StoredRows::rowId.
namespace StoredListPatches {
//! Puts the row before every stored row, with "_offline_local_uuid" = the uuid.
StoredListPatch prependOptimistic(QString resourceKey, JsonMap row);
//! Puts the row after every stored row, with "_offline_local_uuid" = the uuid:
//! where the backend lists a row it makes in a list kept in the order rows
//! were made (by id, or by a sort order each new row extends).
StoredListPatch appendOptimistic(QString resourceKey, JsonMap row);
//! Puts the row before the first stored row it comes before (after every
//! stored row when it comes before none), with "_offline_local_uuid" = the
//! uuid: where the backend lists a row it makes in a list it sorts by a key of
//! its rows. comesBefore(stored) answers whether the new row is listed before
//! that one, ties broken as the backend breaks them. Looks at every row, so
//! the stored copy is read and stored whole.
StoredListPatch insertOptimistic(QString resourceKey, JsonMap row, std::function<bool(const JsonMap &stored)> comesBefore);
//! insertOptimistic into a list sorted by "name" (compareNames), then by id:
//! the new row, the last made, stands after the rows of its name.
StoredListPatch insertOptimisticByName(QString resourceKey, JsonMap row);
//! Replaces every row whose id is one of `ids` by `row` (plus
//! "_offline_local_uuid" = the uuid when keepLocalUuid).
StoredListPatch replaceRows(QString resourceKey, QList<qint64> ids, JsonMap row, bool keepLocalUuid = false);
//! Writes the keys of `changes` over every row whose id is one of `ids`.
StoredListPatch mergeIntoRows(QString resourceKey, QList<qint64> ids, JsonMap changes);
//! Keeps only the rows whose id is none of `ids`.
StoredListPatch dropRows(QString resourceKey, QList<qint64> ids);
} // namespace StoredListPatches

} // namespace brivanta
