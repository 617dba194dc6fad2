/*
 * Lays out the printed documents as ESC/POS bytes: the bill, the kitchen ticket, one guest's split
 * share and a test slip. Each builder creates its own encoder, writes its rows from top to bottom,
 * feeds, cuts and returns the bytes, so calls share no encoder. Both kitchen entry points first
 * turn their input into one internal order shape and then use the same layout. The bill merges
 * equal lines before printing, while the split share looks its lines up in the order by id. A
 * ReceiptRenderError leaves a builder before it returns, so the caller never gets half a document.
 */
#include "core/printer/receipt_documents.h"

#include <QLocale>

#include "core/printer/escpos_encoder.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/decimal_text.h"
#include "core/utils/money.h"

namespace brivanta {

namespace {

const QString orderPrefix = QStringLiteral("Order: #");
const QString tablePrefix = QStringLiteral("Table: ");
const QString notAvailable = QStringLiteral("N/A");
const QString rupees = QStringLiteral("Rs. ");

// The C locale keeps digits and month names the same whatever language the terminal runs in: "MMM"
// gives "Mar", not a translated month.
QString dateText(const QDateTime &when, const QString &pattern)
{
    return QLocale::c().toString(when, pattern);
}

// An empty string counts as no text, but one of spaces alone still counts as text; only
// sanitizeReceiptText() trims.
bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

QString tableText(const std::optional<QString> &table)
{
    // A missing or empty table number still fills its place in the row, as "Table: N/A".
    return tablePrefix + (hasText(table) ? *table : notAvailable);
}

//! The line's name followed by " (variation)" when it has one.
QString displayName(const QString &name, const std::optional<QString> &variation)
{
    // The two-argument arg() fills both places in one pass, so a name that itself contains "%2" is
    // printed as it stands.
    return variation ? QStringLiteral("%1 (%2)").arg(name, *variation) : name;
}

//! Only ever compared, never printed.
QString shortestNumber(double value)
{
    // Gives the fewest digits that read back as the same double, so prices that differ only in
    // their last bit still give different text and are not merged.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString addonName(const JsonMap &addon)
{
    const JsonValue name = addon.value(QStringLiteral("name"));
    // A missing or null name becomes empty text, so such an add-on still prints its line and still
    // takes part in the merge key.
    return Json::isAbsentOrNull(name) ? QString() : Json::textOf(name);
}

QString addonQuantity(const JsonMap &addon)
{
    return Json::textOf(addon.value(QStringLiteral("quantity_per_unit")));
}

// With an indent of two spaces, "Cheese" and a quantity of 2 this gives "  + Cheese (x2)". The
// quantity is per unit of the item and is not multiplied by the line's quantity.
QString addonText(const QString &indent, const JsonMap &addon)
{
    return QStringLiteral("%1+ %2 (x%3)").arg(indent, addonName(addon), addonQuantity(addon));
}

// Writes the add-ons one after another in list order, for example "|Cheese*1|Egg*2". The order
// counts: the same add-ons listed the other way round give another key, and their lines stay apart
// on the bill.
QString addonsKey(const QList<JsonMap> &addons)
{
    QString key;
    for (const JsonMap &addon : addons)
        key += QLatin1Char('|') + addonName(addon) + QLatin1Char('*') + addonQuantity(addon);
    return key;
}

//! Every document starts here: the printer may still be in the style the
//! last document (or a send cut short) left it in, so the first line selects
//! its whole style.
EscPosEncoder newReceiptEncoder(PrinterWidth width)
{
    return EscPosEncoder(width, EscPosEncoder::StartStyle::Unknown);
}

// Prints the block that the bill, the split share and the test receipt have in common; the kitchen
// ticket does without it.
void receiptHeader(EscPosEncoder &out, const ReceiptHeader &header, const QString &title)
{
    if (!header.logoRaster.isEmpty()) {
        out.raster(header.logoRaster);
        out.feed(1);
    }
    // Placeholder words and blank names come back as nullopt, so the stored name steps in for
    // those as well as for a missing name. With neither usable the heading reads "RESTAURANT".
    std::optional<QString> name = ReceiptDocuments::sanitizeReceiptText(header.restaurantName);
    if (!name)
        name = ReceiptDocuments::sanitizeReceiptText(header.storedName);
    out.text(name.value_or(QStringLiteral("Restaurant")).toUpper(), ReceiptStyles::title);
    if (!title.trimmed().isEmpty())
        out.text(title, ReceiptStyles::boldCentre);
}

//! Description, quantity and amount units: 7/2/3 on 58 mm, 8/2/2 on 80 mm.
struct ItemColumns
{
    int description;
    int amount;
};

// The quantity column has the remaining 2 of the row's 12 units: 8 + 2 + 2 or 7 + 2 + 3. Other
// rows here also add up to 12, so a change to one column must be made good in another.
ItemColumns itemColumns(PrinterWidth width)
{
    return width == PrinterWidth::Mm80 ? ItemColumns{8, 2} : ItemColumns{7, 3};
}

//! Characters the quantity column of the bill and the split share holds.
int quantityColumnRoom(const EscPosEncoder &out, ItemColumns units)
{
    // Asks for the same 8/2/2 or 7/2/3 split that the item rows are printed with, so the limit
    // follows the real column; index 1 is the quantity. The two must change together.
    return columnSpans(out.paper().charsFontA, {units.description, 2, units.amount}).at(1).textWidth;
}

//! A quantity as the quantity column prints it: one longer than the column
//! would wrap into what reads as other numbers, so it is refused.
QString quantityCell(int room, const QString &text, const QString &name)
{
    // A text exactly as long as the column is accepted. The item's name goes into the message so
    // that staff can tell which line stopped the print.
    if (text.size() > room)
        throw ReceiptRenderError(QStringLiteral("The quantity %1 of %2 is too long to print").arg(text, name).toStdString());
    return text;
}

// Takes the same units as the item rows below it, which keeps each heading above its own column.
void itemHeaderRow(EscPosEncoder &out, ItemColumns units)
{
    out.row({{QStringLiteral("Item Description"), units.description, ReceiptStyles::boldLeft},
             {QStringLiteral("Qty"), 2, ReceiptStyles::boldRight},
             {QStringLiteral("Amount"), units.amount, ReceiptStyles::boldRight}});
}

// Uses an 8/4 split on both paper widths, independent of the item columns.
void totalRow(EscPosEncoder &out, const QString &label, const QString &amount)
{
    out.row({{label, 8, ReceiptStyles::plain}, {amount, 4, ReceiptStyles::right}});
}

//! One kitchen-ticket line; quantities from a raw map print as they come.
struct KitchenLine
{
    // Kept as text because a raw map's quantity need not be a whole number; a typed order formats
    // its integer before it gets here.
    QString quantity;
    QString name;
    std::optional<QString> variation;
    QList<JsonMap> addons;
};

// The common shape that kitchenTicket() and kitchenTicketFromMap() both fill, so that a ticket
// looks the same whichever way the order arrived.
struct KitchenOrder
{
    QString number;
    std::optional<QString> tableNumber;
    std::optional<QString> orderType;
    QDateTime createdAt;
    QList<KitchenLine> lines;
};

// Prints the lines in the order given and without merging, each followed by its add-ons and one
// blank line, so that the cook sees every order line on its own.
QByteArray kitchenTicketOf(PrinterWidth width, const KitchenOrder &order, const QDateTime &printedAt)
{
    EscPosEncoder out = newReceiptEncoder(width);
    out.text(QStringLiteral("K  O  T"), ReceiptStyles::title);
    out.hr();
    // Without a table the line is left out altogether, unlike the bill, which prints "N/A".
    if (hasText(order.tableNumber))
        out.text(QStringLiteral("TABLE: ") + *order.tableNumber, ReceiptStyles::title);
    // This is the time the order was made; the time of printing stands at the foot, so a ticket
    // printed again later shows both.
    out.row({{orderPrefix + order.number, 7, ReceiptStyles::plain}, {dateText(order.createdAt, QStringLiteral("HH:mm")), 5, ReceiptStyles::right}});
    if (hasText(order.orderType))
        out.text(QStringLiteral("Type: ") + order.orderType->toUpper(), ReceiptStyles::boldLeft);
    out.hr();
    for (const KitchenLine &line : order.lines) {
        // Only the item's own name is put in capitals. The variation is added afterwards and keeps
        // its case, as in "PIZZA (Large)".
        QString name = line.name.toUpper();
        if (line.variation)
            name += QStringLiteral(" (%1)").arg(*line.variation);
        out.row({{line.quantity + QStringLiteral(" x"), 2, ReceiptStyles::quantity}, {name, 10, ReceiptStyles::boldLeft}});
        for (const JsonMap &addon : line.addons)
            out.text(addonText(QStringLiteral("    "), addon), ReceiptStyles::plain);
        out.feed(1);
    }
    out.hr();
    out.text(QStringLiteral("KITCHEN COPY"), ReceiptStyles::boldCentre);
    out.text(dateText(printedAt, QStringLiteral("dd-MMM-yyyy HH:mm:ss")), ReceiptStyles::smallCentre);
    out.feed(3);
    out.cut();
    return out.bytes();
}

// Keeps "not given" apart from a given value: only absent and null become nullopt, which lets
// callers name their own default with value_or().
std::optional<QString> textValue(const JsonValue &value)
{
    if (Json::isAbsentOrNull(value))
        return std::nullopt;
    return Json::textOf(value);
}

// Lenient on purpose of use: a value that is no list gives no add-ons, and entries that are not
// maps are passed over. The order's items, by contrast, make the whole ticket fail when malformed.
QList<JsonMap> addonMaps(const JsonValue &value)
{
    QList<JsonMap> addons;
    if (!value.isArray())
        return addons;
    for (const JsonValue &entry : value.toArray()) {
        if (entry.isMap())
            addons.append(Json::asStringKeyedMap(entry));
    }
    return addons;
}

} // namespace

namespace ReceiptDocuments {

// The placeholder test looks at the whole trimmed text: " NULL " is refused, while "Null Cafe" is
// kept. What is returned is the trimmed text in its original case.
std::optional<QString> sanitizeReceiptText(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QStringList placeholders{QStringLiteral("array"),  QStringLiteral("boolean"), QStringLiteral("null"),     QStringLiteral("number"),
                                          QStringLiteral("object"), QStringLiteral("string"),  QStringLiteral("undefined")};
    if (placeholders.contains(trimmed.toLower()))
        return std::nullopt;
    return trimmed;
}

// Tea x1, Coffee x1, Tea x2 at equal prices and add-ons become Tea x3, Coffee x1: the third line
// finds index 0 under "Tea" and adds to that item. Totals are summed from the lines' own
// subtotals, not worked out again from price and quantity.
QList<MergedBillItem> mergeBillLines(const QList<ReceiptOrderLine> &lines)
{
    QList<MergedBillItem> merged;
    // The rest of a line's key (price and add-ons) is written out only for
    // lines of the same name: formatting every line's key cost more than the
    // rest of the bill's layout.
    QHash<QString, QList<qsizetype>> mergedByName;
    // Runs in step with merged: entry i is the order line that started merged item i. The pointers
    // point into the caller's list, which must not change during the call.
    QList<const ReceiptOrderLine *> firstLineOf;
    const auto sameKey = [](const ReceiptOrderLine &a, const ReceiptOrderLine &b) {
        return shortestNumber(a.price) == shortestNumber(b.price) && addonsKey(a.addons) == addonsKey(b.addons);
    };
    for (const ReceiptOrderLine &line : lines) {
        const QString name = displayName(line.name, line.variationName);
        // Creates an empty list the first time a name is seen. The reference stays good for the
        // rest of this round because nothing else is added to the hash in it.
        QList<qsizetype> &sameName = mergedByName[name];
        const auto found = std::find_if(sameName.cbegin(), sameName.cend(), [&](qsizetype index) { return sameKey(*firstLineOf[index], line); });
        if (found == sameName.cend()) {
            // The size is taken before the append below, so it is the index the new item is about
            // to get.
            sameName.append(merged.size());
            firstLineOf.append(&line);
            merged.append(MergedBillItem{.name = name, .quantity = line.quantity, .price = line.price, .total = line.lineSubtotal, .addons = line.addons});
        } else {
            MergedBillItem &item = merged[*found];
            item.quantity += line.quantity;
            item.total += line.lineSubtotal;
        }
    }
    return merged;
}

QString money(double amount)
{
    return moneyFigure(amount, 2);
}

// Item rows print the merged figures, but subtotal, tax, discount and total come straight from the
// order; nothing is added up here, so the order must already carry matching amounts.
QByteArray bill(PrinterWidth width, const ReceiptHeader &header, const ReceiptOrder &order)
{
    const ItemColumns units = itemColumns(width);
    EscPosEncoder out = newReceiptEncoder(width);
    receiptHeader(out, header, QStringLiteral("TAX INVOICE"));
    out.hr();
    out.row({{orderPrefix + order.displayId, 6, ReceiptStyles::boldLeft}, {tableText(order.tableNumber), 6, ReceiptStyles::boldRight}});
    out.row({{QStringLiteral("Date: ") + dateText(order.createdAt, QStringLiteral("dd/MM/yy")), 6, ReceiptStyles::plain},
             {QStringLiteral("Time: ") + dateText(order.createdAt, QStringLiteral("HH:mm")), 6, ReceiptStyles::right}});
    if (hasText(order.guestName))
        out.text(QStringLiteral("Guest: ") + *order.guestName, ReceiptStyles::plain);
    out.hr();
    itemHeaderRow(out, units);
    out.hr();
    const int quantityRoom = quantityColumnRoom(out, units);
    for (const MergedBillItem &item : mergeBillLines(order.items)) {
        // The name has a line to itself, where a long one can use the full width; unit price,
        // quantity and total follow in columns beneath it.
        out.text(item.name, ReceiptStyles::plain);
        out.row({{QStringLiteral("  ") + money(item.price), units.description, ReceiptStyles::plain},
                 {quantityCell(quantityRoom, QString::number(item.quantity), item.name), 2, ReceiptStyles::right},
                 {money(item.total), units.amount, ReceiptStyles::right}});
        for (const JsonMap &addon : item.addons)
            out.text(addonText(QStringLiteral("  "), addon), ReceiptStyles::smallLeft);
    }
    out.hr();
    totalRow(out, QStringLiteral("Subtotal"), money(order.subtotal));
    totalRow(out, QStringLiteral("Tax"), money(order.taxAmount));
    // The amount is stored as a positive number and gets its minus sign here. A zero discount
    // prints no row.
    if (order.discountTotal > 0)
        totalRow(out, QStringLiteral("Discount"), QLatin1Char('-') + money(order.discountTotal));
    out.hr();
    out.row({{QStringLiteral("TOTAL AMOUNT"), 7, ReceiptStyles::boldLeft}, {rupees + money(order.totalPrice), 5, ReceiptStyles::boldRight}});
    out.hr();
    if (order.paymentStatus)
        out.text(QStringLiteral("Status: ") + order.paymentStatus->toUpper(), ReceiptStyles::boldCentre);
    out.feed(1);
    out.text(QStringLiteral("Thank you for dining with us!"), ReceiptStyles::centre);
    out.text(QStringLiteral("Please visit again"), ReceiptStyles::centre);
    out.feed(3);
    out.cut();
    return out.bytes();
}

// Copies the order line by line and does not call mergeBillLines(): two equal lines stay two
// entries in the kitchen.
QByteArray kitchenTicket(PrinterWidth width, const ReceiptOrder &order, const QDateTime &printedAt)
{
    KitchenOrder kitchen{.number = order.displayId, .tableNumber = order.tableNumber, .orderType = order.orderType, .createdAt = order.createdAt, .lines = {}};
    for (const ReceiptOrderLine &line : order.items)
        kitchen.lines.append(KitchenLine{.quantity = QString::number(line.quantity), .name = line.name, .variation = line.variationName, .addons = line.addons});
    return kitchenTicketOf(width, kitchen, printedAt);
}

// Strict about the structure and lenient about the fields: items that are not a list of maps
// throw, while missing names, quantities and times get defaults. All of it is converted before the
// layout starts.
QByteArray kitchenTicketFromMap(PrinterWidth width, const JsonMap &order, const QDateTime &printedAt)
{
    KitchenOrder kitchen;
    kitchen.number = Json::textOf(order.value(QStringLiteral("id")));
    kitchen.tableNumber = textValue(order.value(QStringLiteral("table_number")));
    kitchen.orderType = textValue(order.value(QStringLiteral("order_type")));
    const JsonValue created = order.value(QStringLiteral("created_at"));
    std::optional<QDateTime> createdAt;
    // Only text is parsed. A "created_at" of another kind, such as a number, falls back to
    // printedAt just as a missing one does.
    if (created.isString())
        createdAt = DateTimeUtils::parseIso8601(created.toString());
    kitchen.createdAt = createdAt.value_or(printedAt);
    const JsonValue items = order.value(QStringLiteral("items"));
    // Missing or null items pass this check; a value of another kind is refused rather than
    // printed as an order without dishes.
    if (!Json::isAbsentOrNull(items) && !items.isArray())
        throw ReceiptRenderError("the order's items are not a list");
    for (const JsonValue &entry : items.toArray()) {
        if (!entry.isMap())
            throw ReceiptRenderError("an order item is not a map");
        const JsonMap item = Json::asStringKeyedMap(entry);
        KitchenLine line;
        const JsonValue menuItem = item.value(QStringLiteral("menu_item"));
        // Stays empty when "menu_item" is no map or its name is absent or null; all of these print
        // as "Unknown", so the kitchen still sees that something was ordered.
        std::optional<QString> name;
        if (menuItem.isMap())
            name = textValue(Json::asStringKeyedMap(menuItem).value(QStringLiteral("name")));
        line.name = name.value_or(QStringLiteral("Unknown"));
        const JsonValue variation = item.value(QStringLiteral("variation"));
        if (variation.isMap())
            line.variation = textValue(Json::asStringKeyedMap(variation).value(QStringLiteral("name")));
        // A missing or null quantity prints as "1 x".
        line.quantity = textValue(item.value(QStringLiteral("quantity"))).value_or(QStringLiteral("1"));
        line.addons = addonMaps(item.value(QStringLiteral("addons")));
        kitchen.lines.append(line);
    }
    return kitchenTicketOf(width, kitchen, printedAt);
}

// A "by_items" split lists the lines this guest pays for, with their part of each; every other
// split type lists the whole order at full price for reference. In both cases the guest's total is
// split.amount and is not summed from the rows.
QByteArray splitShare(PrinterWidth width, const ReceiptHeader &header, int guestNumber, const ReceiptOrder &order, const ReceiptSplit &split,
                      int guestCount)
{
    const ItemColumns units = itemColumns(width);
    EscPosEncoder out = newReceiptEncoder(width);
    // A copy, so the caller's header stays as it was. Without the caller's name receiptHeader()
    // goes on to the stored one, and to "Restaurant" if that is unusable.
    ReceiptHeader storedOnly = header;
    storedOnly.restaurantName.reset();
    receiptHeader(out, storedOnly, QStringLiteral("SPLIT BILL (%1 of %2)").arg(guestNumber).arg(guestCount));
    out.hr();
    out.row({{QStringLiteral("Guest: ") + split.label, 6, ReceiptStyles::boldLeft}, {orderPrefix + order.displayId, 6, ReceiptStyles::right}});
    out.row({{tableText(order.tableNumber), 6, ReceiptStyles::plain}, {dateText(order.createdAt, QStringLiteral("dd/MM HH:mm")), 6, ReceiptStyles::right}});
    out.hr();
    itemHeaderRow(out, units);
    out.hr();
    if (split.splitType == QStringLiteral("by_items")) {
        const int quantityRoom = quantityColumnRoom(out, units);
        for (const ReceiptSplitLine &share : split.items) {
            // Shares hold only an id, so name and unit price come from the order line with that
            // id.
            const auto line = std::find_if(order.items.cbegin(), order.items.cend(), [&](const ReceiptOrderLine &l) { return l.id == share.orderItemId; });
            if (line == order.items.cend())
                continue;
            const QString name = displayName(line->name, line->variationName);
            out.text(name, ReceiptStyles::plain);
            // The price is that of one whole unit, while quantity and amount are this guest's
            // part: half of a 300 dish shows 300.00, 0.5 and the share's own amount.
            out.row({{QStringLiteral("  ") + money(line->price), units.description, ReceiptStyles::plain},
                     {quantityCell(quantityRoom, DecimalText::withFraction(share.quantity), name), 2, ReceiptStyles::right},
                     {money(share.amount), units.amount, ReceiptStyles::right}});
        }
    } else {
        for (const ReceiptOrderLine &line : order.items) {
            out.text(displayName(line.name, line.variationName), ReceiptStyles::plain);
            totalRow(out, QStringLiteral("  Full price:"), money(line.lineSubtotal));
        }
    }
    out.hr();
    out.row({{QStringLiteral("GUEST SHARE TOTAL"), 7, ReceiptStyles::boldLeft}, {rupees + money(split.amount), 5, ReceiptStyles::boldRight}});
    // An unpaid share prints no payment line even when a method is already chosen.
    if (split.paid && !split.paymentMethod.isEmpty())
        out.text(QStringLiteral("Paid via: ") + split.paymentMethod.toUpper(), ReceiptStyles::boldCentre);
    out.feed(1);
    out.text(QStringLiteral("Thank you for visiting!"), ReceiptStyles::centre);
    out.feed(3);
    out.cut();
    return out.bytes();
}

// Uses the same header block as the bill, so one slip shows logo, name, chosen paper width and cut
// together.
QByteArray testReceipt(PrinterWidth width, const ReceiptHeader &header, const QDateTime &printedAt)
{
    EscPosEncoder out = newReceiptEncoder(width);
    receiptHeader(out, header, QStringLiteral("Test Receipt (USB/BT)"));
    out.feed(1);
    out.text(QStringLiteral("Paper: ") + (width == PrinterWidth::Mm80 ? QStringLiteral("80mm") : QStringLiteral("58mm")), ReceiptStyles::centre);
    out.text(dateText(printedAt, QStringLiteral("yyyy-MM-dd HH:mm:ss")), ReceiptStyles::centre);
    out.feed(2);
    out.cut();
    return out.bytes();
}

} // namespace ReceiptDocuments

} // namespace brivanta
