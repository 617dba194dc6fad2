// Changes to placed orders on the backend stand-in: edits by rounds, payment with till
// discounts, bill splits and their payment, and table transfers, over real HTTP.

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/database.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

// Drives a freshly started, seeded server over HTTP and checks what payments, edits, bill splits
// and table transfers do to placed orders. A test usually places an order as the waiter through
// place(), sends the change through call() or callAs(), then checks the answer and reads back the
// order, the table list or the database rows. init() starts the server and signs in the waiter and
// the manager before every row, and cleanup() stops it, so no row sees another's orders. The
// expected amounts rest on the seeded prices and taxes, and tests that want plain prices remove
// the taxes before placing the order.
class TestServerOrderChanges : public SeededServerTest
{
    Q_OBJECT

private:
    // The default caller: place(), call() and tableStatus() send these headers. They are fetched
    // again in init(), because every row talks to a newly started server.
    Headers m_waiter;
    Headers m_manager; //!< till discounts are the payment managers'
    // Counts up for the life of the test object and is not reset by init(). It is incremented
    // before use, so the first order is sent as "c-1" and no two orders of a run share a
    // client_order_uuid.
    int m_uuid = 0;

    // Direct access to the running server's own database, past its HTTP routes. Tests use it to
    // prepare rows no request here creates, such as the "Probe" item, and to count payments and
    // splits that an answer alone would not prove.
    Database &db() { return m_server->database(); }

