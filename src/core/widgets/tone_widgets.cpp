/*
 * Paints chips, buttons, cards, glyphs and labels in colours looked up while painting. Setters
 * store a value and ask for a repaint. Rounded shapes and whole buttons go through the
 * application's pixmap cache: a key is built from what decides the picture, a hit is drawn as it
 * is, and a miss is painted and stored. Whatever changes such a drawing must therefore be part of
 * its key, or an older picture appears. Cards, glyphs and labels are painted directly each time.
 */
#include "core/widgets/tone_widgets.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <iterator>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QtMath>

#include "core/theme/app_theme.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {
constexpr int chipPadX = 8;
constexpr int chipPadY = 3;
} // namespace

// The kind keeps drawings of different sorts apart in the shared cache. Each part ends with a
// colon, so 1 followed by 23 does not read the same as 12 followed by 3.
DrawingKey::DrawingKey(QStringView kind)
{
    m_key.reserve(kind.size() + 96);
    m_key.append(kind);
    m_key.append(u':');
}

DrawingKey &DrawingKey::add(qint64 number)
{
    char digits[24];
    // No terminating null is written, so the length must come from the end pointer. The longest
    // result is a minus sign and 16 digits.
    const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), number, 16);
    Q_UNUSED(error); // 24 places hold any 64-bit number in hexadecimal
    m_key.append(QLatin1StringView(digits, end));
    m_key.append(u':');
    return *this;
}

DrawingKey &DrawingKey::add(double number)
{
    // The bits are used instead of a decimal text, so nothing is rounded: two radii or ratios that
    // differ at all get different keys.
    return add(std::bit_cast<qint64>(number));
}

DrawingKey &DrawingKey::add(QStringView text)
{
    m_key.append(text);
    m_key.append(u':');
    return *this;
}

// On a hit the size, the ratio and `draw` are not looked at, so the key has to cover them all.
// `draw` runs before this returns, so it may capture the caller's locals by reference. It works in
// logical pixels, as the pixmap carries the ratio.
QPixmap keptDrawing(const QString &key, QSize size, qreal ratio, const std::function<void(QPainter &)> &draw)
{
    QPixmap kept;
    if (QPixmapCache::find(key, &kept))
        return kept;
    // Rounded up so that a part pixel at the edge is not lost: a width of 33 at ratio 1.25 needs
    // 41.25, so 42 device pixels.
    kept = QPixmap(QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio)));
    kept.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content; without this, whatever the drawing leaves open would
    // show it.
    kept.fill(Qt::transparent);
    QPainter painter(&kept);
    draw(painter);
    // Painting has to end before the pixmap is shared with the cache and the caller.
    painter.end();
    QPixmapCache::insert(key, kept);
    return kept;
}

