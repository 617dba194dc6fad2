/*
 * Reads, patches and scans lists of JSON rows kept in storage. The functions in StoredListPatches
 * only describe a change: they fill a StoredListPatch with ids and closures, which run later, when
 * the patch meets the rows and the local uuid is known. applyTo does this for decoded rows, taking
 * matched rows through rewrite and falling back to whenMissing. The scanner at the end works on
 * the undecoded text and reports offsets, so that a caller can find a row by its raw id and decode
 * that one alone.
 */
#include "core/storage/stored_list.h"

#include <algorithm>

#include "core/storage/offline_records.h"
#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta {

// ---------------------------------------------------------------- rows

namespace StoredRows {

// Gives 12 for 12, 12.9 and "12", but 0 for " 12", true and null. Since 0 also stands for an
// unreadable id, a patch whose ids hold 0 matches rows without a readable id, unless
// integerIdsOnly is set.
qint64 asInt(const JsonValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return AppParser::truncateToInt(value.toDouble());
    if (value.isString()) {
        // Blanks around the digits make the text unreadable as an id.
        const QString text = value.toString();
        // The empty check must come first, as front() and back() need at least one character.
        if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
            return 0;
        return AppParser::parseInt(text, false).value_or(0);
    }
    return 0;
}

QList<JsonMap> decodeMapList(const JsonValue &value)
{
    QList<JsonMap> rows;
    if (Json::isAbsentOrNull(value))
        return rows;
    if (!value.isArray())
        throw JsonError(u"a list of rows was expected"_s);
    const JsonList list = value.toArray();
    rows.reserve(list.size());
    for (const JsonValue &element : list) {
        if (element.isMap())
            rows.append(Json::asStringKeyedMap(element));
    }
    return rows;
}

JsonList toJsonList(const QList<JsonMap> &rows)
{
    JsonList list;
    for (const JsonMap &row : rows)
        list.append(row);
    return list;
}

JsonMap withLocalUuid(JsonMap row, const QString &localUuid)
{
    if (!localUuid.isEmpty())
        row.insert(OfflineMarkers::localUuid, localUuid);
    return row;
}

QString replyMessage(const JsonValue &body, const QString &fallback)
{
    if (!body.isMap())
        return fallback;
    const JsonValue message = body.toMap().value(u"message"_s);
    if (!message.isString())
        return fallback;
    const QString trimmed = message.toString().trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

int compareNames(const QString &a, const QString &b)
{
    // UTF-8 bytes compare as code points do.
    const QByteArray left = a.trimmed().toUtf8();
    const QByteArray right = b.trimmed().toUtf8();
    const auto folded = [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and sort before ASCII; the
        // cast keeps "é" after "z".
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : int(byte);
    };
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int difference = folded(left.at(i)) - folded(right.at(i));
        if (difference != 0)
            return difference;
    }
    // When one name begins the other, the shorter comes first: "Tea" before "Tea Latte".
    return left.size() < right.size() ? -1 : left.size() > right.size() ? 1 : 0;
}

} // namespace StoredRows

// ---------------------------------------------------------------- patches

bool StoredListPatch::matches(const JsonMap &row) const
{
    const JsonValue id = row.value(u"id"_s);
    return ids.contains(StoredRows::asInt(id)) && (!integerIdsOnly || id.isInteger());
}

// Works through prepend, ids, rewrite and whenMissing only; a patch that relies on change must
// have that function called instead.
QList<JsonMap> StoredListPatch::applyTo(const QList<JsonMap> &rows, const QString &localUuid) const
{
    QList<JsonMap> out;
    for (const JsonMap &row : prepend)
        out.append(prependWithLocalUuid ? StoredRows::withLocalUuid(row, localUuid) : row);
    bool matched = false;
    for (const JsonMap &row : rows) {
        if (!matches(row)) {
            out.append(row);
            continue;
        }
        // Set even when rewrite then drops the row, so whenMissing does not bring back a row that
        // was just removed.
        matched = true;
        if (!rewrite) {
            out.append(row);
        } else if (const std::optional<JsonMap> next = rewrite(row, localUuid)) {
            out.append(*next);
        }
    }
    // With no ids nothing can match, so whenMissing runs on each application; appendOptimistic
    // relies on this.
    if (!matched && whenMissing) {
        if (const std::optional<JsonMap> row = whenMissing(localUuid))
            out.append(*row);
    }
    return out;
}

