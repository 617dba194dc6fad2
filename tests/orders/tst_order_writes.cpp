/*
 * Exercises the writes a till makes on existing orders (edits, status changes, payments, bill
 * splits and table moves), sent at once or queued while the network is away. The app-level tests
 * run an order terminal against a test backend and a connectivity monitor switched by hand, which
 * init() builds anew and cleanup() takes down. A typical test places an order through the service,
 * goes offline or back online, makes the write, then looks at up to four places: the result, the
 * local overlay, the queued mutations and the backend's own copy. Some offline tests then replay
 * the queued body by hand, to show that the device's figures and the backend's agree. The
 * arithmetic and payload tests call the pure functions directly and start no terminal.
 */
#include <memory>

#include <QObject>
#include <QTest>
#include <QUuid>

#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_replay_rules.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/app_parser.h"
#include "core/utils/money.h"
#include "features/auth/providers/auth_providers.h"
#include "features/kds/models/kitchen_hand_off.h"
#include "features/kds/providers/kds_providers.h"
#include "features/pos/models/order_arithmetic.h"
#include "features/pos/models/offline_order_copies.h"
#include "features/pos/models/order_request_bodies.h"
#include "features/pos/models/table_floor_patches.h"
#include "features/pos/models/payment_discount.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"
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

// A cart line for something not yet on the order: sourceOrderItemId is left unset, and that is
// what makes an update list the line under new_items. The base and unit price are equal because no
// add-ons or variant are chosen.
CartItem newLine(const MenuItem &item, int quantity)
{
    CartItem c;
    c.menuItem = item;
    c.basePrice = item.price;
    c.unitPrice = item.price;
    c.quantity = quantity;
    c.lineId = buildLineId(item.id, {}, std::nullopt);
    return c;
}

// The unit price is worked back from the subtotal, so orderLine(2, 6, 2, 50) is priced at 25. A
// quantity of 0 gives a price of 0 instead of a division by zero.
OrderItemData orderLine(qint64 id, qint64 menuItemId, int quantity, double lineSubtotal, int round = 1)
{
    OrderItemData line;
    line.id = id;
    line.menuItemId = menuItemId;
    line.quantity = quantity;
    line.price = quantity ? lineSubtotal / quantity : 0;
    line.lineSubtotal = lineSubtotal;
    line.round = round;
    return line;
}

// A cart line that stands for a line already on the order, tied to it by sourceOrderItemId. No
// price or name is filled in, so use it only where ids, quantity and the lock matter, as in
// updateBody.
CartItem existingLine(qint64 orderItemId, qint64 menuItemId, int quantity, bool locked)
{
    CartItem c;
    c.menuItem.id = menuItemId;
    c.lineId = buildExistingOrderLineId(orderItemId);
    c.sourceOrderItemId = orderItemId;
    c.isLocked = locked;
    c.quantity = quantity;
    return c;
}

// Bodies are compared as written text, so the order of the keys counts as well as their values,
// and a key that should be absent shows up at once.
QString orderWritesText(const JsonValue &value)
{
    return QString::fromUtf8(Json::write(value));
}

// Keeps the order of the splits, so position n in the result is guest n and a comparison also
// checks who carries the odd paisa.
QList<double> amountsOf(const QList<BillSplitData> &splits)
{
    QList<double> out;
    for (const BillSplitData &s : splits)
        out.append(s.amount);
    return out;
}

// Money is compared as whole hundredths, 525.00 as 52500, so that the last bits of a double cannot
// fail a test. A difference below half a paisa disappears here.
qint64 paise(double amount)
{
    return std::llround(amount * 100);
}

} // namespace

// Makes the type known to Qt's meta-type system; updateBody passes its carts through a data column
// as QList<CartItem>.
Q_DECLARE_METATYPE(CartItem)

class TestOrderWrites : public QObject
{
    Q_OBJECT

private:
    // Declared first and so destroyed last: the terminal below is built on this backend and must
    // be gone before it.
    std::unique_ptr<TestBackend> m_backend;
    // Shared with the terminal, and starts out as Wifi, so a test is online until it calls
    // goOffline().
    std::shared_ptr<ManualConnectivityMonitor> m_monitor;
    // Null until startApp() or startAppAsManager() runs. The tests of plain functions leave it
    // null.
    std::unique_ptr<OrderTerminal> m_terminal;

    // This and the accessors below it go straight through m_terminal with no null check, so start
    // the app before using them.
    ProviderContainer &c() { return m_terminal->c(); }
    std::shared_ptr<OrderService> service() { return m_terminal->service(); }
    std::shared_ptr<OfflineOrderStore> store() { return m_terminal->store(); }
    std::shared_ptr<OfflineResourceCacheService> cache() { return m_terminal->cache(); }
    std::shared_ptr<ApiClient> api() { return m_terminal->api(); }
    MenuItem item(const QString &name) { return m_terminal->item(name); }
    // The store's queues are read per user; this is the user the terminal is signed in as.
    qint64 userId() { return m_terminal->user().id; }

    // Call it once, at the head of a test: a second call would replace the terminal, and the
    // services taken from the first would no longer be the ones under test.
    void startApp() { m_terminal = std::make_unique<OrderTerminal>(*m_backend, m_monitor); }
    //! Till discounts are the payment managers' to give.
    void startAppAsManager()
    {
        OrderTerminal::Options options;
        options.email = server::demo::ManagerEmail;
        m_terminal = std::make_unique<OrderTerminal>(*m_backend, m_monitor, options);
    }

    void goOffline() { m_terminal->goOffline(); }
    void goOnline() { m_terminal->goOnline(); }

    RestaurantTable table(const QString &number) { return m_terminal->table(number); }

    //! The floor as the backend has it, stored as the device's cached tables.
    void cacheFloor()
    {
        // The snapshot is taken from the backend at this moment, so call it online and after the
        // orders that should show on the floor are placed. Later writes of the service then patch
        // these cached rows, which cachedTable() reads.
        const QueryParams all{{u"per_page"_s, u"-1"_s}};
        const HttpResponse response = TestSupport::await(api()->get(u"/tables"_s, all));
        cache()->cacheResource(response.data().toMap().value(u"tables"_s), u"tables"_s);
    }

    // Reads the device's cached floor, not the backend's. An unknown number, or a floor never
    // cached, gives an empty map, so check the status before relying on a field being null.
    JsonMap cachedTable(const QString &number)
    {
        for (const JsonMap &row : cache()->getCachedMapList(u"tables"_s)) {
            if (row.value(u"table_number"_s).toString() == number)
                return row;
        }
        return {};
    }

    // Goes through the API client and not through the order service, so changes still waiting on
    // the device are not laid over the answer. That makes it the way to prove that something has,
    // or has not, reached the backend.
    OrderData backendOrder(qint64 id)
    {
        const HttpResponse response = TestSupport::await(api()->get(u"/orders/%1"_s.arg(id)));
        return OrderData::fromJson(Json::asStringKeyedMap(response.data()));
    }

    //! An order placed online, its detail fetched as the orders screen does.
    OrderData placeServerOrder(const QList<CartItem> &items, std::optional<QString> tableNumber = std::nullopt)
    {
        // Without a table number the order is a takeaway and has no table id; with one it is
        // dine-in and the number is resolved to the backend's id.
        std::optional<qint64> tableId;
        if (tableNumber)
            tableId = table(*tableNumber).id;
        const OrderPlacementResult placed =
            TestSupport::await(service()->placeOrder(items, tableNumber ? u"Dine-in"_s : u"Takeaway"_s, tableId, tableNumber));
        // Throws because a QVERIFY returns without a value and so cannot be used in a helper that
        // returns an order. The exception ends the test before it goes on with an order that was
        // never made.
        if (!placed.success || !placed.order)
            throw std::runtime_error("placement failed");
        // The placement answer only supplies the id. The order is then fetched again so that the
        // caller has its lines with their backend ids, which later edits, splits and cart lines
        // refer to.
        const qint64 id = placed.order->value(u"id"_s).toInteger();
        return *TestSupport::await(service()->fetchOrderDetail(id));
    }

