/*
 * Turns report figures into chart models, texts and list rows, and paints the ranked list from
 * such rows. The chart builders gather values and their texts in matching order and hand them to
 * reportBars or reportRing, which add colours, the axis or share titles, and the animation time.
 * The ranking functions return RankedRow lists, which ReportRankedList takes and paints. A colour
 * follows a row's place in its list, so reordering rows recolours them. The functions keep no
 * state between calls, and the widget's rows stay as its constructor got them.
 */
#include "features/analytics/views/reports_view_parts.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QDate>
#include <QFontMetrics>
#include <QPainter>

#include "core/theme/app_theme.h"
#include "core/theme/chart_theme.h"
#include "core/utils/decimal_text.h"
#include "features/analytics/models/analytics_format.h"
#include "features/analytics/providers/analytics_providers.h"
#include "features/analytics/providers/reports_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace ReportsCharts {

namespace {

constexpr int ReportsPaletteSize = 8;
constexpr int ReportsTopItemsShown = 6;
constexpr int ReportsRevenueBarsShown = 8;
constexpr int ReportsShareLegendRows = 6;
constexpr int ReportsChartAnimationMs = 150;

//! 0 to 1.2 × the highest value, a grid line every quarter (every 1 with
//! nothing above 0), each labelled by `text`.
ChartModels::ValueAxis reportValueAxis(double highest, QString (*text)(double))
{
    ChartModels::ValueAxis axis;
    axis.top = highest > 0.0 ? highest * 1.2 : 0.0;
    // A highest value of 100 gives top 120 and step 30, so lines at 0, 30, 60, 90 and 120. Both
    // fields must be set before gridLines() is asked, as it works from them.
    axis.gridStep = highest > 0.0 ? axis.top / 4.0 : 1.0;
    for (const double line : axis.gridLines())
        axis.labels.append({line, text(line)});
    return axis;
}

//! A count axis reaches 1.2 × the highest count, past the 64-bit range for
//! the largest counts: the label stays a double, its fraction dropped.
QString reportWholeNumberText(double value)
{
    return DecimalText::shortest(std::trunc(value));
}

ChartModels::BarChartModel reportBars(const QList<double> &values, const QStringList &labels, const QStringList &tooltips, int barWidth,
                                      QString (*axisText)(double))
{
    ChartModels::BarChartModel model;
    // Starting at 0 means a list that is empty or has nothing above 0 takes the axis's step-of-1
    // case.
    double highest = 0.0;
    for (int i = 0; i < values.size(); ++i) {
        model.values.append(values.at(i));
        model.barColours.append(colourAt(i));
        // The label sits at the bar's index on the x axis. QList::value() gives an empty text
        // where labels or tooltips are shorter than values.
        model.bottomLabels.append({double(i), labels.value(i)});
        model.tooltips.append(tooltips.value(i));
        highest = std::max(highest, values.at(i));
    }
    model.axis = reportValueAxis(highest, axisText);
    model.barWidth = barWidth;
    model.cornerRadius = 4;
    model.animationMs = chartAnimationMs(PerformanceUtils::shouldReduceAnimations());
    return model;
}

//! Sections in list order, coloured by position; titled with their share
//! (from 5 % only with `fromFive`); the first `legendRows` in the legend.
ChartModels::RingChartModel reportRing(const QList<double> &values, const QStringList &legends, double hole, double thickness, bool fromFive,
                                       qsizetype legendRows)
{
    ChartModels::RingChartModel model;
    model.holeRadius = hole;
    model.thickness = thickness;
    model.animationMs = chartAnimationMs(PerformanceUtils::shouldReduceAnimations());
    // The whole total is needed before the first section is made, because each title is a share of
    // it.
    double total = 0.0;
    for (const double value : values)
        total += value;
    for (int i = 0; i < values.size(); ++i)
        model.sections.append({values.at(i), colourAt(i), sliceTitle(values.at(i), total, fromFive), legends.value(i), i < legendRows});
    return model;
}

} // namespace

int chartAnimationMs(bool reduceAnimations)
{
    return reduceAnimations ? 0 : ReportsChartAnimationMs;
}

QString fmtNum(double amount)
{
    return AnalyticsFormat::compactAmount(amount);
}

