/*
 * Adds four admin pages to the registry, each as an id paired with a function that builds the
 * page's widget from a provider container. No view is built here: a widget exists once its
 * function is called. The branding and branches functions first hand the API's base URL to
 * LogoAvatar, as a class-wide setting.
 */
#include "features/admin/views/admin_pages_registration.h"

#include "core/network/api_client.h"
#include "core/services/app_registries.h"
#include "features/admin/views/brand_customization_view.h"
#include "features/admin/views/branches_view.h"
#include "features/admin/views/payment_settings_view.h"
#include "features/admin/views/staff_management_view.h"
#include "shared/widgets/logo_picker_widget.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! Logos the backend names may come from its own host over plain http.
void trustAdminBackendLogos(ProviderContainer &c)
{
    LogoAvatar::setBackendOrigin(c.read(apiClientOptionsProvider).baseUrl);
}

} // namespace

void registerAdminPages(AppRegistries &registries)
{
    registries.addPage({u"staff"_s, [](ProviderContainer &c) -> QWidget * { return new StaffManagementView(c); }});
    registries.addPage({u"branding"_s, [](ProviderContainer &c) -> QWidget * {
                            trustAdminBackendLogos(c);
                            return new BrandCustomizationView(c);
                        }});
    registries.addPage({u"branches"_s, [](ProviderContainer &c) -> QWidget * {
                            // Set before the view exists, because the cards of BranchesView build
                            // LogoAvatar widgets from backend paths.
                            trustAdminBackendLogos(c);
                            return new BranchesView(c);
                        }});
    registries.addPage({u"payment-settings"_s, [](ProviderContainer &c) -> QWidget * { return new PaymentSettingsView(c); }});
}

} // namespace brivanta
