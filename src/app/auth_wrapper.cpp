#include "app/auth_wrapper.h"

#include <QDebug>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/admin_branch_selection_screen.h"
#include "app/role_shells.h"
#include "core/network/api_client.h"
#include "core/network/api_exception.h"
#include "core/network/session_token_store.h"
#include "core/platform/preferences_store.h"
#include "core/utils/async_utils.h"
#include "core/widgets/page_frames.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/session_controller.h"
#include "features/auth/views/login_view.h"

namespace brivanta {

namespace {

QWidget *createCheckingPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("startupCheckPage"));
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(new ProgressSpinner(40, page), 0, Qt::AlignCenter);
    layout->addStretch(1);
    return page;
}

} // namespace

AuthWrapper::AuthWrapper(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    // Nothing stored, nothing to check: the login page comes at once, without
    // a keychain read or a checking page before it.
    const bool mayHoldSession = SessionTokenStore::maySessionBeStored(*container.read(preferencesStoreProvider));
    m_checking = mayHoldSession;

    container.watch(isAuthenticatedProvider, this, [this](bool signedIn) {
        if (!signedIn)
            releaseSignedInPage();
        scheduleRoute();
    });
    container.watch(authStateProvider, this, [this](const std::optional<User> &) { scheduleRoute(); });
    container.watch(currentBranchProvider, this, [this](const std::shared_ptr<const Branch> &) { scheduleRoute(); });
    updateRoute();

    // Filled before the check's first request can be answered, so a 401 during
    // start-up reaches it; never cleared: a later gate of the same container
    // takes the slot over, and a destroyed one does nothing.
    QPointer<AuthWrapper> self(this);
    container.read(ApiClient::provider)->onForceLogout = [self] {
        if (self)
            self->endRefusedSession();
    };

    if (mayHoldSession)
        runLogged(QStringLiteral("Check Auth"), runStartupCheck());
}

QCoro::Task<> AuthWrapper::runStartupCheck()
{
    QPointer<AuthWrapper> self(this);
    ProviderContainer *c = &m_container;
    // A named argument: GCC 12 destroys a temporary argument of a coroutine
    // call inside a co_await expression twice.
    std::function<bool()> isMounted = [self] { return !self.isNull(); };
    try {
        co_await SessionController::checkAuth(*c, isMounted);
    } catch (...) {
        // The spinner must give way to a page whatever happened.
        qDebug().noquote() << QStringLiteral("Check Auth Error: %1").arg(currentExceptionText());
    }
    if (!self)
        co_return;
    m_checking = false;
    scheduleRoute();
    // The start-up update check has nothing to do on the desktop.
}

AuthWrapper::Route AuthWrapper::decideRoute() const
{
    if (m_checking)
        return Route::Checking;
    if (!m_container.read(isAuthenticatedProvider))
        return Route::Login;
    const std::optional<User> user = m_container.read(authStateProvider);
    if (isAdminUser(user))
        return m_container.read(currentBranchProvider) ? Route::Admin : Route::BranchSelection;
    if (isManagerUser(user))
        return Route::Manager;
    // Waiters, kitchen staff, users without roles, and a flag without a user.
    return Route::Waiter;
}

QWidget *AuthWrapper::createPage(Route route)
{
    switch (route) {
    case Route::Checking:
        return createCheckingPage();
    case Route::Login:
        return new LoginView(m_container);
    case Route::BranchSelection:
        return new AdminBranchSelectionScreen(m_container);
    case Route::Admin:
        return new AdminShell(m_container);
    case Route::Manager:
        return new ManagerShell(m_container);
    case Route::Waiter:
        return new WaiterShell(m_container);
    }
    return new QWidget;
}

void AuthWrapper::releaseSignedInPage()
{
    // The signed-in page goes at the next route, but the session reset that
    // follows the flag drops its providers now: were it still watching them,
    // each would be fetched once more, with no token, only to be thrown away.
    if (m_page && m_route != Route::Checking && m_route != Route::Login)
        m_container.unwatch(m_page);
}

void AuthWrapper::endRefusedSession()
{
    // Left standing, each page, dialog and sheet would meet the refusal in
    // words of its own, and a replay in the background in none: gone before
    // the failure reaches them, they say nothing, and the end of the session
    // is told once, over the sign-in page.
    m_sessionRefused = true;
    if (m_page && m_route != Route::Checking && m_route != Route::Login) {
        // Messages over the whole window (the cart's, for one) speak of the
        // page's work too: none until the sign-in page has said its word.
        SnackBar::setSilent(this, true);
        // Routed before the page is deleted, so the route still comes.
        scheduleRoute();
        PageFrames::takeAway(m_page);
    }
    SessionController::resetSessionState(m_container);
}

void AuthWrapper::scheduleRoute()
{
    // A sign-in or sign-out sets several providers in a row; routing once they
    // are all set never builds a page for a state in between (a user already
    // cleared while the signed-in flag is still up, for instance).
    if (m_routePending || !m_page)
        return;
    m_routePending = true;
    QMetaObject::invokeMethod(this, &AuthWrapper::updateRoute, Qt::QueuedConnection);
}

void AuthWrapper::updateRoute()
{
    m_routePending = false;
    const Route next = decideRoute();
    if (m_page && next == m_route)
        return;
    m_route = next;
    QWidget *old = m_page;
    m_page = createPage(next);
    PageFrames::markPage(m_page);
    m_stack->addWidget(m_page);
    m_stack->setCurrentWidget(m_page);
    if (old) {
        // Deleted later, not now: the old page may be the one whose callback
        // got us here. What is open over it closes now.
        m_stack->removeWidget(old);
        PageFrames::takeAway(old);
    }
    if (next != Route::Checking && m_sessionRefused) {
        m_sessionRefused = false;
        SnackBar::setSilent(this, false);
        if (next == Route::Login)
            SnackBar::show(m_page, ApiMessages::sessionExpired, SnackKind::Failure);
    }
    Q_EMIT routed(next);
}

} // namespace brivanta
