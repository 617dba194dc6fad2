#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class CatalogueAdminRepository;
class CatalogueRepository;
class OrderRepository;
struct ApiRequest;
struct RequestContext;
struct TableRecord;

//! POST /api/tables, PUT and DELETE /api/tables/{id}: the branch's dining tables, for
//! managers and admins. A table answers with its "pricing_zone" (with the zone's name).
//! Unknown ids, tables of another branch or tenant, and zones of another branch are
//! refused with 422; so is deleting a table with an open order.
class TableAdminController : public Controller
{
public:
    TableAdminController(const CatalogueRepository &catalogue, CatalogueAdminRepository &admin, const OrderRepository &orders)
        : m_catalogue(catalogue), m_admin(admin), m_orders(orders) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply create(const ApiRequest &request, const RequestContext &context);
    ApiReply update(const ApiRequest &request, const RequestContext &context);
    ApiReply remove(const ApiRequest &request, const RequestContext &context);
    //! Applies the fields that were sent; throws 422 for a value out of its range.
    void applyFields(const ApiRequest &request, const RequestContext &context, TableRecord &table, bool creating) const;
    QJsonObject tableJson(const RequestContext &context, qint64 id) const;

    const CatalogueRepository &m_catalogue;
    CatalogueAdminRepository &m_admin;
    const OrderRepository &m_orders;
};

} // namespace brivanta::server