namespace StoredListPatches {

StoredListPatch prependOptimistic(QString resourceKey, JsonMap row)
{
    StoredListPatch patch;
    patch.resourceKey = std::move(resourceKey);
    patch.prepend = {std::move(row)};
    patch.prependWithLocalUuid = true;
    return patch;
}

StoredListPatch appendOptimistic(QString resourceKey, JsonMap row)
{
    StoredListPatch patch;
    patch.resourceKey = std::move(resourceKey);
    // No id is named, so none matches: the row goes after the stored ones.
    patch.whenMissing = [row = std::move(row)](const QString &localUuid) -> std::optional<JsonMap> {
        return StoredRows::withLocalUuid(row, localUuid);
    };
    return patch;
}

// Uses change rather than rewrite, because the place of the new row depends on its neighbours.
// Elements that are not objects are lost when the list is written back.
StoredListPatch insertOptimistic(QString resourceKey, JsonMap row, std::function<bool(const JsonMap &stored)> comesBefore)
{
    StoredListPatch patch;
    patch.resourceKey = std::move(resourceKey);
    patch.change = [row = std::move(row), comesBefore = std::move(comesBefore)](const JsonValue &stored, const QString &localUuid) {
        // A copy that is not a list counts as an empty one, as for every patch.
        QList<JsonMap> rows = stored.isArray() ? StoredRows::decodeMapList(stored) : QList<JsonMap>();
        // find_if stops at the first row for which comesBefore is true, or at the end, where
        // insert appends. The stored rows must already be in the order comesBefore assumes, or the
        // row lands too early.
        rows.insert(std::find_if(rows.cbegin(), rows.cend(), comesBefore), StoredRows::withLocalUuid(row, localUuid));
        return JsonValue(StoredRows::toJsonList(rows));
    };
    return patch;
}

StoredListPatch insertOptimisticByName(QString resourceKey, JsonMap row)
{
    // Copied out before the row is moved into the patch on the next line.
    const QString name = row.value(u"name"_s).toString();
    return insertOptimistic(std::move(resourceKey), std::move(row), [name](const JsonMap &stored) {
        // Strictly less than 0, so equal names are passed over: "cola" put into "Beer", "Cola",
        // "Tea" lands between "Cola" and "Tea".
        return StoredRows::compareNames(name, stored.value(u"name"_s).toString()) < 0;
    });
}

StoredListPatch replaceRows(QString resourceKey, QList<qint64> ids, JsonMap row, bool keepLocalUuid)
{
    StoredListPatch patch;
    patch.resourceKey = std::move(resourceKey);
    patch.ids = std::move(ids);
    // The stored row is ignored, so keys missing from the new row are gone, a stored local uuid
    // among them unless keepLocalUuid writes one. If several ids match, each of those rows becomes
    // the same row.
    patch.rewrite = [row, keepLocalUuid](const JsonMap &, const QString &localUuid) -> std::optional<JsonMap> {
        return keepLocalUuid ? StoredRows::withLocalUuid(row, localUuid) : row;
    };
    return patch;
}

StoredListPatch mergeIntoRows(QString resourceKey, QList<qint64> ids, JsonMap changes)
{
    StoredListPatch patch;
    patch.resourceKey = std::move(resourceKey);
    patch.ids = std::move(ids);
    // Keys not named in the changes survive, including the id and a local uuid already stored. A
    // null in the changes is written as null and does not remove the key.
    patch.rewrite = [changes](const JsonMap &row, const QString &) -> std::optional<JsonMap> {
        JsonMap merged = row;
        for (auto it = changes.begin(); it != changes.end(); ++it)
            merged.insert(it.key(), it.value());
        return merged;
    };
    return patch;
}

StoredListPatch dropRows(QString resourceKey, QList<qint64> ids)
{
    StoredListPatch patch;
    patch.resourceKey = std::move(resourceKey);
    patch.ids = std::move(ids);
    // An answer of none is what drops a row; leaving rewrite unset would keep it.
    patch.rewrite = [](const JsonMap &, const QString &) -> std::optional<JsonMap> { return std::nullopt; };
    return patch;
}

} // namespace StoredListPatches

} // namespace brivanta

namespace brivanta::StoredListText {

namespace {

// A cursor over JSON text that only moves forward. Its bool methods answer false when the text
// cannot be delimited, and the scan is then given up, since the cursor may stand anywhere. It
// holds a view, so the text must outlive it.
class StoredListScanner
{
public:
    explicit StoredListScanner(QStringView text)
        : m_text(text)
    {
    }

