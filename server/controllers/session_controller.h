#pragma once

#include <QString>

#include <chrono>

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"
#include "server/util/clock.h"

namespace brivanta::server {

class AccessGuard;
class IdempotencyStore;
class LoginThrottle;
class PasswordHasher;
class TokenRepository;
class UserRepository;
struct ApiRequest;
struct RequestContext;

//! POST /api/login, GET /api/me, POST /api/logout. A sign-in ignores any
//! "Idempotency-Key": each one checks its password and gives a token of its own. A
//! sign-out sent again with the same key answers its first success once its token
//! is gone.
class SessionController : public Controller
{
public:
    //! replies: a sign-out's, kept for a repeat.
    SessionController(UserRepository &users, TokenRepository &tokens, LoginThrottle &throttle, IdempotencyStore &replies,
                      const AccessGuard &guard, const PasswordHasher &hasher, Clock clock, std::chrono::seconds tokenLifetime)
        : m_users(users), m_tokens(tokens), m_throttle(throttle), m_replies(replies), m_guard(guard)
        , m_hasher(hasher), m_clock(std::move(clock)), m_tokenLifetime(tokenLifetime) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply login(const ApiRequest &request);
    ApiReply me(const RequestContext &context);
    ApiReply logout(const ApiRequest &request);

    UserRepository &m_users;
    TokenRepository &m_tokens;
    LoginThrottle &m_throttle;
    IdempotencyStore &m_replies;
    const AccessGuard &m_guard;
    const PasswordHasher &m_hasher;
    Clock m_clock;
    std::chrono::seconds m_tokenLifetime;
};

} // namespace brivanta::server
