// The three role shells against the backend stand-in: page sets, drawer
// entries by permission, the app bar, the health indicator, branch selection
// and switching, sign-out, and the realtime refresh with its new-order notice.

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>
#include <QUuid>
#include <QWidgetAction>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "app/admin_branch_selection_screen.h"
#include "app/admin_drawer_items.h"
#include "app/app_bar.h"
#include "app/app_drawer.h"
#include "app/auth_wrapper.h"
#include "app/branch_switcher_button.h"
#include "app/role_shells.h"
#include "app/shell_navigation.h"
#include "core/network/api_client.h"
#include "core/network/backend_reachability.h"
#include "core/network/connectivity.h"
#include "core/notifications/notification_service.h"
#include "core/platform/clock.h"
#include "core/realtime/order_realtime_service.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_sync_activity.h"
#include "core/theme/app_theme.h"
#include "core/theme/theme_mode_provider.h"
#include "core/updates/app_updates_settings_view.h"
#include "core/widgets/connectivity_health_center.h"
#include "features/admin/providers/branches_provider.h"
#include "features/admin/providers/branches_service.h"
#include "features/auth/providers/auth_providers.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/views/menu_grid_view.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "support/test_environment.h"
#include "server/store/database.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace std::chrono_literals;

namespace {

// Builds a user in memory without any sign-in, so the drawer and navigation tests depend on the
// given roles and permissions alone. Fields not set here keep their defaults.
User makeUser(const QStringList &roles, const QStringList &permissions)
{
    User user;
    user.id = 99;
    user.name = QStringLiteral("Asha Rao");
    user.roles = roles;
    user.permissions = permissions;
    return user;
}

// Keeps the list's order, so a comparison with the result checks the sequence of the entries as
// well as which ones are there.
QStringList labelsOf(const QList<DrawerItemData> &items)
{
    QStringList out;
    for (const DrawerItemData &item : items)
        out.append(item.label);
    return out;
}

// Gives exactly one string per page, in page order, so an index into the result is also an index
// into the shell's pages. A page that matches no case becomes "<other>" instead of being left out,
// which keeps later titles in their places and shows the stranger in the failed comparison.
QStringList pageTitles(const RoleShell &shell)
{
    QStringList out;
    for (QWidget *page : shell.pages()) {
        if (auto *placeholder = qobject_cast<ShellPlaceholderPage *>(page))
            out.append(placeholder->title());
        else if (qobject_cast<AppUpdatesSettingsView *>(page))
            out.append(QStringLiteral("<updates view>"));
        else if (page->property("pageTitle").isValid()) // a feature's own screen names its entry
            out.append(page->property("pageTitle").toString());
        else
            out.append(QStringLiteral("<other>"));
    }
    return out;
}

// Fills in the id and name and leaves the rest at its defaults. That is enough for tests that set
// the current branch by hand instead of fetching it.
std::shared_ptr<const Branch> shellsBranchNamed(qint64 id, const QString &name)
{
    auto branch = std::make_shared<Branch>();
    branch->id = id;
    branch->name = name;
    return branch;
}

} // namespace

// Qt Test calls init() before and cleanup() after every data row, so each row has its own backend,
// app and provider container. State that lives outside those objects, such as the theme mode, has
// to be put back by hand in cleanup().
class TestShells : public QObject
{
    Q_OBJECT

private:
    // Used both for the expected tips in the data rows and for the refusal put into the provider,
    // so the two texts cannot drift apart.
    static QString notSentReason() { return QStringLiteral("This change names an item that was never created on the server and was not sent."); }
    std::unique_ptr<TestBackend> m_backend;
    // Built on a reference to the backend. Being declared after it, it is also destroyed before
    // it, the same order cleanup() uses.
    std::unique_ptr<TestApp> m_app;
    // This and the next two are the very objects the overridden providers hand out, so a test can
    // inspect or steer what the app is using.
    std::shared_ptr<RecordingNotifier> m_notifier;
    std::shared_ptr<ManualClock> m_clock;
    std::shared_ptr<ManualConnectivityMonitor> m_monitor;

    // Valid between init() and cleanup(), as it dereferences m_app.
    ProviderContainer &c() { return m_app->container(); }

    //! True while no REST request of this terminal is on its way.
    bool restIdle()
    {
        // The search covers the whole object tree below the container. A reply that has finished
        // but is not yet deleted is still found there, which is why isRunning() decides and not
        // the mere presence of a reply.
        for (const QNetworkReply *reply : c().findChildren<QNetworkReply *>()) {
            if (reply->isRunning())
                return false;
        }
        return true;
    }

    //! Waits until this terminal's REST client is idle, and still so after the
    //! work posted meanwhile ran (at most 6 s): the session steps and the
    //! shells' loads a sign-in starts run on their own.
    void settle()
    {
        // Counts idle checks in a row, and a busy check sets it back to 0. The sequence idle,
        // busy, idle, idle gives 1, 0, 1, 2 and ends the wait. qWaitFor() processes events between
        // checks, so a follow-up request posted by a reply handler gets the chance to start before
        // the second look. Running out of time only logs a warning and does not fail the test.
        int idleChecks = 0;
        if (!QTest::qWaitFor([&] { return (idleChecks = restIdle() ? idleChecks + 1 : 0) >= 2; }, 6000))
            qWarning("the terminal's requests did not end within 6 s");
    }

    //! A order placed through the REST API by a fresh login of the admin.
    void placeOrder(qint64 branchId) { QVERIFY(m_backend->placeOrderFromAnotherTerminal(branchId)); }

    // Signs in first and then sets the current branch directly, which spares the test the branch
    // selection page. The name is fixed, so the id passed should be that of the main branch.
    void signInAdminWithBranch(qint64 branchId)
    {
        m_app->signIn(demo::AdminEmail);
        c().set(currentBranchProvider, shellsBranchNamed(branchId, QStringLiteral("Main Branch")));
    }

