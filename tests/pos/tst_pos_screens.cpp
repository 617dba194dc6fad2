// The service screens against the backend stand-in: the menu grid with its
// cart, the customisation sheet, the table floor with per-table carts, the
// inspector and its actions, placing and updating orders online and offline,
// and the transfer sheet; at narrow, tablet and wide widths.

#include <QDir>
#include <QDirIterator>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QtMath>
#include <QPainter>
#include <QTest>

#include <memory>

#include "core/network/connectivity.h"
#include "core/platform/haptics.h"
#include "core/services/shell_navigator.h"
#include "core/theme/app_theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/image_cache.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/orders/views/order_view_widgets.h"
#include "features/orders/views/transfer_order_sheet.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/offline_pos_cache_service.h"
#include "features/pos/providers/order_actions.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"
#include "features/pos/providers/table_switching.h"
#include "features/pos/views/customize_item_sheet.h"
#include "features/pos/views/menu_grid_view.h"
#include "features/pos/views/order_cart_view.h"
#include "features/pos/views/table_selection_view.h"
#include "support/await.h"
#include "support/order_terminal.h"
#include "support/test_environment.h"
#include "support/order_service_test_access.h"
#include "support/test_main.h"
#include "support/window_click.h"
#include "support/theme_check.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace std::chrono_literals;

namespace {

// Builds a table by hand with only an id, a number and, if given, a zone; the other fields keep
// their defaults. Without `zone` the table has no pricing zone at all, which is a different input
// from a zone whose name is blank. zonesGroupInOrder passes both and expects them in the same
// group.
RestaurantTable tableNumbered(qint64 id, const QString &number, const std::optional<QString> &zone = std::nullopt)
{
    RestaurantTable table;
    table.id = id;
    table.tableNumber = number;
    if (zone) {
        PricingZoneSnapshot snapshot;
        snapshot.name = zone;
        table.pricingZone = snapshot;
    }
    return table;
}

// Keeps the order of the list it is given, so comparing the result with an expected list checks
// the sorting as well as which tables are there.
QStringList numbersOf(const QList<RestaurantTable> &tables)
{
    QStringList out;
    for (const RestaurantTable &t : tables)
        out.append(t.tableNumber);
    return out;
}

// Cases that run at several widths or in both themes put the width and the mode into `name`, so
// that the pictures of different rows can be told apart.
void saveShot(QWidget *widget, const QString &name)
{
    TestSupport::saveScreenshot(widget, name);
}

} // namespace

// Each case gets a new backend and a new signed-in terminal from init() and works on the
// terminal's provider container through c(). Pages are placed in m_window by show() and built on
// that same container, so a case can change a provider and look at the page, or press a button and
// read the provider. What happens later on the event loop is awaited with TestSupport::await or
// polled with the QTRY macros. Functions ending in _data supply the rows for the case of the same
// name.
class TestPosScreens : public QObject
{
    Q_OBJECT

private:
    // The terminal is constructed with a reference to this object. Moving the pointer to
    // m_retiredBackends leaves the object at its address, so that reference stays valid after
    // cleanup().
    std::unique_ptr<TestBackend> m_backend;
    // What seedServiceFloor() reported about the seeded floor, such as the ids of the open orders.
    // It belongs to the backend of the current case and is taken anew in init().
    FloorSeed m_floor;
    std::shared_ptr<ManualConnectivityMonitor> m_monitor;
    std::unique_ptr<OrderTerminal> m_terminal;
    // The recorder of the current terminal; startTerminal() replaces it together with the
    // terminal. It lists the haptic events in the order they came, so a case can check that an
    // action gave exactly one.
    std::shared_ptr<RecordingHaptics> m_haptics;
    // The page inside refers to the terminal's container, so the window has to go before the
    // terminal is put away; cleanup() keeps to that order.
    std::unique_ptr<QWidget> m_window;
    // Terminals and stand-ins of finished cases stay until the end: a price
    // quote still waiting for its limit must find its container alive.
    std::vector<std::unique_ptr<OrderTerminal>> m_retiredTerminals;
    // Declared last, so left to the destructor this list would go before the terminals that refer
    // to its backends. cleanupTestCase() therefore empties both lists itself, terminals first.
    std::vector<std::unique_ptr<TestBackend>> m_retiredBackends;

    // Needs a current terminal. After a case has moved m_terminal away, as the restart case does,
    // this must not be called until startTerminal() has run again.
    ProviderContainer &c() { return m_terminal->c(); }

    // Also callable in the middle of a case to carry on under another account: the backend and its
    // data stay, while the terminal, the connectivity monitor and the haptics recorder are new.
    // Pages shown before such a call still belong to the earlier container.
    void startTerminal(const QString &email = demo::WaiterEmail)
    {
        m_monitor = std::make_shared<ManualConnectivityMonitor>();
        OrderTerminal::Options options;
        options.email = email;
        // Well under the 10 seconds the cases allow for an outcome message, and well over the 300
        // ms that some fault rules use, so a merely slow answer is not taken for a missing one.
        options.orderService.placementTimeout = 2000ms;
        if (m_terminal)
            m_retiredTerminals.push_back(std::move(m_terminal));
        m_terminal = std::make_unique<OrderTerminal>(*m_backend, m_monitor, options);
        m_haptics = std::make_shared<RecordingHaptics>();
        // The provider captures its own shared pointer. A retired terminal thus keeps its own
        // recorder even after m_haptics has been replaced.
        auto haptics = m_haptics;
        c().overrideWith(hapticsProvider, Provider<std::shared_ptr<Haptics>>{"hapticsProvider", [haptics](Ref &) -> std::shared_ptr<Haptics> { return haptics; }});
    }

    //! A window of the given width holding `page`.
    template<class W>
    W *show(W *page, int width, int height = 800)
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        m_window->resize(width, height);
        m_window->show();
        // Lets the show and layout events through, so that the caller finds the page at the size
        // the window gives it rather than at its initial size.
        QCoreApplication::processEvents();
        return page;
    }

    //! The menu grid in a window of the given width, a docked drawer of
    //! `drawer` pixels beside it (none for 0), once it shows its items.
    MenuGridView *showGridBesideDrawer(int width, int drawer)
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QHBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (drawer) {
            auto *side = new QWidget;
            // With margins and spacing at zero the grid gets exactly what is left: 1366 less a 360
            // px drawer gives 1006 px. The window is then wide while the grid is not, which is the
            // point of that row.
            side->setFixedWidth(drawer);
            layout->addWidget(side);
        }
        auto *grid = new MenuGridView(c());
        layout->addWidget(grid, 1);
        m_window->resize(width, 768);
        m_window->show();
        if (!QTest::qWaitFor([grid] { return grid->itemAreaState() == QStringLiteral("grid"); }))
            return nullptr;
        QCoreApplication::processEvents();
        return grid;
    }

    // Waits for the provider to have loaded the whole menu. Cases look an item up by name when its
    // price or options matter, and take the first one when any item will do.
    QList<MenuItem> menu()
    {
        return TestSupport::await(c().future(allMenuItemsProvider));
    }

    RestaurantTable table(const QString &number) { return m_terminal->table(number); }

    OrderCartView *cartPanel()
    {
        return m_window->findChild<OrderCartView *>();
    }

    //! The mode as the application switches it: the palette and the styles
    //! follow, not only what reads the mode as it paints.
    static void setMode(ThemeMode mode)
    {
        AppTheme::setThemeMode(mode);
        AppTheme::apply(*qApp);
    }

