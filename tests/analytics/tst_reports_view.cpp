// The reports screen offscreen against the in-process stand-in: the range
// header and its picker, each tab's loading, error, empty and data looks,
// saved figures of other dates named as such, tabs kept when switching, and
// what the charts and lists are given (sorting, limits, label cuts, titles,
// legends, bars, tooltips, detail texts, icons). Screenshots of the four tabs
// are saved at both widths in both modes.

#include <limits>

#include <QApplication>
#include <QBarSet>
#include <QCalendarWidget>
#include <QChart>
#include <QAbstractBarSeries>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "core/platform/clock.h"
#include "core/theme/app_theme.h"
#include "features/analytics/providers/analytics_providers.h"
#include "features/analytics/providers/reports_service.h"
#include "features/analytics/views/reports_view.h"
#include "features/analytics/views/reports_view_parts.h"
#include "features/analytics/widgets/chart_views.h"
#include "server/seed/demo_seeder.h"
#include "shared/widgets/date_picker.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/list_states.h"
#include "shared/widgets/page_tabs.h"
#include "shared/widgets/stat_tile.h"
#include "reports_test_app.h"
#include "support/scripted_pickers.h"
#include "support/test_backend.h"
#include "support/test_main.h"
#include "support/theme_check.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using namespace brivanta::ReportsCharts;

namespace {

// Every row carries the same order count and 0.0 as its average, so a chart built from these rows
// can differ between rows only by name and revenue. With the default of 1, ten rows give ten equal
// shares in orderShareRing. Row order is kept, which lets a test hand rows in unsorted and see
// whether the model sorts them.
QList<RevenueRow> reportsViewRows(const QList<QPair<QString, double>> &rows, qint64 orders = 1)
{
    QList<RevenueRow> out;
    for (const auto &row : rows)
        out.append({row.first, orders, row.second, 0.0});
    return out;
}

// Reads the labels under the bars as the model holds them, after any cutting, so a test compares
// the final text and its order in one go.
QStringList labelTexts(const ChartModels::BarChartModel &model)
{
    QStringList out;
    for (const ChartModels::AxisLabel &label : model.bottomLabels)
        out << label.text;
    return out;
}

// Takes the titles drawn on the ring itself, blank ones included, so the list is as long as the
// ring has sections.
QStringList sectionTitles(const ChartModels::RingChartModel &model)
{
    QStringList out;
    for (const ChartModels::RingSection &section : model.sections)
        out << section.label;
    return out;
}

// Only sections flagged for the legend are listed, so this may be shorter than sectionTitles: ten
// categories in orderShareRing give ten titles but six lines here.
QStringList legendLines(const ChartModels::RingChartModel &model)
{
    QStringList out;
    for (const ChartModels::RingSection &section : model.sections) {
        if (section.inLegend)
            out << section.legendText;
    }
    return out;
}

// The path is escaped and anchored at both ends, so a rule for one report cannot also catch a
// longer path that contains it. Status is 200 so that the body is what decides the outcome; a
// caller wanting an HTTP error changes rule.status before adding the rule, as
// savedFiguresOfOtherDatesSaySo does.
FaultRule reportsViewReply(const QString &path, const QByteArray &body, int times = -1)
{
    FaultRule rule;
    rule.method = u"POST"_s;
    rule.path = QRegularExpression(u"^"_s + QRegularExpression::escape(path) + u"$"_s);
    rule.status = 200;
    rule.body = body;
    rule.times = times;
    return rule;
}

int reportsViewRequests(TestBackend &backend, const QString &path)
{
    int n = 0;
    for (const RecordedRequest &request : backend.server().requests())
        n += request.method == "POST" && request.path == path;
    return n;
}

} // namespace

// Qt Test calls init before and cleanup after each test function, and again for each data row, so
// no test sees the range, saved figures or faults of another. Tests build their own ReportsView on
// the container and drive it through its tabs, the range provider or the scripted picker, then
// wait with the QTRY macros, because replies arrive through the event loop.
class TestReportsView : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestBackend> m_backend;
    // Declared after m_backend, so it is also destroyed before it should cleanup not have run.
    std::unique_ptr<TestApp> m_app;
    // The application's idea of today. The default range and the last date the picker allows both
    // come from it, which is why tests can name exact dates.
    std::shared_ptr<ManualClock> m_clock;
    // Answers are queued here before the chip is clicked, and the requests made to it are read
    // back from here.
    std::shared_ptr<ScriptedDatePicker> m_picker;

    // The reference is good only while m_app lives. A test that resets m_app must call startAdmin
    // again before using it.
    ProviderContainer &c() { return m_app->container(); }

    //! `scriptedPicker` false keeps the application's own date picker.
    void startAdmin(const QDateTime &now, bool scriptedPicker = true)
    {
        // Needs m_backend in place, since the sign-in goes to it. A test calling this a second
        // time resets m_app first: the assignment below builds the new application before it lets
        // go of the old one, so two would otherwise exist at once.
        m_clock = std::make_shared<ManualClock>(now);
        m_picker = std::make_shared<ScriptedDatePicker>();
        // A local copy for the lambda to hold by value. The provider then keeps the picker alive
        // by itself and does not depend on this object or on a later change of m_picker.
        auto picker = m_picker;
        m_app = ReportsTest::signedInAdmin(*m_backend, m_clock);
        if (scriptedPicker) {
            // Put in before any ReportsView is built on the container, so a click on the range
            // chip is answered from the script and opens no dialog.
            c().overrideWith(datePickerProvider,
                             Provider<std::shared_ptr<DatePicker>>{"datePickerProvider", [picker](Ref &) -> std::shared_ptr<DatePicker> { return picker; }});
        }
    }

    // A null page counts as not settled, because a tab has no page until it is first opened. Error
    // and Empty count as settled just as Data does.
    static bool settled(ReportTabPage *page)
    {
        return page && page->states()->state() != ListState::Loading;
    }

