#include "features/pos/providers/order_service.h"

#include "core/network/order_requests.h"

#include <QDebug>

#include "core/network/api_client.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_replay_rules.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/queued_payment_check.h"
#include "core/storage/tracked_offline_write.h"
#include "core/utils/app_parser.h"
#include "core/utils/async_utils.h"
#include "features/pos/models/offline_order_copies.h"
#include "features/pos/models/order_request_bodies.h"
#include "features/pos/models/table_floor_patches.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/order_extensions.h"
#include "features/pos/providers/offline_pos_cache_service.h"
#include "features/pos/providers/order_follow_up.h"
#include "features/pos/providers/table_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString OrdersResource = u"orders"_s;
const QString OrderPendingStatus = u"Pending"_s;
const QString Put = u"PUT"_s;
const QString Patch = u"PATCH"_s;
// Rows of the queue that the sync engine has not picked up yet.
const QString QueuedStatusPending = u"pending"_s;
const QString QueuedStatusFailed = u"failed"_s;

} // namespace

// ---------------------------------------------------------------- small helpers

void OrderService::keepServerCopy(qint64 orderId, const std::optional<OrderData> &candidate)
{
    if (!isServerOrderId(orderId) || loadPersistedRemoteOrderDetail(orderId))
        return;
    if (auto cached = cachedRemoteOrderById(orderId))
        persistRemoteOrderDetail(*cached);
    else if (candidate && !candidate->isOffline && candidate->id == orderId)
        persistRemoteOrderDetail(*candidate);
}

OrderWriteResult refusedOrderWrite(const HttpResponse &response, const QString &fallback)
{
    OrderWriteResult result;
    result.message = response.message().value_or(fallback);
    return result;
}

OrderWriteResult orderWriteFailure(const QString &operation)
{
    OrderWriteResult result;
    try {
        throw;
    } catch (const HttpFailure &failure) {
        qDebug().noquote() << u"%1 Error: %2"_s.arg(operation, failure.toString());
        result.message = userMessageForFailure(failure);
    } catch (const ApiException &e) {
        qDebug().noquote() << u"%1 Error: %2"_s.arg(operation, currentExceptionText());
        result.message = e.message();
    } catch (...) {
        qDebug().noquote() << u"%1 Error: %2"_s.arg(operation, currentExceptionText());
        result.message = ApiMessages::unexpected;
    }
    return result;
}

OrderData OrderService::overlayOf(const OrderData &updated)
{
    if (const std::optional<OrderData> copy = getLocalOrderById(updated.id); copy && copy->localUuid)
        return updated.copyWith({.isOffline = true, .localUuid = *copy->localUuid});
    return buildRemoteOrderOverlay(updated);
}

std::optional<QList<qint64>> OrderService::placedCreateLines(const OrderData &local, bool keepAsMade)
{
    if (!local.localUuid || isServerOrderId(local.id))
        return std::nullopt;
    auto store = m_container.read(offlineOrderStoreProvider);
    const std::optional<OfflineQueuedOrder> create = store->getQueuedOrderByUuid(*local.localUuid);
    if (!create)
        return std::nullopt;
    JsonMap payload = create->payload;
    JsonMap meta = Json::asStringKeyedMap(payload.value(OfflineMetaKey));
    QList<qint64> lines;
    if (const JsonValue recorded = meta.value(OfflineOrderQueue::PlacedLineIdsKey); recorded.isArray()) {
        for (const JsonValue &id : recorded.toArray())
            lines.append(id.toInteger());
        return lines;
    }
    if (!keepAsMade && !mayHaveBeenPlaced(*create))
        return std::nullopt;
    JsonList ids;
    for (const OrderItemData &line : local.items) {
        lines.append(line.id);
        ids.append(line.id);
    }
    meta.insert(OfflineOrderQueue::PlacedLineIdsKey, ids);
    payload.insert(OfflineMetaKey, meta);
    store->updateQueuedPayload(OfflineQueueKind::Orders, *local.localUuid, payload);
    return lines;
}

