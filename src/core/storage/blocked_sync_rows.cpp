#include "core/storage/blocked_sync_rows.h"

#include <QHash>
#include <QStringList>

#include "core/services/session_scope.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_queue_contract.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_sync_activity.h"
#include "core/utils/json.h"
#include "core/utils/money.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! The stored text as an object; an empty one when it does not read as one.
JsonMap blockedRowMap(const std::optional<QString> &text)
{
    if (!text)
        return {};
    try {
        return Json::parseMap(text->toUtf8());
    } catch (const JsonError &) {
        return {};
    }
}

//! A whole number the value holds (a JSON integer or its exact decimal text).
std::optional<qint64> blockedRowInteger(const JsonValue &value)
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

//! The value as a short text: a non-blank text trimmed, a number as written.
QString blockedRowText(const JsonValue &value)
{
    // Enough to know the row by; a name too long for the server is often
    // why it was refused, and shown whole it would bury the rest of the list.
    constexpr qsizetype longest = 40;
    if (value.isString()) {
        const QString text = value.toString().simplified();
        return text.size() > longest ? text.left(longest - 1).trimmed() + QChar(0x2026) : text;
    }
    if (value.isInteger())
        return QString::number(value.toInteger());
    return {};
}

//! How an order id reads on screen: "OFF-" before the ids of orders taken
//! on this terminal, "#" before the backend's.
QString blockedOrderNumber(qint64 id)
{
    return id >= OfflineOrderQueue::FirstLocalOrderId ? u"OFF-"_s + QString::number(id) : u"#"_s + QString::number(id);
}

//! The name or number a row's body gives it: a name in quotes ("Saffron"),
//! a table's number as it is (T4); empty when it carries neither.
QString blockedBodyLabel(const JsonMap &body)
{
    for (const QString &key : {u"name"_s, u"title"_s, u"customer_name"_s}) {
        const QString text = blockedRowText(body.value(key));
        if (!text.isEmpty())
            return u"\""_s + text + u"\""_s;
    }
    for (const QString &key : {u"table_number"_s, u"number"_s, u"code"_s}) {
        const QString text = blockedRowText(body.value(key));
        if (!text.isEmpty())
            return text;
    }
    return {};
}

//! A path segment in plain words: "menu-items" gives "menu items".
QString blockedPlainWords(QString segment)
{
    return segment.replace(u'-', u' ').replace(u'_', u' ').trimmed();
}

//! What one row of a resource is called: the segment in plain words and in
//! the singular ("categories" gives "category", "menu-items" "menu item").
QString blockedNounOf(const QString &segment)
{
    static const QHash<QString, QString> irregular{
        {u"users"_s, u"staff member"_s},   {u"staff"_s, u"staff member"_s}, {u"qr-codes"_s, u"QR code"_s},
        {u"wastage"_s, u"wastage entry"_s},
    };
    if (const auto it = irregular.constFind(segment.toLower()); it != irregular.constEnd())
        return *it;
    QString noun = blockedPlainWords(segment);
    if (noun.endsWith(u"ies"_s))
        noun = noun.chopped(3) + u'y';
    else if (noun.endsWith(u"ches"_s) || noun.endsWith(u"shes"_s) || noun.endsWith(u"xes"_s) || noun.endsWith(u"sses"_s))
        noun.chop(2);
    else if (noun.endsWith(u's') && !noun.endsWith(u"ss"_s))
        noun.chop(1);
    return noun;
}

QString blockedCapitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

QString blockedJoined(const QString &phrase, const QString &label)
{
    return label.isEmpty() ? phrase : phrase + u' ' + label;
}

QString blockedOrderChange(const OfflineOrderStore::BlockedQueueRow &row,
                           const std::function<std::optional<QString>(const QString &)> &localOrderJson)
{
    const JsonMap payload = blockedRowMap(row.payloadJson);
    const JsonMap copy = blockedRowMap(localOrderJson ? localOrderJson(row.localUuid) : std::nullopt);
    std::optional<qint64> id = blockedRowInteger(copy.value(u"id"_s));
    if (!id)
        id = blockedRowInteger(Json::asStringKeyedMap(payload.value(OfflineOrderQueue::MetaKey)).value(u"local_order_id"_s));
    QString table = blockedRowText(copy.value(u"table_number"_s));
    if (table.isEmpty())
        table = blockedRowText(payload.value(u"table_number"_s));
    const JsonValue total = copy.value(u"total_price"_s);
    if (!id && table.isEmpty() && !total.isDouble() && !total.isInteger())
        return BlockedSyncWords::someOrder;
    QString text = u"Order"_s;
    if (id)
        text += u' ' + blockedOrderNumber(*id);
    if (!table.isEmpty())
        text += u" at table "_s + table;
    if (total.isDouble() || total.isInteger())
        text += u", "_s + formatRupees(total.toDouble());
    return text;
}

