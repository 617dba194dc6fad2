#pragma once

#include <QWidget>

#include "core/widgets/tone.h"

namespace brivanta {

//! A circle washed with a tone holding one glyph of the icon font in that tone
//! (the badge of empty states, dialogs and cards). Colours are asked at paint time.
class RoundBadge : public QWidget
{
    Q_OBJECT
public:
    RoundBadge(QChar glyph, StatusTone tone, int diameter, QWidget *parent = nullptr);
    void setTone(StatusTone tone);
    void setGlyph(QChar glyph);
    QChar glyph() const { return m_glyph; }
    //! 0 = a circle; else the corner radius of a rounded square.
    void setCornerRadius(int radius);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QChar m_glyph;
    StatusTone m_tone;
    int m_diameter;
    int m_radius = 0;
};

} // namespace brivanta
