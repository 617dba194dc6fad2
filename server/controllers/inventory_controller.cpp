/*
 * Answers the HTTP requests for a branch's ingredients, recipes and wastage. Each handler checks a
 * permission first, takes the tenant and branch from the request context, checks what was sent,
 * and only then writes through the inventory repository. The helpers in the unnamed namespaces
 * throw on the first bad value, so a refused request leaves before the handler's write. Creates
 * and updates read the row back for the reply, so the caller sees the stored state rather than an
 * echo of its body.
 */
#include "server/controllers/inventory_controller.h"

#include <QJsonArray>

#include <cmath>

#include "server/auth/request_context.h"
#include "server/http/api_error.h"
#include "server/http/api_request.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/branch_repository.h"
#include "server/store/catalogue_repository.h"
#include "server/store/inventory_repository.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

const QString ManageInventory = QStringLiteral("manage_inventory");
const QString ManageRecipes = QStringLiteral("manage_recipes");
const QString ManageWastage = QStringLiteral("manage_wastage");
// Also the limit for an ingredient's sku.
constexpr qsizetype InventoryLongestName = 255;
constexpr qsizetype InventoryLongestUnit = 20;
// Serves both a recipe's description and a wastage entry's notes.
constexpr qsizetype InventoryLongestNotes = 1000;
//! The largest stock, threshold, amount or price an ingredient takes: beyond any
//! kitchen, and far below where keeping thousandths of a unit stops being exact.
constexpr double InventoryLargest = RequestFields::LargestAmount;

[[noreturn]] void refuseInventoryField(const QString &field, const QString &text)
{
    // Throws in every case; [[noreturn]] tells the compiler so, and callers dereference an
    // optional right after the refusal without an else branch.
    throw ApiError::invalidField(field, text);
}

QString requiredName(const RequestFields &fields)
{
    // Turns an empty optional from text() into a refusal, so callers get a plain string and need
    // no check of their own.
    const auto name = fields.text(QStringLiteral("name"), InventoryLongestName);
    if (!name)
        refuseInventoryField(QStringLiteral("name"), QStringLiteral("The name field is required."));
    return *name;
}

//! A number from 0 to InventoryLargest; nullopt when blank.
std::optional<double> nonNegative(const RequestFields &fields, const QString &name)
{
    const auto number = fields.number(name);
    // 0 itself passes. A blank skips both checks and comes back as nullopt, and the caller decides
    // what that means: stock and threshold become 0, a unit cost stays unset.
    if (number && *number < 0)
        refuseInventoryField(name, QStringLiteral("The %1 must be at least 0.").arg(RequestFields::label(name)));
    if (number)
        RequestFields::checkAtMost(name, *number, InventoryLargest);
    return number;
}

//! A number above 0 and up to InventoryLargest, required.
double positive(const RequestFields &fields, const QString &name)
{
    const auto number = fields.number(name);
    if (!number)
        refuseInventoryField(name, QStringLiteral("The %1 field is required.").arg(RequestFields::label(name)));
    // Unlike nonNegative, 0 is refused here, as a restock or a wastage entry of nothing would have
    // no effect on the stock.
    if (*number <= 0)
        refuseInventoryField(name, QStringLiteral("The %1 must be greater than 0.").arg(RequestFields::label(name)));
    RequestFields::checkAtMost(name, *number, InventoryLargest);
    return *number;
}

