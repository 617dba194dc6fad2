#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class CatalogueRepository;
struct ApiRequest;
struct RequestContext;

//! GET /api/pricing-zones and GET /api/pricing-zones/{id}/items.
class PricingZoneController : public Controller
{
public:
    explicit PricingZoneController(const CatalogueRepository &catalogue) : m_catalogue(catalogue) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply list(const RequestContext &context) const;
    //! The zone's item rules as an object keyed by menu item id.
    ApiReply items(const ApiRequest &request, const RequestContext &context) const;

    const CatalogueRepository &m_catalogue;
};

} // namespace brivanta::server
