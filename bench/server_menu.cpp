// Cost of the stand-in's menu read for a chain's menu, beside a bare read of the
// same rows.
//
//   bench_server_menu [runs] [--dir PATH]     (default 10 runs; fewer at the larger sizes)
//
// The stand-in keeps its database in the working folder (bench support's rule)
// and answers over loopback HTTP, as it does for the terminals:
//
//   ours   GET /api/menu-items?per_page=-1 with 5,000, 20,000 and then 50,000
//          items in the branch: a third sold in two sizes, a quarter with two
//          add-ons, a third with a photo.
//   bare   on its own connection to the same database file, one SQL query for
//          the items (with their category's name), one for their variations and
//          one for their add-ons, the same rows written as a JSON document.
//
// After a warm-up each round runs both sides, every other round the bare side
// first. Prints median and 99th percentile of both, the ratio (aim: at most 3x)
// and how each side grows from 5,000 items (aim: linear, ours within 1.2x of the
// bare side's growth).

#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"
#include "support/bench_support.h"
#include "support/stand_in_bench.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;
using namespace brivanta::server;

namespace {

const QString Password = u"bench-password-not-secret"_s;
// Qt looks connections up by name: main opens and closes the connection under this one, and
// addDishes and bareMenu fetch it by the same name in between.
const QString BareConnection = u"bench_server_menu_bare"_s;

// Ids that main reads from the seeded database once, before any dish is added. Both addDishes and
// bareMenu take their tenant and branch from here, so the rows written are the rows read back.
struct MenuScope
{
    qint64 tenant = 0;
    qint64 branch = 0;
    // Neither this list nor the add-on list may be empty when addDishes runs, since it takes a
    // remainder by their sizes; main stops beforehand if one is.
    QList<qint64> categories;
    QList<qint64> addons;
    qint64 sizeType = 0;
};

// Dishes numbered from..to-1 written on the bare connection in one transaction,
// as a catalogue import would leave them.
void addDishes(const MenuScope &scope, int from, int to)
{
    // The false argument stops Qt from opening the connection here, so main has to open it before
    // the first call.
    QSqlDatabase db = QSqlDatabase::database(BareConnection, false);
    if (!db.transaction())
        die(u"no transaction for the menu"_s);
    // The values bound in the loop follow this column order; is_addon is the literal 0, so it has
    // no placeholder and generated dishes never count as add-ons.
    QSqlQuery item = prepareOrDie(db, u"INSERT INTO menu_items (tenant_id, branch_id, category_id, name, slug, description, price,"
                                      " image_path, is_available, is_addon, variation_type_id, prep_time_minutes, sort_order)"
                                      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?)"_s);
    QSqlQuery variation = prepareOrDie(db, u"INSERT INTO menu_item_variations (menu_item_id, name, price, is_available, sort_order)"
                                           " VALUES (?, ?, ?, 1, ?)"_s);
    QSqlQuery addon = prepareOrDie(db, u"INSERT INTO menu_item_addons (menu_item_id, addon_item_id, price_override, min_quantity,"
                                       " max_quantity, is_required, default_quantity) VALUES (?, ?, ?, 0, 2, 0, 0)"_s);
    // The end is exclusive, which lets successive calls join up without repeating a number: 0 to
    // 5,000, then 5,000 to 20,000, then 20,000 to 50,000.
    for (int n = from; n < to; ++n) {
        // Prices repeat in a fixed pattern, the same on every run. Dish 403 costs 90 + 3 + 0.75 =
        // 93.75; quarter steps are exact in a double.
        const double price = 90 + n % 400 + (n % 4) * 0.25;
        const bool sized = n % 3 == 0;
        // The remainder by 3 splits the dishes: 0 is sold in sizes, 1 has a photo, 2 has neither,
        // so no dish has both. Every 17th dish is unavailable. sort_order runs from 0 to 49 and
        // therefore repeats, which is why bareMenu also orders by id.
        execOrDie(item, {scope.tenant, scope.branch, scope.categories.at(n % scope.categories.size()), u"Dish %1"_s.arg(n),
                         u"dish-%1"_s.arg(n), u"House dish %1 with seasonal sides"_s.arg(n), price,
                         n % 3 == 1 ? QVariant(u"/storage/files/bench/dish-%1.jpg"_s.arg(n)) : QVariant(), n % 17 != 0 ? 1 : 0,
                         sized ? QVariant(scope.sizeType) : QVariant(), 5 + n % 36, n % 50});
        // The variation and add-on rows refer to the dish by this id, so it is read after the
        // dish's insert and before theirs.
        const qint64 id = item.lastInsertId().toLongLong();
        if (sized) {
            execOrDie(variation, {id, u"Regular"_s, price, 1});
            execOrDie(variation, {id, u"Large"_s, price + 60, 2});
        }
        // Independent of the split by 3, so dish 12 has both sizes and add-ons while dish 4 has
        // add-ons and a photo. The two picks are neighbours in the list, wrapping at its end; the
        // first stores no price override, the second overrides with 25.
        if (n % 4 == 0) {
            execOrDie(addon, {id, scope.addons.at(n % scope.addons.size()), QVariant()});
            execOrDie(addon, {id, scope.addons.at((n + 1) % scope.addons.size()), 25.0});
        }
    }
    if (!db.commit())
        die(u"the menu was not stored"_s);
}

// The bare side: the branch's items, variations and add-ons in three queries,
// written as one JSON document.
QByteArray bareMenu(const MenuScope &scope)
{
    QSqlDatabase db = QSqlDatabase::database(BareConnection, false);
    const QVariantList values{scope.tenant, scope.branch};
    // The left join keeps an item whose category row is missing; its category name then comes out
    // as an empty string.
    QSqlQuery items = prepareOrDie(db, u"SELECT m.id, m.name, m.slug, m.description, m.price, m.image_path, m.category_id, c.name,"
                                       " m.is_available, m.is_addon, m.variation_type_id, m.prep_time_minutes FROM menu_items m"
                                       " LEFT JOIN categories c ON c.id = m.category_id"
                                       " WHERE m.tenant_id = ? AND m.branch_id = ? ORDER BY m.sort_order, m.id"_s);
    // Rows are read once from first to last, so Qt need not keep earlier ones. This has to be set
    // before the query is executed.
    items.setForwardOnly(true);
    execOrDie(items, values);
    QList<QJsonObject> rows;
    // Maps an item's id to its position in rows. The variations and addons lists use the same
    // positions, which lets the two later queries attach their rows without searching.
    QHash<qint64, qsizetype> indexOf;
    QList<QJsonArray> variations;
    QList<QJsonArray> addons;
    while (items.next()) {
        indexOf.insert(items.value(0).toLongLong(), rows.size());
        rows.append(QJsonObject{{u"id"_s, items.value(0).toLongLong()}, {u"name"_s, items.value(1).toString()},
                                {u"slug"_s, items.value(2).toString()}, {u"description"_s, items.value(3).toString()},
                                {u"price"_s, items.value(4).toDouble()}, {u"image_path"_s, items.value(5).toString()},
                                {u"category_id"_s, items.value(6).toLongLong()},
                                {u"category"_s, QJsonObject{{u"id"_s, items.value(6).toLongLong()}, {u"name"_s, items.value(7).toString()}}},
                                {u"is_available"_s, items.value(8).toInt() != 0}, {u"is_addon"_s, items.value(9).toInt() != 0},
                                {u"variation_type_id"_s, items.value(10).toLongLong()},
                                {u"prep_time_minutes"_s, items.value(11).toInt()}});
    }
    // Sized only once the item count is known. Items with no variations or add-ons keep an empty
    // array, so both keys appear on every item.
    variations.resize(rows.size());
    addons.resize(rows.size());
    // The tenant and branch filter matches the item query's. That matters because a lookup in
    // indexOf for an unknown id would return 0 and attach the row to the first item.
    QSqlQuery sizes = prepareOrDie(db, u"SELECT v.menu_item_id, v.id, v.name, v.price, v.is_available, v.sort_order"
                                       " FROM menu_item_variations v JOIN menu_items m ON m.id = v.menu_item_id"
                                       " WHERE m.tenant_id = ? AND m.branch_id = ? ORDER BY v.sort_order, v.id"_s);
    sizes.setForwardOnly(true);
    execOrDie(sizes, values);
    while (sizes.next())
        variations[indexOf.value(sizes.value(0).toLongLong())].append(
            QJsonObject{{u"id"_s, sizes.value(1).toLongLong()}, {u"name"_s, sizes.value(2).toString()},
                        {u"price"_s, sizes.value(3).toDouble()}, {u"is_available"_s, sizes.value(4).toInt() != 0},
                        {u"sort_order"_s, sizes.value(5).toInt()}});
    // menu_items is joined twice: m is the dish, which the filter applies to, and a is the add-on,
    // which supplies the name and price. A null override is written as 0.
    QSqlQuery extras = prepareOrDie(db, u"SELECT l.menu_item_id, a.id, a.name, a.price, a.is_available, l.price_override,"
                                        " l.min_quantity, l.max_quantity, l.is_required, l.default_quantity FROM menu_item_addons l"
                                        " JOIN menu_items m ON m.id = l.menu_item_id JOIN menu_items a ON a.id = l.addon_item_id"
                                        " WHERE m.tenant_id = ? AND m.branch_id = ? ORDER BY l.rowid"_s);
    extras.setForwardOnly(true);
    execOrDie(extras, values);
    while (extras.next())
        addons[indexOf.value(extras.value(0).toLongLong())].append(QJsonObject{
            {u"id"_s, extras.value(1).toLongLong()}, {u"name"_s, extras.value(2).toString()}, {u"price"_s, extras.value(3).toDouble()},
            {u"is_available"_s, extras.value(4).toInt() != 0},
            {u"pivot"_s, QJsonObject{{u"price_override"_s, extras.value(5).toDouble()}, {u"min_quantity"_s, extras.value(6).toInt()},
                                     {u"max_quantity"_s, extras.value(7).toInt()}, {u"is_required"_s, extras.value(8).toInt() != 0},
                                     {u"default_quantity"_s, extras.value(9).toInt()}}}});
    QJsonArray list;
    // Each row must be complete before it is appended, because the list stores the object as it is
    // at that moment.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        rows[i].insert(u"variations"_s, variations.at(i));
        rows[i].insert(u"has_variations"_s, !variations.at(i).isEmpty());
        rows[i].insert(u"addons"_s, addons.at(i));
        list.append(rows.at(i));
    }
    // Serialising is part of the measured cost, as the other side also delivers finished JSON;
    // main discards the text.
    return QJsonDocument(QJsonObject{{u"success"_s, true}, {u"data"_s, list}, {u"message"_s, QJsonValue::Null}})
        .toJson(QJsonDocument::Compact);
}

