#include "core/theme/theme_style.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>
#include <QWidget>

#include "core/theme/app_theme.h"

namespace brivanta {

namespace {

QColor alpha(QColor c, int a)
{
    c.setAlpha(a);
    return c;
}

int defaultRadius(Surface surface, const QRectF &rect)
{
    switch (surface) {
    case Surface::Card:
        return 16;
    case Surface::Tile:
        return 14;
    case Surface::NavEntry:
    case Surface::Field:
    case Surface::AccentButton:
    case Surface::DangerButton:
    case Surface::IconTile:
        return 12;
    case Surface::Outlined:
    case Surface::Subtle:
        return 8;
    case Surface::Pill:
    case Surface::Chip:
    case Surface::Badge:
    case Surface::Tinted:
    case Surface::Avatar:
    case Surface::IconButton:
        return int(std::min(rect.width(), rect.height()) / 2);
    default:
        return 0;
    }
}

QColor borderFor(Surface surface, const QWidget *widget, bool hovered)
{
    const QColor border = AppTheme::borderOverlay();
    const QColor accent = AppTheme::accent();
    switch (surface) {
    case Surface::Card: {
        // An alert card is outlined in its tint (as given, alpha included).
        const QColor tint = widget ? widget->property("tint").value<QColor>() : QColor();
        if (tint.isValid())
            return tint;
        // A hairline that is a tint of white on dark backgrounds.
        return AppTheme::isDarkMode() ? QColor(255, 255, 255, 26) : border;
    }
    case Surface::Pill:
        return border;
    case Surface::Chip:
        return hovered ? accent : border;
    case Surface::Tile:
        return hovered || (widget && widget->property("selected").toBool()) ? accent : border;
    case Surface::Field:
        if (widget && widget->property("invalid").toBool())
            return QColor::fromRgba(AppTheme::dangerRgb);
        if (widget && widget->property("focused").toBool())
            return accent;
        return border;
    case Surface::Tinted:
        if (widget && widget->property("borderless").toBool())
            return Qt::transparent;
        return alpha(widget ? widget->property("tint").value<QColor>() : QColor(), 90);
    case Surface::Outlined: {
        const QColor tint = widget ? widget->property("tint").value<QColor>() : QColor();
        return tint.isValid() ? tint : border;
    }
    default:
        return Qt::transparent;
    }
}

//! Paints a surface into rect; true when the surface is one of the theme's.
bool paintSurface(QPainter *painter, const QRect &area, const QWidget *widget, QStyle::State state)
{
    const Surface surface = AppTheme::surfaceOf(widget);
    if (surface == Surface::None)
        return false;
    const bool hovered = (state & QStyle::State_MouseOver) && (state & QStyle::State_Enabled);
    const bool pressed = state & QStyle::State_Sunken;
    QColor fill = AppTheme::surfaceFill(surface, widget, hovered || pressed);
    if (surface == Surface::IconButton && (hovered || pressed))
        fill = AppTheme::isDarkMode() ? QColor(255, 255, 255, 20) : QColor(15, 23, 42, 14);
    const QColor border = borderFor(surface, widget, hovered);
    const QVariant widthProperty = widget ? widget->property("borderWidth") : QVariant();
    const qreal borderWidth = widthProperty.isValid() ? std::max(1, widthProperty.toInt()) : 1;
    const qreal inset = borderWidth / 2;
    const QRectF rect = QRectF(area).adjusted(inset, inset, -inset, -inset);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (surface) {
    case Surface::AppBar:
    case Surface::Drawer:
    case Surface::Tint:
    case Surface::Scrim:
    case Surface::Divider:
        painter->fillRect(area, fill);
        painter->setPen(QPen(AppTheme::borderOverlay(), 1));
        if (surface == Surface::AppBar || surface == Surface::Tint)
            painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        else if (surface == Surface::Drawer)
            painter->drawLine(rect.topRight(), rect.bottomRight());
        // Scrim and divider: the fill alone.
        break;
    default: {
        const QVariant radiusProperty = widget ? widget->property("radius") : QVariant();
        int radius = radiusProperty.isValid() ? radiusProperty.toInt() : defaultRadius(surface, rect);
        if (radius < 0)
            radius = int(std::min(rect.width(), rect.height()) / 2);
        QPainterPath shape;
        shape.addRoundedRect(rect, radius, radius);
        if (widget && widget->property("topRounded").toBool() && radius > 0) {
            // Square below: a band at the top of a card.
            QPainterPath square;
            square.addRect(rect.adjusted(0, rect.height() / 2, 0, 0));
            shape = shape.united(square);
        }
        painter->fillPath(shape, fill);
        if (border.alpha() > 0) {
            painter->setPen(QPen(border, borderWidth));
            painter->drawPath(shape);
        }
        // A ring only while focus moves by keyboard: a click leaves none.
        if ((state & QStyle::State_HasFocus) && (state & QStyle::State_KeyboardFocusChange)) {
            QPainterPath ring;
            ring.addRoundedRect(rect.adjusted(1, 1, -1, -1), std::max(0, radius - 1), std::max(0, radius - 1));
            painter->setPen(QPen(surface == Surface::AccentButton || surface == Surface::DangerButton ? QColor(Qt::white) : AppTheme::accent(), 2));
            painter->drawPath(ring);
        }
        break;
    }
    }
    painter->restore();
    return true;
}

} // namespace

ThemeStyle::ThemeStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void ThemeStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    AppTheme::restyle(widget);
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    switch (element) {
    case PE_Widget:
        if (paintSurface(painter, option->rect, widget, option->state))
            return;
        break;
    case PE_FrameFocusRect:
        // Focus frames are for keyboard users; a clicked control shows none.
        if (!(option->state & State_KeyboardFocusChange))
            return;
        break;
    case PE_PanelLineEdit:
    case PE_FrameLineEdit:
        // A line edit inside a themed field box draws nothing of its own.
        if (widget && AppTheme::surfaceOf(widget->parentWidget()) == Surface::Field)
            return;
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ThemeStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    if (element == CE_PushButtonBevel && paintSurface(painter, option->rect, widget, option->state))
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ThemeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    if (control == CC_ToolButton && AppTheme::surfaceOf(widget) != Surface::None) {
        if (const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(option)) {
            paintSurface(painter, button->rect, widget, button->state);
            QStyleOptionToolButton label = *button;
            label.rect = subControlRect(control, option, SC_ToolButton, widget);
            label.state &= ~(State_Sunken | State_On);
            proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

} // namespace brivanta
