#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace brivanta {

enum class Tone;

namespace KitchenStyle {

//! A label showing one Material Icons glyph.
QLabel *iconLabel(QChar glyph, int pixelSize, QWidget *parent);
//! The widget's type (the UI typeface at the size and weight) and its text
//! colour, a tone of the theme.
void setText(QWidget *widget, int pixelSize, QFont::Weight weight, Tone tone);

} // namespace KitchenStyle

//! A flat bar of a few pixels showing a fraction from 0 to 1.
class ThinProgressBar : public QWidget
{
public:
    ThinProgressBar(QSize size, QWidget *parent = nullptr);
    void setValue(double fraction, QColor color);
    double value() const { return m_value; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value = 0.0;
    QColor m_color;
};

//! A button filled with a colour of meaning (the theme's solid surface: white
//! text, the fill darkened until it reads, faded while disabled) whose icon
//! gives way to a small spinner while the action it started runs.
class BusyButton : public QPushButton
{
public:
    BusyButton(const QString &name, QChar glyph, int height, QFont::Weight weight, QWidget *parent);
    //! The colour the button is filled with (a ThemeColors colour).
    void setFill(const QColor &colour);
    QColor fill() const;
    void setLabel(const QString &text);
    QString label() const;
    void setGlyph(QChar glyph);
    //! Spinner instead of the icon.
    void setBusy(bool busy);
    bool isBusy() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    QLabel *m_icon = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_text = nullptr;
};

//! A round icon button of the theme (the application's "iconButton" style).
QToolButton *kitchenIconButton(const QString &name, QChar glyph, const QString &toolTip, QWidget *parent);

// Material Icons codepoints of these screens.
namespace KitchenIcons {
inline constexpr QChar kitchen{0xEB47};
inline constexpr QChar refresh{0xE5D5};
inline constexpr QChar error{0xE000};
inline constexpr QChar inbox{0xE156};
inline constexpr QChar fire{0xE80E};      // whatshot
inline constexpr QChar timer{0xE425};
inline constexpr QChar warning{0xE002};
inline constexpr QChar print{0xE8AD};
inline constexpr QChar play{0xE037};      // play_arrow
inline constexpr QChar check{0xE86C};     // check_circle
inline constexpr QChar pending{0xE8B5};   // schedule
inline constexpr QChar bluetooth{0xE1A7};
inline constexpr QChar computer{0xE30A};
inline constexpr QChar printDisabled{0xE9CF};
inline constexpr QChar bluetoothDisabled{0xE1A9};
inline constexpr QChar search{0xE8B6};
inline constexpr QChar circle{0xEF4A};    // radio_button_unchecked
inline constexpr QChar checkCircle{0xE86C};
inline constexpr QChar queue{0xE03C};     // queue
inline constexpr QChar receipt{0xE8B0};
} // namespace KitchenIcons

} // namespace brivanta
