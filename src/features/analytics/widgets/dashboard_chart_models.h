#pragma once

// The dashboard's charts and ranked lists as data: which entries show, in
// which order, with which colours and texts. Nothing here draws.

#include <optional>

#include <QColor>
#include <QList>
#include <QString>

#include "features/analytics/models/analytics_summary.h"
#include "features/analytics/widgets/chart_models.h"

namespace brivanta::DashboardCharts {

//! One KPI card: the figure as shown, its caption, its accent and the text of
//! the tag in its corner.
struct KpiData
{
    QString label;
    QString value;
    QChar icon;
    QColor colour;
    QString subtitle;

    bool operator==(const KpiData &) const = default;
};

//! A cancellation rate up to this percentage is "Healthy", above it "High".
inline constexpr double HealthyCancelRate = 5.0;

//! The four KPI cards in order: revenue, average order, items sold, cancel rate.
QList<KpiData> kpiCards(const AnalyticsSummary &summary);

//! The sales trend: one point per day in list order, the day's caption under
//! it, "₹" and the day's total (no decimals) as its tooltip, indigo.
ChartModels::LineChartModel salesTrend(const QList<SalesTrendPoint> &points);

//! Orders per hour: the entries sorted by hour, the first busiest hour
//! highlighted (when any hour had an order), a top of 1.2 times the busiest
//! count (10 when none), grid lines every third of it (every 1 when none),
//! bars 14 px wide up to 12 entries and 8 px beyond, labels at the hours
//! that are multiples of 3 and two-line tooltips ("1:00 PM", "7 orders").
ChartModels::BarChartModel hourlyTraffic(const QList<HourlyTraffic> &hours);

//! "12a", "3a" ... "12p", "3p" ... for hours that are multiples of 3; "" else.
QString hourAxisLabel(qint64 hour);
//! "1:00 PM\n7 orders".
QString hourTooltip(qint64 hour, qint64 count);

//! Payment methods: a ring of five colours, hole 36, thickness 40.
ChartModels::RingChartModel paymentMethods(const QList<PaymentMethodStat> &methods);
//! Order types: a ring of four colours, hole 32, thickness 44; legend lines
//! "Dine-in (3)".
ChartModels::RingChartModel orderTypes(const QList<OrderBreakdown> &types);

//! A row of the top sellers.
struct TopItemRow
{
    int rank = 1;
    //! Gold, silver and bronze for the first three; none (the muted text
    //! colour of the theme) for the others.
    std::optional<QColor> rankColour;
    QString name; //!< the item's name, else "Item #" and its id
    std::optional<QString> category;
    QString sold; //!< "×4"

    bool operator==(const TopItemRow &) const = default;
};
//! The first five entries in list order.
QList<TopItemRow> topItems(const QList<TopItem> &items);

//! A row of the category revenue.
struct CategoryRow
{
    QString name;
    QString amount;  //!< "₹1235"
    double fraction; //!< of the highest value, 0 to 1
    QColor colour;

    bool operator==(const CategoryRow &) const = default;
};
//! The six categories of highest value, highest first.
QList<CategoryRow> categorySales(const QList<CategorySale> &categories);

//! A row of the staff performance.
struct StaffRow
{
    QString letter; //!< first character of the name in upper case, "?" without one
    QString name;
    double fraction; //!< of the highest revenue, 0 to 1
    QString amount;  //!< "₹2500"
    QString orders;  //!< "12 orders"

    bool operator==(const StaffRow &) const = default;
};
//! Every entry, highest revenue first.
QList<StaffRow> staffPerformance(const QList<WaiterPerformance> &staff);

} // namespace brivanta::DashboardCharts