QString blockedWriteChange(const OfflineOrderStore::BlockedQueueRow &row, const QHash<qint64, QString> &madeOffline)
{
    const QString method = row.httpMethod.trimmed().toUpper();
    const QStringList segments = row.requestPath.section(u'?', 0, 0).split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return BlockedSyncWords::someChange;
    // The row a path is about is the first id in it; the segment before the
    // id names its kind, and what follows it, the step taken ("/restock").
    qsizetype idAt = -1;
    std::optional<qint64> id;
    for (qsizetype i = 1; i < segments.size() && !id; ++i) {
        if ((id = blockedRowInteger(JsonValue(segments.at(i)))))
            idAt = i;
    }
    const JsonMap body = blockedRowMap(row.payloadJson);
    QString label = blockedBodyLabel(body);
    if (!id) {
        if (method == u"POST"_s && segments.size() == 1)
            return blockedJoined(u"New "_s + blockedNounOf(segments.first()), label);
        QStringList words;
        for (const QString &segment : segments)
            words.append(blockedPlainWords(segment));
        const QString what = words.join(u' ');
        if (method == u"POST"_s)
            return blockedJoined(blockedCapitalised(what), label);
        return blockedJoined((method == u"DELETE"_s ? u"Removal of "_s : u"Change of "_s) + what, label);
    }
    const QString kind = segments.at(idAt - 1);
    const bool aboutOrders = kind == u"orders"_s;
    QString noun = aboutOrders ? u"order"_s : blockedNounOf(kind);
    if (label.isEmpty() || aboutOrders) {
        if (*id < 0)
            label = madeOffline.value(*id, u"made offline"_s);
        else
            label = aboutOrders ? blockedOrderNumber(*id) : u"#"_s + QString::number(*id);
    }
    QStringList step;
    for (qsizetype i = idAt + 1; i < segments.size(); ++i)
        step.append(blockedPlainWords(segments.at(i)));
    QString phrase;
    if (step.isEmpty())
        phrase = method == u"DELETE"_s ? u"Removal of "_s : u"Change of "_s;
    else if (step.join(u' ') == u"status"_s)
        phrase = u"Status change of "_s;
    else
        phrase = blockedCapitalised(step.join(u' ')) + u" of "_s;
    return blockedJoined(phrase + noun, label);
}

} // namespace

QList<BlockedSyncRow> describeBlockedRows(const QList<OfflineOrderStore::BlockedQueueRow> &rows,
                                          const std::function<std::optional<QString>(const QString &localUuid)> &localOrderJson)
{
    // A change of a row made offline is refused with that row's create, which
    // is among the refused rows too: the change is named by the create's name.
    QHash<qint64, QString> madeOffline;
    for (const OfflineOrderStore::BlockedQueueRow &row : rows) {
        if (row.queue != OfflineQueueKind::Mutations)
            continue;
        const JsonMap body = blockedRowMap(row.payloadJson);
        const JsonValue own = body.value(OfflineMarkers::tempId);
        const QString label = blockedBodyLabel(body);
        if (own.isInteger() && !label.isEmpty())
            madeOffline.insert(own.toInteger(), label);
    }
    QList<BlockedSyncRow> out;
    out.reserve(rows.size());
    for (const OfflineOrderStore::BlockedQueueRow &row : rows) {
        BlockedSyncRow shown;
        shown.queue = row.queue;
        shown.localUuid = row.localUuid;
        shown.change = row.queue == OfflineQueueKind::Orders ? blockedOrderChange(row, localOrderJson) : blockedWriteChange(row, madeOffline);
        shown.reason = row.lastError.trimmed().isEmpty() ? BlockedSyncWords::noReason : row.lastError.trimmed();
        shown.blockedAtText = row.blockedAtText;
        shown.blockedAt = row.blockedAt;
        out.append(shown);
    }
    return out;
}

QString queuedRowNoun(const QString &pathSegment)
{
    return blockedNounOf(pathSegment);
}

const FutureProvider<QList<BlockedSyncRow>> offlineBlockedSyncRowsProvider{
    "offlineBlockedSyncRowsProvider",
    [](Ref ref) -> QCoro::Task<QList<BlockedSyncRow>> {
        // A run that refuses a row leaves the count as it was, but every run
        // and every queued or discarded row reloads the count.
        ref.watch(offlinePendingSyncItemCountProvider);
        const SessionScope scope = ref.watch(sessionScopeProvider);
        const auto store = ref.watch(offlineOrderStoreProvider);
        if (!scope.userId)
            co_return QList<BlockedSyncRow>{};
        const QList<OfflineOrderStore::BlockedQueueRow> rows = store->getBlockedRows(*scope.userId, scope.activeBranchId());
        OfflineOrderStore *copies = store.get();
        co_return describeBlockedRows(rows, [copies](const QString &localUuid) -> std::optional<QString> {
            try {
                if (const std::optional<OfflineLocalOrderRecord> copy = copies->getLocalOrderByUuid(localUuid))
                    return copy->orderJson;
            } catch (const OfflineStoreError &) {
                // Named by its queued body instead.
            }
            return std::nullopt;
        });
    },
    Keep::Alive};

} // namespace brivanta
