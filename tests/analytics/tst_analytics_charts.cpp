// The analytics number texts and the chart models, without drawing: how
// amounts are rounded and shortened, which entries a chart or ranked list
// shows, in which order and colour, the value axis and the label and tooltip
// texts.

#include <QTest>

#include "core/theme/app_theme.h"
#include "features/analytics/models/analytics_format.h"
#include "features/analytics/widgets/chart_models.h"
#include "features/analytics/widgets/dashboard_chart_models.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

namespace {

// Feeds small hand-made lists to the formatting and chart model functions and compares the
// returned texts, positions, sizes and colours with fixed expectations. The helpers in the
// anonymous namespace turn short literals into the records those functions take, and flatten axis
// labels into plain lists that fit in one table row. Slots stand alone or come in pairs, where the
// _data half fills a table and its partner runs once per row, tied together by column names given
// as strings. No state is shared between slots, so their order does not matter.
QList<double> positionsOf(const QList<ChartModels::AxisLabel> &labels)
{
    QList<double> out;
    for (const ChartModels::AxisLabel &label : labels)
        out << label.position;
    return out;
}

// Keeps the order of the labels, as positionsOf() does, so entry i of both lists describes the
// same label.
QStringList textsOf(const QList<ChartModels::AxisLabel> &labels)
{
    QStringList out;
    for (const ChartModels::AxisLabel &label : labels)
        out << label.text;
    return out;
}

// Takes pairs of hour and order count and leaves them in the given order, so a test can pass
// unsorted hours on purpose. The third member stays 0.0, because the bars checked here follow the
// count.
QList<HourlyTraffic> hoursOf(const QList<std::pair<int, int>> &hourCounts)
{
    QList<HourlyTraffic> out;
    for (const auto &[hour, count] : hourCounts)
        out.append({hour, count, 0.0});
    return out;
}

// Points without a label get "D0", "D1" and so on. The fallback applies only past the end of the
// label list: a label given as empty text stays empty, which the "empty label has no text" row
// needs.
QList<SalesTrendPoint> trendOf(const QList<double> &totals, const QStringList &labels = {})
{
    QList<SalesTrendPoint> out;
    for (int i = 0; i < totals.size(); ++i) {
        SalesTrendPoint point;
        point.label = labels.value(i, u"D%1"_s.arg(i));
        point.total = totals.at(i);
        out.append(point);
    }
    return out;
}

// Reads the value as ARGB and keeps its alpha, which the QColor constructor for a QRgb would
// ignore.
QColor rgb(QRgb value) { return QColor::fromRgba(value); }

} // namespace

