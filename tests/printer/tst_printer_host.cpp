// The Linux printer host: USB printer device files it enumerates itself (a
// plain file stands in for /dev/usb/lp0), the Bluetooth address form, a machine
// with no printers, and a real CUPS scheduler run privately in a temporary
// folder with a raw queue whose device is a file.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

#include "core/platform/clock.h"
#include "core/platform/preferences_store.h"
#include "core/printer/linux_printer_host.h"
#include "core/printer/printer_service.h"
#include "core/printer/receipt_logo.h"
#include "support/await.h"
#include "support/printer_fakes.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;
namespace M = PrinterChannelMethods;

namespace {

// Runs one channel method to its end and returns the result. Without arguments it sends a default
// JsonValue and not an empty map.
JsonValue call(LinuxPrinterHost &host, const QString &method, JsonMap args = {})
{
    return TestSupport::await(host.invokeMethod(method, args.isEmpty() ? JsonValue() : JsonValue(args)));
}

JsonMap args(std::initializer_list<std::pair<QString, JsonValue>> entries)
{
    JsonMap map;
    for (const auto &[k, v] : entries)
        map.insert(k, v);
    return map;
}

// A file that cannot be opened reads as empty, so polling for a file that does not exist yet
// simply compares unequal and tries again.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Port 0 lets the system choose an unused port. The probe stops listening when it goes out of
// scope, so the number is free again for the caller, but nothing reserves it.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One attempt of at most 200 ms, meant to be repeated by a QTRY macro; the connection closes again
// on return.
bool accepts(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(200);
}

//! A server that is sure not to answer: CUPS calls fail at once.
QString deadCupsServer()
{
    return QStringLiteral("127.0.0.1:%1").arg(freePort());
}

// Answers at once that there is no logo, so printing in these tests needs no network and the
// receipt does not depend on a picture.
class NoLogo : public ReceiptLogoFetcher
{
public:
    QCoro::Task<std::optional<QByteArray>> fetch(QUrl, qint64) override { co_return std::nullopt; }
};

} // namespace

class TestPrinterHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    void usbDeviceFileIsAPrinter()
    {
        // Two files lie in the folder, but only lp0 may be listed: the host goes by the file name.
        // The CUPS address does not answer, so no queue of the machine running the test can add to
        // the count.
        QTemporaryDir dir;
        QFile device(dir.filePath(QStringLiteral("lp0")));
        QVERIFY(device.open(QIODevice::WriteOnly));
        device.close();
        QFile other(dir.filePath(QStringLiteral("notes.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        auto host = LinuxPrinterHost::create({.usbDeviceFolder = dir.path(), .cupsServer = deadCupsServer()});

        const JsonList printers = call(*host, M::getAvailablePrinters).toArray();
        QCOMPARE(printers.size(), 1);
        const JsonMap printer = Json::asStringKeyedMap(printers.at(0));
        QCOMPARE(printer.value(QStringLiteral("name")).toString(), QStringLiteral("USB printer lp0"));
        QCOMPARE(printer.value(QStringLiteral("uri")).toString(), LinuxPrinterHost::usbDeviceUri(device.fileName()));

        // Only what the host listed itself is opened.
        for (const QString &uri : {LinuxPrinterHost::usbDeviceUri(other.fileName()), LinuxPrinterHost::usbDeviceUri(QStringLiteral("/etc/passwd")),
                                   LinuxPrinterHost::usbDeviceUri(dir.path() + QStringLiteral("/../lp0"))}) {
            // Each address is refused for not being one the host listed: a file in the same folder
            // with another name, a file elsewhere, and a path that leaves the folder through "..".
            // A refusal is a plain false, and no half-open connection may remain.
            QVERIFY(!call(*host, M::connect, args({{PrinterChannelKeys::printerName, QStringLiteral("x")}, {PrinterChannelKeys::printerUri, uri}})).toBool());
            QVERIFY(!call(*host, M::isConnected).toBool());
        }

        // The address is passed back just as the listing gave it, which is the form connect
        // accepts.
        QVERIFY(call(*host, M::connect,
                     args({{PrinterChannelKeys::printerName, QStringLiteral("USB printer lp0")}, {PrinterChannelKeys::printerUri, printer.value(QStringLiteral("uri"))}}))
                    .toBool());
        QVERIFY(call(*host, M::isConnected).toBool());
        QCOMPARE(call(*host, M::getConnectedPrinterName).toString(), QStringLiteral("USB printer lp0"));
        // 3 command bytes, 6 for Hello with its line feed and 3 for the cut make 12. The file must
        // hold exactly these, with nothing added or converted.
        const QByteArray bytes("\x1b\x61\x01Hello\n\x1d\x56\x30", 12);
        QVERIFY(call(*host, M::printBytes, args({{PrinterChannelKeys::data, bytes}})).toBool());
        QCOMPARE(readAll(device.fileName()), bytes);

        // Unplugged: the host notices.
        QVERIFY(QFile::remove(device.fileName()));
        // With the file gone the host reports no connection, yet disconnect still succeeds and
        // clears the remembered name.
        QVERIFY(!call(*host, M::isConnected).toBool());
        QVERIFY(call(*host, M::disconnect).toBool());
        QVERIFY(call(*host, M::getConnectedPrinterName).isNull());
    }

    // The service remembers a system printer by its name only; a USB device
    // file must come back by that name too, as a CUPS queue does.
    void aUsbPrinterComesBackByItself_data()
    {
        // Both rows end in the same wait for a connection that the test does not ask for. They
        // differ in what broke the first one: a new service and host, or a device that refused a
        // receipt.
        QTest::addColumn<bool>("afterFailedSend");
        QTest::newRow("after a restart") << false;
        QTest::newRow("after a failed send") << true;
    }
    void aUsbPrinterComesBackByItself()
    {
        QFETCH(bool, afterFailedSend);
        QTemporaryDir dir;
        const QString devicePath = dir.filePath(QStringLiteral("lp0"));
        // Creates the device file, or empties it if it exists; the QFile closes it on leaving the
        // lambda.
        const auto plugIn = [&] {
            QFile device(devicePath);
            return device.open(QIODevice::WriteOnly);
        };
        QVERIFY(plugIn());
        const LinuxPrinterHost::Options hostOptions{.usbDeviceFolder = dir.path(), .cupsServer = deadCupsServer()};
        // The preferences outlive the service, as saved settings outlive a restart. They are the
        // only place from which the second service, which gets a new host, can learn the printer's
        // name.
        auto prefs = std::make_shared<InMemoryPreferencesStore>();
        auto timers = std::make_shared<ManualPrinterTimerSource>();
        auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 14), QTime(21, 0, 5)));
        // Called once per simulated start of the application. Each service gets its own host but
        // the same preferences, timers and clock.
        const auto startService = [&](std::shared_ptr<LinuxPrinterHost> host) {
            return std::make_unique<PrinterService>(PrinterService::Dependencies{
                .preferences = prefs, .channel = host, .timers = timers, .clock = clock, .logoFetcher = std::make_shared<NoLogo>(), .options = {}});
        };
        auto service = startService(LinuxPrinterHost::create(hostOptions));
        const QList<PrinterDevice> devices = TestSupport::await(service->getDevices());
        QCOMPARE(devices.size(), 1);
        TestSupport::await(service->connect(devices.first()));
        QVERIFY(service->state().isConnected);

        if (afterFailedSend) {
            // The device stops taking bytes (a folder where the file was), then is back.
            QVERIFY(QFile::remove(devicePath));
            // A folder under the device's name cannot be opened for writing, so the send fails
            // although the name still exists.
            QVERIFY(QDir().mkdir(devicePath));
            TestSupport::await(service->printTestReceipt(QStringLiteral("Spice Route")));
            QVERIFY(!service->state().isConnected);
            // The receipt that failed must stay queued, not be dropped, for the check at the end
            // of the test.
            QCOMPARE(service->state().pendingPrintJobs, 1);
            QVERIFY(QDir().rmdir(devicePath));
            QVERIFY(plugIn());
        } else {
            // The old service is destroyed before the new one is built, so the two are never alive
            // on the same preferences and timers together.
            service.reset();
            service = startService(LinuxPrinterHost::create(hostOptions));
        }
        // Time passes while the host answers: the status poll, the reconnect
        // loop and the reconnect's own retries come round.
        const auto connectedAfterASecond = [&] {
            // The side effect is wanted: QTRY_VERIFY calls the lambda again and again, and each
            // call moves the manual timers on by one second. Between calls the event loop runs, so
            // the host's replies can arrive. The 20000 ms limit is real time, not timer time.
            timers->advance(std::chrono::seconds(1));
            return service->state().isConnected;
        };
        QTRY_VERIFY_WITH_TIMEOUT(connectedAfterASecond(), 20000);
        QCOMPARE(service->state().connectedDevice->name, QStringLiteral("USB printer lp0"));
        if (afterFailedSend) {
            // The queued receipt has to go out without being printed again by the test. The device
            // file was created empty after the failure, so the shop name in it can only come from
            // that resend. It is searched in capitals because the receipt prints it so.
            QTRY_COMPARE_WITH_TIMEOUT(service->state().pendingPrintJobs, 0, 10000);
            QVERIFY(readAll(devicePath).contains("SPICE ROUTE"));
        }
    }

    void aMachineWithoutPrinters()
    {
        auto host = LinuxPrinterHost::create({.usbDeviceFolder = QStringLiteral("/nonexistent/usb"), .cupsServer = deadCupsServer()});
        // A missing device folder and a dead CUPS server must give an empty list, not an error.
        QCOMPARE(call(*host, M::getAvailablePrinters).toArray().size(), 0);
        // Only the type is checked, since the number of Bluetooth devices depends on the machine
        // that runs the test.
        QVERIFY(call(*host, M::getBluetoothDevices).isArray());
        QVERIFY(!call(*host, M::isConnected).toBool());
        QVERIFY(call(*host, M::getConnectedPrinterName).isNull());
        QVERIFY(!call(*host, M::connect, args({{PrinterChannelKeys::printerName, QStringLiteral("Nowhere")}})).toBool());
        // Printing without a connection is an ordinary failure and returns false. Only a method
        // name that the host does not know throws, as the next line expects.
        QVERIFY(!call(*host, M::printBytes, args({{PrinterChannelKeys::data, QByteArray("x")}})).toBool());
        QVERIFY_THROWS_EXCEPTION(PrinterChannelError, call(*host, QStringLiteral("formatDisk")));
    }

    void bluetoothAddressForm_data()
    {
        // Valid means six pairs of hex digits in either case, joined by colons. The row with
        // trailing text starts with a full valid address, so the whole string has to match and not
        // just its beginning.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper") << "AA:BB:CC:DD:EE:FF" << true;
        QTest::newRow("lower") << "0a:1b:2c:3d:4e:5f" << true;
        QTest::newRow("five pairs") << "AA:BB:CC:DD:EE" << false;
        QTest::newRow("dashes") << "AA-BB-CC-DD-EE-FF" << false;
        QTest::newRow("shell text") << "AA:BB:CC:DD:EE:FF; rm -rf /" << false;
        QTest::newRow("empty") << "" << false;
    }
    void bluetoothAddressForm()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(LinuxPrinterHost::isBluetoothAddress(address), valid);
        if (!valid) {
            // Only malformed addresses go on to the host; they must be refused with false,
            // whatever Bluetooth hardware the machine has.
            auto host = LinuxPrinterHost::create({.usbDeviceFolder = QStringLiteral("/nonexistent"), .cupsServer = deadCupsServer()});
            QVERIFY(!call(*host, M::connectBluetooth, args({{PrinterChannelKeys::address, address}})).toBool());
        }
    }

    void testReceiptThroughAPrivateCupsScheduler()
    {
        // With folders given, findExecutable searches those instead of PATH, where the sbin
        // folders are often missing for ordinary users.
        const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
        if (cupsd.isEmpty())
            QSKIP("no CUPS scheduler installed (scripts/setup installs cups-daemon)");
        QTemporaryDir dir;
        const QString root = dir.path();
        // The folders must exist before the configuration files and the scheduler use them.
        // Creating bin/backend also creates bin, where the daemon link goes later.
        for (const QString &sub : {QStringLiteral("spool"), QStringLiteral("tmp"), QStringLiteral("cache"), QStringLiteral("state"), QStringLiteral("log"),
                                   QStringLiteral("out"), QStringLiteral("bin/backend")})
            QVERIFY(QDir(root).mkpath(sub));
        // As root the scheduler hands the job to an unprivileged user.
        if (geteuid() == 0) {
            for (const QString &path : {root, root + QStringLiteral("/out"), root + QStringLiteral("/tmp"), root + QStringLiteral("/spool")})
                QFile::setPermissions(path, QFileDevice::Permissions(0x7777));
        }
        const int port = freePort();
        const QString output = root + QStringLiteral("/out/receipt.bin");
        // Names are relative to the temporary folder. The file is closed on leaving the lambda, so
        // its content is complete before the scheduler starts.
        auto write = [&](const QString &name, const QString &text) {
            QFile file(root + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
        };
        // The queue's device: a backend of the test's own that copies the job
        // into the file its device URI names (the scheduler alone writes no
        // file for a raw job when no filters are installed).
        write(QStringLiteral("bin/backend/capture"), QStringLiteral("#!/bin/sh\n[ $# -eq 0 ] && { echo 'direct capture \"Unknown\" \"File\"'; exit 0; }\n"
                                                                    "out=\"${DEVICE_URI#capture:}\"\n"
                                                                    "if [ -n \"$6\" ]; then cat \"$6\" > \"$out\"; else cat > \"$out\"; fi\n"));
        // The script has to be executable for the scheduler to run it, also as another user;
        // 0x7555 leaves writing to the owner alone.
        QFile::setPermissions(root + QStringLiteral("/bin/backend/capture"), QFileDevice::Permissions(0x7555));
        // The scheduler starts backends through its own helpers.
        QVERIFY(QFile::link(QStringLiteral("/usr/lib/cups/daemon"), root + QStringLiteral("/bin/daemon")));
        // Every path the scheduler writes to lies under the temporary folder, so the system's own
        // CUPS setup is left alone. ServerRoot is also where it looks for printers.conf, written
        // further down.
        write(QStringLiteral("cups-files.conf"),
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/tmp\nCacheDir %1/cache\nStateDir %1/state\nServerBin %1/bin\n"
                             "DataDir /usr/share/cups\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
                             "FileDevice Yes\nSandboxing relaxed\n")
                  .arg(root));
        // The scheduler listens on the loopback address only, at the port found above, and the
        // policy lets the host list queues and send jobs without a password.
        write(QStringLiteral("cupsd.conf"), QStringLiteral("Listen 127.0.0.1:%1\nLogLevel warn\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
                                                           "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                                           "<Policy default>\n<Limit All>\nOrder allow,deny\nAllow all\n</Limit>\n</Policy>\n")
                                                .arg(port));
        // The queue names no driver, so jobs pass through raw. It must be idle and accepting to
        // take one, and the file has to be in place before the start, when the scheduler reads its
        // queues.
        write(QStringLiteral("printers.conf"),
              QStringLiteral("<Printer receipt>\nDeviceURI capture:%1\nState Idle\nAccepting Yes\nShared No\n</Printer>\n").arg(output));

        QProcess scheduler;
        scheduler.setProcessChannelMode(QProcess::MergedChannels);
        // -f keeps the scheduler in the foreground. Otherwise it would detach, the QProcess would
        // end, and the check below would take that for a scheduler that stopped.
        scheduler.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"), QStringLiteral("-s"),
                                root + QStringLiteral("/cups-files.conf")});
        if (!scheduler.waitForStarted(5000))
            QSKIP("the CUPS scheduler does not start here");
        // Runs on every way out, including a failed check or a skip, both of which return early.
        // Being declared after the folder and the process, the guard acts before either is
        // destroyed, so the scheduler has stopped before its folder is removed.
        auto stop = qScopeGuard([&] {
            scheduler.terminate();
            scheduler.waitForFinished(5000);
        });
        // Stops waiting as soon as the scheduler exits, so a machine where it cannot run skips the
        // test without using up the 15 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(accepts(port) || scheduler.state() == QProcess::NotRunning, 15000);
        if (scheduler.state() == QProcess::NotRunning)
            QSKIP(qPrintable(QStringLiteral("the CUPS scheduler stopped: ") + QString::fromUtf8(scheduler.readAll()) +
                             QString::fromUtf8(readAll(root + QStringLiteral("/log/error_log")))));

        // The application's own service over the application's own host.
        auto host = LinuxPrinterHost::create({.usbDeviceFolder = root + QStringLiteral("/no-usb"), .cupsServer = QStringLiteral("127.0.0.1:%1").arg(port)});
        auto prefs = std::make_shared<InMemoryPreferencesStore>();
        auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 12, 14), QTime(21, 0, 5)));
        PrinterService service(PrinterService::Dependencies{.preferences = prefs, .channel = host, .timers = std::make_shared<ManualPrinterTimerSource>(),
                                                            .clock = clock, .logoFetcher = std::make_shared<NoLogo>(), .options = {}});
        // The scheduler may answer on its port a moment before it has read its queues.
        QList<PrinterDevice> devices;
        // Each call fetches the list anew and replaces the earlier one, so devices holds the
        // result of the last attempt.
        const auto listed = [&] {
            devices = TestSupport::await(service.getDevices());
            return std::any_of(devices.begin(), devices.end(), [](const PrinterDevice &d) { return d.name == QStringLiteral("receipt"); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), 15000);
        // Searched again only after the polling is over, because each call of listed() replaces
        // the list and would leave an earlier iterator dangling.
        const auto receipt = std::find_if(devices.begin(), devices.end(), [](const PrinterDevice &d) { return d.name == QStringLiteral("receipt"); });
        QVERIFY2(receipt != devices.end(), "the raw queue is listed");
        // The address the service reports is the queue's DeviceURI, unchanged.
        QCOMPARE(receipt->address, QStringLiteral("capture:") + output);
        TestSupport::await(service.connect(*receipt));
        QVERIFY(service.state().isConnected);

        TestSupport::await(service.printTestReceipt(QStringLiteral("Spice Route")));
        // No error and no pending job mean that CUPS has accepted the receipt, not that the
        // backend has already written it.
        QCOMPARE(service.state().lastPrintError, std::nullopt);
        QCOMPARE(service.state().pendingPrintJobs, 0);
        // Rendered a second time as the reference. The manual clock is not advanced in between, so
        // both receipts are made at the same moment, 21:00:05.
        const QByteArray expected = TestSupport::await(service.renderTestReceipt(QStringLiteral("Spice Route")));
        // The backend writes the file in a process of its own, hence the wait. Comparing all
        // bytes, not just some text, shows that nothing on the way through CUPS altered the
        // receipt.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(output), expected, 20000);
    }
};

BRIVANTA_TEST_MAIN(TestPrinterHost)
#include "tst_printer_host.moc"