    // Looks the id up by name at the moment of the call, in the first seeded branch only. An item
    // inserted during a test is therefore found as well, which placeProbeAndChai() relies on.
    qint64 item(const QString &name)
    {
        return db().scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = ? AND branch_id = ?"),
                           {name, m_seed.branchIds.first()}).toLongLong();
    }
    // Resolves a table number such as "T1" to its id within the first seeded branch, the one the
    // tests place their orders in.
    qint64 table(const QString &number)
    {
        return db().scalar(QStringLiteral("SELECT id FROM restaurant_tables WHERE table_number = ? AND branch_id = ?"),
                           {number, m_seed.branchIds.first()}).toLongLong();
    }

    // Places a dine-in order as the waiter and returns the order object from the answer. The
    // status is not checked here: after a refusal the object is empty and its id reads as 0, so
    // the failure shows up in the caller's next check. Callers pick lines by position, with
    // items[0] being the first pair passed in, so the order of the pairs matters.
    QJsonObject place(const QList<QPair<QString, int>> &lines, const QString &tableNumber)
    {
        QJsonArray items;
        for (const auto &[name, quantity] : lines)
            items.append(QJsonObject{{"id", item(name)}, {"quantity", quantity}});
        // The client_order_uuid has to differ from call to call, since several tests place two
        // orders and need them to be separate ones. The table goes out both as number and as id,
        // looked up from the same string so that the two agree.
        const HttpResult result = m_client->post(QStringLiteral("/api/orders"),
                                                 {{"client_order_uuid", QStringLiteral("c-%1").arg(++m_uuid)},
                                                  {"order_type", "Dine-in"},
                                                  {"table_number", tableNumber},
                                                  {"table_id", table(tableNumber)},
                                                  {"items", items}},
                                                 m_waiter);
        return result.json.value("data").toObject().value("order").toObject();
    }

    // Sends the body as compact JSON with the waiter's headers. Requests that need another role,
    // such as a till discount or a kitchen status, go through callAs() instead.
    HttpResult call(const QByteArray &method, const QString &path, const QJsonObject &body)
    {
        return m_client->send(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), m_waiter);
    }
    // The same request as call() with the caller's headers chosen by the test, so that one route
    // can be tried under different roles.
    HttpResult callAs(const Headers &who, const QByteArray &method, const QString &path, const QJsonObject &body)
    {
        return m_client->send(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), who);
    }

    // Reads the status from the table list a waiter's terminal would get, not from the database,
    // so it checks what the server reports. A number that is not in the list gives a null string,
    // which then fails the comparison with any expected status name.
    QString tableStatus(const QString &number)
    {
        for (const QJsonValue &row : m_client->get(QStringLiteral("/api/tables"), m_waiter).json.value("data").toObject()
                                         .value("tables").toArray()) {
            if (row.toObject().value("table_number").toString() == number)
                return row.toObject().value("status").toString();
        }
        return {};
    }

    //! Moves the order on as the kitchen's permission holder (the manager) would.
    void setStatus(qint64 orderId, const QString &status)
    {
        // A failing QCOMPARE returns from this helper only. The calling test is marked as failed
        // but runs on with the order in its old status, so later failures in the same row may just
        // follow from this one.
        QCOMPARE(callAs(m_manager, "PATCH", QStringLiteral("/api/kds/orders/%1/status").arg(orderId), {{"status", status}}).status, 200);
    }

    //! Taxes off, so amounts are the plain prices.
    void withoutTaxes() { db().exec(QStringLiteral("DELETE FROM taxes")); }

    //! Taxes off and an order at T3 of one "Probe" at 100 and two chai at 60: 220 due.
    QJsonObject placeProbeAndChai()
    {
        // The taxes have to go before the order is placed, because the order's total is worked out
        // when it is stored: 100 + 2 × 60 = 220, with nothing added.
        withoutTaxes();
        // The item is inserted for the first branch because item() searches only there. Its price
        // of 100 differs from the 60 of a chai, so an amount booked on the wrong line shows in the
        // shares.
        db().exec(QStringLiteral("INSERT INTO menu_items (tenant_id, branch_id, name, slug, price) VALUES (?, ?, 'Probe', 'probe', 100)"),
                  {m_seed.tenantId, m_seed.branchIds.first()});
        return place({{"Probe", 1}, {"Masala Chai", 2}}, "T3");
    }

    //! The guests with each quoted placeholder ("PROBE") replaced by its line id.
    static QJsonArray withLineIds(const QJsonArray &guests, const QHash<QByteArray, qint64> &lineIds)
    {
        // Line ids exist only once the order is placed, while the data rows are built before that.
        // The guests are therefore turned into text, patched and parsed again.
        QByteArray text = QJsonDocument(guests).toJson(QJsonDocument::Compact);
        // The quotes are part of what is replaced, so the string becomes a JSON number: with id 7,
        // "order_item_id":"CHAI" turns into "order_item_id":7. Matching the quotes also keeps
        // longer strings that merely contain the word untouched.
        for (auto it = lineIds.cbegin(); it != lineIds.cend(); ++it)
            text.replace('"' + it.key() + '"', QByteArray::number(it.value()));
        return QJsonDocument::fromJson(text).array();
    }

    // Collects the amounts in the order the server returned the shares, so a comparison checks who
    // gets which share as well as the values. A share without an amount counts as 0.
    static QList<double> amounts(const QJsonArray &splits)
    {
        QList<double> list;
        for (const QJsonValue &split : splits)
            list << split.toObject().value("amount").toDouble();
        return list;
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and, for data-driven tests, before every row.
    // The server must be up before signIn(), which asks it for the tokens.
    void init()
    {
        // If the start fails, QVERIFY leaves init() and Qt Test does not run the test function, so
        // no test works against a server that is not there.
        QVERIFY(startSeeded());
        m_waiter = signIn(demo::WaiterEmail);
        m_manager = signIn(demo::ManagerEmail);
    }

    // Qt Test calls this after every row, also after a failed one, so a failure leaves no running
    // server to the next row.
    void cleanup() { stopSeeded(); }

    // Each row gives the payment body and what the answer must then hold. The total is the bill
    // after the till discount, which is why it is compared with both total_price and paid_amount.
    void completePayment_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("discountTotal");
        QTest::addColumn<double>("change");
        QTest::addColumn<QString>("method");

        // The order: two paneer tikka at T1 (no zone markup) = 440 + 5 % GST = 462.
        QTest::newRow("cash, exact") << QJsonObject{{"payment_method", "Cash"}, {"amount_tendered", 462}} << 462.0 << 0.0 << 0.0 << "Cash";
        // Change is the cash handed over minus what is charged: 500 − 462 = 38.
        QTest::newRow("cash with change") << QJsonObject{{"payment_method", "Cash"}, {"amount_tendered", 500}} << 462.0 << 0.0 << 38.0 << "Cash";
        QTest::newRow("card, reference") << QJsonObject{{"payment_method", "Card"}, {"transaction_id", "T-1"}, {"reference_number", "T-1"}}
                                         << 462.0 << 0.0 << 0.0 << "Card";
        // The method is matched without regard to case, and the stored order carries the server's
        // own spelling: "upi" comes back as "UPI".
        QTest::newRow("method in any case") << QJsonObject{{"payment_method", "upi"}} << 462.0 << 0.0 << 0.0 << "UPI";
        // The percentage is taken from the bill including tax: 10 % of 462 is 46.2, which leaves
        // 415.8, and 1000 − 415.8 gives 584.2 in change.
        QTest::newRow("10 % off, 1000 handed over") << QJsonObject{{"payment_method", "Cash"}, {"amount_tendered", 1000},
                                                                   {"payment_discount_type", "percentage"}, {"payment_discount_value", 10}}
                                                    << 415.8 << 46.2 << 584.2 << "Cash";
        // A fixed discount comes off the taxed total as well: 462 − 62 = 400, which the 400 handed
        // over meets exactly, so there is no change.
        QTest::newRow("fixed 62 off") << QJsonObject{{"payment_method", "Cash"}, {"amount_tendered", 400},
                                                     {"payment_discount_type", "fixed"}, {"payment_discount_value", 62}}
                                      << 400.0 << 62.0 << 0.0 << "Cash";
        // This row also sends no amount_tendered. The cash then counts as exact, with the full 462
        // paid and no change.
        QTest::newRow("type without value ignored") << QJsonObject{{"payment_method", "Cash"}, {"payment_discount_type", "fixed"}}
                                                    << 462.0 << 0.0 << 0.0 << "Cash";
    }

    void completePayment()
    {
        QFETCH(QJsonObject, body);
        QFETCH(double, total);
        QFETCH(double, discountTotal);
        QFETCH(double, change);
        QFETCH(QString, method);

        // The tables here are freed and taken by the orders themselves: T1 is "Occupied" as soon
        // as the order is placed, and the check after the payment only means something because of
        // that.
        const qint64 id = place({{"Paneer Tikka", 2}}, "T1").value("id").toInteger();
        QCOMPARE(tableStatus("T1"), QStringLiteral("Occupied"));
        // The spy is connected after placing, so that the count further down is about the payment
        // and not about the new order.
        QSignalSpy events(m_server.get(), &BackendServer::onOrderEvent);
        // The manager pays in all rows, since some carry a discount and a waiter sending one is
        // refused with 403.
        const HttpResult paid = callAs(m_manager, "POST", QStringLiteral("/api/orders/%1/complete-payment").arg(id), body);
        QCOMPARE(paid.status, 200);
        const QJsonObject data = paid.json.value("data").toObject();
        QCOMPARE(data.value("change").toDouble(), change);
        const QJsonObject order = data.value("order").toObject();
        QCOMPARE(order.value("status").toString(), QStringLiteral("Completed"));
        QCOMPARE(order.value("payment_status").toString(), QStringLiteral("Paid"));
        QCOMPARE(order.value("total_price").toDouble(), total);
        QCOMPARE(order.value("paid_amount").toDouble(), total);
        QCOMPARE(order.value("discount_total").toDouble(), discountTotal);
        QCOMPARE(order.value("payment_method").toString(), method);
        QCOMPARE(tableStatus("T1"), QStringLiteral("Available"));
        // The server's signal reaches the spy through the event loop, so the check spins the loop
        // for up to a second instead of comparing at once. It stands before the replay so that
        // only the first payment is counted.
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 1000);

        // Paying again (a replay) answers success with no change and changes nothing.
        const HttpResult again = call("POST", QStringLiteral("/api/orders/%1/complete-payment").arg(id),
                                      {{"payment_method", "Cash"}, {"amount_tendered", 5000}});
        QCOMPARE(again.status, 200);
        // Had the 5000 been treated as a new cash payment, change would be due. It is 0, which
        // shows that the replay's amount is not looked at.
        QCOMPARE(again.json.value("data").toObject().value("change").toDouble(), 0.0);
        // The whole order object is compared, so a replay that touched any reported field, such as
        // the method, the discount or the paid amount, would fail here.
        QCOMPARE(again.json.value("data").toObject().value("order").toObject(), order);
        // The answer could look right with a second payment stored behind it, so the rows are
        // counted as well.
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM payments WHERE order_id = ?"), {id}).toInt(), 1);
    }

    // The field column names the key that must appear in the answer's errors object. Each row
    // breaks one rule only, so the error can be traced to a single cause.
    void refusedPayments_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("field");
        QTest::newRow("no method") << QJsonObject{{"amount_tendered", 10}} << "payment_method";
        QTest::newRow("unknown method") << QJsonObject{{"payment_method", "Cheque"}} << "payment_method";
        QTest::newRow("over 100 %") << QJsonObject{{"payment_method", "Cash"}, {"payment_discount_type", "percentage"},
                                                   {"payment_discount_value", 150}} << "payment_discount_value";
        // The order is 462 due, so a fixed discount of 1000 would take the total below zero. It is
        // refused, not capped at the bill.
        QTest::newRow("fixed above due") << QJsonObject{{"payment_method", "Cash"}, {"payment_discount_type", "fixed"},
                                                        {"payment_discount_value", 1000}} << "payment_discount_value";
        QTest::newRow("unknown discount type") << QJsonObject{{"payment_method", "Cash"}, {"payment_discount_type", "bogus"},
                                                              {"payment_discount_value", 5}} << "payment_discount_type";
    }

    // Sends each body as the manager, so that the rows with a discount get past the permission
    // check and meet the validation: 422 is wanted here, not 403.
    void refusedPayments()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QString, field);
        const qint64 id = place({{"Paneer Tikka", 2}}, "T1").value("id").toInteger();
        const HttpResult refused = callAs(m_manager, "POST", QStringLiteral("/api/orders/%1/complete-payment").arg(id), body);
        QCOMPARE(refused.status, 422);
        QVERIFY(refused.json.value("errors").toObject().contains(field));
        // The order is fetched again instead of trusting the error answer, to show that a refused
        // payment left it unpaid.
        QCOMPARE(m_client->get(QStringLiteral("/api/orders/%1").arg(id), m_waiter).json.value("data").toObject()
                     .value("payment_status").toString(), QStringLiteral("Unpaid"));
    }

    // Crosses the role with the body. What matters is whether a discount is really given: the
    // waiter may pay, and may even send a discount of 0, but is refused with 403 as soon as the
    // value is above zero.
    void onlyPaymentManagersGiveDiscounts_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        const QJsonObject discounted{{"payment_method", "Cash"}, {"payment_discount_type", "percentage"}, {"payment_discount_value", 10}};
        QTest::newRow("waiter with a discount") << demo::WaiterEmail << discounted << 403;
        // This body has no discount, so the 403 comes from the right to take payments at all and
        // not from the discount rule.
        QTest::newRow("kitchen without manage_pos") << demo::KitchenEmail << QJsonObject{{"payment_method", "Cash"}} << 403;
        QTest::newRow("waiter without a discount") << demo::WaiterEmail << QJsonObject{{"payment_method", "Cash"}} << 200;
        QTest::newRow("waiter, a zero discount") << demo::WaiterEmail
                                                 << QJsonObject{{"payment_method", "Cash"}, {"payment_discount_type", "fixed"},
                                                                {"payment_discount_value", 0}} << 200;
        QTest::newRow("manager with a discount") << demo::ManagerEmail << discounted << 200;
        QTest::newRow("admin with a discount") << demo::AdminEmail << discounted << 200;
    }

    void onlyPaymentManagersGiveDiscounts()
    {
        QFETCH(QString, email);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        const qint64 id = place({{"Paneer Tikka", 2}}, "T1").value("id").toInteger();
        // The row names its user by email, so that user logs in here. The prepared waiter and
        // manager headers would not cover the kitchen and the admin.
        const auto who = ServerTestClient::bearer(m_client->login(email, Password));
        // A queued payment is replayed through the same route with its maker's token.
        const HttpResult answer = callAs(who, "POST", QStringLiteral("/api/orders/%1/complete-payment").arg(id), body);
        QCOMPARE(answer.status, status);
        // The order is read back as the manager in every row, so the check does not depend on what
        // the paying role may see.
        const QJsonObject order = m_client->get(QStringLiteral("/api/orders/%1").arg(id), m_manager).json.value("data").toObject();
        QCOMPARE(order.value("payment_status").toString(), status == 200 ? QStringLiteral("Paid") : QStringLiteral("Unpaid"));
        // The expected discount is derived from the status and the email, not from the body: 10 %
        // of 462 = 46.2 for a successful payment by anyone but the waiter, otherwise 0. A new row
        // with status 200 for another role therefore has to carry the 10 % discount, or this line
        // needs a new case.
        QCOMPARE(order.value("discount_total").toDouble(), 0.0 + (status == 200 && email != demo::WaiterEmail ? 46.2 : 0.0));
    }

    // Pays 462 by card with an amount of 500. The 38 above the bill is not change, neither in the
    // answer nor in the stored payment row, since no cash was handed over.
    void onlyCashGivesChange()
    {
        const qint64 id = place({{"Paneer Tikka", 2}}, "T1").value("id").toInteger();
        const HttpResult paid = call("POST", QStringLiteral("/api/orders/%1/complete-payment").arg(id),
                                     {{"payment_method", "Card"}, {"amount_tendered", 500}, {"transaction_id", "T-9"}});
        QCOMPARE(paid.status, 200);
        QCOMPARE(paid.json.value("data").toObject().value("change").toDouble(), 0.0);
        QCOMPARE(db().scalar(QStringLiteral("SELECT change_amount FROM payments WHERE order_id = ?"), {id}).toDouble(), 0.0);
    }

    // The rows sit on both sides of the limit, one paisa short and exactly enough, for the bill
    // and for a share. An amount of 0 is a stated amount and is refused, while a missing amount is
    // taken as paid in full.
    void cashBelowWhatIsChargedIsRefused_data()
    {
        QTest::addColumn<bool>("split"); // a share of an equal split in two, else the whole bill
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The order: two paneer tikka at T1 = 462 due; shares of 231.
        const QString belowRemaining = QStringLiteral("Tendered amount is less than remaining amount");
        // The two routes word the refusal differently, and the test compares the text exactly, so
        // the rows must pick the message that belongs to their route.
        const QString belowShare = QStringLiteral("Tendered amount is less than required");
        QTest::newRow("the bill, a paisa short") << false << QJsonObject{{"payment_method", "Cash"}, {"amount_tendered", 461.99}}
                                                 << 422 << belowRemaining;
        // The limit is what is left after the discount: 462 − 62 = 400, so 399.99 is short
        // although the discount itself is valid.
        QTest::newRow("the bill, short of what is left after a discount")
            << false << QJsonObject{{"payment_method", "Cash"}, {"amount_tendered", 399.99}, {"payment_discount_type", "fixed"},
                                    {"payment_discount_value", 62}}
            << 422 << belowRemaining;
        QTest::newRow("the bill, nothing handed over") << false << QJsonObject{{"payment_method", "Cash"}, {"amount_tendered", 0}}
                                                       << 422 << belowRemaining;
        QTest::newRow("the bill, exactly what is left after a discount")
            << false << QJsonObject{{"payment_method", "Cash"}, {"amount_tendered", 400}, {"payment_discount_type", "fixed"},
                                    {"payment_discount_value", 62}}
            << 200 << QString();
        // Older terminals send no amount with cash.
        QTest::newRow("the bill, cash without an amount") << false << QJsonObject{{"payment_method", "Cash"}} << 200 << QString();
        QTest::newRow("the bill, a card's amount is not tendered")
            << false << QJsonObject{{"payment_method", "Card"}, {"amount_tendered", 10}} << 200 << QString();
        // A share is measured by its own amount and not by the whole bill: 462 in two gives 231,
        // so 230.99 is a paisa short.
        QTest::newRow("a share, a paisa short") << true << QJsonObject{{"payment_method", "Cash"}, {"amount_tendered", 230.99}} << 422
                                                << belowShare;
        QTest::newRow("a share, exactly") << true << QJsonObject{{"payment_method", "Cash"}, {"amount_tendered", 231}} << 200 << QString();
        QTest::newRow("a share, cash without an amount") << true << QJsonObject{{"payment_method", "Cash"}} << 200 << QString();
        QTest::newRow("a share, UPI's amount is not tendered") << true << QJsonObject{{"payment_method", "UPI"}, {"amount_tendered", 1}}
                                                               << 200 << QString();
    }

    // Cash handed over below what is charged (the bill after its discount, or a
    // share) is refused for good with the payment sheet's own words, and nothing
    // is paid; cash without an amount, and a card's or UPI's amount, are taken.
    void cashBelowWhatIsChargedIsRefused()
    {
        QFETCH(bool, split);
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        const qint64 id = place({{"Paneer Tikka", 2}}, "T1").value("id").toInteger();
        QString path = QStringLiteral("/api/orders/%1/complete-payment").arg(id);
        // For a share, the bill is first split in two and the path is pointed at the first share.
        // The same body then goes to a different route, and the checks below serve both cases.
        if (split) {
            const HttpResult shares = call("POST", QStringLiteral("/api/orders/%1/splits").arg(id),
                                           {{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}, QJsonObject{}}}});
            // Guards the rows' assumption that a share is 231. The list is written with round
            // brackets because the preprocessor would take the comma inside bare braces as a new
            // macro argument.
            QCOMPARE(amounts(shares.json.value("data").toArray()), QList<double>({231, 231}));
            path = QStringLiteral("/api/orders/%1/splits/%2/pay").arg(id).arg(shares.json.value("data")[0]["id"].toInteger());
        }
        // Taken after the order and its shares exist, so that the comparison at the end covers
        // nothing but the refused payment.
        const QString before = storedRows();
        const HttpResult answer = callAs(m_manager, "POST", path, body);
        // QVERIFY2 prints the answer's body when the status is wrong, which shows the server's
        // reason and not just two numbers.
        QVERIFY2(answer.status == status, answer.body.constData());
        if (status == 200) {
            // One row in both cases: the payment of the bill, or that of the first share while the
            // second is still open.
            QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM payments WHERE order_id = ?"), {id}).toInt(), 1);
            return;
        }
        QCOMPARE(answer.json.value("message").toString(), message);
        QVERIFY(answer.json.value("errors").toObject().contains("amount_tendered"));
        QCOMPARE(storedRows(), before);
    }

    // A custom split whose amounts add up to the bill is still refused when one guest's share is
    // 0.
    void customSharesMustBeAboveZero()
    {
        withoutTaxes();
        const qint64 id = place({{"Latte", 1}}, "T2").value("id").toInteger();
        // The due amount is read from the server, and the first guest takes all of it. The shares
        // then cover the bill exactly, so the zero share is the only thing left to refuse.
        const double due = m_client->get(QStringLiteral("/api/orders/%1").arg(id), m_waiter).json.value("data").toObject()
                               .value("total_price").toDouble();
        const HttpResult refused = call("POST", QStringLiteral("/api/orders/%1/splits").arg(id),
                                        {{"split_type", "custom"},
                                         {"guests", QJsonArray{QJsonObject{{"label", "Guest 1"}, {"amount", due}},
                                                               QJsonObject{{"label", "Guest 2"}, {"amount", 0}}}}});
        QCOMPARE(refused.status, 422);
    }

    // Cancels the order through the kitchen route, then tries to pay it. The payment must be
    // refused with 422.
    void cancelledOrderCannotBePaid()
    {
        const qint64 id = place({{"Latte", 1}}, "T2").value("id").toInteger();
        // Waiters may not cancel; the manager does.
        const auto manager = ServerTestClient::bearer(m_client->login(demo::ManagerEmail, Password));
        QCOMPARE(m_client->send("PATCH", QStringLiteral("/api/kds/orders/%1/status").arg(id),
                                QJsonDocument(QJsonObject{{"status", "Cancelled"}}).toJson(QJsonDocument::Compact),
                                manager).status, 200);
        const HttpResult refused = call("POST", QStringLiteral("/api/orders/%1/complete-payment").arg(id), {{"payment_method", "Cash"}});
        QCOMPARE(refused.status, 422);
        // Compared as a JSON value and not through toBool(): a missing "success" would also read
        // as false there, but is not equal to a false value here.
        QCOMPARE(refused.json.value("success"), QJsonValue(false));
    }

    // The finish column says how the order is closed first, wanted which kitchen status is sent
    // afterwards. Only a wanted status equal to the one the order already has is answered with
    // 200, and a paid order counts as completed.
    void kitchenStatusOfAFinishedOrder_data()
    {
        QTest::addColumn<QString>("finish"); // a kitchen status, or "paid"
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<int>("status");
        QTest::newRow("cancelled, back to preparing") << "Cancelled" << "Preparing" << 422;
        QTest::newRow("cancelled, back to pending") << "Cancelled" << "Pending" << 422;
        QTest::newRow("cancelled, then completed") << "Cancelled" << "Completed" << 422;
        QTest::newRow("completed, back to preparing") << "Completed" << "Preparing" << 422;
        QTest::newRow("completed, then cancelled") << "Completed" << "Cancelled" << 422;
        QTest::newRow("paid, back to served") << "paid" << "Served" << 422;
        QTest::newRow("paid, then cancelled") << "paid" << "Cancelled" << 422;
        // A replay may send the status that finished it again: nothing changes.
        QTest::newRow("cancelled again") << "Cancelled" << "cancelled" << 200;
        QTest::newRow("completed again") << "Completed" << "Completed" << 200;
        QTest::newRow("paid, completed again") << "paid" << "Completed" << 200;
    }

    // A finished order (completed, paid or cancelled) takes no kitchen status that
    // would change it, as it takes no other write: it is not opened again, and its
    // table stays free. The status that finished it, sent again, answers it as it is.
    void kitchenStatusOfAFinishedOrder()
    {
        QFETCH(QString, finish);
        QFETCH(QString, wanted);
        QFETCH(int, status);
        const qint64 id = place({{"Latte", 1}}, "T2").value("id").toInteger();
        // "paid" is not a kitchen status: it stands for closing the order through the payment
        // route, which also completes it. The other values are sent as kitchen statuses.
        if (finish == QLatin1String("paid"))
            QCOMPARE(callAs(m_manager, "POST", QStringLiteral("/api/orders/%1/complete-payment").arg(id), {{"payment_method", "Cash"}}).status, 200);
        else
            setStatus(id, finish);
        // The order as it stands once closed. A repeated status must return exactly this object.
        const QJsonObject finished = m_client->get(QStringLiteral("/api/orders/%1").arg(id), m_waiter).json.value("data").toObject();
        const QString before = storedRows();
        // Connected only after the order was closed, so that the count of 0 below speaks about the
        // late status change alone.
        QSignalSpy events(m_server.get(), &BackendServer::onOrderEvent);

        const HttpResult answer = callAs(m_manager, "PATCH", QStringLiteral("/api/kds/orders/%1/status").arg(id), {{"status", wanted}});
        QCOMPARE(answer.status, status);
        if (status == 200)
            QCOMPARE(answer.json.value("data").toObject(), finished);
        else
            QCOMPARE(answer.json.value("message").toString(), QStringLiteral("This order is already closed and can no longer be changed."));
        // Holds for the 200 rows too: sending the same status again must write nothing at all.
        QCOMPARE(storedRows(), before);
        QCOMPARE(tableStatus("T2"), QStringLiteral("Available"));
        // Runs calls still queued for the server object, so an event waiting there reaches the spy
        // before the count. Without it the 0 could simply mean that the event had not been
        // delivered yet.
        QCoreApplication::sendPostedEvents(m_server.get(), QEvent::MetaCall);
        QCOMPARE(events.size(), 0);
    }

    // Walks one order through three edits. Lines of the latest round can be changed or dropped,
    // lines of earlier rounds stay as they are, and every batch of new items opens a new round.
    void editsWorkInRounds()
    {
        withoutTaxes();
        const QJsonObject placed = place({{"Latte", 1}, {"Masala Chai", 2}}, "T1");
        const qint64 id = placed.value("id").toInteger();
        // The line ids are taken by position, which matches the order in which the items were
        // passed to place().
        const qint64 latteLine = placed.value("items").toArray().at(0).toObject().value("id").toInteger();
        const qint64 chaiLine = placed.value("items").toArray().at(1).toObject().value("id").toInteger();

        // Round 1 is still editable: chai goes to 3, the latte is dropped, a lassi is added.
        HttpResult edited = call("PUT", QStringLiteral("/api/orders/%1").arg(id),
                                 {{"existing_items", QJsonArray{QJsonObject{{"order_item_id", chaiLine}, {"quantity", 3}}}},
                                  {"new_items", QJsonArray{QJsonObject{{"id", item("Mango Lassi")}, {"quantity", 1}}}}});
        QCOMPARE(edited.status, 200);
        QJsonObject order = edited.json.value("data").toObject();
        QJsonArray lines = order.value("items").toArray();
        QCOMPARE(lines.size(), 2);
        // The chai keeps its line id when its quantity changes. The line is updated in place, so
        // ids a terminal already holds stay valid.
        QCOMPARE(lines.at(0).toObject().value("id").toInteger(), chaiLine);
        QCOMPARE(lines.at(0).toObject().value("quantity").toInt(), 3);
        QCOMPARE(lines.at(0).toObject().value("line_subtotal").toDouble(), 180.0);
        QCOMPARE(lines.at(1).toObject().value("round").toInt(), 2);
        // Three chai at 60 make 180 and the lassi adds 110, so 290 in all with the taxes gone. The
        // latte's 150 is no longer in it.
        QCOMPARE(order.value("total_price").toDouble(), 180.0 + 110.0);
        QVERIFY(!lines.contains(QJsonValue(latteLine)));

        // Now round 1 is frozen: an empty existing list removes only the lassi of round 2,
        // and the chai survives whatever is said about it.
        const qint64 lassiLine = lines.at(1).toObject().value("id").toInteger();
        // The edit asks for 9 chai and does not mention the lassi. The chai belongs to an earlier
        // round and stays at 3 without an error, while the lassi, from the latest round, is
        // dropped for not being listed.
        edited = call("PUT", QStringLiteral("/api/orders/%1").arg(id),
                      {{"existing_items", QJsonArray{QJsonObject{{"order_item_id", chaiLine}, {"quantity", 9}}}},
                       {"new_items", QJsonArray{QJsonObject{{"id", item("Gulab Jamun")}, {"quantity", 2}}}}});
        QCOMPARE(edited.status, 200);
        lines = edited.json.value("data").toObject().value("items").toArray();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).toObject().value("quantity").toInt(), 3);
        QVERIFY(lines.at(1).toObject().value("id").toInteger() != lassiLine);
        // Round numbers are not used again: removing the lassi emptied round 2, yet the next items
        // are round 3.
        QCOMPARE(lines.at(1).toObject().value("round").toInt(), 3);

        // A served order takes a new round back to the kitchen.
        setStatus(id, "Served");
        // This body has no existing_items at all, which leaves the present lines alone: chai and
        // gulab jamun stay and the latte makes three. A list that is present but leaves a line out
        // would drop it while its round is editable.
        edited = call("PUT", QStringLiteral("/api/orders/%1").arg(id),
                      {{"new_items", QJsonArray{QJsonObject{{"id", item("Latte")}, {"quantity", 1}}}}});
        QCOMPARE(edited.json.value("data").toObject().value("status").toString(), QStringLiteral("Pending"));
        QCOMPARE(edited.json.value("data").toObject().value("items").toArray().size(), 3);
    }

    // The how column is a keyword that the test turns into a request. One row succeeds, and the
    // others must leave the order as it was.
    void editsMoveTheTableAndAreRefusedWhenInvalid_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::newRow("move to T4") << "table" << 200;
        QTest::newRow("unknown line") << "unknown-line" << 422;
        QTest::newRow("nothing left") << "empty" << 422;
        QTest::newRow("unknown new item") << "bad-new" << 422;
        QTest::newRow("finished order") << "finished" << 422;
        QTest::newRow("other branch") << "other-branch" << 404;
    }

    void editsMoveTheTableAndAreRefusedWhenInvalid()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        const QJsonObject placed = place({{"Latte", 1}}, "T1");
        const qint64 id = placed.value("id").toInteger();
        // Stays empty for "finished" and "other-branch". What is refused there is the order's
        // state or the branch it is asked for in, whatever the body says.
        QJsonObject body;
        Headers headers = m_waiter;
        if (how == "table")
            body = {{"table_id", table("T4")}};
        else if (how == "unknown-line")
            body = {{"existing_items", QJsonArray{QJsonObject{{"order_item_id", 999999}, {"quantity", 1}}}}};
        else if (how == "empty")
            body = {{"existing_items", QJsonArray()}};
        else if (how == "bad-new")
            body = {{"new_items", QJsonArray{QJsonObject{{"id", 999999}, {"quantity", 1}}}}};
        else if (how == "finished")
            setStatus(id, "Completed");
        else if (how == "other-branch")
            headers = ServerTestClient::bearer(m_client->login(demo::AdminEmail, Password),
                                               {{"X-Branch-ID", QByteArray::number(m_seed.branchIds.at(1))}});

        // Sent through the client directly because the headers vary: the "other-branch" row signs
        // in as admin and names the second branch, where this order is not found, hence the 404.
        const HttpResult result = m_client->send("PUT", QStringLiteral("/api/orders/%1").arg(id),
                                                 QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
        QCOMPARE(result.status, status);
        // Read back with the waiter's own headers, not those of the request, so that the order can
        // also be fetched after the row that asked in another branch.
        const QJsonObject stored = m_client->get(QStringLiteral("/api/orders/%1").arg(id), m_waiter).json.value("data").toObject();
        if (status == 200) {
            QCOMPARE(stored.value("table_number").toString(), QStringLiteral("T4"));
            // A move changes two tables: the old one is released and the new one taken. Checking
            // only the order would miss a T1 left occupied.
            QCOMPARE(tableStatus("T1"), QStringLiteral("Available"));
            QCOMPARE(tableStatus("T4"), QStringLiteral("Occupied"));
        } else {
            QCOMPARE(stored.value("items").toArray().size(), 1); // nothing half-done
            QCOMPARE(stored.value("table_number").toString(), QStringLiteral("T1"));
        }
    }

    // The guests may hold the placeholders "CHAI" and "PROBE", which the test replaces with real
    // line ids. Where a guest has no label, the server numbers them, starting at "Guest 1".
    void splits_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonArray>("guests");
        QTest::addColumn<QList<double>>("expected");
        QTest::addColumn<QStringList>("labels");

        // The order: one item at 100 (no taxes) and chai 2 × 60 = 120 → 220 in all. Equal
        // shares are whole paise, the first guests taking the odd ones.
        QTest::newRow("equal") << "equal" << QJsonArray{QJsonObject{}, QJsonObject{}, QJsonObject{}}
                               << QList<double>{73.34, 73.33, 73.33} << QStringList{"Guest 1", "Guest 2", "Guest 3"};
        // Rounded on the exact binary value: 120.005 is held just below (120.00), 99.995
        // just above (100.00); text amounts are read too.
        QTest::newRow("custom") << "custom" << QJsonArray{QJsonObject{{"label", "Ann"}, {"amount", 120.005}},
                                                          QJsonObject{{"label", "Bo"}, {"amount", "99.995"}}}
                                << QList<double>{120.0, 100.0} << QStringList{"Ann", "Bo"};
        // A share of nothing is no share (the terminal's own split leaves it out).
        QTest::newRow("by items") << "by_items"
                                  << QJsonArray{QJsonObject{{"items", QJsonArray{QJsonObject{{"order_item_id", "CHAI"}, {"quantity", 0.5}},
                                                                                 QJsonObject{{"order_item_id", "PROBE"}, {"quantity", 0}}}}},
                                                QJsonObject{{"items", QJsonArray{QJsonObject{{"order_item_id", "CHAI"}, {"quantity", 1.5}},
                                                                                 QJsonObject{{"order_item_id", "PROBE"}, {"quantity", 1}}}}}}
                                  << QList<double>{30.0, 190.0} << QStringList{"Guest 1", "Guest 2"};
    }

    // Creates one split per row, checks the shares as created, then pays them in turn and follows
    // the order until it is settled.
    void splits()
    {
        QFETCH(QString, type);
        QFETCH(QJsonArray, guests);
        QFETCH(QList<double>, expected);
        QFETCH(QStringList, labels);

        const QJsonObject placed = placeProbeAndChai();
        const qint64 id = placed.value("id").toInteger();
        const QString chaiLine = QString::number(placed.value("items").toArray().at(1).toObject().value("id").toInteger());
        // The placeholders are filled in only now that the order exists. The positions follow
        // placeProbeAndChai(), where the probe is the first line and the chai the second.
        guests = withLineIds(guests, {{"PROBE", placed.value("items").toArray().at(0).toObject().value("id").toInteger()},
                                      {"CHAI", chaiLine.toLongLong()}});

        const HttpResult created = call("POST", QStringLiteral("/api/orders/%1/splits").arg(id), {{"split_type", type}, {"guests", guests}});
        QCOMPARE(created.status, 200);
        const QJsonArray splits = created.json.value("data").toArray();
        // For the equal split, 220.00 is 22000 paise: three times 7333 with one paisa over, which
        // goes to the first guest as 73.34. By items, half a chai is 30, and the other one and a
        // half with the probe make 90 + 100 = 190.
        QCOMPARE(amounts(splits), expected);
        QStringList gotLabels;
        for (const QJsonValue &split : splits) {
            const QJsonObject s = split.toObject();
            gotLabels << s.value("label").toString();
            QCOMPARE(s.value("split_type").toString(), type);
            QCOMPARE(s.value("paid").toBool(), false);
            QVERIFY(s.value("payment").isNull());
            QCOMPARE(s.value("order_id").toInteger(), id);
        }
        QCOMPARE(gotLabels, labels);
        if (type == "by_items") {
            // The first guest was also given 0 of the probe. The chai still has to be the first
            // item, at half a unit and 60 × 0.5 = 30.
            const QJsonObject share = splits.first().toObject().value("items").toArray().first().toObject();
            QCOMPARE(share.value("quantity").toDouble(), 0.5);
            QCOMPARE(share.value("amount").toDouble(), 30.0);
            QCOMPARE(share.value("order_item").toObject().value("id").toInteger(), chaiLine.toLongLong());
        }

        // Pay them one by one: the order is paid with the last.
        for (qsizetype i = 0; i < splits.size(); ++i) {
            const qint64 splitId = splits.at(i).toObject().value("id").toInteger();
            // The waiter hands in 200 for every share, which is at least as much as the largest of
            // them, 190, so no row is refused for too little cash.
            const HttpResult paid = call("POST", QStringLiteral("/api/orders/%1/splits/%2/pay").arg(id).arg(splitId),
                                         {{"payment_method", "Cash"}, {"amount_tendered", 200}});
            QCOMPARE(paid.status, 200);
            const QJsonObject data = paid.json.value("data").toObject();
            QCOMPARE(data.value("split").toObject().value("paid").toBool(), true);
            QCOMPARE(data.value("split").toObject().value("payment").toObject().value("payment_method").toString(), QStringLiteral("Cash"));
            // The expected change is rounded to whole paise, because subtracting doubles leaves
            // tiny remainders: 200 − 73.34 has to compare as 126.66.
            QCOMPARE(data.value("change").toDouble(), std::max(0.0, std::round((200 - expected.at(i)) * 100) / 100));
            const QJsonObject order = data.value("order").toObject();
            const bool last = i + 1 == splits.size();
            QCOMPARE(order.value("payment_status").toString(), last ? QStringLiteral("Paid") : QStringLiteral("Unpaid"));
            // Paying some of the shares must not close the order. It stays "Pending" and "Unpaid"
            // until the last one, even though paid_amount already grows.
            QCOMPARE(order.value("status").toString(), last ? QStringLiteral("Completed") : QStringLiteral("Pending"));
            double paidSum = 0;
            for (int k = 0; k <= i; ++k)
                paidSum += expected.at(k);
            // Before the last share the paid amount is the running sum, for example 73.34 + 73.33
            // = 146.67. With the last it has to be the full 220, with no paisa lost to the
            // splitting.
            QCOMPARE(order.value("paid_amount").toDouble(), last ? 220.0 : std::round(paidSum * 100) / 100);
        }
        QCOMPARE(tableStatus("T3"), QStringLiteral("Available"));
    }

    // A split by items gives every unit of every line to exactly one guest (fractions
    // allowed) and each guest something, as the split sheet holds it; anything else is
    // refused for good (422) and the order keeps the splits it had.
    void byItemsSplitsGiveEveryUnitOnce_data()
    {
        QTest::addColumn<QJsonArray>("guests");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Builds one guest's part of a line. The line is still a placeholder here, since the order
        // does not exist when the rows are made.
        const auto share = [](const char *line, double quantity) {
            return QJsonObject{{"order_item_id", line}, {"quantity", quantity}};
        };
        const auto guest = [](QJsonArray shares) { return QJsonObject{{"items", shares}}; };

        QTest::newRow("every unit once") << QJsonArray{guest({share("CHAI", 1), share("PROBE", 1)}), guest({share("CHAI", 1)})}
                                         << 200 << QString();
        // Thirds cannot be held exactly in a double, so the parts of a line may miss its quantity
        // by a hair. The split must still be accepted, which an exact comparison of the sums could
        // refuse.
        QTest::newRow("thirds") << QJsonArray{guest({share("CHAI", 2.0 / 3), share("PROBE", 1.0 / 3)}),
                                              guest({share("CHAI", 2.0 / 3), share("PROBE", 1.0 / 3)}),
                                              guest({share("CHAI", 2.0 / 3), share("PROBE", 1.0 / 3)})}
                                << 200 << QString();
        // The message shows what was assigned over what was ordered: 2 + 1 chai against a quantity
        // of 2 gives "3.0/2".
        QTest::newRow("a unit given twice") << QJsonArray{guest({share("CHAI", 2), share("PROBE", 1)}), guest({share("CHAI", 1)})}
                                            << 422 << QStringLiteral("Please assign all quantities of \"Masala Chai\" (3.0/2)");
        // Both parts belong to the same guest and are added up, 1.5 + 1 = 2.5. They are neither
        // merged into one nor is the later one taken alone.
        QTest::newRow("one line twice to a guest") << QJsonArray{guest({share("CHAI", 1.5), share("CHAI", 1)}), guest({share("PROBE", 1)})}
                                                   << 422 << QStringLiteral("Please assign all quantities of \"Masala Chai\" (2.5/2)");
        QTest::newRow("a unit left to nobody") << QJsonArray{guest({share("CHAI", 1.5)}), guest({share("PROBE", 1)})}
                                               << 422 << QStringLiteral("Please assign all quantities of \"Masala Chai\" (1.5/2)");
        QTest::newRow("a line left to nobody") << QJsonArray{guest({share("CHAI", 1)}), guest({share("CHAI", 1)})}
                                               << 422 << QStringLiteral("Please assign all quantities of \"Probe\" (0.0/1)");
        // The other guest already holds every unit, so the quantities are right and only the empty
        // guest is left to refuse.
        QTest::newRow("a guest given nothing") << QJsonArray{guest({share("CHAI", 2), share("PROBE", 1)}), guest({})}
                                               << 422 << QStringLiteral("Please assign at least one item to Guest 2");
        // A quantity of 0 does not count as having something, so this guest is treated like one
        // with an empty list.
        QTest::newRow("a guest given only shares of nothing")
            << QJsonArray{guest({share("PROBE", 0)}), guest({share("CHAI", 2), share("PROBE", 1)})}
            << 422 << QStringLiteral("Please assign at least one item to Guest 1");
        QTest::newRow("a guest without items") << QJsonArray{guest({share("CHAI", 2), share("PROBE", 1)}), QJsonObject{{"label", "Guest 2"}}}
                                               << 422 << QStringLiteral("Please assign at least one item to Guest 2");
        // The line is real and even of the same menu item, but it belongs to the order at T4.
        // Knowing the id is not enough: the line must be part of the order being split.
        QTest::newRow("another order's line") << QJsonArray{guest({share("CHAI", 2), share("PROBE", 1)}), guest({share("OTHER", 1)})}
                                              << 422 << QStringLiteral("The selected order item is invalid.");
        QTest::newRow("a line that never was") << QJsonArray{guest({share("CHAI", 2), share("PROBE", 1), share("NONE", 1)})}
                                               << 422 << QStringLiteral("The selected order item is invalid.");
    }

    void byItemsSplitsGiveEveryUnitOnce()
    {
        QFETCH(QJsonArray, guests);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QJsonObject placed = placeProbeAndChai();
        const qint64 id = placed.value("id").toInteger();
        // A second open order whose only purpose is to supply a valid line id that the split must
        // not accept.
        const QJsonObject other = place({{"Masala Chai", 2}}, "T4");
        const QString path = QStringLiteral("/api/orders/%1/splits").arg(id);
        // Splits the order holds before: a refused split leaves them as they are.
        QCOMPARE(call("POST", path, {{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}, QJsonObject{}}}}).status, 200);
        // All four placeholders are filled in for every row, and those a row does not use simply
        // match nothing. 999999 stands for a line that was never stored.
        guests = withLineIds(guests, {{"PROBE", placed.value("items").toArray().at(0).toObject().value("id").toInteger()},
                                      {"CHAI", placed.value("items").toArray().at(1).toObject().value("id").toInteger()},
                                      {"OTHER", other.value("items").toArray().at(0).toObject().value("id").toInteger()},
                                      {"NONE", 999999}});

        const HttpResult result = call("POST", path, {{"split_type", "by_items"}, {"guests", guests}});
        QCOMPARE(result.status, status);
        // Reads the split types straight from the table, one entry per share, so that both the
        // number of shares and the kind of split can be compared at once.
        const QStringList stored = [&] {
            QStringList types;
            QSqlQuery rows = db().exec(QStringLiteral("SELECT split_type FROM bill_splits WHERE order_id = ?"), {id});
            while (rows.next())
                types << rows.value(0).toString();
            return types;
        }();
        if (status == 200) {
            // One new share per guest and no "equal" one left: an accepted split replaces the
            // earlier shares and is not added to them.
            QCOMPARE(stored, QStringList(guests.size(), QStringLiteral("by_items")));
            double sum = 0;
            for (const QJsonValue &split : result.json.value("data").toArray())
                sum += split.toObject().value("amount").toDouble();
            // The shares must add up to the bill. For the thirds this is a real check: three
            // guests at 73.33 would come to 219.99 and fail.
            QCOMPARE(std::round(sum * 100) / 100, 220.0);
            return;
        }
        QCOMPARE(result.json.value("message").toString(), message);
        QCOMPARE(result.json.value("errors").toObject().size(), 1);
        // The two equal shares made beforehand are still there, so the refusal came before
        // anything was deleted. The extra round brackets keep the commas in the braces from being
        // read as macro arguments.
        QCOMPARE(stored, (QStringList{QStringLiteral("equal"), QStringLiteral("equal")}));
    }

    // Goes through the life of a split on one order: bodies that are refused, a split replaced
    // while unpaid, a share paid and replayed, and the split fixed from then on.
    void splitRules()
    {
        withoutTaxes();
        const qint64 id = place({{"Masala Chai", 5}}, "T2").value("id").toInteger(); // 300
        const QString path = QStringLiteral("/api/orders/%1/splits").arg(id);
        // A custom split has to cover the bill: 100 from one guest against 300 due is refused.
        QCOMPARE(call("POST", path, {{"split_type", "custom"}, {"guests", QJsonArray{QJsonObject{{"amount", 100}}}}}).status, 422);
        QCOMPARE(call("POST", path, {{"split_type", "thirds"}, {"guests", QJsonArray{QJsonObject{}}}}).status, 422);
        QCOMPARE(call("POST", path, {{"split_type", "equal"}, {"guests", QJsonArray()}}).status, 422);

        // Creating again replaces unpaid splits.
        QCOMPARE(call("POST", path, {{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}, QJsonObject{}}}}).status, 200);
        const QJsonArray splits = call("POST", path, {{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}, QJsonObject{}, QJsonObject{}}}})
                                      .json.value("data").toArray();
        QCOMPARE(amounts(splits), QList<double>({100, 100, 100}));
        // Three rows and not five: the two shares of the first split were removed when the second
        // was made.
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM bill_splits WHERE order_id = ?"), {id}).toInt(), 3);

        const qint64 first = splits.first().toObject().value("id").toInteger();
        const QString payPath = QStringLiteral("/api/orders/%1/splits/%2/pay").arg(id).arg(first);
        QCOMPARE(call("POST", payPath, {{"payment_method", "Card"}}).status, 200);
        // The replay differs from the first payment in method and amount, yet it counts as the
        // same payment: no change from the 500 and no second payment row.
        const HttpResult again = call("POST", payPath, {{"payment_method", "Cash"}, {"amount_tendered", 500}});
        QCOMPARE(again.status, 200); // a replayed payment
        QCOMPARE(again.json.value("data").toObject().value("change").toDouble(), 0.0);
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM payments WHERE order_id = ?"), {id}).toInt(), 1);

        // Once a share is paid the split can no longer be redone.
        const HttpResult redo = call("POST", path, {{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}}}});
        QCOMPARE(redo.status, 422);
        QCOMPARE(redo.json.value("message").toString(), QStringLiteral("A split of this order is already paid."));
        // An id that was never a share gives 404. Shares that existed and were dropped by a later
        // change are answered with 422 in the tests below, so the two cases must stay apart.
        QCOMPARE(call("POST", QStringLiteral("/api/orders/%1/splits/999999/pay").arg(id), {{"payment_method", "Cash"}}).status, 404);
    }

    // Shares always cover the bill: a round added after the bill was split in two
    // lets the shares go (the terminal asks for the bill to be split again), so the
    // shares of the old bill cannot settle the new one; split again, the new shares
    // settle all of it.
    void aRoundAfterASplitLetsItsSharesGo()
    {
        const qint64 id = place({{"Latte", 2}}, "T1").value("id").toInteger(); // 315.00
        const QJsonArray shares = call("POST", QStringLiteral("/api/orders/%1/splits").arg(id),
                                       {{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}, QJsonObject{}}}})
                                      .json.value("data").toArray();
        // Two lattes at 150 with 5 % tax make 315, so each half is 157.5.
        QCOMPARE(amounts(shares), QList<double>({157.5, 157.5}));

        const HttpResult round = call("PUT", QStringLiteral("/api/orders/%1").arg(id),
                                      {{"new_items", QJsonArray{QJsonObject{{"id", item("Masala Chai")}, {"quantity", 2}}}}});
        QCOMPARE(round.status, 200);
        // The new round adds 2 × 60: 300 + 120 = 420, and with 5 % tax 441. The two old shares
        // would have brought in only 315 of it.
        QCOMPARE(round.json.value("data")["total_price"].toDouble(), 441.0);
        QCOMPARE(round.json.value("data")["bill_splits"].toArray().size(), 0);
        // Both old shares are tried, since paying either would book money against a bill that no
        // longer exists.
        for (const QJsonValue &share : shares) {
            const HttpResult paid = call("POST", QStringLiteral("/api/orders/%1/splits/%2/pay").arg(id).arg(share["id"].toInteger()),
                                         {{"payment_method", "Card"}});
            QCOMPARE(paid.status, 422);
        }
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM payments WHERE order_id = ?"), {id}).toInt(), 0);

        const QJsonArray again = call("POST", QStringLiteral("/api/orders/%1/splits").arg(id),
                                      {{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}, QJsonObject{}}}})
                                     .json.value("data").toArray();
        QCOMPARE(amounts(again), QList<double>({220.5, 220.5}));
        // Overwritten by every payment, so after the loop it holds the order as answered to the
        // last share, the one that must settle it.
        QJsonObject order;
        for (const QJsonValue &share : again)
            order = call("POST", QStringLiteral("/api/orders/%1/splits/%2/pay").arg(id).arg(share["id"].toInteger()),
                         {{"payment_method", "Card"}}).json.value("data")["order"].toObject();
        QCOMPARE(order.value("payment_status").toString(), QStringLiteral("Paid"));
        QCOMPARE(order.value("paid_amount").toDouble(), 441.0);
        QCOMPARE(tableStatus("T1"), QStringLiteral("Available"));
    }

    // The splitsLeft column counts the shares of the order under test after the change: 0 where
    // they were let go, 2 where the change was refused or did not touch the lines.
    void aChangeOfLinesMeetsTheSplits_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("sharePaid"); // one of the two shares paid first
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("splitsLeft"); // of the order that was split
        const QString frozen =
            QStringLiteral("This order has a paid bill split, so its items can no longer be changed. Settle the rest of the bill first.");
        // The order at T1: two lattes and a chai (round 1, still editable), split in two.
        for (const char *change : {"a round", "a line raised", "a line lowered", "a line removed", "an order merged into it"}) {
            // Every change that alters the lines gets two rows, once with no share paid and once
            // with one paid. The first is accepted and drops the shares, the second is refused and
            // keeps both.
            QTest::addRow("%s, no share paid", change) << QString::fromLatin1(change) << false << 200 << QString() << 0;
            QTest::addRow("%s, a share paid", change) << QString::fromLatin1(change) << true << 422 << frozen << 2;
        }
        // The order that moves onto another table's is the one split here.
        QTest::newRow("merged into another, no share paid") << "merged into another" << false << 200 << QString() << 0;
        QTest::newRow("merged into another, a share paid")
            << "merged into another" << true << 422
            << QStringLiteral("This order is partly paid and cannot be merged with the order at table T2. "
                              "Settle it first, or move it to a free table.")
            << 2;
        // What leaves the lines as they are leaves the shares.
        for (const bool paid : {false, true}) {
            // These edits go through even with a paid share, and both shares survive. The rule
            // looks at whether the lines really change, not at whether the order is edited.
            QTest::addRow("only the guest's name, %s", paid ? "a share paid" : "no share paid")
                << "only the guest's name" << paid << 200 << QString() << 2;
            QTest::addRow("the same quantities, %s", paid ? "a share paid" : "no share paid")
                << "the same quantities" << paid << 200 << QString() << 2;
        }
    }

    // One rule for every change of a split order's lines (a round, a line raised,
    // lowered or removed, another order merged into it): with a share paid the
    // change is refused and nothing changes; with none paid the shares go, in the
    // change's own transaction, so no share of the old bill is paid for the new one.
    void aChangeOfLinesMeetsTheSplits()
    {
        QFETCH(QString, change);
        QFETCH(bool, sharePaid);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(int, splitsLeft);
        const QJsonObject placed = place({{"Latte", 2}, {"Masala Chai", 1}}, "T1");
        // The second order is there for the merges in both directions and takes no part in the
        // other rows.
        const QJsonObject other = place({{"Gulab Jamun", 1}}, "T2");
        const qint64 id = placed.value("id").toInteger();
        const qint64 latte = placed["items"][0]["id"].toInteger();
        const qint64 chai = placed["items"][1]["id"].toInteger();
        const QJsonArray shares = call("POST", QStringLiteral("/api/orders/%1/splits").arg(id),
                                       {{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}, QJsonObject{}}}})
                                      .json.value("data").toArray();
        QCOMPARE(shares.size(), 2);
        if (sharePaid)
            QCOMPARE(call("POST", QStringLiteral("/api/orders/%1/splits/%2/pay").arg(id).arg(shares[0]["id"].toInteger()),
                          {{"payment_method", "Card"}}).status, 200);
        // Builds the list of lines to keep. A chai count of 0 leaves the line out altogether,
        // which is how a terminal removes it, instead of sending a quantity of 0.
        const auto lines = [&](int latteUnits, int chaiUnits) {
            QJsonArray rows{QJsonObject{{"order_item_id", latte}, {"quantity", latteUnits}}};
            if (chaiUnits > 0)
                rows.append(QJsonObject{{"order_item_id", chai}, {"quantity", chaiUnits}});
            return QJsonObject{{"existing_items", rows}};
        };
        // Taken after the share was paid, so that a refused change can be compared with the state
        // it met.
        const QString before = storedRows();

        // The request is chosen by the row's text. Any text not named in the chain ends in the
        // last branch, which sends the unchanged quantities, so a new kind of change needs a
        // branch of its own.
        HttpResult answer;
        if (change == QLatin1String("a round"))
            answer = call("PUT", QStringLiteral("/api/orders/%1").arg(id),
                          {{"new_items", QJsonArray{QJsonObject{{"id", item("Masala Chai")}, {"quantity", 2}}}}});
        else if (change == QLatin1String("a line raised"))
            answer = call("PUT", QStringLiteral("/api/orders/%1").arg(id), lines(3, 1));
        else if (change == QLatin1String("a line lowered"))
            answer = call("PUT", QStringLiteral("/api/orders/%1").arg(id), lines(1, 1));
        else if (change == QLatin1String("a line removed"))
            answer = call("PUT", QStringLiteral("/api/orders/%1").arg(id), lines(2, 0));
        else if (change == QLatin1String("an order merged into it"))
            answer = call("POST", QStringLiteral("/api/orders/%1/transfer").arg(other.value("id").toInteger()), {{"target_table_id", table("T1")}});
        else if (change == QLatin1String("merged into another"))
            answer = call("POST", QStringLiteral("/api/orders/%1/transfer").arg(id), {{"target_table_id", table("T2")}});
        else if (change == QLatin1String("only the guest's name"))
            answer = call("PUT", QStringLiteral("/api/orders/%1").arg(id), {{"guest_name", "Asha"}});
        else
            answer = call("PUT", QStringLiteral("/api/orders/%1").arg(id), lines(2, 1));
        QVERIFY2(answer.status == status, answer.body.constData());
        if (status != 200) {
            QCOMPARE(answer.json.value("message").toString(), message);
            QCOMPARE(storedRows(), before);
        }
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM bill_splits WHERE order_id = ?"), {id}).toInt(), splitsLeft);
        // The second share is used because no row pays it beforehand. The count after it covers
        // the payments of all orders, so nothing was booked on the merged order either.
        if (splitsLeft == 0) {
            // A share that went is refused for good, as one replaced by a later split.
            const HttpResult stale = call("POST", QStringLiteral("/api/orders/%1/splits/%2/pay").arg(id).arg(shares[1]["id"].toInteger()),
                                          {{"payment_method", "Card"}});
            QCOMPARE(stale.status, 422);
            QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM payments")).toInt(), 0);
        }
    }

    // Paying the last share settles the order only when the shares together cover
    // its total: a bill that grew under its shares (a tax raised, then the order
    // edited) stays open with what the shares paid, and its payment takes the rest.
    void sharesSettleTheBillOnlyWhenTheyCoverIt()
    {
        // Here the total moves without a change of lines, so the shares are kept and end up
        // covering less than the bill.
        const qint64 id = place({{"Latte", 2}}, "T1").value("id").toInteger(); // 300 + 5 % = 315.00
        const QJsonArray shares = call("POST", QStringLiteral("/api/orders/%1/splits").arg(id),
                                       {{"split_type", "equal"}, {"guests", QJsonArray{QJsonObject{}, QJsonObject{}}}})
                                      .json.value("data").toArray();
        // A template used for both shares: the first arg() fills in the order and the second the
        // share.
        const QString payShare = QStringLiteral("/api/orders/%1/splits/%2/pay");
        QCOMPARE(call("POST", payShare.arg(id).arg(shares[0]["id"].toInteger()), {{"payment_method", "Card"}}).status, 200);

        const Headers admin = signIn(demo::AdminEmail);
        const qint64 cgst = db().scalar(QStringLiteral("SELECT id FROM taxes WHERE name = 'CGST' AND tenant_id = ?"), {m_seed.tenantId})
                                .toLongLong();
        // With this rate at 5 the total becomes 322.5, which is 7.5 % on 300. The order keeps 315
        // until it is edited, so raising the tax alone would not produce the gap.
        QCOMPARE(callAs(admin, "PUT", QStringLiteral("/api/taxes/%1").arg(cgst), {{"rate", 5}}).status, 200);
        // Changing only the guest's name leaves the lines as they are, so the edit is allowed
        // although a share is paid. It does work out the total again with the new rate.
        const HttpResult edited = call("PUT", QStringLiteral("/api/orders/%1").arg(id), {{"guest_name", "Asha"}});
        QCOMPARE(edited.status, 200);
        QCOMPARE(edited.json.value("data")["total_price"].toDouble(), 322.5);

        const HttpResult last = call("POST", payShare.arg(id).arg(shares[1]["id"].toInteger()), {{"payment_method", "Card"}});
        QCOMPARE(last.status, 200);
        QJsonObject order = last.json.value("data")["order"].toObject();
        QCOMPARE(order.value("payment_status").toString(), QStringLiteral("Unpaid"));
        QCOMPARE(order.value("status").toString(), QStringLiteral("Pending"));
        // Both shares are paid, 157.5 twice, but 315 is below 322.5. The order keeps the money and
        // stays open, and so the table stays occupied.
        QCOMPARE(order.value("paid_amount").toDouble(), 315.0);
        QCOMPARE(tableStatus("T1"), QStringLiteral("Occupied"));
        // A share paid again answers as it is.
        const HttpResult repeat = call("POST", payShare.arg(id).arg(shares[1]["id"].toInteger()), {{"payment_method", "Card"}});
        QCOMPARE(repeat.json.value("data")["split"].toObject(), last.json.value("data")["split"].toObject());

        const QString completePayment = QStringLiteral("/api/orders/%1/complete-payment").arg(id);
        // What is left is 322.5 − 315 = 7.5, so 7.49 is one paisa short. The limit is the rest of
        // the bill and not its total.
        const HttpResult short_ = call("POST", completePayment, {{"payment_method", "Cash"}, {"amount_tendered", 7.49}});
        QCOMPARE(short_.status, 422);
        const HttpResult rest = call("POST", completePayment, {{"payment_method", "Cash"}, {"amount_tendered", 10}});
        QCOMPARE(rest.status, 200);
        QCOMPARE(rest.json.value("data")["change"].toDouble(), 2.5);
        order = rest.json.value("data")["order"].toObject();
        QCOMPARE(order.value("payment_status").toString(), QStringLiteral("Paid"));
        QCOMPARE(order.value("paid_amount").toDouble(), 322.5);
        // A payment without a bill_split_id is the one made for the order itself. It stores the
        // 7.5 charged and not the 10 handed over.
        QCOMPARE(db().scalar(QStringLiteral("SELECT amount FROM payments WHERE order_id = ? AND bill_split_id IS NULL"), {id}).toDouble(), 7.5);
        QCOMPARE(tableStatus("T1"), QStringLiteral("Available"));
    }

    // Moves an order to an empty table. The order keeps its id, the two tables swap their status
    // and one event is sent.
    void transferToAFreeTable()
    {
        const qint64 id = place({{"Latte", 1}}, "T1").value("id").toInteger();
        QSignalSpy events(m_server.get(), &BackendServer::onOrderEvent);
        const HttpResult moved = call("POST", QStringLiteral("/api/orders/%1/transfer").arg(id), {{"target_table_id", table("T5")}});
        QCOMPARE(moved.status, 200);
        QCOMPARE(moved.json.value("message").toString(), QStringLiteral("Order transferred"));
        const QJsonObject order = moved.json.value("data").toObject();
        QCOMPARE(order.value("id").toInteger(), id);
        QCOMPARE(order.value("table_number").toString(), QStringLiteral("T5"));
        QCOMPARE(tableStatus("T1"), QStringLiteral("Available"));
        QCOMPARE(tableStatus("T5"), QStringLiteral("Occupied"));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 1000);

        QCOMPARE(call("POST", QStringLiteral("/api/orders/%1/transfer").arg(id), {{"target_table_id", 999999}}).status, 422);
        // Moving the order to the table it is already at succeeds, so a repeated transfer is not
        // an error.
        QCOMPARE(call("POST", QStringLiteral("/api/orders/%1/transfer").arg(id), {{"target_table_id", table("T5")}}).status, 200);
    }

    // The order that is moved is the one that ends: its lines go to the order already at the
    // target table, which keeps its id. Callers therefore get back a different order from the one
    // they named.
    void transferOntoAnOccupiedTableMerges()
    {
        withoutTaxes();
        const qint64 host = place({{"Latte", 1}}, "T2").value("id").toInteger();
        const qint64 guest = place({{"Masala Chai", 2}, {"Gulab Jamun", 1}}, "T3").value("id").toInteger();
        const HttpResult merged = call("POST", QStringLiteral("/api/orders/%1/transfer").arg(guest), {{"target_table_id", table("T2")}});
        QCOMPARE(merged.status, 200);
        const QJsonObject order = merged.json.value("data").toObject();
        QCOMPARE(order.value("id").toInteger(), host);
        QCOMPARE(order.value("items").toArray().size(), 3);
        // The total is worked out over all three lines: one latte at 150, two chai at 60 and one
        // gulab jamun at 90, so 360 with the taxes gone.
        QCOMPARE(order.value("total_price").toDouble(), 150.0 + 120.0 + 90.0);

        const QJsonObject closed = m_client->get(QStringLiteral("/api/orders/%1").arg(guest), m_waiter).json.value("data").toObject();
        QCOMPARE(closed.value("status").toString(), QStringLiteral("Cancelled"));
        // The lines were moved and not copied. A line left behind would be counted in both orders.
        QCOMPARE(closed.value("items").toArray().size(), 0);
        QCOMPARE(tableStatus("T3"), QStringLiteral("Available"));
        QCOMPARE(tableStatus("T2"), QStringLiteral("Occupied"));
        // A closed order moves nowhere.
        QCOMPARE(call("POST", QStringLiteral("/api/orders/%1/transfer").arg(guest), {{"target_table_id", table("T6")}}).status, 422);
    }
};

// The include below is needed because the class carries Q_OBJECT in a .cpp file: moc writes its
// code into that .moc file, and it must come after the class definition.
BRIVANTA_TEST_GUILESS_MAIN(TestServerOrderChanges)
#include "tst_server_order_changes.moc"
