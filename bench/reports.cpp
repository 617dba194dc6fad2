// Cost of the five date-range reports end to end, beside the SQL aggregate of
// the same figures.
//
//   bench_reports [runs] [--dir PATH]     (default 10 runs)
//
// The stand-in keeps its database in a file of the working folder, filled with
// 100,000 orders over 360 days (two lines and one payment each, four staff,
// three order types, three payment methods). Ours: the reports service of a
// signed-in admin asks each report for the last 90 days over loopback HTTP and
// decodes its records (the stored copies are written too, as in the app). Bare:
// on its own connection to the same file, the GROUP BY queries that give the
// same figures, read into plain structs. Sides alternate after a warm-up;
// median and 99th percentile of each, the ratio, aim at most 3x.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include "core/network/connectivity.h"
#include "core/platform/preferences_store.h"
#include "features/analytics/providers/reports_service.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/auth_service.h"
#include "features/auth/providers/session_controller.h"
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

const QString ReportsPassword = u"bench-reports-password-not-secret"_s;
const QString ReportsBare = u"bench_reports_bare"_s;
constexpr int ReportsOrders = 100000;
constexpr int ReportsDays = 360;

void fillReportHistory(Database &db, qint64 tenant, qint64 branch, const QList<qint64> &menu, const QList<qint64> &staff, const QDateTime &now)
{
    const QStringList types{u"Dine-in"_s, u"Takeaway"_s, u"Delivery"_s};
    const QStringList methods{u"Cash"_s, u"Card"_s, u"UPI"_s};
    // Whole seconds between orders: 360 * 86400 / 100000 = 311. The last order then lies 99,999 *
    // 311 seconds back, just under 360 days.
    const qint64 spacing = qint64(ReportsDays) * 86400 / ReportsOrders;
    // One transaction around all 400,000 inserts (an order, two lines and a payment each);
    // committing row by row would make the fill take far longer.
    db.transaction([&] {
        for (int n = 0; n < ReportsOrders; ++n) {
            // UTC text of fixed width sorts in time order, which lets the range conditions compare
            // created_at as plain strings. The bounds in main are written in the same format for
            // that reason.
            const QString at = now.addSecs(-qint64(n) * spacing).toUTC().toString(Qt::ISODateWithMs);
            // Cycles through 17 totals from 100 to 500, so that sums and rankings do not collapse
            // into one value.
            const double total = 100.0 + (n % 17) * 25.0;
            const qint64 order = db.insert(
                u"INSERT INTO orders (tenant_id, branch_id, client_order_uuid, status, payment_status, order_type, subtotal,"
                " tax_amount, total_price, created_by, created_at, updated_at) VALUES (?, ?, ?, 'Completed', 'Paid', ?, ?, 0, ?, ?, ?, ?)"_s,
                {tenant, branch, u"bench-report-%1"_s.arg(n), types.at(n % 3), total, total, staff.at(n % staff.size()), at, at});
            // The lines have quantities 1 and 2 at a third of the total each, so their subtotals
            // add up to the order: for a total of 300, 100 + 200. The step of 7 usually gives the
            // second line another menu item.
            for (int line = 0; line < 2; ++line) {
                db.insert(u"INSERT INTO order_items (order_id, menu_item_id, menu_item_name, quantity, price, line_subtotal, round, line_id)"
                          " VALUES (?, ?, 'Item', ?, ?, ?, 1, ?)"_s,
                          {order, menu.at((n + line * 7) % menu.size()), 1 + line, total / 3.0, total / 3.0 * (1 + line),
                           u"%1-%2"_s.arg(n).arg(line)});
            }
            // Type and method both follow n % 3, so each order type is always paid the same way:
            // Dine-in in cash, Takeaway by card, Delivery by UPI.
            db.insert(u"INSERT INTO payments (order_id, payment_method, amount, created_at) VALUES (?, ?, ?, ?)"_s,
                      {order, methods.at(n % 3), total, at});
        }
    });
}

// The common shape of every bare query's result: a group's key, a count and an amount, in that
// column order. Queries without an amount select 0 in third place.
struct BareRow
{
    QString key;
    qint64 count = 0;
    double amount = 0.0;
};

//! The bare side of one report: its GROUP BY queries over the range, read
//! into rows.
qsizetype bareReport(const QStringList &queries, const QVariantList &scope)
{
    // `false` asks for the connection without opening it, so openBareSqlite must have run first.
    QSqlDatabase db = QSqlDatabase::database(ReportsBare, false);
    qsizetype rows = 0;
    for (const QString &sql : queries) {
        QSqlQuery query(db);
        // Set before the query runs: with forward-only reading Qt need not keep rows it has
        // already passed, which keeps the bare side lean.
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            die(query.lastError().text());
        // Every query gets the whole scope by position, so each must hold exactly four
        // placeholders in the order tenant, branch, from, to.
        for (int i = 0; i < scope.size(); ++i)
            query.bindValue(i, scope.at(i));
        if (!query.exec())
            die(query.lastError().text());
        // Filling structs belongs to the timed work, as the service also has to turn its reply
        // into records.
        std::vector<BareRow> out;
        while (query.next())
            out.push_back({query.value(0).toString(), query.value(1).toLongLong(), query.value(2).toDouble()});
        rows += qsizetype(out.size());
    }
    return rows;
}

