// Cost of opening the dashboard on a large day: building and painting the page
// from the stored copies of today's figures and the sales trend.
//
//   bench_dashboard [runs] [--dir PATH]     (default 50 runs)
//
// The signed-in manager's offline store holds a summary with 24 hourly
// entries, 40 categories, 60 staff, 5 payment methods, 4 order types and 5 top
// items, and a trend of 365 days. Each run:
//
//   ours   the stored copies read and decoded (the providers given their
//          values), a fresh AnalyticsDashboardView built in a 1366 x 768
//          window and laid out, then (once its entrance fades are over,
//          untimed) painted;
//   bare   the same four series (the trend as spline, area and dots, the
//          hourly bars, the two rings) given to QtCharts directly, without
//          models, cards or page, in four chart views of the same sizes, laid
//          out and painted.
//
// Sides alternate after a warm-up run. Aim: at most 1.5x. Only an optimised
// build gives meaningful figures.

#include <cstdio>
#include <vector>

#include <QAreaSeries>
#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QLocale>
#include <QPieSeries>
#include <QScatterSeries>
#include <QSplineSeries>
#include <QStackedBarSeries>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include "app/feature_registration.h"
#include "core/platform/preferences_store.h"
#include "core/services/session_scope.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/json.h"
#include "features/analytics/providers/analytics_providers.h"
#include "features/analytics/providers/analytics_service.h"
#include "features/analytics/views/analytics_dashboard_view.h"
#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"
#include "support/bench_support.h"
#include "support/bench_terminal.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;

