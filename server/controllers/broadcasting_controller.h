#pragma once

#include <QString>

#include <functional>

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"

namespace brivanta::server {

class AccessGuard;
struct ApiRequest;
struct RequestContext;

//! POST /api/broadcasting/auth: signs a socket's subscription to "private-orders.<branch>"
//! for a user who may use that branch. Answers the bare {"auth"} the protocol expects.
class BroadcastingController : public Controller
{
public:
    //! Called with the socket id and the user after each signature handed out.
    using Signed = std::function<void(const QString &socketId, qint64 userId)>;

    BroadcastingController(const AccessGuard &guard, QString appKey, QString appSecret, Signed onSigned = {})
        : m_guard(guard), m_appKey(std::move(appKey)), m_appSecret(std::move(appSecret)), m_onSigned(std::move(onSigned)) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply authorise(const ApiRequest &request, const RequestContext &context) const;

    const AccessGuard &m_guard;
    QString m_appKey;
    QString m_appSecret;
    Signed m_onSigned;
};

} // namespace brivanta::server