//! The whole number a JSON value holds, nullopt for anything else.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    // Tests the JSON type first, so the string "12" is not taken for the number 12.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // 9.0e15 lies just below 2^53 (9007199254740992), up to which a double holds each whole number
    // exactly, so the cast below neither rounds nor overflows. 12.0 gives 12; 12.5 differs from
    // its truncation and gives nullopt.
    if (!std::isfinite(number) || number != std::trunc(number) || std::abs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

//! A whole number from the query; the fallback when absent or not a number.
qint64 inventoryQueryInteger(const ApiRequest &request, const QString &name, qint64 fallback)
{
    bool ok = false;
    // An absent parameter becomes an empty string, which fails to parse just as "abc" does, so
    // both end in the fallback through `ok`.
    const qint64 value = request.queryValue(name).value_or(QString()).trimmed().toLongLong(&ok);
    return ok ? value : fallback;
}

//! The fields of an ingredient that were sent, written over `ingredient`.
void readIngredientFields(const RequestFields &fields, IngredientRecord &ingredient, bool creating)
{
    // On a create the name is read even when it was not sent, so that requiredName refuses its
    // absence. On an update a missing name keeps the stored one. The fields below are skipped when
    // absent in both cases, which leaves a new record at its defaults.
    if (creating || fields.has(QStringLiteral("name")))
        ingredient.name = requiredName(fields);
    // A sku that was sent but yields no text clears the stored one; only leaving the field out
    // keeps it.
    if (fields.has(QStringLiteral("sku")))
        ingredient.sku = fields.text(QStringLiteral("sku"), InventoryLongestName);
    // A blank unit falls back to "pcs" instead of being cleared, on updates as well as creates.
    if (fields.has(QStringLiteral("unit")))
        ingredient.unit = fields.text(QStringLiteral("unit"), InventoryLongestUnit).value_or(QStringLiteral("pcs"));
    if (fields.has(QStringLiteral("stock_quantity"))) {
        // Sales and wastage take what they take, so a stock may be below 0; the editor
        // sends it back as the list shows it (to the thousandth) with every other
        // field, and that is taken as it is. A new stock below 0 is refused.
        const std::optional<double> sent = fields.number(QStringLiteral("stock_quantity"));
        // With a stored stock of -2.50049 the editor sends -2.5: the gap of 0.00049 is under half
        // a thousandth, so the stored value stays, unrounded. Sending -2.6 leaves a gap of about
        // 0.1, goes on to nonNegative and is refused. A create has no earlier stock to match, so
        // there a negative number is refused whatever it is.
        const bool asItIs = !creating && sent && *sent < 0 && std::abs(*sent - ingredient.stockQuantity) < 0.0005;
        if (!asItIs)
            ingredient.stockQuantity = nonNegative(fields, QStringLiteral("stock_quantity")).value_or(0);
    }
    if (fields.has(QStringLiteral("low_stock_threshold")))
        ingredient.lowStockThreshold = nonNegative(fields, QStringLiteral("low_stock_threshold")).value_or(0);
    // No value_or(0) here, unlike the two fields above: a blank cost is kept as "not set", and
    // logWastage is where it counts as 0.
    if (fields.has(QStringLiteral("cost_per_unit")))
        ingredient.costPerUnit = nonNegative(fields, QStringLiteral("cost_per_unit"));
}

} // namespace

const QStringList &InventoryController::wastageReasons()
{
    // Built on the first call and shared by reference afterwards. listWastage and logWastage both
    // test against it with a case-sensitive contains(), so "spoilage" is refused. Dropping an
    // entry would also stop the list filter from accepting it for rows already logged under it.
    static const QStringList reasons{QStringLiteral("Spoilage"), QStringLiteral("Expired"), QStringLiteral("Damaged"), QStringLiteral("Theft"),
                                     QStringLiteral("Other")};
    return reasons;
}

