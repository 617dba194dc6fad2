// The reports service against the in-process stand-in: the request body and
// both stored copies of each report, where the rows sit in the reply, the
// order of the fallback (range copy, latest copy marked with its dates, the
// failure), a reply that does not read never replacing a good copy, and the
// default range following the calendar.

#include <QTest>
#include <QTimeZone>

#include "core/platform/clock.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/analytics/providers/analytics_providers.h"
#include "features/analytics/providers/reports_service.h"
#include "server/seed/demo_seeder.h"
#include "reports_test_app.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using TestSupport::await;

namespace {

//! What each report is asked with and stored under.
struct ReportsServiceCase
{
    // Used to match the path exactly, both when a reply is forced and when sent requests are
    // counted.
    QString path;
    // Storage keys are built from this: prefix_start_end for the copy of one range and
    // prefix_latest for the newest one.
    QString prefix;
    // The message wanted when a reply arrives but does not report success.
    QString failure;
};

// A name that matches none of the checks gets the peak-hours case, and readReport ends the same
// way. That is how "peak hours" is served, but a misspelt name would also be tested as peak hours
// without notice.
ReportsServiceCase reportsServiceCase(const QString &name)
{
    if (name == u"summary")
        return {u"/api/reports/summary"_s, u"report_summary"_s, u"Failed to load report summary"_s};
    if (name == u"categories")
        return {u"/api/reports/category-performance"_s, u"report_category_performance"_s, u"Failed to load category performance"_s};
    if (name == u"staff")
        return {u"/api/reports/staff-performance"_s, u"report_staff_performance"_s, u"Failed to load staff performance"_s};
    if (name == u"payments")
        return {u"/api/reports/payment-methods"_s, u"report_payment_methods"_s, u"Failed to load payment methods"_s};
    return {u"/api/reports/peak-hours"_s, u"report_peak_hours"_s, u"Failed to load peak hours"_s};
}

//! Reads one report through the service; answers a short text of what it read
//! ("rows=N" or the summary's revenue), the dates of other figures, if any,
//! and whether those were shown for want of the backend ("offline").
QString readReport(ProviderContainer &c, const QString &name, const QString &start, const QString &end)
{
    auto service = c.read(reportsServiceProvider);
    // Generic because each report's reading holds a different value type. "offline" is added only
    // behind other dates, so a reading of the asked range gives no mark at all.
    auto mark = [](const auto &reading) {
        const std::optional<ReportDates> &other = reading.otherDates;
        return other ? u" other=%1..%2"_s.arg(other->start, other->end) + (reading.offline ? u" offline"_s : QString()) : QString();
    };
    if (name == u"summary") {
        // A failed read leaves await as an exception, which failureOf turns into text; a test
        // calling readReport directly fails on it.
        const auto reading = await(service->getSummary(start, end));
        return u"revenue=%1"_s.arg(reading.value.revenue) + mark(reading);
    }
    if (name == u"categories") {
        const auto reading = await(service->getCategoryPerformance(start, end));
        // Only the number of rows is kept. The tests that care about the content compare the
        // stored JSON instead.
        return u"rows=%1"_s.arg(reading.value.size()) + mark(reading);
    }
    if (name == u"staff") {
        const auto reading = await(service->getStaffPerformance(start, end));
        return u"rows=%1"_s.arg(reading.value.size()) + mark(reading);
    }
    if (name == u"payments") {
        const auto reading = await(service->getPaymentMethods(start, end));
        return u"rows=%1"_s.arg(reading.value.size()) + mark(reading);
    }
    const auto reading = await(service->getPeakHours(start, end));
    return u"days=%1"_s.arg(reading.value.heatmap.size()) + mark(reading);
}

// Answers the failure's message, or an empty text when the read succeeded. Callers therefore take
// "not empty" as proof that the read threw, whether or not the message itself matters to them.
QString failureOf(ProviderContainer &c, const QString &name, const QString &start, const QString &end)
{
    try {
        readReport(c, name, start, end);
        return {};
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// Builds a rule that answers the report's next request with the given body and status, in place of
// the server's own reply.
FaultRule reportsReply(const QString &path, const QByteArray &body, int status = 200)
{
    FaultRule rule;
    rule.method = u"POST"_s;
    // Escaped and anchored at both ends, so the rule matches this path alone and not a longer one
    // that contains it.
    rule.path = QRegularExpression(u"^"_s + QRegularExpression::escape(path) + u"$"_s);
    rule.status = status;
    rule.body = body;
    // The rule is used up by one request. A test that needs two bad replies has to add it twice.
    rule.times = 1;
    return rule;
}

std::optional<JsonValue> storedReport(ProviderContainer &c, const QString &key)
{
    // Hands the stored JSON back unconverted, so the tests compare what was saved and not what a
    // report reader would make of it.
    std::function<JsonValue(const JsonValue &)> same = [](const JsonValue &v) { return v; };
    return c.read(offlineResourceCacheServiceProvider)->getCachedResource<JsonValue>(same, key);
}

// Keeps the order in which the requests arrived, so last() on the result is the newest one. The
// list is a snapshot and has to be fetched again after each further read.
QList<RecordedRequest> reportRequests(TestBackend &backend, const QString &path)
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &request : backend.server().requests()) {
        if (request.method == "POST" && request.path == path)
            out << request;
    }
    return out;
}

// The time is in the zone of the machine running the tests, so its offset from UTC varies.
// Expected bodies take the offset from the clock's own time for that reason.
QDateTime reportsAt(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute));
}

