/*
 * Declares the read-only side of the menu categories, a single listing route over the catalogue.
 */
#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class CatalogueRepository;
struct RequestContext;

//! GET /api/categories: the branch's menu categories.
class CategoryController : public Controller
{
public:
    explicit CategoryController(const CatalogueRepository &catalogue) : m_catalogue(catalogue) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply list(const RequestContext &context) const;

    // Held by reference, so the repository must outlive the controller.
    const CatalogueRepository &m_catalogue;
};

} // namespace brivanta::server
