#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class OrderService;
struct ApiRequest;
struct RequestContext;

//! POST /api/pricing/quote: the totals of a cart at a table, nothing stored.
class PricingQuoteController : public Controller
{
public:
    explicit PricingQuoteController(const OrderService &service) : m_service(service) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply quote(const ApiRequest &request, const RequestContext &context) const;

    const OrderService &m_service;
};

} // namespace brivanta::server
