// Automatic kitchen tickets against the stand-in and a scripted printer host
// with timers moved by hand: seeding, new orders, added quantities only, the
// item key, malformed orders, an outage of the printer, the background poll,
// the branch reset, the hand-off of a placed order and a restart.

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "core/printer/printer_service.h"
#include "features/kds/services/kot_auto_print_service.h"
#include "features/pos/models/pricing_quote.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/order_actions.h"
#include "kds/kitchen_orders.h"
#include "support/escpos_decoder.h"
#include "support/printer_fakes.h"
#include "support/request_probe.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace brivanta;
namespace demo = brivanta::server::demo;

namespace {

// The message handler is a plain function and cannot carry a pointer to the test object, so the
// list it writes to is reached through this global. Null means nothing is captured.
QStringList *g_log = nullptr;
QtMessageHandler g_previous = nullptr;

// Keeps debug messages only, so a warning with the same text would not satisfy logged(). Every
// message still goes on to the handler that was installed before, which keeps the normal test
// output complete.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_log && type == QtDebugMsg)
        g_log->append(message);
    if (g_previous)
        g_previous(type, context, message);
}

const QString Printer = u"Kitchen"_s;
// Compiled as a regular expression where a fault rule is built. The anchors hold a rule to this
// one path, so placing orders and other requests of the same test are not touched.
const QString KotAutoPrintActiveOrdersPath = u"^/api/kds/active-orders$"_s;

//! A ticket as the kitchen reads it: "#<order>: <qty> x <NAME>, ...".
QString ticketSummary(const QByteArray &bytes)
{
    // Stays empty when the ticket has no order line, and the summary then starts with "#: ". Lines
    // that are neither the order line nor start with "<number> x " are dropped, so headings and
    // footers never reach a comparison.
    QString order;
    QStringList lines;
    for (const EscPosDecoder::Line &line : EscPosDecoder::decode(bytes)) {
        QString text;
        for (const EscPosDecoder::Segment &segment : line.segments)
            text += segment.text + u' ';
        // Segments are pieces of one printed line. Joining them with a space and then simplifying
        // gives the same text however the line was split: "2 x" and "CHAI" become "2 x CHAI".
        text = text.simplified();
        // "Order: #" is 8 characters long, so mid(8) starts at the number and section() keeps the
        // first word after it: "Order: #50 Takeaway" gives "50".
        if (text.startsWith(u"Order: #"_s))
            order = text.mid(8).section(u' ', 0, 0);
        else if (QRegularExpression(u"^\\d+ x "_s).match(text).hasMatch())
            lines.append(text);
    }
    return u"#%1: %2"_s.arg(order, lines.join(u", "_s));
}

JsonMap addon(int id, int perUnit)
{
    return JsonMap{{u"id"_s, id}, {u"name"_s, u"Addon %1"_s.arg(id)}, {u"quantity_per_unit"_s, perUnit}};
}

// The quantity is a JsonValue so that a row can send text instead of a number. Without a variation
// the key is left out altogether, not sent as null. The item id stands both on the line and inside
// menu_item; itemKeys_data() removes the first to test the second.
JsonMap line(int menuItem, const JsonValue &quantity, QList<JsonMap> addons = {}, std::optional<int> variation = std::nullopt)
{
    JsonList list;
    for (const JsonMap &a : addons)
        list.append(a);
    JsonMap map{{u"menu_item_id"_s, menuItem},
                {u"quantity"_s, quantity},
                {u"menu_item"_s, JsonMap{{u"id"_s, menuItem}, {u"name"_s, u"Dish %1"_s.arg(menuItem)}}},
                {u"addons"_s, list}};
    if (variation)
        map.insert(u"menu_item_variation_id"_s, *variation);
    return map;
}

