// Orders on the backend stand-in: placing (idempotent), the price quote, the order
// list with its filters, one order, and the kitchen queue, over real HTTP.

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/database.h"
#include "server/util/json_values.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

namespace {

// Builds one row of a cart as a terminal sends it. Optional parts are left out instead of sent as
// null: line(7, 2) gives just id 7 and quantity 2.
QJsonObject line(qint64 id, int quantity, std::optional<qint64> variation = {}, QList<QPair<qint64, int>> addons = {})
{
    QJsonObject json{{"id", id}, {"quantity", quantity}};
    if (variation)
        json.insert("variation_id", *variation);
    // The second number of each pair is the add-on's quantity for one unit of the dish, not for
    // the whole line.
    if (!addons.isEmpty()) {
        QJsonArray rows;
        for (const auto &[addonId, perUnit] : addons)
            rows.append(QJsonObject{{"id", addonId}, {"quantity", perUnit}});
        json.insert("addons", rows);
    }
    return json;
}
} // namespace

// Each test gets a freshly seeded server from init() and drives it over HTTP, with the database at
// hand for lookups, for states the routes do not offer and for checking what was stored. The base
// class owns the server, the client and the seed result, so these are valid only between init()
// and cleanup().
class TestServerOrders : public SeededServerTest
{
    Q_OBJECT

private:
    // Tokens belong to one server, so init() signs all three users in again for each test.
    Headers m_waiter;
    Headers m_kitchen;
    Headers m_admin;
    // The server reads its clock from here, so assigning it moves the server's time. init() does
    // not set it back: a test that moves it passes the later time on to the tests after it. The
    // test that expects 09:00 comes first, and a new test should compare against m_now or set its
    // own time.
    QDateTime m_now = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    // Makes the client uuid of every orderBody() different, so two orders in one test are not
    // taken for a repeat of each other.
    int m_uuidCounter = 0;

    Database &db() { return m_server->database(); }
    //! The server queues its order events while answering; every request here
    //! has its answer, so every event it will send is queued: deliver them now.
    void deliverQueuedEvents() { QCoreApplication::sendPostedEvents(m_server.get(), QEvent::MetaCall); }
    // The seed lists the main branch first. Requests without an X-Branch-ID header are expected to
    // land here.
    qint64 mainBranch() const { return m_seed.branchIds.first(); }

    // Dish names repeat from branch to branch, "Latte" for one, so the lookup needs the branch
    // too. Leaving it at 0 means the main branch.
    qint64 item(const QString &name, qint64 branch = 0)
    {
        return db().scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = ? AND branch_id = ?"),
                           {name, branch ? branch : mainBranch()}).toLongLong();
    }
    // Looks the dish up through item() without a branch, so it finds variations of the main
    // branch's dishes only.
    qint64 variation(const QString &itemName, const QString &name)
    {
        return db().scalar(QStringLiteral("SELECT id FROM menu_item_variations WHERE menu_item_id = ? AND name = ?"),
                           {item(itemName), name}).toLongLong();
    }
    // Table numbers such as "T1" exist in more than one branch, so the branch is part of the
    // lookup here as well.
    qint64 table(const QString &number, qint64 branch = 0)
    {
        return db().scalar(QStringLiteral("SELECT id FROM restaurant_tables WHERE table_number = ? AND branch_id = ?"),
                           {number, branch ? branch : mainBranch()}).toLongLong();
    }
    // Counts the orders of all branches together, so an order stored under the wrong branch would
    // show up as well.
    int orderCount() { return db().scalar(QStringLiteral("SELECT COUNT(*) FROM orders")).toInt(); }

    // Builds a valid order from its lines. Without a table number it is a takeaway with
    // table_number null and no table_id, and with one it is a dine-in order carrying both the
    // number and the id.
    QJsonObject orderBody(QJsonArray items, const QString &tableNumber = {}, QJsonObject extra = {})
    {
        QJsonObject body{{"client_order_uuid", QStringLiteral("uuid-%1").arg(++m_uuidCounter)},
                         {"order_type", tableNumber.isEmpty() ? "Takeaway" : "Dine-in"},
                         {"table_number", tableNumber.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(tableNumber)},
                         {"items", items}};
        if (!tableNumber.isEmpty())
            body.insert("table_id", table(tableNumber));
        // The extras go in last and replace a default of the same name.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        return body;
    }

    //! Places an order and answers it (empty on failure).
    QJsonObject place(const QJsonObject &body, const Headers &headers = {})
    {
        // Orders go in as the waiter unless other headers are given.
        const HttpResult result = m_client->post(QStringLiteral("/api/orders"), body, headers.isEmpty() ? m_waiter : headers);
        // Only 201 counts as placed. Sending a known uuid again answers 200 and would be logged
        // here, so tests of a repeat post directly. The helper warns instead of failing because
        // QtTest's check macros return without a value, which a function with a result cannot do.
        if (result.status != 201)
            qWarning() << "POST /orders answered" << result.status << result.body;
        return result.json.value("data").toObject().value("order").toObject();
    }

    // Prices a cart without placing it. The totals sit directly under data, unlike a placed order,
    // which sits one level deeper under order.
    QJsonObject quote(const QJsonObject &body)
    {
        const HttpResult result = m_client->post(QStringLiteral("/api/pricing/quote"), body, m_waiter);
        if (result.status != 200)
            qWarning() << "quote answered" << result.status << result.body;
        return result.json.value("data").toObject();
    }

    // Returns the raw result without judging it, since many callers expect a refusal.
    HttpResult setStatus(qint64 orderId, const QString &status, const Headers &headers)
    {
        return m_client->send("PATCH", QStringLiteral("/api/kds/orders/%1/status").arg(orderId),
                              QJsonDocument(QJsonObject{{"status", status}}).toJson(), headers);
    }

    // Reads the table as a waiter's terminal sees it, through the list of all tables. An unknown
    // id gives an empty object.
    QJsonObject tableRow(qint64 tableId)
    {
        for (const QJsonValue &row : m_client->get(QStringLiteral("/api/tables"), m_waiter).json.value("data").toObject()
                                         .value("tables").toArray()) {
            if (row.toObject().value("id").toInteger() == tableId)
                return row.toObject();
        }
        return {};
    }

    // Takes rate, type, inclusive and active, in that order, while the columns below are filled
    // with active before inclusive. All seeded taxes are removed first, so the list passed in is
    // the complete rule set.
    void replaceTaxes(const QList<std::tuple<double, QString, bool, bool>> &taxes)
    {
        db().exec(QStringLiteral("DELETE FROM taxes"));
        int n = 0;
        for (const auto &[rate, type, inclusive, active] : taxes)
            db().exec(QStringLiteral("INSERT INTO taxes (tenant_id, name, rate, type, is_active, is_inclusive) VALUES (?, ?, ?, ?, ?, ?)"),
                      {m_seed.tenantId, QStringLiteral("Tax %1").arg(++n), rate, type, active ? 1 : 0, inclusive ? 1 : 0});
    }

