#pragma once

#include <QTimeZone>

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"
#include "server/util/clock.h"

namespace brivanta::server {

class BranchRepository;
class GuestRepository;
struct ApiRequest;
struct RequestContext;
struct ReservationRecord;

//! The branch's table reservations ("manage_reservations"). GET /api/reservations
//! lists one day ("date", yyyy-MM-dd; today when absent) in time order; GET
//! /api/reservations/stats counts that day's reservations per status; POST adds one
//! ("Pending"), PUT /api/reservations/{id} changes the fields sent (a null e-mail or
//! notes clears them) and PATCH /api/reservations/{id}/status sets one of the six
//! statuses. A reservation of another branch or tenant, or an unknown id (a
//! replayed temporary id included), is refused with 422 so a replay stops retrying.
class ReservationController : public Controller
{
public:
    ReservationController(GuestRepository &guests, BranchRepository &branches, Clock clock, QTimeZone timeZone)
        : m_guests(guests), m_branches(branches), m_clock(std::move(clock)), m_timeZone(std::move(timeZone)) {}

    void registerRoutes(Router &router) override;

    //! The six statuses, in the order the screens offer them.
    static const QStringList Statuses;

private:
    ApiReply list(const ApiRequest &request, const RequestContext &context) const;
    ApiReply stats(const ApiRequest &request, const RequestContext &context) const;
    ApiReply create(const ApiRequest &request, const RequestContext &context);
    ApiReply update(const ApiRequest &request, const RequestContext &context);
    ApiReply changeStatus(const ApiRequest &request, const RequestContext &context);
    ReservationRecord requireReservation(const ApiRequest &request, const RequestContext &context) const;
    //! The "date" parameter checked, else the branch's today.
    QString dayOf(const ApiRequest &request, const RequestContext &context, qint64 branchId) const;

    GuestRepository &m_guests;
    BranchRepository &m_branches;
    Clock m_clock;
    QTimeZone m_timeZone;
};

} // namespace brivanta::server
