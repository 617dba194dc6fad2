/*
 * Runs the order service of a terminal against a live test backend and checks what it sends, what
 * it answers and what it leaves in the local store and the resource cache. Each test or data row
 * gets a fresh backend and connectivity monitor from init(); the test then calls startApp(), which
 * has to come before service(), store(), cache() or item(), since these reach through the terminal
 * it builds. Offline and failing conditions come from the monitor or from fault rules added to the
 * backend. Results are judged by recorded requests, queue rows, stored copies and, in the later
 * tests, the patched table, dashboard and report copies.
 */
#include <cstdlib>
#include <ctime>
#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include "core/storage/offline_replay_rules.h"
#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/platform/clock.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_replay_rules.h"
#include "features/pos/providers/offline_pos_cache_service.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/offline_sync_activity.h"
#include "features/analytics/providers/analytics_providers.h"
#include "features/analytics/providers/offline_order_analytics.h"
#include "features/auth/providers/auth_providers.h"
#include "features/kds/providers/kds_providers.h"
#include "features/pos/models/offline_order_copies.h"
#include "features/pos/models/order_request_bodies.h"
#include "features/pos/providers/order_follow_up.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"
#include "server/store/database.h"
#include "support/await.h"
#include "support/order_terminal.h"
#include "support/test_backend.h"
#include "support/order_service_test_access.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;

using namespace brivanta;
using brivanta::server::FaultRule;
using brivanta::server::RecordedRequest;
namespace demo = brivanta::server::demo;

namespace {

using Kinds = QList<ConnectionKind>;

// The path is a regular expression, so callers anchor it: "^/api/orders$" leaves "/api/orders/12"
// alone. Fields not set here keep their defaults, and the caller fills in the status, delay or
// dropped connection it wants before handing the rule to the backend.
FaultRule fault(const QString &method, const QString &path)
{
    FaultRule rule;
    rule.method = method;
    rule.path = QRegularExpression(path);
    return rule;
}

// The whole path has to match, with the "/api" prefix that calls through ApiClient leave out. The
// query is held apart from the path, so list requests with different filters all count. Order of
// arrival is kept, and callers use last() for the latest request.
QList<RecordedRequest> requestsTo(TestBackend &backend, const QByteArray &method, const QString &path)
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &r : backend.server().requests()) {
        if (r.method == method && r.path == path)
            out.append(r);
    }
    return out;
}

// Comparing written JSON pins the order of keys and the form of numbers as well as the values: 250
// and 250.0 are different texts although they are equal as numbers.
QString text(const JsonValue &value)
{
    return QString::fromUtf8(Json::write(value));
}

// The map is taken by value, so the queue row it came from still has its marker afterwards.
JsonMap withoutKey(JsonMap map, const QString &key)
{
    map.remove(key);
    return map;
}

// The offline flag is set here, so a test that needs a row as the backend would give it has to
// clear the flag and the uuid again. No payment status is given, which the unpaid filter depends
// on.
OrderData localOrder(qint64 id, const QString &uuid, const QString &status, const QDateTime &createdAt)
{
    OrderData order;
    order.id = id;
    order.localUuid = uuid;
    order.isOffline = true;
    order.status = status;
    order.createdAt = createdAt;
    order.orderType = u"Takeaway"_s;
    return order;
}

// The result is in local time, so it depends on the zone set in initTestCase(): 31 March 2025
// 00:00 here is 22:00 UTC on the 30th.
QDateTime at(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// Ids come out in list order, so comparing two results checks the sorting too and not just which
// orders are there.
QList<qint64> idsOf(const QList<OrderData> &orders)
{
    QList<qint64> ids;
    for (const OrderData &o : orders)
        ids.append(o.id);
    return ids;
}

//! The sync engine as the order service's follow-ups reach it, counting the
//! runs asked of it instead of running them.
class CountedSyncRuns : public OfflineOrderSyncService
{
public:
    explicit CountedSyncRuns(ProviderContainer &container)
        : OfflineOrderSyncService(container, OfflineOrderSyncOptions{std::chrono::hours(1)})
    {
    }
    // A QCoro task starts running when it is called, so the count goes up even if the caller does
    // not await the task. Nothing is suspended before co_return, and the caller gets a task that
    // has already finished.
    QCoro::Task<> syncPendingOrders() override
    {
        ++runs;
        co_return;
    }
    // Tests set this back to 0 after start(), so that they count just the runs asked for from then
    // on.
    int runs = 0;
};

// Pairs go in as they are listed. That order matters, because several tests compare the written
// JSON or look at the first keys of a merged map.
JsonMap row(std::initializer_list<std::pair<QString, JsonValue>> entries)
{
    JsonMap map;
    for (const auto &[key, value] : entries)
        map.insert(key, value);
    return map;
}

} // namespace

// The filter tables carry a whole query as a column, which needs the type to be known to Qt's
// meta-type system. The macro has to stand outside the unnamed namespace above.
Q_DECLARE_METATYPE(OrderListQuery)

class TestOrderService : public QObject
{
    Q_OBJECT

private:
    // The terminal is built from the backend and the monitor, so it is declared after them and
    // would be destroyed before them. cleanup() resets the three in that same order.
    std::unique_ptr<TestBackend> m_backend;
    // Shared with the terminal, so setResults() here changes the connectivity of an app that is
    // already running.
    std::shared_ptr<ManualConnectivityMonitor> m_monitor;
    std::unique_ptr<OrderTerminal> m_terminal;

    ProviderContainer &c() { return m_terminal->c(); }
    TestApp &app() { return m_terminal->app(); }
    std::shared_ptr<OrderService> service() { return m_terminal->service(); }
    std::shared_ptr<OfflineOrderStore> store() { return m_terminal->store(); }
    std::shared_ptr<OfflineResourceCacheService> cache() { return m_terminal->cache(); }
    MenuItem item(const QString &name) { return m_terminal->item(name); }

    //! A terminal of this test: connectivity from the manual monitor, order
    //! service limits as given, signed in as the waiter unless told otherwise.
    void startApp(OrderServiceOptions options = {}, std::optional<QString> email = demo::WaiterEmail, std::shared_ptr<Clock> clock = {})
    {
        // Passing std::nullopt as the email gives a terminal with nobody signed in. The monitor is
        // handed over as it stands, so a test that wants to begin offline can set it before or
        // after this call.
        m_terminal = std::make_unique<OrderTerminal>(*m_backend, m_monitor, OrderTerminal::Options{options, email, clock});
    }

    User user() { return m_terminal->user(); }

    //! The sync engine of this terminal, counting the runs asked of it.
    std::shared_ptr<CountedSyncRuns> standInSyncEngine()
    {
        auto engine = std::make_shared<CountedSyncRuns>(c());
        // The lambda holds the same engine that is returned, so runs asked for through the
        // provider show up in the test's counter. Overriding does not build the provider: it is
        // created at its first read, which followUpAsksForASyncOnceTheEngineIsStarted() relies on.
        c().overrideWith(offlineOrderSyncServiceProvider, Provider<std::shared_ptr<OfflineOrderSyncService>>{
                                                              "offlineOrderSyncServiceProvider", [engine](Ref &) -> std::shared_ptr<OfflineOrderSyncService> { return engine; }});
        return engine;
    }

    // Two lines that differ in what they send: a pizza at 420 + 2 × 35 = 490 with a variation and
    // an addon taken twice, and three chai at 60 with neither. placedOrderSendsTheCreateBody()
    // spells out the JSON these give, including the variation at index 1, so the two have to
    // change together.
    QList<CartItem> cart()
    {
        const MenuItem pizza = item(u"Margherita Pizza"_s);
        const MenuItem cheese = item(u"Extra Cheese"_s);
        return {cartLine(pizza, 1, 420 + 2 * 35, pizza.variations.at(1).id, {CartAddon{cheese.id, cheese.name, 35, 2}}),
                cartLine(item(u"Masala Chai"_s), 3, 60)};
    }

    RestaurantTable table(const QString &number) { return m_terminal->table(number); }

    //! Orders straight on the backend, as another terminal would place them.
    QList<qint64> createServerOrders(int count)
    {
        // Going through the API client and not the order service leaves no copy of these orders on
        // the terminal. Ids are returned oldest first, while the lists show the newest first:
        // serverIds[0] is the last one to appear.
        auto api = c().read(ApiClient::provider);
        QList<qint64> ids;
        for (int i = 0; i < count; ++i) {
            // A new uuid per order keeps the backend from taking two of them for the same order.
            // Names and phones follow the index, so that searches can aim at one order: index 7 is
            // "Guest 7" with the phone 9876500007.
            const JsonMap body = buildCreateOrderPayload({cartLine(item(u"Masala Chai"_s), 1, 60)},
                                                                       QUuid::createUuid().toString(QUuid::WithoutBraces), u"Takeaway"_s,
                                                                       std::nullopt, std::nullopt, u"Guest %1"_s.arg(i), u"98765%1"_s.arg(i, 5, 10, QLatin1Char('0')));
            const HttpResponse response = TestSupport::await(api->post(u"/orders"_s, JsonValue(body)));
            ids.append(extractPlacedOrderMap(response.body)->value(u"id"_s).toInteger());
        }
        return ids;
    }

    // Asks the backend directly, past the order service and its copies, and takes the total the
    // reply states. The terminal has to be online for this, so unreachableBackendQueuesTheOrder()
    // counts before it breaks the connection and again once it is back.
    int backendOrderCount()
    {
        const QueryParams all{{u"per_page"_s, u"-1"_s}};
        const HttpResponse response = TestSupport::await(c().read(ApiClient::provider)->get(u"/orders"_s, all));
        return int(response.data().toMap().value(u"orders"_s).toMap().value(u"total"_s).toInteger());
    }

    // The terminal is offline just for the placement and is back on Wifi when this returns, so a
    // test that goes on offline has to set the monitor again. A signed-in user is needed, both for
    // the order to be queued and for finding its queue row.
    qint64 placeOffline(const QList<CartItem> &items)
    {
        m_monitor->setResults({ConnectionKind::None});
        const OrderPlacementResult result = TestSupport::await(service()->placeOrder(items, u"Takeaway"_s));
        m_monitor->setResults({ConnectionKind::Wifi});
        // QVERIFY returns without a value and so cannot be used in a function that returns an id.
        // Connectivity has been restored by this point, whichever way the placement went.
        if (!result.queuedOffline)
            throw std::runtime_error("the order was not queued");
        // A queued placement gives back no order, so its id is read from the marker in the newest
        // queue row of this user.
        return store()->getPendingOrders(user().id).last().payload.value(OrderService::OfflineMetaKey).toMap().value(u"local_order_id"_s).toInteger();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A zone with daylight saving time, so the history's first range can be
        // checked on the day after the change.
        qputenv("TZ", "Europe/Berlin");
        // Setting the variable changes only the environment; tzset() makes the C library read it
        // again. This runs once, ahead of the first init(), so that local times in all the tests
        // are taken in this zone.
        tzset();
    }

    void init()
    {
        // No terminal is made here because the tests differ in options, account and clock. A new
        // backend for each data row also means that order counts start afresh and faults of an
        // earlier row are gone.
        m_backend = std::make_unique<TestBackend>();
        m_monitor = std::make_shared<ManualConnectivityMonitor>(Kinds{ConnectionKind::Wifi});
    }

    void cleanup()
    {
        // Qt Test calls this after a failed check too, so tests need no clean-up of their own when
        // a QVERIFY leaves them early. The terminal goes first, as it still uses the other two.
        m_terminal.reset();
        m_monitor.reset();
        m_backend.reset();
    }

    // ------------------------------------------------------------ placement

    void placedOrderSendsTheCreateBody_data()
    {
        QTest::addColumn<QString>("tableNumber"); // empty: none
        QTest::addColumn<bool>("withTableId");
        QTest::addColumn<QString>("orderType");

        QTest::newRow("takeaway without table") << QString() << false << u"Takeaway"_s;
        QTest::newRow("table with its id") << u"T2"_s << true << u"Dine-in"_s;
        // The id 0 is passed along with the number. The expected body then has "table_number":"T3"
        // and no table_id at all, so 0 counts as having no id.
        QTest::newRow("table id 0 keeps the number") << u"T3"_s << false << u"Dine-in"_s;
    }

