/*
 * Hands the registry a factory for the "dashboard" page; each call makes a new view without a
 * parent, to be adopted.
 */
#include "features/analytics/views/analytics_pages_registration.h"

#include "core/services/app_registries.h"
#include "features/analytics/views/analytics_dashboard_view.h"

using namespace Qt::StringLiterals;

namespace brivanta {

void registerAnalyticsPages(AppRegistries &registries)
{
    registries.addPage({u"dashboard"_s, [](ProviderContainer &c) -> QWidget * { return new AnalyticsDashboardView(c); }});
}

} // namespace brivanta
