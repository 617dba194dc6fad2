/*
 * Picks the shell page by writing provider state: admins are matched by drawer entry id, while
 * other users go to helpers that work with page indexes per role.
 */
#include "app/shell_navigation.h"

#include "app/admin_drawer_items.h"
#include "features/auth/providers/auth_providers.h"

namespace brivanta {

namespace {

void selectAdminEntry(ProviderContainer &container, const std::optional<User> &user, const QString &id)
{
    // Position 0 is a valid page, so only a negative result leaves the index as it was.
    const int position = drawerPositionOfId(visibleDrawerItems(user), id);
    if (position >= 0)
        container.set(adminShellIndexProvider, position);
}

} // namespace

void navigateToPosShell(ProviderContainer &container, const std::optional<User> &user)
{
    if (isAdminUser(user))
        selectAdminEntry(container, user, DrawerIds::pos);
    else
        navigateToRoleShellIndex(container, user, 1, 1, 0);
}

void navigateToOrdersShell(ProviderContainer &container, const std::optional<User> &user)
{
    if (isAdminUser(user))
        selectAdminEntry(container, user, DrawerIds::orders);
    else
        navigateToRoleShellIndex(container, user, 2, 2, 1);
}

void navigateToPrivilegedShell(ProviderContainer &container, const std::optional<User> &user)
{
    // Unlike the two functions above, no page numbers are passed, so the helper picks the page.
    if (isAdminUser(user))
        selectAdminEntry(container, user, DrawerIds::printer);
    else
        navigateToPrivilegedShellIndex(container, user);
}

} // namespace brivanta