    void placedOrderSendsTheCreateBody()
    {
        QFETCH(QString, tableNumber);
        QFETCH(bool, withTableId);
        QFETCH(QString, orderType);
        startApp();
        std::optional<qint64> tableId;
        if (!tableNumber.isEmpty())
            tableId = withTableId ? table(tableNumber).id : 0;
        const std::optional<QString> number = tableNumber.isEmpty() ? std::nullopt : std::optional<QString>(tableNumber);
        m_backend->server().clearRequests();

        const OrderPlacementResult result = TestSupport::await(service()->placeOrder(cart(), orderType, tableId, number));
        QVERIFY(result.success);
        QVERIFY(!result.queuedOffline);
        QCOMPARE(result.message, u"Order placed successfully! 🍽️"_s);
        // U+FE0F after the plate has no shape of its own in an editor. Spelling out the code
        // points catches an edit that dropped it from both the service's text and the literal
        // above.
        QVERIFY(result.message.endsWith(QString::fromUcs4(U"\U0001F37D\uFE0F")));
        QVERIFY(result.order && result.order->value(u"id"_s).toInteger() > 0);
        QCOMPARE(result.order->value(u"status"_s).toString(), u"Pending"_s);

        const QList<RecordedRequest> posts = requestsTo(*m_backend, "POST", u"/api/orders"_s);
        QCOMPARE(posts.size(), 1);
        const JsonMap body = Json::parseMap(posts[0].body);
        const QString uuid = body.value(u"client_order_uuid"_s).toString();
        // Text that is not a uuid parses to a null one, whose version is not Random, so this also
        // checks that the key is well formed.
        QCOMPARE(QUuid(uuid).version(), QUuid::Random);
        const MenuItem pizza = item(u"Margherita Pizza"_s);
        const QString tablePart = number ? u"\"table_number\":\"%1\""_s.arg(*number) : u"\"table_number\":null"_s;
        const QString tableIdPart = withTableId ? u",\"table_id\":%1"_s.arg(*tableId) : QString();
        // The raw text is compared to pin which keys are left out: without a table, table_number
        // is written as null, but table_id, variation_id and addons are missing when there is
        // nothing to send. No prices are sent. The four texts go into one arg() call, which fills
        // all the places in a single pass.
        const QString expected = u"{\"client_order_uuid\":\"%1\",\"order_type\":\"%2\",%3%4,\"items\":["_s.arg(uuid, orderType, tablePart, tableIdPart)
            + u"{\"id\":%1,\"quantity\":1,\"variation_id\":%2,\"addons\":[{\"id\":%3,\"quantity\":2}]},"_s.arg(pizza.id).arg(*pizza.variations.at(1).id).arg(item(u"Extra Cheese"_s).id)
            + u"{\"id\":%1,\"quantity\":3}]}"_s.arg(item(u"Masala Chai"_s).id);
        QCOMPARE(QString::fromUtf8(posts[0].body), expected);
        // nothing is kept on the terminal for an order the backend has
        QVERIFY(store()->getPendingOrders(user().id).isEmpty());
        QVERIFY(store()->getLocalOrders(user().id, *user().branchId).isEmpty());
    }

    // The placement goes on from the reply itself: the cart has its answer
    // in the same turn of the event loop as the backend's reply finished,
    // not one turn later.
    void onlinePlacementAnswersInTheTurnItsReplyFinished()
    {
        startApp();
        const QList<CartItem> items = cart();
        // The network manager has to be a child of the container for this to work. Its finished
        // signal is what gives the test the turn of the event loop in which the reply ended.
        auto *network = c().findChild<QNetworkAccessManager *>();
        QVERIFY(network);
        bool answered = false;
        std::optional<bool> answeredByTheTurnsEnd;
        // The check is posted while the reply's finished signal is being handled, so it runs after
        // the work done in that turn. If the service resumes directly from the reply, answered is
        // already true by then; if it waits for a later turn, the check reads false. Replies to
        // other paths are ignored.
        connect(network, &QNetworkAccessManager::finished, this, [&](QNetworkReply *reply) {
            if (reply->url().path() != u"/api/orders"_s || answeredByTheTurnsEnd)
                return;
            // Runs once this turn's work is done.
            QMetaObject::invokeMethod(this, [&] { answeredByTheTurnsEnd = answered; }, Qt::QueuedConnection);
        });
        // The lambda captures nothing and takes what it needs by value, since a coroutine copies
        // its parameters into its frame but not its captures. The shared pointer keeps the service
        // alive while the placement is suspended, and the flag is set as soon as placeOrder() has
        // its result.
        auto placing = [](std::shared_ptr<OrderService> orders, QList<CartItem> cartLines, bool *done) -> QCoro::Task<OrderPlacementResult> {
            OrderPlacementResult result = co_await orders->placeOrder(std::move(cartLines), u"Takeaway"_s);
            *done = true;
            co_return result;
        };
        const OrderPlacementResult result = TestSupport::await(placing(service(), items, &answered));
        QVERIFY(result.success && !result.queuedOffline);
        // The check was only posted, so it may still be waiting in the event queue when the
        // placement's result is back.
        QTRY_VERIFY(answeredByTheTurnsEnd.has_value());
        QVERIFY(*answeredByTheTurnsEnd);
    }

    void unreachableBackendQueuesTheOrder_data()
    {
        QTest::addColumn<QString>("situation");
        // True where the backend goes on to handle the POST although the terminal has stopped
        // waiting for it. The test has to wait for that before it sends the same body again.
        QTest::addColumn<bool>("requestReachesBackend");

        QTest::newRow("server stopped") << u"stopped"_s << false;
        QTest::newRow("connectivity offline") << u"offline"_s << false;
        QTest::newRow("connection dropped") << u"dropped"_s << false;
        QTest::newRow("reply later than the limit") << u"late"_s << true;
        QTest::newRow("reply later than 4 s") << u"later than 4 s"_s << true;
    }

    void unreachableBackendQueuesTheOrder()
    {
        QFETCH(QString, situation);
        QFETCH(bool, requestReachesBackend);
        OrderServiceOptions options;
        // The "late" row sets a limit of 400 ms against a delay of 1200 ms. The row for 4 s keeps
        // the default limit of 4000 ms, pinned just below, against a delay of 4600 ms, so it
        // really takes that long to run.
        if (situation == u"late")
            options.placementTimeout = std::chrono::milliseconds(400);
        QCOMPARE(OrderServiceOptions{}.placementTimeout, std::chrono::milliseconds(4000));
        startApp(options);
        const QList<CartItem> items = cart();
        const int ordersBefore = backendOrderCount();
        const std::shared_ptr<CountedSyncRuns> engine = standInSyncEngine();
        c().read(offlineOrderSyncServiceProvider)->start(); // as the session does; its own first run is not counted
        engine->runs = 0;
        int &syncRuns = engine->runs;
        const int tickBefore = c().read(offlineOrderSyncTickProvider);
        // A recorded request shows that the POST arrived, not that the backend is done with it.
        // For the delayed rows the test needs the second, so it counts the signal sent once a
        // request has been handled.
        int handledPosts = 0;
        connect(&m_backend->server(), &brivanta::server::BackendServer::requestHandled, this,
                [&handledPosts](const QString &method, const QString &path) {
                    if (method == u"POST" && path == u"/api/orders")
                        ++handledPosts;
                });

        if (situation == u"stopped") {
            m_backend->server().stop();
        } else if (situation == u"offline") {
            m_monitor->setResults({ConnectionKind::None});
        } else if (situation == u"dropped") {
            FaultRule rule = fault(u"POST"_s, u"^/api/orders$"_s);
            rule.dropConnection = true;
            // The rule covers two requests, so a second try of the same placement would lose its
            // connection as well.
            rule.times = 2;
            m_backend->server().addFault(rule);
        } else {
            FaultRule rule = fault(u"POST"_s, u"^/api/orders$"_s);
            rule.delay = std::chrono::milliseconds(situation == u"late" ? 1200 : 4600);
            rule.times = 1;
            m_backend->server().addFault(rule);
        }
        m_backend->server().clearRequests();

        const OrderPlacementResult result = TestSupport::await(service()->placeOrder(items, u"Dine-in"_s, std::nullopt, u"T4"_s));
        QCOMPARE(result.message, u"No internet connection. Order saved offline and queued for sync."_s);
        QVERIFY(result.success);
        QVERIFY(result.queuedOffline);
        QVERIFY(!result.order);
        // A dropped connection and a late reply both leave a recorded POST, because the request
        // did go out. Only the offline and stopped rows leave none, and the marker's created_at
        // below depends on that same difference.
        QCOMPARE(requestsTo(*m_backend, "POST", u"/api/orders"_s).isEmpty(), situation == u"offline" || situation == u"stopped");

        // One queue row: the create body with the marker of the local order.
        const QList<OfflineQueuedOrder> queued = store()->getPendingOrders(user().id);
        QCOMPARE(queued.size(), 1);
        JsonMap meta = queued[0].payload.value(OrderService::OfflineMetaKey).toMap();
        const qint64 localId = meta.value(u"local_order_id"_s).toInteger();
        // The id is 900,000,000 plus a remainder of division by 99,999,999, which is at most
        // 99,999,998. That gives the upper end of 999,999,998 and keeps local ids apart from the
        // backend's.
        QVERIFY(localId >= 900'000'000 && localId <= 999'999'998);
        // A try that was sent replays as it was sent (its key stands for that
        // body); only an order never sent hands on the time it was taken.
        if (situation == u"offline" || situation == u"stopped")
            QVERIFY(QDateTime::fromString(meta.take(u"created_at"_s).toString(), Qt::ISODateWithMs).isValid());
        else
            QVERIFY(!meta.contains(u"created_at"_s));
        // For orders that were not sent, take() above has already removed created_at, so what is
        // left of the marker has the same form in all the rows.
        QCOMPARE(text(meta), u"{\"local_order_id\":%1,\"status\":\"Pending\"}"_s.arg(localId));
        const JsonMap body = withoutKey(queued[0].payload, OrderService::OfflineMetaKey);
        QCOMPARE(queued[0].localUuid, body.value(u"client_order_uuid"_s).toString());
        if (const auto sent = requestsTo(*m_backend, "POST", u"/api/orders"_s); !sent.isEmpty()) // the very body that was tried
            QCOMPARE(text(Json::parseMap(sent[0].body)), text(body));

        // The order shows at once as "OFF-<id>", priced by the offline quote.
        const PricingQuote quote = TestSupport::await(service()->quoteCart(items, std::nullopt, false));
        const OrderPage page = TestSupport::await(service()->fetchOrders({}));
        const auto found = std::find_if(page.orders.cbegin(), page.orders.cend(), [localId](const OrderData &o) { return o.id == localId; });
        QVERIFY(found != page.orders.cend());
        QCOMPARE(found->displayId(), u"OFF-%1"_s.arg(localId));
        QCOMPARE(found->status, u"Pending"_s);
        QCOMPARE(found->tableNumber, std::optional<QString>(u"T4"_s));
        QCOMPARE(found->subtotal, quote.subtotal);
        QCOMPARE(found->taxAmount, quote.taxAmount);
        QCOMPARE(found->totalPrice, quote.total);
        QCOMPARE(found->items.size(), 2);
        // The backend has given these lines no ids yet, so they carry temporary ones below zero.
        QVERIFY(found->items[0].id < 0);

        // The follow-up comes after the result: tick, then a sync attempt.
        QTRY_COMPARE(syncRuns, 1);
        QVERIFY(c().read(offlineOrderSyncTickProvider) > tickBefore);

        // What the replay will send is one order on the backend, however often
        // it arrives and whether or not the timed-out request got through.
        if (situation == u"stopped")
            QVERIFY(m_backend->server().start());
        m_monitor->setResults({ConnectionKind::Wifi});
        // The delayed POST may still be on its way through the backend. Waiting for it means that
        // the two posts below are the second and third arrival of the same key, and the final
        // count shows that all three made one order. The limit of 8 s leaves room for the delay of
        // 4.6 s.
        if (requestReachesBackend)
            QTRY_VERIFY_WITH_TIMEOUT(handledPosts == 1, 8000);
        auto api = c().read(ApiClient::provider);
        const HttpResponse first = TestSupport::await(api->post(u"/orders"_s, JsonValue(body)));
        const HttpResponse again = TestSupport::await(api->post(u"/orders"_s, JsonValue(body)));
        QCOMPARE(extractPlacedOrderMap(again.body)->value(u"id"_s), extractPlacedOrderMap(first.body)->value(u"id"_s));
        QCOMPARE(backendOrderCount(), ordersBefore + 1);
    }

