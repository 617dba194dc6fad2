/*
 * Builds a tile as a column of three rows, the icon chip, the figure and its caption, and lets its
 * owner replace the figure later. Both setters end in the elided label, which receives the full
 * text together with its short form and settles what is drawn. That is why value() and
 * shownValue() can differ on a narrow tile.
 */
#include "shared/widgets/stat_tile.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/widgets/tone.h"
#include "shared/widgets/elided_label.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

constexpr int TileRadius = 24;
constexpr int ChipRadius = 16;

} // namespace

StatTile::StatTile(const QString &label, const QString &value, QChar icon, const QColor &colour, QWidget *parent)
    : CardFrame(parent, TileRadius)
{
    setObjectName(u"statTile"_s);
    setMinimumWidth(160);
    // Tiles in a row share out its spare width, while the fixed height keeps a tile at its size
    // hint when its neighbours are taller.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The card colour and the border colour of the current mode, asked when it paints.
    setBorder({}, 2);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    auto *chip = new CardFrame(this, ChipRadius);
    // The lambda captures the colour by value, because the constructor's reference may be gone
    // when the chip paints.
    chip->setFill([colour] { return withOpacity(colour, 0.1); });
    chip->setBorder({}, 0);
    auto *chipLayout = new QVBoxLayout(chip);
    chipLayout->setContentsMargins(12, 12, 12, 12);
    auto *glyph = new QLabel(QString(icon), chip);
    glyph->setFont(AppTheme::iconFont(20));
    glyph->setAlignment(Qt::AlignCenter);
    AppTheme::setToneColor(glyph, colour);
    chipLayout->addWidget(glyph);
    // Without the left alignment the column would stretch the chip across the tile.
    column->addWidget(chip, 0, Qt::AlignLeft);
    column->addSpacing(16);

    // A figure wider than a narrow tile never widens it: it shows its short
    // form, or ends in "…".
    m_value = new ElidedLabel(value, this);
    m_value->setObjectName(u"statValue"_s);
    QFont big = AppTheme::font(22, QFont::Black);
    big.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    m_value->setFont(big);
    AppTheme::setTone(m_value, Tone::Default);
    column->addWidget(m_value);
    column->addSpacing(4);

    m_label = new QLabel(label, this);
    m_label->setObjectName(u"statLabel"_s);
    m_label->setFont(AppTheme::font(12, QFont::Bold));
    AppTheme::setTone(m_label, Tone::Secondary);
    column->addWidget(m_label);
}

void StatTile::setValue(const QString &value, const QString &shortForm)
{
    // The short form is passed on each call, so a figure set without one hands over an empty text
    // instead of leaving the form of the figure before it.
    m_value->setText(value);
    m_value->setShortForm(shortForm);
}

void StatTile::setAmount(double amount, RupeeDecimals decimals)
{
    // Both texts come from one amount and so stay in step; `decimals` shapes the full text alone.
    setValue(formatRupees(amount, decimals), compactRupees(amount));
}

QString StatTile::value() const
{
    return m_value->text();
}

QString StatTile::shownValue() const
{
    return m_value->shownText();
}

QString StatTile::label() const
{
    return m_label->text();
}

} // namespace brivanta
