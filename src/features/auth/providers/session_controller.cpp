#include "features/auth/providers/session_controller.h"

#include <QDebug>

#include "core/network/api_client.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_warmup_service.h"
#include "core/utils/async_utils.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/auth_service.h"

namespace brivanta {

namespace SessionController {

namespace {

QCoro::Task<> warmOfflineCaches(ProviderContainer &container)
{
    std::shared_ptr<OfflineWarmupService> warmup = container.read(offlineWarmupServiceProvider);
    co_await warmup->warmAllCaches();
}

// Runs the registered steps of a starting session, then the cache warm-up. At
// start-up the awaited steps (the table drafts) finish before the later ones
// start; after a sign-in nothing is awaited.
QCoro::Task<> runSessionSteps(ProviderContainer &container, bool awaitAtStartup)
{
    ProviderContainer *c = &container;
    // A copy: a step must not see the list change under it.
    const std::vector<SessionStartStep> steps = c->read(appRegistriesProvider)->sessionStartSteps();
    for (const SessionStartStep &step : steps) {
        if (awaitAtStartup && step.awaitedAtStartup)
            co_await step.run(*c);
        else
            runLogged(step.name, step.run(*c));
    }
    runLogged(QStringLiteral("Warm Offline Caches"), warmOfflineCaches(*c));
}

void publishUser(ProviderContainer &container, const User &user)
{
    container.set(authStateProvider, std::optional<User>(user));
    container.set(isAuthenticatedProvider, true);
}

} // namespace

QCoro::Task<> checkAuth(ProviderContainer &container, std::function<bool()> isMounted)
{
    ProviderContainer *c = &container;
    auto auth = c->read(authServiceProvider);
    bool hasToken = false;
    try {
        hasToken = co_await auth->isAuthenticated();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Check Auth Error: %1").arg(currentExceptionText());
    }
    if (!hasToken) {
        if (isMounted())
            resetSessionState(*c);
        co_return;
    }

    bool failed = false;
    try {
        const std::optional<User> user = co_await auth->getUser();
        if (isMounted()) {
            if (!user) {
                co_await auth->logout();
                resetSessionState(*c);
            } else {
                publishUser(*c, *user);
                co_await runSessionSteps(*c, true);
            }
        }
    } catch (...) {
        failed = true;
    }
    if (!failed)
        co_return;

    std::optional<User> cached;
    try {
        cached = co_await auth->getCachedUser();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Cached user read failed: %1").arg(currentExceptionText());
    }
    if (!isMounted())
        co_return;
    if (!cached) {
        qDebug().noquote() << QStringLiteral("[Auth] Transient error during startup; no cached session available");
        co_return;
    }
    qDebug().noquote() << QStringLiteral("[Auth] Bootstrapping from cached session");
    publishUser(*c, *cached);
    try {
        co_await runSessionSteps(*c, true);
    } catch (...) {
        // The user is signed in from the cache; a failed step must not keep the
        // gate on its spinner.
        qDebug().noquote() << QStringLiteral("Session Start Error: %1").arg(currentExceptionText());
    }
}

void publishSignedInUser(ProviderContainer &container, const User &user, bool runSteps)
{
    // Lists fetched for an earlier user on this terminal must not show.
    container.resetSession();
    publishUser(container, user);
    if (runSteps)
        runLogged(QStringLiteral("Session Start"), runSessionSteps(container, false));
}

void resetSessionState(ProviderContainer &container)
{
    // The flag first, on its own: it changes no provider, and the screens of
    // the signed-in user let go of theirs when it drops. Then the cleared user
    // and the reset as one change, so that what only those screens held is
    // dropped before the new user would rebuild it for nobody.
    container.set(isAuthenticatedProvider, false);
    container.batch([&container] {
        container.set(authStateProvider, std::optional<User>());
        // Everything tied to the user (branch, table, editing order, shell
        // indexes, cart and drafts, lists, branding) is session-scoped and
        // dropped here.
        container.resetSession();
    });
    for (const SessionResetStep &step : container.read(appRegistriesProvider)->sessionResetSteps()) {
        try {
            step.run(container);
        } catch (...) {
            qDebug().noquote() << QStringLiteral("%1 Error: %2").arg(step.name, currentExceptionText());
        }
    }
}

QCoro::Task<> signOut(ProviderContainer &container)
{
    ProviderContainer *c = &container;
    try {
        co_await c->read(authServiceProvider)->logout();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Logout Error: %1").arg(currentExceptionText());
    }
    resetSessionState(*c);
}

bool shouldShowOrderNotifications(ProviderContainer &container)
{
    const std::optional<User> user = container.read(authStateProvider);
    return user && (user->hasRole(Roles::manager) || user->hasRole(Roles::admin) || user->hasRole(Roles::superAdmin));
}

} // namespace SessionController

} // namespace brivanta