void InventoryController::registerRoutes(Router &router)
{
    // Adapts a member function taking the request and the context to the router's callback. The
    // inner lambda copies `this` and the member pointer, as it is kept after this method has
    // returned; the controller must therefore live as long as the router may call it. Handlers
    // that take only the context do not fit this shape and get a lambda of their own.
    const auto route = [this, &router](QByteArray method, const QString &path, auto handler) {
        router.add(std::move(method), path, [this, handler](const ApiRequest &request, const RequestContext &context) {
            return (this->*handler)(request, context);
        });
    };
    router.add("GET", QStringLiteral("/api/ingredients"), [this](const ApiRequest &, const RequestContext &c) { return listIngredients(c); });
    route("POST", QStringLiteral("/api/ingredients"), &InventoryController::createIngredient);
    route("PUT", QStringLiteral("/api/ingredients/{id}"), &InventoryController::updateIngredient);
    route("DELETE", QStringLiteral("/api/ingredients/{id}"), &InventoryController::deleteIngredient);
    route("POST", QStringLiteral("/api/ingredients/{id}/restock"), &InventoryController::restock);
    router.add("GET", QStringLiteral("/api/inventory/low-stock-alerts"),
               [this](const ApiRequest &, const RequestContext &c) { return lowStockAlerts(c); });

    router.add("GET", QStringLiteral("/api/recipes"), [this](const ApiRequest &, const RequestContext &c) { return listRecipes(c); });
    route("POST", QStringLiteral("/api/recipes"), &InventoryController::createRecipe);
    route("PUT", QStringLiteral("/api/recipes/{id}"), &InventoryController::updateRecipe);
    route("DELETE", QStringLiteral("/api/recipes/{id}"), &InventoryController::deleteRecipe);
    route("POST", QStringLiteral("/api/recipes/{id}/sync-ingredients"), &InventoryController::syncRecipeIngredients);

    router.add("GET", QStringLiteral("/api/wastage"),
               [this](const ApiRequest &request, const RequestContext &c) { return listWastage(request, c); });
    route("POST", QStringLiteral("/api/wastage"), &InventoryController::logWastage);
    route("DELETE", QStringLiteral("/api/wastage/{id}"), &InventoryController::deleteWastage);
    router.add("GET", QStringLiteral("/api/wastage-summary"), [this](const ApiRequest &, const RequestContext &c) { return wastageSummary(c); });
}

// ---------------------------------------------------------------- ingredients

IngredientRecord InventoryController::requireIngredient(const ApiRequest &request, const RequestContext &context) const
{
    // Looks the id up together with the tenant and branch. deleteIngredient and addStock are given
    // nothing but the ingredient's id, so this lookup is what ties their write to the caller's
    // branch; it has to run before them.
    const auto ingredient = m_inventory.ingredient(context.requireTenant(), context.requireBranch(), request.pathId(QStringLiteral("id")));
    if (!ingredient)
        throw ApiError::notFound(QStringLiteral("Ingredient"));
    return *ingredient;
}

ApiReply InventoryController::listIngredients(const RequestContext &context) const
{
    context.requireAnyPermission({ManageInventory, ManageRecipes, ManageWastage});
    QJsonArray rows;
    for (const IngredientRecord &ingredient : m_inventory.ingredients(context.requireTenant(), context.requireBranch()))
        rows.append(ingredient.toJson());
    return ApiReply::ok(rows);
}

ApiReply InventoryController::createIngredient(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageInventory);
    IngredientRecord ingredient;
    // The owner comes from the context alone: readIngredientFields never touches these two
    // members, so a body cannot place an ingredient in another branch.
    ingredient.tenantId = context.requireTenant();
    ingredient.branchId = context.requireBranch();
    readIngredientFields(RequestFields(request), ingredient, true);
    const qint64 id = m_inventory.createIngredient(ingredient, m_clock());
    return ApiReply::created(m_inventory.ingredient(ingredient.tenantId, ingredient.branchId, id)->toJson(), QStringLiteral("Ingredient created"));
}

ApiReply InventoryController::updateIngredient(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageInventory);
    // Starts from the complete stored record, because the whole record is written back: what the
    // body leaves out keeps its value that way.
    IngredientRecord ingredient = requireIngredient(request, context);
    readIngredientFields(RequestFields(request), ingredient, false);
    m_inventory.updateIngredient(ingredient, m_clock());
    return ApiReply::ok(m_inventory.ingredient(ingredient.tenantId, ingredient.branchId, ingredient.id)->toJson(),
                        QStringLiteral("Ingredient updated"));
}