//! The body a report is asked with when the terminal's clock reads `now`.
JsonValue reportBody(const QString &start, const QString &end, const QDateTime &now)
{
    JsonMap body;
    body.insert(u"start_date"_s, start);
    body.insert(u"end_date"_s, end);
    // The sign is turned round: the value is what must be added to local time to reach UTC. An
    // offset of 19800 seconds, India's, gives -330.
    body.insert(u"timezone_offset_minutes"_s, -now.offsetFromUtc() / 60);
    return JsonValue(body);
}

} // namespace

class TestReportsService : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestBackend> m_backend;
    // Declared after the backend, so that it is also destroyed before it.
    std::unique_ptr<TestApp> m_app;
    // Shared with the app, so a setNow in a test changes the time that the running app sees.
    std::shared_ptr<ManualClock> m_clock;

    // Usable only between init and cleanup, while m_app is set.
    ProviderContainer &c() { return m_app->container(); }

    // Needs m_backend to exist already. The default moment, 13 December 2026 at 10:00, is the one
    // that the expected default ranges are worked out from.
    void startAdmin(QDateTime now = reportsAt(12, 13, 10))
    {
        m_clock = std::make_shared<ManualClock>(now);
        m_app = ReportsTest::signedInAdmin(*m_backend, m_clock);
    }

