#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <utility>

namespace brivanta::server {

class Database;

//! One stock item of a branch.
struct IngredientRecord {
    qint64 id = 0;
    qint64 tenantId = 0;
    qint64 branchId = 0;
    QString name;
    std::optional<QString> sku;
    QString unit = QStringLiteral("pcs");
    double stockQuantity = 0;
    double lowStockThreshold = 0;
    std::optional<double> costPerUnit;
    QString createdAt;
    QString updatedAt;

    //! The wire form: id, name, sku, unit, stock_quantity, low_stock_threshold,
    //! cost_per_unit, created_at, updated_at.
    QJsonObject toJson() const;
};

//! One ingredient line of a recipe, in the recipe's order.
struct RecipeLineRecord {
    qint64 ingredientId = 0;
    double amount = 0;
};

struct RecipeRecord {
    qint64 id = 0;
    std::optional<qint64> menuItemId;
    QString name;
    std::optional<QString> description;
};

struct WastageRecord {
    qint64 id = 0;
    std::optional<qint64> ingredientId;
    double quantity = 0;
    double cost = 0;
    QString createdAt;
};

//! A change of one order line's units, as the stock sees it.
struct StockLineChange {
    qint64 lineId = 0;
    qint64 menuItemId = 0;
    //! Each add-on's menu item and its units per unit of the line.
    QList<QPair<qint64, int>> addons;
    int units = 0;      //!< the units the line gains; below 0, the units it gives up
    bool isNew = false; //!< placed by this change (with its order, or in a round)
};

//! What a wastage page asks for.
struct WastageQueryRecord {
    qint64 tenantId = 0;
    qint64 branchId = 0;
    std::optional<QString> reason;
    qint64 page = 1;
    qint64 perPage = 15;
};

struct WastagePageRecord {
    QJsonArray rows;
    qint64 total = 0;
};

//! The branch's ingredients, their low-stock alerts, the recipes that link menu
//! items to ingredient amounts, and the wastage log. Callers check the tenant
//! and branch of a row before they change it and validate the values; every
//! value is bound. Stock is kept to the thousandth of a unit, money to the
//! paisa. Every change of stock brings the ingredient's alert up to date: one
//! is open while the stock is at or below the threshold, and closed once the
//! stock is above it again.
class InventoryRepository
{
public:
    explicit InventoryRepository(Database &db) : m_db(db) {}

    QList<IngredientRecord> ingredients(qint64 tenantId, qint64 branchId) const;
    std::optional<IngredientRecord> ingredient(qint64 tenantId, qint64 branchId, qint64 id) const;
    //! The ids among `ids` that are ingredients of the branch.
    QList<qint64> branchIngredients(qint64 tenantId, qint64 branchId, const QList<qint64> &ids) const;
    qint64 createIngredient(const IngredientRecord &ingredient, const QDateTime &now);
    //! Writes every field of the record over the row.
    void updateIngredient(const IngredientRecord &ingredient, const QDateTime &now);
    void deleteIngredient(qint64 id);
    //! Adds the quantity to the stock (a negative one takes it off), and the
    //! unit cost when given.
    void addStock(qint64 id, double quantity, std::optional<double> unitCost, const QDateTime &now);

    //! The open alerts of the branch, newest first, each with its ingredient.
    QJsonArray openAlerts(qint64 tenantId, qint64 branchId) const;

    QJsonArray recipes(qint64 tenantId, qint64 branchId) const;
    std::optional<RecipeRecord> recipe(qint64 tenantId, qint64 branchId, qint64 id) const;
    QJsonObject recipeJson(qint64 tenantId, qint64 branchId, qint64 id) const;
    //! The recipe of the branch for the menu item, other than `except`.
    std::optional<qint64> recipeForMenuItem(qint64 tenantId, qint64 branchId, qint64 menuItemId, qint64 except = 0) const;
    //! The recipe and its lines, together.
    qint64 createRecipe(qint64 tenantId, qint64 branchId, const RecipeRecord &recipe, const QList<RecipeLineRecord> &lines,
                        const QDateTime &now);
    void updateRecipe(const RecipeRecord &recipe, const QDateTime &now);
    void deleteRecipe(qint64 id);
    //! Replaces the recipe's lines by these, in order.
    void replaceRecipeLines(qint64 recipeId, const QList<RecipeLineRecord> &lines);

    //! Takes the recipe amounts of the sold menu items (id -> units sold) off
    //! the branch's stock, and puts those of units below 0 back, by the recipes
    //! as they are: a fixed few statements, whatever the number of items or
    //! ingredients. Items without a recipe take nothing.
    void consumeRecipes(qint64 tenantId, qint64 branchId, const QHash<qint64, double> &unitsSold, const QDateTime &now);
    //! Follows a change of order lines on the branch's stock, in a fixed few
    //! statements whatever the number of lines or ingredients. Units gained take
    //! their dish's and add-ons' recipe amounts as the recipes are now (nothing
    //! without a recipe); each line keeps what it took, so that units given up
    //! give back what they took, whatever became of the recipes since: a line
    //! lowered, for each unit, what its units took on average; a line removed, all
    //! it took. A line placed before what lines take was kept (it has no record)
    //! gives back by the recipes as they are now. To run before a removed line is
    //! deleted (its record goes with it).
    void takeForLines(qint64 tenantId, qint64 branchId, const QList<StockLineChange> &changes, const QDateTime &now);

    WastagePageRecord wastagePage(const WastageQueryRecord &query) const;
    QJsonObject wastageJson(qint64 tenantId, qint64 branchId, qint64 id) const;
    std::optional<WastageRecord> wastage(qint64 tenantId, qint64 branchId, qint64 id) const;
    //! Records the entry and takes its quantity off the ingredient's stock.
    qint64 logWastage(qint64 tenantId, qint64 branchId, const IngredientRecord &ingredient, double quantity, double cost,
                      const QString &reason, const std::optional<QString> &notes, qint64 reportedBy, const QDateTime &now);
    //! Removes the entry and puts its quantity back on its ingredient's stock
    //! (when the ingredient still exists).
    void deleteWastage(const WastageRecord &entry, const QDateTime &now);
    //! The loss between the two instants (ISO texts, from inclusive, to
    //! exclusive) and the five ingredients that cost the most over it.
    QJsonObject wastageSummary(qint64 tenantId, qint64 branchId, const QString &fromUtc, const QString &toUtc) const;

private:
    //! What a change takes of one ingredient (below 0: gives back), with the
    //! ingredient's stock and alert as they were before it.
    struct StockUse {
        double amount = 0;
        double stock = 0;
        double threshold = 0;
        bool alertOpen = false;
    };
    //! The recipes of the branch for the menu items: by menu item, each
    //! ingredient and its amount. Each of their ingredients joins `used` with
    //! its stock and alert as they are.
    QHash<qint64, QList<std::pair<qint64, double>>> recipesOf(qint64 tenantId, qint64 branchId, const QList<qint64> &menuItems,
                                                              QHash<qint64, StockUse> &used) const;
    //! Takes what `used` takes off the ingredients' stock (puts back what is below
    //! 0) and brings the alerts it may change up to date.
    void applyStockUse(const QHash<qint64, StockUse> &used, const QDateTime &now);
    //! Opens an alert for every listed ingredient at or below its threshold
    //! without one, and closes the open alerts of those above it.
    void refreshAlerts(const QList<qint64> &ingredientIds, const QDateTime &now);

    Database &m_db;
};

} // namespace brivanta::server
