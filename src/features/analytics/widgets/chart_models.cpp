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
    if (!(gridStep > 0.0) || !std::isfinite(gridStep))
        return lines;
    for (int i = 0; i < MostGridLines && i * gridStep <= top + gridStep * 1e-9; ++i)
        lines.append(i * gridStep);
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
    if (!(highest > 0.0))
        return 0.0;
    return std::clamp(value / highest, 0.0, 1.0);
}

QList<QPointF> smoothCurve(const QList<QPointF> &points, double smoothness)
{
    const qsizetype spans = points.size() - 1;
    if (spans < 1)
        return points;
    // About 1200 samples in all, at most 12 and at least 1 a span.
    const int steps = int(std::clamp<qsizetype>(1200 / spans, 1, 12));
    QList<QPointF> curve;
    curve.reserve(spans * steps + 1);
    for (qsizetype i = 0; i < spans; ++i) {
        const QPointF from = points.at(i);
        const QPointF to = points.at(i + 1);
        const QPointF before = points.at(std::max<qsizetype>(i - 1, 0));
        const QPointF after = points.at(std::min(i + 2, spans));
        const QPointF out = from + (to - before) / 2.0 * smoothness;
        const QPointF in = to - (after - from) / 2.0 * smoothness;
        for (int k = 0; k < steps; ++k) {
            const double t = double(k) / double(steps);
            const double u = 1.0 - t;
            curve.append(u * u * u * from + 3.0 * u * u * t * out + 3.0 * u * t * t * in + t * t * t * to);
        }
    }
    curve.append(points.last());
    return curve;
}

} // namespace brivanta::ChartModels