private Q_SLOTS:
    // 13 December 2026 is a fixed day that the expected texts rely on: the default range starts
    // seven days earlier, which gives "6/12 – 13/12/2026". Changing it breaks the header, picker
    // and range tests.
    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        startAdmin(QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
    }

    // The application goes first because it talks to the backend. The theme mode is
    // application-wide and outlives both, and a failed check leaves a test function at once, so
    // the mode is put back here and not only at the end of the screenshot test.
    void cleanup()
    {
        m_app.reset();
        m_backend.reset();
        AppTheme::setThemeMode(ThemeMode::Light);
    }

    // Two formats share the same limits, 1,000 for K and 100,000 for L, and differ in decimals:
    // one for figures, none for axis labels. The rows sit on and around those limits.
    void numberFormats_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("num");
        QTest::addColumn<QString>("axis");
        QTest::newRow("zero") << 0.0 << u"0"_s << u"0"_s;
        QTest::newRow("small rounds") << 999.4 << u"999"_s << u"999"_s;
        QTest::newRow("thousand") << 1000.0 << u"1.0K"_s << u"1K"_s;
        QTest::newRow("1,234.5") << 1234.5 << u"1.2K"_s << u"1K"_s;
        QTest::newRow("12,340") << 12340.0 << u"12.3K"_s << u"12K"_s;
        // The unit is chosen from the amount before rounding. 99,999 is below 100,000, so it is
        // divided by 1,000, and 99.999 then rounds to 100.0K and not to 1.0L.
        QTest::newRow("99,999 stays in thousands") << 99999.0 << u"100.0K"_s << u"100K"_s;
        QTest::newRow("lakh") << 100000.0 << u"1.0L"_s << u"1L"_s;
        QTest::newRow("240,000") << 240000.0 << u"2.4L"_s << u"2L"_s;
        // An exact half rounds up: 2.5 becomes 3L on the axis, while 2.4 in the row above becomes
        // 2L. Half-to-even rounding would give 2L here.
        QTest::newRow("250,000") << 250000.0 << u"2.5L"_s << u"3L"_s;
        QTest::newRow("no unit above L") << 12345678.0 << u"123.5L"_s << u"123L"_s;
        // The limits are compared with the signed amount, so anything negative lies below 1,000
        // and gets no unit, however large it is.
        QTest::newRow("negative falls to plain") << -1500.0 << u"-1500"_s << u"-1500"_s;
    }

    void numberFormats()
    {
        QFETCH(double, amount);
        QFETCH(QString, num);
        QFETCH(QString, axis);
        QCOMPARE(fmtNum(amount), num);
        QCOMPARE(fmtAxis(amount), axis);
    }

    void headerFollowsTheRangeAndThePickerIsBounded()
    {
        ReportsView view(c());
        QCOMPARE(view.rangeText(), u"6/12 – 13/12/2026"_s);
        // The first summary read must be over before the range changes. The request count at the
        // end expects exactly two, one for each range.
        QTRY_VERIFY(settled(view.tabPage(0)));

        // Dismissed at the second step: nothing changes.
        m_picker->pick(QDate(2025, 1, 1));
        // Answers are used in the order queued: the first click takes a start date and then this
        // cancel. Waiting for two requests proves that the second step was really reached.
        m_picker->cancel();
        view.rangeChip()->click();
        QTRY_COMPARE(m_picker->requests().size(), 2);
        // The start picked in the first step must not show by itself; a range is taken over only
        // when both ends are chosen.
        QCOMPARE(view.rangeText(), u"6/12 – 13/12/2026"_s);

        m_picker->pick(QDate(2025, 1, 1));
        m_picker->pick(QDate(2025, 1, 31));
        view.rangeChip()->click();
        QTRY_COMPARE(view.rangeText(), u"1/1 – 31/1/2025"_s);
        // The request list keeps growing over the whole test. The dismissed run left entries 0 and
        // 1, so the run that succeeded is at 2 and 3.
        const DatePickRequest first = m_picker->requests().at(2);
        QCOMPARE(first.firstDate, QDate(2023, 1, 1));
        QCOMPARE(first.lastDate, QDate(2026, 12, 13));
        // Still the start of the default range, which shows that the 1 January picked in the
        // cancelled run was not kept anywhere.
        QCOMPARE(first.initial, QDate(2026, 12, 6));
        const DatePickRequest last = m_picker->requests().at(3);
        // The lower limit of the second step is the start just chosen, no longer 1 January 2023,
        // so an end before the start cannot be picked.
        QCOMPARE(last.firstDate, QDate(2025, 1, 1));
        QCOMPARE(last.lastDate, QDate(2026, 12, 13));
        // The open summary is read for the new range.
        QTRY_COMPARE(reportsViewRequests(*m_backend, u"/api/reports/summary"_s), 2);
        // The flag tells a range chosen by the user from the default one.
        QVERIFY(c().read(reportDateRangeProvider).picked);
    }

    // The range is asked for in the application's own picker, one end at a
    // time, each step headed by the end it asks for; the end cannot lie
    // before the chosen start.
    void rangeStepsSayWhichEndTheyAskFor()
    {
        // init has already started an application with the scripted picker. It is replaced by one
        // without the override, so that the real dialogs open.
        m_app.reset();
        startAdmin(QDateTime(QDate(2026, 12, 13), QTime(10, 0)), false);
        ReportsView view(c());
        view.resize(1366, 768);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Both steps use the same object names, so the heading tells them apart. The visibility
        // check matters because a closed dialog may still be a child of the view for a while. Null
        // means not open yet, which lets QTRY_VERIFY poll with it.
        const auto shownPicker = [&view](const QString &title) -> QDialog * {
            for (QDialog *dialog : view.findChildren<QDialog *>(u"datePickerDialog"_s)) {
                auto *heading = dialog->findChild<QLabel *>(u"pickerTitle"_s);
                if (dialog->isVisible() && heading && heading->text() == title)
                    return dialog;
            }
            return nullptr;
        };
        view.rangeChip()->click();
        QTRY_VERIFY(shownPicker(u"Select start date"_s));
        QDialog *startStep = shownPicker(u"Select start date"_s);
        startStep->findChild<QCalendarWidget *>(u"datePickerCalendar"_s)->setSelectedDate(QDate(2026, 12, 1));
        QTest::mouseClick(startStep->findChild<QPushButton *>(u"okButton"_s), Qt::LeftButton);

        QTRY_VERIFY(shownPicker(u"Select end date"_s));
        QDialog *endStep = shownPicker(u"Select end date"_s);
        auto *calendar = endStep->findChild<QCalendarWidget *>(u"datePickerCalendar"_s);
        // The limits are read from the calendar itself, so this covers the way from the request's
        // dates to the widget; the scripted test above stops at the request.
        QCOMPARE(calendar->minimumDate(), QDate(2026, 12, 1));
        QCOMPARE(calendar->maximumDate(), QDate(2026, 12, 13));
        calendar->setSelectedDate(QDate(2026, 12, 10));
        QTest::mouseClick(endStep->findChild<QPushButton *>(u"okButton"_s), Qt::LeftButton);
        QTRY_COMPARE(view.rangeText(), u"1/12 – 10/12/2026"_s);
    }

    // An empty emptyText marks the tab that has no empty look, the summary, and tabLooks branches
    // on it.
    void tabLooks_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("emptyText");
        QTest::newRow("summary") << 0 << u"/api/reports/summary"_s << u"Failed to load summary"_s << QString();
        QTest::newRow("categories") << 1 << u"/api/reports/category-performance"_s << u"Failed to load categories"_s << u"No category data"_s;
        QTest::newRow("staff") << 2 << u"/api/reports/staff-performance"_s << u"Failed to load staff"_s << u"No staff data"_s;
        QTest::newRow("payments") << 3 << u"/api/reports/payment-methods"_s << u"Failed to load payments"_s << u"No payment data"_s;
    }

    void tabLooks()
    {
        QFETCH(int, tab);
        QFETCH(QString, path);
        QFETCH(QString, failure);
        QFETCH(QString, emptyText);
        // No copy and no stand-in: the tab's own failure text and "Retry".
        m_backend->server().stop();
        ReportsView view(c());
        view.resize(1366, 768);
        view.show();
        // Selecting the tab is what creates its page; before this, tabPage returns null for all
        // but the first.
        view.tabs()->setCurrentIndex(tab);
        ReportTabPage *page = view.tabPage(tab);
        QVERIFY(page);
        // Checked before the event loop runs again, so the failure cannot have come in yet.
        QCOMPARE(page->states()->state(), ListState::Loading);
        QTRY_COMPARE(page->states()->state(), ListState::Error);
        QCOMPARE(page->states()->errorText(), failure);
        auto *retry = page->states()->findChild<QPushButton *>(u"retryButton"_s);
        QVERIFY(retry);
        QCOMPARE(retry->text(), u"Retry"_s);

        // Retry with the stand-in back: a range without trade.
        QVERIFY(m_backend->server().start());
        retry->click();
        // Waits for any end state and not for a particular one, since the summary lands on Data
        // and the other tabs on Empty. The exact state is compared in the branches below.
        QTRY_VERIFY(page->states()->state() != ListState::Error && page->states()->state() != ListState::Loading);
        if (emptyText.isEmpty()) {
            // The summary of no trade still shows its three figures.
            QCOMPARE(page->states()->state(), ListState::Data);
            QStringList values;
            for (StatTile *tile : page->content()->findChildren<StatTile *>())
                values << tile->label() + u'=' + tile->value();
            // The average must come out as ₹0 although there are no orders to divide by.
            QCOMPARE(values, QStringList({u"Revenue=₹0"_s, u"Orders=0"_s, u"Avg Order=₹0"_s}));
            // With no items sold there is nothing to draw, so no bar chart may be built at all.
            QVERIFY(page->content()->findChildren<BarChartView *>().isEmpty());
        } else {
            QCOMPARE(page->states()->state(), ListState::Empty);
            QCOMPARE(page->states()->currentWidget()->findChild<QLabel *>(u"emptyText"_s)->text(), emptyText);
            // The empty look hides the refresh button.
            QVERIFY(!page->refreshButton()->isVisible());
        }
        QVERIFY(reportsViewRequests(*m_backend, path) >= 1);
    }

    // Saved figures of other dates say so, and say offline only when the
    // stand-in could not be reached, not after it answered.
    void savedFiguresOfOtherDatesSaySo_data()
    {
        QTest::addColumn<int>("status"); // 0: the stand-in stopped
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("note");
        QTest::newRow("stand-in stopped") << 0 << QByteArray() << u"Offline: showing saved figures of 1/12 – 7/12/2026"_s;
        QTest::newRow("server error") << 500 << QByteArray(R"({"success":false,"message":"down"})")
                                      << u"Could not load these dates: showing saved figures of 1/12 – 7/12/2026"_s;
        QTest::newRow("refused in the envelope") << 200 << QByteArray(R"({"success":false})")
                                                 << u"Could not load these dates: showing saved figures of 1/12 – 7/12/2026"_s;
        // Envelope and status both claim success, but current_period is an array and cannot be
        // read as figures. This must count as a failed read and not as a summary of zeros.
        QTest::newRow("a reply that does not read") << 200 << QByteArray(R"({"success":true,"data":{"current_period":[]}})")
                                                    << u"Could not load these dates: showing saved figures of 1/12 – 7/12/2026"_s;
    }

    void savedFiguresOfOtherDatesSaySo()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, note);
        // Good figures of 1-7 December, then another range the stand-in does not give.
        c().set(reportDateRangeProvider, ReportDateRange{QDateTime(QDate(2026, 12, 1), QTime(0, 0)), QDateTime(QDate(2026, 12, 7), QTime(0, 0)), true});
        // The view is built after the range is set, so its first read is already for 1 to 7
        // December and those figures become the saved copy.
        ReportsView view(c());
        view.resize(1366, 768);
        view.show();
        QTRY_COMPARE(view.tabPage(0)->states()->state(), ListState::Data);
        QVERIFY(!view.tabPage(0)->note()->isVisible());

        // The failure is set up only after the good figures are on screen. Any earlier and there
        // would be no copy, and the tab would show its error look as in tabLooks.
        if (status == 0) {
            m_backend->server().stop();
        } else {
            FaultRule rule = reportsViewReply(u"/api/reports/summary"_s, reply);
            rule.status = status;
            m_backend->server().addFault(rule);
        }
        // Setting the provider is enough to make the open tab read again. November shares no day
        // with the copy, so the figures shown are certain to be of other dates.
        c().set(reportDateRangeProvider, ReportDateRange{QDateTime(QDate(2026, 11, 1), QTime(0, 0)), QDateTime(QDate(2026, 11, 30), QTime(0, 0)), true});
        QTRY_VERIFY(view.tabPage(0)->note()->isVisible());
        QCOMPARE(view.tabPage(0)->note()->text(), note);
        // The page stays on Data: with a copy at hand, the note replaces the error look.
        QCOMPARE(view.tabPage(0)->states()->state(), ListState::Data);

        // Back to the range of the copy: shown as it is, without a note.
        c().set(reportDateRangeProvider, ReportDateRange{QDateTime(QDate(2026, 12, 1), QTime(0, 0)), QDateTime(QDate(2026, 12, 7), QTime(0, 0)), true});
        // The failure is still in force at this point, so the note can only go because the copy's
        // dates match the range again.
        QTRY_VERIFY(!view.tabPage(0)->note()->isVisible());
    }

    void switchingTabsNeitherRebuildsNorRefetches()
    {
        // One category is enough to bring the tab to Data. Without this reply the tab would be
        // Empty, and there would be no content widget to follow through the switches.
        m_backend->server().addFault(reportsViewReply(u"/api/reports/category-performance"_s,
                                                      R"({"success":true,"data":[{"name":"Mains","order_count":4,"revenue":1200}]})"));
        ReportsView view(c());
        view.resize(1366, 768);
        view.show();
        // Pages are made on first opening, so the second tab has none yet.
        QVERIFY(!view.tabPage(1));
        view.tabs()->setCurrentIndex(1);
        QTRY_COMPARE(view.tabPage(1)->states()->state(), ListState::Data);
        QTRY_COMPARE(view.tabPage(0)->states()->state(), ListState::Data);
        // Each read is let end before the next refresh: one asked for while the
        // same read is still on its way shares that one's reply.
        QTRY_VERIFY(!c().read(categoryPerformanceProvider).loading);
        // Taken only after loading has ended, so that a late reply cannot raise either number
        // during the switches below.
        const int builds = view.tabPage(1)->contentBuilds();
        const int asked = reportsViewRequests(*m_backend, u"/api/reports/category-performance"_s);
        // The pointer is kept as well as the build count: an equal-looking but newly made widget
        // would fail the comparison.
        QWidget *content = view.tabPage(1)->content();
        view.tabs()->setCurrentIndex(0);
        view.tabs()->setCurrentIndex(1);
        // Goes by way of a tab that has not been opened before, so building another page is shown
        // not to disturb this one either.
        view.tabs()->setCurrentIndex(2);
        view.tabs()->setCurrentIndex(1);
        QCOMPARE(view.tabPage(1)->contentBuilds(), builds);
        QCOMPARE(view.tabPage(1)->content(), content);
        QCOMPARE(reportsViewRequests(*m_backend, u"/api/reports/category-performance"_s), asked);

        // Refresh reads again and keeps the figures until the new ones arrive.
        view.tabPage(1)->refreshButton()->click();
        // Read straight after the click, before any reply can arrive; a page that fell back to its
        // loading look would be caught here.
        QCOMPARE(view.tabPage(1)->states()->state(), ListState::Data);
        QTRY_COMPARE(reportsViewRequests(*m_backend, u"/api/reports/category-performance"_s), asked + 1);
        QTRY_VERIFY(!c().read(categoryPerformanceProvider).loading);

        // F5 on the tab does the same.
        view.activateWindow();
        // The window must be active for the focus to move and the key to be taken. Focus is then
        // put inside the second tab, so that the key press comes from that page.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        view.tabPage(1)->refreshButton()->setFocus();
        QTest::keyClick(view.tabPage(1)->refreshButton(), Qt::Key_F5);
        QTRY_COMPARE(reportsViewRequests(*m_backend, u"/api/reports/category-performance"_s), asked + 2);
    }

    // The value label at the top of the range keeps its upper half: the plot
    // starts below the chart's top by at least that much.
    void topValueLabelIsNotCut()
    {
        // The axis ends at 1.2 times the largest value, as in revenueChartsSortAndLimit, so with
        // 301 the highest label belongs at about 361, the very top edge.
        BarChartView chart(revenueBars(reportsViewRows({{u"Mains"_s, 301.0}, {u"Drinks"_s, 90.0}}), false), ReportChartHeight);
        chart.resize(600, ReportChartHeight);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QVERIFY(!chart.model().axis.labels.isEmpty());
        QCOMPARE(chart.model().axis.labels.last().position, chart.model().axis.top);
        // A label is centred on the height of its value, so half its line height reaches above the
        // plot. The same 11 font is measured here.
        const int half = QFontMetrics(AppTheme::font(11)).height() / 2;
        // The plot area has no size until the chart is laid out, and its top would mean nothing
        // before that.
        QTRY_VERIFY(chart.chart()->plotArea().height() > 0.0);
        QVERIFY2(chart.chart()->plotArea().top() >= half, qPrintable(QString::number(chart.chart()->plotArea().top())));
    }

    void barTooltipsShowOnHover()
    {
        const QList<RevenueRow> rows = reportsViewRows({{u"Beverages"_s, 45000.0}, {u"Snacks"_s, 1500.0}});
        BarChartView chart(revenueBars(rows, false), ReportChartHeight);
        chart.resize(600, ReportChartHeight);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        // value(0) gives null for a chart without series, so the test fails at the check below and
        // does not crash.
        auto *series = qobject_cast<QAbstractBarSeries *>(chart.chart()->series().value(0));
        QVERIFY(series);
        const QList<QBarSet *> sets = series->barSets();
        // One bar set for each bar, and not one set with two values, because a set has a single
        // brush and the bars need different colours.
        QCOMPARE(sets.size(), 2);
        // The signal is sent by hand, with the bar's index as second argument, so the test needs
        // no mouse position. Hovering the second bar first shows that the text follows the index
        // and is replaced on the next hover.
        emit sets.at(1)->hovered(true, 1);
        QCOMPARE(chart.shownTooltip(), u"Snacks\n₹1.5K"_s);
        emit sets.at(0)->hovered(true, 0);
        QCOMPARE(chart.shownTooltip(), u"Beverages\n₹45.0K"_s);
        // One colour per bar, from the palette by position.
        QCOMPARE(sets.at(0)->brush().color(), QColor(0x6366F1));
        // The colour constants have no alpha part; QColor takes such a number as fully opaque.
        QCOMPARE(sets.at(1)->brush().color(), QColor(0x22C55E));
    }

    // Nine items sold 10 down to 2 times, of which the chart takes the first six. "Starters" stays
    // whole here although revenueBars cuts it, so item labels have a looser limit than category
    // labels.
    void topItemBars()
    {
        QList<TopItemReport> items;
        const QStringList names{u"Chicken Biryani"_s, u"Starters"_s, u"Latte"_s, u"D"_s, u"E"_s, u"F"_s, u"G"_s, u"H"_s, u"I"_s};
        for (int i = 0; i < names.size(); ++i)
            items.append({i, qint64(10 - i), names.at(i), std::nullopt});
        const ChartModels::BarChartModel model = topItemsBars(items);
        QCOMPARE(model.values, QList<double>({10, 9, 8, 7, 6, 5}));
        QCOMPARE(labelTexts(model), QStringList({u"Chicken…"_s, u"Starters"_s, u"Latte"_s, u"D"_s, u"E"_s, u"F"_s}));
        QCOMPARE(model.tooltips.first(), u"Chicken Biryani\n10 sold"_s);
        // 1.2 times the highest count, 10 × 1.2 = 12, which leaves headroom above the tallest bar.
        QCOMPARE(model.axis.top, 12.0);
        QCOMPARE(model.axis.labels.last().text, u"12"_s);
        QCOMPARE(model.barWidth, 18);

        const ChartModels::RingChartModel types = orderTypeRing({{u"Dine-in"_s, 3}, {u"Takeaway"_s, 1}});
        QCOMPARE(sectionTitles(types), QStringList({u"75%"_s, u"25%"_s}));
        QCOMPARE(legendLines(types), QStringList({u"Dine-in (3)"_s, u"Takeaway (1)"_s}));
        // No orders at all: the total is 0, and each title must still read 0% and not come from a
        // division by zero.
        QCOMPARE(sectionTitles(orderTypeRing({{u"A"_s, 0}, {u"B"_s, 0}})), QStringList({u"0%"_s, u"0%"_s}));
    }

    void revenueChartsSortAndLimit()
    {
        // Revenue rises from 100 to 1000 with the index, the reverse of the order wanted, so a
        // model that skipped sorting would fail.
        QList<QPair<QString, double>> named;
        for (int i = 0; i < 10; ++i)
            named.append({u"Cat%1"_s.arg(i), 100.0 * (i + 1)});
        const QList<RevenueRow> rows = reportsViewRows(named);
        const ChartModels::BarChartModel bars = revenueBars(rows, false);
        // The eight highest remain; Cat1 with 200 and Cat0 with 100 drop out.
        QCOMPARE(bars.values, QList<double>({1000, 900, 800, 700, 600, 500, 400, 300}));
        QCOMPARE(bars.axis.top, 1200.0);
        QCOMPARE(bars.barColours.first(), colourAt(0));

        // Unlike the bars, the ring keeps all ten rows in the order given, and its values are
        // order counts, not revenue.
        const ChartModels::RingChartModel pie = orderShareRing(rows);
        QCOMPARE(pie.sections.size(), 10);
        QCOMPARE(pie.sections.at(0).value, 1.0);
        // Colours go by position and come round again after eight: section 8 repeats section 0 and
        // section 9 repeats section 1.
        QCOMPARE(pie.sections.at(8).colour, pie.sections.at(0).colour);
        QCOMPARE(pie.sections.at(9).colour, pie.sections.at(1).colour);
        QCOMPARE(legendLines(pie), QStringList({u"Cat0 (1)"_s, u"Cat1 (1)"_s, u"Cat2 (1)"_s, u"Cat3 (1)"_s, u"Cat4 (1)"_s, u"Cat5 (1)"_s}));

        const QList<RankedRow> ranking = categoryRanking(rows);
        QCOMPARE(ranking.size(), 10);
        QCOMPARE(ranking.first().name, u"Cat9"_s);
        QCOMPARE(ranking.first().fraction, 1.0);
        // Fractions are measured against the highest revenue, here 100 / 1000 = 0.1, and not
        // against the sum. The list has no limit, so the lowest row is still there.
        QCOMPARE(ranking.last().fraction, 0.1);
        QCOMPARE(ranking.first().inlineNote, u"1 orders"_s);
        QCOMPARE(ranking.first().colour, colourAt(0));
    }

    // A category longer than seven characters becomes its first six and "…", so the cut label is
    // never longer than seven. A staff name is first reduced to what stands before its first blank
    // and then cut by the same rule.
    void labelCuts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("staff");
        QTest::newRow("8 characters") << u"Starters"_s << u"Starte…"_s << u"Starte…"_s;
        QTest::newRow("7 characters") << u"Dessert"_s << u"Dessert"_s << u"Dessert"_s;
        QTest::newRow("Beverages") << u"Beverages"_s << u"Bevera…"_s << u"Bevera…"_s;
        QTest::newRow("empty") << QString() << QString() << QString();
        // For the category the sixth character is the blank itself, which stays in front of the
        // "…".
        QTest::newRow("two words") << u"Anita Sharma"_s << u"Anita …"_s << u"Anita"_s;
        QTest::newRow("long first word") << u"Christopher Lee"_s << u"Christ…"_s << u"Christ…"_s;
        // Nothing stands before the first blank, so the staff label is empty; the name is not
        // trimmed first.
        QTest::newRow("leading blank") << u" Ravi"_s << u" Ravi"_s << QString();
    }

    void labelCuts()
    {
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(QString, staff);
        const QList<RevenueRow> rows = reportsViewRows({{name, 10.0}});
        QCOMPARE(labelTexts(revenueBars(rows, false)), QStringList({category}));
        // The second argument of revenueBars selects the staff way of cutting.
        QCOMPARE(labelTexts(revenueBars(rows, true)), QStringList({staff}));
    }

    // The fromFive column is for rings that leave small slices untitled: below 5% the title is
    // empty, and exactly 5% is shown. The other column always has a text.
    void pieTitles_data()
    {
        QTest::addColumn<double>("part");
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("fromFive");
        QTest::addColumn<QString>("every");
        QTest::newRow("2.5 %") << 1.0 << 40.0 << QString() << u"3%"_s;
        QTest::newRow("5 %") << 2.0 << 40.0 << u"5%"_s << u"5%"_s;
        // 5 / 40 = 12.5%, an exact half, which goes up to 13%. Half-to-even rounding would give
        // 12%.
        QTest::newRow("12.5 % rounds up") << 5.0 << 40.0 << u"13%"_s << u"13%"_s;
        QTest::newRow("all of it") << 7.0 << 7.0 << u"100%"_s << u"100%"_s;
        QTest::newRow("total 0") << 0.0 << 0.0 << QString() << u"0%"_s;
        QTest::newRow("a part of 0") << 0.0 << 10.0 << QString() << u"0%"_s;
    }

    void pieTitles()
    {
        QFETCH(double, part);
        QFETCH(double, total);
        QFETCH(QString, fromFive);
        QFETCH(QString, every);
        QCOMPARE(sliceTitle(part, total, true), fromFive);
        QCOMPARE(sliceTitle(part, total, false), every);
    }

    // The result must stay within 0 to 1, since it is used as the filled part of a bar.
    void progressFractions_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("highest");
        QTest::addColumn<double>("fraction");
        QTest::newRow("half") << 50.0 << 100.0 << 0.5;
        QTest::newRow("the highest") << 100.0 << 100.0 << 1.0;
        QTest::newRow("above is clamped") << 150.0 << 100.0 << 1.0;
        QTest::newRow("below 0 is clamped") << -5.0 << 100.0 << 0.0;
        QTest::newRow("highest 0") << 0.0 << 0.0 << 0.0;
        // Plain division would give 0.5 here. A highest value of 0 or less means that there is
        // nothing to measure against, so the bar is empty.
        QTest::newRow("highest below 0") << -1.0 << -2.0 << 0.0;
    }

    void progressFractions()
    {
        QFETCH(double, value);
        QFETCH(double, highest);
        QFETCH(double, fraction);
        // QCOMPARE allows doubles a tiny relative difference, but against 0.0 that leaves no room:
        // the zero rows must come out as exactly 0.
        QCOMPARE(progressFraction(value, highest), fraction);
    }

    void staffRows()
    {
        // The second row has no name. Its mark cannot be an initial, so it falls back to "S",
        // checked below.
        QList<RevenueRow> rows{{u"Anita Sharma"_s, 42, 13120.8, 312.40}, {QString(), 1, 0.0, 0.0}};
        const QList<RankedRow> ranking = staffRanking(rows);
        QCOMPARE(ranking.at(0).mark, u"A"_s);
        // The average is shown without decimals, 312.40 as ₹312, while the amount goes through the
        // short form, 13120.8 as ₹13.1K.
        QCOMPARE(ranking.at(0).detail, u"42 orders · Avg ₹312"_s);
        QCOMPARE(ranking.at(0).amount, u"₹13.1K"_s);
        QVERIFY(ranking.at(0).inlineNote.isEmpty());
        QCOMPARE(ranking.at(1).mark, u"S"_s);
        // Nothing earned by anybody: every bar empty.
        const QList<RankedRow> idle = staffRanking({{u"A"_s, 0, 0.0, 0.0}, {u"B"_s, 0, 0.0, 0.0}});
        QCOMPARE(idle.at(0).fraction, 0.0);
        QCOMPARE(idle.at(1).fraction, 0.0);
    }

    // The figures are chosen to pull apart: M0 has all the money, M1 the most transactions, and
    // the percentages match neither. Each check below therefore shows which of the three a chart
    // really uses.
    void paymentCharts()
    {
        QList<PaymentMethodReport> rows;
        for (int i = 0; i < 10; ++i)
            rows.append({u"M%1"_s.arg(i), qint64(i == 1 ? 12 : 3), i == 0 ? 12500.0 : 0.0, i == 0 ? 36.47 : 33.333});
        const ChartModels::RingChartModel donut = paymentRing(rows);
        QCOMPARE(donut.sections.size(), 10);
        // The ring's share is worked out from the amounts, 12500 of 12500, and not taken from the
        // percentage of 36.47 in the row.
        QCOMPARE(donut.sections.at(0).label, u"100%"_s);
        QCOMPARE(donut.sections.at(1).label, u"0%"_s);
        // All ten methods are in the legend, without the limit of six that orderShareRing has.
        QCOMPARE(legendLines(donut).size(), 10);
        QCOMPARE(legendLines(donut).first(), u"M0 (₹12.5K)"_s);
        QCOMPARE(legendLines(donut).at(1), u"M1 (₹0)"_s);
        QCOMPARE(donut.sections.at(9).colour, donut.sections.at(1).colour);

        const ChartModels::BarChartModel volume = paymentVolumeBars(rows);
        QCOMPARE(volume.values.size(), 10);
        // M1 has the tallest bar yet stays in second place, so the volume chart does not sort.
        QCOMPARE(volume.values.at(1), 12.0);
        QCOMPARE(volume.axis.top, 12.0 * 1.2);
        QCOMPARE(volume.tooltips.at(1), u"M1\n12 txns"_s);
        QCOMPARE(volume.barWidth, 20);

        const QList<RankedRow> details = paymentDetails(rows);
        // Here the percentage does come from the row, rounded to one decimal: 36.47 gives 36.5.
        QCOMPARE(details.at(0).detail, u"3 transactions · 36.5%"_s);
        QCOMPARE(details.at(1).detail, u"12 transactions · 33.3%"_s);
        QCOMPARE(details.at(0).fraction, 1.0);
        // The bar measures money, so M1 is empty in spite of its 12 transactions.
        QCOMPARE(details.at(1).fraction, 0.0);
        QCOMPARE(details.at(9).colour, details.at(1).colour);

        // Methods in full, however long; a total of 0 empties every bar.
        const QList<PaymentMethodReport> idle{{u"Bank Transfer Scheduled"_s, 2, 0.0, 0.0}};
        QCOMPARE(labelTexts(paymentVolumeBars(idle)), QStringList({u"Bank Transfer Scheduled"_s}));
        QCOMPARE(paymentDetails(idle).first().fraction, 0.0);
        QCOMPARE(paymentDetails(idle).first().detail, u"2 transactions · 0.0%"_s);
        QCOMPARE(sectionTitles(paymentRing(idle)), QStringList({u"0%"_s}));
    }

    // A count a reply sends past the 64-bit range reads as the largest
    // integer; the axis above it reaches 1.2 times that and is labelled as a
    // double, never through a cast that would read as a negative number.
    void countAxesPastTheRange()
    {
        // One map serves both readers, as it holds the fields of an item and of a payment method.
        // 1e308 is a valid double but far beyond the largest qint64, about 9.22e18.
        const JsonMap reply = Json::parseMap(R"({"name":"Tea","total_sold":1e308,"method":"Cash","count":1e308})");
        const TopItemReport item = TopItemReport::fromJson(reply);
        const PaymentMethodReport payments = PaymentMethodReport::fromJson(reply);
        QCOMPARE(item.totalSold, std::numeric_limits<qint64>::max());
        QCOMPARE(payments.count, std::numeric_limits<qint64>::max());
        for (const ChartModels::BarChartModel &model : {topItemsBars({item}), paymentVolumeBars({payments})}) {
            // Starts below zero so that a first label of 0 passes the comparison.
            double previous = -1;
            for (const ChartModels::AxisLabel &label : model.axis.labels) {
                // Digits only: this rejects a minus sign from an overflowing cast as well as
                // exponent notation such as 1e+19.
                QVERIFY2(QRegularExpression(u"^[0-9]+$"_s).match(label.text).hasMatch(), qPrintable(label.text));
                QVERIFY2(label.text.toDouble() >= previous, qPrintable(label.text));
                previous = label.text.toDouble();
            }
            // The exact top is 1.2 × 9.223e18, about 1.107e19. The check uses 9.2e18, so about
            // 1.104e19, to leave room for rounding in the label.
            QVERIFY2(previous >= 1.2 * 9.2e18, qPrintable(model.axis.labels.last().text));
        }
    }

    // The bars and rings grow in over 150 ms when drawn, unless animations
    // are reduced; a model of no length draws at once.
    void chartsAnimateUnlessReduced()
    {
        QCOMPARE(chartAnimationMs(false), 150);
        QCOMPARE(chartAnimationMs(true), 0);
        const QList<RevenueRow> rows = reportsViewRows({{u"Mains"_s, 100.0}, {u"Drinks"_s, 50.0}});
        ChartModels::BarChartModel bars = revenueBars(rows, false);
        ChartModels::RingChartModel ring = orderShareRing(rows);
        // Depends on the machine running the test, so the expected length is worked out the same
        // way and not written as 150.
        const int expected = chartAnimationMs(PerformanceUtils::shouldReduceAnimations());
        QCOMPARE(bars.animationMs, expected);
        QCOMPARE(ring.animationMs, expected);
        QCOMPARE(paymentRing({{u"Cash"_s, 2, 10.0, 100.0}}).animationMs, expected);
        // The length is overwritten in the models, so both cases are drawn whatever the machine's
        // own setting is.
        for (const int ms : {0, 150}) {
            bars.animationMs = ms;
            ring.animationMs = ms;
            BarChartView barView(bars, ReportChartHeight);
            RingChartView ringView(ring, ReportChartHeight);
            for (const QChart *chart : {barView.chart(), ringView.chart()}) {
                QCOMPARE(chart->animationOptions(), ms > 0 ? QChart::SeriesAnimations : QChart::NoAnimation);
                // The duration has no meaning without animation and is compared only when there is
                // one.
                if (ms > 0)
                    QCOMPARE(chart->animationDuration(), ms);
            }
        }
    }

    // A legend line longer than the card ends in "…" and leaves the card its
    // width, with room for the ring beside it.
    void longLegendLineIsCut()
    {
        // About 310 characters, far more than a card of 420 pixels can show on one line.
        const QString longName = u"Tandoori Specials of the House "_s.repeated(10);
        const ChartModels::RingChartModel ring = orderShareRing(reportsViewRows({{longName, 100.0}, {u"Drinks"_s, 50.0}}, 4));
        QWidget card;
        auto *layout = new QVBoxLayout(&card);
        auto *view = new RingChartView(ring, ReportChartHeight, &card);
        layout->addWidget(view);
        // The full text must not count towards the minimum width. If it did, the layout would
        // force the card wider than the size set below.
        QVERIFY(card.minimumSizeHint().width() < 420);
        card.resize(420, 300);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QCOMPARE(card.width(), 420);
        const QList<ElidedLabel *> lines = view->findChildren<ElidedLabel *>(u"legendText"_s);
        QCOMPARE(lines.size(), 2);
        // The cut depends on the width given by the layout, so it is waited for. 0x2026 is the
        // single character "…".
        QTRY_VERIFY(lines.at(0)->shownText().endsWith(QChar(0x2026)));
        // The whole line is still held by the label; only what is painted is shortened.
        QCOMPARE(lines.at(0)->text(), longName + u" (4)"_s);
        QCOMPARE(lines.at(1)->shownText(), u"Drinks (4)"_s);
        // The label's right edge, turned into the view's coordinates, must lie inside the view.
        QVERIFY(lines.at(0)->mapTo(view, QPoint(lines.at(0)->width(), 0)).x() <= view->width());
        QTRY_VERIFY(view->chart()->plotArea().width() >= 80.0);
    }

    // Methods are matched by a word found anywhere in the name, in upper or lower case. "Card or
    // cash" holds two of them and must give cash, so cash is looked for before card.
    void paymentIcons_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("kind");
        for (const char *m : {"Cash", "Cash on Delivery", "Card or cash"})
            QTest::newRow(m) << QString::fromUtf8(m) << u"cash"_s;
        for (const char *m : {"Credit Card", "CARD", "Debit card", "credit"})
            QTest::newRow(m) << QString::fromUtf8(m) << u"card"_s;
        for (const char *m : {"Online UPI", "upi", "ONLINE"})
            QTest::newRow(m) << QString::fromUtf8(m) << u"upi"_s;
        // The empty method gets a row name of its own, as a data row without a name could not be
        // told apart in the output.
        for (const char *m : {"Wallet", "Other", ""})
            QTest::newRow(m[0] ? m : "empty") << QString::fromUtf8(m) << u"other"_s;
    }

    void paymentIcons()
    {
        QFETCH(QString, method);
        QFETCH(QString, kind);
        const QHash<QString, QChar> icons{{u"cash"_s, paymentIcon(u"cash"_s)}, {u"card"_s, paymentIcon(u"card"_s)},
                                          {u"upi"_s, paymentIcon(u"upi"_s)}, {u"other"_s, paymentIcon(u"x"_s)}};
        // The four icons must differ first. If two were the same, the comparison below could pass
        // for the wrong kind.
        QCOMPARE(QSet<QChar>(icons.begin(), icons.end()).size(), 4);
        QCOMPARE(paymentIcon(method), icons.value(kind));
    }

    void screenshotsOfTheFourTabs()
    {
        // Thirty days of the seeded trade, up to now.
        m_app.reset();
        // A second backend with seeded trade takes the place of the one from init. The application
        // using the old one is already gone at this point.
        m_backend = std::make_unique<TestBackend>(30);
        // The seeded trade ends at the real present, so the fixed December date of the other tests
        // would not fit it.
        const QDateTime now = QDateTime::currentDateTime();
        startAdmin(now);
        // 29 days back and today make thirty days, the same span as the seed.
        c().set(reportDateRangeProvider, ReportDateRange{now.addDays(-29), now, true});
        // Two modes, two sizes and four tabs give sixteen pictures. The theme is applied before
        // the window is made, so its widgets start out in the right colours.
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            for (const QSize size : {QSize(1366, 768), QSize(420, 860)}) {
                // A window of the screen's size holding the page, as the shell holds it.
                QWidget window;
                auto *layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                auto *view = new ReportsView(c(), &window);
                layout->addWidget(view);
                window.resize(size);
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                for (int tab = 0; tab < 4; ++tab) {
                    view->tabs()->setCurrentIndex(tab);
                    QTRY_COMPARE(view->tabPage(tab)->states()->state(), ListState::Data);
                    // Laid out and painted before it is taken: the page fits the window's width.
                    QTRY_VERIFY(view->tabPage(tab)->content()->isVisible() && view->tabPage(tab)->content()->height() > 0);
                    // Showing new content posts layout requests. They are delivered and the layout
                    // is run now, so that the width check and the picture see the final geometry.
                    QCoreApplication::sendPostedEvents();
                    layout->activate();
                    QVERIFY(view->tabPage(tab)->content()->width() <= size.width());
                    QVERIFY2(TestSupport::unreadableTexts(&window).isEmpty(), qPrintable(TestSupport::unreadableTexts(&window).join(u'\n')));
                    // The two texts fill %1 and %2 in one call, and the sizes then take %3 and %4,
                    // so each combination gets a file name of its own.
                    TestSupport::saveScreenshot(&window, u"reports-%1-%2-%3x%4"_s.arg(view->tabs()->tabText(tab).toLower(),
                                                                                     mode == ThemeMode::Dark ? u"dark"_s : u"light"_s)
                                                             .arg(size.width())
                                                             .arg(size.height()));
                }
            }
        }
        AppTheme::setThemeMode(ThemeMode::Light);
        // cleanup sets the mode but does not apply it, so the application's look is put back here.
        AppTheme::apply(*qApp);
    }
};

// The include after this brings in the generated meta-object code, which a Q_OBJECT class defined
// in a .cpp file needs in order to link.
BRIVANTA_TEST_MAIN(TestReportsView)
#include "tst_reports_view.moc"
