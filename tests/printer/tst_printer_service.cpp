// PrinterService against a scripted host and manual timers: the preference
// rules, the connection with its retry and reconnect timings and log lines,
// and the print queue (order, offline message, failures, the 8-second limit,
// sign-out).

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

#include "core/platform/clock.h"
#include "core/platform/preferences_store.h"
#include "core/printer/desktop_printer.h"
#include "core/printer/printer_service.h"
#include "core/printer/receipt_logo.h"
#include "printer/receipt_fixtures.h"
#include "support/await.h"
#include "support/escpos_decoder.h"
#include "support/printer_fakes.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace std::chrono_literals;
namespace M = PrinterChannelMethods;

namespace {

// Points at the running test object's m_log from initTestCase to cleanupTestCase. While it is null
// captureLog stores nothing, so a message that arrives outside that span touches no dead list.
QStringList *g_log = nullptr;
// The handler that was in place before captureLog. cleanupTestCase puts it back, and captureLog
// passes messages on to it in the meantime.
QtMessageHandler g_previous = nullptr;

// Keeps debug messages alone, so a stray Qt warning cannot shift the exact list comparisons some
// tests make on m_log. Every message still goes on to the earlier handler, whatever its type, so
// nothing disappears from the test output.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_log && type == QtDebugMsg)
        g_log->append(message);
    if (g_previous)
        g_previous(type, context, message);
}

//! Logo bytes per address, counting fetches; a held fetch waits for release().
class FakeLogoFetcher : public ReceiptLogoFetcher
{
public:
    // Keyed by the address as url.toString() writes it. An address with no entry makes fetch()
    // answer nullopt, which is how a test scripts a failed download.
    QHash<QString, QByteArray> files;
    // Raised before the hold is looked at, so a fetch that is still waiting is already counted.
    int fetches = 0;
    // Read once, as a fetch begins: setting it does not stop a fetch that has got past that point.
    bool hold = false;
    // Coroutines suspended inside fetch(), in the order they arrived. Each handle may be resumed
    // once per suspension, which is why release() empties the list before it resumes anything.
    std::vector<std::coroutine_handle<>> held;

    // Awaiter that parks the fetch: await_ready() answers false, so the coroutine suspends and
    // await_suspend() files its handle with the fetcher. Nothing but release() wakes it again.
    struct Wait
    {
        FakeLogoFetcher *f;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { f->held.push_back(h); }
        void await_resume() const noexcept {}
    };

    // The URL is taken by value, so it lives in the coroutine frame and is still valid after a
    // hold. The lookup comes after the wait, so an entry added to files while the fetch is held is
    // found.
    QCoro::Task<std::optional<QByteArray>> fetch(QUrl url, qint64) override
    {
        ++fetches;
        if (hold) {
            Wait wait{this};
            co_await wait;
        }
        if (!files.contains(url.toString()))
            co_return std::nullopt;
        co_return files.value(url.toString());
    }
    // Lets the held fetches run on, in order. A resumed coroutine may run straight into code that
    // fetches again, so hold is cleared first, or that fetch would park with nobody left to wake
    // it, and the list is swapped out first, or a push_back could invalidate the loop's iterators.
    void release()
    {
        hold = false;
        auto ready = std::exchange(held, {});
        for (auto h : ready)
            h.resume();
    }
};

// Encodes the fixture logo as a real PNG in memory, so the service has to decode what the fetcher
// gives it, just as it would a downloaded file.
QByteArray logoPng()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ReceiptFixtures::smallLogo().save(&buffer, "PNG");
    return bytes;
}

// Handle on a job that runs beside the test. The state is shared with the capture that waits for
// the task, so a test may also drop the handle and let the job carry on.
struct Started
{
    std::shared_ptr<TestSupport::detail::AwaitState<TestSupport::detail::VoidResult>> state;
    bool done() const { return state->done; }
};

// Sets a task going and returns without waiting for its end. A print held at the host finishes
// only when the test itself moves the timers or releases the host, so a test that awaited it could
// never reach the line that frees it.
Started start(QCoro::Task<> task)
{
    auto state = std::make_shared<TestSupport::detail::AwaitState<TestSupport::detail::VoidResult>>();
    TestSupport::detail::captureVoid(std::move(task), state);
    return Started{state};
}

// The display id is what tells tickets apart later: it appears in the messages ("KOT #1") and on
// the printed ticket, where kotOrderOf() reads it back.
ReceiptOrder orderNumbered(const QString &id)
{
    ReceiptOrder order = ReceiptFixtures::bareOrder();
    order.displayId = id;
    return order;
}

//! A kitchen map that can never be rendered.
JsonMap brokenMap(int id)
{
    // The items entry is text where a list is expected, so the failure belongs to the job and not
    // to the printer. The id still gives the failure message its number, as in "KOT #2".
    JsonMap map;
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("items"), QStringLiteral("not a list"));
    return map;
}

// Finds which order a printed kitchen ticket belongs to. A decoded line that starts "L Order: #3"
// splits at spaces into "L", "Order:" and "#3", and field 2 is returned, so the result includes
// the hash sign. Bytes without such a line, a bill for example, give an empty string.
QString kotOrderOf(const QByteArray &bytes)
{
    for (const QString &line : EscPosDecoder::lines(bytes)) {
        if (line.startsWith(QStringLiteral("L Order: #")))
            return line.section(QLatin1Char(' '), 2, 2);
    }
    return {};
}

