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
inline const QString latestSuffix = QStringLiteral("_latest");
} // namespace AnalyticsKeys

//! The range the reports cover; first value (fixed when first read): the last
//! seven days up to now. The reports screen's picker sets it.
extern const StateProvider<ReportDateRange> reportDateRangeProvider;

//! The reports of the selected range (POST "/reports/..."); each follows the
//! current branch and the range.
extern const FutureProvider<JsonMap> reportSummaryProvider;
extern const FutureProvider<QList<JsonMap>> categoryPerformanceProvider;
extern const FutureProvider<QList<JsonMap>> staffPerformanceProvider;

} // namespace brivanta
