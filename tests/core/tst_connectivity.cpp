/*
 * Drives the connectivity providers through a hand-controlled monitor and checks the status they
 * derive from its results. Each scenario creates a monitor, arranges a held or failing check on it
 * where needed, and only then builds the container and reads or watches its providers, because
 * reading is what starts the first check. Later results are pushed into the same monitor and
 * followed to the snapshot, the status and isDeviceOffline. The last test asks the real system
 * monitor and compares its answer with Qt's own network information.
 */
#include <memory>

#include <QNetworkInformation>
#include <QObject>
#include <QTest>

#include "core/network/connectivity.h"
#include "support/await.h"
#include "support/test_main.h"

using namespace brivanta;

namespace {

using Kinds = QList<ConnectionKind>;

//! A container whose connectivity comes from the given monitor.
std::unique_ptr<ProviderContainer> containerWith(const std::shared_ptr<ManualConnectivityMonitor> &monitor)
{
    auto container = std::make_unique<ProviderContainer>();
    // The closure holds its own share of the monitor, so the container works with the very object
    // the test keeps and can go on driving afterwards.
    container->overrideWith(connectivityMonitorProvider,
                            Provider<std::shared_ptr<ConnectivityMonitor>>{"connectivityMonitorProvider",
                                                                           [monitor](Ref &) -> std::shared_ptr<ConnectivityMonitor> { return monitor; }});
    return container;
}

} // namespace

