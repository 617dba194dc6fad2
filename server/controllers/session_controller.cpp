#include "server/controllers/session_controller.h"

#include <QJsonArray>

#include "server/http/api_error.h"
#include "server/http/api_request.h"
#include "server/http/router.h"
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
               [this](const ApiRequest &request, const RequestContext &) { return login(request); }, Access::Public);
    router.add("GET", QStringLiteral("/api/me"),
               [this](const ApiRequest &, const RequestContext &context) { return me(context); }, Access::Signed);
    router.add("POST", QStringLiteral("/api/logout"),
               [this](const ApiRequest &request, const RequestContext &) { return logout(request); }, Access::Signed);
}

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
    const QByteArray header = request.header("Authorization").trimmed();
    const qsizetype space = header.indexOf(' ');
    if (space > 0)
        m_tokens.revoke(QString::fromLatin1(header.mid(space + 1).trimmed()));
    return ApiReply::ok(QJsonValue::Null, QStringLiteral("Logged out"));
}

} // namespace brivanta::server
