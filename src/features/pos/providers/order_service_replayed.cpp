/*
 * Stores what the backend answered to replayed writes and uses it to adjust the writes still
 * queued. A reply's order replaces the terminal's copies of that order, and a transfer that ended
 * in another order leaves an entry from the old id to the new one. Before a queued write goes out,
 * its order id is followed through those entries, and its item list is completed from the stored
 * order. A write can therefore only be redirected or completed correctly once the replies before
 * it have been recorded.
 */
#include "features/pos/providers/order_service.h"

#include <QDebug>
#include <QSet>

#include "core/network/order_requests.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/pos/models/order_edit_rounds.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! Where this terminal keeps the order a replayed move merged an order into
//! (branch 0, one small entry per order, as the map of created orders).
QString mergedOrderKey(qint64 orderId)
{
    return u"offline_order_merged_into:"_s + QString::number(orderId);
}

//! A replay follows at most this many merges of one order into another: a
//! longer chain can only come of a map that points back at itself.
constexpr int MostMergesFollowed = 16;

} // namespace

// Overwrites the stored detail and each cached history page that lists the order. Orders that
// still have a local id are ignored, and a page without the order is neither changed nor written
// again.
void OrderService::keepBackendCopy(const OrderData &order)
{
    if (!isServerOrderId(order.id))
        return;
    persistRemoteOrderDetail(order);
    for (auto &[key, page] : m_pageCache) {
        bool changed = false;
        for (ListedOrder &listed : page.orders) {
            if (listed.heading().id == order.id) {
                listed = ListedOrder(order);
                changed = true;
            }
        }
        // The page's offline copy too: it is what the list shows offline.
        if (changed)
            persistRemoteOrderPage(u"order_history_page:"_s + key, page.whole());
    }
}

// A reply for a branch other than the current one is dropped whole, merge entry included. A reply
// with neither an order id nor a list of splits changes nothing.
void OrderService::recordBackendAnswer(qint64 branchId, const QString &path, const JsonValue &reply)
{
    const std::optional<OfflineOrderContext> context = offlineContext();
    if (!context || context->branchId != branchId)
        return;
    const std::optional<qint64> named = OrderEndpoints::orderOf(path);
    const JsonValue data = reply.isMap() ? reply.toMap().value(u"data"_s) : JsonValue();
    std::optional<OrderData> order;
    try {
        if (data.isMap()) {
            // A payment answers {"order", "change"}; every other write the order.
            const JsonValue inner = data.toMap().value(u"order"_s);
            const JsonValue json = inner.isMap() ? inner : data;
            if (!Json::isAbsentOrNull(json.toMap().value(u"id"_s)))
                order = OrderData::fromJson(Json::asStringKeyedMap(json));
        } else if (data.isArray() && named) {
            // New splits replace the unpaid ones.
            if (std::optional<OrderData> stored = persistedOrCachedDetail(*named)) {
                // The reply holds only the new splits, so the paid ones are carried over from the
                // stored order. With stored splits A (paid) and B (unpaid) and a reply of C and D,
                // the result is A, C, D. Without a stored order there is nothing to attach them
                // to, and the reply is passed over.
                QList<BillSplitData> splits;
                for (const BillSplitData &split : std::as_const(stored->billSplits)) {
                    if (split.paid)
                        splits.append(split);
                }
                for (const JsonValue &split : data.toArray()) {
                    if (split.isMap())
                        splits.append(BillSplitData::fromJson(Json::asStringKeyedMap(split)));
                }
                order = stored->copyWith({.billSplits = splits});
            }
        }
    } catch (const JsonError &error) {
        // The next read of the order stores it; nothing is kept of a reply
        // that does not read.
        qDebug().noquote() << u"Replayed order reply skipped: %1"_s.arg(error.message());
        return;
    }
    if (!order)
        return;
    keepBackendCopy(*order);
    if (path == OrderEndpoints::orders() && isOpenOrder(*order))
        rememberPlacedHere(order->id);
    // A transfer answered with the same id only changed the table. A different id means the order
    // was joined to another, so writes still queued for the old id need this entry.
    if (named && order->id != *named && path == OrderEndpoints::transfer(*named)) {
        m_container.read(offlineOrderStoreProvider)
            ->cacheBranchResource(context->userId, context->tenantId, 0, mergedOrderKey(*named), QString::number(order->id));
    }
}

namespace {
const QString PlacedHereKey = u"orders_placed_here"_s;
constexpr qsizetype PlacedHereKept = 40;
} // namespace

