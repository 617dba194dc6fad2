#include <memory>

#include <QObject>
#include <QTest>

#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/order_service.h"
#include "sync/sync_test_support.h"
#include "support/order_service_test_access.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;

using namespace brivanta;
using brivanta::server::FaultRule;
using SyncTest::map;
namespace demo = brivanta::server::demo;

// Changes made to a queued row while a run is sending that very row: the
// backend holds the request (a delayed reply) while the test changes the row,
// as the order screens do when a payment or an edit is entered meanwhile.
class TestSyncRace : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<SyncTest::Terminal> m_terminal;
    SyncTest::Terminal &t() { return *m_terminal; }

    //! Starts a run whose first request to the path is held by the backend,
    //! calls change() while it is held, and waits for the run to end.
    template<class Change>
    void runWhileHeld(const QString &method, const QString &pathPattern, Change change)
    {
        FaultRule hold;
        hold.method = method;
        hold.path = QRegularExpression(pathPattern);
        hold.times = 1;
        hold.delay = std::chrono::milliseconds(400);
        m_backend->server().addFault(hold);
        bool arrived = false;
        QMetaObject::Connection seen = connect(&m_backend->server(), &brivanta::server::BackendServer::requestHandled, this,
                                               [&](const QString &m, const QString &p, int) {
                                                   if (m == method && QRegularExpression(pathPattern).match(p).hasMatch())
                                                       arrived = true;
                                               });
        t().settle();
        const auto received = [&] {
            int n = 0;
            for (const auto &r : m_backend->server().requests())
                n += r.method == method.toUtf8() && QRegularExpression(pathPattern).match(r.path).hasMatch() ? 1 : 0;
            return n;
        };
        const int before = received();
        QCoro::Task<> run = t().sync()->syncPendingOrders();
        // The request is out and held: the row is "syncing" now.
        QTRY_COMPARE(received(), before + 1);
        QVERIFY(!arrived);
        change();
        TestSupport::await(std::move(run));
        disconnect(seen);
        QVERIFY(arrived);
    }

    std::optional<brivanta::server::OrderRecord> serverOrder(const QString &uuid)
    {
        return m_backend->server().orders().findByClientUuid(*t().user().tenantId, uuid);
    }

    void setMeta(const QString &uuid, const QString &key, const JsonValue &value)
    {
        const auto row = t().store()->getQueuedOrderByUuid(uuid);
        QVERIFY(row);
        JsonMap payload = row->payload;
        JsonMap meta = payload.value(OrderService::OfflineMetaKey).toMap();
        meta.insert(key, value);
        payload.insert(OrderService::OfflineMetaKey, meta);
        t().store()->updateQueuedPayload(OfflineQueueKind::Orders, uuid, payload);
    }

