/*
 * Styles a QChart from the current theme and keeps it styled across theme switches. Following a
 * chart styles it at once and registers the same styling to run after each later theme
 * application. Each run reads the theme's colours afresh, then sets the background, title, legend
 * and axes before going through the series. Fills come from the fixed chart palette, so they stay
 * the same in both modes, while text, lines and slice borders change with the mode.
 */
#include "core/theme/chart_theme.h"

#include <algorithm>

#include <QAbstractAxis>
#include <QAbstractBarSeries>
#include <QAreaSeries>
#include <QBarSet>
#include <QChart>
#include <QLegend>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointer>
#include <QXYSeries>

#include "core/theme/app_theme.h"

namespace brivanta::ChartTheme {

namespace {

// The index colours line, spline, scatter and area series only. Pies and bars count their own
// slices or sets from 0 instead, so two bar series in one chart start with the same colour.
void colourChartSeries(QAbstractSeries *series, int index, int paletteSize)
{
    const QColor colour = seriesColor(index, paletteSize);
    switch (series->type()) {
    case QAbstractSeries::SeriesTypeLine:
    case QAbstractSeries::SeriesTypeSpline:
    case QAbstractSeries::SeriesTypeScatter:
        static_cast<QXYSeries *>(series)->setColor(colour);
        break;
    case QAbstractSeries::SeriesTypeArea: {
        auto *area = static_cast<QAreaSeries *>(series);
        area->setColor(colour);
        area->setBorderColor(colour);
        break;
    }
    case QAbstractSeries::SeriesTypePie: {
        const QList<QPieSlice *> slices = static_cast<QPieSeries *>(series)->slices();
        for (int i = 0; i < slices.size(); ++i) {
            slices.at(i)->setColor(seriesColor(i, paletteSize));
            // A border in the card's colour reads as a gap between neighbouring slices.
            slices.at(i)->setBorderColor(AppTheme::cardColor());
        }
        break;
    }
    default:
        // Stacked, percent and horizontal bars each report a type of their own, so the cast to
        // their shared base catches them together; a series that is no bar keeps its colours.
        if (auto *bars = qobject_cast<QAbstractBarSeries *>(series)) {
            const QList<QBarSet *> sets = bars->barSets();
            for (int i = 0; i < sets.size(); ++i) {
                sets.at(i)->setColor(seriesColor(i, paletteSize));
                sets.at(i)->setBorderColor(seriesColor(i, paletteSize));
            }
        }
        break;
    }
}

//! Labels drawn by the series themselves, which read on the card or, inside
//! a pie slice, on the slice.
void colourSeriesLabels(QAbstractSeries *series)
{
    if (auto *pie = qobject_cast<QPieSeries *>(series)) {
        for (QPieSlice *slice : pie->slices())
            slice->setLabelColor(slice->labelPosition() == QPieSlice::LabelOutside ? AppTheme::textPrimary() : AppTheme::onFill());
    } else if (auto *bars = qobject_cast<QAbstractBarSeries *>(series)) {
        for (QBarSet *set : bars->barSets())
            set->setLabelColor(AppTheme::textPrimary());
    }
}

} // namespace

QColor seriesColor(int index, int paletteSize)
{
    // Keeps the divisor from 1 to 8, so a zero or oversized palette neither divides by zero nor
    // reads past the array.
    const int size = std::clamp(paletteSize, 1, ThemeColors::chartSeriesCount);
    // The second modulo wraps negative indexes: with size 8, index -1 gives -1 + 8 = 7 (teal), and
    // index 9 gives 1 (green).
    return QColor::fromRgba(ThemeColors::chartSeries[((index % size) + size) % size]);
}

void apply(QChart *chart, Options options)
{
    if (!chart)
        return;
    const QColor card = AppTheme::cardColor();
    const QColor text = AppTheme::textPrimary();
    const QColor muted = AppTheme::textSecondary();
    const QColor line = AppTheme::borderOverlay();

    chart->setBackgroundBrush(card);
    chart->setBackgroundPen(Qt::NoPen);
    chart->setDropShadowEnabled(false);
    chart->setPlotAreaBackgroundBrush(card);
    chart->setPlotAreaBackgroundPen(Qt::NoPen);
    chart->setTitleBrush(text);
    chart->setTitleFont(AppTheme::font(14, QFont::Bold));

    QLegend *legend = chart->legend();
    legend->setLabelColor(text);
    legend->setFont(AppTheme::font(12));
    legend->setBrush(Qt::NoBrush);
    legend->setPen(Qt::NoPen);

    const QFont labels = AppTheme::font(11);
    for (QAbstractAxis *axis : chart->axes()) {
        axis->setLabelsColor(muted);
        axis->setLabelsFont(labels);
        axis->setTitleBrush(muted);
        axis->setTitleFont(labels);
        axis->setLinePen(QPen(line, 1));
        axis->setGridLinePen(QPen(line, 1));
        axis->setMinorGridLinePen(QPen(line, 1));
        axis->setShadesVisible(false);
    }

    const QList<QAbstractSeries *> series = chart->series();
    for (int i = 0; i < series.size(); ++i) {
        // Without colourSeries the series keep their own fills, but their labels still follow the
        // theme.
        if (options.colourSeries)
            colourChartSeries(series.at(i), i, options.paletteSize);
        colourSeriesLabels(series.at(i));
    }
}

// Series or axes added afterwards stay unstyled until the next theme application or a direct
// apply().
void follow(QChart *chart, Options options)
{
    if (!chart)
        return;
    // Needed because whenApplied() calls nothing at registration.
    apply(chart, options);
    const QPointer<QChart> guarded(chart);
    AppTheme::whenApplied(chart, [guarded, options] {
        if (guarded)
            apply(guarded, options);
    });
}

} // namespace brivanta::ChartTheme