void OrderService::rewriteQueuedCreate(const OrderData &order, std::optional<qint64> tableId, std::optional<double> paymentDue)
{
    if (!order.localUuid)
        return;
    auto store = m_container.read(offlineOrderStoreProvider);
    const std::optional<OfflineQueuedOrder> queued = store->getQueuedOrderByUuid(*order.localUuid);
    if ((!tableId || *tableId < 1) && queued) {
        // The order does not hold its table id; the queued create does, and the
        // replay needs it to seat a dine-in order at its table.
        const qint64 previous = AppParser::toInt(queued->payload.value(u"table_id"_s));
        if (previous >= 1)
            tableId = previous;
    }
    JsonMap payload = attachOfflineMeta(buildCreateOrderPayloadFromOrderWithTable(order, tableId), order);
    // The bill its payment was taken for stays with the payment, whatever
    // changes the order later (a status).
    if (!paymentDue && queued)
        paymentDue = AppParser::optionalDouble(Json::asStringKeyedMap(queued->payload.value(OfflineMetaKey)).value(QueuedPayment::dueMetaKey));
    if (paymentDue && order.paymentStatus == u"Paid"_s) {
        JsonMap meta = Json::asStringKeyedMap(payload.value(OfflineMetaKey));
        meta.insert(QueuedPayment::dueMetaKey, *paymentDue);
        payload.insert(OfflineMetaKey, meta);
    }
    store->updateQueuedPayload(OfflineQueueKind::Orders, *order.localUuid, payload);
}

// ---------------------------------------------------------------- shared queueing

std::optional<OrderData> OrderService::orderJoinedByWaitingMove(qint64 orderId)
{
    const std::optional<OfflineOrderContext> context = offlineContext();
    const std::optional<OrderData> copy = getLocalOrderById(orderId);
    if (!context || !copy || !copy->localUuid)
        return std::nullopt;
    auto store = m_container.read(offlineOrderStoreProvider);
    for (const QString &uuid : store->mutationsNamingOverlay(*copy->localUuid)) {
        const std::optional<OfflineQueuedMutation> move = store->getQueuedMutationByUuid(uuid);
        if (!move || move->userId != context->userId || !move->payload
            || move->payload->value(OfflineMarkers::localOrderUuid).toString() != *copy->localUuid)
            continue;
        const QString joined = move->payload->value(OfflineMarkers::joinedOrderUuid).toString();
        if (joined.isEmpty())
            continue;
        if (const std::optional<OfflineLocalOrderRecord> host = store->getLocalOrderByUuid(joined))
            return decodeLocalOrder(host->orderJson);
    }
    return std::nullopt;
}

void OrderService::showOnFloor(const OrderData &order, const QString &queuedUuid)
{
    const QString number = order.tableNumber.value_or(QString()).trimmed();
    if (number.isEmpty() || !isOpenOrder(order))
        return;
    const double total = order.totalPrice;
    patchFloor(queuedUuid, [number, total](QList<JsonMap> rows) { return tablesShowingOrderTotal(std::move(rows), number, total); });
}

void OrderService::patchFloor(const std::optional<QString> &queuedUuid, std::function<QList<JsonMap>(QList<JsonMap>)> change)
{
    if (!queuedUuid) {
        m_container.read(offlineResourceCacheServiceProvider)->mutateCachedMapList(std::move(change), OfflinePosCacheService::TablesKey);
        return;
    }
    // Recorded with the queued write: while it waits, every read of the
    // floor lays it over the backend's, which shows the other terminals' too.
    StoredListPatch patch;
    patch.resourceKey = OfflinePosCacheService::TablesKey;
    // A table's total grows by what the order adds (a figure set by a
    // write of /orders/<id> is not an edit of table <id>).
    patch.addsNumbers = true;
    patch.change = [change = std::move(change)](const JsonValue &stored, const QString &) {
        QList<JsonMap> rows;
        try {
            rows = StoredRows::decodeMapList(stored.isArray() ? stored : JsonValue(JsonList()));
        } catch (const JsonError &) {
        }
        return JsonValue(StoredRows::toJsonList(change(std::move(rows))));
    };
    TrackedOfflineWrite(m_container).patchQueued(*queuedUuid, true, {patch});
}

