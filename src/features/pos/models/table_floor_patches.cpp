/*
 * Patches copies of the cached table rows after a local order, transfer, bill change or payment.
 * The functions work on raw JSON maps, so keys they do not touch pass through unchanged, and each
 * returns a full list with the rows in their old order. Status and total are written together, and
 * a freed row has its total set to null, so the two fields stay in step.
 */
#include "features/pos/models/table_floor_patches.h"

#include "core/utils/app_parser.h"
#include "core/utils/money.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString FloorOccupied = u"Occupied"_s;
const QString FloorAvailable = u"Available"_s;

// The table's number as text, none when it has none.
std::optional<QString> floorTableNumberOf(const JsonMap &row)
{
    const JsonValue number = row.value(u"table_number"_s);
    if (Json::isAbsentOrNull(number))
        return std::nullopt;
    return Json::textOf(number);
}

void floorMarkAvailable(JsonMap &row)
{
    row.insert(u"status"_s, FloorAvailable);
    // Null keeps the key in the row, and RestaurantTable::fromJson reads it as no open order
    // total.
    row.insert(u"active_order_total"_s, JsonValue(QCborValue::Null));
}

} // namespace

QList<JsonMap> markTableOccupied(const QList<JsonMap> &rows, std::optional<qint64> tableId, const std::optional<QString> &tableNumber,
                                 double orderTotal)
{
    // With a usable id the table number is ignored, even if no row has that id.
    const bool byId = tableId && *tableId >= 1;
    QList<JsonMap> out;
    for (const JsonMap &row : rows) {
        const bool matches = byId ? AppParser::toInt(row.value(u"id"_s)) == *tableId : tableNumber && floorTableNumberOf(row) == *tableNumber;
        if (!matches) {
            out.append(row);
            continue;
        }
        JsonMap occupied = row;
        occupied.insert(u"status"_s, FloorOccupied);
        // A missing total counts as 0: a first order of 250 shows 250, a second of 100 shows 350.
        occupied.insert(u"active_order_total"_s, roundCurrency(AppParser::toDouble(row.value(u"active_order_total"_s)) + orderTotal));
        out.append(occupied);
    }
    return out;
}

QList<JsonMap> tablesAfterTransfer(QList<JsonMap> rows, std::optional<double> total, const std::optional<QString> &sourceNumber,
                                   qint64 targetId, const QString &targetNumber, TransferTotal mode)
{
    for (JsonMap &row : rows) {
        const qint64 id = AppParser::toInt(row.value(u"id"_s));
        const std::optional<QString> number = floorTableNumberOf(row);
        // Tested before the source, so an order moved onto its own table leaves it occupied
        // instead of freeing it.
        if (id == targetId) {
            JsonValue shown = row.value(u"active_order_total"_s);
            if (total) {
                // Onto a table that already holds another order the backend
                // will merge both; the floor shows the sum. An order moved
                // onto its own table is counted once.
                const bool occupied = row.value(u"status"_s).toString().compare(FloorOccupied, Qt::CaseInsensitive) == 0;
                // With 300 on an occupied target and a moved total of 200, AddToOccupied shows 500
                // and Replace shows 200.
                const bool addsToOther = mode == TransferTotal::AddToOccupied && occupied && !Json::isAbsentOrNull(shown)
                    && !(sourceNumber && number == sourceNumber);
                shown = addsToOther ? JsonValue(roundCurrency(AppParser::toDouble(shown) + *total)) : JsonValue(*total);
            }
            row.insert(u"table_number"_s, targetNumber);
            row.insert(u"status"_s, FloorOccupied);
            row.insert(u"active_order_total"_s, Json::isAbsentOrNull(shown) ? JsonValue(QCborValue::Null) : shown);
        } else if (sourceNumber && number == sourceNumber) {
            floorMarkAvailable(row);
        }
    }
    return rows;
}

QList<JsonMap> tablesShowingOrderTotal(QList<JsonMap> rows, const QString &tableNumber, double orderTotal)
{
    for (JsonMap &row : rows) {
        if (floorTableNumberOf(row) != tableNumber)
            continue;
        row.insert(u"status"_s, FloorOccupied);
        // Replaces the old total, as this is the whole bill, where markTableOccupied adds to it.
        row.insert(u"active_order_total"_s, roundCurrency(orderTotal));
    }
    return rows;
}

QList<JsonMap> tablesAfterRelease(QList<JsonMap> rows, const QString &tableNumber)
{
    for (JsonMap &row : rows) {
        if (Json::textOf(row.value(u"table_number"_s)) == tableNumber)
            floorMarkAvailable(row);
    }
    return rows;
}

} // namespace brivanta
