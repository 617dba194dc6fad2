/*
 * Fills the container's registries by passing them through one register call after another, so
 * that session steps, warm-up work and pages are known before the first shell is made. The calls
 * share a single registries object, and what one of them adds is available to those that follow.
 * Once they have run, the shared navigator gets its callbacks, which lead from feature code back
 * to the shell functions of the app layer. A feature can then ask for another page without
 * including anything from that layer.
 */
#include "app/feature_registration.h"

#include "app/branch_switcher_button.h"
#include "app/shell_navigation.h"

#include "core/printer/printer_registration.h"
#include "core/services/app_registries.h"
#include "core/services/shell_navigator.h"
#include "core/storage/offline_order_sync_service.h"
#include "features/admin/providers/admin_registration.h"
#include "features/admin/views/admin_pages_registration.h"
#include "features/analytics/providers/analytics_registration.h"
#include "features/analytics/views/analytics_pages_registration.h"
#include "features/analytics/views/reports_pages_registration.h"
#include "features/auth/providers/auth_registration.h"
#include "features/crm/providers/crm_registration.h"
#include "features/crm/views/crm_pages_registration.h"
#include "features/inventory/providers/inventory_registration.h"
#include "features/inventory/views/inventory_pages_registration.h"
#include "features/kds/providers/kds_registration.h"
#include "features/kds/views/kds_pages.h"
#include "features/manager/providers/manager_registration.h"
#include "features/manager/views/manager_pages.h"
#include "features/auth/providers/auth_providers.h"
#include "features/pos/providers/pos_registration.h"
#include "features/orders/views/orders_pages_registration.h"
#include "features/pos/views/pos_pages_registration.h"
#include "features/promotions/providers/promotions_registration.h"
#include "features/promotions/views/promotions_pages.h"
#include "features/qrcodes/providers/qr_codes_registration.h"
#include "features/qrcodes/views/qr_codes_pages.h"

namespace brivanta {

// Works by side effect alone: it returns nothing and changes two objects that the container hands
// out, the registries and the shell navigator. The registries are used through a reference, so
// that object must stay in the container while the calls below run.
void registerFeatures(ProviderContainer &container)
{
    AppRegistries &registries = *container.read(appRegistriesProvider);
    registerAuthFeature(registries);
    // Session start steps run in this order: the receipt branding, the sync
    // engine, the table drafts (awaited at start-up); the warm-up comes last.
    registerAdminFeature(registries);
    registerAdminPages(registries);
    // Stands between the admin and the POS registration to keep the step order given above. Moving
    // it past the POS call would change which session step runs first.
    registerOfflineSync(registries);
    registerPosFeature(registries);
    registerPosPages(registries);
    registerOrdersPages(registries);
    registerManagerFeature(registries);
    registerPromotionsFeature(registries);
    registerManagerPages(registries);
    registerPromotionsPages(registries);
    registerAnalyticsFeature(registries);
    registerAnalyticsPages(registries);
    registerReportsPages(registries);
    registerKdsFeature(registries);
    registerKdsPages(registries);
    registerCrmFeature(registries);
    registerCrmPages(registries);
    registerQrCodesFeature(registries);
    registerQrCodesPages(registries);
    registerInventoryFeature(registries);
    registerInventoryPages(registries);
    registerPrinting(registries);

    // Screens of the features switch the shell's page through this.
    auto navigator = container.read(shellNavigatorProvider);
    // The callbacks take the container as an argument and capture nothing, so they hold no
    // reference that could outlive it. The auth state is read when the callback runs, not here, so
    // the user signed in at that moment decides where the call leads.
    navigator->toPos = [](ProviderContainer &c) { navigateToPosShell(c, c.read(authStateProvider)); };
    navigator->toOrders = [](ProviderContainer &c) { navigateToOrdersShell(c, c.read(authStateProvider)); };
    navigator->toPrinterSettings = [](ProviderContainer &c) { navigateToPrivilegedShell(c, c.read(authStateProvider)); };
    // The branch arrives as a JSON map, so the calling feature needs no Branch type; it is parsed
    // here into a shared, constant object. The last argument is a check that answers true each
    // time, as this callback belongs to no widget that could be gone. The result of the switch
    // goes back to the caller.
    navigator->toBranch = [](ProviderContainer &c, JsonMap branch) {
        return BranchSelection::switchToBranch(c, std::make_shared<const Branch>(Branch::fromJson(branch)), [] { return true; });
    };
}

} // namespace brivanta
