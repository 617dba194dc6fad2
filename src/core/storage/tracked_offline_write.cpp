#include "core/storage/tracked_offline_write.h"

#include <algorithm>
#include <set>
#include <utility>

#include <QDebug>
#include <QHash>
#include <QSet>

#include "core/network/api_client.h"
#include "core/services/app_registries.h"
#include "core/services/session_scope.h"
#include "core/storage/blocked_sync_rows.h"
#include "core/storage/list_effects.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_queue_contract.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_replay_rules.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/user_facing_error.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

QString trackedRowText(const JsonMap &row)
{
    return QString::fromUtf8(Json::write(row));
}

//! A patch that changes the whole stored copy: decoded (null when there is
//! none or it does not read), changed, stored. Answers the copy before and
//! after.
std::pair<JsonValue, JsonValue> applyWholeCopyPatch(OfflineOrderStore &store, const OfflineScope &scope, const StoredListPatch &patch,
                                                    const QString &localUuid, const std::optional<OfflineCachedResource> &stored)
{
    JsonValue current(nullptr);
    if (stored) {
        try {
            current = Json::parse(stored->payloadJson.toUtf8());
        } catch (const JsonError &) {
            qDebug().noquote() << u"Offline cache decode failed for %1: the stored copy does not read"_s.arg(patch.resourceKey);
        }
    }
    JsonValue next = patch.change(current, localUuid);
    store.cacheBranchResource(scope.userId, scope.tenantId, scope.branchId, patch.resourceKey, QString::fromUtf8(Json::write(next)));
    return {std::move(current), std::move(next)};
}

//! Who made a patch, when what it does is recorded with a queued row.
struct PatchAuthor
{
    QString localUuid;
    ListEffects::Author author;
};

//! Records with the queued row what the patch did to its list.
void recordPatchEffect(OfflineOrderStore &store, const OfflineScope &scope, const StoredListPatch &patch, const PatchAuthor &by,
                       const std::optional<JsonMap> &effect)
{
    if (effect)
        store.recordListEffect(by.localUuid, scope.userId, scope.branchId, patch.resourceKey, *effect);
}

//! A queued write as the author of its patches: a create makes the row of
//! its temporary id, as its body sends it.
ListEffects::Author authorOfWrite(const QString &method, const QString &path, const std::optional<JsonMap> &payload)
{
    ListEffects::Author author{method.toUpper(), path};
    const JsonValue made = payload ? payload->value(OfflineMarkers::tempId) : JsonValue();
    if (made.isInteger()) {
        author.makes = made.toInteger();
        author.sends = *payload;
    }
    return author;
}

ListEffects::Author authorOfPatch(const PatchAuthor &by, const StoredListPatch &patch)
{
    ListEffects::Author author = by.author;
    author.adds = author.adds || patch.addsNumbers;
    return author;
}

//! Reads, patches and stores one list of the scope. The store changes only the
//! rows the patch is about (a large list is kept row by row), so the cost of a
//! patch does not grow with the list; only those rows are decoded. With an
//! author, what the patch did is recorded with its queued row.
void applyStoredListPatch(OfflineOrderStore &store, const OfflineScope &scope, const StoredListPatch &patch, const QString &localUuid,
                          const PatchAuthor *by)
{
    if (patch.change) {
        const std::optional<OfflineCachedResource> stored = store.getCachedBranchResource(scope.userId, scope.branchId, patch.resourceKey);
        if (!stored && patch.onlyWhenStored)
            return;
        const auto [before, after] = applyWholeCopyPatch(store, scope, patch, localUuid, stored);
        if (by)
            recordPatchEffect(store, scope, patch, *by, ListEffects::between(before, after, authorOfPatch(*by, patch)));
        return;
    }
    ListEffects::RowsChange rows;
    ListEffects::RowsChange *told = by ? &rows : nullptr;
    CachedListEdit edit;
    edit.ids = patch.ids;
    edit.integerIdsOnly = patch.integerIdsOnly;
    edit.onlyWhenStored = patch.onlyWhenStored;
    QList<JsonMap> prepended;
    for (const JsonMap &row : patch.prepend)
        prepended.append(patch.prependWithLocalUuid ? StoredRows::withLocalUuid(row, localUuid) : row);
    for (const JsonMap &row : std::as_const(prepended))
        edit.prepend.append(trackedRowText(row));
    if (patch.rewrite) {
        edit.rewrite = [&patch, &localUuid, told](const QString &element) -> std::optional<QString> {
            const JsonMap before = Json::parseMap(element.toUtf8());
            const std::optional<JsonMap> next = patch.rewrite(before, localUuid);
            if (told)
                told->rewrote(before, next);
            if (next)
                return trackedRowText(*next);
            return std::nullopt;
        };
    }
    if (patch.whenMissing) {
        edit.whenMissing = [&patch, &localUuid, told]() -> std::optional<QString> {
            const std::optional<JsonMap> row = patch.whenMissing(localUuid);
            if (!row)
                return std::nullopt;
            if (told)
                told->appended(*row);
            return trackedRowText(*row);
        };
    }
    // A missing copy the patch leaves without one (onlyWhenStored) gains no row.
    if (told && !prepended.isEmpty()
        && (!patch.onlyWhenStored || store.getCachedBranchResource(scope.userId, scope.branchId, patch.resourceKey)))
        told->prepended(prepended);
    store.editCachedList(scope.userId, scope.tenantId, scope.branchId, patch.resourceKey, edit);
    if (by)
        recordPatchEffect(store, scope, patch, *by, rows.effect(authorOfPatch(*by, patch)));
}

void applyStoredListPatches(ProviderContainer &container, bool branchScoped, const QList<StoredListPatch> &patches, const QString &localUuid,
                            const PatchAuthor *by = nullptr)
{
    const std::optional<OfflineScope> scope = container.read(offlineResourceCacheServiceProvider)->scope(branchScoped);
    if (!scope)
        return;
    auto store = container.read(offlineOrderStoreProvider);
    for (const StoredListPatch &patch : patches)
        applyStoredListPatch(*store, *scope, patch, localUuid, by);
}

//! The value with the row the backend now holds under serverId freed of its
//! link to the queued create, which is gone: every object (at any depth)
//! whose "id" is serverId loses "_offline_local_uuid".
JsonValue withoutLinkToCreate(const JsonValue &value, qint64 serverId)
{
    if (value.isArray()) {
        JsonList out;
        for (const JsonValue &element : value.toArray())
            out.append(withoutLinkToCreate(element, serverId));
        return out;
    }
    if (!value.isMap())
        return value;
    JsonMap out;
    const JsonMap map = value.toMap();
    const bool replayedRow = StoredRows::asInt(map.value(u"id"_s)) == serverId;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString key = Json::textOf(it.key());
        if (replayedRow && key == OfflineMarkers::localUuid)
            continue;
        out.insert(key, withoutLinkToCreate(it.value(), serverId));
    }
    return out;
}

//! Changes one stored copy of the user, whatever its shape. A large list (kept
//! element by element) has only the elements that hold the id's text read and
//! written, each changed as a list of one (so a change that drops rows can
//! drop it), so the cost does not grow with the list (a chain's menu); a
//! smaller copy is changed whole. change() answers whether it changed the value.
void changeStoredCopy(OfflineOrderStore &store, qint64 userId, qint64 tenantId, qint64 branchId, const QString &key, qint64 namedId,
                      const std::function<bool(JsonValue &)> &change)
{
    CachedListEdit byElement;
    byElement.containing = QString::number(namedId);
    byElement.onlyWhenKeptByElement = true;
    byElement.rewrite = [&change](const QString &element) -> std::optional<QString> {
        JsonValue one;
        try {
            one = JsonList{Json::parse(element.toUtf8())};
        } catch (const JsonError &) {
            return element;
        }
        if (!change(one))
            return element;
        const JsonList left = one.toArray();
        if (left.isEmpty())
            return std::nullopt;
        return QString::fromUtf8(Json::write(left.at(0)));
    };
    if (store.editCachedList(userId, tenantId, branchId, key, byElement))
        return;
    const std::optional<OfflineCachedResource> stored = store.getCachedBranchResource(userId, branchId, key);
    if (!stored)
        return;
    JsonValue value;
    try {
        value = Json::parse(stored->payloadJson.toUtf8());
    } catch (const JsonError &) {
        return; // a copy that does not read is replaced by the next fetch
    }
    if (change(value))
        store.cacheBranchResource(userId, tenantId, branchId, key, QString::fromUtf8(Json::write(value)));
}

