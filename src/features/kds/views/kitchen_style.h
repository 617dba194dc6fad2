#pragma once

#include <functional>

#include <QColor>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace brivanta {

// Colours that carry meaning on the kitchen and printer screens; neutral
// colours come from AppTheme.
namespace KitchenColors {
inline constexpr QRgb orange = 0xFFF97316;
inline constexpr QRgb blue = 0xFF3B82F6;
inline constexpr QRgb green = 0xFF22C55E;
inline constexpr QRgb red = 0xFFEF4444;
inline constexpr QRgb amber = 0xFFD97706;
inline constexpr QRgb purple = 0xFF8B5CF6;
inline constexpr QRgb grey = 0xFF94A3B8;
} // namespace KitchenColors

namespace KitchenStyle {

//! "rgba(r, g, b, a)" for style sheets.
QString rgba(QColor color, double alpha);
inline QString rgba(QRgb color, double alpha) { return rgba(QColor::fromRgba(color), alpha); }
//! "#rrggbb".
QString hex(QRgb color);

//! A label showing one Material Icons glyph.
QLabel *iconLabel(QChar glyph, int pixelSize, QWidget *parent);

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

//! A filled button whose icon gives way to a small white spinner while the
//! action it started runs. Its parts are named "<name>Icon" and "<name>Text"
//! for the style sheet.
class BusyButton : public QPushButton
{
public:
    BusyButton(const QString &name, QChar glyph, int height, QWidget *parent);
    void setLabel(const QString &text);
    QString label() const;
    void setGlyph(QChar glyph);
    //! Spinner instead of the icon.
    void setBusy(bool busy);
    bool isBusy() const;

private:
    QLabel *m_icon = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_text = nullptr;
};

//! A round icon button of the theme (the application's "iconButton" style).
QToolButton *kitchenIconButton(const QString &name, QChar glyph, const QString &toolTip, QWidget *parent);

//! Calls `apply` now and again whenever the application's light/dark look
//! changed (the theme sends every widget a style or palette change), so
//! colours read from AppTheme follow a live theme switch.
class ThemeFollower : public QObject
{
public:
    ThemeFollower(QWidget *widget, std::function<void()> apply);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_apply;
    bool m_dark = false;
    bool m_applying = false;
};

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