private Q_SLOTS:
    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        // The replays move orders on: a terminal with the kitchen's permission.
        m_terminal = std::make_unique<SyncTest::Terminal>(*m_backend, demo::ManagerEmail, std::chrono::milliseconds(3000));
    }
    void cleanup()
    {
        m_terminal.reset();
        m_backend.reset();
    }

    void changeDuringAFollowUp_data()
    {
        QTest::addColumn<QString>("heldMethod");
        QTest::addColumn<QString>("heldPath");
        QTest::addColumn<QString>("initialStatus");
        QTest::addColumn<bool>("initiallyPaid");
        QTest::addColumn<QString>("changedKey");
        QTest::addColumn<QString>("changedValue");
        QTest::addColumn<QString>("serverStatus");
        //! The change reaches a backend that refuses it: the row stays, refused.
        QTest::addColumn<bool>("refused");
        // A payment taken while the create is out (paying completes the order).
        QTest::newRow("payment during the create") << u"POST"_s << u"^/api/orders$"_s << u"Pending"_s << false << u"payment_method"_s
                                                   << u"UPI"_s << u"Completed"_s << false;
        // The kitchen moves the order on while the payment is out: the paid
        // order is finished, and the backend refuses the status, as online.
        QTest::newRow("status during the payment") << u"POST"_s << u"/complete-payment$"_s << u"Preparing"_s << true << u"status"_s
                                                   << u"Served"_s << u"Completed"_s << true;
        // A second status while the first is out.
        QTest::newRow("status during the status") << u"PATCH"_s << u"/status$"_s << u"Preparing"_s << false << u"status"_s
                                                  << u"Served"_s << u"Served"_s << false;
    }
    void changeDuringAFollowUp()
    {
        QFETCH(QString, heldMethod);
        QFETCH(QString, heldPath);
        QFETCH(QString, initialStatus);
        QFETCH(bool, initiallyPaid);
        QFETCH(QString, changedKey);
        QFETCH(QString, changedValue);
        QFETCH(QString, serverStatus);
        QFETCH(bool, refused);
        JsonMap meta = map({{u"status"_s, initialStatus}});
        if (initiallyPaid)
            meta.insert(u"payment_method"_s, u"Cash"_s);
        const QString uuid = t().queueOrder({{t().menu().value(u"Latte"_s), 2}}, meta);

        runWhileHeld(heldMethod, heldPath, [&] { setMeta(uuid, changedKey, changedValue); });
        // The change is sent in the same run, or the row waits for the next
        // one; either way what was done is not sent again.
        if (const auto kept = t().store()->getQueuedOrderByUuid(uuid))
            QCOMPARE(kept->status, refused ? u"blocked"_s : u"pending"_s);
        t().runSync();
        if (refused)
            QCOMPARE(t().store()->getQueuedOrderByUuid(uuid)->status, u"blocked"_s);
        else
            QVERIFY(!t().store()->getQueuedOrderByUuid(uuid));

        const auto order = serverOrder(uuid);
        QVERIFY(order);
        QCOMPARE(order->status, serverStatus);
        const bool paid = initiallyPaid || changedKey == u"payment_method"_s;
        QCOMPARE(order->paymentStatus.value_or(QString()), paid ? u"Paid"_s : u"Unpaid"_s);
        if (paid)
            QCOMPARE(order->paidAmount, order->totalPrice);
        int creates = 0;
        for (const auto &r : m_backend->server().requests())
            creates += (r.method == "POST" && r.path == u"/api/orders"_s) ? 1 : 0;
        QCOMPARE(creates, 1);
    }

    void editDuringItsOwnSend()
    {
        // An order on the backend, then an offline edit of it that is changed
        // again while the first version is out.
        const QString uuid = t().queueOrder({{t().menu().value(u"Latte"_s), 1}});
        t().runSync();
        const qint64 orderId = serverOrder(uuid)->id;
        const qint64 chai = t().menu().value(u"Masala Chai"_s);
        const qint64 soda = t().menu().value(u"Fresh Lime Soda"_s) ? t().menu().value(u"Fresh Lime Soda"_s) : chai;
        auto newItems = [](qint64 id, int quantity) {
            return map({{u"new_items"_s, JsonList{map({{u"id"_s, id}, {u"quantity"_s, quantity}})}}});
        };
        const QString edit = t().queueWrite(u"PUT"_s, u"/orders/%1"_s.arg(orderId), newItems(chai, 1));

        runWhileHeld(u"PUT"_s, u"^/api/orders/\\d+$"_s, [&] { t().store()->updateQueuedPayload(OfflineQueueKind::Mutations, edit, newItems(soda, 3)); });
        QCOMPARE(t().store()->getQueuedMutationByUuid(edit)->status, u"pending"_s);
        t().runSync();
        QVERIFY(!t().store()->getQueuedMutationByUuid(edit));

        const auto order = m_backend->server().orders().find(*t().user().tenantId, t().branchId(), orderId);
        int chaiQty = 0, sodaQty = 0;
        for (const auto &item : order->items) {
            if (item.menuItemId == chai)
                chaiQty += item.quantity;
            if (item.menuItemId == soda)
                sodaQty += item.quantity;
        }
        // Both versions reached the backend: the first as sent, the second after it.
        if (soda == chai) {
            QCOMPARE(chaiQty, 4);
        } else {
            QCOMPARE(chaiQty, 1);
            QCOMPARE(sodaQty, 3);
        }
    }

    void editWhileItsEarlierUpdateIsSentAddsNothingTwice()
    {
        // An order on the backend with one line.
        const QString uuid = t().queueOrder({{t().menu().value(u"Latte"_s), 1}});
        t().runSync();
        const qint64 orderId = serverOrder(uuid)->id;
        ProviderContainer &c = t().c();
        auto orders = c.read(orderServiceProvider);
        const QList<MenuItem> menu = TestSupport::await(c.future(allMenuItemsProvider));
        auto pick = [&menu](const QString &name) {
            for (const MenuItem &item : menu) {
                if (item.name == name)
                    return item;
            }
            return MenuItem{};
        };
        const std::optional<OrderData> placed = TestSupport::await(orders->fetchOrderDetail(orderId));
        QVERIFY(placed);
        auto cart = c.notifier(cartProvider);

        // A first edit while the backend cannot be reached is queued.
        m_backend->server().stop();
        c.set(editingOrderProvider, placed);
        cart->loadOrderIntoCart(*placed);
        cart->addToCart(pick(u"Masala Chai"_s));
        QVERIFY(TestSupport::await(orders->updateOrder(placed, c.read(cartProvider), orderId, std::nullopt)));
        t().settle();
        QVERIFY(m_backend->server().start());

        // A second edit, made while the first is on its way, adds one more line.
        runWhileHeld(u"PUT"_s, u"^/api/orders/\\d+$"_s, [&] {
            // The first edit is being sent now.
            QTRY_VERIFY(!t().store()->getSyncingMutations(t().user().id).isEmpty());
            const std::optional<OrderData> overlay = OrderServiceTestAccess::getKnownOrderById(*orders, orderId);
            QVERIFY(overlay && overlay->isOffline);
            c.set(editingOrderProvider, overlay);
            cart->loadOrderIntoCart(*overlay);
            cart->addToCart(pick(u"Paneer Tikka"_s));
            QVERIFY(TestSupport::await(orders->updateOrder(overlay, c.read(cartProvider), orderId, std::nullopt)));
        });
        t().runSync();

        const auto order = m_backend->server().orders().find(*t().user().tenantId, t().branchId(), orderId);
        QVERIFY(order);
        QHash<qint64, int> quantities;
        QHash<qint64, int> rounds;
        for (const auto &item : order->items) {
            quantities[item.menuItemId] += item.quantity;
            rounds[item.menuItemId] = item.round;
        }
        QCOMPARE(order->items.size(), 3);
        QCOMPARE(quantities.value(pick(u"Latte"_s).id), 1);
        QCOMPARE(quantities.value(pick(u"Masala Chai"_s).id), 1);
        QCOMPARE(quantities.value(pick(u"Paneer Tikka"_s).id), 1);
        // The first edit's line stays the line of its own round: it was not
        // removed and sent again with the second edit.
        QCOMPARE(rounds.value(pick(u"Masala Chai"_s).id), 2);
        QCOMPARE(rounds.value(pick(u"Paneer Tikka"_s).id), 3);
        QCOMPARE(t().store()->countQueued(OfflineQueueKind::Mutations, t().user().id), 0);
    }

    void temporaryLineIdsWaitForTheirUpdate()
    {
        const QString uuid = t().queueOrder({{t().menu().value(u"Latte"_s), 1}});
        t().runSync();
        const qint64 orderId = serverOrder(uuid)->id;
        m_backend->server().clearRequests();
        const JsonList lines{map({{u"order_item_id"_s, -5}, {u"quantity"_s, 1}})};
        const QString edit = t().queueWrite(u"PUT"_s, u"/orders/%1"_s.arg(orderId), map({{u"existing_items"_s, lines}}));
        t().runSync();
        const auto row = t().store()->getQueuedMutationByUuid(edit);
        QVERIFY(row);
        QCOMPARE(row->status, u"failed"_s);
        QCOMPARE(row->lastError, std::optional<QString>(OfflineSyncMessages::waitingForEarlierChange));
        for (const auto &request : m_backend->server().requests())
            QVERIFY(request.method != "PUT");
    }

    void rowDeletedDuringItsSendIsNotResurrected()
    {
        // Deleting a queued write while it is out (an offline create cancelled
        // again) leaves it deleted; the run does not fail.
        const QString write = t().queueWrite(u"PUT"_s, u"/orders/1"_s, map({{u"table_id"_s, 1}}));
        runWhileHeld(u"PUT"_s, u"^/api/orders/1$"_s, [&] { t().store()->deleteQueued(OfflineQueueKind::Mutations, write); });
        QVERIFY(!t().store()->getQueuedMutationByUuid(write));
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestSyncRace)
#include "tst_sync_race.moc"
