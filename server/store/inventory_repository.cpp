/*
 * Keeps a branch's ingredients, low-stock alerts, recipes and wastage log in SQL tables reached
 * through m_db. A stock change is written first and then followed by refreshAlerts(), which
 * compares the stored stock with the threshold. Order sales take a longer path: recipesOf() loads
 * recipes and current stock into a StockUse per ingredient, consumeRecipes() or takeForLines() add
 * up the amounts, and applyStockUse() writes them and picks the alerts to look at again.
 * takeForLines() also keeps what an order line took in order_item_stock, so that later returns
 * follow that record and not a recipe edited since. Updates and deletes select rows by id alone,
 * so callers look the row up by tenant and branch first.
 */
#include "server/store/inventory_repository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

#include "server/store/database.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

// readIngredientRow() reads these eleven columns by position, so a change of order or number here
// has to be made there too. The query has to give the ingredients table the alias i.
const QString InventoryIngredientColumns = QStringLiteral(
    "i.id, i.tenant_id, i.branch_id, i.name, i.sku, i.unit, i.stock_quantity, i.low_stock_threshold, i.cost_per_unit,"
    " i.created_at, i.updated_at");

//! Stock is kept to the thousandth of a unit, so repeated sales of 0.15 kg
//! never leave 9.549999999 behind.
double roundInventoryStock(double quantity)
{
    // Beyond 2^53 / 1000 a double holds no thousandths to round to, and multiplying
    // by 1000 near the top of its range would give infinity.
    if (!(std::abs(quantity) < 9.0e12))
        return quantity;
    // 1.2346 becomes 1234.6, then 1235, then 1.235. NaN fails the comparison above, so it is
    // returned unchanged and never gets here.
    const double rounded = std::round(quantity * 1000.0) / 1000.0;
    // A small negative such as -0.0004 rounds to -0.0, which compares equal to 0 and is replaced
    // by a plain 0.0, so no "-0" reaches the table or the JSON.
    return rounded == 0 ? 0.0 : rounded;
}

// Expects the query to stand on a row already. The argument first is the position of i.id in the
// select list: 0 when the ingredient columns stand alone, 2 in recipes() and 3 in openAlerts(),
// where other columns come before them.
IngredientRecord readIngredientRow(const QSqlQuery &query, int first = 0)
{
    IngredientRecord record;
    record.id = query.value(first).toLongLong();
    record.tenantId = query.value(first + 1).toLongLong();
    record.branchId = query.value(first + 2).toLongLong();
    record.name = query.value(first + 3).toString();
    record.sku = optionalText(query.value(first + 4));
    record.unit = query.value(first + 5).toString();
    record.stockQuantity = query.value(first + 6).toDouble();
    record.lowStockThreshold = query.value(first + 7).toDouble();
    if (!query.value(first + 8).isNull())
        record.costPerUnit = query.value(first + 8).toDouble();
    record.createdAt = query.value(first + 9).toString();
    record.updatedAt = query.value(first + 10).toString();
    return record;
}

//! "?, ?, ?" for the count.
QString inventoryPlaceholders(qsizetype count)
{
    // A count of 0 gives an empty text; both callers return on an empty id list before they get
    // here.
    QStringList marks;
    marks.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

// The ids as bound values, in list order and one for each mark of inventoryPlaceholders() for the
// same list.
QVariantList inventoryIdValues(const QList<qint64> &ids)
{
    QVariantList values;
    values.reserve(ids.size());
    for (qint64 id : ids)
        values << id;
    return values;
}

} // namespace

// Leaves out the tenant and branch ids. Quantities are rounded once more on the way out, so a
// stored value that did not pass through this code's rounding still shows at most thousandths.
QJsonObject IngredientRecord::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("sku"), nullable(sku)},
                       {QStringLiteral("unit"), unit},
                       {QStringLiteral("stock_quantity"), roundInventoryStock(stockQuantity)},
                       {QStringLiteral("low_stock_threshold"), roundInventoryStock(lowStockThreshold)},
                       {QStringLiteral("cost_per_unit"), costPerUnit ? QJsonValue(roundMoney(*costPerUnit)) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("created_at"), createdAt},
                       {QStringLiteral("updated_at"), updatedAt}};
}

// ---------------------------------------------------------------- ingredients

QList<IngredientRecord> InventoryRepository::ingredients(qint64 tenantId, qint64 branchId) const
{
    // Only the column list is put into the text; the ids are bound. NOCASE folds ASCII letters
    // only, and the id settles the order of equal names.
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT %1 FROM ingredients i WHERE i.tenant_id = ? AND i.branch_id = ?"
                                               " ORDER BY i.name COLLATE NOCASE, i.id")
                                    .arg(InventoryIngredientColumns),
                                {tenantId, branchId});
    QList<IngredientRecord> out;
    while (query.next())
        out << readIngredientRow(query);
    return out;
}

// An ingredient of another tenant or branch gives the same empty result as one that does not
// exist, so this also serves as the ownership check before a write by id.
std::optional<IngredientRecord> InventoryRepository::ingredient(qint64 tenantId, qint64 branchId, qint64 id) const
{
    QSqlQuery query = m_db.exec(
        QStringLiteral("SELECT %1 FROM ingredients i WHERE i.id = ? AND i.tenant_id = ? AND i.branch_id = ?").arg(InventoryIngredientColumns),
        {id, tenantId, branchId});
    if (!query.next())
        return std::nullopt;
    return readIngredientRow(query);
}

