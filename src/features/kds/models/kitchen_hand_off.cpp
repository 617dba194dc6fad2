/*
 * Decides which placed orders go to the kitchen, and builds the kitchen's new order list after a
 * status change without altering the list passed in.
 */
#include "features/kds/models/kitchen_hand_off.h"

#include "core/utils/app_parser.h"
#include "features/pos/models/pricing_quote.h"

using namespace Qt::StringLiterals;

namespace brivanta {

bool handsOffToKitchen(const OrderPlacementResult &result)
{
    return result.success && !result.queuedOffline;
}

bool staysOnKitchenDisplay(const QString &status)
{
    return status.compare(u"Pending"_s, Qt::CaseInsensitive) == 0 || status.compare(u"Preparing"_s, Qt::CaseInsensitive) == 0;
}

QList<JsonMap> kitchenOrdersAfterStatusChange(const QList<JsonMap> &rows, qint64 orderId, const QString &status)
{
    const bool stays = staysOnKitchenDisplay(status);
    QList<JsonMap> out;
    out.reserve(rows.size());
    // Each row is a copy, so the caller's list stays unchanged. If order 7 becomes "Ready", its
    // row meets neither branch and drops out.
    for (JsonMap row : rows) {
        if (AppParser::toInt(row.value(u"id"_s)) != orderId) {
            out.append(row);
        } else if (stays) {
            row.insert(u"status"_s, status);
            out.append(row);
        }
    }
    return out;
}

} // namespace brivanta
