#pragma once

#include <QCoroTask>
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
    void scheduleRoute();
    void updateRoute();

    ProviderContainer &m_container;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_page = nullptr;
    Route m_route = Route::Checking;
    bool m_checking = true;
    bool m_routePending = false;
};

} // namespace brivanta
