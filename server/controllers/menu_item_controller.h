#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class CatalogueRepository;
struct ApiRequest;
struct RequestContext;

//! GET /api/menu-items: the branch's menu (add-on items included), priced for the
//! table's pricing zone when "table_id" names a table of the branch.
class MenuItemController : public Controller
{
public:
    explicit MenuItemController(const CatalogueRepository &catalogue) : m_catalogue(catalogue) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply list(const ApiRequest &request, const RequestContext &context) const;

    const CatalogueRepository &m_catalogue;
};

} // namespace brivanta::server
