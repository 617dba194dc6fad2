#pragma once

#include <QCoroTask>

#include "core/utils/json.h"

namespace brivanta {

class ProviderContainer;

//! Hands a kitchen ticket for the raw order map (every entry of its "items")
//! to the printer service, which queues it and prints it when it can.
//! Completes once it is queued and the queue was worked through as far as the
//! printer allows; fails only when the ticket could not be handed over.
QCoro::Task<> printKitchenTicket(ProviderContainer &container, JsonMap order);

} // namespace brivanta
