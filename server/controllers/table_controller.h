#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class CatalogueRepository;
class OrderRepository;
struct RequestContext;

//! GET /api/tables: {"tables": [...]} of the branch. A table with an open order (not yet
//! finished and not paid) shows "Occupied" and that order's total.
class TableController : public Controller
{
public:
    TableController(const CatalogueRepository &catalogue, const OrderRepository &orders)
        : m_catalogue(catalogue), m_orders(orders) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply list(const RequestContext &context) const;

    const CatalogueRepository &m_catalogue;
    const OrderRepository &m_orders;
};

} // namespace brivanta::server
