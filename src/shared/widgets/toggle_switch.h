#pragma once

#include <QCheckBox>

namespace brivanta {

//! The one on/off control of the application: a rounded track with a knob,
//! the accent colour with a white knob when on, the theme's muted fill with a
//! grey knob (the secondary text colour) when off. It is a
//! QCheckBox (checked, toggled, setChecked, Space and clicks work as usual),
//! so code and tests that drive a check box drive it unchanged; only its
//! drawing differs, and it follows the palette, so a theme switch restyles it.
//! A "tint" property (a QColor) replaces the accent of the on state: the knob
//! in the tint, the track a wash of it.
//!
//!     auto *toggle = new ToggleSwitch(parent);
//!     toggle->setObjectName(u"activeSwitch"_s);
//!     toggle->setAccessibleName(u"Active"_s);
class ToggleSwitch : public QCheckBox
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

} // namespace brivanta
