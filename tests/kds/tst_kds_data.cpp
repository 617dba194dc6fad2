// The kitchen display's data against the stand-in: the read-through of the
// active orders with its stored copy, silent refreshes, and status changes
// that the backend refuses.

#include <QTest>

#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/kds/providers/kds_providers.h"
#include "kds/kitchen_orders.h"
#include "support/request_probe.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
namespace demo = brivanta::server::demo;

namespace {

// Keeps the order of the list, so comparing the result with expected ids checks the sequence as
// well as which orders are present.
QList<qint64> idsOf(const QList<JsonMap> &orders)
{
    QList<qint64> ids;
    for (const JsonMap &order : orders)
        ids.append(order.value(u"id"_s).toInteger());
    return ids;
}

// Anchored at both ends, so a fault on this pattern hits the read of the active orders and leaves
// placing an order or changing its status working.
const QString ActiveOrdersPath = u"^/api/kds/active-orders$"_s;

} // namespace

// Each test opens a terminal with start() on the backend that init() made for it. Three views of
// the data are then compared: what the service returns, what stored() finds in the cache, and what
// a watcher of the provider is shown.
class TestKdsData : public QObject
{
    Q_OBJECT

private:
    // Declared before the terminal, which is built on a reference to this backend and therefore
    // has to be destroyed first.
    std::unique_ptr<TestBackend> m_backend;
    std::shared_ptr<ManualConnectivityMonitor> m_monitor;
    std::unique_ptr<OrderTerminal> m_terminal;

    ProviderContainer &c() { return m_terminal->c(); }
    // Looks the service up in the current terminal's container, so after a second start() it
    // belongs to the new terminal.
    std::shared_ptr<KDSService> kds() { return c().read(kdsServiceProvider); }
    QList<CartItem> chai(int quantity = 1) { return {cartLine(m_terminal->item(u"Masala Chai"_s), quantity, 60)}; }
    // Reads the cache directly instead of asking the service, which separates what was written to
    // storage from what a read returned.
    QList<qint64> stored() { return idsOf(m_terminal->cache()->getCachedMapList(KDSService::ActiveOrdersKey)); }