// One service with all its surroundings faked. Whatever the service should find at start-up
// (preferences, options, host contents) must be set before start(), because the service is built
// there; until then service is null and state(), connectNow() and the like must not be called. The
// service is declared last, so the rig lets go of it before it lets go of the fakes.
struct Rig
{
    std::shared_ptr<InMemoryPreferencesStore> prefs = std::make_shared<InMemoryPreferencesStore>();
    std::shared_ptr<FakePrinterHost> host = std::make_shared<FakePrinterHost>();
    std::shared_ptr<ManualPrinterTimerSource> timers = std::make_shared<ManualPrinterTimerSource>();
    // A fixed starting moment that moves only through the test, so a time recorded by the service
    // can be compared exactly with clock->now().
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 14), QTime(20, 0)));
    std::shared_ptr<FakeLogoFetcher> fetcher = std::make_shared<FakeLogoFetcher>();
    PrinterServiceOptions options;
    std::shared_ptr<PrinterService> service;

    // Builds the service from the fakes and hands out a reference that is valid as long as the rig
    // keeps the service. The backend origin is set here and overrides one placed in options
    // earlier; the other options pass through as the test left them.
    PrinterService &start()
    {
        options.backendOrigin = QUrl(QStringLiteral("http://127.0.0.1:8787"));
        service = std::make_shared<PrinterService>(
            PrinterService::Dependencies{.preferences = prefs, .channel = host, .timers = timers, .clock = clock, .logoFetcher = fetcher, .options = options});
        return *service;
    }
    const PrinterState &state() const { return service->state(); }
    //! Moves both the timers and the clock.
    void advance(std::chrono::milliseconds by)
    {
        // The clock goes first, so a timer callback that runs during the step already sees the
        // time at its end. silentReconnectPrintsTheQueueInOrder relies on this: it expects the
        // time of the last successful print to equal clock->now() after the step.
        clock->advanceMs(by.count());
        timers->advance(by);
    }
    void rememberSystemPrinter(const QString &name)
    {
        // Stores the type and the name but no address, which is why the start-up connection to
        // such a printer has nothing but the name to go by.
        prefs->setString(PrinterPrefKeys::lastPrinterType, QStringLiteral("usb"));
        prefs->setString(PrinterPrefKeys::lastPrinterName, name);
    }
    // Printers of the operating system carry the type Usb here; raw USB access is the separate
    // type UsbDirect. The vendor and product ids stay empty, so a test that needs them fills them
    // in.
    PrinterDevice systemPrinter(const QString &name) const
    {
        return PrinterDevice{.name = name, .address = QStringLiteral("ipp://localhost/printers/") + name, .vendorId = {}, .productId = {},
                             .type = PrinterConnectionType::Usb};
    }
    //! The user connects a system printer that the host accepts.
    void connectNow(const QString &name = QStringLiteral("Counter"))
    {
        // The name has to be accepted before the call, since a refused connect throws PrinterError
        // out of the await. It stays accepted afterwards, so silent reconnects succeed too until a
        // test clears the set.
        host->connectable.insert(name);
        TestSupport::await(service->connect(systemPrinter(name)));
    }
};

//! A connected printer that takes the connection but never the bytes (every
//! send is held at the host), with a bill on its way to it.
Started sendBillToAStalledPrinter(Rig &rig)
{
    // Expects a rig that has not been started. Options or preferences a test wants to change must
    // be set before this call.
    rig.start();
    rig.connectNow();
    // Held after the connection is made, and for the sends alone: connects and status calls are
    // still answered, so the printer looks present while the bytes get stuck.
    rig.host->heldMethods.insert(M::printBytes);
    return start(rig.service->printBill(ReceiptFixtures::fullOrder(), std::nullopt));
}

} // namespace

// Each test builds its own Rig, so the log list is the one thing the tests share, and init()
// empties it. Tests that need a job to be pending use start() and then move the timers; tests that
// need just the outcome use TestSupport::await().
class TestPrinterService : public QObject
{
    Q_OBJECT