    // Writes straight into the server's database, with no request the app could notice. Call it
    // before the app fetches its branches, as the tests here do by calling it before sign-in.
    void setBranchActive(qint64 id, bool active)
    {
        m_backend->server().database().exec(QStringLiteral("UPDATE branches SET is_active = ? WHERE id = ?"), {active ? 1 : 0, id});
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    void init()
    {
        // The backend comes first because TestApp is constructed on it.
        m_backend = std::make_unique<TestBackend>();
        m_app = std::make_unique<TestApp>(*m_backend);
        m_notifier = std::make_shared<RecordingNotifier>();
        // The lambda captures a local copy of the shared pointer instead of `this`, so the
        // provider shares ownership of the notifier and does not depend on the member. The clock
        // and the monitor below are handled the same way.
        auto notifier = m_notifier;
        c().overrideWith(localNotifierProvider,
                         Provider<std::shared_ptr<LocalNotifier>>{"localNotifierProvider", [notifier](Ref &) -> std::shared_ptr<LocalNotifier> { return notifier; }});
        // Time moves when a test calls advanceMs() and not otherwise, so the 2 s notice window can
        // be tested to the millisecond without waiting.
        m_clock = std::make_shared<ManualClock>();
        auto clock = m_clock;
        c().overrideWith(clockProvider, Provider<std::shared_ptr<brivanta::Clock>>{"clockProvider", [clock](Ref &) -> std::shared_ptr<brivanta::Clock> { return clock; }});
        // Lets a test choose the network state with setResults(), or hold back the first reading
        // with holdNextCheck(), independently of the machine's real network.
        m_monitor = std::make_shared<ManualConnectivityMonitor>();
        auto monitor = m_monitor;
        c().overrideWith(connectivityMonitorProvider,
                         Provider<std::shared_ptr<ConnectivityMonitor>>{"connectivityMonitorProvider",
                                                                        [monitor](Ref &) -> std::shared_ptr<ConnectivityMonitor> { return monitor; }});
    }

    void cleanup()
    {
        // Session steps started by a sign-in may still be talking to the
        // backend; let them settle before their container goes.
        settle();
        // The app goes before the backend it refers to.
        m_app.reset();
        m_backend.reset();
        // The theme mode is global and outlives the container. Without this reset, a row that
        // switched to dark would change where the next row's toggle starts.
        AppTheme::setThemeMode(ThemeMode::System);
    }

    // ------------------------------------------------------------ drawer entries

    void drawerEntriesByPermission_data()
    {
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("headings");

        // Two permissions open two entries each. The heading text appears twice in the expected
        // list because the drawer's headings are compared one by one, with repeats kept.
        QTest::newRow("admin with tables and settings")
            << QStringList{"admin"} << QStringList{"view_tables", "manage_settings"}
            << QStringList{"Table POS", "Table Mgmt", "Printer", "Updates"} << QStringList{"SETTINGS", "SETTINGS"};
        QTest::newRow("admin without permissions") << QStringList{"admin"} << QStringList{} << QStringList{} << QStringList{};
        // Permission names are matched by exact letter case, so these two open nothing.
        QTest::newRow("permission in other letter case") << QStringList{"admin"} << QStringList{"View_tables", "Manage_settings"} << QStringList{}
                                                         << QStringList{};
        // Without view_dashboard the list starts at POS, so an entry's position depends on the
        // user's permissions and cannot be hard-coded for admins.
        QTest::newRow("admin without the dashboard")
            << QStringList{"admin"} << QStringList{"manage_pos", "view_order_history", "view_kds"} << QStringList{"POS", "Orders", "KDS"}
            << QStringList{};
        QTest::newRow("shared permission of branding and QR codes")
            << QStringList{"admin"} << QStringList{"manage_qr_codes"} << QStringList{"Branding", "QR Codes"} << QStringList{"SETTINGS"};
    }

    // Checks the filter first and then the drawer widget built from its result, so a failure shows
    // whether the rule or the display is at fault.
    void drawerEntriesByPermission()
    {
        QFETCH(QStringList, roles);
        QFETCH(QStringList, permissions);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, headings);

        const QList<DrawerItemData> visible = visibleDrawerItems(makeUser(roles, permissions));
        QCOMPARE(labelsOf(visible), labels);
        AppDrawer drawer(c());
        drawer.setItems(visible);
        QCOMPARE(drawer.entryLabels(), labels);
        QCOMPARE(drawer.sectionHeadings(), headings);
    }

    // The role alone opens everything: the user has an empty permission list and still gets the
    // complete, unfiltered list in its original order.
    void superAdminSeesEveryEntryAndNobodySeesWithoutAUser()
    {
        const QList<DrawerItemData> all = visibleDrawerItems(makeUser({QStringLiteral("super_admin")}, {}));
        QCOMPARE(all.size(), 25);
        QCOMPARE(labelsOf(all), labelsOf(adminDrawerItems()));
        // Positions count from 0, so POS at 1 is the second entry.
        QCOMPARE(drawerPositionOfId(all, DrawerIds::pos), 1);
        QCOMPARE(drawerPositionOfId(all, DrawerIds::orders), 2);
        QCOMPARE(drawerPositionOfId(all, DrawerIds::printer), 8);
        // With no signed-in user the result is an empty list.
        QVERIFY(visibleDrawerItems(std::nullopt).isEmpty());

        // The first heading has no gap above it; later ones do.
        AppDrawer drawer(c());
        drawer.setItems(all);
        QVERIFY(!drawer.headingHasGapBefore(0));
        QVERIFY(drawer.headingHasGapBefore(5));
        // The count also shows that there are at least six headings, so index 5 above names a real
        // one.
        QCOMPARE(drawer.sectionHeadings().count(QStringLiteral("SETTINGS")), 6);
    }