// Returns those of the ids that belong to the branch, each once and in no promised order. For {4,
// 4, 9} with 9 in another branch the result is {4}, so compare it with the request as a set and
// not by length.
QList<qint64> InventoryRepository::branchIngredients(qint64 tenantId, qint64 branchId, const QList<qint64> &ids) const
{
    QList<qint64> found;
    if (ids.isEmpty())
        return found;
    // The order follows the marks in the statement: tenant, branch, then the ids of the IN list.
    QVariantList values{tenantId, branchId};
    values << inventoryIdValues(ids);
    QSqlQuery query = m_db.exec(
        QStringLiteral("SELECT id FROM ingredients WHERE tenant_id = ? AND branch_id = ? AND id IN (%1)").arg(inventoryPlaceholders(ids.size())),
        values);
    while (query.next())
        found << query.value(0).toLongLong();
    return found;
}

// The record's own id and timestamps are ignored: the id comes from the insert, and both times are
// set to now.
qint64 InventoryRepository::createIngredient(const IngredientRecord &ingredient, const QDateTime &now)
{
    qint64 id = 0;
    m_db.transaction([&] {
        const QString at = isoUtc(now);
        id = m_db.insert(QStringLiteral("INSERT INTO ingredients (tenant_id, branch_id, name, sku, unit, stock_quantity,"
                                        " low_stock_threshold, cost_per_unit, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                         {ingredient.tenantId, ingredient.branchId, ingredient.name, orNull(ingredient.sku), ingredient.unit,
                          roundInventoryStock(ingredient.stockQuantity), roundInventoryStock(ingredient.lowStockThreshold), orNull(ingredient.costPerUnit), at,
                          at});
        // Runs after the insert because it reads the stored row. An ingredient that starts at or
        // below its threshold gets its alert at once, even with 0 in stock and a threshold of 0.
        refreshAlerts({id}, now);
    });
    return id;
}

// Overwrites every editable column, so the record has to be complete: an unset sku or cost is
// stored as NULL. Stock is set to the given figure here, while addStock() changes it by a
// difference. Tenant and branch stay as they are.
void InventoryRepository::updateIngredient(const IngredientRecord &ingredient, const QDateTime &now)
{
    m_db.transaction([&] {
        m_db.exec(QStringLiteral("UPDATE ingredients SET name = ?, sku = ?, unit = ?, stock_quantity = ?, low_stock_threshold = ?,"
                                 " cost_per_unit = ?, updated_at = ? WHERE id = ?"),
                  {ingredient.name, orNull(ingredient.sku), ingredient.unit, roundInventoryStock(ingredient.stockQuantity),
                   roundInventoryStock(ingredient.lowStockThreshold), orNull(ingredient.costPerUnit), isoUtc(now), ingredient.id});
        // Either the stock or the threshold may have moved, so this can open an alert as well as
        // resolve one.
        refreshAlerts({ingredient.id}, now);
    });
}

void InventoryRepository::deleteIngredient(qint64 id)
{
    // Recipe lines and alerts go with it; the wastage log keeps its entries.
    m_db.exec(QStringLiteral("DELETE FROM ingredients WHERE id = ?"), {id});
}

// The quantity is a signed difference: logWastage() passes a negative one. The sum is made inside
// the UPDATE from the stored stock, so no earlier read can be out of date, and nothing stops the
// result from going below zero.
void InventoryRepository::addStock(qint64 id, double quantity, std::optional<double> unitCost, const QDateTime &now)
{
    m_db.transaction([&] {
        // A given cost replaces the old one without averaging. Without a cost the column is left
        // out of the statement, as binding NULL would wipe the known price.
        if (unitCost) {
            m_db.exec(QStringLiteral("UPDATE ingredients SET stock_quantity = ROUND(stock_quantity + ?, 3), cost_per_unit = ?,"
                                     " updated_at = ? WHERE id = ?"),
                      {quantity, *unitCost, isoUtc(now), id});
        } else {
            m_db.exec(QStringLiteral("UPDATE ingredients SET stock_quantity = ROUND(stock_quantity + ?, 3), updated_at = ? WHERE id = ?"),
                      {quantity, isoUtc(now), id});
        }
        // logWastage() and deleteWastage() call this method inside a transaction of their own, so
        // m_db.transaction() is entered here while another one is open.
        refreshAlerts({id}, now);
    });
}

