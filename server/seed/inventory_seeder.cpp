/*
 * Gives each branch its own ingredients, recipes and wastage log, all in one transaction. The
 * ingredients come first because their new ids feed both the recipe lines and the wastage entries.
 * Recipes find their dish by name in the branch's menu, so the menu must already be there. Wastage
 * is then spread over the past 60 days by arithmetic on the day number, not by chance, so the
 * pattern can be repeated.
 */
#include "server/seed/inventory_seeder.h"

#include <algorithm>

#include <QDateTime>
#include <QHash>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"
#include "server/store/inventory_repository.h"

namespace brivanta::server {

namespace {

// Stock, threshold and cost all count in `unit`: Paneer at 320 is the price of one kg, Basil at
// 1.2 that of one g.
struct SeedIngredient {
    const char *name;
    const char *sku;
    const char *unit;
    double stock;
    double threshold;
    double cost;
};

// A few sit at or below their threshold, so the demo opens with low stock.
const SeedIngredient InventorySeedIngredients[] = {
    {"Paneer", "DAI-PAN", "kg", 6.5, 2, 320},        {"Chicken", "MEA-CHK", "kg", 9, 3, 260},
    {"Fish Fillet", "MEA-FSH", "kg", 1.5, 2, 540},    {"Basmati Rice", "GRN-RIC", "kg", 18, 5, 95},
    {"Flour", "GRN-FLR", "kg", 12, 4, 42},            {"Mozzarella", "DAI-MOZ", "kg", 2, 2, 480},
    {"Butter", "DAI-BUT", "kg", 4, 1.5, 520},         {"Cream", "DAI-CRM", "l", 3, 1, 210},
    {"Milk", "DAI-MLK", "l", 14, 5, 56},              {"Yoghurt", "DAI-YOG", "kg", 5, 2, 90},
    {"Tomatoes", "VEG-TOM", "kg", 11, 4, 40},         {"Onions", "VEG-ONI", "kg", 15, 5, 35},
    {"Mixed Vegetables", "VEG-MIX", "kg", 7, 3, 80},  {"Lemons", "VEG-LEM", "pcs", 40, 20, 6},
    {"Basil", "HRB-BAS", "g", 150, 200, 1.2},         {"Coffee Beans", "BEV-COF", "kg", 2.5, 1, 1100},
    {"Tea Leaves", "BEV-TEA", "kg", 1.8, 0.5, 600},   {"Sugar", "PAN-SUG", "kg", 10, 3, 48},
    {"Mango Pulp", "FRU-MNG", "l", 4, 1.5, 180},      {"Chocolate", "BAK-CHO", "kg", 1.2, 1, 650},
    {"Walnuts", "BAK-WAL", "kg", 0.8, 0.5, 900},      {"Khoya", "DAI-KHO", "kg", 2, 1, 380},
    {"Cooking Oil", "PAN-OIL", "l", 16, 5, 150},      {"Spring Roll Sheets", "BAK-SRS", "pcs", 60, 30, 4},
    {"Soda Water", "BEV-SOD", "l", 12, 4, 30},        {"Olives", "PAN-OLV", "kg", 0.4, 0.5, 700},
};

struct SeedLine {
    // Must match a name in InventorySeedIngredients exactly. QHash::value gives a default record
    // for an unknown name, so a typo raises no error at the lookup.
    const char *ingredient;
    // In the ingredient's own unit, with no conversion: 0.05 of Mozzarella is 50 g because it is
    // kept in kg, while 5 of Basil is 5 g.
    double amount;
};

struct SeedRecipe {
    // Compared with menu_items.name by equality; add-ons such as "Extra Cheese" are looked up in
    // that same table.
    const char *menuItem;
    QList<SeedLine> lines;
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const QList<SeedRecipe> &inventorySeedRecipes()
{
    static const QList<SeedRecipe> recipes = {
        {"Paneer Tikka", {{"Paneer", 0.2}, {"Yoghurt", 0.05}, {"Onions", 0.05}, {"Cooking Oil", 0.02}}},
        {"Veg Spring Rolls", {{"Spring Roll Sheets", 4}, {"Mixed Vegetables", 0.15}, {"Cooking Oil", 0.05}}},
        {"Chicken Wings", {{"Chicken", 0.3}, {"Butter", 0.02}, {"Cooking Oil", 0.04}}},
        {"Tomato Soup", {{"Tomatoes", 0.25}, {"Cream", 0.03}, {"Basil", 5}}},
        {"Margherita Pizza", {{"Flour", 0.2}, {"Mozzarella", 0.15}, {"Tomatoes", 0.1}, {"Basil", 8}}},
        {"Butter Chicken", {{"Chicken", 0.25}, {"Butter", 0.04}, {"Cream", 0.05}, {"Tomatoes", 0.15}, {"Onions", 0.05}}},
        {"Veg Biryani", {{"Basmati Rice", 0.18}, {"Mixed Vegetables", 0.15}, {"Onions", 0.05}, {"Yoghurt", 0.03}}},
        {"Paneer Butter Masala", {{"Paneer", 0.18}, {"Butter", 0.03}, {"Cream", 0.04}, {"Tomatoes", 0.15}}},
        {"Grilled Fish", {{"Fish Fillet", 0.25}, {"Butter", 0.03}, {"Lemons", 1}}},
        {"Latte", {{"Coffee Beans", 0.018}, {"Milk", 0.2}}},
        {"Masala Chai", {{"Tea Leaves", 0.005}, {"Milk", 0.12}, {"Sugar", 0.01}}},
        {"Fresh Lime Soda", {{"Lemons", 1}, {"Soda Water", 0.25}, {"Sugar", 0.02}}},
        {"Mango Lassi", {{"Mango Pulp", 0.1}, {"Yoghurt", 0.15}, {"Sugar", 0.015}}},
        {"Chocolate Brownie", {{"Chocolate", 0.05}, {"Flour", 0.04}, {"Walnuts", 0.015}, {"Butter", 0.02}}},
        {"Extra Cheese", {{"Mozzarella", 0.05}}},
        {"Olives", {{"Olives", 0.03}}},
    };
    return recipes;
}

// Indexed with day % 5 below; a change in the number of reasons needs the same change there.
const char *const InventorySeedReasons[] = {"Spoilage", "Expired", "Damaged", "Theft", "Other"};

// Searches within the tenant, so the same address under another tenant is not picked up. A null
// result converts to 0.
qint64 inventorySeedUser(Database &db, qint64 tenantId, const QString &email)
{
    return db.scalar(QStringLiteral("SELECT id FROM users WHERE tenant_id = ? AND email = ?"), {tenantId, email}).toLongLong();
}

} // namespace

void seedInventory(BackendServer &server, const SeedResult &seed)
{
    Database &db = server.database();
    InventoryRepository &inventory = server.inventory();
    // Read once, so every creation time and wastage time is measured from the same instant.
    const QDateTime now = server.now();
    const qint64 admin = inventorySeedUser(db, seed.tenantId, demo::AdminEmail);
    const qint64 manager = inventorySeedUser(db, seed.tenantId, demo::ManagerEmail);

    db.transaction([&] {
        for (const qint64 branchId : seed.branchIds) {
            // Starts empty for each branch: ingredients are separate rows per branch, and recipes
            // must point to the ids of their own branch.
            QHash<QString, IngredientRecord> ingredients;
            for (const SeedIngredient &row : InventorySeedIngredients) {
                IngredientRecord record;
                record.tenantId = seed.tenantId;
                record.branchId = branchId;
                record.name = QString::fromUtf8(row.name);
                record.sku = QString::fromUtf8(row.sku);
                record.unit = QString::fromUtf8(row.unit);
                record.stockQuantity = row.stock;
                record.lowStockThreshold = row.threshold;
                record.costPerUnit = row.cost;
                // The id has to be set before the record goes into the hash, since the hash keeps
                // a copy and later steps take the id from it.
                record.id = inventory.createIngredient(record, now);
                ingredients.insert(record.name, record);
            }
            for (const SeedRecipe &recipe : inventorySeedRecipes()) {
                const QString dish = QString::fromUtf8(recipe.menuItem);
                const qint64 menuItemId =
                    db.scalar(QStringLiteral("SELECT id FROM menu_items WHERE branch_id = ? AND name = ?"), {branchId, dish}).toLongLong();
                // A dish missing from this branch's menu just gets no recipe; the rest of the seed
                // goes on.
                if (menuItemId <= 0)
                    continue;
                QList<RecipeLineRecord> lines;
                for (const SeedLine &line : recipe.lines)
                    lines.append({ingredients.value(QString::fromUtf8(line.ingredient)).id, line.amount});
                RecipeRecord record;
                record.menuItemId = menuItemId;
                record.name = dish + QStringLiteral(" Recipe");
                inventory.createRecipe(seed.tenantId, branchId, record, lines, now);
            }
            // 60 days of wastage, one entry most days; the stock set above is
            // the stock after it, so each entry's quantity is put back first.
            QList<IngredientRecord> ordered = ingredients.values();
            // QHash returns its values in no fixed order. Sorting by id makes the index computed
            // below pick the same ingredient on every run.
            std::sort(ordered.begin(), ordered.end(), [](const IngredientRecord &a, const IngredientRecord &b) { return a.id < b.id; });
            // Runs from the oldest day to today. Every fourth day is skipped, which leaves 45
            // entries per branch.
            for (int day = 59; day >= 0; --day) {
                if (day % 4 == 3)
                    continue;
                // A step of 7 shares no factor with the 26 ingredients, so the picks move through
                // the whole list. Adding the branch id shifts the sequence between branches: day
                // 10 in branch 1 gives 71 % 26 = 19.
                const IngredientRecord &ingredient = ordered.at((day * 7 + int(branchId)) % ordered.size());
                // Things counted in pieces or grams lose 2 to 6 whole units; kg and litres lose
                // 0.25, 0.5 or 0.75, as days with remainder 3 never get here. Day 10 gives 2
                // pieces or 0.75 kg.
                const double quantity = ingredient.unit == QStringLiteral("pcs") || ingredient.unit == QStringLiteral("g")
                                            ? double(2 + day % 5)
                                            : 0.25 * double(1 + day % 4);
                // Moves the entry back by 0 to 8 hours to vary the time of day. Being less than a
                // day, the shift never breaks the oldest-first order.
                const QDateTime at = now.addDays(-day).addSecs(-3600 * (day % 9));
                inventory.addStock(ingredient.id, quantity, std::nullopt, at);
                // The cost is fixed at the time of logging: 0.5 kg of Paneer at 320 is recorded as
                // 160. Even days are reported by the admin, odd ones by the manager.
                inventory.logWastage(seed.tenantId, branchId, ingredient, quantity, quantity * ingredient.costPerUnit.value_or(0),
                                     QString::fromUtf8(InventorySeedReasons[day % 5]),
                                     day % 3 == 0 ? std::optional<QString>(QStringLiteral("Found during the closing check"))
                                                  : std::nullopt,
                                     day % 2 == 0 ? admin : manager, at);
            }
        }
    });
}

} // namespace brivanta::server
