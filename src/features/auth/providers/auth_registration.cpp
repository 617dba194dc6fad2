/*
 * Supplies the session scope, built from the signed-in user and the current branch.
 */
#include "features/auth/providers/auth_registration.h"

#include "core/services/app_registries.h"
#include "core/services/session_scope.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"

namespace brivanta {

namespace {

SessionScope scopeOf(Ref &ref)
{
    // Both providers are watched ahead of the signed-out return, so the branch is followed even
    // without a user.
    const std::optional<User> user = ref.watch(authStateProvider);
    const std::shared_ptr<const Branch> branch = ref.watch(currentBranchProvider);
    SessionScope scope;
    // Signed out, the scope stays at its defaults, even if a branch is set.
    if (!user)
        return scope;
    scope.userId = user->id;
    scope.tenantId = user->tenantId;
    scope.homeBranchId = user->branchId;
    if (branch)
        scope.currentBranchId = branch->id;
    scope.roles = user->roles;
    return scope;
}

} // namespace

void registerAuthFeature(AppRegistries &registries)
{
    registries.setSessionScopeSource(scopeOf);
}

} // namespace brivanta
