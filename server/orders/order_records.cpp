/*
 * Turns orders and their parts into JSON in two ways: toJson builds a QJsonObject tree, while
 * write streams the same fields through a JsonWriter without that tree. An order passes the work
 * down to its lines, splits and payments. Lines take their menu item from a shared MenuJson, which
 * builds each one on first use and keeps it. A field added to one way must be added to the other,
 * at its sorted place in write.
 */
#include "server/orders/order_records.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "server/util/json_values.h"
#include "server/util/json_writer.h"

namespace brivanta::server {

using namespace Qt::StringLiterals;

// The quantity goes out under two keys with the same value, and both count add-ons per unit of the
// line, not for the whole line.
QJsonObject OrderItemAddonRecord::toJson() const
{
    return {{QStringLiteral("id"), addonId},
            {QStringLiteral("name"), name},
            {QStringLiteral("price"), roundMoney(price)},
            {QStringLiteral("quantity"), quantityPerUnit},
            {QStringLiteral("quantity_per_unit"), quantityPerUnit}};
}

// A line must stay readable after its item has left the menu, so the id and name stored on the
// line stand in when the menu does not know the item.
QJsonObject OrderItemRecord::toJson(const MenuJson &menu) const
{
    QJsonArray addonRows;
    for (const OrderItemAddonRecord &addon : addons)
        addonRows.append(addon.toJson());
    const std::optional<QJsonObject> menuItem = menu.of(menuItemId);
    const QJsonObject menuItemJson = menuItem ? *menuItem
                                              : QJsonObject{{QStringLiteral("id"), menuItemId}, {QStringLiteral("name"), menuItemName}};
    // Whether a variation is shown depends on the stored name, not on the id: a line with a name
    // but no id still gets an object, with a null id.
    QJsonValue variation = QJsonValue::Null;
    if (variationName)
        variation = QJsonObject{{QStringLiteral("id"), nullable(variationId)}, {QStringLiteral("name"), *variationName}};
    return {{QStringLiteral("id"), id},
            {QStringLiteral("order_id"), orderId},
            {QStringLiteral("menu_item_id"), menuItemId},
            {QStringLiteral("quantity"), quantity},
            {QStringLiteral("price"), roundMoney(price)},
            {QStringLiteral("line_subtotal"), roundMoney(lineSubtotal)},
            {QStringLiteral("menu_item"), menuItemJson},
            {QStringLiteral("menu_item_variation_id"), nullable(variationId)},
            {QStringLiteral("variation"), variation},
            {QStringLiteral("addons"), addonRows},
            {QStringLiteral("round"), round},
            {QStringLiteral("line_id"), nullable(lineId)},
            {QStringLiteral("source_order_item_id"), nullable(sourceOrderItemId)},
            {QStringLiteral("is_locked"), locked}};
}

// The keys are written in ascending order here too, because the writer puts them out as they come
// while a QJsonObject sorts its own.
void OrderItemAddonRecord::write(JsonWriter &out) const
{
    out.beginObject();
    out.field("id"_L1, addonId);
    out.field("name"_L1, name);
    out.field("price"_L1, roundMoney(price));
    out.field("quantity"_L1, quantityPerUnit);
    out.field("quantity_per_unit"_L1, quantityPerUnit);
    out.endObject();
}

// Keys in ascending order, as toJson's QJsonObject sorts them.
void OrderItemRecord::write(JsonWriter &out, const MenuJson &menu) const
{
    out.beginObject();
    out.records("addons"_L1, addons);
    out.field("id"_L1, id);
    out.field("is_locked"_L1, locked);
    out.field("line_id"_L1, lineId);
    out.field("line_subtotal"_L1, roundMoney(lineSubtotal));
    out.key("menu_item"_L1);
    // The item's finished bytes are inserted as they are, so an item that appears on many lines is
    // serialised once. Empty bytes mean the menu does not know it; writing them would leave the
    // key without a value, hence the short object instead.
    if (const QByteArray item = menu.serialised(menuItemId); !item.isEmpty()) {
        out.raw(item);
    } else {
        out.beginObject();
        out.field("id"_L1, menuItemId);
        out.field("name"_L1, menuItemName);
        out.endObject();
    }
    out.field("menu_item_id"_L1, menuItemId);
    out.field("menu_item_variation_id"_L1, variationId);
    out.field("order_id"_L1, orderId);
    out.field("price"_L1, roundMoney(price));
    out.field("quantity"_L1, quantity);
    out.field("round"_L1, round);
    out.field("source_order_item_id"_L1, sourceOrderItemId);
    // The key is already out at this point, so both branches must write exactly one value after
    // it.
    out.key("variation"_L1);
    if (variationName) {
        out.beginObject();
        out.field("id"_L1, variationId);
        out.field("name"_L1, *variationName);
        out.endObject();
    } else {
        out.null();
    }
    out.endObject();
}

// The amount tendered is null when none was recorded, which is different from a recorded 0; change
// is a plain number and is always given.
QJsonObject PaymentRecord::toJson() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("payment_method"), method},
            {QStringLiteral("amount"), roundMoney(amount)},
            {QStringLiteral("amount_tendered"),
             amountTendered ? QJsonValue(roundMoney(*amountTendered)) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("change"), roundMoney(change)},
            {QStringLiteral("transaction_id"), nullable(transactionId)},
            {QStringLiteral("reference_number"), nullable(referenceNumber)},
            {QStringLiteral("created_at"), isoUtc(createdAt)}};
}

