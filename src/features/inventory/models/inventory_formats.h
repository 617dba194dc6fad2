#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "features/inventory/models/inventory_models.h"

namespace brivanta::InventoryFormats {

//! A stock, threshold or amount: the shortest decimal text that reads back as
//! the same number, always with a fraction and never in exponent form
//! (12 → "12.0", 0.25 → "0.25", 100000 → "100000.0", 0.0005 → "0.0005").
QString quantity(double value);
//! The "dd MMM yyyy" of an ISO-8601 timestamp's own fields; the text as it
//! is when it does not read.
QString wastageDate(const QString &isoText);

//! Low while the stock is at or below the threshold.
bool isLow(const Ingredient &ingredient);
int lowCount(const QList<Ingredient> &ingredients);
//! Σ stock × unit cost; an ingredient without a unit cost counts 0.
double inventoryValue(const QList<Ingredient> &ingredients);

//! A number field of a dialog: blank reads as `blank`, a number (blanks
//! around it allowed) as itself, anything else (a number with a unit after
//! it, letters) as none, so the dialog can refuse it.
std::optional<double> numberField(const QString &text, std::optional<double> blank);

//! The recipe counters: recipes assigned to a menu item (id above 0), and
//! the ingredient lines of all recipes.
int assignedCount(const QList<Recipe> &recipes);
int linkCount(const QList<Recipe> &recipes);

//! One line of the recipe editor as typed.
struct RecipeDraftLine
{
    std::optional<qint64> ingredientId;
    QString amount;
};
//! The lines worth sending, in order ({id, amount}): those with an
//! ingredient and an amount that reads as a number above 0.
QList<JsonMap> validRecipeLines(const QList<RecipeDraftLine> &lines);

} // namespace brivanta::InventoryFormats