// One measured step: main fills in the results after timing it and prints them once all steps are
// done.
struct Size
{
    const char *label;
    // The running total of generated dishes at this step, not the number to add.
    int items;
    Stats ours;
    Stats bare;
    qsizetype bytes = 0;
};

QList<qint64> idsOf(Database &db, const QString &sql, const QVariantList &values)
{
    QList<qint64> ids;
    QSqlQuery query = db.exec(sql, values);
    while (query.next())
        ids << query.value(0).toLongLong();
    return ids;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setProgramName("bench_server_menu");
    dropDebugLines();
    const int runs = countArgument(argc, argv, 10);
    WorkFolder folder("server_menu", dirArgument(argc, argv));
    // Nothing is connected to this timer; its timeouts only wake this thread's event loop every
    // 100 ms while one is running.
    QTimer heartbeat;
    heartbeat.start(100);

    const QString databasePath = folder.filePath(u"stand_in.db"_s);
    SeededStandIn standIn = seedStandIn(databasePath, Password);
    BackendServer &server = *standIn.server;
    const SeedResult &seed = standIn.seed;
    if (!server.start())
        die(server.lastError());

    MenuScope scope;
    scope.tenant = seed.tenantId;
    // With no seeded branch this gives 0 instead of failing; a branch without categories or
    // add-ons is caught by the check below.
    scope.branch = seed.branchIds.value(0);
    Database &db = server.database();
    scope.categories = idsOf(db, u"SELECT id FROM categories WHERE branch_id = ? ORDER BY id"_s, {scope.branch});
    scope.addons = idsOf(db, u"SELECT id FROM menu_items WHERE branch_id = ? AND is_addon = 1 ORDER BY id"_s, {scope.branch});
    scope.sizeType = db.scalar(u"SELECT id FROM variation_types WHERE tenant_id = ?"_s, {scope.tenant}).toLongLong();
    if (scope.categories.isEmpty() || scope.addons.isEmpty())
        die(u"the demo menu has no categories or add-ons"_s);

    StandInClient client(server.baseUrl());
    client.signIn(demo::ManagerEmail, Password);
    client.setBranch(scope.branch);
    // Opened after seeding, so the file already holds the tables and the rows that the scope's ids
    // refer to.
    openBareSqlite(databasePath, BareConnection);

    // Sizes must rise, because dishes are only ever added. The first entry is also the baseline
    // for the growth figures.
    QList<Size> sizes{{"menu, 5,000 items", 5000, {}, {}}, {"menu, 20,000 items", 20000, {}, {}}, {"menu, 50,000 items", 50000, {}, {}}};
    // Counts generated dishes only; the seeded menu items come on top, and both sides read those
    // too.
    int stored = 0;
    QList<int> runsOf;
    for (Size &size : sizes) {
        addDishes(scope, stored, size.items);
        stored = size.items;
        // Larger menus get fewer runs, but at least 3, and the divisor stops growing at 25,000
        // items. The default 10 gives 10, 3 and 3 runs; 100 gives 100, 25 and 20.
        const int sizeRuns = std::max(3, runs * 5000 / std::min(size.items, 25000));
        runsOf << sizeRuns;
        const SideTimes times = alternateSides(2, sizeRuns, [&] { size.bytes = client.get(u"menu-items"_s, u"per_page=-1"_s).size(); },
                                               [&] { bareMenu(scope); });
        size.ours = statsOf(times.ours, 1e6);
        size.bare = statsOf(times.bare, 1e6);
    }

    std::printf("bench_server_menu: %d, %d and %d runs, folder %s\n", runsOf.at(0), runsOf.at(1), runsOf.at(2),
                qPrintable(folder.path()));
    printComparisonHeader("ms");
    bool within = true;
    for (const Size &size : sizes) {
        // The call stands before the && so that a size is still printed after an earlier one has
        // missed the limit.
        within = printComparison(size.label, size.ours, size.bare, 3.0) && within;
        std::printf("%-30s reply %.1f MiB\n", "", double(size.bytes) / (1024.0 * 1024.0));
    }
    bool linear = true;
    for (qsizetype i = 1; i < sizes.size(); ++i) {
        const double growth = sizes.at(i).ours.median / sizes.first().ours.median;
        const double bareGrowth = sizes.at(i).bare.median / sizes.first().bare.median;
        // Compares growth, not speed. If ours went from 10 to 44 ms and bare from 5 to 20 ms, that
        // is 4.4 / 4.0 = 1.1, within the limit although ours is slower throughout.
        const double relative = growth / bareGrowth;
        linear = linear && relative <= 1.2;
        // Skips the first six characters of the label, leaving "20,000 items", so every label has
        // to start with "menu, ".
        std::printf("5,000 -> %s: ours %.1fx, bare %.1fx, %.2f of bare's growth (aim: linear, at most 1.2)\n",
                    sizes.at(i).label + std::strlen("menu, "), growth, bareGrowth, relative);
    }
    // The verdict is only printed: the exit code is 0 even when a limit is missed.
    std::printf("%s; %s\n", within ? "every size within 3x of the bare read and write" : "SOME SIZE ABOVE 3x",
                linear ? "linear" : "NOT LINEAR");
    // The queries and database handles in addDishes and bareMenu are locals, so none of them still
    // holds the connection here.
    closeBareSqlite(BareConnection);
    return 0;
}