    qsizetype position() const { return m_at; }
    // Compares with >= because skipString can step beyond the end when the text stops right after
    // a backslash.
    bool atEnd() const { return m_at >= m_text.size(); }
    // The null character given at the end equals none of the characters the scanner looks for, so
    // cut-off text fails the next comparison.
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_at); }
    void advance() { ++m_at; }

    void skipSpace()
    {
        while (!atEnd()) {
            const char16_t c = m_text.at(m_at).unicode();
            if (c != u' ' && c != u'\n' && c != u'\r' && c != u'\t')
                return;
            ++m_at;
        }
    }

    bool expect(QChar c)
    {
        skipSpace();
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }

    //! Past the closing quote of the string that starts here.
    bool skipString()
    {
        ++m_at; // the opening quote
        while (!atEnd()) {
            const char16_t c = m_text.at(m_at).unicode();
            ++m_at;
            if (c == u'\\')
                ++m_at;
            else if (c == u'"')
                return true;
        }
        return false;
    }

    //! Past the value that starts here (after white space).
    bool skipValue()
    {
        skipSpace();
        if (atEnd())
            return false;
        const char16_t c = peek().unicode();
        if (c == u'"')
            return skipString();
        if (c == u'{' || c == u'[') {
            // One counter serves both kinds of bracket, and strings are skipped whole so that
            // brackets inside them do not count. In {"a":[1,"]"]} the depth goes 1, 2, 1, 0.
            int depth = 0;
            while (!atEnd()) {
                const char16_t d = peek().unicode();
                if (d == u'"') {
                    if (!skipString())
                        return false;
                    continue;
                }
                ++m_at;
                if (d == u'{' || d == u'[') {
                    ++depth;
                } else if (d == u'}' || d == u']') {
                    if (--depth == 0)
                        return true;
                }
            }
            return false;
        }
        const qsizetype start = m_at;
        while (!atEnd()) {
            const char16_t d = peek().unicode();
            if (d == u',' || d == u']' || d == u'}' || d == u' ' || d == u'\n' || d == u'\r' || d == u'\t')
                break;
            ++m_at;
        }
        // An empty run means no value stood here, which is how the trailing comma in [1,] is
        // refused.
        return m_at > start;
    }

    //! Reads an object's top-level keys up to its end, noting where "id" is.
    bool scanObject(Element &element)
    {
        ++m_at; // "{"
        skipSpace();
        if (peek() == u'}') {
            ++m_at;
            return true;
        }
        while (true) {
            skipSpace();
            if (peek() != u'"')
                return false;
            const qsizetype keyStart = m_at;
            if (!skipString())
                return false;
            const QStringView key = m_text.mid(keyStart, m_at - keyStart);
            if (!expect(u':'))
                return false;
            skipSpace();
            const qsizetype valueStart = m_at;
            if (!skipValue())
                return false;
            // The key is compared with its quotes, as raw text. The first "id" wins if the key is
            // repeated, and an "id" in a nested object is not seen, because skipValue has passed
            // over it.
            if (key == u"\"id\"" && element.idStart < 0) {
                element.idStart = valueStart;
                element.idLength = m_at - valueStart;
            }
            skipSpace();
            if (peek() == u',') {
                ++m_at;
                continue;
            }
            if (peek() == u'}') {
                ++m_at;
                return true;
            }
            return false;
        }
    }

private:
    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace

// Offsets count from the start of the whole text, not of the element: [{"id":7}] gives start 1,
// length 8, idStart 7 and idLength 1. An empty array answers an empty list, which differs from
// none.
std::optional<QList<Element>> elements(QStringView text)
{
    StoredListScanner scanner(text);
    if (!scanner.expect(u'['))
        return std::nullopt;
    QList<Element> found;
    scanner.skipSpace();
    if (scanner.peek() == u']') {
        scanner.advance();
    } else {
        while (true) {
            scanner.skipSpace();
            Element element;
            element.start = scanner.position();
            if (scanner.peek() == u'{') {
                element.isObject = true;
                if (!scanner.scanObject(element))
                    return std::nullopt;
            } else if (!scanner.skipValue()) {
                return std::nullopt;
            }
            // Measured before the white space after the element is skipped, so the slice ends at
            // its last character.
            element.length = scanner.position() - element.start;
            found.append(element);
            scanner.skipSpace();
            if (scanner.peek() == u',') {
                scanner.advance();
                continue;
            }
            if (scanner.peek() == u']') {
                scanner.advance();
                break;
            }
            return std::nullopt;
        }
    }
    scanner.skipSpace();
    if (!scanner.atEnd())
        return std::nullopt;
    return found;
}

} // namespace brivanta::StoredListText
