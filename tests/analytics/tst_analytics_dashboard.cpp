// The dashboard page offscreen against the in-process stand-in: the KPI texts
// and colours, which cards show, wide and narrow either side of 850 px, the
// trend card's own loading and failure, the error view with "Retry", Refresh,
// a result arriving after the page is gone, and pictures of the page.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/theme/app_theme.h"
#include "features/analytics/providers/analytics_service.h"
#include "features/analytics/views/analytics_dashboard_view.h"
#include "features/analytics/widgets/chart_views.h"
#include "support/test_environment.h"
#include "support/test_main.h"
#include "support/theme_check.h"
#include "sync/sync_test_support.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using SyncTest::Terminal;

namespace {

// The path is escaped and anchored at both ends, so a rule for "/analytics/summary" answers
// "/api/analytics/summary" and nothing longer or shorter. The query string plays no part in the
// pattern built here.
FaultRule dashboardReply(const QString &path, const QByteArray &body, int status = 200, int times = -1)
{
    FaultRule rule;
    rule.method = u"GET"_s;
    rule.path = QRegularExpression(u"^/api"_s + QRegularExpression::escape(path) + u'$');
    rule.status = status;
    rule.body = body;
    rule.times = times;
    return rule;
}

// The data is pasted in as it stands, so it must already be valid JSON text: "[]" becomes
// {"success":true,"data":[]}.
QByteArray dashboardEnvelope(const QByteArray &data)
{
    return R"({"success":true,"data":)" + data + "}";
}

// Each list has at least one entry, so every optional card has a reason to show. The numbers agree
// with each other: 12500 over 25 orders is 500, the categories add up to 8000 + 4500 = 12500, and
// both the payment methods and the order types add up to 25.
const QByteArray FullSummary = R"({"sales_today":12500,"orders_today":25,"average_order_value_today":500,"total_items_sold_today":61,
    "cancellation_rate_today":3.2,
    "top_items":[{"menu_item_id":1,"total_sold":9,"menu_item":{"name":"Paneer Tikka","category":{"name":"Starters"}}}],
    "sales_by_category":[{"name":"Mains","value":8000},{"name":"Drinks","value":4500}],
    "hourly_traffic":[{"hour":13,"count":7,"total":3500},{"hour":20,"count":9,"total":4500}],
    "payment_methods":[{"payment_method":"Cash","count":10},{"payment_method":"UPI","count":15}],
    "order_type_breakdown":[{"order_type":"Dine-in","count":20},{"order_type":"Takeaway","count":5}],
    "waiter_performance":[{"user_id":3,"name":"Asha","count":12,"revenue":6000}]})";

// Seven consecutive days, which the trend card test counts as seven points. The last total equals
// sales_today in FullSummary.
const QByteArray WeekTrend = R"([{"date":"2026-03-04","label":"Wed","total":9000},{"date":"2026-03-05","label":"Thu","total":11000},
    {"date":"2026-03-06","label":"Fri","total":15000},{"date":"2026-03-07","label":"Sat","total":18000},
    {"date":"2026-03-08","label":"Sun","total":17000},{"date":"2026-03-09","label":"Mon","total":8000},
    {"date":"2026-03-10","label":"Tue","total":12500}])";