// updatedAt need not be a real time: the tests pass labels such as "t1" and "t2", since only a
// difference between two versions matters. The id is a JsonValue so that text ids can be sent as
// well.
JsonMap kitchenOrder(const JsonValue &id, const QString &updatedAt, QList<JsonMap> items, const QString &status = u"Pending"_s)
{
    JsonList list;
    for (const JsonMap &item : items)
        list.append(item);
    return JsonMap{{u"id"_s, id}, {u"status"_s, status}, {u"updated_at"_s, updatedAt}, {u"order_type"_s, u"Takeaway"_s},
                   {u"created_at"_s, u"2026-12-14T20:00:00Z"_s}, {u"items"_s, list}};
}

// Wraps the orders in the success/data envelope that the check reads its list from.
QByteArray reply(const QList<JsonMap> &orders)
{
    JsonList data;
    for (const JsonMap &order : orders)
        data.append(order);
    return Json::write(JsonMap{{u"success"_s, true}, {u"data"_s, data}});
}

} // namespace

// Each test gets a fresh backend, printer host and timer source from init(), but no terminal: the
// test calls start() itself, because some need the printer away or the switch off from the
// beginning. Two kinds of check follow. check() fetches what place() really stored on the test
// server, while checkWith() answers the fetch with orders written out in the test, which allows
// malformed ones and exact versions.
class TestKotAutoPrint : public QObject
{
    Q_OBJECT

private:
    QStringList m_log;
    // Declared before the terminal, which is built on a reference to it, so that even without
    // cleanup() the terminal would be destroyed first.
    std::unique_ptr<TestBackend> m_backend;
    std::shared_ptr<ManualConnectivityMonitor> m_monitor;
    std::unique_ptr<OrderTerminal> m_terminal;
    std::shared_ptr<FakePrinterHost> m_host;
    std::shared_ptr<ManualPrinterTimerSource> m_timers;

    // Valid only after start(); until then there is no terminal to take the container from.
    ProviderContainer &c() { return m_terminal->c(); }
    std::shared_ptr<PrinterService> printer() { return c().notifier(printerServiceProvider); }
    std::shared_ptr<KOTAutoPrintService> kot() { return c().read(kotAutoPrintServiceProvider); }
    QList<CartItem> chai(int quantity = 1) { return {cartLine(m_terminal->item(u"Masala Chai"_s), quantity, 60)}; }
    // Stores a real order on the test server and returns its id. Nothing is printed by this alone:
    // the order becomes known to the kitchen at the next check.
    qint64 place(int quantity = 1) { return KitchenOrders::idOf(KitchenOrders::place(*m_terminal, chai(quantity))); }

    //! Every ticket the host printed, summarised.
    QStringList tickets() const
    {
        QStringList out;
        for (const QByteArray &bytes : m_host->printed)
            out.append(ticketSummary(bytes));
        return out;
    }

    //! A manager's terminal whose printer is the scripted host, with
    //! automatic tickets on and the printer connected unless told otherwise.
    void start(bool autoPrint = true, bool connect = true)
    {
        // Only the terminal is new here. The backend is kept, so a second start() within one test
        // behaves like a restart against the same stored orders.
        m_terminal = std::make_unique<OrderTerminal>(*m_backend, m_monitor, OrderTerminal::Options{{}, demo::ManagerEmail, {}});
        // The lambdas below capture these local copies, not the members. A restart test can then
        // replace m_host and m_timers without changing what an existing terminal holds.
        auto host = m_host;
        auto timers = m_timers;
        // Both overrides come before the first call of printer(), so that the service is built on
        // the scripted host and the timers moved by hand.
        c().overrideWith(printerChannelProvider,
                         Provider<std::shared_ptr<PrinterChannel>>{"printerChannelProvider", [host](Ref &) -> std::shared_ptr<PrinterChannel> { return host; }});
        c().overrideWith(printerTimerSourceProvider, Provider<std::shared_ptr<PrinterTimerSource>>{
                                                         "printerTimerSourceProvider", [timers](Ref &) -> std::shared_ptr<PrinterTimerSource> { return timers; }});
        // The stored preferences are waited for first, so the switch set below is not in a race
        // with their loading.
        TestSupport::await(printer()->preferencesLoaded());
        if (autoPrint)
            TestSupport::await(printer()->setAutoPrintKOT(true));
        if (connect)
            connectPrinter();
    }