    // The assignment builds the new terminal before it destroys the old one. A test that changes
    // user midway resets m_terminal first, so that two terminals don't overlap.
    void start(const QString &email)
    {
        m_terminal = std::make_unique<OrderTerminal>(*m_backend, m_monitor, OrderTerminal::Options{{}, email, {}});
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    // Qt Test runs this before each data row too, so orders and faults from one row don't reach
    // the next.
    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_monitor = std::make_shared<ManualConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi});
    }

    void cleanup()
    {
        m_terminal.reset();
        m_backend.reset();
    }

    // A reply that is not a success is a failed read: the stored copy answers
    // and stays; without one the read fails. It never becomes an empty list.
    void failedRepliesKeepTheStoredCopy_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("storedFirst");

        const QByteArray refused = "{\"success\":false,\"message\":\"Kitchen closed\"}";
        // Here success is true but data is a map where a list is expected, so neither the HTTP
        // status nor the success flag is enough to accept the reply.
        const QByteArray mapData = "{\"success\":true,\"data\":{\"id\":1,\"status\":\"Pending\"}}";
        QTest::newRow("success false, copy stored") << refused << 200 << true;
        QTest::newRow("success false, nothing stored") << refused << 200 << false;
        QTest::newRow("data a map, copy stored") << mapData << 200 << true;
        QTest::newRow("data a map, nothing stored") << mapData << 200 << false;
        QTest::newRow("server error, copy stored") << QByteArray("{\"message\":\"boom\"}") << 500 << true;
    }

    void failedRepliesKeepTheStoredCopy()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, storedFirst);

        start(demo::ManagerEmail);
        const qint64 id = KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai()));
        // A successful read writes the stored copy. Made before the second order is placed, it
        // leaves a copy that holds the first id alone.
        if (storedFirst)
            QCOMPARE(idsOf(TestSupport::await(kds()->getActiveOrders())), QList<qint64>{id});
        // This order exists on the backend but not in the stored copy. A result of one id
        // therefore proves that the copy answered, since a fresh read would have two.
        KitchenOrders::place(*m_terminal, chai(2));
        m_backend->server().addFault(RequestProbe::forcedReply(ActiveOrdersPath, status, body));

        if (storedFirst) {
            QCOMPARE(idsOf(TestSupport::await(kds()->getActiveOrders())), QList<qint64>{id});
            QCOMPARE(stored(), QList<qint64>{id});
        } else {
            // With nothing stored the failure has to reach the caller, and the check that follows
            // makes sure the bad reply was not saved as an empty copy either.
            QVERIFY_THROWS_EXCEPTION(std::exception, TestSupport::await(kds()->getActiveOrders()));
            QVERIFY(stored().isEmpty());
        }
    }

    void entriesThatAreNotMapsAreDropped()
    {
        start(demo::ManagerEmail);
        // Of the four entries, the number 7 and the string "x" are dropped; the maps with ids 5
        // and 6 stay in their order.
        m_backend->server().addFault(RequestProbe::forcedReply(
            ActiveOrdersPath, 200, "{\"success\":true,\"data\":[{\"id\":5,\"status\":\"Pending\"},7,\"x\",{\"id\":6,\"status\":\"Preparing\"}]}"));
        QCOMPARE(idsOf(TestSupport::await(kds()->getActiveOrders())), (QList<qint64>{5, 6}));
    }

    // The display follows a silent refresh without a loading state; when the
    // backend cannot be reached the stored copy is shown.
    void silentRefreshReplacesTheListWithoutLoading()
    {
        start(demo::ManagerEmail);
        const qint64 first = KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai()));
        QObject screen;
        QList<qint64> shown;
        int loadingStates = 0;
        c().watch(activeKDSOrdersProvider, &screen, [&](const AsyncValue<QList<JsonMap>> &value) {
            if (value.showsLoading())
                ++loadingStates;
            // A state without data counts as an empty list here, so a refresh that cleared the
            // display would show up as a missing id.
            shown = idsOf(value.data.value_or(QList<JsonMap>{}));
        });
        QTRY_COMPARE(shown, QList<qint64>{first});
        // The first load accounts for this one loading state. The same count at the end of the
        // test shows that neither silent refresh added another.
        QCOMPARE(loadingStates, 1);

        const qint64 second = KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai(2)));
        server::FaultRule unreachable;
        unreachable.path = QRegularExpression(ActiveOrdersPath);
        // The connection is dropped without a reply, unlike the forced replies above, which do
        // answer but with something unusable.
        unreachable.dropConnection = true;
        m_backend->server().addFault(unreachable);
        TestSupport::await(kds()->refreshSilently());
        QCOMPARE(shown, QList<qint64>{first});

        m_backend->server().clearFaults();
        TestSupport::await(kds()->refreshSilently());
        // Compared without waiting: the watcher must have the new list by the time the awaited
        // refresh is done.
        QCOMPARE(shown, (QList<qint64>{first, second}));
        QCOMPARE(loadingStates, 1);
    }

    // A change the backend refuses is reported with its reason and never
    // queued; an allowed one is applied and rewrites the stored copy.
    void statusChangesTheBackendRefusesAreNotQueued_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QList<qint64>>("storedAfter"); // 1 stands for the order

        QTest::newRow("waiter cancels") << demo::WaiterEmail << u"Cancelled"_s << false << u"Waiters are not allowed to cancel orders"_s
                                        << QList<qint64>{1};
        // A cancelled order is no longer active, so the expected copy is empty; an order that is
        // being prepared stays in it.
        QTest::newRow("manager cancels") << demo::ManagerEmail << u"Cancelled"_s << true << QString() << QList<qint64>{};
        QTest::newRow("kitchen starts cooking") << demo::KitchenEmail << u"Preparing"_s << true << QString() << QList<qint64>{1};
        QTest::newRow("unknown status") << demo::ManagerEmail << u"Eaten"_s << false << u"The selected status is invalid."_s
                                        << QList<qint64>{1};
    }

    void statusChangesTheBackendRefusesAreNotQueued()
    {
        QFETCH(QString, email);
        QFETCH(QString, status);
        QFETCH(bool, applied);
        QFETCH(QString, refusal);
        QFETCH(QList<qint64>, storedAfter);

        start(demo::ManagerEmail);
        const qint64 id = KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai()));
        // The manager places the order, then the user under test takes over on the same backend.
        // The old terminal is closed before the new one is built.
        m_terminal.reset();
        start(email);
        // Makes sure the stored copy holds the order before the change, so the checks below show
        // what the change did to it.
        QCOMPARE(idsOf(TestSupport::await(kds()->getActiveOrders())), QList<qint64>{id});

        const OrderStatusChange change = TestSupport::await(kds()->changeOrderStatus(id, status));
        QCOMPARE(change.applied, applied);
        QCOMPARE(change.refusal.value_or(QString()), refusal);
        QCOMPARE(TestSupport::await(c().future(offlinePendingMutationCountProvider)), 0);
        // Sizes are compared because the 1 in the table is a placeholder and not the real id. The
        // status check below is skipped for an empty list, where first() would have no element.
        QCOMPARE(stored().size(), storedAfter.size());
        if (!storedAfter.isEmpty())
            QCOMPARE(m_terminal->cache()->getCachedMapList(KDSService::ActiveOrdersKey).first().value(u"status"_s).toString(),
                     applied ? status : u"Pending"_s);
    }
};

// Nothing in these tests creates a widget, so the main without a GUI is enough.
BRIVANTA_TEST_GUILESS_MAIN(TestKdsData)
#include "tst_kds_data.moc"
