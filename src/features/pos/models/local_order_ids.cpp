#include "features/pos/models/local_order_ids.h"

#include "features/pos/models/cart_item.h"

namespace brivanta {

qint64 localOrderIdCandidate(qint64 epochMicros)
{
    return LocalOrderIds::first + epochMicros % LocalOrderIds::span;
}

qint64 nextLocalOrderIdCandidate(qint64 candidate)
{
    return candidate + 1 < LocalOrderIds::first + LocalOrderIds::span ? candidate + 1 : LocalOrderIds::first;
}

qint64 syntheticOrderItemId(const QString &lineId)
{
    qint64 h = 17;
    for (const QChar c : lineId)
        h = (h * 31 + c.unicode()) & 0x7FFFFFFF;
    return h == 0 ? -1 : -h;
}

qint64 orderLineIdOf(const CartItem &item)
{
    return item.sourceOrderItemId.value_or(syntheticOrderItemId(item.lineId));
}

} // namespace brivanta
