#pragma once

#include <functional>

#include <QDateTime>

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class PromotionsRepository;
struct ApiRequest;
struct RequestContext;

//! The tenant's loyalty programme: GET and PUT /api/loyalty/settings, GET
//! /api/loyalty/customers/{id}/balance and POST /api/loyalty/adjust, which changes a
//! customer's balance and writes a ledger line. Writes need "manage_loyalty". The
//! rules must be positive (a percentage at most 100); an adjustment names a customer
//! of the tenant, a change other than 0 that leaves no negative balance, and a
//! reason. Each refusal is a 422 with its message and changes nothing.
class LoyaltyController : public Controller
{
public:
    LoyaltyController(PromotionsRepository &promotions, std::function<QDateTime()> now)
        : m_promotions(promotions)
        , m_now(std::move(now))
    {
    }

    void registerRoutes(Router &router) override;

private:
    ApiReply settings(const RequestContext &context) const;
    ApiReply saveSettings(const ApiRequest &request, const RequestContext &context);
    ApiReply balance(const ApiRequest &request, const RequestContext &context) const;
    ApiReply adjust(const ApiRequest &request, const RequestContext &context);

    PromotionsRepository &m_promotions;
    std::function<QDateTime()> m_now;
};

} // namespace brivanta::server
