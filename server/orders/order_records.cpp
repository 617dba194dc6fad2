#include "server/orders/order_records.h"

#include <QJsonArray>

#include "server/util/json_values.h"

namespace brivanta::server {

QJsonObject OrderItemAddonRecord::toJson() const
{
    return {{QStringLiteral("id"), addonId},
            {QStringLiteral("name"), name},
            {QStringLiteral("price"), roundMoney(price)},
            {QStringLiteral("quantity"), quantityPerUnit},
            {QStringLiteral("quantity_per_unit"), quantityPerUnit}};
}

QJsonObject OrderItemRecord::toJson(const MenuJson &menu) const
{
    QJsonArray addonRows;
    for (const OrderItemAddonRecord &addon : addons)
        addonRows.append(addon.toJson());
    const std::optional<QJsonObject> menuItem = menu.of(menuItemId);
    const QJsonObject menuItemJson = menuItem ? *menuItem
                                              : QJsonObject{{QStringLiteral("id"), menuItemId}, {QStringLiteral("name"), menuItemName}};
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

QJsonObject BillSplitRecord::toJson(const QHash<qint64, OrderItemRecord> &lines, const MenuJson &menu) const
{
    QJsonArray itemRows;
    for (const BillSplitItemRecord &item : items) {
        const auto line = lines.constFind(item.orderItemId);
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

bool OrderRecord::isOpen() const
{
    return (status == QLatin1String("Pending") || status == QLatin1String("Preparing") || status == QLatin1String("Served"))
           && paymentStatus.value_or(QString()) != QLatin1String("Paid");
}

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

std::optional<QJsonObject> MenuJson::of(qint64 id) const
{
    if (const auto built = m_built.constFind(id); built != m_built.constEnd())
        return *built;
    const auto item = m_menu.constFind(id);
    if (item == m_menu.constEnd())
        return std::nullopt;
    return *m_built.insert(id, item->toJson());
}

QHash<qint64, MenuItemRecord> menuById(const QList<MenuItemRecord> &items)
{
    QHash<qint64, MenuItemRecord> menu;
    for (const MenuItemRecord &item : items)
        menu.insert(item.id, item);
    return menu;
}

} // namespace brivanta::server