//! Rewrites the replayed create's temporary id in one stored copy.
void remapStoredCopy(OfflineOrderStore &store, const ReplayedCreate &create, qint64 branchId, const QString &key)
{
    changeStoredCopy(store, create.userId, create.tenantId, branchId, key, create.temporaryId, [&create](JsonValue &value) {
        const auto [changed, rewritten] = replaceOfflineEntityId(value, create.temporaryId, create.serverId);
        if (changed)
            value = withoutLinkToCreate(rewritten, create.serverId);
        return changed;
    });
}

//! The integer a body value holds: a JSON integer or its exact decimal text.
std::optional<qint64> exactIntegerIn(const JsonValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isString()) {
        bool ok = false;
        const qint64 id = value.toString().toLongLong(&ok, 10);
        if (ok && value.toString() == QString::number(id))
            return id;
    }
    return std::nullopt;
}

//! The id a body value names when it is a temporary id (an integer below 0,
//! or such an integer's exact decimal text).
std::optional<qint64> temporaryIdIn(const JsonValue &value)
{
    const std::optional<qint64> id = exactIntegerIn(value);
    return id && *id < 0 ? id : std::nullopt;
}

//! How a queued body names one of the ids: as a value of its own (at any
//! depth of objects: a wastage entry's ingredient), or only among the
//! elements of a list (a recipe's lines, a campaign's items). Marker keys are
//! passed over: a create's own temporary id names no other row.
enum class DependantNaming { None, InList, AsValue };

bool dependantValueIsOneOf(const JsonValue &value, const QSet<qint64> &ids)
{
    const std::optional<qint64> id = exactIntegerIn(value);
    return id && ids.contains(*id);
}

DependantNaming dependantNaming(const JsonValue &value, const QSet<qint64> &ids, bool inList = false)
{
    DependantNaming found = DependantNaming::None;
    if (value.isArray()) {
        for (const JsonValue &element : value.toArray())
            found = std::max(found, dependantNaming(element, ids, true));
        return found;
    }
    if (value.isMap()) {
        const JsonMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (!Json::textOf(it.key()).startsWith(OfflineMarkers::prefix))
                found = std::max(found, dependantNaming(it.value(), ids, inList));
        }
        return found;
    }
    if (!dependantValueIsOneOf(value, ids))
        return DependantNaming::None;
    return inList ? DependantNaming::InList : DependantNaming::AsValue;
}

//! The text a relation is kept under in a queued payload; none for Unsaid.
QString relationText(WhenNamedRowGoes relation)
{
    switch (relation) {
    case WhenNamedRowGoes::Cleared: return u"cleared"_s;
    case WhenNamedRowGoes::Taken: return u"taken"_s;
    case WhenNamedRowGoes::Kept: return u"kept"_s;
    case WhenNamedRowGoes::Unsaid: break;
    }
    return {};
}

//! The relation a queued payload keeps for a field (Unsaid when none, or one
//! this version does not know).
WhenNamedRowGoes relationIn(const JsonMap &payload, const QString &key)
{
    const JsonValue relations = payload.value(OfflineMarkers::relations);
    const JsonValue kept = relations.isMap() ? relations.toMap().value(key) : JsonValue();
    const QString text = kept.isString() ? kept.toString() : QString();
    for (WhenNamedRowGoes relation : {WhenNamedRowGoes::Cleared, WhenNamedRowGoes::Taken, WhenNamedRowGoes::Kept}) {
        if (text == relationText(relation))
            return relation;
    }
    return WhenNamedRowGoes::Unsaid;
}

//! The payload with the declared relations of its fields kept beside them;
//! that of the objects of a list under "key.inside".
JsonMap withRelations(JsonMap payload, const QList<OfflineIdField> &fields)
{
    JsonMap relations;
    for (const OfflineIdField &field : fields) {
        if (field.inside.isEmpty() && field.whenGone != WhenNamedRowGoes::Unsaid)
            relations.insert(field.key, relationText(field.whenGone));
        else if (!field.inside.isEmpty() && field.whenGone == WhenNamedRowGoes::Taken)
            relations.insert(field.key + u'.' + field.inside, relationText(field.whenGone));
    }
    if (!relations.isEmpty())
        payload.insert(OfflineMarkers::relations, relations);
    return payload;
}

//! The other stored lists (than its own) a queued write shows itself in.
QStringList listsShownIn(const JsonMap &payload)
{
    QStringList keys;
    for (const JsonValue &key : payload.value(OfflineMarkers::shownIn).toArray()) {
        if (key.isString() && !keys.contains(key.toString()))
            keys.append(key.toString());
    }
    return keys;
}

//! The payload naming, besides the lists it named, those the patches change
//! other than the write's own: the lists to read again should it be
//! discarded unsent.
JsonMap withListsShown(JsonMap payload, const QString &ownKey, const QList<StoredListPatch> &patches)
{
    QStringList keys = listsShownIn(payload);
    for (const StoredListPatch &patch : patches) {
        if (patch.resourceKey != ownKey && !keys.contains(patch.resourceKey))
            keys.append(patch.resourceKey);
    }
    if (keys.isEmpty())
        return payload;
    keys.sort();
    JsonList named;
    for (const QString &key : std::as_const(keys))
        named.append(key);
    payload.insert(OfflineMarkers::shownIn, named);
    return payload;
}

//! What a write that names no row in its path becomes when rows it names go,
//! strongest first: it leaves with them, it refuses the delete while it
//! waits, it stays with fields cleared.
enum class DependantFate { None, Cleared, Kept, Taken };

//! A list of a body (its key) whose objects name rows at a key of theirs
//! (inside), and go with them.
using DependantList = std::pair<QString, QString>;

struct DependantBody
{
    DependantFate fate = DependantFate::None;
    QStringList cleared; //!< the fields to clear, when it stays
    QList<DependantList> pruned; //!< the lists to drop the objects naming the rows from, when it stays
};

//! The key at which the objects of the list at `key` name the row they go
//! with (a Taken relation kept as "key.inside"); empty when none is kept.
QString takenInside(const JsonMap &payload, const QString &key)
{
    const JsonValue relations = payload.value(OfflineMarkers::relations);
    if (!relations.isMap())
        return {};
    const JsonMap kept = relations.toMap();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        const QString name = Json::textOf(it.key());
        if (name.startsWith(key + u'.') && it.value().isString() && it.value().toString() == relationText(WhenNamedRowGoes::Taken))
            return name.mid(key.size() + 1);
    }
    return {};
}

//! Whether the list names the ids only as the own value at `inside` of
//! its objects, which go with them.
bool namesOnlyInObjectsThatGo(const JsonValue &list, const QString &inside, const QSet<qint64> &ids)
{
    if (!list.isArray())
        return false;
    for (const JsonValue &element : list.toArray()) {
        if (element.isMap() && dependantValueIsOneOf(element.toMap().value(inside), ids))
            continue;
        if (dependantNaming(element, ids) != DependantNaming::None)
            return false;
    }
    return true;
}

//! Field by field: one that is itself one of the ids follows its relation;
//! any other naming keeps the rule of an undeclared field (as a value of its
//! own: taken; among the elements of a list: kept).
DependantBody dependantBody(const JsonMap &payload, const QSet<qint64> &ids)
{
    DependantBody body;
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        const QString key = Json::textOf(it.key());
        if (key.startsWith(OfflineMarkers::prefix))
            continue;
        const DependantNaming naming = dependantNaming(it.value(), ids);
        if (naming == DependantNaming::None)
            continue;
        DependantFate fate = naming == DependantNaming::AsValue ? DependantFate::Taken : DependantFate::Kept;
        const QString inside = takenInside(payload, key);
        if (!inside.isEmpty() && namesOnlyInObjectsThatGo(it.value(), inside, ids)) {
            // The backend drops those objects with the rows (a recipe's lines
            // with their ingredient): the write stays without them.
            fate = DependantFate::Cleared;
            body.pruned.append(DependantList(key, inside));
        } else if (dependantValueIsOneOf(it.value(), ids)) {
            switch (relationIn(payload, key)) {
            case WhenNamedRowGoes::Cleared:
                fate = DependantFate::Cleared;
                body.cleared.append(key);
                break;
            case WhenNamedRowGoes::Kept: fate = DependantFate::Kept; break;
            case WhenNamedRowGoes::Taken:
            case WhenNamedRowGoes::Unsaid: break;
            }
        }
        body.fate = std::max(body.fate, fate);
    }
    return body;
}

//! What becomes of one row a create made offline shows.
enum class ShownRowChange { None, Changed, Dropped };

