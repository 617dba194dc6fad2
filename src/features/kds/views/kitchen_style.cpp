#include "features/kds/views/kitchen_style.h"

#include <algorithm>

#include <QEvent>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "core/theme/app_theme.h"
#include "core/widgets/progress_spinner.h"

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

BusyButton::BusyButton(const QString &name, QChar glyph, int height, QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(name);
    setMinimumHeight(height);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addStretch(1);
    m_icon = KitchenStyle::iconLabel(glyph, 18, this);
    m_icon->setObjectName(name + QStringLiteral("Icon"));
    m_spinner = new ProgressSpinner(16, this, Qt::white);
    m_spinner->hide();
    m_text = new QLabel(this);
    m_text->setObjectName(name + QStringLiteral("Text"));
    for (QWidget *part : {static_cast<QWidget *>(m_icon), m_spinner, static_cast<QWidget *>(m_text)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(part);
    }
    row->addStretch(1);
}

void BusyButton::setLabel(const QString &text)
{
    m_text->setText(text);
}

QString BusyButton::label() const
{
    return m_text->text();
}

void BusyButton::setGlyph(QChar glyph)
{
    m_icon->setText(QString(glyph));
}

void BusyButton::setBusy(bool busy)
{
    m_spinner->setVisible(busy);
    m_icon->setVisible(!busy);
}

bool BusyButton::isBusy() const
{
    return !m_spinner->isHidden();
}

QToolButton *kitchenIconButton(const QString &name, QChar glyph, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setProperty("iconButton", true);
    button->setFont(AppTheme::iconFont(24));
    button->setText(QString(glyph));
    button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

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