QList<qint64> OrderService::linesJoinedByWaitingMoves(qint64 orderId)
{
    const std::optional<OfflineOrderContext> context = offlineContext();
    const std::optional<OrderData> copy = getLocalOrderById(orderId);
    if (!context || !copy || !copy->localUuid)
        return {};
    QList<qint64> lines;
    auto store = m_container.read(offlineOrderStoreProvider);
    for (const QString &uuid : store->mutationsNamingOverlay(*copy->localUuid)) {
        const std::optional<OfflineQueuedMutation> move = store->getQueuedMutationByUuid(uuid);
        if (!move || move->userId != context->userId || !move->payload
            || move->payload->value(OfflineMarkers::joinedOrderUuid).toString() != *copy->localUuid)
            continue;
        for (const JsonValue &line : move->payload->value(OfflineMarkers::joinedLines).toArray())
            lines.append(line.toInteger());
    }
    return lines;
}

std::optional<QString> OrderService::queueRemoteOrderMutation(const QString &method, const QString &path, const JsonMap &body,
                                                              const OrderData &updated, const QList<qint64> &tempIds, const WriteAttempt &attempt)
{
    try {
        keepServerCopy(updated.id);
        const OrderData overlay = overlayOf(updated);
        saveLocalOrder(overlay);
        JsonMap payload = body;
        payload.insert(OfflineMarkers::localOrderUuid, *overlay.localUuid);
        if (!tempIds.isEmpty()) {
            JsonList ids;
            for (const qint64 id : tempIds)
                ids.append(id);
            payload.insert(OfflineMarkers::tempIds, ids);
        }
        // A row of its own under a fresh uuid: a later write of the order never
        // replaces this one, whatever the sync engine is doing with it.
        const QString queued =
            m_container.read(offlineMutationQueueServiceProvider)->queueMutation(method, path, OrdersResource, payload, true, std::nullopt, attempt);
        scheduleOrderFollowUp(m_container, {.orderId = overlay.id, .invalidatePendingMutationCount = true, .attemptSync = true});
        return queued;
    } catch (...) {
        qDebug().noquote() << u"Queue remote order mutation failed: %1"_s.arg(currentExceptionText());
        return std::nullopt;
    }
}

