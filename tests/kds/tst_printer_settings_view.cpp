// The printer settings page, offscreen, against a scripted printer host with
// timers moved by hand: status and queue texts, the 3-second rescan, the
// device list with the connected printer marked, connect and disconnect, the
// test page only while connected, the selectors, branding, a theme switch at
// every width, and screenshots.

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/role_shells.h"
#include "core/printer/printer_service.h"
#include "core/theme/app_theme.h"
#include "core/widgets/snack_bar.h"
#include "features/admin/providers/branches_provider.h"
#include "features/kds/views/kitchen_style.h"
#include "features/kds/views/printer_settings_view.h"
#include "support/await.h"
#include "support/printer_fakes.h"
#include "support/test_backend.h"
#include "support/test_environment.h"
#include "support/test_main.h"
#include "shared/widgets/toggle_switch.h"
#include "support/theme_check.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace brivanta;
namespace demo = brivanta::server::demo;

namespace {

// The form in which the host lists a printer. device() builds the same address from the same name,
// so a printer connected directly is recognised in the scanned list.
JsonMap systemPrinter(const QString &name)
{
    return JsonMap{{u"name"_s, name}, {u"uri"_s, u"ipp://localhost/printers/"_s + name}};
}

PrinterDevice device(const QString &name)
{
    return PrinterDevice{.name = name, .address = u"ipp://localhost/printers/"_s + name, .vendorId = {}, .productId = {},
                         .type = PrinterConnectionType::Usb};
}

// Keeps the order of the devices, which the tests rely on when they pick a button by its index.
QStringList names(const QList<PrinterDevice> &devices)
{
    QStringList out;
    for (const PrinterDevice &d : devices)
        out.append(d.name);
    return out;
}

} // namespace

