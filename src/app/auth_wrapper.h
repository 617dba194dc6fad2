#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "core/providers/provider_container.h"

class QStackedLayout;

namespace brivanta {

//! The start-up gate: restores the stored session, then shows the page for
//! whoever is signed in, and routes again by itself whenever the user, the
//! signed-in flag or the current branch changes.
class AuthWrapper : public QWidget
{
    Q_OBJECT
public:
    enum class Route { Checking, Login, BranchSelection, Admin, Manager, Waiter };
    Q_ENUM(Route)

    explicit AuthWrapper(ProviderContainer &container, QWidget *parent = nullptr);

    Route route() const { return m_route; }
    QWidget *currentPage() const { return m_page; }
    //! The start-up check is still running.
    bool isChecking() const { return m_checking; }

Q_SIGNALS:
    //! A new page is in place.
    void routed(AuthWrapper::Route route);

private:
    QCoro::Task<> runStartupCheck();
    Route decideRoute() const;
    QWidget *createPage(Route route);
    //! Stops the page of a signed-in user watching providers (it is leaving).
    void releaseSignedInPage();
    //! The backend refused the session's token: the signed-in page goes now,
    //! before the refused request's failure reaches it, the session is reset,
    //! and the sign-in page that comes next says why.
    void endRefusedSession();
    void scheduleRoute();
    void updateRoute();

    ProviderContainer &m_container;
    QStackedLayout *m_stack = nullptr;
    //! Null for a while once a refused session took its page away.
    QPointer<QWidget> m_page;
    Route m_route = Route::Checking;
    bool m_checking = true;
    bool m_routePending = false;
    //! The session ended on a refused token and the sign-in page has not said so yet.
    bool m_sessionRefused = false;
};

} // namespace brivanta
