#pragma once

#include <memory>

#include <QCoroTask>
#include <QList>

#include "core/providers/provider_container.h"
#include "features/analytics/models/analytics_summary.h"

namespace brivanta {

class ApiClient;

//! Today's figures and the daily sales trend of the current branch (the branch
//! the REST client names in its header and that scopes the stored copies).
//!
//! Both reads go through the resource cache, branch scoped: a good reply is
//! stored as received (the stored formats are those the offline order patch
//! also writes) and the stored copy answers when the backend cannot be reached,
//! the envelope is not a success or the reply does not read. A reply that does
//! not read never replaces the stored copy. A read fails only without a usable
//! stored copy, and never answers one user's or branch's copy for another.
class AnalyticsService
{
public:
    AnalyticsService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! GET "/analytics/summary" with `timezone_offset_minutes` (minus the
    //! clock's current offset from UTC, taken at each call: -330 in India),
    //! stored under "analytics_summary". An unsuccessful envelope fails with
    //! "Failed to load analytics summary".
    QCoro::Task<AnalyticsSummary> getSummary();
    //! GET "/analytics/sales-trend" without a query, stored under
    //! "analytics_sales_trend"; null data is an empty list (stored as such).
    //! An unsuccessful envelope fails with "Failed to load sales trend".
    QCoro::Task<QList<SalesTrendPoint>> getSalesTrend();

private:
    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<AnalyticsService>> analyticsServiceProvider;
//! Today's summary; read again on a branch change or when invalidated (the
//! dashboard's refresh and "Retry", the branch switcher, a sync run that sent
//! something, an order saved offline). Dropped with the session.
extern const FutureProvider<AnalyticsSummary> analyticsSummaryProvider;
//! The daily sales trend, alongside the summary.
extern const FutureProvider<QList<SalesTrendPoint>> salesTrendProvider;

} // namespace brivanta