struct ReportsRow
{
    const char *label;
    Stats ours;
    Stats bare;
};

// Times both sides in the same rounds, so that drift of the machine touches them alike. The works
// are called only before this returns, so callers may capture their locals by reference.
ReportsRow measureReport(const char *label, int runs, const std::function<void()> &ours, const std::function<void()> &bare)
{
    constexpr int warmup = 2;
    std::vector<qint64> oursTimes;
    std::vector<qint64> bareTimes;
    // Rounds -2 and -1 are the warm-up and are thrown away below. Since -1 % 2 is -1 in C++, not
    // 0, the warm-up already runs each order once.
    for (int i = -warmup; i < runs; ++i) {
        // Which side goes first alternates, so neither always meets a warm cache.
        qint64 o = 0;
        qint64 b = 0;
        if (i % 2 == 0) {
            o = timed(ours);
            b = timed(bare);
        } else {
            b = timed(bare);
            o = timed(ours);
        }
        // Called between rounds, outside both timings, so what it takes is charged to neither
        // side.
        settle();
        if (i < 0)
            continue;
        oursTimes.push_back(o);
        bareTimes.push_back(b);
    }
    // Times are in nanoseconds; dividing by 1e6 gives the milliseconds the table is headed with.
    return {label, statsOf(oursTimes, 1e6), statsOf(bareTimes, 1e6)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setProgramName("bench_reports");
    dropDebugLines();
    const int runs = countArgument(argc, argv, 10);
    WorkFolder folder("reports", dirArgument(argc, argv));
    QTimer heartbeat;
    // Nothing is connected to this timer; its timeouts only wake the thread's event loop every 100
    // ms while one is running.
    heartbeat.start(100);

    const QString databasePath = folder.filePath(u"stand_in.db"_s);
    SeededStandIn standIn = seedStandIn(databasePath, ReportsPassword);
    BackendServer &server = *standIn.server;
    const SeedResult &seed = standIn.seed;
    const qint64 branch = seed.branchIds.value(0);
    Database &db = server.database();
    QList<qint64> menu;
    QList<qint64> staff;
    {
        // The inner block ends both read queries before the bulk insert starts on the same
        // database. Sorting by id gives the fill the same sequence each time.
        QSqlQuery items = db.exec(u"SELECT id FROM menu_items WHERE tenant_id = ? AND branch_id = ? ORDER BY id"_s, {seed.tenantId, branch});
        while (items.next())
            menu.append(items.value(0).toLongLong());
        QSqlQuery users = db.exec(u"SELECT id FROM users WHERE tenant_id = ? ORDER BY id"_s, {seed.tenantId});
        while (users.next())
            staff.append(users.value(0).toLongLong());
    }
    // The fill indexes both lists modulo their size, so an empty one would divide by zero.
    if (menu.isEmpty() || staff.isEmpty())
        die(u"the stand-in has no menu or staff"_s);
    // Read once and shared by the fill, the range and the UTC offset, so a run that crosses
    // midnight still reports on the days it filled.
    const QDateTime now = QDateTime::currentDateTime();
    fillReportHistory(db, seed.tenantId, branch, menu, staff.mid(0, 4), now);
    if (!server.start())
        die(server.lastError());

    ProviderContainer container;
    QUrl api = server.baseUrl();
    api.setPath(u"/api"_s);
    overrideTerminalServices(container, api, folder.filePath(u"terminal"_s), std::make_shared<InMemoryPreferencesStore>(),
                             std::make_shared<ManualConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi}));
    // Signs in through the app's own auth service over HTTP; the user is then published to the
    // container before the reports service is read from it.
    const AuthResponse session = finish(container.read(authServiceProvider)->login(demo::AdminEmail, ReportsPassword));
    SessionController::publishSignedInUser(container, session.user);
    settle();

    const QDate end = now.date();
    // Both ends count, hence 89 and not 90: a range ending 2025-03-31 starts on 2025-01-01, which
    // is 90 days.
    const QDate start = end.addDays(-89);
    const QString startText = start.toString(u"yyyy-MM-dd"_s);
    const QString endText = end.toString(u"yyyy-MM-dd"_s);
    // The service sends this machine's offset, so the stand-in counts its local days;
    // the bare side takes the same days and hours.
    const QVariantList scope{seed.tenantId, branch, QDateTime(start, QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs),
                             QDateTime(end.addDays(1), QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs)};
    const int offsetSeconds = now.offsetFromUtc();
    // A quoted SQLite time modifier that moves UTC to local time: an offset of 19800 seconds gives
    // '+330 minutes', one of -18000 gives '-300 minutes'.
    const QString shift = u"'%1%2 minutes'"_s.arg(offsetSeconds < 0 ? u"-"_s : u"+"_s).arg(std::abs(offsetSeconds) / 60);
    // Shared by all bare queries, so each must name the orders table `o`. Its four placeholders
    // follow the order of `scope`, and the leading space lets it be appended right after WHERE.
    const QString where = u" o.tenant_id = ? AND o.branch_id = ? AND o.created_at >= ? AND o.created_at < ? AND LOWER(o.status) <> 'cancelled'"_s;
    auto service = container.read(reportsServiceProvider);
    openBareSqlite(databasePath, ReportsBare);

    std::vector<ReportsRow> rows;
    rows.push_back(measureReport(
        "summary", runs, [&] { finish(service->getSummary(startText, endText)); },
        [&] {
            // Three queries make up the summary: the totals, the orders per type and the ten items
            // sold most. ORDER BY 2 sorts by the second column, the count.
            bareReport({u"SELECT 'all', COUNT(*), SUM(o.total_price) FROM orders o WHERE"_s + where,
                        u"SELECT o.order_type, COUNT(*), 0 FROM orders o WHERE"_s + where + u" GROUP BY o.order_type ORDER BY 2 DESC"_s,
                        u"SELECT i.menu_item_id, SUM(i.quantity), 0 FROM order_items i JOIN orders o ON o.id = i.order_id WHERE"_s + where
                            + u" GROUP BY i.menu_item_id ORDER BY 2 DESC LIMIT 10"_s},
                       scope);
        }));
    rows.push_back(measureReport(
        "category performance", runs, [&] { finish(service->getCategoryPerformance(startText, endText)); },
        [&] {
            // The left joins keep lines whose menu item or category no longer exists; they fall
            // into one group with an empty name.
            bareReport({u"SELECT c.name, SUM(i.quantity), SUM(i.line_subtotal) FROM order_items i JOIN orders o ON o.id = i.order_id"
                        " LEFT JOIN menu_items m ON m.id = i.menu_item_id LEFT JOIN categories c ON c.id = m.category_id WHERE"_s
                            + where + u" GROUP BY c.id ORDER BY 3 DESC"_s},
                       scope);
        }));
    rows.push_back(measureReport(
        "staff performance", runs, [&] { finish(service->getStaffPerformance(startText, endText)); },
        [&] {
            // Grouped by the user's id and not the name, so two people of the same name stay
            // apart.
            bareReport({u"SELECT u.name, COUNT(*), SUM(o.total_price) FROM orders o LEFT JOIN users u ON u.id = o.created_by WHERE"_s
                            + where + u" GROUP BY o.created_by ORDER BY 3 DESC"_s},
                       scope);
        }));
    rows.push_back(measureReport(
        "payment methods", runs, [&] { finish(service->getPaymentMethods(startText, endText)); },
        [&] {
            // The range applies to the order's time, not the payment's, because `where` only looks
            // at `o`.
            bareReport({u"SELECT p.payment_method, COUNT(*), SUM(p.amount) FROM payments p JOIN orders o ON o.id = p.order_id WHERE"_s
                            + where + u" GROUP BY p.payment_method ORDER BY 3 DESC"_s},
                       scope);
        }));
    rows.push_back(measureReport(
        "peak hours", runs, [&] { finish(service->getPeakHours(startText, endText)); },
        [&] {
            // The key is weekday and hour in local time, Sunday being 0: 2025-01-03T20:00Z at +330
            // minutes is Saturday 01:30, so '6-01'. That makes at most 7 * 24 = 168 groups.
            bareReport({u"SELECT strftime('%w', o.created_at, "_s + shift + u") || '-' || strftime('%H', o.created_at, "_s + shift
                            + u"), COUNT(*), SUM(o.total_price) FROM orders o WHERE"_s + where + u" GROUP BY 1"_s},
                       scope);
        }));

    std::printf("bench_reports: %d runs, %d orders over %d days, range %s to %s, folder %s\n", runs, ReportsOrders, ReportsDays,
                qPrintable(startText), qPrintable(endText), qPrintable(folder.path()));
    printComparisonHeader("ms");
    bool within = true;
    // printComparison stands left of &&, so every row is printed even after an earlier one missed
    // the aim.
    for (const ReportsRow &row : rows)
        within = printComparison(row.label, row.ours, row.bare, 3.0) && within;
    std::printf("%s\n", within ? "every report within 3x of its SQL aggregate" : "SOME REPORT ABOVE 3x");
    closeBareSqlite(ReportsBare);
    // The exit code is 0 whatever the ratios; a missed aim shows only in the printed text.
    return 0;
}
