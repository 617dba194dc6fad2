/*
 * Turns carts and stored orders into the JSON bodies of the order endpoints and picks the placed
 * order out of a create reply. The functions keep no state and work on their arguments alone. An
 * update body is built in steps: withLinesOnTheirWayKept splits cart lines that have outgrown what
 * is already being sent, buildUpdateOrderPayload sorts the cart into existing and new lines, and
 * withQueuedUpdateLines adjusts that body to the changes still waiting. A local order gets its
 * create body from its own record, and attachOfflineMeta adds the payment and status details the
 * body has no keys for.
 */
#include "features/pos/models/order_request_bodies.h"

#include <QHash>
#include <QSet>

#include "core/network/order_requests.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_queue_contract.h"
#include "features/pos/models/cart_item.h"
#include "features/pos/models/local_order_ids.h"
#include "features/pos/models/order_edit_rounds.h"
#include "features/pos/models/order_models.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString RequestBodiesPaid = u"Paid"_s;

// For keys that must stay in the body even without a value: an unset text is written as an
// explicit null instead of being left out.
JsonValue requestTextOrNull(const std::optional<QString> &text)
{
    return text ? JsonValue(*text) : JsonValue(QCborValue::Null);
}

JsonMap requestLineEdit(qint64 orderItemId, int quantity)
{
    JsonMap entry;
    entry.insert(u"order_item_id"_s, orderItemId);
    entry.insert(u"quantity"_s, quantity);
    return entry;
}

} // namespace

JsonMap cartLineRequestItem(const CartItem &item)
{
    JsonMap line;
    line.insert(u"id"_s, item.menuItem.id);
    line.insert(u"quantity"_s, item.quantity);
    if (item.variationId)
        line.insert(u"variation_id"_s, *item.variationId);
    // The key is left out for a line without add-ons, so no empty list is sent.
    if (!item.addons.isEmpty()) {
        JsonList addons;
        for (const CartAddon &addon : item.addons) {
            JsonMap entry;
            entry.insert(u"id"_s, addon.id);
            entry.insert(u"quantity"_s, addon.quantity);
            addons.append(entry);
        }
        line.insert(u"addons"_s, addons);
    }
    return line;
}

JsonMap buildQuotePayload(const QList<CartItem> &items, std::optional<qint64> tableId)
{
    JsonList lines;
    for (const CartItem &item : items)
        lines.append(cartLineRequestItem(item));
    JsonMap body;
    body.insert(u"items"_s, lines);
    if (tableId && *tableId > 0)
        body.insert(u"table_id"_s, *tableId);
    return body;
}

JsonMap buildCreateOrderPayload(const QList<CartItem> &items, const QString &clientOrderUuid, const QString &orderType,
                                std::optional<qint64> tableId, const std::optional<QString> &tableNumber,
                                const std::optional<QString> &guestName, const std::optional<QString> &guestPhone)
{
    JsonMap body;
    body.insert(u"client_order_uuid"_s, clientOrderUuid);
    body.insert(u"order_type"_s, orderType);
    body.insert(u"table_number"_s, requestTextOrNull(tableNumber));
    if (tableId && *tableId >= 1)
        body.insert(u"table_id"_s, *tableId);
    if (guestName && !guestName->isEmpty())
        body.insert(u"guest_name"_s, *guestName);
    if (guestPhone && !guestPhone->isEmpty())
        body.insert(u"guest_phone"_s, *guestPhone);
    // Borrows the quote's line list so that create and quote describe a cart identically. Only
    // "items" is taken from it, which is why no table is passed here; "table_id" was decided
    // above.
    body.insert(u"items"_s, buildQuotePayload(items, std::nullopt).value(u"items"_s));
    return body;
}

