#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"

namespace brivanta {

//! The date range of the reports screen.
struct ReportDateRange
{
    QDateTime start;
    QDateTime end;
    //! Chosen on the reports screen; the default range follows the calendar.
    bool picked = false;

    //! The local calendar dates of start and end as "yyyy-MM-dd", as the report
    //! requests and cache keys use them.
    QString startDate() const;
    QString endDate() const;
    //! "<kind>_<start date>_<end date>": the cache key of one report for this range.
    QString rangeKey(const QString &kind) const;
    //! True when the time's calendar date lies between the start's and the end's
    //! calendar dates, both included.
    bool includes(const QDateTime &time) const;

    bool operator==(const ReportDateRange &) const = default;
};

// Resource keys of the dashboard and the reports (branch-scoped). The
// dashboard's providers are AnalyticsService's (analytics_service.h). Reports are
// stored under their range key and under the kind followed by "_latest".
namespace AnalyticsKeys {
inline const QString summary = QStringLiteral("analytics_summary");
inline const QString salesTrend = QStringLiteral("analytics_sales_trend");
inline const QString reportSummary = QStringLiteral("report_summary");
inline const QString reportCategoryPerformance = QStringLiteral("report_category_performance");
inline const QString reportStaffPerformance = QStringLiteral("report_staff_performance");
inline const QString reportPaymentMethods = QStringLiteral("report_payment_methods");
inline const QString reportPeakHours = QStringLiteral("report_peak_hours");
inline const QString latestSuffix = QStringLiteral("_latest");
} // namespace AnalyticsKeys

//! The range the reports cover: until the reports screen's picker sets one,
//! seven days before today up to now (see followReportCalendar).
extern const StateProvider<ReportDateRange> reportDateRangeProvider;

//! The default range on the day of `now`: from `now` minus seven days to `now`.
ReportDateRange defaultReportRange(const QDateTime &now);

//! Moves the default range on to the clock's current day (a picked range
//! stays). Whoever reads the range for today's figures calls it first, so
//! orders after midnight count in the reports and in their offline patch.
//! True when the range changed.
bool followReportCalendar(ProviderContainer &container);

} // namespace brivanta
