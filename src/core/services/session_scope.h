#pragma once

#include <optional>

#include <QStringList>

#include "core/providers/provider_container.h"

namespace brivanta {

//! Who is signed in and where they work, as the storage and sync layers need
//! it: the store's rows, the queue's rows, the resource cache's copies and the
//! pending counts are all keyed by it. Derived from the signed-in user and the
//! current branch through the source the auth feature registers, so it always
//! follows sign-in, sign-out and branch changes.
struct SessionScope
{
    std::optional<qint64> userId;          //!< none while nobody is signed in
    std::optional<qint64> tenantId;
    std::optional<qint64> homeBranchId;    //!< the user's own branch
    std::optional<qint64> currentBranchId; //!< the branch chosen in the application (admins)
    QStringList roles;

    bool isSignedIn() const { return userId.has_value(); }
    bool hasRole(const QString &role) const { return roles.contains(role); }
    //! admin or super_admin
    bool isAdmin() const;
    //! manager, admin or super_admin
    bool isManagerOrAbove() const;
    //! The current branch, else the user's own.
    std::optional<qint64> activeBranchId() const { return currentBranchId ? currentBranchId : homeBranchId; }

    bool operator==(const SessionScope &) const = default;
};

//! The scope now; empty when nobody is signed in or no source is registered.
extern const Provider<SessionScope> sessionScopeProvider;

//! The branch the offline copies and queued writes of a signed-in user belong
//! to: the stored preference "branch_id", else the user's own branch.
std::optional<qint64> preferredOfflineBranchId(ProviderContainer &container, const SessionScope &scope);

} // namespace brivanta
