// The order history the orders screen reads from the backend stand-in: a
// seeded history of a few days in every state, filtered by search, status,
// payment status and date range, page by page.

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QTest>

#include <memory>

#include "server/backend_server.h"
#include "server/http/api_reply.h"
#include "server/orders/order_records.h"
#include "server/seed/demo_seeder.h"
#include "server/server_test_client.h"
#include "server/store/catalogue_repository.h"
#include "server/store/database.h"
#include "server/store/order_repository.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

namespace {
// Every login in this file uses this password, because both the shared server and the one built
// inside the kitchen test are seeded with it.
const QString HistoryPassword = QStringLiteral("history-pass");
using Params = QList<QPair<QString, QString>>;
// The counts below divide this number: 220 / 5 = 44, 220 / 10 = 22, and 220 / 20 = 11 full pages.
// A new value should stay a multiple of 10, or the integer divisions may no longer match what the
// seeder makes.
constexpr int Seeded = 220;
} // namespace

// One seeded server is shared by the tests, started in initTestCase() and read over HTTP through
// page(). Since it is never reseeded, a test that adds orders to the first branch would shift the
// totals the others expect. That is why the kitchen test builds a server of its own and the
// byte-for-byte test writes to the second branch.
class TestServerOrderHistory : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<BackendServer> m_server;
    std::unique_ptr<ServerTestClient> m_client;
    Headers m_manager;
    // What the seeder reports it made. The filter test takes its expected number of paid orders
    // from here instead of working it out again.
    HistorySeed m_history;
    SeedResult m_seed;
    // The instant the history counts back from. The date range test must use this same value, as
    // reading the clock again could give another day or another 20 minute slot.
    QDateTime m_now;

    // Asks for the order list as the manager and unwraps data.orders, which holds the rows and the
    // paging numbers. A failed request gives an empty object, whose total reads as 0, so callers
    // notice it through their own comparisons.
    QJsonObject page(const Params &params)
    {
        QUrlQuery query;
        for (const auto &[key, value] : params)
            query.addQueryItem(key, value);
        const HttpResult result = m_client->get(QStringLiteral("/api/orders"), m_manager, query);
        return result.json.value("data").toObject().value("orders").toObject();
    }

