/*
 * Builds the inventory structs from decoded JSON. Each fromJson fills one struct, and the ones
 * holding lists pass every object element on to the element type's own fromJson through
 * inventoryObjects. Two kinds of reading are mixed: the Json:: readers for strict fields, and the
 * inventory helpers, which convert a value or fall back to a default. Moving a field from one kind
 * to the other changes whether an odd value is tolerated or fails the reply.
 */
#include "features/inventory/models/inventory_models.h"

#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// Doesn't check that the key is there, so an absent number is left to AppParser. A field that must
// tell "not sent" from 0 needs its own test first, as costPerUnit has.
double inventoryNumber(const JsonMap &json, QStringView key)
{
    return AppParser::toDouble(json.value(key.toString()));
}

qint64 inventoryInteger(const JsonMap &json, QStringView key)
{
    return AppParser::toInt(json.value(key.toString()));
}

//! Any value but null in its text form; none for absent or null.
std::optional<QString> inventoryLenientText(const JsonMap &json, QStringView key)
{
    const JsonValue value = json.value(key.toString());
    if (Json::isAbsentOrNull(value))
        return std::nullopt;
    return Json::textOf(value);
}

//! The value when it is an object, else an empty one.
JsonMap inventoryNested(const JsonValue &value)
{
    // A wrong type counts as missing here, so the lookups that follow find nothing and the
    // callers' defaults apply instead of an error.
    return value.isMap() ? Json::asStringKeyedMap(value) : JsonMap();
}

//! The object elements of a list (absent or null: none); any other value throws.
template<class T>
QList<T> inventoryObjects(const JsonMap &json, QStringView key)
{
    QList<T> rows;
    for (const JsonValue &element : Json::optionalList(json, key)) {
        // [{…}, null, 3] gives one row. An error thrown while reading an element isn't caught, so
        // one bad row loses the whole list.
        if (element.isMap())
            rows.append(T::fromJson(Json::asStringKeyedMap(element)));
    }
    return rows;
}

} // namespace

Ingredient Ingredient::fromJson(const JsonMap &json)
{
    Ingredient i;
    // The id is strict here and in LowStockAlert, while recipes and wastage logs convert theirs
    // through inventoryInteger.
    i.id = Json::requireInt(json, u"id");
    i.name = Json::optionalString(json, u"name").value_or(QString());
    i.sku = Json::optionalString(json, u"sku");
    i.unit = Json::optionalString(json, u"unit").value_or(u"pcs"_s);
    i.stockQuantity = inventoryNumber(json, u"stock_quantity");
    i.lowStockThreshold = inventoryNumber(json, u"low_stock_threshold");
    // Tested before converting so that an unknown cost stays none and can be told from a real 0;
    // inventoryValue adds 0 for both.
    const JsonValue cost = json.value(u"cost_per_unit"_s);
    if (!Json::isAbsentOrNull(cost))
        i.costPerUnit = AppParser::toDouble(cost);
    i.createdAt = Json::optionalString(json, u"created_at");
    return i;
}

LowStockAlert LowStockAlert::fromJson(const JsonMap &json)
{
    LowStockAlert a;
    a.id = Json::requireInt(json, u"id");
    a.ingredientId = Json::optionalInt(json, u"ingredient_id");
    // Stricter than inventoryNested: absent or null leaves the ingredient empty, but any other
    // non-object throws. The nested object goes through the full Ingredient::fromJson, so a fault
    // in its strict fields fails the alert as well.
    const JsonValue ingredient = json.value(u"ingredient"_s);
    if (!Json::isAbsentOrNull(ingredient)) {
        if (!ingredient.isMap())
            throw JsonError(u"\"ingredient\" must be an object"_s);
        a.ingredient = Ingredient::fromJson(Json::asStringKeyedMap(ingredient));
    }
    a.currentStock = inventoryNumber(json, u"current_stock");
    a.threshold = inventoryNumber(json, u"threshold");
    a.status = Json::optionalString(json, u"status");
    a.triggeredAt = Json::optionalString(json, u"triggered_at");
    return a;
}

RecipeIngredientLink RecipeIngredientLink::fromJson(const JsonMap &json)
{
    RecipeIngredientLink l;
    l.id = inventoryInteger(json, u"id");
    l.name = Json::optionalString(json, u"name").value_or(QString());
    l.unit = Json::optionalString(json, u"unit").value_or(u"pcs"_s);
    // A line without a "pivot" object is kept, its amount read as an absent number.
    l.amount = inventoryNumber(inventoryNested(json.value(u"pivot"_s)), u"amount");
    return l;
}

