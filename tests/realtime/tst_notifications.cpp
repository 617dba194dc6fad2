// New-order notices: the shells' throttle, the service with its predicate, and the
// freedesktop notifier against a private D-Bus daemon with a notification server
// played by the test.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "core/notifications/notification_service.h"
#include "core/platform/clock.h"
#include "support/await.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;

using namespace brivanta;

namespace {

//! A notification facility that is broken.
class FailingNotifier : public LocalNotifier
{
public:
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> show(LocalNotice) override
    {
        throw std::runtime_error("the notification server went away");
        co_return;
    }
};

std::shared_ptr<ManualClock> clockAt(const QDateTime &now)
{
    return std::make_shared<ManualClock>(now);
}

const QDateTime Noon = QDateTime(QDate(2025, 3, 14), QTime(12, 0), Qt::UTC);

} // namespace

//! The freedesktop notification server as a desktop would run it, reduced to what it was asked.
class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString appName;
        uint replacesId;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout;
    };
    QList<Call> calls;

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        calls.append({appName, replacesId, icon, summary, body, actions, hints, expireTimeout});
        return uint(calls.size());
    }
};

class TestNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void throttle_data()
    {
        QTest::addColumn<QList<int>>("atMs"); // when each created order arrives
        QTest::addColumn<QList<bool>>("shown");
        QTest::newRow("first notice") << QList<int>{0} << QList<bool>{true};
        QTest::newRow("1.99 s later") << QList<int>{0, 1990} << QList<bool>{true, false};
        QTest::newRow("1.999 s later") << QList<int>{0, 1999} << QList<bool>{true, false};
        QTest::newRow("2.0 s later") << QList<int>{0, 2000} << QList<bool>{true, true};
        QTest::newRow("three within 1.5 s") << QList<int>{0, 700, 1500} << QList<bool>{true, false, false};
        QTest::newRow("measured from the last shown notice") << QList<int>{0, 1500, 2000, 3999, 4000}
                                                             << QList<bool>{true, false, true, false, true};
    }
    void throttle()
    {
        QFETCH(QList<int>, atMs);
        QFETCH(QList<bool>, shown);
        auto clock = clockAt(Noon);
        NewOrderNoticeThrottle throttle(clock);
        int now = 0;
        QList<bool> actual;
        for (int at : atMs) {
            clock->advanceMs(at - now);
            now = at;
            actual << throttle.tryAcquire();
        }
        QCOMPARE(actual, shown);
    }

    // The wall clock may jump (daylight saving, a corrected system time); the gap may not.
    void throttleFollowsTheMonotonicClock()
    {
        auto clock = clockAt(Noon);
        NewOrderNoticeThrottle throttle(clock);
        QVERIFY(throttle.tryAcquire());
        clock->setNow(Noon.addSecs(3600));
        QVERIFY(!throttle.tryAcquire());
        clock->setNow(Noon.addSecs(-3600));
        clock->advanceMs(1000);
        QVERIFY(!throttle.tryAcquire());
        clock->advanceMs(1000);
        QVERIFY(throttle.tryAcquire());
        throttle.reset();
        QVERIFY(throttle.tryAcquire());
    }

    void orderNoticeIsShownOnceInitialised()
    {
        auto notifier = std::make_shared<RecordingNotifier>();
        auto service = std::make_shared<NotificationService>(notifier, clockAt(Noon));
        QVERIFY(!service->isInitialized());

        TestSupport::await(service->showOrderNotification());
        QVERIFY(service->isInitialized());
        QCOMPARE(notifier->initializeCount(), 1);
        const LocalNotice expected{Noon.toSecsSinceEpoch(), u"Brivanta POS"_s, u"New order received"_s,
                                   u"Tap to open KDS and process the order."_s};
        QCOMPARE(notifier->notices(), QList<LocalNotice>{expected});

        TestSupport::await(service->init());
        TestSupport::await(service->showOrderNotification());
        QCOMPARE(notifier->initializeCount(), 1);
        QCOMPARE(notifier->notices().size(), 2);
    }

    void predicateDecidesWhoIsNotified_data()
    {
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<int>("notices");
        QTest::newRow("waiter") << QStringList{u"waiter"_s} << 0;
        QTest::newRow("kitchen staff") << QStringList{u"kds_staff"_s} << 0;
        QTest::newRow("no role") << QStringList() << 0;
        QTest::newRow("role in another case") << QStringList{u"Manager"_s} << 0;
        QTest::newRow("manager") << QStringList{u"manager"_s} << 1;
        QTest::newRow("admin") << QStringList{u"admin"_s} << 1;
        QTest::newRow("super admin") << QStringList{u"super_admin"_s} << 1;
        QTest::newRow("waiter and manager") << QStringList{u"waiter"_s, u"manager"_s} << 1;
    }
    void predicateDecidesWhoIsNotified()
    {
        QFETCH(QStringList, roles);
        QFETCH(int, notices);
        auto notifier = std::make_shared<RecordingNotifier>();
        auto service = std::make_shared<NotificationService>(notifier, clockAt(Noon));
        TestSupport::await(service->init([roles] { return rolesReceiveOrderNotices(roles); }));
        // the shells initialise again without a predicate: the stored one stays
        TestSupport::await(service->init());
        TestSupport::await(service->showOrderNotification());
        QCOMPARE(notifier->notices().size(), notices);
    }

    void laterPredicateReplacesTheEarlierOne()
    {
        auto notifier = std::make_shared<RecordingNotifier>();
        auto service = std::make_shared<NotificationService>(notifier, clockAt(Noon));
        TestSupport::await(service->init([] { return false; }));
        TestSupport::await(service->showOrderNotification());
        QCOMPARE(notifier->notices().size(), 0);
        TestSupport::await(service->init([] { return true; }));
        TestSupport::await(service->showOrderNotification());
        QCOMPARE(notifier->notices().size(), 1);
    }

    void failureToShowIsNotThrown()
    {
        auto service = std::make_shared<NotificationService>(std::make_shared<FailingNotifier>(), clockAt(Noon));
        QTest::ignoreMessage(QtDebugMsg, "Show Notification Error: the notification server went away");
        TestSupport::await(service->showOrderNotification());
        QVERIFY(service->isInitialized());
    }

    void providerBuildsOneServiceOnTheOverriddenNotifier()
    {
        ProviderContainer container;
        auto notifier = std::make_shared<RecordingNotifier>();
        container.overrideWith(localNotifierProvider,
                               Provider<std::shared_ptr<LocalNotifier>>{"localNotifierProvider", [notifier](Ref &) -> std::shared_ptr<LocalNotifier> { return notifier; }});
        auto clock = clockAt(Noon);
        container.overrideWith(clockProvider, Provider<std::shared_ptr<Clock>>{"clockProvider", [clock](Ref &) -> std::shared_ptr<Clock> { return clock; }});
        auto service = container.read(notificationServiceProvider);
        QCOMPARE(container.read(notificationServiceProvider), service);
        QVERIFY(!service->isInitialized());
        TestSupport::await(service->showOrderNotification());
        QCOMPARE(notifier->notices().size(), 1);
        QCOMPARE(notifier->notices().first().id, Noon.toSecsSinceEpoch());
    }

    void withoutABusNothingHappens()
    {
        DBusNotifier notifier(QDBusConnection::connectToBus(u"unix:path=/nonexistent/brivanta-bus"_s, u"brivanta-no-bus"_s));
        QVERIFY(!notifier.isAvailable());
        auto service = std::make_shared<NotificationService>(std::shared_ptr<LocalNotifier>(&notifier, [](LocalNotifier *) {}), clockAt(Noon));
        TestSupport::await(service->showOrderNotification());
        QVERIFY(service->isInitialized());
        QDBusConnection::disconnectFromBus(u"brivanta-no-bus"_s);
    }

    void freedesktopNotifyOnTheBus()
    {
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QProcess bus;
        bus.start(daemon, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        QVERIFY(bus.waitForStarted());
        QTRY_VERIFY(bus.canReadLine());
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();

        FakeNotificationServer fake;
        {
            QDBusConnection serverSide = QDBusConnection::connectToBus(address, u"fake-notification-server"_s);
            QVERIFY(serverSide.isConnected());
            QVERIFY(serverSide.registerService(u"org.freedesktop.Notifications"_s));
            QVERIFY(serverSide.registerObject(u"/org/freedesktop/Notifications"_s, &fake, QDBusConnection::ExportAllSlots));

            auto notifier = std::make_shared<DBusNotifier>(QDBusConnection::connectToBus(address, u"brivanta-notifier"_s));
            QVERIFY(notifier->isAvailable());
            auto service = std::make_shared<NotificationService>(notifier, clockAt(Noon));
            TestSupport::await(service->showOrderNotification());
            QTRY_COMPARE(fake.calls.size(), 1);
        }
        const FakeNotificationServer::Call &call = fake.calls.first();
        QCOMPARE(call.appName, u"Brivanta POS"_s);
        QCOMPARE(call.replacesId, 0u);
        QCOMPARE(call.summary, u"New order received"_s);
        QCOMPARE(call.body, u"Tap to open KDS and process the order."_s);
        QCOMPARE(call.actions, QStringList()); // a click on the notice does nothing
        QCOMPARE(call.expireTimeout, -1);
        QCOMPARE(call.hints.value(u"urgency"_s).toInt(), 1);

        QDBusConnection::disconnectFromBus(u"brivanta-notifier"_s);
        QDBusConnection::disconnectFromBus(u"fake-notification-server"_s);
        bus.terminate();
        bus.waitForFinished();
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"
