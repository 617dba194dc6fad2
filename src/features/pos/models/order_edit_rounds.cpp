/*
 * Compares a line's round with the highest round in its order, which settles both what an edit may
 * change and the number a new draft round gets.
 */
#include "features/pos/models/order_edit_rounds.h"

#include <algorithm>

#include "features/pos/models/order_models.h"

namespace brivanta {

bool isOrderItemLockedForEdit(const OrderData &order, const OrderItemData &item)
{
    const QString status = order.status.trimmed().toLower();
    if (status == u"served" || status == u"completed" || status == u"cancelled")
        return true;
    if (status == u"pending" || status == u"preparing") {
        int highest = 0;
        for (const OrderItemData &line : order.items)
            highest = std::max(highest, line.round);
        // With rounds 1, 2 and 2 only the first line is locked; with a single round none is.
        return highest >= 1 && item.round < highest;
    }
    return false;
}

int nextDraftRoundForOrder(const OrderData &order)
{
    int highest = 0;
    for (const OrderItemData &line : order.items)
        highest = std::max(highest, line.round);
    return highest + 1;
}

} // namespace brivanta
