#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class OrderRepository;
class OrderService;
struct ApiRequest;
struct RequestContext;

//! /api/orders: listing, reading, placing and editing orders, payments, bill splits and transfers.
class OrderController : public Controller
{
public:
    OrderController(OrderService &service, const OrderRepository &orders) : m_service(service), m_orders(orders) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply list(const ApiRequest &request, const RequestContext &context) const;
    ApiReply show(const ApiRequest &request, const RequestContext &context) const;
    ApiReply place(const ApiRequest &request, const RequestContext &context);
    ApiReply update(const ApiRequest &request, const RequestContext &context);
    ApiReply completePayment(const ApiRequest &request, const RequestContext &context);
    ApiReply createSplits(const ApiRequest &request, const RequestContext &context);
    ApiReply paySplit(const ApiRequest &request, const RequestContext &context);
    ApiReply transfer(const ApiRequest &request, const RequestContext &context);

    OrderService &m_service;
    const OrderRepository &m_orders;
};

} // namespace brivanta::server