    void connectPrinter()
    {
        // The host refuses a printer whose name is not in this set, even when it is listed, so the
        // name goes in before the connect.
        m_host->connectable.insert(Printer);
        const PrinterDevice device{.name = Printer, .address = u"ipp://localhost/printers/Kitchen"_s, .vendorId = {}, .productId = {},
                                   .type = PrinterConnectionType::Usb};
        TestSupport::await(printer()->connect(device));
    }

    //! Runs one check to its end (or joins the one running).
    void check()
    {
        // The spy is set up before the check is asked for, so a quick finish is not missed. Both
        // conditions are needed: isChecking() can be false before anything has run, and a signal
        // can come from a check that still has a follow-up to run.
        QSignalSpy finished(kot().get(), &KOTAutoPrintService::checkFinished);
        kot()->scheduleCheck();
        QTRY_VERIFY(!kot()->isChecking() && !finished.isEmpty());
    }

    void checkWith(const QList<JsonMap> &orders)
    {
        // The canned answer replaces one fetch, so a test states the whole list of active orders
        // again for each check. These orders are never stored on the test server.
        m_backend->server().addFault(RequestProbe::forcedReply(KotAutoPrintActiveOrdersPath, 200, reply(orders), 1));
        check();
    }

    // Compares whole messages, not parts, so the expected text must match the logged line to the
    // letter.
    bool logged(const QString &text) const { return m_log.contains(text); }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::init();
        // The list is set before the handler goes in. Until qInstallMessageHandler() has returned,
        // g_previous is still null, which is why captureLog() tests it.
        g_log = &m_log;
        g_previous = qInstallMessageHandler(captureLog);
    }

    void cleanupTestCase()
    {
        // The old handler comes back before the pointer is cleared, so no later message is written
        // to a list that goes away with this object.
        qInstallMessageHandler(g_previous);
        g_log = nullptr;
    }

    void init()
    {
        m_log.clear();
        m_backend = std::make_unique<TestBackend>();
        m_monitor = std::make_shared<ManualConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi});
        m_host = std::make_shared<FakePrinterHost>();
        // Listed by the host but not yet connectable; connectPrinter() adds that part.
        m_host->printers = JsonList{JsonMap{{u"name"_s, Printer}, {u"uri"_s, u"ipp://localhost/printers/Kitchen"_s}}};
        m_timers = std::make_shared<ManualPrinterTimerSource>();
    }

    void cleanup()
    {
        // The terminal goes first because it works on the backend.
        m_terminal.reset();
        m_backend.reset();
    }

    // ------------------------------------------------------------ keys

    void itemKeys_data()
    {
        QTest::addColumn<JsonMap>("item");
        QTest::addColumn<QString>("key");
        // The key is item, variation and add-ons, separated by colons, with each add-on as
        // "id:quantity". Item 12, variation 3, add-ons 7 twice and 5 once give "12:3:" followed by
        // "5:1,7:2", whatever order the add-ons came in.
        QTest::newRow("variation, add-ons sorted") << line(12, 1, {addon(7, 2), addon(5, 1)}, 3) << u"12:3:5:1,7:2"_s;
        // Missing parts stay empty but keep their colons, so a plain item cannot share a key with
        // one that has a variation.
        QTest::newRow("plain") << line(12, 1) << u"12::"_s;
        JsonMap nested = line(12, 1);
        nested.remove(u"menu_item_id"_s);
        QTest::newRow("id from the menu item") << nested << u"12::"_s;
        // The first add-on has no id, so its menu_item_id 9 and quantity 3 give "9:3". The second
        // has neither an id nor a quantity and falls back to "0:1", which sorts in front.
        QTest::newRow("add-on by menu item, quantity fallback")
            << line(4, 1, {JsonMap{{u"menu_item_id"_s, 9}, {u"quantity"_s, 3}}, JsonMap{{u"name"_s, u"x"_s}}}) << u"4::0:1,9:3"_s;
    }

    void itemKeys()
    {
        QFETCH(JsonMap, item);
        QFETCH(QString, key);
        QCOMPARE(KOTAutoPrintService::itemKey(item), key);
    }

    // ------------------------------------------------------------ checks

    void firstCheckSeedsAndANewOrderPrintsOnce()
    {
        start();
        for (int i = 0; i < 3; ++i)
            place();
        check();
        QVERIFY(tickets().isEmpty());
        QVERIFY(logged(u"[KOTAutoPrint] Initialized with 3 existing orders"_s));

        const qint64 id = place(2);
        check();
        QCOMPARE(tickets(), QStringList{u"#%1: 2 x MASALA CHAI"_s.arg(id)});
        QVERIFY(logged(u"[KOTAutoPrint] Auto-printing KOT for order #%1"_s.arg(id)));

        // The realtime event and the poll asking at once: one check runs, one
        // more follows, and nothing prints twice.
        QSignalSpy finished(kot().get(), &KOTAutoPrintService::checkFinished);
        // The four calls come without a return to the event loop. The first starts a check, and
        // the other three fold into a single follow-up, which makes the two finishes expected
        // below.
        for (int i = 0; i < 4; ++i)
            kot()->scheduleCheck();
        QTRY_VERIFY(!kot()->isChecking());
        QCOMPARE(finished.size(), 2);
        QCOMPARE(tickets().size(), 1);
    }

    // A later version of a printed order prints only what was added.
    void laterRoundsPrintOnlyAddedQuantities_data()
    {
        QTest::addColumn<QList<JsonMap>>("later");
        QTest::addColumn<QString>("ticket"); // empty: none

        // The test body builds the same list again as its first round, and every expected ticket
        // is the difference from it, so the two must be changed together.
        const QList<JsonMap> before = {line(1, 2), line(2, 1, {addon(8, 1), addon(9, 1)})};
        QTest::newRow("a quantity grows") << QList<JsonMap>{line(1, 3), before.at(1)} << u"#50: 1 x DISH 1"_s;
        QTest::newRow("a new line") << QList<JsonMap>{before.at(0), before.at(1), line(3, 2)} << u"#50: 2 x DISH 3"_s;
        QTest::newRow("a quantity falls") << QList<JsonMap>{line(1, 1), before.at(1)} << QString();
        QTest::newRow("a line removed") << QList<JsonMap>{before.at(0)} << QString();
        QTest::newRow("same add-ons in another order") << QList<JsonMap>{before.at(0), line(2, 1, {addon(9, 1), addon(8, 1)})} << QString();
        // Add-on quantities are part of the item key. "2::8:2,9:1" is a new key with nothing
        // printed under it, so the whole quantity of 1 counts as added although the dish is the
        // same.
        QTest::newRow("an add-on quantity changes") << QList<JsonMap>{before.at(0), line(2, 1, {addon(8, 2), addon(9, 1)})} << u"#50: 1 x DISH 2"_s;
        // Quantities are summed per key before they are compared: 1 + 1 equals the 2 already
        // printed, so nothing is added.
        QTest::newRow("two lines of one key") << QList<JsonMap>{line(1, 1), line(1, 1), before.at(1)} << QString();
        // The text "4" is read as a number, and 4 - 2 leaves 2 to print.
        QTest::newRow("quantity as text") << QList<JsonMap>{line(1, u"4"_s), before.at(1)} << u"#50: 2 x DISH 1"_s;
    }

    void laterRoundsPrintOnlyAddedQuantities()
    {
        QFETCH(QList<JsonMap>, later);
        QFETCH(QString, ticket);
        start();
        // The first check only seeds. Spending it on an empty list makes order 50 count as new in
        // the next one.
        checkWith({});
        const QList<JsonMap> before = {line(1, 2), line(2, 1, {addon(8, 1), addon(9, 1)})};
        checkWith({kitchenOrder(50, u"t1"_s, before)});
        QCOMPARE(tickets(), QStringList{u"#50: 2 x DISH 1, 1 x DISH 2"_s});

        // The id stays 50 while updated_at moves on to "t2"; that change is what makes the check
        // look at the order again.
        checkWith({kitchenOrder(50, u"t2"_s, later)});
        QCOMPARE(tickets().mid(1), ticket.isEmpty() ? QStringList{} : QStringList{ticket});
        // The same version again prints nothing more.
        checkWith({kitchenOrder(50, u"t2"_s, later)});
        QCOMPARE(tickets().size(), ticket.isEmpty() ? 1 : 2);
    }

    void loweredQuantitiesAreTheNewBaseline()
    {
        start();
        checkWith({});
        checkWith({kitchenOrder(60, u"t1"_s, {line(1, 3)})});
        checkWith({kitchenOrder(60, u"t2"_s, {line(1, 1)})});
        // The quantities run 3, 1, 2. Measured against the last version, 2 - 1 prints one more
        // dish; measured against the highest quantity so far, 3, it would print nothing.
        checkWith({kitchenOrder(60, u"t3"_s, {line(1, 2)})});
        QCOMPARE(tickets(), (QStringList{u"#60: 3 x DISH 1"_s, u"#60: 1 x DISH 1"_s}));
    }

    // Only "Pending" (exactly) is ever printed; an order without an id prints
    // whole whenever its key is new.
    void statusesAndOrdersWithoutId()
    {
        start();
        checkWith({});
        JsonMap noId = kitchenOrder(0, u"t1"_s, {line(5, 1)});
        noId.remove(u"id"_s);
        checkWith({kitchenOrder(70, u"t1"_s, {line(1, 1)}, u"Preparing"_s), kitchenOrder(71, u"t1"_s, {line(1, 1)}, u"pending"_s), noId});
        QCOMPARE(tickets().size(), 1);
        // Only the end is compared, because an order without an id has no number to expect.
        QVERIFY(tickets().first().endsWith(u": 1 x DISH 5"_s));
        // Only the timestamp changes. An order with an id would print nothing here, but without
        // one there is no earlier round to subtract, so the dish prints again.
        noId.insert(u"updated_at"_s, u"t2"_s);
        checkWith({noId});
        QCOMPARE(tickets().size(), 2);
    }

    // One malformed order never stops the others and is never recorded as
    // printed; ids and quantities sent as text are read.
    void malformedOrdersAreSkippedAlone()
    {
        start();
        checkWith({});
        // The two malformed orders, one by its id and one by its quantity, stand in front of the
        // good ones. A check that gave up at the first error would print neither 82 nor 83.
        const QList<JsonMap> orders = {kitchenOrder(u"abc"_s, u"t1"_s, {line(1, 1)}), kitchenOrder(81, u"t1"_s, {line(1, u"two"_s)}),
                                       kitchenOrder(u"82"_s, u"t1"_s, {line(2, u"2"_s)}), kitchenOrder(83, u"t1"_s, {line(3, 1)})};
        checkWith(orders);
        QCOMPARE(tickets(), (QStringList{u"#82: 2 x DISH 2"_s, u"#83: 1 x DISH 3"_s}));
        // Seen versions are kept as "<id>:<updated_at>".
        QVERIFY(!kot()->hasSeen(u"81:t1"_s));
        QVERIFY(kot()->hasSeen(u"82:t1"_s));

        // Mended, the skipped order prints once.
        QList<JsonMap> mended = orders;
        // The timestamp stays "t1" on purpose: had "81:t1" been recorded as seen, the mended order
        // would never print. Orders 82 and 83 are still in the list and must not print again.
        mended[1] = kitchenOrder(81, u"t1"_s, {line(1, 2)});
        checkWith(mended);
        QCOMPARE(tickets().mid(2), QStringList{u"#81: 2 x DISH 1"_s});
    }

    // While the printer is away nothing is forgotten: orders that arrive then
    // wait in the print queue and print once when it is back.
    void anOutageLosesNoTicketAndDoublesNone()
    {
        start();
        check();
        const qint64 before = place();
        check();
        QCOMPARE(tickets(), QStringList{u"#%1: 1 x MASALA CHAI"_s.arg(before)});

        // Dropping the printer ends the present connection, and taking it out of the set makes
        // reconnect attempts fail as well, so the outage lasts until the test ends it.
        m_host->connectable.remove(Printer);
        m_host->dropPrinter();
        m_timers->advance(3s);
        QTRY_VERIFY(!printer()->state().isConnected);
        const qint64 during = place(2);
        // The second check meets the same order while its ticket is still waiting; the one pending
        // job below shows that it was not queued again.
        check();
        check();
        QCOMPARE(tickets().size(), 1);
        QCOMPARE(printer()->state().pendingPrintJobs, 1);
        // Were the seeding lost in an outage, the next check would take new orders for known ones
        // and leave them unprinted.
        QVERIFY(kot()->isInitialized());

        m_host->connectable.insert(Printer);
        m_timers->advance(10s); // the silent reconnect works the queue off
        QTRY_COMPARE(tickets().size(), 2);
        QCOMPARE(tickets().last(), u"#%1: 2 x MASALA CHAI"_s.arg(during));
        check();
        QCOMPARE(tickets().size(), 2);
        QCOMPARE(printer()->state().pendingPrintJobs, 0);
    }

    // Switched off, everything is forgotten; switched on again, what is
    // pending is seeded, not printed. A printer never connected seeds nothing.
    void switchingOffForgetsAndOnSeedsAgain()
    {
        start(true, false);
        const qint64 first = place();
        check();
        // The check has finished, yet it seeded nothing because no printer was ever connected. The
        // waiting order is seeded only by the check after connectPrinter().
        QVERIFY(!kot()->isInitialized());
        connectPrinter();
        check();
        QVERIFY(kot()->isInitialized());
        QVERIFY(tickets().isEmpty());

        TestSupport::await(printer()->setAutoPrintKOT(false));
        check();
        QVERIFY(!kot()->isInitialized());
        QCOMPARE(kot()->seenOrderCount(), 0);
        place();
        TestSupport::await(printer()->setAutoPrintKOT(true));
        check();
        // The order placed before the printer was connected and the one placed while the switch
        // was off.
        QCOMPARE(kot()->seenOrderCount(), 2);
        QVERIFY(tickets().isEmpty());
        Q_UNUSED(first);
    }

    void backgroundPollRunsWhilePausedOnly()
    {
        start();
        check();
        kot()->startBackgroundPoll();
        // The second start must neither log again nor add a timer beside the running one.
        kot()->startBackgroundPoll();
        QCOMPARE(m_log.count(u"[KOTAutoPrint] Background poll started (30s)"_s), 1);
        QCOMPARE(m_timers->activeCount(30s), 1);

        const qint64 id = place();
        QSignalSpy finished(kot().get(), &KOTAutoPrintService::checkFinished);
        // 29 seconds and then one more test the 30-second interval from both sides.
        m_timers->advance(29s);
        QCOMPARE(finished.size(), 0);
        m_timers->advance(1s);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(tickets(), QStringList{u"#%1: 1 x MASALA CHAI"_s.arg(id)});

        kot()->stopBackgroundPoll();
        QCOMPARE(m_timers->activeCount(30s), 0);
        // Long enough for three more polls if the timer were still running.
        m_timers->advance(90s);
        QCOMPARE(finished.size(), 1);
        kot()->stopBackgroundPoll();
        // Unlike starting, stopping logs on each call, even when no poll is running, so the two
        // stops leave two lines.
        QCOMPARE(m_log.count(u"[KOTAutoPrint] Background poll stopped"_s), 2);
    }

    // A branch switch while a check waits for its fetch: that check prints
    // nothing and the next one seeds the new branch.
    void branchResetDropsTheCheckInFlight()
    {
        start();
        check();
        place();
        server::FaultRule slow;
        slow.path = QRegularExpression(KotAutoPrintActiveOrdersPath);
        // Keeps the first fetch open long enough for the reset to fall inside it. The rule applies
        // once, so the check that follows is not slowed.
        slow.delay = 200ms;
        slow.times = 1;
        m_backend->server().addFault(slow);
        QSignalSpy finished(kot().get(), &KOTAutoPrintService::checkFinished);
        kot()->scheduleCheck();
        QVERIFY(kot()->isChecking());
        kot()->resetForCurrentBranch();
        // One finish belongs to the dropped check and the other to the check that the reset brings
        // about.
        QTRY_COMPARE(finished.size(), 2);
        QTRY_VERIFY(!kot()->isChecking());
        QVERIFY(tickets().isEmpty());
        QVERIFY(kot()->isInitialized());
        // The order placed after the first check would have been printed by an undisturbed check.
        // Here it is seeded instead, so it is known but has no ticket.
        QCOMPARE(kot()->seenOrderCount(), 1);
    }

    // The cart hands over what it placed: printed at once and once only.
    void placedOrderHandOffPrintsOnce()
    {
        start();
        check();
        // Placed through the service and not through the cart, so nothing reaches the kitchen
        // before the explicit hand-off below.
        const OrderPlacementResult placed = TestSupport::await(m_terminal->service()->placeOrder(chai(3), u"Takeaway"_s));
        QVERIFY(placed.success && placed.order);
        handOffPlacedOrder(c(), placed);
        QTRY_COMPARE(tickets().size(), 1);
        const qint64 id = placed.order->value(u"id"_s).toInteger();
        QCOMPARE(tickets().first(), u"#%1: 3 x MASALA CHAI"_s.arg(id));
        QVERIFY(logged(u"[KOTAutoPrint] Auto-printing placed order #%1"_s.arg(id)));
        // The server lists the same order now, and the check must recognise it as already printed.
        check();
        QCOMPARE(tickets().size(), 1);

        // Saved offline or refused: not handed over.
        handOffPlacedOrder(c(), OrderPlacementResult::queued());
        handOffPlacedOrder(c(), OrderPlacementResult::failed(u"No"_s));
        // Without items: a check instead of a ticket.
        QSignalSpy finished(kot().get(), &KOTAutoPrintService::checkFinished);
        // With only an id there is nothing to put on a ticket, so the kitchen asks the server
        // instead. It finds no new order there, and the count stays at one.
        handOffPlacedOrder(c(), OrderPlacementResult::placedOnline(JsonMap{{u"id"_s, 999}}));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(tickets().size(), 1);
    }

    // The cart's order button hands what it placed to the kitchen through
    // what the kitchen registers; an order kept offline is not handed over.
    void cartPlacementReachesTheKitchen()
    {
        start();
        check();
        c().set(orderTypeProvider, OrderTypes::takeaway);
        c().notifier(cartProvider)->replaceCart(chai(2));
        // No hand-off is called here, so a ticket can only come through the registered hook.
        const OrderActionOutcome placed = TestSupport::await(placeCartOrder(&c()));
        QVERIFY(placed.success);
        QTRY_COMPARE(tickets().size(), 1);
        QVERIFY(tickets().first().endsWith(u": 2 x MASALA CHAI"_s));

        m_terminal->goOffline();
        c().set(orderTypeProvider, OrderTypes::takeaway);
        c().notifier(cartProvider)->replaceCart(chai(1));
        const OrderActionOutcome queued = TestSupport::await(placeCartOrder(&c()));
        QCOMPARE(queued.kind, OrderOutcomeKind::Offline);
        QCOMPARE(tickets().size(), 1);
    }

    // A restarted terminal seeds what is pending: nothing prints twice.
    void aRestartPrintsNothingTwice()
    {
        start();
        check();
        place();
        check();
        QCOMPARE(tickets().size(), 1);
        // The old terminal is gone before its host and timers are replaced. The new host starts
        // with an empty print list, so tickets() counts only what is printed after the restart.
        m_terminal.reset();
        m_host = std::make_shared<FakePrinterHost>();
        m_timers = std::make_shared<ManualPrinterTimerSource>();
        start();
        check();
        // The first check after the restart seeds; the second would print the old order if the
        // seeding had missed it.
        check();
        QVERIFY(tickets().isEmpty());
        // Shows that the restarted terminal does print, so the empty list above is not merely the
        // result of a dead connection.
        const qint64 later = place();
        check();
        QCOMPARE(tickets(), QStringList{u"#%1: 1 x MASALA CHAI"_s.arg(later)});
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestKotAutoPrint)
#include "tst_kot_auto_print.moc"