QString fmtAxis(double amount)
{
    return AnalyticsFormat::compactAxisValue(amount);
}

QString rangeText(const ReportDateRange &range)
{
    // The day shown is the local one: an instant of 20:00 UTC on the 5th reads as the 6th at
    // UTC+5:30. Only the end carries a year, so a range over New Year reads "28/12 – 3/1/2026".
    const QDate start = range.start.toLocalTime().date();
    const QDate end = range.end.toLocalTime().date();
    return u"%1/%2 – %3/%4/%5"_s.arg(start.day()).arg(start.month()).arg(end.day()).arg(end.month()).arg(end.year());
}

QString datesText(const ReportDates &dates)
{
    const QDate start = QDate::fromString(dates.start, u"yyyy-MM-dd"_s);
    const QDate end = QDate::fromString(dates.end, u"yyyy-MM-dd"_s);
    if (!start.isValid() || !end.isValid())
        return {};
    // Midnight here is local time, so the toLocalTime() in rangeText leaves the stored day as it
    // is.
    return rangeText(ReportDateRange{QDateTime(start, QTime(0, 0)), QDateTime(end, QTime(0, 0))});
}

QString otherDatesNote(const ReportDates &dates, bool offline)
{
    // A refusal or an unreadable reply came from a backend that was reached.
    const QString reason = offline ? u"Offline"_s : u"Could not load these dates"_s;
    const QString text = datesText(dates);
    // Unreadable dates drop only the dates from the note; the reader is still told that the
    // figures are not those of the chosen range.
    if (text.isEmpty())
        return u"%1: showing saved figures of other dates"_s.arg(reason);
    return u"%1: showing saved figures of %2"_s.arg(reason, text);
}

QColor colourAt(int index)
{
    return ChartTheme::seriesColor(index, ReportsPaletteSize);
}

QString cutLabel(const QString &name, int longest)
{
    if (name.size() <= longest)
        return name;
    // The ellipsis takes the last place, so the result is exactly `longest` long: "Beverages" cut
    // to 8 becomes "Beverag…".
    return name.left(longest - 1) + QChar(0x2026);
}

QString firstWord(const QString &name)
{
    const qsizetype blank = name.indexOf(u' ');
    return blank < 0 ? name : name.left(blank);
}

QString sliceTitle(double part, double total, bool fromFive)
{
    const double share = total > 0.0 ? part / total * 100.0 : 0.0;
    // The unrounded share is tested, so 49 of 1000 (4.9 %) gets no title although it would round
    // to "5%". A total of 0 gives share 0, and so no title either with `fromFive`.
    if (fromFive && share < 5.0)
        return {};
    return AnalyticsFormat::fixed(share, 0) + u'%';
}

double progressFraction(double value, double highest)
{
    return ChartModels::fillFraction(value, highest);
}

ChartModels::BarChartModel topItemsBars(const QList<TopItemReport> &items)
{
    QList<double> values;
    QStringList labels, tooltips;
    // The items are taken in the order given, without sorting; mid() returns fewer when there are
    // not six.
    for (const TopItemReport &item : items.mid(0, ReportsTopItemsShown)) {
        values << double(item.totalSold);
        labels << cutLabel(item.name, 8);
        // The tooltip keeps the full name, which the label may have cut.
        tooltips << item.name + u'\n' + QString::number(item.totalSold) + u" sold"_s;
    }
    return reportBars(values, labels, tooltips, 18, reportWholeNumberText);
}

ChartModels::RingChartModel orderTypeRing(const QList<OrderTypeBreakdown> &rows)
{
    QList<double> values;
    QStringList legends;
    for (const OrderTypeBreakdown &row : rows) {
        values << double(row.count);
        legends << u"%1 (%2)"_s.arg(row.orderType).arg(row.count);
    }
    // Passing the row count as the legend limit puts every section in the legend.
    return reportRing(values, legends, 32.0, 44.0, false, rows.size());
}

QList<RevenueRow> revenueRows(const QList<CategoryPerformance> &rows)
{
    QList<RevenueRow> out;
    // Category rows bring no average here, so it stays 0; categoryRanking does not show it.
    for (const CategoryPerformance &row : rows)
        out.append({row.name, row.orderCount, row.revenue, 0.0});
    return out;
}

