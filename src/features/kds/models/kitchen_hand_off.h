#pragma once

// What reaches the kitchen from the order domain: which placed orders go to
// the automatic tickets, and how the kitchen's kept list follows a status
// change made on this terminal. Pure: the caller reads and stores the list.

#include <QList>
#include <QString>

#include "core/utils/json.h"

namespace brivanta {

struct OrderPlacementResult;

//! Whether a placed order goes to the automatic kitchen tickets: only one the
//! backend accepted; an order kept offline or refused does not.
bool handsOffToKitchen(const OrderPlacementResult &result);

//! Whether an order with this status stays on the kitchen display:
//! "Pending" and "Preparing", in any case.
bool staysOnKitchenDisplay(const QString &status);

//! The kitchen's active orders after the order's status changed: the order's
//! rows (ids read leniently) take the status while it stays on the display
//! and leave it otherwise; every other row stays as it was.
QList<JsonMap> kitchenOrdersAfterStatusChange(const QList<JsonMap> &rows, qint64 orderId, const QString &status);

} // namespace brivanta