// Keeps the rule that an ingredient has one open alert while its stock is at or below its
// threshold, and none above it. Call it after the new stock is stored, since it reads the table
// and not a figure from the caller. Calling it again without a change does nothing.
void InventoryRepository::refreshAlerts(const QList<qint64> &ingredientIds, const QDateTime &now)
{
    if (ingredientIds.isEmpty())
        return;
    // Both statements use the same marks and ids, each with the time bound in front because its
    // mark comes before the IN list.
    const QString in = inventoryPlaceholders(ingredientIds.size());
    const QVariantList ids = inventoryIdValues(ingredientIds);
    const QString at = isoUtc(now);
    // Stock has to be above the threshold to resolve: with a threshold of 5, a stock of 5 stays
    // open and 5.001 closes it. The row stays in the table as resolved.
    m_db.exec(QStringLiteral("UPDATE low_stock_alerts SET status = 'resolved', resolved_at = ? WHERE status = 'open' AND ingredient_id IN"
                             " (SELECT id FROM ingredients WHERE id IN (%1) AND stock_quantity > low_stock_threshold)")
                  .arg(in),
              QVariantList{at} + ids);
    // NOT EXISTS keeps an alert that is already open, together with its first triggered_at,
    // instead of adding a second. A later shortage after a resolved one gets a new row.
    m_db.exec(QStringLiteral("INSERT INTO low_stock_alerts (ingredient_id, status, triggered_at)"
                             " SELECT i.id, 'open', ? FROM ingredients i WHERE i.id IN (%1) AND i.stock_quantity <= i.low_stock_threshold"
                             " AND NOT EXISTS (SELECT 1 FROM low_stock_alerts a WHERE a.ingredient_id = i.id AND a.status = 'open')")
                  .arg(in),
              QVariantList{at} + ids);
}

// Newest alerts first. Stock and threshold are those of the ingredient now, not those at the
// moment the alert was opened.
QJsonArray InventoryRepository::openAlerts(qint64 tenantId, qint64 branchId) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT a.id, a.status, a.triggered_at, %1 FROM low_stock_alerts a"
                                               " JOIN ingredients i ON i.id = a.ingredient_id"
                                               " WHERE a.status = 'open' AND i.tenant_id = ? AND i.branch_id = ?"
                                               " ORDER BY a.triggered_at DESC, a.id DESC")
                                    .arg(InventoryIngredientColumns),
                                {tenantId, branchId});
    QJsonArray out;
    while (query.next()) {
        // The three alert columns come first in the select, so the ingredient starts at position
        // 3.
        const IngredientRecord ingredient = readIngredientRow(query, 3);
        out.append(QJsonObject{{QStringLiteral("id"), query.value(0).toLongLong()},
                               {QStringLiteral("ingredient_id"), ingredient.id},
                               {QStringLiteral("ingredient"), ingredient.toJson()},
                               {QStringLiteral("current_stock"), roundInventoryStock(ingredient.stockQuantity)},
                               {QStringLiteral("threshold"), roundInventoryStock(ingredient.lowStockThreshold)},
                               {QStringLiteral("status"), query.value(1).toString()},
                               {QStringLiteral("triggered_at"), query.value(2).toString()}});
    }
    return out;
}

// ---------------------------------------------------------------- recipes

QJsonArray InventoryRepository::recipes(qint64 tenantId, qint64 branchId) const
{
    // Two statements for the whole list: the recipes, then every line of them.
    QSqlQuery lines = m_db.exec(QStringLiteral("SELECT l.recipe_id, l.amount, %1 FROM recipe_ingredients l"
                                               " JOIN recipes r ON r.id = l.recipe_id JOIN ingredients i ON i.id = l.ingredient_id"
                                               " WHERE r.tenant_id = ? AND r.branch_id = ? ORDER BY l.recipe_id, l.sort_order, l.id")
                                    .arg(InventoryIngredientColumns),
                                {tenantId, branchId});
    // Lines by recipe id. The statement sorts by sort_order within a recipe, and appending keeps
    // that order in each array.
    QHash<qint64, QJsonArray> linesOf;
    while (lines.next()) {
        QJsonObject line = readIngredientRow(lines, 2).toJson();
        // The amount belongs to the pairing of recipe and ingredient and not to the ingredient, so
        // it goes into an object of its own beside the ingredient's fields.
        line.insert(QStringLiteral("pivot"), QJsonObject{{QStringLiteral("amount"), roundInventoryStock(lines.value(1).toDouble())}});
        linesOf[lines.value(0).toLongLong()].append(line);
    }
    // The LEFT JOIN keeps recipes that are tied to no menu item; an inner join would drop them
    // from the list.
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT r.id, r.menu_item_id, r.name, r.description, r.created_at, m.name FROM recipes r"
                                               " LEFT JOIN menu_items m ON m.id = r.menu_item_id"
                                               " WHERE r.tenant_id = ? AND r.branch_id = ? ORDER BY r.name COLLATE NOCASE, r.id"),
                                {tenantId, branchId});
    QJsonArray out;
    while (query.next()) {
        const qint64 id = query.value(0).toLongLong();
        const std::optional<qint64> menuItemId = optionalId(query.value(1));
        QJsonValue menuItem = QJsonValue::Null;
        if (menuItemId)
            menuItem = QJsonObject{{QStringLiteral("id"), *menuItemId}, {QStringLiteral("name"), query.value(5).toString()}};
        // linesOf.value() gives an empty array for a recipe without lines and, unlike operator[],
        // adds no entry to the hash.
        out.append(QJsonObject{{QStringLiteral("id"), id},
                               {QStringLiteral("menu_item_id"), nullable(menuItemId)},
                               {QStringLiteral("name"), query.value(2).toString()},
                               {QStringLiteral("description"), nullable(optionalText(query.value(3)))},
                               {QStringLiteral("menu_item"), menuItem},
                               {QStringLiteral("ingredients"), linesOf.value(id)},
                               {QStringLiteral("created_at"), query.value(4).toString()}});
    }
    return out;
}

