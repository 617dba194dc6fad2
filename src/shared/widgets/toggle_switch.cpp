#include "shared/widgets/toggle_switch.h"

#include <QPainter>
#include <QPainterPath>

#include "core/theme/app_theme.h"

namespace brivanta {

namespace {
constexpr int SwitchTrackWidth = 44;
constexpr int SwitchTrackHeight = 24;
constexpr int SwitchKnobInset = 3;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent)
    : QCheckBox(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const
{
    // Room for the focus ring around the track.
    return {SwitchTrackWidth + 4, SwitchTrackHeight + 4};
}

bool ToggleSwitch::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(2, (height() - SwitchTrackHeight) / 2.0, SwitchTrackWidth, SwitchTrackHeight);
    const qreal radius = track.height() / 2;
    const bool on = isChecked();
    // A switch that stands for a colour of the user's (a brand's accent) is
    // on in that colour: its knob in it, kept visible on what lies behind,
    // and the track a wash of it.
    const QColor tint = property("tint").value<QColor>();
    const QColor accent = tint.isValid() ? AppTheme::legible(tint, AppTheme::backgroundBehind(this), 3.0) : AppTheme::accent();
    QColor fill = on ? AppTheme::accent() : AppTheme::neutralWash();
    // Off, the knob is the secondary text colour: the field colour it used to
    // be vanished into the track on the dark page.
    QColor knob = on ? AppTheme::onFill() : AppTheme::textSecondary();
    if (on && tint.isValid()) {
        knob = accent;
        fill = tint;
        fill.setAlphaF(0.35f);
    }
    if (!isEnabled()) {
        fill.setAlphaF(0.4);
        knob.setAlphaF(0.7);
    }
    if (hasFocus()) {
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
    }
    painter.setPen(on ? Qt::NoPen : QPen(AppTheme::borderOverlay(), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    const qreal diameter = track.height() - 2 * SwitchKnobInset;
    const qreal x = on ? track.right() - SwitchKnobInset - diameter : track.left() + SwitchKnobInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(knob);
    painter.drawEllipse(QRectF(x, track.top() + SwitchKnobInset, diameter, diameter));
}

} // namespace brivanta