class TestAnalyticsCharts : public QObject
{
    Q_OBJECT

private slots:
    void roundsHalvesAwayFromZero_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("half up") << 2.5 << 0 << u"3"_s;
        QTest::newRow("negative half") << -2.5 << 0 << u"-3"_s;
        // As a double, 1.15 lies slightly below 1.15, so rounding its exact binary value would
        // give 1.1. The expected 1.2 follows the decimal number a reader sees.
        QTest::newRow("binary half below") << 1.15 << 1 << u"1.2"_s;
        // The same case at two places: the stored value is a little under 2.675, yet the text has
        // to be 2.68.
        QTest::newRow("binary half 2.675") << 2.675 << 2 << u"2.68"_s;
        // The counterpart to the rows above: whatever lifts a near half must not lift this one.
        // Rounding twice, to 1.45 and then to 1.5, would fail here.
        QTest::newRow("below half") << 1.449 << 1 << u"1.4"_s;
        // Rounds to zero from below, and the minus sign must go with it.
        QTest::newRow("no negative zero") << -0.04 << 1 << u"0.0"_s;
        QTest::newRow("keeps places") << 5.0 << 1 << u"5.0"_s;
    }
    void roundsHalvesAwayFromZero()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(AnalyticsFormat::fixed(value, decimals), text);
    }

    // Each amount is checked in two forms, the card text with one decimal after scaling and the
    // axis text with none. K stands for thousands and L for lakhs, that is 100000.
    void compactAmounts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("axis");
        QTest::newRow("thousands") << 1234.0 << u"1.2K"_s << u"1K"_s;
        // 250000 / 100000 is 2.5: the card keeps it, while the axis rounds the half up to 3L.
        QTest::newRow("lakhs") << 250000.0 << u"2.5L"_s << u"3L"_s;
        // The unit is chosen before rounding. 999.6 is below 1000, so it gets no K even though it
        // rounds to 1000.
        QTest::newRow("just below a thousand") << 999.6 << u"1000"_s << u"1000"_s;
        // Again the unit comes first: 99999.9 / 1000 is 99.9999, which becomes 100.0K and not
        // 1.0L.
        QTest::newRow("just below a lakh") << 99999.9 << u"100.0K"_s << u"100K"_s;
        // 12345678 / 100000 is 123.45678, so 123.5L on a card and 123L on the axis.
        QTest::newRow("no unit above lakh") << 12345678.0 << u"123.5L"_s << u"123L"_s;
        // Amounts below zero are not scaled at all, whatever their size.
        QTest::newRow("negative stays whole") << -1500.0 << u"-1500"_s << u"-1500"_s;
        QTest::newRow("zero") << 0.0 << u"0"_s << u"0"_s;
        // 1250 / 1000 is exactly 1.25, a half at one decimal, so the card rounds up to 1.3K;
        // without decimals it is simply 1K.
        QTest::newRow("half at one decimal") << 1250.0 << u"1.3K"_s << u"1K"_s;
        // A whole number far from any half is no half, however large.
        QTest::newRow("huge lakhs") << 5e12 << u"50000000.0L"_s << u"50000000L"_s;
    }
    void compactAmounts()
    {
        QFETCH(double, value);
        QFETCH(QString, card);
        QFETCH(QString, axis);
        QCOMPARE(AnalyticsFormat::compactAmount(value), card);
        QCOMPARE(AnalyticsFormat::compactAxisValue(value), axis);
        // The rupee form is the card text with the sign in front, also for negative amounts:
        // "₹-1500".
        QCOMPARE(AnalyticsFormat::compactRupees(value), u"₹"_s + card);
    }

    void plainTexts()
    {
        QCOMPARE(AnalyticsFormat::fullAmount(1234.5), u"₹1235"_s);
        // Rounds to zero, so the text must not read "₹-0".
        QCOMPARE(AnalyticsFormat::fullAmount(-0.4), u"₹0"_s);
        QCOMPARE(AnalyticsFormat::percent(5.04), u"5.0%"_s);
        QCOMPARE(AnalyticsFormat::shortestDecimal(8.4), u"8.4"_s);
        // The shortest text that reads back as the same double, here 17 digits long. Whole numbers
        // lose their ".0", and a negative zero loses its sign.
        QCOMPARE(AnalyticsFormat::shortestDecimal(7.0 / 3.0), u"2.3333333333333335"_s);
        QCOMPARE(AnalyticsFormat::shortestDecimal(-0.0), u"0"_s);
        QCOMPARE(AnalyticsFormat::shortestDecimal(1250.5), u"1250.5"_s);
        // Large whole amounts stay what they are, and no number takes an exponent.
        QCOMPARE(AnalyticsFormat::fullAmount(1e9), u"₹1000000000"_s);
        QCOMPARE(AnalyticsFormat::fixed(123456789.0, 2), u"123456789.00"_s);
        QCOMPARE(AnalyticsFormat::shortestDecimal(2e6), u"2000000"_s);
        QCOMPARE(AnalyticsFormat::shortestDecimal(0.0001), u"0.0001"_s);
    }

    // In these rows the axis top is 1.2 times the highest count and the grid step a third of it. A
    // peak of -1 stands for no highlighted bar.
    void hourlyBars_data()
    {
        QTest::addColumn<QList<HourlyTraffic>>("hours");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("peak");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("gridStep");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<double>>("labelPositions");
        QTest::addColumn<int>("barWidth");
        // Sorted by hour, the bars are 9, 12, 13 and 19 with 4, 7, 7 and 2 orders. The peak is the
        // first 7, at index 1; the top is 7 * 1.2 = 8.4 and the step 7 / 3. Only 9 and 12 are
        // multiples of three, so only bars 0 and 1 have a label.
        QTest::newRow("sorted, first peak") << hoursOf({{19, 2}, {9, 4}, {13, 7}, {12, 7}}) << QList<double>{4, 7, 7, 2} << 1 << 8.4 << 7.0 / 3.0
                                            << QStringList{u"9a"_s, u"12p"_s} << QList<double>{0, 1} << 14;
        // With nothing to scale by, the axis falls back to a top of 10 in steps of 1, and no bar
        // is a peak.
        QTest::newRow("all zero") << hoursOf({{0, 0}, {3, 0}, {21, 0}}) << QList<double>{0, 0, 0} << -1 << 10.0 << 1.0
                                  << QStringList{u"12a"_s, u"3a"_s, u"9p"_s} << QList<double>{0, 1, 2} << 14;
        QList<std::pair<int, int>> twelve, thirteen;
        // Builds hours 8 to 19 and 8 to 20, one order in each, so the two lists differ only by the
        // thirteenth bar.
        for (int h = 0; h < 13; ++h) {
            if (h < 12)
                twelve.append({h + 8, 1});
            thirteen.append({h + 8, 1});
        }
        // Twelve bars are the most that keep the width of 14; the next row, with one more, drops
        // to 8. All counts are equal, so the peak is the first bar. The label positions are the
        // hour minus 8: 9, 12, 15 and 18 sit at 1, 4, 7 and 10.
        QTest::newRow("twelve bars wide") << hoursOf(twelve) << QList<double>(12, 1.0) << 0 << 1.2 << 1.0 / 3.0
                                          << QStringList{u"9a"_s, u"12p"_s, u"3p"_s, u"6p"_s} << QList<double>{1, 4, 7, 10} << 14;
        QTest::newRow("thirteen bars narrow") << hoursOf(thirteen) << QList<double>(13, 1.0) << 0 << 1.2 << 1.0 / 3.0
                                              << QStringList{u"9a"_s, u"12p"_s, u"3p"_s, u"6p"_s} << QList<double>{1, 4, 7, 10} << 8;
        // No bars at all still gives the same axis as all zeros, so there is something to draw.
        QTest::newRow("empty") << QList<HourlyTraffic>() << QList<double>() << -1 << 10.0 << 1.0 << QStringList() << QList<double>() << 14;
    }
    void hourlyBars()
    {
        QFETCH(QList<HourlyTraffic>, hours);
        const ChartModels::BarChartModel model = DashboardCharts::hourlyTraffic(hours);
        QTEST(model.values, "values");
        // The model leaves the index empty when there is no peak; -1 is only this table's way to
        // write that.
        QTEST(model.highlighted.value_or(-1), "peak");
        QTEST(model.axis.top, "top");
        QTEST(model.axis.gridStep, "gridStep");
        QTEST(textsOf(model.bottomLabels), "labels");
        QTEST(positionsOf(model.bottomLabels), "labelPositions");
        QTEST(model.barWidth, "barWidth");
        // Compared in every row, so the highlight colours have to be set even when no bar is
        // highlighted.
        QCOMPARE(model.highlightFill, (ChartModels::BarFill{rgb(ThemeColors::amber), rgb(ThemeColors::amberLight)}));
    }

    // The axis names only hours divisible by three, so 11, 13 and 23 have an empty label, while
    // the tooltip names any hour. Hours 0 and 12 are the special cases of the 12-hour clock: both
    // read 12, one AM and one PM.
    void hourTexts_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("midnight") << 0 << u"12a"_s << u"12:00 AM\n3 orders"_s;
        QTest::newRow("morning") << 9 << u"9a"_s << u"9:00 AM\n3 orders"_s;
        QTest::newRow("eleven") << 11 << u""_s << u"11:00 AM\n3 orders"_s;
        QTest::newRow("noon") << 12 << u"12p"_s << u"12:00 PM\n3 orders"_s;
        QTest::newRow("one pm") << 13 << u""_s << u"1:00 PM\n3 orders"_s;
        QTest::newRow("nine pm") << 21 << u"9p"_s << u"9:00 PM\n3 orders"_s;
        QTest::newRow("eleven pm") << 23 << u""_s << u"11:00 PM\n3 orders"_s;
    }
    void hourTexts()
    {
        QFETCH(int, hour);
        QTEST(DashboardCharts::hourAxisLabel(hour), "label");
        QTEST(DashboardCharts::hourTooltip(hour, 3), "tooltip");
    }

    // After sorting, bar 2 is hour 13, and its tooltip has to describe that hour.
    void hourlyTooltipFollowsSortedBar()
    {
        const ChartModels::BarChartModel model = DashboardCharts::hourlyTraffic(hoursOf({{19, 2}, {9, 4}, {13, 7}, {12, 7}}));
        QCOMPARE(model.tooltips.value(2), u"1:00 PM\n7 orders"_s);
        // The next line would be at 28 / 3, about 9.3, above the top of 8.4, so the grid ends at
        // 7.
        QCOMPARE(model.axis.gridLines(), (QList<double>{0, 7.0 / 3.0, 14.0 / 3.0, 7.0}));
    }

    // The grid step is a quarter of the highest total: 800 gives 200 and 20 gives 5. Without a
    // positive total it is 1.
    void trendLine_data()
    {
        QTest::addColumn<QList<SalesTrendPoint>>("trend");
        QTest::addColumn<int>("points");
        QTest::addColumn<double>("gridStep");
        QTest::addColumn<bool>("topAtLeastOne");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("empty") << QList<SalesTrendPoint>() << 0 << 1.0 << true << QStringList();
        QTest::newRow("all zero") << trendOf({0, 0, 0}) << 3 << 1.0 << true << QStringList{u"D0"_s, u"D1"_s, u"D2"_s};
        QTest::newRow("seven days") << trendOf({100, 400, 0, 800, 200, 300, 50}, {u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s, u"Fri"_s, u"Sat"_s, u"Sun"_s}) << 7
                                    << 200.0 << true << QStringList{u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s, u"Fri"_s, u"Sat"_s, u"Sun"_s};
        // The second point stays in the line and only its label is left out, so there are two
        // points but one text.
        QTest::newRow("empty label has no text") << trendOf({10, 20}, {u"Mon"_s, u""_s}) << 2 << 5.0 << true << QStringList{u"Mon"_s};
    }
    void trendLine()
    {
        QFETCH(QList<SalesTrendPoint>, trend);
        QFETCH(int, points);
        const ChartModels::LineChartModel model = DashboardCharts::salesTrend(trend);
        QCOMPARE(model.points.size(), points);
        // A point's x is its index and its y the unscaled total.
        for (int i = 0; i < points; ++i)
            QCOMPARE(model.points.at(i), QPointF(i, trend.at(i).total));
        QTEST(model.axis.gridStep, "gridStep");
        QVERIFY(model.axis.top >= 1.0);
        // The highest grid line must not lie above the chart. This also needs at least one grid
        // line in every row, the empty trend included.
        QVERIFY(model.axis.top >= model.axis.gridLines().constLast());
        QTEST(textsOf(model.bottomLabels), "labels");
        QCOMPARE(model.colour, rgb(ThemeColors::indigo));
    }

    // The lines stand at quarters of 250000, but their texts are rounded one by one: 62500 is
    // 62.5K and reads 63K, 125000 is 1.25L and reads 1L, 187500 is 1.875L and reads 2L. Evenly
    // spaced lines can therefore have uneven looking labels.
    void trendTextsAndAxis()
    {
        const ChartModels::LineChartModel model = DashboardCharts::salesTrend(trendOf({1234.5, 250000, 0, 800}));
        QCOMPARE(model.tooltips, (QStringList{u"₹1235"_s, u"₹250000"_s, u"₹0"_s, u"₹800"_s}));
        QCOMPARE(model.axis.gridLines(), (QList<double>{0, 62500, 125000, 187500, 250000}));
        QCOMPARE(textsOf(model.axis.labels), (QStringList{u"0"_s, u"63K"_s, u"1L"_s, u"2L"_s, u"3L"_s}));
        // an all-zero trend still has an axis to draw: 0 and 1
        QCOMPARE(textsOf(DashboardCharts::salesTrend(trendOf({0, 0})).axis.labels), (QStringList{u"0"_s, u"1"_s}));
    }

    // Each share is rounded on its own, so the labels need not add up to 100: 1 of 8 is 12.5% and
    // reads 13%, 7 of 8 is 87.5% and reads 88%, together 101. A total of zero gives 0% for each
    // section instead of a division by zero.
    void ringShares_data()
    {
        QTest::addColumn<QList<qint64>>("counts");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("three to one") << QList<qint64>{3, 1} << QStringList{u"75%"_s, u"25%"_s};
        QTest::newRow("all zero") << QList<qint64>{0, 0, 0} << QStringList{u"0%"_s, u"0%"_s, u"0%"_s};
        QTest::newRow("thirds round") << QList<qint64>{1, 1, 1} << QStringList{u"33%"_s, u"33%"_s, u"33%"_s};
        QTest::newRow("half rounds up") << QList<qint64>{1, 7} << QStringList{u"13%"_s, u"88%"_s};
    }
    void ringShares()
    {
        QFETCH(QList<qint64>, counts);
        // The methods all have the same name and must still come out as separate sections, one per
        // entry.
        QList<PaymentMethodStat> methods;
        for (const qint64 count : counts)
            methods.append({u"Cash"_s, count});
        QStringList labels;
        for (const ChartModels::RingSection &section : DashboardCharts::paymentMethods(methods).sections)
            labels << section.label;
        QTEST(labels, "labels");
    }

    // Seven entries are more than either palette holds. Payment methods repeat after five colours
    // and order types after the first four, so entry 4 is cyan in one ring and indigo again in the
    // other.
    void ringPalettesCycle()
    {
        QList<PaymentMethodStat> methods;
        QList<OrderBreakdown> types;
        for (int i = 0; i < 7; ++i) {
            methods.append({u"M%1"_s.arg(i), 1});
            types.append({u"T%1"_s.arg(i), i});
        }
        const ChartModels::RingChartModel payments = DashboardCharts::paymentMethods(methods);
        const ChartModels::RingChartModel orders = DashboardCharts::orderTypes(types);
        const QList<QColor> five{rgb(ThemeColors::indigo), rgb(ThemeColors::green), rgb(ThemeColors::amber), rgb(ThemeColors::red), rgb(ThemeColors::cyan)};
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(payments.sections.at(i).colour, five.at(i % 5));
            QCOMPARE(orders.sections.at(i).colour, five.at(i % 4));
        }
        // A payment legend is the bare name; an order type adds its count, which is i here, hence
        // "T3 (3)".
        QCOMPARE(payments.sections.at(2).legendText, u"M2"_s);
        QCOMPARE(orders.sections.at(3).legendText, u"T3 (3)"_s);
        // The two rings differ in hole and thickness, but both add up to the same outer radius: 36
        // + 40 and 32 + 44 are 76. The extra parentheses keep the commas from splitting the
        // macro's arguments.
        QCOMPARE((std::pair{payments.holeRadius, payments.thickness}), (std::pair{36.0, 40.0}));
        QCOMPARE((std::pair{orders.holeRadius, orders.thickness}), (std::pair{32.0, 44.0}));
    }

    // Seven dishes go in, with 9 down to 3 sold, and five must come out. The second has no
    // category and the fourth loses its name below, so both optional members are covered within
    // the rows shown.
    void topItemsFirstFive()
    {
        QList<TopItem> items;
        for (int i = 1; i <= 7; ++i)
            items.append({i, 10 - i, u"Dish %1"_s.arg(i), i == 2 ? std::optional<QString>() : u"Mains"_s});
        items[3].menuItemName.reset();
        const QList<DashboardCharts::TopItemRow> rows = DashboardCharts::topItems(items);
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.at(0).name, u"Dish 1"_s);
        // The nameless entry was built with i = 4, and the replacement text carries that number.
        QCOMPARE(rows.at(3).name, u"Item #4"_s);
        QCOMPARE(rows.at(1).category, std::nullopt);
        QCOMPARE(rows.at(0).category, u"Mains"_s);
        // The fifth dish sold 10 - 5 = 5.
        QCOMPARE(rows.at(4).sold, u"×5"_s);
        QCOMPARE(rows.at(0).rankColour, rgb(ThemeColors::amber));
        QCOMPARE(rows.at(1).rankColour, rgb(ThemeColors::slate));
        QCOMPARE(rows.at(2).rankColour, rgb(0xFFCD7C32));
        // Only the first three ranks have a colour of their own; from here the model leaves it
        // empty.
        QCOMPARE(rows.at(3).rankColour, std::nullopt);
        QCOMPARE(rows.at(4).rank, 5);
    }

    // Eight unsorted values, of which the six highest remain in falling order: 1234.5, 500, 90,
    // 70, 30 and 20. C0 with 10 and C3 with 0 drop out.
    void categoriesHighestSix()
    {
        QList<CategorySale> categories;
        const QList<double> values{10, 1234.5, 30, 0, 500, 70, 90, 20};
        for (int i = 0; i < values.size(); ++i)
            categories.append({u"C%1"_s.arg(i), values.at(i)});
        const QList<DashboardCharts::CategoryRow> rows = DashboardCharts::categorySales(categories);
        QStringList names;
        for (const auto &row : rows)
            names << row.name;
        QCOMPARE(names, (QStringList{u"C1"_s, u"C4"_s, u"C6"_s, u"C5"_s, u"C2"_s, u"C7"_s}));
        QCOMPARE(rows.at(0).amount, u"₹1235"_s);
        QCOMPARE(rows.at(0).fraction, 1.0);
        // Fractions are relative to the highest category and not to the sum, so the first row is
        // 1.0 and this one about 0.41.
        QCOMPARE(rows.at(1).fraction, 500 / 1234.5);
        QCOMPARE(rows.at(5).colour, rgb(ThemeColors::violet));
        QCOMPARE(rows.at(4).colour, rgb(ThemeColors::cyan));
        // a highest value of 0 fills nothing
        QCOMPARE(DashboardCharts::categorySales({{u"A"_s, 0.0}}).value(0).fraction, 0.0);
    }

    // The expected size is the number of spans times the samples per span, plus one for the last
    // point. Seven points have 6 spans of 12, so 73; 365 points have 364 spans of only 3, so 1093.
    // Fewer than two points have no span and keep their own count.
    void smoothCurve_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<double>("smoothness");
        QTest::addColumn<int>("samples");
        QList<QPointF> week, year, flat;
        // The remainder makes the week jump up and down, 0, 4, 8, 1, 5, 9, 2 in thousands, so the
        // curve has real turns to follow.
        for (int i = 0; i < 7; ++i)
            week << QPointF(i, (i * 37 % 11) * 1000.0);
        for (int i = 0; i < 365; ++i)
            year << QPointF(i, 50000.0 + (i * 7919) % 40000);
        for (int i = 0; i < 5; ++i)
            flat << QPointF(i, 250.0);
        QTest::newRow("nothing") << QList<QPointF>() << 0.3 << 0;
        QTest::newRow("one point") << QList<QPointF>{{0, 5}} << 0.3 << 1;
        QTest::newRow("a week, 12 a span") << week << 0.3 << 6 * 12 + 1;
        QTest::newRow("a week, straight") << week << 0.0 << 6 * 12 + 1;
        QTest::newRow("a year, 3 a span") << year << 0.3 << 364 * 3 + 1;
        QTest::newRow("flat") << flat << 0.3 << 4 * 12 + 1;
    }

    // The curve keeps every point, runs left to right, stays on the straight
    // spans at smoothness 0 and flat over equal values.
    void smoothCurve()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(double, smoothness);
        QFETCH(int, samples);
        const QList<QPointF> curve = ChartModels::smoothCurve(points, smoothness);
        QCOMPARE(curve.size(), samples);
        // Without a span there is nothing more to check, and for a single point the division below
        // would be by zero.
        if (points.size() < 2)
            return;
        // Recovers the samples per span from the sizes: (73 - 1) / 6 is 12 for the week.
        const qsizetype steps = (curve.size() - 1) / (points.size() - 1);
        // The original points sit at multiples of steps, and smoothing must not move them.
        for (qsizetype i = 0; i < points.size(); ++i)
            QCOMPARE(curve.at(i * steps), points.at(i));
        for (qsizetype j = 1; j < curve.size(); ++j) {
            // Strictly growing, so the curve neither turns back nor repeats an x.
            QVERIFY(curve.at(j).x() > curve.at(j - 1).x());
            // Samples 1 to 12 belong to span 0 and 13 starts span 1, so a shared point counts to
            // the span on its left. The bound keeps span + 1 inside the list.
            const qsizetype span = std::min((j - 1) / steps, points.size() - 2);
            const QPointF a = points.at(span);
            const QPointF b = points.at(span + 1);
            // The height of the straight line between the two neighbouring points at this sample's
            // x. Their x values differ by 1 in the table, so the division is defined.
            const double onLine = a.y() + (b.y() - a.y()) * (curve.at(j).x() - a.x()) / (b.x() - a.x());
            // Smoothed curves over uneven values may leave the straight line, so for those rows
            // only the kept points and the growing x are checked.
            if (smoothness == 0.0 || QTest::currentDataTag() == QByteArray("flat"))
                QVERIFY2(std::abs(curve.at(j).y() - onLine) < 1e-6, qPrintable(QString::number(j)));
        }
    }

    // Staff are sorted by revenue and, unlike dishes and categories, not cut off: the three named
    // entries and the 40 added ones all stay, 43 rows. The input starts with a lower revenue on
    // purpose, so the order must come from the sort.
    void staffByRevenue()
    {
        QList<WaiterPerformance> staff{{u"asha"_s, 3, 900}, {u""_s, 1, 100}, {u"Ravi"_s, 12, 2500}};
        for (int i = 0; i < 40; ++i)
            staff.append({u"w%1"_s.arg(i), 1, 10});
        const QList<DashboardCharts::StaffRow> rows = DashboardCharts::staffPerformance(staff);
        QCOMPARE(rows.size(), 43);
        QCOMPARE(rows.at(0).name, u"Ravi"_s);
        QCOMPARE(rows.at(0).amount, u"₹2500"_s);
        QCOMPARE(rows.at(0).orders, u"12 orders"_s);
        // The letter is the name's first, in upper case, so "asha" gives "A"; the empty name two
        // lines down gives "?".
        QCOMPARE(rows.at(1).letter, u"A"_s);
        // Relative to the best earner, as with the categories: 900 of 2500 is 0.36.
        QCOMPARE(rows.at(1).fraction, 900.0 / 2500.0);
        QCOMPARE(rows.at(2).letter, u"?"_s);
        // When the best revenue is 0, the fraction is 0.0 instead of the result of 0 / 0.
        QCOMPARE(DashboardCharts::staffPerformance({{u"x"_s, 0, 0.0}}).value(0).fraction, 0.0);
    }
};

// No slot creates a widget or paints, and QColor and QPointF are plain values that need no GUI
// application.
BRIVANTA_TEST_GUILESS_MAIN(TestAnalyticsCharts)
#include "tst_analytics_charts.moc"