// Gives only the recipe's own columns, for checks and edits; its lines come with recipeJson().
std::optional<RecipeRecord> InventoryRepository::recipe(qint64 tenantId, qint64 branchId, qint64 id) const
{
    QSqlQuery query = m_db.exec(
        QStringLiteral("SELECT id, menu_item_id, name, description FROM recipes WHERE id = ? AND tenant_id = ? AND branch_id = ?"),
        {id, tenantId, branchId});
    if (!query.next())
        return std::nullopt;
    return RecipeRecord{query.value(0).toLongLong(), optionalId(query.value(1)), query.value(2).toString(), optionalText(query.value(3))};
}

QJsonObject InventoryRepository::recipeJson(qint64 tenantId, qint64 branchId, qint64 id) const
{
    // Builds the whole branch list and picks one entry, which keeps the shape equal to recipes()
    // but costs as much as the full list. An unknown id gives an empty object.
    for (const QJsonValue &row : recipes(tenantId, branchId)) {
        if (row.toObject().value(QStringLiteral("id")).toInteger() == id)
            return row.toObject();
    }
    return {};
}

// Finds another recipe that already uses the menu item. When a recipe is edited, its own id goes
// into except so that it does not collide with itself; an id that no recipe has excludes nothing.
std::optional<qint64> InventoryRepository::recipeForMenuItem(qint64 tenantId, qint64 branchId, qint64 menuItemId, qint64 except) const
{
    const QVariant id = m_db.scalar(QStringLiteral("SELECT id FROM recipes WHERE tenant_id = ? AND branch_id = ? AND menu_item_id = ?"
                                                   " AND id <> ? LIMIT 1"),
                                    {tenantId, branchId, menuItemId, except});
    return id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
}

// Uses the record's fields but not its id, and returns the id of the new row.
qint64 InventoryRepository::createRecipe(qint64 tenantId, qint64 branchId, const RecipeRecord &recipe, const QList<RecipeLineRecord> &lines,
                                         const QDateTime &now)
{
    qint64 id = 0;
    m_db.transaction([&] {
        const QString at = isoUtc(now);
        id = m_db.insert(QStringLiteral("INSERT INTO recipes (tenant_id, branch_id, menu_item_id, name, description, created_at, updated_at)"
                                        " VALUES (?, ?, ?, ?, ?, ?, ?)"),
                         {tenantId, branchId, orNull(recipe.menuItemId), recipe.name, orNull(recipe.description), at, at});
        // Needs the id from the insert above, and runs in the same transaction so that a failing
        // line leaves no recipe without its ingredients.
        replaceRecipeLines(id, lines);
    });
    return id;
}

// Leaves the ingredient lines alone; changing those as well takes a call to replaceRecipeLines().
void InventoryRepository::updateRecipe(const RecipeRecord &recipe, const QDateTime &now)
{
    m_db.exec(QStringLiteral("UPDATE recipes SET menu_item_id = ?, name = ?, description = ?, updated_at = ? WHERE id = ?"),
              {orNull(recipe.menuItemId), recipe.name, orNull(recipe.description), isoUtc(now), recipe.id});
}

// Order lines with a record in order_item_stock do not need the recipe to give stock back, as
// takeForLines() works from what they took.
void InventoryRepository::deleteRecipe(qint64 id)
{
    m_db.exec(QStringLiteral("DELETE FROM recipes WHERE id = ?"), {id});
}

// Deletes all lines and inserts the new list, so an empty list leaves the recipe with none. The
// transaction keeps the old lines if one of the inserts fails.
void InventoryRepository::replaceRecipeLines(qint64 recipeId, const QList<RecipeLineRecord> &lines)
{
    m_db.transaction([&] {
        m_db.exec(QStringLiteral("DELETE FROM recipe_ingredients WHERE recipe_id = ?"), {recipeId});
        int order = 0;
        for (const RecipeLineRecord &line : lines) {
            m_db.exec(QStringLiteral("INSERT INTO recipe_ingredients (recipe_id, ingredient_id, amount, sort_order) VALUES (?, ?, ?, ?)"),
                      {recipeId, line.ingredientId, roundInventoryStock(line.amount), ++order});
        }
    });
}

