#pragma once

#include <QTimeZone>

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"
#include "server/store/analytics_queries.h"
#include "server/util/clock.h"

namespace brivanta::server {

class BranchRepository;
class Database;
struct ApiRequest;
struct RequestContext;

//! /api/analytics (today's dashboard and the last seven days) and /api/reports (figures of
//! an inclusive date range) of the request's branch. Read-only: every figure is summed
//! from the non-cancelled orders at the time of the request.
class AnalyticsController : public Controller
{
public:
    //! clock: the server's time in UTC, which decides "today"; defaultZone: whose days
    //! the figures count for a branch without a zone of its own, when the caller sends
    //! no offset.
    AnalyticsController(const Database &db, const BranchRepository &branches, Clock clock, QTimeZone defaultZone)
        : m_queries(db), m_branches(branches), m_clock(std::move(clock)), m_defaultZone(std::move(defaultZone)) {}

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
    const BranchRepository &m_branches;
    Clock m_clock;
    QTimeZone m_defaultZone;
};

} // namespace brivanta::server
