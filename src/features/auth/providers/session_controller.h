#pragma once

#include <functional>

#include <QCoroTask>

#include "core/providers/provider_container.h"
#include "features/auth/models/user.h"

namespace brivanta {

// The session steps shared by the start-up gate, the login screen, the forced
// logout and "Sign Out".
namespace SessionController {

//! The start-up check: restores the stored session through GET "/me", falls
//! back to the cached user when the backend cannot be reached, drops a refused
//! session. Never fails; isMounted() tells whether the gate still exists.
QCoro::Task<> checkAuth(ProviderContainer &container, std::function<bool()> isMounted);

//! Publishes a user who just signed in: drops every session-scoped provider
//! (lists fetched for an earlier user), sets the user and starts the session
//! steps without waiting for them.
void publishSignedInUser(ProviderContainer &container, const User &user, bool runSessionSteps = true);

//! Clears the user, branch, table, editing order, shell indexes and cart
//! drafts, drops every session-scoped provider and runs the registered reset
//! steps (the printer settings are cleared by one). Touches no stored key.
void resetSessionState(ProviderContainer &container);

//! Awaits AuthService::logout, then resets the session, whatever failed.
QCoro::Task<> signOut(ProviderContainer &container);

//! True for a signed-in manager, admin or super_admin.
bool shouldShowOrderNotifications(ProviderContainer &container);


} // namespace SessionController

} // namespace brivanta
