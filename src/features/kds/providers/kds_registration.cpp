#include "features/kds/providers/kds_registration.h"

#include "core/services/app_registries.h"
#include "core/utils/async_utils.h"
#include "features/kds/providers/kds_providers.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

QCoro::Task<> warmActiveOrders(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(kdsServiceProvider);
    co_await service->getActiveOrders();
}

void refreshSilently(ProviderContainer &container)
{
    runLogged(u"KDS Refresh"_s, container.read(kdsServiceProvider)->refreshSilently());
}

} // namespace

void registerKdsFeature(AppRegistries &registries)
{
    registries.addWarmupTask({u"kds active orders cache"_s, WarmupGroup::Branch, Audience::ManagerOrAbove, warmActiveOrders});
    registries.addSyncInvalidation({u"KDS Sync Refresh"_s, [](ProviderContainer &c) { c.invalidate(activeKDSOrdersProvider); }});
    registries.addBranchSwitchInvalidation({u"KDS Branch Refresh"_s, [](ProviderContainer &c) { c.invalidate(activeKDSOrdersProvider); }});
    registries.addOrderEventListener({u"KDS Order Refresh"_s, Audience::ManagerOrAbove, [](ProviderContainer &c, OrderEventKind) { refreshSilently(c); }});
    registries.addShellEventListener({u"KDS Resume Refresh"_s, Audience::ManagerOrAbove, [](ProviderContainer &c, ShellEvent event) {
                                          if (event == ShellEvent::Resumed)
                                              refreshSilently(c);
                                      }});
}

} // namespace brivanta