Recipe Recipe::fromJson(const JsonMap &json)
{
    Recipe r;
    r.id = inventoryInteger(json, u"id");
    r.name = Json::optionalString(json, u"name").value_or(QString());
    r.description = Json::optionalString(json, u"description");
    // "menuItem" is looked at only when "menu_item" is absent or null. A "menu_item" of another
    // type, such as 5, blocks that second look and is then ignored by the isMap test.
    JsonValue nested = json.value(u"menu_item"_s);
    if (Json::isAbsentOrNull(nested))
        nested = json.value(u"menuItem"_s);
    // The flat id is only the starting value, and the nested object's id replaces it. With
    // menu_item_id 4 and menu_item {id: 7}, the result is 7; if the nested object has no id, 4
    // stays.
    JsonValue menuItemId = json.value(u"menu_item_id"_s);
    if (nested.isMap()) {
        const JsonMap item = Json::asStringKeyedMap(nested);
        if (!Json::isAbsentOrNull(item.value(u"id"_s)))
            menuItemId = item.value(u"id"_s);
        r.menuItemName = inventoryLenientText(item, u"name");
    }
    // With neither id present the field stays none, and assignedCount leaves the recipe out.
    if (!Json::isAbsentOrNull(menuItemId))
        r.menuItemId = AppParser::toInt(menuItemId);
    r.ingredients = inventoryObjects<RecipeIngredientLink>(json, u"ingredients");
    return r;
}

WastageLog WastageLog::fromJson(const JsonMap &json)
{
    WastageLog w;
    w.id = inventoryInteger(json, u"id");
    w.ingredientId = inventoryInteger(json, u"ingredient_id");
    const JsonMap ingredient = inventoryNested(json.value(u"ingredient"_s));
    w.ingredientName = inventoryLenientText(ingredient, u"name").value_or(u"Unknown ingredient"_s);
    // The log's own unit wins over the ingredient's: "g" on the log and "kg" on the ingredient
    // gives "g". With neither, the unit is empty.
    w.unit = inventoryLenientText(json, u"unit").value_or(inventoryLenientText(ingredient, u"unit").value_or(QString()));
    w.quantity = inventoryNumber(json, u"quantity");
    w.cost = inventoryNumber(json, u"cost");
    w.reason = inventoryLenientText(json, u"reason").value_or(u"Other"_s);
    w.notes = Json::optionalString(json, u"notes");
    w.reporterName = inventoryLenientText(inventoryNested(json.value(u"reporter"_s)), u"name");
    w.createdAt = Json::optionalString(json, u"created_at");
    return w;
}

WastagePageData WastagePageData::fromJson(const JsonMap &json)
{
    WastagePageData p;
    // Elements that aren't objects are skipped, while the paging numbers below are taken as sent,
    // so logs can hold fewer rows than from and to suggest.
    p.logs = inventoryObjects<WastageLog>(json, u"data");
    p.currentPage = inventoryInteger(json, u"current_page");
    p.lastPage = inventoryInteger(json, u"last_page");
    p.total = inventoryInteger(json, u"total");
    p.from = inventoryInteger(json, u"from");
    p.to = inventoryInteger(json, u"to");
    return p;
}

WastageSummaryItem WastageSummaryItem::fromJson(const JsonMap &json)
{
    WastageSummaryItem s;
    s.ingredientId = inventoryInteger(json, u"ingredient_id");
    const JsonMap ingredient = inventoryNested(json.value(u"ingredient"_s));
    s.name = inventoryLenientText(ingredient, u"name").value_or(u"Unknown ingredient"_s);
    // Stays none when not sent, unlike WastageLog's unit, which becomes an empty text.
    s.unit = inventoryLenientText(ingredient, u"unit");
    s.totalQuantity = inventoryNumber(json, u"total_quantity");
    s.totalCost = inventoryNumber(json, u"total_cost");
    return s;
}

WastageSummary WastageSummary::fromJson(const JsonMap &json)
{
    WastageSummary s;
    // Taken as sent, not added up from the items, so it needn't equal the sum of their totalCost.
    // The items keep the order of the reply.
    s.monthlyLoss = inventoryNumber(json, u"monthly_loss");
    s.topItems = inventoryObjects<WastageSummaryItem>(json, u"top_items");
    return s;
}

} // namespace brivanta