namespace {

//! What an order line took off the stock: the units it holds and, by ingredient,
//! all those units took together.
struct InventoryLineTaken {
    int units = 0;
    // A total and not an amount per unit, because the recipe may change between two additions: 2
    // units at 0.2 and later 1 at 0.3 hold 0.7.
    QHash<qint64, double> taken;
};

QString inventoryJsonText(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

// Lists travel as one JSON value joined through json_each: an "IN (?, ...)" list
// makes SQLite build a temporary index, whose page cache is allocated and freed
// again on every order, which cost more than all the rest of this step together.
QHash<qint64, QList<std::pair<qint64, double>>> InventoryRepository::recipesOf(qint64 tenantId, qint64 branchId,
                                                                               const QList<qint64> &menuItems,
                                                                               QHash<qint64, StockUse> &used) const
{
    // The result maps a menu item to the ingredients and amounts for one unit of it. Items without
    // a recipe are absent, so looking them up gives an empty list and they take nothing.
    QHash<qint64, QList<std::pair<qint64, double>>> recipes;
    if (menuItems.isEmpty())
        return recipes;
    // The ids have to be distinct: one listed twice would be joined twice and double its amounts.
    // The callers pass the keys of a hash and the values of a set.
    QJsonArray items;
    for (const qint64 item : menuItems)
        items.append(item);
    QSqlQuery lines = m_db.exec(QStringLiteral("SELECT r.menu_item_id, l.ingredient_id, l.amount, i.stock_quantity, i.low_stock_threshold,"
                                               " EXISTS (SELECT 1 FROM low_stock_alerts a WHERE a.ingredient_id = i.id AND a.status = 'open')"
                                               " FROM json_each(?) s JOIN recipes r ON r.menu_item_id = s.value"
                                               " JOIN recipe_ingredients l ON l.recipe_id = r.id JOIN ingredients i ON i.id = l.ingredient_id"
                                               " WHERE r.tenant_id = ? AND r.branch_id = ?"),
                                {inventoryJsonText(items), tenantId, branchId});
    while (lines.next()) {
        const qint64 ingredient = lines.value(1).toLongLong();
        recipes[lines.value(0).toLongLong()].append({ingredient, lines.value(2).toDouble()});
        // An ingredient in several recipes comes up several times with the same stock, threshold
        // and alert flag. The amount is not touched here; the callers add to it afterwards.
        StockUse &use = used[ingredient];
        use.stock = lines.value(3).toDouble();
        use.threshold = lines.value(4).toDouble();
        use.alertOpen = lines.value(5).toBool();
    }
    return recipes;
}

// A positive amount is taken off the stock and a negative one is put back. It opens no transaction
// itself, so the caller has to hold one if stock and alerts are to be stored together.
void InventoryRepository::applyStockUse(const QHash<qint64, StockUse> &used, const QDateTime &now)
{
    // Amounts by ingredient id, so that one UPDATE covers any number of ingredients. JSON keys are
    // text, hence the CAST in the statement.
    QJsonObject amounts;
    // Amounts that cancel out to exactly 0 are skipped, which leaves that ingredient's stock and
    // updated_at untouched.
    for (auto it = used.cbegin(); it != used.cend(); ++it) {
        if (it->amount != 0)
            amounts.insert(QString::number(it.key()), it->amount);
    }
    if (amounts.isEmpty())
        return;
    m_db.exec(QStringLiteral("UPDATE ingredients SET stock_quantity = ROUND(stock_quantity - u.value, 3), updated_at = ?"
                             " FROM json_each(?) u WHERE ingredients.id = CAST(u.key AS INTEGER)"),
              {isoUtc(now), QString::fromUtf8(QJsonDocument(amounts).toJson(QJsonDocument::Compact))});
    // A sale only lowers stock, so it opens alerts and never closes one: only
    // an ingredient that may have reached its threshold without an open alert
    // is looked at again, by the same rule as every other change; what comes
    // back may close one. (What is taken comes from recipes as they are, read
    // with their ingredients' stock.)
    QList<qint64> again;
    // The stock in used was read before the UPDATE, so stock minus amount is what the row holds
    // now, without reading it again.
    for (auto it = used.cbegin(); it != used.cend(); ++it) {
        // The extra 0.001 lets a tiny floating-point difference cause a needless look but not a
        // missed one. From 10 with 7.5 taken and a threshold of 2.5, 2.5 is within 2.501 and is
        // checked; with 7.4 taken, 2.6 is not. refreshAlerts() makes the actual decision.
        const bool mayBeLow = roundInventoryStock(it->stock - it->amount) <= it->threshold + 0.001;
        if (it->amount < 0 || (mayBeLow && !it->alertOpen))
            again << it.key();
    }
    for (qint64 ingredient : std::as_const(again))
        refreshAlerts({ingredient}, now);
}

// Takes stock for units sold by menu item and keeps no record of it, unlike takeForLines().
void InventoryRepository::consumeRecipes(qint64 tenantId, qint64 branchId, const QHash<qint64, double> &unitsSold, const QDateTime &now)
{
    QHash<qint64, StockUse> used;
    const auto recipes = recipesOf(tenantId, branchId, unitsSold.keys(), used);
    // Sums over all recipes before anything is written: 3 units at 0.15 and 2 of another dish at
    // 0.2 of the same ingredient take 0.85 in one step.
    for (auto recipe = recipes.cbegin(); recipe != recipes.cend(); ++recipe) {
        for (const auto &[ingredient, amount] : *recipe)
            used[ingredient].amount += unitsSold.value(recipe.key()) * amount;
    }
    applyStockUse(used, now);
}

// Positive units take stock by the recipes as they are now and add to the line's record; negative
// units give back a share of that record. An existing line without a record gives back by the
// current recipe instead. Stock, records and alerts are separate statements with no transaction
// opened here, so the caller has to hold one for them to succeed or fail together.
void InventoryRepository::takeForLines(qint64 tenantId, qint64 branchId, const QList<StockLineChange> &changes, const QDateTime &now)
{
    if (changes.isEmpty())
        return;
    // Only lines that existed before can have a record, so an order of new lines skips the lookup.
    QJsonArray before;
    for (const StockLineChange &change : changes) {
        if (!change.isNew)
            before.append(change.lineId);
    }
    QHash<qint64, InventoryLineTaken> records;
    if (!before.isEmpty()) {
        QSqlQuery rows = m_db.exec(QStringLiteral("SELECT s.order_item_id, s.units, s.taken FROM json_each(?) c"
                                                  " JOIN order_item_stock s ON s.order_item_id = c.value"),
                                   {inventoryJsonText(before)});
        while (rows.next()) {
            InventoryLineTaken &line = records[rows.value(0).toLongLong()];
            line.units = rows.value(1).toInt();
            // The record is a JSON object from ingredient id to total taken; its keys are text and
            // are turned back into numbers below.
            const QJsonObject taken = QJsonDocument::fromJson(rows.value(2).toString().toUtf8()).object();
            for (auto it = taken.constBegin(); it != taken.constEnd(); ++it)
                line.taken.insert(it.key().toLongLong(), it.value().toDouble());
        }
    }

    // The recipes as they are now: for the units taken now, and for the units a
    // line without a record gives back.
    QSet<qint64> dishes;
    // Lines that give back from a record are left out, as the recipe has no say in what they
    // return. The set also removes repeats, which recipesOf() relies on.
    for (const StockLineChange &change : changes) {
        if (change.units > 0 || (change.units < 0 && !change.isNew && !records.contains(change.lineId))) {
            dishes.insert(change.menuItemId);
            for (const auto &[addon, perUnit] : change.addons)
                dishes.insert(addon);
        }
    }
    QHash<qint64, StockUse> used;
    const auto recipes = recipesOf(tenantId, branchId, dishes.values(), used);
    // What one unit of the line takes now: its dish's recipe and its add-ons', each
    // as many times as the unit holds it.
    const auto takesPerUnit = [&recipes](const StockLineChange &change) {
        QHash<qint64, double> unit;
        for (const auto &[ingredient, amount] : recipes.value(change.menuItemId))
            unit[ingredient] += amount;
        // Adds to what the dish already uses: a dish with 0.2 of an ingredient and an add-on with
        // 0.05, held twice per unit, take 0.3 per unit.
        for (const auto &[addon, perUnit] : change.addons) {
            for (const auto &[ingredient, amount] : recipes.value(addon))
                unit[ingredient] += amount * perUnit;
        }
        return unit;
    };

    // [[line id, units, {"ingredient": taken, ...}], ...] of every line whose takes
    // are kept, written as text at once: a 200-line order writes no 200 documents.
    QByteArray kept;
    for (const StockLineChange &change : changes) {
        const auto record = records.constFind(change.lineId);
        // A new line counts as recorded because its record starts here. An existing line without
        // one stays without one even when units are added: a record of the added units alone would
        // not cover those it held before.
        const bool recorded = change.isNew || record != records.constEnd();
        InventoryLineTaken line = record != records.constEnd() ? *record : InventoryLineTaken{};
        if (change.units > 0) {
            const QHash<qint64, double> unit = takesPerUnit(change);
            for (auto it = unit.cbegin(); it != unit.cend(); ++it) {
                // The same amount goes to the stock change and to the line's total, so the record
                // matches what was taken: 4 units at 0.3 add 1.2 to both.
                used[it.key()].amount += it.value() * change.units;
                line.taken[it.key()] += it.value() * change.units;
            }
            line.units += change.units;
        } else if (change.units < 0 && !recorded) {
            // Units are negative here, so the products are too: -2 units at 0.15 put 0.3 back.
            // Nothing is noted on the line, as it has no record.
            const QHash<qint64, double> unit = takesPerUnit(change);
            for (auto it = unit.cbegin(); it != unit.cend(); ++it)
                used[it.key()].amount += it.value() * change.units;
        } else if (change.units < 0) {
            const int givenUp = -change.units;
            // The last units give back the whole remainder, so division leaves no crumbs and no
            // more than was taken comes back. It also covers a line holding 0 units, which would
            // otherwise be the divisor below.
            const bool all = givenUp >= line.units;
            for (auto it = line.taken.begin(); it != line.taken.end(); ++it) {
                // Giving up 1 of 3 units that took 0.45 returns 0.45 * 1 / 3 = 0.15 and leaves 0.3
                // for the other 2.
                const double back = all ? it.value() : it.value() * givenUp / line.units;
                // The ingredient may be in none of the recipes loaded above, and this then creates
                // its entry without a stock figure. That is enough, since applyStockUse() checks
                // every negative amount whatever the stock says. For an ingredient deleted since,
                // the UPDATE finds no row.
                used[it.key()].amount -= back;
                it.value() -= back;
            }
            line.units = all ? 0 : line.units - givenUp;
        }
        // A line that gives up all it holds is deleted with its record.
        if (!recorded || line.units <= 0)
            continue;
        // The first kept line opens the outer array as well as its own; the outer bracket is
        // closed only when the text is bound.
        kept += kept.isEmpty() ? "[[" : ",[";
        kept += QByteArray::number(change.lineId) + ',' + QByteArray::number(line.units) + ",{";
        for (auto it = line.taken.cbegin(); it != line.taken.cend(); ++it) {
            if (it != line.taken.cbegin())
                kept += ',';
            // The shortest form that reads back as the same double, so the record is not rounded
            // and later shares are worked out from the exact total.
            kept += '"' + QByteArray::number(it.key()) + "\":" + QByteArray::number(it.value(), 'g', QLocale::FloatingPointShortest);
        }
        // The "WHERE true" in the statement below is there for SQLite's parser, which could
        // otherwise read the ON of ON CONFLICT as a join condition.
        kept += "}]";
    }
    // json_extract gives an object as its JSON text, as the record keeps it.
    if (!kept.isEmpty())
        m_db.exec(QStringLiteral("INSERT INTO order_item_stock (order_item_id, units, taken)"
                                 " SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), json_extract(value, '$[2]')"
                                 " FROM json_each(?) WHERE true"
                                 " ON CONFLICT (order_item_id) DO UPDATE SET units = excluded.units, taken = excluded.taken"),
                  {QString::fromLatin1(kept + ']')});
    // One call for all lines, so what one line gives back and another takes of the same ingredient
    // are set against each other before the stock changes.
    applyStockUse(used, now);
}

// ---------------------------------------------------------------- wastage

namespace {

// readWastageRow() reads these thirteen columns by position. The LEFT JOINs keep entries whose
// ingredient or reporter no longer exists, and callers append their own WHERE to the text.
const QString InventoryWastageSelect = QStringLiteral(
    "SELECT w.id, w.ingredient_id, w.ingredient_name, w.unit, w.quantity, w.cost, w.reason, w.notes, w.reported_by, w.created_at,"
    " i.name, i.unit, u.name FROM wastage_logs w LEFT JOIN ingredients i ON i.id = w.ingredient_id"
    " LEFT JOIN users u ON u.id = w.reported_by");

QJsonObject readWastageRow(const QSqlQuery &query)
{
    const std::optional<qint64> ingredientId = optionalId(query.value(1));
    // The ingredient as it is now; its name and unit at the time when it is gone.
    const QString name = query.value(10).isNull() ? query.value(2).toString() : query.value(10).toString();
    const QString unit = query.value(11).isNull() ? query.value(3).toString() : query.value(11).toString();
    QJsonObject ingredient{{QStringLiteral("id"), nullable(ingredientId)}, {QStringLiteral("name"), name}, {QStringLiteral("unit"), unit}};
    const std::optional<qint64> reporterId = optionalId(query.value(8));
    // Stays null when nobody was recorded or the user's row is gone; in the second case
    // reported_by still carries the id.
    QJsonValue reporter = QJsonValue::Null;
    if (reporterId && !query.value(12).isNull())
        reporter = QJsonObject{{QStringLiteral("id"), *reporterId}, {QStringLiteral("name"), query.value(12).toString()}};
    // The outer unit is the one logged with the entry, as the quantity is counted in it. The unit
    // inside ingredient is the current one and may differ if the ingredient was changed later.
    return QJsonObject{{QStringLiteral("id"), query.value(0).toLongLong()},
                       {QStringLiteral("ingredient_id"), nullable(ingredientId)},
                       {QStringLiteral("ingredient"), ingredient},
                       {QStringLiteral("unit"), query.value(3).toString()},
                       {QStringLiteral("quantity"), roundInventoryStock(query.value(4).toDouble())},
                       {QStringLiteral("cost"), roundMoney(query.value(5).toDouble())},
                       {QStringLiteral("reason"), query.value(6).toString()},
                       {QStringLiteral("notes"), nullable(optionalText(query.value(7)))},
                       {QStringLiteral("reported_by"), nullable(reporterId)},
                       {QStringLiteral("reporter"), reporter},
                       {QStringLiteral("created_at"), query.value(9).toString()}};
}

} // namespace

WastagePageRecord InventoryRepository::wastagePage(const WastageQueryRecord &query) const
{
    // The count and the page share this condition and its values, so the total fits the rows
    // shown. The reason's text and value are added together to keep marks and values in step.
    QString where = QStringLiteral(" WHERE w.tenant_id = ? AND w.branch_id = ?");
    QVariantList values{query.tenantId, query.branchId};
    if (query.reason) {
        where += QStringLiteral(" AND w.reason = ?");
        values << *query.reason;
    }
    WastagePageRecord page;
    page.total = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM wastage_logs w") + where, values).toLongLong();
    QVariantList paged = values;
    // Pages count from 1: page 3 with 20 per page skips 40 rows.
    paged << query.perPage << (query.page - 1) * query.perPage;
    // The id settles the order of entries with the same time, so that a row does not shift from
    // one page to another between requests.
    QSqlQuery rows = m_db.exec(InventoryWastageSelect + where + QStringLiteral(" ORDER BY w.created_at DESC, w.id DESC LIMIT ? OFFSET ?"), paged);
    while (rows.next())
        page.rows.append(readWastageRow(rows));
    return page;
}

// The same shape as a row of wastagePage(); an empty object when the branch has no such entry.
QJsonObject InventoryRepository::wastageJson(qint64 tenantId, qint64 branchId, qint64 id) const
{
    QSqlQuery query = m_db.exec(InventoryWastageSelect + QStringLiteral(" WHERE w.id = ? AND w.tenant_id = ? AND w.branch_id = ?"),
                                {id, tenantId, branchId});
    return query.next() ? readWastageRow(query) : QJsonObject();
}

// Reads the stored figures unrounded, with the ingredient id and quantity that deleteWastage()
// needs to put the stock back.
std::optional<WastageRecord> InventoryRepository::wastage(qint64 tenantId, qint64 branchId, qint64 id) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT id, ingredient_id, quantity, cost, created_at FROM wastage_logs"
                                               " WHERE id = ? AND tenant_id = ? AND branch_id = ?"),
                                {id, tenantId, branchId});
    if (!query.next())
        return std::nullopt;
    return WastageRecord{query.value(0).toLongLong(), optionalId(query.value(1)), query.value(2).toDouble(), query.value(3).toDouble(),
                         query.value(4).toString()};
}

