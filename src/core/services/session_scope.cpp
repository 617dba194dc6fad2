/*
 * Answers role checks on a scope, builds the scope through the registered source, and picks the
 * branch for offline data.
 */
#include "core/services/session_scope.h"

#include "core/platform/preferences_store.h"
#include "core/services/app_registries.h"

namespace brivanta {

namespace {
const QString AdminRole = QStringLiteral("admin");
const QString SuperAdminRole = QStringLiteral("super_admin");
const QString ManagerRole = QStringLiteral("manager");
} // namespace

bool SessionScope::isAdmin() const
{
    // Matches whole names, case-sensitively: "Admin" does not count.
    return hasRole(AdminRole) || hasRole(SuperAdminRole);
}

bool SessionScope::isManagerOrAbove() const
{
    return hasRole(ManagerRole) || isAdmin();
}

const Provider<SessionScope> sessionScopeProvider{"sessionScopeProvider", [](Ref &ref) {
                                                      const SessionScopeSource &source = ref.read(appRegistriesProvider)->sessionScopeSource();
                                                      // The source gets this provider's own ref, so its
                                                      // reads and watches belong to the scope.
                                                      return source ? source(ref) : SessionScope{};
                                                  }};

std::optional<qint64> preferredOfflineBranchId(ProviderContainer &container, const SessionScope &scope)
{
    // The preference wins even over a different home branch: stored 7, home 3 gives 7.
    // currentBranchId is not consulted, unlike in activeBranchId().
    if (const std::optional<qint64> preferred = container.read(preferencesStoreProvider)->getInt(PrefKeys::branchId))
        return preferred;
    return scope.homeBranchId;
}

} // namespace brivanta