private Q_SLOTS:
    // Runs before each test function and again before each data row, so every row starts with a
    // new backend, and its counts of sent requests are not raised by earlier rows.
    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        startAdmin();
    }

    // Runs even after a failed row. The app goes first because it was signed in against this
    // backend and may still be using it.
    void cleanup()
    {
        m_app.reset();
        m_backend.reset();
    }

    void eachReportAsksItsRangeAndStoresBothCopies_data()
    {
        QTest::addColumn<QString>("name");
        // The names are those that reportsServiceCase and readReport choose by; "peak hours"
        // matches none of their checks and takes the last return.
        for (const char *name : {"summary", "categories", "staff", "payments", "peak hours"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void eachReportAsksItsRangeAndStoresBothCopies()
    {
        QFETCH(QString, name);
        const ReportsServiceCase report = reportsServiceCase(name);
        // Reading the provider settles the default range at the clock's present time: it starts
        // seven days back, at the same hour.
        const ReportDateRange range = c().read(reportDateRangeProvider);
        // The default range read first on 13 December at 10:00.
        QCOMPARE(range.start, reportsAt(12, 6, 10));
        QCOMPARE(range.end, reportsAt(12, 13, 10));

        // The mark appears only for figures of other dates, so its absence shows that the reply
        // was for the range asked.
        QVERIFY(!readReport(c(), name, range.startDate(), range.endDate()).contains(u"other="_s));
        const QList<RecordedRequest> sent = reportRequests(*m_backend, report.path);
        QCOMPARE(sent.size(), 1);
        // The whole body is compared, so an extra or missing field fails as well as a wrong date.
        QCOMPARE(Json::parse(sent[0].body), reportBody(u"2026-12-06"_s, u"2026-12-13"_s, m_clock->now()));

        const auto rangeCopy = storedReport(c(), report.prefix + u"_2026-12-06_2026-12-13"_s);
        const auto latestCopy = storedReport(c(), report.prefix + u"_latest"_s);
        QVERIFY(rangeCopy);
        QVERIFY(latestCopy);
        QCOMPARE(*latestCopy, *rangeCopy);
        // The payload as received: the summary's object, the list reports' lists.
        QCOMPARE(rangeCopy->isArray(), name != u"summary" && name != u"peak hours");
        // The dates are kept beside the latest copy under a key of their own. The key of that copy
        // says nothing about its range, so the fallback needs them to say which days its figures
        // are of.
        const auto dates = storedReport(c(), ReportsService::latestDatesKey(report.prefix));
        QVERIFY(dates);
        QCOMPARE(dates->toMap().value(u"start_date"_s).toString(), u"2026-12-06"_s);
        QCOMPARE(dates->toMap().value(u"end_date"_s).toString(), u"2026-12-13"_s);
    }

    // The offsets are in seconds east of UTC and the sent values in minutes with the opposite
    // sign. Chatham's summer offset of 13 hours 45 minutes, 49500 seconds, gives -825, which
    // catches code that works in whole hours.
    void sendsTheClocksOffset_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<int>("sent");
        QTest::newRow("summary India") << u"summary"_s << 19800 << -330;
        QTest::newRow("categories New York") << u"categories"_s << -18000 << 300;
        QTest::newRow("staff Chatham") << u"staff"_s << 49500 << -825;
        QTest::newRow("payments UTC") << u"payments"_s << 0 << 0;
        QTest::newRow("peak hours India") << u"peak hours"_s << 19800 << -330;
    }

    void sendsTheClocksOffset()
    {
        QFETCH(QString, name);
        QFETCH(int, offsetSeconds);
        QFETCH(int, sent);
        // Taken at the read, not when the service was made.
        c().read(reportsServiceProvider);
        // A fixed-offset zone, so neither the machine's zone nor daylight saving can alter the
        // result. At 23:30 the UTC date differs from the local one for New York, so a start date
        // converted by way of UTC could show up in the check below.
        m_clock->setNow(QDateTime(QDate(2026, 12, 13), QTime(23, 30), QTimeZone(offsetSeconds)));
        readReport(c(), name, u"2026-12-01"_s, u"2026-12-13"_s);
        const QList<RecordedRequest> requests = reportRequests(*m_backend, reportsServiceCase(name).path);
        QCOMPARE(requests.size(), 1);
        const JsonMap body = Json::parse(requests[0].body).toMap();
        // Checked apart from the value: a number sent as text or as a fraction must not pass.
        QVERIFY(body.value(u"timezone_offset_minutes"_s).isInteger());
        QCOMPARE(body.value(u"timezone_offset_minutes"_s).toInteger(), sent);
        QCOMPARE(body.value(u"start_date"_s).toString(), u"2026-12-01"_s);
    }

    // Each row gives a raw reply, what should be read from it and what should be stored. A reply
    // can be wrong in its rows, its container or its success flag.
    void rowsAreFoundWhereverTheReplyPutsThem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("read");   // empty: the read fails
        QTest::addColumn<QByteArray>("stored"); // the range copy afterwards; empty: none

        // An object without the expected key is a valid empty report: the read succeeds and an
        // empty list is stored.
        QTest::newRow("categories without a list: no rows")
            << u"categories"_s << QByteArray(R"({"success":true,"data":{"total":0}})") << u"rows=0"_s << QByteArray("[]");
        // The 7 is not an object and is skipped as a row, giving one row from two entries, but it
        // stays in the stored copy, which is the list as received.
        QTest::newRow("categories under their key")
            << u"categories"_s << QByteArray(R"({"success":true,"data":{"categories":[{"name":"Mains"},7]}})") << u"rows=1"_s
            << QByteArray(R"([{"name":"Mains"},7])");
        QTest::newRow("staff as the data itself")
            << u"staff"_s << QByteArray(R"({"success":true,"data":[{"name":"Asha"},{"name":"Ravi"}]})") << u"rows=2"_s
            << QByteArray(R"([{"name":"Asha"},{"name":"Ravi"}])");
        QTest::newRow("payments under their key")
            << u"payments"_s << QByteArray(R"({"success":true,"data":{"payment_methods":[{"method":"Cash"}]}})") << u"rows=1"_s
            << QByteArray(R"([{"method":"Cash"}])");
        // A key that is present but holds no list is an error, unlike a key that is absent, so
        // nothing is stored.
        QTest::newRow("payments key holding a text")
            << u"payments"_s << QByteArray(R"({"success":true,"data":{"payment_methods":"Cash"}})") << QString() << QByteArray();
        for (const char *name : {"summary", "categories", "staff", "payments", "peak hours"})
            QTest::addRow("%s: data null", name) << QString::fromLatin1(name) << QByteArray(R"({"success":true,"data":null})") << QString()
                                                 << QByteArray();
        QTest::newRow("summary not an object")
            << u"summary"_s << QByteArray(R"({"success":true,"data":[1]})") << QString() << QByteArray();
        // The status is 200 and the figures are readable, yet success being false is enough to
        // refuse them.
        QTest::newRow("summary unsuccessful")
            << u"summary"_s << QByteArray(R"({"success":false,"data":{"revenue":5}})") << QString() << QByteArray();
    }

    void rowsAreFoundWhereverTheReplyPutsThem()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, reply);
        QFETCH(QString, read);
        QFETCH(QByteArray, stored);
        const ReportsServiceCase report = reportsServiceCase(name);
        m_backend->server().addFault(reportsReply(report.path, reply));
        if (read.isEmpty()) {
            // No copy was stored before this read, so the failure cannot be hidden by a fallback.
            const QString failure = failureOf(c(), name, u"2026-12-01"_s, u"2026-12-02"_s);
            QVERIFY(!failure.isEmpty());
            // The exact message is checked only for replies without success. The others claim
            // success and fail while being read, so all that is asked of them is some message.
            if (!Json::parseMap(reply).value(u"success"_s).isTrue())
                QCOMPARE(failure, report.failure);
        } else {
            QCOMPARE(readReport(c(), name, u"2026-12-01"_s, u"2026-12-02"_s), read);
        }
        const auto copy = storedReport(c(), report.prefix + u"_2026-12-01_2026-12-02"_s);
        // A failed read must leave no range copy behind, and a good one must leave exactly the
        // JSON given in the row.
        QCOMPARE(copy.has_value(), !stored.isEmpty());
        if (copy)
            QCOMPARE(*copy, Json::parse(stored));
    }

    void fallbackTakesTheRangeCopyThenTheLatestThenFails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("stopped"); // else the stand-in answers 500
        // Five reports, each failing in two ways, give ten rows. The two ways differ in the
        // result: only an unreachable server adds "offline".
        for (const char *name : {"summary", "categories", "staff", "payments", "peak hours"}) {
            QTest::addRow("%s, stand-in stopped", name) << QString::fromLatin1(name) << true;
            QTest::addRow("%s, server error", name) << QString::fromLatin1(name) << false;
        }
    }

    void fallbackTakesTheRangeCopyThenTheLatestThenFails()
    {
        QFETCH(QString, name);
        QFETCH(bool, stopped);
        const ReportsServiceCase report = reportsServiceCase(name);
        // Neither copy: the request's own failure.
        if (stopped)
            m_backend->server().stop();
        else
            m_backend->server().addFault(reportsReply(report.path, R"({"success":false,"message":"down"})", 500));
        // Shows that the later successes come from stored copies: with nothing stored, the same
        // kind of failure reaches the caller.
        QVERIFY(!failureOf(c(), name, u"2026-11-01"_s, u"2026-11-30"_s).isEmpty());
        if (stopped)
            QVERIFY(m_backend->server().start());
        // Removes what is left of the forced replies, so that the two good reads below reach the
        // server's own figures.
        m_backend->server().clearFaults();

        // Good figures of November 1-30, then of December 1-7.
        const QString november = readReport(c(), name, u"2026-11-01"_s, u"2026-11-30"_s);
        // Read second, so December replaces November as the latest copy. Both ranges are expected
        // to give the same figures, so the text before the mark cannot tell which copy answered
        // later; the dates in the mark do.
        QCOMPARE(readReport(c(), name, u"2026-12-01"_s, u"2026-12-07"_s), november.section(u' ', 0, 0));

        // The failure is brought back now that both copies exist. A stopped server stays down for
        // the two reads below, while a forced 500 lasts for one.
        if (stopped)
            m_backend->server().stop();
        else
            m_backend->server().addFault(reportsReply(report.path, R"({"success":false})", 500));
        // A range copy answers for its own range, unmarked.
        QCOMPARE(readReport(c(), name, u"2026-11-01"_s, u"2026-11-30"_s), november);
        // The first forced 500 was used up by the November read, so the October read needs its
        // own.
        if (!stopped)
            m_backend->server().addFault(reportsReply(report.path, R"({"success":false})", 500));
        // Only the latest copy: shown with the dates it is of, and as offline
        // only when the stand-in could not be reached.
        QCOMPARE(readReport(c(), name, u"2026-10-01"_s, u"2026-10-31"_s),
                 november.section(u' ', 0, 0) + u" other=2026-12-01..2026-12-07"_s + (stopped ? u" offline"_s : QString()));
    }

    void accessRefusalShowsNoSavedFigures()
    {
        // Stores both copies for this very range, so a fallback would have something to show.
        QVERIFY(!readReport(c(), u"summary"_s, u"2026-12-01"_s, u"2026-12-07"_s).isEmpty());
        // A 500 here would be answered from the range copy. A 403 must reach the caller instead,
        // because figures saved earlier may no longer be shown to someone who is refused them.
        m_backend->server().addFault(reportsReply(u"/api/reports/summary"_s, R"({"success":false,"message":"No"})", 403));
        QCOMPARE(failureOf(c(), u"summary"_s, u"2026-12-01"_s, u"2026-12-07"_s).isEmpty(), false);
    }

    // These replies report success and are valid JSON; they fail only when the report reader meets
    // a field of the wrong kind. That separates them from the failures on the way to the server.
    void replyThatDoesNotReadKeepsTheGoodCopies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("summary, top item named by a number")
            << u"summary"_s << QByteArray(R"({"success":true,"data":{"top_items":[{"menu_item":{"name":5}}]}})");
        QTest::newRow("summary, a list in place of the period")
            << u"summary"_s << QByteArray(R"({"success":true,"data":{"current_period":[]}})");
        QTest::newRow("staff, name an object")
            << u"staff"_s << QByteArray(R"({"success":true,"data":[{"name":{"first":"A"}}]})");
        QTest::newRow("payments, method a number") << u"payments"_s << QByteArray(R"({"success":true,"data":[{"method":3}]})");
    }

    void replyThatDoesNotReadKeepsTheGoodCopies()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, reply);
        const ReportsServiceCase report = reportsServiceCase(name);
        // Fills both copies and keeps the text that the fallbacks below must repeat.
        const QString good = readReport(c(), name, u"2026-12-01"_s, u"2026-12-07"_s);
        const auto rangeBefore = storedReport(c(), report.prefix + u"_2026-12-01_2026-12-07"_s);
        const auto latestBefore = storedReport(c(), report.prefix + u"_latest"_s);
        QVERIFY(rangeBefore && latestBefore);

        m_backend->server().addFault(reportsReply(report.path, reply));
        // The text is the same and carries no mark, so the range copy answered.
        QCOMPARE(readReport(c(), name, u"2026-12-01"_s, u"2026-12-07"_s), good);
        // This holds only if a reply is read in full before it is stored. Were it saved first, the
        // bad payload would replace the good copy and the next fallback would fail as well.
        QCOMPARE(storedReport(c(), report.prefix + u"_2026-12-01_2026-12-07"_s), rangeBefore);
        QCOMPARE(storedReport(c(), report.prefix + u"_latest"_s), latestBefore);

        // Another range: nothing of its own, the good latest copy with its dates.
        m_backend->server().addFault(reportsReply(report.path, reply));
        // There are other dates but no "offline", since the server did answer; it was the reply
        // that could not be read.
        QCOMPARE(readReport(c(), name, u"2026-11-01"_s, u"2026-11-02"_s), good + u" other=2026-12-01..2026-12-07"_s);
        // The fallback figures must not be saved under the range that was asked for, or a later
        // read would show December's figures as November's without a mark.
        QVERIFY(!storedReport(c(), report.prefix + u"_2026-11-01_2026-11-02"_s));
    }

    void defaultRangeFollowsTheCalendar()
    {
        QObject screen;
        QList<AsyncValue<ReportReading<DateRangeSummary>>> states;
        c().watch(reportSummaryProvider, &screen, [&states](const AsyncValue<ReportReading<DateRangeSummary>> &s) { states << s; });
        // Waits for the first read to end, not just to be sent. One asked for while the same read
        // is still on its way would share its reply, and the count of two below would not be
        // reached.
        QTRY_VERIFY(!reportRequests(*m_backend, u"/api/reports/summary"_s).isEmpty() && !c().read(reportSummaryProvider).loading);

        // The same day: nothing moves.
        m_clock->setNow(reportsAt(12, 13, 23, 59));
        // Answers false when the range was left alone. One minute before midnight still belongs to
        // the day the range was made for.
        QVERIFY(!followReportCalendar(c()));
        QCOMPARE(c().read(reportDateRangeProvider).endDate(), u"2026-12-13"_s);

        // After midnight the default range is that of the new day, and the
        // watched report is fetched for it.
        m_clock->setNow(reportsAt(12, 14, 0, 5));
        // Has to be called for the range to move; setting the clock alone does not do it here.
        // Five minutes after midnight is already a new day, so both ends move by one, to 7 and 14
        // December.
        QVERIFY(followReportCalendar(c()));
        const ReportDateRange moved = c().read(reportDateRangeProvider);
        QCOMPARE(moved.startDate(), u"2026-12-07"_s);
        QCOMPARE(moved.endDate(), u"2026-12-14"_s);
        QVERIFY(moved.includes(reportsAt(12, 14, 0, 4)));
        // Two in total: the first read and one more for the moved range. The move alone triggers
        // it, as the test does not ask for the report again.
        QTRY_COMPARE(reportRequests(*m_backend, u"/api/reports/summary"_s).size(), 2);
        QCOMPARE(Json::parse(reportRequests(*m_backend, u"/api/reports/summary"_s).last().body),
                 reportBody(u"2026-12-07"_s, u"2026-12-14"_s, m_clock->now()));

        // A picked range stays whatever the day.
        c().set(reportDateRangeProvider, ReportDateRange{reportsAt(1, 1, 0), reportsAt(1, 31, 0), true});
        m_clock->setNow(reportsAt(12, 16, 9));
        // Two days have passed since the last move, so a default range would have moved here.
        QVERIFY(!followReportCalendar(c()));
        QCOMPARE(c().read(reportDateRangeProvider).startDate(), u"2026-01-01"_s);
    }

    void newRangeRefetchesEveryWatchedReport()
    {
        QObject screen;
        // The callbacks do nothing: watching is what makes a report refetch when the range
        // changes. They are generic because each provider delivers its own type.
        c().watch(reportSummaryProvider, &screen, [](const auto &) {});
        c().watch(categoryPerformanceProvider, &screen, [](const auto &) {});
        c().watch(staffPerformanceProvider, &screen, [](const auto &) {});
        c().watch(paymentMethodsReportProvider, &screen, [](const auto &) {});
        const QStringList paths{u"/api/reports/summary"_s, u"/api/reports/category-performance"_s, u"/api/reports/staff-performance"_s,
                                u"/api/reports/payment-methods"_s};
        // Asks for the exact number of requests. Counts only grow, so a report fetched once too
        // often would keep this false until the wait runs out, and the test would fail.
        auto allAsked = [&](int times) {
            for (const QString &path : paths) {
                if (reportRequests(*m_backend, path).size() != times)
                    return false;
            }
            return true;
        };
        // The first round must be through before the range is set, so that the second request of
        // each report can be put down to the change.
        QTRY_VERIFY(allAsked(1));

        c().set(reportDateRangeProvider, ReportDateRange{QDateTime(QDate(2025, 1, 1), QTime(0, 0)), QDateTime(QDate(2025, 1, 31), QTime(0, 0)), true});
        QTRY_VERIFY(allAsked(2));
        // Checks the newest body of each report, as the first one still carries the default range.
        for (const QString &path : paths)
            QCOMPARE(Json::parse(reportRequests(*m_backend, path).last().body),
                     reportBody(u"2025-01-01"_s, u"2025-01-31"_s, m_clock->now()));
        // The unwatched peak-hours report is not fetched by a range change.
        QVERIFY(reportRequests(*m_backend, u"/api/reports/peak-hours"_s).isEmpty());
    }

    void warmUpAndInvalidationsCoverEveryReport()
    {
        auto registries = c().read(appRegistriesProvider);
        QHash<QString, const WarmupTask *> adminTasks;
        for (const WarmupTask &task : registries->warmupTasks()) {
            // Only the admin tasks of the branch group are collected, so a report registered for
            // another audience or group counts as missing in the check below.
            if (task.audience == Audience::Admin && task.group == WarmupGroup::Branch)
                adminTasks.insert(task.label, &task);
        }
        const QStringList labels{u"report summary cache"_s, u"report category cache"_s, u"report staff cache"_s,
                                 u"report payment methods cache"_s, u"report peak hours cache"_s};
        // The label is the failure message, so a failed run names the task that is absent.
        for (const QString &label : labels)
            QVERIFY2(adminTasks.contains(label), qPrintable(label));

        // The warm-up moves a default range left from yesterday on to today
        // before it saves, so the screen reads what it saved.
        c().read(reportDateRangeProvider);
        // The default range was settled on 13 December as 6 to 13 December. Moving the clock to
        // the 14th makes it a day old before the task runs.
        m_clock->setNow(reportsAt(12, 14, 9));
        TestSupport::await(adminTasks.value(u"report peak hours cache"_s)->run(c(), WarmupDates{}));
        // The key holds the moved range. A task that saved under the old one would leave the
        // screen, which asks for 7 to 14 December, without a range copy.
        QVERIFY(storedReport(c(), u"report_peak_hours_2026-12-07_2026-12-14"_s));
        QVERIFY(storedReport(c(), u"report_peak_hours_latest"_s));

        // A sync run that sent something and a branch switch read the watched
        // reports again, the payment methods among them.
        // Each read is let end before the next invalidation: one asked for while
        // the same read is still on its way shares that one's reply.
        QObject screen;
        c().watch(paymentMethodsReportProvider, &screen, [](const auto &) {});
        QTRY_COMPARE(reportRequests(*m_backend, u"/api/reports/payment-methods"_s).size(), 1);
        QTRY_VERIFY(!c().read(paymentMethodsReportProvider).loading);
        // Runs the whole list and not just the one for reports, yet the count may rise by one
        // only, from 1 to 2.
        for (const Invalidation &invalidation : registries->syncInvalidations())
            invalidation.run(c());
        QTRY_COMPARE(reportRequests(*m_backend, u"/api/reports/payment-methods"_s).size(), 2);
        QTRY_VERIFY(!c().read(paymentMethodsReportProvider).loading);
        for (const Invalidation &invalidation : registries->branchSwitchInvalidations())
            invalidation.run(c());
        // The third request shows that the branch switch has its own invalidation for this report
        // and does not depend on the sync list.
        QTRY_COMPARE(reportRequests(*m_backend, u"/api/reports/payment-methods"_s).size(), 3);
    }
};

// As the class with Q_OBJECT is defined in this .cpp file, its moc output has to be included below
// it for the test to link.
BRIVANTA_TEST_MAIN(TestReportsService)
#include "tst_reports_service.moc"
