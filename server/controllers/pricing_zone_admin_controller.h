#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class CatalogueRepository;
class PromotionsRepository;
struct ApiRequest;
struct PricingZoneRecord;
struct RequestContext;

//! POST, PUT and DELETE /api/pricing-zones ("manage_menu_items"): a zone of the
//! branch with its name, description and default markup ("none", "percentage" of
//! at most 100, or "fixed_amount"; never negative). A zone of another branch or
//! tenant, or an unknown id, is a 422. Deleting a zone leaves its tables without one.
class PricingZoneAdminController : public Controller
{
public:
    PricingZoneAdminController(const CatalogueRepository &catalogue, PromotionsRepository &promotions)
        : m_catalogue(catalogue)
        , m_promotions(promotions)
    {
    }

    void registerRoutes(Router &router) override;

private:
    ApiReply create(const ApiRequest &request, const RequestContext &context);
    ApiReply update(const ApiRequest &request, const RequestContext &context);
    ApiReply remove(const ApiRequest &request, const RequestContext &context);
    PricingZoneRecord requireZone(const ApiRequest &request, const RequestContext &context) const;

    const CatalogueRepository &m_catalogue;
    PromotionsRepository &m_promotions;
};

} // namespace brivanta::server