//! Applies change to every object in the value (at any depth) whose "id" is
//! the integer rowId: changed in place, or dropped from the list holding it.
//! Answers whether anything changed.
bool changeRowsShownByCreate(JsonValue &value, qint64 rowId, const std::function<ShownRowChange(JsonMap &row)> &change)
{
    const auto isRow = [rowId](const JsonValue &candidate) {
        return candidate.isMap() && candidate.toMap().value(u"id"_s).isInteger() && candidate.toMap().value(u"id"_s).toInteger() == rowId;
    };
    bool changed = false;
    if (value.isArray()) {
        JsonList kept;
        for (JsonValue element : value.toArray()) {
            if (isRow(element)) {
                JsonMap row = element.toMap();
                const ShownRowChange outcome = change(row);
                changed = changed || outcome != ShownRowChange::None;
                if (outcome == ShownRowChange::Dropped)
                    continue;
                if (outcome == ShownRowChange::Changed)
                    element = row;
            } else {
                changed = changeRowsShownByCreate(element, rowId, change) || changed;
            }
            kept.append(element);
        }
        if (changed)
            value = kept;
        return changed;
    }
    if (!value.isMap())
        return false;
    JsonMap map = value.toMap();
    if (isRow(value)) {
        if (change(map) != ShownRowChange::Changed)
            return false;
        value = map;
        return true;
    }
    for (auto it = map.begin(); it != map.end(); ++it) {
        JsonValue inner = it.value();
        if (changeRowsShownByCreate(inner, rowId, change)) {
            it.value() = inner;
            changed = true;
        }
    }
    if (changed)
        value = map;
    return changed;
}

//! A row a create made offline shows, without its reference to rows that go:
//! the fields null, and every object in it of a row that goes null (the zone
//! or category shown beside its id), as the backend shows such a row.
ShownRowChange withoutReferencesTo(JsonMap &row, const QStringList &fields, const QSet<qint64> &gone)
{
    ShownRowChange outcome = ShownRowChange::None;
    for (auto it = row.begin(); it != row.end(); ++it) {
        const JsonValue inner = it.value();
        const bool namedField = fields.contains(Json::textOf(it.key())) && dependantValueIsOneOf(inner, gone);
        const bool shownRow = inner.isMap() && dependantValueIsOneOf(inner.toMap().value(u"id"_s), gone);
        if (namedField || shownRow) {
            it.value() = JsonValue(nullptr);
            outcome = ShownRowChange::Changed;
        }
    }
    return outcome;
}

//! Drops, from every list at a pruned key (at any depth of the value), the
//! objects whose value at its `inside` is one of the rows that go, as the
//! backend shows rows after dropping those objects with them. Answers
//! whether anything changed.
bool withoutObjectsNaming(JsonValue &value, const QList<DependantList> &pruned, const QSet<qint64> &gone)
{
    bool changed = false;
    if (value.isArray()) {
        JsonList out;
        for (JsonValue element : value.toArray()) {
            changed = withoutObjectsNaming(element, pruned, gone) || changed;
            out.append(element);
        }
        if (changed)
            value = out;
        return changed;
    }
    if (!value.isMap())
        return false;
    JsonMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        JsonValue inner = it.value();
        bool innerChanged = false;
        const QString key = Json::textOf(it.key());
        for (const DependantList &list : pruned) {
            if (list.first != key || !inner.isArray())
                continue;
            JsonList kept;
            for (const JsonValue &element : inner.toArray()) {
                if (element.isMap() && dependantValueIsOneOf(element.toMap().value(list.second), gone))
                    innerChanged = true;
                else
                    kept.append(element);
            }
            inner = kept;
        }
        innerChanged = withoutObjectsNaming(inner, pruned, gone) || innerChanged;
        if (innerChanged) {
            it.value() = inner;
            changed = true;
        }
    }
    if (changed)
        value = map;
    return changed;
}

//! The plural of a row's name ("QR code" gives "QR codes", "wastage entry"
//! "wastage entries").
QString removedRowsPlural(const QString &noun)
{
    static const QString vowels = u"aeiou"_s;
    if (noun.endsWith(u'y') && noun.size() > 1 && !vowels.contains(noun.at(noun.size() - 2)))
        return noun.chopped(1) + u"ies"_s;
    if (noun.endsWith(u's') || noun.endsWith(u'x') || noun.endsWith(u"ch"_s) || noun.endsWith(u"sh"_s))
        return noun + u"es"_s;
    return noun + u's';
}

//! Every integer the value holds (at any depth, its exact decimal text
//! included), marker keys passed over.
void integersIn(const JsonValue &value, QSet<qint64> *out)
{
    if (value.isArray()) {
        for (const JsonValue &element : value.toArray())
            integersIn(element, out);
        return;
    }
    if (value.isMap()) {
        const JsonMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (!Json::textOf(it.key()).startsWith(OfflineMarkers::prefix))
                integersIn(it.value(), out);
        }
        return;
    }
    if (const std::optional<qint64> id = exactIntegerIn(value))
        out->insert(*id);
}

//! Whether two values of a field held unique are one: texts as the user
//! would read them (trimmed, in any case), anything else as it is.
bool sameUniqueValue(const JsonValue &a, const JsonValue &b)
{
    if (a.isString() && b.isString())
        return a.toString().trimmed().compare(b.toString().trimmed(), Qt::CaseInsensitive) == 0;
    return a == b;
}

//! Whether a write of a row's kind reads that row through the fields held
//! unique among them (UnnamedReaders::uniqueFields), the row holding or
//! about to hold the values given.
bool readsUniqueFields(const OfflineQueuedMutation &write, const QList<JsonMap> &values, const QStringList &uniqueFields)
{
    if (uniqueFields.isEmpty())
        return false;
    if (write.httpMethod.compare(u"DELETE"_s, Qt::CaseInsensitive) == 0 || !write.payload)
        return true;
    for (const QString &field : uniqueFields) {
        const JsonValue set = write.payload->value(field);
        if (Json::isAbsentOrNull(set))
            continue;
        for (const JsonMap &held : values) {
            if (sameUniqueValue(set, held.value(field)))
                return true;
        }
    }
    return false;
}

//! The ids a request path names: its whole integer segments.
QSet<qint64> dependantPathIds(const QString &path)
{
    QSet<qint64> ids;
    for (const QString &segment : path.section(u'?', 0, 0).split(u'/', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = segment.toLongLong(&ok, 10);
        if (ok && segment == QString::number(id))
            ids.insert(id);
    }
    return ids;
}

//! The user's queued writes still waiting or being replayed, in queue order
//! within each. Throws OfflineStoreError or JsonError as the store does.
QList<OfflineQueuedMutation> queuedWritesOf(OfflineOrderStore &store, qint64 userId)
{
    QList<OfflineQueuedMutation> rows = store.getActiveMutations(userId);
    rows.append(store.getSyncingMutations(userId));
    return rows;
}

} // namespace

QString OfflineWriteMessages::removedBeforeSent(const QString &what, const QStringList &alsoRemoved)
{
    const QString removed = u"%1 removed before it was ever sent to the server"_s.arg(what);
    if (alsoRemoved.isEmpty())
        return removed;
    // Counted by kind, in the order given: "its QR code", "its 2 QR codes",
    // then "1 recipe", "2 recipes" for the kinds that follow.
    QStringList kinds;
    QHash<QString, int> counts;
    for (const QString &noun : alsoRemoved) {
        if (!counts.contains(noun))
            kinds.append(noun);
        ++counts[noun];
    }
    QStringList parts;
    for (const QString &noun : std::as_const(kinds)) {
        const int count = counts.value(noun);
        if (parts.isEmpty() && count == 1)
            parts.append(noun);
        else
            parts.append(u"%1 %2"_s.arg(count).arg(count == 1 ? noun : removedRowsPlural(noun)));
    }
    QString named = parts.takeLast();
    if (!parts.isEmpty())
        named = parts.join(u", "_s) + u" and "_s + named;
    return removed + u", with its "_s + named;
}

//! What a delete of a row made offline does with the writes that name it.
struct TrackedOfflineWrite::Dependants
{
    //! Writes that leave the queue with the row.
    QList<OfflineQueuedMutation> taken;
    //! A write that stays without the rows: the fields to clear, and the
    //! lists to drop the objects naming them from.
    struct Staying
    {
        OfflineQueuedMutation row;
        QStringList cleared;
        QList<DependantList> pruned;
    };
    QList<Staying> cleared;
    //! The temporary ids of the rows made offline that go: its own, and
    //! those of the taken creates.
    QSet<qint64> rows;
    //! What the taken creates other than the row's own are called, in
    //! alphabetical order (RowDeletion::alsoRemoved).
    QStringList alsoRemoved;
    //! A write that names it must not be dropped unsent.
    bool keptBack = false;
};

