#pragma once

#include <QDateTime>
#include <QJsonObject>

#include <chrono>
#include <functional>

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class QrCodeRepository;
struct ApiRequest;
struct RequestContext;
struct WaiterCallRecord;

//! Waiter calls: guests raise them without a token through a table's QR code
//! (POST /api/guest/qr-codes/{uuid}/waiter-call, at most one per code per window, and
//! none while the code's last call is still unanswered); holders of "manage_qr_codes"
//! list them (GET /api/waiter-calls, GET /api/waiter-calls-stats) and move them from
//! "active" to "acknowledged" to "completed" (PATCH .../acknowledge, .../complete).
//! Repeating the step a call already took succeeds and changes nothing (a queued
//! offline write may arrive twice); a step out of order is refused with 422.
class WaiterCallController : public Controller
{
public:
    static constexpr std::chrono::seconds GuestCallWindow{60};
    //! How far back completed calls are still listed and counted.
    static constexpr std::chrono::hours ListedHours{24};

    WaiterCallController(QrCodeRepository &codes, std::function<QDateTime()> now)
        : m_codes(codes), m_now(std::move(now)) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply list(const RequestContext &context) const;
    ApiReply stats(const RequestContext &context) const;
    ApiReply acknowledge(const ApiRequest &request, const RequestContext &context);
    ApiReply complete(const ApiRequest &request, const RequestContext &context);
    ApiReply raise(const ApiRequest &request);
    WaiterCallRecord requireCall(const ApiRequest &request, const RequestContext &context) const;

    QrCodeRepository &m_codes;
    std::function<QDateTime()> m_now;
};

//! The wire form of a call; wait_time is in whole minutes from raised to acknowledged
//! (or to now while unanswered).
QJsonObject waiterCallJson(const WaiterCallRecord &call, const QDateTime &now);

} // namespace brivanta::server
