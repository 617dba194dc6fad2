/*
 * Paints three dashboard lists: ranked items, category sales and staff performance. Each
 * constructor takes its rows and fixes the widget's height from their number; paintEvent() then
 * places row i at i times the row height plus gap and draws it with the shared helpers for text,
 * bars and legible colours. The rows cannot be replaced afterwards, so height and contents stay in
 * step. In each row the text at the right end claims its width first, and the name is elided into
 * what is left.
 */
#include "features/analytics/widgets/ranked_lists.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include "core/theme/app_theme.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// Sizes in logical pixels. A row height and its gap are used twice, for the fixed height of the
// widget and for the row offsets in paintEvent(), so both follow a change here. Some offsets
// inside the rows are literals and need checking against a new height.
constexpr int TopItemHeight = 48;
constexpr int TopItemGap = 8;
constexpr int RankBadge = 28;
constexpr int CategoryRowHeight = 40;
constexpr int CategoryRowGap = 14;
constexpr int CategoryBar = 8;
constexpr int StaffRowHeight = 52;
constexpr int StaffRowGap = 12;
constexpr int StaffTile = 36;
constexpr int StaffBar = 6;

// Gaps lie between rows, with none after the last: 3 top items take 3 * 48 + 2 * 8 = 160. No rows
// give 0, where the formula alone would give -8.
int rankedListHeight(qsizetype rows, int rowHeight, int gap)
{
    return rows <= 0 ? 0 : int(rows) * rowHeight + int(rows - 1) * gap;
}

QColor rankedIndigo()
{
    // fromRgba() keeps the alpha of the value; the QColor constructor that takes a QRgb would
    // ignore it.
    return QColor::fromRgba(ThemeColors::indigo);
}

//! Text of `colour` kept readable on `fill` laid over the list's background.
QColor rankedTextOn(const QColor &colour, const QColor &fill, const QColor &background)
{
    // The fill may be translucent, so contrast is judged against the colour it makes once laid on
    // the background, not against the fill itself.
    return AppTheme::legible(colour, AppTheme::over(fill, background));
}

// Leaves its font and pen set on the painter. Code that draws a shape afterwards has to set
// Qt::NoPen again, or the shape gets an outline in the text colour.
void rankedText(QPainter &painter, const QRect &box, const QFont &font, const QColor &colour, const QString &text, Qt::Alignment align)
{
    painter.setFont(font);
    painter.setPen(colour);
    // A box squeezed to a negative width counts as 0. The text is measured with the font that
    // paints it, otherwise the cut would not match the box.
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, box.width()));
    painter.drawText(box, int(align | Qt::TextSingleLine), shown);
}

//! A bar with rounded ends: the track, then `fraction` of it filled.
void rankedBar(QPainter &painter, const QRectF &track, double fraction, const QColor &fill, const QColor &trackColour)
{
    const double radius = track.height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColour);
    painter.drawRoundedRect(track, radius, radius);
    // Zero or less leaves the bare track; going on would paint the minimum width below and show a
    // share where there is none.
    if (fraction <= 0.0)
        return;
    QRectF filled = track;
    // At least as wide as the track is high, so that both round ends fit: 0.01 of a 300 by 8 track
    // would be 3 wide and is drawn 8 wide. Fractions above 1 count as 1.
    filled.setWidth(std::max(track.height(), track.width() * std::clamp(fraction, 0.0, 1.0)));
    painter.setBrush(fill);
    painter.drawRoundedRect(filled, radius, radius);
}

} // namespace

// ---------------------------------------------------------------- top items

