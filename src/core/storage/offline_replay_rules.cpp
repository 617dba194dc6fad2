/*
 * Decides what of a stored queue row may be sent, and reads back what the reply gave. On the way
 * out, the replace functions swap a temporary id in path and body for the backend's, while
 * isReplayablePath and buildMultipartFormData turn away rows that reach outside their bounds. On
 * the way back, the extract functions pick ids out of the several shapes a reply can have.
 * isRewritableOfflineId is the test that collecting and replacing share, so what is looked up and
 * what is rewritten stay in step.
 */
#include "core/storage/offline_replay_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QFileInfo>
#include <QUrl>

#include "core/storage/offline_records.h"
#include "core/storage/offline_order_queue_contract.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/upload_folder.h"
#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

QString decimal(qint64 id)
{
    return QString::number(id);
}

// Recurses with the bracketed name as the new prefix until it meets a plain value. {"items":
// [{"id": 3}], "tags": [1, 2]} gives items[0][id]=3, tags=1 and tags=2. An empty map or list adds
// no field at all, unlike null, which adds an empty one.
void appendFields(MultipartBody &form, const QString &name, const JsonValue &value)
{
    if (value.isMap()) {
        const JsonMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            appendFields(form, u"%1[%2]"_s.arg(name, Json::textOf(it.key())), it.value());
    } else if (value.isArray()) {
        const JsonList list = value.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const JsonValue item = list.at(i);
            if (item.isMap() || item.isArray())
                appendFields(form, u"%1[%2]"_s.arg(name).arg(i), item);
            else
                appendFields(form, name, item);
        }
    } else if (Json::isAbsentOrNull(value)) {
        form.fields.append({name, QString()});
    } else {
        form.fields.append({name, Json::textOf(value)});
    }
}

void collectIds(const JsonValue &value, QSet<qint64> &ids)
{
    if (value.isInteger()) {
        if (isRewritableOfflineId(value.toInteger()))
            ids.insert(value.toInteger());
    } else if (value.isString()) {
        bool ok = false;
        const qint64 id = value.toString().toLongLong(&ok, 10);
        // Only the exact decimal form is rewritten ("+5" or "05" are not).
        if (ok && isRewritableOfflineId(id) && value.toString() == decimal(id))
            ids.insert(id);
    } else if (value.isArray()) {
        for (const JsonValue &item : value.toArray())
            collectIds(item, ids);
    } else if (value.isMap()) {
        const JsonMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            collectIds(it.value(), ids);
    }
}

} // namespace

// Rebuilds lists and maps from the inside out and keeps the type of what it replaces. With -5
// becoming 812, {"order_id": -5, "ref": "-5", "note": "for -5"} turns into {"order_id": 812,
// "ref": "812", "note": "for -5"}.
std::pair<bool, JsonValue> replaceOfflineEntityId(const JsonValue &value, qint64 tempId, qint64 newId)
{
    // An id the backend gave (one a replay made so, too) is the row's for
    // good: the same number elsewhere is another row or a figure.
    if (!isRewritableOfflineId(tempId))
        return {false, value};
    if (value.isInteger())
        return value.toInteger() == tempId ? std::pair{true, JsonValue(newId)} : std::pair{false, value};
    if (value.isString())
        return value.toString() == decimal(tempId) ? std::pair{true, JsonValue(decimal(newId))} : std::pair{false, value};
    if (value.isArray()) {
        const JsonList list = value.toArray();
        JsonList out;
        bool changed = false;
        for (const JsonValue &item : list) {
            auto [itemChanged, rewritten] = replaceOfflineEntityId(item, tempId, newId);
            changed = changed || itemChanged;
            out.append(rewritten);
        }
        return {changed, changed ? JsonValue(out) : value};
    }
    if (value.isMap()) {
        const JsonMap map = value.toMap();
        JsonMap out;
        bool changed = false;
        for (auto it = map.begin(); it != map.end(); ++it) {
            auto [itemChanged, rewritten] = replaceOfflineEntityId(it.value(), tempId, newId);
            changed = changed || itemChanged;
            out.insert(Json::textOf(it.key()), rewritten);
        }
        return {changed, changed ? JsonValue(out) : value};
    }
    return {false, value};
}

