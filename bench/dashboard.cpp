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
//   bare   the same figures given to QtCharts directly, without models, cards
//          or page: the trend as spline, area and dots, the hourly bars, the
//          two rings with their legends, the top items, the six leading
//          categories and every staff member as horizontal bars, and the four
//          KPI figures as plain labels; in a scrolled window of the same size
//          with charts of the page's heights, laid out and painted.
//
// Sides alternate after a warm-up run. Aim: at most 1.5x. Only an optimised
// build gives meaningful figures.

#include <cstdio>
#include <vector>

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPieSeries>
#include <QScatterSeries>
#include <QScrollArea>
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

const QSize DashboardWindow(1366, 768);

JsonValue bigSummary()
{
    JsonMap summary;
    summary.insert(u"sales_today"_s, 1'845'230.5);
    summary.insert(u"orders_today"_s, 2310);
    summary.insert(u"average_order_value_today"_s, 798.8);
    summary.insert(u"total_items_sold_today"_s, 6120);
    summary.insert(u"cancellation_rate_today"_s, 3.4);
    JsonList hours, categories, staff, methods, types, top;
    for (int h = 0; h < 24; ++h)
        hours.append(JsonMap{{u"hour"_s, h}, {u"count"_s, 20 + (h * 37) % 90}, {u"total"_s, 15000.0 + h * 700}});
    for (int i = 0; i < 40; ++i)
        categories.append(JsonMap{{u"name"_s, u"Category %1"_s.arg(i + 1)}, {u"value"_s, 90000.0 - i * 1900}});
    for (int i = 0; i < 60; ++i)
        staff.append(JsonMap{{u"user_id"_s, i + 1}, {u"name"_s, u"Waiter %1"_s.arg(i + 1)}, {u"count"_s, 10 + i}, {u"revenue"_s, 60000.0 - i * 800}});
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

JsonValue bigTrend()
{
    JsonList days;
    const QDate first(2025, 1, 1);
    for (int i = 0; i < 365; ++i) {
        const QDate day = first.addDays(i);
        const double total = 50000.0 + (i * 7919) % 40000;
        days.append(JsonMap{{u"date"_s, day.toString(u"yyyy-MM-dd"_s)}, {u"label"_s, QLocale::c().dayName(day.dayOfWeek(), QLocale::ShortFormat)},
                            {u"total"_s, total}, {u"order_count"_s, 100}, {u"avg_order_value"_s, total / 100}});
    }
    return days;
}

//! Posted work run and deletions done, outside the timed sections.
void settleDashboard()
{
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

//! Waits (untimed) until no widget under root still fades in.
void waitForEntrance(QWidget *root)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        bool fading = false;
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
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

QChartView *bareChartView(QChart *chart, int height, QWidget *parent)
{
    chart->legend()->hide();
    auto *view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(height);
    return view;
}

//! A ring of `key`'s counts with QtCharts' own legend at its right.
QChartView *bareRing(const JsonMap &summary, const QString &key, const QString &nameKey, QWidget *parent)
{
    auto *chart = new QChart;
    auto *pie = new QPieSeries;
    pie->setHoleSize(0.4);
    for (const JsonValue &entry : summary.value(key).toArray()) {
        const JsonMap row = entry.toMap();
        pie->append(row.value(nameKey).toString(), row.value(u"count"_s).toDouble())->setLabelVisible(true);
    }
    chart->addSeries(pie);
    QChartView *view = bareChartView(chart, 200, parent);
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->show();
    return view;
}

//! Horizontal bars of `valueKey` named by `nameKey`, the first `limit` rows
//! (all when negative), one bar per row in `rowHeight` pixels.
QChartView *bareRankedBars(const JsonList &rows, const QString &nameKey, const QString &valueKey, qsizetype limit, int rowHeight, QWidget *parent)
{
    auto *chart = new QChart;
    auto *series = new QHorizontalBarSeries;
    auto *set = new QBarSet(valueKey);
    QStringList names;
    const qsizetype shown = limit < 0 ? rows.size() : std::min(limit, rows.size());
    for (qsizetype i = 0; i < shown; ++i) {
        const JsonMap row = rows.at(i).toMap();
        set->append(row.value(valueKey).toDouble());
        names << row.value(nameKey).toString();
    }
    series->append(set);
    chart->addSeries(series);
    auto *nameAxis = new QBarCategoryAxis;
    nameAxis->append(names);
    chart->addAxis(nameAxis, Qt::AlignLeft);
    series->attachAxis(nameAxis);
    auto *values = new QValueAxis;
    chart->addAxis(values, Qt::AlignBottom);
    series->attachAxis(values);
    return bareChartView(chart, int(shown) * rowHeight, parent);
}

//! The bare side: every figure of the page straight into QtCharts (the KPI
//! figures as plain labels), in a scrolled column of the page's heights, so
//! both sides lay out the same length and paint one window of it.
void bareCharts(const JsonMap &summary, const JsonList &trend)
{
    QScrollArea window;
    window.setWidgetResizable(true);
    window.resize(DashboardWindow);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);

    auto *kpis = new QHBoxLayout;
    column->addLayout(kpis);
    for (const QString &key : {u"sales_today"_s, u"average_order_value_today"_s, u"total_items_sold_today"_s, u"cancellation_rate_today"_s})
        kpis->addWidget(new QLabel(QString::number(summary.value(key).toDouble()), content));

    auto *row = new QHBoxLayout;
    column->addLayout(row);
    auto *trendChart = new QChart;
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
    trendChart->createDefaultAxes();
    row->addWidget(bareChartView(trendChart, 220, content), 3);

    auto *hourChart = new QChart;
    auto *bars = new QStackedBarSeries;
    auto *set = new QBarSet(u"orders"_s);
    for (const JsonValue &hour : summary.value(u"hourly_traffic"_s).toArray())
        set->append(hour.toMap().value(u"count"_s).toDouble());
    bars->append(set);
    hourChart->addSeries(bars);
    hourChart->createDefaultAxes();
    row->addWidget(bareChartView(hourChart, 220, content), 2);

    auto *rings = new QHBoxLayout;
    column->addLayout(rings);
    rings->addWidget(bareRing(summary, u"payment_methods"_s, u"payment_method"_s, content));
    rings->addWidget(bareRing(summary, u"order_type_breakdown"_s, u"order_type"_s, content));

    // The page's rows: five top items, the six categories of highest value
    // (the payload comes highest first), every staff member.
    auto *lists = new QHBoxLayout;
    column->addLayout(lists);
    JsonList topItems;
    for (const JsonValue &item : summary.value(u"top_items"_s).toArray()) {
        const JsonMap row = item.toMap();
        topItems.append(JsonMap{{u"name"_s, row.value(u"menu_item"_s).toMap().value(u"name"_s)}, {u"total_sold"_s, row.value(u"total_sold"_s)}});
    }
    lists->addWidget(bareRankedBars(topItems, u"name"_s, u"total_sold"_s, 5, 56, content), 1, Qt::AlignTop);
    lists->addWidget(bareRankedBars(summary.value(u"sales_by_category"_s).toArray(), u"name"_s, u"value"_s, 6, 54, content), 1, Qt::AlignTop);
    column->addWidget(bareRankedBars(summary.value(u"waiter_performance"_s).toArray(), u"name"_s, u"revenue"_s, -1, 64, content));

    window.setWidget(content);
    window.show();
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
    terminal.preferences().setInt(PrefKeys::branchId, branch);
    auto cache = c.read(offlineResourceCacheServiceProvider);
    if (!cache->scope(true))
        die(u"the manager has no branch to keep copies for"_s);
    const JsonValue summaryPayload = bigSummary();
    const JsonValue trendPayload = bigTrend();
    // The session's own reads (warm-up, sync) store the stand-in's figures of
    // the day under the same keys whenever they finish: each run stores the
    // large copies again, untimed, so both sides always read those.
    auto storeCopies = [&] {
        cache->cacheResource(summaryPayload, AnalyticsKeys::summary);
        cache->cacheResource(trendPayload, AnalyticsKeys::salesTrend);
    };

    std::vector<qint64> ours, bare;
    for (int run = -1; run < runs; ++run) { // one warm-up run
        const bool bareFirst = run % 2 != 0;
        qint64 a = 0;
        qint64 b = 0;
        auto runBare = [&] {
            storeCopies();
            b = timed([&] {
                const std::optional<JsonValue> summary = cache->getCachedResource<JsonValue>([](const JsonValue &v) { return v; }, AnalyticsKeys::summary);
                const std::optional<JsonValue> trend = cache->getCachedResource<JsonValue>([](const JsonValue &v) { return v; }, AnalyticsKeys::salesTrend);
                if (!summary || !trend || summary->toMap().value(u"waiter_performance"_s).toArray().size() != 60)
                    die(u"the stored copies are gone"_s);
                bareCharts(summary->toMap(), trend->toArray());
            });
            settleDashboard();
        };
        if (bareFirst)
            runBare();
        {
            std::unique_ptr<AnalyticsDashboardView> view;
            storeCopies();
            const qint64 built = timed([&] {
                c.invalidate(analyticsSummaryProvider);
                c.invalidate(salesTrendProvider);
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
            if (!view->isWide() || view->findChildren<QWidget *>(u"dashboardCard"_s).size() != 7)
                die(u"the dashboard does not show its seven cards wide (wide %1, %2 cards)"_s.arg(view->isWide()).arg(
                    view->findChildren<QWidget *>(u"dashboardCard"_s).size()));
        }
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
    const bool within = printComparison("dashboard build + paint", statsOf(ours, 1e6), statsOf(bare, 1e6), 1.5);
    std::printf("%s\n", within ? "all within their aims" : "SOME ABOVE THEIR AIMS");
    return 0;
}
