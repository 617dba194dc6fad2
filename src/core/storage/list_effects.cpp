#include "core/storage/list_effects.h"

#include <cmath>

#include <QHash>

#include "core/storage/offline_records.h"
#include "core/storage/stored_list.h"
#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta::ListEffects {

namespace {

const QString EffectRowsKey = u"rows"_s;
const QString EffectMembersKey = u"members"_s;
const QString EffectSetKey = u"set"_s;
const QString EffectAddKey = u"add"_s;
const QString EffectUnsetKey = u"unset"_s;
const QString EffectToKey = u"to"_s;
const QString EffectAddedKey = u"added"_s;
const QString EffectDroppedKey = u"dropped"_s;
const QString EffectChangedKey = u"changed"_s;
const QString EffectIdKey = u"id"_s;
const QString EffectRowKey = u"row"_s;
const QString EffectAtKey = u"at"_s;
const QString EffectAfterKey = u"after"_s;
const QString EffectBeforeKey = u"before"_s;
const QString EffectMadeKey = u"made"_s;
const QString EffectFirst = u"first"_s;
const QString EffectLast = u"last"_s;

bool effectIsNumber(const JsonValue &value)
{
    return value.isInteger() || value.isDouble();
}

//! Whether a write left a value as it was: a figure written back as a double
//! (5.0 for 5, as a form sends what it shows) is the same figure.
bool effectUnchanged(const JsonValue &was, const JsonValue &now)
{
    if (effectIsNumber(was) && effectIsNumber(now) && !(was.isInteger() && now.isInteger()))
        return was.toDouble() == now.toDouble();
    return was == now;
}

//! Whether a change of a value can be told as an amount added to it: a
//! figure that was one (or was none: a loss counted from nothing).
bool effectAddsTo(const JsonValue &before, const JsonValue &after)
{
    return effectIsNumber(after) && (effectIsNumber(before) || Json::isAbsentOrNull(before));
}

//! What a write added to a number (counted from 0 when there was none): an
//! integer for two integers (unless the difference leaves 64 bits), else a
//! double.
JsonValue effectDifference(const JsonValue &before, const JsonValue &after)
{
    if (Json::isAbsentOrNull(before))
        return after;
    if (before.isInteger() && after.isInteger()) {
        qint64 difference = 0;
        if (!qSubOverflow(after.toInteger(), before.toInteger(), &difference))
            return difference;
    }
    return after.toDouble() - before.toDouble();
}

bool effectIsZero(const JsonValue &difference)
{
    return difference.isInteger() ? difference.toInteger() == 0 : difference.toDouble() == 0.0;
}

//! Whether a figure already reads as the write left it: a write that may
//! have reached the backend whose figure the backend holds was applied there
//! (the reply lost, not the write), and adding it again would count it twice.
bool effectAlreadyThere(const JsonValue &current, const JsonValue &to)
{
    return effectIsNumber(current) && effectIsNumber(to) && std::abs(current.toDouble() - to.toDouble()) < 1e-9;
}

//! The number with the difference added. Sums of fractions are rounded to
//! the nine decimals no stored figure goes beyond, so 42 + (5.35 - 5) reads
//! 42.35 and not the binary neighbour a form would send back.
JsonValue effectSum(const JsonValue &current, const JsonValue &difference)
{
    if (current.isInteger() && difference.isInteger()) {
        qint64 sum = 0;
        if (!qAddOverflow(current.toInteger(), difference.toInteger(), &sum))
            return sum;
    }
    double sum = AppParser::toDouble(current) + difference.toDouble();
    if (std::abs(sum) < 1e9)
        sum = std::round(sum * 1e9) / 1e9;
    return sum;
}

//! The members of a row the write changed: set (or, for a number it added
//! to, the difference), and those it took out.
JsonMap effectRowChange(const JsonMap &before, const JsonMap &after, bool setsNumbers)
{
    JsonMap set;
    JsonMap add;
    JsonMap to;
    JsonList unset;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const QString key = Json::textOf(it.key());
        const JsonValue was = before.value(key);
        const JsonValue now = it.value();
        if (effectUnchanged(was, now))
            continue;
        if (!setsNumbers && effectAddsTo(was, now)) {
            const JsonValue difference = effectDifference(was, now);
            if (!effectIsZero(difference)) {
                add.insert(key, difference);
                to.insert(key, now);
            }
            continue;
        }
        set.insert(key, now);
    }
    for (auto it = before.begin(); it != before.end(); ++it) {
        const QString key = Json::textOf(it.key());
        if (!after.contains(key))
            unset.append(key);
    }
    JsonMap change;
    if (!set.isEmpty())
        change.insert(EffectSetKey, set);
    if (!add.isEmpty()) {
        change.insert(EffectAddKey, add);
        change.insert(EffectToKey, to);
    }
    if (!unset.isEmpty())
        change.insert(EffectUnsetKey, unset);
    return change;
}

