#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class CatalogueAdminRepository;
struct ApiRequest;
struct RequestContext;
struct TaxRecord;

//! The tenant's tax rules: GET /api/taxes ({"taxes": [...]}, every rule), and POST,
//! PUT and DELETE ("manage_taxes"). GET /api/taxes-active lists the active ones from
//! the same rows. A rule of another tenant, or an unknown id, is refused with 422.
class TaxAdminController : public Controller
{
public:
    explicit TaxAdminController(CatalogueAdminRepository &admin) : m_admin(admin) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply list(const RequestContext &context) const;
    ApiReply create(const ApiRequest &request, const RequestContext &context);
    ApiReply update(const ApiRequest &request, const RequestContext &context);
    ApiReply remove(const ApiRequest &request, const RequestContext &context);
    TaxRecord requireTax(const ApiRequest &request, const RequestContext &context) const;

    CatalogueAdminRepository &m_admin;
};

} // namespace brivanta::server