QCoro::Task<bool> OrderService::queueOfflineOrderUpdate(std::optional<OrderData> order, QList<CartItem> items, qint64 orderId,
                                                        std::optional<qint64> tableId, WriteAttempt attempt,
                                                        std::optional<JsonMap> sentBody, bool dropsSplits)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    if (!offlineContext())
        co_return false;
    try {
        const std::optional<RestaurantTable> table = m_container.read(selectedTableProvider);
        if (!order)
            order = cachedRemoteOrderById(orderId);
        // The body is built on the backend's copy, not on the overlay: the
        // overlay's rounds would lock the guest's original lines and hide that
        // the lines added offline are still new to the backend.
        keepServerCopy(orderId, order);
        std::optional<OrderData> serverCopy = persistedOrCachedDetail(orderId);
        if (!serverCopy && order && !order->isOffline)
            serverCopy = order;
        // Lines a waiting move of another order joins to this one are its
        // lines once that move is sent: named by their ids, never new.
        const QList<qint64> joined = linesJoinedByWaitingMoves(orderId);
        QList<CartItem> ownItems = items;
        ownItems.removeIf([&joined](const CartItem &item) { return joined.contains(orderLineIdOf(item)); });
        JsonMap payload = sentBody ? *sentBody : buildUpdateOrderPayload(serverCopy, ownItems, tableId);

        // An order made on this terminal whose create may be on the backend:
        // the create's lines are the backend's first round, named by their ids.
        std::optional<QList<qint64>> createLines;
        if (order && !isServerOrderId(orderId))
            createLines = placedCreateLines(*order);
        const PricingQuote quote = co_await buildOfflinePricingQuote(items);
        const std::optional<OfflineOrderContext> context = offlineContext();
        if (!context)
            co_return false;

        const QString orderType = order && order->orderType ? *order->orderType : (table ? OrderTypes::dineIn : OrderTypes::takeaway);
        const std::optional<QString> tableNumber = table ? std::optional<QString>(table->tableNumber) : (order ? order->tableNumber : std::nullopt);
        // The copy the order has on this terminal keeps its uuid: the writes
        // queued so far name it by that.
        const std::optional<OrderData> copy = getLocalOrderById(orderId);
        const QString uuid = copy && copy->localUuid ? *copy->localUuid : offlineOrderUpdateUuid(orderId);
        payload.insert(OfflineMarkers::localOrderUuid, uuid);
        const QString path = OrderEndpoints::order(orderId);
        auto store = m_container.read(offlineOrderStoreProvider);

        // The lines an update adds get their ids only at the backend. The row
        // names them by their temporary line ids, so the replay can rewrite
        // later rows to the ids the backend gave them. An update that may
        // have reached the backend counts as on its way, sent or not: the
        // backend may hold its lines already, so they are named, not added again.
        const auto updatesThisOrder = [&path, &uuid](const OfflineQueuedMutation &row) {
            return row.httpMethod == Put && row.requestPath == path && row.payload
                   && row.payload->value(OfflineMarkers::localOrderUuid).toString() == uuid;
        };
        QList<qint64> inFlightLines = createLines.value_or(QList<qint64>());
        const auto onItsWay = [&inFlightLines](const OfflineQueuedMutation &row) {
            for (const JsonValue &id : row.payload->value(OfflineMarkers::tempIds).toArray())
                inFlightLines.append(id.toInteger());
        };
        for (const OfflineQueuedMutation &row : store->getSyncingMutations(context->userId)) {
            if (updatesThisOrder(row))
                onItsWay(row);
        }
        std::optional<OfflineQueuedMutation> waitingRow;
        for (const OfflineQueuedMutation &row : store->getActiveMutations(context->userId)) {
            if (!updatesThisOrder(row)) {
                // Another write of the order came after the waiting update (a
                // transfer, a status, a split): folding this edit into that
                // update would apply it before them. It follows them instead,
                // naming the lines the waiting update adds.
                if (waitingRow && row.payload && row.payload->value(OfflineMarkers::localOrderUuid).toString() == uuid) {
                    onItsWay(*waitingRow);
                    waitingRow.reset();
                }
                continue;
            }
            // An earlier waiting update this one did not take in (something
            // was queued after it) is on its way before it.
            if (waitingRow)
                onItsWay(*waitingRow);
            if (mayHaveReachedBackend(row)) {
                onItsWay(row);
                waitingRow.reset();
                continue;
            }
            // The newest waiting update of the order already carries every
            // earlier offline edit (they were folded into this cart), so it is
            // rewritten in place and keeps its place in the queue.
            waitingRow = (row.status == QueuedStatusPending || row.status == QueuedStatusFailed) ? std::optional(row) : std::nullopt;
        }
        // Nor does the edit move ahead of what was queued after that update
        // (a dish repriced, a tax changed): it follows it instead.
        if (waitingRow && store->countQueuedAfter(OfflineQueueKind::Mutations, waitingRow->localUuid, context->userId) > 0) {
            onItsWay(*waitingRow);
            waitingRow.reset();
        }
        if (sentBody) {
            // Repeated as sent: its lists stay, only its new lines' temporary
            // ids are named for the rows after it.
            inFlightLines.clear();
            waitingRow.reset();
        }
        // A line on its way reaches the backend as the queued writes send it;
        // a dish pressed in again is a line of this round, as online, where
        // the backend prices it at the order's table then (the order may have
        // moved to another zone since) and adds it even to a served order.
        if (copy) {
            QHash<qint64, int> sent;
            for (const OrderItemData &line : copy->items) {
                if (inFlightLines.contains(line.id))
                    sent.insert(line.id, line.quantity);
            }
            items = withLinesOnTheirWayKept(std::move(items), sent);
        }
        items = withOwnLineIds(std::move(items));
        OrderData overlay = buildOfflineOrderSnapshot(items, orderId, uuid, orderType, quote, tableNumber, snapshotExtrasOf(order, OrderPendingStatus), now());
        numberQueuedRound(overlay, inFlightLines + joined);
        // The shares as this terminal has them now; a change of the lines
        // takes the unpaid ones, as the backend does when it is sent.
        if (!dropsSplits) {
            if (const std::optional<OrderData> current = getKnownOrderById(orderId))
                overlay.billSplits = current->billSplits;
            else if (order)
                overlay.billSplits = order->billSplits;
        }
        saveLocalOrder(overlay);
        payload = withQueuedUpdateLines(std::move(payload), items, inFlightLines, sentBody ? QList<qint64>() : joined, sentBody.has_value());
        if (!sentBody && payload.value(u"existing_items"_s).isArray()) {
            // The lines the edit was built on (the copy it opened, which
            // follows the replay's ids): any other the backend's copy holds
            // when it is sent (those of an order it joined, even one a replay
            // merged in while the edit was open) stay as they stand.
            JsonList known;
            const std::optional<OrderData> &builtOn = order ? order : serverCopy;
            if (builtOn) {
                // Its lines of the backend; a line it added offline is one
                // this write adds (or drops), or one on its way, named below.
                for (const OrderItemData &line : builtOn->items) {
                    if (isServerOrderId(line.id))
                        known.append(line.id);
                }
            }
            for (const qint64 line : std::as_const(inFlightLines))
                known.append(line);
            // Folded into a waiting update, it keeps the backend's lines that
            // one knew: a line the earlier edit removed is gone from the copy
            // this one was built on, and is no line the backend added
            // meanwhile. (The lines that update added are this one's new
            // lines now, or dropped by it.)
            if (waitingRow && waitingRow->payload) {
                for (const JsonValue &line : waitingRow->payload->value(OfflineMarkers::knownLines).toArray()) {
                    if (isServerOrderId(line.toInteger()) && !known.contains(line))
                        known.append(line);
                }
            }
            payload.insert(OfflineMarkers::knownLines, known);
        }
        QString queuedUuid;
        if (waitingRow) {
            store->updateQueuedMutation(waitingRow->localUuid, std::nullopt, payload);
            queuedUuid = waitingRow->localUuid;
        } else {
            queuedUuid = m_container.read(offlineMutationQueueServiceProvider)->queueMutation(Put, path, OrdersResource, payload, true, std::nullopt, attempt);
        }
        showOnFloor(overlay, queuedUuid);
        announceDishes(items, order ? order->items : QList<OrderItemData>(), queuedUuid);

        scheduleOrderFollowUp(m_container, {.orderId = orderId, .invalidatePendingMutationCount = true, .attemptSync = true});
        co_return true;
    } catch (...) {
        qDebug().noquote() << u"Offline order update queue failed: %1"_s.arg(currentExceptionText());
        co_return false;
    }
}