//! Whether two plain values read alike: texts trimmed, figures by value,
//! flags as they are. A value of another kind, or a list or object, is told
//! apart by nothing (none).
std::optional<bool> effectAlike(const JsonValue &ours, const JsonValue &theirs)
{
    if (Json::isAbsentOrNull(ours) || Json::isAbsentOrNull(theirs) || ours.isMap() || ours.isArray() || theirs.isMap() || theirs.isArray())
        return std::nullopt;
    if (ours.isString() && theirs.isString())
        return ours.toString().trimmed() == theirs.toString().trimmed();
    if (effectIsNumber(ours) || effectIsNumber(theirs))
        return std::abs(AppParser::toDouble(ours) - AppParser::toDouble(theirs)) <= 1e-6;
    if (ours.isBool() && theirs.isBool())
        return ours == theirs;
    return std::nullopt;
}

//! The members a row a create makes is told by on the backend: those that
//! read as its body sends them (the rest are this terminal's defaults, which
//! the backend may fill otherwise); every plain member when none does. Ids,
//! markers and times (each side keeps its own) aside.
JsonMap effectMadeRowIdentity(const JsonMap &row, const JsonMap &sent)
{
    JsonMap sentAlike;
    JsonMap plain;
    for (auto it = row.begin(); it != row.end(); ++it) {
        const QString key = Json::textOf(it.key());
        const bool plainValue = effectAlike(it.value(), it.value()).has_value();
        if (key == EffectIdKey || key.startsWith(OfflineMarkers::prefix) || key.endsWith(u"_at"_s) || !plainValue)
            continue;
        plain.insert(key, it.value());
        if (effectAlike(it.value(), sent.value(key)).value_or(false))
            sentAlike.insert(key, it.value());
    }
    return sentAlike.isEmpty() ? plain : sentAlike;
}

JsonMap effectAddedRow(const JsonMap &row, const Author &author, const QString &at, qint64 after = 0, qint64 before = 0)
{
    JsonMap entry;
    entry.insert(EffectRowKey, row);
    entry.insert(EffectAtKey, at);
    if (after != 0)
        entry.insert(EffectAfterKey, after);
    if (before != 0)
        entry.insert(EffectBeforeKey, before);
    if (author.makes && StoredRows::rowId(row) == *author.makes)
        entry.insert(EffectMadeKey, effectMadeRowIdentity(row, author.sends));
    return entry;
}

JsonMap effectOfRows(const JsonList &added, const JsonList &dropped, const JsonList &changed)
{
    JsonMap rows;
    if (!dropped.isEmpty())
        rows.insert(EffectDroppedKey, dropped);
    if (!changed.isEmpty())
        rows.insert(EffectChangedKey, changed);
    if (!added.isEmpty())
        rows.insert(EffectAddedKey, added);
    return rows;
}

//! Whether a value is a list of rows (null counts as an empty one): every
//! element an object with an id.
bool effectIsRowList(const JsonValue &value)
{
    if (Json::isAbsentOrNull(value))
        return true;
    if (!value.isArray())
        return false;
    for (const JsonValue &element : value.toArray()) {
        if (!element.isMap() || StoredRows::asInt(element.toMap().value(EffectIdKey)) == 0)
            return false;
    }
    return true;
}

std::optional<JsonMap> effectChangeOf(const JsonValue &before, const JsonValue &after, const Author &author);

