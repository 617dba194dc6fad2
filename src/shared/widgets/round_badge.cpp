/*
 * Draws a tinted shape filling the widget, then one glyph centred on it. The setters only store a
 * value and ask for a repaint, as none of them affects the size, which is fixed at construction.
 */
#include "shared/widgets/round_badge.h"

#include <QPainter>

#include "core/theme/app_theme.h"

namespace brivanta {

RoundBadge::RoundBadge(QChar glyph, StatusTone tone, int diameter, QWidget *parent)
    : QWidget(parent)
    , m_glyph(glyph)
    , m_tone(tone)
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
}

void RoundBadge::setTone(StatusTone tone)
{
    m_tone = tone;
    update();
}

void RoundBadge::setGlyph(QChar glyph)
{
    m_glyph = glyph;
    update();
}

void RoundBadge::setCornerRadius(int radius)
{
    m_radius = radius;
    update();
}

QSize RoundBadge::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void RoundBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(toneTint(m_tone));
    const QRectF r = QRectF(rect());
    if (m_radius > 0)
        p.drawRoundedRect(r, m_radius, m_radius);
    else
        p.drawEllipse(r);
    p.setPen(toneColor(m_tone));
    // The glyph takes 11/20 of the diameter: 56 gives 616 / 20 = 30. Diameters below 22 would give
    // less than 12 and are held there.
    p.setFont(AppTheme::iconFont(std::max(12, m_diameter * 11 / 20)));
    p.drawText(rect(), Qt::AlignCenter, QString(m_glyph));
}

} // namespace brivanta
