/*
 * Signs users in and out and keeps what the session needs on the terminal. login() and getUser()
 * fetch a user from the backend and store it, getCachedUser() reads that copy back when the
 * backend cannot be asked, and logout() clears it. Token, user and branch id are written through
 * the container's stores, so separate calls share state only there.
 */
#include "features/auth/providers/auth_service.h"

#include <QDebug>

#include "core/network/api_client.h"
#include "core/network/session_token_store.h"
#include "core/platform/preferences_store.h"
#include "core/printer/printer_service.h"
#include "core/utils/async_utils.h"
#include "core/utils/user_facing_error.h"

namespace brivanta {

// Keeps a reference, so the container must outlive the service and its running coroutines.
AuthService::AuthService(ProviderContainer &container)
    : m_container(container)
{
}

QCoro::Task<AuthResponse> AuthService::login(QString email, QString password)
{
    auto api = m_container.read(ApiClient::provider);
    try {
        JsonMap body;
        body.insert(QStringLiteral("email"), email);
        body.insert(QStringLiteral("password"), password);
        const QString path = QStringLiteral("/login");
        // Sent again, a sign-in only checks the password again: it is no
        // write the backend keeps a key for.
        const HttpResponse response = co_await api->postWithoutKey(path, JsonValue(body));
        // Thrown inside the try on purpose of its text: the UserFacingError handler below logs it
        // and passes it on unchanged.
        if (!response.isSuccess())
            throw UserFacingError(AuthMessages::loginFailed);
        const JsonValue data = response.data();
        if (!data.isMap())
            throw JsonError(QStringLiteral("\"data\" must be an object"));
        AuthResponse auth = AuthResponse::fromJson(data.toMap());
        // Storing is part of signing in: if the token cannot be written, the login fails too.
        co_await persistSession(auth.token, auth.user);
        co_return auth;
    } catch (const HttpFailure &failure) {
        // A failure with a cause shows the cause's own message; one without is reported as an
        // unreachable server. This handler and the next stand before the general one, which would
        // replace their texts with cannotSignIn.
        qDebug().noquote() << QStringLiteral("Login Error: %1").arg(failure.toString());
        if (failure.cause())
            throw UserFacingError(failure.cause()->message());
        throw UserFacingError(AuthMessages::unreachable);
    } catch (const UserFacingError &error) {
        qDebug().noquote() << QStringLiteral("Login Error: %1").arg(error.message());
        throw;
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Login Error: %1").arg(QString::fromUtf8(error.what()));
        throw UserFacingError(AuthMessages::cannotSignIn);
    }
}

QCoro::Task<bool> AuthService::isAuthenticated()
{
    auto tokens = m_container.read(sessionTokenStoreProvider);
    const std::optional<QString> token = co_await tokens->readToken();
    // Tells only that a token is stored, not that the backend accepts it; checkAuth() asks
    // getUser() for that.
    co_return token.has_value();
}

// The two ways of failing lead to different ends in checkAuth(): an empty result logs the user
// out, an exception makes it fall back to getCachedUser().
QCoro::Task<std::optional<User>> AuthService::getUser()
{
    auto api = m_container.read(ApiClient::provider);
    try {
        const QString path = QStringLiteral("/me");
        const HttpResponse response = co_await api->get(path);
        if (!response.isSuccess())
            co_return std::nullopt;
        const JsonValue data = response.data();
        if (!data.isMap())
            throw JsonError(QStringLiteral("\"data\" must be an object"));
        User user = User::fromJson(data.toMap());
        // Refreshes the cached copy, so a later offline start sees the latest roles and branch.
        persistUser(user);
        co_return user;
    } catch (const HttpFailure &failure) {
        if (failure.cause() && failure.cause()->isUnauthorized()) {
            qDebug().noquote() << QStringLiteral("Get User Error: unauthorized");
            co_return std::nullopt;
        }
        qDebug().noquote() << QStringLiteral("Get User Error (retryable): %1").arg(failure.toString());
        throw;
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Get User Error: %1").arg(QString::fromUtf8(error.what()));
        throw;
    }
}

QCoro::Task<std::optional<User>> AuthService::getCachedUser()
{
    auto prefs = m_container.read(preferencesStoreProvider);
    const std::optional<QString> text = prefs->getString(PrefKeys::cachedUser);
    if (!text || text->isEmpty())
        co_return std::nullopt;
    try {
        const JsonValue value = Json::parse(text->toUtf8());
        if (!value.isMap())
            co_return std::nullopt;
        co_return User::fromJson(value.toMap());
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Cached user decode failed: %1").arg(QString::fromUtf8(error.what()));
    }
    // Reached only after parsing or User::fromJson() threw. Removing the text spares the next
    // start the same failure.
    prefs->remove(PrefKeys::cachedUser);
    co_return std::nullopt;
}

QCoro::Task<> AuthService::logout()
{
    auto tokens = m_container.read(sessionTokenStoreProvider);
    auto prefs = m_container.read(preferencesStoreProvider);
    try {
        co_await tokens->removeToken();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Logout Error: %1").arg(currentExceptionText());
    }
    try {
        co_await m_container.notifier(printerServiceProvider)->clearAllSettings();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Logout Error: %1").arg(currentExceptionText());
    }
    // Each key has its own try, so a failure on the first does not leave the second behind.
    for (const QString &key : {PrefKeys::branchId, PrefKeys::cachedUser}) {
        try {
            prefs->remove(key);
        } catch (...) {
            qDebug().noquote() << QStringLiteral("Logout Error: %1").arg(currentExceptionText());
        }
    }
}

// The parameters are taken by value because the coroutine may suspend while the token is written.
// The token goes first: if that throws, no user is cached.
QCoro::Task<> AuthService::persistSession(QString token, User user)
{
    auto tokens = m_container.read(sessionTokenStoreProvider);
    co_await tokens->writeToken(token);
    persistUser(user);
}

void AuthService::persistUser(const User &user)
{
    auto prefs = m_container.read(preferencesStoreProvider);
    prefs->setString(PrefKeys::cachedUser, QString::fromUtf8(Json::write(user.toJson())));
    // A user without a branch clears the stored id, otherwise the branch of an earlier user would
    // remain.
    if (user.branchId)
        prefs->setInt(PrefKeys::branchId, *user.branchId);
    else
        prefs->remove(PrefKeys::branchId);
}

} // namespace brivanta