void PaymentRecord::write(JsonWriter &out) const
{
    out.beginObject();
    out.field("amount"_L1, roundMoney(amount));
    // Rounded only if present. The empty optional is passed on so that the key is still written,
    // as in toJson.
    out.field("amount_tendered"_L1, amountTendered ? std::optional(roundMoney(*amountTendered)) : std::nullopt);
    out.field("change"_L1, roundMoney(change));
    out.field("created_at"_L1, isoUtc(createdAt));
    out.field("id"_L1, id);
    out.field("payment_method"_L1, method);
    out.field("reference_number"_L1, referenceNumber);
    out.field("transaction_id"_L1, transactionId);
    out.endObject();
}

// The lines of the whole order come in indexed by id, because a split item stores only the id of
// its line. Each split item then carries the full line inside it.
QJsonObject BillSplitRecord::toJson(const QHash<qint64, OrderItemRecord> &lines, const MenuJson &menu) const
{
    QJsonArray itemRows;
    for (const BillSplitItemRecord &item : items) {
        const auto line = lines.constFind(item.orderItemId);
        // A split item whose line is not in the order keeps its own row and amount, with null as
        // its "order_item".
        itemRows.append(QJsonObject{
            {QStringLiteral("id"), item.id},
            {QStringLiteral("bill_split_id"), item.billSplitId},
            {QStringLiteral("order_item_id"), item.orderItemId},
            {QStringLiteral("quantity"), item.quantity},
            {QStringLiteral("amount"), roundMoney(item.amount)},
            {QStringLiteral("order_item"), line != lines.constEnd() ? QJsonValue(line->toJson(menu)) : QJsonValue(QJsonValue::Null)}});
    }
    return {{QStringLiteral("id"), id},
            {QStringLiteral("order_id"), orderId},
            {QStringLiteral("label"), label},
            {QStringLiteral("split_type"), splitType},
            {QStringLiteral("amount"), roundMoney(amount)},
            {QStringLiteral("tax_amount"), roundMoney(taxAmount)},
            {QStringLiteral("tip_amount"), roundMoney(tipAmount)},
            {QStringLiteral("paid"), paid},
            {QStringLiteral("payment_id"), nullable(paymentId)},
            {QStringLiteral("payment"), payment ? QJsonValue(payment->toJson()) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("items"), itemRows}};
}

// Takes pointers to the lines where toJson takes copies. They are borrowed for the length of the
// call and must point to lines that are still alive.
void BillSplitRecord::write(JsonWriter &out, const QHash<qint64, const OrderItemRecord *> &lines, const MenuJson &menu) const
{
    out.beginObject();
    out.field("amount"_L1, roundMoney(amount));
    out.field("id"_L1, id);
    out.key("items"_L1);
    out.beginArray();
    for (const BillSplitItemRecord &item : items) {
        out.beginObject();
        out.field("amount"_L1, roundMoney(item.amount));
        out.field("bill_split_id"_L1, item.billSplitId);
        out.field("id"_L1, item.id);
        out.key("order_item"_L1);
        // value() gives a null pointer for an id that is not in the hash, so one test covers the
        // missing line.
        if (const OrderItemRecord *line = lines.value(item.orderItemId))
            line->write(out, menu);
        else
            out.null();
        out.field("order_item_id"_L1, item.orderItemId);
        out.field("quantity"_L1, item.quantity);
        out.endObject();
    }
    out.endArray();
    out.field("label"_L1, label);
    out.field("order_id"_L1, orderId);
    out.field("paid"_L1, paid);
    out.key("payment"_L1);
    if (payment)
        payment->write(out);
    else
        out.null();
    out.field("payment_id"_L1, paymentId);
    out.field("split_type"_L1, splitType);
    out.field("tax_amount"_L1, roundMoney(taxAmount));
    out.field("tip_amount"_L1, roundMoney(tipAmount));
    out.endObject();
}

// Needs both a status still in progress and a payment that is not complete. "Served" with no
// payment status is open; "Served" and "Paid" is not. A status other than the three named here
// counts as closed, whatever was paid.
bool OrderRecord::isOpen() const
{
    return (status == QLatin1String("Pending") || status == QLatin1String("Preparing") || status == QLatin1String("Served"))
           && paymentStatus.value_or(QString()) != QLatin1String("Paid");
}