// Each test signs a manager in to a fresh app whose printer channel and timers are scripted, then
// opens the page itself, often after preparing the host. Tests act either through the page's own
// buttons or directly on the printer service, and in the second case the page must follow the
// service's state. The page is a local of the test, so it is destroyed before cleanup() takes away
// the container it was built on.
class TestPrinterSettingsView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<TestApp> m_app;
    std::shared_ptr<FakePrinterHost> m_host;
    std::shared_ptr<ManualPrinterTimerSource> m_timers;

    ProviderContainer &c() { return m_app->container(); }
    std::shared_ptr<PrinterService> printer() { return c().notifier(printerServiceProvider); }

    std::unique_ptr<PrinterSettingsView> showPage(QSize size = QSize(1366, 768))
    {
        auto page = std::make_unique<PrinterSettingsView>(c());
        page->resize(size);
        page->show();
        // The first scan runs after the first frame.
        PrinterSettingsView *shown = page.get();
        // Device lists and empty states mean something only after a scan, so tests get the page
        // once one has finished. On a timeout the page is still returned, with a warning that
        // explains the failures that follow.
        if (!QTest::qWaitFor([shown] { return shown->completedScans() > 0; }))
            qWarning("the page did not scan");
        return page;
    }

    void connectNow(const QString &name)
    {
        // Connects through the service and not through the page, so what the page shows afterwards
        // comes from the state alone. The host accepts only names in this set.
        m_host->connectable.insert(name);
        TestSupport::await(printer()->connect(device(name)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::init();
        // A fixed starting theme for all tests. Those that switch it go back to Light at their
        // end.
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }

    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_app = std::make_unique<TestApp>(*m_backend);
        m_host = std::make_shared<FakePrinterHost>();
        m_timers = std::make_shared<ManualPrinterTimerSource>();
        // The lambdas hold the shared pointers themselves, so the providers do not depend on this
        // object's members.
        auto host = m_host;
        auto timers = m_timers;
        // The overrides come before the sign-in and the first call of printer(), so that nothing
        // is built on the real channel or real timers.
        c().overrideWith(printerChannelProvider,
                         Provider<std::shared_ptr<PrinterChannel>>{"printerChannelProvider", [host](Ref &) -> std::shared_ptr<PrinterChannel> { return host; }});
        c().overrideWith(printerTimerSourceProvider, Provider<std::shared_ptr<PrinterTimerSource>>{
                                                         "printerTimerSourceProvider", [timers](Ref &) -> std::shared_ptr<PrinterTimerSource> { return timers; }});
        m_app->signIn(demo::ManagerEmail);
        TestSupport::await(printer()->preferencesLoaded());
    }

    void cleanup()
    {
        m_app.reset();
        m_backend.reset();
    }

    void formatHealthTimestamp()
    {
        // Single digits are padded: month 1 becomes "01", and 9:05 becomes "09:05".
        QCOMPARE(PrinterSettingsView::formatHealthTimestamp(QDateTime(QDate(2025, 1, 7), QTime(9, 5))), u"2025-01-07 09:05"_s);
    }

    void statusCardByConnection()
    {
        m_host->printers = JsonList{systemPrinter(u"Counter"_s)};
        auto page = showPage();
        QCOMPARE(page->statusTitle()->text(), u"No Printer Connected"_s);
        QCOMPARE(page->statusLine()->text(), u"Select a system printer installed on this computer"_s);
        QCOMPARE(page->statusChips(), QStringList{u"Disconnected"_s});
        QVERIFY(page->reconnectButton()->isVisible());
        QVERIFY(!page->testPageButton()->isVisible());
        // With nothing queued and no error to show, the queue card is hidden entirely.
        QVERIFY(!page->queueCard()->isVisible());

        connectNow(u"Counter"_s);
        QCOMPARE(page->statusTitle()->text(), u"Printer Connected"_s);
        QCOMPARE(page->statusLine()->text(), u"Active: Counter"_s);
        QCOMPARE(page->statusChips(), QStringList{u"Connected"_s});
        QVERIFY(!page->reconnectButton()->isVisible());
        QVERIFY(page->testPageButton()->isVisible());

        // The printer goes away; the silent reconnect is held at the host.
        m_host->heldMethods.insert(PrinterChannelMethods::connect);
        m_host->dropPrinter();
        // The timer step lets the service notice the loss and begin its reconnect.
        m_timers->advance(3s);
        QTRY_VERIFY(printer()->state().isAutoReconnecting);
        QCOMPARE(page->statusTitle()->text(), u"Reconnecting…"_s);
        QCOMPARE(page->statusLine()->text(), u"Searching for the last used printer…"_s);
        QCOMPARE(page->statusChips(), QStringList{u"Reconnecting"_s});
        QVERIFY(!page->reconnectButton()->isVisible());
        QVERIFY(!page->testPageButton()->isVisible());
        // The hold is lifted before the waiting call is released, so later connects go straight
        // through. Counter is still connectable, so this one succeeds.
        m_host->heldMethods.clear();
        m_host->release(PrinterChannelMethods::connect);
        QTRY_COMPARE(page->statusTitle()->text(), u"Printer Connected"_s);
    }

    void queueCardTexts()
    {
        auto page = showPage();
        // No printer is connected, so each receipt goes into the queue instead of being printed;
        // this gives the count of 3 in the texts below.
        for (int i = 0; i < 3; ++i)
            TestSupport::await(printer()->printTestReceipt(u"Spice Route"_s));
        QVERIFY(page->queueCard()->isVisible());
        QCOMPARE(page->queueLine()->text(), u"Jobs will print automatically after reconnect"_s);
        QCOMPARE(page->queueButton()->label(), u"Reconnect printer to flush queue"_s);
        // Without a connection the button only tells the user what to do; it can be pressed once a
        // printer is there.
        QVERIFY(!page->queueButton()->isEnabled());
        QCOMPARE(page->queueError()->text(), u"Printer offline. Test receipt queued for retry."_s);
        QCOMPARE(page->statusChips(), (QStringList{u"Disconnected"_s, u"3 queued"_s}));

        connectNow(u"Counter"_s); // the user's connect starts no drain
        QCOMPARE(page->queueLine()->text(), u"Queued jobs will print now"_s);
        QCOMPARE(page->queueButton()->label(), u"Retry 3 queued jobs"_s);
        QVERIFY(page->queueButton()->isEnabled());
        QTest::mouseClick(page->queueButton(), Qt::LeftButton);
        QTRY_COMPARE(m_host->printed.size(), 3);
        QTRY_VERIFY(!page->queueCard()->isVisible());
        QVERIFY(page->lastPrintLabel()->isVisible());
        QVERIFY(page->lastPrintLabel()->text().startsWith(u"Last print: "_s));

        // Disconnected first, because with a printer present the receipt would print at once and
        // leave nothing to retry. One job is queued to check the singular form of the label.
        TestSupport::await(printer()->disconnect());
        TestSupport::await(printer()->printTestReceipt(std::nullopt));
        connectNow(u"Counter"_s);
        QCOMPARE(page->queueButton()->label(), u"Retry 1 queued job"_s);
    }

    // A ticket set aside leaves its message on the page, with nothing queued,
    // until someone dismisses it.
    void setAsideMessageStaysUntilDismissed()
    {
        auto page = showPage();
        JsonMap broken;
        broken.insert(u"id"_s, 2);
        // A text where a list belongs, so no ticket can be made from this order however often it
        // is tried. It is handed in while no printer is connected.
        broken.insert(u"items"_s, u"not a list"_s);
        TestSupport::await(printer()->printKOTFromMap(broken));
        connectNow(u"Counter"_s);
        // The job fails each time. After these three tries it is out of the queue, and only its
        // message remains.
        for (int attempt = 0; attempt < 3; ++attempt)
            TestSupport::await(printer()->retryQueuedPrints());
        QCOMPARE(printer()->state().pendingPrintJobs, 0);
        QVERIFY(printer()->state().lastPrintError);
        QTRY_VERIFY(page->queueCard()->isVisible());
        QVERIFY(page->queueError()->text().contains(u"set aside"_s));
        QVERIFY(page->queueErrorDismiss()->isVisible());
        // A later receipt, sent while the printer is connected, must not wipe the message out.
        TestSupport::await(printer()->printTestReceipt(std::nullopt));
        QVERIFY(page->queueError()->isVisible());
        QTest::mouseClick(page->queueErrorDismiss(), Qt::LeftButton);
        // Dismissing clears the error in the service's state, not just the label. With no error
        // and no queued job left, the card has no reason to stay.
        QCOMPARE(printer()->state().lastPrintError, std::nullopt);
        QTRY_VERIFY(!page->queueCard()->isVisible());
    }

    void devicesRescanConnectAndDisconnect()
    {
        m_host->printers = JsonList{systemPrinter(u"Counter"_s), systemPrinter(u"Kitchen"_s)};
        auto page = showPage();
        QCOMPARE(names(page->devices()), (QStringList{u"Counter"_s, u"Kitchen"_s}));
        QCOMPARE(page->deviceHeader()->text(), u"AVAILABLE USB DEVICES"_s);
        QCOMPARE(page->connectedMarks(), (QList<bool>{false, false}));

        // Counter stays out of the set: it is listed but refuses, which the second click relies
        // on.
        m_host->connectable.insert(u"Kitchen"_s);
        // The buttons follow the order of the device list, so index 1 is Kitchen.
        QTest::mouseClick(page->deviceButtons().at(1), Qt::LeftButton);
        QTRY_COMPARE(SnackBar::currentMessage(page.get()), u"Connected to Kitchen"_s);
        QCOMPARE(page->connectedMarks(), (QList<bool>{false, true}));

        // A refused printer: the host's answer, word for word.
        QTest::mouseClick(page->deviceButtons().at(0), Qt::LeftButton);
        QTRY_COMPARE(SnackBar::currentMessage(page.get()), u"Failed to connect: Exception: Failed to connect to desktop printer: Counter"_s);
        // The failed attempt also ended the connection to Kitchen, so the next step has to connect
        // again.
        QVERIFY(!printer()->state().isConnected);

        TestSupport::await(printer()->connect(device(u"Kitchen"_s)));
        QCOMPARE(page->connectedMarks(), (QList<bool>{false, true}));
        // The button of the connected printer disconnects it; the same button connected it before.
        QTest::mouseClick(page->deviceButtons().at(1), Qt::LeftButton);
        QTRY_VERIFY(!printer()->state().isConnected);
        QCOMPARE(page->connectedMarks(), (QList<bool>{false, false}));

        // Every 3 seconds the list is asked for again.
        m_host->printers = JsonList{systemPrinter(u"Bar"_s)};
        // Read before the timer moves, so the later comparison proves that the new list came from
        // another request to the host.
        const int scans = m_host->callCount(PrinterChannelMethods::getAvailablePrinters);
        m_timers->advance(3s);
        QTRY_COMPARE(names(page->devices()), QStringList{u"Bar"_s});
        QVERIFY(m_host->callCount(PrinterChannelMethods::getAvailablePrinters) > scans);
    }

    void aPrinterWithTheSameAddressCountsAsConnected()
    {
        // The comparison is a static function of a state and a device, so no page is needed.
        PrinterState state;
        state.isConnected = true;
        state.connectedDevice = device(u"Counter"_s);
        PrinterDevice renamed = device(u"Counter"_s);
        // The name differs while the address is the same, and the device still counts as
        // connected. Once the address differs too, it no longer does.
        renamed.name = u"Front Counter"_s;
        QVERIFY(PrinterSettingsView::isConnectedDevice(state, renamed));
        renamed.address = u"ipp://elsewhere"_s;
        QVERIFY(!PrinterSettingsView::isConnectedDevice(state, renamed));
        // connectedDevice is still filled in, but isConnected decides: a remembered printer is not
        // marked as connected.
        state.isConnected = false;
        QVERIFY(!PrinterSettingsView::isConnectedDevice(state, device(u"Counter"_s)));
    }

    void emptyStatesByType()
    {
        // The host lists no printers in this test, so the page shows its empty state, here in the
        // narrow layout.
        auto page = showPage(QSize(420, 860));
        QVERIFY(page->isNarrow());
        QCOMPARE(page->emptyTitle()->text(), u"No usb printers found"_s);
        QCOMPARE(page->emptyHint()->text(), u"Plug in your USB printer using an OTG adapter\nand click refresh."_s);
        QTest::mouseClick(page->bluetoothButton(), Qt::LeftButton);
        // Bluetooth devices come from a separate host call, which was not made before the switch;
        // the count of 1 covers the whole test.
        QTRY_COMPARE(m_host->callCount(PrinterChannelMethods::getBluetoothDevices), 1);
        QCOMPARE(page->deviceHeader()->text(), u"AVAILABLE BLUETOOTH DEVICES"_s);
        QCOMPARE(page->emptyTitle()->text(), u"No bluetooth printers found"_s);
        QCOMPARE(page->emptyHint()->text(), u"Make sure your printer is paired\nwith this device in Android settings."_s);
        QVERIFY(page->emptyTitle()->isVisible());
    }

    void selectorsSwitchAndTestPage()
    {
        auto page = showPage();
        QTest::mouseClick(page->width80Button(), Qt::LeftButton);
        // The click takes effect through the service, so the test waits for the state instead of
        // reading it at once.
        QTRY_COMPARE(printer()->state().printerWidth, PrinterWidth::Mm80);
        QVERIFY(!page->autoPrintSwitch()->isChecked());
        QTest::mouseClick(page->autoPrintSwitch(), Qt::LeftButton);
        QTRY_VERIFY(printer()->state().autoPrintKOT);
        // The switch must agree with the stored setting, not just with the click.
        QVERIFY(page->autoPrintSwitch()->isChecked());

        connectNow(u"Counter"_s);
        QTest::mouseClick(page->testPageButton(), Qt::LeftButton);
        QTRY_COMPARE(m_host->printed.size(), 1);
        TestSupport::await(printer()->disconnect());
        QVERIFY(!page->testPageButton()->isVisible());
    }

    // Every on/off of the page is the application's switch, not a check box.
    void onOffControlsAreTheSharedSwitch()
    {
        auto page = showPage();
        const QList<QCheckBox *> boxes = page->findChildren<QCheckBox *>();
        // An empty list would let the loop below pass without checking anything.
        QVERIFY(!boxes.isEmpty());
        // ToggleSwitch is itself a kind of QCheckBox, so the search finds both; the cast tells the
        // shared switch from a plain box.
        for (QCheckBox *box : boxes)
            QVERIFY2(qobject_cast<ToggleSwitch *>(box), qPrintable(box->objectName()));
    }

    void brandingFallsBackToRestaurant()
    {
        auto page = showPage();
        // No branch is set yet, so the fallback name is used, and the tile takes its first letter.
        QCOMPARE(page->brandName()->text(), u"Restaurant"_s);
        QCOMPARE(page->logoTile()->text(), u"R"_s);
        auto branch = std::make_shared<Branch>();
        branch->id = m_backend->mainBranchId();
        branch->name = u"Main Branch"_s;
        // The page is already open and must take up the new branch without being rebuilt: "Main
        // Branch" gives the tile "M".
        c().set(currentBranchProvider, std::shared_ptr<const Branch>(branch));
        QCOMPARE(page->brandName()->text(), u"Main Branch"_s);
        QCOMPARE(page->logoTile()->text(), u"M"_s);
    }

    // A theme switch restyles the page as it stands, connected or waiting
    // with queued tickets (the retry button faded): nothing is built again
    // and every text reads in both modes at every width.
    void themeSwitchKeepsThePageReadable_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("connected");
        // Four widths in two states make eight rows, each named after both, so a failure shows
        // which combination broke.
        for (int width : {420, 849, 850, 1366}) {
            QTest::addRow("%d connected", width) << width << true;
            QTest::addRow("%d queued", width) << width << false;
        }
    }

    void themeSwitchKeepsThePageReadable()
    {
        QFETCH(int, width);
        QFETCH(bool, connected);
        m_host->printers = JsonList{systemPrinter(u"Counter"_s), systemPrinter(u"Kitchen"_s)};
        // The state is prepared before the page exists, so the page must read it when it is built
        // and not wait for a change.
        if (connected)
            connectNow(u"Kitchen"_s);
        else
            TestSupport::await(printer()->printTestReceipt(std::nullopt));
        auto page = showPage(QSize(width, 860));
        QTRY_COMPARE(page->deviceButtons().size(), 2);
        QCOMPARE(page->queueCard()->isVisible(), !connected);
        // Disabled in both cases, for different reasons: connected there is nothing queued, and
        // queued there is no printer to print on.
        QCOMPARE(page->queueButton()->isEnabled(), false);
        // The pointers are kept to compare after each switch. The same widgets must still be
        // there, so a page that rebuilt its list would fail.
        const QList<QPushButton *> buttons = page->deviceButtons();
        // Dark comes first because the page opens in Light, so both steps are real changes; ending
        // in Light leaves the theme as the next test expects it.
        for (const ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            // The new palette may arrive only with later events, so the test waits for it before
            // judging the texts.
            QTRY_COMPARE(page->palette().color(QPalette::Window), AppTheme::backgroundColor());
            QCOMPARE(page->deviceButtons(), buttons);
            const QStringList unreadable = TestSupport::unreadableTexts(page.get());
            // The check below only says that something is unreadable; this prints which texts.
            if (!unreadable.isEmpty())
                qWarning().noquote() << unreadable.join(u'\n');
            QVERIFY(unreadable.isEmpty());
            // The mode, state and width all go into the name, as in
            // "printer-switch-<mode>-queued-420", so the rows do not overwrite each other's
            // pictures.
            TestSupport::saveScreenshot(page.get(), u"printer-switch-%1-%2-%3"_s.arg(RoleShell::themeModeName(mode), connected ? u"connected"_s : u"queued"_s).arg(width));
        }
    }

    void screenshots()
    {
        const QString dir = qEnvironmentVariable("BRIVANTA_SCREENSHOT_DIR");
        // An ordinary run skips here and writes no files.
        if (dir.isEmpty())
            QSKIP("BRIVANTA_SCREENSHOT_DIR is not set");
        QVERIFY(QDir().mkpath(dir));
        m_host->printers = JsonList{systemPrinter(u"Counter"_s), systemPrinter(u"Kitchen"_s)};
        // Queued before the printer is connected. Since a connect by the user does not work the
        // queue off, the pictures show a connected printer and a waiting job together.
        TestSupport::await(printer()->printTestReceipt(std::nullopt));
        connectNow(u"Kitchen"_s);
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            for (const QSize size : {QSize(1366, 768), QSize(420, 860)}) {
                // A new page for each picture, so every size is laid out from the start and not
                // resized from another. Two modes and two sizes give four files.
                auto page = showPage(size);
                QTRY_COMPARE(page->devices().size(), 2);
                const QString name = u"printer-settings-%1-%2x%3.png"_s.arg(RoleShell::themeModeName(mode)).arg(size.width()).arg(size.height());
                QVERIFY(page->grab().save(QDir(dir).filePath(name)));
            }
        }
        // The loop ends in Dark, so the common starting theme is put back.
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }
};

BRIVANTA_TEST_MAIN(TestPrinterSettingsView)
#include "tst_printer_settings_view.moc"
