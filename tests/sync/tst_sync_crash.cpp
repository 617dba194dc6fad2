#include <memory>
#include <random>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/row_deletion.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/managed_categories_service.h"
#include "features/manager/providers/managed_tables_service.h"
#include "server/store/database.h"
#include "sync/sync_test_support.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;

using namespace brivanta;
using SyncTest::map;
namespace demo = brivanta::server::demo;

namespace {

//! A catalogue row made offline, the change made to it afterwards, and what
//! the stand-in holds of it in the end.
struct SentCreateCase
{
    StoredList list;
    QString createPath;
    std::function<void(ProviderContainer &)> make;
    std::function<void(ProviderContainer &, qint64 id)> change;
    QString state; //!< one text per row the stand-in holds of it, joined by ","
};

SentCreateCase sentCreateCase(const QString &change)
{
    const auto makeCategory = [](ProviderContainer &c) {
        TestSupport::await(c.read(managedCategoriesServiceProvider)->createCategory(map({{u"name"_s, u"Grills"_s}, {u"slug"_s, u"grills"_s}})));
    };
    const QString categories = u"SELECT GROUP_CONCAT(name) FROM categories WHERE slug = 'grills'"_s;
    if (change == u"category edit")
        return {CatalogueLists::categories, u"/api/categories"_s, makeCategory,
                [](ProviderContainer &c, qint64 id) {
                    TestSupport::await(c.read(managedCategoriesServiceProvider)->updateCategory(id, map({{u"name"_s, u"BBQ"_s}, {u"slug"_s, u"grills"_s}})));
                },
                categories};
    if (change == u"category delete")
        return {CatalogueLists::categories, u"/api/categories"_s, makeCategory,
                [](ProviderContainer &c, qint64 id) { TestSupport::await(c.read(managedCategoriesServiceProvider)->deleteCategory(id)); }, categories};
    return {CatalogueLists::tables, u"/api/tables"_s,
            [](ProviderContainer &c) {
                TestSupport::await(c.read(managedTablesServiceProvider)->createTable(map({{u"table_number"_s, u"R9"_s}, {u"capacity"_s, 2}})));
            },
            [](ProviderContainer &c, qint64 id) { TestSupport::await(c.read(managedTablesServiceProvider)->updateTable(id, map({{u"capacity"_s, 8}}))); },
            u"SELECT GROUP_CONCAT(table_number || ' ' || capacity) FROM restaurant_tables WHERE table_number = 'R9'"_s};
}

int createsReceived(brivanta::server::BackendServer &server, const QString &path)
{
    int count = 0;
    for (const auto &request : server.requests())
        count += request.method == "POST" && request.path == path ? 1 : 0;
    return count;
}

} // namespace

