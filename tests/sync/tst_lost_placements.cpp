// CTest runs this class in 2 parts.
//
// An order whose placement reply was lost may be on the backend already: the
// request was written and the backend may have stored it before its reply was
// held past the limit, lost with the connection, or lost with the backend
// itself. The terminal keeps such an order as its own, and the user goes on
// changing it: a new round, a transfer, a status, a payment, a split. Each of
// those must end on the backend exactly as had the same steps been made
// online, once, whether it was the first try or a replay that lost its reply,
// and whether the terminal was restarted in between.

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"
#include "server/store/database.h"
#include "support/order_service_test_access.h"
#include "support/order_terminal.h"
#include "support/test_environment.h"
#include "support/test_main.h"
#include "sync/sync_test_support.h"

using namespace brivanta;
using namespace Qt::StringLiterals;
using brivanta::server::BackendServer;
using brivanta::server::FaultRule;
namespace demo = brivanta::server::demo;
using SyncTest::map;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

enum class PlacedLoss {
    Held,    //!< the reply comes after the client gave up
    Closed,  //!< the connection closes before a reply byte, also on Qt's own re-send
    Stopped, //!< the backend goes right after it stored the order
};

enum class PlacedChange { Round, Transfer, Status, Payment, Split, SplitPayment, SecondRound, Served, EachInTurn, ServedThenRound };

QString placedChangeName(PlacedChange change)
{
    switch (change) {
    case PlacedChange::Round:
        return u"round"_s;
    case PlacedChange::Transfer:
        return u"transfer"_s;
    case PlacedChange::Status:
        return u"status"_s;
    case PlacedChange::Payment:
        return u"payment"_s;
    case PlacedChange::Split:
        return u"split"_s;
    case PlacedChange::SplitPayment:
        return u"split payment"_s;
    case PlacedChange::SecondRound:
        return u"second round"_s;
    case PlacedChange::Served:
        return u"served"_s;
    case PlacedChange::EachInTurn:
        return u"each change in turn"_s;
    case PlacedChange::ServedThenRound:
        return u"served, then a round"_s;
    }
    return {};
}

QString placedLossName(PlacedLoss loss)
{
    switch (loss) {
    case PlacedLoss::Held:
        return u"reply held"_s;
    case PlacedLoss::Closed:
        return u"connection closed"_s;
    case PlacedLoss::Stopped:
        return u"backend stopped after storing"_s;
    }
    return {};
}

QString placedScalar(BackendServer &server, const QString &sql, const QVariantList &values = {})
{
    return server.database().scalar(sql, values).toString();
}

qint64 placedTableId(Terminal &t, const QString &number)
{
    const JsonValue data = await(t.c().read(ApiClient::provider)->get(u"/tables"_s, {{u"per_page"_s, u"-1"_s}})).data();
    for (const JsonValue &row : data.toMap().value(u"tables"_s).toArray()) {
        if (row.toMap().value(u"table_number"_s).toString() == number)
            return row.toMap().value(u"id"_s).toInteger();
    }
    throw std::runtime_error("no such table");
}

MenuItem placedDish(Terminal &t, const QString &name, double price)
{
    MenuItem dish;
    dish.id = t.menu().value(name);
    dish.name = name;
    dish.price = price;
    return dish;
}

//! The dish's price as the menu grid shows it for the table (its zone's).
double placedPriceAt(Terminal &t, const QString &name, const std::optional<QString> &tableNumber)
{
    std::optional<RestaurantTable> table;
    for (const RestaurantTable &row : await(t.c().read(tableServiceProvider)->fetchTables())) {
        if (tableNumber && row.tableNumber == *tableNumber)
            table = row;
    }
    for (const MenuItem &item : await(t.c().read(menuServiceProvider)->fetchMenuItems(table))) {
        if (item.name == name)
            return item.price;
    }
    throw std::runtime_error("no such dish");
}

//! Two lattes for table T4.
OrderPlacementResult placedPlaceOrder(Terminal &t)
{
    // At the menu's price, with the tax rules kept as the warm-up keeps
    // them: what the terminal shows is what the backend bills.
    const MenuItem latte = placedDish(t, u"Latte"_s, 150);
    await(t.c().read(orderServiceProvider)->quoteCart({cartLine(latte, 1, 150)}, std::nullopt, false));
    return await(t.c().read(orderServiceProvider)->placeOrder({cartLine(latte, 2, 150)}, u"Dine-in"_s, placedTableId(t, u"T4"_s), u"T4"_s));
}

