// The demo sales history of the stand-in: one seed always gives the same
// orders, and they look like a restaurant's trade (lunch and dinner peaks,
// busier weekends, every order type and payment method, several waiters, a
// few cancellations, lines across the categories), ending at the present.

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QUrlQuery>
#include <QTest>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/seed/sales_history_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/database.h"
#include "server/util/json_values.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

namespace {

// Seeds a sales history into a seeded server and checks it by reading the database back. The first
// test reduces the stored orders to text and compares runs with equal and with different seeds;
// the second counts orders by kind, hour and day in SQL and then asks the analytics routes over
// HTTP. Both tie the history to one fixed instant, so the dates, weekday counts and hours written
// into the checks hold whenever the tests run. Moving that instant means working them out again.
const QDateTime HistoryNow(QDate(2025, 3, 10), QTime(15, 30), Qt::UTC); // a Monday afternoon

//! Every order of the history as text, in id order.
QStringList historyRows(const Database &db)
{
    QStringList rows;
    // The eight columns must match the loop bound below, or a new column would go uncompared. The
    // subquery folds an order's lines into one text, so a changed item or quantity shows up as a
    // changed row.
    QSqlQuery query = db.exec(QStringLiteral("SELECT branch_id, status, order_type, total_price, payment_method, created_by, created_at,"
                                             " (SELECT group_concat(menu_item_name || 'x' || quantity) FROM order_items WHERE order_id = o.id)"
                                             " FROM orders o WHERE client_order_uuid LIKE 'sales-history-%' ORDER BY id"));
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < 8; ++i)
            fields << query.value(i).toString();
        rows << fields.join(QLatin1Char(' '));
    }
    return rows;
}

// The query must give a key and a count, with one row per key: a repeated key would overwrite the
// earlier count instead of adding to it.
QHash<QString, int> countBy(const Database &db, const QString &sql)
{
    QHash<QString, int> counts;
    QSqlQuery query = db.exec(sql);
    while (query.next())
        counts.insert(query.value(0).toString(), query.value(1).toInt());
    return counts;
}

} // namespace

class TestServerSalesHistory : public SeededServerTest
{
    Q_OBJECT

private Q_SLOTS:
    void sameSeedSameHistory()
    {
        QStringList first;
        for (int run = 0; run < 2; ++run) {
            QVERIFY(startSeeded());
            const SalesHistorySeed made = seedSalesHistory(*m_server, m_seed, {.days = 10, .ordersPerDay = 20, .now = HistoryNow, .zone = QTimeZone::utc()});
            const QStringList rows = historyRows(m_server->database());
            // The seeder's own tally for the two branches has to match the rows stored, so an
            // order counted but not written shows up here.
            QCOMPARE(rows.size(), made.ordersByBranch.value(m_seed.branchIds.at(0)) + made.ordersByBranch.value(m_seed.branchIds.at(1)));
            if (run == 0)
                first = rows;
            else
                QCOMPARE(rows, first);
            stopSeeded();
        }
        // Two empty histories would also compare equal, so the first run must have produced rows.
        QVERIFY(!first.isEmpty());
        QVERIFY(startSeeded());
        seedSalesHistory(*m_server, m_seed, {.days = 10, .ordersPerDay = 20, .now = HistoryNow, .seed = 7, .zone = QTimeZone::utc()});
        QVERIFY(historyRows(m_server->database()) != first);
        stopSeeded();
    }

