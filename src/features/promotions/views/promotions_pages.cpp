/*
 * Adds three pages to the registries, each as a key paired with a factory. A factory makes a new
 * view from the container it is handed, so registering constructs no view and every call gives a
 * separate one.
 */
#include "features/promotions/views/promotions_pages.h"

#include "core/services/app_registries.h"
#include "features/promotions/views/loyalty_settings_view.h"
#include "features/promotions/views/offers_view.h"
#include "features/promotions/views/pricing_zones_view.h"

using namespace Qt::StringLiterals;

namespace brivanta {

void registerPromotionsPages(AppRegistries &registries)
{
    registries.addPage({u"pricing-zones"_s, [](ProviderContainer &c) -> QWidget * { return new PricingZonesView(c); }});
    registries.addPage({u"offers"_s, [](ProviderContainer &c) -> QWidget * { return new OffersView(c); }});
    registries.addPage({u"loyalty"_s, [](ProviderContainer &c) -> QWidget * { return new LoyaltySettingsView(c); }});
}

} // namespace brivanta