ApiReply InventoryController::deleteIngredient(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageInventory);
    // The lookup is evaluated first as the argument, so an unknown id throws before anything is
    // deleted.
    m_inventory.deleteIngredient(requireIngredient(request, context).id);
    return ApiReply::ok(QJsonValue::Null, QStringLiteral("Ingredient deleted"));
}

ApiReply InventoryController::restock(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageInventory);
    const IngredientRecord ingredient = requireIngredient(request, context);
    const RequestFields fields(request);
    // The bound check that follows adds this to the current stock, which may be below 0: at -5, a
    // restock of 8 is tested as 3.
    const double quantity = positive(fields, QStringLiteral("quantity"));
    // Restocks add up: the stock they make is held to the same bound as one set at once.
    if (ingredient.stockQuantity + quantity > InventoryLargest)
        refuseInventoryField(QStringLiteral("quantity"),
                             QStringLiteral("The quantity would take the stock above %1.").arg(QString::number(InventoryLargest, 'g', 15)));
    // Read before addStock, so a bad cost refuses the restock as a whole instead of leaving the
    // quantity added. A blank cost is passed on as nullopt, not as 0.
    const std::optional<double> unitCost = nonNegative(fields, QStringLiteral("unit_cost"));
    m_inventory.addStock(ingredient.id, quantity, unitCost, m_clock());
    return ApiReply::ok(m_inventory.ingredient(ingredient.tenantId, ingredient.branchId, ingredient.id)->toJson(),
                        QStringLiteral("Stock updated"));
}

ApiReply InventoryController::lowStockAlerts(const RequestContext &context) const
{
    context.requirePermission(ManageInventory);
    return ApiReply::ok(m_inventory.openAlerts(context.requireTenant(), context.requireBranch()));
}

// ---------------------------------------------------------------- recipes

namespace {

//! The recipe lines of a body's list: each {id: an ingredient of the branch,
//! amount > 0}, in order (the same ingredient may come twice).
QList<RecipeLineRecord> recipeLines(const InventoryRepository &inventory, const RequestContext &context, const QJsonValue &value)
{
    // A missing list is refused here as well, since an undefined value is no array. An empty array
    // passes and gives no lines.
    if (!value.isArray())
        refuseInventoryField(QStringLiteral("ingredients"), QStringLiteral("The ingredients must be a list."));
    // Works in two passes: the first checks each row's form and gathers the ids, the second holds
    // the lines against the branch's ingredients. That way one lookup serves the complete list,
    // however long it is.
    QList<RecipeLineRecord> lines;
    QList<qint64> ids;
    const QJsonArray rows = value.toArray();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A row that is not an object turns into an empty one, so it is refused just below for its
        // missing id.
        const QJsonObject row = rows.at(i).toObject();
        const auto id = wholeNumber(row.value(QStringLiteral("id")));
        // The field name carries the row's index from 0, so a bad id in the third row is reported
        // as ingredients.2.id and the sender can mark that row.
        if (!id)
            refuseInventoryField(QStringLiteral("ingredients.%1.id").arg(i), QStringLiteral("The selected ingredient is invalid."));
        const QJsonValue amount = row.value(QStringLiteral("amount"));
        // The type test refuses a string such as "5", as with the id; amounts, unlike ids, may be
        // fractions.
        if (!amount.isDouble() || !std::isfinite(amount.toDouble()) || amount.toDouble() <= 0)
            refuseInventoryField(QStringLiteral("ingredients.%1.amount").arg(i), QStringLiteral("The amount must be greater than 0."));
        RequestFields::checkAtMost(QStringLiteral("ingredients.%1.amount").arg(i), amount.toDouble(), InventoryLargest);
        lines << RecipeLineRecord{*id, amount.toDouble()};
        // Ids are gathered once while the lines keep their repeats: rows for 4, 7 and 4 give three
        // lines but a lookup of 4 and 7.
        if (!ids.contains(*id))
            ids << *id;
    }
    const QList<qint64> known = inventory.branchIngredients(context.requireTenant(), context.requireBranch(), ids);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Walks the lines rather than the ids, because the refusal needs the position of the first
        // row that names an unknown ingredient.
        if (!known.contains(lines.at(i).ingredientId))
            refuseInventoryField(QStringLiteral("ingredients.%1.id").arg(i), QStringLiteral("The selected ingredient is invalid."));
    }
    return lines;
}

} // namespace

