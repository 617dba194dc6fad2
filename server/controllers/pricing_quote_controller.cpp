/*
 * Answers a cart sent as JSON with the quote the order service works out for it.
 */
#include "server/controllers/pricing_quote_controller.h"

#include "server/http/router.h"
#include "server/orders/order_service.h"

namespace brivanta::server {

void PricingQuoteController::registerRoutes(Router &router)
{
    // A quote changes nothing: worked out again for every request, never kept.
    router.add("POST", QStringLiteral("/api/pricing/quote"),
               [this](const ApiRequest &request, const RequestContext &context) { return quote(request, context); },
               Access::Scoped, BodyLimit::Standard, Repeat::Afresh);
}

// Asks for the same permission as placing an order, and does so before the body is read. The
// method and the service reference are const, in keeping with a request that stores nothing.
ApiReply PricingQuoteController::quote(const ApiRequest &request, const RequestContext &context) const
{
    context.requirePermission(QStringLiteral("manage_pos"));
    return ApiReply::ok(m_service.quote(context, request.jsonBody()).toJson());
}

} // namespace brivanta::server