// The cost is stored as the caller worked it out, rounded as money. Name and unit are copied from
// the ingredient so that the entry can still be read after the ingredient is deleted.
qint64 InventoryRepository::logWastage(qint64 tenantId, qint64 branchId, const IngredientRecord &ingredient, double quantity, double cost,
                                       const QString &reason, const std::optional<QString> &notes, qint64 reportedBy, const QDateTime &now)
{
    qint64 id = 0;
    m_db.transaction([&] {
        // A reportedBy of 0 or less is stored as NULL, which means no known reporter.
        id = m_db.insert(QStringLiteral("INSERT INTO wastage_logs (tenant_id, branch_id, ingredient_id, ingredient_name, unit, quantity,"
                                        " cost, reason, notes, reported_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                         {tenantId, branchId, ingredient.id, ingredient.name, ingredient.unit, roundInventoryStock(quantity), roundMoney(cost), reason,
                          orNull(notes), reportedBy > 0 ? QVariant(reportedBy) : QVariant(), isoUtc(now)});
        // A negative addition takes the waste off the stock, leaves the cost per unit alone and
        // may open an alert. In the shared transaction the entry and the stock change stand or
        // fall together.
        addStock(ingredient.id, -quantity, std::nullopt, now);
    });
    return id;
}

// Call it once per entry: the quantity put back comes from the record handed in and does not
// depend on what the DELETE finds.
void InventoryRepository::deleteWastage(const WastageRecord &entry, const QDateTime &now)
{
    m_db.transaction([&] {
        m_db.exec(QStringLiteral("DELETE FROM wastage_logs WHERE id = ?"), {entry.id});
        // Without an ingredient there is no stock to return to, so only the entry goes.
        if (entry.ingredientId)
            addStock(*entry.ingredientId, entry.quantity, std::nullopt, now);
    });
}