TopItemsList::TopItemsList(QList<DashboardCharts::TopItemRow> rows, QWidget *parent)
    : QWidget(parent)
    , m_rows(std::move(rows))
{
    setObjectName(u"topItemsList"_s);
    // Counts m_rows, not the parameter, which has already been moved from.
    setFixedHeight(rankedListHeight(m_rows.size(), TopItemHeight, TopItemGap));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TopItemsList::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor background = AppTheme::backgroundBehind(this);
    const QFont rankFont = AppTheme::font(13, QFont::Black);
    const QFont nameFont = AppTheme::font(14, QFont::Bold);
    const QFont smallFont = AppTheme::font(12);
    const QFont tagFont = AppTheme::font(12, QFont::Bold);
    const QColor indigo = rankedIndigo();
    for (int i = 0; i < m_rows.size(); ++i) {
        const DashboardCharts::TopItemRow &row = m_rows.at(i);
        const QRect line(0, i * (TopItemHeight + TopItemGap), width(), TopItemHeight);

        // An item without a colour of its own uses the secondary text colour for badge and number
        // alike.
        const QColor rankColour = row.rankColour.value_or(AppTheme::textSecondary());
        const QRect badge(line.left(), line.center().y() - RankBadge / 2, RankBadge, RankBadge);
        const QColor badgeFill = AppTheme::wash(rankColour, Wash::Medium);
        painter.setPen(Qt::NoPen);
        painter.setBrush(badgeFill);
        painter.drawRoundedRect(badge, 8, 8);
        rankedText(painter, badge, rankFont, rankedTextOn(rankColour, badgeFill, background), QString::number(row.rank), Qt::AlignCenter);

        // The text plus 8 on each side. right() is the last pixel inside the row, hence the + 1
        // below: at width 300 a tag 46 wide covers 254 to 299.
        const int tagWidth = QFontMetrics(tagFont).horizontalAdvance(row.sold) + 16;
        const QRect tag(line.right() - tagWidth + 1, line.center().y() - 12, tagWidth, 24);
        const QColor tagFill = AppTheme::wash(indigo, Wash::Faint);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tagFill);
        painter.drawRoundedRect(tag, 12, 12);
        rankedText(painter, tag, tagFont, rankedTextOn(indigo, tagFill, background), row.sold, Qt::AlignCenter);

        // The badge ends at 27, so the texts start at 40 and stop 12 before the tag: with the tag
        // at 254 they get 254 - 12 - 27 - 13 = 202. A widget too narrow for that gives 0.
        const QRect texts(badge.right() + 13, line.top(), std::max(0, tag.left() - 12 - badge.right() - 13), line.height());
        if (row.category) {
            // The two lines meet near the middle of the 48-pixel row: the name sits at the bottom
            // of 4 to 23, the category at the top of 26 to 47.
            rankedText(painter, texts.adjusted(0, 4, 0, -texts.height() / 2), nameFont, AppTheme::textPrimary(), row.name,
                       Qt::AlignLeft | Qt::AlignBottom);
            rankedText(painter, texts.adjusted(0, texts.height() / 2 + 2, 0, 0), smallFont, AppTheme::textSecondary(), *row.category,
                       Qt::AlignLeft | Qt::AlignTop);
        } else {
            rankedText(painter, texts, nameFont, AppTheme::textPrimary(), row.name, Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
}

// ---------------------------------------------------------------- categories

CategorySalesBars::CategorySalesBars(QList<DashboardCharts::CategoryRow> rows, QWidget *parent)
    : QWidget(parent)
    , m_rows(std::move(rows))
{
    setObjectName(u"categorySalesBars"_s);
    setFixedHeight(rankedListHeight(m_rows.size(), CategoryRowHeight, CategoryRowGap));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CategorySalesBars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor background = AppTheme::backgroundBehind(this);
    const QFont font = AppTheme::font(14, QFont::Bold);
    const QFontMetrics metrics(font);
    for (int i = 0; i < m_rows.size(); ++i) {
        const DashboardCharts::CategoryRow &row = m_rows.at(i);
        const QRect line(0, i * (CategoryRowHeight + CategoryRowGap), width(), CategoryRowHeight);
        // The bar's 8 and a space of 8 leave 24 of the row's 40 for the texts.
        const QRect texts(line.left(), line.top(), line.width(), line.height() - CategoryBar - 8);
        // The amount may use the whole row; the name gives way and ends 12 before it.
        const int amountWidth = std::min(texts.width(), metrics.horizontalAdvance(row.amount) + 2);
        rankedText(painter, texts, font, AppTheme::legible(row.colour, background), row.amount, Qt::AlignRight | Qt::AlignVCenter);
        rankedText(painter, texts.adjusted(0, 0, -amountWidth - 12, 0), font, AppTheme::textPrimary(), row.name,
                   Qt::AlignLeft | Qt::AlignVCenter);
        // bottom() is the last pixel inside the row, so the + 1 sets the bar flush with the lower
        // edge: in row 0 it starts at 39 + 1 - 8 = 32.
        const QRectF track(line.left(), line.bottom() + 1 - CategoryBar, line.width(), CategoryBar);
        rankedBar(painter, track, row.fraction, row.colour, AppTheme::wash(row.colour, Wash::Soft));
    }
}

// ---------------------------------------------------------------- staff

StaffPerformanceRows::StaffPerformanceRows(QList<DashboardCharts::StaffRow> rows, QWidget *parent)
    : QWidget(parent)
    , m_rows(std::move(rows))
{
    setObjectName(u"staffPerformanceRows"_s);
    setFixedHeight(rankedListHeight(m_rows.size(), StaffRowHeight, StaffRowGap));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StaffPerformanceRows::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor background = AppTheme::backgroundBehind(this);
    const QColor indigo = rankedIndigo();
    const QColor tileFill = AppTheme::wash(indigo, Wash::Faint);
    // The tile colour is the same in each row, so the legible letter colour is worked out once,
    // ahead of the loop.
    const QColor indigoText = rankedTextOn(indigo, tileFill, background);
    const QFont letterFont = AppTheme::font(15, QFont::Black);
    const QFont nameFont = AppTheme::font(14, QFont::Bold);
    const QFont amountFont = AppTheme::font(14, QFont::Black);
    const QFont smallFont = AppTheme::font(11);
    const QFontMetrics amountMetrics(amountFont);
    const QFontMetrics smallMetrics(smallFont);
    for (int i = 0; i < m_rows.size(); ++i) {
        const QRect line(0, i * (StaffRowHeight + StaffRowGap), width(), StaffRowHeight);
        // A long list is mostly out of sight: only the rows asked for are drawn.
        if (!event->rect().intersects(line))
            continue;
        const DashboardCharts::StaffRow &row = m_rows.at(i);
        const QRect tile(line.left(), line.center().y() - StaffTile / 2, StaffTile, StaffTile);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tileFill);
        painter.drawRoundedRect(tile, 10, 10);
        rankedText(painter, tile, letterFont, indigoText, row.letter, Qt::AlignCenter);

        // Amount and order count share a column as wide as the wider of the two, measured per row.
        // The 2 extra pixels are slack, so that rankedText() does not elide a text that just fits.
        const int rightWidth = std::max(amountMetrics.horizontalAdvance(row.amount), smallMetrics.horizontalAdvance(row.orders)) + 2;
        const QRect right(line.right() + 1 - rightWidth, line.top() + 6, rightWidth, line.height() - 12);
        rankedText(painter, right.adjusted(0, 0, 0, -right.height() / 2), amountFont, AppTheme::legible(indigo, background), row.amount,
                   Qt::AlignRight | Qt::AlignVCenter);
        rankedText(painter, right.adjusted(0, right.height() / 2, 0, 0), smallFont, AppTheme::textSecondary(), row.orders,
                   Qt::AlignRight | Qt::AlignVCenter);

        const int middleLeft = tile.right() + 13;
        // Runs from 12 after the tile to 16 before the right column: at width 400 with a column of
        // 80 that is 320 - 16 - 48 = 256.
        const QRect middle(middleLeft, line.top() + 6, std::max(0, right.left() - 16 - middleLeft), line.height() - 12);
        rankedText(painter, middle.adjusted(0, 0, 0, -middle.height() / 2), nameFont, AppTheme::textPrimary(), row.name,
                   Qt::AlignLeft | Qt::AlignVCenter);
        // In row 0 the middle box covers 6 to 45 and its centre is 25, so the bar starts at 31,
        // below the half that holds the name.
        const QRectF track(middle.left(), middle.center().y() + 6, middle.width(), StaffBar);
        rankedBar(painter, track, row.fraction, indigo, tileFill);
    }
}

} // namespace brivanta
