#pragma once

#include <QColor>
#include <QWidget>

namespace brivanta {

//! A round mark in a status colour (green, amber, red...), optionally with a
//! soft glow of the same colour around it. Status colours do not change with
//! the theme; the mark is painted at paint time all the same.
class StatusDot : public QWidget
{
    Q_OBJECT
public:
    //! The widget is the dot's diameter, plus 6 pixels for the glow when asked.
    StatusDot(int diameter, bool glow, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_diameter;
    bool m_glow;
    QColor m_color;
};

} // namespace brivanta
