/*
 * Registers two page ids with a factory each; the page widget is created when its factory runs.
 */
#include "features/pos/views/pos_pages_registration.h"

#include "core/services/app_registries.h"
#include "features/pos/views/menu_grid_view.h"
#include "features/pos/views/table_selection_view.h"

using namespace Qt::StringLiterals;

namespace brivanta {

void registerPosPages(AppRegistries &registries)
{
    registries.addPage({u"pos"_s, [](ProviderContainer &c) -> QWidget * { return new MenuGridView(c); }});
    // False keeps selection mode off, which gives the page its refresh button.
    registries.addPage({u"table-pos"_s, [](ProviderContainer &c) -> QWidget * { return new TableSelectionView(c, false); }});
}

} // namespace brivanta
