/*
 * Turns inventory values into display text and typed text back into numbers, and derives the
 * counters and the stock value from lists. The functions keep no state; lowCount rests on isLow,
 * and validRecipeLines reads its amounts through numberField.
 */
#include "features/inventory/models/inventory_formats.h"

#include <cmath>

#include <QDate>
#include <QRegularExpression>
#include <QLocale>

#include "core/utils/decimal_text.h"

using namespace Qt::StringLiterals;

namespace brivanta::InventoryFormats {

QString quantity(double value)
{
    return DecimalText::withFraction(value);
}

QString wastageDate(const QString &isoText)
{
    // The timestamp's own date: no move into local time. The time part only
    // has to read.
    const QDate date = QDate::fromString(isoText.left(10), Qt::ISODate);
    // "2024-03-05T23:30:00Z" splits into a date and "T23:30:00Z", giving "05 Mar 2024"; a rest
    // such as "T9:30" fails the pattern, so the whole text comes back unchanged.
    const QString rest = isoText.mid(10);
    static const QRegularExpression timePart(u"^[T ]\\d{2}:\\d{2}(:\\d{2}(\\.\\d+)?)?(Z|[+-]\\d{2}:?\\d{2})?$"_s);
    const bool timeReads = rest.isEmpty() || timePart.match(rest).hasMatch();
    if (!date.isValid() || !timeReads)
        return isoText;
    // The C locale keeps the month names English whatever the system language.
    return QLocale::c().toString(date, u"dd MMM yyyy"_s);
}

bool isLow(const Ingredient &ingredient)
{
    return ingredient.stockQuantity <= ingredient.lowStockThreshold;
}

int lowCount(const QList<Ingredient> &ingredients)
{
    int count = 0;
    for (const Ingredient &i : ingredients)
        count += isLow(i) ? 1 : 0;
    return count;
}

double inventoryValue(const QList<Ingredient> &ingredients)
{
    double total = 0;
    for (const Ingredient &i : ingredients)
        total += i.stockQuantity * i.costPerUnit.value_or(0);
    return total;
}

std::optional<double> numberField(const QString &text, std::optional<double> blank)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return blank;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int assignedCount(const QList<Recipe> &recipes)
{
    int count = 0;
    for (const Recipe &r : recipes)
        count += r.menuItemId.value_or(0) > 0 ? 1 : 0;
    return count;
}

int linkCount(const QList<Recipe> &recipes)
{
    int count = 0;
    for (const Recipe &r : recipes)
        count += int(r.ingredients.size());
    return count;
}

QList<JsonMap> validRecipeLines(const QList<RecipeDraftLine> &lines)
{
    QList<JsonMap> out;
    for (const RecipeDraftLine &line : lines) {
        // With no blank value given, an empty amount drops out just like an unreadable one: of
        // "0.5", "" and "2 kg", only 0.5 is sent.
        const std::optional<double> amount = numberField(line.amount, std::nullopt);
        if (!line.ingredientId || !amount || *amount <= 0)
            continue;
        JsonMap sent;
        sent.insert(u"id"_s, *line.ingredientId);
        sent.insert(u"amount"_s, *amount);
        out.append(sent);
    }
    return out;
}

} // namespace brivanta::InventoryFormats
