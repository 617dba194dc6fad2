/*
 * Passes an order map to the printer service and waits for its task, so a failed hand-over reaches
 * the caller as an exception.
 */
#include "features/kds/services/kitchen_ticket_printing.h"

#include "core/printer/printer_service.h"
#include "core/providers/provider_container.h"

namespace brivanta {

QCoro::Task<> printKitchenTicket(ProviderContainer &container, JsonMap order)
{
    const std::shared_ptr<PrinterService> printer = container.notifier(printerServiceProvider);
    QCoro::Task<> queued = printer->printKOTFromMap(std::move(order));
    co_await std::move(queued);
}

} // namespace brivanta