private Q_SLOTS:
    void init()
    {
        BackendServerOptions options = quickOptions();
        // The lambda reads m_now at each call through this and does not copy it, which is what
        // lets a test move time while the server runs.
        options.clock = [this] { return m_now; };
        // The days of the date filters below are UTC days, whatever this machine's zone.
        options.timeZone = QTimeZone::utc();
        // The sign-ins below need the running server and the seeded users, so a failed start ends
        // here.
        QVERIFY(startSeeded(options));
        m_waiter = signIn(demo::WaiterEmail);
        m_kitchen = signIn(demo::KitchenEmail);
        m_admin = signIn(demo::AdminEmail);
    }

    void cleanup() { stopSeeded(); }

    void placedOrderHasTheWireShapeAndPrices()
    {
        // The spy has to be connected before the request, or the event of this order could pass
        // unseen.
        QSignalSpy events(m_server.get(), &BackendServer::onOrderEvent);
        // The cart mixes the ways a price can come about: a variation, add-ons with different
        // quantities, and dishes whose price the table's zone changes. The spaces around the
        // guest's name must be gone in the answer.
        const QJsonObject body = orderBody({line(item("Margherita Pizza"), 2, variation("Margherita Pizza", "Large"),
                                                 {{item("Extra Cheese"), 1}, {item("Olives"), 2}}),
                                            line(item("Latte"), 1, variation("Latte", "Large"))},
                                           QStringLiteral("T5"), {{"guest_name", "  Asha "}, {"guest_phone", "98450"}});
        // Posted directly, since place() would drop the raw body that is searched further down.
        const HttpResult result = m_client->post(QStringLiteral("/api/orders"), body, m_waiter);
        QCOMPARE(result.status, 201);
        QCOMPARE(result.json.value("success"), QJsonValue(true));
        const QJsonObject order = result.json.value("data").toObject().value("order").toObject();

        // Here it is enough that the keys are present. The line of the order is held to its exact
        // set of keys below.
        for (const char *key : {"id", "table_number", "status", "payment_status", "total_price", "paid_amount", "subtotal",
                                   "tax_amount", "discount_total", "order_type", "created_at", "guest_name", "guest_phone",
                                   "items", "bill_splits"})
            QVERIFY2(order.contains(key), qPrintable(key));
        QCOMPARE(order.value("status").toString(), QStringLiteral("Pending"));
        QCOMPARE(order.value("payment_status").toString(), QStringLiteral("Unpaid"));
        QCOMPARE(order.value("order_type").toString(), QStringLiteral("Dine-in"));
        QCOMPARE(order.value("table_number").toString(), QStringLiteral("T5"));
        QCOMPARE(order.value("guest_name").toString(), QStringLiteral("Asha"));
        QCOMPARE(order.value("created_at").toString(), QStringLiteral("2025-03-01T09:00:00.000Z"));
        QCOMPARE(order.value("bill_splits").toArray(), QJsonArray());

        // Patio (10 %): large pizza 420 → 462, cheese by its override 35, olives 30 → 33 each;
        // the latte has the patio's own manual price 175 in every size.
        const QJsonArray items = order.value("items").toArray();
        QCOMPARE(items.size(), 2);
        const QJsonObject pizza = items.at(0).toObject();
        // The full sorted list is compared, so an added key fails as well as a missing one. A
        // deliberate change to the line's shape has to be made here too.
        QCOMPARE(sortedKeys(pizza), QStringList({"addons", "id", "is_locked", "line_id", "line_subtotal", "menu_item",
                                                 "menu_item_id", "menu_item_variation_id", "order_id", "price", "quantity",
                                                 "round", "source_order_item_id", "variation"}));
        // The price is for one pizza with its add-ons: 462 + 35 + 66 = 563. The line holds two of
        // them, hence 1126.
        QCOMPARE(pizza.value("price").toDouble(), 462.0 + 35.0 + 2 * 33.0);
        QCOMPARE(pizza.value("line_subtotal").toDouble(), 2 * 563.0);
        QCOMPARE(pizza.value("quantity").toInt(), 2);
        QCOMPARE(pizza.value("round").toInt(), 1);
        // A line that has just been placed names itself as its source.
        QCOMPARE(pizza.value("source_order_item_id").toInteger(), pizza.value("id").toInteger());
        QCOMPARE(pizza.value("variation").toObject().value("name").toString(), QStringLiteral("Large"));
        QCOMPARE(pizza.value("menu_item").toObject().value("name").toString(), QStringLiteral("Margherita Pizza"));
        // The add-on's quantity stays 2 although the line has two pizzas: it is counted per unit
        // and not multiplied to 4.
        QCOMPARE(pizza.value("addons").toArray().at(1).toObject(),
                 QJsonObject({{"id", item("Olives")}, {"name", "Olives"}, {"price", 33}, {"quantity", 2}, {"quantity_per_unit", 2}}));
        QCOMPARE(items.at(1).toObject().value("price").toDouble(), 175.0);

        // The two lines make 1126 + 175 = 1301.
        QCOMPARE(order.value("subtotal").toDouble(), 1301.0);
        // Each tax alone is 32.525. Rounding them one by one would give 32.53 twice and so 65.06,
        // so the sum must be rounded and not its parts.
        QCOMPARE(order.value("tax_amount").toDouble(), 65.05); // CGST + SGST, 2.5 % each
        QCOMPARE(order.value("total_price").toDouble(), 1366.05);
        QCOMPARE(order.value("paid_amount").toDouble(), 0.0);
        // The quote of the same cart says the same.
        QCOMPARE(quote(body), QJsonObject({{"subtotal", 1301}, {"discount_total", 0}, {"tax_amount", 65.05},
                                           {"total", 1366.05}, {"loyalty_discount", 0}}));

        // The raw text is searched because a parsed value no longer tells 12 from 12.0. The digits
        // must run straight up to a comma or a brace. The raw string needs its own delimiter,
        // since the pattern contains a bracket followed by a quote, which would end a plain one.
        static const QRegularExpression integerIds(R"re("(id|order_id|menu_item_id)":\d+[,}])re");
        QVERIFY(integerIds.match(QString::fromUtf8(result.body)).hasMatch());

        const QJsonObject t5 = tableRow(table("T5"));
        QCOMPARE(t5.value("status").toString(), QStringLiteral("Occupied"));
        QCOMPARE(t5.value("active_order_total").toDouble(), 1366.05);

        // The event is queued while the server answers, so it may arrive after the reply. The test
        // waits up to a second for it.
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 1000);
        // The arguments are the branch, the order and whether the order is new. A mere change of
        // status sends false, as the kitchen test shows.
        QCOMPARE(events.first(), QVariantList({mainBranch(), order.value("id").toInteger(), true}));
    }

    void placingIsIdempotentOnTheClientUuid()
    {
        QSignalSpy events(m_server.get(), &BackendServer::onOrderEvent);
        QJsonObject body = orderBody({line(item("Masala Chai"), 3)}, QStringLiteral("T2"));
        const QJsonObject first = place(body);
        QVERIFY(!first.isEmpty());

        // The replay of a request whose reply was lost, even changed.
        body.insert("items", QJsonArray{line(item("Latte"), 9)});
        // A repeat answers 200 where the first request got 201, and brings back the stored order.
        // The nine lattes now in the body are ignored.
        const HttpResult again = m_client->post(QStringLiteral("/api/orders"), body, m_waiter);
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json.value("success"), QJsonValue(true));
        QCOMPARE(again.json.value("data").toObject().value("order").toObject(), first);
        // The uuid is looked up within the caller's branch: another branch never gets this
        // branch's order back (here its body names dishes of this branch's menu: refused).
        Headers elsewhere = m_admin;
        // The admin works in the second branch through this header, which the waiter's requests
        // here do not carry.
        elsewhere.append({"X-Branch-ID", QByteArray::number(m_seed.branchIds.at(1))});
        const HttpResult there = m_client->post(QStringLiteral("/api/orders"), body, elsewhere);
        QCOMPARE(there.status, 422);
        QVERIFY(!there.body.contains("\"order\""));
        QCOMPARE(orderCount(), 1);
        // Proving that no second event exists needs the queue emptied first, or a late one would
        // slip past the count.
        deliverQueuedEvents();
        QCOMPARE(events.size(), 1);

        // Another uuid is another order.
        body.insert("client_order_uuid", "another");
        // The table number is still T2, so this also shows that an occupied table takes a further
        // order.
        QVERIFY(place(body).value("id").toInteger() != first.value("id").toInteger());
        QCOMPARE(orderCount(), 2);
    }

    // QtTest builds these rows before init() has started a server, so no ids can be looked up yet.
    // Words such as "OTHER_BRANCH_ITEM" and "LATTE" stand in for them, and the test puts the real
    // values in.
    void invalidOrdersAreRefusedWith422_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("errorField");

        // Undefined means that the key is taken out of the body altogether, which is a different
        // case from the empty list in the next row.
        QTest::newRow("no items") << "items" << QJsonValue(QJsonValue::Undefined) << "items";
        QTest::newRow("empty items") << "items" << QJsonValue(QJsonArray()) << "items";
        QTest::newRow("items not a list") << "items" << QJsonValue("latte") << "items";
        // The expected field is a path with the row's index: items.0.id is the id of the first
        // line.
        QTest::newRow("unknown item") << "items" << QJsonValue(QJsonArray{QJsonObject{{"id", 99999}, {"quantity", 1}}}) << "items.0.id";
        QTest::newRow("item of another branch") << "items" << QJsonValue("OTHER_BRANCH_ITEM") << "items.0.id";
        QTest::newRow("quantity 0") << "items" << QJsonValue(QJsonArray{QJsonObject{{"id", "LATTE"}, {"quantity", 0}}}) << "items.0.quantity";
        QTest::newRow("fractional quantity") << "items" << QJsonValue(QJsonArray{QJsonObject{{"id", "LATTE"}, {"quantity", 1.5}}}) << "items.0.quantity";
        QTest::newRow("variation of another item") << "items" << QJsonValue("FOREIGN_VARIATION") << "items.0.variation_id";
        QTest::newRow("add-on not offered") << "items" << QJsonValue("FOREIGN_ADDON") << "items.0.addons.0.id";
        QTest::newRow("unknown table") << "table_id" << QJsonValue(99999) << "table_id";
        QTest::newRow("table of another branch") << "table_id" << QJsonValue("OTHER_BRANCH_TABLE") << "table_id";
        QTest::newRow("unknown order type") << "order_type" << QJsonValue("Delivery") << "order_type";
    }

    void invalidOrdersAreRefusedWith422()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, errorField);

        const qint64 latte = item("Latte");
        // Exchanges the markers for real values, which is possible now that the database is
        // seeded. The fetched value is a local copy, so the data row stays as it was.
        if (value == QJsonValue("OTHER_BRANCH_ITEM"))
            value = QJsonArray{line(item("Latte", m_seed.branchIds.at(1)), 1)};
        else if (value == QJsonValue("FOREIGN_VARIATION"))
            value = QJsonArray{line(latte, 1, variation("Margherita Pizza", "Large"))};
        else if (value == QJsonValue("FOREIGN_ADDON"))
            value = QJsonArray{line(latte, 1, {}, {{item("Extra Cheese"), 1}})};
        else if (value == QJsonValue("OTHER_BRANCH_TABLE"))
            value = table("T1", m_seed.branchIds.at(1));
        else if (value.isArray() && value.toArray().size() == 1 && value.toArray().first().toObject().value("id") == QJsonValue("LATTE")) {
            // Qt's JSON values are copies. Changing the row does not change the array it came
            // from, so a new array is built around it.
            QJsonObject row = value.toArray().first().toObject();
            row.insert("id", latte);
            value = QJsonArray{row};
        }

        // The body starts out valid and differs in a single key, so a refusal can be traced to
        // that key.
        QJsonObject body = orderBody({line(latte, 1)}, QStringLiteral("T1"));
        if (value.isUndefined())
            body.remove(key);
        else
            body.insert(key, value);
        const HttpResult result = m_client->post(QStringLiteral("/api/orders"), body, m_waiter);
        QCOMPARE(result.status, 422);
        QCOMPARE(result.json.value("success"), QJsonValue(false));
        QVERIFY(!result.json.value("message").toString().isEmpty());
        // The body is printed on failure, which shows what field the server complained about
        // instead.
        QVERIFY2(result.json.value("errors").toObject().contains(errorField), result.body.constData());
        // A refusal must leave nothing behind, not even an order without lines.
        QCOMPARE(orderCount(), 0);
    }

    void orderTypeAndTableAreRead()
    {
        // A terminal that knows only the table's number still occupies the table.
        QJsonObject body = orderBody({line(item("Latte"), 1)});
        // The extra keys are set by hand because orderBody() would add a table_id along with a
        // number. The lower-case type must come back as "Dine-in".
        body.insert("order_type", "dine-in");
        body.insert("table_number", "T3");
        const QJsonObject byNumber = place(body);
        QCOMPARE(byNumber.value("order_type").toString(), QStringLiteral("Dine-in"));
        QCOMPARE(tableRow(table("T3")).value("status").toString(), QStringLiteral("Occupied"));

        // Takeaway without a table: table_number stays null and no table is taken.
        const QJsonObject takeaway = place(orderBody({line(item("Latte"), 1)}));
        QCOMPARE(takeaway.value("order_type").toString(), QStringLiteral("Takeaway"));
        QVERIFY(takeaway.value("table_number").isNull());
    }

    // A known user without the right gets 403, while a request without any token gets 401.
    void rolesGuardTheOrderRoutes_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");

        QTest::newRow("kitchen cannot place") << "kitchen" << QByteArray("POST") << "/api/orders" << 403;
        QTest::newRow("kitchen cannot quote") << "kitchen" << QByteArray("POST") << "/api/pricing/quote" << 403;
        QTest::newRow("kitchen sees the queue") << "kitchen" << QByteArray("GET") << "/api/kds/active-orders" << 200;
        QTest::newRow("kitchen reads orders") << "kitchen" << QByteArray("GET") << "/api/orders" << 200;
        QTest::newRow("waiter quotes") << "waiter" << QByteArray("POST") << "/api/pricing/quote" << 200;
        QTest::newRow("waiter without token") << "none" << QByteArray("GET") << "/api/orders" << 401;
    }

    void rolesGuardTheOrderRoutes()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        // Any name other than kitchen and waiter sends no headers at all, which covers "none".
        const Headers headers = who == "kitchen" ? m_kitchen : who == "waiter" ? m_waiter : Headers{};
        // One order body serves both POST routes. The quote accepts it although it carries keys a
        // quote does not need, such as the uuid.
        const QByteArray body = method == "POST"
                                    ? QJsonDocument(orderBody({line(item("Latte"), 1)})).toJson(QJsonDocument::Compact)
                                    : QByteArray();
        const HttpResult result = m_client->send(method, path, body, headers);
        QCOMPARE(result.status, status);
        if (status == 403)
            QCOMPARE(result.json.value("message").toString(), QStringLiteral("You do not have permission for this action."));
        // This holds for the allowed quote too: pricing a cart stores no order.
        QCOMPARE(orderCount(), 0);
    }

    // Moving an order through the kitchen's statuses takes the kitchen's permission,
    // as the terminals offer it ("view_kds"); taking orders does not. Waiters never
    // cancel, whatever they hold. A refusal changes nothing.
    void statusChangesNeedTheKitchensPermission_data()
    {
        // The message column matters only for the 403 rows. Rows that answer 200 leave it empty,
        // and it is not compared.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message");
        const QString noPermission = QStringLiteral("You do not have permission for this action.");
        const QString noCancel = QStringLiteral("Waiters are not allowed to cancel orders");
        QTest::newRow("waiter starts cooking") << "waiter" << "Preparing" << 403 << noPermission;
        QTest::newRow("waiter serves") << "waiter" << "Served" << 403 << noPermission;
        QTest::newRow("waiter completes") << "waiter" << "Completed" << 403 << noPermission;
        QTest::newRow("waiter cancels") << "waiter" << "Cancelled" << 403 << noCancel;
        QTest::newRow("waiter granted the kitchen's permission serves") << "waiter+kds" << "Served" << 200 << QString();
        // The lower-case spelling shows that the rule against cancelling ignores case, and that it
        // outranks the granted permission.
        QTest::newRow("waiter granted the kitchen's permission cancels") << "waiter+kds" << "cancelled" << 403 << noCancel;
        QTest::newRow("kitchen starts cooking") << "kitchen" << "Preparing" << 200 << QString();
        QTest::newRow("kitchen cancels") << "kitchen" << "Cancelled" << 200 << QString();
        QTest::newRow("admin serves") << "admin" << "Served" << 200 << QString();
    }

    void statusChangesNeedTheKitchensPermission()
    {
        QFETCH(QString, who);
        QFETCH(QString, status);
        QFETCH(int, answer);
        QFETCH(QString, message);
        // The order starts out as Pending, the status that a refused change must leave in place.
        const qint64 id = place(orderBody({line(item("Latte"), 1)}, QStringLiteral("T1"))).value("id").toInteger();
        QVERIFY(id > 0);
        // The permission is added after the waiter has signed in, and the old token must profit
        // from it. So the right has to be looked up on each request and not fixed at login.
        if (who == "waiter+kds")
            db().exec(QStringLiteral("INSERT INTO user_permissions (user_id, permission)"
                                     " SELECT id, 'view_kds' FROM users WHERE email = ?"), {demo::WaiterEmail});
        // "waiter+kds" falls through to the waiter's own headers, since it is the same user with
        // one more right.
        const Headers headers = who == "kitchen" ? m_kitchen : who == "admin" ? m_admin : m_waiter;

        const HttpResult result = setStatus(id, status, headers);
        QCOMPARE(result.status, answer);
        // Read from the table itself, so a reply that merely claims a change, or hides one, is
        // caught.
        const QString stored = db().scalar(QStringLiteral("SELECT status FROM orders WHERE id = ?"), {id}).toString();
        if (answer == 403) {
            QCOMPARE(result.json.value("message").toString(), message);
            QCOMPARE(stored, QStringLiteral("Pending"));
        } else {
            QCOMPARE(stored.toLower(), status.toLower());
        }
    }

    void quoteFollowsTheTaxRules_data()
    {
        using Tax = std::tuple<double, QString, bool, bool>; // rate, type, inclusive, active
        QTest::addColumn<double>("price");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QList<Tax>>("taxes");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<double>("taxAmount");
        QTest::addColumn<double>("total");

        // Two at 99.99 make 199.98. With no taxes, the total is the subtotal.
        QTest::newRow("no taxes") << 99.99 << 2 << QList<Tax>{} << 199.98 << 0.0 << 199.98;
        // 5 % of 200 is 10, the fixed tax adds 10, and the inclusive 18 % is the part already in
        // the price: 200 × 18 / 118 = 30.51. All three make the tax 50.51, but only the first two
        // raise the total, to 220.
        QTest::newRow("worked example") << 200.0 << 1
                                        << QList<Tax>{{5, "percentage", false, true}, {10, "fixed", false, true},
                                                      {18, "percentage", true, true}}
                                        << 200.0 << 50.51 << 220.0;
        // 118 × 18 / 118 = 18 of tax sits inside the price, so it is reported without being added.
        QTest::newRow("inclusive only leaves the total") << 118.0 << 1 << QList<Tax>{{18, "percentage", true, true}}
                                                         << 118.0 << 18.0 << 118.0;
        // A fixed tax of 50 cannot be contained in a price of 30, so it counts as 30.
        QTest::newRow("inclusive fixed capped at the base") << 30.0 << 1 << QList<Tax>{{50, "fixed", true, true}}
                                                            << 30.0 << 30.0 << 30.0;
        // 10 % of 100 plus a fixed 3 makes 13. A type other than percentage, here "flat", is taken
        // as a fixed amount.
        QTest::newRow("type in any case, others fixed") << 100.0 << 1
                                                        << QList<Tax>{{10, "PERCENTAGE", false, true}, {3, "flat", false, true}}
                                                        << 100.0 << 13.0 << 113.0;
        // The 10 % tax is switched off and the other one has rate 0, so neither adds anything.
        QTest::newRow("inactive and zero rates skipped") << 100.0 << 1
                                                         << QList<Tax>{{10, "percentage", false, false}, {0, "percentage", false, true}}
                                                         << 100.0 << 0.0 << 100.0;
        // Half of 0.25 is 0.125, exactly between two cents. It must become 0.13, where rounding to
        // the even digit would give 0.12.
        QTest::newRow("tie rounds away from zero") << 0.25 << 1 << QList<Tax>{{50, "percentage", false, true}}
                                                   << 0.25 << 0.13 << 0.38;
        // The subtotal is 8.01 and each tax is 0.20025, together 0.4005, which rounds to 0.40. The
        // exact comparison also catches a remainder left by multiplying 2.67 by 3 in binary.
        QTest::newRow("GST on 2.67 × 3") << 2.67 << 3 << QList<Tax>{{2.5, "percentage", false, true}, {2.5, "percentage", false, true}}
                                                  << 8.01 << 0.4 << 8.41;
    }

    void quoteFollowsTheTaxRules()
    {
        using Tax = std::tuple<double, QString, bool, bool>;
        QFETCH(double, price);
        QFETCH(int, quantity);
        QFETCH(QList<Tax>, taxes);
        QFETCH(double, subtotal);
        QFETCH(double, taxAmount);
        QFETCH(double, total);

        replaceTaxes(taxes);
        // A dish of its own gives the exact price of the row. It has no variations, and no table
        // is sent, so nothing but the taxes changes the amount.
        const qint64 probe = db().insert(QStringLiteral("INSERT INTO menu_items (tenant_id, branch_id, name, slug, price)"
                                                        " VALUES (?, ?, 'Probe', 'probe', ?)"), {m_seed.tenantId, mainBranch(), price});
        // A quote needs no uuid, order type or table, just the lines.
        const QJsonObject body{{"items", QJsonArray{line(probe, quantity)}}};
        const QJsonObject totals = quote(body);
        QCOMPARE(totals.value("subtotal").toDouble(), subtotal);
        QCOMPARE(totals.value("discount_total").toDouble(), 0.0);
        QCOMPARE(totals.value("tax_amount").toDouble(), taxAmount);
        QCOMPARE(totals.value("total").toDouble(), total);
        // An order of the same cart stores the same totals.
        const QJsonObject order = place(orderBody(body.value("items").toArray()));
        // The order is priced by a separate request, so this guards against the two routes
        // drifting apart.
        QCOMPARE(order.value("total_price").toDouble(), total);
        QCOMPARE(order.value("tax_amount").toDouble(), taxAmount);
    }

    void quoteUsesTheTablesZoneAndTakesNoTableAsList()
    {
        const QJsonArray items{line(item("Paneer Tikka"), 1), line(item("Latte"), 1, variation("Latte", "Large"))};
        // Without a table the list prices hold: 220 for the paneer and 190 for the large latte,
        // 410 together.
        QCOMPARE(quote({{"items", items}}).value("subtotal").toDouble(), 220.0 + 190.0);
        // T6 lies in the zone that adds 10 %: the paneer becomes 242, while the latte has a manual
        // price of 175 there, below its list price.
        QCOMPARE(quote({{"items", items}, {"table_id", table("T6")}}).value("subtotal").toDouble(), 242.0 + 175.0);
        // A table id of 0 means no table and must not be refused as an unknown one.
        QCOMPARE(quote({{"items", items}, {"table_id", 0}}).value("subtotal").toDouble(), 410.0);
        // An empty cart can be priced and gives zeros, although placing it as an order is refused
        // with 422.
        QCOMPARE(quote({{"items", QJsonArray()}}), QJsonObject({{"subtotal", 0}, {"discount_total", 0}, {"tax_amount", 0},
                                                               {"total", 0}, {"loyalty_discount", 0}}));
        const HttpResult bad = m_client->post(QStringLiteral("/api/pricing/quote"), {{"items", QJsonArray{line(424242, 1)}}}, m_waiter);
        QCOMPARE(bad.status, 422);
    }

    void orderListFilters_data()
    {
        QTest::addColumn<QString>("query");
        // The ids are not known when the rows are built, so the orders are named by their place in
        // the test's plan.
        QTest::addColumn<QList<int>>("expected"); // indexes into the placed orders, in answer order
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("lastPage");

        // Placed (index: day, status, payment, guest, table): 0: 1st Pending Unpaid "Asha" T1;
        // 1: 2nd Served Paid "Ravi" T2; 2: 3rd Cancelled Unpaid "asha k" takeaway;
        // 3: 3rd Preparing null "Meera 98450" T5; 4: 4th Completed Paid "-" T6.
        QTest::newRow("all, newest first") << "" << QList<int>{4, 3, 2, 1, 0} << 5 << 1;
        QTest::newRow("one status, any case") << "status=pending" << QList<int>{0} << 1 << 1;
        // The status list allows spaces, any case and empty entries: the two commas in a row must
        // not match anything or widen the filter.
        QTest::newRow("comma list") << "status=Pending,%20SERVED,,preparing" << QList<int>{3, 1, 0} << 3 << 1;
        QTest::newRow("paid") << "payment_status=Paid" << QList<int>{4, 1} << 2 << 1;
        // Order 3 has no payment status at all and still counts as unpaid. Order 2 is stored as
        // Unpaid but is cancelled, so it is left out.
        QTest::newRow("unpaid skips cancelled") << "payment_status=unpaid" << QList<int>{3, 0} << 2 << 1;
        QTest::newRow("search guest, any case") << "search=ASHA" << QList<int>{2, 0} << 2 << 1;
        // Found through the phone number "98450 12345", which the test gives to order 3 alone.
        // Part of the number is enough.
        QTest::newRow("search phone") << "search=98450" << QList<int>{3} << 1 << 1;
        QTest::newRow("search table") << "search=t6" << QList<int>{4} << 1 << 1;
        // %25 decodes to a percent sign, which in an SQL LIKE pattern would match every order. No
        // text here contains one, so nothing may be found. Even then last_page is 1 and not 0.
        QTest::newRow("search wildcard is literal") << "search=%25" << QList<int>{} << 0 << 1;
        // Both end days belong to the range: order 1 of the 2nd is in, as are both orders of the
        // 3rd.
        QTest::newRow("date range inclusive") << "date_from=2025-03-02&date_to=2025-03-03" << QList<int>{3, 2, 1} << 3 << 1;
        QTest::newRow("unreadable dates ignored") << "date_from=yesterday" << QList<int>{4, 3, 2, 1, 0} << 5 << 1;
        QTest::newRow("first page") << "per_page=2&page=1" << QList<int>{4, 3} << 5 << 3;
        QTest::newRow("last page") << "per_page=2&page=3" << QList<int>{0} << 5 << 3;
        // A page beyond the last is no error. It has no rows but still reports the total of 5 and
        // the 3 pages that two per page make.
        QTest::newRow("past the end") << "per_page=2&page=9" << QList<int>{} << 5 << 3;
        QTest::newRow("every row") << "per_page=-1" << QList<int>{4, 3, 2, 1, 0} << 5 << 1;
        // Status and payment leave orders 1 and 4, and the end date then drops order 4 of the 4th.
        QTest::newRow("filters combine") << "status=served,completed&payment_status=paid&date_to=2025-03-02" << QList<int>{1} << 1 << 1;
    }

    void orderListFilters()
    {
        QFETCH(QString, query);
        QFETCH(QList<int>, expected);
        QFETCH(int, total);
        QFETCH(int, lastPage);

        // The payment is a QVariant so that a plan row can ask for a real null, which a string
        // could not tell from an empty text.
        struct Placed { int day; QString status; QVariant payment; QString guest; QString table; };
        const QList<Placed> plan = {
            {1, "Pending", "Unpaid", "Asha", "T1"},
            {2, "Served", "Paid", "Ravi", "T2"},
            {3, "Cancelled", "Unpaid", "asha k", ""},
            {3, "Preparing", QVariant(), "Meera", "T5"},
            {4, "Completed", "Paid", "", "T6"},
        };
        QList<qint64> ids;
        for (int i = 0; i < plan.size(); ++i) {
            const Placed &p = plan.at(i);
            // The server stamps an order with this time. The minute is the index, so the two
            // orders of the 3rd get 10:02 and 10:03 and their order in the list is certain.
            m_now = QDateTime(QDate(2025, 3, p.day), QTime(10, i), Qt::UTC);
            QJsonObject extra;
            if (!p.guest.isEmpty())
                extra.insert("guest_name", p.guest);
            if (i == 3)
                extra.insert("guest_phone", "98450 12345");
            const QJsonObject order = place(orderBody({line(item("Latte"), 1)}, p.table, extra));
            ids << order.value("id").toInteger();
            // The states are written directly, because the routes could not produce all of these
            // combinations, a null payment status among them.
            db().exec(QStringLiteral("UPDATE orders SET status = ?, payment_status = ? WHERE id = ?"), {p.status, p.payment, ids.last()});
        }

        const HttpResult result = m_client->get(QStringLiteral("/api/orders"), m_waiter, QUrlQuery(query));
        QCOMPARE(result.status, 200);
        const QJsonObject page = result.json.value("data").toObject().value("orders").toObject();
        QList<int> got;
        // An order that is not in the plan becomes -1 and so shows up in the comparison.
        for (const QJsonValue &order : page.value("data").toArray())
            got << int(ids.indexOf(order.toObject().value("id").toInteger()));
        QCOMPARE(got, expected);
        QCOMPARE(page.value("total").toInt(), total);
        QCOMPARE(page.value("last_page").toInt(), lastPage);
        QVERIFY(page.value("current_page").toInt() >= 1);
        QVERIFY(page.contains("per_page"));
    }

    // The lists read their orders' lines, add-ons, payments and splits for the
    // whole set at once; each row is still exactly the order's own reply.
    void listsAnswerEveryOrderAsItsOwnReply()
    {
        // Each order brings a different kind of attached data: this one add-ons and a variation,
        // the next a payment, the third a split bill. The last has a changed status.
        const QJsonObject pizza = place(orderBody({line(item("Margherita Pizza"), 1, variation("Margherita Pizza", "Large"),
                                                        {{item("Extra Cheese"), 2}}),
                                                   line(item("Latte"), 2)},
                                                  QStringLiteral("T1")));
        // Orders placed at the same instant would have no clear sequence by time, so the clock
        // moves on a minute before each one.
        m_now = m_now.addSecs(60);
        const qint64 paid = place(orderBody({line(item("Masala Chai"), 3)})).value("id").toInteger();
        QCOMPARE(m_client->post(QStringLiteral("/api/orders/%1/complete-payment").arg(paid),
                                QJsonObject{{"payment_method", "Cash"}, {"amount_tendered", 1000}}, m_waiter).status, 200);
        m_now = m_now.addSecs(60);
        const qint64 split = place(orderBody({line(item("Latte"), 1), line(item("Masala Chai"), 2)}, QStringLiteral("T2")))
                                 .value("id").toInteger();
        // Two empty guest objects are enough for an equal split: it needs their number and no
        // details.
        QCOMPARE(m_client->post(QStringLiteral("/api/orders/%1/splits").arg(split),
                                QJsonObject{{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}, QJsonObject{}}}}, m_waiter)
                     .status, 200);
        m_now = m_now.addSecs(60);
        const qint64 preparing = place(orderBody({line(item("Gulab Jamun"), 1)})).value("id").toInteger();
        QCOMPARE(setStatus(preparing, "Preparing", m_kitchen).status, 200);
        QVERIFY(!pizza.isEmpty());

        // Fetches the same order through its own route, where the order sits directly under data.
        // The rows are compared whole, so a missing, extra or differing field fails.
        const auto ownReply = [this](const QJsonValue &row) {
            const qint64 id = row.toObject().value("id").toInteger();
            return m_client->get(QStringLiteral("/api/orders/%1").arg(id), m_waiter).json.value("data").toObject();
        };
        // These take the whole list, its second page and a search, so the attached data is loaded
        // for all the orders, for a part of them and for a filtered set.
        const QList<QUrlQuery> queries{QUrlQuery("per_page=-1"), QUrlQuery("per_page=2&page=2"), QUrlQuery("search=T2")};
        for (const QUrlQuery &query : queries) {
            const QJsonArray rows = m_client->get(QStringLiteral("/api/orders"), m_waiter, query).json.value("data").toObject()
                                        .value("orders").toObject().value("data").toArray();
            // Without this an empty list would pass, as the loop below would compare nothing.
            QVERIFY2(!rows.isEmpty(), qPrintable(query.toString()));
            for (const QJsonValue &row : rows)
                QCOMPARE(row.toObject(), ownReply(row));
        }
        const QJsonArray active = m_client->get(QStringLiteral("/api/kds/active-orders"), m_kitchen).json.value("data").toArray();
        // Four orders were placed, and the paid one no longer waits for the kitchen.
        QCOMPARE(active.size(), 3);
        for (const QJsonValue &row : active)
            QCOMPARE(row.toObject(), ownReply(row));
    }

    // More lines than SQLite takes bound values in one statement: the list is
    // still whole.
    void allOrdersListBeyondTheBoundValueLimit()
    {
        const qint64 latte = item("Latte");
        // 11000 orders with three lines each make 33000 lines, just above SQLite's default limit
        // of 32766 bound values. The orders alone stay below it, so the lines are what crosses the
        // limit, and neither number should be lowered.
        constexpr int orders = 11000;
        // One transaction around the 44000 inserts spares a commit for each of them, which would
        // make the test very slow.
        db().transaction([&] {
            for (int i = 0; i < orders; ++i) {
                const qint64 id = db().insert(QStringLiteral("INSERT INTO orders (tenant_id, branch_id, status, order_type, created_at,"
                                                             " updated_at) VALUES (?, ?, 'Completed', 'Takeaway', ?, ?)"),
                                              {m_seed.tenantId, mainBranch(), isoUtc(m_now), isoUtc(m_now)});
                for (int l = 0; l < 3; ++l)
                    db().exec(QStringLiteral("INSERT INTO order_items (order_id, menu_item_id, menu_item_name, quantity, price,"
                                             " line_subtotal) VALUES (?, ?, 'Latte', 1, 150, 150)"),
                              {id, latte});
            }
        });
        // This goes through send() because it takes a timeout: building and reading so large a
        // reply may take longer than an ordinary request, so it gets 60 seconds.
        const HttpResult all = m_client->send("GET", QStringLiteral("/api/orders"), {}, m_waiter, std::chrono::milliseconds(60000),
                                              QUrlQuery("per_page=-1"));
        QCOMPARE(all.status, 200);
        const QJsonObject page = all.json.value("data").toObject().value("orders").toObject();
        QCOMPARE(page.value("total").toInt(), orders);
        const QJsonArray rows = page.value("data").toArray();
        QCOMPARE(rows.size(), orders);
        // The first and last rows stand for the two ends of the set. If the lines are read in
        // parts, a part lost at either end shows up here.
        QCOMPARE(rows.first().toObject().value("items").toArray().size(), 3);
        QCOMPARE(rows.last().toObject().value("items").toArray().size(), 3);
    }

    void oneOrderIsReadInItsBranchOnly()
    {
        const qint64 id = place(orderBody({line(item("Latte"), 1)}, QStringLiteral("T1"))).value("id").toInteger();
        const HttpResult found = m_client->get(QStringLiteral("/api/orders/%1").arg(id), m_waiter);
        QCOMPARE(found.status, 200);
        QCOMPARE(found.json.value("data").toObject().value("id").toInteger(), id);

        // The admin can look into the second branch through the header. The order was placed in
        // the main one.
        Headers riverside = m_admin;
        riverside.append({"X-Branch-ID", QByteArray::number(m_seed.branchIds.at(1))});
        // The answer is the same 404 as for an id that does not exist, so a caller cannot tell the
        // two cases apart.
        QCOMPARE(m_client->get(QStringLiteral("/api/orders/%1").arg(id), riverside).status, 404);
        QCOMPARE(m_client->get(QStringLiteral("/api/orders"), riverside).json.value("data").toObject()
                     .value("orders").toObject().value("total").toInt(), 0);
        QCOMPARE(m_client->get(QStringLiteral("/api/orders/999999"), m_waiter).status, 404);
        // An id that is not a number also answers 404, not 422.
        QCOMPARE(m_client->get(QStringLiteral("/api/orders/abc"), m_waiter).status, 404);
    }

    void kitchenQueueAndStatusChanges()
    {
        // The three orders are placed a minute apart, so the queue's oldest-first sequence can be
        // checked.
        const qint64 first = place(orderBody({line(item("Latte"), 1)}, QStringLiteral("T1"))).value("id").toInteger();
        m_now = m_now.addSecs(60);
        const qint64 second = place(orderBody({line(item("Masala Chai"), 2)}, QStringLiteral("T2"))).value("id").toInteger();
        m_now = m_now.addSecs(60);
        const qint64 third = place(orderBody({line(item("Gulab Jamun"), 1)})).value("id").toInteger();

        // The spy starts after the orders are placed, because only the status changes are to be
        // counted.
        QSignalSpy events(m_server.get(), &BackendServer::onOrderEvent);
        // The status is sent in lower case and comes back in its proper spelling.
        QCOMPARE(setStatus(second, "preparing", m_kitchen).json.value("data").toObject().value("status").toString(),
                 QStringLiteral("Preparing"));
        // An order may go from Pending straight to Served. Preparing is not a required step.
        QCOMPARE(setStatus(third, "Served", m_kitchen).status, 200);
        const HttpResult same = setStatus(third, "Served", m_kitchen); // again: fine, nothing changes
        QCOMPARE(same.status, 200);
        QCOMPARE(same.json.value("data").toObject().value("status").toString(), QStringLiteral("Served"));
        // An unknown status is a fault in the request and gives 422, while an unknown order gives
        // 404. Neither sends an event.
        QCOMPARE(setStatus(first, "Eaten", m_kitchen).status, 422);
        QCOMPARE(setStatus(999999, "Served", m_kitchen).status, 404);

        const HttpResult queue = m_client->get(QStringLiteral("/api/kds/active-orders"), m_kitchen);
        QCOMPARE(queue.status, 200);
        QList<qint64> queued;
        for (const QJsonValue &order : queue.json.value("data").toArray())
            queued << order.toObject().value("id").toInteger();
        QCOMPARE(queued, QList<qint64>({first, second})); // oldest first, served ones gone

        // The two changes are the second order to Preparing and the third to Served. The repeated
        // Served and the two refusals must not add to them.
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 1000); // two real changes
        // The wait above ends as soon as two events are in. Emptying the queue and counting again
        // shows that no third one follows.
        deliverQueuedEvents();
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.at(0), QVariantList({mainBranch(), second, false}));

        // Completing or cancelling frees the table.
        QCOMPARE(tableRow(table("T1")).value("status").toString(), QStringLiteral("Occupied"));
        // The order is the only one on T1, so finishing it makes the table available again.
        QCOMPARE(setStatus(first, "Completed", m_kitchen).status, 200);
        QCOMPARE(tableRow(table("T1")).value("status").toString(), QStringLiteral("Available"));
        // Waiters never cancel, in any spelling; the order stays as it was.
        for (const char *spelling : {"Cancelled", " cancelled "}) {
            // The spelling with spaces around it would slip past a plain comparison, so the server
            // has to trim and ignore case before it applies the waiter rule.
            const HttpResult refused = setStatus(second, spelling, m_waiter);
            QCOMPARE(refused.status, 403);
            QCOMPARE(refused.json.value("message").toString(), QStringLiteral("Waiters are not allowed to cancel orders"));
        }
        QCOMPARE(m_client->get(QStringLiteral("/api/orders/%1").arg(second), m_kitchen).json.value("data").toObject()
                     .value("status").toString(),
                 QStringLiteral("Preparing"));
        // The same order can be cancelled by the kitchen, so the refusals above were about the
        // waiter and not about the order's state.
        QCOMPARE(setStatus(second, "Cancelled", m_kitchen).status, 200);
        // With its one order cancelled, T2 has no running bill, and the total is null instead of
        // 0.
        QVERIFY(tableRow(table("T2")).value("active_order_total").isNull());
    }
};

// The macro supplies the program's main function. The include after it brings in the code that moc
// generates for this class, which is needed because a class with Q_OBJECT is declared in a source
// file and not in a header.
BRIVANTA_TEST_GUILESS_MAIN(TestServerOrders)
#include "tst_server_orders.moc"