QCoro::Task<HttpResponse> TrackedOfflineWrite::jsonRequest(ApiClient *api, const QString &method, const QString &path, const std::optional<JsonMap> &body,
                                                           const QByteArray &key)
{
    const JsonValue json(body.value_or(JsonMap()));
    if (method == u"DELETE"_s)
        return api->del(path, key);
    if (method == u"PUT"_s)
        return api->put(path, json, key);
    // A PATCH that names no body sends none (a step such as "/acknowledge").
    if (method == u"PATCH"_s)
        return api->patch(path, body ? std::optional<JsonValue>(json) : std::nullopt, key);
    return api->post(path, json, key);
}

namespace {

//! Awaits the request: the reply when check() accepted it, none when it
//! failed for want of a network (the attempt then records whether it may
//! have reached the backend); refusals and other failures are thrown.
QCoro::Task<std::optional<HttpResponse>> sendTrackedRequest(WriteAttempt *attempt, QCoro::Task<HttpResponse> request, QString failureMessage,
                                                            std::function<void(const HttpResponse &, const QString &)> check)
{
    std::exception_ptr failure;
    try {
        HttpResponse response = co_await std::move(request);
        if (check)
            check(response, failureMessage);
        else
            TrackedOfflineWrite::requireSuccess(response, failureMessage);
        co_return std::optional<HttpResponse>(std::move(response));
    } catch (const HttpFailure &f) {
        if (shouldQueueOfflineMutation(f)) {
            attempt->mayHaveReached = attempt->mayHaveReached || !f.sentNothing();
            co_return std::nullopt;
        }
        failure = std::current_exception();
    }
    std::rethrow_exception(failure);
}

} // namespace

TrackedOfflineWrite::TrackedOfflineWrite(ProviderContainer &container)
    : m_container(container)
{
}

void TrackedOfflineWrite::refuseRowNotOnServer()
{
    throw OfflineWriteRefusal(OfflineWriteMessages::rowNotOnServer);
}

void TrackedOfflineWrite::requireSuccess(const HttpResponse &response, const QString &failureMessage)
{
    if (!response.isSuccess())
        throw UserFacingError(StoredRows::replyMessage(response.body, failureMessage));
}

QCoro::Task<bool> TrackedOfflineWrite::sendWrite(WriteAttempt *attempt, QCoro::Task<HttpResponse> request, QString failureMessage,
                                                 std::function<void(const HttpResponse &, const QString &)> check)
{
    QCoro::Task<std::optional<HttpResponse>> sending =
        sendTrackedRequest(attempt, std::move(request), std::move(failureMessage), std::move(check));
    const std::optional<HttpResponse> reply = co_await std::move(sending);
    co_return !reply.has_value();
}

QCoro::Task<std::optional<HttpResponse>> TrackedOfflineWrite::sendOrQueue(ApiClient *api, const Route &route, QString method, QString path,
                                                                          std::optional<JsonMap> body, bool mustQueue,
                                                                          std::function<QList<StoredListPatch>()> patches)
{
    // The route is the caller's and outlives this call: every caller awaits it.
    WriteAttempt attempt;
    if (!mustQueue) {
        QCoro::Task<HttpResponse> request =
            route.request ? route.request(api, method, path, body, attempt.key) : jsonRequest(api, method, path, body, attempt.key);
        QCoro::Task<std::optional<HttpResponse>> sending = sendTrackedRequest(&attempt, std::move(request), route.failureMessage, route.check);
        std::optional<HttpResponse> reply = co_await std::move(sending);
        if (reply) {
            showAcceptedWrite(route.list.branchScoped, patches ? patches() : QList<StoredListPatch>());
            co_return reply;
        }
    }
    std::optional<JsonMap> payload = body;
    if (body && route.queued) {
        const QueuedWrite queued = route.queued(method, *body);
        method = queued.method;
        payload = queued.payload;
    }
    queueAndPatch(route.list, method, path, payload, patches ? patches() : QList<StoredListPatch>(), route.idFields, attempt);
    co_return std::nullopt;
}

QCoro::Task<std::optional<HttpResponse>> TrackedOfflineWrite::send(ApiClient *api, Write write)
{
    std::optional<JsonMap> body;
    bool waits = false;
    if (write.body) {
        MappedBody mapped = mapIds(*write.body, write.route.idFields);
        body = std::move(mapped.body);
        waits = mapped.waitsForCreate;
    }
    const QList<StoredListPatch> patches = write.patches;
    waits = waits || goesBehindTheQueue(write.route, write.path, body, patches);
    QCoro::Task<std::optional<HttpResponse>> sending =
        sendOrQueue(api, write.route, write.method, write.path, std::move(body), waits, [patches] { return patches; });
    std::optional<HttpResponse> reply = co_await std::move(sending);
    co_return reply;
}

QCoro::Task<TrackedOfflineWrite::Created> TrackedOfflineWrite::createRow(ApiClient *api, Route route, QString path, JsonMap body,
                                                                         std::function<QList<StoredListPatch>(qint64, const JsonMap &)> shown)
{
    const MappedBody mapped = mapIds(std::move(body), route.idFields);
    WriteAttempt attempt;
    if (!mapped.waitsForCreate && !goesBehindTheQueue(route, path, mapped.body, shown ? shown(0, mapped.body) : QList<StoredListPatch>())) {
        QCoro::Task<HttpResponse> request = route.request ? route.request(api, u"POST"_s, path, mapped.body, attempt.key)
                                                          : jsonRequest(api, u"POST"_s, path, mapped.body, attempt.key);
        QCoro::Task<std::optional<HttpResponse>> sending = sendTrackedRequest(&attempt, std::move(request), route.failureMessage, route.check);
        std::optional<HttpResponse> reply = co_await std::move(sending);
        if (reply) {
            const JsonValue data = reply->body.isMap() ? reply->body.toMap().value(u"data"_s) : JsonValue();
            const std::optional<qint64> made = data.isMap() ? extractIdValue(data.toMap().value(u"id"_s)) : std::nullopt;
            if (made && *made > 0 && shown)
                showAcceptedWrite(route.list.branchScoped, shown(*made, mapped.body));
            co_return Created{std::move(reply), 0, {}};
        }
    }
    const qint64 temporaryId = nextOfflineEntityId();
    QueuedWrite queued = route.queued ? route.queued(u"POST"_s, mapped.body) : QueuedWrite{u"POST"_s, mapped.body};
    queued.payload.insert(OfflineMarkers::tempId, temporaryId);
    const QString localUuid = queueAndPatch(route.list, queued.method, path, queued.payload,
                                            shown ? shown(temporaryId, mapped.body) : QList<StoredListPatch>(), route.idFields, attempt);
    co_return Created{std::nullopt, temporaryId, localUuid};
}

QCoro::Task<std::optional<HttpResponse>> TrackedOfflineWrite::updateRow(ApiClient *api, Route route, QString basePath, qint64 id, RowEdit edit)
{
    const MappedBody mapped = mapIds(edit.body, route.idFields);
    if (id < 0 && edit.fold) {
        const JsonMap &body = mapped.body;
        const auto rewrite = [&edit, &body](const JsonMap &queued) { return edit.fold(queued, body); };
        const QList<StoredListPatch> shown = edit.shownInQueuedCreate ? edit.shownInQueuedCreate(id, body) : QList<StoredListPatch>();
        if (updateLocalQueuedCreate(id, rewrite, route.list.branchScoped, shown, route.readBy) == LocalOutcome::Handled)
            co_return std::nullopt;
    }
    const std::optional<WriteTarget> target = targetFor(id);
    if (!target)
        refuseRowNotOnServer();
    const QString path = basePath + u'/' + QString::number(target->id) + edit.pathSuffix;
    const auto shown = [edit, target = *target, body = mapped.body] {
        return edit.shownWhenQueued ? edit.shownWhenQueued(target, body) : QList<StoredListPatch>();
    };
    const bool behind = target->behindCreate || mapped.waitsForCreate || goesBehindTheQueue(route, path, mapped.body, shown());
    QCoro::Task<std::optional<HttpResponse>> sending = sendOrQueue(api, route, edit.method, path, mapped.body, behind, shown);
    std::optional<HttpResponse> reply = co_await std::move(sending);
    co_return reply;
}

