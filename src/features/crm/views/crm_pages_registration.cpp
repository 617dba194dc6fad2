/*
 * Adds two page entries to the registries, each pairing a key with a factory that builds its view
 * only when called with a container; no view is made here.
 */
#include "features/crm/views/crm_pages_registration.h"

#include "core/services/app_registries.h"
#include "features/crm/views/crm_view.h"
#include "features/crm/views/reservations_view.h"

using namespace Qt::StringLiterals;

namespace brivanta {

void registerCrmPages(AppRegistries &registries)
{
    registries.addPage({u"crm"_s, [](ProviderContainer &c) -> QWidget * { return new CRMView(c); }});
    registries.addPage({u"reservations"_s, [](ProviderContainer &c) -> QWidget * { return new ReservationsView(c); }});
}

} // namespace brivanta