ApiReply InventoryController::listRecipes(const RequestContext &context) const
{
    context.requirePermission(ManageRecipes);
    return ApiReply::ok(m_inventory.recipes(context.requireTenant(), context.requireBranch()));
}

ApiReply InventoryController::createRecipe(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageRecipes);
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    const RequestFields fields(request);
    RecipeRecord recipe;
    const auto menuItem = fields.integer(QStringLiteral("menu_item_id"));
    // The order matters: the second test dereferences the optional and runs only when the first
    // found a value. A menu item of another branch gets the same answer as one that does not
    // exist.
    if (!menuItem || !m_catalogue.menuItem(tenantId, branchId, *menuItem))
        refuseInventoryField(QStringLiteral("menu_item_id"), QStringLiteral("The selected menu item is invalid."));
    // Keeps the rule of one recipe per menu item; it has to come before the insert below.
    if (m_inventory.recipeForMenuItem(tenantId, branchId, *menuItem))
        refuseInventoryField(QStringLiteral("menu_item_id"), QStringLiteral("This menu item already has a recipe."));
    recipe.menuItemId = menuItem;
    recipe.name = requiredName(fields);
    recipe.description = fields.text(QStringLiteral("description"), InventoryLongestNotes);
    const QJsonValue linesValue = request.jsonBody().value(QStringLiteral("ingredients"));
    // Only an absent or null list means a recipe without lines; another value that is no array is
    // refused in recipeLines. The lines are checked ahead of createRecipe, so one bad row means no
    // recipe is created either.
    const QList<RecipeLineRecord> lines =
        linesValue.isUndefined() || linesValue.isNull() ? QList<RecipeLineRecord>() : recipeLines(m_inventory, context, linesValue);
    const qint64 id = m_inventory.createRecipe(tenantId, branchId, recipe, lines, m_clock());
    return ApiReply::created(m_inventory.recipeJson(tenantId, branchId, id), QStringLiteral("Recipe created"));
}

ApiReply InventoryController::updateRecipe(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageRecipes);
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    // The recipe is found before the body is read, so an unknown id answers 404 even when the
    // fields are wrong too. The loaded copy is then changed in place and saved whole.
    auto recipe = m_inventory.recipe(tenantId, branchId, request.pathId(QStringLiteral("id")));
    if (!recipe)
        throw ApiError::notFound(QStringLiteral("Recipe"));
    const RequestFields fields(request);
    // A menu item can be changed but not removed here: a field that was sent without a usable id
    // is refused, not stored as empty.
    if (fields.has(QStringLiteral("menu_item_id"))) {
        const auto menuItem = fields.integer(QStringLiteral("menu_item_id"));
        if (!menuItem || !m_catalogue.menuItem(tenantId, branchId, *menuItem))
            refuseInventoryField(QStringLiteral("menu_item_id"), QStringLiteral("The selected menu item is invalid."));
        // Hands over the recipe's own id, which createRecipe has none of yet: sending back the
        // menu item this recipe already has must not count as a clash with itself.
        if (m_inventory.recipeForMenuItem(tenantId, branchId, *menuItem, recipe->id))
            refuseInventoryField(QStringLiteral("menu_item_id"), QStringLiteral("This menu item already has a recipe."));
        recipe->menuItemId = menuItem;
    }
    // A name that was sent must hold text, while a description sent blank is cleared by the next
    // step.
    if (fields.has(QStringLiteral("name")))
        recipe->name = requiredName(fields);
    if (fields.has(QStringLiteral("description")))
        recipe->description = fields.text(QStringLiteral("description"), InventoryLongestNotes);
    // Saves the recipe's own fields only. A list of ingredients in this body is not read;
    // syncRecipeIngredients is the way to change the lines.
    m_inventory.updateRecipe(*recipe, m_clock());
    return ApiReply::ok(m_inventory.recipeJson(tenantId, branchId, recipe->id), QStringLiteral("Recipe updated"));
}

