#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "core/storage/stored_list.h"
#include "core/utils/json.h"

namespace brivanta {

// How the inventory's offline writes change the cached copies. Pure functions
// of the cached JSON; numbers already cached are read leniently, so a stock or
// a total stored as text still adds up.
namespace InventoryPatches {

//! The row an ingredient created offline shows until its create is replayed.
JsonMap createdIngredientRow(qint64 temporaryId, const JsonMap &body);
//! The row a recipe created offline shows; lines of the body become cached
//! lines through `ingredients` (the cached ingredient rows).
JsonMap createdRecipeRow(qint64 temporaryId, const JsonMap &body, const QList<JsonMap> &ingredients);
//! Recipe lines ({id, amount}) in the cached form: the ingredient's fields
//! where it is cached, with the amount under "pivot".
JsonList recipeLinesRow(const JsonValue &lines, const QList<JsonMap> &ingredients);

//! Stock + quantity on the matching ingredient, and the unit cost when given.
StoredListPatch restockIngredient(const QString &key, QList<qint64> ids, double quantity, std::optional<double> unitCost);
//! Stock − quantity on the matching ingredient.
StoredListPatch takeStock(const QString &key, qint64 id, double quantity);
//! What orders' dishes take off the stock (units by menu item, negative:
//! given back), by the recipes kept: each ingredient's stock less the sum
//! of its recipe amounts times the units, rounded to the thousandth as the
//! backend rounds it. Only a kept list is changed.
StoredListPatch takeRecipeStock(const QString &key, const QList<JsonMap> &recipes, const QHash<qint64, double> &units);

//! The entry logged offline, first on the cached page; the total goes up by
//! one when the page has one.
JsonValue withLoggedEntry(const JsonValue &page, const JsonMap &entry);
//! The page without the entries of the ids; the total goes down by the
//! number removed, never below 0. `removed` gets the entries taken out.
JsonValue withoutEntries(const JsonValue &page, const QList<qint64> &ids, QList<JsonMap> *removed = nullptr);
//! The summary with the cost added to (or, negative, taken off) the month's loss.
JsonValue withLoss(const JsonValue &summary, double cost);

//! The entry's cost: quantity × the ingredient's unit cost (0 without one).
double wastageCost(const JsonMap &ingredient, const JsonValue &quantity);
//! The ingredient as a wastage entry shows it: its id, name and unit, from
//! the cached row (an empty object when it is not cached).
JsonMap wastageIngredient(const JsonMap &cachedRow);

} // namespace InventoryPatches

} // namespace brivanta
