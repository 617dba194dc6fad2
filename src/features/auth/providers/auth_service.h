#pragma once

#include <optional>

#include <QCoroTask>

#include "core/providers/provider_container.h"
#include "features/auth/models/user.h"

namespace brivanta {

namespace AuthMessages {
inline const QString loginFailed = QStringLiteral("Login failed. Please try again.");
inline const QString unreachable = QStringLiteral("Unable to reach the server. Please try again.");
inline const QString cannotSignIn = QStringLiteral("Unable to sign in right now.");
} // namespace AuthMessages

//! Talks to the two session endpoints and keeps the session: the token in the
//! credential store, the cached user and the branch id in the preferences. It
//! holds no state of its own.
class AuthService
{
public:
    explicit AuthService(ProviderContainer &container);

    //! Signs in and stores the session. Throws UserFacingError with the text to show.
    QCoro::Task<AuthResponse> login(QString email, QString password);
    //! True when a session token is stored (an empty one counts).
    QCoro::Task<bool> isAuthenticated();
    //! GET "/me": the user (stored again), none when the backend refuses the
    //! session; any other failure is rethrown for the offline fallback.
    QCoro::Task<std::optional<User>> getUser();
    //! The user of `cached_user`; an unreadable value is removed.
    QCoro::Task<std::optional<User>> getCachedUser();
    //! Ends the stored session. Always ends signed out: the token goes first and
    //! every later step goes on past a failure, which is logged.
    QCoro::Task<> logout();

private:
    QCoro::Task<> persistSession(QString token, User user);
    void persistUser(const User &user);

    ProviderContainer &m_container;
};

} // namespace brivanta
