/*
 * Draws a three-quarter arc that a timer turns by a fixed step, asking for a repaint at each tick.
 * Showing the widget starts the timer and hiding it stops it; the angle is kept in between, so the
 * arc goes on from where it stood.
 */
#include "core/widgets/progress_spinner.h"

#include <QPainter>

#include "core/theme/app_theme.h"

namespace brivanta {

namespace {
constexpr int frameMs = 16;
constexpr int degreesPerFrame = 6; // one turn a second
} // namespace

ProgressSpinner::ProgressSpinner(int diameter, QWidget *parent, QColor color)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_color(color)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(frameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + degreesPerFrame) % 360;
        update();
    });
}

void ProgressSpinner::setColor(QColor color)
{
    m_color = color;
    update();
}

QSize ProgressSpinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = qMax(2.0, m_diameter / 10.0);
    QPen pen(m_color.isValid() ? m_color : AppTheme::accent(), stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The pen is centred on the arc, so half its width is taken off each side to keep it inside
    // the widget: at diameter 40 the stroke is 4 and the arc runs in a 36 pixel square.
    const QRectF r = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise.
    painter.drawArc(r, -m_angle * 16, 270 * 16);
}

void ProgressSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void ProgressSpinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace brivanta
