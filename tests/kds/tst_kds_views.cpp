// The kitchen display and its order card, offscreen: the card's clock and
// overdue boundary, rounds, buttons and single-flight status change; the
// display's lanes, counts, tabs, empty and error texts against the stand-in,
// its refresh after realtime order events, a theme switch at every width,
// and screenshots.

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>

#include <QCoroSignal>

#include "app/branch_switcher_button.h"
#include "app/role_shells.h"
#include "core/notifications/notification_service.h"
#include "core/platform/clock.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/theme/app_theme.h"
#include "core/utils/date_time_utils.h"
#include "core/widgets/snack_bar.h"
#include "features/kds/providers/kds_providers.h"
#include "features/kds/views/kds_order_card.h"
#include "features/kds/views/kds_view.h"
#include "features/kds/views/kitchen_style.h"
#include "features/kds/services/kot_auto_print_service.h"
#include "features/pos/providers/order_providers.h"
#include "shared/widgets/page_tabs.h"
#include "support/page_tabs_check.h"
#include "features/admin/providers/branches_provider.h"
#include "core/printer/printer_service.h"
#include "support/printer_fakes.h"
#include "kds/kitchen_orders.h"
#include "support/request_probe.h"
#include "support/test_environment.h"
#include "support/test_main.h"
#include "support/theme_check.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace brivanta;
namespace demo = brivanta::server::demo;

namespace {

// A fixed instant given in UTC and converted to local time, so the card tests depend neither on
// the day they run nor on the machine's time zone.
const QDateTime Noon = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC).toLocalTime();

// Builds an order line as the card receives it. An optional value that is not given leaves its key
// out altogether instead of storing a null, which is how the tests reach the card's fallbacks for
// round, preparation time and category.
JsonMap item(const QString &name, int quantity, std::optional<int> round = std::nullopt, std::optional<int> prepMinutes = std::nullopt,
             std::optional<QString> category = std::nullopt)
{
    JsonMap menuItem{{u"id"_s, 7}, {u"name"_s, name}};
    if (prepMinutes)
        menuItem.insert(u"prep_time_minutes"_s, *prepMinutes);
    if (category)
        menuItem.insert(u"category"_s, JsonMap{{u"name"_s, *category}});
    JsonMap line{{u"menu_item_id"_s, 7}, {u"quantity"_s, quantity}, {u"menu_item"_s, menuItem}, {u"addons"_s, JsonList()}};
    if (round)
        line.insert(u"round"_s, *round);
    return line;
}

// Wraps lines into an order at table T4. Without createdAt the map has no created_at key, the case
// of an undated order; a given time is written as UTC text, so the card has to parse it back.
JsonMap order(qint64 id, const QString &status, std::optional<QDateTime> createdAt, const QList<JsonMap> &items)
{
    JsonList list;
    for (const JsonMap &line : items)
        list.append(line);
    JsonMap map{{u"id"_s, id}, {u"status"_s, status}, {u"table_number"_s, u"T4"_s}, {u"items"_s, list}};
    if (createdAt)
        map.insert(u"created_at"_s, DateTimeUtils::toUtcIso(*createdAt));
    return map;
}

//! A status change that finishes when the test opens the gate.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Filled as soon as a change starts, before it waits, so a test can count the calls while the
    // first one is still in flight.
    QList<QPair<qint64, QString>> calls;
    // The id and status are taken by value because the coroutine outlives the call that started
    // it. It records the call and then suspends until opened() is emitted; an emission before that
    // point would be missed.
    QCoro::Task<> change(qint64 id, QString status)
    {
        calls.append({id, status});
        co_await qCoro(this, &Gate::opened);
    }
Q_SIGNALS:
    void opened();
};

// Collects the texts of the labels that share an object name, at any depth below root. An empty
// list means that no such label was built, which some tests check for.
QStringList labelTexts(const QWidget *root, const QString &objectName)
{
    QStringList out;
    for (const QLabel *label : root->findChildren<QLabel *>(objectName))
        out.append(label->text());
    return out;
}

// Lane 0 holds the pending orders and lane 1 those being cooked. Ids come in the order of the
// cards, so comparisons also check the sequence within a lane.
QList<qint64> cardIds(const KDSView &view, int lane)
{
    QList<qint64> ids;
    for (const KDSOrderCard *card : view.cards(lane))
        ids.append(card->order().value(u"id"_s).toInteger());
    return ids;
}

} // namespace