QList<RevenueRow> revenueRows(const QList<StaffPerformance> &rows)
{
    QList<RevenueRow> out;
    for (const StaffPerformance &row : rows)
        out.append({row.name, row.orderCount, row.revenue, row.avgOrderValue});
    return out;
}

namespace {

QList<RevenueRow> reportsByRevenue(QList<RevenueRow> rows)
{
    // Equal revenues keep their received order, so ties get the same rank and colour each time the
    // same list is sorted. The comparison must stay strict (> and not >=), as std::stable_sort
    // requires.
    std::stable_sort(rows.begin(), rows.end(), [](const RevenueRow &a, const RevenueRow &b) { return a.revenue > b.revenue; });
    return rows;
}

} // namespace

ChartModels::BarChartModel revenueBars(const QList<RevenueRow> &rows, bool byFirstWord)
{
    QList<double> values;
    QStringList labels, tooltips;
    // Sorting comes before the cut to eight; the other way round, a top earner received ninth
    // would be lost. reportsRanking sorts the same way, so a row has the same colour in the bars
    // and in the ranked list.
    for (const RevenueRow &row : reportsByRevenue(rows).mid(0, ReportsRevenueBarsShown)) {
        values << row.revenue;
        labels << cutLabel(byFirstWord ? firstWord(row.name) : row.name, 7);
        tooltips << row.name + u'\n' + AnalyticsFormat::compactRupees(row.revenue);
    }
    return reportBars(values, labels, tooltips, 16, fmtAxis);
}

ChartModels::RingChartModel orderShareRing(const QList<RevenueRow> &rows)
{
    QList<double> values;
    QStringList legends;
    // Rows stay unsorted here, so a section's colour follows received order and can differ from
    // the same row's colour in revenueBars.
    for (const RevenueRow &row : rows) {
        values << double(row.orderCount);
        legends << u"%1 (%2)"_s.arg(row.name).arg(row.orderCount);
    }
    return reportRing(values, legends, 36.0, 40.0, true, ReportsShareLegendRows);
}

// The ring, paymentVolumeBars and paymentDetails all keep received order, which gives a method one
// colour across the three when they get the same list.
ChartModels::RingChartModel paymentRing(const QList<PaymentMethodReport> &rows)
{
    QList<double> values;
    QStringList legends;
    for (const PaymentMethodReport &row : rows) {
        values << row.totalAmount;
        legends << u"%1 (%2)"_s.arg(row.method, AnalyticsFormat::compactRupees(row.totalAmount));
    }
    return reportRing(values, legends, 36.0, 40.0, false, rows.size());
}

ChartModels::BarChartModel paymentVolumeBars(const QList<PaymentMethodReport> &rows)
{
    QList<double> values;
    QStringList labels, tooltips;
    for (const PaymentMethodReport &row : rows) {
        values << double(row.count);
        labels << row.method;
        tooltips << row.method + u'\n' + QString::number(row.count) + u" txns"_s;
    }
    return reportBars(values, labels, tooltips, 20, reportWholeNumberText);
}

QChar paymentIcon(const QString &method)
{
    // The first match wins, so the order of the tests counts: "Online credit" gets the card glyph,
    // not the QR code.
    const QString lower = method.toLower();
    if (lower.contains(u"cash"_s))
        return QChar(0xEF63); // payments (notes)
    if (lower.contains(u"card"_s) || lower.contains(u"credit"_s))
        return QChar(0xE870); // credit card
    if (lower.contains(u"upi"_s) || lower.contains(u"online"_s))
        return QChar(0xEF6B); // QR code
    return QChar(0xE850); // wallet
}

