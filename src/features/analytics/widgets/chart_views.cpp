/*
 * Turns finished chart models into QtCharts widgets. Each view keeps its own copy of the model,
 * builds series from it and adds them to a chart inside a QChartView; the line and bar views then
 * add and attach two axes. Hovering a dot or bar maps its value back to widget coordinates, where
 * the view's tooltip is placed, and showTooltip takes the same path from code. Bar widths and ring
 * radii come in pixels and are recomputed as fractions whenever the plot area changes.
 */
#include "features/analytics/widgets/chart_views.h"

#include <algorithm>
#include <cmath>

#include <QAreaSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointer>
#include <QScatterSeries>
#include <QSet>
#include <QSplineSeries>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/theme/chart_theme.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! Under this many labels the category axis labels every entry; beyond it
//! every n-th, so the texts never run into each other.
constexpr int MostBottomLabels = 12;
constexpr int TooltipOffset = 10;
constexpr int LegendSwatch = 10;

//! QCategoryAxis refuses a label it already holds (365 days have many
//! Mondays): a repeated text gets invisible zero-width spaces appended.
QString uniqueAxisLabel(const QString &text, QSet<QString> &taken)
{
    // Use one set per axis. With "Mon" taken, the second "Mon" gets one space and the third two,
    // because each result is inserted as well.
    QString label = text;
    while (taken.contains(label))
        label += QChar(0x200B);
    taken.insert(label);
    return label;
}

QChart *newPlainChart(QChartView *view)
{
    auto *chart = new QChart;
    chart->legend()->hide();
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setBackgroundRoundness(0);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::NoAnimation);
    view->setChart(chart);
    view->setRenderHint(QPainter::Antialiasing);
    // Without a frame the viewport starts at the view's own corner, which chartPointIn relies on
    // when it takes viewport positions as view positions.
    view->setFrameShape(QFrame::NoFrame);
    view->setContentsMargins(0, 0, 0, 0);
    return chart;
}

QChartView *newChartView(QWidget *parent)
{
    auto *view = new QChartView(parent);
    view->setObjectName(u"chartView"_s);
    view->setMouseTracking(true);
    return view;
}

//! The category axis of entries at x = 0, 1, 2...: their labels on their
//! values, thinned to at most MostBottomLabels; no line, no grid.
QCategoryAxis *bottomCategoryAxis(const QList<ChartModels::AxisLabel> &labels, double from, double to)
{
    auto *axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setRange(from, to);
    axis->setStartValue(from);
    axis->setLineVisible(false);
    axis->setGridLineVisible(false);
    // Division rounded up: 12 labels give stride 1, 13 give 2 (7 shown), 30 give 3 (10 shown). It
    // counts labels, not entries, so a list already thinned by the model is not thinned again
    // needlessly.
    const qsizetype stride = std::max<qsizetype>(1, (labels.size() + MostBottomLabels - 1) / MostBottomLabels);
    QSet<QString> taken;
    // Positions must rise along the list, since QCategoryAxis ignores a category that does not end
    // beyond the previous one.
    for (qsizetype i = 0; i < labels.size(); i += stride)
        axis->append(uniqueAxisLabel(labels.at(i).text, taken), labels.at(i).position);
    return axis;
}

//! The value axis: the model's range with a grid line at every label (or
//! every step when it shows none); no axis line.
QAbstractAxis *valueAxisOf(const ChartModels::ValueAxis &model)
{
    // Without labels a plain numeric axis draws the grid. Anchoring its ticks at 0 keeps the lines
    // on multiples of the step even when `bottom` is below 0: a top of 10.8 and a step of 3 give
    // lines at 0, 3, 6 and 9.
    if (model.labels.isEmpty()) {
        auto *axis = new QValueAxis;
        axis->setRange(model.bottom, model.top);
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0.0);
        axis->setTickInterval(model.gridStep);
        axis->setLabelsVisible(false);
        axis->setLineVisible(false);
        axis->setMinorGridLineVisible(false);
        return axis;
    }
    // With labels, each one ends a category, and the grid lines fall on those ends, so `gridStep`
    // is not read here.
    auto *axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setRange(model.bottom, model.top);
    axis->setStartValue(model.bottom);
    axis->setLineVisible(false);
    QSet<QString> taken;
    for (const ChartModels::AxisLabel &label : model.labels)
        axis->append(uniqueAxisLabel(label.text, taken), label.position);
    return axis;
}

