#pragma once

#include <QList>
#include <QString>

#include "features/pos/models/order_models.h"

namespace brivanta {

// An order's lines as the detail views list them: grouped by edit round
// (oldest first) with identical lines of one round shown once.

//! One round as displayed: its lines merged, in order of first occurrence.
struct OrderRoundGroup
{
    int round = 1;
    bool isLatest = false; //!< the order's highest round
    QList<OrderItemData> items;

    bool operator==(const OrderRoundGroup &) const = default;
};

//! "menuItemId:variationId|base:unitPrice:addons": the unit price in its
//! shortest exact text (150.0, 12.5), the add-ons as "id:quantity" sorted and
//! joined by "|" (empty without add-ons).
QString orderItemMergeKey(const OrderItemData &item);

//! The lines of one round with lines of the same key merged: the first keeps
//! its fields, quantities and line totals are added.
QList<OrderItemData> mergeRoundItems(const QList<OrderItemData> &items);

//! The rounds in ascending order (rounds below 1 count as round 1); none for
//! no lines.
QList<OrderRoundGroup> groupOrderItemsByRound(const QList<OrderItemData> &items);

//! A split line's quantity: 2.0 gives "2", 0.5 "0.5", 1.25 "1.25".
QString formatSplitQuantity(double quantity);

//! An add-on's display line: "+ name (xquantity)", "Addon" without a name.
QString addonDisplayText(const JsonMap &addon);

//! A line's name with its variation: "Name (Large)".
QString itemDisplayName(const OrderItemData &item);

} // namespace brivanta
