/*
 * Paints a filled circle in the current colour, over a fading halo when a glow is asked for. The
 * size is fixed at construction and a new colour only asks for a repaint.
 */
#include "core/widgets/status_dot.h"

#include <QPainter>

namespace brivanta {

namespace {
constexpr int glowSpread = 6;
}

StatusDot::StatusDot(int diameter, bool glow, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_glow(glow)
{
    // A glowing dot of diameter 10 gets a side of 16, which leaves 3 pixels around it.
    const int side = diameter + (glow ? glowSpread : 0);
    setFixedSize(side, side);
}

void StatusDot::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    if (m_glow) {
        // Painted by hand so the glow can spill around the dot.
        QRadialGradient glow(centre, width() / 2.0);
        QColor soft = m_color;
        soft.setAlphaF(0.45);
        // Up to half the radius the halo is even, and it fades from there to the edge. For a dot
        // of 10 that is 4 pixels, hidden under the dot's own 5.
        glow.setColorAt(0.5, soft);
        glow.setColorAt(1.0, Qt::transparent);
        p.setBrush(glow);
        p.drawEllipse(centre, width() / 2.0, height() / 2.0);
    }
    p.setBrush(m_color);
    p.drawEllipse(centre, m_diameter / 2.0, m_diameter / 2.0);
}

} // namespace brivanta