QCoro::Task<RowDeletion> TrackedOfflineWrite::deleteRowReporting(ApiClient *api, Route route, QString basePath, qint64 id, QStringList mirrorKeys,
                                                                  std::function<QList<StoredListPatch>(const QList<qint64> &)> shown)
{
    const QString key = route.list.resourceKey;
    const bool integerIdsOnly = route.integerIdsOnly;
    const auto dropFromAll = [key, mirrorKeys, integerIdsOnly, shown](const QList<qint64> &ids) {
        if (shown)
            return shown(ids);
        QList<StoredListPatch> patches;
        for (const QString &listKey : QStringList{key} + mirrorKeys) {
            patches.append(StoredListPatches::dropRows(listKey, ids));
            patches.last().integerIdsOnly = integerIdsOnly;
        }
        return patches;
    };
    QStringList alsoRemoved;
    if (id < 0 && deleteLocalQueuedCreate(id, route.list.branchScoped, dropFromAll({id}), &alsoRemoved, route.readBy) == LocalOutcome::Handled) {
        qDebug().noquote() << u"[OfflineWrite] %1/%2 was made on this terminal and never created on the server: its create left the queue, nothing was sent"_s
                                  .arg(basePath)
                                  .arg(id);
        co_return RowDeletion{RowDeletion::NeverSent, alsoRemoved};
    }
    const std::optional<WriteTarget> target = targetFor(id);
    if (!target) {
        // Made offline and gone from the queue without reaching the backend:
        // nothing of it exists anywhere but in these lists, and no write that
        // names it can ever be sent.
        auto store = m_container.read(offlineOrderStoreProvider);
        OfflineStoreTransaction transaction(*store);
        const Dependants dependants = dependantsOf(id, QString());
        const int taken = takeDependants(dependants);
        applyStoredListPatches(m_container, route.list.branchScoped, dropFromAll({id}), QString());
        transaction.commit();
        if (taken > 0 || !dependants.cleared.isEmpty())
            m_container.invalidate(offlinePendingMutationCountProvider);
        qDebug().noquote() << u"[OfflineWrite] %1/%2 never reached the server: it was only removed from this terminal, with %3 queued changes naming it"_s
                                  .arg(basePath)
                                  .arg(id)
                                  .arg(taken);
        co_return RowDeletion{RowDeletion::NeverSent, dependants.alsoRemoved};
    }
    const QList<qint64> rowIds = target->rowIds;
    const QString path = basePath + u'/' + QString::number(target->id);
    QCoro::Task<std::optional<HttpResponse>> sending = sendOrQueue(api, route, u"DELETE"_s, path, std::nullopt,
                                                                   target->behindCreate || goesBehindTheQueue(route, path, std::nullopt, dropFromAll(rowIds)),
                                                                   [dropFromAll, rowIds] { return dropFromAll(rowIds); });
    const std::optional<HttpResponse> reply = co_await std::move(sending);
    co_return RowDeletion{reply ? RowDeletion::Sent : RowDeletion::Queued};
}

QCoro::Task<> TrackedOfflineWrite::deleteRow(ApiClient *api, Route route, QString basePath, qint64 id, QStringList mirrorKeys,
                                             std::function<QList<StoredListPatch>(const QList<qint64> &)> shown)
{
    QCoro::Task<RowDeletion> deleting =
        deleteRowReporting(api, std::move(route), std::move(basePath), id, std::move(mirrorKeys), std::move(shown));
    co_await std::move(deleting);
}

std::optional<TrackedOfflineWrite::ResolvedId> TrackedOfflineWrite::resolve(qint64 id)
{
    if (id >= 0)
        return ResolvedId{id, false};
    if (const std::optional<qint64> serverId = replayedServerId(id))
        return ResolvedId{*serverId, false};
    if (const std::optional<OfflineQueuedMutation> create = queuedCreateFor(id)) {
        if (isRefused(*create))
            throw OfflineWriteRefusal(refusalOf(*create));
        return ResolvedId{id, true};
    }
    return std::nullopt;
}

bool TrackedOfflineWrite::isRefused(const OfflineQueuedMutation &create)
{
    return create.status == u"blocked"_s;
}

QString TrackedOfflineWrite::refusalOf(const OfflineQueuedMutation &create)
{
    const QString message = create.lastError.value_or(QString()).trimmed();
    return message.isEmpty() ? OfflineWriteMessages::createRefused : message;
}

std::optional<TrackedOfflineWrite::WriteTarget> TrackedOfflineWrite::targetFor(qint64 id)
{
    const std::optional<ResolvedId> resolved = resolve(id);
    if (!resolved)
        return std::nullopt;
    if (resolved->id == id)
        return WriteTarget{id, {id}, resolved->waitsForCreate};
    return WriteTarget{resolved->id, {id, resolved->id}, false};
}

TrackedOfflineWrite::MappedBody TrackedOfflineWrite::mapIds(JsonMap body, const QList<OfflineIdField> &fields)
{
    MappedBody mapped;
    const auto mapOne = [this, &mapped](const JsonValue &value) -> JsonValue {
        const std::optional<qint64> temporary = temporaryIdIn(value);
        if (!temporary)
            return value;
        const std::optional<ResolvedId> resolved = resolve(*temporary);
        if (!resolved)
            refuseRowNotOnServer();
        mapped.waitsForCreate = mapped.waitsForCreate || resolved->waitsForCreate;
        if (resolved->id == *temporary)
            return value;
        return value.isString() ? JsonValue(QString::number(resolved->id)) : JsonValue(resolved->id);
    };
    const auto mapValue = [&mapOne](const JsonValue &value) -> JsonValue {
        if (!value.isArray())
            return mapOne(value);
        JsonList out;
        for (const JsonValue &element : value.toArray())
            out.append(mapOne(element));
        return out;
    };
    for (const OfflineIdField &field : fields) {
        const JsonValue value = body.value(field.key);
        if (value.isUndefined())
            continue;
        if (field.inside.isEmpty()) {
            body.insert(field.key, mapValue(value));
            continue;
        }
        if (!value.isArray())
            continue;
        JsonList rows;
        for (const JsonValue &element : value.toArray()) {
            if (!element.isMap() || element.toMap().value(field.inside).isUndefined()) {
                rows.append(element);
                continue;
            }
            JsonMap row = Json::asStringKeyedMap(element);
            row.insert(field.inside, mapValue(row.value(field.inside)));
            rows.append(row);
        }
        body.insert(field.key, rows);
    }
    mapped.body = std::move(body);
    return mapped;
}

QString TrackedOfflineWrite::queueAndPatch(const StoredList &list, const QString &method, const QString &path,
                                           const std::optional<JsonMap> &payload, const QList<StoredListPatch> &patches,
                                           const QList<OfflineIdField> &idFields, const WriteAttempt &attempt)
{
    auto store = m_container.read(offlineOrderStoreProvider);
    OfflineStoreTransaction transaction(*store);
    std::optional<JsonMap> queued =
        payload ? std::optional(withRelations(withListsShown(*payload, list.resourceKey, patches), idFields)) : std::nullopt;
    // A write without a body (a delete) still names the other lists it shows
    // itself in, so they are kept while it waits; the replay sends it bare.
    if (!payload) {
        JsonMap markers = withListsShown(JsonMap(), list.resourceKey, patches);
        if (!markers.isEmpty())
            queued = std::move(markers);
    }
    const QString localUuid =
        m_container.read(offlineMutationQueueServiceProvider)
            ->queueMutation(method, path, list.resourceKey, queued, list.branchScoped, std::nullopt, attempt);
    const PatchAuthor by{localUuid, authorOfWrite(method, path, payload)};
    applyStoredListPatches(m_container, list.branchScoped, patches, localUuid, &by);
    transaction.commit();
    return localUuid;
}

void TrackedOfflineWrite::patchQueued(const QString &localUuid, bool branchScoped, const QList<StoredListPatch> &patches)
{
    auto store = m_container.read(offlineOrderStoreProvider);
    OfflineStoreTransaction transaction(*store);
    std::optional<PatchAuthor> by;
    if (const std::optional<OfflineQueuedMutation> write = store->getQueuedMutationByUuid(localUuid)) {
        by = PatchAuthor{localUuid, authorOfWrite(write->httpMethod, write->requestPath, write->payload)};
    } else if (store->getQueuedOrderByUuid(localUuid)) {
        // An order's create has no request of its own: every figure it
        // changes in a list is one it adds to.
        by = PatchAuthor{localUuid, {}};
    }
    applyStoredListPatches(m_container, branchScoped, patches, localUuid, by ? &*by : nullptr);
    transaction.commit();
}

