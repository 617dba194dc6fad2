#include "features/pos/providers/order_service.h"

#include "core/network/order_requests.h"

#include <QDebug>

#include "core/network/api_client.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/async_utils.h"
#include "core/utils/money.h"
#include "features/pos/models/offline_order_copies.h"
#include "features/pos/models/order_request_bodies.h"
#include "features/pos/models/table_floor_patches.h"
#include "features/pos/providers/order_follow_up.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString Transferred = u"Order transferred"_s;
const QString TransferSavedOffline = u"Order transfer saved offline."_s;
const QString TransferFailed = u"Transfer failed"_s;
const QString TransferQueueFailed = u"Failed to queue transfer offline."_s;
const QString MergeOfPartlyPaid = u"This order is partly paid and cannot be merged with the order at table %1. "
                                  "Settle it first, or move it to a free table."_s;

OrderWriteResult movedOnDevice(const OrderData &moved)
{
    OrderWriteResult result;
    result.success = true;
    result.savedOffline = true;
    result.order = JsonValue(moved.toJson());
    result.message = TransferSavedOffline;
    return result;
}

} // namespace

void OrderService::mutateTablesCacheForTransfer(std::optional<double> total, const std::optional<QString> &sourceNumber, qint64 targetId,
                                                const QString &targetNumber, TransferTotal mode, const std::optional<QString> &queuedUuid)
{
    patchFloor(queuedUuid, [total, sourceNumber, targetId, targetNumber, mode](QList<JsonMap> rows) {
        return tablesAfterTransfer(std::move(rows), total, sourceNumber, targetId, targetNumber, mode);
    });
}

std::optional<OrderData> OrderService::openOrderAtTable(const QString &tableNumber, qint64 excluding)
{
    const QString number = tableNumber.trimmed();
    const std::optional<OfflineOrderContext> context = offlineContext();
    if (number.isEmpty() || !context)
        return std::nullopt;
    // Every open order this terminal shows at the table: its own copies, and
    // those of the pages it read.
    const auto atTable = [&number](const OrderData &order) {
        return order.tableNumber && order.tableNumber->trimmed() == number && isOpenOrder(order);
    };
    OrderListQuery open;
    open.search = number;
    open.status = u"Pending,Preparing,Served"_s;
    QSet<qint64> ids;
    for (const OrderData &order : loadLocalOrders(open).orders) {
        if (atTable(order))
            ids.insert(order.id);
    }
    for (const auto &[key, page] : m_pageCache) {
        for (const ListedOrder &listed : page.orders) {
            if (atTable(listed.heading()))
                ids.insert(listed.heading().id);
        }
    }
    if (const std::optional<OrderPage> stored = loadPersistedRemoteOrderPage(OrderListQuery{})) {
        for (const OrderData &order : stored->orders) {
            if (atTable(order))
                ids.insert(order.id);
        }
    }
    // Those its replayed creates made, which no page read since may hold.
    for (const qint64 id : ordersPlacedHere())
        ids.insert(id);
    std::optional<OrderData> host;
    for (const qint64 id : std::as_const(ids)) {
        if (id == excluding || followedOrderId(id) != id)
            continue;
        std::optional<OrderData> known;
        try {
            known = getKnownOrderById(id);
        } catch (const JsonError &) {
            continue;
        }
        if (!known || known->id != id || !atTable(*known))
            continue;
        // The backend joins the order placed first.
        if (!host || known->createdAt < host->createdAt || (known->createdAt == host->createdAt && known->id < host->id))
            host = known;
    }
    return host;
}

OrderWriteResult OrderService::queueTransfer(const OrderData &order, qint64 targetTableId, const QString &targetTableNumber,
                                             const WriteAttempt &attempt)
{
    // Onto a table whose open order this terminal knows, the backend joins the
    // two orders: the terminal shows them joined at once.
    std::optional<OrderData> host;
    try {
        host = openOrderAtTable(targetTableNumber, order.id);
    } catch (const OfflineStoreError &error) {
        qDebug().noquote() << u"Order at table %1 not read: %2"_s.arg(targetTableNumber, error.message());
    }
    if (host)
        return queueMerge(order, *host, targetTableId, targetTableNumber, attempt);
    const OrderData moved = order.copyWith({.tableNumber = targetTableNumber});
    const JsonMap body = buildTransferPayload(targetTableId);
    const std::optional<QString> queued = queueRemoteOrderMutation(u"POST"_s, OrderEndpoints::transfer(order.id), body, moved, {}, attempt);
    if (!queued) {
        OrderWriteResult failed;
        failed.message = TransferQueueFailed;
        return failed;
    }
    mutateTablesCacheForTransfer(moved.totalPrice, order.tableNumber, targetTableId, targetTableNumber, TransferTotal::AddToOccupied, queued);
    return movedOnDevice(moved);
}