class TestKdsViews : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::shared_ptr<ManualConnectivityMonitor> m_monitor;
    std::unique_ptr<OrderTerminal> m_terminal;
    // Set to Noon by init() and moved to the real time by start(). Cards get this same object, so
    // advancing it changes what they work out at their next refreshClock().
    std::shared_ptr<ManualClock> m_clock;
    // Created by start(), so the printer helpers and checks can be used only after it has run.
    std::shared_ptr<FakePrinterHost> m_host;
    std::shared_ptr<ManualPrinterTimerSource> m_timers;

    ProviderContainer &c() { return m_terminal->c(); }
    QList<CartItem> chai(int quantity = 1) { return {cartLine(m_terminal->item(u"Masala Chai"_s), quantity, 60)}; }

    //! The stand-in stamps orders with the real time: the display's clock starts there.
    void start(const QString &email = demo::ManagerEmail)
    {
        m_clock->setNow(QDateTime::currentDateTime());
        m_terminal = std::make_unique<OrderTerminal>(*m_backend, m_monitor, OrderTerminal::Options{{}, email, m_clock});
        // Replaces the local notifier through the container. The tests create their views and
        // shells after start() returns, so these find the fakes in place.
        auto notifier = std::make_shared<RecordingNotifier>();
        c().overrideWith(localNotifierProvider, Provider<std::shared_ptr<LocalNotifier>>{
                                                    "localNotifierProvider", [notifier](Ref &) -> std::shared_ptr<LocalNotifier> { return notifier; }});
        m_host = std::make_shared<FakePrinterHost>();
        m_timers = std::make_shared<ManualPrinterTimerSource>();
        // Local copies let the factories capture the shared pointers themselves, not the test
        // object. The container then keeps its fakes alive even when the members are replaced.
        auto host = m_host;
        auto timers = m_timers;
        c().overrideWith(printerChannelProvider,
                         Provider<std::shared_ptr<PrinterChannel>>{"printerChannelProvider", [host](Ref &) -> std::shared_ptr<PrinterChannel> { return host; }});
        c().overrideWith(printerTimerSourceProvider, Provider<std::shared_ptr<PrinterTimerSource>>{
                                                         "printerTimerSourceProvider", [timers](Ref &) -> std::shared_ptr<PrinterTimerSource> { return timers; }});
    }

    //! Automatic tickets on and a printer connected at the scripted host.
    void readyPrinter()
    {
        auto printer = c().notifier(printerServiceProvider);
        // Waits for the saved preferences first, so that switching automatic tickets on is applied
        // on top of the loaded values and not during the load.
        TestSupport::await(printer->preferencesLoaded());
        TestSupport::await(printer->setAutoPrintKOT(true));
        // The scripted host has to list the printer before connect() is called; the entry is the
        // same "Kitchen" that the device below carries as its name.
        m_host->connectable.insert(u"Kitchen"_s);
        TestSupport::await(printer->connect(PrinterDevice{.name = u"Kitchen"_s, .address = u"ipp://kitchen"_s, .vendorId = {}, .productId = {},
                                                          .type = PrinterConnectionType::Usb}));
    }

    //! A manager's terminal with two pending orders; their ids.
    std::pair<qint64, qint64> placeTwo()
    {
        // Includes the start, so a test that uses this helper must not open a terminal itself. The
        // first id belongs to the order placed first, which is also the sequence the tests expect
        // in the lane.
        start();
        const qint64 a = KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai()));
        return {a, KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai(2)))};
    }

    // Returns a card without a parent, so the caller owns it; the tests hold it in a unique_ptr.
    // With printer false the print callback stays empty, which is how the card learns that there
    // is no printer and leaves out its "KOT" button.
    KDSOrderCard *card(const JsonMap &map, KDSOrderCard::StatusCallback onStatus = {}, bool canUpdate = true, bool printer = false)
    {
        KDSOrderCard::PrintCallback print;
        if (printer)
            print = [](JsonMap) -> QCoro::Task<> { co_return; };
        return new KDSOrderCard(map, std::move(onStatus), std::move(print), canUpdate, m_clock);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::init();
        // The theme belongs to the application and not to one test. The tests that switch it
        // finish in light mode, so those after them start from the same colours.
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }

    void init()
    {
        m_clock = std::make_shared<ManualClock>(Noon);
        m_backend = std::make_unique<TestBackend>();
        m_monitor = std::make_shared<ManualConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi});
    }

    void cleanup()
    {
        // Views and shells are local to the test functions and are gone by now. The terminal
        // follows, and the backend it refers to goes last.
        m_terminal.reset();
        m_backend.reset();
    }

    // ------------------------------------------------------------ card

    void cardClockAndOverdue_data()
    {
        QTest::addColumn<QList<int>>("prepMinutes"); // 0: the item has none
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("overdue");
        QTest::addColumn<QString>("clock");

        // With no preparation time the limit is 15 minutes, or 900 seconds. Exactly 900 is still
        // in time and 901 in the next row is overdue, which fixes the boundary as strictly
        // greater.
        QTest::newRow("15 min, at 15:00") << QList<int>{0} << 900 << 15 << false << u"15:00"_s;
        QTest::newRow("15 min, at 15:01") << QList<int>{0} << 901 << 15 << true << u"15:01"_s;
        // The longest item decides, not the sum: 10 and 25 give 25 minutes, and 1500 seconds is
        // exactly that limit, so the order is not yet overdue.
        QTest::newRow("10 and 25") << QList<int>{10, 25} << 1500 << 25 << false << u"25:00"_s;
        // An item of 5 minutes does not lower the limit below 15. At 899 seconds the order is far
        // past the 5 minutes and still not overdue.
        QTest::newRow("short prep stays 15") << QList<int>{5} << 899 << 15 << false << u"14:59"_s;
        // 4503 seconds are 75 minutes and 3 seconds; the clock goes on counting minutes past 59
        // and has no hours.
        QTest::newRow("minutes not capped") << QList<int>{0} << 4503 << 15 << true << u"75:03"_s;
    }

    void cardClockAndOverdue()
    {
        QFETCH(QList<int>, prepMinutes);
        QFETCH(int, elapsed);
        QFETCH(int, expected);
        QFETCH(bool, overdue);
        QFETCH(QString, clock);

        QList<JsonMap> items;
        for (int minutes : prepMinutes)
            items.append(item(u"Dish"_s, 1, std::nullopt, minutes ? std::optional<int>(minutes) : std::nullopt));
        // The card's clock stands at Noon, so an order created elapsed seconds earlier has exactly
        // that age, with no dependence on how long the test takes.
        std::unique_ptr<KDSOrderCard> c(card(order(1, u"Pending"_s, Noon.addSecs(-elapsed), items)));
        // Needed for the strip check below: isVisible() is false for a child as long as its window
        // has not been shown.
        c->show();
        QCOMPARE(c->expectedMinutes(), expected);
        QCOMPARE(c->elapsedSeconds(), qint64(elapsed));
        QCOMPARE(c->isOverdue(), overdue);
        QCOMPARE(c->clockLabel()->text(), clock);
        const auto *strip = c->findChild<QWidget *>(u"kdsOverdueStrip"_s);
        QCOMPARE(strip->isVisible(), overdue);
        // Checked in the rows that are not overdue as well: the text with its limit is there from
        // the start, and only the strip's visibility changes.
        QCOMPARE(c->findChild<QLabel *>(u"kdsOverdueText"_s)->text(), u"Order overdue (Exceeded %1m)"_s.arg(expected));
    }

    // The clock is worked out from the creation time on every tick, so it is
    // right after the machine slept or the window was hidden.
    void cardClockFollowsTheCreationTime()
    {
        std::unique_ptr<KDSOrderCard> c(card(order(1, u"Pending"_s, Noon.addSecs(-10), {item(u"Dish"_s, 1)})));
        QCOMPARE(c->clockLabel()->text(), u"0:10"_s);
        m_clock->advanceMs(3600 * 1000); // an hour without a single tick
        // Called by hand in place of the tick. The order was 10 seconds old, and the hour makes
        // 3610 seconds, shown as 60:10; a counter that added one per tick would show 0:11.
        c->refreshClock();
        QCOMPARE(c->clockLabel()->text(), u"60:10"_s);
        QVERIFY(c->isOverdue());

        // Without a creation time the card counts from the moment it was built. The clock is
        // already an hour past Noon here, yet the card starts at 0:00 and shows 0:05 after five
        // more seconds.
        std::unique_ptr<KDSOrderCard> undated(card(order(2, u"Pending"_s, std::nullopt, {item(u"Dish"_s, 1)})));
        QCOMPARE(undated->clockLabel()->text(), u"0:00"_s);
        m_clock->advanceMs(5000);
        undated->refreshClock();
        QCOMPARE(undated->clockLabel()->text(), u"0:05"_s);
    }

    void formatTime_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << u"0:00"_s;
        QTest::newRow("59") << qint64(59) << u"0:59"_s;
        QTest::newRow("60") << qint64(60) << u"1:00"_s;
        QTest::newRow("75:03") << qint64(4503) << u"75:03"_s;
        // Fixes the result for a time just below zero: no minus sign, the minutes stay 0 and the
        // seconds wrap round to 59.
        QTest::newRow("negative") << qint64(-1) << u"0:59"_s;
    }

    void formatTime()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(KDSOrderCard::formatTime(seconds), text);
    }

    void cardItemsByRound()
    {
        // The fullest line the card has to show: a variation, two addons and a category, in round
        // 1. The chai below is in round 2 and has none of these.
        JsonMap paneer = item(u"Paneer Tikka"_s, 2, 1, std::nullopt, u"Starters"_s);
        paneer.insert(u"variation"_s, JsonMap{{u"name"_s, u"Half"_s}});
        paneer.insert(u"addons"_s, JsonList{JsonMap{{u"name"_s, u"Extra Cheese"_s}, {u"quantity_per_unit"_s, 2}},
                                            JsonMap{{u"name"_s, u"Mint Dip"_s}, {u"quantity_per_unit"_s, 1}}});
        std::unique_ptr<KDSOrderCard> rounds(card(order(31, u"Pending"_s, Noon, {paneer, item(u"Masala Chai"_s, 1, 2)})));
        // Two different rounds in one order bring up the heading for the later one, once. The
        // order further down has no round at all and gets no heading.
        QCOMPARE(labelTexts(rounds.get(), u"kdsNewItemsLabel"_s), QStringList{u"🆕 New Items"_s});
        QCOMPARE(labelTexts(rounds.get(), u"kdsItemName"_s), (QStringList{u"Paneer Tikka (Half)"_s, u"Masala Chai"_s}));
        QCOMPARE(labelTexts(rounds.get(), u"kdsItemAddons"_s), QStringList{u"+ Extra Cheese (x2), + Mint Dip (x1)"_s});
        // The chai carries no category, so its label falls back to "Kitchen".
        QCOMPARE(labelTexts(rounds.get(), u"kdsItemCategory"_s), (QStringList{u"Starters"_s, u"Kitchen"_s}));
        QCOMPARE(labelTexts(rounds.get(), u"kdsQuantity"_s), (QStringList{u"2×"_s, u"1×"_s}));
        // Counts units and not lines: 2 of the paneer and 1 chai make 3, although the order has
        // two lines.
        QCOMPARE(labelTexts(rounds.get(), u"kdsItemCount"_s), QStringList{u"3 items"_s});
        QCOMPARE(labelTexts(rounds.get(), u"kdsOrderNumber"_s), QStringList{u"Order #31"_s});
        QCOMPARE(labelTexts(rounds.get(), u"kdsTableTile"_s), QStringList{u"T4"_s});

        JsonMap noTable = order(32, u"Pending"_s, Noon, {item(u"Masala Chai"_s, 1)});
        noTable.remove(u"table_number"_s);
        std::unique_ptr<KDSOrderCard> single(card(noTable));
        QVERIFY(labelTexts(single.get(), u"kdsNewItemsLabel"_s).isEmpty());
        // The wording has no singular form, so a single unit reads "1 items".
        QCOMPARE(labelTexts(single.get(), u"kdsItemCount"_s), QStringList{u"1 items"_s});
        QCOMPARE(labelTexts(single.get(), u"kdsTableTile"_s), QStringList{u"?"_s});
    }

    void cardButtonsFollowPermissionAndPrinter_data()
    {
        QTest::addColumn<bool>("canUpdate");
        QTest::addColumn<bool>("printer");
        QTest::newRow("both") << true << true;
        QTest::newRow("status only") << true << false;
        QTest::newRow("KOT only") << false << true;
        QTest::newRow("neither") << false << false;
    }

    void cardButtonsFollowPermissionAndPrinter()
    {
        QFETCH(bool, canUpdate);
        QFETCH(bool, printer);
        std::unique_ptr<KDSOrderCard> c(card(order(1, u"Pending"_s, Noon, {item(u"Dish"_s, 1)}), {}, canUpdate, printer));
        c->show();
        // A button that is not allowed is not created at all, so the accessor returns null. Code
        // that uses either button has to check for that first.
        QCOMPARE(c->statusButton() != nullptr, canUpdate);
        QCOMPARE(c->kotButton() != nullptr, printer);
        // The row stays as long as one of the two buttons is there and is hidden when both are
        // missing, so no empty strip is left on the card.
        QCOMPARE(c->findChild<QWidget *>(u"kdsButtonRow"_s)->isVisible(), canUpdate || printer);
        if (printer)
            QCOMPARE(c->kotButton()->text(), u"KOT"_s);
    }

    // Pressing twice quickly sends one change; the button waits for it.
    void statusButtonIsSingleFlight_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("next");
        QTest::newRow("pending") << u"Pending"_s << u"Start Cooking"_s << u"Preparing"_s;
        // The label and the status differ here: "Mark Ready" sends "Served".
        QTest::newRow("preparing") << u"Preparing"_s << u"Mark Ready"_s << u"Served"_s;
    }

    void statusButtonIsSingleFlight()
    {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(QString, next);
        // Declared before the card so that it outlives it, because the card's callback holds a
        // reference to the gate.
        Gate gate;
        std::unique_ptr<KDSOrderCard> c(card(order(12, status, Noon, {item(u"Dish"_s, 1)}),
                                             [&gate](qint64 id, QString s) { return gate.change(id, std::move(s)); }));
        c->show();
        QCOMPARE(c->statusButton()->label(), label);
        QTest::mouseClick(c->statusButton(), Qt::LeftButton);
        QTest::mouseClick(c->statusButton(), Qt::LeftButton);
        // A third attempt, past the button and straight at the method. It has to return at once
        // while the gate is still closed; if it waited for the first change, this await could not
        // finish.
        TestSupport::await(c->updateStatus(next));
        QCOMPARE(gate.calls, (QList<QPair<qint64, QString>>{{12, next}}));
        QVERIFY(c->isUpdating());
        QVERIFY(!c->statusButton()->isEnabled());
        // Lets the one pending change finish. The card is then polled, because its update may need
        // a turn of the event loop to complete, and the button has to be usable again afterwards.
        Q_EMIT gate.opened();
        QTRY_VERIFY(!c->isUpdating());
        QVERIFY(c->statusButton()->isEnabled());
        QCOMPARE(gate.calls.size(), 1);
    }

    // ------------------------------------------------------------ display

    void lanesCountsAndTabs()
    {
        start();
        const qint64 a = KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai(), u"T1"_s));
        const qint64 b = KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai(2)));
        const qint64 cooking = KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai(3)));
        // The served order belongs to neither lane. It must be missing from the counts, the cards
        // and the tab titles checked below.
        const qint64 served = KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai(4)));
        KitchenOrders::setStatus(*m_terminal, cooking, u"Preparing"_s);
        KitchenOrders::setStatus(*m_terminal, served, u"Served"_s);

        KDSView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_COMPARE(view.mode(), KDSView::Mode::Data);
        QCOMPARE(view.countsLabel()->text(), u"2 pending • 1 cooking"_s);
        QCOMPARE(cardIds(view, 0), (QList<qint64>{a, b}));
        QCOMPARE(cardIds(view, 1), QList<qint64>{cooking});
        QVERIFY(!view.isNarrow());
        QVERIFY(!view.tabBar()->isVisible());

        // 850 is the first width that shows both lanes side by side, and 849 still has tabs. The
        // 420 comes last on purpose, as it leaves the view narrow for the tab checks that follow.
        for (const auto &[width, narrow] : {std::pair{849, true}, std::pair{850, false}, std::pair{420, true}}) {
            view.resize(width, 760);
            QTRY_COMPARE(view.isNarrow(), narrow);
            QCOMPARE(view.tabBar()->isVisible(), narrow);
        }
        QCOMPARE(view.tabBar()->tabText(0), u"Incoming (2)"_s);
        QCOMPARE(view.tabBar()->tabText(1), u"In Progress (1)"_s);
        // In the narrow layout one lane shows at a time, so choosing the second tab has to hide
        // the cards of the first.
        view.tabBar()->setCurrentIndex(1);
        QVERIFY(view.cards(1).first()->isVisible());
        QVERIFY(!view.cards(0).first()->isVisible());
    }

    void emptyLanesAndErrorWithRetry()
    {
        start();
        // Has to be in place before the view is created, so that the first load already fails and
        // there is no earlier list to show instead.
        m_backend->server().addFault(RequestProbe::forcedReply(u"^/api/kds/active-orders$"_s, 500, "{\"message\":\"down\"}"));
        KDSView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_COMPARE(view.mode(), KDSView::Mode::Error);
        // A fixed text: the backend's own message "down" does not appear in this label.
        QCOMPARE(view.errorLabel()->text(), u"Error loading KDS"_s);
        QCOMPARE(view.retryButton()->text(), u"Retry"_s);

        // Removed before the click, as the retry reads the same path and would fail again.
        m_backend->server().clearFaults();
        QTest::mouseClick(view.retryButton(), Qt::LeftButton);
        QTRY_COMPARE(view.mode(), KDSView::Mode::Data);
        QCOMPARE(view.countsLabel()->text(), u"0 pending • 0 cooking"_s);
        QCOMPARE(view.emptyText(0), u"No pending orders"_s);
        QCOMPARE(view.emptyText(1), u"No orders cooking"_s);
        QCOMPARE(view.refreshButton()->toolTip(), u"Refresh"_s);
    }

    // A new list touches only the cards whose order changed.
    void unchangedCardsAreNotRebuilt()
    {
        const auto [a, b] = placeTwo();
        KDSView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_COMPARE(cardIds(view, 0), (QList<qint64>{a, b}));
        // A running total of the cards built by this view. It goes from 2 to 3 in this test, for
        // the one new order, while moving b to the other lane adds nothing.
        QCOMPARE(view.cardsBuilt(), 2);
        // The pointers are kept to compare identity later. Equal ids alone would not show whether
        // a card had been replaced by a new one for the same order.
        const QList<KDSOrderCard *> before = view.cards(0);

        KitchenOrders::setStatus(*m_terminal, b, u"Preparing"_s);
        const qint64 d = KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai(3)));
        TestSupport::await(c().read(kdsServiceProvider)->refreshSilently());
        QCOMPARE(cardIds(view, 0), (QList<qint64>{a, d}));
        QCOMPARE(cardIds(view, 1), QList<qint64>{b});
        QCOMPARE(view.cardsBuilt(), 3);
        QCOMPARE(view.cards(0).first(), before.at(0));
        QCOMPARE(view.cards(1).first(), before.at(1)); // moved, not rebuilt
        // The card that moved also took on the new status, as its button now offers the next step.
        QCOMPARE(view.cards(1).first()->statusButton()->label(), u"Mark Ready"_s);
    }

    void startCookingMovesTheOrderAndRefusalsAreShown()
    {
        const auto [a, b] = placeTwo();
        KDSView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_COMPARE(cardIds(view, 0), (QList<qint64>{a, b}));

        // The click goes through the view's own status callback to the backend. The order changes
        // lanes without the test asking for a refresh.
        QTest::mouseClick(view.cards(0).first()->statusButton(), Qt::LeftButton);
        QTRY_COMPARE(cardIds(view, 1), QList<qint64>{a});
        QCOMPARE(view.countsLabel()->text(), u"1 pending • 1 cooking"_s);

        // Matches the status path of whichever order is changed, and leaves the reads of the
        // active orders untouched.
        m_backend->server().addFault(RequestProbe::forcedReply(u"^/api/kds/orders/\\d+/status$"_s, 403,
                                                               "{\"success\":false,\"message\":\"Not allowed for this order\"}"));
        QTest::mouseClick(view.cards(0).first()->statusButton(), Qt::LeftButton);
        QTRY_COMPARE(SnackBar::currentMessage(&view), u"Not allowed for this order"_s);
        // A refusal also has to end the update, otherwise the button would stay locked and the
        // kitchen could not try again.
        QTRY_VERIFY(!view.cards(0).first()->isUpdating());
        // The refused order stays where it was, and the check after it makes sure the change was
        // not put aside to be sent later.
        QCOMPARE(cardIds(view, 0), QList<qint64>{b});
        QCOMPARE(TestSupport::await(c().future(offlinePendingMutationCountProvider)), 0);
    }

    // An order placed elsewhere appears through the shell's realtime refresh,
    // with no refresh on this screen.
    void realtimeOrderEventsRefreshTheDisplay()
    {
        start();
        ManagerShell shell(c());
        shell.resize(1366, 768);
        shell.show();
        // The subscription must be up before the other terminal places its order, since an event
        // sent earlier might not reach this shell.
        QTRY_VERIFY_WITH_TIMEOUT(shell.realtime()->status().startsWith(u"🟢 Subscribed"_s), 8000);
        auto *view = qobject_cast<KDSView *>(shell.pages().at(ManagerShell::KdsIndex));
        // The cast gives null if the page at this index is not a kitchen display, so this stops
        // the test before the pointer is used.
        QVERIFY(view);
        view->resize(1366, 700);
        QTRY_COMPARE(view->mode(), KDSView::Mode::Data);
        // Starts from an empty lane, so the card that appears below can only come from the order
        // placed on the other terminal.
        QCOMPARE(view->cards(0).size(), 0);

        // Another terminal that may move orders on (the kitchen's permission).
        OrderTerminal other(*m_backend, m_monitor, OrderTerminal::Options{{}, demo::ManagerEmail, {}});
        const qint64 id = KitchenOrders::idOf(KitchenOrders::place(other, {cartLine(other.item(u"Latte"_s), 1, 150)}));
        QTRY_COMPARE_WITH_TIMEOUT(cardIds(*view, 0), QList<qint64>{id}, 3000);
        KitchenOrders::setStatus(other, id, u"Preparing"_s);
        QTRY_COMPARE_WITH_TIMEOUT(cardIds(*view, 1), QList<qint64>{id}, 3000);
    }

    // With a printer connected the cards offer "KOT", which prints the whole
    // order as it is.
    void kotButtonPrintsTheOrder()
    {
        start();
        // Connected before the view exists, so the card is built with its "KOT" button. The next
        // test covers a printer that connects later.
        readyPrinter();
        const qint64 id = KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai(2)));
        KDSView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_COMPARE(cardIds(view, 0), QList<qint64>{id});
        QVERIFY(view.cards(0).first()->kotButton());
        QTest::mouseClick(view.cards(0).first()->kotButton(), Qt::LeftButton);
        QTRY_COMPARE(m_host->printed.size(), 1);
    }

    // Cards shown during a printer outage offer "KOT" once the printer is
    // back, and stop offering it when it goes again.
    void kotFollowsThePrinterOnShownCards()
    {
        start();
        const qint64 id = KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai(2)));
        KDSView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_COMPARE(cardIds(view, 0), QList<qint64>{id});
        // Becomes null if the card is destroyed. The checks below would then fail instead of
        // reading a dead object, should a printer change rebuild the card.
        QPointer<KDSOrderCard> shown = view.cards(0).first();
        QVERIFY(!shown->kotButton());
        readyPrinter();
        // The button appears on a card that is already on show, so it has to be made visible
        // explicitly and not just created; the null check comes first because it doesn't exist
        // until the printer is back.
        QTRY_VERIFY(shown->kotButton() && shown->kotButton()->isVisible());
        QCOMPARE(view.cards(0).first(), shown.data());
        QTest::mouseClick(shown->kotButton(), Qt::LeftButton);
        QTRY_COMPARE(m_host->printed.size(), 1);
        TestSupport::await(c().notifier(printerServiceProvider)->disconnect());
        // The button is removed and not merely disabled, so a pointer to it must not be kept
        // across a printer change.
        QTRY_VERIFY(!shown->kotButton());
    }

    // The shells of managers and admins drive automatic tickets: a check at
    // start, the poll while the window is away, a reset on a branch switch.
    void shellsDriveAutomaticTickets()
    {
        start(demo::AdminEmail);
        readyPrinter();
        auto branch = std::make_shared<Branch>();
        branch->id = m_backend->mainBranchId();
        branch->name = u"Main Branch"_s;
        // The branch is set before the shell exists, so the check at its start already runs for
        // the main branch.
        c().set(currentBranchProvider, std::shared_ptr<const Branch>(branch));
        KitchenOrders::place(*m_terminal, chai());
        // Held here as a shared pointer, so the service can still be asked after the shell has
        // been destroyed at the end of the block.
        const std::shared_ptr<KOTAutoPrintService> kot = c().read(kotAutoPrintServiceProvider);
        {
            AdminShell shell(c());
            shell.resize(1366, 768);
            shell.show();
            QVERIFY(QTest::qWaitForWindowExposed(&shell));
            QTRY_VERIFY(kot->isInitialized() && !kot->isChecking());
            // The order placed before the shell opened is noted as seen. It is not printed, as the
            // last check of the test confirms.
            QCOMPARE(kot->seenOrderCount(), 1);

            shell.hide();
            QTRY_VERIFY(kot->isBackgroundPollRunning());
            // Counts the running timers with a 30 second interval on the manual source: the poll
            // has started one, and not a second beside it.
            QCOMPARE(m_timers->activeCount(30s), 1);
            shell.show();
            QTRY_VERIFY(!kot->isBackgroundPollRunning());

            // Read before the switch, so the comparison below shows that changing the branch
            // resets the service exactly once.
            const quint64 generation = kot->generation();
            auto other = std::make_shared<Branch>(*branch);
            other->id = m_backend->secondBranchId();
            TestSupport::await(BranchSelection::setCurrentBranchSelection(c(), other));
            QCOMPARE(kot->generation(), generation + 1);
            QTRY_VERIFY(kot->isInitialized() && !kot->isChecking());
            QCOMPARE(kot->seenOrderCount(), 0); // the other branch has nothing pending
            // Starts the poll again just before the shell is destroyed. Without this, the check
            // after the block would pass even if closing a shell stopped nothing.
            shell.hide();
            QTRY_VERIFY(kot->isBackgroundPollRunning());
        }
        QVERIFY(!kot->isBackgroundPollRunning()); // a closed shell stops the poll
        QVERIFY(m_host->printed.isEmpty());
    }

    // ------------------------------------------------------------ theme

    // A theme switch restyles the lanes and the cards on show, without
    // building any of them again: the header bar and the cards take the mode's
    // card colour, lane titles keep their colour of meaning made legible, an
    // order that falls overdue is outlined in red, and every text reads in
    // both modes at every width.
    void themeSwitchRestylesLanesAndCards_data()
    {
        QTest::addColumn<int>("width");
        // 849 and 850 lie on either side of the change from tabs to lanes, with a phone width and
        // a desktop width beyond them.
        for (int width : {420, 849, 850, 1366})
            QTest::addRow("%d", width) << width;
    }

    void themeSwitchRestylesLanesAndCards()
    {
        QFETCH(int, width);
        start();
        KitchenOrders::place(*m_terminal, chai(2), u"T1"_s);
        const qint64 cooking = KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai(3)));
        KitchenOrders::setStatus(*m_terminal, cooking, u"Preparing"_s);
        KDSView view(c());
        view.resize(width, 800);
        view.show();
        QTRY_COMPARE(view.mode(), KDSView::Mode::Data);
        QTRY_COMPARE(view.cards(0).size() + view.cards(1).size(), 2);
        // Waits until the cards carry no graphics effect, because an effect still running would
        // change the pixels that are compared below.
        QTRY_VERIFY(view.cards(0).first()->graphicsEffect() == nullptr && view.cards(1).first()->graphicsEffect() == nullptr);
        // Taken before the first switch. The same pointers and the same build count afterwards
        // prove that the cards were restyled in place.
        const QList<KDSOrderCard *> cards = view.cards(0) + view.cards(1);
        const int built = view.cardsBuilt();
        KDSOrderCard *pending = view.cards(0).first();
        auto *header = view.findChild<QWidget *>(u"kdsHeader"_s);
        const QColor orange = QColor::fromRgba(ThemeColors::orange);

        // The colour painted at a point of a widget, in the view's picture.
        const auto painted = [&view](const QImage &shot, const QWidget *widget, QPoint at) {
            // The picture is in device pixels while widget positions are logical, so the point is
            // scaled: on a display with ratio 2, (6, 40) is read at (12, 80).
            return shot.pixelColor(widget->mapTo(&view, at) * shot.devicePixelRatio()).name();
        };
        // Goes there and back again, so both directions of the switch are covered, and a colour
        // left behind by dark mode would show in the last pass.
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark, ThemeMode::Light}) {
            const bool dark = mode == ThemeMode::Dark;
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            QCOMPARE(view.cardsBuilt(), built);
            QCOMPARE(view.cards(0) + view.cards(1), cards);
            const QStringList unreadable = TestSupport::unreadableTexts(&view);
            // Prints the texts that failed before the check ends the test; otherwise the log would
            // tell only that there were some.
            if (!unreadable.isEmpty())
                qWarning().noquote() << unreadable.join(u'\n');
            QVERIFY(unreadable.isEmpty());

            const QString page = dark ? u"#0f172a"_s : u"#f8fafc"_s;
            const QString card = dark ? u"#1e293b"_s : u"#ffffff"_s;
            // The application's palette reaches the widgets with the next turn of the event loop.
            QTRY_COMPARE(view.palette().color(QPalette::Window).name(), page);
            const QImage shot = view.grab().toImage();
            // A point near the lower left corner, where the page itself shows and no card covers
            // it.
            QCOMPARE(painted(shot, &view, QPoint(8, view.height() - 8)), page);
            QCOMPARE(painted(shot, header, QPoint(header->width() / 2, 2)), card);
            // Beside the first line of items, inside the card's padding.
            const auto *row = pending->findChild<QWidget *>(u"kdsItemRow"_s);
            QCOMPARE(painted(shot, pending, QPoint(6, row->mapTo(pending, QPoint(0, row->height() / 2)).y())), card);
            // Lane titles are on show from this width on. Below it the tabs take their place, so
            // the selected tab is checked instead.
            if (width >= 850) {
                auto *title = view.findChild<QLabel *>(u"kdsLaneTitle0"_s);
                const QColor shown = title->palette().color(title->foregroundRole());
                // Orange reads on the dark page as it is; on the light one it is deepened.
                if (dark)
                    QCOMPARE(shown.name(), orange.name());
                // Making the orange legible may change how light it is but not its hue, within 3
                // degrees. The contrast with the page is checked separately.
                QVERIFY(qAbs(shown.hslHue() - orange.hslHue()) <= 3);
                QVERIFY(AppTheme::contrastRatio(shown, AppTheme::backgroundColor()) >= AppTheme::minTextContrast);
            } else {
                const QString fault = TestSupport::selectedTabFault(static_cast<PageTabBar *>(view.tabBar()));
                QVERIFY2(fault.isEmpty(), qPrintable(fault));
            }
            TestSupport::saveScreenshot(&view, u"kds-switch-%1-%2"_s.arg(RoleShell::themeModeName(mode)).arg(width));
        }

        // Falling overdue: the card is outlined in red, two pixels wide, and stays readable.
        m_clock->advanceMs(16 * 60 * 1000);
        pending->refreshClock();
        QVERIFY(pending->isOverdue());
        // Dark comes first here so that the test ends in light mode, as the tests after it expect.
        for (const ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            QTRY_COMPARE(view.palette().color(QPalette::Window), AppTheme::backgroundColor());
            const QImage shot = view.grab().toImage();
            const QColor red = QColor::fromRgba(ThemeColors::red);
            // The outline is two pixels wide, so the top two rows are sampled at the middle of the
            // card, away from its corners.
            for (int y : {0, 1}) {
                // Within what antialiasing leaves of an opaque stroke.
                const QColor edge(painted(shot, pending, QPoint(pending->width() / 2, y)));
                // Adds up the differences of the three colour channels, so an edge that is off by
                // 4 in each of them still passes with 12.
                QVERIFY2(qAbs(edge.red() - red.red()) + qAbs(edge.green() - red.green()) + qAbs(edge.blue() - red.blue()) <= 12, qPrintable(edge.name()));
            }
            QVERIFY(TestSupport::unreadableTexts(pending).isEmpty());
        }
    }

    // ------------------------------------------------------------ pictures

    void screenshots()
    {
        const QString dir = qEnvironmentVariable("BRIVANTA_SCREENSHOT_DIR");
        // The pictures are made on request: unless the variable names a directory the test is
        // skipped and not failed.
        if (dir.isEmpty())
            QSKIP("BRIVANTA_SCREENSHOT_DIR is not set");
        QVERIFY(QDir().mkpath(dir));
        start();
        KitchenOrders::place(*m_terminal, chai(2), u"T1"_s);
        const qint64 cooking = KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai(3)));
        KitchenOrders::setStatus(*m_terminal, cooking, u"Preparing"_s);
        // Advanced before the views are built, so the cards are overdue from their first painting
        // and need no refresh.
        m_clock->advanceMs(16 * 60 * 1000); // one order overdue
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            // One size on each side of the 850 limit: the first shows both lanes, the second the
            // tabs.
            for (const QSize size : {QSize(1366, 768), QSize(420, 860)}) {
                // A new view for each picture, so nothing of the previous size or theme is carried
                // over.
                KDSView view(c());
                view.resize(size);
                view.show();
                QTRY_COMPARE(view.mode(), KDSView::Mode::Data);
                QTRY_VERIFY(view.cards(0).first()->graphicsEffect() == nullptr);
                QTRY_VERIFY(view.cards(1).first()->graphicsEffect() == nullptr);
                const QString name = u"kds-%1-%2x%3.png"_s.arg(RoleShell::themeModeName(mode)).arg(size.width()).arg(size.height());
                QVERIFY(view.grab().save(QDir(dir).filePath(name)));
            }
        }
        // The loop ends in dark mode, so the theme has to be put back for whatever runs next in
        // this process.
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }
};

// These tests show widgets and send them clicks, so they need the main with a GUI, unlike the data
// tests.
BRIVANTA_TEST_MAIN(TestKdsViews)
#include "tst_kds_views.moc"