// The start is included and the end is not, so adjoining periods count no entry twice. Times are
// compared as stored text, so both bounds have to use the format that isoUtc() writes.
QJsonObject InventoryRepository::wastageSummary(qint64 tenantId, qint64 branchId, const QString &fromUtc, const QString &toUtc) const
{
    const QVariantList range{tenantId, branchId, fromUtc, toUtc};
    const QString where = QStringLiteral(" WHERE w.tenant_id = ? AND w.branch_id = ? AND w.created_at >= ? AND w.created_at < ?");
    // SUM over no rows is NULL; COALESCE makes a period without waste a loss of 0.
    const double loss = m_db.scalar(QStringLiteral("SELECT COALESCE(SUM(w.cost), 0) FROM wastage_logs w") + where, range).toDouble();
    // Entries of a deleted ingredient count under the name they were logged with.
    QSqlQuery top = m_db.exec(QStringLiteral("SELECT w.ingredient_id, COALESCE(i.name, w.ingredient_name), COALESCE(i.unit, w.unit),"
                                             " SUM(w.quantity), SUM(w.cost) FROM wastage_logs w LEFT JOIN ingredients i ON i.id = w.ingredient_id")
                                  + where
                                  + QStringLiteral(" GROUP BY COALESCE(w.ingredient_id, -w.id) ORDER BY SUM(w.cost) DESC, 2 LIMIT 5"),
                              range);
    // Entries that still have an ingredient are summed by it. One without is grouped under its own
    // negated id, so entry 12 becomes group -12, stays apart from other deleted ingredients and
    // cannot meet a positive ingredient id. The five costliest groups are kept, with equal costs
    // ordered by name.
    QJsonArray items;
    while (top.next()) {
        const std::optional<qint64> ingredientId = optionalId(top.value(0));
        items.append(QJsonObject{{QStringLiteral("ingredient_id"), nullable(ingredientId)},
                                 {QStringLiteral("ingredient"), QJsonObject{{QStringLiteral("id"), nullable(ingredientId)},
                                                                            {QStringLiteral("name"), top.value(1).toString()},
                                                                            {QStringLiteral("unit"), top.value(2).toString()}}},
                                 {QStringLiteral("total_quantity"), roundInventoryStock(top.value(3).toDouble())},
                                 {QStringLiteral("total_cost"), roundMoney(top.value(4).toDouble())}});
    }
    // The loss covers every entry in the range and not just the five listed, so it can be more
    // than their sum. Its period is whatever range the caller passed.
    return QJsonObject{{QStringLiteral("monthly_loss"), roundMoney(loss)}, {QStringLiteral("top_items"), items}};
}

} // namespace brivanta::server
