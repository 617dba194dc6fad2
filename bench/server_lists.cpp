// Cost of the stand-in's large order lists, beside the work they cannot avoid.
//
//   bench_server_lists [runs] [--dir PATH]     (default 10 runs)
//
// The stand-in keeps its database in the working folder (bench support's rule)
// and answers over loopback HTTP, as it does for the terminals:
//
//   all orders      GET /api/orders?per_page=-1 with 1,000, 10,000 and then
//                   50,000 orders in the branch (three lines each, one with an
//                   add-on);
//   active orders   GET /api/kds/active-orders with 1,000 open orders, first
//                   alone and then among 9,000 closed ones.
//
// The bare side runs, on its own connection to the same database file, one SQL
// query for the same orders and one for their lines, and writes the same rows
// as a JSON document. After a warm-up, each round runs both sides, every other
// round the bare side first. Prints median and 99th percentile of both, the ratio
// (aim: at most 3x), and how the all-orders time grows from 1,000 to 10,000 and
// 50,000 orders (aim: linear, within 1.2x of the bare side's growth).

#include <cstdio>
#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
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
const QString BareConnection = u"bench_server_lists_bare"_s;

// Orders written straight into the stand-in's tables, as many placements would
// leave them: three lines each, the first with an add-on.
void addOrders(Database &db, qint64 tenant, qint64 branch, const QList<QPair<qint64, QString>> &menu, int count,
               const QString &status, int serial)
{
    db.transaction([&] {
        for (int i = 0; i < count; ++i) {
            const int n = serial + i;
            const QString at = QDateTime(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC).addSecs(n * 37).toString(Qt::ISODateWithMs);
            const qint64 order = db.insert(
                u"INSERT INTO orders (tenant_id, branch_id, client_order_uuid, table_number, status, payment_status, order_type,"
                " guest_name, guest_phone, subtotal, tax_amount, total_price, created_at, updated_at)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                {tenant, branch, u"bench-%1"_s.arg(n), u"T%1"_s.arg(n % 30 + 1), status,
                 status == u"Completed" ? QVariant(u"Paid"_s) : QVariant(u"Unpaid"_s), u"Dine-in"_s, u"Guest %1"_s.arg(n),
                 u"98%1"_s.arg(n, 8, 10, QLatin1Char('0')), 420.0, 21.0, 441.0, at, at});
            for (int line = 0; line < 3; ++line) {
                const auto &item = menu[(n + line) % menu.size()];
                const qint64 lineId = db.insert(u"INSERT INTO order_items (order_id, menu_item_id, menu_item_name, quantity, price,"
                                                " line_subtotal, round, line_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
                                                {order, item.first, item.second, 1 + line, 140.0, 140.0 * (1 + line), 1,
                                                 u"%1-%2"_s.arg(n).arg(line)});
                db.exec(u"UPDATE order_items SET source_order_item_id = id WHERE id = ?"_s, {lineId});
                if (line == 0)
                    db.exec(u"INSERT INTO order_item_addons (order_item_id, addon_item_id, name, price, quantity_per_unit)"
                            " VALUES (?, ?, ?, ?, ?)"_s,
                            {lineId, menu.first().first, u"Extra cheese"_s, 30.0, 1});
            }
        }
    });
}

// The bare side: the same orders and their lines in two queries, written as
// one JSON document.
QByteArray bareList(const QString &where, const QVariantList &values, const QString &order)
{
    QSqlDatabase db = QSqlDatabase::database(BareConnection, false);
    QSqlQuery orders(db);
    orders.setForwardOnly(true);
    if (!orders.prepare(u"SELECT id, table_number, status, payment_status, order_type, guest_name, guest_phone, subtotal,"
                        " tax_amount, total_price, created_at, updated_at FROM orders WHERE "_s
                        + where + u" ORDER BY "_s + order))
        die(orders.lastError().text());
    for (int i = 0; i < values.size(); ++i)
        orders.bindValue(i, values[i]);
    if (!orders.exec())
        die(orders.lastError().text());
    QList<QJsonObject> rows;
    QHash<qint64, qsizetype> indexOf;
    while (orders.next()) {
        indexOf.insert(orders.value(0).toLongLong(), rows.size());
        rows.append(QJsonObject{{u"id"_s, orders.value(0).toLongLong()}, {u"table_number"_s, orders.value(1).toString()},
                                {u"status"_s, orders.value(2).toString()}, {u"payment_status"_s, orders.value(3).toString()},
                                {u"order_type"_s, orders.value(4).toString()}, {u"guest_name"_s, orders.value(5).toString()},
                                {u"guest_phone"_s, orders.value(6).toString()}, {u"subtotal"_s, orders.value(7).toDouble()},
                                {u"tax_amount"_s, orders.value(8).toDouble()}, {u"total_price"_s, orders.value(9).toDouble()},
                                {u"created_at"_s, orders.value(10).toString()}, {u"updated_at"_s, orders.value(11).toString()}});
    }
    QSqlQuery lines(db);
    lines.setForwardOnly(true);
    if (!lines.prepare(u"SELECT i.id, i.order_id, i.menu_item_id, i.menu_item_name, i.quantity, i.price, i.line_subtotal,"
                       " i.round, i.line_id FROM order_items i JOIN orders o ON o.id = i.order_id WHERE "_s
                       + QString(where).replace(u"tenant_id"_s, u"o.tenant_id"_s).replace(u"branch_id"_s, u"o.branch_id"_s)
                             .replace(u"status"_s, u"o.status"_s)
                       + u" ORDER BY i.id"_s))
        die(lines.lastError().text());
    for (int i = 0; i < values.size(); ++i)
        lines.bindValue(i, values[i]);
    if (!lines.exec())
        die(lines.lastError().text());
    QHash<qint64, QJsonArray> linesOf;
    while (lines.next()) {
        linesOf[lines.value(1).toLongLong()].append(
            QJsonObject{{u"id"_s, lines.value(0).toLongLong()}, {u"order_id"_s, lines.value(1).toLongLong()},
                        {u"menu_item_id"_s, lines.value(2).toLongLong()}, {u"menu_item_name"_s, lines.value(3).toString()},
                        {u"quantity"_s, lines.value(4).toInt()}, {u"price"_s, lines.value(5).toDouble()},
                        {u"line_subtotal"_s, lines.value(6).toDouble()}, {u"round"_s, lines.value(7).toInt()},
                        {u"line_id"_s, lines.value(8).toString()}});
    }
    QJsonArray list;
    for (QJsonObject &row : rows) {
        row.insert(u"items"_s, linesOf.value(row.value(u"id"_s).toInteger()));
        list.append(row);
    }
    return QJsonDocument(QJsonObject{{u"success"_s, true}, {u"data"_s, list}}).toJson(QJsonDocument::Compact);
}