//! The user's change, made to the order as the terminal shows it then.
void placedMakeChange(Terminal &t, PlacedChange change, qint64 orderId)
{
    auto orders = t.c().read(orderServiceProvider);
    const std::optional<OrderData> shown = await(orders->fetchOrderDetail(orderId));
    QVERIFY(shown);
    const OrderData &order = *shown;
    switch (change) {
    case PlacedChange::Round:
    case PlacedChange::SecondRound: {
        QList<CartItem> cart = cartOf(order);
        const QString name = change == PlacedChange::Round ? u"Masala Chai"_s : u"Gulab Jamun"_s;
        const double price = placedPriceAt(t, name, order.tableNumber);
        cart.append(cartLine(placedDish(t, name, price), 2, price));
        QVERIFY(await(orders->updateOrder(order, cart, order.id)));
        break;
    }
    case PlacedChange::Transfer:
        QVERIFY(await(orders->transferOrder(order.id, placedTableId(t, u"T8"_s), u"T8"_s)).success);
        break;
    case PlacedChange::Status:
    case PlacedChange::Served:
        QVERIFY(await(orders->changeOrderStatus(order.id, change == PlacedChange::Status ? u"Preparing"_s : u"Served"_s)).applied);
        break;
    case PlacedChange::Payment: {
        OrderPayment payment;
        payment.orderId = order.id;
        payment.paymentMethod = u"Cash"_s;
        payment.amountTendered = 500;
        QVERIFY(await(orders->completePayment(payment)).success);
        break;
    }
    case PlacedChange::Split: {
        // One of each line per guest, every line named by the id the terminal shows.
        JsonList share;
        for (const OrderItemData &line : order.items)
            share.append(map({{u"order_item_id"_s, line.id}, {u"quantity"_s, line.quantity / 2}}));
        QList<JsonMap> guests;
        for (const QString &label : {u"Guest 1"_s, u"Guest 2"_s})
            guests.append(map({{u"label"_s, label}, {u"items"_s, share}}));
        const OrderWriteResult split = await(orders->createSplits(guests, order.id, u"by_items"_s));
        QVERIFY2(split.success, qPrintable(split.message));
        break;
    }
    case PlacedChange::SplitPayment: {
        QVERIFY(!order.billSplits.isEmpty());
        const OrderWriteResult paid = await(orders->paySplit(order.id, order.billSplits.first().id, u"UPI"_s, std::nullopt, u"upi-77"_s));
        QVERIFY2(paid.success, qPrintable(paid.message));
        break;
    }
    case PlacedChange::ServedThenRound:
        placedMakeChange(t, PlacedChange::Served, orderId);
        if (!QTest::currentTestFailed())
            placedMakeChange(t, PlacedChange::Round, orderId);
        break;
    case PlacedChange::EachInTurn:
        // Two rounds with other changes between them, a split naming lines of
        // both, and the payment of a split the backend has no id for yet, each
        // behind what came before it.
        for (const PlacedChange step : {PlacedChange::Round, PlacedChange::Transfer, PlacedChange::Status, PlacedChange::SecondRound,
                                        PlacedChange::Split, PlacedChange::SplitPayment}) {
            placedMakeChange(t, step, orderId);
            if (QTest::currentTestFailed())
                return;
        }
        break;
    }
}

