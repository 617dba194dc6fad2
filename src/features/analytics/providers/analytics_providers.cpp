/*
 * Reduces the two instants of a report range to local calendar days, which name the cached copies
 * and decide whether an order counts, and keeps an unpicked range on the clock's day.
 */
#include "features/analytics/providers/analytics_providers.h"

#include "core/platform/clock.h"

using namespace Qt::StringLiterals;

namespace brivanta {

QString ReportDateRange::startDate() const
{
    return start.toLocalTime().date().toString(u"yyyy-MM-dd"_s);
}

QString ReportDateRange::endDate() const
{
    return end.toLocalTime().date().toString(u"yyyy-MM-dd"_s);
}

QString ReportDateRange::rangeKey(const QString &kind) const
{
    return kind + u'_' + startDate() + u'_' + endDate();
}

bool ReportDateRange::includes(const QDateTime &time) const
{
    const QDate day = time.toLocalTime().date();
    return day >= start.toLocalTime().date() && day <= end.toLocalTime().date();
}

ReportDateRange defaultReportRange(const QDateTime &now)
{
    // Eight calendar days as a rule, since both ends count: on the 15th the range runs from the
    // 8th to the 15th.
    return ReportDateRange{now.addSecs(-7 * 24 * 3600), now, false};
}

bool followReportCalendar(ProviderContainer &container)
{
    const ReportDateRange range = container.read(reportDateRangeProvider);
    const QDateTime now = container.read(clockProvider)->now();
    // Within one day the range stays untouched, end time included; a later time would leave the
    // cache keys the same.
    if (range.picked || range.end.toLocalTime().date() == now.toLocalTime().date())
        return false;
    container.set(reportDateRangeProvider, defaultReportRange(now));
    return true;
}

const StateProvider<ReportDateRange> reportDateRangeProvider{
    "reportDateRangeProvider", [](Ref &ref) { return defaultReportRange(ref.read(clockProvider)->now()); }};

} // namespace brivanta