//! The shown cards' titles in reading order: top to bottom, left to right.
QStringList shownCardTitles(const QWidget *view)
{
    QList<std::pair<QPoint, QString>> cards;
    for (const QWidget *card : view->findChildren<QWidget *>(u"dashboardCard"_s)) {
        // isVisibleTo leaves out cards that are hidden themselves, whether or not the page's own
        // window is on screen.
        if (card->isVisibleTo(view))
            cards.append({card->mapTo(view, QPoint(0, 0)), card->property("cardTitle").toString()});
    }
    // Cards count as one row only when their tops are equal to the pixel; then the left edge
    // decides. A card at (700, 300) comes after one at (0, 300) and before one at (0, 600).
    std::sort(cards.begin(), cards.end(), [](const auto &a, const auto &b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    QStringList titles;
    for (const auto &card : cards)
        titles << card.second;
    return titles;
}

// Finds the card by its property, not by the text drawn on it. The result is null when no card has
// the label.
QWidget *kpiCard(const QWidget *view, const QString &label)
{
    for (QWidget *card : view->findChildren<QWidget *>(u"kpiCard"_s)) {
        if (card->property("kpiLabel").toString() == label)
            return card;
    }
    return nullptr;
}

// A null parent or a missing label gives an empty string, so a card that is not there shows up as
// a failed comparison and not as a crash.
QString childText(const QWidget *parent, const QString &name)
{
    const auto *label = parent ? parent->findChild<QLabel *>(name) : nullptr;
    return label ? label->text() : QString();
}

// Null when no card has the title. Hidden cards are found too, unlike in shownCardTitles. Waiting
// checks call this anew at each poll, so a card replaced meanwhile does not leave them with an old
// pointer.
QWidget *cardTitled(const QWidget *view, const QString &title)
{
    for (QWidget *card : view->findChildren<QWidget *>(u"dashboardCard"_s)) {
        if (card->property("cardTitle").toString() == title)
            return card;
    }
    return nullptr;
}

//! Whether a card or KPI card is still in its entrance fade.
bool fadingIn(const QWidget *view)
{
    // A graphics effect on any descendant is taken as a running fade, so this turns false only
    // once the effects have been taken off the widgets, not merely when they have reached full
    // opacity.
    for (const QWidget *w : view->findChildren<QWidget *>()) {
        if (w->graphicsEffect())
            return true;
    }
    return false;
}

// Both conditions are needed: isVisible is false while the page itself is not shown or its scroll
// area is hidden, and the KPI section must exist inside the page as well.
bool showsFigures(const QWidget *view)
{
    const QWidget *scroll = view->findChild<QWidget *>(u"dashboardScroll"_s);
    return scroll && scroll->isVisible() && view->findChild<QWidget *>(u"kpiSection"_s);
}

} // namespace

// One backend and one manager terminal serve the whole run, so provider results outlive a single
// test. openDashboard therefore replaces the rules and reads again before it builds a page, and
// the tests that need a terminal without earlier results make their own.
class TestAnalyticsDashboard : public QObject
{
    Q_OBJECT

private:
    // Declared before the terminal that is built on it, so that it would also be destroyed after
    // it.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<Terminal> m_manager;
    BackendServer &server() { return m_backend->server(); }
    ProviderContainer &c() { return m_manager->c(); }

    //! The page over the given replies, shown at the width, once it shows figures.
    std::unique_ptr<AnalyticsDashboardView> openDashboard(const QByteArray &summary, const QByteArray &trend = WeekTrend, int width = 1366)
    {
        // Rules left by an earlier call go first, so that none of them can answer in place of the
        // two added here.
        server().clearFaults();
        server().addFault(dashboardReply(u"/analytics/summary"_s, dashboardEnvelope(summary)));
        server().addFault(dashboardReply(u"/analytics/sales-trend"_s, dashboardEnvelope(trend)));
        // The container keeps its results between pages. Reading again before the page is built
        // makes it open on these replies and not on those of the previous row.
        readAgain();
        auto view = std::make_unique<AnalyticsDashboardView>(c());
        view->resize(width, 900);
        view->show();
        // On failure the macro returns without a value, which a function returning a pointer does
        // not allow, hence the void lambda. After a timeout the failure is recorded, but the page
        // is still returned to the caller.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(showsFigures(view.get()), 10000); }();
        return view;
    }

    //! Both providers read again from the stand-in, and settled.
    void readAgain()
    {
        c().invalidate(analyticsSummaryProvider);
        c().invalidate(salesTrendProvider);
        c().read(analyticsSummaryProvider);
        c().read(salesTrendProvider);
        // Settled means only that neither provider is loading; a failed read ends the wait as
        // well. A timeout records the failure and leaves this function, not the test that called
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(!c().read(analyticsSummaryProvider).loading && !c().read(salesTrendProvider).loading, 10000);
    }

private slots:
    void initTestCase()
    {
        TestEnvironment::init();
        // Two weeks of trade, so the pictures show a week of trend and a day's figures.
        m_backend = std::make_unique<TestBackend>(14);
        m_manager = std::make_unique<Terminal>(*m_backend, demo::ManagerEmail);
    }

    // Runs after each test function and each data row, also when a check has returned early.
    // errorViewAndRetry stops the server, so a failure in its middle would otherwise leave the
    // following tests without one.
    void cleanup()
    {
        server().clearFaults();
        if (!server().isListening())
            QVERIFY(server().start());
    }

    // The terminal goes first, as it was made on the backend.
    void cleanupTestCase()
    {
        m_manager.reset();
        m_backend.reset();
    }

    // The rows sit on the bounds between the units: whole rupees below 1000, K with one decimal
    // from 1000, L with one decimal from 100000.
    void kpiTexts_data()
    {
        QTest::addColumn<QByteArray>("summary");
        QTest::addColumn<QString>("revenue");
        QTest::addColumn<QString>("revenueTag");
        QTest::addColumn<QString>("average");
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("rateTag");
        QTest::addColumn<QRgb>("rateColour");
        // A rate of exactly 5 is still healthy; only more than 5 is high. The tag reads "1 orders
        // today", with no singular form.
        QTest::newRow("thousands, one order, rate at the bound")
            << QByteArray(R"({"sales_today":1234,"orders_today":1,"average_order_value_today":1234,"total_items_sold_today":3,"cancellation_rate_today":5})")
            << u"₹1.2K"_s << u"1 orders today"_s << u"₹1.2K"_s << u"3"_s << u"5.0%"_s << u"Healthy"_s << ThemeColors::green;
        // 5.04 is printed as 5.0% yet tagged High, so the bound is compared with the unrounded
        // rate. The order count arrives as text and is still read, and 6250 / 1000 = 6.25 rounds
        // up to 6.3.
        QTest::newRow("lakhs, rate just above")
            << QByteArray(R"({"sales_today":250000,"orders_today":"40","average_order_value_today":6250,"total_items_sold_today":120,"cancellation_rate_today":5.04})")
            << u"₹2.5L"_s << u"40 orders today"_s << u"₹6.3K"_s << u"120"_s << u"5.0%"_s << u"High"_s << ThemeColors::red;
        // The unit is chosen before rounding: 999.6 is below 1000, so it stays in whole rupees and
        // rounds to ₹1000, not ₹1.0K. The absent item count shows as 0.
        QTest::newRow("below a thousand rounds up")
            << QByteArray(R"({"sales_today":999.6,"orders_today":2,"average_order_value_today":499.8,"cancellation_rate_today":0})")
            << u"₹1000"_s << u"2 orders today"_s << u"₹500"_s << u"0"_s << u"0.0%"_s << u"Healthy"_s << ThemeColors::green;
        // Same order of steps one unit up: 99999.9 / 1000 rounds to 100.0 and keeps the K. The tie
        // 12.25 rounds up to 12.3.
        QTest::newRow("just below a lakh")
            << QByteArray(R"({"sales_today":99999.9,"orders_today":3,"average_order_value_today":33333.3,"cancellation_rate_today":12.25})")
            << u"₹100.0K"_s << u"3 orders today"_s << u"₹33.3K"_s << u"0"_s << u"12.3%"_s << u"High"_s << ThemeColors::red;
        // 12345678 / 100000 is 123.46, shown as 123.5L, as L is the largest unit. A negative
        // amount is below 1000 and so never gets a unit, however large it is. The missing rate
        // counts as 0 and healthy.
        QTest::newRow("no larger unit, negative")
            << QByteArray(R"({"sales_today":12345678,"orders_today":0,"average_order_value_today":-1500})")
            << u"₹123.5L"_s << u"0 orders today"_s << u"₹-1500"_s << u"0"_s << u"0.0%"_s << u"Healthy"_s << ThemeColors::green;
    }
    void kpiTexts()
    {
        QFETCH(QByteArray, summary);
        // Fetched by hand because it is compared as a QColor; the text columns are read by QTEST
        // itself.
        QFETCH(QRgb, rateColour);
        auto view = openDashboard(summary);
        QWidget *revenue = kpiCard(view.get(), u"Revenue"_s);
        QWidget *rate = kpiCard(view.get(), u"Cancel Rate"_s);
        QVERIFY(revenue && rate);
        QTEST(childText(revenue, u"kpiValue"_s), "revenue");
        QTEST(childText(revenue, u"kpiSubtitle"_s), "revenueTag");
        QTEST(childText(kpiCard(view.get(), u"Avg Order"_s), u"kpiValue"_s), "average");
        QTEST(childText(kpiCard(view.get(), u"Items Sold"_s), u"kpiValue"_s), "items");
        QTEST(childText(rate, u"kpiValue"_s), "rate");
        QTEST(childText(rate, u"kpiSubtitle"_s), "rateTag");
        QCOMPARE(rate->property("kpiColour").value<QColor>(), QColor::fromRgba(rateColour));
        // These three colours are the same for every row; only the cancel rate's colour follows
        // its value.
        QCOMPARE(revenue->property("kpiColour").value<QColor>(), QColor::fromRgba(ThemeColors::green));
        QCOMPARE(kpiCard(view.get(), u"Avg Order"_s)->property("kpiColour").value<QColor>(), QColor::fromRgba(ThemeColors::indigo));
        QCOMPARE(kpiCard(view.get(), u"Items Sold"_s)->property("kpiColour").value<QColor>(), QColor::fromRgba(ThemeColors::amber));
    }

    // The trend and hourly cards are expected even without data, while the other five each depend
    // on their own list having entries.
    void cardsShownByTheirLists_data()
    {
        QTest::addColumn<QByteArray>("summary");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("every list empty") << QByteArray("{}") << QStringList{u"Sales Trend"_s, u"Hourly Traffic"_s};
        QTest::newRow("every list") << FullSummary
                                    << QStringList{u"Sales Trend"_s, u"Hourly Traffic"_s, u"Payment Methods"_s, u"Order Types"_s, u"Top Sellers"_s,
                                                   u"Category Revenue"_s, u"Staff Performance"_s};
        // The cards left out leave no gap in the order: the remaining ones keep their relative
        // places. The entries are sparse on purpose, without a user id or a count for the staff
        // row.
        QTest::newRow("only order types and staff")
            << QByteArray(R"({"order_type_breakdown":[{"order_type":"Dine-in","count":1}],"waiter_performance":[{"name":"Asha","revenue":1}]})")
            << QStringList{u"Sales Trend"_s, u"Hourly Traffic"_s, u"Order Types"_s, u"Staff Performance"_s};
    }
    void cardsShownByTheirLists()
    {
        QFETCH(QByteArray, summary);
        auto view = openDashboard(summary);
        QTEST(shownCardTitles(view.get()), "titles");
        // The hourly card of an empty list keeps only its heading.
        if (summary == "{}")
            QVERIFY(!cardTitled(view.get(), u"Hourly Traffic"_s)->findChild<BarChartView *>());
    }

    // 849 and 850 pin the bound to the pixel; 420 and 1366 are the widths the pictures are taken
    // at.
    void wideFrom850_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("849 narrow") << 849 << false;
        QTest::newRow("850 wide") << 850 << true;
        QTest::newRow("420 narrow") << 420 << false;
        QTest::newRow("1366 wide") << 1366 << true;
    }
    void wideFrom850()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        auto view = openDashboard(FullSummary, WeekTrend, width);
        QCOMPARE(view->isWide(), wide);
        const QWidget *revenue = kpiCard(view.get(), u"Revenue"_s);
        const QWidget *avg = kpiCard(view.get(), u"Avg Order"_s);
        const QWidget *items = kpiCard(view.get(), u"Items Sold"_s);
        const QWidget *rate = kpiCard(view.get(), u"Cancel Rate"_s);
        // The cards may have different parents, so their positions are compared only after mapping
        // them into the page's coordinates.
        const auto top = [&](const QWidget *w) { return w->mapTo(view.get(), QPoint(0, 0)).y(); };
        const auto left = [&](const QWidget *w) { return w->mapTo(view.get(), QPoint(0, 0)).x(); };
        // Revenue and Avg Order share a row at either width, so this wait suits both layouts. The
        // plain comparisons below rely on it having passed.
        QTRY_COMPARE(top(revenue), top(avg)); // entrance slide over
        // Wide puts all four KPI cards in one row. Narrow makes two rows of two, with Items Sold
        // straight under Revenue and Cancel Rate beside it.
        QCOMPARE(top(items) == top(revenue), wide);
        QCOMPARE(top(rate), top(items));
        QCOMPARE(left(items) == left(revenue), !wide);
        const QWidget *trend = cardTitled(view.get(), u"Sales Trend"_s);
        const QWidget *hourly = cardTitled(view.get(), u"Hourly Traffic"_s);
        QCOMPARE(top(trend) == top(hourly), wide);
        // Widths of 720 and 480 would give 1440 on both sides. One pixel moved from one card to
        // the other changes the difference by 5, so the tolerance of 10 allows two pixels of
        // rounding.
        if (wide) // three fifths and two fifths
            QVERIFY(qAbs(trend->width() * 2 - hourly->width() * 3) <= 10);
        else
            QCOMPARE(trend->width(), hourly->width());
        // Nothing runs out of the page sideways.
        for (const QWidget *card : view->findChildren<QWidget *>(u"dashboardCard"_s))
            QVERIFY2(card->mapTo(view.get(), QPoint(card->width(), 0)).x() <= width, qPrintable(card->property("cardTitle").toString()));

        // Crossing 850 lays the page out again.
        view->resize(wide ? 849 : 850, 900);
        // Wide rows shrink to 849 and narrow ones grow to 850, so the change is checked in both
        // directions.
        QTRY_COMPARE(view->isWide(), !wide);
    }

    void trendCardLoadsAndFailsOnItsOwn()
    {
        server().clearFaults();
        // Only the trend is held back, by 700 ms, so the summary arrives first and the page shows
        // its figures while the trend is still loading.
        FaultRule slow = dashboardReply(u"/analytics/sales-trend"_s, dashboardEnvelope(WeekTrend), 200, 1);
        slow.delay = std::chrono::milliseconds(700);
        server().addFault(slow);
        server().addFault(dashboardReply(u"/analytics/summary"_s, dashboardEnvelope(FullSummary)));
        // A new terminal has its own container, so no trend read by an earlier test can fill the
        // card at once.
        Terminal fresh(*m_backend, demo::ManagerEmail);
        auto view = std::make_unique<AnalyticsDashboardView>(fresh.c());
        view->resize(1366, 900);
        view->show();
        QTRY_VERIFY(showsFigures(view.get()));
        QWidget *trend = cardTitled(view.get(), u"Sales Trend"_s);
        // Checked without waiting: the loading sign has to be there at the moment the figures
        // appear, before the delayed reply comes in.
        QVERIFY(trend->findChild<QWidget *>(u"trendLoading"_s));
        QTRY_VERIFY_WITH_TIMEOUT(cardTitled(view.get(), u"Sales Trend"_s)->findChild<LineChartView *>(), 10000);
        QCOMPARE(cardTitled(view.get(), u"Sales Trend"_s)->findChild<LineChartView *>()->model().points.size(), 7);

        // A failed trend with nothing stored for this terminal: only the heading.
        Terminal other(*m_backend, demo::AdminEmail);
        server().clearFaults();
        server().addFault(dashboardReply(u"/analytics/sales-trend"_s, R"({"success":false})"));
        auto failed = std::make_unique<AnalyticsDashboardView>(other.c());
        failed->resize(1366, 900);
        failed->show();
        QTRY_VERIFY(showsFigures(failed.get()));
        // The end of loading is awaited first. Without that, the missing chart below would also be
        // true of a card that is still loading.
        QTRY_VERIFY(!cardTitled(failed.get(), u"Sales Trend"_s)->findChild<QWidget *>(u"trendLoading"_s));
        QVERIFY(!cardTitled(failed.get(), u"Sales Trend"_s)->findChild<LineChartView *>());
        QVERIFY(cardTitled(failed.get(), u"Hourly Traffic"_s));
    }

    void errorViewAndRetry()
    {
        Terminal fresh(*m_backend, demo::ManagerEmail);
        server().stop(); // nothing stored for this terminal either
        auto view = std::make_unique<AnalyticsDashboardView>(fresh.c());
        view->resize(420, 860);
        view->show();
        // findChild also finds hidden widgets, so the error view can be fetched before it shows.
        // The same pointer is used again at the end of the test, after the figures have come and
        // gone.
        QWidget *error = view->findChild<QWidget *>(u"dashboardError"_s);
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), 10000);
        QCOMPARE(childText(error, u"errorText"_s), u"Could not load analytics"_s);
        QVERIFY(TestSupport::unreadableTexts(view.get()).isEmpty());

        QVERIFY(server().start());
        // Cleared after the restart, so that the requests listed below are the ones that follow
        // the click.
        server().clearRequests();
        auto *retry = error->findChild<QPushButton *>(u"retryButton"_s);
        QCOMPARE(retry->text(), u"Retry"_s);
        retry->click();
        QTRY_VERIFY_WITH_TIMEOUT(showsFigures(view.get()), 10000);
        QStringList paths;
        for (const RecordedRequest &request : server().requests())
            paths << request.path;
        // Retry has to read the trend as well, although the summary alone decides between figures
        // and error view.
        QVERIFY(paths.contains(u"/api/analytics/summary"_s));
        QVERIFY(paths.contains(u"/api/analytics/sales-trend"_s));

        // A refresh that fails (refused, so no stored copy answers) shows the
        // error view; the figures stay while it runs.
        FaultRule refused = dashboardReply(u"/analytics/summary"_s, R"({"success":false,"message":"Not yours"})", 403);
        // The delay leaves time for the unwaited check after the click, which must run while the
        // refresh is still under way.
        refused.delay = std::chrono::milliseconds(200);
        server().addFault(refused);
        view->findChild<QPushButton *>(u"refreshButton"_s)->click();
        QVERIFY(showsFigures(view.get()));
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), 10000);
    }

    void refreshReadsBothAgain()
    {
        auto view = openDashboard(FullSummary);
        server().clearFaults();
        // The page opened with 12500, so ₹2.0K can only come from the new reply.
        server().addFault(dashboardReply(u"/analytics/summary"_s, dashboardEnvelope(R"({"sales_today":2000,"orders_today":1})")));
        // An empty trend draws no chart. The chart of WeekTrend going away is therefore the sign
        // that the trend was read again too.
        server().addFault(dashboardReply(u"/analytics/sales-trend"_s, dashboardEnvelope("[]")));
        view->findChild<QPushButton *>(u"refreshButton"_s)->click();
        QTRY_COMPARE(childText(kpiCard(view.get(), u"Revenue"_s), u"kpiValue"_s), u"₹2.0K"_s);
        QTRY_VERIFY(!cardTitled(view.get(), u"Sales Trend"_s)->findChild<LineChartView *>());

        // F5 does the same.
        server().clearFaults();
        server().addFault(dashboardReply(u"/analytics/summary"_s, dashboardEnvelope(R"({"sales_today":3000})")));
        // The key press goes to a focused child in an active window, as it would from the
        // keyboard, so F5 has to work from there and not only on the page itself.
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        auto *refresh = view->findChild<QPushButton *>(u"refreshButton"_s);
        refresh->setFocus();
        QTest::keyClick(refresh, Qt::Key_F5);
        QTRY_COMPARE(childText(kpiCard(view.get(), u"Revenue"_s), u"kpiValue"_s), u"₹3.0K"_s);
    }

    void resultAfterThePageClosedChangesNothing()
    {
        auto view = openDashboard(FullSummary);
        // The 300 ms leave time to destroy the page before the reply arrives.
        FaultRule slow = dashboardReply(u"/analytics/summary"_s, dashboardEnvelope(R"({"sales_today":1})"), 200, 1);
        slow.delay = std::chrono::milliseconds(300);
        server().clearFaults();
        server().addFault(slow);
        // Invalidated while the page still exists, then the page is destroyed. The container lives
        // on and takes the late result, which must not reach the deleted view.
        c().invalidate(analyticsSummaryProvider);
        view.reset();
        QTRY_VERIFY(!c().read(analyticsSummaryProvider).loading);
        // 1 and not the 12500 of FullSummary shows that the late reply really came in, so the wait
        // above did not end on the old result.
        QCOMPARE(c().read(analyticsSummaryProvider).data->salesToday, 1.0);
    }

    void screenshots()
    {
        if (qEnvironmentVariableIsEmpty("BRIVANTA_SCREENSHOT_DIR"))
            QSKIP("BRIVANTA_SCREENSHOT_DIR is not set");
        server().clearFaults();
        readAgain();
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            // The theme is set and applied before the page is built, so the page is created with
            // the right colours.
            AppTheme::setThemeMode(mode);
            AppTheme::apply(*qApp);
            for (const QSize size : {QSize(1366, 768), QSize(420, 860)}) {
                AnalyticsDashboardView view(c());
                view.resize(size);
                view.show();
                QTRY_VERIFY_WITH_TIMEOUT(showsFigures(&view), 10000);
                // The trend loads separately from the figures, so the picture has to wait for its
                // chart as well.
                QTRY_VERIFY(view.findChild<LineChartView *>());
                QTRY_VERIFY(!fadingIn(&view)); // the entrance is over
                QVERIFY2(TestSupport::unreadableTexts(&view).isEmpty(), qPrintable(TestSupport::unreadableTexts(&view).join(u'\n')));
                // Gives names such as dashboard_dark_1366x768, one for each pairing of theme and
                // size.
                TestSupport::saveScreenshot(&view, u"dashboard_%1_%2x%3"_s.arg(mode == ThemeMode::Dark ? u"dark"_s : u"light"_s)
                                                       .arg(size.width())
                                                       .arg(size.height()));
            }
        }
        // The theme belongs to the whole application, so it is put back after the last picture.
        AppTheme::setThemeMode(ThemeMode::Light);
        AppTheme::apply(*qApp);
    }
};

BRIVANTA_TEST_MAIN(TestAnalyticsDashboard)
#include "tst_analytics_dashboard.moc"
