/*
 * Adds three inventory pages to the registry, each as a key paired with a factory. Registering
 * builds no view: a factory makes a new one whenever it is called, from the container handed to
 * it.
 */
#include "features/inventory/views/inventory_pages_registration.h"

#include "core/services/app_registries.h"
#include "features/inventory/views/inventory_view.h"
#include "features/inventory/views/recipes_view.h"
#include "features/inventory/views/wastage_view.h"

using namespace Qt::StringLiterals;

namespace brivanta {

void registerInventoryPages(AppRegistries &registries)
{
    registries.addPage({u"inventory"_s, [](ProviderContainer &c) -> QWidget * { return new InventoryView(c); }});
    registries.addPage({u"recipes"_s, [](ProviderContainer &c) -> QWidget * { return new RecipesView(c); }});
    registries.addPage({u"wastage"_s, [](ProviderContainer &c) -> QWidget * { return new WastageView(c); }});
}

} // namespace brivanta
