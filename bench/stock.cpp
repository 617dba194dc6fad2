// Cost of taking recipe amounts off the stock when an order is placed.
//
//   bench_stock [runs] [--dir PATH]     (default 200 runs after 20 warm-up rounds)
//
// The stand-in keeps its database in the working folder (bench support's
// rule). Ours: OrderService::place of a 200-line order in the main branch,
// whose dishes each have one recipe of 5 ingredients, so the order's own
// transaction also takes the amounts off the stock. Bare: the same 200-line
// order in the second branch, whose dishes have no recipe at all (the demo
// recipes of both branches are removed first, so neither side does more than
// it says). Every round places one order on each side, every other round the
// bare side first; the bodies are built before the timing. Median and 99th
// percentile of both and the ratio are printed (aim: at most 1.3x), with the
// median of the rounds' own ratios, which a slow moment of the disk moves less.

#include <algorithm>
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
#include "support/stand_in_bench.h"

using namespace brivanta;
using namespace brivanta::bench;
using namespace brivanta::server;

namespace {

constexpr int StockOrderLines = 200;
constexpr int StockRecipeSize = 5;
constexpr int StockWarmupRounds = 20;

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
        record.name = QStringLiteral("Bench ingredient %1").arg(i + 1);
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

//! The orders one side places, each with its own client uuid, made before
//! anything is timed.
struct StockSide
{
    RequestContext context;
    std::vector<QJsonObject> bodies;
    size_t next = 0;
};

StockSide stockSide(const RequestContext &context, qint64 branchId, const QList<qint64> &dishes, int orders)
{
    StockSide side;
    side.context = context;
    side.context.branchId = branchId;
    side.bodies.reserve(orders);
    for (int i = 0; i < orders; ++i)
        side.bodies.push_back(stockOrder(dishes));
    return side;
}

void placeNext(BackendServer &server, StockSide &side)
{
    const OrderService::Placement placed = server.orderService().place(side.context, side.bodies.at(side.next++));
    if (!placed.created)
        die(QStringLiteral("an order was not placed"));
}

double stockMedianRatio(const SideTimes &times)
{
    std::vector<double> ratios;
    ratios.reserve(times.ours.size());
    for (size_t i = 0; i < times.ours.size(); ++i)
        ratios.push_back(double(times.ours.at(i)) / double(std::max<qint64>(1, times.bare.at(i))));
    std::sort(ratios.begin(), ratios.end());
    return ratios.empty() ? 0 : ratios.at(ratios.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setProgramName("bench_stock");
    dropDebugLines();
    const int runs = countArgument(argc, argv, 200);
    WorkFolder folder("stock", dirArgument(argc, argv));

    SeededStandIn standIn = seedStandIn(folder.filePath(QStringLiteral("stand-in.sqlite")), QStringLiteral("bench password"));
    BackendServer &server = *standIn.server;
    if (!server.lastError().isEmpty())
        die(server.lastError());
    Database &db = server.database();
    const qint64 withRecipes = standIn.seed.branchIds.value(0);
    const qint64 without = standIn.seed.branchIds.value(1);
    const QList<qint64> recipeDishes = stockDishes(db, withRecipes);
    const QList<qint64> plainDishes = stockDishes(db, without);
    if (recipeDishes.isEmpty() || plainDishes.size() != recipeDishes.size())
        die(QStringLiteral("the demo branches do not have the same dishes"));
    db.exec(QStringLiteral("DELETE FROM recipes WHERE branch_id IN (?, ?)"), {withRecipes, without});
    giveRecipes(server, standIn.seed.tenantId, withRecipes, recipeDishes);

    RequestContext context;
    context.userId = db.scalar(QStringLiteral("SELECT id FROM users WHERE email = ?"), {demo::AdminEmail}).toLongLong();
    context.tenantId = standIn.seed.tenantId;
    context.homeBranchId = withRecipes;
    context.roles = {QStringLiteral("admin")};
    context.permissions = allPermissionKeys();
    const int orders = StockWarmupRounds + runs;
    StockSide ours = stockSide(context, withRecipes, recipeDishes, orders);
    StockSide bare = stockSide(context, without, plainDishes, orders);

    const auto stockOf = [&db](qint64 branch) {
        return db.scalar(QStringLiteral("SELECT SUM(stock_quantity) FROM ingredients WHERE branch_id = ?"), {branch}).toDouble();
    };
    const double oursBefore = stockOf(withRecipes);
    const double bareBefore = stockOf(without);
    const SideTimes times = alternateSides(StockWarmupRounds, runs, [&] { placeNext(server, ours); }, [&] { placeNext(server, bare); });
    if (!(stockOf(withRecipes) < oursBefore))
        die(QStringLiteral("placing an order took nothing off the stock"));
    if (stockOf(without) != bareBefore)
        die(QStringLiteral("an order of dishes without recipes changed the stock"));

    std::printf("bench_stock: %d runs (after %d warm-up rounds) of a %d-line order; recipes of %d ingredients per dish\n", runs,
                StockWarmupRounds, StockOrderLines, StockRecipeSize);
    printComparisonHeader("ms");
    printComparison("200-line order, recipes vs none", statsOf(times.ours, 1e6), statsOf(times.bare, 1e6), 1.3);
    std::printf("median of the rounds' own ratios: %.2fx\n", stockMedianRatio(times));
    return 0;
}
