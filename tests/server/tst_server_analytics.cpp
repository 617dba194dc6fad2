// The dashboard and the reports of the backend stand-in, over real HTTP: orders are
// placed through the API at chosen times, then every figure is checked against sums
// worked out by hand, under several timezone offsets and date ranges, with the refusals.

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <tuple>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/branch_repository.h"
#include "server/store/database.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

namespace {

// Runs a seeded backend with a clock the test controls and compares the figures it answers over
// HTTP with sums worked out in advance. initTestCase places eight main-branch orders and one at
// Riverside, pays six, cancels one, then leaves the clock at noon UTC on 10 March 2025; the tests
// that follow depend on exactly that trade and that instant. Data-driven tests pair a _data table
// with a method that sends the request, flattens the JSON rows into one string through describe
// and compares it with the expected column. The shared state is the server, the sign-in headers by
// role and m_now, which the server reads as its present time.
QDateTime utc(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2025, month, day), QTime(hour, minute), Qt::UTC);
}

//! "a b|c d": chosen keys of each row (a dotted key walks into maps), joined; shows a
//! whole list in one comparison. Money keys are written with two decimals.
QString describe(const QJsonArray &rows, const QStringList &keys)
{
    // Matched against the whole key as the caller wrote it, so a dotted path ending in "total"
    // would not get two decimals. Fixed decimals keep the expected strings uniform: 231 is written
    // as 231.00.
    static const QStringList money{"total", "revenue", "value", "avg_order_value", "total_amount", "amount_share"};
    QStringList parts;
    for (const QJsonValue &row : rows) {
        QStringList fields;
        for (const QString &key : keys) {
            // Starts at the row and goes one map deeper per step. A missing key ends as an
            // undefined value and gives an empty field, so the joined text differs from the
            // expected one and the comparison fails instead of passing unnoticed.
            QJsonValue value = row;
            for (const QString &step : key.split(QLatin1Char('.')))
                value = value.toObject().value(step);
            fields << (money.contains(key) ? QString::number(value.toDouble(), 'f', 2) : value.toVariant().toString());
        }
        parts << fields.join(QLatin1Char(' '));
    }
    // An empty list gives an empty string, which is what the rows with no trade expect.
    return parts.join(QLatin1Char('|'));
}

//! Every integer the API sends is a JSON integer, never 5.0 or "5".
bool isInteger(const QJsonValue &value)
{
    // A missing key or a string fails isDouble, and a number such as 5.5 fails the floor
    // comparison.
    return value.isDouble() && value.toDouble() == std::floor(value.toDouble());
}
} // namespace

// m_server, m_client and m_seed are inherited from the base class. The figures expected below are
// tied to one another through the orders of initTestCase, so changing one order's time, items,
// payment or author shifts expectations in several tests at once.
class TestServerAnalytics : public SeededServerTest
{
    Q_OBJECT

private:
    // Filled by initTestCase. Looking up a role that was never signed in, such as "nobody", gives
    // empty headers, which is how the refusal rows send a request without a token.
    QHash<QString, Headers> m_as; // by role: "waiter", "manager", "admin", "kitchen"
    // The server's clock reads this member, so an assignment here moves the server's time for the
    // next request. Signing in happens at this initial value; the orders are then placed at
    // earlier or equal days.
    QDateTime m_now = utc(3, 10, 12);  // Monday 2025-03-10, 12:00 UTC
    qint64 m_foreignBranch = 0;        // a branch of a second tenant
    // Raised before each use, so the orders of placeAt carry analytics-1, analytics-2 and so on;
    // the Riverside order has its own fixed id.
    int m_uuidCounter = 0;

    Database &db() { return m_server->database(); }
    qint64 mainBranch() const { return m_seed.branchIds.at(0); }
    qint64 riverside() const { return m_seed.branchIds.at(1); }

    // Menu items belong to a branch, so the name alone might match a row of another branch. The id
    // found here is only fit for orders placed in the main branch.
    qint64 item(const QString &name)
    {
        return db().scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = ? AND branch_id = ?"), {name, mainBranch()})
            .toLongLong();
    }
    qint64 table(const QString &number)
    {
        return db().scalar(QStringLiteral("SELECT id FROM restaurant_tables WHERE table_number = ? AND branch_id = ?"),
                           {number, mainBranch()}).toLongLong();
    }
    qint64 userId(const QString &email)
    {
        return db().scalar(QStringLiteral("SELECT id FROM users WHERE email = ?"), {email}).toLongLong();
    }

    //! Places an order at the given instant; answers it after checking its total.
    QJsonObject placeAt(const QDateTime &when, const QString &role, const QString &tableNumber,
                        const QList<QPair<QString, int>> &lines, double expectedTotal)
    {
        // Must come before the request, because the server dates the order by this clock. The
        // value stays after the call, so whoever calls next inherits this time unless they set
        // their own.
        m_now = when;
        QJsonArray items;
        for (const auto &[name, quantity] : lines)
            items.append(QJsonObject{{"id", item(name)}, {"quantity", quantity}});
        // An empty table number means a takeaway: the type changes, table_number is sent as JSON
        // null and table_id is left out altogether.
        QJsonObject body{{"client_order_uuid", QStringLiteral("analytics-%1").arg(++m_uuidCounter)},
                         {"order_type", tableNumber.isEmpty() ? "Takeaway" : "Dine-in"},
                         {"table_number", tableNumber.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(tableNumber)},
                         {"items", items}};
        if (!tableNumber.isEmpty())
            body.insert("table_id", table(tableNumber));
        const HttpResult result = m_client->post(QStringLiteral("/api/orders"), body, m_as.value(role));
        const QJsonObject order = result.json.value("data").toObject().value("order").toObject();
        // Exact comparison of doubles holds here because the expected totals end in .0 or .5,
        // which binary floating point stores without rounding. A mismatch is logged with the
        // server's answer; the caller judges the returned order.
        if (result.status != 201 || order.value("total_price").toDouble() != expectedTotal)
            qWarning() << "placing at" << when << "answered" << result.status << result.body;
        // When the answer holds no order this is an empty object whose id reads as 0, which is
        // what initTestCase tests for.
        return order;
    }

    // The waiter takes the payment whoever placed the order. The manager's two orders are paid
    // this way too and still count as the manager's in the staff figures, so those follow the
    // author of the order and not the cashier.
    bool pay(const QJsonObject &order, const QString &method)
    {
        return m_client->post(QStringLiteral("/api/orders/%1/complete-payment").arg(order.value("id").toInteger()),
                              {{"payment_method", method}}, m_as.value("waiter")).status == 200;
    }