void TrackedOfflineWrite::showAcceptedWrite(bool branchScoped, const QList<StoredListPatch> &patches)
{
    if (patches.isEmpty())
        return;
    // All of them: one may read what another takes out (a wastage entry's
    // stock given back), and a list the next read takes from the backend
    // loses nothing by it.
    try {
        patch(branchScoped, patches);
    } catch (const OfflineStoreError &error) {
        // The write is on the backend; its list shows it once nothing waits.
        qDebug().noquote() << u"[OfflineWrite] A kept list was not patched: %1"_s.arg(error.message());
    }
}

void TrackedOfflineWrite::patch(bool branchScoped, const QList<StoredListPatch> &patches)
{
    auto store = m_container.read(offlineOrderStoreProvider);
    OfflineStoreTransaction transaction(*store);
    applyStoredListPatches(m_container, branchScoped, patches, QString());
    transaction.commit();
}

bool TrackedOfflineWrite::goesBehindTheQueue(const Route &route, const QString &path, const std::optional<JsonMap> &body,
                                             const QList<StoredListPatch> &shown)
{
    return writeOfRowWaits(route, path, body) || readByWaitingOrders(route.list) || changesListsThatWait(route.list, shown);
}

bool TrackedOfflineWrite::changesListsThatWait(const StoredList &list, const QList<StoredListPatch> &shown)
{
    QSet<QString> others;
    for (const StoredListPatch &patch : shown) {
        if (patch.resourceKey != list.resourceKey)
            others.insert(patch.resourceKey);
    }
    const SessionScope scope = m_container.read(sessionScopeProvider);
    if (!scope.userId)
        return false;
    try {
        const std::optional<qint64> branch = list.branchScoped ? preferredOfflineBranchId(m_container, scope) : std::optional<qint64>(0);
        if (!branch)
            return false;
        auto store = m_container.read(offlineOrderStoreProvider);
        if (!others.isEmpty() && store->listsShownByWaitingWrites(*scope.userId, *branch).intersects(others))
            return true;
        // And the other way round: a waiting write that shows itself in this
        // write's list (a deleted wastage entry's stock given back) changes
        // rows this write may send as shown.
        return store->listsShownByWaitingWrites(*scope.userId, *branch, true).contains(list.resourceKey);
    } catch (const OfflineStoreError &) {
        return false; // the write is sent as it would be without the queue
    }
}

bool TrackedOfflineWrite::readByWaitingOrders(const StoredList &list)
{
    bool read = false;
    for (const ListOrdersRead &entry : m_container.read(appRegistriesProvider)->extensions<ListOrdersRead>())
        read = read || entry.resourceKey == list.resourceKey;
    const SessionScope scope = m_container.read(sessionScopeProvider);
    if (!read || !scope.userId)
        return false;
    try {
        auto store = m_container.read(offlineOrderStoreProvider);
        if (store->countWaiting(OfflineQueueKind::Orders, *scope.userId) > 0)
            return true;
        const std::optional<qint64> branch = preferredOfflineBranchId(m_container, scope);
        return branch && store->listsShownByWaitingWrites(*scope.userId, *branch).contains(OfflineOrderQueue::WritesResourceKey);
    } catch (const OfflineStoreError &) {
        return false; // the write is sent as it would be without the queue
    }
}

namespace {

//! The ids a body names: every integer held under a key that names a row
//! ("id", "ingredient_id", ...) at any depth, marker keys passed over.
void rowIdsIn(const JsonValue &value, QSet<qint64> *out, bool namesARow = false)
{
    if (value.isArray()) {
        for (const JsonValue &element : value.toArray())
            rowIdsIn(element, out, namesARow);
        return;
    }
    if (value.isMap()) {
        const JsonMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QString key = Json::textOf(it.key());
            if (!key.startsWith(OfflineMarkers::prefix))
                rowIdsIn(it.value(), out, key == u"id"_s || key.endsWith(u"_id"_s));
        }
        return;
    }
    if (namesARow) {
        if (const std::optional<qint64> id = exactIntegerIn(value))
            out->insert(*id);
    }
}

} // namespace

bool TrackedOfflineWrite::writeOfRowWaits(const Route &route, const QString &path, const std::optional<JsonMap> &body)
{
    // The row the path is about (its collection and the id after it), and
    // the rows the body names at the route's id fields.
    const auto rowOf = [](const QString &at) -> std::pair<QString, qint64> {
        const QStringList segments = at.section(u'?', 0, 0).split(u'/', Qt::SkipEmptyParts);
        bool ok = false;
        const qint64 id = segments.size() >= 2 ? segments.at(1).toLongLong(&ok) : 0;
        if (!ok || id < 0 || segments.at(1) != QString::number(id))
            return {};
        return {segments.at(0), id};
    };
    const auto [collection, id] = rowOf(path);
    QSet<qint64> named;
    if (body) {
        for (const OfflineIdField &field : route.idFields) {
            QSet<qint64> values;
            integersIn(body->value(field.key), &values);
            for (const qint64 value : std::as_const(values)) {
                if (value > 0 && field.inside.isEmpty())
                    named.insert(value);
            }
        }
    }
    if (collection.isEmpty() && named.isEmpty())
        return false;
    const SessionScope scope = m_container.read(sessionScopeProvider);
    if (!scope.userId)
        return false;
    QList<OfflineQueuedMutation> queued;
    try {
        queued = queuedWritesOf(*m_container.read(offlineOrderStoreProvider), *scope.userId);
    } catch (const OfflineStoreError &) {
        return false; // the write is sent as it would be without the queue
    } catch (const JsonError &) {
        return false;
    }
    for (const OfflineQueuedMutation &row : std::as_const(queued)) {
        if (isRefused(row))
            continue; // never sent: nothing to go behind
        const auto [rowCollection, rowId] = rowOf(row.requestPath);
        if (!rowCollection.isEmpty() && ((rowCollection == collection && rowId == id) || named.contains(rowId)))
            return true;
        // One that names the row in its body (a wastage entry takes its
        // ingredient's stock, a recipe's lines name their ingredients) is of
        // it too: a delete of the ingredient sent ahead of the lines would
        // leave them naming a row that is gone.
        if (!row.payload)
            continue;
        QSet<qint64> inBody;
        rowIdsIn(JsonValue(*row.payload), &inBody);
        if ((!collection.isEmpty() && inBody.contains(id)) || inBody.intersects(named))
            return true;
    }
    return false;
}

std::optional<OfflineQueuedMutation> TrackedOfflineWrite::queuedCreateFor(qint64 temporaryId)
{
    if (temporaryId >= 0)
        return std::nullopt;
    const SessionScope scope = m_container.read(sessionScopeProvider);
    if (!scope.userId)
        return std::nullopt;
    auto store = m_container.read(offlineOrderStoreProvider);
    // The store's index names the rows that mention the id; the create is the
    // one whose own temporary id it is.
    OfflineOrderStore::RowsNaming naming = store->rowsNaming(temporaryId);
    QStringList candidates = naming.mutationUuids;
    if (naming.everyRow) {
        for (const OfflineQueuedMutation &row : queuedWritesOf(*store, *scope.userId))
            candidates.append(row.localUuid);
    }
    for (const QString &uuid : std::as_const(candidates)) {
        std::optional<OfflineQueuedMutation> row;
        try {
            row = store->getQueuedMutationByUuid(uuid);
        } catch (const OfflineStoreError &) {
            continue; // a row that does not read is refused by the replay on its own turn
        }
        if (row && row->userId == *scope.userId && row->payload && row->payload->value(OfflineMarkers::tempId).isInteger()
            && row->payload->value(OfflineMarkers::tempId).toInteger() == temporaryId)
            return row;
    }
    return std::nullopt;
}

TrackedOfflineWrite::LocalOutcome TrackedOfflineWrite::withQueuedCreate(qint64 id, bool branchScoped, const QList<StoredListPatch> &patches,
                                                                        const CreateChange &change,
                                                                        const std::function<void(const OfflineQueuedMutation &)> &work)
{
    const std::optional<OfflineQueuedMutation> queued = queuedCreateFor(id);
    if (!queued)
        return LocalOutcome::NotQueued;
    // A create that may have reached the backend keeps its body: a changed
    // body would carry a new idempotency key and make the row a second time,
    // and taking it out of the queue would leave the backend's row alive.
    if (mayHaveReachedBackend(*queued))
        return LocalOutcome::BehindCreate;
    // A refused create takes no change, and leaves the queue whatever
    // follows it: it made nothing that anything could read.
    if (!isRefused(*queued) && standsInTheWay(*queued, change))
        return LocalOutcome::BehindCreate;
    auto store = m_container.read(offlineOrderStoreProvider);
    OfflineStoreTransaction transaction(*store);
    work(*queued);
    // A change that stays in the create is recorded with it, as an edit of
    // its row; a delete took the create out of the queue, and what it showed
    // with it.
    const PatchAuthor by{queued->localUuid, {u"POST"_s, queued->requestPath, id, id}};
    applyStoredListPatches(m_container, branchScoped, patches, queued->localUuid, change.removes ? nullptr : &by);
    transaction.commit();
    return LocalOutcome::Handled;
}

