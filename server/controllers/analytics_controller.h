#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"
#include "server/store/analytics_queries.h"
#include "server/util/clock.h"

namespace brivanta::server {

class Database;
struct ApiRequest;
struct RequestContext;

//! /api/analytics (today's dashboard and the last seven days) and /api/reports (figures of
//! an inclusive date range) of the request's branch. Read-only: every figure is summed
//! from the non-cancelled orders at the time of the request.
class AnalyticsController : public Controller
{
public:
    //! clock: the server's time in UTC, which decides "today".
    AnalyticsController(const Database &db, Clock clock) : m_queries(db), m_clock(std::move(clock)) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply dashboardSummary(const ApiRequest &request, const RequestContext &context) const;
    ApiReply salesTrend(const ApiRequest &request, const RequestContext &context) const;
    ApiReply reportSummary(const ApiRequest &request, const RequestContext &context) const;
    ApiReply categoryPerformance(const ApiRequest &request, const RequestContext &context) const;
    ApiReply staffPerformance(const ApiRequest &request, const RequestContext &context) const;
    ApiReply peakHours(const ApiRequest &request, const RequestContext &context) const;
    ApiReply paymentMethods(const ApiRequest &request, const RequestContext &context) const;

    AnalyticsQueries m_queries;
    Clock m_clock;
};

} // namespace brivanta::server
