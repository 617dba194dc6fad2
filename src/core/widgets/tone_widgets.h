#pragma once

#include <functional>

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "core/widgets/tone.h"

class QPainter;

namespace brivanta {

// Small painted building blocks of the service screens. They ask the theme for
// their colours every time they paint and carry no style sheet, so a theme
// switch restyles them at once.

//! What `draw` paints on a transparent `size` at `ratio`, drawn once per
//! `key` and kept in the pixmap cache. For controls whose antialiased shapes
//! the raster engine hands to worker threads at a cost far above the drawing:
//! copying the kept drawing is not.
QPixmap keptDrawing(const QString &key, QSize size, qreal ratio, const std::function<void(QPainter &)> &draw);

//! The key of a kept drawing, its parts appended one after another without a
//! formatting pass: a key is made at every paint of every kept shape, and
//! formatting its numbers cost more than copying the drawing. Numbers are
//! written exactly (a double by its bits), each part ended by a colon.
class DrawingKey
{
public:
    explicit DrawingKey(QStringView kind);
    DrawingKey &add(qint64 number);
    DrawingKey &add(double number);
    DrawingKey &add(QStringView text);
    const QString &text() const { return m_key; }

private:
    QString m_key;
};

//! Fills and outlines a rounded rectangle as QPainter::drawRoundedRect does
//! with antialiasing, from a pixmap kept for the size and colours: rows of a
//! long list repeat the same shapes, and stroking each one is what painting
//! them would cost.
void paintRoundedRect(QPainter &painter, const QRect &rect, qreal radius, const QColor &fill, const QColor &border = QColor(),
                      qreal borderWidth = 0);

//! Draws a chip as ToneChip does, in the painter's font, filling `rect`
//! (a square gives a circle).
void paintToneChip(QPainter &painter, const QRect &rect, const QString &text, StatusTone tone, bool filled = false);
//! The size ToneChip asks for its text in the given font.
QSize toneChipSize(const QFontMetrics &metrics, const QString &text);

//! A pill with text: a light wash of the tone behind text in the tone, or
//! filled with the tone behind white text.
class ToneChip : public QLabel
{
    Q_OBJECT
public:
    ToneChip(const QString &text, StatusTone tone, QWidget *parent = nullptr, bool filled = false);
    void setTone(StatusTone tone);
    StatusTone tone() const { return m_tone; }
    void setFilled(bool filled);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StatusTone m_tone;
    bool m_filled;
};

//! A push button drawn in a tone: filled (white text), tinted (a wash of the
//! tone with text in it), outlined, or selected (the chosen one of a set of
//! choices: a wash of the tone inside a border of the tone twice as thick as
//! an outline, its text bold in the tone). An optional glyph of the icon font
//! stands before the text. Disabled buttons are drawn grey. A button with a
//! glyph and no text is named for screen readers by its tooltip, unless it
//! was given an accessible name of its own.
class ToneButton : public QPushButton
{
    Q_OBJECT
public:
    enum class Look { Filled, Tinted, Outlined, Selected };
    ToneButton(const QString &text, StatusTone tone, Look look = Look::Filled, QWidget *parent = nullptr);
    void setGlyph(QChar glyph);
    void setTone(StatusTone tone);
    void setLook(Look look);
    void setRadius(int radius);
    StatusTone tone() const { return m_tone; }
    Look look() const { return m_look; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    StatusTone m_tone;
    Look m_look;
    QChar m_glyph;
    int m_radius = 12;
    QString m_nameFromTip; //!< the accessible name last taken from the tooltip
};

//! A rounded panel: the card colour (or what `fill` answers) with a border of
//! the width and colour `border` answers at paint time.
class CardFrame : public QFrame
{
    Q_OBJECT
public:
    explicit CardFrame(QWidget *parent = nullptr, int radius = 16);
    //! Colours asked at paint time; an empty function keeps the default
    //! (card colour, a hairline in the theme's border colour).
    void setFill(std::function<QColor()> fill);
    void setBorder(std::function<QColor()> border, int width = 1);
    void setRadius(int radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<QColor()> m_fill;
    std::function<QColor()> m_border;
    int m_borderWidth = 1;
    int m_radius;
};

//! A label showing one glyph of the icon font in a tone.
class GlyphLabel : public QLabel
{
    Q_OBJECT
public:
    GlyphLabel(QChar glyph, int pixelSize, StatusTone tone, QWidget *parent = nullptr);
    void setTone(StatusTone tone);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StatusTone m_tone;
};

//! A label whose text is painted in a tone (money, links, warnings).
class ToneLabel : public QLabel
{
    Q_OBJECT
public:
    ToneLabel(const QString &text, StatusTone tone, QWidget *parent = nullptr);
    void setTone(StatusTone tone);
    StatusTone tone() const { return m_tone; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StatusTone m_tone;
};

} // namespace brivanta
