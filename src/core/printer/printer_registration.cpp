#include "core/printer/printer_registration.h"

#include "core/printer/printer_service.h"
#include "core/services/app_registries.h"
#include "core/utils/async_utils.h"

namespace brivanta {

void registerPrinting(AppRegistries &registries)
{
    registries.addSessionResetStep({QStringLiteral("Clear Printer Settings"), [](ProviderContainer &c) {
                                        runLogged(QStringLiteral("Clear Printer Settings"), c.notifier(printerServiceProvider)->clearAllSettings());
                                    }});
}

} // namespace brivanta