// ---------------------------------------------------------------- the ways of a write

template<class Result>
QCoro::Task<Result> OrderService::writeExistingOrder(WriteWays<Result> ways)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    const std::optional<OrderData> local = getLocalOrderById(ways.orderId);
    // An order made on this terminal is changed in its queued create, unless
    // the create may be on the backend already: its repeat would then only be
    // answered with the order as placed, so the change is queued as a write
    // of its own behind the create (the replay holds it back until then, and
    // sends it to the backend's id). Nor does the change move ahead of what
    // was queued after the create: an order's change reads the dishes'
    // prices, the taxes and zones in force, the stock its recipes take and
    // its table, which nearly every other write may change, so anything
    // queued after the create keeps the change behind it. A write that goes
    // behind the create keeps it as made (placedCreateLines records its
    // lines), so it and every later change of the order are queued behind it.
    bool keepCreateAsMade = ways.behindLocalCreate;
    if (local && !isServerOrderId(local->id) && local->localUuid && !keepCreateAsMade) {
        if (const std::optional<OfflineOrderContext> context = offlineContext())
            keepCreateAsMade = m_container.read(offlineOrderStoreProvider)->countQueuedAfter(OfflineQueueKind::Orders, *local->localUuid, context->userId) > 0;
    }
    const bool createTakesChanges = local && !isServerOrderId(local->id) && !placedCreateLines(*local, keepCreateAsMade);
    if (createTakesChanges && !keepCreateAsMade) {
        QCoro::Task<Result> changed = ways.changeLocalOrder(*local);
        co_return co_await std::move(changed);
    }
    std::optional<OrderData> known = local;
    if (!local)
        known = ways.queueUnknownOrder ? ways.order : getKnownOrderById(ways.orderId);
    // Earlier changes of the order are still queued (its overlay): the write
    // goes behind them, so the backend sees the changes in the order they were made.
    bool queue = local.has_value() || ways.queueOnly;
    const bool queueable = known.has_value() || ways.queueUnknownOrder;
    // A waiting change of what orders read goes to the backend first.
    if (!queue && queueable && writesOrdersReadWait())
        queue = true;
    std::optional<Result> settled;
    // One key for the write's every try: the first, Qt's own re-send, the
    // queued row's replays.
    WriteAttempt attempt;
    if (!queue) {
        try {
            bool offline = false;
            if (queueable)
                offline = co_await isDeviceOffline();
            if (offline) {
                queue = true;
            } else {
                QCoro::Task<Result> sent = ways.send(known, attempt.key);
                settled = co_await std::move(sent);
            }
        } catch (const HttpFailure &failure) {
            if (queueable && shouldQueueOfflineMutation(failure)) {
                queue = true;
                attempt.mayHaveReached = !failure.sentNothing();
            } else {
                settled = ways.fail();
            }
        } catch (...) {
            settled = ways.fail();
        }
    }
    if (!queue)
        co_return std::move(*settled);
    QCoro::Task<Result> queued = ways.queue(std::move(known), attempt);
    co_return co_await std::move(queued);
}