    QStringList m_log;

private Q_SLOTS:
    // The list is set before the handler is installed, so capture is complete from the first
    // message captureLog receives.
    void initTestCase()
    {
        TestEnvironment::init();
        g_log = &m_log;
        g_previous = qInstallMessageHandler(captureLog);
    }
    // Runs while the test object still exists. The handler is taken out before the pointer is
    // cleared, so later messages no longer pass through captureLog at all.
    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previous);
        g_log = nullptr;
    }
    // Qt Test calls this before each test function and before each data row, so comparisons with
    // the whole log see the messages of one run alone.
    void init() { m_log.clear(); }

    // --- preferences ---------------------------------------------------------

    void storedPreferencesLoad_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("type");
        QTest::addColumn<PrinterWidth>("expectedWidth");
        QTest::addColumn<PrinterConnectionType>("expectedType");
        QTest::newRow("80 mm, bluetooth") << "mm80" << "bluetooth" << PrinterWidth::Mm80 << PrinterConnectionType::Bluetooth;
        QTest::newRow("58 mm, direct usb") << "mm58" << "usb_direct" << PrinterWidth::Mm58 << PrinterConnectionType::UsbDirect;
        // The stored text must be exactly "mm80" to mean 80 mm. A bare "80" counts as unknown and
        // falls back to 58 mm, as "wifi" falls back to Usb.
        QTest::newRow("other width text, unknown type") << "80" << "wifi" << PrinterWidth::Mm58 << PrinterConnectionType::Usb;
        // A null string, unlike an empty one, tells the test to leave the key out of the store
        // altogether.
        QTest::newRow("nothing stored") << QString() << QString() << PrinterWidth::Mm58 << PrinterConnectionType::Usb;
    }
    void storedPreferencesLoad()
    {
        QFETCH(QString, width);
        QFETCH(QString, type);
        QFETCH(PrinterWidth, expectedWidth);
        QFETCH(PrinterConnectionType, expectedType);
        Rig rig;
        // isNull() and not isEmpty(): an absent key and a key with empty text are different cases
        // for the store.
        if (!width.isNull())
            rig.prefs->setString(PrinterPrefKeys::printerWidth, width);
        if (!type.isNull())
            rig.prefs->setString(PrinterPrefKeys::lastPrinterType, type);
        rig.prefs->setBool(PrinterPrefKeys::autoPrintKot, true);
        rig.prefs->setString(PrinterPrefKeys::restaurantName, QStringLiteral("Spice Route"));
        // The state is checked right after this call with no await, so the stored values must be
        // loaded by the time the service is handed out.
        rig.start();
        QCOMPARE(rig.state().printerWidth, expectedWidth);
        QCOMPARE(rig.state().selectedType, expectedType);
        QVERIFY(rig.state().autoPrintKOT);
        QCOMPARE(rig.state().restaurantName, QStringLiteral("Spice Route"));
        // No stored printer name: nothing was asked of the host to connect.
        QCOMPARE(rig.host->callCount(M::connect) + rig.host->callCount(M::connectBluetooth), 0);
    }

    // Shows which setters write to the store and which touch only the state. The width and the
    // auto-print switch survive a restart; the selected kind does not, and the stored type changes
    // through a connection instead.
    void setters()
    {
        Rig rig;
        PrinterService &service = rig.start();
        TestSupport::await(service.setPrinterWidth(PrinterWidth::Mm80));
        TestSupport::await(service.setAutoPrintKOT(true));
        service.setSelectedType(PrinterConnectionType::Bluetooth);
        QCOMPARE(rig.prefs->getString(PrinterPrefKeys::printerWidth), QStringLiteral("mm80"));
        QCOMPARE(rig.prefs->getBool(PrinterPrefKeys::autoPrintKot), true);
        QVERIFY(!rig.prefs->contains(PrinterPrefKeys::lastPrinterType)); // the selected kind is not stored
        QCOMPARE(rig.state().selectedType, PrinterConnectionType::Bluetooth);
        // The toText() form carries the type's name in front and differs from the stored form: the
        // store holds "mm80" and "usb_direct" without a prefix. Swapping one for the other would
        // make stored values unreadable at the next start.
        QCOMPARE(toText(PrinterConnectionType::UsbDirect), QStringLiteral("PrinterConnectionType.usb_direct"));
        QCOMPARE(toText(PrinterWidth::Mm58), QStringLiteral("PrinterWidth.mm58"));
    }

    void brandingRules()
    {
        Rig rig;
        PrinterService &service = rig.start();
        // The last argument is the clearLogo switch. A name and a path given together with false
        // are both stored.
        TestSupport::await(service.setRestaurantBranding(QStringLiteral("Spice Route"), QStringLiteral("https://cdn.example.com/a.png"), false));
        QCOMPARE(rig.prefs->getString(PrinterPrefKeys::restaurantName), QStringLiteral("Spice Route"));
        QCOMPARE(rig.prefs->getString(PrinterPrefKeys::restaurantLogoPath), QStringLiteral("https://cdn.example.com/a.png"));

        // A blank name reaches the state but never replaces the stored one.
        TestSupport::await(service.setRestaurantBranding(QStringLiteral("  "), std::nullopt, false));
        QCOMPARE(rig.state().restaurantName, QStringLiteral("  "));
        QCOMPARE(rig.prefs->getString(PrinterPrefKeys::restaurantName), QStringLiteral("Spice Route"));
        // The call above passed no path and no clearLogo, and that leaves the stored logo as it
        // was. Removing a logo needs the switch.
        QCOMPARE(rig.prefs->getString(PrinterPrefKeys::restaurantLogoPath), QStringLiteral("https://cdn.example.com/a.png"));

        // clearLogo wins over a path given beside it.
        TestSupport::await(service.setRestaurantBranding(std::nullopt, QStringLiteral("https://cdn.example.com/b.png"), true));
        QCOMPARE(rig.state().restaurantLogoPath, std::nullopt);
        QVERIFY(!rig.prefs->contains(PrinterPrefKeys::restaurantLogoPath));
    }

    // Sign-out has to remove every stored key, return the state to its defaults and drop the
    // waiting jobs, even while one job is in the middle of its send.
    void clearAllSettingsForgetsEverything()
    {
        Rig rig;
        PrinterService &service = rig.start();
        rig.connectNow();
        TestSupport::await(service.setPrinterWidth(PrinterWidth::Mm80));
        TestSupport::await(service.setAutoPrintKOT(true));
        TestSupport::await(service.setRestaurantBranding(QStringLiteral("Spice Route"), QStringLiteral("https://cdn.example.com/a.png"), false));
        // The printer connected above has no vendor or product id, so these keys are written by
        // hand. Without them the loop below would check keys that were never there.
        rig.prefs->setString(PrinterPrefKeys::lastPrinterAddress, QStringLiteral("x"));
        rig.prefs->setInt(PrinterPrefKeys::lastPrinterVendorId, 1);
        rig.prefs->setInt(PrinterPrefKeys::lastPrinterProductId, 2);
        rig.host->sendSucceeds = false; // keep jobs waiting
        rig.host->heldMethods.insert(M::printBytes);
        // This send is held at the host, so the job is started and not awaited.
        Started first = start(service.printTestReceipt(std::nullopt));
        // Returns although nothing has printed: with a send already under way the new job merely
        // joins the queue. The job in flight still counts as pending, which makes two.
        TestSupport::await(service.printTestReceipt(std::nullopt));
        QCOMPARE(rig.state().pendingPrintJobs, 2);

        TestSupport::await(service.clearAllSettings());
        for (const QString &key : {PrinterPrefKeys::lastPrinterType, PrinterPrefKeys::lastPrinterName, PrinterPrefKeys::lastPrinterAddress,
                                   PrinterPrefKeys::lastPrinterVendorId, PrinterPrefKeys::lastPrinterProductId, PrinterPrefKeys::printerWidth,
                                   PrinterPrefKeys::autoPrintKot, PrinterPrefKeys::restaurantName, PrinterPrefKeys::restaurantLogoPath})
            QVERIFY2(!rig.prefs->contains(key), qPrintable(key));
        // Compares the whole state with a fresh one, so a field added to PrinterState later is
        // covered without a change here.
        QCOMPARE(rig.state(), PrinterState{});

        // The job in flight ends; nothing queued by the signed-out user prints afterwards.
        rig.host->sendSucceeds = true;
        // sendSucceeds is switched on before the release, so the held send goes through and shows
        // up in printed. Sign-out does not call back bytes that are already on their way.
        rig.host->release(M::printBytes);
        QVERIFY(first.done());
        rig.connectNow();
        // Asks for a full drain on a working printer. Had the second receipt survived the
        // sign-out, it would print now and the count below would be 2.
        TestSupport::await(service.retryQueuedPrints());
        QCOMPARE(rig.host->printed.size(), 1); // only the send already under way
        QCOMPARE(rig.state().pendingPrintJobs, 0);
    }

    // --- connection ------------------------------------------------------------

    void devicesOfTheSelectedKind()
    {
        Rig rig;
        JsonMap full;
        full.insert(QStringLiteral("name"), QStringLiteral("Counter"));
        full.insert(QStringLiteral("uri"), QStringLiteral("ipp://localhost/printers/Counter"));
        full.insert(QStringLiteral("networkName"), QStringLiteral("counter.local"));
        JsonMap network;
        network.insert(QStringLiteral("name"), QStringLiteral("Bar"));
        network.insert(QStringLiteral("networkName"), QStringLiteral("bar.local"));
        JsonMap nameless;
        // Four entries give three devices: the map without a name is kept under a substitute name,
        // while the entry that is not a map is skipped without failing the scan.
        rig.host->printers = {full, network, nameless, QStringLiteral("not a map")};
        JsonMap bt;
        bt.insert(QStringLiteral("address"), QStringLiteral("AA:BB:CC:DD:EE:FF"));
        rig.host->bluetoothDevices = {bt};
        PrinterService &service = rig.start();

        QList<PrinterDevice> devices = TestSupport::await(service.getDevices());
        // The address is the URI if there is one, else the network name, else nothing. Counter has
        // both and keeps its URI, Bar falls back to "bar.local", and the nameless entry ends with
        // no address.
        QCOMPARE(devices.size(), 3);
        QCOMPARE(devices[0].address, QStringLiteral("ipp://localhost/printers/Counter"));
        QCOMPARE(devices[1].address, QStringLiteral("bar.local"));
        QCOMPARE(devices[2].name, QStringLiteral("Unknown Printer"));
        QCOMPARE(devices[2].address, std::nullopt);
        QVERIFY(!rig.state().isScanning);

        // The selected kind decides which host list getDevices() asks for, so the same call now
        // returns the Bluetooth device in place of the three system printers.
        service.setSelectedType(PrinterConnectionType::Bluetooth);
        devices = TestSupport::await(service.getDevices());
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].name, QStringLiteral("Bluetooth Printer"));
        QCOMPARE(devices[0].type, PrinterConnectionType::Bluetooth);

        // A name that is not text fails the scan: an empty list, the flag cleared.
        JsonMap odd;
        odd.insert(QStringLiteral("name"), 5);
        rig.host->bluetoothDevices = {odd};
        devices = TestSupport::await(service.getDevices());
        QVERIFY(devices.isEmpty());
        QVERIFY(!rig.state().isScanning);
        QVERIFY(m_log.last().startsWith(QStringLiteral("Error getting devices: ")));
    }

    // A successful connect writes down what the next start needs to find the printer again. The
    // second half connects another printer while the first is still connected, and the stored ids
    // become those of the new one.
    void connectRemembersThePrinter()
    {
        Rig rig;
        PrinterService &service = rig.start();
        rig.host->connectable.insert(QStringLiteral("AA:BB:CC:DD:EE:FF"));
        const PrinterDevice bt{.name = QStringLiteral("Kitchen BT"), .address = QStringLiteral("AA:BB:CC:DD:EE:FF"), .vendorId = {}, .productId = {},
                               .type = PrinterConnectionType::Bluetooth};
        TestSupport::await(service.connect(bt));
        QVERIFY(rig.state().isConnected);
        QCOMPARE(rig.state().connectedDevice, bt);
        QCOMPARE(rig.prefs->getString(PrinterPrefKeys::lastPrinterType), QStringLiteral("bluetooth"));
        QCOMPARE(rig.prefs->getString(PrinterPrefKeys::lastPrinterName), QStringLiteral("Kitchen BT"));
        QCOMPARE(rig.prefs->getString(PrinterPrefKeys::lastPrinterAddress), QStringLiteral("AA:BB:CC:DD:EE:FF"));

        PrinterDevice usb = rig.systemPrinter(QStringLiteral("Counter"));
        // The ids have to come back from the store unchanged; nothing in the test depends on which
        // device they belong to.
        usb.vendorId = 0x0416;
        usb.productId = 0x5011;
        rig.host->connectable.insert(QStringLiteral("Counter"));
        TestSupport::await(service.connect(usb));
        QCOMPARE(rig.prefs->getInt(PrinterPrefKeys::lastPrinterVendorId), 0x0416);
        QCOMPARE(rig.prefs->getInt(PrinterPrefKeys::lastPrinterProductId), 0x5011);
    }

    void connectFailures_data()
    {
        QTest::addColumn<PrinterDevice>("device");
        QTest::addColumn<QString>("message");
        // How many connect calls the host should see for the failing device. Zero means the
        // service gave up before asking the host, because the address is missing or because the
        // type is never connected this way.
        QTest::addColumn<int>("hostCalls");
        QTest::newRow("system printer refused")
            << PrinterDevice{.name = QStringLiteral("Counter"), .address = QStringLiteral("ipp://x"), .vendorId = {}, .productId = {}, .type = PrinterConnectionType::Usb}
            << "Exception: Failed to connect to desktop printer: Counter" << 1;
        QTest::newRow("bluetooth without address")
            << PrinterDevice{.name = QStringLiteral("BT"), .address = std::nullopt, .vendorId = {}, .productId = {}, .type = PrinterConnectionType::Bluetooth}
            << "Exception: Failed to connect to Bluetooth printer: BT" << 0;
        QTest::newRow("direct usb never connects")
            << PrinterDevice{.name = QStringLiteral("Raw"), .address = QStringLiteral("1-1"), .vendorId = {}, .productId = {}, .type = PrinterConnectionType::UsbDirect}
            << "Exception: Failed to connect to direct USB printer: Raw" << 0;
    }
    void connectFailures()
    {
        QFETCH(PrinterDevice, device);
        QFETCH(QString, message);
        QFETCH(int, hostCalls);
        Rig rig;
        PrinterService &service = rig.start();
        // Starts from a working connection to another printer, so the checks below also show that
        // a failed connect leaves no older connection behind in the state.
        rig.connectNow(QStringLiteral("Other"));
        try {
            TestSupport::await(service.connect(device));
            QFAIL("connect should fail");
        } catch (const PrinterError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        QVERIFY(!rig.state().isConnected);
        QCOMPARE(rig.state().connectedDevice, std::nullopt);
        // One call is taken off because connectNow() made it for the printer "Other".
        QCOMPARE(rig.host->callCount(M::connect) + rig.host->callCount(M::connectBluetooth) - 1, hostCalls);
    }

    // The first attempt happens during start-up, and up to three retries follow after waits of 2,
    // 4 and 6 seconds. The printer is never made connectable, so all four fail.
    void startupAutoConnectRetriesWithGrowingWaits()
    {
        Rig rig;
        rig.options.statusPollInterval = 1h; // keep the poll's own reconnects out of this count
        rig.options.reconnectLoopInterval = 1h;
        rig.rememberSystemPrinter(QStringLiteral("Counter"));
        rig.start();
        const QString failed = QStringLiteral("[Printer] Auto-connect attempt %1/4 failed: Exception: Failed to connect to desktop printer: Counter");
        QCOMPARE(rig.host->callCount(M::connect), 1);
        // A system printer comes back by its stored name as both name and URI.
        QCOMPARE(Json::asStringKeyedMap(rig.host->arguments.last()).value(PrinterChannelKeys::printerUri).toString(), QStringLiteral("Counter"));
        // Checks both sides of each wait. For k = 1 the clock stops at 1999 ms with one call made,
        // and one more millisecond brings the second; for k = 2 the wait is 4000 ms counted from
        // that second attempt, not from the start.
        for (int k = 1; k <= 3; ++k) {
            rig.advance(std::chrono::milliseconds(2000 * k - 1));
            QCOMPARE(rig.host->callCount(M::connect), k);
            rig.advance(1ms);
            QCOMPARE(rig.host->callCount(M::connect), k + 1);
        }
        // The attempts are used up after the fourth, so a further minute adds no call while the
        // poll and the loop are an hour away.
        rig.advance(1min);
        QCOMPARE(rig.host->callCount(M::connect), 4);
        // The order matters as much as the text. The loop reports its start between the first
        // retry notice and the second failure, because it is set going while the first retry is
        // still waiting. The fourth failure has no retry notice after it.
        QCOMPARE(m_log, (QStringList{failed.arg(1), QStringLiteral("[Printer] Auto-connect retry 1/3 in 2s…"),
                                     QStringLiteral("[Printer] Auto-reconnect loop started (10 s interval)"), failed.arg(2),
                                     QStringLiteral("[Printer] Auto-connect retry 2/3 in 4s…"), failed.arg(3),
                                     QStringLiteral("[Printer] Auto-connect retry 3/3 in 6s…"), failed.arg(4)}));
    }

    void autoConnectStopsEarly_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        // A null type leaves the key unset, so a stored name alone is not enough to connect.
        QTest::newRow("no stored type") << QString() << "Counter";
        QTest::newRow("empty stored name") << "usb" << "";
    }
    void autoConnectStopsEarly()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        Rig rig;
        if (!type.isNull())
            rig.prefs->setString(PrinterPrefKeys::lastPrinterType, type);
        rig.prefs->setString(PrinterPrefKeys::lastPrinterName, name);
        rig.start();
        // Long enough for the status poll and the reconnect loop to come round several times, so
        // the test covers their reconnects as well as the start-up attempt.
        rig.advance(30s);
        QCOMPARE(rig.host->callCount(M::connect), 0);
    }

    // Follows kitchen tickets from an absent printer to paper: each is queued with an offline
    // message, then the poll reconnects by itself and the queue drains in the order the tickets
    // came in, with no call from the user.
    void silentReconnectPrintsTheQueueInOrder()
    {
        Rig rig;
        rig.prefs->setString(PrinterPrefKeys::lastPrinterType, QStringLiteral("bluetooth"));
        rig.prefs->setString(PrinterPrefKeys::lastPrinterName, QStringLiteral("Kitchen BT"));
        rig.prefs->setString(PrinterPrefKeys::lastPrinterAddress, QStringLiteral("AA:BB:CC:DD:EE:FF"));
        PrinterService &service = rig.start();
        // The retry waits add up to 2 + 4 + 6 = 12 seconds, so at 13 the start-up sequence cannot
        // be what connects the printer later on.
        rig.advance(13s); // the start-up attempts are over
        QVERIFY(!rig.state().isConnected);

        for (const QString &id : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
            TestSupport::await(service.printKOT(orderNumbered(id))); // completes at once
            QCOMPARE(rig.state().lastPrintError, QStringLiteral("Printer offline. KOT #%1 queued for retry.").arg(id));
        }
        QCOMPARE(rig.state().pendingPrintJobs, 3);

        rig.host->connectable.insert(QStringLiteral("AA:BB:CC:DD:EE:FF"));
        // Drops the messages of the failed start-up attempts, so the success lines checked below
        // can come from this reconnect alone.
        m_log.clear();
        rig.advance(3s); // the status poll finds it away and reconnects silently
        QVERIFY(rig.state().isConnected);
        QCOMPARE(rig.host->printed.size(), 3);
        QCOMPARE(kotOrderOf(rig.host->printed[0]), QStringLiteral("#1"));
        QCOMPARE(kotOrderOf(rig.host->printed[1]), QStringLiteral("#2"));
        QCOMPARE(kotOrderOf(rig.host->printed[2]), QStringLiteral("#3"));
        QCOMPARE(rig.state().pendingPrintJobs, 0);
        QCOMPARE(rig.state().lastPrintError, std::nullopt);
        // Exact equality holds because Rig::advance() moves the clock before it fires the timers.
        QCOMPARE(rig.state().lastSuccessfulPrintAt, rig.clock->now());
        QVERIFY(!rig.state().isAutoReconnecting);
        // Searched by its beginning, since the number of the attempt that succeeded is not part of
        // what is tested.
        QVERIFY(!m_log.filter(QStringLiteral("[Printer] Auto-connect succeeded on attempt ")).isEmpty());
        QVERIFY(m_log.contains(QStringLiteral("[Printer] Silent reconnect succeeded.")));
        // The host records calls and arguments side by side, so an index in one fits the other.
        // This is the first Bluetooth connect, made at start-up, and it already carries the stored
        // address.
        QCOMPARE(Json::asStringKeyedMap(rig.host->arguments[rig.host->calls.indexOf(M::connectBluetooth)]).value(PrinterChannelKeys::address).toString(),
                 QStringLiteral("AA:BB:CC:DD:EE:FF"));
    }

    // The counterpart of the silent reconnect: when the user connects a printer, old jobs do not
    // come out by surprise. They stay pending until retryQueuedPrints() is called.
    void userConnectLeavesTheQueueWaiting()
    {
        Rig rig;
        PrinterService &service = rig.start();
        TestSupport::await(service.printTestReceipt(std::nullopt));
        rig.connectNow();
        QCOMPARE(rig.host->printed.size(), 0);
        QCOMPARE(rig.state().pendingPrintJobs, 1);
        TestSupport::await(service.retryQueuedPrints());
        QCOMPARE(rig.host->printed.size(), 1);
        QCOMPARE(rig.state().pendingPrintJobs, 0);
    }

    void aFailingJobStaysFirstThenIsSetAside()
    {
        Rig rig;
        PrinterService &service = rig.start();
        TestSupport::await(service.printKOT(orderNumbered(QStringLiteral("1"))));
        // The broken job is queued like the others while the printer is offline. Its fault shows
        // only when the queue reaches it and tries to print it.
        TestSupport::await(service.printKOTFromMap(brokenMap(2)));
        TestSupport::await(service.printKOT(orderNumbered(QStringLiteral("3"))));
        rig.connectNow();

        // Ticket 1 prints, ticket 2 fails, and the drain stops there. Ticket 3 waits behind it
        // although it could print, so two jobs stay pending and the order is kept.
        TestSupport::await(service.retryQueuedPrints());
        QCOMPARE(rig.host->printed.size(), 1);
        QCOMPARE(rig.state().pendingPrintJobs, 2);
        const QString failure = QStringLiteral("Failed to print KOT #2: Exception: the order's items are not a list");
        QCOMPARE(rig.state().lastPrintError, failure);

        TestSupport::await(service.retryQueuedPrints());
        QCOMPARE(rig.state().pendingPrintJobs, 2);
        // The third failure in a row sets the job aside and the queue goes on.
        TestSupport::await(service.retryQueuedPrints());
        QCOMPARE(rig.state().pendingPrintJobs, 0);
        QCOMPARE(rig.host->printed.size(), 2);
        QCOMPARE(kotOrderOf(rig.host->printed[1]), QStringLiteral("#3"));
        const QString setAside = QStringLiteral("Failed to print KOT #2: Exception: the order's items are not a list (set aside after 3 attempts)");
        QVERIFY(m_log.contains(setAside));
        // The ticket that was set aside never printed: its message outlives the
        // success after it, so someone sees it...
        QCOMPARE(rig.state().lastPrintError, setAside);
        // ...and shows above a later message until then.
        rig.host->sendSucceeds = false;
        TestSupport::await(service.printTestReceipt(std::nullopt));
        // The message of the job that was set aside stands first and the newer failure follows on
        // a line of its own, so neither hides the other.
        QCOMPARE(rig.state().lastPrintError,
                 setAside + QStringLiteral("\nFailed to print Test receipt: Exception: Failed to send bytes to desktop printer"));
        // The settings screen's retry sits beside the message: it has been seen.
        TestSupport::await(service.retryQueuedPrints());
        QCOMPARE(rig.state().lastPrintError, QStringLiteral("Failed to print Test receipt: Exception: Failed to send bytes to desktop printer"));
        service.acknowledgePrintError();
        QCOMPARE(rig.state().lastPrintError, std::nullopt);
        // Acknowledging clears the message, not the work: the test receipt is still in the queue
        // and can be tried again.
        QCOMPARE(rig.state().pendingPrintJobs, 1);
    }

    // A printer that takes the connection but not the bytes (paper jam, cover
    // open) is the printer's fault, never the job's: while it refuses for a
    // minute and new orders keep coming, every job waits and then prints, in order.
    void aPrinterThatTakesNoBytesForAMinuteLosesNoJob()
    {
        Rig rig;
        Started bill = sendBillToAStalledPrinter(rig);
        PrinterService &service = *rig.service;
        QStringList expected{QStringLiteral("bill")};
        // Steps of one second let the send limit, the status poll, the reconnects and the new
        // orders interleave. A single jump of a minute could not bring in an order every ten
        // seconds.
        for (int second = 1; second <= 60; ++second) {
            rig.advance(1s);
            if (second % 10 == 0) {
                const QString id = QString::number(100 + second);
                // Not awaited, since this call may find itself waiting on the stalled send. The
                // handle is dropped and the queue is checked instead.
                start(service.printKOT(orderNumbered(id)));
                expected.append(QLatin1Char('#') + id);
            }
        }
        QVERIFY(bill.done());
        QCOMPARE(rig.host->printed.size(), 0);
        // The bill and the six tickets numbered 110, 120, 130, 140, 150 and 160.
        QCOMPARE(rig.state().pendingPrintJobs, 7);
        // Compares the ending alone, because the beginning names the job and only the cause
        // matters here.
        QVERIFY(rig.state().lastPrintError->endsWith(QStringLiteral(": Exception: Failed to send bytes to desktop printer")));
        // A minute holds several 8-second limits, and a job with a fault of its own is set aside
        // at its third failure. No such line means that refusals by the printer are not counted
        // against the job.
        QVERIFY(m_log.filter(QStringLiteral("set aside")).isEmpty());

        // The printer takes bytes again; what it was sent before never arrived.
        rig.host->releaseAnswering(M::printBytes, JsonValue(false));
        rig.advance(30s);
        QStringList printed;
        // Turns the printed bytes into a list such as "bill", "#110", "#120". A bill has no
        // kitchen order line, so it is recognised by its heading. Comparing the complete list
        // catches a lost job, a doubled one and a wrong order at once.
        for (const QByteArray &bytes : rig.host->printed)
            printed.append(bytes.contains("TAX INVOICE") ? QStringLiteral("bill") : kotOrderOf(bytes));
        QCOMPARE(printed, expected);
        QCOMPARE(rig.state().pendingPrintJobs, 0);
        QCOMPARE(rig.state().lastPrintError, std::nullopt);
        QVERIFY(rig.state().isConnected);
    }

    // A printer whose connect answers at once (a USB device file) is back
    // before the failed send's drain has ended: the job that failed prints
    // without anyone printing again.
    void aJobPrintsAfterAReconnectInsideItsFailedSend()
    {
        Rig rig;
        Started bill = sendBillToAStalledPrinter(rig);
        // Exactly the send limit: the bill's send fails in this step, and the reconnect succeeds
        // inside the same step because "Counter" is still connectable.
        rig.advance(8s);
        QVERIFY(bill.done());
        QVERIFY(rig.state().isConnected);
        QCOMPARE(rig.host->callCount(M::connect), 2); // the user's, then the silent reconnect's
        // The failed bill goes back to waiting instead of being lost, and the call that asked for
        // it has already returned.
        QCOMPARE(rig.state().pendingPrintJobs, 1);

        rig.host->releaseAnswering(M::printBytes, JsonValue(false));
        rig.advance(9s); // less than the reconnect loop: nothing else reconnects or drains
        QCOMPARE(rig.host->printed.size(), 1);
        QVERIFY(rig.host->printed[0].contains("TAX INVOICE"));
        QCOMPARE(rig.state().pendingPrintJobs, 0);
        QCOMPARE(rig.state().lastPrintError, std::nullopt);
    }

    // Pins down the limit for a send the host never answers, and what a failure does: the
    // connection is given up on both sides, and the job is kept.
    void aSendWithoutAnswerFailsAfterEightSeconds()
    {
        Rig rig;
        PrinterService &service = rig.start();
        rig.connectNow();
        rig.host->connectable.clear(); // the silent reconnect that follows finds it gone
        rig.host->heldMethods.insert(M::printBytes);
        Started job = start(service.printTestReceipt(std::nullopt));
        QVERIFY(!job.done());
        QVERIFY(rig.state().isProcessingPrintQueue);
        // One millisecond short of the limit the job must still be open; the next step reaches
        // 8000 ms and ends it.
        rig.advance(7999ms);
        QVERIFY(!job.done());
        rig.advance(1ms);
        QVERIFY(job.done());
        QCOMPARE(rig.state().lastPrintError, QStringLiteral("Failed to print Test receipt: Exception: Failed to send bytes to desktop printer"));
        QVERIFY(!rig.state().isConnected);
        QCOMPARE(rig.state().connectedDevice, std::nullopt);
        QVERIFY(!rig.host->hostConnected); // the host was told to let go
        QCOMPARE(rig.state().pendingPrintJobs, 1);
    }

    // Rendering a bill can take time while its logo is fetched, and the printer may vanish
    // meanwhile. The connection therefore has to be checked again after rendering, and this
    // failure has a message of its own, different from that of a failed send.
    void thePrinterGoesAwayWhileRendering()
    {
        Rig rig;
        rig.fetcher->files.insert(QStringLiteral("https://cdn.example.com/logo.png"), logoPng());
        // Set before the branding, so no fetch can finish early and leave a prepared logo in the
        // cache. With one there the bill would render at once.
        rig.fetcher->hold = true;
        PrinterService &service = rig.start();
        // This completes although the fetcher is holding, so setting the branding does not wait
        // for the logo.
        TestSupport::await(service.setRestaurantBranding(QStringLiteral("Spice Route"), QStringLiteral("https://cdn.example.com/logo.png"), false));
        rig.connectNow();
        Started job = start(service.printBill(ReceiptFixtures::fullOrder(), std::nullopt));
        rig.host->dropPrinter();
        // Keeps the silent reconnect from succeeding. Otherwise the printer could be back before
        // the bill is rendered, and there would be no failure to see.
        rig.host->connectable.clear();
        rig.advance(3s); // the poll notices
        QVERIFY(!rig.state().isConnected);
        // The bill now goes on from the logo to its end and meets a printer that is gone.
        rig.fetcher->release();
        // The worker thread is not driven by the manual timers, so this waits in real time with
        // the event loop running, up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(job.done(), 20000); // the logo is prepared on a worker thread
        QCOMPARE(rig.state().lastPrintError, QStringLiteral("Failed to print Bill #12: Exception: Desktop printer is no longer available"));
        QCOMPARE(rig.state().pendingPrintJobs, 1);
    }

    // The service remembers Counter while the host holds a different printer. Printing there would
    // send receipts to the wrong place, so the poll makes the host let go and the service then
    // returns to its own printer.
    void pollLetsGoOfAForeignPrinter()
    {
        Rig rig;
        rig.rememberSystemPrinter(QStringLiteral("Counter"));
        JsonMap counter;
        counter.insert(QStringLiteral("name"), QStringLiteral("Counter"));
        rig.host->printers = {counter};
        rig.host->hostConnected = true;
        rig.host->connectedName = QStringLiteral("Someone Else");
        rig.start();
        rig.advance(3s);
        // At least one, not exactly one: the test does not fix how many disconnects it takes
        // before the host has let go.
        QVERIFY(rig.host->callCount(M::disconnect) >= 1);
        QVERIFY(!rig.host->hostConnected);
        // ...and brings the remembered printer back.
        rig.host->connectable.insert(QStringLiteral("Counter"));
        rig.advance(10s);
        QVERIFY(rig.state().isConnected);
        QCOMPARE(rig.host->connectedName, QStringLiteral("Counter"));
    }

    // Nothing is remembered here, so a printer the host already holds is taken over instead of
    // being let go as in the test above.
    void pollFindsAPrinterTheHostHolds()
    {
        Rig rig;
        JsonMap counter;
        counter.insert(QStringLiteral("name"), QStringLiteral("Counter"));
        counter.insert(QStringLiteral("uri"), QStringLiteral("ipp://x/Counter"));
        rig.host->printers = {counter};
        rig.host->hostConnected = true;
        // The extra spaces and the small letter are deliberate: the name is matched with the
        // host's printer list regardless of both. The device in the state then carries the name
        // from the list.
        rig.host->connectedName = QStringLiteral(" counter ");
        rig.start();
        rig.advance(3s);
        QVERIFY(rig.state().isConnected);
        QCOMPARE(rig.state().connectedDevice->name, QStringLiteral("Counter"));
    }

    void disconnectForgetsAndTheLoopStaysQuiet()
    {
        Rig rig;
        PrinterService &service = rig.start();
        rig.connectNow();
        TestSupport::await(service.disconnect());
        QVERIFY(!rig.state().isConnected);
        QVERIFY(!rig.prefs->contains(PrinterPrefKeys::lastPrinterType));
        // Taken after the disconnect, so the user's own connect is not counted.
        const int connects = rig.host->callCount(M::connect);
        // Covers two rounds of the 10-second loop and eight of the 3-second poll. The host would
        // still accept "Counter", so the absence of calls comes from the forgotten printer and not
        // from a refusal.
        rig.advance(25s);
        QCOMPARE(rig.host->callCount(M::connect), connects);
        QCOMPARE(rig.timers->activeCount(10s), 1); // the loop was restarted, not doubled
    }

    void resumeRefreshesTheStatus()
    {
        Rig rig;
        PrinterService &service = rig.start();
        // The start-up may have asked for the status already, so the test compares with this count
        // and not with zero.
        const int before = rig.host->callCount(M::isConnected);
        service.didChangeAppLifecycleState(PrinterLifecycleState::Paused);
        QCOMPARE(rig.host->callCount(M::isConnected), before);
        // The refresh comes at once, without moving the timers: a user returning to the app does
        // not wait for the next poll.
        service.didChangeAppLifecycleState(PrinterLifecycleState::Resumed);
        QCOMPARE(rig.host->callCount(M::isConnected), before + 1);
    }

    // --- logo cache --------------------------------------------------------------

    void logoIsPreparedOncePerPathAndWidth()
    {
        Rig rig;
        const QString url = QStringLiteral("https://cdn.example.com/logo.png");
        rig.fetcher->files.insert(url, logoPng());
        rig.prefs->setString(PrinterPrefKeys::restaurantLogoPath, url);
        PrinterService &service = rig.start();
        // The load at start-up fills the cache.
        QImage logo = TestSupport::await(service.loadReceiptLogoImage(url));
        QCOMPARE(logo.size(), QSize(104, 50));
        // The number of fetches made so far is not fixed, just that there was one. What counts is
        // that it stays the same from here on.
        const int fetches = rig.fetcher->fetches;
        QVERIFY(fetches >= 1);
        TestSupport::await(service.renderBill(ReceiptFixtures::fullOrder(), std::nullopt));
        TestSupport::await(service.setPrinterWidth(PrinterWidth::Mm58)); // same width keeps the cache
        TestSupport::await(service.loadReceiptLogoImage(url));
        QCOMPARE(rig.fetcher->fetches, fetches);
        // A logo is prepared for one paper width, so the new width makes the cached one useless
        // and the next load fetches exactly once more.
        TestSupport::await(service.setPrinterWidth(PrinterWidth::Mm80));
        TestSupport::await(service.loadReceiptLogoImage(url));
        QCOMPARE(rig.fetcher->fetches, fetches + 1);
        // A path of nothing but spaces counts as no logo and gives a null image.
        QVERIFY(TestSupport::await(service.loadReceiptLogoImage(QStringLiteral("   "))).isNull());
    }

    // The logo's raster command is made once per path and width and kept
    // with the prepared logo: the next bill carries the very same bytes, and
    // only another width, another path or new branding makes it afresh.
    void logoRasterIsMadeOncePerPathAndWidth_data()
    {
        // Names the step between the two bills. The test function compares this text, so a row
        // with a new word there needs a branch of its own or it silently tests "none".
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("kept");
        QTest::newRow("second bill") << "none" << true;
        QTest::newRow("same width set again") << "same width" << true;
        QTest::newRow("another width") << "other width" << false;
        QTest::newRow("another logo") << "other path" << false;
        QTest::newRow("branding set again") << "branding" << false;
    }
    void logoRasterIsMadeOncePerPathAndWidth()
    {
        QFETCH(QString, change);
        QFETCH(bool, kept);
        Rig rig;
        const QString logo = QStringLiteral("https://cdn.example.com/logo.png");
        const QString otherLogo = QStringLiteral("https://cdn.example.com/other.png");
        rig.fetcher->files.insert(logo, logoPng());
        // The other address serves the same picture, so the two rasters can look alike byte for
        // byte. Only the comparison of addresses at the end tells a kept raster from one made
        // again.
        rig.fetcher->files.insert(otherLogo, logoPng());
        PrinterService &service = rig.start();
        TestSupport::await(service.setRestaurantBranding(QStringLiteral("Spice Route"), logo, false));
        const QByteArray firstBill = TestSupport::await(service.renderBill(ReceiptFixtures::fullOrder(), std::nullopt));
        // QByteArray shares its bytes between copies, so this one points at the buffer the service
        // keeps, and holding it keeps that buffer alive for the comparison at the end.
        const QByteArray before = TestSupport::await(service.loadReceiptLogoRaster(logo));
        QVERIFY(before.startsWith("\x1d\x76\x30"));
        // The raster sits in the bill unaltered, which ties the separately loaded raster to what
        // is really sent to the printer.
        QVERIFY(firstBill.contains(before));

        if (change == QStringLiteral("same width"))
            TestSupport::await(service.setPrinterWidth(PrinterWidth::Mm58));
        else if (change == QStringLiteral("other width"))
            TestSupport::await(service.setPrinterWidth(PrinterWidth::Mm80));
        else if (change == QStringLiteral("other path"))
            TestSupport::await(service.setRestaurantBranding(std::nullopt, otherLogo, false));
        else if (change == QStringLiteral("branding"))
            TestSupport::await(service.setRestaurantBranding(QStringLiteral("Spice Route"), logo, false));

        const QByteArray bill = TestSupport::await(service.renderBill(ReceiptFixtures::fullOrder(), std::nullopt));
        // Uses the path from the state, because the "another logo" row has changed it by now.
        const QByteArray after = TestSupport::await(service.loadReceiptLogoRaster(rig.state().restaurantLogoPath));
        QVERIFY(!after.isEmpty());
        QVERIFY(bill.contains(after));
        // `before` is still held, so equal addresses mean shared bytes, never a reused allocation.
        QCOMPARE(after.constData() == before.constData(), kept);
    }

    void logoSourcesThatAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain http elsewhere") << "http://evil.example.com/logo.png";
        QTest::newRow("local file the user never picked") << "/etc/hostname";
        QTest::newRow("missing file") << "/nonexistent/logo.png";
    }
    void logoSourcesThatAreRefused()
    {
        QFETCH(QString, path);
        Rig rig;
        // The fetcher would deliver a logo for each of these paths. A null image together with a
        // fetch count of zero therefore shows that the source was turned down before anything was
        // fetched.
        rig.fetcher->files.insert(path, logoPng());
        PrinterService &service = rig.start();
        QVERIFY(TestSupport::await(service.loadReceiptLogoImage(path)).isNull());
        QCOMPARE(rig.fetcher->fetches, 0);
        // The receipt still prints, without a logo.
        const QByteArray bill = TestSupport::await(service.renderBill(ReceiptFixtures::fullOrder(), std::nullopt));
        QVERIFY(!bill.contains("\x1d\x76\x30"));
    }

    // --- the channel client ---------------------------------------------------------

    void clientTurnsChannelFailuresIntoNeutralResults()
    {
        // DesktopPrinter is tested directly here, without a service, timers or preferences.
        auto host = std::make_shared<FakePrinterHost>();
        // With every method unknown to the host, each call fails in the channel itself. The client
        // must turn that into an empty list, false or nullopt and one log line, and must not let
        // an exception through.
        for (const QString &method : {M::getAvailablePrinters, M::getBluetoothDevices, M::isConnected, M::getConnectedPrinterName, M::connect,
                                      M::connectBluetooth, M::disconnect, M::printBytes})
            host->unknownMethods.insert(method);
        DesktopPrinter client(host);
        QVERIFY(TestSupport::await(client.getAvailablePrinters()).isEmpty());
        QVERIFY(TestSupport::await(client.getBluetoothDevices()).isEmpty());
        QVERIFY(!TestSupport::await(client.isConnected()));
        QCOMPARE(TestSupport::await(client.getConnectedPrinterName()), std::nullopt);
        QVERIFY(!TestSupport::await(client.connect(QStringLiteral("P"), std::nullopt)));
        QVERIFY(!TestSupport::await(client.connectBluetooth(QStringLiteral("AA:BB:CC:DD:EE:FF"))));
        // Returns false without asking the host, which is why it has no line in the log below and
        // no entry among the recorded calls.
        QVERIFY(!TestSupport::await(client.connectUsb(QStringLiteral("1-1"))));
        QVERIFY(!TestSupport::await(client.disconnect()));
        QVERIFY(!TestSupport::await(client.printBytes("x")));
        const QString why = QStringLiteral("No implementation found for method ");
        // The lines come in the order of the calls above, and the prefixes differ from one
        // operation to the next, so both are part of the comparison.
        QCOMPARE(m_log, (QStringList{QStringLiteral("Error getting available printers: ") + why + M::getAvailablePrinters,
                                     QStringLiteral("[DesktopPrinter] Error getting Bluetooth devices: ") + why + M::getBluetoothDevices,
                                     QStringLiteral("Error checking connection: ") + why + M::isConnected,
                                     QStringLiteral("Error getting connected printer name: ") + why + M::getConnectedPrinterName,
                                     QStringLiteral("Error connecting to printer: ") + why + M::connect,
                                     QStringLiteral("[DesktopPrinter] Error connecting Bluetooth: ") + why + M::connectBluetooth,
                                     QStringLiteral("Error disconnecting printer: ") + why + M::disconnect,
                                     QStringLiteral("Error sending print data: ") + why + M::printBytes}));
        // connectUsb made no call; every other operation made exactly one, with its argument keys.
        QCOMPARE(host->calls.size(), 8);
        // Index 4 is the fifth recorded call: printers, Bluetooth devices, status and printer name
        // come before it. A call inserted earlier in this test shifts this index and the 7 used
        // for the print data.
        const JsonMap connectArgs = Json::asStringKeyedMap(host->arguments[4]);
        QCOMPARE(connectArgs.value(PrinterChannelKeys::printerName).toString(), QStringLiteral("P"));
        // The address was passed as nullopt, and it reaches the host as null rather than as an
        // empty text.
        QVERIFY(connectArgs.value(PrinterChannelKeys::printerUri).isNull());
        QCOMPARE(Json::asStringKeyedMap(host->arguments[7]).value(PrinterChannelKeys::data).toByteArray(), QByteArray("x"));
    }
};

// The moc include that follows is needed because the class with Q_OBJECT is declared in this
// source file and not in a header. Without it the meta-object code would be missing at link time.
BRIVANTA_TEST_MAIN(TestPrinterService)
#include "tst_printer_service.moc"