ToneChip::ToneChip(const QString &text, StatusTone tone, QWidget *parent, bool filled)
    : QLabel(text, parent)
    , m_tone(tone)
    , m_filled(filled)
{
    setFont(AppTheme::font(11, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToneChip::setTone(StatusTone tone)
{
    m_tone = tone;
    update();
}

void ToneChip::setFilled(bool filled)
{
    m_filled = filled;
    update();
}

void paintRoundedRect(QPainter &painter, const QRect &rect, qreal radius, const QColor &fill, const QColor &border, qreal borderWidth)
{
    if (rect.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const bool outlined = border.isValid() && borderWidth > 0;
    // The position is left out, so equal shapes in different places share one picture. Without an
    // outline both border parts are set to 0, so a border colour that is not drawn does not lead
    // to a second copy.
    const QString key = DrawingKey(u"brivanta-rounded")
                            .add(qint64(rect.width()))
                            .add(qint64(rect.height()))
                            .add(double(radius))
                            .add(qint64(fill.rgba()))
                            .add(qint64(outlined ? border.rgba() : 0u))
                            .add(double(outlined ? borderWidth : 0.0))
                            .add(double(ratio))
                            .text();
    const QPixmap shape = keptDrawing(key, rect.size(), ratio, [&rect, outlined, borderWidth, radius, &fill, &border](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        // A stroke lies half on each side of its path: a border of 2 moves the path in by 1, which
        // keeps the outer half from being cut off.
        const qreal half = outlined ? borderWidth / 2 : 0.0;
        p.setBrush(fill);
        p.setPen(outlined ? QPen(border, borderWidth) : QPen(Qt::NoPen));
        p.drawRoundedRect(QRectF(0, 0, rect.width(), rect.height()).adjusted(half, half, -half, -half), radius, radius);
    });
    painter.drawPixmap(rect.topLeft(), shape);
}

// The text is drawn in the painter's current font, so the caller sets it first, and it should be
// the font toneChipSize measured with. The pen is restored afterwards.
void paintToneChip(QPainter &painter, const QRect &rect, const QString &text, StatusTone tone, bool filled)
{
    painter.save();
    const QColor colour = toneColor(tone);
    // Half a pixel in from the edge all round, as the widget always drew it.
    const qreal round = (rect.height() - 1) / 2.0;
    paintRoundedRect(painter, rect, round, filled ? colour : toneTint(tone), QColor(), 0);
    painter.setPen(filled ? AppTheme::onFill() : colour);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

QSize toneChipSize(const QFontMetrics &metrics, const QString &text)
{
    // A text 40 wide in a font 14 high gives a chip of 56 by 20.
    return {metrics.horizontalAdvance(text) + 2 * chipPadX, metrics.height() + 2 * chipPadY};
}

QSize ToneChip::sizeHint() const
{
    return toneChipSize(QFontMetrics(font()), text());
}

void ToneChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    paintToneChip(p, rect(), text(), m_tone, m_filled);
}

ToneButton::ToneButton(const QString &text, StatusTone tone, Look look, QWidget *parent)
    : QPushButton(text, parent)
    , m_tone(tone)
    , m_look(look)
{
    setFont(AppTheme::font(14, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(40);
}

void ToneButton::setGlyph(QChar glyph)
{
    m_glyph = glyph;
    // The size hint is wider with a glyph, so the layout has to ask again. It does not depend on
    // tone, look or radius, and their setters only repaint.
    updateGeometry();
    update();
}

void ToneButton::setTone(StatusTone tone)
{
    m_tone = tone;
    update();
}

void ToneButton::setLook(Look look)
{
    m_look = look;
    update();
}

void ToneButton::setRadius(int radius)
{
    m_radius = radius;
    update();
}

QSize ToneButton::sizeHint() const
{
    const QFontMetrics fm(font());
    int width = fm.horizontalAdvance(text()) + 32;
    if (!m_glyph.isNull())
        width += 26;
    return {width, std::max(40, fm.height() + 20)};
}

bool ToneButton::event(QEvent *event)
{
    // A button without text has nothing for a screen reader to say, so it takes its tooltip as its
    // name. The name taken is remembered: while it is still in place a new tooltip replaces it,
    // but a name set by someone else is left alone.
    if (event->type() == QEvent::ToolTipChange && text().isEmpty() && (accessibleName().isEmpty() || accessibleName() == m_nameFromTip)) {
        m_nameFromTip = toolTip();
        setAccessibleName(m_nameFromTip);
    }
    return QPushButton::event(event);
}

void ToneButton::paintEvent(QPaintEvent *)
{
    const bool enabled = isEnabled();
    QColor tone = enabled ? toneColor(m_tone) : AppTheme::textSecondary();
    // Done before the look is chosen, so fills and outlines made from the tone darken with it.
    if ((isDown() || underMouse()) && enabled)
        tone = tone.darker(110);
    QColor text = tone;
    QColor fill = Qt::transparent;
    QColor outline = Qt::transparent;
    qreal outlineWidth = 1.5;
    QFont textFont = font();
    switch (m_look) {
    case Look::Filled:
        if (enabled) {
            fill = tone;
            text = AppTheme::onFill();
        } else {
            // No colour of an action and no white label: a faded accent
            // still reads as a button to press, above all on dark pages.
            fill = AppTheme::disabledFill();
            // The label is matched to the fill as laid over the background behind the button, not
            // to the fill alone.
            text = AppTheme::legible(tone, AppTheme::over(fill, AppTheme::backgroundBehind(this)));
        }
        break;
    case Look::Tinted:
        fill = AppTheme::wash(tone, Wash::Medium);
        break;
    case Look::Outlined:
        outline = enabled ? withOpacity(tone, 0.6) : AppTheme::borderOverlay();
        if (m_tone == StatusTone::Muted)
            text = AppTheme::textPrimary();
        break;
    case Look::Selected:
        fill = AppTheme::wash(tone, Wash::Medium);
        outline = tone;
        outlineWidth = 3;
        textFont.setBold(true);
        break;
    }
    // A bar of buttons is drawn the same way again and again: each look once.
    const qreal ratio = devicePixelRatioF();
    // Hover, press and the enabled state enter only through the colours they lead to. The label is
    // appended after the arg calls, so a text such as "%1" in it is not taken for a placeholder.
    const QString key = u"toneButton|%1x%2@%3|%4|%5|%6|%7|%8|%9|"_s.arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(m_radius)
                            .arg(fill.rgba())
                            .arg(outline.rgba())
                            .arg(text.rgba())
                            .arg(m_glyph.unicode())
                            .arg(textFont.key())
        + QString::number(outlineWidth) + u'|' + this->text();
    const QPixmap look = keptDrawing(key, size(), ratio, [this, &outline, &fill, &text, outlineWidth, &textFont](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        // Half the stroke and a quarter pixel more: 1.0 for the usual 1.5 outline and 1.75 for the
        // selected look's 3.
        const qreal inset = outlineWidth / 2 + 0.25;
        const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        p.setPen(outline.alpha() > 0 ? QPen(outline, outlineWidth) : QPen(Qt::NoPen));
        p.setBrush(fill.alpha() > 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
        p.drawRoundedRect(r, m_radius, m_radius);
        p.setPen(text);
        const QFontMetrics fm(textFont);
        // The 26 pixels are the glyph's box of 22 and a gap of 4; sizeHint adds the same number,
        // so the two must change together.
        const int glyphWidth = m_glyph.isNull() ? 0 : 26;
        // Centred as drawn: a label cut short starts inside the button.
        const QString shown = fm.elidedText(this->text(), Qt::ElideRight, width() - glyphWidth - 8);
        // In a button 120 wide, a label of 60 with a glyph starts at (120 - 60 - 26) / 2 = 17, and
        // its text at 43. The lower bound holds when not even the shortened label fits.
        const int left = std::max(0, (width() - fm.horizontalAdvance(shown) - glyphWidth) / 2);
        if (!m_glyph.isNull()) {
            p.setFont(AppTheme::iconFont(20));
            p.drawText(QRect(left, 0, 22, height()), Qt::AlignCenter, QString(m_glyph));
        }
        p.setFont(textFont);
        p.drawText(QRect(left + glyphWidth, 0, width() - left - glyphWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    });
    QPainter(this).drawPixmap(0, 0, look);
}

CardFrame::CardFrame(QWidget *parent, int radius)
    : QFrame(parent)
    , m_radius(radius)
{
}

// The function is called at every paint rather than once, so the card follows a theme switch.
// Whatever it captures must stay valid as long as the card may paint.
void CardFrame::setFill(std::function<QColor()> fill)
{
    m_fill = std::move(fill);
    update();
}

void CardFrame::setBorder(std::function<QColor()> border, int width)
{
    m_border = std::move(border);
    m_borderWidth = width;
    update();
}

void CardFrame::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void CardFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = m_borderWidth / 2.0;
    const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setBrush(m_fill ? m_fill() : AppTheme::cardColor());
    // A pen of width 0 would still draw a line one pixel wide, so no border needs no pen at all.
    if (m_borderWidth > 0)
        p.setPen(QPen(m_border ? m_border() : AppTheme::borderOverlay(), m_borderWidth));
    else
        p.setPen(Qt::NoPen);
    p.drawRoundedRect(r, m_radius, m_radius);
}

GlyphLabel::GlyphLabel(QChar glyph, int pixelSize, StatusTone tone, QWidget *parent)
    : QLabel(QString(glyph), parent)
    , m_tone(tone)
{
    setFont(AppTheme::iconFont(pixelSize));
    setAlignment(Qt::AlignCenter);
}

void GlyphLabel::setTone(StatusTone tone)
{
    m_tone = tone;
    update();
}

// The colour is looked up here instead of being kept in the label's palette, so a theme switch
// needs only a repaint.
void GlyphLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(toneColor(m_tone));
    p.setFont(font());
    p.drawText(rect(), static_cast<int>(alignment()), text());
}

ToneLabel::ToneLabel(const QString &text, StatusTone tone, QWidget *parent)
    : QLabel(text, parent)
    , m_tone(tone)
{
}

void ToneLabel::setTone(StatusTone tone)
{
    m_tone = tone;
    update();
}

// The text is drawn as plain text, so markup that a QLabel would interpret appears as typed.
void ToneLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(toneColor(m_tone));
    p.setFont(font());
    const QRect r = contentsRect();
    // A wrapping label flows onto further lines; any other ends in an ellipsis when it is too
    // narrow, as 1 line is all it has.
    if (wordWrap())
        p.drawText(r, static_cast<int>(alignment()) | Qt::TextWordWrap, text());
    else
        p.drawText(r, static_cast<int>(alignment()), QFontMetrics(font()).elidedText(text(), Qt::ElideRight, r.width()));
}

} // namespace brivanta