ApiReply InventoryController::deleteRecipe(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageRecipes);
    // deleteRecipe gets only the id, so this lookup by tenant and branch is what keeps the
    // deletion inside the caller's branch.
    const auto recipe = m_inventory.recipe(context.requireTenant(), context.requireBranch(), request.pathId(QStringLiteral("id")));
    if (!recipe)
        throw ApiError::notFound(QStringLiteral("Recipe"));
    m_inventory.deleteRecipe(recipe->id);
    return ApiReply::ok(QJsonValue::Null, QStringLiteral("Recipe deleted"));
}

ApiReply InventoryController::syncRecipeIngredients(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageRecipes);
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    const auto recipe = m_inventory.recipe(tenantId, branchId, request.pathId(QStringLiteral("id")));
    if (!recipe)
        throw ApiError::notFound(QStringLiteral("Recipe"));
    // The complete list is checked before replaceRecipeLines runs, so a refusal leaves the old
    // lines in place. Unlike on a create, the list must be sent: a recipe is emptied with [], not
    // by leaving the field out.
    const QList<RecipeLineRecord> lines = recipeLines(m_inventory, context, request.jsonBody().value(QStringLiteral("ingredients")));
    m_inventory.replaceRecipeLines(recipe->id, lines);
    return ApiReply::ok(m_inventory.recipeJson(tenantId, branchId, recipe->id), QStringLiteral("Recipe ingredients updated"));
}

// ---------------------------------------------------------------- wastage

ApiReply InventoryController::listWastage(const ApiRequest &request, const RequestContext &context) const
{
    context.requirePermission(ManageWastage);
    WastageQueryRecord query;
    query.tenantId = context.requireTenant();
    query.branchId = context.requireBranch();
    query.perPage = WastagePerPage;
    // Pages start at 1: 0, -3 and "abc" all end up as page 1. There is no upper limit, so a page
    // past the end is queried as asked and reported back under its own number.
    query.page = std::max<qint64>(1, inventoryQueryInteger(request, QStringLiteral("page"), 1));
    const QString reason = request.queryValue(QStringLiteral("reason")).value_or(QString()).trimmed();
    // Blank and "all", in any letter case, leave query.reason unset, which means no filter. A real
    // reason must match the list's spelling exactly.
    if (!reason.isEmpty() && reason.compare(QLatin1String("all"), Qt::CaseInsensitive) != 0) {
        if (!wastageReasons().contains(reason))
            refuseInventoryField(QStringLiteral("reason"), QStringLiteral("The selected reason is invalid."));
        query.reason = reason;
    }
    const WastagePageRecord page = m_inventory.wastagePage(query);
    // Rounds the division up: 31 entries give (31 + 14) / 15 = 3 pages, 30 give 44 / 15 = 2. With
    // no entries the result is 0, raised to 1 so that there is still a page to stand on.
    const qint64 lastPage = std::max<qint64>(1, (page.total + WastagePerPage - 1) / WastagePerPage);
    // The position of the page's first row, counted from 1: page 3 starts at 2 * 15 + 1 = 31. If
    // it holds a single row, "to" is 31 + 1 - 1 = 31 as well.
    const qint64 first = (query.page - 1) * WastagePerPage + 1;
    // Without rows there is no first or last position, so "from" and "to" are sent as null instead
    // of a range that holds nothing.
    const bool empty = page.rows.isEmpty();
    return ApiReply::ok(QJsonObject{{QStringLiteral("data"), page.rows},
                                    {QStringLiteral("current_page"), query.page},
                                    {QStringLiteral("last_page"), lastPage},
                                    {QStringLiteral("per_page"), WastagePerPage},
                                    {QStringLiteral("total"), page.total},
                                    {QStringLiteral("from"), empty ? QJsonValue(QJsonValue::Null) : QJsonValue(first)},
                                    {QStringLiteral("to"), empty ? QJsonValue(QJsonValue::Null) : QJsonValue(first + page.rows.size() - 1)}});
}

