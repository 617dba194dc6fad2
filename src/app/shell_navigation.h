#pragma once

#include <optional>

#include "core/providers/provider_container.h"
#include "features/auth/models/user.h"

namespace brivanta {

// Switching the visible page of the signed-in user's shell from other screens
// (a table tap opens the menu, quick pay opens the orders). For admins the
// page is found by its drawer entry id among the entries the admin sees, so a
// missing permission earlier in the list never shifts them onto another page;
// when the admin cannot see the entry nothing changes.

//! The POS menu: admin entry "pos", manager page 1, waiter page 0.
void navigateToPosShell(ProviderContainer &container, const std::optional<User> &user);
//! The orders page: admin entry "orders", manager page 2, waiter page 1.
void navigateToOrdersShell(ProviderContainer &container, const std::optional<User> &user);
//! The printer settings: admin entry "printer", manager page 8; nothing for others.
void navigateToPrivilegedShell(ProviderContainer &container, const std::optional<User> &user);

} // namespace brivanta
