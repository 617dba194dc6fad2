#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include "core/printer/printer_state.h"
#include "core/printer/receipt_order.h"
#include "core/utils/json.h"

namespace brivanta {

// The four printed documents as ESC/POS bytes. Pure functions: everything a
// document shows comes in through its arguments, so the same inputs always
// give the same bytes. PrinterService gathers the inputs (paper width, logo,
// names, the time) when a job's turn comes.

//! What the receipt header prints above the title.
struct ReceiptHeader
{
    QByteArray logoRaster;                 //!< EscPosEncoder::rasterCommand of the logo, printed centred, then one fed line; empty prints none
    std::optional<QString> restaurantName; //!< the caller's name
    std::optional<QString> storedName;     //!< PrinterState.restaurantName, used when the caller's is unusable
};

//! One printed bill line: order lines with the same name, unit price and
//! add-ons, summed.
struct MergedBillItem
{
    QString name; //!< the item name with its variation
    qint64 quantity = 0; //!< a sum of 32-bit quantities: never overflows
    double price = 0.0;
    double total = 0.0;
    QList<JsonMap> addons;

    bool operator==(const MergedBillItem &) const = default;
};

//! A document that cannot be printed: a raw order map whose "items" is not a
//! list or holds an item that is not a map, or a bill or split-share quantity
//! too long for its column.
class ReceiptRenderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace ReceiptDocuments {

//! The text trimmed; nullopt when none, empty after trimming, or one of the
//! words that stand for a value rather than a name ("array", "boolean",
//! "null", "number", "object", "string", "undefined", any case).
std::optional<QString> sanitizeReceiptText(const std::optional<QString> &text);

//! The order's lines merged in first-occurrence order. Lines merge only when
//! their display name, unit price and add-ons (name and quantity per unit)
//! all match, so every merged line's add-ons are its own.
QList<MergedBillItem> mergeBillLines(const QList<ReceiptOrderLine> &lines);

//! Money on paper: two decimals, ties away from zero.
QString money(double amount);

//! The bill, "TAX INVOICE". Throws ReceiptRenderError when a merged quantity
//! has more digits than the quantity column holds: wrapped, it would read as
//! other numbers.
QByteArray bill(PrinterWidth width, const ReceiptHeader &header, const ReceiptOrder &order);

//! The kitchen ticket; no header, logo or restaurant name.
QByteArray kitchenTicket(PrinterWidth width, const ReceiptOrder &order, const QDateTime &printedAt);

//! The kitchen ticket of a raw order map (keys "id", "table_number",
//! "order_type", "created_at", "items" with "menu_item", "variation",
//! "quantity", "addons"); values print as they come, a missing or unreadable
//! "created_at" prints the time of printing. Throws ReceiptRenderError for an
//! "items" that is not a list of maps.
QByteArray kitchenTicketFromMap(PrinterWidth width, const JsonMap &order, const QDateTime &printedAt);

//! One guest's share of a split bill; guestNumber counts from 1. A by-items
//! quantity prints as a decimal ("2.0", "0.5"); throws ReceiptRenderError
//! when one has more characters than the quantity column holds.
QByteArray splitShare(PrinterWidth width, const ReceiptHeader &header, int guestNumber, const ReceiptOrder &order, const ReceiptSplit &split,
                      int guestCount);

//! The test receipt.
QByteArray testReceipt(PrinterWidth width, const ReceiptHeader &header, const QDateTime &printedAt);

} // namespace ReceiptDocuments

} // namespace brivanta