TrackedOfflineWrite::LocalOutcome TrackedOfflineWrite::updateLocalQueuedCreate(qint64 id,
                                                                               const std::function<JsonMap(const JsonMap &queuedPayload)> &rewrite,
                                                                               bool branchScoped, const QList<StoredListPatch> &patches,
                                                                               UnnamedReaders readBy)
{
    auto store = m_container.read(offlineOrderStoreProvider);
    return withQueuedCreate(id, branchScoped, patches, CreateChange{false, rewrite, readBy}, [&](const OfflineQueuedMutation &queued) {
        // Folded into a create that will never be sent, the edit would be
        // reported saved and lost.
        if (isRefused(queued))
            throw OfflineWriteRefusal(refusalOf(queued));
        JsonMap payload = rewrite(queued.payload.value_or(JsonMap()));
        payload.insert(OfflineMarkers::tempId, id);
        for (const QString &marker : {OfflineMarkers::relations, OfflineMarkers::shownIn}) {
            if (queued.payload && queued.payload->contains(marker) && !payload.contains(marker))
                payload.insert(marker, queued.payload->value(marker));
        }
        payload = withListsShown(payload, queued.resourceKey, patches);
        store->updateQueuedPayload(OfflineQueueKind::Mutations, queued.localUuid, payload);
    });
}

TrackedOfflineWrite::LocalOutcome TrackedOfflineWrite::deleteLocalQueuedCreate(qint64 id, bool branchScoped,
                                                                               const QList<StoredListPatch> &patches, QStringList *alsoRemoved,
                                                                               UnnamedReaders readBy)
{
    auto store = m_container.read(offlineOrderStoreProvider);
    const LocalOutcome outcome = withQueuedCreate(id, branchScoped, patches, CreateChange{true, {}, readBy}, [&](const OfflineQueuedMutation &queued) {
        const Dependants dependants = dependantsOf(id, queued.localUuid);
        // While the create waits, what waits with it would be sent: refused
        // for good, the create sends nothing and neither will they.
        if (dependants.keptBack && !isRefused(queued))
            throw OfflineWriteRefusal(OfflineWriteMessages::usedByWaitingChanges);
        store->deleteQueued(OfflineQueueKind::Mutations, queued.localUuid);
        const int taken = takeDependants(dependants);
        if (taken > 0)
            qDebug().noquote() << u"[OfflineWrite] %1 queued changes named the row %2 and left the queue with it"_s.arg(taken).arg(id);
        if (alsoRemoved)
            *alsoRemoved = dependants.alsoRemoved;
    });
    if (outcome == LocalOutcome::Handled)
        m_container.invalidate(offlinePendingMutationCountProvider);
    return outcome;
}

bool TrackedOfflineWrite::standsInTheWay(const OfflineQueuedMutation &create, const CreateChange &change)
{
    const JsonMap payload = create.payload.value_or(JsonMap());
    const JsonValue own = payload.value(OfflineMarkers::tempId);
    if (!own.isInteger() || !create.id)
        return true;
    const qint64 temporaryId = own.toInteger();
    auto store = m_container.read(offlineOrderStoreProvider);
    if (!change.removes) {
        // Only writes queued after the create can name the row it makes.
        const OfflineOrderStore::RowsNaming naming = store->rowsNaming(temporaryId);
        if (naming.everyRow || !naming.orderUuids.isEmpty())
            return true;
        for (const QString &uuid : naming.mutationUuids) {
            if (uuid != create.localUuid)
                return true;
        }
    }
    if (change.readBy.orders && store->countQueued(OfflineQueueKind::Orders, create.userId) > 0)
        return true;
    // The rows the create names, and those the change would make it name.
    QSet<qint64> named;
    integersIn(JsonValue(payload), &named);
    const std::optional<JsonMap> rewritten = change.rewrite ? std::optional(change.rewrite(payload)) : std::nullopt;
    if (rewritten)
        integersIn(JsonValue(*rewritten), &named);
    named.remove(temporaryId);
    // What the row holds, and would hold, at its unique fields.
    QList<JsonMap> values{payload};
    if (rewritten)
        values.append(*rewritten);
    QList<OfflineQueuedMutation> later;
    try {
        later = queuedWritesOf(*store, create.userId);
    } catch (const OfflineStoreError &) {
        return true; // a write that does not read may be any write
    } catch (const JsonError &) {
        return true;
    }
    for (const OfflineQueuedMutation &row : std::as_const(later)) {
        if (!row.id || *row.id <= *create.id)
            continue;
        const QSet<qint64> inPath = dependantPathIds(row.requestPath);
        if (change.readBy.orders && row.resourceKey == OfflineOrderQueue::WritesResourceKey)
            return true;
        if (row.resourceKey == create.resourceKey && !inPath.contains(temporaryId) && readsUniqueFields(row, values, change.readBy.uniqueFields))
            return true;
        if (inPath.intersects(named))
            return true;
        const JsonValue made = row.payload ? row.payload->value(OfflineMarkers::tempId) : JsonValue();
        if (made.isInteger() && named.contains(made.toInteger()))
            return true;
    }
    return false;
}

TrackedOfflineWrite::Dependants TrackedOfflineWrite::dependantsOf(qint64 temporaryId, const QString &createUuid)
{
    Dependants dependants;
    const SessionScope scope = m_container.read(sessionScopeProvider);
    if (temporaryId >= 0 || !scope.userId)
        return dependants;
    auto store = m_container.read(offlineOrderStoreProvider);
    QHash<QString, std::optional<OfflineQueuedMutation>> read;
    const auto writeOf = [&](const QString &uuid) -> std::optional<OfflineQueuedMutation> {
        if (const auto it = read.constFind(uuid); it != read.constEnd())
            return *it;
        std::optional<OfflineQueuedMutation> row;
        try {
            row = store->getQueuedMutationByUuid(uuid);
        } catch (const OfflineStoreError &) {
            // A row that does not read is refused by the replay on its own turn.
        } catch (const JsonError &) {
        }
        if (row && (row->userId != *scope.userId || uuid == createUuid))
            row.reset();
        read.insert(uuid, row);
        return row;
    };
    const auto ownIdOf = [](const OfflineQueuedMutation &row) -> std::optional<qint64> {
        const JsonValue own = row.payload ? row.payload->value(OfflineMarkers::tempId) : JsonValue();
        return own.isInteger() ? std::optional(own.toInteger()) : std::nullopt;
    };
    const auto isOrderWrite = [](const OfflineQueuedMutation &row) { return row.resourceKey == OfflineOrderQueue::WritesResourceKey; };

    // The rows that go: this one, and each row made offline whose create
    // names no row in its path and cannot stand without one that goes (a
    // create of a row that hangs on it), followed to the end. Each is judged
    // against every row found so far: a create that stays without one row
    // may still go with another.
    dependants.rows.insert(temporaryId);
    QList<qint64> frontier{temporaryId};
    while (!frontier.isEmpty()) {
        const qint64 id = frontier.takeLast();
        for (const QString &uuid : store->rowsNaming(id).mutationUuids) {
            const std::optional<OfflineQueuedMutation> row = writeOf(uuid);
            const std::optional<qint64> own = row ? ownIdOf(*row) : std::nullopt;
            if (!own || dependants.rows.contains(*own) || isOrderWrite(*row) || !dependantPathIds(row->requestPath).isEmpty())
                continue;
            if (dependantBody(*row->payload, dependants.rows).fate == DependantFate::Taken) {
                dependants.rows.insert(*own);
                frontier.append(*own);
            }
        }
    }

    // Every write that names one of them, sorted.
    QSet<QString> seen;
    for (qint64 id : std::as_const(dependants.rows)) {
        const OfflineOrderStore::RowsNaming naming = store->rowsNaming(id);
        for (const QString &uuid : naming.orderUuids) {
            std::optional<OfflineQueuedOrder> order;
            try {
                order = store->getQueuedOrderByUuid(uuid);
            } catch (const OfflineStoreError &) {
            } catch (const JsonError &) {
            }
            dependants.keptBack = dependants.keptBack || (order && order->userId == *scope.userId);
        }
        for (const QString &uuid : naming.mutationUuids) {
            if (seen.contains(uuid))
                continue;
            seen.insert(uuid);
            const std::optional<OfflineQueuedMutation> row = writeOf(uuid);
            if (!row)
                continue;
            const std::optional<qint64> own = ownIdOf(*row);
            const QSet<qint64> inPath = dependantPathIds(row->requestPath);
            DependantFate fate = DependantFate::None;
            DependantBody body;
            if (own && dependants.rows.contains(*own)) {
                fate = DependantFate::Taken; // the create of a row that goes
                if (*own != temporaryId)
                    dependants.alsoRemoved.append(queuedRowNoun(row->requestPath.section(u'?', 0, 0).section(u'/', -1, -1, QString::SectionSkipEmpty)));
            } else if (isOrderWrite(*row)) {
                fate = DependantFate::Kept;
            } else if (inPath.intersects(dependants.rows)) {
                fate = DependantFate::Taken; // a change of a row that goes
            } else if (!inPath.isEmpty()) {
                // A change of another row stays as it is, but for the objects
                // of its lists that go with the rows (a recipe's lines).
                fate = DependantFate::Kept;
                if (row->payload) {
                    body = dependantBody(*row->payload, dependants.rows);
                    if (body.fate == DependantFate::Cleared && body.cleared.isEmpty())
                        fate = DependantFate::Cleared;
                }
            } else if (row->payload) {
                // About rows that go, and of no other row: as its fields say.
                body = dependantBody(*row->payload, dependants.rows);
                fate = body.fate;
            }
            // A write that may have been sent keeps its body (its idempotency
            // key answers a repeat with the first result).
            if (fate == DependantFate::Cleared && mayHaveReachedBackend(*row))
                fate = DependantFate::Kept;
            switch (fate) {
            case DependantFate::Taken: dependants.taken.append(*row); break;
            case DependantFate::Kept: dependants.keptBack = true; break;
            case DependantFate::Cleared: dependants.cleared.append(Dependants::Staying{*row, body.cleared, body.pruned}); break;
            case DependantFate::None: break; // the index named it for a text of another kind
            }
        }
    }
    dependants.alsoRemoved.sort(Qt::CaseInsensitive);
    return dependants;
}