private Q_SLOTS:
    // Qt Test runs this once before all cases, so the environment is prepared before init() makes
    // the first backend and terminal.
    void initTestCase() { TestEnvironment::init(); }

    // Runs before each case and before each data row, so no row sees orders, carts or faults left
    // by another. The order counts: the floor is seeded into the new backend before the terminal
    // is started on it.
    void init()
    {
        // The theme belongs to the application and not to the objects renewed here, so a case that
        // ended in dark mode would hand it to the next one.
        setMode(ThemeMode::Light);
        m_backend = std::make_unique<TestBackend>();
        m_floor = seedServiceFloor(m_backend->server(), m_backend->seed());
        startTerminal();
    }

    // Runs after a failed case too, whatever state it stopped in. The window goes first because
    // its page uses the container; the terminal and the backend are put away alive rather than
    // destroyed.
    void cleanup()
    {
        m_window.reset();
        // Null when the case has already put its terminal away itself, as the restart case does.
        if (m_terminal)
            m_retiredTerminals.push_back(std::move(m_terminal));
        m_retiredBackends.push_back(std::move(m_backend));
    }

    void cleanupTestCase()
    {
        // Terminals before backends, because each terminal holds a reference to its backend.
        m_retiredTerminals.clear();
        m_retiredBackends.clear();
    }

    // ------------------------------------------------------------ ordering

    void tableNumbersSortByATotalOrder_data()
    {
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QStringList>("sorted");
        // Compared as text, "10" would come before "2"; by value 2 precedes 10, and both precede
        // the entries that start with a letter.
        QTest::newRow("numbers by value, then text") << QStringList{"10", "2", "A1", "b2"} << QStringList{"2", "10", "A1", "b2"};
        // With numbers compared by value but mixed pairs as text, 2 < 10 < 1a < 2
        // went round in a circle; numbers now all come first.
        QTest::newRow("no cycle") << QStringList{"1a", "10", "2"} << QStringList{"2", "10", "1a"};
        // " 3 " and "03" have the same value, so something else has to decide or the result would
        // depend on the starting order. The expected list puts the blank first, as a comparison of
        // the raw text does.
        QTest::newRow("blanks and case") << QStringList{" 3 ", "b", "A", "03"} << QStringList{" 3 ", "03", "A", "b"};
    }

    // Shuffles the input through every permutation and expects the same result each time. A
    // comparison that isn't a strict ordering can look right for one starting order and wrong for
    // another, so a single run would not show it.
    void tableNumbersSortByATotalOrder()
    {
        QFETCH(QStringList, numbers);
        QFETCH(QStringList, sorted);
        // Every starting order gives the same floor.
        std::sort(numbers.begin(), numbers.end());
        // next_permutation stops after the last order in sequence, so the list must start sorted
        // for the loop to visit them all: 24 orders for the row with four numbers, 6 for those
        // with three.
        do {
            QList<RestaurantTable> tables;
            // The ids follow the position in the current permutation and not the number. A sort
            // that fell back on ids, or kept ties in input order, would give different results
            // from one round to the next.
            for (int i = 0; i < numbers.size(); ++i)
                tables.append(tableNumbered(i + 1, numbers.at(i), QStringLiteral("Zone")));
            const QList<TableZoneGroup> groups = groupTablesByPricingZone(tables);
            QCOMPARE(groups.size(), 1);
            QCOMPARE(numbersOf(groups.first().tables), sorted);
        } while (std::next_permutation(numbers.begin(), numbers.end()));
    }

    // Covers the three ways a table can lack a real zone: none set, a name of blanks only, and a
    // zone literally named like the group for the rest.
    void zonesGroupInOrder()
    {
        const QList<RestaurantTable> tables{tableNumbered(1, "1", QStringLiteral("bar")), tableNumbered(2, "2"),
                                            tableNumbered(3, "3", QStringLiteral("Atrium")), tableNumbered(4, "4", QStringLiteral("   ")),
                                            tableNumbered(5, "5", QStringLiteral("No Pricing Zone")), tableNumbered(6, "6", QStringLiteral("Patio")),
                                            tableNumbered(7, "7", QStringLiteral("patio"))};
        QStringList names;
        for (const TableZoneGroup &g : groupTablesByPricingZone(tables))
            names.append(g.name + QLatin1Char(':') + numbersOf(g.tables).join(QLatin1Char(',')));
        // "bar" stands between "Atrium" and "Patio", so capitals don't decide the order of names;
        // by character codes it would follow "Patio". "Patio" and "patio" still remain two groups.
        // Tables 2, 4 and 5 share one group, which comes last even though its name would sort
        // before "Patio".
        QCOMPARE(names, (QStringList{"Atrium:3", "bar:1", "Patio:6", "patio:7", "No Pricing Zone:2,4,5"}));
    }

    // ------------------------------------------------------------ floor

    void floorShowsZonesCardsAndInspector_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        QTest::newRow("1366 light") << 1366 << false;
        // 850 and 849 sit on either side of the width at which the inspector appears, so a limit
        // that is off by one pixel fails one of the two rows.
        QTest::newRow("850 dark") << 850 << true;
        QTest::newRow("849 light") << 849 << false;
        QTest::newRow("420 dark") << 420 << true;
    }

    // One case for both layouts: headers, card order and subtitles are checked alike at every
    // width, then the effect of a tap is checked by layout. In the wide one a tap only inspects;
    // in the narrow one it picks the table for the cart.
    void floorShowsZonesCardsAndInspector()
    {
        QFETCH(int, width);
        QFETCH(bool, dark);
        setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        auto *floor = show(new TableSelectionView(c(), false), width);
        // The tables are loaded after the page is shown, so the state has to be polled before any
        // card is looked at.
        QTRY_COMPARE(floor->floorState(), QStringLiteral("floor"));
        QCOMPARE(floor->zoneHeaders(), (QStringList{"Indoor|4 tables", "Patio|4 tables", "No Pricing Zone|4 tables"}));
        QStringList order;
        for (TableCard *card : floor->cards())
            order.append(card->table().tableNumber);
        // Cards come zone by zone in the order of the headers, and by number inside each: in the
        // last zone 2 precedes 10, followed by "B1" and "b2".
        QCOMPARE(order, (QStringList{"T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "2", "10", "B1", "b2"}));
        // T2 has an open order and shows an amount under its number; T1 is free and shows its
        // seats instead.
        QVERIFY(floor->card("T2")->subtitle().startsWith(QStringLiteral("₹")));
        QCOMPARE(floor->card("T1")->subtitle(), QStringLiteral("2 seats"));
        saveShot(m_window.get(), QStringLiteral("floor-%1-%2").arg(width).arg(dark ? "dark" : "light"));

        const bool wide = width >= 850;
        // The future covers the loading of the table's order, so the inspector or the cart can be
        // checked straight after it without polling.
        TestSupport::await(floor->handleCardTap(table("T2")));
        if (wide) {
            // The inspector shows the open order; the cart is not touched.
            QVERIFY(floor->inspector()->isVisible());
            QVERIFY(floor->inspectedOrder().has_value());
            QCOMPARE(floor->inspectedOrder()->items.size(), 3);
            QCOMPARE(floor->inspector()->findChild<QLabel *>(QStringLiteral("inspectorLineCount"))->text(), QStringLiteral("3 lines"));
            QVERIFY(!c().read(selectedTableProvider).has_value());
            QVERIFY(floor->card("T2")->isHighlighted());
            saveShot(m_window.get(), QStringLiteral("floor-inspector-%1-%2").arg(width).arg(dark ? "dark" : "light"));
            // Tapping a free table while another is inspected replaces the content: the message
            // and the primary action appear, and the quick pay button of the occupied table must
            // be gone, as there is nothing to pay.
            TestSupport::await(floor->handleCardTap(table("T1")));
            QCOMPARE(floor->inspector()->findChild<QLabel *>(QStringLiteral("inspectorMessage"))->text(), FloorTexts::noCurrentItems);
            QVERIFY(floor->inspector()->findChild<QWidget *>(QStringLiteral("inspectorPrimary")));
            QVERIFY(!floor->inspector()->findChild<QWidget *>(QStringLiteral("inspectorQuickPay")));
        } else {
            // Narrow: the tap picks the table and loads its order into the cart.
            QVERIFY(!floor->inspector()->isVisible());
            QCOMPARE(c().read(selectedTableProvider)->tableNumber, QStringLiteral("T2"));
            QVERIFY(c().read(editingOrderProvider).has_value());
            // Polled, unlike the providers above: the card takes up the new selection from the
            // provider, which may need a turn of the event loop.
            QTRY_VERIFY(floor->card("T2")->isHighlighted());
        }
    }

    // Walks through what can be done with an occupied table from the floor, and then through the
    // same actions for a table that has no open order behind it.
    void tableActionsHandTheOrderOn()
    {
        int ordersSwitches = 0;
        // There is no shell around the page in this case. A counter in place of the navigator's
        // function shows that the switch was asked for, and how often.
        c().read(shellNavigatorProvider)->toOrders = [&ordersSwitches](ProviderContainer &) { ++ordersSwitches; };
        auto *floor = show(new TableSelectionView(c(), false), 1366);
        QTRY_COMPARE(floor->floorState(), QStringLiteral("floor"));
        const RestaurantTable t2 = table("T2");

        // No printer connected: the action sheet offers no "Print Bill".
        BottomSheet *sheet = floor->showTableActions(t2);
        QVERIFY(sheet->content()->findChild<QWidget *>(QStringLiteral("actionQuickPay")));
        QVERIFY(sheet->content()->findChild<QWidget *>(QStringLiteral("actionTransfer")));
        QVERIFY(!sheet->content()->findChild<QWidget *>(QStringLiteral("actionPrintBill")));
        saveShot(m_window.get(), QStringLiteral("table-actions-1366-light"));
        // Closed before the sheet for T1 is opened, so the two are examined one at a time.
        sheet->close();
        BottomSheet *available = floor->showTableActions(table("T1"));
        // A free table keeps the primary action but loses quick pay, as in the inspector.
        QVERIFY(available->content()->findChild<QWidget *>(QStringLiteral("actionPrimary")));
        QVERIFY(!available->content()->findChild<QWidget *>(QStringLiteral("actionQuickPay")));
        available->close();

        TestSupport::await(floor->quickPay(t2));
        QCOMPARE(ordersSwitches, 1);
        // Quick pay doesn't take the payment here: it leaves the order in a provider for the order
        // screen to pick up and asks the shell to go there, once.
        QCOMPARE(c().read(quickPayOrderProvider)->tableNumber, std::optional<QString>(QStringLiteral("T2")));

        // The sidebar's "Print Bill" hands the bill to the queue all the same.
        TestSupport::await(floor->printBill(t2));
        QCOMPARE(SnackBar::currentMessage(floor), FloorTexts::billSent);

        // An occupied-looking table without an open order.
        RestaurantTable ghost = table("T1");
        // Only this copy is changed; for the backend T1 remains free. The actions are thus handed
        // a table that claims to be occupied, look for its order and find none, which must end in
        // a message.
        ghost.status = FloorTexts::occupied;
        TestSupport::await(floor->transferOrder(ghost));
        QCOMPARE(SnackBar::currentMessage(floor), FloorTexts::noActiveOrder);
        TestSupport::await(floor->inspectTable(ghost));
        // The inspector shows its message inside itself and with a wording of its own, while the
        // transfer above reports through the snack bar.
        QCOMPARE(floor->inspectorMessage(), std::optional<QString>(FloorTexts::noActiveOrderForTable));
    }

    // On a narrow window there is no inspector, so a tap on a free table goes straight on to
    // taking the order: one request to the shell to show the menu.
    void narrowTapRoutesToShellMenu()
    {
        int posSwitches = 0;
        c().read(shellNavigatorProvider)->toPos = [&posSwitches](ProviderContainer &) { ++posSwitches; };
        auto *floor = show(new TableSelectionView(c(), false), 420);
        QTRY_COMPARE(floor->floorState(), QStringLiteral("floor"));
        TestSupport::await(floor->handleCardTap(table("T1")));
        QCOMPARE(posSwitches, 1);
    }

    // ------------------------------------------------------------ per-table carts

    void pickingParksDraftsThatSurviveARestart()
    {
        auto cart = c().notifier(cartProvider);
        const QList<MenuItem> items = menu();
        // The name must be one from the seeded menu, since the result of the search is
        // dereferenced without a look at end(). It returns a copy, so the item can outlive the
        // list.
        auto itemNamed = [&](const QString &name) { return *std::find_if(items.begin(), items.end(), [&](const MenuItem &i) { return i.name == name; }); };
        // Lines taken before any table travel to the first table picked.
        cart->addToCart(itemNamed(QStringLiteral("Tomato Soup")));
        // The cart had no table yet, so the pick gives its one line to T1 instead of parking it or
        // dropping it.
        QCOMPARE(TestSupport::await(pickTableForCart(&c(), table("T1"))).ok, true);
        QCOMPARE(cart->state().size(), 1);
        cart->addToCart(itemNamed(QStringLiteral("Gulab Jamun")));
        TestSupport::await(pickTableForCart(&c(), table("T3")));
        // Leaving T1 parks its two lines under T1's id, and T3 starts with an empty cart because
        // it has no draft of its own.
        QVERIFY(cart->state().isEmpty());
        QCOMPARE(c().read(tableCartDraftsProvider).value(table("T1").id).size(), 2);

        // A restart on the same terminal finds T1's lines again.
        TestApp::Reuse reuse = m_terminal->app().reuse();
        // The data to reuse has been taken from the terminal just before this. From here on
        // m_terminal is empty, so the rest of the case goes through `restarted` and can use
        // neither c() nor table().
        m_retiredTerminals.push_back(std::move(m_terminal));
        TestApp restarted(*m_backend, reuse);
        // Put in before signing in, so that the restarted application works from the start with a
        // monitor the test holds, like the terminals made by startTerminal().
        auto held = std::make_shared<ManualConnectivityMonitor>();
        restarted.container().overrideWith(connectivityMonitorProvider, Provider<std::shared_ptr<ConnectivityMonitor>>{
                                                                             "connectivityMonitorProvider", [held](Ref &) -> std::shared_ptr<ConnectivityMonitor> { return held; }});
        restarted.signIn(demo::WaiterEmail);
        // The drafts are read back for the account just signed in, and before T1 is picked: the
        // pick is what moves a stored draft into the cart, so it has to be there by then.
        loadPersistedTableDrafts(restarted.container());
        ProviderContainer &again = restarted.container();
        RestaurantTable t1;
        for (const RestaurantTable &t : TestSupport::await(again.read(tableServiceProvider)->fetchTables()))
            if (t.tableNumber == u"T1")
                t1 = t;
        TestSupport::await(pickTableForCart(&again, t1));
        QStringList names;
        for (const CartItem &line : again.read(cartProvider))
            names.append(line.menuItem.name);
        // Both lines are back in the order they were added: the one taken before any table was
        // picked and the one added at T1.
        QCOMPARE(names, (QStringList{"Tomato Soup", "Gulab Jamun"}));
    }

    // Lines taken without a table meet a table that already has an order. They must neither
    // replace the order's lines nor be lost, but follow them as a new round.
    void carriedLinesJoinAnOccupiedTableAsTheNextRound()
    {
        const QList<MenuItem> items = menu();
        auto cart = c().notifier(cartProvider);
        cart->addToCart(*std::find_if(items.begin(), items.end(), [](const MenuItem &i) { return i.name == u"Tomato Soup"; }));
        // Shown before the pick on purpose, so that the panel has to follow the change of the cart
        // instead of being built from the final state.
        auto *panel = show(new OrderCartView(c(), true), 420);
        TestSupport::await(pickTableForCart(&c(), table("T2")));
        const QList<CartItem> lines = c().read(cartProvider);
        // The three lines of T2's open order and the carried soup, which stands last.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.last().menuItem.name, QStringLiteral("Tomato Soup"));
        QCOMPARE(lines.last().sourceRound, std::optional<int>(3));
        // No id of an order line means that the backend doesn't know the line yet. Together with
        // the round number this separates what still has to be sent from what has been ordered;
        // the round is 3, one past the latest one in the order.
        QVERIFY(!lines.last().sourceOrderItemId);
        QTRY_COMPARE(panel->lineCards().size(), 4);
        QCOMPARE(panel->lineCards().last()->chips(), (QStringList{"Round 3", "New"}));
        QCOMPARE(panel->lineCards().first()->chips(), (QStringList{"Round 1", "Locked"}));
        // Lines of earlier rounds are locked, so their quantity can't be raised here; the same
        // dish is ordered again as a line of the new round.
        QVERIFY(!panel->lineCards().first()->findChild<QPushButton *>(QStringLiteral("linePlus"))->isEnabled());
        QCOMPARE(panel->orderButton()->text(), CartTexts::updateOrder);
        QVERIFY(panel->findChild<QWidget *>(QStringLiteral("editingBanner"))->isVisible());
    }

    // ------------------------------------------------------------ menu grid

    void menuAddsOrCustomisesAndSearchesWithinACategory_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("sidePanel");
        // Two limits meet in these rows: the cart panel appears from 850 px on, and the number of
        // columns depends on the room left beside it.
        QTest::newRow("1366") << 1366 << 4 << true;
        // Four cards beside the cart panel would cut the names.
        QTest::newRow("850") << 850 << 2 << true;
        // One pixel narrower than the row above and yet with more columns: without the side panel
        // the whole width goes to the cards.
        QTest::newRow("849") << 849 << 4 << false;
        QTest::newRow("420") << 420 << 2 << false;
    }

    // Runs through the menu as a waiter uses it: tap to add, tap an item with options, choose a
    // category, search within it. Each step builds on the state the one before it left, so the
    // counts below are running totals.
    void menuAddsOrCustomisesAndSearchesWithinACategory()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(bool, sidePanel);
        auto *grid = show(new MenuGridView(c()), width);
        QTRY_COMPARE(grid->itemAreaState(), QStringLiteral("grid"));
        QTRY_COMPARE(grid->chipNames().value(0), QStringLiteral("All"));
        QCOMPARE(grid->columns(), columns);
        QCOMPARE(grid->sidePanel() != nullptr, sidePanel);
        QVERIFY(!grid->viewOrderButton()->isVisible());

        // Rows are looked up by name at each use because the category and the search change which
        // row an item has. -1 means that the item isn't among the rows now shown.
        auto rowOf = [grid](const QString &name) {
            for (int r = 0; r < grid->model()->rowCount(); ++r)
                if (grid->model()->itemAt(r).name == name)
                    return r;
            return -1;
        };
        grid->tapRow(rowOf(QStringLiteral("Paneer Tikka")));
        // The second tap joins the line of the first instead of making another: one line with
        // quantity 2. The model reports the same number for the card, and each tap gives one light
        // haptic event.
        grid->tapRow(rowOf(QStringLiteral("Paneer Tikka")));
        QCOMPARE(c().read(cartProvider).size(), 1);
        QCOMPARE(c().read(cartProvider).first().quantity, 2);
        QCOMPARE(grid->model()->data(grid->model()->index(rowOf(QStringLiteral("Paneer Tikka"))), MenuItemsModel::QuantityRole).toInt(), 2);
        QCOMPARE(m_haptics->events(), (QStringList{"light", "light"}));
        // The button is the way to the cart where there is no side panel. It was hidden while the
        // cart was empty and appears with the first line; beside a side panel it stays hidden.
        QCOMPARE(grid->viewOrderButton()->isVisible(), !sidePanel);
        // An unavailable item cannot be added from here.
        grid->tapRow(rowOf(QStringLiteral("Grilled Fish")));
        QCOMPARE(c().read(cartProvider).size(), 1);
        // Latte has sizes: the sheet opens instead.
        grid->tapRow(rowOf(QStringLiteral("Latte")));
        QCOMPARE(BottomSheet::openSheets(grid).size(), 1);
        QVERIFY(qobject_cast<CustomizeItemSheet *>(BottomSheet::openSheets(grid).first()->content()));
        // Opening the sheet alone adds nothing; the line is only made when the sheet is confirmed,
        // and here it is closed instead.
        QCOMPARE(c().read(cartProvider).size(), 1);
        saveShot(m_window.get(), QStringLiteral("customize-%1-light").arg(width));
        BottomSheet::openSheets(grid).first()->close();

        grid->tapCategory(QStringLiteral("Drinks"));
        QTest::keyClicks(grid->searchBox(), QStringLiteral("LA"));
        QStringList shown;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            shown.append(grid->model()->itemAt(r).name);
        // The search ignores case and finds the letters anywhere in the name: "LA" is in "Latte",
        // in "Masala" and in "Lassi". It looks only within Drinks, which has four items, so one is
        // left out.
        QCOMPARE(shown, (QStringList{"Latte", "Masala Chai", "Mango Lassi"}));
        grid->searchBox()->clear();
        // Clearing the text brings back the four items of the chosen category and not the whole
        // menu.
        QCOMPARE(grid->model()->rowCount(), 4);
        QTest::keyClicks(grid->searchBox(), QStringLiteral("zzz"));
        QCOMPARE(grid->itemAreaState(), QStringLiteral("empty"));
        grid->searchBox()->clear();
        grid->tapCategory(QStringLiteral("All"));
        saveShot(m_window.get(), QStringLiteral("menu-cart-%1-light").arg(width));
        // The page stays open and is repainted in the other mode, so the dark picture also shows
        // whether an already built page follows a switch.
        setMode(ThemeMode::Dark);
        saveShot(m_window.get(), QStringLiteral("menu-cart-%1-dark").arg(width));
    }

    void menuCardTextsStayClearOfTheButtonAndTheEdge_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("drawer"); // width taken by a docked drawer beside the page
        // The only row where the window's width says little about the grid's: the drawer and the
        // cart panel both take their share before the cards get theirs.
        QTest::newRow("1366 beside the drawer") << 1366 << 360;
        QTest::newRow("1366") << 1366 << 0;
        QTest::newRow("900") << 900 << 0;
        QTest::newRow("850") << 850 << 0;
        QTest::newRow("420") << 420 << 0;
    }

    void menuCardTextsStayClearOfTheButtonAndTheEdge()
    {
        // The price is whole and left of the add button, the tags inside the
        // card, on the narrowest cards of each width. However wide the window
        // and whatever sits beside the grid (the cart panel, a docked drawer),
        // a card is wide enough for a usual dish name in either font, and the
        // grid shows as many such cards as fit.
        QFETCH(int, width);
        QFETCH(int, drawer);
        MenuGridView *grid = showGridBesideDrawer(width, drawer);
        QVERIFY(grid);
        // The grid size is a whole cell, that is the card and an 8 px gap on each side, so a card
        // is 16 px narrower than its cell.
        const QSize cell = grid->grid()->gridSize();
        const int viewport = grid->grid()->viewport()->width();
        const int columns = grid->columns();
        const QString shape = QStringLiteral("%1 columns of %2 px in %3 px").arg(columns).arg(cell.width()).arg(viewport);
        QVERIFY2(cell.width() - 16 >= MenuGridView::minCardWidth, qPrintable(shape));
        QVERIFY2(columns * cell.width() <= viewport, qPrintable(shape));
        // No fewer columns than fit: one more would be too narrow, or the
        // window's width allows no more.
        const int mostColumns = width < 700 ? 2 : 4;
        // Tries one column more and asks if its cards would still be wide enough. In a viewport of
        // 816 px with 3 columns, a fourth would leave (816 - 16) / 4 - 16 = 184 px for a card;
        // staying at 3 is right only if that is below the minimum. At the upper limit for the
        // window's width, 2 below 700 px and 4 from there on, no such reason is needed.
        QVERIFY2(columns == mostColumns || (viewport - 16) / (columns + 1) - 16 < MenuGridView::minCardWidth, qPrintable(shape));

        // Placed at the origin, since the texts are laid out relative to the card and only its
        // size matters for the checks.
        const QRectF card = QRectF(QPointF(0, 0), QSizeF(cell)).adjusted(8, 8, -8, -8);
        const QStringList usualNames{"Paneer Tikka", "Butter Chicken", "Chicken Wings", "Veg Biryani", "Tomato Soup", "Gulab Jamun"};
        int checked = 0;
        int usual = 0;
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            const MenuItem &item = grid->model()->itemAt(row);
            const MenuCardDelegate::CardTexts texts = MenuCardDelegate::cardTexts(item, card);
            const QString where = QStringLiteral("%1 on a card %2 px wide").arg(item.name).arg(card.width());
            // The text is measured in whole pixels while the rectangle may end between two; the
            // half pixel keeps that rounding from counting as a cut price.
            QVERIFY2(QFontMetrics(texts.priceFont).horizontalAdvance(texts.priceText) <= texts.price.width() + 0.5, qPrintable(where + QStringLiteral(": price cut")));
            // The overlap with the button matters only for items that can be added from the card,
            // so unavailable ones are left out.
            if (item.isAvailable)
                QVERIFY2(!texts.price.intersects(texts.button), qPrintable(where + QStringLiteral(": price under the button")));
            // Tags have to keep 12 px away from the card's right edge, again with half a pixel for
            // rounding.
            for (const auto &tag : texts.tags)
                QVERIFY2(tag.rect.right() <= card.right() - 12 + 0.5, qPrintable(where + QStringLiteral(": tag past the edge")));
            QVERIFY2(texts.name.right() <= card.right(), qPrintable(where));
            if (usualNames.contains(item.name)) {
                // The laid-out text differs from the item's name as soon as it had to be
                // shortened, so plain equality shows that the name is complete.
                QVERIFY2(texts.nameText == item.name, qPrintable(where + QStringLiteral(": name cut to ") + texts.nameText));
                ++usual;
            }
            ++checked;
        }
        // Keeps the loop from passing with nothing to check: there must be more than ten items,
        // and each of the usual names must have turned up.
        QVERIFY(checked > 10);
        QCOMPARE(usual, usualNames.size());
    }

    // The search reads lower-cased names made once per item list and shared
    // by every model showing that list; a list edited since has data of its
    // own and is searched by its own names.
    void menuSearchKeepsToEachModelsList()
    {
        // Gives the items ids from 1 in list order. The edited list below thus has the same ids as
        // the one it was copied from, and only the names differ.
        auto named = [](const QStringList &names) {
            QList<MenuItem> items;
            for (const QString &name : names) {
                MenuItem item;
                item.id = items.size() + 1;
                item.name = name;
                items.append(item);
            }
            return items;
        };
        auto shown = [](const MenuItemsModel &model) {
            QStringList names;
            for (int row = 0; row < model.rowCount(); ++row)
                names.append(model.itemAt(row).name);
            return names;
        };
        const QList<MenuItem> menu = named({"Paneer Tikka", "Masala Chai", "LATTE", "Crème Brûlée"});
        MenuItemsModel first;
        MenuItemsModel second;
        // QList shares its data between copies until one of them is written to, so both models
        // hold the same list here, the situation in which the lower-cased names are shared.
        first.setItems(menu);
        second.setItems(menu);
        first.setQuery(QStringLiteral("la"));
        // The queries differ only in case and must give the same rows, and the upper-case "LATTE"
        // must be found by a lower-case text as well.
        second.setQuery(QStringLiteral("LA"));
        QCOMPARE(shown(first), (QStringList{"Masala Chai", "LATTE"}));
        QCOMPARE(shown(second), (QStringList{"Masala Chai", "LATTE"}));
        second.setQuery(QStringLiteral("BRÛL"));
        // Ignoring case has to work beyond ASCII too: "BRÛL" must find "Brûlée".
        QCOMPARE(shown(second), QStringList{"Crème Brûlée"});

        QList<MenuItem> edited = menu;
        // Writing to the copy detaches it, so `menu` and the two models keep "Masala Chai". The id
        // stays 2, so names remembered by id would still find the old name here.
        edited[1].name = QStringLiteral("Ginger Tea");
        MenuItemsModel third;
        third.setItems(edited);
        third.setQuery(QStringLiteral("la"));
        // Only "LATTE" is left: the second item no longer contains "la", although it does under
        // its old name in the other models.
        QCOMPARE(shown(third), QStringList{"LATTE"});
        third.setQuery(QStringLiteral("tea"));
        QCOMPARE(shown(third), QStringList{"Ginger Tea"});
        // The first list is searched by its own names still.
        first.setQuery(QStringLiteral("chai"));
        QCOMPARE(shown(first), QStringList{"Masala Chai"});
        first.setQuery(QString());
        QCOMPARE(first.rowCount(), 4);
        // A new list in a model that searched another one.
        first.setItems(named({"Ginger Lassi"}));
        first.setQuery(QStringLiteral("la"));
        QCOMPARE(shown(first), QStringList{"Ginger Lassi"});
    }

    void photosDecodeToTheSizeThatCoversTheirBox_data()
    {
        QTest::addColumn<QSize>("full");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("decoded");
        // The larger of the two scales decides: 200/640 = 0.3125 against 100/480 = 0.208. With
        // 0.3125 the photo becomes 200 x 150, which fills the box and overhangs it in height.
        QTest::newRow("wider box") << QSize(640, 480) << QSize(200, 100) << QSize(200, 150);
        // Here the height decides: 200/480 of 640 is 266.67, which is cut down to 266.
        QTest::newRow("taller box") << QSize(640, 480) << QSize(100, 200) << QSize(266, 200);
        QTest::newRow("same proportions") << QSize(640, 480) << QSize(320, 240) << QSize(320, 240);
        // Covering this box would take a photo four times as large. Enlarging adds no detail, so
        // the photo keeps its size even though it then doesn't cover the box.
        QTest::newRow("never larger than the photo") << QSize(100, 50) << QSize(200, 200) << QSize(100, 50);
        // Covering a height of 150 needs a scale of 1.5, so this photo also stays as it is,
        // although it is far wider than the box.
        QTest::newRow("larger on one side only") << QSize(400, 100) << QSize(150, 150) << QSize(400, 100);
        QTest::newRow("no box: whole photo") << QSize(640, 480) << QSize() << QSize(640, 480);
    }

    void photosDecodeToTheSizeThatCoversTheirBox()
    {
        QFETCH(QSize, full);
        QFETCH(QSize, box);
        QFETCH(QSize, decoded);
        // The calculation is checked by itself first, and then again through a real load, so a
        // failure shows whether the size or its use in decoding is wrong.
        QCOMPARE(ImageCache::coveringSize(full, box), decoded);

        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("photo.jpg"));
        QImage photo(full, QImage::Format_RGB32);
        photo.fill(QColor(40, 160, 90));
        QVERIFY(photo.save(file, "JPG"));
        ImageCache cache;
        const ImageSource source{file, std::nullopt};
        QObject context;
        std::optional<QImage> loaded;
        cache.load(source, &context, [&loaded](const QImage &image) { loaded = image; }, box);
        // The image comes through the callback after load() has returned or at some later time, so
        // the case waits for it instead of reading it at once.
        QTRY_VERIFY(loaded.has_value());
        QCOMPARE(loaded->size(), decoded);
        QCOMPARE(cache.cached(source, box)->size(), decoded);
        // Images are kept by source and size, so one decoded for a box must not be handed out as
        // the whole photo. Without a box the two requests are the same one, hence the exception.
        QVERIFY(box.isEmpty() || !cache.cached(source).has_value());
    }

    // A card's photo is decoded at the device pixels its photo area covers,
    // not at the camera's size (scaled down again at every paint); bigger
    // cards decode it again, at their size.
    void menuPhotosAreDecodedAtTheirCardSize()
    {
        auto *grid = show(new MenuGridView(c()), 1100);
        QTRY_COMPARE(grid->itemAreaState(), QStringLiteral("grid"));
        auto posCache = c().read(offlinePosCacheServiceProvider);
        QVERIFY(QDir().mkpath(posCache->imageCacheDirectory()));
        const QString address = QStringLiteral("https://photos.example.test/menu/green.jpg");
        // The photo is stored where a downloaded copy of this address would be, under the file
        // name derived from the address. The card then finds it locally and nothing has to be
        // fetched.
        const QString file = QDir(posCache->imageCacheDirectory()).filePath(OfflinePosCacheService::imageFileName(address));
        QImage photo(1200, 900, QImage::Format_RGB32);
        photo.fill(QColor(40, 160, 90));
        QVERIFY(photo.save(file, "JPG"));
        MenuItem item = grid->model()->itemAt(0);
        item.imagePath = address;
        item.isAvailable = true;
        // Set only after the file is in place, and as the single item, so that its card is at
        // index 0 and in sight.
        grid->model()->setItems({item});
        const ImageSource source = menuImageSource(c(), address);
        QVERIFY(source.localFile.has_value());
        auto images = c().read(imageCacheProvider);

        // Works out the pixels a card needs in the same steps as the grid: the cell less its 8 px
        // gaps, the photo area of that card, times the pixel ratio. Rounding up makes the result
        // cover a pixel that is only partly used.
        auto coverNow = [grid](qreal dpr) {
            const QRectF card = QRectF(QPointF(0, 0), QSizeF(grid->grid()->gridSize())).adjusted(8, 8, -8, -8);
            const QSizeF area = MenuCardDelegate::photoArea(card).size() * dpr;
            return QSize(qCeil(area.width()), qCeil(area.height()));
        };
        // Looks only at what has already been decoded for this size and returns an invalid size if
        // there is nothing, which the polling below waits on.
        auto decodedFor = [&](QSize cover) {
            const std::optional<QImage> held = images->cached(source, cover);
            return held ? held->size() : QSize();
        };
        const QSize small = coverNow(grid->grid()->viewport()->devicePixelRatioF());
        QTRY_VERIFY(decodedFor(small).isValid());
        QCOMPARE(decodedFor(small), QSize(1200, 900).scaled(small, Qt::KeepAspectRatioByExpanding));
        // Nothing may have asked for the photo without a size, otherwise the full 1200 x 900 image
        // would be held in memory as well.
        QVERIFY(!images->cached(source).has_value());

        // A screen of twice the pixel density asks for twice the pixels.
        QImage hiDpi(grid->grid()->viewport()->size() * 2, QImage::Format_ARGB32);
        // Twice the pixels at a ratio of 2 leaves the logical coordinates as they are on the
        // viewport, so the item's rectangle can be used unchanged. Only the ratio the delegate
        // finds on the painter's device differs.
        hiDpi.setDevicePixelRatio(2);
        {
            QPainter painter(&hiDpi);
            QStyleOptionViewItem option;
            option.rect = grid->grid()->visualRect(grid->model()->index(0));
            // The delegate is called directly, which stands for a paint on a denser screen without
            // having one. This first paint is what requests the larger image, so its result is
            // polled for afterwards.
            grid->grid()->itemDelegate()->paint(&painter, option, grid->model()->index(0));
        }
        QTRY_VERIFY(decodedFor(coverNow(2)).isValid());
        QCOMPARE(decodedFor(coverNow(2)), QSize(1200, 900).scaled(coverNow(2), Qt::KeepAspectRatioByExpanding));

        // Wider cards: decoded again at their size.
        m_window->resize(1366, 800);
        const qreal dpr = grid->grid()->viewport()->devicePixelRatioF();
        // The width is part of the condition because the resize reaches the grid only after some
        // events. Without it the check would be met at once by the image already decoded for the
        // smaller card.
        QTRY_VERIFY(coverNow(dpr).width() > small.width() && decodedFor(coverNow(dpr)).isValid());
        QCOMPARE(decodedFor(coverNow(dpr)), QSize(1200, 900).scaled(coverNow(dpr), Qt::KeepAspectRatioByExpanding));
    }

    void menuImageAddressesAreHttpOrTheImageCacheOnly()
    {
        auto cache = c().read(offlinePosCacheServiceProvider);
        const QString folder = cache->imageCacheDirectory();
        QVERIFY(!folder.isEmpty());
        QDir().mkpath(folder);
        const QString inside = QDir(folder).filePath(QStringLiteral("local.png"));
        // The file has to exist: canonicalFilePath(), used for the expected value below, gives an
        // empty string for a missing one.
        QImage(4, 4, QImage::Format_RGB32).save(inside);
        // Blanks around an address are dropped before it is judged, and an https address is taken
        // as a remote image.
        QVERIFY(menuImageSource(c(), QStringLiteral(" https://cdn.example/a.png ")).remote.has_value());
        QVERIFY(menuImageSource(c(), QStringLiteral("/etc/passwd")).isNull());
        QVERIFY(menuImageSource(c(), QStringLiteral("file:///etc/hostname")).isNull());
        // Begins with the cache folder but leads out of it through "..", so comparing the
        // beginning of the text would not be enough; the place the path really leads to decides.
        QVERIFY(menuImageSource(c(), folder + QStringLiteral("/../../x.png")).isNull());
        QVERIFY(menuImageSource(c(), QStringLiteral("ftp://example/a.png")).isNull());
        // A plain path inside the cache folder is accepted and comes back in canonical form, with
        // links and relative parts resolved.
        QCOMPARE(menuImageSource(c(), inside).localFile, std::optional<QString>(QFileInfo(inside).canonicalFilePath()));
    }

    // A card's photo comes once its downloaded copy is there (an address
    // without a copy is looked for again on the next paint), and the card,
    // drawn once over the grid's background, fits that background in either
    // theme: its corner shows the colour of the gap beside it.
    void menuCardShowsItsPhotoOnceDownloadedAndFitsEitherTheme()
    {
        auto *grid = show(new MenuGridView(c()), 1366);
        QTRY_COMPARE(grid->itemAreaState(), QStringLiteral("grid"));
        const QString address = QStringLiteral("https://photos.example.test/menu/red.png");
        MenuItem item = grid->model()->itemAt(0);
        item.imagePath = address;
        item.isAvailable = true;
        grid->model()->setItems({item});
        QCOMPARE(grid->model()->rowCount(), 1);
        // Read from the whole window, whose backgrounds are painted as shown.
        QWidget *viewport = grid->grid()->viewport();
        // The item's rectangle is relative to the viewport, but the picture is taken of the whole
        // window, so it has to be moved into window coordinates first.
        const QRect cell = grid->grid()->visualRect(grid->model()->index(0)).translated(viewport->mapTo(m_window.get(), QPoint(0, 0)));
        const QPoint photoMiddle = cell.topLeft() + QPoint(cell.width() / 2, 60);
        // Takes a new picture at each call, which also makes the grid paint. That paint is what
        // has the card look for its photo again, so polling this function both drives the change
        // and observes it.
        auto pixelAt = [this](QPoint where) { return m_window->grab().toImage().pixelColor(where); };
        const QColor red(220, 30, 30);
        // The address is known but there is no copy yet, so the place must not be red; otherwise
        // the later check would prove nothing.
        QVERIFY(pixelAt(photoMiddle) != red);

        auto cache = c().read(offlinePosCacheServiceProvider);
        QVERIFY(QDir().mkpath(cache->imageCacheDirectory()));
        QImage photo(320, 240, QImage::Format_RGB32);
        photo.fill(red);
        // PNG keeps colours exactly, which lets the pixel be compared with `red` for equality; the
        // cases that store JPG only look at sizes.
        QVERIFY(photo.save(QDir(cache->imageCacheDirectory()).filePath(OfflinePosCacheService::imageFileName(address)), "PNG"));
        QTRY_COMPARE(pixelAt(photoMiddle), red);

        // Dark first, since init() starts in light mode: both steps are then real switches, and
        // the second shows that the card also finds its way back.
        for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            // The new palette reaches the window's widgets as the switch propagates.
            QColor gap;
            QColor corner;
            auto fits = [&] {
                const QImage shown = m_window->grab().toImage();
                // (2, 2) lies in the 8 px gap around the card. (9, 9) is one pixel inside the
                // card's rectangle, where its corner has to show the background.
                gap = shown.pixelColor(cell.topLeft() + QPoint(2, 2));
                corner = shown.pixelColor(cell.topLeft() + QPoint(9, 9));
                // Adds up the differences of the three colour channels and allows 6 in all, enough
                // for blending at the corner but not for a corner left in the other theme's
                // colour.
                return qAbs(gap.red() - corner.red()) + qAbs(gap.green() - corner.green()) + qAbs(gap.blue() - corner.blue()) <= 6;
            };
            QTRY_VERIFY2(fits(), qPrintable(QStringLiteral("corner %1 beside gap %2").arg(corner.name(), gap.name())));
            QCOMPARE(pixelAt(photoMiddle), red);
        }
    }

    void tableNumbersGoIntoTheQueryEncoded()
    {
        // Drops what signing in and loading have already requested, so that only the lookup below
        // is examined.
        m_backend->server().clearRequests();
        // Put into the address as it is, this number would end the search value at "&" and add a
        // second status. Encoded, it remains one value, and the status filter is still the
        // terminal's own.
        RestaurantTable odd = tableNumbered(999, QStringLiteral("A&status=Completed"));
        TestSupport::await(fetchActiveOrder(&c(), odd));
        bool seen = false;
        for (const RecordedRequest &request : m_backend->server().requests()) {
            if (request.path == u"/api/orders") {
                seen = true;
                QCOMPARE(request.query.queryItemValue(QStringLiteral("search"), QUrl::FullyDecoded), odd.tableNumber);
                QCOMPARE(request.query.queryItemValue(QStringLiteral("status"), QUrl::FullyDecoded), QStringLiteral("Pending,Preparing,Served"));
            }
        }
        // The comparisons stand inside a condition within a loop, so without this the case would
        // also pass if no order request had been made.
        QVERIFY(seen);
    }

    // ------------------------------------------------------------ customisation

    void customisationDefaultsClampsAndEstimate()
    {
        const QList<MenuItem> items = menu();
        auto itemNamed = [&](const QString &name) { return *std::find_if(items.begin(), items.end(), [&](const MenuItem &i) { return i.name == name; }); };
        // A bare window is enough here: the sheet is opened over it directly, without a menu page
        // underneath.
        m_window = std::make_unique<QWidget>();
        m_window->resize(420, 800);
        m_window->show();

        // Raita: minimum 1, maximum 2, default 1, override 30.
        const MenuItem biryani = itemNamed(QStringLiteral("Veg Biryani"));
        const qint64 raita = biryani.addons.first().id;
        CustomizeItemSheet *sheet = showCustomizeSheet(c(), m_window.get(), biryani);
        QCOMPARE(sheet->addonQuantity(raita), 1);
        // The add-on starts at its default of 1, so its 30 is included from the beginning: 260 for
        // the dish and 30 make 290, and the second one later brings it to 320.
        QCOMPARE(sheet->estimatedUnitPrice(), 290.0);
        sheet->stepAddon(raita, -1);
        // A step below the minimum of 1 has no effect. In the same way the second of the two steps
        // up stops at the maximum of 2.
        QCOMPARE(sheet->addonQuantity(raita), 1);
        sheet->stepAddon(raita, +1);
        sheet->stepAddon(raita, +1);
        QCOMPARE(sheet->addonQuantity(raita), 2);
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("estimatedTotal"))->text(), QStringLiteral("₹320.00"));
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("addonLimits"))->text(), QStringLiteral("Qty (min 1 – max 2)"));
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("addonPrice"))->text(), QStringLiteral("₹30.00 each"));
        QVERIFY(!sheet->findChild<QPushButton *>(QStringLiteral("addonPlus"))->isEnabled());
        // Cancelling after changes to the quantity must leave nothing behind in the cart.
        sheet->findChild<QPushButton *>(QStringLiteral("customizeCancel"))->click();
        QTRY_VERIFY(BottomSheet::openSheets(m_window.get()).isEmpty());
        QVERIFY(c().read(cartProvider).isEmpty());

        // Latte: the first size, then another; an extra shot; twice the same.
        const MenuItem latte = itemNamed(QStringLiteral("Latte"));
        // The same choice is made twice through two separate sheets. Each new sheet has to start
        // again with the first size at 150, and the two results must meet in one line.
        for (int round = 0; round < 2; ++round) {
            sheet = showCustomizeSheet(c(), m_window.get(), latte);
            QCOMPARE(sheet->selectedVariation()->name, QStringLiteral("Regular"));
            QCOMPARE(sheet->estimatedUnitPrice(), 150.0);
            sheet->selectVariation(1);
            sheet->stepAddon(latte.addons.first().id, +1);
            // The price for the second size and one extra shot together; it is also the unit price
            // the cart line gets.
            QCOMPARE(sheet->estimatedUnitPrice(), 220.0);
            if (round == 0)
                saveShot(m_window.get(), QStringLiteral("customize-sheet-420-light"));
            sheet->findChild<QPushButton *>(QStringLiteral("customizeAdd"))->click();
            QTRY_VERIFY(BottomSheet::openSheets(m_window.get()).isEmpty());
        }
        const QList<CartItem> lines = c().read(cartProvider);
        // Equal size and equal add-ons make an equal line, so the second addition raises the
        // quantity to 2 instead of adding another line.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().quantity, 2);
        QCOMPARE(lines.first().unitPrice, 220.0);
        QCOMPARE(lines.first().displayName(), QStringLiteral("Latte (Large)"));
    }

    // The chosen variation reads as chosen (a border of its own), Return adds
    // the line as "Add to Order" does, and Escape closes the sheet.
    void customisationSheetKeysAndChosenVariation_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("lines");
        QTest::newRow("Return adds") << int(Qt::Key_Return) << 1;
        // The same steps with the other key, and no line in the cart: closing must not count as
        // adding.
        QTest::newRow("Escape closes") << int(Qt::Key_Escape) << 0;
    }

    void customisationSheetKeysAndChosenVariation()
    {
        QFETCH(int, key);
        QFETCH(int, lines);
        const QList<MenuItem> items = menu();
        const MenuItem latte = *std::find_if(items.begin(), items.end(), [](const MenuItem &i) { return i.name == u"Latte"; });
        m_window = std::make_unique<QWidget>();
        m_window->resize(420, 860);
        m_window->show();
        CustomizeItemSheet *sheet = showCustomizeSheet(c(), m_window.get(), latte);
        sheet->selectVariation(1);
        // Reads the look from the button itself, so the case checks what is drawn as chosen and
        // not only what the sheet has stored.
        const auto lookOf = [sheet](int i) { return sheet->findChild<ToneButton *>(QStringLiteral("variation_%1").arg(i))->look(); };
        QCOMPARE(lookOf(1), ToneButton::Look::Selected);
        QCOMPARE(lookOf(0), ToneButton::Look::Outlined);
        auto *add = sheet->findChild<QPushButton *>(QStringLiteral("customizeAdd"));
        QTRY_VERIFY(add->isVisible());
        // The add button has to lie wholly inside the window, not just be visible to Qt, which it
        // would also be when it extends past the lower edge.
        QVERIFY(m_window->rect().contains(QRect(add->mapTo(m_window.get(), QPoint(0, 0)), add->size())));
        // Sent to the sheet itself and not to a button in it, so the key must work without the
        // focus being on a particular control.
        QTest::keyClick(sheet, Qt::Key(key));
        QTRY_VERIFY(BottomSheet::openSheets(m_window.get()).isEmpty());
        QCOMPARE(c().read(cartProvider).size(), lines);
        if (lines)
            QCOMPARE(c().read(cartProvider).first().displayName(), QStringLiteral("Latte (Large)"));
    }

    // ------------------------------------------------------------ cart panel

    void footerAmountsFollowTheQuoteState_data()
    {
        QTest::addColumn<bool>("hasOld");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<double>("total");
        QTest::addColumn<bool>("calculating");
        // The cart holds 120 worth of lines; the earlier quote said 99.
        QTest::newRow("quote") << true << false << false << 99.0 << false;
        QTest::newRow("new quote on its way") << true << true << false << 99.0 << false;
        // Without any quote yet the footer falls back on the cart's own sum and says that it is
        // still calculating. With an earlier quote, as in the row above, that quote stays in view
        // and no such hint is given.
        QTest::newRow("first quote on its way") << false << true << false << 120.0 << true;
        // A failed quote kept the earlier cart's amounts: never shown.
        QTest::newRow("failed with an earlier quote") << true << false << true << 120.0 << false;
        QTest::newRow("failed without one") << false << false << true << 120.0 << false;
    }

    void footerAmountsFollowTheQuoteState()
    {
        QFETCH(bool, hasOld);
        QFETCH(bool, loading);
        QFETCH(bool, failed);
        QFETCH(double, total);
        QFETCH(bool, calculating);
        AsyncValue<PricingQuote> quote;
        if (hasOld)
            quote.data = PricingQuote{90, 0, 9, 99};
        quote.loading = loading;
        if (failed)
            quote.error = QStringLiteral("quote failed");
        // 3 x 40 = 120 against 99 in the earlier quote, so the total alone tells which of the two
        // sources was used.
        CartItem line;
        line.unitPrice = 40;
        line.quantity = 3;
        const CartFooterAmounts amounts = footerAmountsFor(quote, {line});
        QCOMPARE(amounts.amounts.total, total);
        QCOMPARE(amounts.isLoadingPricing, calculating);
    }

    void cartPanelShowsTypeTableAndLines()
    {
        // Follows the panel from an empty cart through a line, a table and the change of order
        // type to the removal of the line; each step relies on the one before it.
        auto *panel = show(new OrderCartView(c(), true), 1366);
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("lineCount"))->text(), QStringLiteral("0 lines"));
        QVERIFY(panel->findChild<QWidget *>(QStringLiteral("cartEmpty"))->isVisible());
        QVERIFY(!panel->orderButton()->isEnabled());
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("tableLine"))->text(), CartTexts::noTable);
        QCOMPARE(panel->findChild<QPushButton *>(QStringLiteral("tableLink"))->text(), CartTexts::assign);

        const QList<MenuItem> items = menu();
        const MenuItem soup = *std::find_if(items.begin(), items.end(), [](const MenuItem &i) { return i.name == u"Tomato Soup"; });
        auto cart = c().notifier(cartProvider);
        cart->addToCart(soup);
        // The number is a change and not a new quantity: one soup and two more make three, which
        // at 120 each gives the 360 expected below.
        cart->updateQuantity(cart->state().first().lineId, +2);
        QTRY_COMPARE(panel->lineCards().size(), 1);
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("lineCount"))->text(), QStringLiteral("1 line"));
        QCOMPARE(panel->lineCards().first()->findChild<QLabel *>(QStringLiteral("linePrice"))->text(), QStringLiteral("₹120.00 / unit  •  ₹360.00"));
        QCOMPARE(panel->lineCards().first()->chips(), QStringList{"New"});
        QTRY_COMPARE(panel->footerRows().first(), (QPair<QString, QString>{"Subtotal", "₹360.00"}));

        TestSupport::await(pickTableForCart(&c(), table("T1")));
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("tableLine"))->text(), QStringLiteral("Table T1"));
        QCOMPARE(panel->findChild<QPushButton *>(QStringLiteral("tableLink"))->text(), CartTexts::change);
        panel->findChild<QPushButton *>(QStringLiteral("takeawayToggle"))->click();
        // Takeaway gives the table up. Going back to dine-in doesn't bring it back, so it has to
        // be assigned again, but the line in the cart survives both switches.
        QVERIFY(!c().read(selectedTableProvider));
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("tableLine"))->text(), CartTexts::noTableForTakeaway);
        panel->findChild<QPushButton *>(QStringLiteral("dineInToggle"))->click();
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("tableLine"))->text(), CartTexts::noTable);
        QCOMPARE(c().read(cartProvider).size(), 1);

        // Swiping the line away removes it.
        CartLineCard *card = panel->lineCards().first();
        // Empties the recorder so that the comparison below covers the swipe alone.
        m_haptics->clear();
        // A swipe made of its three parts: pressed 10 px from the right edge, moved to 10 px from
        // the left one and released there, nearly the full width of the card.
        QTest::mousePress(card, Qt::LeftButton, {}, QPoint(card->width() - 10, 10));
        QTest::mouseMove(card, QPoint(10, 10));
        QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(c().read(cartProvider).isEmpty());
        QCOMPARE(m_haptics->events(), QStringList{"light"});
        QTRY_VERIFY(panel->findChild<QWidget *>(QStringLiteral("cartEmpty"))->isVisible());
    }

    // The "(Assign)" / "(Change)" link stands just after the table line
    // whatever the line said before: a longer text shown meanwhile (the
    // takeaway one) leaves no gap behind.
    void tableLinkFollowsTheTableLine()
    {
        auto *panel = show(new OrderCartView(c(), true), 1366);
        auto *line = panel->findChild<QLabel *>(QStringLiteral("tableLine"));
        auto *link = panel->findChild<QPushButton *>(QStringLiteral("tableLink"));
        const auto gap = [line, link] { return link->x() - (line->x() + line->width()); };
        // The label may be at most 8 px wider than its text. If it kept the width of a longer
        // text, the link would still sit right next to the label but away from the words, and the
        // gap alone would not show that.
        const auto lineFits = [line] { return line->width() <= QFontMetrics(line->font()).horizontalAdvance(line->text()) + 8; };
        QTRY_VERIFY(link->isVisible());
        QTRY_VERIFY(lineFits());
        // Taken as the reference before the switch to takeaway, whose text is longer; at the end
        // the gap has to be exactly the same again.
        const int before = gap();
        QVERIFY(before >= 0 && before <= 12);
        panel->findChild<QPushButton *>(QStringLiteral("takeawayToggle"))->click();
        QTRY_VERIFY(!link->isVisible());
        panel->findChild<QPushButton *>(QStringLiteral("dineInToggle"))->click();
        QTRY_VERIFY(link->isVisible());
        // The layout adapts after the text has changed, so this is polled, and the message gives
        // the width and the text found.
        QTRY_VERIFY2(lineFits(), qPrintable(QStringLiteral("the line is %1 px wide for \"%2\"").arg(line->width()).arg(line->text())));
        QTRY_COMPARE(gap(), before);
    }

    // The button can be pressed as soon as there is a line, even without a table, so the refusal
    // comes from the action itself. It must say why, end its processing state and leave the line
    // in the cart.
    void dineInWithoutATableIsRefused()
    {
        auto *panel = show(new OrderCartView(c(), true), 1366);
        const QList<MenuItem> items = menu();
        c().notifier(cartProvider)->addToCart(items.first());
        panel->orderButton()->click();
        QTRY_COMPARE(SnackBar::currentMessage(panel), OrderActionMessages::selectTableFirst);
        QCOMPARE(SnackBar::currentKind(panel), std::optional<SnackKind>(SnackKind::Offline));
        QVERIFY(!panel->isProcessing());
        QCOMPARE(c().read(cartProvider).size(), 1);
    }

    void placingShowsTheOutcome_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("cartEmptied");
        QTest::newRow("online") << "online" << OrderPlacementMessages::placedOnline << int(SnackKind::Success) << true;
        QTest::newRow("offline") << "offline" << OrderPlacementMessages::queuedOffline << int(SnackKind::Offline) << true;
        // The only row that keeps the cart: an order put in the offline queue counts as placed,
        // one refused by the backend doesn't.
        QTest::newRow("refused") << "refused" << QStringLiteral("The kitchen is closed.") << int(SnackKind::Failure) << false;
    }

    void placingShowsTheOutcome()
    {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QFETCH(int, kind);
        QFETCH(bool, cartEmptied);
        auto *panel = show(new OrderCartView(c(), true), 1366);
        const QList<MenuItem> items = menu();
        TestSupport::await(pickTableForCart(&c(), table("T1")));
        c().notifier(cartProvider)->addToCart(items.first());
        // The draft of T1 exists as soon as the line is added. Checked here because its presence
        // or absence afterwards is part of the outcome.
        QVERIFY(c().read(tableCartDraftsProvider).contains(table("T1").id));
        if (mode == u"offline") {
            // Offline is set up on both sides: the terminal is told that it has no connection, and
            // the backend gets a fault rule as well.
            m_terminal->goOffline();
            m_backend->server().addFault(FaultRule{QString(), QRegularExpression(), -1, std::nullopt, {}, 0ms, true});
        } else if (mode == u"refused") {
            // Answers the one order request with status 422 and a message of its own. That text
            // has to reach the waiter unchanged, which is why the row expects it word for word.
            m_backend->server().addFault(FaultRule{QStringLiteral("POST"), QRegularExpression(QStringLiteral("^/api/orders$")), 1, 422,
                                                   QByteArray("{\"success\":false,\"message\":\"The kitchen is closed.\"}")});
        }
        panel->orderButton()->click();
        // Longer than the placement limit of 2 seconds set in startTerminal(), so an order that
        // first has to run into that limit still gets to show its outcome.
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::currentMessage(panel), message, 10000);
        QCOMPARE(int(*SnackBar::currentKind(panel)), kind);
        QTRY_VERIFY(!panel->isProcessing());
        // Cart and draft have to agree: both are emptied by an accepted order, and both are kept
        // after a refusal so that it can be tried again. The table stays picked in each of the
        // three cases.
        QCOMPARE(c().read(cartProvider).isEmpty(), cartEmptied);
        QCOMPARE(c().read(tableCartDraftsProvider).contains(table("T1").id), !cartEmptied);
        QCOMPARE(c().read(selectedTableProvider)->tableNumber, QStringLiteral("T1"));
        if (mode == u"offline") {
            // Looks at the orders stored on the terminal: the queued order has to be there exactly
            // once, under a name that marks it as not sent yet.
            const QList<OrderData> local = OrderServiceTestAccess::loadLocalOrders(*c().read(orderServiceProvider), OrderListQuery{}).orders;
            QCOMPARE(local.size(), 1);
            QVERIFY(local.first().displayId().startsWith(QStringLiteral("OFF-")));
            QTRY_COMPARE(panel->findChild<QLabel *>(QStringLiteral("pendingSyncText"))->text(), CartTexts::oneWaiting);
            QVERIFY(panel->findChild<QWidget *>(QStringLiteral("pendingSyncBanner"))->isVisible());
        }
    }

    // Right after an order the next one is placed with the message of the
    // first still on screen: the click on View Order and Place Order reaches
    // them wherever the window's width puts them.
    void nextOrderIsPlacedWhileTheMessageShows_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("420: View Order, then the sheet") << 420;
        QTest::newRow("900: the side panel") << 900;
        QTest::newRow("1366: the side panel") << 1366;
    }

    void nextOrderIsPlacedWhileTheMessageShows()
    {
        // Places two orders in a row by clicks sent through the window. Such a click goes to
        // whatever lies on top at that point, so a message covering the button would take it.
        QFETCH(int, width);
        auto *grid = show(new MenuGridView(c()), width);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_COMPARE(grid->itemAreaState(), QStringLiteral("grid"));
        const QList<MenuItem> items = menu();
        TestSupport::await(pickTableForCart(&c(), table("T1")));
        const bool mobile = width < 850;
        // Counts the order requests since the start of the case, so after the first and second
        // round it has to be 1 and 2. The message can't prove the second order, because its text
        // is the same as the first one's.
        auto placed = [this] {
            int n = 0;
            for (const RecordedRequest &request : m_backend->server().requests())
                n += request.method == "POST" && request.path == u"/api/orders";
            return n;
        };
        // The second click must land while the first message still shows,
        // however slowly a loaded machine gets there.
        SnackBar::setDisplayDurationForTests(std::chrono::minutes(5));
        // A failed check returns from the function at once, so the duration is put back by a
        // guard; otherwise later cases would run with the five minutes.
        const auto restore = qScopeGuard([] { SnackBar::setDisplayDurationForTests(SnackBar::displayDuration); });
        for (int order = 1; order <= 2; ++order) {
            c().notifier(cartProvider)->addToCart(items.first());
            OrderCartView *panel = nullptr;
            if (mobile) {
                auto *viewOrder = grid->findChild<QPushButton *>(QStringLiteral("viewOrderButton"));
                QTRY_VERIFY(viewOrder->isVisible());
                TestSupport::clickThroughWindow(viewOrder);
                QTRY_COMPARE(BottomSheet::openSheets(grid).size(), 1);
                // The sheet's cart is a panel of its own, so it is taken from the sheet that was
                // just opened. The cast gives null for any other content, which the check below
                // catches.
                panel = qobject_cast<OrderCartView *>(BottomSheet::openSheets(grid).first()->content());
            } else {
                panel = m_window->findChild<OrderCartView *>();
            }
            QVERIFY(panel);
            QTRY_VERIFY(panel->orderButton()->isEnabled());
            if (order == 2) {
                QCOMPARE(SnackBar::currentMessage(grid), OrderPlacementMessages::placedOnline);
                // The message stands clear of what is read before the press:
                // the total and its label, and the button itself (asked again
                // while the sheet or the panel still lays itself out).
                auto *total = panel->findChild<QLabel *>(QStringLiteral("totalAmount"));
                // The label is found by its text, since unlike the amount it is not looked up by
                // an object name.
                QLabel *totalLabel = nullptr;
                for (QLabel *label : panel->findChildren<QLabel *>()) {
                    if (label->text() == CartTexts::totalAmount)
                        totalLabel = label;
                }
                QVERIFY(total && totalLabel);
                // Returns an empty string when the message is clear of all three widgets and a
                // description otherwise. Compared with an empty string in the polling macro, it is
                // evaluated again each time, and the last description appears in the failure.
                const auto coveredByTheMessage = [&]() -> QString {
                    // Only a direct child of the window is accepted as the message, so a widget of
                    // the same name deeper inside a page is not taken for it.
                    QWidget *toast = m_window->findChild<QWidget *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly);
                    // A missing message counts as a failure: with nothing on screen there would be
                    // nothing to stay clear of, and the check would pass for the wrong reason.
                    if (!toast || !toast->isVisible())
                        return QStringLiteral("no message shown");
                    // All rectangles are mapped into window coordinates, because the message and
                    // the widgets it might cover have different parents.
                    const QRect message(toast->mapTo(m_window.get(), QPoint(0, 0)), toast->size());
                    for (QWidget *read : {static_cast<QWidget *>(total), static_cast<QWidget *>(totalLabel), static_cast<QWidget *>(panel->orderButton())}) {
                        const QRect at(read->mapTo(m_window.get(), QPoint(0, 0)), read->size());
                        if (message.intersects(at))
                            return QStringLiteral("the message at y %1..%2 lies over %3 at y %4..%5")
                                .arg(message.top())
                                .arg(message.bottom())
                                .arg(read == totalLabel ? CartTexts::totalAmount : read->objectName())
                                .arg(at.top())
                                .arg(at.bottom());
                    }
                    return {};
                };
                QTRY_COMPARE(coveredByTheMessage(), QString());
                saveShot(m_window.get(), QStringLiteral("message-over-cart-%1").arg(width));
            }
            TestSupport::clickThroughWindow(panel->orderButton());
            QTRY_COMPARE_WITH_TIMEOUT(placed(), order, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(SnackBar::currentMessage(grid), OrderPlacementMessages::placedOnline, 10000);
            // The next round adds its line to this cart, so it has to be empty first; otherwise
            // the clearing that follows the first order could take the new line with it.
            QTRY_VERIFY(c().read(cartProvider).isEmpty());
        }
    }

    // The header of an order being edited names it as the order lists do:
    // a backend order by its number, one made on this terminal and not sent
    // yet as "OFF-" and its local id.
    void editingHeaderNamesTheOrderAsTheListsDo_data()
    {
        QTest::addColumn<bool>("madeHere");
        QTest::newRow("backend order") << false;
        QTest::newRow("order made on this terminal") << true;
    }

    void editingHeaderNamesTheOrderAsTheListsDo()
    {
        QFETCH(bool, madeHere);
        auto *panel = show(new OrderCartView(c(), true), 1366);
        // This local name hides the method table(), which is why it is called through `this`
        // further down.
        const QString table = madeHere ? QStringLiteral("T1") : QStringLiteral("T2");
        if (madeHere) {
            TestSupport::await(pickTableForCart(&c(), this->table(table)));
            c().notifier(cartProvider)->addToCart(menu().first());
            m_terminal->goOffline();
            m_backend->server().addFault(FaultRule{QString(), QRegularExpression(), -1, std::nullopt, {}, 0ms, true});
            panel->orderButton()->click();
            QTRY_COMPARE_WITH_TIMEOUT(SnackBar::currentMessage(panel), OrderPlacementMessages::queuedOffline, 10000);
            // T1 stays picked after its order was queued. Going to T3 and back makes the pick load
            // T1's order again, this time as one to be edited.
            TestSupport::await(pickTableForCart(&c(), this->table(QStringLiteral("T3"))));
        }
        TestSupport::await(pickTableForCart(&c(), this->table(table)));
        QVERIFY(c().read(editingOrderProvider));
        const qint64 id = c().read(editingOrderProvider)->id;
        // Orders made on the terminal get ids from 900,000,000 upwards, so the id alone tells the
        // two kinds apart and decides on the "OFF-" in front of the number.
        QCOMPARE(id >= 900'000'000, madeHere);
        const QString named = madeHere ? QStringLiteral("OFF-%1").arg(id) : QString::number(id);
        QTRY_COMPARE(panel->findChild<QLabel *>(QStringLiteral("editingTitle"))->text(), QStringLiteral("Editing Order #") + named);
    }

    void updateSendsOnlyTheNewRound()
    {
        auto *panel = show(new OrderCartView(c(), true), 1366);
        const QList<MenuItem> items = menu();
        const MenuItem soup = *std::find_if(items.begin(), items.end(), [](const MenuItem &i) { return i.name == u"Tomato Soup"; });
        TestSupport::await(pickTableForCart(&c(), table("T2")));
        // Kept before the press, because a successful update ends the editing and leaves the
        // provider empty.
        const qint64 orderId = c().read(editingOrderProvider)->id;
        c().notifier(cartProvider)->addToCart(soup);
        m_backend->server().clearRequests();
        panel->orderButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::currentMessage(panel), OrderActionMessages::updated, 10000);
        QCOMPARE(*SnackBar::currentKind(panel), SnackKind::Info);
        QVERIFY(!c().read(editingOrderProvider));
        QVERIFY(c().read(cartProvider).isEmpty());
        QJsonObject body;
        // Picks the body of the update out of the recorded requests. If there was none, `body`
        // stays empty and the count of new items below fails.
        for (const RecordedRequest &request : m_backend->server().requests()) {
            if (request.method == "PUT" && request.path == QStringLiteral("/api/orders/%1").arg(orderId))
                body = QJsonDocument::fromJson(request.body).object();
        }
        const QJsonArray added = body.value(QStringLiteral("new_items")).toArray();
        // The order's three earlier lines are in the cart as well; sending them again would order
        // them a second time. Only the soup may be in the list, named by the id of its menu item.
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first().toObject().value(QStringLiteral("id")).toInteger(), soup.id);
        QCOMPARE(added.first().toObject().value(QStringLiteral("quantity")).toInt(), 1);
        QTRY_VERIFY(!panel->findChild<QWidget *>(QStringLiteral("editingBanner"))->isVisible());
    }

    // ------------------------------------------------------------ mends

    // Lines taken while an update of the table's order runs are that order's
    // next round: the next press updates the same order again.
    void linesAddedDuringAnUpdateStayTheOrdersNextRound()
    {
        auto *panel = show(new OrderCartView(c(), true), 1366);
        const QList<MenuItem> items = menu();
        auto itemNamed = [&](const QString &name) { return *std::find_if(items.begin(), items.end(), [&](const MenuItem &i) { return i.name == name; }); };
        TestSupport::await(pickTableForCart(&c(), table("T2")));
        const qint64 orderId = c().read(editingOrderProvider)->id;
        auto cart = c().notifier(cartProvider);
        cart->addToCart(itemNamed(QStringLiteral("Tomato Soup")));
        // Anchored at both ends, so that other requests below the same order's address don't use
        // up the single fault.
        const QString path = QStringLiteral("^/api/orders/%1$").arg(orderId);
        // No status is given, so the request still succeeds, only 300 ms later. That gap is the
        // time in which the second line is added.
        m_backend->server().addFault(FaultRule{QStringLiteral("PUT"), QRegularExpression(path), 1, std::nullopt, {}, 300ms});
        panel->orderButton()->click();
        // The line must be added while the request runs. Waiting for the flag makes sure of that,
        // where a fixed pause would depend on the speed of the machine.
        QTRY_VERIFY(c().read(orderActionInFlightProvider));
        cart->addToCart(itemNamed(QStringLiteral("Gulab Jamun")));
        QTRY_VERIFY_WITH_TIMEOUT(!c().read(orderActionInFlightProvider), 10000);

        // If nothing is being edited any more, the default order takes its place and the
        // comparison of ids fails cleanly, instead of an empty optional being read.
        QCOMPARE(c().read(editingOrderProvider).value_or(OrderData{}).id, orderId);
        const QList<CartItem> lines = c().read(cartProvider);
        // Lines without an order line id are those the backend doesn't know yet. Only the dessert
        // added during the request may be among them, and it must still be open to changes.
        QList<CartItem> fresh;
        for (const CartItem &line : lines)
            if (!line.sourceOrderItemId)
                fresh.append(line);
        QCOMPARE(fresh.size(), 1);
        QCOMPARE(fresh.first().menuItem.name, QStringLiteral("Gulab Jamun"));
        QVERIFY(!fresh.first().isLocked);
        // The soup went out and is one of the order's lines now.
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const CartItem &l) { return l.sourceOrderItemId && l.menuItem.name == u"Tomato Soup"; }));

        m_backend->server().clearRequests();
        panel->orderButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::currentMessage(panel), OrderActionMessages::updated, 10000);
        QTRY_VERIFY(!c().read(orderActionInFlightProvider));
        int puts = 0;
        for (const RecordedRequest &request : m_backend->server().requests()) {
            // The earlier mistake to rule out would look like a success on screen, so the requests
            // decide: no new order may have been placed for the table.
            QVERIFY2(!(request.method == "POST" && request.path == QStringLiteral("/api/orders")), "a second order was placed");
            if (request.method == "PUT" && request.path == QStringLiteral("/api/orders/%1").arg(orderId)) {
                ++puts;
                const QJsonArray added = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("new_items")).toArray();
                QCOMPARE(added.size(), 1);
                QCOMPARE(added.first().toObject().value(QStringLiteral("id")).toInteger(), itemNamed(QStringLiteral("Gulab Jamun")).id);
            }
        }
        // One update, and the check inside the loop has shown that it carries only the dessert.
        // Without this count a missing request would go unnoticed.
        QCOMPARE(puts, 1);
    }

    // A table picked while an occupied table's order fails to load stays
    // picked: the failure does not put back the table before.
    void latestTablePickWinsOverAFailedLoad()
    {
        TestSupport::await(pickTableForCart(&c(), table("T1")));
        m_backend->server().addFault(FaultRule{QStringLiteral("GET"), QRegularExpression(QStringLiteral("^/api/orders$")), -1, 500, {}, 300ms});
        m_backend->server().clearRequests();
        // Not awaited: this pick has to be still under way when the next table is picked. It is
        // only waited for at the end.
        auto pending = pickTableForCart(&c(), table("T2"));
        // Looks for the order lookup for T2 among the requests. Once it is there, the pick has
        // certainly reached its slow part and the reply is still to come.
        const auto asked = [this] {
            const QList<RecordedRequest> requests = m_backend->server().requests();
            return std::any_of(requests.cbegin(), requests.cend(), [](const RecordedRequest &r) {
                return r.method == "GET" && r.path == QStringLiteral("/api/orders") && r.query.queryItemValue(QStringLiteral("search")) == u"T2";
            });
        };
        QTRY_VERIFY(asked());
        // The terminal's own orders cannot be read either: the load fails.
        QDirIterator files(m_terminal->app().dataDir(), QDir::Files, QDirIterator::Subdirectories);
        // Counts the files in which the table was really dropped. Files that are not such a
        // database just fail the statement and are passed over, so the search needs no file name.
        int dropped = 0;
        while (files.hasNext()) {
            const QString file = files.next();
            {
                // The inner block ends the life of `db` before removeDatabase() is called; Qt
                // requires that no object still uses a connection when it is removed. The same
                // connection name can then serve for the next file.
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("breakLocalOrders"));
                db.setDatabaseName(file);
                if (db.open() && QSqlQuery(db).exec(QStringLiteral("DROP TABLE offline_local_orders")))
                    ++dropped;
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("breakLocalOrders"));
        }
        // Exactly one file held the table. With none, the load could still succeed from the
        // terminal's own orders, and the failure this case is about would not occur.
        QCOMPARE(dropped, 1);
        TestSupport::await(pickTableForCart(&c(), table("T3")));
        QCOMPARE(c().read(selectedTableProvider)->tableNumber, QStringLiteral("T3"));
        // Only now does the earlier pick come to its end. Checking T3 before and after it shows
        // that the late failure changes nothing: neither the table nor an order to edit.
        TestSupport::await(std::move(pending));
        QCOMPARE(c().read(selectedTableProvider)->tableNumber, QStringLiteral("T3"));
        QVERIFY(!c().read(editingOrderProvider));
    }

    // The dark "UNAVAILABLE" layer lies over the photo only: the band just
    // under the photo, where the item's name starts, is the card's own colour,
    // as further down the card.
    void unavailableLayerCoversThePhotoOnly()
    {
        auto *grid = show(new MenuGridView(c()), 1366);
        QTRY_COMPARE(grid->itemAreaState(), QStringLiteral("grid"));
        int row = -1;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            row = grid->model()->itemAt(r).name == QStringLiteral("Grilled Fish") ? r : row;
        QVERIFY(row >= 0);
        QVERIFY(!grid->model()->itemAt(row).isAvailable);
        QListView *list = grid->grid();
        const QModelIndex index = list->model()->index(row, 0);
        // The picture below contains only what is in sight, and this card may lie further down the
        // list.
        list->scrollTo(index);
        QCoreApplication::processEvents();
        // The card inside its cell, less the gap; its texts take its lowest 96 px.
        const QRect card = list->visualRect(index).adjusted(8, 8, -8, -8);
        const QImage shown = list->viewport()->grab().toImage();
        // Right of the short name, clear of the texts and the card's corners.
        const int x = card.right() - 24;
        // The photo ends 96 px above the card's lower edge, where the area for the texts begins.
        const int photoBottom = card.top() + card.height() - 96;
        // 6 px below that line would still be dark if the layer reached too far, while 40 px below
        // is well within the text area and gives the card's own colour to compare with.
        const QColor band = shown.pixelColor(x, photoBottom + 6);
        const QColor below = shown.pixelColor(x, photoBottom + 40);
        QVERIFY2(band == below, qPrintable(QStringLiteral("under the photo %1, further down %2").arg(band.name(), below.name())));
        // The counterpart to the check above: just over the line the colour has to differ,
        // otherwise the case would also pass with no layer drawn at all.
        QVERIFY(shown.pixelColor(x, photoBottom - 6) != below);
    }

    // A card's photo fills its photo area and stops there, whatever its
    // proportions: the band under it, where the item's name starts, is the
    // card's own colour, as further down the card. An unavailable card's
    // photo lies under its shade right down to that line.
    void menuCardPhotoStaysInItsArea_data()
    {
        QTest::addColumn<bool>("available");
        QTest::newRow("available") << true;
        QTest::newRow("unavailable") << false;
    }

    void menuCardPhotoStaysInItsArea()
    {
        QFETCH(bool, available);
        auto *grid = show(new MenuGridView(c()), 1366);
        QTRY_COMPARE(grid->itemAreaState(), QStringLiteral("grid"));
        auto cache = c().read(offlinePosCacheServiceProvider);
        QVERIFY(QDir().mkpath(cache->imageCacheDirectory()));
        const QString address = QStringLiteral("https://photos.example.test/menu/tall-red.png");
        // Far taller than the card's photo area: it overhangs the area's
        // bottom when it is not cut there.
        QImage photo(120, 480, QImage::Format_RGB32);
        photo.fill(QColor(220, 30, 30));
        QVERIFY(photo.save(QDir(cache->imageCacheDirectory()).filePath(OfflinePosCacheService::imageFileName(address)), "PNG"));
        MenuItem item = grid->model()->itemAt(0);
        // A short name without options or tags leaves the strip near the right edge free, so the
        // pixels read there belong to the card and not to a text.
        item.name = QStringLiteral("Tea");
        item.imagePath = address;
        item.isAvailable = available;
        item.hasVariations = false;
        item.variations.clear();
        item.addons.clear();
        grid->model()->setItems({item});
        QListView *list = grid->grid();
        const QRect card = list->visualRect(list->model()->index(0, 0)).adjusted(8, 8, -8, -8);
        const int x = card.right() - 24;
        const int photoBottom = card.top() + card.height() - 96;
        // Compares the channels with each other instead of asking for one exact colour, because
        // the same test has to recognise the photo both plainly drawn and under the shade of an
        // unavailable item.
        auto reddish = [](const QColor &colour) { return colour.red() > colour.green() + 40; };
        // Once the photo is in, its last rows are its own.
        QTRY_VERIFY(reddish(list->viewport()->grab().toImage().pixelColor(x, photoBottom - 2)));
        const QImage shown = list->viewport()->grab().toImage();
        const QColor below = shown.pixelColor(x, photoBottom + 40);
        // Several distances, so that an overhang of a single pixel is noticed as well as a deeper
        // one.
        for (int dy : {1, 4, 8}) {
            const QColor band = shown.pixelColor(x, photoBottom + dy);
            QVERIFY2(band == below, qPrintable(QStringLiteral("%1 px under the photo %2, further down %3").arg(dy).arg(band.name(), below.name())));
        }
    }

    // A card's texts follow its item: a menu refresh that renames an item or
    // changes its price or availability (the same id) shows the new texts,
    // and going back shows the card as it was.
    void menuCardTextsFollowTheirItem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("price");
        QTest::addColumn<bool>("available");
        // Each row changes one thing compared with the item built below, "Tea" at 40 and
        // available, so a failure names the property that didn't get through.
        QTest::newRow("renamed") << QStringLiteral("Masala Tea") << 40.0 << true;
        QTest::newRow("repriced") << QStringLiteral("Tea") << 45.0 << true;
        QTest::newRow("sold out") << QStringLiteral("Tea") << 40.0 << false;
    }

    void menuCardTextsFollowTheirItem()
    {
        QFETCH(QString, name);
        QFETCH(double, price);
        QFETCH(bool, available);
        auto *grid = show(new MenuGridView(c()), 1366);
        QTRY_COMPARE(grid->itemAreaState(), QStringLiteral("grid"));
        MenuItem item = grid->model()->itemAt(0);
        item.name = QStringLiteral("Tea");
        item.price = 40.0;
        item.isAvailable = true;
        // Without a photo nothing arrives later that could change the picture between two grabs.
        item.imagePath.reset();
        QListView *list = grid->grid();
        // The card's texts, under its photo area.
        auto texts = [&list, &grid](const MenuItem &shown) {
            grid->model()->setItems({shown});
            const QRect card = list->visualRect(list->model()->index(0, 0)).adjusted(8, 8, -8, -8);
            return list->viewport()->grab().toImage().copy(card.adjusted(0, card.height() - 96, 0, 0));
        };
        const QImage before = texts(item);
        MenuItem changed = item;
        changed.name = name;
        changed.price = price;
        changed.isAvailable = available;
        const QImage after = texts(changed);
        // The id is the same in both, so a card whose texts were remembered by id alone would look
        // unchanged here.
        QVERIFY(after != before);
        // What a grid that never showed the old item draws.
        auto *fresh = show(new MenuGridView(c()), 1366);
        QTRY_COMPARE(fresh->itemAreaState(), QStringLiteral("grid"));
        list = fresh->grid();
        grid = fresh;
        // The new grid gets the changed item first, so it can't have kept anything from the old
        // one. Only then is it given the earlier item, which has to look exactly as it did at the
        // start.
        QCOMPARE(texts(changed), after);
        QCOMPARE(texts(item), before);
    }

    // Where the category chips are wider than the window (at 420 px with the
    // UI font; 340 px makes sure whatever the font): the strip scrolls
    // sideways with no scroll bar taking their height, and the wheel over it
    // brings the last chip into sight.
    void categoryStripScrollsWithoutABar()
    {
        auto *grid = show(new MenuGridView(c()), 340);
        QTRY_COMPARE(grid->chipNames().value(0), QStringLiteral("All"));
        auto *strip = grid->findChild<QScrollArea *>(QStringLiteral("categoryScroll"));
        QVERIFY(strip);
        // The precondition for all that follows: only if the chips are wider than the strip is
        // there anything to scroll.
        QTRY_VERIFY(strip->widget()->width() > strip->viewport()->width());
        QVERIFY(!strip->horizontalScrollBar()->isVisible());
        // A scroll bar would take its height from the viewport even if it were hard to see, so
        // equal heights show that no room is lost to one.
        QCOMPARE(strip->viewport()->height(), strip->height());
        QList<ToneButton *> chips = strip->widget()->findChildren<ToneButton *>(QString(), Qt::FindDirectChildrenOnly);
        // The order of the found children need not be the order on screen; sorted by position, the
        // last one is the chip furthest to the right.
        std::sort(chips.begin(), chips.end(), [](ToneButton *a, ToneButton *b) { return a->x() < b->x(); });
        QVERIFY(chips.size() >= 2);
        // The chip has to lie completely within the viewport; one that is cut off at the edge
        // doesn't count.
        const auto inSight = [strip](QWidget *chip) {
            return strip->viewport()->rect().contains(QRect(chip->mapTo(strip->viewport(), QPoint()), chip->size()));
        };
        QVERIFY(!inSight(chips.last()));
        // The limit of 20 turns ends the loop when the wheel has no effect, so that the case fails
        // below instead of running on.
        for (int turn = 0; turn < 20 && !inSight(chips.last()); ++turn) {
            const QPoint at = strip->viewport()->rect().center();
            // One notch of an ordinary mouse wheel turned towards the user: the movement is
            // vertical, and the strip has to translate it into scrolling sideways.
            QWheelEvent wheel(at, strip->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(strip->viewport(), &wheel);
        }
        QVERIFY(inSight(chips.last()));
        QVERIFY(strip->horizontalScrollBar()->value() > 0);
    }

    // The order is placed from the cart sheet, which is closed before the answer arrives. Removing
    // the ordered lines therefore can't depend on the sheet, and it may take only what was
    // ordered.
    void cleanupOutlivesTheClosedSheetAndKeepsNewLines()
    {
        auto *grid = show(new MenuGridView(c()), 420);
        QTRY_COMPARE(grid->itemAreaState(), QStringLiteral("grid"));
        const QList<MenuItem> items = menu();
        auto itemNamed = [&](const QString &name) { return *std::find_if(items.begin(), items.end(), [&](const MenuItem &i) { return i.name == name; }); };
        TestSupport::await(pickTableForCart(&c(), table("T1")));
        auto cart = c().notifier(cartProvider);
        cart->addToCart(itemNamed(QStringLiteral("Tomato Soup")));
        grid->showCart();
        auto *panel = qobject_cast<OrderCartView *>(BottomSheet::openSheets(grid).first()->content());
        QVERIFY(panel);
        saveShot(m_window.get(), QStringLiteral("cart-sheet-420-light"));
        // The request succeeds after 300 ms, which leaves time to close the sheet and add a line
        // in between.
        m_backend->server().addFault(FaultRule{QStringLiteral("POST"), QRegularExpression(QStringLiteral("^/api/orders$")), 1, std::nullopt, {}, 300ms});
        panel->orderButton()->click();
        // Waits until the order is really on its way; closed any earlier, the sheet might take the
        // press with it. After the sheet is closed, `panel` is not used again.
        QTRY_VERIFY(c().read(orderActionInFlightProvider));
        // The sheet goes away and a line is added while the request runs.
        BottomSheet::openSheets(grid).first()->close();
        cart->addToCart(itemNamed(QStringLiteral("Gulab Jamun")));
        QTRY_VERIFY_WITH_TIMEOUT(!c().read(orderActionInFlightProvider), 10000);
        QStringList left;
        for (const CartItem &line : c().read(cartProvider))
            left.append(line.menuItem.name);
        // The soup went out with the order and is gone; the dessert was added afterwards and
        // stays, both in the cart and in the draft of T1.
        QCOMPARE(left, QStringList{"Gulab Jamun"});
        QCOMPARE(c().read(tableCartDraftsProvider).value(table("T1").id).size(), 1);
    }

    void transferFromTheFloorClearsOnlyThatTablesCart()
    {
        const QList<MenuItem> items = menu();
        TestSupport::await(pickTableForCart(&c(), table("T1")));
        c().notifier(cartProvider)->addToCart(items.first());
        const RestaurantTable t2 = table("T2");
        const std::optional<OrderData> order = TestSupport::await(fetchActiveOrder(&c(), t2));
        QVERIFY(order);
        // The transferred order belongs to T2, while the cart holds a new line for T1. Settling
        // must recognise that the two have nothing to do with each other.
        settleCartAfterTransfer(c(), order->id, t2);
        QCOMPARE(c().read(cartProvider).size(), 1);
        QCOMPARE(c().read(selectedTableProvider)->tableNumber, QStringLiteral("T1"));
        // The cart editing that order is cleared.
        TestSupport::await(pickTableForCart(&c(), t2));
        QVERIFY(c().read(editingOrderProvider));
        // The same call as above, but now the cart is editing the very order that was moved, so
        // the lines and the editing state have to go.
        settleCartAfterTransfer(c(), order->id, t2);
        QVERIFY(c().read(cartProvider).isEmpty());
        QVERIFY(!c().read(editingOrderProvider));
        // Picking T2 had parked the line of T1 as a draft, and clearing the cart of T2 must leave
        // it alone.
        QCOMPARE(c().read(tableCartDraftsProvider).value(table("T1").id).size(), 1);
    }

    void editingAnOccupiedTableNeedsThePermission()
    {
        // Replaces the waiter's terminal from init() with one for the kitchen account, on the same
        // backend and floor.
        startTerminal(demo::KitchenEmail);
        // A free table can be picked without the permission. It also gives the refused pick that
        // follows something to fall back to.
        TestSupport::await(pickTableForCart(&c(), table("T1")));
        const TablePickResult result = TestSupport::await(pickTableForCart(&c(), table("T2")));
        QVERIFY(!result.ok);
        QCOMPARE(result.message, TableSwitchMessages::noEditPermission);
        // A refused pick changes nothing: the earlier table remains picked and no order is opened
        // for editing.
        QCOMPARE(c().read(selectedTableProvider)->tableNumber, QStringLiteral("T1"));
        QVERIFY(!c().read(editingOrderProvider));
        // The stand-in refuses the edit as well.
        const bool accepted = TestSupport::await(c().read(orderServiceProvider)->updateOrder(std::nullopt, {}, m_floor.openOrderIds.first()));
        QVERIFY(!accepted);
    }

    // ------------------------------------------------------------ transfer

    // The floor moves a table's order with the sheet the order screens register.
    void floorTransferOpensTheOrderScreensSheet()
    {
        auto *floor = show(new TableSelectionView(c(), false), 1366);
        QTRY_COMPARE(floor->floorState(), QStringLiteral("floor"));
        TestSupport::await(floor->transferOrder(table("T2")));
        const QList<BottomSheet *> sheets = BottomSheet::openSheets(floor);
        QCOMPARE(sheets.size(), 1);
        auto *sheet = qobject_cast<TransferOrderSheet *>(sheets.first()->content());
        QVERIFY(sheet);
        // The sheet opens before the tables to choose from have been read, so the list is polled
        // for. The table the order comes from must not be offered.
        QTRY_VERIFY(!sheet->destinations().isEmpty());
        QVERIFY(!numbersOf(sheet->destinations()).contains(QStringLiteral("T2")));
        sheet->cancelButton()->click();
        QTRY_VERIFY(BottomSheet::openSheets(floor).isEmpty());
    }

    void transferSheetOffersDestinationsAndReports()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1366, 800);
        m_window->show();
        const RestaurantTable t2 = table("T2");
        const std::optional<OrderData> order = TestSupport::await(fetchActiveOrder(&c(), t2));
        int transferred = 0;
        // The callback counts, so the end of the case can tell a single report of the transfer
        // from none or several.
        auto *sheet = new TransferOrderSheet(c(), order->id, t2, [&transferred] { ++transferred; });
        BottomSheetOptions options;
        options.maxWidth = 420;
        options.heightFraction = 0.7;
        BottomSheet *host = BottomSheet::open(m_window.get(), sheet, options);
        // The sheet only asks to be closed; the bottom sheet around it does the closing. As the
        // case opens it without showTransferSheet(), it has to make this connection itself.
        connect(sheet, &TransferOrderSheet::closeRequested, host, &BottomSheet::close);
        QTRY_VERIFY(!sheet->destinations().isEmpty());
        QStringList offered = numbersOf(sheet->destinations());
        QVERIFY(!offered.contains(QStringLiteral("T2")));
        QVERIFY(!offered.contains(QStringLiteral("B1")));
        QVERIFY(offered.contains(QStringLiteral("T6")));
        // Nothing has been picked yet, so there is nothing to confirm.
        QVERIFY(!sheet->confirmButton()->isEnabled());
        sheet->pickTable(table("T6").id);
        // T6 already has an order, so the two would become one; the notice and the button's text
        // say so before anything is sent.
        QVERIFY(sheet->isMergeNoticeShown());
        QCOMPARE(sheet->confirmButton()->text(), TransferTexts::transferAndMerge);
        saveShot(m_window.get(), QStringLiteral("transfer-1366-light"));
        sheet->pickTable(table("T1").id);
        // Picking a free table afterwards has to take back both the notice and the wording, as
        // they belong to the pick and not to the sheet.
        QVERIFY(!sheet->isMergeNoticeShown());
        QCOMPARE(sheet->confirmButton()->text(), TransferTexts::transfer);
        sheet->confirmButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::currentMessage(m_window.get()), TransferTexts::transferredPrefix + QStringLiteral("T1"), 10000);
        QCOMPARE(transferred, 1);
        QTRY_VERIFY(BottomSheet::openSheets(m_window.get()).isEmpty());
    }

    // The tiles' height follows their width, and the width follows whether the
    // grid needs a scroll bar: at some window heights the grid sat on the edge
    // of needing one and the sheet resized itself until the stack ran out.
    // Every height from a phone's to a desktop's, with the sheet's real options.
    void transferSheetSettlesAtEveryWindowHeight_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("desktop") << 1366;
        QTest::newRow("phone") << 420;
    }

    void transferSheetSettlesAtEveryWindowHeight()
    {
        QFETCH(int, width);
        const RestaurantTable t2 = table("T2");
        const std::optional<OrderData> order = TestSupport::await(fetchActiveOrder(&c(), t2));
        QVERIFY(order);
        m_window = std::make_unique<QWidget>();
        m_window->resize(width, 500);
        m_window->show();
        // Watched for the whole sweep, so each sheet finds the tables read.
        c().watch(tablesProvider, m_window.get(), [](const AsyncValue<QList<RestaurantTable>> &) {});
        // Steps of 4 px from 500 to 900 make 101 heights, each with a sheet newly opened at that
        // size.
        for (int height = 500; height <= 900; height += 4) {
            m_window->resize(width, height);
            showTransferSheet(c(), m_window.get(), order->id, t2, {}, 420);
            const QList<BottomSheet *> sheets = BottomSheet::openSheets(m_window.get());
            QCOMPARE(sheets.size(), 1);
            auto *sheet = qobject_cast<TransferOrderSheet *>(sheets.first()->content());
            QVERIFY(sheet);
            QTRY_VERIFY(!sheet->destinations().isEmpty());
            // The pending layout requests are delivered first and the remaining events after them,
            // so that the sizes read below are settled ones.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            const QList<QScrollArea *> scrolls = sheet->findChildren<QScrollArea *>();
            // There is exactly one scroll area in the sheet, so the first one is sure to be the
            // one with the tiles.
            QCOMPARE(scrolls.size(), 1);
            // Settled, and the tiles keep their shape (0.85 as wide as tall)
            // within the scroll bar's share of the width.
            QScrollArea *scroll = scrolls.first();
            // Content wider than the viewport would mean that the width was worked out without the
            // scroll bar that is now there.
            QVERIFY2(scroll->widget()->width() <= scroll->viewport()->width(), qPrintable(QString::number(height)));
            const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll->verticalScrollBar());
            for (const QPushButton *tile : scroll->widget()->findChildren<QPushButton *>()) {
                // The height that belongs to the tile's width: a tile 85 px wide should be 100 px
                // tall.
                const double shaped = tile->width() / 0.85;
                // Allows a quarter of the scroll bar's width, converted into height, and 2 px for
                // rounding. With a bar of 16 px that is 16 / 0.85 / 4 + 2, or about 6.7 px.
                QVERIFY2(std::abs(tile->height() - shaped) <= bar / 0.85 / 4 + 2,
                         qPrintable(QStringLiteral("%1 at %2: %3x%4").arg(tile->objectName()).arg(height).arg(tile->width()).arg(tile->height())));
            }
            // Deleted at once instead of closed, so that it is out of the list before the next
            // height, where exactly one open sheet is expected.
            delete sheets.first();
        }
    }

    void transferSheetKeepsThePickOnFailure()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(420, 800);
        m_window->show();
        // Switched before the sheet is built, so the picture shows a sheet made in dark mode.
        setMode(ThemeMode::Dark);
        const RestaurantTable t2 = table("T2");
        const std::optional<OrderData> order = TestSupport::await(fetchActiveOrder(&c(), t2));
        auto *sheet = new TransferOrderSheet(c(), order->id, t2, [] {});
        BottomSheet::open(m_window.get(), sheet, BottomSheetOptions{std::nullopt, 0.7});
        QTRY_VERIFY(!sheet->destinations().isEmpty());
        // Only the first transfer request is refused, with a message from the backend that has to
        // appear as it is.
        m_backend->server().addFault(FaultRule{QStringLiteral("POST"), QRegularExpression(QStringLiteral("/transfer$")), 1, 422,
                                               QByteArray("{\"success\":false,\"message\":\"Table is being cleaned.\"}")});
        sheet->pickTable(table("T3").id);
        saveShot(m_window.get(), QStringLiteral("transfer-420-dark"));
        // Called directly instead of through the button, because its future says when the attempt
        // is over and the outcome can be checked without polling.
        TestSupport::await(sheet->handleTransfer());
        QCOMPARE(SnackBar::currentMessage(m_window.get()), QStringLiteral("Table is being cleaned."));
        // After the refusal the sheet is still open with the same table picked and the button
        // enabled, so the transfer can be tried again with one press.
        QCOMPARE(sheet->targetTable()->tableNumber, QStringLiteral("T3"));
        QVERIFY(sheet->confirmButton()->isEnabled());
        QCOMPARE(BottomSheet::openSheets(m_window.get()).size(), 1);
    }
};

// CTest runs this class in 2 parts.
BRIVANTA_TEST_MAIN(TestPosScreens)
#include "tst_pos_screens.moc"