QLinearGradient verticalGradient(const QColor &top, const QColor &bottom)
{
    // Bounding mode stretches 0 to 1 over the box of whatever is filled, with y growing downwards,
    // so stop 0 is the top. The arguments come top first, while BarFill lists its bottom first.
    QLinearGradient gradient(0.0, 0.0, 0.0, 1.0);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0.0, top);
    gradient.setColorAt(1.0, bottom);
    return gradient;
}

//! Where a value of the series lies in `widget`'s coordinates.
QPointF chartPointIn(QWidget *widget, QChartView *view, QChart *chart, QPointF value, QAbstractSeries *series)
{
    // Goes from value to chart, scene, viewport and then `widget`, which must be an ancestor of
    // the view. The series must already be attached to its axes, as they set its scale.
    const QPointF scene = chart->mapToScene(chart->mapToPosition(value, series));
    return view->mapTo(widget, view->mapFromScene(scene));
}

//! The small rounded square of a legend line.
class LegendSwatchMark : public QWidget
{
public:
    LegendSwatchMark(QColor colour, QWidget *parent)
        : QWidget(parent)
        , m_colour(std::move(colour))
    {
        setFixedSize(LegendSwatch, LegendSwatch);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawRoundedRect(QRectF(rect()), 2.5, 2.5);
    }

private:
    QColor m_colour;
};

} // namespace

// ---------------------------------------------------------------- tooltip