JsonMap buildCreateOrderPayloadFromOrderWithTable(const OrderData &order, std::optional<qint64> tableId)
{
    JsonMap body;
    // The local uuid identifies the order across attempts, so it has to be the one the order was
    // stored with and not a new one.
    body.insert(u"client_order_uuid"_s, requestTextOrNull(order.localUuid));
    body.insert(u"order_type"_s, requestTextOrNull(order.orderType));
    body.insert(u"table_number"_s, requestTextOrNull(order.tableNumber));
    if (tableId && *tableId >= 1)
        body.insert(u"table_id"_s, *tableId);
    if (order.guestName && !order.guestName->isEmpty())
        body.insert(u"guest_name"_s, *order.guestName);
    if (order.guestPhone && !order.guestPhone->isEmpty())
        body.insert(u"guest_phone"_s, *order.guestPhone);
    JsonList lines;
    for (const OrderItemData &item : order.items) {
        JsonMap line;
        line.insert(u"id"_s, item.menuItemId);
        line.insert(u"quantity"_s, item.quantity);
        if (item.menuItemVariationId)
            line.insert(u"variation_id"_s, *item.menuItemVariationId);
        if (!item.addons.isEmpty()) {
            JsonList addons;
            for (const JsonMap &addon : item.addons) {
                // Stored add-ons may carry their count under either key. With "quantity" null and
                // "quantity_per_unit" 2 the result is 2; with neither, 1. A present 0 is kept,
                // because only absent or null values fall through.
                JsonValue quantity = addon.value(u"quantity"_s);
                if (Json::isAbsentOrNull(quantity))
                    quantity = addon.value(u"quantity_per_unit"_s);
                if (Json::isAbsentOrNull(quantity))
                    quantity = 1;
                JsonMap a;
                a.insert(u"id"_s, addon.value(u"id"_s));
                a.insert(u"quantity"_s, quantity);
                addons.append(a);
            }
            line.insert(u"addons"_s, addons);
        }
        lines.append(line);
    }
    body.insert(u"items"_s, lines);
    return body;
}

JsonMap buildUpdateOrderPayload(const std::optional<OrderData> &order, const QList<CartItem> &items, std::optional<qint64> tableId)
{
    // The backend decides what a line may still change by its own copy of the
    // order, so the same copy decides here: a line the cart locks because of a
    // round added offline is still editable at the backend and must be listed,
    // or the backend would remove it.
    QHash<qint64, bool> editableById;
    // A line counts as editable only if its stored flag and the round rule both leave it open. The
    // map's keys also serve below as the set of line ids the order has.
    if (order) {
        for (const OrderItemData &line : order->items)
            editableById.insert(line.id, !line.isLocked && !isOrderItemLockedForEdit(*order, line));
    }
    JsonList existing;
    JsonList fresh;
    bool editable = false;
    for (const CartItem &item : items) {
        // With an order at hand, a line continues only if the order really holds its id. Without
        // one, a positive id is the best evidence there is.
        const bool continuesLine = order ? item.sourceOrderItemId && editableById.contains(*item.sourceOrderItemId)
                                         : item.sourceOrderItemId && *item.sourceOrderItemId > 0;
        if (!continuesLine) {
            // Lines added in this edit, and lines an earlier offline edit added
            // that the backend has not seen yet.
            if (!item.sourceOrderItemId || !order || *item.sourceOrderItemId <= 0)
                fresh.append(cartLineRequestItem(item));
            continue;
        }
        // The order's verdict outranks the cart's flag, which is consulted only when there is no
        // order.
        const bool lineEditable = order ? editableById.value(*item.sourceOrderItemId) : !item.isLocked;
        if (!order && lineEditable)
            editable = true;
        if (lineEditable)
            existing.append(requestLineEdit(*item.sourceOrderItemId, item.quantity));
    }
    if (order) {
        for (const bool lineEditable : std::as_const(editableById))
            editable = editable || lineEditable;
    }

    JsonMap body;
    if (tableId && *tableId >= 1)
        body.insert(u"table_id"_s, *tableId);
    if (editable)
        body.insert(u"existing_items"_s, existing);
    if (!fresh.isEmpty())
        body.insert(u"new_items"_s, fresh);
    return body;
}

