#pragma once

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"
#include "server/util/clock.h"

namespace brivanta::server {

class GuestRepository;
struct ApiRequest;
struct RequestContext;

//! The tenant's customers ("manage_customers"): GET /api/customers answers one page
//! ({"customers": {"data", "current_page", "last_page", "per_page", "total", "from",
//! "to"}, "stats": {"totalCustomers", "totalPoints", "totalRevenue", "avgSpent"}})
//! for a search over name, phone and e-mail, a points band ("all", "high" above
//! 1000, "medium" 500 to 1000, "low" below 500) and a sort ("name", "points",
//! "total_spent"; "asc" or "desc"); the totals cover every matching customer.
//! POST /api/customers adds one: name and phone required, a phone already held by
//! a customer of the tenant refused with 422.
class CustomerController : public Controller
{
public:
    CustomerController(GuestRepository &guests, Clock clock) : m_guests(guests), m_clock(std::move(clock)) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply list(const ApiRequest &request, const RequestContext &context) const;
    ApiReply create(const ApiRequest &request, const RequestContext &context);

    GuestRepository &m_guests;
    Clock m_clock;
};

} // namespace brivanta::server