QList<qint64> OrderService::ordersPlacedHere()
{
    const std::optional<QList<qint64>> ids = m_container.read(offlineResourceCacheServiceProvider)->getCachedResource<QList<qint64>>(
        [](const JsonValue &json) {
            QList<qint64> read;
            for (const JsonValue &id : json.toArray())
                read.append(id.toInteger());
            return read;
        },
        PlacedHereKey);
    return ids.value_or(QList<qint64>());
}

// Removing the id before appending keeps the list free of duplicates and ordered from oldest to
// newest. With 40 ids kept, a new one makes 41 and the first is dropped.
void OrderService::rememberPlacedHere(qint64 orderId)
{
    QList<qint64> ids = ordersPlacedHere();
    ids.removeAll(orderId);
    ids.append(orderId);
    if (ids.size() > PlacedHereKept)
        ids.remove(0, ids.size() - PlacedHereKept);
    JsonList json;
    for (const qint64 id : std::as_const(ids))
        json.append(id);
    m_container.read(offlineResourceCacheServiceProvider)->cacheResource(JsonValue(json), PlacedHereKey);
}

// Turns a local id into its synced one, then walks the merge entries. If 12 was merged into 30 and
// 30 into 45, the loop reads 30, then 45, finds no entry for 45 and returns 45. A local id that
// has not synced comes back unchanged.
qint64 OrderService::followedOrderId(qint64 id)
{
    if (!isServerOrderId(id)) {
        const std::optional<qint64> synced = resolveSyncedOrderId(m_container, id);
        if (!synced)
            return id;
        id = *synced;
    }
    const std::optional<OfflineOrderContext> context = offlineContext();
    if (!context)
        return id;
    auto store = m_container.read(offlineOrderStoreProvider);
    for (int merges = 0; merges < MostMergesFollowed; ++merges) {
        // Branch 0 must match the branch the entry was written under, or no merge is found.
        const std::optional<OfflineCachedResource> merged = store->getCachedBranchResource(context->userId, 0, mergedOrderKey(id));
        bool ok = false;
        const qint64 into = merged ? merged->payloadJson.toLongLong(&ok) : 0;
        if (!ok || !isServerOrderId(into) || into == id)
            break;
        id = into;
    }
    return id;
}

// Returns the path and body to send instead, or nothing when the queued write can go out as it
// stands. That includes paths naming no order and orders still under a local id.
std::optional<std::pair<QString, JsonMap>> OrderService::prepareQueuedWrite(const QString &path, const std::optional<JsonMap> &payload)
{
    const std::optional<qint64> named = OrderEndpoints::orderOf(path);
    if (!named || !isServerOrderId(*named))
        return std::nullopt;
    const qint64 target = followedOrderId(*named);
    const QString sentTo = target == *named ? path : OrderEndpoints::withOrder(path, target);
    JsonMap body = payload.value_or(JsonMap());
    // The table the moved order was shown at is where it joined the other:
    // the order it joined stays wherever it is now.
    if (target != *named)
        body.remove(u"table_id"_s);
    const JsonValue known = body.value(OfflineMarkers::knownLines);
    if (known.isArray()) {
        QSet<qint64> lines;
        for (const JsonValue &id : known.toArray())
            lines.insert(id.toInteger());
        body = keepingLinesItDidNotKnow(std::move(body), lines, target);
    }
    if (sentTo == path && (!payload || body == *payload))
        return std::nullopt;
    return std::pair{sentTo, body};
}

JsonMap OrderService::keepingLinesItDidNotKnow(JsonMap body, QSet<qint64> known, qint64 orderId)
{
    if (!body.value(u"existing_items"_s).isArray())
        return body;
    const std::optional<OrderData> current = persistedOrCachedDetail(orderId);
    if (!current)
        return body;
    JsonList existing = body.value(u"existing_items"_s).toArray();
    // Lines the edit already lists count as known, so none is added twice.
    for (const JsonValue &line : std::as_const(existing))
        known.insert(line.toMap().value(u"order_item_id"_s).toInteger());
    bool added = false;
    for (const OrderItemData &line : current->items) {
        if (known.contains(line.id) || line.isLocked || isOrderItemLockedForEdit(*current, line))
            continue;
        existing.append(JsonMap{{u"order_item_id"_s, line.id}, {u"quantity"_s, line.quantity}});
        added = true;
    }
    if (added)
        body.insert(u"existing_items"_s, existing);
    return body;
}

} // namespace brivanta