//! Two lists of rows, row by row: dropped, changed, and added with the rows
//! beside them.
JsonMap effectRowsBetween(const JsonValue &before, const JsonValue &after, const Author &author)
{
    const QList<JsonMap> was = StoredRows::decodeMapList(before);
    const QList<JsonMap> now = StoredRows::decodeMapList(after);
    QHash<qint64, qsizetype> wasAt;
    for (qsizetype i = 0; i < was.size(); ++i)
        wasAt.insert(StoredRows::rowId(was.at(i)), i);
    QSet<qint64> nowIds;
    for (const JsonMap &row : now)
        nowIds.insert(StoredRows::rowId(row));
    JsonList dropped;
    for (auto it = wasAt.cbegin(); it != wasAt.cend(); ++it) {
        if (!nowIds.contains(it.key()))
            dropped.append(it.key());
    }
    JsonList changed;
    JsonList added;
    for (qsizetype i = 0; i < now.size(); ++i) {
        const JsonMap &row = now.at(i);
        const qint64 id = StoredRows::rowId(row);
        if (const auto it = wasAt.constFind(id); it != wasAt.cend()) {
            JsonMap change = effectRowChange(was.at(*it), row, author.setsNumbersOfRow(id));
            if (!change.isEmpty()) {
                change.insert(EffectIdKey, id);
                changed.append(change);
            }
            continue;
        }
        const qint64 after = i > 0 ? StoredRows::rowId(now.at(i - 1)) : 0;
        const qint64 beforeOf = i + 1 < now.size() ? StoredRows::rowId(now.at(i + 1)) : 0;
        added.append(effectAddedRow(row, author, i == 0 ? EffectFirst : EffectLast, after, beforeOf));
    }
    return effectOfRows(added, dropped, changed);
}

std::optional<JsonMap> effectChangeOf(const JsonValue &before, const JsonValue &after, const Author &author)
{
    if (effectUnchanged(before, after))
        return std::nullopt;
    if (after.isArray() && effectIsRowList(before) && effectIsRowList(after)) {
        const JsonMap rows = effectRowsBetween(before, after, author);
        if (rows.isEmpty())
            return std::nullopt;
        return JsonMap{{EffectRowsKey, rows}};
    }
    if (after.isMap() && (before.isMap() || Json::isAbsentOrNull(before))) {
        const JsonMap was = Json::asStringKeyedMap(before);
        const JsonMap now = Json::asStringKeyedMap(after);
        JsonMap members;
        for (auto it = now.begin(); it != now.end(); ++it) {
            const QString key = Json::textOf(it.key());
            if (const std::optional<JsonMap> change = effectChangeOf(was.value(key), it.value(), author))
                members.insert(key, *change);
        }
        for (auto it = was.begin(); it != was.end(); ++it) {
            const QString key = Json::textOf(it.key());
            if (!now.contains(key))
                members.insert(key, JsonMap{{EffectUnsetKey, true}});
        }
        if (members.isEmpty())
            return std::nullopt;
        return JsonMap{{EffectMembersKey, members}};
    }
    if (after.isUndefined())
        return JsonMap{{EffectUnsetKey, true}};
    if (!author.setsNumbersOfCopy() && effectAddsTo(before, after)) {
        const JsonValue difference = effectDifference(before, after);
        if (effectIsZero(difference))
            return std::nullopt;
        return JsonMap{{EffectAddKey, difference}, {EffectToKey, after}};
    }
    return JsonMap{{EffectSetKey, after}};
}

// ---------------------------------------------------------------- laying

//! Whether the backend's row reads as the row a create made: every member
//! the made row is told by that the backend's row has is alike, and at
//! least one text is.
bool effectReadsAs(const JsonMap &made, const JsonMap &listed)
{
    int texts = 0;
    for (auto it = made.begin(); it != made.end(); ++it) {
        const std::optional<bool> alike = effectAlike(it.value(), listed.value(Json::textOf(it.key())));
        if (alike && !*alike)
            return false;
        if (alike && it.value().isString())
            ++texts;
    }
    return texts > 0;
}

//! A list being laid over: its elements and their ids, side by side.
struct EffectLaidRows
{
    QList<JsonValue> rows;
    QList<qint64> ids;

    void insert(qsizetype at, const JsonValue &row, qint64 id)
    {
        rows.insert(at, row);
        ids.insert(at, id);
    }
};