struct Row
{
    const char *label;
    Stats ours;
    Stats bare;
    qsizetype bytes = 0;
};

Row measure(const char *label, int runs, const std::function<QByteArray()> &oursWork, const std::function<QByteArray()> &bareWork)
{
    qsizetype bytes = 0;
    const SideTimes times = alternateSides(2, runs, [&] { bytes = oursWork().size(); }, [&] { bareWork(); });
    return {label, statsOf(times.ours, 1e6), statsOf(times.bare, 1e6), bytes};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setProgramName("bench_server_lists");
    dropDebugLines();
    const int runs = countArgument(argc, argv, 10);
    WorkFolder folder("server_lists", dirArgument(argc, argv));
    QTimer heartbeat;
    heartbeat.start(100);

    const QString databasePath = folder.filePath(u"stand_in.db"_s);
    SeededStandIn standIn = seedStandIn(databasePath, Password);
    BackendServer &server = *standIn.server;
    const SeedResult &seed = standIn.seed;
    if (!server.start())
        die(server.lastError());
    const qint64 branch = seed.branchIds.value(0);
    Database &db = server.database();
    QList<QPair<qint64, QString>> menu;
    {
        QSqlQuery items = db.exec(u"SELECT id, name FROM menu_items WHERE tenant_id = ? AND branch_id = ? ORDER BY id"_s,
                                  {seed.tenantId, branch});
        while (items.next())
            menu.append({items.value(0).toLongLong(), items.value(1).toString()});
    }
    if (menu.isEmpty())
        die(u"the stand-in has no menu"_s);

    StandInClient client(server.baseUrl());
    client.signIn(demo::AdminEmail, Password);
    client.setBranch(branch);

    openBareSqlite(databasePath, BareConnection);
    const QString scope = u"tenant_id = ? AND branch_id = ?"_s;
    const QString active = u"tenant_id = ? AND branch_id = ? AND status IN ('Pending', 'Preparing')"_s;
    const QVariantList scopeValues{seed.tenantId, branch};

    addOrders(db, seed.tenantId, branch, menu, 1000, u"Pending"_s, 0);
    const Row all1k = measure("all orders, 1,000", runs, [&] { return client.get(u"orders"_s, u"per_page=-1"_s); },
                              [&] { return bareList(scope, scopeValues, u"created_at DESC, id DESC"_s); });
    const Row active1k = measure("active orders, 1,000 open", runs, [&] { return client.get(u"kds/active-orders"_s); },
                                 [&] { return bareList(active, scopeValues, u"created_at ASC, id ASC"_s); });

    addOrders(db, seed.tenantId, branch, menu, 9000, u"Completed"_s, 1000);
    const int bigRuns = std::max(3, runs / 2);
    const Row all10k = measure("all orders, 10,000", bigRuns, [&] { return client.get(u"orders"_s, u"per_page=-1"_s); },
                               [&] { return bareList(scope, scopeValues, u"created_at DESC, id DESC"_s); });
    const Row active10k = measure("active orders, 1,000 of 10,000", runs, [&] { return client.get(u"kds/active-orders"_s); },
                                  [&] { return bareList(active, scopeValues, u"created_at ASC, id ASC"_s); });

    addOrders(db, seed.tenantId, branch, menu, 40000, u"Completed"_s, 10000);
    const int largestRuns = std::max(3, runs / 3);
    const Row all50k = measure("all orders, 50,000", largestRuns, [&] { return client.get(u"orders"_s, u"per_page=-1"_s); },
                               [&] { return bareList(scope, scopeValues, u"created_at DESC, id DESC"_s); });

    std::printf("bench_server_lists: %d runs (%d at 10,000, %d at 50,000), folder %s\n", runs, bigRuns, largestRuns,
                qPrintable(folder.path()));
    printComparisonHeader("ms");
    bool within = true;
    for (const Row *row : {&all1k, &active1k, &all10k, &active10k, &all50k}) {
        within = printComparison(row->label, row->ours, row->bare, 3.0) && within;
        std::printf("%-30s reply %.1f KiB\n", "", double(row->bytes) / 1024.0);
    }
    for (const Row *row : {&all10k, &all50k}) {
        const double growth = row->ours.median / all1k.ours.median;
        const double bareGrowth = row->bare.median / all1k.bare.median;
        std::printf("all orders 1,000 -> %s: ours %.1fx, bare %.1fx, %.2f of bare's (aim: linear, at most 1.2)\n",
                    row->label + std::strlen("all orders, "), growth, bareGrowth, growth / bareGrowth);
    }
    std::printf("%s\n", within ? "every list within 3x of the bare query and write" : "SOME LIST ABOVE 3x");

    closeBareSqlite(BareConnection);
    return 0;
}
