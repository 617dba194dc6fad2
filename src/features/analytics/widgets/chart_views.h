#pragma once

// Thin QtCharts views of the chart models (chart_models.h): they hand the
// model's points, bars and sections to QtCharts, draw horizontal grid lines
// only and no frame, and take every colour of the page from the theme
// (ChartTheme::follow), so a theme switch restyles them at once. The charts'
// own colours are the model's.

#include <QLabel>
#include <QWidget>

#include "features/analytics/widgets/chart_models.h"

QT_BEGIN_NAMESPACE
class QAbstractBarSeries;
class QChart;
class QChartView;
class QPieSeries;
QT_END_NAMESPACE

namespace brivanta {

//! A chart's tooltip: white bold text on a dark fill, shown beside what the
//! pointer is over.
class ChartTooltip : public QLabel
{
    Q_OBJECT
public:
    explicit ChartTooltip(QWidget *parent);
    //! Shows the text with its lower middle just above `anchor` (in the
    //! parent's coordinates), kept inside the parent.
    void showAt(const QString &text, QPointF anchor);
};

//! A curved line with dots and a fading fill below it.
class LineChartView : public QWidget
{
    Q_OBJECT
public:
    explicit LineChartView(ChartModels::LineChartModel model, int height, QWidget *parent = nullptr);

    const ChartModels::LineChartModel &model() const { return m_model; }
    QChart *chart() const { return m_chart; }
    //! The tooltip of point `index`, as hovering it shows it.
    void showTooltip(int index);
    QString shownTooltip() const;

private:
    ChartModels::LineChartModel m_model;
    QChartView *m_view = nullptr;
    QChart *m_chart = nullptr;
    ChartTooltip *m_tooltip = nullptr;
};

//! One bar per value; the highlighted bar in a fill of its own.
class BarChartView : public QWidget
{
    Q_OBJECT
public:
    explicit BarChartView(ChartModels::BarChartModel model, int height, QWidget *parent = nullptr);

    const ChartModels::BarChartModel &model() const { return m_model; }
    QChart *chart() const { return m_chart; }
    void showTooltip(int index);
    QString shownTooltip() const;

private:
    void fitBarWidth();

    ChartModels::BarChartModel m_model;
    QChartView *m_view = nullptr;
    QChart *m_chart = nullptr;
    ChartTooltip *m_tooltip = nullptr;
    QAbstractBarSeries *m_series = nullptr;
};

//! A ring with a hole and gaps between its sections, and its legend (plain
//! widgets) to the right, vertically centred; the ring takes the width the
//! legend leaves.
class RingChartView : public QWidget
{
    Q_OBJECT
public:
    explicit RingChartView(ChartModels::RingChartModel model, int height, QWidget *parent = nullptr);

    const ChartModels::RingChartModel &model() const { return m_model; }
    QChart *chart() const { return m_chart; }
    //! The legend's lines, in order.
    QStringList legendTexts() const;

private:
    void fitRing();

    ChartModels::RingChartModel m_model;
    QChartView *m_view = nullptr;
    QChart *m_chart = nullptr;
    QPieSeries *m_series = nullptr;
    QWidget *m_legend = nullptr;
};

} // namespace brivanta
