#pragma once

// What the analytics charts draw, worked out without drawing: points, bars,
// ring sections, their colours, the value axis (top, grid step, labels) and
// the label and tooltip texts. The chart views (chart_views.h) only hand
// these to QtCharts, so everything a chart shows is tested here.

#include <optional>

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

namespace brivanta::ChartModels {

//! A label at a value of an axis.
struct AxisLabel
{
    double position = 0.0;
    QString text;

    bool operator==(const AxisLabel &) const = default;
};

//! The value axis of a line or bar chart: drawn from `bottom` to `top`, with
//! a horizontal grid line every `gridStep` from 0 up to `top`.
struct ValueAxis
{
    double bottom = 0.0;
    double top = 1.0;
    double gridStep = 1.0;
    //! Texts at the grid lines; empty when the axis shows no labels.
    QList<AxisLabel> labels;

    //! The grid lines' values, 0 and each step up to `top` (and down to
    //! `bottom` below 0).
    QList<double> gridLines() const;
};

//! One entry of a chart: its value, the text under it on the category axis
//! (empty: none) and the text of its tooltip.
struct ChartEntry
{
    double value = 0.0;
    QString label;
    QString tooltip;
};

//! A curved line over x = 0, 1, 2... with a dot on every point and a fill
//! below it fading from `colour` at `fillOpacity` to nothing.
struct LineChartModel
{
    QList<QPointF> points;
    QList<AxisLabel> bottomLabels;
    QStringList tooltips; //!< one per point
    ValueAxis axis;
    QColor colour;
    double lineWidth = 3.0;
    double smoothness = 0.3;
    double dotRadius = 4.0;
    double dotOutline = 2.5;
    double fillOpacity = 0.25;

    bool isEmpty() const { return points.isEmpty(); }
};

//! The line model of entries: point i at (i, value); the axis from 0 (or the
//! lowest value when below 0) with grid lines every quarter of the highest
//! value (every 1 when nothing is above 0), a little room above the highest
//! point, and `axisText` of each grid line as its label. An empty or all-zero
//! list still has a top of at least 1.
LineChartModel lineChart(const QList<ChartEntry> &entries, const QColor &colour, QString (*axisText)(double));

//! A vertical gradient from `bottom` to `top` colour.
struct BarFill
{
    QColor bottom;
    QColor top;

    bool operator==(const BarFill &) const = default;
};

//! One bar per entry at x = 0, 1, 2..., rising from 0; the highlighted one
//! (at most one) takes `highlightFill`.
struct BarChartModel
{
    QList<double> values;
    QList<AxisLabel> bottomLabels;
    QStringList tooltips;
    std::optional<int> highlighted;
    ValueAxis axis;
    BarFill fill;
    BarFill highlightFill;
    //! When given (one per value), each bar in its own plain colour instead
    //! of the fills.
    QList<QColor> barColours;
    int barWidth = 14; //!< logical pixels
    int cornerRadius = 4;

    bool isEmpty() const { return values.isEmpty(); }
};

//! A ring of sections with a legend beside it.
struct RingSection
{
    double value = 0.0;
    QColor colour;
    QString label;      //!< written on the section
    QString legendText; //!< its line in the legend
    bool inLegend = true; //!< false: a section without a legend line

    bool operator==(const RingSection &) const = default;
};

struct RingChartModel
{
    QList<RingSection> sections;
    double holeRadius = 36.0;
    double thickness = 40.0;
    double gap = 3.0;

    bool isEmpty() const { return sections.isEmpty(); }
};

//! Sections in list order, colour i mod paletteSize of the chart palette,
//! each labelled with its share of the total ("75%"; "0%" when the total is 0).
struct RingInput
{
    double value = 0.0;
    QString legendText;
};
RingChartModel ringChart(const QList<RingInput> &entries, int paletteSize, double holeRadius, double thickness);

//! "75%": the share with no decimals; "0%" for a total of 0.
QString shareText(double value, double total);

//! Colour i of the series palette cycled over its first `paletteSize` colours.
QColor paletteColour(int index, int paletteSize);

//! value / highest: how far a bar of a ranked list is filled, 0 to 1; 0 when
//! the highest is 0 or below.
double fillFraction(double value, double highest);

} // namespace brivanta::ChartModels