namespace {

//! Rows by revenue, highest first, each coloured by its rank and filled to its
//! share of the highest; `make` writes the texts.
QList<RankedRow> reportsRanking(const QList<RevenueRow> &rows, const std::function<RankedRow(const RevenueRow &)> &make)
{
    const QList<RevenueRow> sorted = reportsByRevenue(rows);
    // After the sort the first row holds the highest revenue. With 200 on top, a row of 50 fills
    // to 0.25; if the top is not above 0, all bars stay empty.
    const double highest = sorted.isEmpty() ? 0.0 : sorted.first().revenue;
    QList<RankedRow> out;
    for (int i = 0; i < sorted.size(); ++i) {
        RankedRow row = make(sorted.at(i));
        // Fraction and colour are set after `make`, replacing the placeholders it leaves in those
        // two fields.
        row.fraction = progressFraction(sorted.at(i).revenue, highest);
        row.colour = colourAt(i);
        out.append(row);
    }
    return out;
}

} // namespace

QList<RankedRow> categoryRanking(const QList<RevenueRow> &rows)
{
    return reportsRanking(rows, [](const RevenueRow &row) {
        // The fields are filled by position, so a field added to or moved in RankedRow must be
        // matched here and in the two functions below.
        return RankedRow{row.name, AnalyticsFormat::compactRupees(row.revenue), u"%1 orders"_s.arg(row.orderCount), {}, 0.0, {}, {}, false};
    });
}

QList<RankedRow> staffRanking(const QList<RevenueRow> &rows)
{
    return reportsRanking(rows, [](const RevenueRow &row) {
        const QString letter = row.name.isEmpty() ? u"S"_s : row.name.left(1).toUpper();
        return RankedRow{row.name, AnalyticsFormat::compactRupees(row.revenue), {},
                         u"%1 orders · Avg %2"_s.arg(row.orderCount).arg(AnalyticsFormat::compactRupees(row.avgOrderValue)), 0.0, {}, letter, false};
    });
}

QList<RankedRow> paymentDetails(const QList<PaymentMethodReport> &rows)
{
    // The clamp on the fraction matters when amounts are negative: 150 and -50 total 100, which
    // would give 1.5 and -0.5, and become 1 and 0.
    double total = 0.0;
    for (const PaymentMethodReport &row : rows)
        total += row.totalAmount;
    QList<RankedRow> out;
    for (int i = 0; i < rows.size(); ++i) {
        const PaymentMethodReport &row = rows.at(i);
        // The bar is the amount's part of the rows shown; the text is the
        // backend's own share, as sent.
        const double fraction = total > 0.0 ? std::clamp(row.totalAmount / total, 0.0, 1.0) : 0.0;
        out.append({row.method, AnalyticsFormat::compactRupees(row.totalAmount), {},
                    u"%1 transactions · %2%"_s.arg(row.count).arg(AnalyticsFormat::fixed(row.amountShare, 1)), fraction, colourAt(i),
                    QString(paymentIcon(row.method)), true});
    }
    return out;
}

} // namespace ReportsCharts

namespace {

constexpr int ReportsRankedRowGap = 14;
constexpr int ReportsRankedMark = 36;
constexpr int ReportsRankedBar = 8;

} // namespace