QString replaceOfflineEntityIdInPath(const QString &path, qint64 tempId, qint64 newId)
{
    if (!isRewritableOfflineId(tempId))
        return path;
    const QString from = u"/%1/"_s.arg(tempId);
    const QString to = u"/%1/"_s.arg(newId);
    if (path.contains(from)) {
        // For -5 and 812, "/-5/-5/" becomes "/812/-5/" in the first pass and "/812/812/" in the
        // second. The loop ends because the new text does not contain the old one, so newId must
        // differ from tempId.
        QString out = path;
        // "/-5/-5/" shares its middle slash: repeat until every segment is done.
        while (out.contains(from))
            out.replace(from, to);
        return out;
    }
    // An id at the very end has no slash after it: "/orders/-5" keeps its first 7 characters and
    // gets "/812". The match is on the whole tail, so "/orders/-5?x=1" comes back unchanged.
    const QString tail = u"/%1"_s.arg(tempId);
    if (path.endsWith(tail))
        return path.left(path.size() - tail.size()) + u"/%1"_s.arg(newId);
    return path;
}

QStringList overlaysNamedBy(const JsonMap &payload)
{
    QStringList uuids;
    for (const QString &marker : {OfflineMarkers::localOrderUuid, OfflineMarkers::joinedOrderUuid}) {
        const JsonValue named = payload.value(marker);
        if (named.isString() && !named.toString().isEmpty() && !uuids.contains(named.toString()))
            uuids.append(named.toString());
    }
    return uuids;
}

JsonMap sanitizeQueuedMutationPayload(const JsonMap &payload)
{
    // Every marker is the queue's own; none is ever sent.
    JsonMap clean = payload;
    // erase already answers the entry after the removed one, so only the other branch steps
    // forward; stepping in both would skip a key.
    for (auto it = clean.begin(); it != clean.end();) {
        if (Json::textOf(it.key()).startsWith(OfflineMarkers::prefix))
            it = clean.erase(it);
        else
            ++it;
    }
    return clean;
}

MultipartBody buildMultipartFormData(const JsonMap &payload)
{
    MultipartBody form;
    const JsonMap clean = sanitizeQueuedMutationPayload(payload);
    for (auto it = clean.begin(); it != clean.end(); ++it)
        appendFields(form, Json::textOf(it.key()), it.value());

    // Read from the payload as it came: the cleaned copy has lost this marker along with the
    // others.
    const JsonValue files = payload.value(OfflineMarkers::filePaths);
    if (!files.isMap())
        return form;
    const JsonMap fileMap = files.toMap();
    for (auto it = fileMap.begin(); it != fileMap.end(); ++it) {
        const QString field = Json::textOf(it.key());
        const QString path = it.value().isUndefined() ? QString() : Json::textOf(it.value()).trimmed();
        if (field.isEmpty() || path.isEmpty())
            continue;
        // A file deleted since the write was queued is left out.
        if (!QFileInfo::exists(path))
            continue;
        // A queued row is data from disk: it may only ever upload the copies
        // the application itself made, never an arbitrary file of the user.
        if (!UploadFolder::contains(path))
            throw UnsafeReplayError(OfflineSyncMessages::unsafeUpload);
        HttpFilePart part;
        part.field = field;
        part.filePath = path;
        part.fileName = path.mid(path.lastIndexOf(u'/') + 1);
        form.files.append(part);
    }
    return form;
}

