// Cost of taking recipe amounts off the stock when an order is placed.
//
//   bench_stock [runs] [--dir PATH]     (default 50 runs)
//
// The stand-in keeps its database in the working folder (bench support's
// rule). Ours: OrderService::place of a 200-line order in the main branch,
// whose dishes each have a recipe of 5 ingredients, so the order's own
// transaction also takes the amounts off the stock. Bare: the same 200-line
// order in the second branch, whose dishes have no recipe. Runs alternate
// between the sides after a warm-up; median and 99th percentile of both and
// the ratio are printed (aim: at most 1.3x).

#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUuid>

#include "server/auth/request_context.h"
#include "server/backend_server.h"
#include "server/orders/order_service.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"
#include "server/store/inventory_repository.h"
#include "support/bench_support.h"

using namespace brivanta;
using namespace brivanta::bench;
using namespace brivanta::server;

namespace {

constexpr int StockOrderLines = 200;
constexpr int StockRecipeSize = 5;

QList<qint64> stockDishes(Database &db, qint64 branchId)
{
    QList<qint64> ids;
    QSqlQuery query = db.exec(QStringLiteral("SELECT id FROM menu_items WHERE branch_id = ? AND is_addon = 0 AND is_available = 1"
                                             " ORDER BY id"),
                              {branchId});
    while (query.next())
        ids << query.value(0).toLongLong();
    return ids;
}

//! A recipe of five ingredients for every dish of the branch, with stock that
//! lasts every run.
void giveRecipes(BackendServer &server, qint64 tenantId, qint64 branchId, const QList<qint64> &dishes)
{
    InventoryRepository &inventory = server.inventory();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<qint64> ingredients;
    for (int i = 0; i < 25; ++i) {
        IngredientRecord record;
        record.tenantId = tenantId;
        record.branchId = branchId;
        record.name = QStringLiteral("Ingredient %1").arg(i + 1);
        record.unit = QStringLiteral("kg");
        record.stockQuantity = 1.0e9;
        record.lowStockThreshold = 1;
        record.costPerUnit = 10;
        ingredients << inventory.createIngredient(record, now);
    }
    for (int d = 0; d < dishes.size(); ++d) {
        QList<RecipeLineRecord> lines;
        for (int k = 0; k < StockRecipeSize; ++k)
            lines.append({ingredients.at((d * StockRecipeSize + k) % ingredients.size()), 0.05 + 0.01 * k});
        RecipeRecord recipe;
        recipe.menuItemId = dishes.at(d);
        recipe.name = QStringLiteral("Recipe %1").arg(d + 1);
        inventory.createRecipe(tenantId, branchId, recipe, lines, now);
    }
}

QJsonObject stockOrder(const QList<qint64> &dishes)
{
    QJsonArray items;
    for (int i = 0; i < StockOrderLines; ++i)
        items.append(QJsonObject{{QStringLiteral("id"), dishes.at(i % dishes.size())}, {QStringLiteral("quantity"), 1 + i % 3}});
    return QJsonObject{{QStringLiteral("client_order_uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                       {QStringLiteral("order_type"), QStringLiteral("Takeaway")},
                       {QStringLiteral("items"), items}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setProgramName("bench_stock");
    dropDebugLines();
    const int runs = countArgument(argc, argv, 50);
    WorkFolder folder("stock", dirArgument(argc, argv));

    BackendServerOptions options;
    options.databasePath = folder.filePath(QStringLiteral("stand-in.sqlite"));
    options.passwordIterations = 1000;
    BackendServer server(options);
    if (!server.lastError().isEmpty())
        die(server.lastError());
    SeedOptions seedOptions;
    seedOptions.password = QStringLiteral("bench password");
    seedOptions.passwordIterations = 1000;
    const SeedResult seed = seedDemo(server, seedOptions);
    Database &db = server.database();
    const qint64 withRecipes = seed.branchIds.value(0);
    const qint64 without = seed.branchIds.value(1);
    const QList<qint64> recipeDishes = stockDishes(db, withRecipes);
    const QList<qint64> plainDishes = stockDishes(db, without);
    if (recipeDishes.isEmpty() || plainDishes.size() != recipeDishes.size())
        die(QStringLiteral("the demo branches do not have the same dishes"));
    giveRecipes(server, seed.tenantId, withRecipes, recipeDishes);

    RequestContext context;
    context.userId = db.scalar(QStringLiteral("SELECT id FROM users WHERE email = ?"), {demo::AdminEmail}).toLongLong();
    context.tenantId = seed.tenantId;
    context.homeBranchId = withRecipes;
    context.roles = {QStringLiteral("admin")};
    context.permissions = allPermissionKeys();
    const auto place = [&](qint64 branch, const QList<qint64> &dishes) {
        RequestContext asked = context;
        asked.branchId = branch;
        const QJsonObject body = stockOrder(dishes);
        return timed([&] {
            const OrderService::Placement placed = server.orderService().place(asked, body);
            if (!placed.created)
                die(QStringLiteral("an order was not placed"));
        });
    };

    const double before = db.scalar(QStringLiteral("SELECT SUM(stock_quantity) FROM ingredients WHERE branch_id = ?"), {withRecipes}).toDouble();
    for (int i = 0; i < 5; ++i) {
        place(withRecipes, recipeDishes);
        place(without, plainDishes);
    }
    const double after = db.scalar(QStringLiteral("SELECT SUM(stock_quantity) FROM ingredients WHERE branch_id = ?"), {withRecipes}).toDouble();
    if (!(after < before))
        die(QStringLiteral("placing an order took nothing off the stock"));

    std::vector<qint64> ours;
    std::vector<qint64> bare;
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0) {
            ours.push_back(place(withRecipes, recipeDishes));
            bare.push_back(place(without, plainDishes));
        } else {
            bare.push_back(place(without, plainDishes));
            ours.push_back(place(withRecipes, recipeDishes));
        }
    }
    std::printf("bench_stock: %d runs of a %d-line order; recipes of %d ingredients per dish\n", runs, StockOrderLines, StockRecipeSize);
    printComparisonHeader("ms");
    printComparison("200-line order, recipes vs none", statsOf(ours, 1e6), statsOf(bare, 1e6), 1.3);
    return 0;
}
