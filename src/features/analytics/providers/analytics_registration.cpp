/*
 * Hooks the dashboard and report figures into the app's registries, so that they are loaded ahead
 * of use and read again when orders change. Warm-up tasks go through the service for the dashboard
 * and through the providers for the reports. Sync runs and branch switches share one invalidation
 * function, while an order placed offline goes to a listener that patches the stored copies
 * itself.
 */
#include "features/analytics/providers/analytics_registration.h"

#include "core/services/app_registries.h"
#include "core/storage/offline_order_queue_contract.h"
#include "features/analytics/providers/analytics_providers.h"
#include "features/analytics/providers/analytics_service.h"
#include "features/analytics/providers/offline_order_analytics.h"
#include "features/analytics/providers/reports_service.h"
#include "features/pos/providers/offline_placement.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// Reading the provider builds it, and its build reads through the cache.
template<class T>
QCoro::Task<> warmProvider(ProviderContainer &container, const FutureProvider<T> *provider)
{
    co_await container.future(*provider);
}

// The dashboard's reads fill the stored copies without touching its providers.
QCoro::Task<> warmSummary(ProviderContainer &c, WarmupDates)
{
    // The local pointer keeps the service alive while its coroutine is suspended.
    auto service = c.read(analyticsServiceProvider);
    QCoro::Task<AnalyticsSummary> reading = service->getSummary();
    co_await std::move(reading);
}

QCoro::Task<> warmSalesTrend(ProviderContainer &c, WarmupDates)
{
    auto service = c.read(analyticsServiceProvider);
    QCoro::Task<QList<SalesTrendPoint>> reading = service->getSalesTrend();
    co_await std::move(reading);
}

// The reports of the range the reports screen reads: the default range is
// moved on to today first, so both save and read the same copies.
template<class T>
QCoro::Task<> warmReport(ProviderContainer &container, const FutureProvider<T> *provider)
{
    // This has to come before the provider is read: the range's dates are part of the report cache
    // keys, so a copy warmed under yesterday's range would not be found under today's.
    followReportCalendar(container);
    co_await container.future(*provider);
}

// These wrappers are plain functions that hand on warmReport's task. The pointers they pass name
// providers with static lifetime, so they stay valid while the task is suspended.
QCoro::Task<> warmReportSummary(ProviderContainer &c, WarmupDates) { return warmReport(c, &reportSummaryProvider); }
QCoro::Task<> warmReportCategories(ProviderContainer &c, WarmupDates) { return warmReport(c, &categoryPerformanceProvider); }
QCoro::Task<> warmReportStaff(ProviderContainer &c, WarmupDates) { return warmReport(c, &staffPerformanceProvider); }
QCoro::Task<> warmReportPayments(ProviderContainer &c, WarmupDates) { return warmReport(c, &paymentMethodsReportProvider); }
QCoro::Task<> warmReportPeakHours(ProviderContainer &c, WarmupDates) { return warmReport(c, &peakHoursProvider); }

// Drops the figures but neither the service, which holds none, nor reportDateRangeProvider, so a
// range picked on the reports screen is not reset from here.
void invalidateAll(ProviderContainer &c)
{
    c.invalidate(analyticsSummaryProvider);
    c.invalidate(salesTrendProvider);
    c.invalidate(reportSummaryProvider);
    c.invalidate(categoryPerformanceProvider);
    c.invalidate(staffPerformanceProvider);
    c.invalidate(paymentMethodsReportProvider);
    c.invalidate(peakHoursProvider);
}

// A window left open over midnight shows today's figures when it comes back.
void followReportCalendarOnShell(ProviderContainer &c, ShellEvent event)
{
    // Other shell events leave the range alone. The result is not needed, because a range that is
    // picked or already current is simply kept.
    if (event == ShellEvent::Started || event == ShellEvent::Resumed)
        followReportCalendar(c);
}

} // namespace

void registerAnalyticsFeature(AppRegistries &registries)
{
    // The dashboard copies are warmed for managers and above, the five report copies for admins,
    // the same audience as the range listener below.
    registries.addWarmupTask({u"analytics summary cache"_s, WarmupGroup::Branch, Audience::ManagerOrAbove, warmSummary});
    registries.addWarmupTask({u"sales trend cache"_s, WarmupGroup::Branch, Audience::ManagerOrAbove, warmSalesTrend});
    registries.addWarmupTask({u"report summary cache"_s, WarmupGroup::Branch, Audience::Admin, warmReportSummary});
    registries.addWarmupTask({u"report category cache"_s, WarmupGroup::Branch, Audience::Admin, warmReportCategories});
    registries.addWarmupTask({u"report staff cache"_s, WarmupGroup::Branch, Audience::Admin, warmReportStaff});
    registries.addWarmupTask({u"report payment methods cache"_s, WarmupGroup::Branch, Audience::Admin, warmReportPayments});
    registries.addWarmupTask({u"report peak hours cache"_s, WarmupGroup::Branch, Audience::Admin, warmReportPeakHours});
    registries.addShellEventListener({u"Report Range Follows The Day"_s, Audience::Admin, followReportCalendarOnShell});
    // The figures count orders.
    registries.addSyncInvalidation({u"Analytics Sync Refresh"_s, invalidateAll, {OfflineOrderQueue::WritesResourceKey}});
    // Bound to no resource key, unlike the sync invalidation above: a different branch makes all
    // seven figures stale at once.
    registries.addBranchSwitchInvalidation({u"Analytics Branch Refresh"_s, invalidateAll});
    // No invalidation is registered for this case, since foldOfflinePlacement invalidates what it
    // patched after writing it.
    registries.addExtension(OfflinePlacementListener{u"Analytics Offline Order"_s, OfflineOrderAnalytics::foldOfflinePlacement});
}

} // namespace brivanta