ChartTooltip::ChartTooltip(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(u"chartTooltip"_s);
    setFont(AppTheme::font(12, QFont::Bold));
    setProperty("tint", QColor::fromRgba(ThemeColors::chartTooltip));
    setProperty("radius", 8);
    AppTheme::setSurface(this, Surface::Solid);
    setContentsMargins(10, 6, 10, 6);
    setAlignment(Qt::AlignCenter);
    // Otherwise the label would take the pointer from the dot or bar beneath it, ending the very
    // hover that shows it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void ChartTooltip::showAt(const QString &text, QPointF anchor)
{
    setText(text);
    // The size must follow the new text before width() and height() are used below.
    adjustSize();
    const QWidget *area = parentWidget();
    int x = int(anchor.x()) - width() / 2;
    int y = int(anchor.y()) - height() - TooltipOffset;
    if (area) {
        // In a parent 200 wide, a label 60 wide and 30 high anchored at (190, 20) moves from x 160
        // to 140, and from y -20 to 30, below the anchor. The inner max keeps clamp's upper bound
        // from dropping under 0 when the label is larger than the parent.
        x = std::clamp(x, 0, std::max(0, area->width() - width()));
        if (y < 0)
            y = int(anchor.y()) + TooltipOffset;
        y = std::clamp(y, 0, std::max(0, area->height() - height()));
    }
    move(x, y);
    show();
    raise();
}

// ---------------------------------------------------------------- line

LineChartView::LineChartView(ChartModels::LineChartModel model, int height, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
{
    setObjectName(u"lineChart"_s);
    setFixedHeight(height);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = newChartView(this);
    m_chart = newPlainChart(m_view);
    layout->addWidget(m_view);
    // Left out of the layout on purpose: it floats over the chart and is placed by showAt.
    m_tooltip = new ChartTooltip(this);

    const QColor colour = m_model.colour;
    // Only the area refers to this series and it is never added to the chart, so it gets the chart
    // as parent to be deleted with it. The others pass to the chart through addSeries.
    auto *upper = new QLineSeries(m_chart);
    auto *line = new QSplineSeries;
    auto *dots = new QScatterSeries;
    for (const QPointF &point : std::as_const(m_model.points)) {
        upper->append(point);
        line->append(point);
        dots->append(point);
    }
    auto *area = new QAreaSeries(upper);
    QColor fillTop = colour;
    fillTop.setAlphaF(float(m_model.fillOpacity));
    QColor fillBottom = colour;
    fillBottom.setAlphaF(0.0f);
    area->setBrush(verticalGradient(fillTop, fillBottom));
    area->setPen(Qt::NoPen);
    QPen linePen(colour, m_model.lineWidth);
    linePen.setCapStyle(Qt::RoundCap);
    linePen.setJoinStyle(Qt::RoundJoin);
    line->setPen(linePen);
    dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    // The pen straddles the marker's edge, so adding one outline width keeps the white inside at
    // the full dot size: 2 * 4 + 2.5 = 10.5, less 2.5 for the pen, leaves 8.
    dots->setMarkerSize(2.0 * m_model.dotRadius + m_model.dotOutline);
    dots->setBrush(QColor::fromRgba(ThemeColors::white));
    dots->setPen(QPen(colour, m_model.dotOutline));
    // Later series are painted over earlier ones, and showTooltip finds the dots by their place in
    // this order.
    m_chart->addSeries(area);
    m_chart->addSeries(line);
    m_chart->addSeries(dots);

    // A little room left and right, so the first and last dots stay whole.
    const double last = std::max<double>(0.0, double(m_model.points.size()) - 1.0);
    // Seven points span -0.25 to 6.25; a single point, or none, spans -0.5 to 0.5, which centres a
    // lone dot.
    const double pad = m_model.points.size() > 1 ? 0.25 : 0.5;
    QCategoryAxis *bottom = bottomCategoryAxis(m_model.bottomLabels, -pad, last + pad);
    QAbstractAxis *left = valueAxisOf(m_model.axis);
    m_chart->addAxis(bottom, Qt::AlignBottom);
    m_chart->addAxis(left, Qt::AlignLeft);
    for (QAbstractSeries *series : m_chart->series()) {
        series->attachAxis(bottom);
        series->attachAxis(left);
    }
    ChartTheme::follow(m_chart, {.colourSeries = false});

    connect(dots, &QScatterSeries::hovered, this, [this, dots](const QPointF &point, bool state) {
        if (!state) {
            m_tooltip->hide();
            return;
        }
        // x is the point's index stored as a double, so rounding recovers it. The check below is
        // against the tooltips, while the anchor is read from the points: both lists need the same
        // length.
        const int index = qRound(point.x());
        if (index < 0 || index >= m_model.tooltips.size())
            return;
        m_tooltip->showAt(m_model.tooltips.at(index), chartPointIn(this, m_view, m_chart, m_model.points.at(index), dots));
    });
}

void LineChartView::showTooltip(int index)
{
    // An index out of range leaves a tooltip already on show as it was.
    if (index < 0 || index >= m_model.points.size())
        return;
    // Third series added in the constructor: the dots. The three share both axes, so they map
    // values alike.
    QAbstractSeries *dots = m_chart->series().value(2);
    m_tooltip->showAt(m_model.tooltips.value(index), chartPointIn(this, m_view, m_chart, m_model.points.at(index), dots));
}

QString LineChartView::shownTooltip() const
{
    // isVisible() also needs every ancestor visible, so this is empty while the chart itself is
    // not shown.
    return m_tooltip->isVisible() ? m_tooltip->text() : QString();
}

// ---------------------------------------------------------------- bars

BarChartView::BarChartView(ChartModels::BarChartModel model, int height, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
{
    setObjectName(u"barChart"_s);
    setFixedHeight(height);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = newChartView(this);
    m_chart = newPlainChart(m_view);
    layout->addWidget(m_view);
    m_tooltip = new ChartTooltip(this);

    auto *series = new QStackedBarSeries;
    QList<QBarSet *> sets;
    // Own colours apply only with exactly one per value; any other count falls back to the two
    // fills. In this mode the highlight is not looked at.
    if (m_model.barColours.size() == m_model.values.size() && !m_model.values.isEmpty()) {
        // A set per bar, stacked: each holds its own bar in its colour and 0
        // (drawing nothing) everywhere else.
        for (int i = 0; i < m_model.values.size(); ++i) {
            auto *own = new QBarSet(QString::number(i));
            for (int j = 0; j < m_model.values.size(); ++j)
                own->append(i == j ? m_model.values.at(i) : 0.0);
            own->setBrush(m_model.barColours.at(i));
            own->setPen(Qt::NoPen);
            sets << own;
        }
    } else {
        // Two sets stacked: every bar but the highlighted one, and that one, each
        // in its own fill; a bar's place in the other set is 0 and draws nothing.
        auto *plain = new QBarSet(u"plain"_s);
        auto *highlight = new QBarSet(u"highlight"_s);
        for (int i = 0; i < m_model.values.size(); ++i) {
            // An empty optional equals no index, so without a highlight every bar stays plain.
            // Values 5, 9, 4 with index 1 highlighted become 5, 0, 4 and 0, 9, 0.
            const bool isHighlight = m_model.highlighted == i;
            plain->append(isHighlight ? 0.0 : m_model.values.at(i));
            highlight->append(isHighlight ? m_model.values.at(i) : 0.0);
        }
        // The fills run from the bar's foot (the gradient's end) to its top.
        plain->setBrush(verticalGradient(m_model.fill.top, m_model.fill.bottom));
        highlight->setBrush(verticalGradient(m_model.highlightFill.top, m_model.highlightFill.bottom));
        plain->setPen(Qt::NoPen);
        highlight->setPen(Qt::NoPen);
        sets << plain << highlight;
    }
    for (QBarSet *set : std::as_const(sets))
        series->append(set);
    m_series = series;
    m_chart->addSeries(series);

    const double count = double(m_model.values.size());
    // Bars are centred on whole numbers, so half a category is added at each end: 24 bars span
    // -0.5 to 23.5, and no bars -0.5 to 0.5.
    QCategoryAxis *bottom = bottomCategoryAxis(m_model.bottomLabels, -0.5, std::max(0.5, count - 0.5));
    QAbstractAxis *left = valueAxisOf(m_model.axis);
    m_chart->addAxis(bottom, Qt::AlignBottom);
    m_chart->addAxis(left, Qt::AlignLeft);
    series->attachAxis(bottom);
    series->attachAxis(left);
    ChartTheme::follow(m_chart, {.colourSeries = false});

    for (QBarSet *set : std::as_const(sets)) {
        connect(set, &QBarSet::hovered, this, [this, set](bool status, int index) {
            // Each set has an entry for every bar, so its index is also the model's. A value of 0
            // or below shows no tooltip, which covers the placeholders in the stacked sets.
            if (!status || set->at(index) <= 0.0) {
                m_tooltip->hide();
                return;
            }
            showTooltip(index);
        });
    }
    connect(m_chart, &QChart::plotAreaChanged, this, [this] { fitBarWidth(); });
    fitBarWidth();
}

void BarChartView::fitBarWidth()
{
    // With 24 bars on a 480 px plot a category is 20 px, so 8 px becomes 0.4. The upper limit of 1
    // stops crowded bars from overlapping, the lower keeps them from vanishing on a wide plot.
    // Before the first layout there may be no width to divide by.
    const qsizetype count = m_model.values.size();
    const double plotWidth = m_chart->plotArea().width();
    if (count == 0 || plotWidth <= 0.0)
        return;
    // QtCharts measures a bar in categories; the model in pixels.
    m_series->setBarWidth(std::clamp(m_model.barWidth / (plotWidth / double(count)), 0.05, 1.0));
}

void BarChartView::showTooltip(int index)
{
    if (index < 0 || index >= m_model.values.size())
        return;
    // The stack's height equals the bar's own value, as the other sets add 0, so this anchor is
    // the bar's top whichever set holds it.
    m_tooltip->showAt(m_model.tooltips.value(index), chartPointIn(this, m_view, m_chart, QPointF(index, m_model.values.at(index)), m_series));
}

QString BarChartView::shownTooltip() const
{
    return m_tooltip->isVisible() ? m_tooltip->text() : QString();
}

// ---------------------------------------------------------------- ring

RingChartView::RingChartView(ChartModels::RingChartModel model, int height, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
{
    setObjectName(u"ringChart"_s);
    setFixedHeight(height);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_view = newChartView(this);
    m_chart = newPlainChart(m_view);
    row->addWidget(m_view, 1);

    m_series = new QPieSeries;
    const QFont labelFont = AppTheme::font(11, QFont::Bold);
    for (const ChartModels::RingSection &section : std::as_const(m_model.sections)) {
        QPieSlice *slice = m_series->append(section.label, section.value);
        slice->setColor(section.colour);
        // The gap is drawn as a border, whole pixels only: a fraction is cut off.
        slice->setBorderWidth(int(m_model.gap));
        slice->setLabelVisible(true);
        slice->setLabelPosition(QPieSlice::LabelInsideNormal);
        slice->setLabelFont(labelFont);
    }
    m_chart->addSeries(m_series);
    ChartTheme::follow(m_chart, {.colourSeries = false});
    // The gaps are the card showing through; they follow its colour.
    auto paintGaps = [series = QPointer<QPieSeries>(m_series)] {
        // The theme callback may be run after the series is gone; the QPointer is null by then.
        if (!series)
            return;
        for (QPieSlice *slice : series->slices())
            slice->setBorderColor(AppTheme::cardColor());
    };
    paintGaps();
    AppTheme::whenApplied(m_chart, paintGaps);

    m_legend = new QWidget(this);
    m_legend->setObjectName(u"ringLegend"_s);
    auto *lines = new QVBoxLayout(m_legend);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    lines->addStretch(1);
    for (const ChartModels::RingSection &section : std::as_const(m_model.sections)) {
        // Such a section still has its slice, so the legend can have fewer lines than the ring has
        // sections.
        if (!section.inLegend)
            continue;
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new LegendSwatchMark(section.colour, m_legend), 0, Qt::AlignVCenter);
        auto *text = new QLabel(section.legendText, m_legend);
        // legendTexts() finds the labels by this name.
        text->setObjectName(u"legendText"_s);
        text->setFont(AppTheme::font(12, QFont::DemiBold));
        line->addWidget(text, 1);
        lines->addLayout(line);
    }
    lines->addStretch(1);
    row->addWidget(m_legend, 0);

    connect(m_chart, &QChart::plotAreaChanged, this, [this] { fitRing(); });
    fitRing();
}

void RingChartView::fitRing()
{
    const QRectF plot = m_chart->plotArea();
    const double side = std::min(plot.width(), plot.height());
    if (side <= 0.0)
        return;
    // Both sizes are fractions of the plot's shorter side. With hole 36 and thickness 40 the outer
    // radius is 76: a side of 200 gives 0.76 and a hole of 0.36, or 36 px in radius; a side of 120
    // gives 1 and about 0.47. The sum must be above 0, as it divides below.
    const double outer = m_model.holeRadius + m_model.thickness;
    // The ring at its given size when there is room, else as large as fits
    // with the hole in the same proportion.
    const double pie = std::min(1.0, 2.0 * outer / side);
    m_series->setPieSize(pie);
    m_series->setHoleSize(pie * m_model.holeRadius / outer);
}

QStringList RingChartView::legendTexts() const
{
    QStringList texts;
    for (const QLabel *label : m_legend->findChildren<QLabel *>(u"legendText"_s))
        texts << label->text();
    return texts;
}

} // namespace brivanta