    // Places an order the backend has not seen and leaves the terminal online again with the
    // create still waiting. Tests that use it therefore show what happens to an unsent order even
    // when the network is there.
    OrderData placeLocalOrder(const QList<CartItem> &items, const QString &tableNumber)
    {
        // Looked up before the network goes away, so that the placement has the table's id as well
        // as its number.
        const qint64 tableId = table(tableNumber).id;
        goOffline();
        const OrderPlacementResult placed = TestSupport::await(service()->placeOrder(items, u"Dine-in"_s, tableId, tableNumber));
        goOnline();
        if (!placed.queuedOffline)
            throw std::runtime_error("not queued");
        // The order just placed is taken as the last pending one. Its local id sits in the
        // metadata that the service keeps inside the queued payload, and the overlay is looked up
        // by that id.
        const OfflineQueuedOrder queued = store()->getPendingOrders(userId()).last();
        return *OrderServiceTestAccess::getLocalOrderById(*service(), queued.payload.value(OrderService::OfflineMetaKey).toMap().value(u"local_order_id"_s).toInteger());
    }

    // Counts changes to orders only: an order created offline waits in getPendingOrders() and does
    // not appear here. Nor does a row that is being synced at the moment.
    QList<OfflineQueuedMutation> queued() { return store()->getActiveMutations(userId()); }

