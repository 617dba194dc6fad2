#pragma once

#include <chrono>

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"
#include "server/util/clock.h"

namespace brivanta::server {

class LoginThrottle;
class PasswordHasher;
class TokenRepository;
class UserRepository;
struct ApiRequest;
struct RequestContext;

//! POST /api/login, GET /api/me, POST /api/logout.
class SessionController : public Controller
{
public:
    SessionController(UserRepository &users, TokenRepository &tokens, LoginThrottle &throttle,
                      const PasswordHasher &hasher, Clock clock, std::chrono::seconds tokenLifetime)
        : m_users(users), m_tokens(tokens), m_throttle(throttle), m_hasher(hasher), m_clock(std::move(clock))
        , m_tokenLifetime(tokenLifetime) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply login(const ApiRequest &request);
    ApiReply me(const RequestContext &context);
    ApiReply logout(const ApiRequest &request);

    UserRepository &m_users;
    TokenRepository &m_tokens;
    LoginThrottle &m_throttle;
    const PasswordHasher &m_hasher;
    Clock m_clock;
    std::chrono::seconds m_tokenLifetime;
};

} // namespace brivanta::server
