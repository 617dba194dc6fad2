#include "server/controllers/session_controller.h"

#include <QDateTime>
#include <QJsonArray>

#include "server/auth/access_guard.h"
#include "server/http/api_error.h"
#include "server/http/api_request.h"
#include "server/http/router.h"
#include "server/store/idempotency_store.h"
#include "server/store/login_throttle.h"
#include "server/store/password_hasher.h"
#include "server/store/token_repository.h"
#include "server/store/user_repository.h"

namespace brivanta::server {

namespace {

const QString BadCredentials = QStringLiteral("These credentials do not match our records.");
const QString TooManyAttempts = QStringLiteral("Too many login attempts. Please try again later.");
const QString AccountDisabled = QStringLiteral("This account has been disabled.");
const QString EmailTooLong = QStringLiteral("The email must not be greater than 254 characters.");
//! The longest address a mail system carries; no account can have a longer one.
constexpr qsizetype MaxEmailLength = 254;

} // namespace

void SessionController::registerRoutes(Router &router)
{
    router.add("POST", QStringLiteral("/api/login"),
               [this](const ApiRequest &request, const RequestContext &) { return login(request); }, Access::Public,
               BodyLimit::Standard, Repeat::ByRoute);
    router.add("GET", QStringLiteral("/api/me"),
               [this](const ApiRequest &, const RequestContext &context) { return me(context); }, Access::Signed);
    router.add("POST", QStringLiteral("/api/logout"),
               // Checks its token itself: a repeat of it finds the token gone.
               [this](const ApiRequest &request, const RequestContext &) { return logout(request); }, Access::Public,
               BodyLimit::Standard, Repeat::ByRoute);
}

// A sign-in is no keyed write: whatever "Idempotency-Key" it carries, it checks the
// password and signs in afresh, keeps nothing for a repeat, and takes none of the
// user's keys (a user at their cap of keys still signs in). A sign-in sent again
// only costs a second token.
ApiReply SessionController::login(const ApiRequest &request)
{
    const QJsonObject body = request.jsonBody();
    const QJsonValue emailValue = body.value(QStringLiteral("email"));
    const QJsonValue passwordValue = body.value(QStringLiteral("password"));

    QJsonObject errors;
    const QString email = emailValue.toString().trimmed();
    if (!emailValue.isString() || email.isEmpty())
        errors.insert(QStringLiteral("email"), QJsonArray{QStringLiteral("The email field is required.")});
    // Refused before any lookup or throttle bookkeeping: such a text names no account.
    else if (email.size() > MaxEmailLength)
        errors.insert(QStringLiteral("email"), QJsonArray{EmailTooLong});
    // The password is taken exactly as typed: blanks belong to it.
    const QString password = passwordValue.toString();
    if (!passwordValue.isString() || password.isEmpty())
        errors.insert(QStringLiteral("password"), QJsonArray{QStringLiteral("The password field is required.")});
    if (!errors.isEmpty())
        throw ApiError(ApiError::Kind::Validation, errors.constBegin().value().toArray().first().toString(), errors);

    const QDateTime now = m_clock();
    if (m_throttle.isLocked(email, now))
        throw ApiError::invalidField(QStringLiteral("email"), TooManyAttempts);

    const auto user = m_users.findByEmail(email);
    if (!user) {
        m_hasher.burn(password);
        m_throttle.recordFailure(email, now);
        throw ApiError::invalidField(QStringLiteral("email"), BadCredentials);
    }
    if (!m_hasher.verify(password, user->passwordHash)) {
        m_throttle.recordFailure(email, now);
        throw ApiError::invalidField(QStringLiteral("email"), BadCredentials);
    }
    if (!user->active)
        throw ApiError::invalidField(QStringLiteral("email"), AccountDisabled);

    m_throttle.clear(email);
    const QString token = m_tokens.issue(user->id, now, m_tokenLifetime);
    return ApiReply::ok(QJsonObject{{QStringLiteral("user"), user->toJson()}, {QStringLiteral("token"), token}},
                        QStringLiteral("Login successful"));
}

ApiReply SessionController::me(const RequestContext &context)
{
    const auto user = m_users.findById(context.userId);
    if (!user)
        throw ApiError::unauthenticated();
    return ApiReply::ok(user->toJson());
}

ApiReply SessionController::logout(const ApiRequest &request)
{
    const QByteArray authorization = request.header("Authorization");
    const QString token = AccessGuard::bearerToken(authorization);
    const std::optional<QByteArray> key = IdempotencyStore::keyOf(request);
    // Kept under the token's digest, not its user: a repeat's token is gone by then,
    // and only whoever held that token learns how its sign-out went.
    const bool keeps = key && !token.isEmpty();
    const IdempotencyStore::Scope scope = m_replies.signOutScope(keeps ? TokenRepository::digest(token) : QString());
    if (!m_guard.signedInUser(authorization, m_clock())) {
        if (keeps) {
            if (const auto kept = m_replies.find(scope, *key, request.method, request.path))
                return IdempotencyStore::replay(*kept);
        }
        throw ApiError::unauthenticated();
    }
    ApiReply reply = ApiReply::ok(QJsonValue::Null, QStringLiteral("Logged out"));
    // The token's end and the reply kept for a repeat are stored in one commit.
    m_replies.transaction([&] {
        m_tokens.revoke(token);
        if (!keeps)
            return;
        if (const auto kept = IdempotencyStore::toKeep(request, reply)) {
            m_replies.forget(scope, *key);
            m_replies.save(scope, *key, *kept);
        }
    });
    return reply;
}

} // namespace brivanta::server