// Replays a large offline queue while the replaying process is killed again
// and again at random points, then lets one clean run finish: the backend must
// hold every order once, paid once, with every edit applied once.
class TestSyncCrash : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A create whose request reached the backend but whose answer never came
    // back (the replaying terminal killed while it was out, or the answer too
    // late): the backend made the row. A change of that row made afterwards
    // never rewrites the create, which would make the row a second time, nor
    // drops it, which would leave the backend's row behind: it waits behind
    // the create, whose replay is answered with the first result, and reaches
    // the row the create made.
    void createSentWithoutAnAnswerIsNeverRewritten_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("killed");
        QTest::newRow("category edited after a kill") << u"category edit"_s << true;
        QTest::newRow("category deleted after a kill") << u"category delete"_s << true;
        QTest::newRow("table edited after a kill") << u"table edit"_s << true;
        QTest::newRow("category edited after a late answer") << u"category edit"_s << false;
    }

    void createSentWithoutAnAnswerIsNeverRewritten()
    {
        QFETCH(QString, change);
        QFETCH(bool, killed);
        const SentCreateCase tested = sentCreateCase(change);
        TestBackend backend;
        brivanta::server::BackendServer &server = backend.server();
        // The backend answers the create only after the terminal stopped listening.
        brivanta::server::FaultRule late;
        late.method = u"POST"_s;
        late.path = QRegularExpression(u"^"_s + tested.createPath + u"$"_s);
        late.delay = std::chrono::milliseconds(killed ? 1500 : 600);
        late.times = 1;

        TestApp::Reuse keep;
        qint64 temporaryId = 0;
        {
            SyncTest::Terminal terminal(backend, demo::ManagerEmail, std::chrono::milliseconds(300));
            server.stop();
            tested.make(terminal.c());
            temporaryId = terminal.c().read(offlineResourceCacheServiceProvider)->getCachedMapList(tested.list.resourceKey).value(0).value(u"id"_s).toInteger();
            QVERIFY(temporaryId < 0);
            QVERIFY(server.start());
            keep = terminal.app().reuse();
            if (!killed) {
                server.addFault(late);
                terminal.runSync();
                QCOMPARE(terminal.store()->countQueued(OfflineQueueKind::Mutations, terminal.user().id), 1);
            }
            terminal.store()->close();
        }
        if (killed) {
            server.addFault(late);
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(QCoreApplication::applicationDirPath() + u"/sync_crash_child"_s,
                          {keep.dataDir->path(), backend.apiBaseUrl().toString(), demo::ManagerEmail, TestBackend::password});
            QVERIFY(process.waitForStarted(5000));
            QSignalSpy ended(&process, &QProcess::finished);
            QTRY_COMPARE_WITH_TIMEOUT(createsReceived(server, tested.createPath), 1, 20000);
            process.kill(); // SIGKILL while the answer is still out
            QVERIFY(ended.wait(10000));
        }
        // The backend made the row, whatever the terminal heard.
        QTRY_VERIFY_WITH_TIMEOUT(!server.database().scalar(tested.state).toString().isEmpty(), 10000);

        {
            // No sync engine runs here: the change meets the create as the
            // interrupted run left it.
            TestApp app(backend, keep);
            const User user = app.signIn(demo::ManagerEmail);
            tested.change(app.container(), temporaryId);
            auto store = app.container().read(offlineOrderStoreProvider);
            const QList<OfflineQueuedMutation> rows = store->getActiveMutations(user.id);
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows.first().httpMethod, u"POST"_s);
            QCOMPARE(rows.first().payload->value(u"_offline_temp_id"_s).toInteger(), temporaryId);
            QCOMPARE(rows.last().requestPath, tested.createPath.mid(4) + u'/' + QString::number(temporaryId));
            QCOMPARE(createsReceived(server, tested.createPath), 1);
            store->close();
        }
        {
            SyncTest::Terminal terminal(backend, demo::ManagerEmail, std::chrono::milliseconds(3000), keep);
            for (int run = 0; run < 5 && !terminal.store()->getPendingIds(OfflineQueueKind::Mutations, terminal.user().id).isEmpty(); ++run)
                terminal.runSync();
            QCOMPARE(terminal.store()->countQueued(OfflineQueueKind::Mutations, terminal.user().id), 0);
        }
        for (const auto &request : server.requests())
            QVERIFY2(!request.path.contains(u"/-"_s), qPrintable(request.path));
        const QString expected = change == u"category edit" ? u"BBQ"_s : change == u"table edit" ? u"R9 8"_s : QString();
        QCOMPARE(server.database().scalar(tested.state).toString(), expected);
    }

    // Killed while the first try of a create is out, before anything is
    // queued: the backend made the row once, and nothing on the terminal
    // makes it again.
    void killedDuringAFirstTryDoublesNothing()
    {
        TestBackend backend;
        brivanta::server::BackendServer &server = backend.server();
        TestApp::Reuse keep;
        {
            SyncTest::Terminal terminal(backend, demo::ManagerEmail);
            keep = terminal.app().reuse();
            terminal.store()->close();
        }
        brivanta::server::FaultRule held;
        held.method = u"POST"_s;
        held.path = QRegularExpression(u"^/api/categories$"_s);
        held.afterRoute = true;
        held.delay = std::chrono::minutes(1);
        held.times = 1;
        server.addFault(held);
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationDirPath() + u"/sync_crash_child"_s,
                      {keep.dataDir->path(), backend.apiBaseUrl().toString(), demo::ManagerEmail, TestBackend::password, u"Grills"_s});
        QVERIFY(process.waitForStarted(5000));
        QSignalSpy ended(&process, &QProcess::finished);
        const QString grills = u"SELECT COUNT(*) FROM categories WHERE name = 'Grills'"_s;
        QTRY_COMPARE_WITH_TIMEOUT(server.database().scalar(grills).toInt(), 1, 20000);
        process.kill(); // SIGKILL while the answer is still out
        QVERIFY(ended.wait(10000));

        SyncTest::Terminal terminal(backend, demo::ManagerEmail, std::chrono::milliseconds(3000), keep);
        QCOMPARE(terminal.store()->countQueued(OfflineQueueKind::Mutations, terminal.user().id), 0);
        terminal.runSync();
        QCOMPARE(server.database().scalar(grills).toInt(), 1);
    }

    void killedReplaysLoseAndDoubleNothing()
    {
        constexpr int Orders = 200;
        constexpr int Kills = 50;
        QElapsedTimer elapsed;
        elapsed.start();
        TestBackend backend;
        TestApp::Reuse keep;
        QStringList uuids;
        QHash<QString, bool> paid;
        QHash<QString, bool> edited;
        qint64 tenantId = 0;
        qint64 branchId = 0;
        qint64 chai = 0;
        {
            // Its queue moves orders on too: a terminal with the kitchen's permission.
            SyncTest::Terminal terminal(backend, demo::ManagerEmail);
            // Offline from here: the queue only grows.
            terminal.monitor().setResults({ConnectionKind::None});
            QTRY_COMPARE(terminal.c().read(connectivityStatusProvider), AppConnectivityStatus::Offline);
            tenantId = *terminal.user().tenantId;
            branchId = terminal.branchId();
            const qint64 latte = terminal.menu().value(u"Latte"_s);
            chai = terminal.menu().value(u"Masala Chai"_s);
            for (int i = 0; i < Orders; ++i) {
                const qint64 localId = 900'100'000 + i;
                JsonMap meta = map({{u"local_order_id"_s, localId}, {u"status"_s, i % 3 == 0 ? u"Served"_s : u"Pending"_s}});
                const bool pays = i % 2 == 0;
                if (pays)
                    meta.insert(u"payment_method"_s, u"Cash"_s);
                const QString uuid = terminal.queueOrder({{latte, 1}}, meta);
                uuids.append(uuid);
                paid.insert(uuid, pays);
                // Every third order gets an edit (a second round) queued against its local id.
                const bool edits = i % 3 != 2 && !pays;
                edited.insert(uuid, edits);
                if (edits)
                    terminal.queueWrite(u"PUT"_s, u"/orders/%1"_s.arg(localId),
                                        map({{u"new_items"_s, JsonList{map({{u"id"_s, chai}, {u"quantity"_s, 2}})}}}));
            }
            keep = terminal.app().reuse();
            qInfo().noquote() << u"queued: %1 orders, %2 writes in %3"_s.arg(terminal.store()->countQueued(OfflineQueueKind::Orders, terminal.user().id)).arg(terminal.store()->countQueued(OfflineQueueKind::Mutations, terminal.user().id)).arg(terminal.store()->databasePath());
            terminal.store()->close();
        }

        // Each write takes a little while, so the kills land in the middle of
        // the replay rather than after it.
        brivanta::server::FaultRule slow;
        slow.path = QRegularExpression(u"^/api/(orders|kds)"_s);
        slow.delay = std::chrono::milliseconds(30);
        backend.server().addFault(slow);

        const QString child = QCoreApplication::applicationDirPath() + u"/sync_crash_child"_s;
        QVERIFY2(QFile::exists(child), qPrintable(child));
        std::mt19937 random(20240611);
        std::uniform_int_distribution<int> killAfter(30, 600);
        int finishedOnItsOwn = 0;
        for (int i = 0; i < Kills; ++i) {
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(child, {keep.dataDir->path(), backend.apiBaseUrl().toString(), demo::ManagerEmail, TestBackend::password});
            QVERIFY(process.waitForStarted(5000));
            // The backend runs in this process: it keeps serving while we wait
            // for the child's end, which the timer brings about at a random point.
            QSignalSpy ended(&process, &QProcess::finished);
            QTimer killer;
            killer.setSingleShot(true);
            bool killed = false;
            QObject::connect(&killer, &QTimer::timeout, &process, [&process, &killed] {
                killed = true;
                process.kill(); // SIGKILL: no clean-up of any kind
            });
            killer.start(killAfter(random));
            QVERIFY(ended.wait(30000));
            if (!killed) {
                QCOMPARE(process.exitCode(), 0);
                ++finishedOnItsOwn;
            }
        }

        int createsSeen = 0;
        for (const auto &r : backend.server().requests())
            createsSeen += (r.method == "POST" && r.path == u"/api/orders"_s) ? 1 : 0;
        qInfo().noquote() << u"creates received while killing: %1"_s.arg(createsSeen);
        // One clean run on the same terminal finishes what is left. Nothing is
        // timed here: the real request limit, so a slow answer on a busy machine
        // is waited for rather than left for a later run.
        backend.server().clearFaults();
        {
            SyncTest::Terminal terminal(backend, demo::ManagerEmail, SyncTest::Terminal::RealRequestLimit, keep);
            for (int run = 0; run < 20; ++run) {
                if (terminal.store()->getPendingIds(OfflineQueueKind::Orders, terminal.user().id).isEmpty()
                    && terminal.store()->getPendingIds(OfflineQueueKind::Mutations, terminal.user().id).isEmpty())
                    break;
                terminal.runSync();
            }
            // What is left, and why, when something is.
            for (const OfflineQueuedMutation &row : terminal.store()->getActiveMutations(terminal.user().id))
                qInfo().noquote() << u"left: %1 %2 status %3, %4 attempts, last error: %5"_s.arg(row.httpMethod, row.requestPath, row.status)
                                         .arg(row.attemptCount.value_or(0))
                                         .arg(row.lastError.value_or(QString()));
            QCOMPARE(terminal.store()->countQueued(OfflineQueueKind::Orders, terminal.user().id), 0);
            QCOMPARE(terminal.store()->countQueued(OfflineQueueKind::Mutations, terminal.user().id), 0);
        }

        brivanta::server::OrderFilter everything;
        everything.perPage = -1;
        const auto page = backend.server().orders().list(tenantId, branchId, everything);
        QHash<QString, int> seen;
        for (const auto &order : page.orders) {
            if (order.clientOrderUuid)
                seen[*order.clientOrderUuid] += 1;
        }
        for (const QString &uuid : uuids) {
            QCOMPARE(seen.value(uuid), 1);
            const auto order = backend.server().orders().findByClientUuid(tenantId, uuid);
            QVERIFY(order);
            if (paid.value(uuid)) {
                QCOMPARE(order->paymentStatus.value_or(QString()), u"Paid"_s);
                QCOMPARE(order->paidAmount, order->totalPrice);
            }
            int chaiLines = 0;
            for (const auto &item : order->items)
                chaiLines += item.menuItemId == chai ? 1 : 0;
            QCOMPARE(chaiLines, edited.value(uuid) ? 1 : 0);
        }
        qInfo().noquote() << u"%1 kills (%2 children finished first), %3 ms in all"_s.arg(Kills).arg(finishedOnItsOwn).arg(elapsed.elapsed());
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestSyncCrash)
#include "tst_sync_crash.moc"