private Q_SLOTS:
    void initTestCase()
    {
        BackendServerOptions options;
        // A low number of password hashing rounds keeps seeding and the logins quick.
        options.passwordIterations = 8;
        m_server = std::make_unique<BackendServer>(options);
        m_seed = seedDemo(*m_server, SeedOptions{HistoryPassword, {}, {}});
        const SeedResult &seed = m_seed;
        // No clock is set in the options here, so the history is laid back from the real local
        // time of this machine.
        m_now = QDateTime::currentDateTime();
        // Every state at every age, so each filter below finds its share.
        m_history = seedOrderHistory(*m_server, seed, Seeded, m_now, HistoryOptions{.openWithin = std::nullopt});
        QVERIFY(m_server->start());
        m_client = std::make_unique<ServerTestClient>(*m_server);
        // The login needs the running server, so it comes last. The bearer headers it gives are
        // reused by page() for the whole run.
        m_manager = ServerTestClient::bearer(m_client->login(demo::ManagerEmail, HistoryPassword));
    }

    void cleanupTestCase()
    {
        // The client was built on the server, so it goes first and never outlives what it refers
        // to.
        m_client.reset();
        m_server.reset();
    }

    void seedHoldsEveryState()
    {
        QCOMPARE(m_history.orderIds.size(), Seeded);
        // A lower bound is enough here, since the exact number is compared later, when the list is
        // filtered by payment status.
        QVERIFY(m_history.paid >= 60);
        // With 220 orders this is 22 cancelled ones, and the next line asks for 44 split ones.
        QCOMPARE(m_history.cancelled, Seeded / 10);
        QCOMPARE(m_history.split, Seeded / 5);
        Database &db = m_server->database();
        // The seed report has no figure for change given or discounts, so these are counted in the
        // tables: at least one payment with change, and at least 44 discounted orders.
        QVERIFY(db.scalar(QStringLiteral("SELECT COUNT(*) FROM payments WHERE change_amount > 0")).toInt() > 0);
        QVERIFY(db.scalar(QStringLiteral("SELECT COUNT(*) FROM orders WHERE discount_total > 0")).toInt() >= Seeded / 5);
        for (const QString &type : {QStringLiteral("equal"), QStringLiteral("by_items"), QStringLiteral("custom")})
            QVERIFY2(db.scalar(QStringLiteral("SELECT COUNT(*) FROM bill_splits WHERE split_type = ?"), {type}).toInt() > 0, qPrintable(type));
    }

    // The demo as the seed command leaves it: the kitchen in the middle of a
    // service (a handful of orders of the last half hour, pending and preparing,
    // lines with a variation and add-ons among them) and every earlier order
    // settled, rather than days of overdue tickets.
    void demoKitchenIsAServiceInProgress()
    {
        // A fixed instant in UTC makes the half hour window below run from 13:00 to 13:30,
        // whatever the machine's clock or zone.
        const QDateTime now(QDate(2026, 5, 4), QTime(13, 30), Qt::UTC);
        BackendServerOptions options;
        options.passwordIterations = 8;
        // The lambda holds its own copy of the instant, so the server's time stands still while it
        // seeds and answers.
        options.clock = [now] { return now; };
        BackendServer server(options);
        const SeedResult seed = seedDemo(server, SeedOptions{HistoryPassword, {}, {}});
        seedServiceFloor(server, seed);
        // No HistoryOptions are passed, unlike in initTestCase(), where openWithin is switched off
        // to leave open orders at every age. The default is what this test is about.
        seedOrderHistory(server, seed, Seeded, now);
        const KitchenSeed kitchen = seedKitchen(server, seed, now);
        QCOMPARE(kitchen.orderIds.size(), 4);
        QVERIFY(server.start());
        ServerTestClient client(server);
        const Headers cook = ServerTestClient::bearer(client.login(demo::KitchenEmail, HistoryPassword));

        const QJsonArray active = client.get(QStringLiteral("/api/kds/active-orders"), cook).json.value("data").toArray();
        // The four orders of seedKitchen() must be there. Up to four more may come from the floor
        // or the history.
        QVERIFY2(active.size() >= 4 && active.size() <= 8, qPrintable(QString::number(active.size())));
        QSet<QString> states;
        // Becomes true once a single line carries both a variation and add-ons. Having them on two
        // different lines does not count.
        bool dressed = false;
        for (const QJsonValue &value : active) {
            const QJsonObject order = value.toObject();
            states.insert(order.value("status").toString());
            const QDateTime placed = QDateTime::fromString(order.value("created_at").toString(), Qt::ISODateWithMs);
            // The lower bound rules out orders placed after the fixed now, the upper one those
            // older than 1800 seconds.
            QVERIFY2(placed.secsTo(now) >= 0 && placed.secsTo(now) <= 30 * 60, qPrintable(order.value("created_at").toString()));
            for (const QJsonValue &line : order.value("items").toArray())
                dressed = dressed || (line.toObject().value("variation").isObject() && !line.toObject().value("addons").toArray().isEmpty());
        }
        // Comparing whole sets means both states must occur and no third one may.
        QCOMPARE(states, (QSet<QString>{QStringLiteral("Pending"), QStringLiteral("Preparing")}));
        QVERIFY(dressed);

        // Nothing older is left open or partly paid.
        const QJsonArray all = client.get(QStringLiteral("/api/orders"), cook, QUrlQuery(QStringLiteral("per_page=-1"))).json
                                   .value("data").toObject().value("orders").toObject().value("data").toArray();
        // The floor and kitchen seeds add orders on top of the 220, so an equal count would mean
        // that theirs are not in the list.
        QVERIFY(all.size() > Seeded);
        for (const QJsonValue &value : all) {
            const QJsonObject order = value.toObject();
            const QDateTime placed = QDateTime::fromString(order.value("created_at").toString(), Qt::ISODateWithMs);
            const QString status = order.value("status").toString();
            // An order of exactly 30 minutes still belongs to the running service. Beyond that it
            // must be cancelled or fully paid, and the failure text names the order and its
            // status.
            if (placed.secsTo(now) > 30 * 60)
                QVERIFY2(status == QLatin1String("Cancelled") || order.value("payment_status").toString() == QLatin1String("Paid"),
                         qPrintable(QStringLiteral("order %1: %2").arg(order.value("id").toInteger()).arg(status)));
        }
    }

    void pagesWalkTheWholeHistoryOnce()
    {
        const QJsonObject first = page({{"per_page", "20"}, {"page", "1"}});
        QCOMPARE(first.value("total").toInt(), Seeded);
        // Adding 19 before dividing rounds up: (220 + 19) / 20 = 11 in integers. With 221 orders
        // it would be 12.
        QCOMPARE(first.value("last_page").toInt(), (Seeded + 19) / 20);
        // Ids go into a set, so an order repeated on two pages counts once. As the total is fixed
        // at 220, a repeat or a gap leaves the set short.
        QSet<qint64> seen;
        for (int p = 1; p <= first.value("last_page").toInt(); ++p) {
            for (const QJsonValue &order : page({{"per_page", "20"}, {"page", QString::number(p)}}).value("data").toArray())
                seen.insert(order.toObject().value("id").toInteger());
        }
        QCOMPARE(seen.size(), Seeded);
    }

    // A negative total is a marker and not a count: filters() replaces -1 by the seeder's number
    // of paid orders and -2 by the number of orders for the guest Meera.
    void filters_data()
    {
        QTest::addColumn<Params>("params");
        QTest::addColumn<int>("total");
        QTest::newRow("pending") << Params{{"status", "Pending"}} << Seeded / 5;
        QTest::newRow("cancelled") << Params{{"status", "Cancelled"}} << Seeded / 10;
        QTest::newRow("paid") << Params{{"payment_status", "Paid"}} << -1;
        QTest::newRow("search a guest") << Params{{"search", "meera"}} << -2;
    }

    void filters()
    {
        QFETCH(Params, params);
        QFETCH(int, total);
        // The total covers all matches while the rows cover one page: for "pending" that is 44
        // against at most 20 rows. The row checks below therefore look at the first page.
        params.append(QPair<QString, QString>(QStringLiteral("per_page"), QStringLiteral("20")));
        const QJsonObject result = page(params);
        if (total == -1)
            total = m_history.paid;
        if (total == -2)
            total = (Seeded + 15) / 16; // every fourth order carries a guest, one in four of them Meera
        // For the guest search this is (220 + 15) / 16 = 14, the rounded-up count of every
        // sixteenth order.
        QCOMPARE(result.value("total").toInt(), total);
        for (const QJsonValue &value : result.value("data").toArray()) {
            const QJsonObject order = value.toObject();
            // The keys of the request decide what is checked on each row. per_page matches none of
            // the branches and is passed over.
            for (const auto &[key, wanted] : params) {
                if (key == u"status")
                    QCOMPARE(order.value("status").toString(), wanted);
                if (key == u"payment_status")
                    QCOMPARE(order.value("payment_status").toString(), wanted);
                // The search text is lower case and the stored name is not, so this also shows
                // that case is ignored.
                if (key == u"search")
                    QCOMPARE(order.value("guest_name").toString(), QStringLiteral("Meera"));
            }
        }
    }

    void dateRangeTakesWholeDays()
    {
        // One order every 20 minutes back from now: today holds those since midnight.
        const QDate today = m_now.date();
        // Midnight is taken in local time, like m_now. At 01:10 this gives 4200 seconds, and 4200
        // / 1200 + 1 = 4 orders: those of 01:10, 00:50, 00:30 and 00:10.
        const qint64 sinceMidnight = QDateTime(today, QTime(0, 0)).secsTo(m_now);
        const int expectedToday = std::min<int>(Seeded, int(sinceMidnight / (20 * 60)) + 1);
        // The offset is sent with the sign JavaScript uses, minutes from local time to UTC: a zone
        // 5:30 ahead has offsetFromUtc() 19800 and sends -330. Without it the server could cut the
        // day at another midnight than the one counted from above.
        const QJsonObject todayOnly = page({{"date_from", today.toString(Qt::ISODate)}, {"date_to", today.toString(Qt::ISODate)},
                                            {"timezone_offset_minutes", QString::number(-m_now.offsetFromUtc() / 60)}});
        QCOMPARE(todayOnly.value("total").toInt(), expectedToday);
        // The oldest order lies 219 × 20 minutes back, which is 73 hours, so a range starting ten
        // days ago takes in the whole history.
        const QJsonObject all = page({{"date_from", today.addDays(-10).toString(Qt::ISODate)}, {"date_to", today.toString(Qt::ISODate)}});
        QCOMPARE(all.value("total").toInt(), Seeded);
    }

    // The whole history in one reply is, byte for byte, every order built as JSON
    // objects, newest first; each order keeps its lines in the order they were added,
    // each line its add-ons and each share its lines, also when rounds of orders
    // placed meanwhile interleave their lines. In the second branch, so the counts
    // above stay.
    // However the reply is framed (whole, in pieces of a few orders, a piece per
    // order), the client that joins it reads the same bytes.
    void wholeHistoryIsEveryOrderBuiltByteForByte_data()
    {
        // The framing column is the expected Transfer-Encoding value. Empty stands for a reply
        // sent whole, with a Content-Length instead.
        QTest::addColumn<qsizetype>("pieceBytes");
        QTest::addColumn<QByteArray>("framing");
        QTest::newRow("whole") << qsizetype(64 * 1024 * 1024) << QByteArray();
        // Each order written here is about 2.7 KB.
        QTest::newRow("pieces of two orders") << qsizetype(4 * 1024) << QByteArray("chunked");
        // A limit of one byte is already passed by the first order, so each goes out alone. The
        // 4096 bytes of the row above are passed when the second order of about 2.7 KB joins the
        // first.
        QTest::newRow("a piece per order") << qsizetype(1) << QByteArray("chunked");
    }

    void wholeHistoryIsEveryOrderBuiltByteForByte()
    {
        QFETCH(qsizetype, pieceBytes);
        QFETCH(QByteArray, framing);
        m_server->setReplyPieceBytes(pieceBytes);
        // The server is shared, so its piece size is put back when the test leaves, also when a
        // failed comparison returns early.
        const auto defaultPieces = qScopeGuard([this] { m_server->setReplyPieceBytes(BackendServerOptions().replyPieceBytes); });
        const qint64 tenant = m_seed.tenantId;
        // value(1) gives 0 when there is no second branch, which the check below reports, where
        // at(1) would stop the program.
        const qint64 branch = m_seed.branchIds.value(1);
        QVERIFY(branch > 0);
        Database &db = m_server->database();
        // Ordering by id fixes which dish each index below means: menu[0] has the lowest id.
        QSqlQuery menuRows = db.exec(QStringLiteral("SELECT id, name FROM menu_items WHERE tenant_id = ? AND branch_id = ? ORDER BY id LIMIT 3"),
                                     {tenant, branch});
        QList<QPair<qint64, QString>> menu;
        while (menuRows.next())
            menu.append({menuRows.value(0).toLongLong(), menuRows.value(1).toString()});
        QCOMPARE(menu.size(), 3);
        // Orders are written straight into the table to control their time and content. The name
        // has a non-ASCII letter and quotes, and the amounts have three decimals, so escaping and
        // number formatting both count in the byte comparison.
        const auto addOrder = [&](const QString &at) {
            return db.insert(QStringLiteral("INSERT INTO orders (tenant_id, branch_id, status, payment_status, order_type, guest_name,"
                                            " subtotal, tax_amount, total_price, created_at, updated_at)"
                                            " VALUES (?, ?, 'Served', 'Unpaid', 'Dine-in', 'Zo\u00eb \"Z\"', 12.345, 0.6, 12.945, ?, ?)"),
                             {tenant, branch, at, at});
        };
        const auto addLine = [&](qint64 order, int item, int round) {
            return db.insert(QStringLiteral("INSERT INTO order_items (order_id, menu_item_id, menu_item_name, quantity, price, line_subtotal,"
                                            " round) VALUES (?, ?, ?, 1, 140.005, 140.005, ?)"),
                             {order, menu[item].first, menu[item].second, round});
        };
        const auto addAddon = [&](qint64 line, int item, const QString &name) {
            db.exec(QStringLiteral("INSERT INTO order_item_addons (order_item_id, addon_item_id, name, price, quantity_per_unit)"
                                   " VALUES (?, ?, ?, 30, 1)"),
                    {line, menu[item].first, name});
        };
        const qint64 older = addOrder(QStringLiteral("2025-01-01T10:00:00.000Z"));
        const qint64 newer = addOrder(QStringLiteral("2025-01-01T10:05:00.000Z"));
        // Lines of the two orders are added in turn: older, newer, older, newer, older. Their ids
        // interleave, so a reader that took neighbouring rows as one order would mix them up.
        const qint64 olderFirst = addLine(older, 2, 1);
        // The add-ons go in against both their dish order (2 before 0) and their alphabetical
        // order, so the check below can pass only if the order of insertion is kept.
        addAddon(olderFirst, 2, QStringLiteral("Mint chutney"));
        addAddon(olderFirst, 0, QStringLiteral("Extra cheese"));
        const qint64 newerFirst = addLine(newer, 1, 1);
        const qint64 olderSecond = addLine(older, 0, 2);
        const qint64 newerSecond = addLine(newer, 2, 2);
        addAddon(newerSecond, 1, QStringLiteral("Olives"));
        const qint64 olderThird = addLine(older, 1, 3);
        // A guest's share naming the last line before the first.
        const qint64 share = db.insert(QStringLiteral("INSERT INTO bill_splits (order_id, label, split_type, amount) VALUES (?, 'Guest 1', 'items', 280.01)"),
                                       {older});
        // The share lists the third line before the first, the reverse of the line ids. The two
        // amounts of 140.005 add up to its 280.01.
        db.exec(QStringLiteral("INSERT INTO bill_split_items (bill_split_id, order_item_id, quantity, amount) VALUES (?, ?, 1, 140.005), (?, ?, 1, 140.005)"),
                {share, olderThird, share, olderFirst});

        Headers admin = ServerTestClient::bearer(m_client->login(demo::AdminEmail, HistoryPassword));
        // This header points the request at the second branch, where the orders above were
        // written.
        admin.append({"X-Branch-ID", QByteArray::number(branch)});
        const HttpResult result = m_client->get(QStringLiteral("/api/orders"), admin, QUrlQuery(QStringLiteral("per_page=-1")));
        QCOMPARE(result.status, 200);

        const QJsonArray listed = result.json.value("data").toObject().value("orders").toObject().value("data").toArray();
        // Orders are looked up by id because the branch can hold others, among them those left by
        // the earlier rows of this test.
        QHash<qint64, QJsonObject> byId;
        for (const QJsonValue &order : listed)
            byId.insert(order.toObject().value("id").toInteger(), order.toObject());
        // An order absent from the reply gives an empty list, so the comparison below fails
        // instead of reading a wrong order.
        const auto lineIds = [&](qint64 order) {
            QList<qint64> ids;
            for (const QJsonValue &line : byId.value(order).value("items").toArray())
                ids << line.toObject().value("id").toInteger();
            return ids;
        };
        const auto addonNames = [&](qint64 order, int line) {
            QStringList names;
            const QJsonArray lines = byId.value(order).value("items").toArray();
            for (const QJsonValue &addon : lines.at(line).toObject().value("addons").toArray())
                names << addon.toObject().value("name").toString();
            return names;
        };
        QCOMPARE(lineIds(older), (QList<qint64>{olderFirst, olderSecond, olderThird}));
        QCOMPARE(lineIds(newer), (QList<qint64>{newerFirst, newerSecond}));
        QCOMPARE(addonNames(older, 0), (QStringList{QStringLiteral("Mint chutney"), QStringLiteral("Extra cheese")}));
        QCOMPARE(addonNames(newer, 1), QStringList{QStringLiteral("Olives")});
        QList<qint64> shared;
        for (const QJsonValue &line : byId.value(older).value("bill_splits").toArray().at(0).toObject().value("items").toArray())
            shared << line.toObject().value("order_item_id").toInteger();
        QCOMPARE(shared, (QList<qint64>{olderThird, olderFirst}));

        // The expected reply is put together from single orders, each loaded on its own through
        // the repository, and so does not depend on how the list gathers its rows.
        const MenuJson menuJson(menuById(m_server->catalogue().menuItems(tenant, branch)));
        QJsonArray built;
        // The rows of this test reuse the same two timestamps on one server, so created_at ties
        // from the second row on. The id then decides, the higher one first.
        QSqlQuery ids = db.exec(QStringLiteral("SELECT id FROM orders WHERE tenant_id = ? AND branch_id = ? ORDER BY created_at DESC, id DESC"),
                                {tenant, branch});
        while (ids.next()) {
            const std::optional<OrderRecord> order = m_server->orders().find(tenant, branch, ids.value(0).toLongLong());
            QVERIFY(order);
            built.append(order->toJson(menuJson));
        }
        // A different number of orders shows up here as two short numbers, before the long byte
        // comparison.
        QCOMPARE(listed.size(), built.size());
        // This is the page envelope for per_page=-1: the value is echoed as -1, and all the rows
        // count as one page.
        const QJsonObject orders{{QStringLiteral("current_page"), 1}, {QStringLiteral("data"), built}, {QStringLiteral("last_page"), 1},
                                 {QStringLiteral("per_page"), -1}, {QStringLiteral("total"), built.size()}};
        const QByteArray expected =
            QJsonDocument(ApiReply::ok(QJsonObject{{QStringLiteral("orders"), orders}}).body()).toJson(QJsonDocument::Compact);
        QCOMPARE(result.body, expected);
        QCOMPARE(result.transferEncoding, framing);
        // HTTP sends either a length or chunks. A whole reply must state its exact size, and a
        // chunked one must have no Content-Length.
        QCOMPARE(result.contentLength, framing.isEmpty() ? QByteArray::number(expected.size()) : QByteArray());
        // After the client has read the reply to its end, the server must hold no reply that is
        // still being sent.
        QCOMPARE(m_server->repliesGoingOut(), 0);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestServerOrderHistory)
#include "tst_server_order_history.moc"