int TrackedOfflineWrite::takeDependants(const Dependants &dependants)
{
    auto store = m_container.read(offlineOrderStoreProvider);
    for (const Dependants::Staying &staying : dependants.cleared) {
        const OfflineQueuedMutation &row = staying.row;
        const QStringList fields = staying.cleared;
        JsonMap payload = *row.payload;
        for (const QString &field : fields)
            payload.insert(field, JsonValue(nullptr));
        if (!staying.pruned.isEmpty()) {
            JsonValue pruned(payload);
            withoutObjectsNaming(pruned, staying.pruned, dependants.rows);
            payload = pruned.toMap();
            // Every row of the list the write shows in loses those objects
            // too (the backend drops a recipe line of a deleted ingredient
            // from whichever recipe lists it).
            for (qint64 gone : dependants.rows) {
                changeStoredCopy(*store, row.userId, row.tenantId, row.branchId, row.resourceKey, gone,
                                 [lists = staying.pruned, rows = dependants.rows](JsonValue &value) { return withoutObjectsNaming(value, lists, rows); });
            }
            store->changeListEffects(row.userId, row.localUuid, [lists = staying.pruned, rows = dependants.rows](JsonMap &effect) {
                JsonValue value(effect);
                if (!withoutObjectsNaming(value, lists, rows))
                    return false;
                effect = value.toMap();
                return true;
            });
        }
        store->updateQueuedPayload(OfflineQueueKind::Mutations, row.localUuid, payload);
        const JsonValue own = payload.value(OfflineMarkers::tempId);
        if (own.isInteger() && !fields.isEmpty()) {
            const auto withoutReferences = [temporaryId = own.toInteger(), fields, gone = dependants.rows](JsonValue &value) {
                return changeRowsShownByCreate(value, temporaryId, [&](JsonMap &row) { return withoutReferencesTo(row, fields, gone); });
            };
            changeStoredCopy(*store, row.userId, row.tenantId, row.branchId, row.resourceKey, own.toInteger(), withoutReferences);
            // The row the create shows is laid over the backend's list so too.
            store->changeListEffects(row.userId, row.localUuid, [&withoutReferences](JsonMap &effect) {
                JsonValue value(effect);
                if (!withoutReferences(value))
                    return false;
                effect = value.toMap();
                return true;
            });
        }
        QStringList changed = fields;
        for (const DependantList &list : staying.pruned)
            changed.append(list.first);
        qDebug().noquote() << u"[OfflineWrite] %1 %2 stays without the row it named (%3 cleared)"_s.arg(row.httpMethod, row.requestPath,
                                                                                                        changed.join(u", "_s));
    }
    for (const OfflineQueuedMutation &row : dependants.taken) {
        store->deleteQueued(OfflineQueueKind::Mutations, row.localUuid);
        const JsonValue own = row.payload ? row.payload->value(OfflineMarkers::tempId) : JsonValue();
        if (!own.isInteger())
            continue;
        // The rows the create showed in its list, whatever the list's shape.
        changeStoredCopy(*store, row.userId, row.tenantId, row.branchId, row.resourceKey, own.toInteger(),
                         [temporaryId = own.toInteger()](JsonValue &value) {
                             return changeRowsShownByCreate(value, temporaryId, [](JsonMap &) { return ShownRowChange::Dropped; });
                         });
    }
    return int(dependants.taken.size());
}

int TrackedOfflineWrite::discardRefusedCreate(const OfflineQueuedMutation &create, QSet<QString> *lists)
{
    const JsonValue own = create.payload ? create.payload->value(OfflineMarkers::tempId) : JsonValue();
    if (!isRefused(create) || !own.isInteger())
        return 0;
    // The create leaves as the writes that hang on it do, rows shown included.
    Dependants dependants = dependantsOf(own.toInteger(), create.localUuid);
    dependants.taken.prepend(create);
    if (lists) {
        for (const OfflineQueuedMutation &row : std::as_const(dependants.taken)) {
            for (const QString &key : listsShownBy(row))
                lists->insert(key);
        }
        for (const auto &staying : std::as_const(dependants.cleared))
            lists->insert(staying.row.resourceKey);
    }
    return takeDependants(dependants);
}

QStringList TrackedOfflineWrite::listsShownBy(const OfflineQueuedMutation &write)
{
    QStringList keys{write.resourceKey};
    if (write.payload) {
        for (const QString &key : listsShownIn(*write.payload)) {
            if (!keys.contains(key))
                keys.append(key);
        }
    }
    return keys;
}

std::optional<qint64> TrackedOfflineWrite::replayedServerId(qint64 temporaryId)
{
    if (temporaryId >= 0)
        return std::nullopt;
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    std::function<qint64(const JsonValue &)> decode = [](const JsonValue &value) {
        if (!value.isInteger() || value.toInteger() <= 0)
            throw JsonError(u"not an id"_s);
        return value.toInteger();
    };
    return cache->getCachedResource<qint64>(decode, offlineEntityIdMapKey(temporaryId), false);
}

void TrackedOfflineWrite::recordReplayedCreateIn(ProviderContainer &container, const ReplayedCreate &create, const QList<StoredList> &lists)
{
    if (create.temporaryId >= 0 || create.serverId <= 0)
        return;
    auto store = container.read(offlineOrderStoreProvider);
    // Rows made offline show on the terminal's current branch too, and rows of
    // one list name rows of another (an item's category, its variation type).
    std::set<qint64> branches;
    if (create.branchId > 0)
        branches.insert(create.branchId);
    const SessionScope scope = container.read(sessionScopeProvider);
    if (scope.userId == create.userId) {
        if (const std::optional<qint64> current = preferredOfflineBranchId(container, scope))
            branches.insert(*current);
    }
    OfflineStoreTransaction transaction(*store);
    for (const StoredList &list : lists) {
        if (!list.branchScoped) {
            remapStoredCopy(*store, create, 0, list.resourceKey);
            continue;
        }
        for (qint64 branchId : branches)
            remapStoredCopy(*store, create, branchId, list.resourceKey);
    }
    transaction.commit();
}

} // namespace brivanta
