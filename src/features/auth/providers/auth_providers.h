#pragma once

#include <memory>
#include <optional>

#include "core/providers/provider_container.h"
#include "features/auth/models/user.h"

namespace brivanta {

class AuthService;

extern const Provider<std::shared_ptr<AuthService>> authServiceProvider;
//! The signed-in user; set by the start-up check and the login screen.
extern const StateProvider<std::optional<User>> authStateProvider;
extern const StateProvider<bool> isAuthenticatedProvider;
//! Page index of the waiter and manager shells.
extern const StateProvider<int> shellIndexProvider;
//! Page index of the admin shell: a position among the drawer entries the user sees.
extern const StateProvider<int> adminShellIndexProvider;

// Screens switch pages through app/shell_navigation.h, which places admins by
// drawer entry id among the entries they see; these two take fixed positions
// and serve the manager and waiter shells, whose pages never move.

//! Admin or super_admin: adminIndex; manager: managerIndex; anyone else: waiterIndex.
void navigateToRoleShellIndex(ProviderContainer &container, const std::optional<User> &user, int adminIndex, int managerIndex, int waiterIndex);
//! The printer settings page (8) for admins and managers; nothing for others.
void navigateToPrivilegedShellIndex(ProviderContainer &container, const std::optional<User> &user);

} // namespace brivanta
