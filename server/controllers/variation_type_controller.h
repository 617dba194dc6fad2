#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class CatalogueAdminRepository;
struct ApiRequest;
struct RequestContext;

//! GET /api/variation-types (the tenant's, [{id, name}]) and POST {name}
//! ("manage_menu_items"); a name the tenant already has, in any case, is refused.
class VariationTypeController : public Controller
{
public:
    explicit VariationTypeController(CatalogueAdminRepository &admin) : m_admin(admin) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply list(const RequestContext &context) const;
    ApiReply create(const ApiRequest &request, const RequestContext &context);

    CatalogueAdminRepository &m_admin;
};

} // namespace brivanta::server
