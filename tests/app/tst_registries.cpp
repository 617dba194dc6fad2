// A feature joins the application only through the container's registries: a
// small feature of this test registers a session start and reset step, warm-up
// tasks, a sync and a branch-switch invalidation, order-event and shell-event
// listeners, a page and an offline write through the kit in core, the same way
// the real features do, and each is reached by the code paths that run them,
// for the audience it names.

#include <QLabel>
#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>

#include "app/admin_drawer_items.h"
#include "app/branch_switcher_button.h"
#include "app/feature_registration.h"
#include "app/role_shells.h"
#include "app/shell_realtime.h"
#include "core/network/connectivity.h"
#include "core/services/app_registries.h"
#include "core/services/session_scope.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/offline_warmup_service.h"
#include "core/storage/simple_offline_write.h"
#include "core/storage/tracked_offline_write.h"
#include "core/network/api_client.h"
#include "server/store/database.h"
#include "features/admin/providers/branches_provider.h"
#include "features/admin/providers/branches_service.h"
#include "features/auth/providers/session_controller.h"
#include "server/seed/demo_seeder.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;

namespace {

//! What the test feature saw, in order.
struct FeatureLog
{
    // Entries are matched by their exact text, so changing the wording in a note() call also means
    // changing the count() calls that look for it.
    QStringList events;
    int count(const QString &event) const { return static_cast<int>(events.count(event)); }
};

// The test feature's own list: rebuilt whenever one of its invalidations runs.
const StateProvider<std::shared_ptr<FeatureLog>> featureLogProvider{"featureLogProvider",
                                                                    [](Ref &) { return std::make_shared<FeatureLog>(); }};
// The value is always 0. What the tests look at is the build itself, which shows up as one more
// "list built" entry in the log.
const Provider<int> featureListProvider{"featureListProvider", [](Ref &ref) {
                                            ref.read(featureLogProvider)->events.append(u"list built"_s);
                                            return 0;
                                        }};

// Appends to the shared log object in place, so the provider keeps the same FeatureLog and log()
// sees the entry at once.
void note(ProviderContainer &c, const QString &event)
{
    c.read(featureLogProvider)->events.append(event);
}

QCoro::Task<> startStep(ProviderContainer &c)
{
    note(c, u"session started"_s);
    // Makes this function a coroutine. Without it the body would have no task to return.
    co_return;
}

QCoro::Task<> warmForEveryone(ProviderContainer &c, WarmupDates)
{
    // Read when the task runs, not when it is registered, so the entry names the branch active at
    // that moment. With branch 3 active it is "warm branch 3", and with no active branch "warm
    // branch 0".
    const SessionScope scope = c.read(sessionScopeProvider);
    note(c, u"warm branch %1"_s.arg(scope.activeBranchId().value_or(0)));
    co_return;
}

// Does not check the role itself. The audience given at registration decides whether it runs, so
// an entry in a waiter's log would mean the registry's filter failed.
QCoro::Task<> warmForManagers(ProviderContainer &c, WarmupDates)
{
    note(c, u"warm managers"_s);
    co_return;
}

QCoro::Task<> failingWarmup(ProviderContainer &, WarmupDates)
{
    throw std::runtime_error("no network");
    // Never reached, but it makes the function a coroutine: the exception is then kept in the task
    // and thrown to whoever awaits it, instead of leaving the call itself.
    co_return;
}

// The test feature's rows, kept by the backend as discounts: written through
// the kit, so a row made offline reaches its one backend row.
const StoredList testDeals{u"test_deals"_s, true};

SimpleWriteRoute testDealsRoute()
{
    return SimpleWriteRoute{testDeals, u"/discounts"_s, u"Failed to create deal"_s, u"Failed to update deal"_s,
                            u"Failed to delete deal"_s, [](const JsonMap &body) {
                                // Only name and value are taken over, so the "type" that the
                                // offline test sends in its create body is not part of the row
                                // built here.
                                JsonMap row;
                                row.insert(u"name"_s, body.value(u"name"_s));
                                row.insert(u"value"_s, body.value(u"value"_s));
                                return row;
                            }};
}

// Registered exactly as the application's own features are.
void registerTestFeature(AppRegistries &registries)
{
    // Passes each replayed create on together with the testDeals list. The offline test depends on
    // this when it deletes a row by its temporary id after the create has been replayed.
    registries.addReplayedCreateListener({u"Test Deals Id Map"_s, [](ProviderContainer &c, const ReplayedCreate &create) {
                                              TrackedOfflineWrite::recordReplayedCreateIn(c, create, {testDeals});
                                          }});
    registries.addSessionStartStep({u"Test Start"_s, startStep, false});
    registries.addSessionResetStep({u"Test Reset"_s, [](ProviderContainer &c) { note(c, u"session reset"_s); }});
    // Shares its group and audience with the next task and is registered ahead of it, so a pass
    // that ran them in this order and stopped at the first failure would leave the "warm branch"
    // entry out.
    registries.addWarmupTask({u"test failing cache"_s, WarmupGroup::Branch, Audience::Everyone, failingWarmup});
    registries.addWarmupTask({u"test cache"_s, WarmupGroup::Branch, Audience::Everyone, warmForEveryone});
    registries.addWarmupTask({u"test manager cache"_s, WarmupGroup::Branch, Audience::ManagerOrAbove, warmForManagers});
    // Leaves two separate traces: the note counts runs of the invalidation, while invalidating the
    // list shows as a new "list built" entry once the list is built again.
    registries.addSyncInvalidation({u"Test Sync"_s, [](ProviderContainer &c) {
                                        note(c, u"sync invalidation"_s);
                                        c.invalidate(featureListProvider);
                                    }});
    registries.addBranchSwitchInvalidation({u"Test Branch"_s, [](ProviderContainer &c) {
                                                note(c, u"branch invalidation"_s);
                                                c.invalidate(featureListProvider);
                                            }});
    // Every kind other than Created is logged as "order changed", which is how the Resubscribed
    // event of the test is counted.
    registries.addOrderEventListener({u"Test Orders"_s, Audience::Everyone, [](ProviderContainer &c, OrderEventKind kind) {
                                          note(c, kind == OrderEventKind::Created ? u"order created"_s : u"order changed"_s);
                                      }});
    // Ignores the kind, so it adds one entry for each event that reaches it.
    registries.addOrderEventListener({u"Test Kitchen"_s, Audience::ManagerOrAbove,
                                      [](ProviderContainer &c, OrderEventKind) { note(c, u"kitchen refresh"_s); }});
    // The key has to match the drawer entry whose page is replaced, the one the test finds at
    // ManagerShell::KdsIndex. The label is created without a parent, so the caller has to take
    // ownership.
    registries.addPage({u"kds"_s, [](ProviderContainer &) -> QWidget * {
                            return new QLabel(u"Kitchen"_s);
                        }});
    // Limited to admins, so the branch switch test has to sign in as one to see the entry.
    registries.addShellEventListener({u"Test Shell"_s, Audience::Admin, [](ProviderContainer &c, ShellEvent event) {
                                          if (event == ShellEvent::BranchChanged)
                                              note(c, u"branch changed"_s);
                                      }});
}

} // namespace