JsonMap withQueuedUpdateLines(JsonMap body, const QList<CartItem> &items, const QList<qint64> &inFlightLines,
                              const QList<qint64> &joinedLines, bool asSent)
{
    JsonList newItems;
    JsonList movedItems;
    JsonList tempIds;
    JsonList joinedItems;
    JsonList olderItems;
    for (const CartItem &item : items) {
        // Tested first, because a joined line would otherwise pass as an older or new line of this
        // order and be listed twice or added again.
        if (joinedLines.contains(orderLineIdOf(item))) {
            joinedItems.append(requestLineEdit(orderLineIdOf(item), item.quantity));
            continue;
        }
        const bool isNew = !item.sourceOrderItemId || *item.sourceOrderItemId <= 0;
        if (!isNew) {
            olderItems.append(requestLineEdit(*item.sourceOrderItemId, item.quantity));
            continue;
        }
        const qint64 lineId = orderLineIdOf(item);
        if (inFlightLines.contains(lineId)) {
            // Sent by the update that is on its way: after it, these are
            // lines of the backend's newest round, edited by their ids.
            movedItems.append(requestLineEdit(lineId, item.quantity));
        } else {
            // The line and its id are appended together, so position n in one list belongs to
            // position n in the other.
            newItems.append(cartLineRequestItem(item));
            tempIds.append(lineId);
        }
    }
    if (!inFlightLines.isEmpty()) {
        // The order's older lines are locked once the update on its way
        // adds a round, unless a later one takes that round's lines away
        // again: each is listed as the cart has it, which the backend leaves
        // alone while it is locked and keeps once it is not.
        JsonList existing = olderItems;
        for (const JsonValue &line : std::as_const(movedItems))
            existing.append(line);
        // Replaces the list the body came with, since that one left out locked lines and knew
        // nothing of the lines in flight.
        body.insert(u"existing_items"_s, existing);
        if (newItems.isEmpty())
            body.remove(u"new_items"_s);
        else
            body.insert(u"new_items"_s, newItems);
    } else if (!asSent && !olderItems.isEmpty()) {
        // A line locked in the copy the edit was built on may be unlocked by
        // the time the write is sent (a queued change takes away the round
        // that locked it): unlisted, the backend would remove it then.
        JsonList existing = body.value(u"existing_items"_s).toArray();
        // Ids already in the body are skipped so that no line is listed twice: with 12 listed and
        // the cart holding 11 and 12, only 11 is appended.
        QSet<qint64> listed;
        for (const JsonValue &line : std::as_const(existing))
            listed.insert(line.toMap().value(u"order_item_id"_s).toInteger());
        for (const JsonValue &line : std::as_const(olderItems)) {
            if (!listed.contains(line.toMap().value(u"order_item_id"_s).toInteger()))
                existing.append(line);
        }
        body.insert(u"existing_items"_s, existing);
    }
    // Appends to whatever list the steps above left, so it has to come after them; a missing key
    // reads as an empty list and is created here.
    if (!joinedItems.isEmpty()) {
        JsonList existing = body.value(u"existing_items"_s).toArray();
        for (const JsonValue &line : std::as_const(joinedItems))
            existing.append(line);
        body.insert(u"existing_items"_s, existing);
    }
    // Also clears a marker the body brought along, so that old temporary ids cannot outlive the
    // lines they named.
    if (tempIds.isEmpty())
        body.remove(OfflineMarkers::tempIds);
    else
        body.insert(OfflineMarkers::tempIds, tempIds);
    return body;
}

// Example: the queued writes send 3 units of a line and the cart now has 5. The line stays at 3
// and a new line of 2 follows it. A cart quantity of 3 or less needs no split.
QList<CartItem> withLinesOnTheirWayKept(QList<CartItem> items, const QHash<qint64, int> &sent)
{
    // Collected from the whole cart beforehand, so a generated id cannot clash with a line further
    // down.
    QSet<QString> lineIds;
    for (const CartItem &item : std::as_const(items))
        lineIds.insert(item.lineId);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const CartItem &item = items.at(i);
        const bool isNew = !item.sourceOrderItemId || *item.sourceOrderItemId <= 0;
        const qint64 id = orderLineIdOf(item);
        if (!isNew || !sent.contains(id) || item.quantity <= sent.value(id))
            continue;
        // Copied before the original is cut down. The reference to the original must not be used
        // once the list is changed below.
        CartItem added = item;
        added.quantity = item.quantity - sent.value(id);
        // Without an order line id, and unlocked, the surplus is treated as new by the update
        // builders.
        added.sourceOrderItemId.reset();
        added.isLocked = false;
        // Counts up until the id is free: if "a" and "a+1" are taken, the surplus of "a" becomes
        // "a+2".
        for (int n = 1; lineIds.contains(added.lineId); ++n)
            added.lineId = u"%1+%2"_s.arg(item.lineId).arg(n);
        lineIds.insert(added.lineId);
        items[i].quantity = sent.value(id);
        // The increment places the new line right after its original and makes the loop step over
        // it, so the surplus is not examined again.
        items.insert(++i, added);
    }
    return items;
}