std::optional<qint64> extractIdValue(const JsonValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The bound lies below 2^63, about 9.22e18, so the cast after it cannot overflow; NaN and
        // infinity are turned away first. The cast drops the fraction: 12.9 gives 12.
        if (!std::isfinite(d) || std::abs(d) > 9.0e18)
            return std::nullopt;
        return qint64(d);
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 id = value.toString().toLongLong(&ok, 10);
        return ok ? std::optional(id) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<qint64> extractOrderId(const JsonValue &body)
{
    if (!body.isMap())
        return std::nullopt;
    const JsonValue data = body.toMap().value(u"data"_s);
    if (!data.isMap())
        return std::nullopt;
    const JsonValue id = data.toMap().value(u"id"_s);
    // An id of one of these types settles the search even when it cannot be read: with "abc" here,
    // data.order is not tried.
    if (id.isInteger() || id.isDouble() || id.isString())
        return extractIdValue(id);
    const JsonValue order = data.toMap().value(u"order"_s);
    if (order.isMap())
        return extractIdValue(order.toMap().value(u"id"_s));
    return std::nullopt;
}

QList<qint64> extractPlacedLineIds(const JsonValue &body)
{
    if (!body.isMap())
        return {};
    JsonValue order = body.toMap().value(u"data"_s);
    if (order.isMap() && !order.toMap().value(u"items"_s).isArray())
        order = order.toMap().value(u"order"_s);
    if (!order.isMap())
        return {};
    // Another terminal may have added rounds since: only the first is the create's.
    const JsonList items = order.toMap().value(u"items"_s).toArray();
    // Starts at the largest value so that a line's round can only lower it. Rounds 1, 1, 2 with
    // ids 41, 40, 45 give first = 1, and the result is 40, 41.
    qint64 first = std::numeric_limits<qint64>::max();
    for (const JsonValue &item : items)
        first = std::min(first, AppParser::toInt(item.toMap().value(u"round"_s)));
    QList<qint64> ids;
    for (const JsonValue &item : items) {
        if (!item.isMap() || AppParser::toInt(item.toMap().value(u"round"_s)) != first)
            continue;
        if (const auto id = extractIdValue(item.toMap().value(u"id"_s)))
            ids.append(*id);
    }
    // The reply's own order is not relied on; rising ids stand for the order the lines were made
    // in.
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<qint64> extractEntityIds(const JsonValue &body)
{
    if (!body.isMap())
        return {};
    const JsonValue data = body.toMap().value(u"data"_s);
    JsonList list;
    if (data.isArray()) {
        list = data.toArray();
    } else if (data.isMap() && data.toMap().value(u"splits"_s).isArray()) {
        list = data.toMap().value(u"splits"_s).toArray();
    } else if (data.isMap() && data.toMap().value(u"items"_s).isArray()) {
        // An order update: the lines it added form the order's newest round,
        // in the order they were sent.
        const JsonList items = data.toMap().value(u"items"_s).toArray();
        // Two passes, because the newest round is known only after the whole list was seen. Ids
        // 40, 41, 45 in rounds 1, 2, 2 give newest = 2 and leave 41 and 45.
        qint64 newest = 0;
        for (const JsonValue &item : items)
            newest = std::max(newest, AppParser::toInt(item.toMap().value(u"round"_s)));
        for (const JsonValue &item : items) {
            if (item.isMap() && AppParser::toInt(item.toMap().value(u"round"_s)) == newest)
                list.append(item);
        }
    }
    // Unlike extractPlacedLineIds this does not sort, so the ids stand in the reply's order. A row
    // without a readable id leaves no gap: the ids after it move up one place.
    QList<qint64> ids;
    for (const JsonValue &item : list) {
        if (!item.isMap())
            continue;
        if (const auto id = extractIdValue(item.toMap().value(u"id"_s)))
            ids.append(*id);
    }
    return ids;
}

bool isAppliedWithoutReply(const HttpFailure &failure)
{
    if (failure.status() != 409 || !failure.response() || !failure.response()->body.isMap())
        return false;
    return failure.response()->body.toMap().value(u"reply_no_longer_kept"_s).isTrue();
}

JsonValue idsOfReplyLetGo(const HttpFailure &failure)
{
    if (!isAppliedWithoutReply(failure))
        return JsonValue();
    const JsonValue data = failure.response()->body.toMap().value(u"data"_s);
    return Json::isAbsentOrNull(data) ? JsonValue() : data;
}

bool isGoneFromServer(const HttpFailure &failure)
{
    return failure.status() == 404;
}

bool isReplayablePath(const QString &path)
{
    if (!path.startsWith(u'/') || path.startsWith(u"//"_s))
        return false;
    // Both forms are tested because an encoded segment can hide what it means: "/a/%2e%2e/b" has
    // no dot segment as stored but reads "/a/../b" once decoded. A space is refused when encoded
    // as well, so "/orders?q=a%20b" does not pass.
    const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
    for (const QString &text : {path, decoded}) {
        if (text.contains(u"://"_s) || text.contains(u'\\') || text.contains(u'#') || text.contains(u"//"_s))
            return false;
        for (const QChar c : text) {
            if (c.isSpace() || c.category() == QChar::Other_Control)
                return false;
        }
        const QString pathPart = text.section(u'?', 0, 0);
        // mid(1) drops the leading slash, which would otherwise yield an empty first segment.
        // "/orders/" splits into "orders" and an empty last one, which is allowed.
        const QStringList segments = pathPart.mid(1).split(u'/');
        for (qsizetype i = 0; i < segments.size(); ++i) {
            const QString &segment = segments.at(i);
            if (segment == u"."_s || segment == u".."_s)
                return false;
            // Only a trailing slash may leave an empty segment.
            if (segment.isEmpty() && i + 1 < segments.size())
                return false;
        }
    }
    return true;
}

bool isRewritableOfflineId(qint64 id)
{
    // Two ranges count as made on this device: below 0, and from FirstLocalOrderId up. Zero and
    // the positive ids beneath that bound are taken as the backend's.
    return id < 0 || id >= OfflineOrderQueue::FirstLocalOrderId;
}

QSet<qint64> offlineIdsNamedBy(const JsonValue &value)
{
    QSet<qint64> ids;
    collectIds(value, ids);
    return ids;
}

QSet<qint64> offlineIdsNamedByPath(const QString &path)
{
    QSet<qint64> ids;
    // Every segment the path rewrite could match, also one that a query
    // text ends ("/-5?x=1") so the set stays a superset.
    for (const QString &segment : path.split(u'/', Qt::SkipEmptyParts)) {
        for (const QString &text : {segment, segment.section(u'?', 0, 0)}) {
            bool ok = false;
            const qint64 id = text.toLongLong(&ok, 10);
            if (ok && isRewritableOfflineId(id) && text == decimal(id))
                ids.insert(id);
        }
    }
    return ids;
}

// Status settles the answer first, before the error text or the flag is read. After that the
// recorded flag outweighs the attempt count: false with 3 attempts answers no, no flag with 3
// attempts answers yes, and neither flag nor count answers no.
bool mayHaveReachedBackend(const OfflineQueuedMutation &row)
{
    if (row.status == QLatin1String("syncing"))
        return true;
    if (row.status == QLatin1String("blocked"))
        return false;
    if (row.lastError == QString::fromLatin1(OfflineOrderStore::InterruptedSyncMessage))
        return true;
    // A row of a file that did not record it: any attempt may have.
    return row.mayHaveReached.value_or(row.attemptCount.value_or(0) > 0);
}

// Differs from mayHaveReachedBackend in that "blocked" does not answer no here: a blocked order
// with the flag set still counts as possibly placed.
bool mayHaveBeenPlaced(const OfflineQueuedOrder &row)
{
    if (row.status == QLatin1String("syncing"))
        return true;
    return row.mayHaveReached.value_or(row.attemptCount.value_or(0) > 0);
}

} // namespace brivanta
