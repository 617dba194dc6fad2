/*
 * Draws a colour picker, a saturation and value area above a hue bar, and lets the mouse drive it.
 * Hue, saturation and value are the one state: setColor() and pick() change them, repaint and emit
 * colorChanged, and painting turns them back into marker places. The layout follows from the width
 * alone, so heightForWidth() and the two rects must stay in step.
 */
#include "features/admin/views/brand_color_picker.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "core/theme/app_theme.h"

namespace brivanta {

namespace {
constexpr int BrandHueHeight = 18;
constexpr int BrandPickerGap = 12;
} // namespace

BrandColorPicker::BrandColorPicker(const QColor &start, double areaHeightShare, QWidget *parent)
    : QWidget(parent)
    , m_share(areaHeightShare)
{
    setObjectName(QStringLiteral("brandColorPicker"));
    setMinimumWidth(200);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const QColor hsv = start.toHsv();
    // A grey has no hue and Qt reports -1 for it, so white, black and greys start at hue 0, red.
    m_hue = qMax(0.0, hsv.hsvHueF());
    m_saturation = hsv.hsvSaturationF();
    m_value = hsv.valueF();
}

QColor BrandColorPicker::color() const
{
    return QColor::fromHsvF(float(m_hue), float(m_saturation), float(m_value));
}

void BrandColorPicker::setColor(const QColor &colour)
{
    const QColor hsv = colour.toHsv();
    m_hue = qMax(0.0, hsv.hsvHueF());
    m_saturation = hsv.hsvSaturationF();
    m_value = hsv.valueF();
    update();
    // Emitted for calls from code too, even with the same colour, so a slot that calls setColor()
    // back would loop.
    Q_EMIT colorChanged(color());
}

QSize BrandColorPicker::sizeHint() const
{
    return {300, heightForWidth(300)};
}

int BrandColorPicker::heightForWidth(int width) const
{
    return int(width * m_share) + BrandPickerGap + BrandHueHeight;
}

QRect BrandColorPicker::areaRect() const
{
    return {0, 0, width(), qMax(1, int(width() * m_share))};
}

QRect BrandColorPicker::hueRect() const
{
    // bottom() is the area's last row, hence the + 1. At width 200 and share 0.5 the area fills
    // rows 0 to 99 and the bar rows 112 to 129, which matches the height of 130.
    return {0, areaRect().bottom() + 1 + BrandPickerGap, width(), BrandHueHeight};
}

QPoint BrandColorPicker::areaPoint(double saturation, double value) const
{
    const QRect area = areaRect();
    return {area.left() + int(saturation * (area.width() - 1)), area.top() + int((1 - value) * (area.height() - 1))};
}

void BrandColorPicker::resizeEvent(QResizeEvent *)
{
    // No hue is negative, so this forces the area image to be drawn anew.
    m_areaHue = -1;
}

void BrandColorPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = areaRect();
    // The image depends on hue and size only; changes of saturation or value reuse it.
    if (m_areaHue != m_hue || m_area.size() != area.size()) {
        // White to the hue across, then black from the bottom.
        m_area = QImage(area.size(), QImage::Format_RGB32);
        QPainter image(&m_area);
        QLinearGradient across(0, 0, area.width(), 0);
        across.setColorAt(0, QColor::fromRgba(ThemeColors::white));
        across.setColorAt(1, QColor::fromHsvF(float(m_hue), 1, 1));
        image.fillRect(m_area.rect(), across);
        QLinearGradient down(0, 0, 0, area.height());
        down.setColorAt(0, AppTheme::shade(0));
        down.setColorAt(1, AppTheme::shade(1));
        image.fillRect(m_area.rect(), down);
        m_areaHue = m_hue;
    }
    painter.drawImage(area.topLeft(), m_area);

    const QRect hue = hueRect();
    QLinearGradient hues(hue.left(), 0, hue.right(), 0);
    for (int step = 0; step <= 6; ++step)
        hues.setColorAt(step / 6.0, QColor::fromHsvF(float(qMin(step / 6.0, 0.999)), 1, 1));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hues);
    painter.drawRoundedRect(hue, BrandHueHeight / 2.0, BrandHueHeight / 2.0);

    // The markers: filled with the colour they stand for, ringed so they read on any colour.
    const QColor ring = QColor::fromRgba(ThemeColors::white);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(color());
    painter.drawEllipse(areaPoint(m_saturation, m_value), 8, 8);
    painter.setBrush(QColor::fromHsvF(float(m_hue), 1, 1));
    painter.drawEllipse(QPoint(hue.left() + int(m_hue * hue.width()), hue.center().y()), 9, 9);
}

void BrandColorPicker::pick(const QPoint &at)
{
    if (m_draggingHue) {
        const QRect hue = hueRect();
        // At 200 wide, x = 50 gives 0.25. A drag past the right end stops at 0.999, since hue 1
        // would be the red of 0 again.
        m_hue = qBound(0.0, double(at.x() - hue.left()) / qMax(1, hue.width()), 0.999);
    } else {
        const QRect area = areaRect();
        // The inverse of areaPoint(): dividing by the last index lets the edge columns and rows
        // reach exactly 0 and 1.
        m_saturation = qBound(0.0, double(at.x() - area.left()) / qMax(1, area.width() - 1), 1.0);
        m_value = 1 - qBound(0.0, double(at.y() - area.top()) / qMax(1, area.height() - 1), 1.0);
    }
    update();
    Q_EMIT colorChanged(color());
}

void BrandColorPicker::mousePressEvent(QMouseEvent *event)
{
    // The press alone chooses the part, so a drag stays with it when the pointer leaves it. The
    // gap counts as the hue bar.
    m_draggingHue = event->position().toPoint().y() > areaRect().bottom();
    pick(event->position().toPoint());
}

void BrandColorPicker::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        pick(event->position().toPoint());
}

} // namespace brivanta