OrderWriteResult OrderService::queueMerge(const OrderData &order, const OrderData &host, qint64 targetTableId, const QString &targetTableNumber,
                                          const WriteAttempt &attempt)
{
    OrderWriteResult refused;
    // Refused here in the backend's words, as it would refuse the move.
    if (wholePaise(order.paidAmount) > 0 || hasPaidSplit(order)) {
        refused.message = MergeOfPartlyPaid.arg(targetTableNumber);
        return refused;
    }
    if (hasPaidSplit(host)) {
        refused.message = BillSplitRule::paidShareLocksItems;
        return refused;
    }
    try {
        OfflineStoreTransaction transaction(*m_container.read(offlineOrderStoreProvider));
        // An order made here keeps its create as made: the joined lines
        // reach the backend with the move, never with the create.
        if (!isServerOrderId(host.id))
            placedCreateLines(host, true);
        keepServerCopy(host.id, host);
        const OrderData joined = overlayOf(joinedOrder(host, order, activeTaxRows().value_or(QList<JsonMap>())));
        saveLocalOrder(joined);
        JsonMap body = buildTransferPayload(targetTableId);
        body.insert(OfflineMarkers::joinedOrderUuid, *joined.localUuid);
        JsonList lines;
        for (const OrderItemData &line : order.items)
            lines.append(line.id);
        body.insert(OfflineMarkers::joinedLines, lines);
        const std::optional<QString> queued =
            queueRemoteOrderMutation(u"POST"_s, OrderEndpoints::transfer(order.id), body, mergedAwayOrder(order, targetTableNumber), {}, attempt);
        if (!queued) {
            refused.message = TransferQueueFailed;
            return refused;
        }
        mutateTablesCacheForTransfer(joined.totalPrice, order.tableNumber, targetTableId, targetTableNumber, TransferTotal::Replace, queued);
        transaction.commit();
        return movedOnDevice(joined);
    } catch (...) {
        qDebug().noquote() << u"Queue remote order mutation failed: %1"_s.arg(currentExceptionText());
        refused.message = TransferQueueFailed;
        return refused;
    }
}

void OrderService::showJoinInLocalCopy(const OrderData &answer, const OrderData &moved)
{
    const QString uuid = answer.clientOrderUuid.value_or(QString());
    try {
        auto store = m_container.read(offlineOrderStoreProvider);
        // Made here, it is kept under the uuid it was placed with; a copy of
        // the backend's order, under its id.
        std::optional<OrderData> kept;
        if (const std::optional<OfflineLocalOrderRecord> copy = uuid.isEmpty() ? std::nullopt : store->getLocalOrderByUuid(uuid))
            kept = decodeLocalOrder(copy->orderJson);
        else
            kept = getLocalOrderById(answer.id);
        if (!kept)
            return;
        const OrderData host = *kept;
        // The copy shows writes of the order that still wait (its create, a
        // split): the backend's answer holds the merge, not them, so the
        // merge is laid over the copy (a line already there stays once).
        OfflineStoreTransaction transaction(*store);
        if (!isServerOrderId(host.id))
            placedCreateLines(host, true);
        saveLocalOrder(overlayOf(joinedOrder(host, moved, activeTaxRows().value_or(QList<JsonMap>()))));
        transaction.commit();
    } catch (...) {
        qDebug().noquote() << u"Joined order not shown: %1"_s.arg(currentExceptionText());
    }
}

QCoro::Task<OrderWriteResult> OrderService::transferOrder(qint64 orderId, qint64 targetTableId, QString targetTableNumber)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    WriteWays<OrderWriteResult> ways;
    ways.orderId = orderId;
    // The backend prices a placed order at its table's zone and keeps the
    // prices when the order moves: a move folded into a never-sent create
    // would price it at the target instead.
    ways.behindLocalCreate = true;
    ways.queue = [&](std::optional<OrderData> known, WriteAttempt attempt) -> QCoro::Task<OrderWriteResult> {
        co_return queueTransfer(*known, targetTableId, targetTableNumber, attempt);
    };
    ways.send = [&](std::optional<OrderData> known, QByteArray key) -> QCoro::Task<OrderWriteResult> {
        const JsonValue body(buildTransferPayload(targetTableId));
        const QString path = OrderEndpoints::transfer(orderId);
        const HttpResponse response = co_await m_api->post(path, body, key);
        if (!response.isSuccess())
            co_return refusedOrderWrite(response, TransferFailed);
        const JsonValue data = response.data();
        // The reply is the order now at the target: after a merge, the
        // combined order, whose total is what the table holds.
        std::optional<double> tableTotal = known ? std::optional<double>(known->totalPrice) : std::nullopt;
        std::optional<qint64> mergedInto;
        if (data.isMap() && !Json::isAbsentOrNull(data.toMap().value(u"id"_s))) {
            const OrderData moved = OrderData::fromJson(Json::asStringKeyedMap(data));
            // Kept as a replay keeps it: the order's copy, and where a merge
            // took it, so later writes of the moved order follow it there.
            try {
                recordBackendAnswer(offlineContext() ? offlineContext()->branchId : 0, path, response.body);
            } catch (const OfflineStoreError &error) {
                qDebug().noquote() << u"Order copy not kept: %1"_s.arg(error.message());
                persistRemoteOrderDetail(moved);
            }
            tableTotal = moved.totalPrice;
            if (moved.id != orderId) {
                mergedInto = moved.id;
                if (known)
                    showJoinInLocalCopy(moved, *known);
            }
        } else if (known) {
            persistRemoteOrderDetail(known->copyWith({.tableNumber = targetTableNumber}));
        }
        mutateTablesCacheForTransfer(tableTotal, known ? known->tableNumber : std::nullopt, targetTableId, targetTableNumber,
                                     TransferTotal::Replace);
        scheduleOrderFollowUp(m_container, {.orderId = orderId, .alsoChanged = mergedInto, .announced = true});
        OrderWriteResult result;
        result.success = true;
        result.order = data;
        result.message = response.message().value_or(Transferred);
        co_return result;
    };
    ways.fail = [] { return orderWriteFailure(u"Transfer Order"_s); };
    QCoro::Task<OrderWriteResult> written = writeExistingOrder(std::move(ways));
    co_return co_await std::move(written);
}

} // namespace brivanta
