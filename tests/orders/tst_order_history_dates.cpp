// The order list's date button names the first day the list asks the backend
// for, on the terminal's own calendar: just after and just before local
// midnight, east and west of UTC, whichever zone the clock answers in.

#include <ctime>
#include <memory>

#include <QLocale>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWidget>

#include "core/network/connectivity.h"
#include "core/platform/clock.h"
#include "core/widgets/tone_widgets.h"
#include "features/orders/views/order_history_view.h"
#include "features/pos/providers/order_providers.h"
#include "support/order_terminal.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;
namespace demo = brivanta::server::demo;

namespace {

//! Sets TZ for one test and puts the earlier value back.
class ZoneForHistoryDates
{
public:
    // Both members read the environment in the initialiser list, so the earlier value is on record
    // before the body overwrites it.
    explicit ZoneForHistoryDates(const QByteArray &zone)
        : m_saved(qgetenv("TZ"))
        , m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it last read; tzset makes it read TZ again, so local-time
        // conversions made after this use the new zone.
        tzset();
    }
    ~ZoneForHistoryDates()
    {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so m_had
        // decides between putting a value back and removing the variable.
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_had;
};

} // namespace

class TestOrderHistoryDates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    void dateButtonNamesTheFirstDayAsked_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QTime>("localTime"); // on 15 December 2026
        QTest::addColumn<bool>("clockInUtc");
        const QByteArray east("Asia/Kolkata");
        const QByteArray west("America/Los_Angeles");
        // Two clock forms, two zones and two times give eight rows.
        for (const bool utc : {false, true}) {
            const char *how = utc ? "clock in UTC" : "clock in local time";
            QTest::addRow("east, just after midnight, %s", how) << east << QTime(0, 5) << utc;
            QTest::addRow("east, just before midnight, %s", how) << east << QTime(23, 55) << utc;
            QTest::addRow("west, just after midnight, %s", how) << west << QTime(0, 5) << utc;
            QTest::addRow("west, just before midnight, %s", how) << west << QTime(23, 55) << utc;
        }
    }

    void dateButtonNamesTheFirstDayAsked()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QTime, localTime);
        QFETCH(bool, clockInUtc);
        // The zone has to be in force before the next line, since a QDateTime built without a zone
        // is local time. Being declared first, it is also undone last, after the backend and the
        // terminal are gone.
        const ZoneForHistoryDates inZone(zone);
        const QDateTime local(QDate(2026, 12, 15), localTime);
        // The instant is the same in both forms, but the calendar day can differ: 00:05 on 15
        // December in Kolkata is 18:35 UTC on the 14th, and 23:55 in Los Angeles is 07:55 UTC on
        // the 16th. A day read straight off a UTC clock would therefore be one off.
        auto clock = std::make_shared<ManualClock>(clockInUtc ? local.toUTC() : local);

        TestBackend backend;
        OrderTerminal::Options options;
        options.email = demo::ManagerEmail;
        options.clock = clock;
        OrderTerminal terminal(backend, std::make_shared<ManualConnectivityMonitor>(), options);
        // Drops what the terminal asked for while it was being set up, so the loop below sees the
        // page's own requests.
        backend.server().clearRequests();

        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *view = new OrderHistoryView(terminal.c());
        layout->addWidget(view);
        window.resize(1366, 768);
        window.show();
        QTRY_VERIFY(!view->dateButton()->text().isEmpty());
        QTRY_VERIFY(!terminal.c().read(orderHistoryProvider).isLoading);

        QCOMPARE(view->dateButton()->text(), u"Dec 14"_s);
        QString from, to;
        // The last matching request wins. With none, both strings stay empty and the comparisons
        // below fail.
        for (const auto &request : backend.server().requests()) {
            if (request.path == u"/api/orders"_s) {
                from = request.query.queryItemValue(u"date_from"_s);
                to = request.query.queryItemValue(u"date_to"_s);
            }
        }
        QCOMPARE(from, u"2026-12-14"_s);
        QCOMPARE(to, u"2026-12-15"_s);
    }
};

BRIVANTA_TEST_MAIN(TestOrderHistoryDates)
#include "tst_order_history_dates.moc"
