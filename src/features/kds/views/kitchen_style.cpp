#include "features/kds/views/kitchen_style.h"

#include <algorithm>

#include <QEvent>
#include <QPainter>
#include <QLabel>
#include <QWidget>

#include "core/theme/app_theme.h"

namespace brivanta {

namespace KitchenStyle {

QString rgba(QColor color, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

QString hex(QRgb color)
{
    return QColor::fromRgba(color).name();
}

QLabel *iconLabel(QChar glyph, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(QString(glyph), parent);
    label->setFont(AppTheme::iconFont(pixelSize));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace KitchenStyle

ThinProgressBar::ThinProgressBar(QSize size, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(size);
}

void ThinProgressBar::setValue(double fraction, QColor color)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == m_value && color == m_color)
        return;
    m_value = fraction;
    m_color = color;
    update();
}

void ThinProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    // The track is read from the theme at paint time, so it follows a theme switch.
    painter.setBrush(AppTheme::borderOverlay());
    painter.drawRoundedRect(rect(), radius, radius);
    if (m_value <= 0.0)
        return;
    QRectF filled = rect();
    filled.setWidth(filled.width() * m_value);
    painter.setBrush(m_color);
    painter.drawRoundedRect(filled, radius, radius);
}

ThemeFollower::ThemeFollower(QWidget *widget, std::function<void()> apply)
    : QObject(widget)
    , m_apply(std::move(apply))
    , m_dark(AppTheme::isDarkMode())
{
    widget->installEventFilter(this);
    m_apply();
}

bool ThemeFollower::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (!m_applying && (type == QEvent::StyleChange || type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange)
        && AppTheme::isDarkMode() != m_dark) {
        // Restyling sends style changes of its own: only a new look re-applies.
        m_applying = true;
        m_dark = AppTheme::isDarkMode();
        m_apply();
        m_applying = false;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace brivanta
