/*
 * Registers two pages under the keys "kds" and "printer", each with a factory that builds a new
 * widget from the container it is given.
 */
#include "features/kds/views/kds_pages.h"

#include "core/services/app_registries.h"
#include "features/kds/views/kds_view.h"
#include "features/kds/views/printer_settings_view.h"

namespace brivanta {

void registerKdsPages(AppRegistries &registries)
{
    registries.addPage({QStringLiteral("kds"), [](ProviderContainer &container) -> QWidget * { return new KDSView(container); }});
    registries.addPage({QStringLiteral("printer"), [](ProviderContainer &container) -> QWidget * { return new PrinterSettingsView(container); }});
}

} // namespace brivanta
