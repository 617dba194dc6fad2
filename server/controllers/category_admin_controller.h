#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class CatalogueAdminRepository;
struct ApiRequest;
struct RequestContext;

//! POST /api/categories, PUT and DELETE /api/categories/{id}: the branch's menu
//! categories ("manage_categories"). A category of another branch or tenant, or an
//! unknown id, is refused with 422. Deleting keeps the category's items, without it.
class CategoryAdminController : public Controller
{
public:
    explicit CategoryAdminController(CatalogueAdminRepository &admin) : m_admin(admin) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply create(const ApiRequest &request, const RequestContext &context);
    ApiReply update(const ApiRequest &request, const RequestContext &context);
    ApiReply remove(const ApiRequest &request, const RequestContext &context);

    CatalogueAdminRepository &m_admin;
};

} // namespace brivanta::server