    // The expected width is 80 % of the window, capped at 360. For 449 that is 359.2, for 420 it
    // is 336, and 450 lands exactly on 360. At 451 the 80 % would be 360.8, so the cap takes over.
    void drawerWidthFollowsTheWindow_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("drawer");
        QTest::newRow("1366") << 1366.0 << 360.0;
        QTest::newRow("451") << 451.0 << 360.0;
        QTest::newRow("450") << 450.0 << 360.0;
        QTest::newRow("449") << 449.0 << 359.2;
        QTest::newRow("420") << 420.0 << 336.0;
    }

    void drawerWidthFollowsTheWindow()
    {
        QFETCH(double, window);
        QFETCH(double, drawer);
        // Compared with a tolerance because a product such as 449 times 0.8 need not be exact in
        // binary floating point.
        QVERIFY(qFuzzyCompare(AppDrawer::widthFor(window), drawer));
    }

    void selectionById_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<int>("bell");    // setAdminSelectionById
        QTest::addColumn<int>("pos");     // navigateToPosShell; -1 leaves the index alone
        QTest::addColumn<int>("orders");  // navigateToOrdersShell
        QTest::addColumn<int>("printer"); // navigateToPrivilegedShell

        // The visible entries begin POS 0, Orders 1, KDS 2, Printer 3. The bell goes to KDS, and
        // the other three go to their own entries.
        QTest::newRow("no dashboard") << QStringList{"manage_pos", "view_order_history", "view_kds", "manage_settings"} << 2 << 0 << 1 << 3;
        // The visible entries are Dashboard 0 and Orders 1. With no KDS entry the bell falls back
        // to Orders, while a jump to the missing POS or Printer entry changes nothing.
        QTest::newRow("orders but no kds") << QStringList{"view_dashboard", "view_order_history"} << 1 << -1 << 1 << -1;
        // With neither KDS nor Orders the bell's last resort is index 0. The same holds for an
        // empty list in the next row.
        QTest::newRow("neither kds nor orders") << QStringList{"view_tables"} << 0 << -1 << -1 << -1;
        QTest::newRow("nothing visible") << QStringList{} << 0 << -1 << -1 << -1;
    }

    // Admin positions are looked up by entry id in the visible list. The bell's function always
    // writes some index, whereas the three navigate functions leave the index alone when their
    // entry is hidden.
    void selectionById()
    {
        QFETCH(QStringList, permissions);
        QFETCH(int, bell);
        QFETCH(int, pos);
        QFETCH(int, orders);
        QFETCH(int, printer);

        const User admin = makeUser({QStringLiteral("admin")}, permissions);
        const QList<DrawerItemData> visible = visibleDrawerItems(admin);
        // Starts at a value no row expects, so a result of 0 proves that the index was written and
        // not just left at its default.
        c().set(adminShellIndexProvider, 7);
        setAdminSelectionById(c(), visible);
        QCOMPARE(c().read(adminShellIndexProvider), bell);

        const std::pair<std::function<void(ProviderContainer &, const std::optional<User> &)>, int> cases[] = {
            {navigateToPosShell, pos}, {navigateToOrdersShell, orders}, {navigateToPrivilegedShell, printer}};
        for (const auto &[navigate, expected] : cases) {
            // 42 is a marker outside every expected position. Finding it afterwards means the
            // function did not touch the index.
            c().set(adminShellIndexProvider, 42);
            navigate(c(), admin);
            QCOMPARE(c().read(adminShellIndexProvider), expected < 0 ? 42 : expected);
        }
    }

    // Managers and waiters have fixed page sets, so their targets are constant indexes in
    // shellIndexProvider. Admins use adminShellIndexProvider instead, which has to stay at 0
    // throughout.
    void navigationOfManagersAndWaiters()
    {
        const User manager = makeUser({QStringLiteral("manager")}, {});
        const User waiter = makeUser({QStringLiteral("waiter")}, {});
        navigateToPosShell(c(), manager);
        QCOMPARE(c().read(shellIndexProvider), 1);
        navigateToOrdersShell(c(), manager);
        QCOMPARE(c().read(shellIndexProvider), 2);
        navigateToPrivilegedShell(c(), manager);
        // Printer is the last of the manager's nine pages, hence index 8.
        QCOMPARE(c().read(shellIndexProvider), 8);
        navigateToPosShell(c(), waiter);
        // A waiter has no POS page; the menu at index 0 takes its place.
        QCOMPARE(c().read(shellIndexProvider), 0);
        navigateToOrdersShell(c(), waiter);
        QCOMPARE(c().read(shellIndexProvider), 1);
        navigateToPrivilegedShell(c(), waiter);
        // A waiter has no Printer page, so the call is ignored and the index stays at the 1 set by
        // the step before.
        QCOMPARE(c().read(shellIndexProvider), 1);
        QCOMPARE(c().read(adminShellIndexProvider), 0);
    }

    // ------------------------------------------------------------ shells

    void pageSetsAndAppBarByRole_data()
    {
        // The column names are shared with adminPageSetAndAppBar_data(), whose test runs the same
        // body. Renaming or adding a column has to be done in both.
        QTest::addColumn<QString>("email");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("actions");

        QTest::newRow("waiter") << demo::WaiterEmail << QStringList{"Menu", "Orders", "Tables"}
                                << QStringList{"healthCenter", "reverbStatus", "themeToggle"};
        QTest::newRow("manager") << demo::ManagerEmail
                                 << QStringList{"Dashboard", "POS", "Orders", "KDS", "Table POS", "Categories", "Menu Mgmt", "Table Mgmt", "Printer"}
                                 << QStringList{"healthCenter", "reverbStatus", "themeToggle"};
    }

    // Drives the real gate instead of building a shell directly, so the choice of shell by role is
    // tested along with its contents.
    void pageSetsAndAppBarByRole()
    {
        QFETCH(QString, email);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, actions);

        if (email == demo::AdminEmail)
            signInAdminWithBranch(m_backend->mainBranchId());
        else
            m_app->signIn(email);
        AuthWrapper gate(c());
        gate.resize(1366, 768);
        gate.show();
        // The gate changes pages on its own time, so the shell pointer is taken once the current
        // page really is a RoleShell.
        QTRY_VERIFY(qobject_cast<RoleShell *>(gate.currentPage()));
        auto *shell = qobject_cast<RoleShell *>(gate.currentPage());
        QCOMPARE(pageTitles(*shell), titles);
        // Each page has one drawer entry, which is what lets the drawer's index serve as the page
        // index.
        QCOMPARE(shell->drawer()->entryLabels().size(), titles.size());
        QCOMPARE(shell->appBar()->actionNames(), actions);
        QVERIFY(shell->isDrawerDocked());
        QCOMPARE(shell->pages().first()->objectName().endsWith(QStringLiteral("-system")), true);
        const User user = *c().read(authStateProvider);
        QCOMPARE(shell->appBar()->findChild<QLabel *>(QStringLiteral("greeting"))->text(), QStringLiteral("Hi, ") + user.name);
        // The roles are joined with a comma and shown in capitals, so a user with the single role
        // "manager" reads "MANAGER".
        QCOMPARE(shell->drawer()->findChild<QLabel *>(QStringLiteral("userRoles"))->text(), user.roles.join(QStringLiteral(", ")).toUpper());

        // Tapping an entry selects its page; the page survives the switch.
        QPointer<QWidget> first = shell->pages().at(0);
        // Index 2 is the highest one that exists in every page set tested here, as the waiter has
        // just three pages.
        QTest::mouseClick(shell->drawer()->entryButtons().at(2), Qt::LeftButton);
        QCOMPARE(shell->pageStack()->currentIndex(), 2);
        QCOMPARE(shell->currentPage()->property("pageTitle").toString(), titles.at(2));
        QVERIFY(first);

        // A theme change restyles the pages where they are: the same pages,
        // the same one shown, in the new palette.
        QPointer<QWidget> shown = shell->currentPage();
        toggleThemeMode(c());
        QCOMPARE(c().read(themeModeProvider), ThemeMode::Dark);
        QCoreApplication::processEvents();
        // processEvents() does not reliably carry out deleteLater() calls made at this loop level,
        // so they are forced here. Without this a page already scheduled for deletion would still
        // look alive to the two checks that follow.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first);
        QVERIFY(shown);
        // The address is compared as well as the index: a new page at index 2 would pass the index
        // check and fail this one.
        QCOMPARE(shell->currentPage(), shown.data());
        QCOMPARE(shell->pageStack()->currentIndex(), 2);
    }

    // The stored index can be too large for the user's list, for instance after permissions
    // shrink. The shell clamps what it shows at once and corrects the provider a little later,
    // which is why the provider is checked with QTRY_COMPARE and the widgets are not.
    void adminIndexIsClampedAndCorrected()
    {
        m_backend->server().users(); // the seeded admin holds every permission
        signInAdminWithBranch(m_backend->mainBranchId());
        // Changes a copy of the signed-in user and puts it back into the provider, so the session
        // stays real and just the rights differ.
        User limited = *c().read(authStateProvider);
        limited.roles = {QStringLiteral("admin")};
        limited.permissions = {QStringLiteral("view_dashboard"), QStringLiteral("manage_pos"), QStringLiteral("view_order_history"),
                               QStringLiteral("view_kds"), QStringLiteral("view_tables")};
        c().set(authStateProvider, std::optional<User>(limited));
        // The five permissions give six entries, with positions 0 to 5. The stored 8 lies past the
        // end and has to become 5 in the shell, the drawer and the page stack alike.
        c().set(adminShellIndexProvider, 8);
        AdminShell shell(c());
        shell.resize(1366, 768);
        shell.show();
        QCOMPARE(shell.visibleItems().size(), 6); // view_tables shows two entries
        QCOMPARE(shell.selectedIndex(), 5);
        QCOMPARE(shell.drawer()->selectedIndex(), 5);
        QCOMPARE(shell.pageStack()->currentIndex(), 5);
        QTRY_COMPARE(c().read(adminShellIndexProvider), 5);

        // Without any visible entry: index 0, an empty stack and drawer.
        limited.permissions.clear();
        // The shell is already on screen here. It has to follow the change of rights itself, and
        // the checks below expect it to have done so by the time set() returns.
        c().set(authStateProvider, std::optional<User>(limited));
        QCOMPARE(shell.visibleItems().size(), 0);
        QCOMPARE(shell.pageStack()->count(), 0);
        QVERIFY(shell.drawer()->entryButtons().isEmpty());
        // With nothing to clamp to, the index falls back to 0 and not to -1.
        QTRY_COMPARE(c().read(adminShellIndexProvider), 0);
    }

    void waiterMenuCardsFillTheGridAfterSignIn()
    {
        // The sign-in screen is shown first; the shell and its menu page are
        // built while the window already has its size.
        AuthWrapper gate(c());
        gate.resize(1366, 768);
        gate.show();
        // Waiting for the login page first makes sure the later switch to the waiter's shell
        // happens inside a window that is already visible.
        QTRY_COMPARE(gate.route(), AuthWrapper::Route::Login);
        m_app->signIn(demo::WaiterEmail);
        QTRY_COMPARE(gate.route(), AuthWrapper::Route::Waiter);
        MenuGridView *menu = nullptr;
        // The condition is evaluated again on each try, so the lookup is repeated until the page
        // exists, is visible and has left its loading state for the grid.
        QTRY_VERIFY((menu = gate.findChild<MenuGridView *>()) && menu->isVisible() && menu->itemAreaState() == QStringLiteral("grid"));
        // The columns together may fall at most 40 px short of the viewport. In one of 1000 px,
        // four columns of 240 px (960) pass and four of 239 px (956) do not. The lower bound of
        // 400 rejects a viewport that has not yet been laid out at its real width.
        const auto fills = [menu] {
            const int viewport = menu->grid()->viewport()->width();
            return viewport > 400 && menu->grid()->gridSize().width() * menu->columns() >= viewport - 40;
        };
        QTRY_VERIFY2(fills(), qPrintable(QStringLiteral("%1 columns of %2 px in a viewport of %3 px")
                                             .arg(menu->columns())
                                             .arg(menu->grid()->gridSize().width())
                                             .arg(menu->grid()->viewport()->width())));
    }

    // At 420 px the drawer lies over the page and starts closed, unlike the docked drawer of the
    // wide window.
    void narrowWindowUsesAnOverlayDrawerAndSignsOut()
    {
        m_app->signIn(demo::WaiterEmail);
        AuthWrapper gate(c());
        gate.resize(420, 860);
        gate.show();
        QTRY_COMPARE(gate.route(), AuthWrapper::Route::Waiter);
        auto *shell = qobject_cast<RoleShell *>(gate.currentPage());
        QVERIFY(!shell->isDrawerDocked());
        QVERIFY(!shell->isDrawerOpen());
        QVERIFY(shell->appBar()->statusLabel()->isCompact());
        QTest::mouseClick(shell->appBar()->findChild<QToolButton *>(QStringLiteral("menuButton")), Qt::LeftButton);
        QVERIFY(shell->isDrawerOpen());
        // 80 % of the 420 px window, as in drawerWidthFollowsTheWindow().
        QCOMPARE(shell->drawer()->width(), 336);
        // An entry closes the drawer, then selects; the hamburger does not
        // take the focus the drawer had (no ring on it).
        gate.activateWindow();
        // QApplication::focusWidget() reports a widget of the active window, so the focus checks
        // mean nothing until the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&gate));
        shell->drawer()->entryButtons().at(1)->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(shell->drawer()->entryButtons().at(1)));
        QTest::mouseClick(shell->drawer()->entryButtons().at(1), Qt::LeftButton);
        QVERIFY(!shell->isDrawerOpen());
        QCOMPARE(c().read(shellIndexProvider), 1);
        QVERIFY(QApplication::focusWidget() != shell->appBar()->findChild<QToolButton *>(QStringLiteral("menuButton")));

        // The tap on an entry closed the drawer, so it is opened again to reach the sign-out
        // button inside it.
        QTest::mouseClick(shell->appBar()->findChild<QToolButton *>(QStringLiteral("menuButton")), Qt::LeftButton);
        QTest::mouseClick(shell->drawer()->findChild<QPushButton *>(QStringLiteral("signOutButton")), Qt::LeftButton);
        QTRY_COMPARE(gate.route(), AuthWrapper::Route::Login);
        QVERIFY(!c().read(authStateProvider));
    }

    // ------------------------------------------------------------ health indicator

    void healthIndicator_data()
    {
        QTest::addColumn<QString>("network"); // "online", "offline", "unknown"
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("syncTip");
        QTest::addColumn<QRgb>("syncColour");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<QString>("cloudTip");
        QTest::addColumn<QRgb>("cloudColour");

        const QRgb green = AppTheme::successRgb;
        const QRgb amber = AppTheme::warningRgb;
        // The sync light's colour depends on the pending count alone, its spinner and running text
        // on whether a run is under way. With three items pending during a run it therefore reads
        // "Syncing data…" and is still amber.
        QTest::newRow("all well") << "online" << false << 0 << "All data synced" << green << false << "Connected to Cloud" << green;
        QTest::newRow("one pending") << "online" << false << 1 << "1 item pending sync" << amber << false << "Connected to Cloud" << green;
        QTest::newRow("syncing, nothing pending") << "online" << true << 0 << "Syncing data…" << green << true << "Connected to Cloud" << green;
        QTest::newRow("syncing with pending") << "online" << true << 3 << "Syncing data…" << amber << true << "Connected to Cloud" << green;
        QTest::newRow("offline") << "offline" << false << 12 << "12 items pending sync" << amber << false << "Offline Mode (Local Only)" << amber;
        // Until the first reading arrives, the Cloud light shows the same as offline; an unknown
        // state is not presented as connected.
        QTest::newRow("before the first reading") << "unknown" << false << 0 << "All data synced" << green << false << "Offline Mode (Local Only)"
                                                  << amber;
    }

    void healthIndicator()
    {
        QFETCH(QString, network);
        QFETCH(bool, syncing);
        QFETCH(int, pending);
        QFETCH(QString, syncTip);
        QFETCH(QRgb, syncColour);
        QFETCH(bool, spinner);
        QFETCH(QString, cloudTip);
        QFETCH(QRgb, cloudColour);

        // The monitor is prepared before the widget is built, so the first reading the widget sees
        // is already the one this row is about.
        if (network == QLatin1String("unknown"))
            m_monitor->holdNextCheck();
        else if (network == QLatin1String("offline"))
            m_monitor->setResults({ConnectionKind::None});
        ConnectivityHealthCenter health(c());
        health.show();
        // Lets the provider finish its own load before a value is put in its place. A load still
        // running could otherwise end later and overwrite the row's count.
        TestSupport::await(c().future(offlinePendingSyncItemCountProvider));
        c().setData(offlinePendingSyncItemCountProvider, pending);
        c().set(offlineSyncActivityProvider, OfflineSyncActivity{}.copyWith(syncing));

        // No row connects a printer, so this light stays red whatever the network and sync columns
        // say.
        QCOMPARE(health.printerLight()->toolTip(), ConnectivityHealthCenter::PrinterOffline);
        QCOMPARE(health.printerLight()->color().rgba(), AppTheme::dangerRgb);
        QCOMPARE(health.syncLight()->toolTip(), syncTip);
        QCOMPARE(health.syncLight()->color().rgba(), syncColour);
        QCOMPARE(health.syncLight()->showsSpinner(), spinner);
        // The network reading arrives asynchronously, so the Cloud light is waited for. Once its
        // tip is right, its colour is expected to be right as well.
        QTRY_COMPARE(health.cloudLight()->toolTip(), cloudTip);
        QCOMPARE(health.cloudLight()->color().rgba(), cloudColour);
        QCOMPARE(health.printerLight()->label(), QStringLiteral("Printer"));
        QCOMPARE(health.syncLight()->label(), QStringLiteral("Sync"));
        QCOMPARE(health.cloudLight()->label(), QStringLiteral("Cloud"));
        if (network == QLatin1String("unknown"))
            m_monitor->releaseHeldCheck();
    }

    // A row refused for good stays pending; the Sync light counts the rows
    // that wait apart from those refused, says why the last was refused
    // (not while a run is under way), and writes one of each as one.
    void syncTipSaysWhyARowIsNotSent_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<int>("refused");
        QTest::addColumn<QString>("tip");
        const QString why = notSentReason();
        QTest::newRow("nothing") << 0 << 0 << QStringLiteral("All data synced");
        QTest::newRow("one refused") << 0 << 1 << QStringLiteral("1 item not sent: %1\nClick to review or discard it.").arg(why);
        QTest::newRow("one waiting") << 1 << 0 << QStringLiteral("1 item pending sync");
        // The waiting rows take the first line and the refused ones the second, each with its own
        // singular or plural. The closing "it" or "them" follows the refused count.
        QTest::newRow("one of each") << 1 << 1 << QStringLiteral("1 item pending sync\n1 item not sent: %1\nClick to review or discard it.").arg(why);
        QTest::newRow("two waiting, three refused")
            << 2 << 3 << QStringLiteral("2 items pending sync\n3 items not sent: %1\nClick to review or discard them.").arg(why);
        QTest::newRow("three refused") << 0 << 3 << QStringLiteral("3 items not sent: %1\nClick to review or discard them.").arg(why);
    }

    void syncTipSaysWhyARowIsNotSent()
    {
        QFETCH(int, waiting);
        QFETCH(int, refused);
        QFETCH(QString, tip);
        ConnectivityHealthCenter health(c());
        health.show();
        TestSupport::await(c().future(offlineBlockedSyncItemsProvider));
        // The pending count includes refused rows, and the light subtracts them again. Two waiting
        // and three refused are set as 5 pending with 3 blocked, and the tip says "2 items pending
        // sync".
        c().setData(offlinePendingSyncItemCountProvider, waiting + refused);
        c().setData(offlineBlockedSyncItemsProvider, BlockedSyncItems{refused, notSentReason()});
        QCOMPARE(health.syncLight()->toolTip(), tip);
        // The click leads to the list of refused rows, so with none refused there is nothing to
        // open.
        QCOMPARE(health.syncLight()->isClickable(), refused > 0);
        c().set(offlineSyncActivityProvider, OfflineSyncActivity{}.copyWith(true));
        QCOMPARE(health.syncLight()->toolTip(), ConnectivityHealthCenter::SyncRunning);
        c().set(offlineSyncActivityProvider, OfflineSyncActivity{}.copyWith(false));
        // The end of the run brings the same tip back: a run hides the reason for a while but does
        // not clear it.
        QCOMPARE(health.syncLight()->toolTip(), tip);
    }

    // Refused rows are listed from the Sync light, named as the user knows
    // them; each is discarded after a confirmation that names it, and once
    // none is refused and nothing waits the light reads "All data synced".
    void syncLightListsRefusedRowsForDiscarding()
    {
        m_monitor->setResults({ConnectionKind::None}); // the waiting row waits until the end
        signInAdminWithBranch(m_backend->mainBranchId());
        const User admin = *c().read(authStateProvider);
        auto store = c().read(offlineOrderStoreProvider);
        // Puts a write into the offline store directly, as if it had been made without a
        // connection. It returns the row's uuid, which markBlocked() needs to refuse that very
        // row.
        const auto queue = [&](const QString &method, const QString &path, const QString &key, const JsonMap &body) {
            const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            store->enqueueMutation(admin.id, *admin.tenantId, m_backend->mainBranchId(), uuid, method, path, key, body);
            return uuid;
        };
        JsonMap saffron{{QStringLiteral("name"), QStringLiteral("Saffron")}, {QStringLiteral("unit"), QStringLiteral("g")}};
        // Records made offline carry a negative temporary id in place of the one the server would
        // assign.
        saffron.insert(QStringLiteral("_offline_temp_id"), qint64(-1'700'000'000'000'001));
        store->markBlocked(OfflineQueueKind::Mutations, queue(QStringLiteral("POST"), QStringLiteral("/ingredients"), QStringLiteral("ingredients"), saffron),
                           QStringLiteral("The name has already been taken."));
        const JsonMap table{{QStringLiteral("table_number"), QStringLiteral("T4")}, {QStringLiteral("capacity"), 4}};
        // Refused after the ingredient, so its reason is the latest one and the tip below has to
        // quote it.
        store->markBlocked(OfflineQueueKind::Mutations, queue(QStringLiteral("PUT"), QStringLiteral("/tables/4"), QStringLiteral("tables"), table),
                           QStringLiteral("The selected pricing zone is invalid."));
        // Not marked as blocked. This is the one row that waits, and it has to survive both
        // discards below.
        queue(QStringLiteral("POST"), QStringLiteral("/categories"), QStringLiteral("categories"),
              JsonMap{{QStringLiteral("name"), QStringLiteral("Soups")}, {QStringLiteral("slug"), QStringLiteral("soups")}});
        // The rows went into the store behind the providers' backs. Invalidating the count makes
        // it be read again, so the light learns of them.
        c().invalidate(offlinePendingMutationCountProvider);

        AdminShell shell(c());
        shell.resize(420, 860);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        auto *health = shell.appBar()->findChild<ConnectivityHealthCenter *>();
        QVERIFY(health);
        HealthDot *light = health->syncLight();
        QTRY_COMPARE(light->toolTip(), QStringLiteral("1 item pending sync\n2 items not sent: The selected pricing zone is invalid.\n"
                                                      "Click to review or discard them."));

        QTest::mouseClick(light, Qt::LeftButton);
        // The dialog closes by itself at the end of the test, so it is held by a QPointer, which
        // turns null instead of dangling.
        QPointer<QWidget> dialog;
        QTRY_VERIFY((dialog = shell.findChild<QWidget *>(QStringLiteral("blockedChangesDialog"))) && dialog->isVisible());
        QVERIFY(dialog->width() <= shell.width());
        const auto shown = [&] {
            QStringList names;
            for (QLabel *label : dialog->findChildren<QLabel *>(QStringLiteral("blockedChangeName")))
                names.append(label->text());
            return names;
        };
        // The wording comes from the method and the body: a POST is a "New" item with its name, a
        // PUT a "Change of" the item. The order is that in which the rows were queued.
        QTRY_COMPARE(shown(), (QStringList{QStringLiteral("New ingredient \"Saffron\""), QStringLiteral("Change of table T4")}));
        // Looked up afresh for each use, because the buttons change with the list after a discard.
        const auto discardButtons = [&] { return dialog->findChildren<QPushButton *>(QStringLiteral("discardButton")); };
        // Each button's rectangle is mapped into the dialog's coordinates and has to lie wholly
        // inside, so that no button is cut off on a narrow window.
        for (QPushButton *button : discardButtons())
            QVERIFY(QRect(QPoint(0, 0), dialog->size()).contains(QRect(button->mapTo(dialog, QPoint(0, 0)), button->size())));

        // Asked first, naming the change; "Keep" keeps it.
        const auto answer = [&](const QString &expected, const QString &button) {
            // Waits for the question, checks its text, clicks the named button and waits until the
            // question is gone. The test on `dialog` itself is needed for the last discard, after
            // which the whole list may already have been deleted.
            QWidget *confirm = nullptr;
            QTRY_VERIFY((confirm = dialog->findChild<QWidget *>(QStringLiteral("confirmDialog"))) && confirm->isVisible());
            QCOMPARE(confirm->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text(), expected);
            QTest::mouseClick(confirm->findChild<QPushButton *>(button), Qt::LeftButton);
            QTRY_VERIFY(!dialog || !dialog->findChild<QWidget *>(QStringLiteral("confirmDialog")));
        };
        const QString saffronAsked = QStringLiteral("Discard new ingredient \"Saffron\"? It was not sent to the server and will not be.");
        QTest::mouseClick(discardButtons().at(0), Qt::LeftButton);
        answer(saffronAsked, QStringLiteral("cancelButton"));
        QCOMPARE(shown().size(), 2);
        QTest::mouseClick(discardButtons().at(0), Qt::LeftButton);
        answer(saffronAsked, QStringLiteral("confirmButton"));
        // With the ingredient gone, the table's change moves up to position 0, which is why the
        // next discard also clicks the first button.
        QTRY_COMPARE(shown(), QStringList{QStringLiteral("Change of table T4")});
        QTRY_COMPARE(light->toolTip(), QStringLiteral("1 item pending sync\n1 item not sent: The selected pricing zone is invalid.\n"
                                                      "Click to review or discard it."));

        QTest::mouseClick(discardButtons().at(0), Qt::LeftButton);
        answer(QStringLiteral("Discard change of table T4? It was not sent to the server and will not be."), QStringLiteral("confirmButton"));
        // With the last one discarded the list has nothing left to offer: it closes.
        QTRY_VERIFY(!shell.findChild<QWidget *>(QStringLiteral("blockedChangesDialog")));
        // The row that was waiting is still counted: discarding refused rows leaves the others in
        // the queue.
        QTRY_COMPARE(light->toolTip(), QStringLiteral("1 item pending sync"));

        // The waiting write is sent once the network is back.
        m_monitor->setResults({ConnectionKind::Wifi});
        TestSupport::await(c().read(offlineOrderSyncServiceProvider)->syncPendingOrders());
        QTRY_COMPARE(light->toolTip(), QStringLiteral("All data synced"));
        QCOMPARE(light->color().rgba(), AppTheme::successRgb);
        // Nothing is left in the store, so the discarded rows were really removed and the waiting
        // one was sent, not merely dropped from the count.
        QCOMPARE(store->countQueued(OfflineQueueKind::Mutations, admin.id), 0);
    }

    // With the network up but the backend out of reach, "Cloud" is not green;
    // its next answer turns it green again.
    void cloudFollowsTheBackendsAnswers()
    {
        // Signed in so that the request for the orders is answered normally while the backend is
        // up.
        m_app->signIn(demo::WaiterEmail);
        ConnectivityHealthCenter health(c());
        health.show();
        const QRgb green = AppTheme::successRgb;
        QTRY_COMPARE(health.cloudLight()->toolTip(), ConnectivityHealthCenter::CloudOnline);
        auto api = c().read(ApiClient::provider);
        // The monitor still reports a network. From here on, the failed request is the one sign
        // that the backend is out of reach.
        m_backend->server().stop();
        QVERIFY_THROWS_EXCEPTION(HttpFailure, TestSupport::await(api->get(QStringLiteral("/orders"))));
        // Checked without waiting: by the time the failure reaches the caller, the reachability
        // flag and the light have already changed.
        QVERIFY(!c().read(backendReachableProvider));
        QCOMPARE(health.cloudLight()->toolTip(), ConnectivityHealthCenter::CloudOffline);
        QVERIFY(health.cloudLight()->color().rgba() != green);
        QVERIFY(m_backend->server().start());
        // A restart alone is not noticed. The light turns green with the next request the backend
        // answers.
        TestSupport::await(api->get(QStringLiteral("/orders")));
        QCOMPARE(health.cloudLight()->toolTip(), ConnectivityHealthCenter::CloudOnline);
        QCOMPARE(health.cloudLight()->color().rgba(), green);
    }

    void statusPill_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("online");
        // The label reduces a detailed status to two texts, one for online and one for
        // reconnecting. The word "connected" is also part of "disconnected", so a plain search for
        // it would get the last row wrong.
        QTest::newRow("initial") << ShellRealtime::InitialStatus << false;
        QTest::newRow("subscribed") << QStringLiteral("🟢 Subscribed to private-orders.1") << true;
        QTest::newRow("connected") << QStringLiteral("🟢 Reverb connected (socket: 1.2)") << true;
        QTest::newRow("disconnected") << QStringLiteral("🔴 Reverb disconnected") << false;
    }

    void statusPill()
    {
        QFETCH(QString, status);
        QFETCH(bool, online);
        ReverbStatusLabel label;
        label.setStatus(status);
        QCOMPARE(label.isOnline(), online);
        QCOMPARE(label.text(), online ? ReverbStatusLabel::OnlineText : ReverbStatusLabel::ReconnectingText);
    }

    // ------------------------------------------------------------ branches

    void branchSelection_data()
    {
        QTest::addColumn<bool>("secondActive");
        QTest::addColumn<QString>("stored"); // "none", "main", "second", "unknown"
        QTest::addColumn<bool>("offlineBranch");
        QTest::addColumn<QString>("selected"); // "main", "second" or "list"

        QTest::newRow("one active branch") << false << "none" << false << "main";
        // A remembered branch counts only while it is active. Here the id of the inactive one is
        // passed over and the single active branch is taken.
        QTest::newRow("one active, stored id of the inactive one") << false << "second" << false << "main";
        QTest::newRow("stored active branch") << true << "second" << false << "second";
        QTest::newRow("nothing stored") << true << "none" << false << "list";
        // A branch created offline has no id on the server yet. It does not count as a second
        // choice, so the main branch is still selected without asking.
        QTest::newRow("offline branch is not offered beside one active") << false << "none" << true << "main";
        QTest::newRow("offline branch is not listed") << true << "none" << true << "list";
    }

    // The page chooses by itself when a usable branch is stored or just one is active, and shows a
    // list otherwise. The rows cover these outcomes with and without an extra branch made offline.
    void branchSelection()
    {
        QFETCH(bool, secondActive);
        QFETCH(QString, stored);
        QFETCH(bool, offlineBranch);
        QFETCH(QString, selected);

        const qint64 main = m_backend->mainBranchId();
        const qint64 second = m_backend->secondBranchId();
        setBranchActive(second, secondActive);
        m_app->signIn(demo::AdminEmail);
        settle(); // a session step stores the admin's own branch
        if (offlineBranch) {
            auto service = c().read(branchesServiceProvider);
            TestSupport::await(service->getBranches()); // cached while online
            FaultRule down;
            // The pattern matches by prefix, so it covers reading the list as well as creating a
            // branch. It stays in force for the rest of the row, which leaves the page with the
            // list cached just before.
            down.path = QRegularExpression(QStringLiteral("^/api/branches"));
            down.dropConnection = true;
            m_backend->server().addFault(down);
            const Branch created = TestSupport::await(service->createBranch({{QStringLiteral("name"), QStringLiteral("Pop-up")}}));
            // A negative id shows that the branch exists on this terminal only and was not created
            // by the server.
            QVERIFY(created.id < 0);
        }
        // Set after settle(), since the session step would otherwise overwrite the stored id with
        // the admin's own branch.
        if (stored == QLatin1String("none"))
            m_app->preferences().remove(QStringLiteral("branch_id"));
        else
            m_app->preferences().setInt(QStringLiteral("branch_id"), stored == QLatin1String("main") ? main : stored == QLatin1String("second") ? second : 987654);

        // The page alone: the gate's start-up check would store the admin's own branch.
        AdminBranchSelectionScreen page(c());
        page.resize(1366, 768);
        page.show();
        if (selected == QLatin1String("list")) {
            QTRY_VERIFY(page.showsList());
            // Exactly the two server branches in this order, so the row with an offline branch
            // also proves that it is left out.
            QCOMPARE(page.listedBranchIds(), (QList<qint64>{main, second}));
            QVERIFY(!c().read(currentBranchProvider));
            // A tap selects; a second tap while it runs does nothing.
            const QList<QPushButton *> tiles = page.findChildren<QPushButton *>(QStringLiteral("branchTile"));
            QCOMPARE(tiles.size(), 2);
            // Two clicks with no event loop run between them, so the second meets a selection
            // still in progress. The second branch, clicked first, has to win.
            QTest::mouseClick(tiles.at(1), Qt::LeftButton);
            QTest::mouseClick(tiles.at(0), Qt::LeftButton);
            QVERIFY(page.isSelecting());
            QTRY_VERIFY(c().read(currentBranchProvider));
            QCOMPARE(c().read(currentBranchProvider)->id, second);
            QCOMPARE(m_app->preferences().getInt(QStringLiteral("branch_id")), std::optional<qint64>(second));
            return;
        }
        const qint64 expected = selected == QLatin1String("main") ? main : second;
        QTRY_VERIFY(c().read(currentBranchProvider));
        QVERIFY(!page.showsList());
        QCOMPARE(c().read(currentBranchProvider)->id, expected);
        // The choice is stored as well, so a remembered id that was unusable is replaced by that
        // of the branch really selected.
        QCOMPARE(m_app->preferences().getInt(QStringLiteral("branch_id")), std::optional<qint64>(expected));
    }

    // On a phone-wide window the branch menu opens inside it.
    void branchMenuOpensInsideANarrowWindow()
    {
        signInAdminWithBranch(m_backend->mainBranchId());
        AdminShell shell(c());
        shell.resize(420, 860);
        shell.show();
        auto *switcher = shell.findChild<BranchSwitcherButton *>();
        QVERIFY(switcher);
        // The menu is built from the branch list, so it has to be loaded first.
        QTRY_VERIFY(c().read(branchesProvider).hasData());
        QMenu *menu = switcher->buildMenu();
        const QPoint at = switcher->menuPosition(menu);
        const QRect window(shell.mapToGlobal(QPoint(0, 0)), shell.size());
        // The menu is not opened. Its place is worked out from the position the button would use
        // and the preferred size, limited by the menu's maximum.
        const QRect opened(at, menu->sizeHint().boundedTo(menu->maximumSize()));
        // Just the top edge is tested, as a strip one pixel high. It has to start and end inside
        // the window; how far the menu reaches down is left open.
        QVERIFY2(window.contains(QRect(opened.topLeft(), QSize(opened.width(), 1))),
                 qPrintable(QStringLiteral("menu at %1,%2 %3 wide").arg(opened.x()).arg(opened.y()).arg(opened.width())));
    }

    void branchSwitch_data()
    {
        QTest::addColumn<bool>("brandingFails");
        QTest::newRow("branding works") << false;
        QTest::newRow("branding fails (offline)") << true;
    }

    // A switch has to change the current branch and the stored id, drop carts that belong to the
    // old branch and load the new one's data. All of this must also hold when the branding request
    // fails.
    void branchSwitch()
    {
        QFETCH(bool, brandingFails);
        const qint64 main = m_backend->mainBranchId();
        const qint64 second = m_backend->secondBranchId();
        signInAdminWithBranch(main);
        AdminShell shell(c());
        shell.resize(1366, 768);
        shell.show();
        auto *switcher = shell.findChild<BranchSwitcherButton *>();
        QVERIFY(switcher);
        QTRY_VERIFY(c().read(branchesProvider).hasData());
        QTRY_COMPARE(switcher->chipText(), QStringLiteral("Main Branch"));

        // A cart in progress and a parked draft of the old branch.
        MenuItem tea;
        tea.id = 1;
        tea.name = QStringLiteral("Tea");
        tea.price = 2.5;
        c().notifier(cartProvider)->addToCart(tea);
        QCOMPARE(c().read(cartProvider).size(), 1);
        // The cart is parked under key 7, so the test can tell whether drafts are dropped along
        // with the open cart.
        TableCartDrafts drafts;
        drafts.insert(7, c().read(cartProvider));
        c().set(tableCartDraftsProvider, drafts);

        // Set after the shell has loaded, so it hits the theme request made for the switch. A
        // dropped connection there must not stop the switch.
        if (brandingFails) {
            FaultRule down;
            down.path = QRegularExpression(QStringLiteral("^/api/settings/theme"));
            down.dropConnection = true;
            m_backend->server().addFault(down);
        }

        // The menu lists both branches; pick the second one.
        QMenu *menu = switcher->buildMenu();
        // Branch entries are the widget actions in the menu; separators and plain actions are
        // skipped, so index 1 is the second branch.
        QList<QAction *> entries;
        for (QAction *action : menu->actions()) {
            if (qobject_cast<QWidgetAction *>(action))
                entries.append(action);
        }
        QCOMPARE(entries.size(), 2);
        QSignalSpy finished(switcher, &BranchSwitcherButton::switchFinished);
        entries.at(1)->trigger();
        // wait() counts a signal that arrives after it was called. It therefore relies on the
        // switch ending in the event loop and not inside trigger().
        QVERIFY(finished.wait(8000));
        QCOMPARE(finished.first().first().toLongLong(), second);
        QCOMPARE(c().read(currentBranchProvider)->id, second);
        QCOMPARE(m_app->preferences().getInt(QStringLiteral("branch_id")), std::optional<qint64>(second));
        QVERIFY(c().read(tableCartDraftsProvider).isEmpty());
        QVERIFY(c().read(cartProvider).isEmpty());
        // "Riverside" is the name of the second branch in the backend's data.
        QCOMPARE(switcher->chipText(), QStringLiteral("Riverside"));

        // The new branch's caches are warmed: its lists are fetched for it
        // although no page watches them.
        const QByteArray secondId = QByteArray::number(second);
        // A request counts only if it carries the new branch's id in its header. The old branch's
        // earlier requests for the same paths are recorded too and must not satisfy the check.
        auto fetchedForSecond = [&](const QString &path) {
            for (const RecordedRequest &request : m_backend->server().requests()) {
                if (request.method == "GET" && request.path == path && request.header("X-Branch-ID") == secondId)
                    return true;
            }
            return false;
        };
        for (const char *path : {"/api/categories", "/api/menu-items", "/api/tables", "/api/orders"})
            QTRY_VERIFY2_WITH_TIMEOUT(fetchedForSecond(QLatin1String(path)), path, 8000);
    }

    // An inactive branch stays visible, so the user can see that it exists, but its entry cannot
    // be chosen.
    void inactiveBranchIsListedButDisabled()
    {
        setBranchActive(m_backend->secondBranchId(), false);
        signInAdminWithBranch(m_backend->mainBranchId());
        BranchSwitcherButton switcher(c());
        QTRY_VERIFY(c().read(branchesProvider).hasData());
        QList<QAction *> entries;
        for (QAction *action : switcher.buildMenu()->actions()) {
            if (qobject_cast<QWidgetAction *>(action))
                entries.append(action);
        }
        QCOMPARE(entries.size(), 2);
        QVERIFY(entries.at(0)->isEnabled());
        QVERIFY(!entries.at(1)->isEnabled());
        // The disabled entry carries no branch id at all, so even a trigger from code would have
        // nothing to switch to.
        QVERIFY(!entries.at(1)->data().isValid());
        auto *badge = qobject_cast<QWidgetAction *>(entries.at(1))->defaultWidget()->findChild<QLabel *>(QStringLiteral("branchBadge"));
        QCOMPARE(badge->text(), QStringLiteral("Inactive"));
    }

    // ------------------------------------------------------------ realtime

    void orderEventsRefreshAndNotify_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("notices");
        // Both roles get their data refreshed by an order event, but just the manager is notified
        // of it.
        QTest::newRow("manager") << demo::ManagerEmail << 1;
        QTest::newRow("waiter") << demo::WaiterEmail << 0;
    }

    void orderEventsRefreshAndNotify()
    {
        QFETCH(QString, email);
        QFETCH(int, notices);

        const User user = m_app->signIn(email);
        AuthWrapper gate(c());
        gate.resize(1366, 768);
        gate.show();
        // The shell counts as resumed when its window is active, which the check on the lifecycle
        // below needs.
        gate.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&gate));
        QTRY_VERIFY(qobject_cast<RoleShell *>(gate.currentPage()));
        auto *shell = qobject_cast<RoleShell *>(gate.currentPage());
        // The connection and the private channel are set up in separate steps, so first the online
        // state and then the subscription is awaited. An order placed before the subscription
        // would not reach this terminal.
        QTRY_VERIFY_WITH_TIMEOUT(shell->appBar()->statusLabel()->isOnline(), 8000);
        QTRY_VERIFY(shell->realtime()->status().startsWith(QStringLiteral("🟢 Subscribed")));
        QCOMPARE(shell->lifecycle()->state(), AppLifecycleState::Resumed);

        // A burst of three created orders (the clock stands still).
        const int before = shell->realtime()->refreshCount();
        const int tick = c().read(offlineOrderSyncTickProvider);
        for (int i = 0; i < 3; ++i)
            placeOrder(*user.branchId);
        // Each order brings two refreshes, so three orders add 6. The sync tick moves in step with
        // them.
        QTRY_COMPARE_WITH_TIMEOUT(shell->realtime()->refreshCount(), before + 6, 8000);
        QCOMPARE(c().read(offlineOrderSyncTickProvider), tick + 6);
        // All three orders fall on the same instant of the manual clock, so they make one notice
        // and not three.
        QTRY_COMPARE(m_notifier->notices().size(), notices);
        QCOMPARE(shell->realtime()->notificationCount(), notices);
        // isVisibleTo() asks whether the bell would show within the app bar, whatever the state of
        // the window around it.
        QCOMPARE(shell->appBar()->bell()->isVisibleTo(shell->appBar()), notices > 0);
        if (!notices)
            return;
        QCOMPARE(m_notifier->notices().first().title, NotificationService::OrderTitle);
        QCOMPARE(shell->appBar()->actionNames().last(), QStringLiteral("notificationBell"));
        QCOMPARE(shell->appBar()->findChild<QLabel *>(QStringLiteral("notificationBadge"))->text(), QStringLiteral("1"));

        // 1.99 s later: still the same burst; 2.0 s after the notice: a new one.
        m_clock->advanceMs(1990);
        placeOrder(*user.branchId);
        // Waits for the order's refreshes before looking at the notices. Without this, the count
        // of 1 could be read before the event had even arrived.
        QTRY_COMPARE_WITH_TIMEOUT(shell->realtime()->refreshCount(), before + 8, 8000);
        QCOMPARE(m_notifier->notices().size(), 1);
        m_clock->advanceMs(10);
        placeOrder(*user.branchId);
        QTRY_COMPARE_WITH_TIMEOUT(m_notifier->notices().size(), 2, 8000);
        QCOMPARE(shell->realtime()->notificationCount(), 2);

        // The bell clears the count and opens the kitchen display.
        QTest::mouseClick(shell->appBar()->bell(), Qt::LeftButton);
        QCOMPARE(shell->realtime()->notificationCount(), 0);
        QVERIFY(!shell->appBar()->bell()->isVisibleTo(shell->appBar()));
        QCOMPARE(c().read(shellIndexProvider), ManagerShell::KdsIndex);
        QCOMPARE(shell->currentPage()->property("pageTitle").toString(), QStringLiteral("KDS"));
    }

    // The window is hidden here to take the shell out of view. The connection has to close while
    // it is paused and come back on its own once the window is shown and active again.
    void minimisedWindowPausesTheConnection()
    {
        m_app->signIn(demo::ManagerEmail);
        AuthWrapper gate(c());
        gate.resize(1366, 768);
        gate.show();
        gate.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&gate));
        QTRY_VERIFY(qobject_cast<RoleShell *>(gate.currentPage()));
        auto *shell = qobject_cast<RoleShell *>(gate.currentPage());
        QTRY_VERIFY_WITH_TIMEOUT(shell->appBar()->statusLabel()->isOnline(), 8000);
        // The service is read from the same container the shell uses, so its state is that of the
        // shell's own connection.
        auto service = c().read(orderRealtimeServiceProvider);

        gate.hide();
        QTRY_COMPARE(shell->lifecycle()->state(), AppLifecycleState::Paused);
        QTRY_VERIFY(!service->isConnected());
        // Checked at once: when the service is disconnected, the label must not go on claiming to
        // be online.
        QVERIFY(!shell->appBar()->statusLabel()->isOnline());

        gate.show();
        gate.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&gate));
        QTRY_COMPARE(shell->lifecycle()->state(), AppLifecycleState::Resumed);
        QTRY_VERIFY_WITH_TIMEOUT(shell->appBar()->statusLabel()->isOnline(), 8000);
    }

    // ------------------------------------------------------------ pictures

    void screenshots()
    {
        // Pictures are made on request only. Without the variable the test is skipped, not failed.
        const QString dir = qEnvironmentVariable("BRIVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("BRIVANTA_SCREENSHOT_DIR is not set");
        QVERIFY(QDir().mkpath(dir));
        // The logo loads on its own, so it is waited for before the first picture is taken.
        QTRY_VERIFY(AppTheme::logo().isFinished());
        const struct
        {
            QString email;
            QString name;
        } roles[] = {{demo::WaiterEmail, QStringLiteral("waiter")}, {demo::ManagerEmail, QStringLiteral("manager")}, {demo::AdminEmail, QStringLiteral("admin")}};
        // Three roles, two themes and two sizes give 12 shell pictures. The narrow size adds 6
        // with the drawer open, and the branch page at the end makes 19. All roles are signed in
        // one after another in the same container.
        for (const auto &role : roles) {
            if (role.email == demo::AdminEmail)
                signInAdminWithBranch(m_backend->mainBranchId());
            else
                m_app->signIn(role.email);
            for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
                // Set and applied before the shell is built, so that it is drawn in this palette
                // from the start.
                AppTheme::setThemeMode(mode);
                AppTheme::apply(*qApp);
                for (const QSize size : {QSize(1366, 768), QSize(420, 860)}) {
                    // Created anew for each size and deleted at the end of the pass, so no picture
                    // shows leftovers such as an open drawer from the one before.
                    std::unique_ptr<RoleShell> shell;
                    if (role.email == demo::AdminEmail)
                        shell = std::make_unique<AdminShell>(c());
                    else if (role.email == demo::ManagerEmail)
                        shell = std::make_unique<ManagerShell>(c());
                    else
                        shell = std::make_unique<WaiterShell>(c());
                    shell->resize(size);
                    shell->show();
                    QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
                    settle(); // what the shell loads is shown
                    const QString modeName = RoleShell::themeModeName(mode);
                    QVERIFY(shell->grab().save(QDir(dir).filePath(QStringLiteral("shell-%1-%2-%3x%4.png").arg(role.name, modeName).arg(size.width()).arg(size.height()))));
                    // Of the two sizes used this picks the 420 px one, where the drawer is an
                    // overlay and the first picture did not show it.
                    if (size.width() < 850) {
                        shell->openDrawer();
                        QVERIFY(shell->grab().save(QDir(dir).filePath(QStringLiteral("shell-%1-%2-drawer-%3x%4.png").arg(role.name, modeName).arg(size.width()).arg(size.height()))));
                    }
                }
            }
        }
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
        m_app->signIn(demo::AdminEmail);
        // The page shows its list when it has no branch to choose by itself, so both the current
        // branch and the stored id are cleared before it is built.
        c().set(currentBranchProvider, std::shared_ptr<const Branch>());
        m_app->preferences().remove(QStringLiteral("branch_id"));
        AdminBranchSelectionScreen page(c());
        page.resize(420, 860);
        page.show();
        QTRY_VERIFY(page.showsList());
        QVERIFY(page.grab().save(QDir(dir).filePath(QStringLiteral("branch-selection-light-420x860.png"))));
    }

    // Last: the admin's run through the gate (see the report on the heap fault).
    void adminPageSetAndAppBar_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("actions");
        // The admin's page titles are expected to equal the drawer's labels. The one exception is
        // the updates page, which pageTitles() reports with its marker, so that label is replaced
        // at its position.
        QStringList admin = labelsOf(adminDrawerItems());
        admin[drawerPositionOfId(adminDrawerItems(), DrawerIds::updates)] = QStringLiteral("<updates view>");
        // The branch switcher is expected in the admin's app bar and in neither of the other two
        // roles' rows.
        QTest::newRow("admin") << demo::AdminEmail << admin << QStringList{"healthCenter", "reverbStatus", "branchSwitcher", "themeToggle"};
    }

    // QFETCH reads from the data of the test function that is running, so the shared body picks up
    // the rows defined just above.
    void adminPageSetAndAppBar() { pageSetsAndAppBarByRole(); }
};

BRIVANTA_TEST_MAIN(TestShells)
#include "tst_shells.moc"
