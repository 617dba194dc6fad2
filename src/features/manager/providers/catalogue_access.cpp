/*
 * Decides whether a user may work in an area of the catalogue, by permission or by role, and turns
 * a refusal into an exception whose message names that area.
 */
#include "features/manager/providers/catalogue_access.h"

#include "features/auth/models/user.h"
#include "features/auth/providers/auth_providers.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/catalogue_messages.h"

using namespace Qt::StringLiterals;

namespace brivanta::CatalogueAccess {

namespace {

QString refusal(Area area)
{
    switch (area) {
    case Area::MenuItems:
        return CatalogueMessages::noMenuItemPermission;
    case Area::MenuItemDeletes:
        return CatalogueMessages::noMenuItemDeletePermission;
    case Area::Categories:
        return CatalogueMessages::noCategoryPermission;
    case Area::Tables:
        return CatalogueMessages::noTablePermission;
    case Area::Taxes:
        return CatalogueMessages::noTaxPermission;
    }
    // Reached just for a value outside the enumerators above; allows() returns false for it too,
    // so require() would throw with this text.
    return CatalogueMessages::noMenuItemPermission;
}

} // namespace

bool allows(const User &user, Area area)
{
    switch (area) {
    // Deletes need the same permission as edits; the separate area exists so that refusal() can
    // word the message differently.
    case Area::MenuItems:
    case Area::MenuItemDeletes:
        return user.hasPermission(u"manage_menu_items"_s);
    case Area::Categories:
        return user.hasPermission(u"manage_categories"_s);
    case Area::Tables:
        // Tables go by role, so a manager passes here whatever permissions are held.
        return user.hasRole(Roles::manager) || user.hasRole(Roles::admin) || user.hasRole(Roles::superAdmin);
    case Area::Taxes:
        return user.hasPermission(u"manage_taxes"_s);
    }
    return false;
}

void require(ProviderContainer &container, Area area)
{
    const std::optional<User> user = container.read(authStateProvider);
    if (user && !allows(*user, area))
        throw CatalogueException(refusal(area));
}

} // namespace brivanta::CatalogueAccess