//! What the backend holds of the order, without its ids: its lines in the
//! order they were made, its table, status and payment, its payments and
//! splits.
QString placedBackendOrder(BackendServer &s, qint64 id)
{
    const QString lines = placedScalar(
        s, u"SELECT group_concat(menu_item_name || ' x' || quantity || ' in round ' || round, ', ') "
           "FROM (SELECT * FROM order_items WHERE order_id = ? ORDER BY id)"_s,
        {id});
    const QString header = placedScalar(
        s, u"SELECT COALESCE(table_number, '-') || ', ' || status || ', ' || COALESCE(payment_status, 'unpaid') || ', paid '"
           " || printf('%.2f', paid_amount) || ' of ' || printf('%.2f', total_price) FROM orders WHERE id = ?"_s,
        {id});
    const QString payments =
        placedScalar(s, u"SELECT COUNT(*) || ' payments of ' || printf('%.2f', COALESCE(SUM(amount), 0)) FROM payments WHERE order_id = ?"_s, {id});
    const QString splits = placedScalar(
        s, u"SELECT COALESCE(group_concat(label || ' ' || split_type || ' ' || printf('%.2f', amount) || CASE paid WHEN 1 THEN ' paid' ELSE '' END"
           " || ' [' || COALESCE((SELECT group_concat(i.menu_item_name || ' x' || b.quantity) FROM bill_split_items b"
           " JOIN order_items i ON i.id = b.order_item_id WHERE b.bill_split_id = bs.id), '') || ']', '; '), 'no splits')"
           " FROM (SELECT * FROM bill_splits WHERE order_id = ? ORDER BY sort_order, id) bs"_s,
        {id});
    return u"%1 | %2 | %3 | %4"_s.arg(lines, header, payments, splits);
}

qint64 placedNewestOrder(BackendServer &s)
{
    return s.database().scalar(u"SELECT COALESCE(MAX(id), 0) FROM orders"_s).toLongLong();
}

//! The backend's order after the same steps made online, on a backend of its
//! own seeded alike.
QString placedOnline(PlacedChange change)
{
    static QHash<int, QString> known;
    if (const auto it = known.constFind(int(change)); it != known.cend())
        return *it;
    TestBackend backend;
    Terminal t(backend, demo::AdminEmail);
    const OrderPlacementResult placed = placedPlaceOrder(t);
    if (!placed.success || placed.queuedOffline || !placed.order)
        throw std::runtime_error("the order was not placed online");
    const qint64 id = placed.order->value(u"id"_s).toInteger();
    placedMakeChange(t, change, id);
    if (QTest::currentTestFailed())
        throw std::runtime_error("the change failed online");
    const QString state = placedBackendOrder(backend.server(), id);
    known.insert(int(change), state);
    return state;
}

//! What the terminal shows of an order: its lines, table, status, payment
//! and splits.
QString placedShown(const OrderData &order)
{
    QStringList lines;
    for (const OrderItemData &line : order.items)
        lines << u"%1 x%2"_s.arg(line.name).arg(line.quantity);
    int paidSplits = 0;
    for (const BillSplitData &split : order.billSplits)
        paidSplits += split.paid ? 1 : 0;
    return u"%1 | %2 | %3 | %4 | %5 splits, %6 paid"_s.arg(lines.join(u", "_s), order.tableNumber.value_or(u"-"_s), order.status,
                                                          order.paymentStatus.value_or(u"Unpaid"_s))
        .arg(order.billSplits.size())
        .arg(paidSplits);
}

//! The writes of each change, and what the backend answers when it refuses one.
const QString PlacedWritesPath = u"^/api/(kds/)?orders/\\d+"_s;

//! The id of the one order the terminal keeps as its own.
qint64 placedLocalOrder(Terminal &t)
{
    const QList<OfflineLocalOrderRecord> rows = t.store()->getLocalOrdersOfUser(t.user().id);
    if (rows.size() != 1)
        throw std::runtime_error("the terminal does not keep exactly one order");
    return rows.first().localOrderId;
}

} // namespace

Q_DECLARE_METATYPE(PlacedLoss)
Q_DECLARE_METATYPE(PlacedChange)