class TestConnectivity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offlineOnlyWithoutAnyConnection_data()
    {
        QTest::addColumn<Kinds>("results");
        QTest::addColumn<bool>("offline");

        // An empty list means the same as a list holding nothing but None: no connection at all.
        QTest::newRow("empty") << Kinds{} << true;
        QTest::newRow("none") << Kinds{ConnectionKind::None} << true;
        QTest::newRow("none twice") << Kinds{ConnectionKind::None, ConnectionKind::None} << true;
        // One real kind outweighs None. Both orders are listed, so a rule looking at just the
        // first or the last entry would fail one of the two rows.
        QTest::newRow("none and wifi") << Kinds{ConnectionKind::None, ConnectionKind::Wifi} << false;
        QTest::newRow("wifi and none") << Kinds{ConnectionKind::Wifi, ConnectionKind::None} << false;
        // A kind that says little about the link still counts as online: Vpn without a carrier
        // beside it, and Other.
        QTest::newRow("vpn alone") << Kinds{ConnectionKind::Vpn} << false;
        QTest::newRow("unclassified") << Kinds{ConnectionKind::Other} << false;
        QTest::newRow("ethernet") << Kinds{ConnectionKind::Ethernet} << false;
        QTest::newRow("mobile") << Kinds{ConnectionKind::Mobile} << false;
    }

    void offlineOnlyWithoutAnyConnection()
    {
        QFETCH(Kinds, results);
        QFETCH(bool, offline);
        QCOMPARE(isOfflineResults(results), offline);
        const ConnectivitySnapshot snapshot = ConnectivitySnapshot::fromResults(results);
        // The snapshot has to agree with the free function for the same list, and its status has
        // to be a known one, never Unknown, once results exist.
        QCOMPARE(snapshot.isOffline(), offline);
        QVERIFY(snapshot.status() == (offline ? AppConnectivityStatus::Offline : AppConnectivityStatus::Online));
    }

    void statusFollowsTheMonitor()
    {
        auto monitor = std::make_shared<ManualConnectivityMonitor>(Kinds{ConnectionKind::Wifi});
        // Must come before the first watch. With the check held there is no result yet, so Unknown
        // can be observed as the first status.
        monitor->holdNextCheck();
        auto container = containerWith(monitor);

        QObject screen;
        QList<AppConnectivityStatus> seen;
        container->watch(connectivityStatusProvider, &screen, [&seen](AppConnectivityStatus status) { seen.append(status); });
        // The watcher has been called once by the time watch returns, with the current status.
        QVERIFY(seen == QList<AppConnectivityStatus>{AppConnectivityStatus::Unknown});

        monitor->releaseHeldCheck();
        // The released answer may need turns of the event loop, hence the retrying macro. Results
        // pushed with setResults below are expected to have arrived when the call returns.
        QTRY_VERIFY(seen.last() == AppConnectivityStatus::Online);

        monitor->setResults({ConnectionKind::None});
        QVERIFY(seen.last() == AppConnectivityStatus::Offline);
        monitor->setResults({ConnectionKind::None, ConnectionKind::Ethernet});
        QVERIFY(seen.last() == AppConnectivityStatus::Online);
        monitor->setResults({});
        QVERIFY(seen.last() == AppConnectivityStatus::Offline);
        // Comparing the whole history also rules out repeated or extra notifications: Unknown plus
        // four changes gives exactly five entries.
        QVERIFY(seen == (QList<AppConnectivityStatus>{AppConnectivityStatus::Unknown, AppConnectivityStatus::Online,
                                                      AppConnectivityStatus::Offline, AppConnectivityStatus::Online,
                                                      AppConnectivityStatus::Offline}));

        // A failed stream reads as Unknown and delivers nothing more.
        monitor->fail(QStringLiteral("monitor gone"));
        QVERIFY(seen.last() == AppConnectivityStatus::Unknown);
        QCOMPARE(container->read(connectivitySnapshotProvider).error, QStringLiteral("monitor gone"));
        monitor->setResults({ConnectionKind::Wifi});
        QVERIFY(container->read(connectivityStatusProvider) == AppConnectivityStatus::Unknown);
        // Pushed results, the failure and the reads in between have not started another check; the
        // one from the first watch remains the only one.
        QCOMPARE(monitor->checkCount(), 1);
    }

    void failedFirstCheckIsUnknown()
    {
        auto monitor = std::make_shared<ManualConnectivityMonitor>(Kinds{ConnectionKind::Wifi});
        monitor->setCheckError(QStringLiteral("no system bus"));
        auto container = containerWith(monitor);
        // Unknown here means that no answer has come yet. After the error arrives the status is
        // the same, so the snapshot's error is what tells the two situations apart.
        QVERIFY(container->read(connectivityStatusProvider) == AppConnectivityStatus::Unknown);
        QTRY_COMPARE(container->read(connectivitySnapshotProvider).error, QStringLiteral("no system bus"));
        QVERIFY(container->read(connectivityStatusProvider) == AppConnectivityStatus::Unknown);
    }

    void deviceOfflineTest()
    {
        // A snapshot is there: it answers, the monitor is not asked again.
        {
            auto monitor = std::make_shared<ManualConnectivityMonitor>(Kinds{ConnectionKind::None});
            auto container = containerWith(monitor);
            // Reading the provider starts it. The wait matters: without data in the snapshot
            // isDeviceOffline would make its own check, and the count below would be 2.
            QTRY_VERIFY(container->read(connectivitySnapshotProvider).hasData());
            QCOMPARE(TestSupport::await(isDeviceOffline(*container)), true);
            monitor->setResults({ConnectionKind::Vpn});
            QCOMPARE(TestSupport::await(isDeviceOffline(*container)), false);
            QCOMPARE(monitor->checkCount(), 1);
        }
        // No snapshot yet: one check of its own.
        {
            auto monitor = std::make_shared<ManualConnectivityMonitor>(Kinds{ConnectionKind::None});
            // Keeps the provider's own check pending, so the snapshot stays without data. The hold
            // covers a single check, which lets the one made by isDeviceOffline answer.
            monitor->holdNextCheck();
            auto container = containerWith(monitor);
            QCOMPARE(TestSupport::await(isDeviceOffline(*container)), true);
            // One check is the provider's, still held, and the other is isDeviceOffline's.
            QCOMPARE(monitor->checkCount(), 2);
            monitor->releaseHeldCheck();
            QTRY_VERIFY(container->read(connectivityStatusProvider) == AppConnectivityStatus::Offline);
        }
        // The check fails: logged, and the device counts as online.
        {
            auto monitor = std::make_shared<ManualConnectivityMonitor>(Kinds{ConnectionKind::None});
            monitor->setCheckError(QStringLiteral("no system bus"));
            auto container = containerWith(monitor);
            // Has to be announced before the call that logs it. QTest also fails the test when an
            // announced message does not appear, so this checks the logging too.
            QTest::ignoreMessage(QtDebugMsg, "Connectivity check failed: no system bus");
            QCOMPARE(TestSupport::await(isDeviceOffline(*container)), false);
        }
    }

    void systemMonitorNeverReportsOfflineWithoutKnowing()
    {
        SystemConnectivityMonitor monitor;
        const Kinds results = TestSupport::await(monitor.check());
        QVERIFY(!results.isEmpty());
        // The right answer depends on the machine running the test, so it is worked out from Qt's
        // view. instance() is null while no backend is loaded, which is treated like unknown
        // reachability: the monitor must then say Other, which counts as online.
        const QNetworkInformation *info = QNetworkInformation::instance();
        if (!info || info->reachability() == QNetworkInformation::Reachability::Unknown)
            QVERIFY(results == Kinds{ConnectionKind::Other});
        else if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
            QVERIFY(results == Kinds{ConnectionKind::None});
        else
            QVERIFY(!isOfflineResults(results));
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included below, after
// the class definition.
BRIVANTA_TEST_GUILESS_MAIN(TestConnectivity)
#include "tst_connectivity.moc"