    // A follow-up asks the sync engine for a run only once a session started
    // it, and never builds the engine itself.
    // An order taken offline reaches the backend with the time it was taken,
    // so its kitchen clock counts from then, not from the sync.
    void offlineOrderKeepsTheTimeItWasTaken()
    {
        // The terminal's clock is set twenty minutes back. A time taken from the real clock at the
        // sync would be about 1200 seconds off and fail the check at the end, which allows one
        // second.
        const QDateTime taken = QDateTime::currentDateTimeUtc().addSecs(-20 * 60);
        startApp({}, demo::WaiterEmail, std::make_shared<ManualClock>(taken.toLocalTime()));
        placeOffline({cartLine(item(u"Masala Chai"_s), 1, 60)});
        // Looks at the backend's database directly and counts all orders, which works because a
        // fresh backend holds none; the check below confirms that before the sync starts.
        const auto synced = [this] { return m_backend->server().database().scalar(u"SELECT COUNT(*) FROM orders"_s).toInt() > 0; };
        QVERIFY(!synced());
        c().read(offlineOrderSyncServiceProvider)->start();
        TestSupport::await(c().read(offlineOrderSyncServiceProvider)->syncPendingOrders());
        QTRY_VERIFY_WITH_TIMEOUT(synced(), 10000);
        const QString stored = m_backend->server().database().scalar(u"SELECT created_at FROM orders ORDER BY id DESC LIMIT 1"_s).toString();
        // This variable hides the helper function at() for the rest of the test. The stored text
        // is read as ISO time with milliseconds, and secsTo() compares moments, so the zones of
        // the two values need not be the same.
        const QDateTime at = QDateTime::fromString(stored, Qt::ISODateWithMs);
        QVERIFY2(at.isValid() && std::abs(at.secsTo(taken)) <= 1, qPrintable(stored));
    }

    // Takes the engine through three states: not built, built but not started, and started. Only
    // in the last one does a follow-up with attemptSync ask for a run, and a follow-up without it
    // leaves the count at 1.
    void followUpAsksForASyncOnceTheEngineIsStarted()
    {
        startApp();
        const std::shared_ptr<CountedSyncRuns> engine = standInSyncEngine();
        const OrderFollowUp withSync{.attemptSync = true};
        TestSupport::await(runOrderFollowUp(&c(), withSync));
        QVERIFY(!c().contains(&offlineOrderSyncServiceProvider));
        c().read(offlineOrderSyncServiceProvider);
        TestSupport::await(runOrderFollowUp(&c(), withSync));
        QCOMPARE(engine->runs, 0);

        c().read(offlineOrderSyncServiceProvider)->start();
        // start() may ask for a run of its own, so the count begins again here and the 1 below
        // belongs to the follow-up alone.
        engine->runs = 0;
        TestSupport::await(runOrderFollowUp(&c(), withSync));
        QCOMPARE(engine->runs, 1);
        TestSupport::await(runOrderFollowUp(&c(), OrderFollowUp{}));
        QCOMPARE(engine->runs, 1);
    }

    void refusedPlacementKeepsNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");

