#pragma once

// What the report tabs draw, worked out without drawing: number and range
// texts, the bar and ring models handed to the chart layer, and the rows of
// the ranked lists. The tab widgets only place these.

#include <QChar>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include "features/analytics/models/report_models.h"
#include "features/analytics/widgets/chart_models.h"

namespace brivanta {

struct ReportDateRange;
struct ReportDates;

namespace ReportsCharts {

//! Amounts on cards, legends and lists: "2.5L", "12.3K", "999".
QString fmtNum(double amount);
//! Value-axis labels: "2L", "12K", "436".
QString fmtAxis(double amount);
//! "6/12 – 13/12/2026".
QString rangeText(const ReportDateRange &range);
//! The same for stored dates ("yyyy-MM-dd"); empty when they do not read.
QString datesText(const ReportDates &dates);
//! What a tab says over saved figures of other dates than the chosen range;
//! it says offline only when the backend could not be reached.
QString otherDatesNote(const ReportDates &dates, bool offline);

//! Colour i of the chart palette (eight colours, cycled).
QColor colourAt(int index);
//! A name longer than `longest` characters: its first longest - 1 and "…".
QString cutLabel(const QString &name, int longest);
//! The text before the first blank; the whole name without one.
QString firstWord(const QString &name);
//! part / total in percent, rounded, with "%"; "0%" for a total of 0 or less.
//! With `fromFive`, below 5 % gives no title.
QString sliceTitle(double part, double total, bool fromFive);
//! value / highest clamped to 0..1; 0 when highest is not above 0.
double progressFraction(double value, double highest);

//! How long a report chart's series grow in when drawn: 150 ms, none when
//! animations are reduced.
int chartAnimationMs(bool reduceAnimations);

// Chart heights and bar widths in logical pixels.
inline constexpr int SummaryChartHeight = 200;
inline constexpr int ReportChartHeight = 220;

//! The first six top items, coloured by position, names cut after 8.
ChartModels::BarChartModel topItemsBars(const QList<TopItemReport> &items);
//! A donut of the order types: every row titled with its share, all in the legend.
ChartModels::RingChartModel orderTypeRing(const QList<OrderTypeBreakdown> &rows);

//! One row of the category or staff tab.
struct RevenueRow
{
    QString name;
    qint64 orderCount = 0;
    double revenue = 0.0;
    double avgOrderValue = 0.0;
};
QList<RevenueRow> revenueRows(const QList<CategoryPerformance> &rows);
QList<RevenueRow> revenueRows(const QList<StaffPerformance> &rows);

//! The eight highest revenues, highest first; labels by name (staff: the
//! first word) cut after 7.
ChartModels::BarChartModel revenueBars(const QList<RevenueRow> &rows, bool byFirstWord);
//! Order shares in received order, titled from 5 %, legend of the first six.
ChartModels::RingChartModel orderShareRing(const QList<RevenueRow> &rows);

//! Amount shares of the payment methods: every row titled and in the legend.
ChartModels::RingChartModel paymentRing(const QList<PaymentMethodReport> &rows);
//! Transactions per method, in received order, labels whole.
ChartModels::BarChartModel paymentVolumeBars(const QList<PaymentMethodReport> &rows);
//! The glyph of a payment method: cash, card, UPI or online, other.
QChar paymentIcon(const QString &method);

//! A row of a ranked list.
struct RankedRow
{
    QString name;
    QString amount;     //!< "₹12.5K", in the row's colour
    QString inlineNote; //!< muted, after the amount on the first line
    QString detail;     //!< muted, under the bar
    double fraction = 0.0;
    QColor colour;
    QString mark;       //!< avatar letter or icon glyph; empty: none
    bool markIsIcon = false;
};
//! Categories by revenue, highest first: name, amount, "42 orders".
QList<RankedRow> categoryRanking(const QList<RevenueRow> &rows);
//! Staff by revenue: avatar letter, name, amount, "42 orders · Avg ₹312".
QList<RankedRow> staffRanking(const QList<RevenueRow> &rows);
//! Payment methods in received order: icon, amount, "14 transactions · 36.5%".
QList<RankedRow> paymentDetails(const QList<PaymentMethodReport> &rows);

} // namespace ReportsCharts

//! A ranked list painted as one widget: optional mark, name and amount, a bar
//! of the row's fraction on a faint track, and a muted detail line.
class ReportRankedList : public QWidget
{
    Q_OBJECT
public:
    explicit ReportRankedList(QList<ReportsCharts::RankedRow> rows, QWidget *parent = nullptr);
    const QList<ReportsCharts::RankedRow> &rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int rowHeight() const;
    QList<ReportsCharts::RankedRow> m_rows;
};

} // namespace brivanta