// Builds the lines first and indexes them by id on the way, since the splits after them look their
// lines up in that index.
QJsonObject OrderRecord::toJson(const MenuJson &menu) const
{
    QJsonArray itemRows;
    QHash<qint64, OrderItemRecord> lines;
    for (const OrderItemRecord &item : items) {
        itemRows.append(item.toJson(menu));
        lines.insert(item.id, item);
    }
    QJsonArray splitRows;
    for (const BillSplitRecord &split : splits)
        splitRows.append(split.toJson(lines, menu));
    return {{QStringLiteral("id"), id},
            {QStringLiteral("branch_id"), branchId},
            {QStringLiteral("client_order_uuid"), nullable(clientOrderUuid)},
            {QStringLiteral("table_id"), nullable(tableId)},
            {QStringLiteral("table_number"), nullable(tableNumber)},
            {QStringLiteral("status"), status},
            {QStringLiteral("payment_status"), nullable(paymentStatus)},
            {QStringLiteral("payment_method"), nullable(paymentMethod)},
            {QStringLiteral("total_price"), roundMoney(totalPrice)},
            {QStringLiteral("paid_amount"), roundMoney(paidAmount)},
            {QStringLiteral("subtotal"), roundMoney(subtotal)},
            {QStringLiteral("tax_amount"), roundMoney(taxAmount)},
            {QStringLiteral("discount_total"), roundMoney(discountTotal)},
            {QStringLiteral("order_type"), orderType},
            {QStringLiteral("created_at"), isoUtc(createdAt)},
            {QStringLiteral("updated_at"), isoUtc(updatedAt)},
            {QStringLiteral("guest_name"), nullable(guestName)},
            {QStringLiteral("guest_phone"), nullable(guestPhone)},
            {QStringLiteral("items"), itemRows},
            {QStringLiteral("bill_splits"), splitRows}};
}

// The splits come first because "bill_splits" sorts before the other keys, so the index of lines
// has to be built before the lines themselves are written.
void OrderRecord::write(JsonWriter &out, const MenuJson &menu) const
{
    out.beginObject();
    out.key("bill_splits"_L1);
    out.beginArray();
    // The index is built only when there are splits to use it. The array around it is written in
    // either case, so an order without splits gives [] and not a missing key.
    if (!splits.isEmpty()) {
        // Points into this order's own items. That holds because nothing changes the list during
        // the call; the pointers must not be kept beyond it.
        QHash<qint64, const OrderItemRecord *> lines;
        for (const OrderItemRecord &item : items)
            lines.insert(item.id, &item);
        for (const BillSplitRecord &split : splits)
            split.write(out, lines, menu);
    }
    out.endArray();
    out.field("branch_id"_L1, branchId);
    out.field("client_order_uuid"_L1, clientOrderUuid);
    out.field("created_at"_L1, isoUtc(createdAt));
    out.field("discount_total"_L1, roundMoney(discountTotal));
    out.field("guest_name"_L1, guestName);
    out.field("guest_phone"_L1, guestPhone);
    out.field("id"_L1, id);
    out.key("items"_L1);
    out.beginArray();
    for (const OrderItemRecord &item : items)
        item.write(out, menu);
    out.endArray();
    out.field("order_type"_L1, orderType);
    out.field("paid_amount"_L1, roundMoney(paidAmount));
    out.field("payment_method"_L1, paymentMethod);
    out.field("payment_status"_L1, paymentStatus);
    out.field("status"_L1, status);
    out.field("subtotal"_L1, roundMoney(subtotal));
    out.field("table_id"_L1, tableId);
    out.field("table_number"_L1, tableNumber);
    out.field("tax_amount"_L1, roundMoney(taxAmount));
    out.field("total_price"_L1, roundMoney(totalPrice));
    out.field("updated_at"_L1, isoUtc(updatedAt));
    out.endObject();
}

// Builds an item's JSON on the first request and returns the kept copy afterwards. An unknown id
// gives nullopt and is not stored. The cache is filled from a const method, so one MenuJson must
// not be used from several threads at once without a lock.
std::optional<QJsonObject> MenuJson::of(qint64 id) const
{
    if (const auto built = m_built.constFind(id); built != m_built.constEnd())
        return *built;
    const auto item = m_menu.constFind(id);
    if (item == m_menu.constEnd())
        return std::nullopt;
    // insert returns an iterator to the new entry, so the stored object is returned without a
    // second lookup.
    return *m_built.insert(id, item->toJson());
}

// A second cache on top of of(), holding compact text for the streaming way. The first call for an
// id builds the object and then its bytes; later calls return the bytes.
QByteArray MenuJson::serialised(qint64 id) const
{
    if (const auto done = m_serialised.constFind(id); done != m_serialised.constEnd())
        return *done;
    const std::optional<QJsonObject> item = of(id);
    // An unknown id is stored as well, as empty bytes, so later lines with the same missing item
    // need no new search. OrderItemRecord::write reads the empty result as a missing item.
    return *m_serialised.insert(id, item ? QJsonDocument(*item).toJson(QJsonDocument::Compact) : QByteArray());
}

QHash<qint64, MenuItemRecord> menuById(const QList<MenuItemRecord> &items)
{
    QHash<qint64, MenuItemRecord> menu;
    // If an id occurs twice in the list, the later record replaces the earlier one.
    for (const MenuItemRecord &item : items)
        menu.insert(item.id, item);
    return menu;
}

} // namespace brivanta::server
