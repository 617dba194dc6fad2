#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

#include "server/controllers/controller.h"
#include "server/http/api_reply.h"
#include "server/util/clock.h"

namespace brivanta::server {

class AccessGuard;
class IdempotencyStore;
class LoginThrottle;
class PasswordHasher;
class PaymentSecretBox;
class TokenRepository;
class UserRepository;
struct ApiRequest;
struct RequestContext;
struct UserRecord;

//! POST /api/login, GET /api/me, POST /api/logout. A sign-in or sign-out sent again
//! with the same "Idempotency-Key" answers what the first one did: a sign-in (its
//! password checked again) the same token while it holds, a sign-out the same
//! success once its token is gone.
class SessionController : public Controller
{
public:
    //! replies: kept for a repeat; a sign-in's is sealed in `secrets` (it holds a token).
    SessionController(UserRepository &users, TokenRepository &tokens, LoginThrottle &throttle, IdempotencyStore &replies,
                      const PaymentSecretBox &secrets, const AccessGuard &guard, const PasswordHasher &hasher, Clock clock,
                      std::chrono::seconds tokenLifetime)
        : m_users(users), m_tokens(tokens), m_throttle(throttle), m_replies(replies), m_secrets(secrets), m_guard(guard)
        , m_hasher(hasher), m_clock(std::move(clock)), m_tokenLifetime(tokenLifetime) {}

    void registerRoutes(Router &router) override;

private:
    ApiReply login(const ApiRequest &request);
    ApiReply me(const RequestContext &context);
    ApiReply logout(const ApiRequest &request);
    //! The first reply of a sign-in sent again with its key, while its token holds.
    std::optional<ApiReply> signedInBefore(const ApiRequest &request, const UserRecord &user, const QByteArray &key,
                                           const QDateTime &now) const;

    UserRepository &m_users;
    TokenRepository &m_tokens;
    LoginThrottle &m_throttle;
    IdempotencyStore &m_replies;
    const PaymentSecretBox &m_secrets;
    const AccessGuard &m_guard;
    const PasswordHasher &m_hasher;
    Clock m_clock;
    std::chrono::seconds m_tokenLifetime;
};

} // namespace brivanta::server