ReportRankedList::ReportRankedList(QList<ReportsCharts::RankedRow> rows, QWidget *parent)
    : QWidget(parent)
    , m_rows(std::move(rows))
{
    setObjectName(u"reportRankedList"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const qsizetype n = m_rows.size();
    // There is one gap fewer than rows: three rows without detail need 3 × 40 + 2 × 14 = 148. The
    // empty list is handled apart because the formula would give -14.
    setFixedHeight(n <= 0 ? 0 : int(n) * rowHeight() + int(n - 1) * ReportsRankedRowGap);
}

int ReportRankedList::rowHeight() const
{
    // One row with a detail makes every row tall, which keeps the spacing even. The 58 is what
    // paintEvent stacks up: 22 text, 6 space, 8 bar, 4 space and 18 detail. Change them together.
    const bool hasDetail = std::any_of(m_rows.begin(), m_rows.end(), [](const ReportsCharts::RankedRow &r) { return !r.detail.isEmpty(); });
    return hasDetail ? 58 : 40;
}

void ReportRankedList::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor background = AppTheme::backgroundBehind(this);
    const QFont nameFont = AppTheme::font(14, QFont::DemiBold);
    const QFont amountFont = AppTheme::font(14, QFont::Bold);
    const QFont noteFont = AppTheme::font(12);
    const int height = rowHeight();
    for (int i = 0; i < m_rows.size(); ++i) {
        const ReportsCharts::RankedRow &row = m_rows.at(i);
        // This must use the same height and gap as the constructor, or the last row would not end
        // at the widget's lower edge.
        const QRect line(0, i * (height + ReportsRankedRowGap), width(), height);
        int left = line.left();
        const QColor faint = AppTheme::wash(row.colour, Wash::Faint);
        // The mark's text lies on the faint wash, so its colour is worked out against that wash
        // over the background; the amount lies on the bare background and is worked out against
        // that.
        const QColor onFaint = AppTheme::legible(row.colour, AppTheme::over(faint, background));
        if (!row.mark.isEmpty()) {
            const QRect mark(left, line.center().y() - ReportsRankedMark / 2, ReportsRankedMark, ReportsRankedMark);
            painter.setPen(Qt::NoPen);
            painter.setBrush(faint);
            if (row.markIsIcon)
                painter.drawRoundedRect(mark, 8, 8);
            else
                painter.drawEllipse(mark);
            painter.setPen(onFaint);
            painter.setFont(row.markIsIcon ? AppTheme::iconFont(20) : AppTheme::font(15, QFont::Bold));
            painter.drawText(mark, Qt::AlignCenter, row.mark);
            // QRect::right() is the last pixel inside, so 13 leaves a gap of 12: a mark at 0 to 35
            // puts the column at 48.
            left = mark.right() + 13;
        }
        const QRect column(left, line.top(), std::max(0, line.right() - left), height);
        const int firstLine = 22;
        // Amount and note at the right end; the name takes what is left.
        const QColor amountColour = AppTheme::legible(row.colour, background);
        const int noteWidth = row.inlineNote.isEmpty() ? 0 : QFontMetrics(noteFont).horizontalAdvance(row.inlineNote) + 8;
        const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(row.amount);
        // Laid out from the right. With column.right() at 299 and a note 50 wide, noteWidth is 58
        // and the box starts at 242; an amount 60 wide then starts at 178.
        QRect noteBox(column.right() - noteWidth + 1, column.top(), noteWidth, firstLine);
        QRect amountBox(noteBox.left() - amountWidth - 4, column.top(), amountWidth, firstLine);
        painter.setFont(noteFont);
        painter.setPen(AppTheme::textSecondary());
        if (noteWidth > 0)
            painter.drawText(noteBox, Qt::AlignRight | Qt::AlignVCenter, row.inlineNote);
        painter.setFont(amountFont);
        painter.setPen(amountColour);
        painter.drawText(amountBox, Qt::AlignRight | Qt::AlignVCenter, row.amount);
        const QRect nameBox(column.left(), column.top(), std::max(0, amountBox.left() - 8 - column.left()), firstLine);
        painter.setFont(nameFont);
        painter.setPen(AppTheme::textPrimary());
        painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(nameFont).elidedText(row.name, Qt::ElideRight, nameBox.width()));

        const QRectF track(column.left(), column.top() + firstLine + 6, column.width(), ReportsRankedBar);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faint);
        painter.drawRoundedRect(track, ReportsRankedBar / 2.0, ReportsRankedBar / 2.0);
        if (row.fraction > 0.0) {
            QRectF filled = track;
            // A small share is widened to the bar's height so that its round ends fit: 1 % of a
            // 300 wide track is 3, drawn as 8. A fraction of 0 draws no fill.
            filled.setWidth(std::max<double>(ReportsRankedBar, track.width() * std::clamp(row.fraction, 0.0, 1.0)));
            painter.setBrush(row.colour);
            painter.drawRoundedRect(filled, ReportsRankedBar / 2.0, ReportsRankedBar / 2.0);
        }
        if (!row.detail.isEmpty()) {
            // Unlike QRect, QRectF::bottom() is top plus height, so the detail starts 40 below the
            // row's top.
            const QRect detailBox(column.left(), int(track.bottom()) + 4, column.width(), 18);
            painter.setFont(noteFont);
            painter.setPen(AppTheme::textSecondary());
            painter.drawText(detailBox, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(noteFont).elidedText(row.detail, Qt::ElideRight, detailBox.width()));
        }
    }
}

} // namespace brivanta