namespace {

// Builds made-up payloads, stores them in the offline cache and times two ways of turning them
// into painted pixels. The payload builders run once, ahead of the loop in main, and both sides
// then read the same cached copies in each run. Two provider overrides route the page's data
// through that cache, so the cache and the branch preference must be in place before the first
// run. Waiting for fades, settling events and checking the card count stay outside the timers.
// Each side's nanosecond figures are gathered per run and compared at the end.
const QSize DashboardWindow(1366, 768);

// The values come from fixed formulas and not from random numbers, so each start of the bench
// measures the same page. The average agrees with the two figures above it: 1'845'230.5 / 2310 is
// about 798.8.
JsonValue bigSummary()
{
    JsonMap summary;
    summary.insert(u"sales_today"_s, 1'845'230.5);
    summary.insert(u"orders_today"_s, 2310);
    summary.insert(u"average_order_value_today"_s, 798.8);
    summary.insert(u"total_items_sold_today"_s, 6120);
    summary.insert(u"cancellation_rate_today"_s, 3.4);
    JsonList hours, categories, staff, methods, types, top;
    // The modulo gives an uneven but repeatable curve between 20 and 109: hours 0 to 3 get 20, 57,
    // 94 and 41 orders.
    for (int h = 0; h < 24; ++h)
        hours.append(JsonMap{{u"hour"_s, h}, {u"count"_s, 20 + (h * 37) % 90}, {u"total"_s, 15000.0 + h * 700}});
    // The step keeps every value positive: the last category (i = 39) still has 90000 - 74100 =
    // 15900. A longer list needs a smaller step.
    for (int i = 0; i < 40; ++i)
        categories.append(JsonMap{{u"name"_s, u"Category %1"_s.arg(i + 1)}, {u"value"_s, 90000.0 - i * 1900}});
    for (int i = 0; i < 60; ++i)
        staff.append(JsonMap{{u"user_id"_s, i + 1}, {u"name"_s, u"Waiter %1"_s.arg(i + 1)}, {u"count"_s, 10 + i}, {u"revenue"_s, 60000.0 - i * 800}});
    // The length of the name serves as a cheap way to make the ring's slices differ: UPI gets 100
    // + 3 * 90 = 370, Wallet 640. The cast is there because size() is wider than int.
    for (const QString &method : {u"Cash"_s, u"Card"_s, u"UPI"_s, u"Wallet"_s, u"Other"_s})
        methods.append(JsonMap{{u"payment_method"_s, method}, {u"count"_s, 100 + int(method.size()) * 90}});
    for (const QString &type : {u"Dine-in"_s, u"Takeaway"_s, u"Delivery"_s, u"Online"_s})
        types.append(JsonMap{{u"order_type"_s, type}, {u"count"_s, 200 + int(type.size()) * 40}});
    for (int i = 0; i < 5; ++i)
        top.append(JsonMap{{u"menu_item_id"_s, i + 1}, {u"total_sold"_s, 300 - i * 20},
                           {u"menu_item"_s, JsonMap{{u"name"_s, u"Dish %1"_s.arg(i + 1)}, {u"category"_s, JsonMap{{u"name"_s, u"Mains"_s}}}}}});
    summary.insert(u"hourly_traffic"_s, hours);
    summary.insert(u"sales_by_category"_s, categories);
    summary.insert(u"waiter_performance"_s, staff);
    summary.insert(u"payment_methods"_s, methods);
    summary.insert(u"order_type_breakdown"_s, types);
    summary.insert(u"top_items"_s, top);
    return summary;
}

// A non-leap year from 1 January, so the 365 entries end on 31 December. They are appended oldest
// first, and the bare side uses the position in this list as its x value.
JsonValue bigTrend()
{
    JsonList days;
    const QDate first(2025, 1, 1);
    for (int i = 0; i < 365; ++i) {
        const QDate day = first.addDays(i);
        // Totals jump between 50000 and 89999 instead of rising smoothly: day 0 has 50000, day 1
        // has 57919, day 6 has 57514 (47514 % 40000 = 7514). The product stays below three
        // million, well within int.
        const double total = 50000.0 + (i * 7919) % 40000;
        // The C locale keeps the weekday labels the same on every machine; the first day is a
        // Wednesday, "Wed".
        days.append(JsonMap{{u"date"_s, day.toString(u"yyyy-MM-dd"_s)}, {u"label"_s, QLocale::c().dayName(day.dayOfWeek(), QLocale::ShortFormat)},
                            {u"total"_s, total}, {u"order_count"_s, 100}, {u"avg_order_value"_s, total / 100}});
    }
    return days;
}

//! Posted work run and deletions done, outside the timed sections.
void settleDashboard()
{
    settle();
    // Deferred deletions have to be asked for by type here: main never enters exec(), and ordinary
    // event processing at this level leaves them queued. Without this call, objects given to
    // deleteLater() would pile up from run to run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

//! Waits (untimed) until no widget under root still fades in.
void waitForEntrance(QWidget *root)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        bool fading = false;
        // An attached graphics effect is taken as the sign of a fade. The search covers all
        // descendants but not root itself, and a widget that kept an effect for good would hold
        // the loop until the time limit.
        for (const QWidget *w : root->findChildren<QWidget *>()) {
            if (w->graphicsEffect()) {
                fading = true;
                break;
            }
        }
        if (!fading)
            return;
        if (waited.elapsed() > 10000)
            die(u"the dashboard's entrance did not end"_s);
        // Events must be processed here, since the animations advance only through the event loop;
        // merely sleeping would never let a fade finish.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

// The view takes ownership of the chart and the parent owns the view, so callers delete neither.
QChartView *bareChartView(QChart *chart, int height, QWidget *parent)
{
    chart->legend()->hide();
    auto *view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(height);
    return view;
}

//! The bare side: the same series straight into QtCharts.
void bareCharts(const JsonMap &summary, const JsonList &trend)
{
    // Being on the stack, the window takes its layouts, chart views and charts with it when the
    // function returns.
    QWidget window;
    window.resize(DashboardWindow);
    auto *column = new QVBoxLayout(&window);
    auto *row = new QHBoxLayout;
    column->addLayout(row);
    auto *rings = new QHBoxLayout;
    column->addLayout(rings);

    auto *trendChart = new QChart;
    // This series is parented to the chart by hand: it is only the area's upper edge, is never
    // added with addSeries(), and QAreaSeries does not take ownership of it.
    auto *upper = new QLineSeries(trendChart);
    auto *line = new QSplineSeries;
    auto *dots = new QScatterSeries;
    for (int i = 0; i < trend.size(); ++i) {
        const QPointF point(i, trend.at(i).toMap().value(u"total"_s).toDouble());
        upper->append(point);
        line->append(point);
        dots->append(point);
    }
    auto *area = new QAreaSeries(upper);
    trendChart->addSeries(area);
    trendChart->addSeries(line);
    trendChart->addSeries(dots);
    // Default axes are derived from the series already in the chart, so this has to follow the
    // addSeries() calls.
    trendChart->createDefaultAxes();
    // The stretch factors 3 and 2 share the row's width between the trend and the hourly bars.
    row->addWidget(bareChartView(trendChart, 220, &window), 3);

    auto *hourChart = new QChart;
    auto *bars = new QStackedBarSeries;
    auto *set = new QBarSet(u"orders"_s);
    for (const JsonValue &hour : summary.value(u"hourly_traffic"_s).toArray())
        set->append(hour.toMap().value(u"count"_s).toDouble());
    bars->append(set);
    hourChart->addSeries(bars);
    hourChart->createDefaultAxes();
    row->addWidget(bareChartView(hourChart, 220, &window), 2);

    // A slice's angle is its count's share of the sum: the payment counts add up to 2480, so
    // Wallet's 640 takes about 26% of the ring. Pies need no axes, hence no createDefaultAxes()
    // here.
    for (const QString &key : {u"payment_methods"_s, u"order_type_breakdown"_s}) {
        auto *ringChart = new QChart;
        auto *pie = new QPieSeries;
        pie->setHoleSize(0.4);
        for (const JsonValue &entry : summary.value(key).toArray())
            pie->append(QString(), entry.toMap().value(u"count"_s).toDouble())->setLabelVisible(true);
        ringChart->addSeries(pie);
        rings->addWidget(bareChartView(ringChart, 200, &window));
    }
    window.show();
    // Pending layout requests are delivered now, so that the charts have their final sizes before
    // painting. repaint() then paints before it returns, where update() would only queue the work
    // and let it slip out of the timed section.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.repaint();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    setProgramName("bench_dashboard");
    dropDebugLines();
    const int runs = countArgument(argc, argv, 50);
    WorkFolder work("dashboard", dirArgument(argc, argv));
    QDir(work.path()).mkpath(u"store"_s);
    Terminal terminal(work.filePath(u"store"_s), {}, server::demo::ManagerEmail);
    ProviderContainer &c = terminal.container();
    // The features joined as in the application, so the session has its scope.
    registerFeatures(c);
    c.invalidate(sessionScopeProvider);
    // The page's providers answer the stored copies, as they do without a network.
    c.overrideWith(analyticsSummaryProvider, FutureProvider<AnalyticsSummary>{"analyticsSummaryProvider", [](Ref ref) -> QCoro::Task<AnalyticsSummary> {
                                                  // The cache is read inside the provider's body, so
                                                  // each invalidation in the loop makes the next read
                                                  // fetch and decode the copy again.
                                                  auto stored = ref.read(offlineResourceCacheServiceProvider)
                                                                    ->getCachedResource<AnalyticsSummary>(AnalyticsSummary::fromPayload, AnalyticsKeys::summary);
                                                  if (!stored)
                                                      throw std::runtime_error("no stored summary");
                                                  co_return std::move(*stored);
                                              }});
    c.overrideWith(salesTrendProvider, FutureProvider<QList<SalesTrendPoint>>{"salesTrendProvider", [](Ref ref) -> QCoro::Task<QList<SalesTrendPoint>> {
                                           auto stored = ref.read(offlineResourceCacheServiceProvider)
                                                             ->getCachedResource<QList<SalesTrendPoint>>(SalesTrendPoint::listFromJson, AnalyticsKeys::salesTrend);
                                           if (!stored)
                                               throw std::runtime_error("no stored trend");
                                           co_return std::move(*stored);
                                       }});
    // The copies belong to the manager's own branch, as after the first read.
    qint64 branch = 0;
    terminal.onServer([&](server::BackendServer &server) {
        branch = server.database().scalar(u"SELECT id FROM branches WHERE slug = 'main'"_s).toLongLong();
    });
    // The branch has to be set before the cache is asked for its scope below, which ends the bench
    // if there is none.
    terminal.preferences().setInt(PrefKeys::branchId, branch);
    auto cache = c.read(offlineResourceCacheServiceProvider);
    if (!cache->scope(true))
        die(u"the manager has no branch to keep copies for"_s);
    const JsonValue summaryPayload = bigSummary();
    const JsonValue trendPayload = bigTrend();
    cache->cacheResource(summaryPayload, AnalyticsKeys::summary);
    cache->cacheResource(trendPayload, AnalyticsKeys::salesTrend);

    std::vector<qint64> ours, bare;
    for (int run = -1; run < runs; ++run) { // one warm-up run
        // In C++ -1 % 2 is -1, so the test against 0 also holds for the warm-up: runs -1 and 1
        // start with the bare side, runs 0 and 2 with ours. Neither side always profits from going
        // second.
        const bool bareFirst = run % 2 != 0;
        qint64 a = 0;
        qint64 b = 0;
        auto runBare = [&] {
            b = timed([&] {
                // The identity decoder hands back the raw JSON, so both sides pay for reading the
                // store, but only ours pays for decoding into models.
                const std::optional<JsonValue> summary = cache->getCachedResource<JsonValue>([](const JsonValue &v) { return v; }, AnalyticsKeys::summary);
                const std::optional<JsonValue> trend = cache->getCachedResource<JsonValue>([](const JsonValue &v) { return v; }, AnalyticsKeys::salesTrend);
                if (!summary || !trend)
                    die(u"the stored copies are gone"_s);
                bareCharts(summary->toMap(), trend->toArray());
            });
            settleDashboard();
        };
        if (bareFirst)
            runBare();
        {
            std::unique_ptr<AnalyticsDashboardView> view;
            const qint64 built = timed([&] {
                // Without these two calls the providers would keep the previous run's values, and
                // later runs would skip the read and the decoding.
                c.invalidate(analyticsSummaryProvider);
                c.invalidate(salesTrendProvider);
                // Both futures are completed before the view is built, so it starts with its data
                // at hand and not in a loading state.
                finish(c.future(analyticsSummaryProvider));
                finish(c.future(salesTrendProvider));
                view = std::make_unique<AnalyticsDashboardView>(c);
                view->resize(DashboardWindow);
                view->show();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            });
            waitForEntrance(view.get());
            const qint64 painted = timed([&] { view->repaint(); });
            a = built + painted;
            // Guards what was measured: a narrow layout or a missing card would give a figure for
            // a different page. It runs after both timers have stopped.
            if (!view->isWide() || view->findChildren<QWidget *>(u"dashboardCard"_s).size() != 7)
                die(u"the dashboard does not show its seven cards wide"_s);
        }
        // The view was destroyed at the end of the block above; what it left queued is cleared
        // here so that it does not land in the next timed section.
        settleDashboard();
        if (!bareFirst)
            runBare();
        if (run >= 0) {
            ours.push_back(a);
            bare.push_back(b);
        }
    }

    std::printf("bench_dashboard: %d runs after a warm-up, %d x %d; summary of 24 hours, 40 categories, 60 staff; trend of 365 days\n", runs,
                DashboardWindow.width(), DashboardWindow.height());
    printComparisonHeader("ms");
    // The divisor 1e6 turns nanoseconds into the milliseconds named in the header.
    const bool within = printComparison("dashboard build + paint", statsOf(ours, 1e6), statsOf(bare, 1e6), 1.5);
    std::printf("%s\n", within ? "all within their aims" : "SOME ABOVE THEIR AIMS");
    // A missed aim shows only in the printed text; the exit code is 0 either way.
    return 0;
}
