#pragma once

#include <functional>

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
    //! origin: this server's own address, for the items' photos.
    MenuItemController(const CatalogueRepository &catalogue, std::function<QString()> origin)
        : m_catalogue(catalogue), m_origin(std::move(origin)) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply list(const ApiRequest &request, const RequestContext &context) const;

    const CatalogueRepository &m_catalogue;
    std::function<QString()> m_origin;
};

} // namespace brivanta::server