JsonMap buildCompletePaymentPayload(std::optional<double> amountTendered, const QString &paymentMethod,
                                    const std::optional<QString> &transactionId, const std::optional<QString> &paymentDiscountType,
                                    std::optional<double> paymentDiscountValue)
{
    // An option that is not set is passed as a default JsonValue, not as the explicit null of
    // requestTextOrNull; completePaymentBody gets all five values in this fixed order.
    const auto given = [](const auto &value) { return value ? JsonValue(*value) : JsonValue(); };
    return completePaymentBody({JsonValue(paymentMethod), given(amountTendered), given(transactionId), given(paymentDiscountType),
                                given(paymentDiscountValue)});
}

JsonMap buildSplitsPayload(const QList<JsonMap> &guests, const QString &splitType)
{
    JsonList guestList;
    for (const JsonMap &guest : guests)
        guestList.append(guest);
    JsonMap body;
    body.insert(u"split_type"_s, splitType);
    body.insert(u"guests"_s, guestList);
    return body;
}

JsonMap buildTransferPayload(qint64 targetTableId)
{
    return JsonMap{{u"target_table_id"_s, targetTableId}};
}

JsonMap attachOfflineMeta(const JsonMap &body, const OrderData &order)
{
    JsonMap meta;
    meta.insert(u"local_order_id"_s, order.id);
    meta.insert(u"status"_s, order.status);
    // Case matters: only an order the terminal itself marked "Paid" replays a payment.
    if (order.paymentStatus == RequestBodiesPaid)
        meta.insert(u"payment_method"_s, order.offlinePaymentMethod.value_or(u"Cash"_s));
    // Tests for presence, not for a value above zero, so a tendered amount of 0 is still recorded.
    if (order.offlineAmountTendered)
        meta.insert(u"amount_tendered"_s, *order.offlineAmountTendered);
    if (order.offlineTransactionId && !order.offlineTransactionId->isEmpty())
        meta.insert(u"transaction_id"_s, *order.offlineTransactionId);
    if (order.offlinePaymentDiscountType && !order.offlinePaymentDiscountType->isEmpty())
        meta.insert(u"payment_discount_type"_s, *order.offlinePaymentDiscountType);
    if (order.offlinePaymentDiscountValue)
        meta.insert(u"payment_discount_value"_s, *order.offlinePaymentDiscountValue);
    // The sync hands it on: the backend keeps the time the order was taken.
    if (order.createdAt.isValid())
        meta.insert(u"created_at"_s, order.createdAt.toUTC().toString(Qt::ISODateWithMs));
    // The marker goes into a separate map, and inserting under the same key overwrites an earlier
    // marker, so attaching twice leaves only the latest state.
    JsonMap marked = Json::asStringKeyedMap(JsonValue(body));
    marked.insert(OfflineOrderQueue::MetaKey, meta);
    return marked;
}

std::optional<JsonMap> extractPlacedOrderMap(const JsonValue &body)
{
    if (!body.isMap())
        return std::nullopt;
    const JsonValue data = body.toMap().value(u"data"_s);
    if (!data.isMap())
        return std::nullopt;
    // Accepts both {"data": {"order": {...}}} and {"data": {...}}. An "order" that is null or not
    // a map falls back to "data" as a whole, so a result does not prove that an order's keys are
    // in it.
    const JsonValue order = data.toMap().value(u"order"_s);
    return Json::asStringKeyedMap(order.isMap() ? order : data);
}

} // namespace brivanta
