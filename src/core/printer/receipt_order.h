#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "core/utils/json.h"

namespace brivanta {

// What the printed documents read of an order and of one guest's split. The
// order screens fill these from their own order records
// (features/pos/models/order_receipt.h), so printing depends on no feature.

struct ReceiptOrderLine
{
    qint64 id = 0;
    QString name; //!< the item name ("Unknown Item" when the order line has none)
    std::optional<QString> variationName;
    int quantity = 0;
    double price = 0.0; //!< one unit of the line
    double lineSubtotal = 0.0;
    QList<JsonMap> addons; //!< each with "name" and "quantity_per_unit"

    bool operator==(const ReceiptOrderLine &) const = default;
};

struct ReceiptOrder
{
    QString displayId;
    std::optional<QString> tableNumber;
    std::optional<QString> orderType;
    QDateTime createdAt; //!< local time
    std::optional<QString> guestName;
    QList<ReceiptOrderLine> items;
    double subtotal = 0.0;
    double taxAmount = 0.0;
    double discountTotal = 0.0;
    double totalPrice = 0.0;
    std::optional<QString> paymentStatus;

    bool operator==(const ReceiptOrder &) const = default;
};

struct ReceiptSplitLine
{
    qint64 orderItemId = 0; //!< the id of an order line
    double quantity = 0.0;  //!< halves allowed
    double amount = 0.0;

    bool operator==(const ReceiptSplitLine &) const = default;
};

struct ReceiptSplit
{
    QString label;
    QString splitType; //!< "equal", "by_items" or "custom"
    double amount = 0.0;
    bool paid = false;
    QString paymentMethod; //!< "" when none
    QList<ReceiptSplitLine> items;

    bool operator==(const ReceiptSplit &) const = default;
};

} // namespace brivanta