qsizetype effectPlaceOf(const JsonMap &entry, const QList<qint64> &ids)
{
    for (const QString &key : {EffectAfterKey, EffectBeforeKey}) {
        const JsonValue anchor = entry.value(key);
        if (anchor.isUndefined())
            continue;
        const qsizetype at = ids.indexOf(StoredRows::asInt(anchor));
        if (at >= 0)
            return key == EffectAfterKey ? at + 1 : at;
    }
    return entry.value(EffectAtKey).toString() == EffectFirst ? 0 : ids.size();
}

class EffectLayer
{
public:
    EffectLayer(const KnownIds &known, const StoredFigure &stored)
        : m_known(known)
        , m_stored(stored)
    {
    }

    JsonValue lay(const JsonValue &current, const JsonMap &change, bool mayHaveReached, const QStringList &path)
    {
        if (change.contains(EffectSetKey))
            return change.value(EffectSetKey);
        if (change.contains(EffectUnsetKey))
            return JsonValue();
        if (change.contains(EffectAddKey)) {
            if (current.isMap() || current.isArray() || (mayHaveReached && effectAlreadyThere(current, change.value(EffectToKey))))
                return current;
            return effectSum(current, change.value(EffectAddKey));
        }
        if (change.contains(EffectRowsKey))
            return layRows(current, change.value(EffectRowsKey).toMap(), mayHaveReached, path);
        if (!change.contains(EffectMembersKey) || (!current.isMap() && !Json::isAbsentOrNull(current)))
            return current;
        JsonMap object = Json::asStringKeyedMap(current);
        const JsonMap members = change.value(EffectMembersKey).toMap();
        for (auto it = members.begin(); it != members.end(); ++it) {
            const QString key = Json::textOf(it.key());
            const JsonValue next = lay(object.value(key), it.value().toMap(), mayHaveReached, path + QStringList{key});
            if (next.isUndefined())
                object.remove(key);
            else
                object.insert(key, next);
        }
        return object;
    }

private:
    JsonValue layRows(const JsonValue &current, const JsonMap &change, bool mayHaveReached, const QStringList &path)
    {
        if (!current.isArray() && !Json::isAbsentOrNull(current))
            return current;
        QSet<qint64> dropped;
        for (const JsonValue &id : change.value(EffectDroppedKey).toArray())
            dropped.insert(StoredRows::asInt(id));
        EffectLaidRows laid;
        const JsonList listed = current.toArray();
        laid.rows.reserve(listed.size() + 1);
        laid.ids.reserve(listed.size() + 1);
        for (const JsonValue &element : listed) {
            const qint64 id = element.isMap() ? StoredRows::asInt(element.toMap().value(EffectIdKey)) : 0;
            if (!dropped.contains(id))
                laid.insert(laid.rows.size(), element, id);
        }
        for (const JsonValue &entry : change.value(EffectChangedKey).toArray())
            changeRow(laid, entry.toMap(), mayHaveReached, path);
        for (const JsonValue &entry : change.value(EffectAddedKey).toArray())
            addRow(laid, entry.toMap(), mayHaveReached, path);
        JsonList out;
        for (const JsonValue &row : std::as_const(laid.rows))
            out.append(row);
        return out;
    }

    void changeRow(EffectLaidRows &laid, const JsonMap &entry, bool mayHaveReached, const QStringList &path)
    {
        const qint64 id = StoredRows::asInt(entry.value(EffectIdKey));
        const qsizetype at = laid.ids.indexOf(id);
        // A row the backend no longer lists stays gone.
        if (at < 0)
            return;
        JsonMap row = Json::asStringKeyedMap(laid.rows.at(at));
        const JsonMap set = entry.value(EffectSetKey).toMap();
        for (auto it = set.begin(); it != set.end(); ++it)
            row.insert(Json::textOf(it.key()), it.value());
        const JsonMap add = entry.value(EffectAddKey).toMap();
        const JsonMap to = entry.value(EffectToKey).toMap();
        for (auto it = add.begin(); it != add.end(); ++it) {
            const QString key = Json::textOf(it.key());
            if (!mayHaveReached
                || !(effectAlreadyThere(row.value(key), to.value(key)) || (m_stored && effectAlreadyThere(row.value(key), m_stored(path, id, key)))))
                row.insert(key, effectSum(row.value(key), it.value()));
        }
        for (const JsonValue &key : entry.value(EffectUnsetKey).toArray())
            row.remove(key.toString());
        laid.rows[at] = row;
    }

