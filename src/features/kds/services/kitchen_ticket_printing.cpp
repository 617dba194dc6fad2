#include "features/kds/services/kitchen_ticket_printing.h"

#include <stdexcept>

#include "core/printer/printer_service.h"
#include "core/providers/provider_container.h"

namespace brivanta {

QCoro::Task<> printKitchenTicket(ProviderContainer &container, JsonMap order)
{
    Q_UNUSED(container);
    Q_UNUSED(order);
    throw std::runtime_error("kitchen tickets cannot be printed on this terminal");
    co_return;
}

} // namespace brivanta