// Every test function, and every data row, gets its own backend, application and container. The
// log therefore starts empty each time and the tests can compare exact counts.
class TestRegistries : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestBackend> m_backend;
    // Built on the backend and declared after it, so it is also destroyed first if the members are
    // torn down without cleanup().
    std::unique_ptr<TestApp> m_app;

    // Valid only between init() and cleanup(), as m_app is null outside them.
    ProviderContainer &c() { return m_app->container(); }
    // The reference outlives the temporary shared pointer because the provider's state holds the
    // log as well. Replacing that state would leave an earlier reference dangling.
    FeatureLog &log() { return *c().read(featureLogProvider); }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_app = std::make_unique<TestApp>(*m_backend);
        // Has to come before a test signs in, because signing in is what runs the session start
        // steps.
        registerTestFeature(*c().read(appRegistriesProvider));
    }

    void cleanup()
    {
        // The application goes before the backend it was built on.
        m_app.reset();
        m_backend.reset();
    }

    void sessionStepsAndWarmupFollowTheAudience_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("managerTasks");
        QTest::newRow("waiter") << demo::WaiterEmail << false;
        QTest::newRow("manager") << demo::ManagerEmail << true;
    }

    void sessionStepsAndWarmupFollowTheAudience()
    {
        QFETCH(QString, email);
        QFETCH(bool, managerTasks);
        const User user = m_app->signIn(email, true);
        // Checked without waiting, so the start step has to be finished by the time signIn()
        // returns.
        QCOMPARE(log().count(u"session started"_s), 1);
        // Needs a user with a branch of their own, since an empty branchId must not be
        // dereferenced. Both rows of the data table rely on this.
        const QString branchWarmed = u"warm branch %1"_s.arg(*user.branchId);
        // Polled because the warm-up may still be running after the sign-in has returned.
        QTRY_COMPARE(log().count(branchWarmed), 1);
        // The pass must be over before managers' entries are counted. Otherwise the 0 expected for
        // a waiter could just mean that the task had not run yet.
        QTRY_VERIFY(!c().read(offlineWarmupServiceProvider)->isWarming());
        // A failing task of the same pass did not keep the others from running.
        QCOMPARE(log().count(u"warm managers"_s), managerTasks ? 1 : 0);

        TestSupport::await(SessionController::signOut(c()));
        QCOMPARE(log().count(u"session reset"_s), 1);
        QVERIFY(!c().read(sessionScopeProvider).isSignedIn());
        // Nobody signed in: the branch warm-up does nothing.
        TestSupport::await(c().read(offlineWarmupServiceProvider)->warmBranchCaches());
        // Still 1, the entry from the signed-in pass. A second one would mean that the warm-up ran
        // without a session.
        QCOMPARE(log().count(branchWarmed), 1);
    }

    void scopeFollowsTheUserAndTheBranch()
    {
        QVERIFY(!c().read(sessionScopeProvider).isSignedIn());
        const User admin = m_app->signIn(demo::AdminEmail);
        SessionScope scope = c().read(sessionScopeProvider);
        QCOMPARE(scope.userId, std::optional<qint64>(admin.id));
        QCOMPARE(scope.tenantId, admin.tenantId);
        QVERIFY(scope.isAdmin() && scope.isManagerOrAbove());
        // Signing in as admin chooses no current branch. The scope has one only after
        // currentBranchProvider is set below.
        QVERIFY(!scope.currentBranchId);
        const BranchList branches = TestSupport::await(c().read(branchesServiceProvider)->getBranches());
        c().set(currentBranchProvider, branches.last());
        // The scope held here is a copy, so it has to be read again to show the branch that was
        // just set.
        scope = c().read(sessionScopeProvider);
        QCOMPARE(scope.currentBranchId, std::optional<qint64>(branches.last()->id));
        QCOMPARE(scope.activeBranchId(), std::optional<qint64>(branches.last()->id));
    }

    void syncRunRunsTheFeatureInvalidations()
    {
        const User admin = m_app->signIn(demo::AdminEmail);
        QObject watcher;
        // Watching builds the list for the first time, which gives the count of 1 below, and it
        // keeps a listener on the list so that invalidating it leads to a rebuild.
        c().watch(featureListProvider, &watcher, [](int) {});
        QCOMPARE(log().count(u"list built"_s), 1);

        // A run with nothing queued syncs nothing and invalidates nothing.
        auto sync = c().read(offlineOrderSyncServiceProvider);
        TestSupport::await(sync->syncPendingOrders());
        QCOMPARE(log().count(u"sync invalidation"_s), 0);

        // A queued write that reaches the backend.
        const qint64 branchId = *admin.branchId;
        c().read(offlineMutationQueueServiceProvider)
            ->queueMutation(u"PUT"_s, u"/branches/%1"_s.arg(branchId), u"branches"_s, JsonMap{{u"name"_s, JsonValue(u"Main Branch"_s)}});
        TestSupport::await(sync->syncPendingOrders());
        QCOMPARE(log().count(u"sync invalidation"_s), 1);
        // One build from the watch plus one after the invalidation. Nothing in this test reads the
        // list again, so the second build comes from the watch.
        QCOMPARE(log().count(u"list built"_s), 2);
    }

    void orderEventsReachListenersOfTheAudience_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<ShellRole>("role");
        // The test sends two events and the kitchen listener logs each one it receives, so a
        // manager ends at 2 and a waiter at 0.
        QTest::addColumn<int>("kitchenRefreshes");
        QTest::newRow("waiter") << demo::WaiterEmail << ShellRole::Waiter << 0;
        QTest::newRow("manager") << demo::ManagerEmail << ShellRole::Manager << 2;
    }

    void orderEventsReachListenersOfTheAudience()
    {
        QFETCH(QString, email);
        QFETCH(ShellRole, role);
        QFETCH(int, kitchenRefreshes);
        m_app->signIn(email);
        ShellRealtime realtime(c(), role);
        // Taken as a baseline because the test makes no assumption about where the tick stands
        // after the sign-in. Starting from 5, the two events must bring it to 7.
        const int tick = c().read(offlineOrderSyncTickProvider);
        realtime.handleOrderRealtimeUpdate(OrderEventKind::Created);
        realtime.handleOrderRealtimeUpdate(OrderEventKind::Resubscribed);
        QCOMPARE(log().count(u"order created"_s), 1);
        QCOMPARE(log().count(u"order changed"_s), 1);
        QCOMPARE(log().count(u"kitchen refresh"_s), kitchenRefreshes);
        QCOMPARE(c().read(offlineOrderSyncTickProvider), tick + 2);
    }

    void registeredPagesTakeTheirEntrysPlace()
    {
        m_app->signIn(demo::ManagerEmail);
        ManagerShell shell(c());
        QCOMPARE(shell.pages().size(), 9);
        // The cast gives null for a page that is not a QLabel, so the check below fails cleanly if
        // the registered page was not used.
        auto *kitchen = qobject_cast<QLabel *>(shell.pages().at(ManagerShell::KdsIndex));
        QVERIFY(kitchen);
        QCOMPARE(kitchen->text(), u"Kitchen"_s);
        // Entries nobody registered a page for stay titled empty places.
        const DrawerItemData unregistered{std::nullopt, QChar(0xE871), u"Nowhere"_s, std::nullopt, {}, std::nullopt, u"nowhere"_s};
        // The page is built outside a shell and has no owner here, so the unique pointer deletes
        // it.
        const std::unique_ptr<QWidget> empty(buildDrawerPage(c(), unregistered));
        QVERIFY(qobject_cast<ShellPlaceholderPage *>(empty.get()));
    }

    void featureExtensionsKeepTheirTypeAndOrder()
    {
        // Two unrelated local types, so the test can show that entries are kept apart by their C++
        // type alone.
        struct Step
        {
            QString name;
        };
        struct OtherStep
        {
            int number = 0;
        };
        AppRegistries first;
        AppRegistries second;
        // Asking for a type nobody has registered gives an empty list, not an error.
        QVERIFY(first.extensions<Step>().empty());
        first.addExtension(Step{u"a"_s});
        // Added between the two Step entries to show that another type neither appears among them
        // nor disturbs their order.
        first.addExtension(OtherStep{7});
        first.addExtension(Step{u"b"_s});
        second.addExtension(Step{u"c"_s});
        const std::vector<Step> steps = first.extensions<Step>();
        QCOMPARE(steps.size(), size_t(2));
        QCOMPARE(steps.at(0).name, u"a"_s);
        QCOMPARE(steps.at(1).name, u"b"_s);
        QCOMPARE(first.extensions<OtherStep>().size(), size_t(1));
        QCOMPARE(first.extensions<OtherStep>().at(0).number, 7);
        // Two containers never see each other's entries.
        QCOMPARE(second.extensions<Step>().size(), size_t(1));
        QCOMPARE(second.extensions<Step>().at(0).name, u"c"_s);
    }

    void offlineWriteOfTheFeatureReachesItsOneBackendRow()
    {
        m_app->signIn(demo::AdminEmail);
        const auto api = c().read(ApiClient::provider);
        // Reads the cache anew on each call, so the same helper shows the row after the create,
        // the edit and the replay.
        const auto deals = [&] { return c().read(offlineResourceCacheServiceProvider)->getCachedMapList(testDeals.resourceKey); };
        // Counts rows in the backend's own database, independently of what the client has cached.
        const auto backendCount = [&](const QString &name) {
            return m_backend->server().database().scalar(u"SELECT COUNT(*) FROM discounts WHERE name = ?"_s, {name}).toInt();
        };

        // Made and edited without a network: shown at once, sent as one create.
        m_backend->server().stop();
        JsonMap body{{u"name"_s, JsonValue(u"Lunch Deal"_s)}, {u"type"_s, JsonValue(u"percentage"_s)}, {u"value"_s, JsonValue(10)}};
        // Has to complete although the server is stopped: the write is kept for later and the row
        // is already in the cache on the next line.
        TestSupport::await(SimpleOfflineWrite::create(c(), api.get(), testDealsRoute(), body));
        QCOMPARE(deals().size(), 1);
        const qint64 temporaryId = deals().first().value(u"id"_s).toInteger();
        // A negative id marks a row the backend does not know yet. The edit below uses it like any
        // other id.
        QVERIFY(temporaryId < 0);
        TestSupport::await(SimpleOfflineWrite::update(c(), api.get(), testDealsRoute(), temporaryId,
                                                      JsonMap{{u"name"_s, JsonValue(u"Lunch Deal Plus"_s)}}));
        QCOMPARE(deals().first().value(u"name"_s).toString(), u"Lunch Deal Plus"_s);

        QVERIFY(m_backend->server().start());
        // Forgets the requests recorded so far, so the path check at the end covers only those
        // made after the restart.
        m_backend->server().clearRequests();
        // The engine may have a run of its own under way; this one replays
        // whatever that left.
        auto sync = c().read(offlineOrderSyncServiceProvider);
        // Waits for a run already under way, so that the call below starts a run of its own.
        QTRY_VERIFY(!sync->isSyncing());
        TestSupport::await(sync->syncPendingOrders());
        // One row under the edited name and none under the first name: the offline create and its
        // edit ended up as a single discount.
        QCOMPARE(backendCount(u"Lunch Deal Plus"_s), 1);
        QCOMPARE(backendCount(u"Lunch Deal"_s), 0);
        // At least one and not exactly one, because a run started by the engine itself may have
        // added its own entry.
        QVERIFY(log().count(u"sync invalidation"_s) >= 1);
        // The stored row took the backend's id, and a write naming the old one reaches it.
        const qint64 made = deals().first().value(u"id"_s).toInteger();
        QVERIFY(made > 0);
        // Uses the temporary id on purpose, although the row now has a positive one. The delete
        // has to be led to the backend's id for the count below to drop to 0.
        TestSupport::await(SimpleOfflineWrite::remove(c(), api.get(), testDealsRoute(), temporaryId));
        QCOMPARE(backendCount(u"Lunch Deal Plus"_s), 0);
        // A path such as /discounts/-5 would mean that a temporary id was sent to the backend as
        // if it were real.
        for (const RecordedRequest &request : m_backend->server().requests())
            QVERIFY2(!request.path.contains(u"/-"_s), qPrintable(request.path));
    }

    void branchSwitchInvalidatesAndWarmsTheNewBranch()
    {
        const User admin = m_app->signIn(demo::AdminEmail);
        const qint64 second = m_backend->secondBranchId();
        const BranchList branches = TestSupport::await(c().read(branchesServiceProvider)->getBranches());
        std::shared_ptr<const Branch> target;
        // Makes the main branch current before the shell is built, so that moving to the second
        // branch is a real change, and keeps the list's own object as the target.
        for (const auto &branch : branches) {
            if (branch->id == m_backend->mainBranchId())
                c().set(currentBranchProvider, branch);
            if (branch->id == second)
                target = branch;
        }
        QVERIFY(target);
        AdminShell shell(c());
        shell.resize(1366, 768);
        shell.show();
        auto *switcher = shell.findChild<BranchSwitcherButton *>();
        QVERIFY(switcher);
        QSignalSpy finished(switcher, &BranchSwitcherButton::switchFinished);
        TestSupport::await(switcher->switchBranch(target));

        // Both entries are checked without polling, so the shell event and the invalidations must
        // have run by the time switchBranch() is done.
        QCOMPARE(log().count(u"branch changed"_s), 1);
        QCOMPARE(log().count(u"branch invalidation"_s), 1);
        // The new branch's caches are filled without any page asking for them.
        QTRY_COMPARE(log().count(u"warm branch %1"_s.arg(second)), 1);
        auto store = c().read(offlineOrderStoreProvider);
        // The test feature's tasks only write to the log, so this entry has to come from the
        // application's own warm-up. It is looked up by user and branch and gets up to 8 seconds,
        // as it is loaded in the background.
        QTRY_VERIFY_WITH_TIMEOUT(store->getCachedBranchResource(admin.id, second, u"categories"_s).has_value(), 8000);
    }
};

BRIVANTA_TEST_MAIN(TestRegistries)
#include "tst_registries.moc"
