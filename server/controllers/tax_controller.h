#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class CatalogueRepository;
struct RequestContext;

//! GET /api/taxes-active: the tenant's active tax rules (the same in every branch).
class TaxController : public Controller
{
public:
    explicit TaxController(const CatalogueRepository &catalogue) : m_catalogue(catalogue) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply active(const RequestContext &context) const;

    const CatalogueRepository &m_catalogue;
};

} // namespace brivanta::server
