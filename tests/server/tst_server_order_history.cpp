// The order history the orders screen reads from the backend stand-in: a
// seeded history of a few days in every state, filtered by search, status,
// payment status and date range, page by page.

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/server_test_client.h"
#include "server/store/database.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

namespace {
const QString HistoryPassword = QStringLiteral("history-pass");
using Params = QList<QPair<QString, QString>>;
constexpr int Seeded = 220;
} // namespace

class TestServerOrderHistory : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<BackendServer> m_server;
    std::unique_ptr<ServerTestClient> m_client;
    Headers m_manager;
    HistorySeed m_history;
    QDateTime m_now;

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
        options.passwordIterations = 8;
        m_server = std::make_unique<BackendServer>(options);
        const SeedResult seed = seedDemo(*m_server, SeedOptions{HistoryPassword, {}, {}});
        m_now = QDateTime::currentDateTime();
        // Every state at every age, so each filter below finds its share.
        m_history = seedOrderHistory(*m_server, seed, Seeded, m_now, HistoryOptions{.openWithin = std::nullopt});
        QVERIFY(m_server->start());
        m_client = std::make_unique<ServerTestClient>(*m_server);
        m_manager = ServerTestClient::bearer(m_client->login(demo::ManagerEmail, HistoryPassword));
    }

    void cleanupTestCase()
    {
        m_client.reset();
        m_server.reset();
    }

    void seedHoldsEveryState()
    {
        QCOMPARE(m_history.orderIds.size(), Seeded);
        QVERIFY(m_history.paid >= 60);
        QCOMPARE(m_history.cancelled, Seeded / 10);
        QCOMPARE(m_history.split, Seeded / 5);
        Database &db = m_server->database();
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
        const QDateTime now(QDate(2026, 5, 4), QTime(13, 30), Qt::UTC);
        BackendServerOptions options;
        options.passwordIterations = 8;
        options.clock = [now] { return now; };
        BackendServer server(options);
        const SeedResult seed = seedDemo(server, SeedOptions{HistoryPassword, {}, {}});
        seedServiceFloor(server, seed);
        seedOrderHistory(server, seed, Seeded, now);
        const KitchenSeed kitchen = seedKitchen(server, seed, now);
        QCOMPARE(kitchen.orderIds.size(), 4);
        QVERIFY(server.start());
        ServerTestClient client(server);
        const Headers cook = ServerTestClient::bearer(client.login(demo::KitchenEmail, HistoryPassword));

        const QJsonArray active = client.get(QStringLiteral("/api/kds/active-orders"), cook).json.value("data").toArray();
        QVERIFY2(active.size() >= 4 && active.size() <= 8, qPrintable(QString::number(active.size())));
        QSet<QString> states;
        bool dressed = false;
        for (const QJsonValue &value : active) {
            const QJsonObject order = value.toObject();
            states.insert(order.value("status").toString());
            const QDateTime placed = QDateTime::fromString(order.value("created_at").toString(), Qt::ISODateWithMs);
            QVERIFY2(placed.secsTo(now) >= 0 && placed.secsTo(now) <= 30 * 60, qPrintable(order.value("created_at").toString()));
            for (const QJsonValue &line : order.value("items").toArray())
                dressed = dressed || (line.toObject().value("variation").isObject() && !line.toObject().value("addons").toArray().isEmpty());
        }
        QCOMPARE(states, (QSet<QString>{QStringLiteral("Pending"), QStringLiteral("Preparing")}));
        QVERIFY(dressed);

        // Nothing older is left open or partly paid.
        const QJsonArray all = client.get(QStringLiteral("/api/orders"), cook, QUrlQuery(QStringLiteral("per_page=-1"))).json
                                   .value("data").toObject().value("orders").toObject().value("data").toArray();
        QVERIFY(all.size() > Seeded);
        for (const QJsonValue &value : all) {
            const QJsonObject order = value.toObject();
            const QDateTime placed = QDateTime::fromString(order.value("created_at").toString(), Qt::ISODateWithMs);
            const QString status = order.value("status").toString();
            if (placed.secsTo(now) > 30 * 60)
                QVERIFY2(status == QLatin1String("Cancelled") || order.value("payment_status").toString() == QLatin1String("Paid"),
                         qPrintable(QStringLiteral("order %1: %2").arg(order.value("id").toInteger()).arg(status)));
        }
    }

    void pagesWalkTheWholeHistoryOnce()
    {
        const QJsonObject first = page({{"per_page", "20"}, {"page", "1"}});
        QCOMPARE(first.value("total").toInt(), Seeded);
        QCOMPARE(first.value("last_page").toInt(), (Seeded + 19) / 20);
        QSet<qint64> seen;
        for (int p = 1; p <= first.value("last_page").toInt(); ++p) {
            for (const QJsonValue &order : page({{"per_page", "20"}, {"page", QString::number(p)}}).value("data").toArray())
                seen.insert(order.toObject().value("id").toInteger());
        }
        QCOMPARE(seen.size(), Seeded);
    }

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
        params.append(QPair<QString, QString>(QStringLiteral("per_page"), QStringLiteral("20")));
        const QJsonObject result = page(params);
        if (total == -1)
            total = m_history.paid;
        if (total == -2)
            total = (Seeded + 15) / 16; // every fourth order carries a guest, one in four of them Meera
        QCOMPARE(result.value("total").toInt(), total);
        for (const QJsonValue &value : result.value("data").toArray()) {
            const QJsonObject order = value.toObject();
            for (const auto &[key, wanted] : params) {
                if (key == u"status")
                    QCOMPARE(order.value("status").toString(), wanted);
                if (key == u"payment_status")
                    QCOMPARE(order.value("payment_status").toString(), wanted);
                if (key == u"search")
                    QCOMPARE(order.value("guest_name").toString(), QStringLiteral("Meera"));
            }
        }
    }

    void dateRangeTakesWholeDays()
    {
        // One order every 20 minutes back from now: today holds those since midnight.
        const QDate today = m_now.date();
        const qint64 sinceMidnight = QDateTime(today, QTime(0, 0)).secsTo(m_now);
        const int expectedToday = std::min<int>(Seeded, int(sinceMidnight / (20 * 60)) + 1);
        const QJsonObject todayOnly = page({{"date_from", today.toString(Qt::ISODate)}, {"date_to", today.toString(Qt::ISODate)},
                                            {"timezone_offset_minutes", QString::number(-m_now.offsetFromUtc() / 60)}});
        QCOMPARE(todayOnly.value("total").toInt(), expectedToday);
        const QJsonObject all = page({{"date_from", today.addDays(-10).toString(Qt::ISODate)}, {"date_to", today.toString(Qt::ISODate)}});
        QCOMPARE(all.value("total").toInt(), Seeded);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestServerOrderHistory)
#include "tst_server_order_history.moc"