class TestLostPlacements : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;

    BackendServer &server() { return m_backend->server(); }

    FaultRule placementReplyLost(PlacedLoss loss)
    {
        FaultRule rule;
        rule.method = u"POST"_s;
        rule.path = QRegularExpression(u"^/api/orders$"_s);
        rule.afterRoute = true;
        rule.times = 1;
        switch (loss) {
        case PlacedLoss::Held:
            rule.delay = std::chrono::minutes(1);
            break;
        case PlacedLoss::Closed:
            // Qt sends the request once more by itself after a close.
            rule.dropConnection = true;
            rule.times = 2;
            break;
        case PlacedLoss::Stopped:
            rule.stopListening = true;
            break;
        }
        return rule;
    }

    //! A terminal whose placement reply is lost as told, on its first try or
    //! on the replay of an order placed offline. Afterwards placements are
    //! refused until the test clears the faults, so nothing confirms the order
    //! before the user changes it (as while the terminal stays cut off).
    std::unique_ptr<Terminal> loseThePlacementReply(PlacedLoss loss, bool onReplay)
    {
        auto t = std::make_unique<Terminal>(*m_backend, demo::AdminEmail);
        if (loss == PlacedLoss::Held && !onReplay) {
            // The order service's own limit, as a slow network reaches it.
            t->c().overrideWith(orderServiceOptionsProvider, Provider<OrderServiceOptions>{"orderServiceOptionsProvider", [](Ref &) {
                                                                                            OrderServiceOptions o;
                                                                                            o.placementTimeout = std::chrono::milliseconds(300);
                                                                                            return o;
                                                                                        }});
        }
        if (!onReplay) {
            server().addFault(placementReplyLost(loss));
            const OrderPlacementResult placed = placedPlaceOrder(*t);
            if (!placed.success || !placed.queuedOffline)
                throw std::runtime_error("the order was not kept on the terminal");
        } else {
            t->monitor().setResults({ConnectionKind::None});
            if (!QTest::qWaitFor([&] { return t->c().read(connectivityStatusProvider) == AppConnectivityStatus::Offline; }, 10000))
                throw std::runtime_error("the terminal did not go offline");
            const OrderPlacementResult placed = placedPlaceOrder(*t);
            if (!placed.success || !placed.queuedOffline)
                throw std::runtime_error("the order was not queued offline");
            const QString uuid = t->store()->getPendingIds(OfflineQueueKind::Orders, t->user().id).value(0).second;
            if (uuid.isEmpty())
                throw std::runtime_error("the order is not queued");
            auto api = t->c().read(ApiClient::provider);
            const std::shared_ptr<HttpClient> usual = api->httpClient;
            if (loss == PlacedLoss::Held) {
                HttpClientOptions impatient = usual->options();
                impatient.connectTimeout = impatient.sendTimeout = impatient.receiveTimeout = std::chrono::milliseconds(300);
                api->httpClient = usual->copyWith(impatient);
            }
            server().addFault(placementReplyLost(loss));
            // Back online: the engine replays the order at once.
            t->monitor().setResults({ConnectionKind::Wifi});
            const auto tried = [&] {
                const auto row = t->store()->getQueuedOrderByUuid(uuid);
                return row && row->status == u"failed"_s && !t->sync()->isSyncing();
            };
            if (!QTest::qWaitFor(tried, 20000))
                throw std::runtime_error("the replay did not run");
            api->httpClient = usual;
        }
        server().clearFaults();
        if (loss == PlacedLoss::Stopped && !server().start())
            throw std::runtime_error("the backend did not start again");
        FaultRule refused;
        refused.method = u"POST"_s;
        refused.path = QRegularExpression(u"^/api/orders$"_s);
        refused.status = 503;
        refused.body = R"({"success":false,"message":"Service unavailable"})";
        server().addFault(refused);
        return t;
    }

    std::unique_ptr<Terminal> restarted(std::unique_ptr<Terminal> t)
    {
        const TestApp::Reuse keep = t->app().reuse();
        t.reset();
        return std::make_unique<Terminal>(*m_backend, demo::AdminEmail, Terminal::RealRequestLimit, keep);
    }

    static void addRows()
    {
        QTest::addColumn<PlacedChange>("change");
        QTest::addColumn<PlacedLoss>("loss");
        QTest::addColumn<bool>("restart");
        for (const PlacedChange change : {PlacedChange::Round, PlacedChange::Transfer, PlacedChange::Status, PlacedChange::Payment, PlacedChange::Split,
                                          PlacedChange::EachInTurn}) {
            for (const PlacedLoss loss : {PlacedLoss::Held, PlacedLoss::Closed, PlacedLoss::Stopped}) {
                for (const bool restart : {false, true}) {
                    QTest::newRow(qPrintable(u"%1, %2%3"_s.arg(placedChangeName(change), placedLossName(loss), restart ? u", restarted"_s : QString())))
                        << change << loss << restart;
                }
            }
        }
    }

    void changeEndsAsOnline(bool onReplay)
    {
        QFETCH(PlacedChange, change);
        QFETCH(PlacedLoss, loss);
        QFETCH(bool, restart);
        QString online;
        std::unique_ptr<Terminal> t;
        const qint64 before = placedNewestOrder(server());
        try {
            online = placedOnline(change);
            QVERIFY(!QTest::currentTestFailed());
            t = loseThePlacementReply(loss, onReplay);
            // The lost reply may have come after the backend stored the order.
            QCOMPARE(placedScalar(server(), u"SELECT COUNT(*) FROM orders WHERE id > ?"_s, {before}), u"1"_s);
            if (restart)
                t = restarted(std::move(t));
            placedMakeChange(*t, change, placedLocalOrder(*t));
            QVERIFY(!QTest::currentTestFailed());
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        server().clearFaults();
        t->runSync();

        // One order, as the same steps made online left theirs.
        QCOMPARE(placedScalar(server(), u"SELECT COUNT(*) FROM orders WHERE id > ?"_s, {before}), u"1"_s);
        QCOMPARE(placedBackendOrder(server(), placedNewestOrder(server())), online);
        // Nothing waits, nothing was refused, and the terminal keeps no copy.
        QCOMPARE(t->store()->countQueued(OfflineQueueKind::Orders, t->user().id), 0);
        QCOMPARE(t->store()->countQueued(OfflineQueueKind::Mutations, t->user().id), 0);
        QCOMPARE(t->store()->getLocalOrdersOfUser(t->user().id).size(), 0);
    }

    static void addKinds()
    {
        QTest::addColumn<PlacedChange>("change");
        for (const PlacedChange change : {PlacedChange::Round, PlacedChange::Transfer, PlacedChange::Status, PlacedChange::Payment, PlacedChange::Split,
                                          PlacedChange::EachInTurn})
            QTest::newRow(qPrintable(placedChangeName(change))) << change;
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void init() { m_backend = std::make_unique<TestBackend>(); }
    void cleanup() { m_backend.reset(); }

    void aChangeAfterTheFirstTryLostItsReplyEndsAsOnline_data() { addRows(); }
    void aChangeAfterTheFirstTryLostItsReplyEndsAsOnline() { changeEndsAsOnline(false); }

    void aChangeAfterTheReplayLostItsReplyEndsAsOnline_data() { addRows(); }
    void aChangeAfterTheReplayLostItsReplyEndsAsOnline() { changeEndsAsOnline(true); }

    // A step folded into the order's create before it was ever sent (here a
    // status) is still due after the create was accepted; a change made
    // meanwhile names the create's lines too, and ends as online.
    void aChangeWhileTheOrdersOwnStepsAreDueEndsAsOnline()
    {
        QString online;
        std::unique_ptr<Terminal> t;
        qint64 localId = 0;
        try {
            online = placedOnline(PlacedChange::ServedThenRound);
            QVERIFY(!QTest::currentTestFailed());
            t = std::make_unique<Terminal>(*m_backend, demo::AdminEmail);
            t->monitor().setResults({ConnectionKind::None});
            QTRY_COMPARE(t->c().read(connectivityStatusProvider), AppConnectivityStatus::Offline);
            QVERIFY(placedPlaceOrder(*t).queuedOffline);
            localId = placedLocalOrder(*t);
            placedMakeChange(*t, PlacedChange::Served, localId);
            QVERIFY(!QTest::currentTestFailed());
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        FaultRule statusRefused;
        statusRefused.method = u"PATCH"_s;
        statusRefused.path = QRegularExpression(u"^/api/kds/orders/\\d+/status$"_s);
        statusRefused.status = 503;
        statusRefused.body = R"({"success":false,"message":"Service unavailable"})";
        server().addFault(statusRefused);
        // Back online: the order is placed, its status is not.
        t->monitor().setResults({ConnectionKind::Wifi});
        const auto placedAndWaiting = [&] {
            const QList<OfflineQueuedOrder> rows = t->store()->getPendingOrders(t->user().id);
            return !t->sync()->isSyncing() && rows.size() == 1 && rows.first().status == u"failed"_s
                   && rows.first().payload.value(OrderService::OfflineMetaKey).toMap().contains(OfflineSyncProgress::serverOrderId);
        };
        QTRY_VERIFY_WITH_TIMEOUT(placedAndWaiting(), 20000);
        try {
            placedMakeChange(*t, PlacedChange::Round, localId);
            QVERIFY(!QTest::currentTestFailed());
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        server().clearFaults();
        t->runSync();

        QCOMPARE(placedBackendOrder(server(), placedNewestOrder(server())), online);
        QCOMPARE(t->store()->countQueued(OfflineQueueKind::Orders, t->user().id), 0);
        QCOMPARE(t->store()->countQueued(OfflineQueueKind::Mutations, t->user().id), 0);
        QCOMPARE(t->store()->getLocalOrdersOfUser(t->user().id).size(), 0);
    }

    // Once the backend gave the order its id, the order's writes still
    // waiting are shown on it, as the user made them, until they are sent.
    void theOrderShowsItsChangesUntilTheyAreSent_data() { addKinds(); }

    void theOrderShowsItsChangesUntilTheyAreSent()
    {
        QFETCH(PlacedChange, change);
        QString online;
        std::unique_ptr<Terminal> t;
        qint64 localId = 0;
        QString shown;
        try {
            online = placedOnline(change);
            QVERIFY(!QTest::currentTestFailed());
            t = loseThePlacementReply(PlacedLoss::Stopped, false);
            localId = placedLocalOrder(*t);
            placedMakeChange(*t, change, localId);
            QVERIFY(!QTest::currentTestFailed());
            shown = placedShown(*await(t->c().read(orderServiceProvider)->fetchOrderDetail(localId)));
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        server().clearFaults();
        FaultRule unavailable;
        unavailable.path = QRegularExpression(PlacedWritesPath);
        unavailable.status = 503;
        unavailable.body = R"({"success":false,"message":"Service unavailable"})";
        server().addFault(unavailable);
        t->runSync();

        // The order is the backend's now; its changes wait, and show.
        const std::optional<qint64> placed = t->sync()->resolveOrderId(localId);
        QVERIFY(placed);
        QVERIFY(t->store()->countQueued(OfflineQueueKind::Mutations, t->user().id) > 0);
        auto orders = t->c().read(orderServiceProvider);
        const std::optional<OrderData> detail = await(orders->fetchOrderDetail(*placed));
        QVERIFY(detail);
        QCOMPARE(placedShown(*detail), shown);
        const OrderPage page = await(orders->fetchOrders({}));
        QStringList listed;
        for (const OrderData &order : page.orders) {
            if (order.id == *placed || order.id == localId)
                listed << placedShown(order);
        }
        QCOMPARE(listed, QStringList{shown});

        server().clearFaults();
        t->runSync();
        QCOMPARE(placedBackendOrder(server(), *placed), online);
        QCOMPARE(t->store()->countQueued(OfflineQueueKind::Mutations, t->user().id), 0);
        QCOMPARE(t->store()->getLocalOrdersOfUser(t->user().id).size(), 0);
    }

    // A change the backend refuses for good is shown as a refused row, in
    // the backend's words; nothing else is left waiting.
    void aRefusedChangeIsShownInWords_data() { addKinds(); }

    void aRefusedChangeIsShownInWords()
    {
        QFETCH(PlacedChange, change);
        const QString refusal = u"This order is already closed and can no longer be changed."_s;
        std::unique_ptr<Terminal> t;
        try {
            t = loseThePlacementReply(PlacedLoss::Held, false);
            placedMakeChange(*t, change, placedLocalOrder(*t));
            QVERIFY(!QTest::currentTestFailed());
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        server().clearFaults();
        FaultRule refused;
        refused.path = QRegularExpression(PlacedWritesPath);
        refused.status = 422;
        refused.body = QJsonDocument(QJsonObject{{u"success"_s, false}, {u"message"_s, refusal}}).toJson(QJsonDocument::Compact);
        server().addFault(refused);
        t->runSync();

        const QList<OfflineOrderStore::BlockedQueueRow> blocked = t->store()->getBlockedRows(t->user().id);
        QVERIFY(!blocked.isEmpty());
        QCOMPARE(blocked.first().lastError, refusal);
        // Every later write of the order was refused too (or refused with the
        // one it named), each in words; the order itself is placed.
        for (const OfflineOrderStore::BlockedQueueRow &row : blocked)
            QVERIFY(!row.lastError.isEmpty());
        QCOMPARE(t->store()->countQueued(OfflineQueueKind::Mutations, t->user().id), int(blocked.size()));
        QCOMPARE(t->store()->countQueued(OfflineQueueKind::Orders, t->user().id), 0);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestLostPlacements)
#include "tst_lost_placements.moc"
