/*
 * Works out how inventory writes change the cached JSON. Some functions return finished rows,
 * pages or numbers at once; others return a StoredListPatch whose rewrite closure runs later
 * against stored rows. Cached values are copied before they are changed, so the inputs stay as
 * they were; withoutEntries alone writes to an argument, its removed list. Ids are matched as
 * integers, while amounts and totals go through AppParser's lenient reading.
 */
#include "features/inventory/providers/inventory_patches.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/utils/app_parser.h"
#include "features/inventory/models/inventory_models.h"

using namespace Qt::StringLiterals;

namespace brivanta::InventoryPatches {

namespace {

// A key sent as null takes the fallback just as a missing one does, so a new row's name, unit and
// stock figures hold a value.
JsonValue patchValueOr(const JsonMap &body, const QString &key, const JsonValue &fallback)
{
    const JsonValue value = body.value(key);
    return Json::isAbsentOrNull(value) ? fallback : value;
}

//! The body's value as it was sent; null when absent.
JsonValue patchValueOrNull(const JsonMap &body, const QString &key)
{
    const JsonValue value = body.value(key);
    return value.isUndefined() ? Json::nullValue() : value;
}

//! An id as the patches compare ids: JSON integers only (and whole doubles
//! that a 64-bit integer holds), so a text id names no row.
std::optional<qint64> patchIntegerId(const JsonValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (!value.isDouble())
        return std::nullopt;
    // 2^63 itself is a double but no 64-bit integer: the range ends below it.
    constexpr double integerEnd = 9223372036854775808.0;
    const double d = value.toDouble();
    // NaN differs from its own truncation and infinity falls outside the range, so neither reaches
    // the cast, where a value a 64-bit integer cannot hold would be undefined. 12.0 gives 12; 12.5
    // gives no id.
    if (d != std::trunc(d) || d < -integerEnd || d >= integerEnd)
        return std::nullopt;
    return qint64(d);
}

//! A cached total (read leniently, so 1e308 reads as the largest integer)
//! one entry up, held at the largest integer.
qint64 patchTotalPlusOne(const JsonValue &total)
{
    const qint64 count = AppParser::toInt(total);
    return count == std::numeric_limits<qint64>::max() ? count : count + 1;
}

//! A cached total `removed` entries down, never below 0.
qint64 patchTotalLess(const JsonValue &total, qint64 removed)
{
    const qint64 count = AppParser::toInt(total);
    return count <= removed ? 0 : count - removed;
}

} // namespace

JsonMap createdIngredientRow(qint64 temporaryId, const JsonMap &body)
{
    JsonMap row;
    row.insert(u"id"_s, temporaryId);
    row.insert(u"name"_s, patchValueOr(body, u"name"_s, QString()));
    row.insert(u"sku"_s, patchValueOrNull(body, u"sku"_s));
    row.insert(u"unit"_s, patchValueOr(body, u"unit"_s, u"pcs"_s));
    row.insert(u"stock_quantity"_s, patchValueOr(body, u"stock_quantity"_s, qint64(0)));
    row.insert(u"low_stock_threshold"_s, patchValueOr(body, u"low_stock_threshold"_s, qint64(0)));
    // Null is kept rather than turned into 0, so a cost that was not given stays apart from a cost
    // of zero.
    row.insert(u"cost_per_unit"_s, patchValueOrNull(body, u"cost_per_unit"_s));
    return row;
}

JsonList recipeLinesRow(const JsonValue &lines, const QList<JsonMap> &ingredients)
{
    JsonList rows;
    if (!lines.isArray())
        return rows;
    for (const JsonValue &element : lines.toArray()) {
        if (!element.isMap())
            continue;
        const JsonMap line = Json::asStringKeyedMap(element);
        const std::optional<qint64> id = patchIntegerId(line.value(u"id"_s));
        JsonMap row;
        for (const JsonMap &ingredient : ingredients) {
            // The id is tested first because two empty optionals compare equal: a line without a
            // readable id would otherwise take the fields of an ingredient without one.
            if (id && patchIntegerId(ingredient.value(u"id"_s)) == id) {
                row = ingredient;
                row.remove(u"_offline_local_uuid"_s);
                break;
            }
        }
        // Written after the copy, so the id stands as the line sent it. A line whose ingredient is
        // not cached still gets a row, with its id and pivot alone.
        row.insert(u"id"_s, line.value(u"id"_s));
        JsonMap pivot;
        pivot.insert(u"amount"_s, line.value(u"amount"_s));
        row.insert(u"pivot"_s, pivot);
        rows.append(row);
    }
    return rows;
}

JsonMap createdRecipeRow(qint64 temporaryId, const JsonMap &body, const QList<JsonMap> &ingredients)
{
    JsonMap row;
    row.insert(u"id"_s, temporaryId);
    row.insert(u"name"_s, patchValueOr(body, u"name"_s, QString()));
    row.insert(u"menu_item_id"_s, patchValueOrNull(body, u"menu_item_id"_s));
    // Unlike menu_item_id, a missing or null description leaves no key in the row.
    const JsonValue description = body.value(u"description"_s);
    if (description.isString())
        row.insert(u"description"_s, description);
    row.insert(u"ingredients"_s, recipeLinesRow(body.value(u"ingredients"_s), ingredients));
    return row;
}

StoredListPatch restockIngredient(const QString &key, QList<qint64> ids, double quantity, std::optional<double> unitCost)
{
    StoredListPatch patch;
    patch.resourceKey = key;
    patch.ids = std::move(ids);
    patch.integerIdsOnly = true;
    // Captures are copies, since the closure runs after this function has returned. A stock of 5,
    // or the text 5, restocked by 2.5 becomes 7.5.
    patch.rewrite = [quantity, unitCost](const JsonMap &row, const QString &) -> std::optional<JsonMap> {
        JsonMap changed = row;
        changed.insert(u"stock_quantity"_s, AppParser::toDouble(row.value(u"stock_quantity"_s)) + quantity);
        if (unitCost)
            changed.insert(u"cost_per_unit"_s, *unitCost);
        return changed;
    };
    return patch;
}

StoredListPatch takeStock(const QString &key, qint64 id, double quantity)
{
    // A negated quantity turns the restock into a withdrawal, and no unit cost leaves the cached
    // one alone. The result may drop below zero: 3 less 5 is kept as -2.
    return restockIngredient(key, {id}, -quantity, std::nullopt);
}

StoredListPatch takeRecipeStock(const QString &key, const QList<JsonMap> &recipes, const QHash<qint64, double> &units)
{
    // Summed per ingredient before the patch is made, so an ingredient used by several dishes is
    // rewritten once. Two units of a dish using 0.25 and one of a dish using 0.5 take 1.0
    // together.
    QHash<qint64, double> used;
    for (const JsonMap &row : recipes) {
        const Recipe recipe = Recipe::fromJson(row);
        if (!recipe.menuItemId || !units.contains(*recipe.menuItemId))
            continue;
        for (const RecipeIngredientLink &line : recipe.ingredients)
            used[line.id] += units.value(*recipe.menuItemId) * line.amount;
    }
    StoredListPatch patch;
    patch.resourceKey = key;
    // Empty when no kept recipe belongs to an ordered dish; the order listener checks this and
    // then writes nothing.
    patch.ids = used.keys();
    patch.integerIdsOnly = true;
    patch.onlyWhenStored = true;
    patch.rewrite = [used](const JsonMap &row, const QString &) -> std::optional<JsonMap> {
        JsonMap changed = row;
        const double stock = AppParser::toDouble(row.value(u"stock_quantity"_s)) - used.value(StoredRows::rowId(row));
        // 1 less 0.3334 is 0.6666, which is stored as 0.667.
        changed.insert(u"stock_quantity"_s, std::round(stock * 1000.0) / 1000.0);
        return changed;
    };
    return patch;
}

JsonValue withLoggedEntry(const JsonValue &page, const JsonMap &entry)
{
    // Without a cached page the entry starts one of its own, which has no total.
    JsonMap changed = page.isMap() ? Json::asStringKeyedMap(page) : JsonMap();
    JsonList entries;
    entries.append(entry);
    const JsonValue old = changed.value(u"data"_s);
    if (old.isArray()) {
        for (const JsonValue &element : old.toArray())
            entries.append(element);
    }
    changed.insert(u"data"_s, entries);
    const JsonValue total = changed.value(u"total"_s);
    if (!Json::isAbsentOrNull(total))
        changed.insert(u"total"_s, patchTotalPlusOne(total));
    return changed;
}

JsonValue withoutEntries(const JsonValue &page, const QList<qint64> &ids, QList<JsonMap> *removed)
{
    if (!page.isMap())
        return page;
    JsonMap changed = Json::asStringKeyedMap(page);
    const JsonValue old = changed.value(u"data"_s);
    if (!old.isArray())
        return page;
    JsonList kept;
    qint64 dropped = 0;
    for (const JsonValue &element : old.toArray()) {
        const std::optional<qint64> id = element.isMap() ? patchIntegerId(element.toMap().value(u"id"_s)) : std::nullopt;
        if (id && ids.contains(*id)) {
            ++dropped;
            if (removed)
                removed->append(Json::asStringKeyedMap(element));
            continue;
        }
        kept.append(element);
    }
    changed.insert(u"data"_s, kept);
    const JsonValue total = changed.value(u"total"_s);
    // dropped counts entries taken out, not ids asked for, so ids absent from the page leave its
    // total as it was.
    if (dropped > 0 && !Json::isAbsentOrNull(total))
        changed.insert(u"total"_s, patchTotalLess(total, dropped));
    return changed;
}

JsonValue withLoss(const JsonValue &summary, double cost)
{
    JsonMap changed = summary.isMap() ? Json::asStringKeyedMap(summary) : JsonMap();
    const double loss = AppParser::toDouble(changed.value(u"monthly_loss"_s)) + cost;
    // A month's loss of 40 with -50 added ends at 0.
    changed.insert(u"monthly_loss"_s, std::max(0.0, loss));
    return changed;
}

double wastageCost(const JsonMap &ingredient, const JsonValue &quantity)
{
    return AppParser::toDouble(quantity) * AppParser::toDouble(ingredient.value(u"cost_per_unit"_s));
}

JsonMap wastageIngredient(const JsonMap &cachedRow)
{
    JsonMap shown;
    for (const QString &key : {u"id"_s, u"name"_s, u"unit"_s}) {
        if (cachedRow.contains(key))
            shown.insert(key, cachedRow.value(key));
    }
    return shown;
}

} // namespace brivanta::InventoryPatches
