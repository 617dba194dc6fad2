#include "features/manager/providers/manager_registration.h"

#include "core/services/app_registries.h"
#include "features/manager/providers/managed_taxes_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// The tax rules of the offline price quote.
QCoro::Task<> warmActiveTaxes(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(managedTaxesServiceProvider);
    co_await service->getActiveTaxes();
}

QCoro::Task<> warmManagedTables(ProviderContainer &container, WarmupDates)
{
    co_await container.future(managedTablesProvider);
}

} // namespace

void registerManagerFeature(AppRegistries &registries)
{
    registries.addWarmupTask({u"active tax cache"_s, WarmupGroup::Shared, Audience::Everyone, warmActiveTaxes});
    registries.addWarmupTask({u"managed tables cache"_s, WarmupGroup::Branch, Audience::ManagerOrAbove, warmManagedTables});
    registries.addSyncInvalidation({u"Catalogue Sync Refresh"_s, [](ProviderContainer &c) { c.invalidate(managedTablesProvider); }});
}

} // namespace brivanta
