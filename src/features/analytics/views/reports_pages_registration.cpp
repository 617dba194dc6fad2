/*
 * Registers the "reports" page as a factory, so no view, tab or timer exists until it is called
 * with a container.
 */
#include "features/analytics/views/reports_pages_registration.h"

#include "core/services/app_registries.h"
#include "features/analytics/views/reports_view.h"

using namespace Qt::StringLiterals;

namespace brivanta {

void registerReportsPages(AppRegistries &registries)
{
    registries.addPage({u"reports"_s, [](ProviderContainer &c) -> QWidget * { return new ReportsView(c); }});
}

} // namespace brivanta
