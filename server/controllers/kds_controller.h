/*
 * Declares the controller that joins the kitchen's routes to the order service, which changes and
 * writes orders, and the order repository, which is only read.
 */
#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class OrderRepository;
class OrderService;
struct ApiRequest;
struct RequestContext;

//! /api/kds: the kitchen's queue and its status changes.
class KdsController : public Controller
{
public:
    KdsController(OrderService &service, const OrderRepository &orders) : m_service(service), m_orders(orders) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply activeOrders(const RequestContext &context) const;
    ApiReply setStatus(const ApiRequest &request, const RequestContext &context);

    // Both are references the controller does not own, so they must outlive it.
    OrderService &m_service;
    const OrderRepository &m_orders;
};

} // namespace brivanta::server
