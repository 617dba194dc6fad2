#include "features/kds/providers/kds_registration.h"

#include "core/services/app_registries.h"
#include "core/storage/offline_order_queue_contract.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/async_utils.h"
#include "features/kds/models/kitchen_hand_off.h"
#include "features/kds/providers/kds_providers.h"
#include "features/kds/services/kot_auto_print_service.h"
#include "features/pos/providers/order_extensions.h"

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

//! The shells of managers and admins drive automatic kitchen tickets: a check
//! when they start, the background poll while the window is away, a fresh
//! start when an admin moves to another branch.
void onShellEvent(ProviderContainer &container, ShellEvent event)
{
    const std::shared_ptr<KOTAutoPrintService> service = container.read(kotAutoPrintServiceProvider);
    switch (event) {
    case ShellEvent::Started:
        service->scheduleCheck();
        break;
    case ShellEvent::Paused:
        service->startBackgroundPoll();
        break;
    case ShellEvent::Resumed:
    case ShellEvent::Closed:
        service->stopBackgroundPoll();
        break;
    case ShellEvent::BranchChanged:
        service->resetForCurrentBranch();
        break;
    }
}

// A status change made on this terminal shows on the kitchen's kept list at
// once, before its next fetch.
void patchKitchenOrders(ProviderContainer &container, qint64 orderId, const QString &status)
{
    container.read(offlineResourceCacheServiceProvider)
        ->mutateCachedMapList([orderId, status](QList<JsonMap> rows) { return kitchenOrdersAfterStatusChange(rows, orderId, status); },
                              KDSService::ActiveOrdersKey);
}

} // namespace

void registerKdsFeature(AppRegistries &registries)
{
    registries.addWarmupTask({u"kds active orders cache"_s, WarmupGroup::Branch, Audience::ManagerOrAbove, warmActiveOrders});
    registries.addSyncInvalidation({u"KDS Sync Refresh"_s, [](ProviderContainer &c) { c.invalidate(activeKDSOrdersProvider); },
                                    {OfflineOrderQueue::WritesResourceKey, KDSService::ActiveOrdersKey}});
    registries.addBranchSwitchInvalidation({u"KDS Branch Refresh"_s, [](ProviderContainer &c) { c.invalidate(activeKDSOrdersProvider); }});
    registries.addOrderEventListener({u"KDS Order Refresh"_s, Audience::ManagerOrAbove, [](ProviderContainer &c, OrderEventKind) { refreshSilently(c); }});
    registries.addShellEventListener({u"KDS Resume Refresh"_s, Audience::ManagerOrAbove, [](ProviderContainer &c, ShellEvent event) {
                                          if (event == ShellEvent::Resumed)
                                              refreshSilently(c);
                                      }});
    // Kitchen tickets follow the same events, after the display's refresh.
    registries.addOrderEventListener({u"KOT Auto Print Check"_s, Audience::ManagerOrAbove,
                                      [](ProviderContainer &c, OrderEventKind) { c.read(kotAutoPrintServiceProvider)->scheduleCheck(); }});
    registries.addShellEventListener({u"KOT Auto Print"_s, Audience::ManagerOrAbove, onShellEvent});

    // What the order domain does reaches the kitchen through these.
    registries.addExtension(OrderFollowUpListener{u"KDS Follow-up Refresh"_s, [](ProviderContainer &c) { c.invalidate(activeKDSOrdersProvider); }});
    registries.addExtension(OrderStatusListener{u"KDS Status Patch"_s, patchKitchenOrders});
    registries.addExtension(PlacedOrderListener{u"KOT Placed Order"_s, handOffPlacedOrder});
}

} // namespace brivanta