template QCoro::Task<bool> OrderService::writeExistingOrder(WriteWays<bool>);
template QCoro::Task<OrderStatusChange> OrderService::writeExistingOrder(WriteWays<OrderStatusChange>);
template QCoro::Task<OrderWriteResult> OrderService::writeExistingOrder(WriteWays<OrderWriteResult>);

// ---------------------------------------------------------------- update

QCoro::Task<bool> OrderService::updateOrder(std::optional<OrderData> order, QList<CartItem> items, qint64 orderId,
                                            std::optional<qint64> tableId)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    QCoro::Task<OrderUpdateOutcome> saving = saveOrderEdit(std::move(order), std::move(items), orderId, tableId);
    co_return (co_await std::move(saving)).applied;
}

QCoro::Task<OrderUpdateOutcome> OrderService::saveOrderEdit(std::optional<OrderData> order, QList<CartItem> items, qint64 orderId,
                                                            std::optional<qint64> tableId)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    OrderUpdateOutcome outcome;
    // Shares always cover the bill: the order's shares as this terminal has
    // them now (the edit may have been opened before a split).
    bool dropsSplits = false;
    try {
        const std::optional<OrderData> current = getKnownOrderById(orderId);
        const std::optional<OrderData> &builtOn = order ? order : current;
        const QList<BillSplitData> splits = current ? current->billSplits : (order ? order->billSplits : QList<BillSplitData>());
        if (builtOn && !splits.isEmpty() && cartChangesLines(*builtOn, items)) {
            OrderData shares;
            shares.billSplits = splits;
            if (hasPaidSplit(shares)) {
                outcome.refusal = BillSplitRule::paidShareLocksItems;
                co_return outcome;
            }
            dropsSplits = true;
        }
    } catch (...) {
        qDebug().noquote() << u"Order Update Error: %1"_s.arg(currentExceptionText());
        co_return outcome;
    }
    WriteWays<bool> ways;
    ways.orderId = orderId;
    ways.queueUnknownOrder = true;
    ways.order = std::move(order);
    ways.changeLocalOrder = [&](OrderData local) -> QCoro::Task<bool> {
        const std::optional<RestaurantTable> table = m_container.read(selectedTableProvider);
        const PricingQuote quote = co_await buildOfflinePricingQuote(items);
        const QString orderType = local.orderType.value_or(OrderTypes::dineIn);
        const std::optional<QString> tableNumber = table ? std::optional<QString>(table->tableNumber) : local.tableNumber;
        OrderData updated = buildOfflineOrderSnapshot(withOwnLineIds(items), local.id, local.localUuid.value_or(QString()), orderType, quote,
                                                      tableNumber, snapshotExtrasOf(local, OrderPendingStatus), now());
        // The create places every line at once: the backend's first round.
        numberQueuedRound(updated, {});
        saveLocalOrder(updated);
        rewriteQueuedCreate(updated, tableId);
        showOnFloor(updated, local.localUuid.value_or(QString()));
        announceDishes(items, local.items, local.localUuid);
        scheduleOrderFollowUp(m_container, {.orderId = orderId});
        co_return true;
    };
    // What a try sent: the queued row of a try that may have reached the
    // backend repeats it, not a body built anew on another copy of the order.
    std::optional<JsonMap> sentBody;
    ways.queue = [&](std::optional<OrderData> known, WriteAttempt attempt) {
        return queueOfflineOrderUpdate(std::move(known), items, orderId, tableId, attempt,
                                       attempt.mayHaveReached ? sentBody : std::nullopt, dropsSplits);
    };
    ways.send = [&](std::optional<OrderData> known, QByteArray key) -> QCoro::Task<bool> {
        // Built on the order as the edit knew it; lines the backend has put
        // there since (an order merged into it) stay as they stand.
        QSet<qint64> knownLines;
        if (known) {
            for (const OrderItemData &line : known->items)
                knownLines.insert(line.id);
        }
        const JsonMap body = keepingLinesItDidNotKnow(buildUpdateOrderPayload(known, items, tableId), knownLines, orderId);
        sentBody = body;
        const QString path = OrderEndpoints::order(orderId);
        const JsonValue data(body);
        const HttpResponse response = co_await m_api->put(path, data, key);
        if (!response.isSuccess())
            co_return false;
        announceDishes(items, known ? known->items : QList<OrderItemData>());
        // What the backend answered is the copy the next edit is built on.
        try {
            recordBackendAnswer(offlineContext() ? offlineContext()->branchId : 0, path, response.body);
        } catch (const OfflineStoreError &error) {
            qDebug().noquote() << u"Order copy not kept: %1"_s.arg(error.message());
        }
        scheduleOrderFollowUp(m_container, {.orderId = orderId, .announced = true});
        co_return true;
    };
    ways.fail = [&outcome] {
        qDebug().noquote() << u"Order Update Error: %1"_s.arg(currentExceptionText());
        // The backend's reason for a refusal is the user's to read.
        try {
            throw;
        } catch (const HttpFailure &failure) {
            const std::optional<ApiException> &cause = failure.cause();
            if (cause && (cause->isValidation() || cause->isForbidden()))
                outcome.refusal = userMessageForFailure(failure);
        } catch (...) {
        }
        return false;
    };
    try {
        QCoro::Task<bool> written = writeExistingOrder(std::move(ways));
        outcome.applied = co_await std::move(written);
    } catch (...) {
        // Reading the order or changing a local-only order failed.
        qDebug().noquote() << u"Order Update Error: %1"_s.arg(currentExceptionText());
        co_return outcome;
    }
    outcome.splitsDropped = outcome.applied && dropsSplits;
    co_return outcome;
}

