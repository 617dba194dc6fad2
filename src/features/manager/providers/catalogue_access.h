#pragma once

#include <optional>

#include "core/providers/provider_container.h"

namespace brivanta {

struct User;

// Who may change which part of the catalogue. The backend checks the same
// rights; checking them here refuses a write before it is sent or queued, so
// a write the backend would refuse never waits in the offline queue.
namespace CatalogueAccess {

enum class Area {
    MenuItems,       //!< "manage_menu_items": items and variation types
    MenuItemDeletes, //!< the same right, with the delete's own refusal text
    Categories,      //!< "manage_categories"
    Tables,          //!< managers and admins
    Taxes,           //!< "manage_taxes"
};

//! Whether the user may write in the area.
bool allows(const User &user, Area area);

//! Throws CatalogueException with the area's refusal text when a signed-in
//! user may not write in it. With nobody signed in it passes: the backend (or
//! the offline queue, which needs a session) refuses then.
void require(ProviderContainer &container, Area area);

} // namespace CatalogueAccess

} // namespace brivanta
