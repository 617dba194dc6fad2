#pragma once

// How the cached floor (the stored "tables" rows) follows what the terminal
// does to orders before the backend's next list arrives. Pure: the caller
// reads and stores the rows.

#include <optional>

#include <QList>
#include <QString>

#include "core/utils/json.h"

namespace brivanta {

//! How a transfer changes the cached total of the target table.
enum class TransferTotal {
    Replace,        //!< the given total is the whole table (the backend's merged order)
    AddToOccupied,  //!< the device moved the order: an occupied target keeps its own total too
};

//! Tables matched by id (when at least 1) or else by exact table number
//! become "Occupied" with the order added to active_order_total.
QList<JsonMap> markTableOccupied(const QList<JsonMap> &rows, std::optional<qint64> tableId, const std::optional<QString> &tableNumber,
                                 double orderTotal);

//! The floor after a transfer: the target (by id) "Occupied" under its new
//! number with the total (none: its own; with AddToOccupied an occupied
//! target with a total of its own, other than the source, shows the sum), the
//! source table (by old number) "Available" without a total.
QList<JsonMap> tablesAfterTransfer(QList<JsonMap> rows, std::optional<double> total, const std::optional<QString> &sourceNumber,
                                   qint64 targetId, const QString &targetNumber, TransferTotal mode);

//! The floor showing an order's new bill: tables with that number
//! "Occupied" with the order's total.
QList<JsonMap> tablesShowingOrderTotal(QList<JsonMap> rows, const QString &tableNumber, double orderTotal);

//! The floor after a payment: tables with that number "Available" without a total.
QList<JsonMap> tablesAfterRelease(QList<JsonMap> rows, const QString &tableNumber);

} // namespace brivanta
