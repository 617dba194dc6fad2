/*
 * Works out what the charts show, without drawing: grid lines, axis labels, colours, share texts
 * and fill fractions. lineChart finds the value range first, sets the axis from it and then labels
 * the lines gridLines() returns; ringChart sums its entries before writing their shares. Nothing
 * is kept between calls.
 */
#include "features/analytics/widgets/chart_models.h"

#include <algorithm>
#include <cmath>

#include "core/theme/chart_theme.h"
#include "features/analytics/models/analytics_format.h"

using namespace Qt::StringLiterals;

namespace brivanta::ChartModels {

namespace {

//! Room above the highest point of a line, so its dot is not cut by the top
//! of the plot.
constexpr double LineHeadroom = 1.1;
//! A grid of more lines than this is not a grid any more (a step far below
//! the range); the lines stop there.
constexpr int MostGridLines = 200;

} // namespace

QList<double> ValueAxis::gridLines() const
{
    QList<double> lines;
    // Written as a negation so that NaN is refused too, along with zero and negative steps.
    if (!(gridStep > 0.0) || !std::isfinite(gridStep))
        return lines;
    // The small slack keeps a last line that rounding pushes past the top, as 3 × 0.1 does for
    // 0.3.
    for (int i = 0; i < MostGridLines && i * gridStep <= top + gridStep * 1e-9; ++i)
        lines.append(i * gridStep);
    // Starts at 1 because 0 is already in; prepending keeps the lines ascending.
    for (int i = 1; i < MostGridLines && -i * gridStep >= bottom - gridStep * 1e-9; ++i)
        lines.prepend(-i * gridStep);
    return lines;
}

LineChartModel lineChart(const QList<ChartEntry> &entries, const QColor &colour, QString (*axisText)(double))
{
    LineChartModel model;
    model.colour = colour;
    double highest = 0.0;
    double lowest = 0.0;
    for (int i = 0; i < entries.size(); ++i) {
        const ChartEntry &entry = entries.at(i);
        model.points.append(QPointF(i, entry.value));
        model.tooltips.append(entry.tooltip);
        if (!entry.label.isEmpty())
            model.bottomLabels.append({double(i), entry.label});
        highest = std::max(highest, entry.value);
        lowest = std::min(lowest, entry.value);
    }
    // A highest value of 200 gives step 50 and top 220, so the last line is at 200 with headroom
    // above it.
    model.axis.gridStep = highest > 0.0 ? highest / 4.0 : 1.0;
    model.axis.top = highest > 0.0 ? highest * LineHeadroom : 1.0;
    model.axis.bottom = lowest;
    for (const double line : model.axis.gridLines())
        model.axis.labels.append({line, axisText ? axisText(line) : AnalyticsFormat::shortestDecimal(line)});
    return model;
}

RingChartModel ringChart(const QList<RingInput> &entries, int paletteSize, double holeRadius, double thickness)
{
    RingChartModel model;
    model.holeRadius = holeRadius;
    model.thickness = thickness;
    double total = 0.0;
    for (const RingInput &entry : entries)
        total += entry.value;
    for (int i = 0; i < entries.size(); ++i) {
        const RingInput &entry = entries.at(i);
        model.sections.append({entry.value, paletteColour(i, paletteSize), shareText(entry.value, total), entry.legendText});
    }
    return model;
}

QString shareText(double value, double total)
{
    if (total == 0.0)
        return u"0%"_s;
    return AnalyticsFormat::fixed(value / total * 100.0, 0) + u'%';
}

QColor paletteColour(int index, int paletteSize)
{
    return ChartTheme::seriesColor(index, paletteSize);
}

double fillFraction(double value, double highest)
{
    // NaN fails this test as well, so the division needs a highest value above 0.
    if (!(highest > 0.0))
        return 0.0;
    return std::clamp(value / highest, 0.0, 1.0);
}

} // namespace brivanta::ChartModels
