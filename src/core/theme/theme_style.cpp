#include "core/theme/theme_style.h"

#include <algorithm>

#include <QAbstractButton>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPolygonF>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>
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

//! A multi-line text box (notes, a description) left to the theme's look:
//! drawn as a field, like the one-line fields beside it.
bool isMultiLineField(const QWidget *widget)
{
    if (!qobject_cast<const QPlainTextEdit *>(widget) && !qobject_cast<const QTextEdit *>(widget))
        return false;
    const Surface surface = AppTheme::surfaceOf(widget);
    return surface == Surface::None || surface == Surface::Field;
}

//! How far a multi-line field's text area stands in from its edges: clear of
//! the rounded corners (radius 12) on every side, and across as far as a
//! one-line field's text with the document's own margin (4).
constexpr QMargins multiLineFieldInset{10, 4, 10, 4};

QColor borderFor(Surface surface, const QWidget *widget, bool hovered, bool focused)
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
        if (focused || (widget && widget->property("focused").toBool()))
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
    const QColor border = borderFor(surface, widget, hovered, state & QStyle::State_HasFocus);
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

//! A small filled triangle pointing along the bar, centred in `box`.
void paintScrollArrow(QPainter *painter, const QRectF &box, Qt::ArrowType direction, const QColor &colour)
{
    const qreal half = std::min(box.width(), box.height()) / 5.0;
    const QPointF c = box.center();
    QPolygonF triangle;
    switch (direction) {
    case Qt::UpArrow:
        triangle << QPointF(c.x() - half, c.y() + half / 2) << QPointF(c.x() + half, c.y() + half / 2) << QPointF(c.x(), c.y() - half / 2);
        break;
    case Qt::DownArrow:
        triangle << QPointF(c.x() - half, c.y() - half / 2) << QPointF(c.x() + half, c.y() - half / 2) << QPointF(c.x(), c.y() + half / 2);
        break;
    case Qt::LeftArrow:
        triangle << QPointF(c.x() + half / 2, c.y() - half) << QPointF(c.x() + half / 2, c.y() + half) << QPointF(c.x() - half / 2, c.y());
        break;
    default:
        triangle << QPointF(c.x() - half / 2, c.y() - half) << QPointF(c.x() - half / 2, c.y() + half) << QPointF(c.x() + half / 2, c.y());
        break;
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawPolygon(triangle);
}

//! A scroll bar in the theme's colours, on Fusion's geometry: a faint track
//! over the surface it lies on, a rounded handle in the muted text colour
//! (stronger while hovered or dragged) and small arrows at the ends.
void paintScrollBar(const QStyle *style, const QStyleOptionSlider *bar, QPainter *painter, const QWidget *widget)
{
    const QColor behind = AppTheme::backgroundBehind(widget);
    const QColor track = AppTheme::over(AppTheme::neutralWash(), behind);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const bool enabled = bar->state & QStyle::State_Enabled;
    const auto strength = [bar](QStyle::SubControl part) {
        const bool active = bar->activeSubControls & part;
        if (active && (bar->state & QStyle::State_Sunken))
            return 0.85;
        return active && (bar->state & QStyle::State_MouseOver) ? 0.7 : 0.5;
    };

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(bar->rect, track);

    const QRect slider = style->subControlRect(QStyle::CC_ScrollBar, bar, QStyle::SC_ScrollBarSlider, widget);
    if (enabled && bar->maximum > bar->minimum && slider.isValid()) {
        const qreal across = horizontal ? slider.height() : slider.width();
        const qreal inset = std::max<qreal>(2, across / 4.0);
        const QRectF handle = horizontal ? QRectF(slider).adjusted(1, inset, -1, -inset) : QRectF(slider).adjusted(inset, 1, -inset, -1);
        const qreal radius = std::min(handle.width(), handle.height()) / 2;
        QPainterPath shape;
        shape.addRoundedRect(handle, radius, radius);
        painter->fillPath(shape, alpha(AppTheme::textSecondary(), int(255 * strength(QStyle::SC_ScrollBarSlider))));
    }

    const bool reversed = horizontal && bar->direction == Qt::RightToLeft;
    const struct
    {
        QStyle::SubControl part;
        Qt::ArrowType direction;
        bool possible;
    } ends[] = {
        {QStyle::SC_ScrollBarSubLine, horizontal ? (reversed ? Qt::RightArrow : Qt::LeftArrow) : Qt::UpArrow, bar->sliderPosition > bar->minimum},
        {QStyle::SC_ScrollBarAddLine, horizontal ? (reversed ? Qt::LeftArrow : Qt::RightArrow) : Qt::DownArrow, bar->sliderPosition < bar->maximum},
    };
    for (const auto &end : ends) {
        const QRect box = style->subControlRect(QStyle::CC_ScrollBar, bar, end.part, widget);
        if (!box.isValid())
            continue;
        const bool live = enabled && end.possible;
        const double shown = live ? strength(end.part) : 0.25;
        paintScrollArrow(painter, box, end.direction, alpha(AppTheme::textSecondary(), int(255 * shown)));
    }
    painter->restore();
}

} // namespace

ThemeStyle::ThemeStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void ThemeStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (auto *edit = qobject_cast<QLineEdit *>(widget); edit && !edit->property("showsItsStart").toBool()) {
        edit->setProperty("showsItsStart", true);
        // A line edit given a text puts its cursor at the end, and shows the
        // text around the cursor. A field is polished as it is first shown,
        // after its editor filled it in. Only a text given by the program
        // (which leaves the field unmodified) moves it: never typing.
        if (!edit->hasFocus())
            edit->setCursorPosition(0);
        connect(edit, &QLineEdit::textChanged, edit, [edit] {
            if (!edit->isModified() && !edit->hasFocus())
                edit->setCursorPosition(0);
        });
        edit->installEventFilter(this);
    }
    if (isMultiLineField(widget)) {
        if (AppTheme::surfaceOf(widget) == Surface::None)
            AppTheme::setSurface(widget, Surface::Field);
        auto *box = static_cast<QAbstractScrollArea *>(widget);
        // The field's rounded fill shows through the square text area.
        box->viewport()->setAutoFillBackground(false);
        // The frame's widths were taken when the box was made, before it was
        // known to be a field: take them again (subElementRect).
        box->setFrameStyle(box->frameStyle());
    }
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
    case PE_PanelScrollAreaCorner:
        // Where two scroll bars meet: their track, not Fusion's grey.
        painter->fillRect(option->rect, AppTheme::over(AppTheme::neutralWash(), AppTheme::backgroundBehind(widget)));
        return;
    case PE_Frame:
        // A multi-line field's border is its surface's.
        if (isMultiLineField(widget))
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
    if (element == CE_ShapedFrame && isMultiLineField(widget))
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
    if (control == CC_ScrollBar) {
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
            paintScrollBar(proxy(), bar, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

bool ThemeStyle::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        // Not while a menu of the field is open, nor while the window is
        // away: the user is still at work in it.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (edit && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            edit->setCursorPosition(0);
    }
    return QProxyStyle::eventFilter(watched, event);
}

QRect ThemeStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    if ((element == SE_ShapedFrameContents || element == SE_FrameContents) && isMultiLineField(widget))
        return option->rect.marginsRemoved(multiLineFieldInset);
    return QProxyStyle::subElementRect(element, option, widget);
}

} // namespace brivanta
