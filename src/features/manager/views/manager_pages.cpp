/*
 * Registers four page factories under fixed keys; a page is built only when its factory is called,
 * with the container passed in that call, and is created without a parent, so the caller has to
 * take it over.
 */
#include "features/manager/views/manager_pages.h"

#include "core/services/app_registries.h"
#include "features/manager/views/category_management_view.h"
#include "features/manager/views/menu_item_management_view.h"
#include "features/manager/views/table_management_view.h"
#include "features/manager/views/tax_management_view.h"

using namespace Qt::StringLiterals;

namespace brivanta {

void registerManagerPages(AppRegistries &registries)
{
    registries.addPage({u"categories"_s, [](ProviderContainer &c) -> QWidget * { return new CategoryManagementView(c); }});
    registries.addPage({u"menu-mgmt"_s, [](ProviderContainer &c) -> QWidget * { return new MenuItemManagementView(c); }});
    registries.addPage({u"table-mgmt"_s, [](ProviderContainer &c) -> QWidget * { return new TableManagementView(c); }});
    registries.addPage({u"taxes"_s, [](ProviderContainer &c) -> QWidget * { return new TaxManagementView(c); }});
}

} // namespace brivanta
