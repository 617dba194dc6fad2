/*
 * Builds small themed widgets: icon labels, a filled button with a spinner, a round icon button
 * and a thin progress bar. Colours go through AppTheme, and a widget whose look depends on a
 * dynamic property is restyled after the property changes. BusyButton lays labels over a
 * QPushButton, so its text lives in a child label and not in the button's own text.
 * ThinProgressBar keeps a fraction and a colour and paints them itself.
 */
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

QLabel *iconLabel(QChar glyph, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(QString(glyph), parent);
    label->setFont(AppTheme::iconFont(pixelSize));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void setText(QWidget *widget, int pixelSize, QFont::Weight weight, Tone tone)
{
    widget->setFont(AppTheme::font(pixelSize, weight));
    AppTheme::setTone(widget, tone);
}

} // namespace KitchenStyle

BusyButton::BusyButton(const QString &name, QChar glyph, int height, QFont::Weight weight, QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(name);
    setMinimumHeight(height);
    setCursor(Qt::PointingHandCursor);
    setProperty("radius", 10);
    AppTheme::setSurface(this, Surface::Solid);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addStretch(1);
    // The icon and the text take the button's text colour, which the solid
    // fill decides.
    m_icon = KitchenStyle::iconLabel(glyph, 18, this);
    m_icon->setObjectName(name + QStringLiteral("Icon"));
    m_spinner = new ProgressSpinner(16, this, AppTheme::onFill());
    m_spinner->hide();
    m_text = new QLabel(this);
    m_text->setObjectName(name + QStringLiteral("Text"));
    m_text->setFont(AppTheme::font(14, weight));
    // The parts let mouse events through, so a press on the icon, the spinner or the text still
    // reaches the button. The equal stretches around them keep the group centred.
    for (QWidget *part : {static_cast<QWidget *>(m_icon), m_spinner, static_cast<QWidget *>(m_text)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(part);
    }
    row->addStretch(1);
}

void BusyButton::setFill(const QColor &colour)
{
    // Until the first call the property is unset and reads as an invalid colour, so the first
    // valid colour is applied; a repeated one costs no restyle.
    if (property("tint").value<QColor>() == colour)
        return;
    setProperty("tint", colour);
    AppTheme::restyle(this);
    update();
}

QColor BusyButton::fill() const
{
    return property("tint").value<QColor>();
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
    // The enabled state is left alone: a caller that must block a second click disables the button
    // itself.
    m_spinner->setVisible(busy);
    m_icon->setVisible(!busy);
}

bool BusyButton::isBusy() const
{
    // isHidden() reflects the last setBusy() even while the window is not on screen, when
    // isVisible() would be false.
    return !m_spinner->isHidden();
}

void BusyButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // A disabled button is faded: its text colour is worked out again on
    // what it now shows.
    if (event->type() == QEvent::EnabledChange)
        AppTheme::restyle(this);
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
    // Clamped before the comparison, so 1.2 and then 1.5 both become 1.0 and the second call
    // repaints nothing if the colour is the same.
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
    // A bar 80 px wide with the value 0.25 gets a fill of 20 px.
    QRectF filled = rect();
    filled.setWidth(filled.width() * m_value);
    painter.setBrush(m_color);
    painter.drawRoundedRect(filled, radius, radius);
}

} // namespace brivanta