ApiReply InventoryController::logWastage(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageWastage);
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    const RequestFields fields(request);
    const auto ingredientId = fields.integer(QStringLiteral("ingredient_id"));
    // A missing id and one that is not in this branch both end as nullopt and share the refusal
    // below. It names the field instead of answering 404, because the id comes from the body and
    // not from the path.
    const auto ingredient = ingredientId ? m_inventory.ingredient(tenantId, branchId, *ingredientId) : std::nullopt;
    if (!ingredient)
        refuseInventoryField(QStringLiteral("ingredient_id"), QStringLiteral("The selected ingredient is invalid."));
    const double quantity = positive(fields, QStringLiteral("quantity"));
    // "Other" stands in only when no reason was given; an unknown one is refused, not turned into
    // "Other". The list check also makes a length limit needless here.
    const QString reason = fields.text(QStringLiteral("reason")).value_or(QStringLiteral("Other"));
    if (!wastageReasons().contains(reason))
        refuseInventoryField(QStringLiteral("reason"), QStringLiteral("The selected reason is invalid."));
    const std::optional<QString> notes = fields.text(QStringLiteral("notes"), InventoryLongestNotes);
    // Worked out from the unit cost as it stands now and stored with the entry: 2.5 units at 40
    // cost 100. An ingredient without a unit cost is logged at 0, not refused.
    const double cost = roundMoney(quantity * ingredient->costPerUnit.value_or(0));
    const qint64 id = m_inventory.logWastage(tenantId, branchId, *ingredient, quantity, cost, reason, notes, context.userId, m_clock());
    return ApiReply::created(m_inventory.wastageJson(tenantId, branchId, id), QStringLiteral("Wastage logged"));
}

ApiReply InventoryController::deleteWastage(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageWastage);
    const auto entry = m_inventory.wastage(context.requireTenant(), context.requireBranch(), request.pathId(QStringLiteral("id")));
    if (!entry)
        throw ApiError::notFound(QStringLiteral("Wastage log"));
    // Takes the complete entry, where deleteRecipe takes an id, because the deletion also puts the
    // entry's quantity back into stock.
    m_inventory.deleteWastage(*entry, m_clock());
    return ApiReply::ok(QJsonValue::Null, QStringLiteral("Wastage log deleted and stock restored"));
}

ApiReply InventoryController::wastageSummary(const RequestContext &context) const
{
    context.requirePermission(ManageWastage);
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    // The branch id goes before the tenant id here, the reverse of the inventory calls around it.
    // Both are qint64, so the compiler would not notice a swap.
    const QTimeZone zone = m_branches.zoneOf(branchId, tenantId, m_timeZone);
    // The month is the branch's, not the server's: 20:00 UTC on 31 January is already 01:30 on 1
    // February at UTC+5:30, so February is summed.
    const QDate today = m_clock().toTimeZone(zone).date();
    const QDate first(today.year(), today.month(), 1);
    // Midnight is taken in the branch's zone and passed on as a UTC time; in the example above, 1
    // February starts at 18:30 UTC on 31 January.
    const QDateTime from(first, QTime(0, 0), zone);
    // Counting from the 1st, addMonths never has to shorten a day, and December moves on to
    // January of the next year.
    const QDateTime to(first.addMonths(1), QTime(0, 0), zone);
    return ApiReply::ok(m_inventory.wastageSummary(tenantId, branchId, isoUtc(from), isoUtc(to)));
}

} // namespace brivanta::server
