/*
 * Builds fixed orders, bill splits, a kitchen order map and a logo picture, so that expected
 * output can be written out literally. Each function returns a fresh object and shares no state,
 * so a caller may alter its copy. The two splits lean on fullOrder() through its item ids, prices
 * and total, though nothing links them in code: a change there has to be carried into
 * byItemsSplit() and equalSplit() by hand.
 */
#pragma once

// Orders, splits and maps that the printer tests print.

#include <QDateTime>
#include <QImage>

#include "core/printer/receipt_order.h"
#include "core/utils/json.h"

namespace brivanta::ReceiptFixtures {

inline JsonMap addon(const QString &name, qint64 perUnit)
{
    JsonMap map;
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("quantity_per_unit"), perUnit);
    return map;
}

// Local time with zero seconds, so at(19, 5) reads 19:05 in whatever time zone the test runs.
inline QDateTime at(int hour, int minute)
{
    return QDateTime(QDate(2026, 12, 14), QTime(hour, minute, 0));
}

//! Every optional row present; lines that merge and lines that must not.
inline ReceiptOrder fullOrder()
{
    // Ids 1 and 3 agree in name, variation, price and add-on, and together make 2 + 1 = 3 pieces.
    // Id 4 carries another add-on, and id 5 costs 50 where id 2 costs 45.
    ReceiptOrder order;
    order.displayId = QStringLiteral("12");
    order.tableNumber = QStringLiteral("T5");
    order.orderType = QStringLiteral("Dine-in");
    order.createdAt = at(19, 5);
    order.guestName = QStringLiteral("Asha");
    order.items = {
        {.id = 1, .name = QStringLiteral("Paneer Tikka"), .variationName = QStringLiteral("Half"), .quantity = 2, .price = 180, .lineSubtotal = 360,
         .addons = {addon(QStringLiteral("Extra Cheese"), 1)}},
        {.id = 2, .name = QStringLiteral("Butter Naan"), .variationName = std::nullopt, .quantity = 4, .price = 45, .lineSubtotal = 180, .addons = {}},
        {.id = 3, .name = QStringLiteral("Paneer Tikka"), .variationName = QStringLiteral("Half"), .quantity = 1, .price = 180, .lineSubtotal = 180,
         .addons = {addon(QStringLiteral("Extra Cheese"), 1)}},
        {.id = 4, .name = QStringLiteral("Paneer Tikka"), .variationName = QStringLiteral("Half"), .quantity = 1, .price = 180, .lineSubtotal = 180,
         .addons = {addon(QStringLiteral("Mint Chutney"), 2)}},
        {.id = 5, .name = QStringLiteral("Butter Naan"), .variationName = std::nullopt, .quantity = 1, .price = 50, .lineSubtotal = 50, .addons = {}},
        {.id = 6, .name = QStringLiteral("Masala Chai with Cardamom and Ginger"), .variationName = std::nullopt, .quantity = 2, .price = 1234.5,
         .lineSubtotal = 2469, .addons = {}},
    };
    // The sum of the line subtotals, 360 + 180 + 180 + 180 + 50 + 2469. Tax is 5 % of it, and 3419
    // + 170.95 - 25 gives the total of 3564.95.
    order.subtotal = 3419;
    order.taxAmount = 170.95;
    order.discountTotal = 25;
    order.totalPrice = 3564.95;
    order.paymentStatus = QStringLiteral("Paid");
    return order;
}

//! No table, guest, discount or payment status.
inline ReceiptOrder bareOrder()
{
    ReceiptOrder order;
    order.displayId = QStringLiteral("OFF-900000007");
    order.createdAt = at(8, 30);
    order.items = {{.id = 9, .name = QStringLiteral("Filter Coffee"), .variationName = std::nullopt, .quantity = 1, .price = 40, .lineSubtotal = 40,
                    .addons = {}}};
    order.subtotal = 40;
    order.taxAmount = 2;
    order.totalPrice = 42;
    return order;
}

inline ReceiptSplit byItemsSplit()
{
    ReceiptSplit split;
    split.label = QStringLiteral("Guest 1");
    split.splitType = QStringLiteral("by_items");
    split.amount = 450;
    split.paid = true;
    split.paymentMethod = QStringLiteral("upi");
    // The ids are those of fullOrder(), which has no item 99. The known ones add up to the split's
    // amount, 360 + 22.5 + 67.5 = 450, without the 10 of id 99. Item 2 comes in two part
    // quantities, 0.5 + 1.5 = 2 at 45 each.
    split.items = {{.orderItemId = 1, .quantity = 2, .amount = 360}, {.orderItemId = 99, .quantity = 1, .amount = 10},
                   {.orderItemId = 2, .quantity = 0.5, .amount = 22.5}, {.orderItemId = 2, .quantity = 1.5, .amount = 67.5}};
    return split;
}

inline ReceiptSplit equalSplit()
{
    ReceiptSplit split;
    split.label = QStringLiteral("Guest 2");
    split.splitType = QStringLiteral("equal");
    // Half of fullOrder()'s total: 3564.95 / 2 = 1782.475, rounded up to two decimals.
    split.amount = 1782.48;
    split.paid = true; // paid without a method: no "Paid via" line
    return split;
}

//! A kitchen-display order map: a line without quantity, one with a
//! variation and add-ons, no creation time.
inline JsonMap kitchenMap()
{
    JsonMap item1;
    JsonMap menu1;
    menu1.insert(QStringLiteral("name"), QStringLiteral("Veg Biryani"));
    item1.insert(QStringLiteral("menu_item"), menu1);
    JsonMap variation;
    variation.insert(QStringLiteral("name"), QStringLiteral("Family Pack"));
    item1.insert(QStringLiteral("variation"), variation);
    item1.insert(QStringLiteral("quantity"), 3);
    item1.insert(QStringLiteral("addons"), JsonList{addon(QStringLiteral("Raita"), 2)});
    JsonMap item2;
    // The key is present but holds null, so this line has neither a name nor a quantity.
    item2.insert(QStringLiteral("menu_item"), JsonValue(nullptr));
    JsonMap order;
    order.insert(QStringLiteral("id"), 900000012);
    order.insert(QStringLiteral("table_number"), 7);
    order.insert(QStringLiteral("order_type"), QStringLiteral("Takeaway"));
    order.insert(QStringLiteral("items"), JsonList{item1, item2});
    return order;
}

//! A 100 × 50 picture: black left half, white right half, a grey band.
inline QImage smallLogo()
{
    QImage image(100, 50, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Only columns 0 to 49 are painted, so the grey band is rows 0 to 9 of the left half. Grey 170
    // is the lightest grey that still prints black in the encoder's luminance test.
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            image.setPixel(x, y, y < 10 ? qRgb(170, 170, 170) : qRgb(0, 0, 0));
    return image;
}

} // namespace brivanta::ReceiptFixtures
