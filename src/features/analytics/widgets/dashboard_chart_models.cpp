/*
 * Turns the figures of the analytics summary into display data for the dashboard: KPI cards, chart
 * models and ranked rows. Each function depends only on its arguments and returns a new value,
 * sorting a copy where order matters. Line and ring models are finished by the shared ChartModels
 * helpers, while the hourly bars are assembled here, axis included. Amounts go through
 * AnalyticsFormat, and bar fractions are taken against the highest entry of the same list.
 */
#include "features/analytics/widgets/dashboard_chart_models.h"

#include <algorithm>

#include "core/theme/app_theme.h"
#include "features/analytics/models/analytics_format.h"

using namespace Qt::StringLiterals;

namespace brivanta::DashboardCharts {

namespace {

constexpr int TopItemsShown = 5;
// Also the palette size for those rows, so their colour index never wraps round.
constexpr int CategoriesShown = 6;
// Colours repeat beyond this many sections: the sixth method has index 5 mod 5 = 0, the first
// colour again.
constexpr int PaymentPalette = 5;
constexpr int OrderTypePalette = 4;
//! Up to this many hours the bars are wide; beyond it they are narrow.
constexpr int WideBarsUpTo = 12;
constexpr int WideBar = 14;
constexpr int NarrowBar = 8;

QColor dashboardIndigo(double opacity = 1.0)
{
    QColor colour = QColor::fromRgba(ThemeColors::indigo);
    colour.setAlphaF(float(opacity));
    return colour;
}

namespace DashboardKpiGlyph {
// Private-use code points: they show as icons only in a font that defines them.
constexpr QChar revenue{0xE227};
constexpr QChar average{0xE8CC};
constexpr QChar items{0xE561};
constexpr QChar cancelled{0xE5C9};
} // namespace DashboardKpiGlyph

} // namespace

QList<KpiData> kpiCards(const AnalyticsSummary &s)
{
    // The rate as received decides, not as shown: 5.04 shows 5.0% yet is "High".
    const bool healthy = s.cancellationRateToday <= HealthyCancelRate;
    // Values fill KpiData by position, so they must follow its field order. One flag picks both
    // colour and tag of the last card, and a rate of exactly 5.0 still counts as healthy.
    return {
        {u"Revenue"_s, AnalyticsFormat::compactRupees(s.salesToday), DashboardKpiGlyph::revenue, QColor::fromRgba(ThemeColors::green),
         u"%1 orders today"_s.arg(s.ordersToday)},
        {u"Avg Order"_s, AnalyticsFormat::compactRupees(s.averageOrderValueToday), DashboardKpiGlyph::average, dashboardIndigo(), u"Per order value"_s},
        {u"Items Sold"_s, QString::number(s.totalItemsSoldToday), DashboardKpiGlyph::items, QColor::fromRgba(ThemeColors::amber), u"Total today"_s},
        {u"Cancel Rate"_s, AnalyticsFormat::percent(s.cancellationRateToday), DashboardKpiGlyph::cancelled,
         QColor::fromRgba(healthy ? ThemeColors::green : ThemeColors::red), healthy ? u"Healthy"_s : u"High"_s},
    };
}

ChartModels::LineChartModel salesTrend(const QList<SalesTrendPoint> &points)
{
    QList<ChartModels::ChartEntry> entries;
    entries.reserve(points.size());
    for (const SalesTrendPoint &point : points)
        entries.append({point.total, point.label, AnalyticsFormat::fullAmount(point.total)});
    // The formatter is passed as a function, for lineChart to call on each grid line's value.
    return ChartModels::lineChart(entries, dashboardIndigo(), AnalyticsFormat::compactAxisValue);
}

QString hourAxisLabel(qint64 hour)
{
    // The range test is needed beside the remainder: -3 and 24 are multiples of 3 too. Midnight
    // and noon are handled apart, as they would otherwise read "0a" and "0p"; 15 gives "3p".
    if (hour < 0 || hour > 23 || hour % 3 != 0)
        return {};
    if (hour == 0)
        return u"12a"_s;
    if (hour == 12)
        return u"12p"_s;
    return hour < 12 ? QString::number(hour) + u'a' : QString::number(hour - 12) + u'p';
}

QString hourTooltip(qint64 hour, qint64 count)
{
    // Unlike the axis label, the tooltip wraps any hour into a day. The remainder of a negative
    // number is negative, hence the added 24: -1 becomes 23, shown as 11:00 PM.
    const qint64 ofDay = ((hour % 24) + 24) % 24;
    const qint64 clock = ofDay == 0 ? 12 : (ofDay > 12 ? ofDay - 12 : ofDay);
    return u"%1:00 %2\n%3 orders"_s.arg(clock).arg(ofDay < 12 ? u"AM"_s : u"PM"_s).arg(count);
}

ChartModels::BarChartModel hourlyTraffic(const QList<HourlyTraffic> &hours)
{
    QList<HourlyTraffic> sorted = hours;
    // Bars stand in list order, so the sort puts the hours in sequence; entries with the same hour
    // keep their received order and a bar each.
    std::stable_sort(sorted.begin(), sorted.end(), [](const HourlyTraffic &a, const HourlyTraffic &b) { return a.hour < b.hour; });
    qint64 busiest = 0;
    for (const HourlyTraffic &entry : sorted)
        busiest = std::max(busiest, entry.count);

    ChartModels::BarChartModel model;
    // BarFill takes the bottom colour first, so the bar is stronger at its foot and fades upwards.
    model.fill = {dashboardIndigo(0.6), dashboardIndigo(0.3)};
    model.highlightFill = {QColor::fromRgba(ThemeColors::amber), QColor::fromRgba(ThemeColors::amberLight)};
    model.barWidth = sorted.size() > WideBarsUpTo ? NarrowBar : WideBar;
    for (int i = 0; i < sorted.size(); ++i) {
        const HourlyTraffic &entry = sorted.at(i);
        model.values.append(double(entry.count));
        model.tooltips.append(hourTooltip(entry.hour, entry.count));
        const QString label = hourAxisLabel(entry.hour);
        // x is the place in the sorted list, not the hour: hours 9, 12 and 15 stand at 0, 1 and 2,
        // with no gap for the missing ones.
        if (!label.isEmpty())
            model.bottomLabels.append({double(i), label});
        // Tests whether an index is set, not its value, so a highlight at 0 also holds. Counts 4,
        // 7, 7 highlight index 1.
        if (busiest > 0 && !model.highlighted && entry.count == busiest)
            model.highlighted = i;
    }
    // A busiest count of 30 gives a top of 36 and lines at 0, 10, 20 and 30, the last level with
    // the tallest bar.
    model.axis.top = busiest > 0 ? double(busiest) * 1.2 : 10.0;
    model.axis.gridStep = busiest > 0 ? double(busiest) / 3.0 : 1.0;
    return model;
}

ChartModels::RingChartModel paymentMethods(const QList<PaymentMethodStat> &methods)
{
    QList<ChartModels::RingInput> entries;
    for (const PaymentMethodStat &method : methods)
        entries.append({double(method.count), method.paymentMethod});
    return ChartModels::ringChart(entries, PaymentPalette, 36.0, 40.0);
}

ChartModels::RingChartModel orderTypes(const QList<OrderBreakdown> &types)
{
    QList<ChartModels::RingInput> entries;
    for (const OrderBreakdown &type : types)
        entries.append({double(type.count), u"%1 (%2)"_s.arg(type.label).arg(type.count)});
    // Hole plus thickness is 76 here as in paymentMethods, so both rings have the same outer size
    // given equal room.
    return ChartModels::ringChart(entries, OrderTypePalette, 32.0, 44.0);
}

QList<TopItemRow> topItems(const QList<TopItem> &items)
{
    static const QList<QRgb> medals{ThemeColors::amber, ThemeColors::slate, ThemeColors::bronze};
    QList<TopItemRow> rows;
    // Nothing is sorted here: the rank is the place in the received list.
    for (int i = 0; i < items.size() && i < TopItemsShown; ++i) {
        const TopItem &item = items.at(i);
        TopItemRow row;
        row.rank = i + 1;
        if (i < medals.size())
            row.rankColour = QColor::fromRgba(medals.at(i));
        // The fallback is for an absent name only; a name that is present but empty stays empty.
        row.name = item.menuItemName.value_or(u"Item #"_s + QString::number(item.menuItemId));
        row.category = item.categoryName;
        row.sold = u"×"_s + QString::number(item.totalSold);
        rows.append(row);
    }
    return rows;
}

QList<CategoryRow> categorySales(const QList<CategorySale> &categories)
{
    QList<CategorySale> sorted = categories;
    std::stable_sort(sorted.begin(), sorted.end(), [](const CategorySale &a, const CategorySale &b) { return a.value > b.value; });
    // The 1.0 merely avoids first() on an empty list. Otherwise the top entry sets the scale: with
    // 200 highest, 50 fills 0.25.
    const double highest = sorted.isEmpty() ? 1.0 : sorted.first().value;
    QList<CategoryRow> rows;
    for (int i = 0; i < sorted.size() && i < CategoriesShown; ++i) {
        const CategorySale &category = sorted.at(i);
        // The colour goes with the rank, so a category changes colour when it changes place.
        rows.append({category.name, AnalyticsFormat::fullAmount(category.value), ChartModels::fillFraction(category.value, highest),
                     ChartModels::paletteColour(i, CategoriesShown)});
    }
    return rows;
}

QList<StaffRow> staffPerformance(const QList<WaiterPerformance> &staff)
{
    QList<WaiterPerformance> sorted = staff;
    // Equal revenues keep their received order, so ties do not swap rows between calls.
    std::stable_sort(sorted.begin(), sorted.end(), [](const WaiterPerformance &a, const WaiterPerformance &b) { return a.revenue > b.revenue; });
    const double highest = sorted.isEmpty() ? 1.0 : sorted.first().revenue;
    QList<StaffRow> rows;
    rows.reserve(sorted.size());
    for (const WaiterPerformance &member : sorted) {
        // The first character as the reader sees it (a whole surrogate pair).
        const QString letter = member.name.isEmpty() ? u"?"_s : member.name.left(member.name.at(0).isHighSurrogate() ? 2 : 1).toUpper();
        rows.append({letter, member.name, ChartModels::fillFraction(member.revenue, highest), AnalyticsFormat::fullAmount(member.revenue),
                     u"%1 orders"_s.arg(member.count)});
    }
    return rows;
}

} // namespace brivanta::DashboardCharts
