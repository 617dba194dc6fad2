/*
 * Picks local order ids within a fixed span and gives new lines their own ids.
 */
#include "features/pos/models/local_order_ids.h"

#include "core/storage/offline_mutation_queue_service.h"
#include "features/pos/models/cart_item.h"

namespace brivanta {

qint64 localOrderIdCandidate(qint64 epochMicros)
{
    // 250,000,000 microseconds leave 50,000,002 after the modulo, giving id 950,000,002.
    return LocalOrderIds::first + epochMicros % LocalOrderIds::span;
}

qint64 nextLocalOrderIdCandidate(qint64 candidate)
{
    return candidate + 1 < LocalOrderIds::first + LocalOrderIds::span ? candidate + 1 : LocalOrderIds::first;
}

QList<CartItem> withOwnLineIds(QList<CartItem> items)
{
    for (CartItem &item : items) {
        // Existing ids stay, so a second call changes nothing.
        if (!item.sourceOrderItemId)
            item.sourceOrderItemId = nextOfflineEntityId();
    }
    return items;
}

qint64 orderLineIdOf(const CartItem &item)
{
    return item.sourceOrderItemId.value_or(0);
}

} // namespace brivanta
