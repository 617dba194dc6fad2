/*
 * Defines the providers for the sign-in service, the signed-in user and the page index of each
 * shell, plus two helpers that pick the index to set from the user's role.
 */
#include "features/auth/providers/auth_providers.h"

#include "features/auth/providers/auth_service.h"

namespace brivanta {

const Provider<std::shared_ptr<AuthService>> authServiceProvider{"authServiceProvider",
                                                                 [](Ref &ref) { return std::make_shared<AuthService>(ref.container()); }};
// resetSessionState() sets this and the flag below back itself, while the two shell indexes, kept
// per session, fall with resetSession().
const StateProvider<std::optional<User>> authStateProvider{"authStateProvider", [](Ref &) { return std::optional<User>(); }};
const StateProvider<bool> isAuthenticatedProvider{"isAuthenticatedProvider", [](Ref &) { return false; }};
const StateProvider<int> shellIndexProvider{"shellIndexProvider", [](Ref &) { return 0; }, Keep::Session};
const StateProvider<int> adminShellIndexProvider{"adminShellIndexProvider", [](Ref &) { return 0; }, Keep::Session};

void navigateToRoleShellIndex(ProviderContainer &container, const std::optional<User> &user, int adminIndex, int managerIndex, int waiterIndex)
{
    // Admin is tested first, so a user who is also a manager moves the admin shell. No user at all
    // ends in the waiter branch.
    if (isAdminUser(user))
        container.set(adminShellIndexProvider, adminIndex);
    else if (isManagerUser(user))
        container.set(shellIndexProvider, managerIndex);
    else
        container.set(shellIndexProvider, waiterIndex);
}

void navigateToPrivilegedShellIndex(ProviderContainer &container, const std::optional<User> &user)
{
    if (isAdminUser(user))
        container.set(adminShellIndexProvider, 8);
    else if (isManagerUser(user))
        container.set(shellIndexProvider, 8);
}

} // namespace brivanta