    void addRow(EffectLaidRows &laid, const JsonMap &entry, bool mayHaveReached, const QStringList &path)
    {
        const JsonMap row = Json::asStringKeyedMap(entry.value(EffectRowKey));
        const qint64 id = StoredRows::rowId(row);
        if (laid.ids.contains(id))
            return;
        if (mayHaveReached && entry.value(EffectMadeKey).isMap()) {
            if (const std::optional<qsizetype> twin = twinOf(laid, entry.value(EffectMadeKey).toMap(), path)) {
                laid.rows[*twin] = row;
                laid.ids[*twin] = id;
                return;
            }
        }
        laid.insert(effectPlaceOf(entry, laid.ids), row, id);
    }

    //! The backend's row the create may have made: one that reads as the
    //! made row and that the stored copy did not list before.
    std::optional<qsizetype> twinOf(const EffectLaidRows &laid, const JsonMap &made, const QStringList &path)
    {
        QList<qsizetype> candidates;
        for (qsizetype i = 0; i < laid.rows.size(); ++i) {
            if (laid.ids.at(i) > 0 && laid.rows.at(i).isMap() && effectReadsAs(made, laid.rows.at(i).toMap()))
                candidates.append(i);
        }
        if (candidates.isEmpty())
            return std::nullopt;
        const QString place = path.join(u'/');
        if (!m_knownAt.contains(place))
            m_knownAt.insert(place, m_known ? m_known(path) : QSet<qint64>());
        const QSet<qint64> &known = m_knownAt[place];
        for (const qsizetype i : std::as_const(candidates)) {
            if (!known.contains(laid.ids.at(i)))
                return i;
        }
        return std::nullopt;
    }

    const KnownIds &m_known;
    const StoredFigure &m_stored;
    QHash<QString, QSet<qint64>> m_knownAt;
};

} // namespace

bool Author::setsNumbersOfRow(qint64 id) const
{
    if (adds)
        return false;
    if (foldedInto)
        return *foldedInto == id;
    if (method.isEmpty() || method == u"DELETE"_s)
        return false;
    const QString last = path.section(u'?', 0, 0).section(u'/', -1, -1, QString::SectionSkipEmpty);
    return last == QString::number(id);
}

bool Author::setsNumbersOfCopy() const
{
    return !adds && (foldedInto || method == u"PUT"_s || method == u"PATCH"_s);
}

void RowsChange::prepended(const QList<JsonMap> &rows)
{
    m_prepended.append(rows);
}

void RowsChange::appended(const JsonMap &row)
{
    m_appended.append(row);
}

void RowsChange::rewrote(const JsonMap &before, const std::optional<JsonMap> &after)
{
    m_rewritten.append({before, after});
}

std::optional<JsonMap> RowsChange::effect(const Author &author) const
{
    JsonList added;
    JsonList dropped;
    JsonList changed;
    qint64 previous = 0;
    for (const JsonMap &row : m_prepended) {
        added.append(effectAddedRow(row, author, EffectFirst, previous));
        previous = StoredRows::rowId(row);
    }
    for (const auto &[before, after] : m_rewritten) {
        const qint64 id = StoredRows::rowId(before);
        if (after && StoredRows::rowId(*after) == id) {
            JsonMap change = effectRowChange(before, *after, author.setsNumbersOfRow(id));
            if (!change.isEmpty()) {
                change.insert(EffectIdKey, id);
                changed.append(change);
            }
            continue;
        }
        dropped.append(id);
        if (after)
            added.append(effectAddedRow(*after, author, EffectLast));
    }
    for (const JsonMap &row : m_appended)
        added.append(effectAddedRow(row, author, EffectLast));
    const JsonMap rows = effectOfRows(added, dropped, changed);
    if (rows.isEmpty())
        return std::nullopt;
    return JsonMap{{EffectRowsKey, rows}};
}

std::optional<JsonMap> between(const JsonValue &before, const JsonValue &after, const Author &author)
{
    return effectChangeOf(before, after, author);
}

JsonValue laidOver(JsonValue backend, const QList<Waiting> &effects, const KnownIds &known, const StoredFigure &stored)
{
    EffectLayer layer(known, stored);
    for (const Waiting &waiting : effects)
        backend = layer.lay(backend, waiting.effect, waiting.mayHaveReached, {});
    return backend;
}

} // namespace brivanta::ListEffects
