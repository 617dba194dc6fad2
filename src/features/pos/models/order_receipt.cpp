/*
 * Copies the fields a printed document needs out of an order or a bill split into receipt records.
 * Both functions build a fresh record and leave their argument untouched. No amount is
 * recalculated, so the totals print exactly as the order holds them.
 */
#include "features/pos/models/order_receipt.h"

#include "features/pos/models/order_models.h"

namespace brivanta {

ReceiptOrder toReceiptOrder(const OrderData &order)
{
    ReceiptOrder receipt;
    receipt.displayId = order.displayId();
    receipt.tableNumber = order.tableNumber;
    receipt.orderType = order.orderType;
    receipt.createdAt = order.createdAt;
    receipt.guestName = order.guestName;
    receipt.subtotal = order.subtotal;
    receipt.taxAmount = order.taxAmount;
    receipt.discountTotal = order.discountTotal;
    receipt.totalPrice = order.totalPrice;
    receipt.paymentStatus = order.paymentStatus;
    receipt.items.reserve(order.items.size());
    // Lines keep the order's sequence. The line subtotal is taken as stored, not multiplied out
    // from price and quantity.
    for (const OrderItemData &item : order.items) {
        receipt.items.append(ReceiptOrderLine{.id = item.id,
                                              .name = item.name,
                                              .variationName = item.variationName,
                                              .quantity = item.quantity,
                                              .price = item.price,
                                              .lineSubtotal = item.lineSubtotal,
                                              .addons = item.addons});
    }
    return receipt;
}

ReceiptSplit toReceiptSplit(const BillSplitData &split)
{
    ReceiptSplit receipt;
    receipt.label = split.label;
    receipt.splitType = split.splitType;
    receipt.amount = split.amount;
    receipt.paid = split.paid;
    // The text comes out of the split's payment object; a split without one gets an empty string
    // here, not a null.
    receipt.paymentMethod = split.paymentMethod();
    receipt.items.reserve(split.items.size());
    // A split line has no name of its own: orderItemId ties it to the receipt line with the same
    // id.
    for (const BillSplitItemData &item : split.items)
        receipt.items.append(ReceiptSplitLine{.orderItemId = item.orderItemId, .quantity = item.quantity, .amount = item.amount});
    return receipt;
}

} // namespace brivanta