// ---------------------------------------------------------------- status

bool OrderService::queueStatusChange(const OrderData &order, const QString &status, const WriteAttempt &attempt)
{
    const OrderData updated = order.copyWith({.status = status});
    const JsonMap body = orderStatusBody(status);
    const bool queued = queueRemoteOrderMutation(Patch, OrderEndpoints::status(order.id), body, updated, {}, attempt).has_value();
    if (queued)
        announceStatusChange(order.id, status);
    return queued;
}

QCoro::Task<bool> OrderService::updateOrderStatus(qint64 id, QString status)
{
    QCoro::Task<OrderStatusChange> change = changeOrderStatus(id, std::move(status));
    const OrderStatusChange outcome = co_await std::move(change);
    co_return outcome.applied;
}

QCoro::Task<OrderStatusChange> OrderService::changeOrderStatus(qint64 id, QString status)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    WriteWays<OrderStatusChange> ways;
    ways.orderId = id;
    ways.changeLocalOrder = [&](OrderData local) -> QCoro::Task<OrderStatusChange> {
        const OrderData copy = local.copyWith({.status = status});
        saveLocalOrder(copy);
        rewriteQueuedCreate(copy);
        announceStatusChange(id, status);
        scheduleOrderFollowUp(m_container, {.orderId = id});
        co_return OrderStatusChange{true, std::nullopt};
    };
    ways.queue = [&](std::optional<OrderData> known, WriteAttempt attempt) -> QCoro::Task<OrderStatusChange> {
        co_return OrderStatusChange{queueStatusChange(*known, status, attempt), std::nullopt};
    };
    ways.send = [&](std::optional<OrderData> known, QByteArray key) -> QCoro::Task<OrderStatusChange> {
        const QString path = OrderEndpoints::status(id);
        const JsonValue data(orderStatusBody(status));
        const HttpResponse response = co_await m_api->patch(path, data, key);
        if (!response.isSuccess())
            co_return OrderStatusChange{false, response.message()};
        if (known)
            persistRemoteOrderDetail(known->copyWith({.status = status}));
        announceStatusChange(id, status);
        scheduleOrderFollowUp(m_container, {.orderId = id, .announced = true});
        co_return OrderStatusChange{true, std::nullopt};
    };
    ways.fail = [] {
        try {
            throw;
        } catch (const HttpFailure &failure) {
            qDebug().noquote() << u"Update Order Status Error: %1"_s.arg(failure.toString());
            std::optional<QString> refusal;
            if (failure.cause() && (failure.cause()->isForbidden() || failure.cause()->isValidation()))
                refusal = failure.cause()->message();
            return OrderStatusChange{false, refusal};
        } catch (...) {
            qDebug().noquote() << u"Update Order Status Error: %1"_s.arg(currentExceptionText());
            return OrderStatusChange{};
        }
    };
    QCoro::Task<OrderStatusChange> written = writeExistingOrder(std::move(ways));
    co_return co_await std::move(written);
}

void OrderService::announceStatusChange(qint64 id, const QString &status)
{
    for (const OrderStatusListener &listener : m_container.read(appRegistriesProvider)->extensions<OrderStatusListener>())
        listener.run(m_container, id, status);
}

} // namespace brivanta
