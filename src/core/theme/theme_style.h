#pragma once

#include <QProxyStyle>

namespace brivanta {

//! The application style: Fusion, plus the theme's surfaces (AppTheme's
//! Surface, read from each widget's properties when it paints), scroll bars
//! in the theme's colours over what lies behind them, and focus frames drawn
//! only while focus moves by keyboard. Polishing a widget applies
//! its tone and text role (AppTheme::restyle). Multi-line text boxes are
//! fields: drawn as the Field surface, their text inset from its corners.
//! A one-line field that is not being edited shows the start of its value:
//! a value given by the program, or typed and left, that is longer than the
//! field would otherwise show its end.
class ThemeStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ThemeStyle();

    void polish(QWidget *widget) override;
    using QProxyStyle::polish;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget = nullptr) const override;

protected:
    //! A one-line field losing the focus to another control.
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace brivanta
