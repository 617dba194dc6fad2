#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

#include <QTimeZone>

namespace brivanta::server {

class BranchRepository;
class OrderRepository;
class OrderService;
struct ApiRequest;
struct RequestContext;

//! /api/orders: listing, reading, placing and editing orders, payments, bill splits and transfers.
class OrderController : public Controller
{
public:
    //! defaultZone: the days of a branch that has no time zone of its own.
    OrderController(OrderService &service, const OrderRepository &orders, const BranchRepository &branches, QTimeZone defaultZone)
        : m_service(service), m_orders(orders), m_branches(branches), m_defaultZone(std::move(defaultZone)) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply list(const ApiRequest &request, const RequestContext &context) const;
    //! Whose days "date_from" and "date_to" name: the offset the caller sends
    //! ("timezone_offset_minutes", as JavaScript's getTimezoneOffset()), else the
    //! branch's time zone, else the server's default.
    QTimeZone dayZone(const ApiRequest &request, qint64 tenantId, qint64 branchId) const;
    ApiReply show(const ApiRequest &request, const RequestContext &context) const;
    ApiReply place(const ApiRequest &request, const RequestContext &context);
    ApiReply update(const ApiRequest &request, const RequestContext &context);
    ApiReply completePayment(const ApiRequest &request, const RequestContext &context);
    ApiReply createSplits(const ApiRequest &request, const RequestContext &context);
    ApiReply paySplit(const ApiRequest &request, const RequestContext &context);
    ApiReply transfer(const ApiRequest &request, const RequestContext &context);

    OrderService &m_service;
    const OrderRepository &m_orders;
    const BranchRepository &m_branches;
    QTimeZone m_defaultZone;
};

} // namespace brivanta::server
