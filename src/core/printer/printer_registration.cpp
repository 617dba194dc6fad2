#include "core/printer/printer_registration.h"

#include "core/printer/printer_service.h"
#include "core/services/app_registries.h"
#include "core/utils/async_utils.h"

namespace brivanta {

void registerPrinting(AppRegistries &registries)
{
    // Reading the service creates it: the remembered printer is brought back
    // as soon as someone is signed in, not when a first screen asks.
    registries.addSessionStartStep({QStringLiteral("Start Printer"), [](ProviderContainer &c) -> QCoro::Task<> {
                                        c.notifier(printerServiceProvider);
                                        co_return;
                                    }});
    // Sign-out forgets the printer settings and drops every waiting job.
    registries.addSessionResetStep({QStringLiteral("Clear Printer Settings"), [](ProviderContainer &c) {
                                        runLogged(QStringLiteral("Clear Printer Settings"), c.notifier(printerServiceProvider)->clearAllSettings());
                                    }});
    registries.addShellEventListener({QStringLiteral("Printer Lifecycle"), Audience::Everyone, [](ProviderContainer &c, ShellEvent event) {
                                          if (event == ShellEvent::Resumed)
                                              c.notifier(printerServiceProvider)->didChangeAppLifecycleState(PrinterLifecycleState::Resumed);
                                      }});
}

} // namespace brivanta