    // Counts since the last clearRequests(). The recorded paths begin with /api, unlike the
    // requestPath of a queued mutation, which starts at /orders or /kds.
    int requestsTo(const QByteArray &method, const QString &pathPrefix)
    {
        int n = 0;
        for (const RecordedRequest &r : m_backend->server().requests()) {
            if (r.method == method && r.path.startsWith(pathPrefix))
                ++n;
        }
        return n;
    }

private Q_SLOTS:
    void init()
    {
        // Qt Test calls this before each test and before each data row, so orders, ids and
        // recorded requests do not carry over from one row to the next.
        m_backend = std::make_unique<TestBackend>();
        m_monitor = std::make_shared<ManualConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi});
    }

    void cleanup()
    {
        // The terminal goes first, while the monitor and the backend it was built with still
        // exist.
        m_terminal.reset();
        m_monitor.reset();
        m_backend.reset();
    }

    // ------------------------------------------------------------ update body

    void updateBody_data()
    {
        // Each row gives the order's status, the cart as edited and the table, and the exact body
        // expected. The order's own lines are the same in each row and are set in updateBody().
        QTest::addColumn<QString>("status");
        QTest::addColumn<QList<CartItem>>("cart");
        QTest::addColumn<qint64>("tableId");
        QTest::addColumn<QString>("expected");

        // A line with no source id: it has to come out as {"id":9,"quantity":2} under new_items.
        CartItem fresh;
        fresh.menuItem.id = 9;
        fresh.quantity = 2;
        fresh.lineId = u"9_base_no-addon"_s;
        CartItem addedOffline = fresh; // a line an earlier offline edit added
        // A negative id is one the device made up. The backend's copy has no line -77, so the line
        // must go under new_items again and not under existing_items, where it would name nothing.
        addedOffline.sourceOrderItemId = -77;
        addedOffline.menuItem.id = 8;
        addedOffline.quantity = 1;

        QTest::newRow("quantities, removal and a new line") << u"Pending"_s << QList<CartItem>{existingLine(2, 6, 3, false), fresh} << qint64(5)
                                                            << u"{\"table_id\":5,\"existing_items\":[{\"order_item_id\":2,\"quantity\":3}],"
                                                               "\"new_items\":[{\"id\":9,\"quantity\":2}]}"_s;
        // An empty existing_items must still be written: it says that no old line is kept. A table
        // id of 0 leaves table_id out of the body.
        QTest::newRow("every editable line removed") << u"Preparing"_s << QList<CartItem>{fresh} << qint64(0)
                                                     << u"{\"existing_items\":[],\"new_items\":[{\"id\":9,\"quantity\":2}]}"_s;
        // On a served order the old lines cannot be edited, so existing_items is missing
        // altogether, not empty; an empty list would read as removing them. A table id of -1 is
        // left out just as 0 is.
        QTest::newRow("served: all locked") << u"Served"_s << QList<CartItem>{existingLine(1, 5, 1, true), existingLine(2, 6, 1, true), fresh}
                                            << qint64(-1) << u"{\"new_items\":[{\"id\":9,\"quantity\":2}]}"_s;
        // The overlay's newer round locks the guest's lines in the cart; the
        // backend's copy still lets them change, so they must be listed.
        QTest::newRow("lines locked by an offline round") << u"Pending"_s
                                                          << QList<CartItem>{existingLine(1, 5, 1, true), existingLine(2, 6, 4, true), addedOffline}
                                                          << qint64(0)
                                                          << u"{\"existing_items\":[{\"order_item_id\":1,\"quantity\":1},"
                                                             "{\"order_item_id\":2,\"quantity\":4}],\"new_items\":[{\"id\":8,\"quantity\":1}]}"_s;
    }

    void updateBody()
    {
        QFETCH(QString, status);
        QFETCH(QList<CartItem>, cart);
        QFETCH(qint64, tableId);
        QFETCH(QString, expected);
        OrderData server;
        server.id = 10;
        server.status = status;
        server.items = {orderLine(1, 5, 1, 100), orderLine(2, 6, 2, 50)};
        QCOMPARE(orderWritesText(buildUpdateOrderPayload(server, cart, tableId)), expected);
    }

    // One update carries all three kinds of edit: the chai goes from 2 to 3, the soup is dropped
    // and a gulab jamun is added. The result is read from the backend, where the added line has to
    // be in round 2.
    void onlineUpdateAddsTheNextRound()
    {
        startApp();
        const OrderData order = placeServerOrder({newLine(item(u"Masala Chai"_s), 2), newLine(item(u"Tomato Soup"_s), 1)});
        QList<CartItem> cart = cartOf(order);
        cart[0].quantity = 3;
        cart.removeAt(1);
        cart.append(newLine(item(u"Gulab Jamun"_s), 1));

        QVERIFY(TestSupport::await(service()->updateOrder(order, cart, order.id)));
        const OrderData after = backendOrder(order.id);
        QCOMPARE(after.items.size(), 2);
        QCOMPARE(after.items[0].menuItemId, item(u"Masala Chai"_s).id);
        QCOMPARE(after.items[0].quantity, 3);
        QCOMPARE(after.items[1].menuItemId, item(u"Gulab Jamun"_s).id);
        QCOMPARE(after.items[1].round, 2);
        // Online and with no earlier change of this order waiting, the update is sent directly and
        // leaves nothing in the queue.
        QVERIFY(queued().isEmpty());
    }

    // ------------------------------------------------------------ status

    void kitchenCacheFollowsStatus_data()
    {
        // Open statuses keep an order on the kitchen's list and closing ones take it off, whatever
        // the case of the letters.
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("stays");
        QTest::newRow("Preparing") << u"Preparing"_s << true;
        QTest::newRow("pending, any case") << u"PENDING"_s << true;
        QTest::newRow("Served") << u"Served"_s << false;
        QTest::newRow("completed, any case") << u"completed"_s << false;
        QTest::newRow("Cancelled") << u"Cancelled"_s << false;
    }

    void kitchenCacheFollowsStatus()
    {
        QFETCH(QString, status);
        QFETCH(bool, stays);
        startApp();
        JsonList rows;
        // The same order is stored twice, with its id as text and as a double, since cached JSON
        // may hold either form. Both rows have to match 42; order 7 is there to show that others
        // are left alone.
        rows.append(JsonMap{{u"id"_s, u"42"_s}, {u"status"_s, u"Pending"_s}});
        rows.append(JsonMap{{u"id"_s, 42.0}, {u"status"_s, u"Pending"_s}});
        rows.append(JsonMap{{u"id"_s, 7}, {u"status"_s, u"Pending"_s}});
        cache()->cacheResource(rows, KDSService::ActiveOrdersKey);

        cache()->mutateCachedMapList([&status](QList<JsonMap> stored) { return kitchenOrdersAfterStatusChange(stored, 42, status); },
                                     KDSService::ActiveOrdersKey);
        const QList<JsonMap> after = cache()->getCachedMapList(KDSService::ActiveOrdersKey);
        // When the order stays there are still three rows; when it leaves, both rows of order 42
        // go and only order 7 remains.
        QCOMPARE(after.size(), stays ? 3 : 1);
        QCOMPARE(after.last().value(u"id"_s).toInteger(), 7);
        QCOMPARE(after.last().value(u"status"_s).toString(), u"Pending"_s);
        // The status is stored as it was given, so PENDING stays in capitals.
        if (stays)
            QCOMPARE(after.first().value(u"status"_s).toString(), status);
    }

    // A status change made here reaches the kitchen's kept list through what
    // the kitchen registers, sent or queued alike.
    void statusChangeReachesTheKitchensList_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("stays");
        QTest::newRow("sent, stays") << false << u"Preparing"_s << true;
        QTest::newRow("sent, leaves") << false << u"Served"_s << false;
        QTest::newRow("queued, leaves") << true << u"Cancelled"_s << false;
    }

    void statusChangeReachesTheKitchensList()
    {
        QFETCH(bool, offline);
        QFETCH(QString, status);
        QFETCH(bool, stays);
        startAppAsManager(); // moving orders on takes the kitchen's permission
        const OrderData order = placeServerOrder({newLine(item(u"Masala Chai"_s), 1)});
        JsonList rows;
        // The list is put in the cache by hand, with the placed order first and a stranger, order
        // 7, behind it. The service call below must change the one and not the other.
        rows.append(JsonMap{{u"id"_s, order.id}, {u"status"_s, u"Pending"_s}});
        rows.append(JsonMap{{u"id"_s, 7}, {u"status"_s, u"Pending"_s}});
        cache()->cacheResource(rows, KDSService::ActiveOrdersKey);
        if (offline)
            goOffline();

        QVERIFY(TestSupport::await(service()->updateOrderStatus(order.id, status)));
        const QList<JsonMap> after = cache()->getCachedMapList(KDSService::ActiveOrdersKey);
        // If the order left the list, the first and the last row are the same one, order 7, which
        // is why the expected first status is then still Pending.
        QCOMPARE(after.size(), stays ? 2 : 1);
        QCOMPARE(after.first().value(u"status"_s).toString(), stays ? status : u"Pending"_s);
        QCOMPARE(after.last().value(u"id"_s).toInteger(), 7);
    }

    // Follows one order through a status change that is sent, one queued offline, and one made
    // online while the queued one still waits.
    void statusChangeOnlineAndOffline()
    {
        startAppAsManager(); // moving orders on takes the kitchen's permission
        const OrderData order = placeServerOrder({newLine(item(u"Masala Chai"_s), 1)});
        QVERIFY(TestSupport::await(service()->updateOrderStatus(order.id, u"Preparing"_s)));
        QCOMPARE(backendOrder(order.id).status, u"Preparing"_s);

        goOffline();
        QVERIFY(TestSupport::await(service()->updateOrderStatus(order.id, u"Served"_s)));
        const QList<OfflineQueuedMutation> rows = queued();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].httpMethod, u"PATCH"_s);
        QCOMPARE(rows[0].requestPath, u"/kds/orders/%1/status"_s.arg(order.id));
        // Each queued row has a random uuid of its own, so several writes of one order can wait
        // side by side. What ties them to the order is the marker in the payload,
        // offline-order-update- followed by the order's id.
        QCOMPARE(QUuid(rows[0].localUuid).version(), QUuid::Random);
        QCOMPARE(orderWritesText(*rows[0].payload),
                 u"{\"status\":\"Served\",\"_offline_local_order_uuid\":\"offline-order-update-%1\"}"_s.arg(order.id));
        // the overlay shows at once, in the detail and in the list
        const OrderData detail = *TestSupport::await(service()->fetchOrderDetail(order.id));
        QCOMPARE(detail.status, u"Served"_s);
        QVERIFY(detail.isOffline);
        QCOMPARE(detail.displayId(), u"OFF-%1"_s.arg(order.id));
        // The list is fetched while offline and must show the waiting status too, or the orders
        // screen and the detail would disagree.
        const OrderPage page = TestSupport::await(service()->fetchOrders(OrderListQuery{}));
        bool listed = false;
        for (const OrderData &o : page.orders)
            listed = listed || (o.id == order.id && o.status == u"Served"_s);
        QVERIFY(listed);

        // Online again, a further change still queues behind the first.
        goOnline();
        // Clears the record so that the count below covers only what the next change sends.
        m_backend->server().clearRequests();
        QVERIFY(TestSupport::await(service()->updateOrderStatus(order.id, u"Completed"_s)));
        // Sending Completed now would overtake the Served that still waits, and the replay would
        // then set the order back to Served. So it is queued, and the backend still says Preparing
        // at the end.
        QCOMPARE(requestsTo("PATCH", u"/api/kds"_s), 0);
        QCOMPARE(queued().size(), 2);
        QVERIFY(queued()[0].localUuid != queued()[1].localUuid);
        QCOMPARE(backendOrder(order.id).status, u"Preparing"_s);
    }

    void statusChangeOfUnknownOrderOfflineQueuesNothing()
    {
        startApp();
        // With the backend stopped and the device offline there is no copy of order 4242 to lay a
        // change over. The call must report failure and not queue a change for an order nobody has
        // seen.
        m_backend->server().stop();
        goOffline();
        QVERIFY(!TestSupport::await(service()->updateOrderStatus(4242, u"Served"_s)));
        QVERIFY(queued().isEmpty());
    }

    // ------------------------------------------------------------ offline updates

    // Edits made one after the other keep one waiting update, rewritten in
    // place; another write of the order queued between them is never
    // overtaken: the later edit then follows it, as a write of its own.
    void offlineEditsKeepOneWaitingUpdateBuiltOnTheServerCopy_data()
    {
        QTest::addColumn<bool>("statusBetween");
        QTest::newRow("edited twice in a row") << false;
        QTest::newRow("a status change between the edits") << true;
    }

    void offlineEditsKeepOneWaitingUpdateBuiltOnTheServerCopy()
    {
        QFETCH(bool, statusBetween);
        startApp();
        const OrderData order = placeServerOrder({newLine(item(u"Masala Chai"_s), 2), newLine(item(u"Tomato Soup"_s), 1)});
        goOffline();
        QList<CartItem> first = cartOf(order);
        CartItem added = newLine(item(u"Gulab Jamun"_s), 1);
        added.sourceRound = 2; // the cart's draft round
        first.append(added);
        QVERIFY(TestSupport::await(service()->updateOrder(order, first, order.id)));
        QCOMPARE(queued().size(), 1);
        // Kept as it was after the first edit; the checks further down compare against its uuid,
        // id and payload.
        const OfflineQueuedMutation put = queued().first();
        QCOMPARE(put.httpMethod, u"PUT"_s);
        QCOMPARE(QUuid(put.localUuid).version(), QUuid::Random);
        QCOMPARE(put.payload->value(OfflineMarkers::localOrderUuid).toString(), offlineOrderUpdateUuid(order.id));

        // A status change queued in between keeps its place behind the update.
        if (statusBetween)
            QVERIFY(TestSupport::await(service()->updateOrderStatus(order.id, u"Preparing"_s)));

        // The second edit starts from the overlay, as the cart panel does.
        const OrderData overlay = *OrderServiceTestAccess::getLocalOrderById(*service(), order.id);
        QCOMPARE(overlay.items.size(), 3);
        QList<CartItem> second = cartOf(overlay);
        QVERIFY(second[0].isLocked); // round 1 is behind the draft round on the device
        second.append(newLine(item(u"Paneer Tikka"_s), 1));
        QVERIFY(TestSupport::await(service()->updateOrder(overlay, second, order.id)));

        // Two edits in a row leave one row. With a status change between them there are three:
        // update, status, update.
        const QList<OfflineQueuedMutation> rows = queued();
        QCOMPARE(rows.size(), statusBetween ? 3 : 1);
        // The same uuid and row id in both cases: the waiting update is rewritten where it stands,
        // so it keeps its place in the queue.
        QCOMPARE(rows[0].localUuid, put.localUuid);
        QCOMPARE(rows[0].id, put.id);
        const JsonMap body = *rows[0].payload;
        // The guest's lines are named by their backend ids with their old quantities, although the
        // overlay had locked them. Left out, they would be taken as removed.
        QCOMPARE(orderWritesText(body.value(u"existing_items"_s)), u"[{\"order_item_id\":%1,\"quantity\":2},{\"order_item_id\":%2,\"quantity\":1}]"_s
                                                            .arg(order.items[0].id)
                                                            .arg(order.items[1].id));
        // Rewritten in place, the update carries both added lines, gulab jamun and paneer tikka.
        // Otherwise it still has only the first, and the second is in the later update.
        QCOMPARE(body.value(u"new_items"_s).toArray().size(), statusBetween ? 1 : 2);
        QCOMPARE(OrderServiceTestAccess::getLocalOrderById(*service(), order.id)->items.size(), 4);
        std::optional<JsonMap> next;
        qint64 addedLine = 0;
        if (statusBetween) {
            // The waiting update stays as it was (its lines would otherwise
            // reach the kitchen ahead of the status); the second edit names
            // the line it adds by its temporary id, and the guest's lines as
            // the cart has them (locked by then, left as they are).
            QCOMPARE(rows[0].payloadJson, put.payloadJson);
            QCOMPARE(rows[1].httpMethod, u"PATCH"_s);
            QCOMPARE(rows[2].httpMethod, u"PUT"_s);
            // The temporary id given to the gulab jamun when the first edit was queued. The later
            // update refers to the line by it, because the backend has not numbered the line yet.
            addedLine = body.value(OfflineMarkers::tempIds).toArray().first().toInteger();
            next = *rows[2].payload;
            QCOMPARE(orderWritesText(next->value(u"existing_items"_s)),
                     u"[{\"order_item_id\":%1,\"quantity\":2},{\"order_item_id\":%2,\"quantity\":1},{\"order_item_id\":%3,\"quantity\":1}]"_s
                         .arg(order.items[0].id)
                         .arg(order.items[1].id)
                         .arg(addedLine));
            QCOMPARE(next->value(u"new_items"_s).toArray().size(), 1);
        }

        // Replayed as queued, the backend keeps the guest's lines and adds both.
        goOnline();
        // From here the test does the sync's work by hand: it takes the device's own marker out of
        // the body and puts the rest to the order.
        JsonMap sent = body;
        sent.remove(OfflineMarkers::localOrderUuid);
        const JsonValue data(sent);
        const HttpResponse replayed = TestSupport::await(api()->put(u"/orders/%1"_s.arg(order.id), data));
        if (next) {
            // The first reply tells which id the backend gave the new line. value(0) yields 0 when
            // no ids came back, so the check below also catches an empty list.
            const qint64 madeLine = extractEntityIds(replayed.body).value(0);
            QVERIFY(madeLine > 0);
            // The temporary id is swapped for the real one before the second update is sent;
            // otherwise it would name a line the backend does not know.
            JsonMap then = replaceOfflineEntityId(JsonValue(*next), addedLine, madeLine).second.toMap();
            then.remove(OfflineMarkers::localOrderUuid);
            TestSupport::await(api()->put(u"/orders/%1"_s.arg(order.id), JsonValue(then)));
        }
        // Two lines from the guest and two added later, whichever way the edits were queued:
        // nothing lost and nothing doubled.
        QCOMPARE(backendOrder(order.id).items.size(), 4);
    }

    // Once a row is being sent, its body may already be on the way. A new edit must then become a
    // row of its own, since rewriting the old one would lose the edit when the sync removes it.
    void updateBeingSyncedIsNeverReplaced()
    {
        startApp();
        const OrderData order = placeServerOrder({newLine(item(u"Masala Chai"_s), 1)});
        goOffline();
        QList<CartItem> cart = cartOf(order);
        cart.append(newLine(item(u"Gulab Jamun"_s), 1));
        QVERIFY(TestSupport::await(service()->updateOrder(order, cart, order.id)));
        const OfflineQueuedMutation first = queued().first();
        store()->markSyncing(OfflineQueueKind::Mutations, first.localUuid);
        // Read again after the row is marked, so that the comparisons below are made against the
        // row as the sync holds it.
        const OfflineQueuedMutation syncing = *store()->getQueuedMutationByUuid(first.localUuid);

        cart[0].quantity = 2;
        QVERIFY(TestSupport::await(service()->updateOrder(std::nullopt, cart, order.id)));
        const QList<OfflineQueuedMutation> rows = queued();
        QCOMPARE(rows.size(), 1); // active rows: pending, failed, blocked
        // The one active row is the new edit; the row being synced is not among the active ones
        // and has to be fetched by its uuid.
        QVERIFY(rows[0].localUuid != first.localUuid);
        const OfflineQueuedMutation still = *store()->getQueuedMutationByUuid(first.localUuid);
        QCOMPARE(still.payloadJson, syncing.payloadJson);
        QCOMPARE(still.updatedAtText, syncing.updatedAtText);
        // The sync removes its row only if the row is still the one it read. This succeeds because
        // the second edit touched neither the payload nor the update time.
        QVERIFY(store()->deleteQueuedIfUnchanged(syncing));
    }

    // ------------------------------------------------------------ local-only orders

    void localDineInOrderKeepsItsTableId_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("status change") << u"status"_s;
        QTest::newRow("payment") << u"payment"_s;
    }

    // A change to an order that was never sent is written into its waiting create. That rewrite
    // must not lose the table, or the order would reach the backend without one.
    void localDineInOrderKeepsItsTableId()
    {
        QFETCH(QString, write);
        startApp();
        const OrderData local = placeLocalOrder({newLine(item(u"Masala Chai"_s), 1)}, u"T3"_s);
        const qint64 tableId = table(u"T3"_s).id;
        // placeLocalOrder() has brought the terminal back online, so the zero counts at the end
        // mean that the service chose not to send, not that it could not.
        m_backend->server().clearRequests();
        if (write == u"status") {
            QVERIFY(TestSupport::await(service()->updateOrderStatus(local.id, u"Preparing"_s)));
        } else {
            const OrderWriteResult paid = TestSupport::await(service()->completePayment({.orderId = local.id, .paymentMethod = u"Cash"_s}));
            QVERIFY(paid.success);
        }
        const JsonMap payload = store()->getQueuedOrderByUuid(*local.localUuid)->payload;
        QCOMPARE(payload.value(u"table_id"_s).toInteger(), tableId);
        QCOMPARE(payload.value(u"table_number"_s).toString(), u"T3"_s);
        // The new status is kept in the metadata of the queued create, so there is no separate
        // request for it.
        QCOMPARE(payload.value(OrderService::OfflineMetaKey).toMap().value(u"status"_s).toString(),
                 write == u"status" ? u"Preparing"_s : u"Completed"_s);
        QCOMPARE(requestsTo("POST", u"/api/orders"_s), 0);
        QCOMPARE(requestsTo("PATCH", u"/api/kds"_s), 0);
    }

    // ------------------------------------------------------------ payment

    void paymentArithmetic()
    {
        // With 500 due and 10 percent off, 50 is taken away and 450 remains. The 5 already given
        // as discount is added to that, which makes 55.
        OrderData order;
        order.totalPrice = 500;
        order.discountTotal = 5;
        const std::optional<QString> pct = u"percentage"_s;
        QCOMPARE(OrderArithmetic::resolveRemainingAfterPaymentDiscount(order, pct, 10.0), 450.0);
        const OrderData done = buildCompletedOrderAfterPayment(1000.0, order, pct, 10.0, u"Cash"_s, std::nullopt);
        QCOMPARE(done.totalPrice, 450.0);
        // The guest hands over 1000, but only the 450 due counts as paid; the rest is change and
        // not income.
        QCOMPARE(done.paidAmount, 450.0);
        QCOMPARE(done.discountTotal, 55.0);
        QCOMPARE(done.status, u"Completed"_s);
        QCOMPARE(done.offlinePaymentDiscountType, pct);
        // a type without a value (or the reverse) is neither sent nor applied
        QCOMPARE(OrderArithmetic::resolvePaymentDiscountAmount(pct, std::nullopt, 500), 0.0);
        // The transaction id is also sent as the reference number. The amount tendered is not set
        // and the discount has no value, so neither appears in the body.
        QCOMPARE(orderWritesText(buildCompletePaymentPayload(std::nullopt, u"UPI"_s, u"TX1"_s, pct, std::nullopt)),
                 u"{\"payment_method\":\"UPI\",\"transaction_id\":\"TX1\",\"reference_number\":\"TX1\"}"_s);
    }

    void payment_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("discountType"); // empty: none
        QTest::addColumn<double>("discountValue");
        QTest::addColumn<double>("extraTendered"); // above what is due; < 0: nothing tendered
        // Each way of paying is run online and offline, which makes ten rows with the same
        // expectations.
        for (const bool offline : {false, true}) {
            const char *way = offline ? "offline" : "online";
            QTest::addRow("%s cash, 10 percent off", way) << offline << u"Cash"_s << u"percentage"_s << 10.0 << 37.5;
            QTest::addRow("%s cash, 50 off", way) << offline << u"Cash"_s << u"fixed"_s << 50.0 << 20.0;
            QTest::addRow("%s cash, exact", way) << offline << u"Cash"_s << QString() << 0.0 << 0.0;
            QTest::addRow("%s card", way) << offline << u"Card"_s << QString() << 0.0 << -1.0;
            QTest::addRow("%s UPI", way) << offline << u"UPI"_s << u"percentage"_s << 5.0 << -1.0;
        }
    }

    // Pays a table's order and checks the result, the cached floor, the selected table and the
    // backend. Offline, the queued payment is also replayed to compare the change the two sides
    // work out.
    void payment()
    {
        QFETCH(bool, offline);
        QFETCH(QString, method);
        QFETCH(QString, discountType);
        QFETCH(double, discountValue);
        QFETCH(double, extraTendered);
        startAppAsManager();
        const OrderData order = placeServerOrder({newLine(item(u"Paneer Tikka"_s), 2), newLine(item(u"Masala Chai"_s), 1)}, u"T2"_s);
        cacheFloor();
        // Makes sure that the table starts out occupied; otherwise the Available further down
        // would prove nothing.
        QCOMPARE(cachedTable(u"T2"_s).value(u"status"_s).toString(), u"Occupied"_s);
        OrderPayment payment{.orderId = order.id, .paymentMethod = method};
        if (!discountType.isEmpty()) {
            payment.paymentDiscountType = discountType;
            payment.paymentDiscountValue = discountValue;
        }
        const double discount = OrderArithmetic::resolvePaymentDiscountAmount(payment.paymentDiscountType, payment.paymentDiscountValue, order.totalPrice);
        // What is due is computed from the order as placed, so the row does not depend on menu
        // prices: a total of 500 with 10 percent off would be 450.
        const double due = roundCurrency(order.totalPrice - discount);
        // For card and UPI, marked by -1, the amount tendered stays unset and is not sent as zero.
        if (extraTendered >= 0)
            payment.amountTendered = due + extraTendered;
        // Selects the table before paying, so that the check below can show that a completed
        // payment clears the selection.
        c().set(selectedTableProvider, std::optional<RestaurantTable>(table(u"T2"_s)));
        if (offline)
            goOffline();

        const OrderWriteResult result = TestSupport::await(service()->completePayment(payment));
        QVERIFY(result.success);
        QCOMPARE(result.savedOffline, offline);
        // The marker -1 counts as no change here. With 37.50 handed over above what is due, the
        // change must be exactly 3750 paise.
        QCOMPARE(paise(result.change), paise(std::max(0.0, extraTendered)));
        const OrderData paid = OrderData::fromJson(Json::asStringKeyedMap(*result.order));
        QCOMPARE(paid.status, u"Completed"_s);
        QCOMPARE(paid.paymentStatus, std::optional<QString>(u"Paid"_s));
        QCOMPARE(paise(paid.totalPrice), paise(due));
        QCOMPARE(cachedTable(u"T2"_s).value(u"status"_s).toString(), u"Available"_s);
        QVERIFY(cachedTable(u"T2"_s).value(u"active_order_total"_s).isNull());
        QVERIFY(!c().read(selectedTableProvider));
        if (offline) {
            QCOMPARE(queued().size(), 1);
            QCOMPARE(queued()[0].requestPath, u"/orders/%1/complete-payment"_s.arg(order.id));
            // The device's figures agree with what the backend computes on replay.
            goOnline();
            // The marker names the device's own order and means nothing to the backend, so it is
            // removed before the body is posted.
            JsonMap body = *queued()[0].payload;
            body.remove(OfflineMarkers::localOrderUuid);
            const JsonValue data(body);
            const HttpResponse replayed = TestSupport::await(api()->post(queued()[0].requestPath, data));
            QCOMPARE(paise(AppParser::toDouble(replayed.data().toMap().value(u"change"_s))), paise(result.change));
        }
        // Holds for both ways, because in the offline rows the queued payment has been replayed
        // just above.
        QCOMPARE(paise(backendOrder(order.id).totalPrice), paise(due));
    }

    void fixedDiscountFollowsTheBackendsLimit_data()
    {
        // The limit applies to the discount after rounding to the paisa: 0.004 too much rounds
        // away and is accepted, 0.006 becomes a whole paisa too much and is refused.
        QTest::addColumn<double>("overDue"); // the discount minus what is due
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("accepted");
        for (const bool offline : {false, true}) {
            const char *way = offline ? "offline" : "online";
            QTest::addRow("%s, all that is due", way) << 0.0 << offline << true;
            QTest::addRow("%s, a fraction of a paisa over", way) << 0.004 << offline << true;
            QTest::addRow("%s, a fraction under", way) << -0.004 << offline << true;
            QTest::addRow("%s, rounding to a paisa over", way) << 0.006 << offline << false;
            QTest::addRow("%s, a paisa over", way) << 0.01 << offline << false;
        }
    }

    void fixedDiscountFollowsTheBackendsLimit()
    {
        QFETCH(double, overDue);
        QFETCH(bool, offline);
        QFETCH(bool, accepted);
        startAppAsManager();
        const OrderData order = placeServerOrder({newLine(item(u"Paneer Tikka"_s), 2)}, u"T1"_s);
        const double value = order.totalPrice + overDue;
        // The sheet's check and the backend's agree.
        QCOMPARE(isPaymentDiscountWithinLimit(u"fixed"_s, value, order.totalPrice), accepted);
        if (!accepted) {
            // The refusal carries a text the user can be shown, and the order stays unpaid.
            const OrderWriteResult refused = TestSupport::await(service()->completePayment(
                {.orderId = order.id, .paymentMethod = u"Cash"_s, .paymentDiscountType = u"fixed"_s, .paymentDiscountValue = value}));
            QVERIFY(!refused.success);
            QCOMPARE(refused.message, u"The discount cannot exceed the amount due."_s);
            return;
        }
        if (offline)
            goOffline();
        const OrderWriteResult paid = TestSupport::await(service()->completePayment(
            {.orderId = order.id, .paymentMethod = u"Cash"_s, .paymentDiscountType = u"fixed"_s, .paymentDiscountValue = value}));
        QVERIFY2(paid.success, qPrintable(paid.message));
        // What is sent (now or on replay) is the value rounded to the paisa.
        const double rounded = roundCurrency(value);
        // Filled from the queue when offline and from the recorded request when online, so the
        // check of the sent value is the same for both.
        JsonMap body;
        if (offline) {
            QCOMPARE(queued().size(), 1);
            body = *queued()[0].payload;
            QCOMPARE(OrderData::fromJson(Json::asStringKeyedMap(*paid.order)).offlinePaymentDiscountValue, std::optional<double>(rounded));
            goOnline();
            body.remove(OfflineMarkers::localOrderUuid);
            const HttpResponse replayed = TestSupport::await(api()->post(queued()[0].requestPath, JsonValue(body)));
            QVERIFY(replayed.data().isMap());
        } else {
            // The payment must be the last request made; a request that followed it would be
            // picked up here instead.
            const RecordedRequest sent = m_backend->server().requests().last();
            QCOMPARE(sent.path, u"/api/orders/%1/complete-payment"_s.arg(order.id));
            body = Json::parseMap(sent.body);
        }
        QCOMPARE(body.value(u"payment_discount_value"_s).toDouble(), rounded);
        const OrderData settled = backendOrder(order.id);
        QCOMPARE(settled.paymentStatus, std::optional<QString>(u"Paid"_s));
        QCOMPARE(paise(settled.discountTotal), paise(rounded));
    }

    // ------------------------------------------------------------ splits

    void splitsAgreeWithTheBackend_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QList<QList<double>>>("shares"); // by items: per guest, the quantity of each line; else one list per guest
        // The order: 2 paneer tikka (440) and a masala chai (60) plus 5 % tax: 525.00.
        QTest::newRow("equal among 3") << u"equal"_s << QList<QList<double>>(3);
        // 52500 paise among 8 is 6562.5, so four guests pay 65.63 and four pay 65.62.
        QTest::newRow("equal among 8") << u"equal"_s << QList<QList<double>>(8);
        // 11 times 4772 is 52492, which leaves 8 paise: eight guests pay 47.73 and three pay
        // 47.72.
        QTest::newRow("equal among 11") << u"equal"_s << QList<QList<double>>(11);
        QTest::newRow("equal among 200") << u"equal"_s << QList<QList<double>>(200);
        // The first guest has one paneer, 220, and the second one paneer and the chai, 280. With 5
        // percent tax shared in proportion, that makes 231 and 294, together 525.
        QTest::newRow("by items, tax shared") << u"by_items"_s << QList<QList<double>>{{1, 0}, {1, 1}};
        // The lines come to 130, 350 and 20, and with tax to 136.50, 367.50 and 21. The thirds
        // have no exact double, so this row also tries the rounding.
        QTest::newRow("by items, fractions") << u"by_items"_s << QList<QList<double>>{{0.5, 1.0 / 3}, {1.5, 1.0 / 3}, {0, 1.0 / 3}};
    }

    void splitsAgreeWithTheBackend()
    {
        QFETCH(QString, type);
        QFETCH(QList<QList<double>>, shares);
        startApp();
        const OrderData order = placeServerOrder({newLine(item(u"Paneer Tikka"_s), 2), newLine(item(u"Masala Chai"_s), 1)});
        // The rows were worked out for 525.00. If the menu or the tax changes, the test stops here
        // and not at some odd share.
        QCOMPARE(paise(order.totalPrice), 52500);
        QList<JsonMap> guests;
        for (const QList<double> &guestShares : shares) {
            JsonMap guest;
            if (type == u"by_items"_s) {
                JsonList items;
                for (int line = 0; line < guestShares.size(); ++line) {
                    // A guest with no part of a line does not list it at all. For an equal split
                    // the inner lists are empty and the guest map stays empty; only the number of
                    // guests matters.
                    if (guestShares.at(line) > 0)
                        items.append(JsonMap{{u"order_item_id"_s, order.items.at(line).id}, {u"quantity"_s, guestShares.at(line)}});
                }
                guest.insert(u"items"_s, items);
            }
            guests.append(guest);
        }
        // What the device would split offline, and what the backend splits online.
        const QList<double> offline = amountsOf(buildOfflineSplits(guests, order, type));
        const OrderWriteResult online = TestSupport::await(service()->createSplits(guests, order.id, type));
        QVERIFY2(online.success, qPrintable(online.message));
        QCOMPARE(amountsOf(online.splits), offline);
        // Added up in whole paise: the shares must make up the bill exactly, with nothing lost or
        // gained in rounding, even among 200 guests.
        qint64 sum = 0;
        for (const double amount : offline)
            sum += paise(amount);
        QCOMPARE(sum, 52500);
    }

    // ------------------------------------------------------------ splits

    void equalSplit_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<int>("guests");
        QTest::addColumn<QList<double>>("expected");
        // 10000 paise in 3 is 3333 with 1 over, and the first guest takes it.
        QTest::newRow("100 in 3") << 100.0 << 3 << QList<double>{33.34, 33.33, 33.33};
        // With fewer paise than guests, the first two pay one each and the others nothing.
        QTest::newRow("0.02 in 4") << 0.02 << 4 << QList<double>{0.01, 0.01, 0, 0};
        QList<double> cents;
        // 151 paise among 20 is 7 each with 11 over, so the first eleven pay 8: 88 and 63 make
        // 151.
        for (int i = 0; i < 20; ++i)
            cents.append(i < 11 ? 0.08 : 0.07);
        QTest::newRow("1.51 in 20") << 1.51 << 20 << cents;
        // A negative total is treated as nothing due, so no guest gets a negative share.
        QTest::newRow("nothing due") << -5.0 << 2 << QList<double>{0, 0};
    }

    void equalSplit()
    {
        QFETCH(double, total);
        QFETCH(int, guests);
        QFETCH(QList<double>, expected);
        // The same figures are asked of the bare arithmetic and of the splits built on it, so the
        // two cannot drift apart.
        QCOMPARE(OrderArithmetic::splitEqually(total, guests), expected);
        OrderData order;
        order.id = 12;
        order.totalPrice = total;
        QList<JsonMap> list(guests);
        const QList<BillSplitData> splits = buildOfflineSplits(list, order, u"equal"_s);
        QCOMPARE(amountsOf(splits), expected);
        QCOMPARE(splits[0].label, u"Guest 1"_s);
        // Splits made on the device get negative ids that count downwards, so they differ from
        // each other and from the positive ids of the backend.
        QVERIFY(splits[0].id < 0 && splits[1].id < splits[0].id);
    }

    void byItemsAndCustomSplits()
    {
        OrderData order;
        order.id = 12;
        order.totalPrice = 105; // 100 of lines, 5 of tax
        order.items = {orderLine(1, 5, 2, 60), orderLine(2, 6, 1, 40)};
        // Takes pairs of line id and quantity. The id is a JSON value so that the test can pass it
        // as a number, as text or as a double.
        auto guest = [](QList<std::pair<JsonValue, double>> shares) {
            JsonList items;
            for (const auto &[id, quantity] : shares)
                items.append(JsonMap{{u"order_item_id"_s, id}, {u"quantity"_s, quantity}});
            return JsonMap{{u"items"_s, items}};
        };
        const QList<BillSplitData> splits =
            buildOfflineSplits({guest({{1, 1.0}, {99, 1.0}}), guest({{u"1"_s, 0.5}, {2.0, 1.0}}), guest({{1, 0.5}})}, order, u"by_items"_s);
        QCOMPARE(amountsOf(splits), (QList<double>{31.5, 57.75, 15.75}));
        QCOMPARE(splits[0].items.size(), 1); // line 99 is not in the order
        QCOMPARE(splits[1].items[0].amount, 15.75);
        QCOMPARE(paise(splits[0].amount + splits[1].amount + splits[2].amount), 10500);

        // Custom amounts may come as text and are rounded to the paisa, 12.345 to 12.35. A guest
        // with no amount gets 0, and one with no label is named by position.
        const QList<BillSplitData> custom = buildOfflineSplits(
            {JsonMap{{u"label"_s, u"Ann"_s}, {u"amount"_s, u"12.345"_s}}, JsonMap{}}, order, u"custom"_s);
        QCOMPARE(amountsOf(custom), (QList<double>{12.35, 0}));
        QCOMPARE(custom[0].label, u"Ann"_s);
        QCOMPARE(custom[1].label, u"Guest 2"_s);
    }

    void offlineSplitPaymentCompletesOnlyWhenCovered()
    {
        OrderData order;
        order.id = 12;
        order.status = u"Served"_s;
        order.totalPrice = 100;
        // Two custom splits of 30 on a bill of 100: custom amounts need not add up to the total,
        // which is what the first half of the test relies on.
        order.billSplits = buildOfflineSplits({JsonMap{{u"amount"_s, 30}}, JsonMap{{u"amount"_s, 30}}}, order, u"custom"_s);
        OfflineSplitPayment first = applyOfflineSplitPayment(50.0, order, u"Cash"_s, order.billSplits[0].id, std::nullopt);
        // 50 is handed over for a share of 30, so 20 is change and only 30 is added to what has
        // been paid.
        QCOMPARE(first.change, 20.0);
        QCOMPARE(first.order.paidAmount, 30.0);
        // Works on the order returned by the first payment, since the function gives back a
        // changed copy. With nothing tendered, the split's own amount is taken as paid.
        const OfflineSplitPayment second = applyOfflineSplitPayment(std::nullopt, first.order, u"Card"_s, order.billSplits[1].id, u"R9"_s);
        // every split paid, but 60 of 100 collected: the order is not settled
        QCOMPARE(second.order.paidAmount, 60.0);
        QCOMPARE(second.order.status, u"Served"_s);
        QVERIFY(!second.order.paymentStatus);

        // Now three equal shares, 33.34 and twice 33.33, which cover the 100 in full.
        order.billSplits = buildOfflineSplits({JsonMap{}, JsonMap{}, JsonMap{}}, order, u"equal"_s);
        OrderData running = order;
        // Each payment starts from the result of the one before; starting from order each time
        // would lose the earlier ones. The order becomes Paid only once the sum reaches the total.
        for (const BillSplitData &split : order.billSplits)
            running = applyOfflineSplitPayment(std::nullopt, running, u"UPI"_s, split.id, std::nullopt).order;
        QCOMPARE(running.paymentStatus, std::optional<QString>(u"Paid"_s));
        QCOMPARE(running.status, u"Completed"_s);
        QCOMPARE(running.paidAmount, 100.0);
    }

    // The whole path with nothing queued: the backend makes the splits, each is paid under the id
    // it gave, and the last one settles the order.
    void splitsOnlineMatchTheBackend()
    {
        startApp();
        const OrderData order = placeServerOrder({newLine(item(u"Paneer Tikka"_s), 1), newLine(item(u"Masala Chai"_s), 1)});
        const OrderWriteResult split = TestSupport::await(service()->createSplits({JsonMap{}, JsonMap{}, JsonMap{}}, order.id, u"equal"_s));
        QVERIFY2(split.success, qPrintable(split.message));
        QCOMPARE(split.splits.size(), 3);
        double sum = 0;
        for (const BillSplitData &s : split.splits)
            sum += s.amount;
        QCOMPARE(paise(sum), paise(order.totalPrice));
        for (const BillSplitData &s : split.splits) {
            const OrderWriteResult paid = TestSupport::await(service()->paySplit(order.id, s.id, u"Card"_s));
            QVERIFY(paid.success);
            QVERIFY(paid.split && paid.split->paid);
        }
        QCOMPARE(backendOrder(order.id).paymentStatus, std::optional<QString>(u"Paid"_s));
    }

    void splitsQueuedBehindEarlierChanges_data()
    {
        // The waiting status change alone is enough to queue what follows, so both rows expect the
        // same result with and without a network.
        QTest::addColumn<bool>("offline");
        QTest::newRow("online, overlay present") << false;
        QTest::newRow("offline") << true;
    }

    void splitsQueuedBehindEarlierChanges()
    {
        QFETCH(bool, offline);
        startApp();
        const OrderData order = placeServerOrder({newLine(item(u"Paneer Tikka"_s), 1), newLine(item(u"Masala Chai"_s), 1)});
        goOffline();
        QVERIFY(TestSupport::await(service()->updateOrderStatus(order.id, u"Served"_s)));
        if (!offline)
            goOnline();
        m_backend->server().clearRequests();

        const OrderWriteResult created = TestSupport::await(service()->createSplits({JsonMap{}, JsonMap{}}, order.id, u"equal"_s));
        QVERIFY(created.success && created.savedOffline);
        // The temporary id is what the till uses to pay the split before the backend has made it.
        const qint64 tempId = created.splits[0].id;
        QVERIFY(tempId < 0);
        const OrderWriteResult paid = TestSupport::await(service()->paySplit(order.id, tempId, u"Cash"_s, 500.0));
        QVERIFY(paid.success && paid.savedOffline);
        QCOMPARE(paid.change, 500.0 - created.splits[0].amount);
        // No split of this order has the id -1. The call is refused with a text, and the count of
        // three rows below shows that nothing was queued for it.
        const OrderWriteResult unknown = TestSupport::await(service()->paySplit(order.id, -1, u"Cash"_s));
        QCOMPARE(unknown.message, u"Split details are unavailable offline."_s);
        QCOMPARE(requestsTo("POST", u"/api/orders"_s), 0);

        const QList<OfflineQueuedMutation> rows = queued();
        // The order of the rows matters for the replay: the status, then the splits, then the
        // payment of one of them.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[1].requestPath, u"/orders/%1/splits"_s.arg(order.id));
        // The request that makes the splits lists their temporary ids in order, so that they can
        // be matched with the ids the backend returns. The payment's path still holds the
        // temporary one.
        QCOMPARE(orderWritesText(rows[1].payload->value(OfflineMarkers::tempIds)), u"[%1,%2]"_s.arg(tempId).arg(created.splits[1].id));
        QCOMPARE(rows[2].requestPath, u"/orders/%1/splits/%2/pay"_s.arg(order.id).arg(tempId));
        const OrderData overlay = *OrderServiceTestAccess::getLocalOrderById(*service(), order.id);
        // The overlay already shows one of the two splits as paid, and the order as a whole is not
        // yet settled.
        QCOMPARE(overlay.billSplits.size(), 2);
        QVERIFY(overlay.billSplits[0].paid);
        QCOMPARE(overlay.paidAmount, created.splits[0].amount);
        QVERIFY(!overlay.paymentStatus || *overlay.paymentStatus != u"Paid"_s);
    }

    // The order is still waiting to be created, so both calls are refused with a text for the
    // user, although the terminal is back online.
    void splitsOfLocalOrdersAreRefused()
    {
        startApp();
        const OrderData local = placeLocalOrder({newLine(item(u"Masala Chai"_s), 1)}, u"T4"_s);
        QCOMPARE(TestSupport::await(service()->createSplits({JsonMap{}}, local.id, u"equal"_s)).message,
                 u"Split billing for unsynced offline orders is not supported yet."_s);
        QCOMPARE(TestSupport::await(service()->paySplit(local.id, 1, u"Cash"_s)).message,
                 u"Split payment for unsynced offline orders is not supported yet."_s);
    }

    // ------------------------------------------------------------ transfer

    void transfer_data()
    {
        QTest::addColumn<QString>("kind"); // server, queued, local
        QTest::addColumn<bool>("ontoOccupied");
        // Three kinds of order: moved online, moved while offline, and placed offline with its
        // create still waiting. Each goes to a free table and to one that already has an order.
        for (const QString &kind : {u"server"_s, u"queued"_s, u"local"_s}) {
            QTest::addRow("%s to a free table", qPrintable(kind)) << kind << false;
            QTest::addRow("%s onto an occupied table", qPrintable(kind)) << kind << true;
        }
    }

    void transfer()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ontoOccupied);
        startApp();
        const QList<CartItem> items{newLine(item(u"Paneer Tikka"_s), 1)};
        double hostTotal = 0;
        // The order already at T6 is placed first, while online, and its total is kept: after the
        // move the table has to show both.
        if (ontoOccupied)
            hostTotal = placeServerOrder({newLine(item(u"Masala Chai"_s), 2)}, u"T6"_s).totalPrice;
        const OrderData order = kind == u"local" ? placeLocalOrder(items, u"T5"_s) : placeServerOrder(items, u"T5"_s);
        // The backend knows nothing of an order placed offline, so for the local kind this
        // snapshot shows T5 as free and has to be patched next.
        cacheFloor();
        if (kind == u"local") // the floor as the offline placement left it
            cache()->mutateCachedMapList(
                [total = order.totalPrice](QList<JsonMap> rows) {
                    // The table is found by its number, since no id is passed, and takes the
                    // order's total as its active total.
                    return markTableOccupied(rows, std::nullopt, u"T5"_s, total);
                },
                u"tables"_s);
        if (kind == u"queued")
            goOffline();
        m_backend->server().clearRequests();

        const OrderWriteResult moved = TestSupport::await(service()->transferOrder(order.id, table(u"T6"_s).id, u"T6"_s));
        QVERIFY2(moved.success, qPrintable(moved.message));
        // The local kind counts as saved offline even though the terminal is online, because its
        // create has not been sent yet.
        QCOMPARE(moved.savedOffline, kind != u"server");
        QCOMPARE(cachedTable(u"T5"_s).value(u"status"_s).toString(), u"Available"_s);
        QCOMPARE(cachedTable(u"T6"_s).value(u"status"_s).toString(), u"Occupied"_s);
        // The moved total is added to what the table had, not put in its place. For a free table
        // hostTotal is 0 and only the moved order counts.
        QCOMPARE(paise(AppParser::toDouble(cachedTable(u"T6"_s).value(u"active_order_total"_s))), paise(order.totalPrice + hostTotal));

        if (kind == u"server") {
            QCOMPARE(moved.message, u"Order transferred"_s);
            return;
        }
        QCOMPARE(moved.message, u"Order transfer saved offline."_s);
        QCOMPARE(OrderData::fromJson(Json::asStringKeyedMap(*moved.order)).tableNumber, std::optional<QString>(u"T6"_s));
        QCOMPARE(requestsTo("POST", u"/api/orders"_s), 0);
        // A never-sent create keeps its table: the backend prices an order at
        // its table's zone when it is placed and keeps the prices when it
        // moves, so the move is queued behind the create, as it is behind a
        // server order's earlier changes.
        QString uuid = u"offline-order-update-%1"_s.arg(order.id);
        if (kind == u"local") {
            uuid = *order.localUuid;
            const JsonMap payload = store()->getQueuedOrderByUuid(*order.localUuid)->payload;
            QCOMPARE(payload.value(u"table_id"_s).toInteger(), table(u"T5"_s).id);
            QCOMPARE(payload.value(u"table_number"_s).toString(), u"T5"_s);
        }
        QCOMPARE(queued().size(), 1);
        QCOMPARE(orderWritesText(*queued()[0].payload),
                 u"{\"target_table_id\":%1,\"_offline_local_order_uuid\":\"%2\"}"_s.arg(table(u"T6"_s).id).arg(uuid));
        // The overlay shows the new table at once, although the waiting create still names T5.
        QCOMPARE(OrderServiceTestAccess::getLocalOrderById(*service(), order.id)->tableNumber, std::optional<QString>(u"T6"_s));
    }

    // Being online again does not let the move go ahead of the status change that waits; it is
    // queued as the second row.
    void transferQueuedBehindAnEarlierChangeWhileOnline()
    {
        startApp();
        const OrderData order = placeServerOrder({newLine(item(u"Masala Chai"_s), 1)}, u"T7"_s);
        goOffline();
        QVERIFY(TestSupport::await(service()->updateOrderStatus(order.id, u"Preparing"_s)));
        goOnline();
        m_backend->server().clearRequests();
        QVERIFY(TestSupport::await(service()->transferOrder(order.id, table(u"T8"_s).id, u"T8"_s)).savedOffline);
        QCOMPARE(requestsTo("POST", u"/api/orders"_s), 0);
        QCOMPARE(queued().size(), 2);
        QCOMPARE(queued()[1].requestPath, u"/orders/%1/transfer"_s.arg(order.id));
    }

    // A write queued after a move starts from the order as moved, not from
    // the order list read before it: the next round would carry the old
    // table and move the order back.
    void aWriteQueuedAfterAMoveKeepsTheNewTable()
    {
        startApp();
        const OrderData order = placeServerOrder({newLine(item(u"Masala Chai"_s), 1)}, u"T5"_s);
        // Reads the list while the order is still at T5, which leaves the service with a copy that
        // the move is about to make out of date.
        TestSupport::await(service()->fetchOrders(OrderListQuery{}));
        QVERIFY(TestSupport::await(service()->transferOrder(order.id, table(u"T6"_s).id, u"T6"_s)).success);
        goOffline();
        QVERIFY(TestSupport::await(service()->updateOrderStatus(order.id, u"Preparing"_s)));
        // Checked in the overlay and again in the detail as the screen gets it, so that neither
        // falls back to T5.
        QCOMPARE(OrderServiceTestAccess::getLocalOrderById(*service(), order.id)->tableNumber, std::optional<QString>(u"T6"_s));
        QCOMPARE(TestSupport::await(service()->fetchOrderDetail(order.id))->tableNumber, std::optional<QString>(u"T6"_s));
    }

    void refusalsAndFailuresGiveTheUsersText()
    {
        startApp();
        const OrderData order = placeServerOrder({newLine(item(u"Masala Chai"_s), 1)});
        // a transfer onto a table that does not exist is refused by the backend
        const OrderWriteResult refused = TestSupport::await(service()->transferOrder(order.id, 999999, u"X"_s));
        QVERIFY(!refused.success);
        QCOMPARE(refused.message, u"The selected table is invalid."_s);
        QVERIFY(queued().isEmpty());
        // an unknown order whose request fails for want of a network is not queued
        m_backend->server().stop();
        const OrderWriteResult failed = TestSupport::await(service()->completePayment({.orderId = 777777, .paymentMethod = u"Cash"_s}));
        QVERIFY(!failed.success);
        QVERIFY(!failed.message.isEmpty());
        QVERIFY(queued().isEmpty());
    }
};

// The test class is declared in this .cpp with Q_OBJECT, so its moc file has to be included below
// for the class to link and its slots to be found.
BRIVANTA_TEST_GUILESS_MAIN(TestOrderWrites)
#include "tst_order_writes.moc"