    void looksLikeATradingRestaurant()
    {
        BackendServerOptions options = quickOptions();
        // The server shares the history's present, so today in the dashboard checks is 2025-03-10
        // and not the day the test runs.
        options.clock = [] { return HistoryNow; };
        QVERIFY(startSeeded(options));
        const SalesHistorySeed made = seedSalesHistory(*m_server, m_seed, {.days = 28, .ordersPerDay = 30, .now = HistoryNow, .zone = QTimeZone::utc()});
        const Database &db = m_server->database();
        // Starts and ends with a blank because a SELECT list goes in front and further AND
        // conditions behind. The payments subquery below needs the alias o.
        const QString history = QStringLiteral(" FROM orders o WHERE client_order_uuid LIKE 'sales-history-%' ");

        // Every branch trades, the first more than the second.
        const qint64 main = m_seed.branchIds.at(0);
        const qint64 riverside = m_seed.branchIds.at(1);
        QVERIFY(made.ordersByBranch.value(riverside) > 0);
        QVERIFY(made.ordersByBranch.value(main) > made.ordersByBranch.value(riverside));

        // A few cancellations, nothing unpaid otherwise.
        const int all = db.scalar(QStringLiteral("SELECT COUNT(*)") + history).toInt();
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*)") + history + QStringLiteral("AND status = 'Cancelled'")).toInt(), made.cancelled);
        // This is an integer division: with 905 orders the limit is 90, so at most 89 may be
        // cancelled.
        QVERIFY(made.cancelled > 0 && made.cancelled < all / 10);
        // SUM over no payments is NULL, which never equals the total, so an unpaid order drops out
        // of the count and the comparison fails.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*)") + history
                           + QStringLiteral("AND status = 'Completed' AND (SELECT SUM(amount) FROM payments WHERE order_id = o.id) = total_price"))
                     .toInt(),
                 all - made.cancelled);

        // Each order type, payment method and category, several waiters.
        QCOMPARE(countBy(db, QStringLiteral("SELECT order_type, COUNT(*)") + history + QStringLiteral("GROUP BY order_type")).size(), 3);
        QCOMPARE(countBy(db, QStringLiteral("SELECT payment_method, COUNT(*)") + history + QStringLiteral("AND payment_method IS NOT NULL GROUP BY 1")).keys().size(), 3);
        QVERIFY(db.scalar(QStringLiteral("SELECT COUNT(DISTINCT created_by)") + history).toInt() >= 5);
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(DISTINCT m.category_id) FROM order_items i JOIN orders o ON o.id = i.order_id"
                                          " JOIN menu_items m ON m.id = i.menu_item_id WHERE o.client_order_uuid LIKE 'sales-history-%'"
                                          " AND o.branch_id = ?"), {main}).toInt(), 4);

        // Lunch and dinner are the busiest hours; weekends busier than weekdays.
        const QHash<QString, int> byHour = countBy(db, QStringLiteral("SELECT CAST(substr(created_at, 12, 2) AS INTEGER), COUNT(*)") + history + QStringLiteral("GROUP BY 1"));
        QVERIFY(byHour.value(QStringLiteral("13")) > 2 * byHour.value(QStringLiteral("16")));
        // The cast in the query turns the text 09 into the number 9, hence a key without the
        // leading zero.
        QVERIFY(byHour.value(QStringLiteral("20")) > 2 * byHour.value(QStringLiteral("9")));
        // The IN test yields 1 for Sunday (0) and Saturday (6) and 0 otherwise. Today is left out
        // because its trade stops at 15:30. Daily averages are compared: 288 weekend orders over 8
        // days give 36 and 475 over 19 weekdays give 25, so 36 would have to exceed 30.
        const QHash<QString, int> byWeekday = countBy(db, QStringLiteral("SELECT strftime('%w', created_at) IN ('0', '6'), COUNT(*)") + history
                                                              + QStringLiteral("AND substr(created_at, 1, 10) < '2025-03-10' GROUP BY 1"));
        // 8 weekend days and 19 weekdays before today.
        QVERIFY(byWeekday.value(QStringLiteral("1")) / 8.0 > 1.2 * byWeekday.value(QStringLiteral("0")) / 19.0);

        // Nothing after the present; today has trade up to it.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*)") + history + QStringLiteral("AND created_at > ?"), {isoUtc(HistoryNow)}).toInt(), 0);
        // Compared as text: the bare date is a prefix of that day's timestamps and so sorts before
        // them.
        QVERIFY(db.scalar(QStringLiteral("SELECT COUNT(*)") + history + QStringLiteral("AND created_at >= '2025-03-10'")).toInt() > 0);
        // The 28 days include today: 18 in February, from the 11th, and 10 in March.
        QCOMPARE(db.scalar(QStringLiteral("SELECT MIN(substr(created_at, 1, 10))") + history).toString(), QStringLiteral("2025-02-11"));

        // The dashboard reads the history: a week of trend, today's figures.
        const Headers manager = signIn(demo::ManagerEmail);
        QUrlQuery utcQuery;
        utcQuery.addQueryItem(QStringLiteral("timezone_offset_minutes"), QStringLiteral("0"));
        const HttpResult trend = m_client->send("GET", QStringLiteral("/api/analytics/sales-trend"), {}, manager, std::chrono::milliseconds(5000), utcQuery);
        QCOMPARE(trend.status, 200);
        const QJsonArray days = trend.json.value("data").toArray();
        QCOMPARE(days.size(), 7);
        for (const QJsonValue &day : days)
            QVERIFY(day.toObject().value("total").toDouble() > 0);
        const HttpResult today = m_client->send("GET", QStringLiteral("/api/analytics/summary"), {}, manager, std::chrono::milliseconds(5000), utcQuery);
        QVERIFY(today.json.value("data").toObject().value("orders_today").toInt() > 0);
        stopSeeded();
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestServerSalesHistory)
#include "tst_server_sales_history.moc"