        QTest::newRow("success false") << 200 << QByteArray("{\"success\":false}") << u"Failed to place order."_s;
        QTest::newRow("success false with message") << 200 << QByteArray("{\"success\":false,\"message\":\"Kitchen closed\"}") << u"Kitchen closed"_s;
        // A message that is a number is not turned into text: the reply counts as unexpected and
        // gets the general wording, while a missing message gets "Failed to place order."
        QTest::newRow("message not text") << 200 << QByteArray("{\"success\":false,\"message\":7}") << u"An unexpected error occurred."_s;
        QTest::newRow("validation") << 422 << QByteArray("{\"success\":false,\"message\":\"The order must have at least one item.\"}")
                                    << u"The order must have at least one item."_s;
        QTest::newRow("forbidden") << 403 << QByteArray("{\"success\":false,\"message\":\"You do not have access to this branch.\"}")
                                   << u"You do not have access to this branch."_s;
        // The backend's own words are shown for 422 and 403, but not for 500 and 404: "boom" and
        // "gone" are replaced by fixed texts.
        QTest::newRow("server error") << 500 << QByteArray("{\"message\":\"boom\"}") << u"Server error. Please try again later."_s;
        QTest::newRow("not found") << 404 << QByteArray("{\"message\":\"gone\"}") << u"Something went wrong. Please try again."_s;
    }

    // An answer from the backend, even a 500, means that the order was refused, and it goes
    // neither into the queue nor among the local orders. Queuing is for placements that got no
    // answer, as in unreachableBackendQueuesTheOrder(). The whole result is compared, so a stray
    // order or queued flag would fail too.
    void refusedPlacementKeepsNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        startApp();
        FaultRule rule = fault(u"POST"_s, u"^/api/orders$"_s);
        rule.status = status;
        rule.body = body;
        m_backend->server().addFault(rule);

        const OrderPlacementResult result = TestSupport::await(service()->placeOrder(cart(), u"Takeaway"_s));
        QCOMPARE(result, OrderPlacementResult::failed(message));
        QVERIFY(store()->getPendingOrders(user().id).isEmpty());
        QVERIFY(store()->getLocalOrders(user().id, *user().branchId).isEmpty());
    }

    void offlineWithoutSessionSavesNothing()
    {
        startApp({}, std::nullopt);
        m_monitor->setResults({ConnectionKind::None});
        const OrderPlacementResult result = TestSupport::await(service()->placeOrder({}, u"Takeaway"_s));
        QCOMPARE(result, OrderPlacementResult::noSession());
        QCOMPARE(result.message, u"You need an active signed-in session to save offline orders."_s);
        // With nobody signed in there is no user to look under, so the search covers every seeded
        // account and the id 0, each with both branches and branch 0. A row saved under a stand-by
        // id of 0 would be found this way.
        QList<qint64> users{0};
        for (const auto &account : m_backend->seed().accounts)
            users.append(account.userId);
        for (const qint64 userId : users) {
            QCOMPARE(store()->countQueued(OfflineQueueKind::Orders, userId), 0);
            for (const qint64 branchId : {qint64(0), m_backend->mainBranchId(), m_backend->secondBranchId()})
                QVERIFY(store()->getLocalOrders(userId, branchId).isEmpty());
        }
    }

    void newLocalOrderIdNeverOverwritesAStoredOne_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<qint64>("firstId");
        QTest::addColumn<qint64>("secondId");
        // 1,700,000,000,000,123 leaves 17,000,123 when divided by 99,999,999, so the first id is
        // 917,000,123. The second order starts from the same number, finds it taken and moves on
        // to 917,000,124.
        QTest::newRow("same microsecond") << qint64(1'700'000'000'000'123) << qint64(900'000'000) + 1'700'000'000'000'123 % 99'999'999
                                          << qint64(900'000'001) + 1'700'000'000'000'123 % 99'999'999;
        // 99,999,998 is the largest remainder and gives the last id of the range, 999,999,998. The
        // next free id is then looked for from the start again, at 900,000,000.
        QTest::newRow("top of the range wraps") << qint64(99'999'998) << qint64(999'999'998) << qint64(900'000'000);
    }

    void newLocalOrderIdNeverOverwritesAStoredOne()
    {
        QFETCH(qint64, micros);
        QFETCH(qint64, firstId);
        QFETCH(qint64, secondId);
        OrderServiceOptions options;
        // A clock that stands still makes both placements begin with the same id, so the second
        // can only get another one by noticing the stored order. Reading both orders back at the
        // end shows that neither took the other's place.
        options.epochMicros = [micros] { return micros; };
        startApp(options);
        const qint64 first = placeOffline({cartLine(item(u"Masala Chai"_s), 1, 60)});
        const qint64 second = placeOffline({cartLine(item(u"Latte"_s), 2, 150)});
        QCOMPARE(first, firstId);
        QCOMPARE(second, secondId);
        QCOMPARE(OrderServiceTestAccess::getLocalOrderById(*service(), first)->items.at(0).name, u"Masala Chai"_s);
        QCOMPARE(OrderServiceTestAccess::getLocalOrderById(*service(), second)->items.at(0).name, u"Latte"_s);
    }

    void offlineMarker_data()
    {
        QTest::addColumn<OrderData>("order");
        QTest::addColumn<QString>("marker");

        OrderData pending = localOrder(900'000'001, u"u-1"_s, u"Pending"_s, QDateTime::currentDateTime());
        QTest::newRow("new order") << pending << u"{\"local_order_id\":900000001,\"status\":\"Pending\"}"_s;
        // The order is paid but names no method, so the marker fills in Cash. An order that is not
        // paid gets no payment_method at all, as the row above shows.
        QTest::newRow("paid without a method") << pending.copyWith({.paymentStatus = u"Paid"_s, .status = u"Completed"_s})
                                               << u"{\"local_order_id\":900000001,\"status\":\"Completed\",\"payment_method\":\"Cash\"}"_s;
        // Only the exact text "Paid" counts as paid for the marker, so the UPI method is left out
        // here. The list filter is more lenient and takes "paid " as well.
        QTest::newRow("paid in lower case") << pending.copyWith({.offlinePaymentMethod = u"UPI"_s, .paymentStatus = u"paid"_s})
                                            << u"{\"local_order_id\":900000001,\"status\":\"Pending\"}"_s;
        // An amount of 0.0 is written out, because a field is left out for having no value and not
        // for being zero. The named fields have to follow the order in which copyWith's argument
        // type declares them, as C++ requires.
        QTest::newRow("every payment field")
            << pending.copyWith({.offlineAmountTendered = 0.0, .offlinePaymentDiscountType = u"percentage"_s, .offlinePaymentDiscountValue = 10.0,
                                 .offlinePaymentMethod = u"Card"_s, .offlineTransactionId = u"tx-9"_s, .paymentStatus = u"Paid"_s})
            << u"{\"local_order_id\":900000001,\"status\":\"Pending\",\"payment_method\":\"Card\",\"amount_tendered\":0.0,\"transaction_id\":\"tx-9\",\"payment_discount_type\":\"percentage\",\"payment_discount_value\":10.0}"_s;
        // Texts are treated differently from numbers: one that is set but empty is left out, as if
        // it had not been given.
        QTest::newRow("empty texts left out") << pending.copyWith({.offlinePaymentDiscountType = QString(), .offlineTransactionId = QString()})
                                              << u"{\"local_order_id\":900000001,\"status\":\"Pending\"}"_s;
    }

    void offlineMarker()
    {
        QFETCH(OrderData, order);
        QFETCH(QString, marker);
        JsonMap body;
        body.insert(u"client_order_uuid"_s, u"u-1"_s);
        body.insert(OrderService::OfflineMetaKey, u"stale"_s);
        const JsonMap marked = attachOfflineMeta(body, order);
        // The time the order was taken goes along, for the sync to hand on.
        JsonMap meta = marked.value(OrderService::OfflineMetaKey).toMap();
        QCOMPARE(meta.value(u"created_at"_s).toString(), order.createdAt.toUTC().toString(Qt::ISODateWithMs));
        // The time changes from run to run, so it is checked on its own, in UTC with milliseconds,
        // and then taken out before the rest is compared as text.
        meta.remove(u"created_at"_s);
        QCOMPARE(text(JsonValue(meta)), marker);
        QCOMPARE(body.value(OrderService::OfflineMetaKey).toString(), u"stale"_s); // the given body is untouched
        const JsonMap again = attachOfflineMeta(marked, order.copyWith({.status = u"Served"_s}));
        QCOMPARE(again.value(OrderService::OfflineMetaKey).toMap().value(u"status"_s).toString(), u"Served"_s);
        // The two keys are the uuid and a single marker: attaching again replaces the earlier
        // marker instead of adding to it.
        QCOMPARE(again.size(), 2);
    }

    void snapshotTakesLinesFromTheCartAndTotalsFromTheQuote()
    {
        startApp();
        const MenuItem chai = item(u"Masala Chai"_s);
        // This line stands for one that came from an existing order: it names item 4711, round 2
        // and is locked, and the snapshot has to carry all three over. The chai beside it has none
        // of these and gets a temporary id and round 1.
        CartItem edited = cartLine(item(u"Latte"_s), 2, 10.5);
        edited.lineId = buildExistingOrderLineId(4711);
        edited.sourceOrderItemId = 4711;
        edited.sourceRound = 2;
        edited.isLocked = true;
        const QList<CartItem> items{cartLine(chai, 2, 10.5), edited};
        // Each line comes to 2 × 10.5 = 21, so the subtotal is 42, and with 2.1 of tax the total
        // is 44.1. The snapshot is expected to copy these totals from the quote, while the 21 per
        // line comes from the cart.
        const PricingQuote quote{42, 0, 2.1, 44.1};
        OfflineSnapshotExtras extras;
        extras.paymentStatus = u"Paid"_s;
        extras.paymentMethod = u"Cash"_s;
        extras.createdAt = at(2025, 3, 10, 12, 0);
        const OrderData order = buildOfflineOrderSnapshot(items, 900'000'777, u"uuid-7"_s, u"Takeaway"_s, quote, std::nullopt, extras, QDateTime::currentDateTime());

        QCOMPARE(order.displayId(), u"OFF-900000777"_s);
        QCOMPARE(order.localUuid, std::optional<QString>(u"uuid-7"_s));
        QCOMPARE(order.totalPrice, 44.1);
        // No paid amount was passed in. The status "Paid" alone makes the snapshot count the whole
        // total as paid.
        QCOMPARE(order.paidAmount, 44.1);
        QCOMPARE(order.taxAmount, 2.1);
        QCOMPARE(order.subtotal, 42.0);
        QCOMPARE(order.items.size(), 2);
        QCOMPARE(order.items[0].lineSubtotal, 21.0);
        // A new line is named by a temporary id of its own, which its copy keeps.
        QVERIFY(isTemporaryIdOnItsOwn(order.items[0].id));
        QCOMPARE(order.items[0].sourceOrderItemId, std::optional<qint64>(order.items[0].id));
        QCOMPARE(order.items[0].round, 1);
        QCOMPARE(order.items[1].id, qint64(4711));
        QCOMPARE(order.items[1].round, 2);
        QVERIFY(order.items[1].isLocked);
        // what is saved reads back the same
        QCOMPARE(decodeLocalOrder(QString::fromUtf8(Json::write(order.toJson()))), order);
    }

    void followUpRefreshesTheKitchenDisplay()
    {
        startApp();
        QObject kitchen;
        QList<qint64> shown;
        // The list is emptied and filled again on each value, so it holds what the display shows
        // now. A value without data, as while loading, leaves it empty.
        c().watch(activeKDSOrdersProvider, &kitchen, [&shown](const AsyncValue<QList<JsonMap>> &v) {
            shown.clear();
            for (const JsonMap &order : v.data.value_or(QList<JsonMap>()))
                shown.append(order.value(u"id"_s).toInteger());
        });
        // The first load has to be over before the order is placed. Otherwise the order might show
        // up through that load, and the test would pass without any refresh by the follow-up.
        QTRY_VERIFY(!c().read(activeKDSOrdersProvider).loading);
        const OrderPlacementResult result = TestSupport::await(service()->placeOrder(cart(), u"Takeaway"_s));
        QTRY_VERIFY(shown.contains(result.order->value(u"id"_s).toInteger()));
    }

    // ------------------------------------------------------------ list and detail

    void listPagesMergeLocalOrdersIntoPageOne()
    {
        startApp({}, demo::ManagerEmail); // it moves an order on: the kitchen's permission
        const QList<qint64> serverIds = createServerOrders(23);
        const qint64 localA = placeOffline({cartLine(item(u"Masala Chai"_s), 1, 60)});
        const qint64 localB = placeOffline({cartLine(item(u"Latte"_s), 1, 150)});

        const OrderPage first = TestSupport::await(service()->fetchOrders({}));
        // The first page holds 20 backend orders and both local ones, 22 rows in all, and its
        // total is 23 + 2 = 25. The local orders do not push backend orders on to the next page.
        QCOMPARE(first.orders.size(), 22);
        QCOMPARE(first.lastPage, 2);
        QCOMPARE(first.total, 25);
        QVERIFY(idsOf(first.orders).contains(localA) && idsOf(first.orders).contains(localB));
        OrderListQuery second;
        second.page = 2;
        const OrderPage two = TestSupport::await(service()->fetchOrders(second));
        // Of the 23 backend orders the first page took the newest 20, which leaves the three
        // oldest, newest first. Later pages leave the local orders out, so the total is 23 here
        // and not 25.
        QCOMPARE(idsOf(two.orders), (QList<qint64>{serverIds[2], serverIds[1], serverIds[0]}));
        QCOMPARE(two.total, 23);

        // the backend filters its orders, the terminal its own
        OrderListQuery preparing;
        // The filter is given in lower case while the backend is told "Preparing". The two local
        // orders are Pending, so the terminal's own filter drops them and one backend order is
        // left.
        preparing.status = u"preparing"_s;
        auto api = c().read(ApiClient::provider);
        TestSupport::await(api->patch(u"/kds/orders/%1/status"_s.arg(serverIds[5]), JsonValue(row({{u"status"_s, u"Preparing"_s}}))));
        QCOMPARE(idsOf(TestSupport::await(service()->fetchOrders(preparing)).orders), QList<qint64>{serverIds[5]});
        OrderListQuery search;
        // An id with the "OFF-" prefix exists only on this terminal, so the backend has no match
        // and the row comes from the local orders. The search is written in lower case on purpose.
        search.search = u"off-%1"_s.arg(localB);
        QCOMPARE(idsOf(TestSupport::await(service()->fetchOrders(search)).orders), QList<qint64>{localB});
        OrderListQuery phone;
        // This is the phone that createServerOrders() gives to the order with index 7.
        phone.search = u"9876500007"_s;
        QCOMPARE(idsOf(TestSupport::await(service()->fetchOrders(phone)).orders), QList<qint64>{serverIds[7]});

        // Offline: the same pages from memory, with the local orders on page 1.
        m_monitor->setResults({ConnectionKind::None});
        m_backend->server().clearRequests();
        // The first page was fetched before serverIds[5] moved to "Preparing". The answer from
        // memory is that page as it was, since no request is made to learn of the change.
        QCOMPARE(TestSupport::await(service()->fetchOrders({})), first);
        QCOMPARE(TestSupport::await(service()->fetchOrders(second)), two);
        // ... and from the persisted copies once memory is cleared
        service()->clearCache();
        QCOMPARE(TestSupport::await(service()->fetchOrders({})), first);
        QCOMPARE(TestSupport::await(service()->fetchOrders(second)), two);
        QVERIFY(requestsTo(*m_backend, "GET", u"/api/orders"_s).isEmpty());
        // a query never fetched: the local orders alone, nothing on later pages
        OrderListQuery pending;
        // Up to here no query had asked for this status, so there is no page to fall back on,
        // although the same orders are stored under other queries. Pages are kept by the whole
        // query.
        pending.status = u"Pending"_s;
        const OrderPage onlyLocal = TestSupport::await(service()->fetchOrders(pending));
        QCOMPARE(idsOf(onlyLocal.orders).size(), 2);
        QCOMPARE(onlyLocal.total, 2);
        QCOMPARE(onlyLocal.lastPage, 1);
        pending.page = 3;
        QCOMPARE(TestSupport::await(service()->fetchOrders(pending)), (OrderPage{{}, 1, 0}));
    }

    void refusedListStillShowsTheLocalOrders()
    {
        startApp();
        createServerOrders(2);
        const qint64 local = placeOffline({cartLine(item(u"Masala Chai"_s), 1, 60)});
        FaultRule rule = fault(u"GET"_s, u"^/api/orders$"_s);
        rule.status = 200;
        rule.body = "{\"success\":false,\"message\":\"Not now\"}";
        m_backend->server().addFault(rule);

        // No page was fetched before the refusal, as the two backend orders were placed past the
        // order service. The local order is therefore all there is to show, and the total counts
        // it alone.
        QCOMPARE(idsOf(TestSupport::await(service()->fetchOrders({})).orders), QList<qint64>{local});
        QCOMPARE(TestSupport::await(service()->fetchOrders({})).total, 1);
        OrderListQuery second;
        second.page = 2;
        QCOMPARE(TestSupport::await(service()->fetchOrders(second)), (OrderPage{{}, 1, 0}));
        // a refusal is never cached as the page
        m_monitor->setResults({ConnectionKind::None});
        QCOMPARE(idsOf(TestSupport::await(service()->fetchOrders({})).orders), QList<qint64>{local});
    }

    void failedListAnswersFromTheCopies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 500 << QByteArray("{}");
        QTest::newRow("wrong shape") << 200 << QByteArray("{\"success\":true,\"data\":{\"orders\":[]}}");
        // One order with its id as text makes the whole reply unusable. It is not read as 5, nor
        // skipped while the rest is shown: the page comes from the copy fetched earlier.
        QTest::newRow("id as text") << 200 << QByteArray("{\"success\":true,\"data\":{\"orders\":{\"data\":[{\"id\":\"5\"}]}}}");
    }

    void failedListAnswersFromTheCopies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        startApp();
        createServerOrders(3);
        const OrderPage fetched = TestSupport::await(service()->fetchOrders({}));
        const qint64 local = placeOffline({cartLine(item(u"Masala Chai"_s), 1, 60)});
        FaultRule rule = fault(u"GET"_s, u"^/api/orders$"_s);
        rule.status = status;
        rule.body = body;
        m_backend->server().addFault(rule);

        const OrderPage page = TestSupport::await(service()->fetchOrders({}));
        QCOMPARE(page.total, fetched.total + 1);
        // The copy of the page is merged with the local orders just as a fresh reply would be. The
        // local order was taken last, so it comes first, and it raises the total by one.
        QCOMPARE(idsOf(page.orders), QList<qint64>{local} + idsOf(fetched.orders));
    }

    // A page for the history list keeps its orders' lines unread until one is
    // asked for whole: it then reads as a whole read of the page does, the
    // kept page answers a whole read offline, and a line that does not read
    // fails that order only, never a whole read.
    void listedPagesGiveTheirOrdersWhole()
    {
        startApp();
        createServerOrders(3);
        const OrderPage whole = TestSupport::await(service()->fetchOrders({}));
        QCOMPARE(whole.orders.size(), 3);
        // Without this the listed page might be answered from the one just fetched. Clearing
        // memory makes it a read of its own, which is then compared with the whole read.
        service()->clearCache();
        const ListedOrderPage listed = TestSupport::await(service()->fetchListedOrders({}));
        for (qsizetype i = 0; i < listed.orders.size(); ++i) {
            QVERIFY(listed.orders[i].linesUnread());
            QCOMPARE(listed.orders[i].lineCount(), whole.orders[i].items.size());
            QVERIFY(!whole.orders[i].items.isEmpty());
        }
        QCOMPARE(listed.whole(), whole);
        m_monitor->setResults({ConnectionKind::None});
        QCOMPARE(TestSupport::await(service()->fetchOrders({})), whole);
        m_monitor->setResults({ConnectionKind::Wifi});

        // A real order gets one line whose id is text. Everything outside its lines stays
        // readable, so the order can still be listed by its heading, and the fault shows only when
        // its lines are asked for.
        JsonMap broken = whole.orders.first().toJson();
        broken.insert(u"items"_s, JsonList{JsonMap{{u"id"_s, u"not a number"_s}}});
        const JsonMap reply{{u"success"_s, true},
                            {u"data"_s, JsonMap{{u"orders"_s, JsonMap{{u"data"_s, JsonList{broken}}, {u"last_page"_s, 1}, {u"total"_s, 1}}}}}};
        FaultRule rule = fault(u"GET"_s, u"^/api/orders$"_s);
        rule.status = 200;
        rule.body = Json::write(reply);
        m_backend->server().addFault(rule);
        const ListedOrderPage shown = TestSupport::await(service()->fetchListedOrders({}));
        QCOMPARE(shown.orders.size(), 1);
        QCOMPARE(shown.orders.first().heading().id, whole.orders.first().id);
        // whole() throws when a line does not read, while wholeIfReadable() comes back empty. Code
        // that has no handler for JsonError should ask through the second.
        QVERIFY_THROWS_EXCEPTION(JsonError, shown.orders.first().whole());
        QVERIFY(!shown.orders.first().wholeIfReadable());
        // A whole read of the same reply answers from what was kept before it.
        QCOMPARE(TestSupport::await(service()->fetchOrders({})), whole);
        m_backend->server().clearFaults();
    }

    void localFilters_data()
    {
        QTest::addColumn<OrderListQuery>("query");
        QTest::addColumn<QList<qint64>>("kept");

        // 1 Pending unpaid T1 Asha 9876543210 (10 Mar 12:00), 2 preparing,
        // 3 Served Paid, 4 Cancelled, 5 Completed "paid " (11 Mar 00:00),
        // 6 Pending 10 Mar 23:59
        const auto q = [](std::optional<QString> status, std::optional<QString> payment, std::optional<QString> search,
                          std::optional<QString> from, std::optional<QString> to) {
            OrderListQuery query;
            query.status = status;
            query.paymentStatus = payment;
            query.search = search;
            query.dateFrom = from;
            query.dateTo = to;
            return query;
        };
        const std::nullopt_t none = std::nullopt;
        // Results are sorted newest first: order 5 is from midnight on the 11th, 6 from 23:59, and
        // 1 to 4 go from 12:00 down to 9:00. The expected lists below keep to this order.
        QTest::newRow("no filter") << q(none, none, none, none, none) << QList<qint64>{900000005, 900000006, 900000001, 900000002, 900000003, 900000004};
        // The list is split at commas, blanks around each part are dropped and case does not
        // matter. " Cancelled" and "Completed" are not named and fall out.
        QTest::newRow("three statuses any case") << q(u"Pending, PREPARING ,served"_s, none, none, none, none)
                                                 << QList<qint64>{900000006, 900000001, 900000002, 900000003};
        // Nothing is left after splitting and trimming, which counts as no status filter and not
        // as one that no order can meet.
        QTest::newRow("only commas") << q(u" , ,"_s, none, none, none, none) << QList<qint64>{900000005, 900000006, 900000001, 900000002, 900000003, 900000004};
        // Orders 2 and 6 have no payment status and count as unpaid. Order 4 has none either, but
        // it is cancelled and so is not listed as money still owed.
        QTest::newRow("unpaid") << q(none, u"Unpaid"_s, none, none, none) << QList<qint64>{900000006, 900000001, 900000002};
        // Blanks and case are ignored on both sides: the filter " paid" finds "paid " on order 5
        // and "Paid" on order 3.
        QTest::newRow("paid") << q(none, u" paid"_s, none, none, none) << QList<qint64>{900000005, 900000003};
        QTest::newRow("display id") << q(none, none, u"off-900000002"_s, none, none) << QList<qint64>{900000002};
        QTest::newRow("part of a display id") << q(none, none, u"  OFF-90000000"_s, none, none)
                                              << QList<qint64>{900000005, 900000006, 900000001, 900000002, 900000003, 900000004};
        QTest::newRow("phone digits") << q(none, none, u"54321"_s, none, none) << QList<qint64>{900000001};
        QTest::newRow("table") << q(none, none, u"t1"_s, none, none) << QList<qint64>{900000001};
        // The end date takes in its whole day, so order 6 at 23:59 is kept, while order 5, placed
        // at midnight one minute later, belongs to the 11th.
        QTest::newRow("whole last day") << q(none, none, none, u"2025-03-10"_s, u"2025-03-10"_s)
                                        << QList<qint64>{900000006, 900000001, 900000002, 900000003, 900000004};
        // A start that is not a date is ignored, and the end date still applies, so the result is
        // the same as in the row above.
        QTest::newRow("unreadable start") << q(none, none, none, u"soon"_s, u"2025-03-10"_s)
                                          << QList<qint64>{900000006, 900000001, 900000002, 900000003, 900000004};
        QTest::newRow("from the 11th") << q(none, none, none, u"2025-03-11"_s, none) << QList<qint64>{900000005};
    }

    // The fixture of the filter table above.
    static QList<OrderData> filterFixture()
    {
        OrderData one = localOrder(900000001, u"a"_s, u"Pending"_s, at(2025, 3, 10, 12, 0));
        one.paymentStatus = u"Unpaid"_s;
        one.tableNumber = u"T1"_s;
        one.guestName = u"Asha"_s;
        one.guestPhone = u"9876543210"_s;
        return {
            one,
            localOrder(900000002, u"b"_s, u"preparing"_s, at(2025, 3, 10, 11, 0)),
            localOrder(900000003, u"c"_s, u"Served"_s, at(2025, 3, 10, 10, 0)).copyWith({.paymentStatus = u"Paid"_s}),
            localOrder(900000004, u"d"_s, u" Cancelled"_s, at(2025, 3, 10, 9, 0)),
            localOrder(900000005, u"e"_s, u"Completed"_s, at(2025, 3, 11, 0, 0)).copyWith({.paymentStatus = u"paid "_s}),
            localOrder(900000006, u"f"_s, u"Pending"_s, at(2025, 3, 10, 23, 59)),
        };
    }

    void localFilters()
    {
        QFETCH(OrderListQuery, query);
        QFETCH(QList<qint64>, kept);
        QCOMPARE(idsOf(filterLocalOrders(filterFixture(), query)), kept);
    }

    void localOrdersAreReadFromTheStoreByTheFilters_data() { localFilters_data(); }

    // The store answers by the list keys what filtering every decoded order
    // answered, bounded by the page, with the count of all that match.
    void localOrdersAreReadFromTheStoreByTheFilters()
    {
        QFETCH(OrderListQuery, query);
        QFETCH(QList<qint64>, kept);
        startApp();
        const OfflineOrderContext context = *OrderServiceTestAccess::offlineContext(*service());
        const QList<OrderData> orders = filterFixture();
        for (const OrderData &order : orders) {
            if (order.id == 900000003) {
                // Written as the sync engine's id rewrite writes it: no list keys.
                store()->upsertLocalOrder(context.userId, context.tenantId, context.branchId, order.id, *order.localUuid,
                                          QString::fromUtf8(Json::write(order.toJson())));
            } else {
                OrderServiceTestAccess::saveLocalOrder(*service(), order);
            }
        }
        // A row that does not decode is never shown nor counted.
        store()->upsertLocalOrder(context.userId, context.tenantId, context.branchId, 900000099, u"broken"_s, u"{}"_s);

        // The limit of 100 is well above the six orders, so this read shows what the filter alone
        // does. It has to agree with filterLocalOrders() as well as with the table, including for
        // order 3, which was stored without list keys.
        const OrderService::LocalOrders all = OrderServiceTestAccess::loadLocalOrders(*service(), query, 100);
        QCOMPARE(idsOf(all.orders), idsOf(filterLocalOrders(orders, query)));
        QCOMPARE(idsOf(all.orders), kept);
        QCOMPARE(all.total, int(kept.size()));
        // The limit cuts the rows but not the count: with no filter, two orders come back and the
        // total is still 6. mid() copes with fewer than two matches, as in the rows that keep a
        // single order.
        const OrderService::LocalOrders bounded = OrderServiceTestAccess::loadLocalOrders(*service(), query, 2);
        QCOMPARE(idsOf(bounded.orders), kept.mid(0, 2));
        QCOMPARE(bounded.total, int(kept.size()));

        // Page 1 offline without a copy of the page: what the merge of every
        // decoded local order gave.
        m_monitor->setResults({ConnectionKind::None});
        const QList<OrderData> old = filterLocalOrders(orders, query);
        QCOMPARE(TestSupport::await(service()->fetchOrders(query)), (OrderPage{old, 1, int(old.size())}));
    }

    void pageOneShowsOnePageOfLocalOrdersAndCountsAll()
    {
        startApp();
        const QList<qint64> serverIds = createServerOrders(3);
        const OrderPage online = TestSupport::await(service()->fetchOrders({}));
        QList<OrderData> locals;
        for (int i = 0; i < OrderService::PageSize + 5; ++i) {
            // Each order is a minute older than the one before it, so locals is already sorted
            // newest first and its first PageSize entries are the ones page 1 should take.
            locals.append(localOrder(900000100 + i, u"offline-%1"_s.arg(i), u"Pending"_s, QDateTime::currentDateTime().addSecs(-60 * i)));
            OrderServiceTestAccess::saveLocalOrder(*service(), locals.last());
        }
        const OrderPage page = TestSupport::await(service()->fetchOrders({}));
        QCOMPARE(page.total, online.total + OrderService::PageSize + 5);
        // The newest page of local orders merged with the backend's page, as the
        // merge of every local order would show them first.
        const QList<OrderData> merged = mergeOrderLists(locals.mid(0, OrderService::PageSize), online.orders);
        QCOMPARE(idsOf(page.orders), idsOf(merged));
        // Leaving out the older local orders must not change what the user sees first. The merge
        // of a single page of them and the merge of them all have to agree over the first PageSize
        // rows.
        QCOMPARE(idsOf(page.orders).mid(0, OrderService::PageSize),
                 idsOf(mergeOrderLists(locals, online.orders)).mid(0, OrderService::PageSize));
        QVERIFY(idsOf(page.orders).contains(serverIds[0]));
    }

    void mergingKeepsOneOrderPerIdentity_data()
    {
        QTest::addColumn<QList<OrderData>>("first");
        QTest::addColumn<QList<OrderData>>("second");
        QTest::addColumn<QStringList>("kept"); // status of each kept order, newest first

        const QDateTime noon = at(2025, 3, 10, 12, 0);
        // A row as the backend would give it, with the offline flag and the uuid taken off again.
        // The overlay below has the same id and time, so the flag and the uuid are what tells the
        // two apart.
        OrderData server = localOrder(42, u"ignored"_s, u"Pending"_s, noon);
        server.isOffline = false;
        server.localUuid.reset();
        const OrderData overlay = localOrder(42, u"offline-order-update-42"_s, u"Served"_s, noon);
        QTest::newRow("overlay first wins a tie") << QList<OrderData>{overlay} << QList<OrderData>{server} << QStringList{u"Served"_s};
        // The copy carrying changes not yet sent shows the order, whichever list
        // it came in (a backend row may be newer than the order placed here).
        QTest::newRow("overlay second still wins") << QList<OrderData>{server} << QList<OrderData>{overlay} << QStringList{u"Served"_s};
        OrderData newerRow = server;
        newerRow.createdAt = noon.addSecs(30);
        QTest::newRow("overlay wins over a newer row") << QList<OrderData>{newerRow} << QList<OrderData>{overlay} << QStringList{u"Served"_s};
        OrderData served = server;
        served.status = u"Served"_s;
        QTest::newRow("between two alike the first shown wins a tie") << QList<OrderData>{server} << QList<OrderData>{served} << QStringList{u"Pending"_s};
        QTest::newRow("strictly newer replaces") << QList<OrderData>{server} << QList<OrderData>{localOrder(42, u"x"_s, u"Served"_s, noon.addSecs(1))}
                                                 << QStringList{u"Served"_s};
        // Both have the same local id, but their uuids differ, so they are two orders. The one
        // placed a minute later comes first.
        QTest::newRow("offline orders with other uuids stay apart")
            << QList<OrderData>{localOrder(900000001, u"a"_s, u"Pending"_s, noon)}
            << QList<OrderData>{localOrder(900000001, u"b"_s, u"Served"_s, noon.addSecs(60))} << QStringList{u"Served"_s, u"Pending"_s};
        // An empty uuid identifies nothing, so the id decides and the two become one. Both are
        // offline and equally old, which leaves the first one given.
        QTest::newRow("no uuid merges by id") << QList<OrderData>{localOrder(900000001, QString(), u"Pending"_s, noon)}
                                              << QList<OrderData>{localOrder(900000001, QString(), u"Served"_s, noon)} << QStringList{u"Pending"_s};
    }

    void mergingKeepsOneOrderPerIdentity()
    {
        QFETCH(QList<OrderData>, first);
        QFETCH(QList<OrderData>, second);
        QFETCH(QStringList, kept);
        QStringList statuses;
        for (const OrderData &o : mergeOrderLists(first, second))
            statuses.append(o.status);
        QCOMPARE(statuses, kept);
    }

    void detailPrefersTheLocalCopy()
    {
        startApp();
        const qint64 id = createServerOrders(1).first();
        const OrderData fetched = *TestSupport::await(service()->fetchOrderDetail(id));
        QCOMPARE(fetched.id, id);
        QVERIFY(!fetched.isOffline);

        // a copy changed offline shadows the server's version everywhere
        const OrderData overlay = fetched.copyWith({.isOffline = true, .localUuid = u"offline-order-update-%1"_s.arg(id), .status = u"Served"_s});
        // Saved under the backend's own id, so it stands in front of that order. The checks below
        // ask for the detail, the known order and the list, and the detail is answered without a
        // request.
        OrderServiceTestAccess::saveLocalOrder(*service(), overlay);
        m_backend->server().clearRequests();
        QCOMPARE(TestSupport::await(service()->fetchOrderDetail(id)), std::optional<OrderData>(overlay));
        QCOMPARE(OrderServiceTestAccess::getKnownOrderById(*service(), id), std::optional<OrderData>(overlay));
        QVERIFY(requestsTo(*m_backend, "GET", u"/api/orders/%1"_s.arg(id)).isEmpty());
        const OrderPage page = TestSupport::await(service()->fetchOrders({}));
        QCOMPARE(page.orders, QList<OrderData>{overlay});
        QCOMPARE(page.total, 2); // the backend's one plus the one kept here, counted before merging
    }

    void detailFallsBackToTheCopies()
    {
        startApp();
        const qint64 id = createServerOrders(1).first();
        const OrderData fetched = *TestSupport::await(service()->fetchOrderDetail(id));
        m_monitor->setResults({ConnectionKind::None});
        QCOMPARE(TestSupport::await(service()->fetchOrderDetail(id)), std::optional<OrderData>(fetched));
        // An order that was never fetched has no copy, so offline the answer is empty and not an
        // error.
        QCOMPARE(TestSupport::await(service()->fetchOrderDetail(id + 1000)), std::optional<OrderData>());
        m_monitor->setResults({ConnectionKind::Wifi});
        FaultRule rule = fault(u"GET"_s, u"^/api/orders/\\d+$"_s);
        rule.status = 200;
        rule.body = "{\"success\":false}";
        m_backend->server().addFault(rule);
        // The backend is reachable and refuses, and the detail read earlier is given instead. The
        // caller therefore cannot tell from the result whether it is fresh.
        QCOMPARE(TestSupport::await(service()->fetchOrderDetail(id)), std::optional<OrderData>(fetched));
        QCOMPARE(OrderServiceTestAccess::getKnownOrderById(*service(), id), std::optional<OrderData>(fetched));
    }

    void detailProviderReloadsOnTheSyncTick()
    {
        startApp({}, demo::ManagerEmail); // it moves the order on: the kitchen's permission
        const qint64 id = createServerOrders(1).first();
        QObject screen;
        QStringList statuses;
        c().watch(orderDetailProvider(id), &screen, [&statuses](const AsyncValue<std::optional<OrderData>> &v) {
            if (!v.loading && v.data && *v.data)
                statuses.append((*v.data)->status);
        });
        QTRY_COMPARE(statuses, QStringList{u"Pending"_s});
        auto api = c().read(ApiClient::provider);
        TestSupport::await(api->patch(u"/kds/orders/%1/status"_s.arg(id), JsonValue(row({{u"status"_s, u"Preparing"_s}}))));
        // The status was changed straight on the backend, so nothing on the terminal has heard of
        // it. Moving the tick is the only thing that makes the watched provider read again.
        c().update(offlineOrderSyncTickProvider, [](int tick) { return tick + 1; });
        QTRY_COMPARE(statuses.last(), u"Preparing"_s);
    }

    void localOrdersStayWithTheirUser()
    {
        startApp();
        const qint64 local = placeOffline({cartLine(item(u"Masala Chai"_s), 1, 60)});
        QVERIFY(OrderServiceTestAccess::getLocalOrderById(*service(), local));

        // Another user of the same terminal and branch sees nothing of it.
        app().signIn(demo::ManagerEmail);
        QVERIFY(!OrderServiceTestAccess::getLocalOrderById(*service(), local));
        QVERIFY(!OrderServiceTestAccess::getKnownOrderById(*service(), local));
        QCOMPARE(TestSupport::await(service()->fetchOrderDetail(local)), std::optional<OrderData>());
        QVERIFY(!idsOf(TestSupport::await(service()->fetchOrders({})).orders).contains(local));

        app().signIn(demo::WaiterEmail);
        // Signing in as another user hides the local orders without deleting them. The waiter
        // finds the order again, and a queued order is not lost when the terminal changes hands.
        QCOMPARE(TestSupport::await(service()->fetchOrderDetail(local))->id, local);
    }

    void queryKeysKeepEveryInput()
    {
        startApp({}, std::nullopt);
        OrderListQuery none;
        OrderListQuery empty;
        // An empty QString assigned to the optional makes a search that is set but has no text. In
        // the key this is "" and not null, so the two queries are kept apart.
        empty.search = QString();
        QCOMPARE(OrderServiceTestAccess::ordersCacheKey(*service(), none),
                 u"{\"branch_id\":null,\"search\":null,\"table_number\":null,\"status\":null,\"payment_status\":null,\"date_from\":null,\"date_to\":null,\"page\":1,\"per_page\":20}"_s);
        QVERIFY(!OrderServiceTestAccess::offlineContext(*service()));
        app().signIn(demo::WaiterEmail);
        const qint64 branch = m_backend->mainBranchId();
        QCOMPARE(OrderServiceTestAccess::ordersCacheKey(*service(), empty),
                 u"{\"branch_id\":%1,\"search\":\"\",\"table_number\":null,\"status\":null,\"payment_status\":null,\"date_from\":null,\"date_to\":null,\"page\":1,\"per_page\":20}"_s.arg(branch));
        QVERIFY(OrderServiceTestAccess::ordersCacheKey(*service(), empty) != OrderServiceTestAccess::ordersCacheKey(*service(), none));
        // The context consists of branch, tenant and user, in this order. It exists only with a
        // session, as the check before the sign-in shows, and local orders are stored under all
        // three.
        QCOMPARE(OrderServiceTestAccess::offlineContext(*service()), (std::optional<OfflineOrderContext>(OfflineOrderContext{branch, m_backend->seed().tenantId, user().id})));
        QCOMPARE(OrderServiceTestAccess::ordersPageResourceKey(*service(), none), u"order_history_page:"_s + OrderServiceTestAccess::ordersCacheKey(*service(), none));
    }

    // A page's offline copy is written after the page is answered (the list
    // shows it first), yet it is there for every later read, and a newer copy
    // of one of its orders written meanwhile stays the newer one.
    void pageCopiesComeAfterTheAnswerAndNeverOverwriteNewerCopies()
    {
        startApp();
        createServerOrders(3);
        const OrderListQuery query;
        const QString key = OrderServiceTestAccess::ordersPageResourceKey(*service(), query);
        auto storedPage = [&] { return cache()->getCachedResource<JsonValue>([](const JsonValue &v) { return v; }, key).has_value(); };
        const OrderPage page = TestSupport::await(service()->fetchOrders(query));
        QCOMPARE(page.orders.size(), 3);
        // The events must not be processed between the answer and this check, because the write of
        // the page's copy is waiting for them.
        QVERIFY(!storedPage());
        // A change of one of its orders is kept before the page's copy is written.
        const OrderData changed = page.orders.first().copyWith({.status = u"Served"_s});
        // Saving this change first writes the page's copy that is still waiting, which the next
        // check sees at once. The change then goes on top of it. The other way round, the older
        // page would overwrite the newer status.
        OrderServiceTestAccess::persistRemoteOrderDetail(*service(), changed);
        QVERIFY(storedPage());
        // Gives any write that is still queued the chance to run, so that a late one overwriting
        // "Served" would be noticed below.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QTest::qWait(1);
        QCOMPARE(OrderServiceTestAccess::loadPersistedRemoteOrderDetail(*service(), changed.id)->status, u"Served"_s);

        // Offline right after an answer, before its copy was written: the copy answers.
        OrderListQuery second;
        second.search = u"Guest"_s;
        const OrderPage searched = TestSupport::await(service()->fetchOrders(second));
        m_monitor->setResults({ConnectionKind::None});
        // With memory cleared and no connection, only a stored copy can answer. The page was
        // fetched just before and its write was still waiting, so the read has to bring that write
        // about or use what is waiting.
        service()->clearCache();
        QCOMPARE(TestSupport::await(service()->fetchOrders(second)), searched);
    }

    void persistedPagesDecodeLeniently_data()
    {
        QTest::addColumn<JsonValue>("lastPage");
        QTest::addColumn<JsonValue>("total");
        QTest::addColumn<int>("expectedLastPage");
        QTest::addColumn<int>("expectedTotal");
        // An undefined value stands for a key that is left out of the stored page. The last page
        // then falls back to 1 and the total to 0.
        QTest::newRow("missing") << JsonValue() << JsonValue() << 1 << 0;
        QTest::newRow("null") << JsonValue(QCborValue::Null) << JsonValue(7) << 1 << 7;
        // Zero is no usable last page and becomes 1, while a total given as the text "12" is read
        // as a number.
        QTest::newRow("zero") << JsonValue(0) << JsonValue(u"12"_s) << 1 << 12;
        QTest::newRow("not a number") << JsonValue(u"many"_s) << JsonValue(3) << 1 << 3;
        // Only missing, unreadable and zero values are replaced by 1. A negative last page is
        // passed on as it is, so callers cannot take the value to be at least 1.
        QTest::newRow("negative kept") << JsonValue(-2) << JsonValue(3) << -2 << 3;
        QTest::newRow("number") << JsonValue(4) << JsonValue(61) << 4 << 61;
    }

    void persistedPagesDecodeLeniently()
    {
        QFETCH(JsonValue, lastPage);
        QFETCH(JsonValue, total);
        QFETCH(int, expectedLastPage);
        QFETCH(int, expectedTotal);
        startApp();
        const OrderData order = localOrder(12, u"x"_s, u"Pending"_s, at(2025, 3, 10, 9, 0));
        JsonList orders;
        orders.append(order.toJson());
        // An entry that is not a map is skipped and the order beside it still comes through. A
        // stored page is read more leniently here than a reply from the backend, where one bad
        // order fails the page.
        orders.append(u"not an order"_s);
        JsonMap payload;
        payload.insert(u"orders"_s, orders);
        if (!lastPage.isUndefined())
            payload.insert(u"last_page"_s, lastPage);
        if (!total.isUndefined())
            payload.insert(u"total"_s, total);
        OrderListQuery query;
        cache()->cacheResource(payload, OrderServiceTestAccess::ordersPageResourceKey(*service(), query));
        QCOMPARE(OrderServiceTestAccess::loadPersistedRemoteOrderPage(*service(), query), (std::optional<OrderPage>(OrderPage{{order}, expectedLastPage, expectedTotal})));
    }

    void onlyServerOrdersArePersistedAsDetails_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("persisted");
        QTest::newRow("server id") << qint64(12) << true;
        // Backend ids run from 1 to 899,999,999 for this purpose, and 900,000,000 is the first
        // local one. Local orders are kept in the order store, so they must not turn up a second
        // time among the copies of backend orders.
        QTest::newRow("last server id") << qint64(899'999'999) << true;
        QTest::newRow("zero") << qint64(0) << false;
        QTest::newRow("negative") << qint64(-5) << false;
        QTest::newRow("local id") << qint64(900'000'000) << false;
    }

    void onlyServerOrdersArePersistedAsDetails()
    {
        QFETCH(qint64, id);
        QFETCH(bool, persisted);
        startApp();
        OrderServiceTestAccess::persistRemoteOrderDetail(*service(), localOrder(id, u"x"_s, u"Pending"_s, at(2025, 3, 10, 9, 0)));
        QCOMPARE(OrderServiceTestAccess::loadPersistedRemoteOrderDetail(*service(), id).has_value(), persisted);
    }

    // ------------------------------------------------------------ history

    void historyPagesFiltersAndRefreshes()
    {
        startApp();
        createServerOrders(23);
        QObject screen;
        QList<OrderHistoryState> states;
        c().watch(orderHistoryProvider, &screen, [&states](const OrderHistoryState &s) { states.append(s); });
        QTRY_VERIFY(!states.last().isLoading);
        QCOMPARE(states.last().orders.size(), 20);
        QCOMPARE(states.last().lastPage, 2);
        const QDate today = QDate::currentDate();
        // The end of the range is held as midnight at the start of today, but only its date is
        // sent, and orders placed today are listed all the same.
        QCOMPARE(states.last().dateTo, std::optional<QDateTime>(QDateTime(today, QTime(0, 0))));
        const RecordedRequest firstFetch = requestsTo(*m_backend, "GET", u"/api/orders"_s).last();
        QCOMPARE(firstFetch.query.queryItemValue(u"date_to"_s), today.toString(u"yyyy-MM-dd"_s));

        auto history = c().notifier(orderHistoryProvider);
        // Passing false asks for the next page and adds it to the list: 20 + 3 = 23. Passing true
        // would start over from page 1.
        TestSupport::await(history->fetchOrders(false));
        QCOMPARE(states.last().orders.size(), 23);
        QCOMPARE(states.last().currentPage, 2);
        const int fetches = requestsTo(*m_backend, "GET", u"/api/orders"_s).size();
        const OrderHistoryState onLastPage = states.last();
        // On the last page the call does nothing: the state stays equal and the number of requests
        // does not change, so a list may call it each time the end is reached.
        TestSupport::await(history->fetchOrders(false));
        QCOMPARE(states.last(), onLastPage);
        QCOMPARE(requestsTo(*m_backend, "GET", u"/api/orders"_s).size(), fetches);

        history->updateSearch(u"Guest 1"_s);
        QTRY_VERIFY(!states.last().isLoading && states.last().orders.size() < 23);
        // Clearing the text leaves a search that is set but empty in the state, while the request
        // carries no search parameter. The status filter below is different: it goes back to
        // having no value.
        history->updateSearch(QString());
        QTRY_VERIFY(!states.last().isLoading && states.last().orders.size() == 20);
        QCOMPARE(states.last().search, std::optional<QString>(QString()));
        QVERIFY(!requestsTo(*m_backend, "GET", u"/api/orders"_s).last().query.hasQueryItem(u"search"_s));

        history->updateStatusFilter(u"Preparing"_s);
        QTRY_VERIFY(!states.last().isLoading && states.last().orders.isEmpty());
        history->updateStatusFilter(std::nullopt);
        QTRY_VERIFY(!states.last().isLoading && states.last().orders.size() == 20);
        QCOMPARE(states.last().statusFilter, std::optional<QString>());
        QVERIFY(!requestsTo(*m_backend, "GET", u"/api/orders"_s).last().query.hasQueryItem(u"status"_s));

        // a new sync tick refreshes the list
        const int before = requestsTo(*m_backend, "GET", u"/api/orders"_s).size();
        c().update(offlineOrderSyncTickProvider, [](int tick) { return tick + 1; });
        // Exactly one more request is expected, so a tick that caused two refreshes would fail
        // here.
        QTRY_VERIFY(requestsTo(*m_backend, "GET", u"/api/orders"_s).size() == before + 1 && !states.last().isLoading);
    }

    // A reply of a query the screen has left (an earlier filter's page 1, or
    // a next page asked before a new search) never reaches the list.
    void historyDropsRepliesOfAnOlderQuery_data()
    {
        QTest::addColumn<bool>("nextPage"); // the stale reply: the next page, else a refresh
        QTest::newRow("next page, then a search") << true;
        QTest::newRow("refresh, then another filter") << false;
    }

    void historyDropsRepliesOfAnOlderQuery()
    {
        QFETCH(bool, nextPage);
        startApp();
        createServerOrders(23);
        QObject screen;
        OrderHistoryState state;
        c().watch(orderHistoryProvider, &screen, [&state](const OrderHistoryState &s) { state = s; });
        QTRY_VERIFY(!state.isLoading && state.orders.size() == 20);
        auto history = c().notifier(orderHistoryProvider);
        // For the refresh case the screen starts on a filter that matches nothing. The late reply
        // would then be an empty list, which is easy to tell from the 20 orders that should be
        // shown.
        if (!nextPage) {
            history->updateStatusFilter(u"Cancelled"_s);
            QTRY_VERIFY(!state.isLoading && state.orders.isEmpty());
        }
        // The rule covers one request, so it delays the stale fetch by 300 ms and lets the next
        // one through at full speed. It has to be added just before the stale fetch, and that
        // fetch has to be first, or the wrong request is slowed.
        FaultRule slow = fault(u"GET"_s, u"^/api/orders$"_s);
        slow.delay = std::chrono::milliseconds(300);
        slow.times = 1;
        m_backend->server().addFault(slow);
        // The task starts at once, so its request is under way before the query changes below. The
        // argument is false for the next page and true for a refresh.
        auto stale = history->fetchOrders(!nextPage);
        if (nextPage)
            history->updateSearch(u"Guest 1"_s);
        else
            history->updateStatusFilter(std::nullopt);
        QTRY_VERIFY(!state.isLoading);
        // The newer query has been answered by now, and this waits until the late reply has come
        // in as well. Checking earlier would prove nothing about what that reply does to the list.
        TestSupport::await(std::move(stale));

        const OrderPage expected = TestSupport::await(service()->fetchOrders(state.query(1)));
        QList<qint64> shown;
        QList<qint64> wanted;
        for (const ListedOrder &order : state.orders)
            shown.append(order.heading().id);
        for (const OrderData &order : expected.orders)
            wanted.append(order.id);
        QCOMPARE(shown, wanted);
        // Two empty lists would be equal too, so this makes sure that the comparison above had
        // orders to compare.
        QVERIFY(!shown.isEmpty());
        QVERIFY(!state.isLoading && !state.isLoadingMore);
        QCOMPARE(state.currentPage, 1);
    }

    void historyStartsExactly24HoursBeforeMidnight()
    {
        // Summer time began in the night to 30 March: 31 March's midnight
        // minus 24 hours is 23:00 on the 29th.
        auto clock = std::make_shared<ManualClock>(at(2025, 3, 31, 10, 0));
        startApp({}, demo::WaiterEmail, clock);
        QObject screen;
        OrderHistoryState state;
        c().watch(orderHistoryProvider, &screen, [&state](const OrderHistoryState &s) { state = s; });
        // Both ends of the range are set as soon as the provider is watched, before any reply, so
        // they can be checked without waiting.
        QCOMPARE(state.dateFrom, std::optional<QDateTime>(at(2025, 3, 29, 23, 0)));
        QCOMPARE(state.dateTo, std::optional<QDateTime>(at(2025, 3, 31, 0, 0)));
        QTRY_VERIFY(!state.isLoading);
        const RecordedRequest fetch = requestsTo(*m_backend, "GET", u"/api/orders"_s).last();
        // Only the day is sent. The start at 23:00 therefore asks the backend for the whole of 29
        // March, two calendar days before the end.
        QCOMPARE(fetch.query.queryItemValue(u"date_from"_s), u"2025-03-29"_s);
        QCOMPARE(fetch.query.queryItemValue(u"date_to"_s), u"2025-03-31"_s);
    }

    // ------------------------------------------------------------ cached analytics

    void offlineOrderCreatesTheDashboardCopies()
    {
        auto clock = std::make_shared<ManualClock>(at(2025, 3, 10, 19, 30));
        startApp({}, demo::WaiterEmail, clock);
        // Only the category of the tikka is cached. The latte's category has no name on this
        // terminal, which is where "Unknown" in the summary comes from.
        c().read(offlinePosCacheServiceProvider)->cacheCategories({Category{item(u"Paneer Tikka"_s).categoryId, u"Starters"_s, std::nullopt}});
        // The tikka stands on two lines to show that equal items are added up: 1 + 1 = 2 sold for
        // 440, next to two lattes for 30, which makes 4 items. Both items have sold two, and the
        // one met first stays on top.
        const QList<CartItem> items{cartLine(item(u"Paneer Tikka"_s), 1, 220), cartLine(item(u"Latte"_s), 2, 15), cartLine(item(u"Paneer Tikka"_s), 1, 220)};
        OrderData snapshot = localOrder(900000001, u"u"_s, u"Pending"_s, clock->now());
        // The total is set apart from the lines, which come to 470. Sales, averages, hours and
        // staff figures take the order's 250, and the categories take 440 and 30 from the lines,
        // so a mix-up of the two sources would show.
        snapshot.totalPrice = 250;
        OrderServiceTestAccess::applyOfflinePlacementCacheUpdates(*service(), items, snapshot, u"Takeaway"_s, std::nullopt, std::nullopt);

        const auto readMap = [this](const QString &key) {
            return *cache()->getCachedResource<JsonMap>([](const JsonValue &v) { return Json::asStringKeyedMap(v); }, key);
        };
        const JsonMap summary = readMap(u"analytics_summary"_s);
        const qint64 tikka = item(u"Paneer Tikka"_s).id;
        const qint64 latte = item(u"Latte"_s).id;
        const QString userPart = u"{\"user_id\":%1,\"name\":\"%2\",\"count\":1,\"revenue\":250.0}"_s.arg(user().id).arg(user().name);
        QCOMPARE(text(summary),
                 u"{\"sales_today\":250.0,\"orders_today\":1,\"average_order_value_today\":250.0,\"total_items_sold_today\":4,"_s
                 u"\"top_items\":[{\"menu_item_id\":%1,\"total_sold\":2,\"menu_item\":{\"name\":\"Paneer Tikka\",\"category\":{\"name\":\"Starters\"}}},"_s.arg(tikka)
                 + u"{\"menu_item_id\":%1,\"total_sold\":2,\"menu_item\":{\"name\":\"Latte\",\"category\":{\"name\":\"Unknown\"}}}],"_s.arg(latte)
                 + u"\"sales_by_category\":[{\"name\":\"Starters\",\"value\":440.0},{\"name\":\"Unknown\",\"value\":30.0}],"_s
                   u"\"hourly_traffic\":[{\"hour\":19,\"count\":1,\"total\":250.0}],"_s
                   u"\"order_type_breakdown\":[{\"order_type\":\"Takeaway\",\"count\":1}],"_s
                   u"\"waiter_performance\":["_s + userPart + u"],\"peak_hour\":{\"hour\":19,\"count\":1,\"total\":250.0}}"_s);
        const QList<JsonMap> trend = cache()->getCachedMapList(u"analytics_sales_trend"_s);
        QCOMPARE(trend.size(), 1);
        QCOMPARE(text(trend[0]), u"{\"date\":\"2025-03-10\",\"label\":\"%1\",\"total\":250.0,\"order_count\":1,\"avg_order_value\":250.0}"_s
                                     .arg(QLocale().toString(QDate(2025, 3, 10), u"ddd"_s)));
        const ReportDateRange range = c().read(reportDateRangeProvider);
        // With no range picked, the reports end on the clock's day and start seven days before it.
        // The range is part of the key, so each range has its own copies.
        QCOMPARE(range.rangeKey(u"report_summary"_s), u"report_summary_2025-03-03_2025-03-10"_s);
        const JsonMap report = readMap(range.rangeKey(u"report_summary"_s));
        QCOMPARE(report.value(u"revenue"_s).toDouble(), 250.0);
        QCOMPARE(report.value(u"order_count"_s).toInteger(), 1);
        QCOMPARE(report.value(u"avg_order_value"_s).toDouble(), 250.0);
        QCOMPARE(cache()->getCachedMapList(range.rangeKey(u"report_category_performance"_s)).size(), 2);
        QCOMPARE(text(cache()->getCachedMapList(range.rangeKey(u"report_staff_performance"_s)).value(0)),
                 u"{\"user_id\":%1,\"name\":\"%2\",\"order_count\":1,\"revenue\":250.0,\"avg_order_value\":250.0}"_s.arg(user().id).arg(user().name));
        QVERIFY(!cache()->getCachedResource<JsonValue>([](const JsonValue &v) { return v; }, u"report_summary_latest"_s));
    }

    void dashboardArithmeticKeepsOtherKeys()
    {
        OfflineOrderAnalytics::AnalyticsOrder order;
        order.total = 20.4;
        order.createdAt = at(2025, 3, 10, 9, 15);
        order.orderType = u"Dine-in"_s;
        const JsonMap summary = row({{u"currency"_s, u"INR"_s}, {u"orders_today"_s, 3}, {u"sales_today"_s, u"100"_s}});
        const JsonMap merged = OfflineOrderAnalytics::mergeAnalyticsSummary(summary, order);
        // Sales stored as the text "100" are read as a number: 100 + 20.4 = 120.4. With 3 + 1 = 4
        // orders the average is 30.1. Keys that were there keep their places, and one the merge
        // does not know stays in.
        QCOMPARE(merged.value(u"sales_today"_s).toDouble(), 120.4);
        QCOMPARE(merged.value(u"orders_today"_s).toInteger(), 4);
        QCOMPARE(merged.value(u"average_order_value_today"_s).toDouble(), 30.1);
        QCOMPARE(merged.keys().first().toString(), u"currency"_s);
        QCOMPARE(merged.keys().at(1).toString(), u"orders_today"_s);
        // no signed-in user: the waiter list comes back as it was
        QCOMPARE(merged.value(u"waiter_performance"_s).toArray().size(), 0);
    }

    void tablesMatchByIdElseByExactNumber_data()
    {
        QTest::addColumn<std::optional<qint64>>("tableId");
        QTest::addColumn<std::optional<QString>>("tableNumber");
        QTest::addColumn<QStringList>("statuses");
        // An id of 0 counts as none, so the number decides. It matches "5" and the plain number 5,
        // but not "05" or " 5": the texts have to be the same, with no trimming and no reading as
        // numbers.
        QTest::newRow("number 5 with id 0") << std::optional<qint64>(0) << std::optional<QString>(u"5"_s)
                                            << QStringList{u"Occupied"_s, u"Available"_s, u"Available"_s, u"Occupied"_s};
        // Once there is a real id, the number is ignored. The second table is taken although its
        // id is stored as text, and the first one, which does have the number 5, stays free.
        QTest::newRow("id 7 whatever its number") << std::optional<qint64>(7) << std::optional<QString>(u"5"_s)
                                                  << QStringList{u"Available"_s, u"Occupied"_s, u"Available"_s, u"Available"_s};
        QTest::newRow("no table") << std::optional<qint64>() << std::optional<QString>()
                                  << QStringList{u"Available"_s, u"Available"_s, u"Available"_s, u"Available"_s};
    }

    void tablesMatchByIdElseByExactNumber()
    {
        QFETCH(std::optional<qint64>, tableId);
        QFETCH(std::optional<QString>, tableNumber);
        QFETCH(QStringList, statuses);
        startApp();
        JsonList tables;
        tables.append(row({{u"id"_s, 5}, {u"table_number"_s, u"5"_s}, {u"status"_s, u"Available"_s}, {u"active_order_total"_s, 10.125}}));
        tables.append(row({{u"id"_s, u"7"_s}, {u"table_number"_s, u"05"_s}, {u"status"_s, u"Available"_s}}));
        tables.append(row({{u"id"_s, 8}, {u"table_number"_s, u" 5"_s}, {u"status"_s, u"Available"_s}}));
        tables.append(row({{u"id"_s, 9}, {u"table_number"_s, 5}, {u"status"_s, u"Available"_s}}));
        cache()->cacheResource(tables, u"tables"_s);
        OrderData snapshot = localOrder(900000001, u"u"_s, u"Pending"_s, QDateTime::currentDateTime());
        snapshot.totalPrice = 20;
        OrderServiceTestAccess::applyOfflinePlacementCacheUpdates(*service(), {cartLine(item(u"Latte"_s), 1, 20)}, snapshot, u"Dine-in"_s, tableId, tableNumber);
        QStringList seen;
        for (const JsonMap &t : cache()->getCachedMapList(u"tables"_s))
            seen.append(t.value(u"status"_s).toString());
        QCOMPARE(seen, statuses);
        // Applies to the row where the first table is taken: 10.125 + 20 = 30.125, which is
        // rounded to two decimals as 30.13.
        if (statuses.first() == u"Occupied")
            QCOMPARE(cache()->getCachedMapList(u"tables"_s).first().value(u"active_order_total"_s).toDouble(), 30.13);
    }

    void reportsGrowOnlyForOrdersInTheirRange_data()
    {
        QTest::addColumn<QDateTime>("placedAt");
        QTest::addColumn<bool>("inReports");
        QTest::newRow("last minute of the range") << at(2025, 3, 10, 23, 59) << true;
        // The range below begins on this day at 15:00 and ends on the 10th at 08:00, yet midnight
        // here and 23:59 above are both inside. Only the days of the two ends count.
        QTest::newRow("first day of the range") << at(2025, 3, 1, 0, 0) << true;
        QTest::newRow("half past midnight after it") << at(2025, 3, 11, 0, 30) << false;
    }

    void reportsGrowOnlyForOrdersInTheirRange()
    {
        QFETCH(QDateTime, placedAt);
        QFETCH(bool, inReports);
        startApp();
        // A picked range: the default one would move on to the clock's day.
        const ReportDateRange range{at(2025, 3, 1, 15, 0), at(2025, 3, 10, 8, 0), true};
        c().set(reportDateRangeProvider, range);
        const QString key = range.rangeKey(u"report_summary"_s);
        JsonMap nested;
        nested.insert(u"previous_period"_s, row({{u"revenue"_s, 5}}));
        // This report keeps its figures one level down, under current_period. The patch has to
        // find them there and leave the previous period as it was, even in how its number is
        // written.
        nested.insert(u"current_period"_s, row({{u"revenue"_s, 100}, {u"order_count"_s, 1}}));
        cache()->cacheResource(nested, key);
        OrderData snapshot = localOrder(900000001, u"u"_s, u"Pending"_s, placedAt);
        snapshot.totalPrice = 50;
        OrderServiceTestAccess::applyOfflinePlacementCacheUpdates(*service(), {cartLine(item(u"Latte"_s), 1, 50)}, snapshot, u"Takeaway"_s, std::nullopt, std::nullopt);

        const JsonMap report = *cache()->getCachedResource<JsonMap>([](const JsonValue &v) { return Json::asStringKeyedMap(v); }, key);
        QCOMPARE(text(report.value(u"previous_period"_s)), u"{\"revenue\":5}"_s);
        const JsonMap current = report.value(u"current_period"_s).toMap();
        // Inside the range the order adds 50 to 100 and one to the count. Outside it both stay as
        // they were, and no staff report is created either.
        QCOMPARE(current.value(u"revenue"_s).toDouble(), inReports ? 150.0 : 100.0);
        QCOMPARE(current.value(u"order_count"_s).toInteger(), inReports ? 2 : 1);
        QCOMPARE(cache()->getCachedMapList(range.rangeKey(u"report_staff_performance"_s)).size(), inReports ? 1 : 0);
        // the dashboard takes the order whatever its day
        QCOMPARE(cache()->getCachedMapList(u"analytics_sales_trend"_s).size(), 1);
    }

    void wrongCachedValueStopsThePatchAfterTheTables()
    {
        startApp();
        JsonList tables;
        tables.append(row({{u"id"_s, 3}, {u"table_number"_s, u"T3"_s}, {u"status"_s, u"Available"_s}}));
        cache()->cacheResource(tables, u"tables"_s);
        // The hourly traffic should be a list of rows but is a map here, so working out the new
        // summary fails partway.
        const JsonMap broken = row({{u"orders_today"_s, 2}, {u"hourly_traffic"_s, row({{u"hour"_s, 9}})}});
        cache()->cacheResource(broken, u"analytics_summary"_s);
        OrderData snapshot = localOrder(900000001, u"u"_s, u"Pending"_s, QDateTime::currentDateTime());
        snapshot.totalPrice = 10;
        OrderServiceTestAccess::applyOfflinePlacementCacheUpdates(*service(), {cartLine(item(u"Latte"_s), 1, 10)}, snapshot, u"Dine-in"_s, 3, u"T3"_s);

        QCOMPARE(cache()->getCachedMapList(u"tables"_s).first().value(u"status"_s).toString(), u"Occupied"_s);
        // The summary is written only once it is worked out in full, so the failure leaves the old
        // one untouched, with orders_today still at 2. The sales trend comes later and is not
        // created, and the tables had been saved before. The error does not reach the caller.
        QCOMPARE(text(*cache()->getCachedResource<JsonValue>([](const JsonValue &v) { return v; }, u"analytics_summary"_s)), text(broken));
        QVERIFY(!cache()->getCachedResource<JsonValue>([](const JsonValue &v) { return v; }, u"analytics_sales_trend"_s));
    }

    void mergesOfExistingRows()
    {
        OfflineOrderAnalytics::AnalyticsOrder order;
        order.total = 100;
        order.createdAt = at(2025, 3, 10, 13, 5);
        order.orderType = u"Takeaway"_s;
        MenuItem tea;
        tea.id = 4;
        tea.name = u"Tea"_s;
        // The same item on two lines, one and three pieces, adds 4 to what the existing row has
        // sold.
        order.items = {cartLine(tea, 1, 10), cartLine(tea, 3, 10)};

        // a top item without an id disappears; the same item twice adds up
        const QList<JsonMap> top = OfflineOrderAnalytics::mergeTopItems(
            {row({{u"menu_item_id"_s, 0}, {u"total_sold"_s, 50}}), row({{u"menu_item_id"_s, u"4"_s}, {u"total_sold"_s, 1}, {u"extra"_s, true}})}, order);
        // The row with id 0 is dropped although it has sold the most. The other one matches by its
        // id as text, goes from 1 to 5 sold, gets the id written as a number and keeps its extra
        // key.
        QCOMPARE(top.size(), 1);
        QCOMPARE(text(top[0]), u"{\"menu_item_id\":4,\"total_sold\":5,\"extra\":true,\"menu_item\":{\"name\":\"Tea\",\"category\":{\"name\":\"Unknown\"}}}"_s);

        // a trend row whose date is a full date-time of the day keeps that text
        const QList<JsonMap> trend = OfflineOrderAnalytics::mergeSalesTrend(
            {row({{u"date"_s, u"2025-03-11"_s}}), row({{u"date"_s, u"2025-03-10T00:00:00Z"_s}, {u"label"_s, u"Mon"_s}, {u"total"_s, 100}, {u"order_count"_s, 1}})}, order);
        // The later day was given first, yet the row for the 10th comes out in front, so the trend
        // is put in order of date. Its figures are 100 + 100 = 200 over 2 orders, an average of
        // 100.
        QCOMPARE(text(trend[0]), u"{\"date\":\"2025-03-10T00:00:00Z\",\"label\":\"Mon\",\"total\":200.0,\"order_count\":2,\"avg_order_value\":100.0}"_s);

        // rows found by a label or a status keep it and gain order_type
        const QList<JsonMap> types = OfflineOrderAnalytics::mergeOrderTypeBreakdown({row({{u"label"_s, u"Dine-in"_s}, {u"count"_s, 9}}), row({{u"status"_s, u"Takeaway"_s}, {u"count"_s, 2}})},
                                                                           u"Takeaway"_s);
        // The row keeps its place in the list and its status key, its count goes from 2 to 3, and
        // the new key is added at the end.
        QCOMPARE(text(JsonValue(JsonList{types[1]})), u"[{\"status\":\"Takeaway\",\"count\":3,\"order_type\":\"Takeaway\"}]"_s);

        // the first row with the highest count is the peak
        QCOMPARE(text(OfflineOrderAnalytics::derivePeakHour({row({{u"hour"_s, 8}, {u"count"_s, 2}, {u"total"_s, 1}}), row({{u"hour"_s, 9}, {u"count"_s, 2}})})),
                 u"{\"hour\":8,\"count\":2,\"total\":1.0}"_s);
        QVERIFY(OfflineOrderAnalytics::derivePeakHour({}).isNull());

        // staff matched by name when the id differs; a user without name changes nothing
        User waiter;
        waiter.id = 77;
        waiter.name = u" Ravi "_s;
        const QList<JsonMap> staff = OfflineOrderAnalytics::mergeStaffPerformance({row({{u"name"_s, u"Ravi"_s}, {u"order_count"_s, 1}, {u"revenue"_s, 100}})}, waiter, 50);
        // The row has no user id and is found by the name, with the blanks around " Ravi "
        // ignored. 100 + 50 = 150 over 2 orders gives 75, and the id is added so that the next
        // merge can match by it.
        QCOMPARE(text(staff[0]), u"{\"name\":\"Ravi\",\"order_count\":2,\"revenue\":150.0,\"avg_order_value\":75.0,\"user_id\":77}"_s);
        waiter.name = u"  "_s;
        // A name of blanks alone counts as no name: the list keeps its one row and gets no
        // nameless second one. The same holds below when there is no user at all.
        QCOMPARE(OfflineOrderAnalytics::mergeWaiterPerformance({row({{u"name"_s, u"Ravi"_s}})}, waiter, 50).size(), 1);
        QCOMPARE(OfflineOrderAnalytics::mergeWaiterPerformance({}, std::nullopt, 50).size(), 0);
    }
};

// The include of the moc output below is needed because the Q_OBJECT class is defined in this
// source file and not in a header. It has to come after the class.
BRIVANTA_TEST_GUILESS_MAIN(TestOrderService)
#include "tst_order_service.moc"