    // The extra headers are added after the role's own; the tests use them to choose a branch with
    // X-Branch-ID.
    HttpResult summary(const QString &role, const QUrlQuery &query = {}, Headers extra = {})
    {
        return m_client->get(QStringLiteral("/api/analytics/summary"), m_as.value(role) + extra, query);
    }

    // The kind is the last part of the path, such as "peak-hours". The dates and the optional
    // timezone offset travel in the body, unlike the analytics calls, which take the offset from
    // the query.
    HttpResult report(const QString &kind, const QJsonObject &body, const QString &role = QStringLiteral("manager"),
                      Headers extra = {})
    {
        return m_client->post(QStringLiteral("/api/reports/") + kind, body, m_as.value(role) + extra);
    }

    static QUrlQuery offsetQuery(const QString &minutes)
    {
        QUrlQuery query;
        // Null and empty differ on purpose: a null string leaves the parameter out, whereas an
        // empty one would be sent as an empty value.
        if (!minutes.isNull())
            query.addQueryItem(QStringLiteral("timezone_offset_minutes"), minutes);
        return query;
    }

private Q_SLOTS:
    // One server and one day's trade for the whole file: every test only reads.
    void initTestCase()
    {
        BackendServerOptions options = quickOptions();
        // Captures this and reads m_now at each call, so moving the member is enough to change the
        // server's time without a restart. The server must therefore not outlive this object.
        options.clock = [this] { return m_now; };
        // The restaurant's own days, which the trend counts when no offset is sent.
        options.timeZone = QTimeZone::utc();
        QVERIFY(startSeeded(options));
        // The four sign-ins happen once and their headers are reused for the whole run. The keys
        // are the role names that the data tables refer to.
        m_as.insert("waiter", signIn(demo::WaiterEmail));
        m_as.insert("manager", signIn(demo::ManagerEmail));
        m_as.insert("admin", signIn(demo::AdminEmail));
        m_as.insert("kitchen", signIn(demo::KitchenEmail));

        // Taxes: CGST + SGST, 2.5 % each on the subtotal. Times are UTC; in India (UTC+5:30)
        // "c" already falls on Monday and "old" on Tuesday the 4th.
        const QJsonObject old = placeAt(utc(3, 3, 23), "waiter", {}, {{"Gulab Jamun", 1}}, 94.5);
        const QJsonObject week = placeAt(utc(3, 4, 10), "waiter", {}, {{"Masala Chai", 1}}, 63.0);
        // Worked total: 220 + 90 = 310, plus 5 % tax gives 325.50. Being late on Sunday in UTC,
        // this order is the one that moves between days in most of the timezone rows.
        const QJsonObject c = placeAt(utc(3, 9, 19), "waiter", {}, {{"Paneer Tikka", 1}, {"Gulab Jamun", 1}}, 325.5);
        // 03:00 UTC on Monday is 22:00 on Sunday at UTC-5, so this order drops out of the New York
        // row while it stays in the UTC and India ones.
        const QJsonObject g = placeAt(utc(3, 10, 3), "manager", {}, {{"Mango Lassi", 2}}, 231.0);
        // Worked total: 2 x 340 + 60 = 740, plus 5 % gives 777.
        const QJsonObject a = placeAt(utc(3, 10, 8), "waiter", "T1", {{"Butter Chicken", 2}, {"Masala Chai", 1}}, 777.0);
        // Twenty minutes after the previous order, so both share an hour: 777 + 189 = 966 from two
        // orders. That makes 08:00 UTC the single busiest hour, with no tie to settle.
        const QJsonObject h = placeAt(utc(3, 10, 8, 20), "waiter", {}, {{"Masala Chai", 3}}, 189.0);
        // Worked total: 340 + 2 x 90 = 520, plus 5 % gives 546. The quarter past nine keeps it out
        // of the 08:00 hour in UTC and, at 14:45, out of the 13:00 hour in India.
        const QJsonObject b = placeAt(utc(3, 10, 9, 15), "manager", "T2", {{"Butter Chicken", 1}, {"Gulab Jamun", 2}}, 546.0);
        // Large on purpose of contrast: 5 x 340 = 1700, plus 5 % gives 1785. If it were counted as
        // sold, butter chicken would lead the top items with 8 units and the day's sales would
        // more than double.
        const QJsonObject cancelled = placeAt(utc(3, 10, 10), "waiter", {}, {{"Butter Chicken", 5}}, 1785.0);
        // Riverside trade must never show up in the main branch's figures.
        m_now = utc(3, 10, 11);
        // Built by hand because placeAt looks items up in the main branch. The latte is ordered by
        // variation, so the ids of both the item and its "Regular" variation are read from
        // Riverside's own menu.
        QJsonObject elsewhere{{"client_order_uuid", "analytics-riverside"}, {"order_type", "Takeaway"},
                              {"items", QJsonArray{QJsonObject{
                                            {"id", db().scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = 'Latte'"
                                                                              " AND branch_id = ?"), {riverside()}).toLongLong()},
                                            {"quantity", 1},
                                            {"variation_id", db().scalar(QStringLiteral(
                                                "SELECT v.id FROM menu_item_variations v JOIN menu_items m ON m.id = v.menu_item_id"
                                                " WHERE m.name = 'Latte' AND m.branch_id = ? AND v.name = 'Regular'"), {riverside()})
                                                                 .toLongLong()}}}}};
        QCOMPARE(m_client->post(QStringLiteral("/api/orders"), elsewhere,
                                m_as.value("admin") + Headers{{"X-Branch-ID", QByteArray::number(riverside())}}).status, 201);

        // An order that was not created has id 0 here. Stopping at this point matters, because a
        // failed initTestCase makes Qt Test skip the test functions instead of letting each fail
        // on wrong sums.
        for (const QJsonObject &order : {old, week, c, g, a, h, b, cancelled})
            QVERIFY(order.value("id").toInteger() > 0);
        // The payments are all taken with the clock at 11:00 on 10 March, even for orders of
        // earlier days. The reports still count them under the order's day: Monday's UTC cash is
        // 546.00 alone, without the 63.00 and 325.50 handed over at the same moment.
        QVERIFY(pay(old, "Card"));
        QVERIFY(pay(week, "Cash"));
        QVERIFY(pay(c, "Cash"));
        QVERIFY(pay(g, "UPI"));
        QVERIFY(pay(a, "Card"));
        QVERIFY(pay(b, "Cash")); // h stays unpaid: it still counts as sold
        // Cancelled through the kitchen's own route and role after the order was placed, so it
        // exists in the database and feeds the cancellation figures while staying out of sales.
        QCOMPARE(m_client->send("PATCH", QStringLiteral("/api/kds/orders/%1/status").arg(cancelled.value("id").toInteger()),
                                QJsonDocument(QJsonObject{{"status", "Cancelled"}}).toJson(), m_as.value("kitchen")).status,
                 200);

        // The waiter may see the dashboard but not the reports.
        db().exec(QStringLiteral("INSERT INTO user_permissions (user_id, permission) VALUES (?, 'view_dashboard')"),
                  {userId(demo::WaiterEmail)});
        // A branch of another restaurant, which nobody here may read.
        const qint64 otherTenant = db().insert(QStringLiteral("INSERT INTO tenants (name, created_at) VALUES ('Elsewhere', ?)"),
                                               {QStringLiteral("2025-01-01T00:00:00Z")});
        BranchRecord foreign;
        foreign.tenantId = otherTenant;
        foreign.name = QStringLiteral("Elsewhere Central");
        foreign.slug = QStringLiteral("elsewhere-central");
        // The new id is kept for the refusal rows that name the branch "foreign".
        m_foreignBranch = BranchRepository(db()).create(foreign);

        // Stock: below and at its threshold are low, above is not; Riverside's is its own.
        for (const auto &[branch, name, stock] : {std::tuple{mainBranch(), "Paneer", 2.0}, std::tuple{mainBranch(), "Rice", 5.0},
                                                  std::tuple{mainBranch(), "Flour", 9.0}, std::tuple{riverside(), "Milk", 0.0}})
            db().insert(QStringLiteral("INSERT INTO ingredients (tenant_id, branch_id, name, stock_quantity, low_stock_threshold,"
                                       " created_at, updated_at) VALUES (?, ?, ?, ?, 5, ?, ?)"),
                        {m_seed.tenantId, branch, QString::fromUtf8(name), stock, QStringLiteral("2025-01-01T00:00:00Z"),
                         QStringLiteral("2025-01-01T00:00:00Z")});
        // Fixes "today" for the tests. Noon UTC on the 10th is 17:30 the same day in India, 07:00
        // in New York and already 02:00 on the 11th at UTC+14, which is what the dashboard rows
        // rely on.
        m_now = utc(3, 10, 12);
    }

    void cleanupTestCase()
    {
        // Both are released here and not left to the destructors. The server's clock reads m_now,
        // a member of this class, and members of a derived class are destroyed before those of its
        // base, so the server has to be gone first.
        m_client.reset();
        m_server.reset();
    }

    void dashboardSummaryFollowsTheCallersDay_data()
    {
        QTest::addColumn<QString>("offset"); // as the client sends it: minus its UTC offset
        QTest::addColumn<QString>("date");
        QTest::addColumn<double>("sales");
        QTest::addColumn<int>("orders");
        QTest::addColumn<double>("average");
        QTest::addColumn<int>("itemsSold");
        // Hour, number of orders and total of each hour that had sales, in the caller's local
        // time; quiet hours are left out, unlike in the heatmap of the peak-hours report.
        QTest::addColumn<QString>("hours");
        // The same three fields for the busiest hour, or empty when the server answers null.
        QTest::addColumn<QString>("peak");
        QTest::addColumn<QString>("types");
        QTest::addColumn<QString>("waiters");

        // Leaves the parameter out, while the next row sends 0; both must give the same figures.
        // The sum is 231 + 777 + 189 + 546 = 1743, over 4 orders 435.75, with 2 + 3 + 3 + 3 = 11
        // units.
        QTest::newRow("no offset is UTC") << QString() << "2025-03-10" << 1743.0 << 4 << 435.75 << 11
                                          << "3 1 231.00|8 2 966.00|9 1 546.00" << "8 2 966.00"
                                          << "Dine-in 2|Takeaway 2" << "Demo Waiter 2 966.00|Demo Manager 2 777.00";
        // The staff split follows who placed the orders: the waiter 777 + 189 = 966, the manager
        // 231 + 546 = 777.
        QTest::newRow("UTC") << "0" << "2025-03-10" << 1743.0 << 4 << 435.75 << 11
                             << "3 1 231.00|8 2 966.00|9 1 546.00" << "8 2 966.00"
                             << "Dine-in 2|Takeaway 2" << "Demo Waiter 2 966.00|Demo Manager 2 777.00";
        // UTC+5:30: Monday began at 18:30 UTC on Sunday, so the order of 19:00 UTC counts.
        QTest::newRow("India, ahead of UTC") << "-330" << "2025-03-10" << 2068.5 << 5 << 413.7 << 13
                                             << "0 1 325.50|8 1 231.00|13 2 966.00|14 1 546.00" << "13 2 966.00"
                                             << "Takeaway 3|Dine-in 2" << "Demo Waiter 3 1291.50|Demo Manager 2 777.00";
        // UTC-5: it is 07:00 on Monday; the order of 03:00 UTC was still Sunday there.
        QTest::newRow("New York, behind UTC") << " 300 " << "2025-03-10" << 1512.0 << 3 << 504.0 << 9
                                              << "3 2 966.00|4 1 546.00" << "3 2 966.00"
                                              << "Dine-in 2|Takeaway 1" << "Demo Waiter 2 966.00|Demo Manager 1 546.00";
        // UTC+14: already Tuesday, nothing sold yet; the peak hour is null.
        QTest::newRow("Kiribati, a day ahead") << "-840" << "2025-03-11" << 0.0 << 0 << 0.0 << 0 << "" << "" << "" << "";
    }

    // Runs once per row of the table above. QTEST compares a value with the column of the given
    // name, so those columns need no QFETCH of their own.
    void dashboardSummaryFollowsTheCallersDay()
    {
        QFETCH(QString, offset);
        QFETCH(QString, date);
        const HttpResult result = summary("manager", offsetQuery(offset));
        QCOMPARE(result.status, 200);
        QCOMPARE(result.json.value("success"), QJsonValue(true));
        const QJsonObject data = result.json.value("data").toObject();

        // The date is the caller's and not the server's: for UTC+14 it must read the 11th although
        // the clock stands at the 10th in UTC.
        QCOMPARE(data.value("date").toString(), date);
        QTEST(data.value("sales_today").toDouble(), "sales");
        QVERIFY(isInteger(data.value("orders_today")));
        QTEST(data.value("orders_today").toInt(), "orders");
        QTEST(data.value("average_order_value_today").toDouble(), "average");
        QTEST(data.value("total_items_sold_today").toInt(), "itemsSold");
        QTEST(describe(data.value("hourly_traffic").toArray(), {"hour", "count", "total"}), "hours");
        const QJsonValue peak = data.value("peak_hour");
        // The peak is a single object, so it is wrapped in an array to go through describe. An
        // absent key is not null and would give blanks instead of the empty string, so the row
        // without sales really demands an explicit null.
        QTEST(peak.isNull() ? QString() : describe(QJsonArray{peak}, {"hour", "count", "total"}), "peak");
        QTEST(describe(data.value("order_type_breakdown").toArray(), {"order_type", "count"}), "types");
        QTEST(describe(data.value("waiter_performance").toArray(), {"name", "count", "revenue"}), "waiters");
    }

    // Uses the UTC day, four sold orders and one cancelled. The figures can be checked against
    // each other: the categories add up to 1020 + 460 + 180 = 1660 before taxes, and 5 % more is
    // the 1743 of sales today.
    void dashboardSummaryHasTheItemsAndCategoriesOfToday()
    {
        const HttpResult result = summary("admin", offsetQuery("0"));
        QCOMPARE(result.status, 200);
        const QJsonObject data = result.json.value("data").toObject();
        // Compares the full set of keys, so a field added to or dropped from the answer fails here
        // and the list has to be updated with it.
        QCOMPARE(sortedKeys(data), QStringList({"average_order_value_today", "cancellation_rate_today", "cancelled_orders_today", "date",
                                                "digital_payment_share_today", "hourly_traffic", "low_stock_count", "order_type_breakdown",
                                                "orders_today", "payment_methods", "peak_hour", "sales_by_category", "sales_today",
                                                "top_items", "total_items_sold_today", "waiter_performance"}));
        // One payment each by card, cash and UPI; the unpaid order has none. One of five cancelled.
        QCOMPARE(describe(data.value("payment_methods").toArray(), {"payment_method", "count"}), QStringLiteral("Card 1|Cash 1|UPI 1"));
        QCOMPARE(data.value("cancelled_orders_today").toInt(), 1);
        // The base is sold and cancelled orders together: 1 of 4 + 1 is 20 %, where 1 of 4 would
        // give 25 %.
        QCOMPARE(data.value("cancellation_rate_today").toDouble(), 20.0);
        // Card 777 and UPI 231 of 1554 taken; Paneer and Rice at or below their threshold.
        QCOMPARE(data.value("digital_payment_share_today").toDouble(), 64.86);
        // Rice, with 5 in stock against a threshold of 5, proves that equality counts as low.
        // Flour at 9 does not, and Riverside's milk at 0 would make this 3 if branches were mixed.
        QCOMPARE(data.value("low_stock_count").toInt(), 2);
        QVERIFY(isInteger(data.value("low_stock_count")));

        // Units per item, most first; equal counts in menu order. Cancelled butter chicken is not sold.
        const QJsonArray top = data.value("top_items").toArray();
        // Units are summed over orders: chai 1 + 3, butter chicken 2 + 1, lassi 2, gulab jamun 2.
        // The dotted keys also check that each row carries its menu item with the category nested
        // inside.
        QCOMPARE(describe(top, {"menu_item.name", "total_sold", "menu_item.category.name"}),
                 QStringLiteral("Masala Chai 4 Drinks|Butter Chicken 3 Mains|Mango Lassi 2 Drinks|Gulab Jamun 2 Desserts"));
        QCOMPARE(top.at(0).toObject().value("menu_item_id").toInteger(), item("Masala Chai"));
        QVERIFY(isInteger(top.at(0).toObject().value("total_sold")));
        // Line amounts before taxes: mains 3 x 340, drinks 4 x 60 + 2 x 110, desserts 2 x 90.
        QCOMPARE(describe(data.value("sales_by_category").toArray(), {"name", "value"}),
                 QStringLiteral("Mains 1020.00|Drinks 460.00|Desserts 180.00"));
        // The waiter comes first because the rows are in order of revenue, 966 before 777; both
        // have two orders.
        const QJsonObject waiter = data.value("waiter_performance").toArray().at(0).toObject();
        QCOMPARE(waiter.value("user_id").toInteger(), userId(demo::WaiterEmail));
        QVERIFY(isInteger(waiter.value("user_id")));
    }

    void salesTrendListsTheLastSevenDays_data()
    {
        QTest::addColumn<QString>("offset");
        // One entry per day, oldest first: date, weekday, total, number of orders and average.
        // Days without sales must be present with zeros.
        QTest::addColumn<QString>("days");

        // The window runs from the 4th to the 10th, both included. The order of 23:00 on the 3rd
        // misses it by an hour, so its 94.50 must not appear.
        QTest::newRow("UTC") << QString()
                             << "2025-03-04 Tue 63.00 1 63.00|2025-03-05 Wed 0.00 0 0.00|2025-03-06 Thu 0.00 0 0.00"
                                "|2025-03-07 Fri 0.00 0 0.00|2025-03-08 Sat 0.00 0 0.00|2025-03-09 Sun 325.50 1 325.50"
                                "|2025-03-10 Mon 1743.00 4 435.75";
        // In India the order of 23:00 UTC on the 3rd is Tuesday morning, and Sunday's is Monday's.
        QTest::newRow("India") << "-330"
                               << "2025-03-04 Tue 157.50 2 78.75|2025-03-05 Wed 0.00 0 0.00|2025-03-06 Thu 0.00 0 0.00"
                                  "|2025-03-07 Fri 0.00 0 0.00|2025-03-08 Sat 0.00 0 0.00|2025-03-09 Sun 0.00 0 0.00"
                                  "|2025-03-10 Mon 2068.50 5 413.70";
    }

    void salesTrendListsTheLastSevenDays()
    {
        QFETCH(QString, offset);
        const HttpResult result = m_client->get(QStringLiteral("/api/analytics/sales-trend"), m_as.value("manager"),
                                                offsetQuery(offset));
        QCOMPARE(result.status, 200);
        const QJsonArray days = result.json.value("data").toArray();
        // Fixed length whatever was sold; it also guarantees that the first row read below exists.
        QCOMPARE(days.size(), 7);
        QCOMPARE(sortedKeys(days.at(0).toObject()), QStringList({"avg_order_value", "date", "label", "order_count", "total"}));
        QTEST(describe(days, {"date", "label", "total", "order_count", "avg_order_value"}), "days");
    }

    void reportSummaryCoversTheInclusiveRange_data()
    {
        // Sent as it stands, so a row can add the offset to the two dates.
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<double>("revenue");
        QTest::addColumn<int>("orders");
        QTest::addColumn<double>("average");
        QTest::addColumn<QString>("types");
        QTest::addColumn<QString>("top");
        // Revenue of the period of equal length that ends the day before the start. For 4 to 9
        // March, six days, that is 26 February to 3 March with its 94.50; in Indian days that
        // order moves to the 4th and the earlier period is left with 0.
        QTest::addColumn<double>("previousRevenue");

        // The end date counts up to its last minute (the order of 19:00 on the 9th); the
        // order of 23:00 on the 3rd is before the start.
        QTest::newRow("a week to Sunday") << QJsonObject{{"start_date", "2025-03-04"}, {"end_date", "2025-03-09"}}
                                          << 388.5 << 2 << 194.25 << "Takeaway 2"
                                          << "Paneer Tikka 1|Masala Chai 1|Gulab Jamun 1" << 94.5;
        // One day is compared with the one before it, Sunday the 9th, whose single order was
        // 325.50.
        QTest::newRow("one day") << QJsonObject{{"start_date", "2025-03-10"}, {"end_date", "2025-03-10"}}
                                 << 1743.0 << 4 << 435.75 << "Dine-in 2|Takeaway 2"
                                 << "Masala Chai 4|Butter Chicken 3|Mango Lassi 2|Gulab Jamun 2" << 325.5;
        // The day before, 2 March, had no trade, so the previous revenue is 0.
        QTest::newRow("the start day alone") << QJsonObject{{"start_date", "2025-03-03"}, {"end_date", "2025-03-03"}}
                                             << 94.5 << 1 << 94.5 << "Takeaway 1" << "Gulab Jamun 1" << 0.0;
        // With the body's offset the days are India's: the 3rd's late order is the 4th's,
        // Sunday evening's is Monday's.
        QTest::newRow("a week to Sunday in India")
            << QJsonObject{{"start_date", "2025-03-04"}, {"end_date", "2025-03-09"}, {"timezone_offset_minutes", -330}}
            << 157.5 << 2 << 78.75 << "Takeaway 2" << "Masala Chai 1|Gulab Jamun 1" << 0.0;
        // Ten days without sales: the average must be 0 and not the result of a division by zero.
        // The ten days before, 1 to 10 March, hold the whole trade of 2226.00.
        QTest::newRow("nothing sold") << QJsonObject{{"start_date", "2025-03-11"}, {"end_date", "2025-03-20"}}
                                      << 0.0 << 0 << 0.0 << "" << "" << 2226.0;
    }

    // The previous period is checked by revenue alone, the current one by its full set of keys and
    // each figure in the table.
    void reportSummaryCoversTheInclusiveRange()
    {
        QFETCH(QJsonObject, body);
        const HttpResult result = report("summary", body);
        QCOMPARE(result.status, 200);
        const QJsonObject data = result.json.value("data").toObject();
        const QJsonObject current = data.value("current_period").toObject();
        QCOMPARE(sortedKeys(current), QStringList({"avg_order_value", "order_count", "order_type_breakdown", "revenue", "top_items"}));
        QTEST(current.value("revenue").toDouble(), "revenue");
        QVERIFY(isInteger(current.value("order_count")));
        QTEST(current.value("order_count").toInt(), "orders");
        QTEST(current.value("avg_order_value").toDouble(), "average");
        QTEST(describe(current.value("order_type_breakdown").toArray(), {"order_type", "count"}), "types");
        QTEST(describe(current.value("top_items").toArray(), {"menu_item.name", "total_sold"}), "top");
        // The previous period: as many days, just before the start.
        QTEST(data.value("previous_period").toObject().value("revenue").toDouble(), "previousRevenue");
    }

    void rangeReportsSplitTheSameOrders()
    {
        // The whole trade of the file but the cancelled order: 7 orders, 2226.00.
        const QJsonObject range{{"start_date", "2025-03-03"}, {"end_date", "2025-03-10"}};

        // The range covers the seven sold orders. The categories sum to 1020 + 520 + 360 + 220 =
        // 2120 before taxes, which with 5 % is the 2226.00 of the orders. Rows come by revenue, so
        // Mains with 3 units stand above Drinks with 7.
        const HttpResult categories = report("category-performance", range);
        QCOMPARE(categories.status, 200);
        const QJsonArray categoryRows = categories.json.value("data").toArray();
        // order_count counts the units sold; revenue is before taxes.
        QCOMPARE(describe(categoryRows, {"category_name", "order_count", "revenue"}),
                 QStringLiteral("Mains 3 1020.00|Drinks 7 520.00|Desserts 4 360.00|Starters 1 220.00"));
        const QJsonObject mains = categoryRows.at(0).toObject();
        QCOMPARE(sortedKeys(mains), QStringList({"category_id", "category_name", "name", "order_count", "revenue"}));
        QCOMPARE(mains.value("category_id").toInteger(),
                 db().scalar(QStringLiteral("SELECT id FROM categories WHERE name = 'Mains' AND branch_id = ?"), {mainBranch()})
                     .toLongLong());
        QCOMPARE(mains.value("name").toString(), QStringLiteral("Mains"));

        const HttpResult staff = report("staff-performance", range);
        QCOMPARE(staff.status, 200);
        const QJsonArray staffRows = staff.json.value("data").toArray();
        // The waiter placed 94.50 + 63 + 325.50 + 777 + 189 = 1449 in five orders, an average of
        // 289.80; the manager 231 + 546 = 777 in two, an average of 388.50.
        QCOMPARE(describe(staffRows, {"name", "order_count", "revenue", "avg_order_value"}),
                 QStringLiteral("Demo Waiter 5 1449.00 289.80|Demo Manager 2 777.00 388.50"));
        QCOMPARE(staffRows.at(1).toObject().value("user_id").toInteger(), userId(demo::ManagerEmail));

        // The week by day and hour (UTC here): 3 March 2025 is a Monday.
        const HttpResult peaks = report("peak-hours", range);
        QCOMPARE(peaks.status, 200);
        const QJsonObject peakData = peaks.json.value("data").toObject();
        QCOMPARE(peakData.value("day_names").toArray(), QJsonArray({"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
        const QJsonArray days = peakData.value("heatmap").toArray();
        // Seven rows although the range has eight days: rows are weekdays, so 3 and 10 March both
        // fall into Monday's.
        QCOMPARE(days.size(), 7);
        // Collects the cells with orders, while count and total run over the whole grid. The text
        // proves where the orders lie, the sums that none was lost or counted twice.
        QStringList busy;
        qint64 count = 0;
        double total = 0;
        for (const QJsonValue &day : days) {
            const QJsonArray hours = day.toObject().value("hours").toArray();
            QCOMPARE(hours.size(), 24); // quiet hours too, at zero
            for (int hour = 0; hour < 24; ++hour) {
                const QJsonObject cell = hours.at(hour).toObject();
                // The cell's position must match its hour, since a reader of the grid may index it
                // by hour.
                QCOMPARE(cell.value("hour").toInt(), hour);
                count += cell.value("order_count").toInteger();
                total += cell.value("revenue").toDouble();
                if (cell.value("order_count").toInteger() > 0)
                    busy << day.toObject().value("day_name").toString() + QLatin1Char(' ')
                                + describe(QJsonArray{cell}, {"hour", "order_count", "revenue"});
            }
        }
        QCOMPARE(count, 7);
        QCOMPARE(total, 2226.0);
        QCOMPARE(busy.join(QLatin1Char('|')),
                 QStringLiteral("Mon 3 1 231.00|Mon 8 2 966.00|Mon 9 1 546.00|Mon 23 1 94.50|Tue 10 1 63.00|Sun 19 1 325.50"));
        // The largest count in any one cell, here the two orders of Monday 08:00; peak_time names
        // that cell.
        QCOMPARE(peakData.value("max_orders").toInteger(), 2);
        QCOMPARE(peakData.value("peak_time").toString(), QStringLiteral("Mon 08:00"));

        // Payments taken on those orders; the unpaid one has none. Shares are of
        // the amounts taken, in percent.
        const HttpResult payments = report("payment-methods", range);
        QCOMPARE(payments.status, 200);
        // Cash is 63 + 325.50 + 546, card 94.50 + 777, UPI 231. Together they make 2037, the 2226
        // sold less the unpaid 189, and this is the base of the shares: 934.50 / 2037 = 45.88 %.
        QCOMPARE(describe(payments.json.value("data").toArray(), {"method", "count", "total_amount", "amount_share"}),
                 QStringLiteral("Cash 3 934.50 45.88|Card 2 871.50 42.78|UPI 1 231.00 11.34"));
        QCOMPARE(sortedKeys(payments.json.value("data").toArray().at(0).toObject()),
                 QStringList({"amount_share", "count", "method", "total_amount"}));

        // A range with no trade answers empty lists, not errors.
        const QJsonObject empty{{"start_date", "2024-01-01"}, {"end_date", "2024-01-31"}};
        // These three answer with a plain list. The peak-hours report answers with an object and
        // is checked separately below.
        for (const char *kind : {"category-performance", "staff-performance", "payment-methods"}) {
            const HttpResult result = report(kind, empty);
            QCOMPARE(result.status, 200);
            QCOMPARE(result.json.value("data").toArray(), QJsonArray());
        }
        const QJsonObject quiet = report("peak-hours", empty).json.value("data").toObject();
        // Compared with an explicit null, because a missing key reads as undefined, which is not
        // equal to null.
        QCOMPARE(quiet.value("peak_time"), QJsonValue(QJsonValue::Null));
        QCOMPARE(quiet.value("max_orders").toInteger(), 0);
    }

    // India is UTC+5:30 (offset -330): Sunday 19:00 UTC is Monday 00:30 there and
    // the 3rd's 23:00 is the 4th's 04:30, so each report counts them on those days.
    void rangeReportsCountTheCallersDays_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("day");
        QTest::addColumn<int>("offset");
        // The rows in the text form that describe gives, so reports of different shape share one
        // column.
        QTest::addColumn<QString>("expected");

        QTest::newRow("categories, UTC") << "category-performance" << "2025-03-10" << 0
                                         << "Mains 3 1020.00|Drinks 6 460.00|Desserts 2 180.00";
        // Sunday's 19:00 order joins Monday: one more dessert at 90 and the paneer starter at 220
        // compared with the row above.
        QTest::newRow("categories, India") << "category-performance" << "2025-03-10" << -330
                                           << "Mains 3 1020.00|Drinks 6 460.00|Desserts 3 270.00|Starters 1 220.00";
        QTest::newRow("staff, UTC") << "staff-performance" << "2025-03-10" << 0
                                    << "Demo Waiter 2 966.00 483.00|Demo Manager 2 777.00 388.50";
        // The waiter gains the 325.50 order: 966 + 325.50 = 1291.50, over three orders 430.50. The
        // manager's figures do not move.
        QTest::newRow("staff, India") << "staff-performance" << "2025-03-10" << -330
                                      << "Demo Waiter 3 1291.50 430.50|Demo Manager 2 777.00 388.50";
        // The base is the 1554 paid on Monday's orders, so 777 is exactly half. The unpaid 189 is
        // in no row.
        QTest::newRow("payments, UTC") << "payment-methods" << "2025-03-10" << 0
                                       << "Card 1 777.00 50.00|Cash 1 546.00 35.14|UPI 1 231.00 14.86";
        // With the added cash order the base grows to 1879.50 and cash becomes 546 + 325.50 =
        // 871.50, or 46.37 %. Cash now leads, as rows are in order of amount.
        QTest::newRow("payments, India") << "payment-methods" << "2025-03-10" << -330
                                         << "Cash 2 871.50 46.37|Card 1 777.00 41.34|UPI 1 231.00 12.29";
        QTest::newRow("peak hours, UTC") << "peak-hours" << "2025-03-10" << 0
                                         << "Mon 3 1 231.00|Mon 8 2 966.00|Mon 9 1 546.00 peak Mon 08:00";
        // The half hour in the offset matters: 08:00 and 08:20 UTC become 13:30 and 13:50, still
        // one hour, and 09:15 becomes 14:45.
        QTest::newRow("peak hours, India") << "peak-hours" << "2025-03-10" << -330
                                           << "Mon 0 1 325.50|Mon 8 1 231.00|Mon 13 2 966.00|Mon 14 1 546.00 peak Mon 13:00";
        // Two hours tie with one order each, and the earlier one is named as the peak even though
        // the other belongs to the same day.
        QTest::newRow("peak hours, India the 4th") << "peak-hours" << "2025-03-04" << -330
                                                   << "Tue 4 1 94.50|Tue 15 1 63.00 peak Tue 04:00";
        // 23:00 UTC less five hours is 18:00, still Monday the 3rd, so the positive offset keeps
        // the order on its UTC date.
        QTest::newRow("peak hours, New York") << "peak-hours" << "2025-03-03" << 300
                                              << "Mon 18 1 94.50 peak Mon 18:00";
    }

    // Asks for a single day, with the same date as start and end, and turns whichever shape the
    // report has into one line of text for comparison.
    void rangeReportsCountTheCallersDays()
    {
        QFETCH(QString, kind);
        QFETCH(QString, day);
        QFETCH(int, offset);
        const HttpResult result =
            report(kind, {{"start_date", day}, {"end_date", day}, {"timezone_offset_minutes", offset}});
        QCOMPARE(result.status, 200);
        const QJsonValue data = result.json.value("data");
        QString text;
        if (kind == QStringLiteral("category-performance"))
            text = describe(data.toArray(), {"category_name", "order_count", "revenue"});
        else if (kind == QStringLiteral("staff-performance"))
            text = describe(data.toArray(), {"name", "order_count", "revenue", "avg_order_value"});
        else if (kind == QStringLiteral("payment-methods"))
            text = describe(data.toArray(), {"method", "count", "total_amount", "amount_share"});
        else {
            // The remaining kind is peak-hours: the busy cells are picked out of the grid in
            // weekday and hour order, and the peak is added behind them so that one string checks
            // both.
            QStringList busy;
            for (const QJsonValue &weekday : data.toObject().value("heatmap").toArray()) {
                for (const QJsonValue &cell : weekday.toObject().value("hours").toArray()) {
                    if (cell.toObject().value("order_count").toInteger() > 0)
                        busy << weekday.toObject().value("day_name").toString() + QLatin1Char(' ')
                                    + describe(QJsonArray{cell}, {"hour", "order_count", "revenue"});
                }
            }
            text = busy.join(QLatin1Char('|')) + QStringLiteral(" peak ") + data.toObject().value("peak_time").toString();
        }
        QTEST(text, "expected");
    }

    void refusals_data()
    {
        // A key of m_as; "nobody" is not in it and so stands for a request without a token.
        QTest::addColumn<QString>("role");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("branch"); // "X-Branch-ID"; "main"/"riverside" name the seeded ones
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // An empty text means that the message is not compared, as in the rows that succeed and
        // some of the 422 ones.
        QTest::addColumn<QString>("message");

        // A valid body, so that the refusals sent with it can come only from the token, the right
        // or the branch and not from the dates.
        const QByteArray week = R"({"start_date":"2025-03-04","end_date":"2025-03-10"})";
        const QString noPermission = QStringLiteral("You do not have permission for this action.");
        const QString noBranch = QStringLiteral("You do not have access to this branch.");

        QTest::newRow("kitchen: no dashboard") << "kitchen" << QByteArray("GET") << "/api/analytics/summary" << QByteArray()
                                               << QByteArray() << 403 << noPermission;
        QTest::newRow("kitchen: no trend") << "kitchen" << QByteArray("GET") << "/api/analytics/sales-trend" << QByteArray()
                                           << QByteArray() << 403 << noPermission;
        // Succeeds because initTestCase gave this user view_dashboard. The rows after it show that
        // this right does not open the reports.
        QTest::newRow("waiter: dashboard granted") << "waiter" << QByteArray("GET") << "/api/analytics/summary" << QByteArray()
                                                   << QByteArray() << 200 << QString();
        for (const char *kind : {"summary", "category-performance", "staff-performance", "peak-hours", "payment-methods"})
            QTest::addRow("waiter: no report %s", kind) << "waiter" << QByteArray("POST") << QStringLiteral("/api/reports/") + kind
                                                        << QByteArray() << week << 403 << noPermission;
        QTest::newRow("manager: another branch") << "manager" << QByteArray("GET") << "/api/analytics/summary"
                                                 << QByteArray("riverside") << QByteArray() << 403 << noBranch;
        QTest::newRow("manager: another branch's report") << "manager" << QByteArray("POST") << "/api/reports/summary"
                                                          << QByteArray("riverside") << week << 403 << noBranch;
        // Not one of the names that the test replaces, so "-4" goes into the header as written. It
        // is refused with the same 403 as a branch out of reach, not with a validation error.
        QTest::newRow("manager: garbage branch") << "manager" << QByteArray("GET") << "/api/analytics/sales-trend"
                                                 << QByteArray("-4") << QByteArray() << 403 << noBranch;
        // The admin can read Riverside, as adminSeesOnlyTheChosenBranch shows, so this row marks
        // where that reach ends: at the tenant.
        QTest::newRow("admin: another tenant's branch") << "admin" << QByteArray("GET") << "/api/analytics/summary"
                                                        << QByteArray("foreign") << QByteArray() << 403 << noBranch;
        QTest::newRow("manager: another tenant's trend") << "manager" << QByteArray("GET") << "/api/analytics/sales-trend"
                                                         << QByteArray("foreign") << QByteArray() << 403 << noBranch;
        // A branch that does not exist gets the same status and message as one that is out of
        // reach.
        QTest::newRow("admin: unknown branch") << "admin" << QByteArray("POST") << "/api/reports/peak-hours"
                                               << QByteArray("999999") << week << 403 << noBranch;
        QTest::newRow("no token") << "nobody" << QByteArray("GET") << "/api/analytics/summary" << QByteArray()
                                  << QByteArray() << 401 << QStringLiteral("Unauthenticated.");
        QTest::newRow("offset not a number") << "manager" << QByteArray("GET")
                                             << "/api/analytics/summary?timezone_offset_minutes=abc" << QByteArray()
                                             << QByteArray() << 422 << QString();
        // 900 minutes are 15 hours. The dashboard table has -840, 14 hours, accepted on the other
        // side of zero.
        QTest::newRow("offset beyond any zone") << "manager" << QByteArray("GET")
                                                << "/api/analytics/summary?timezone_offset_minutes=900" << QByteArray()
                                                << QByteArray() << 422 << QString();
        QTest::newRow("report without dates") << "manager" << QByteArray("POST") << "/api/reports/summary" << QByteArray()
                                              << QByteArray("{}") << 422 << QString();
        QTest::newRow("report date in another form") << "manager" << QByteArray("POST") << "/api/reports/staff-performance"
                                                     << QByteArray()
                                                     << QByteArray(R"({"start_date":"04/03/2025","end_date":"2025-03-10"})")
                                                     << 422 << QString();
        QTest::newRow("report ending before it starts") << "manager" << QByteArray("POST") << "/api/reports/payment-methods"
                                                        << QByteArray()
                                                        << QByteArray(R"({"start_date":"2025-03-10","end_date":"2025-03-09"})")
                                                        << 422 << QStringLiteral("The end date must not be before the start date.");
        // Every report: the right, the tenant and the branch, and its dates.
        for (const char *kind : {"summary", "category-performance", "staff-performance", "peak-hours", "payment-methods"}) {
            // Each kind goes through the same rows, so a report that skipped one of the checks
            // would show up under its own row name.
            const QString path = QStringLiteral("/api/reports/") + kind;
            QTest::addRow("kitchen: no report %s", kind) << "kitchen" << QByteArray("POST") << path << QByteArray() << week << 403
                                                         << noPermission;
            QTest::addRow("admin: another tenant's branch, %s", kind) << "admin" << QByteArray("POST") << path << QByteArray("foreign")
                                                                      << week << 403 << noBranch;
            QTest::addRow("manager: riverside %s", kind) << "manager" << QByteArray("POST") << path << QByteArray("riverside") << week
                                                         << 403 << noBranch;
            QTest::addRow("no token: %s", kind) << "nobody" << QByteArray("POST") << path << QByteArray() << week << 401
                                                << QStringLiteral("Unauthenticated.");
            // Well formed as text but not a day in the calendar, so matching the pattern alone is
            // not enough.
            QTest::addRow("%s: no such day", kind) << "manager" << QByteArray("POST") << path << QByteArray()
                                                   << QByteArray(R"({"start_date":"2025-02-30","end_date":"2025-03-10"})") << 422
                                                   << QStringLiteral("The start date must be a date in the form yyyy-MM-dd.");
            // The digits would read as a date, but the value is a JSON number where a string is
            // required. The message names the end date, since the start date is valid.
            QTest::addRow("%s: date as a number", kind) << "manager" << QByteArray("POST") << path << QByteArray()
                                                        << QByteArray(R"({"start_date":"2025-03-04","end_date":20250310})") << 422
                                                        << QStringLiteral("The end date must be a date in the form yyyy-MM-dd.");
            QTest::addRow("%s: end before start", kind) << "manager" << QByteArray("POST") << path << QByteArray()
                                                        << QByteArray(R"({"start_date":"2025-03-10","end_date":"2025-03-04"})") << 422
                                                        << QStringLiteral("The end date must not be before the start date.");
            // The accepted edge of the rule tested just above: equal start and end dates are a
            // range of one day.
            QTest::addRow("%s: one day", kind) << "manager" << QByteArray("POST") << path << QByteArray()
                                               << QByteArray(R"({"start_date":"2025-03-10","end_date":"2025-03-10"})") << 200
                                               << QString();
        }
        // Whole minutes are required: 5.5 must be refused and not rounded or cut to 5. The dates
        // are valid, so the offset is the cause.
        QTest::newRow("report offset a fraction") << "manager" << QByteArray("POST") << "/api/reports/summary" << QByteArray()
                                                  << QByteArray(R"({"start_date":"2025-03-10","end_date":"2025-03-10",)"
                                                                R"("timezone_offset_minutes":5.5})")
                                                  << 422 << QString();
    }

    void refusals()
    {
        QFETCH(QString, role);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, branch);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);

        Headers headers = m_as.value(role);
        // The names are replaced by the real ids here; any other text, such as "999999", is sent
        // unchanged.
        if (branch == "riverside")
            branch = QByteArray::number(riverside());
        else if (branch == "foreign")
            branch = QByteArray::number(m_foreignBranch);
        // Without the header the server falls back to the user's own branch, so an empty column
        // must not become an empty header.
        if (!branch.isEmpty())
            headers.append({"X-Branch-ID", branch});
        // Some rows carry a query inside the path. It is split off because the client takes path
        // and query as separate arguments.
        const QUrl url(path);
        QUrlQuery query(url.query());
        // The timeout is spelled out because it stands before the query in the argument list.
        const HttpResult result = m_client->send(method, url.path(), body, headers, std::chrono::milliseconds(5000), query);
        QCOMPARE(result.status, status);
        // The success flag in the body has to agree with the status, for refusals as well as for
        // the rows that expect 200.
        QCOMPARE(result.json.value("success").toBool(), status == 200);
        if (!message.isEmpty())
            QCOMPARE(result.json.value("message").toString(), message);
        // Validation failures must also name what was wrong in a non-empty errors map; the other
        // refusals are not held to this.
        if (status == 422)
            QVERIFY(!result.json.value("errors").toObject().isEmpty());
    }

    void adminSeesOnlyTheChosenBranch()
    {
        // The admin may read Riverside, whose only order (a regular latte, 157.50) is its own.
        const Headers riversideHeader{{"X-Branch-ID", QByteArray::number(riverside())}};
        // The same call as for the main branch but for the header. One order instead of four shows
        // that the header, and not the admin's own branch, decides whose trade is counted.
        const QJsonObject data = summary("admin", offsetQuery("0"), riversideHeader).json.value("data").toObject();
        QCOMPARE(data.value("orders_today").toInt(), 1);
        QCOMPARE(data.value("sales_today").toDouble(), 157.5);
        QCOMPARE(describe(data.value("top_items").toArray(), {"menu_item.name", "total_sold"}), QStringLiteral("Latte 1"));
        // The reports must obey the same header. The order was placed by the admin, so neither the
        // waiter nor the manager may appear in this list.
        const HttpResult staff = report("staff-performance", {{"start_date", "2025-03-10"}, {"end_date", "2025-03-10"}},
                                        "admin", riversideHeader);
        QCOMPARE(describe(staff.json.value("data").toArray(), {"name", "order_count", "revenue"}),
                 QStringLiteral("Demo Admin 1 157.50"));
        // Without the header the admin's own (main) branch is meant.
        QCOMPARE(summary("admin", offsetQuery("0")).json.value("data").toObject().value("orders_today").toInt(), 4);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated
// .moc has to be included after it.
BRIVANTA_TEST_GUILESS_MAIN(TestServerAnalytics)
#include "tst_server_analytics.moc"
