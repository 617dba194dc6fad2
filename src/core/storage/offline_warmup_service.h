#pragma once

#include <memory>

#include <QCoroTask>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/services/app_registries.h"

namespace brivanta {

//! Fills the offline copies ahead of need by calling the services' normal
//! reads, whose read-through caches store what they fetch. It fetches and
//! stores nothing itself; which reads run depends on the signed-in user's role
//! and branch at the moment of the call. A read that fails is logged as
//! "[OfflineWarmup] <label> warm-up failed: <error>" and never reaches anyone.
//!
//! The reads themselves are the warm-up tasks the features registered
//! (AppRegistries::addWarmupTask), each in its group and for its audience.
class OfflineWarmupService
{
public:
    explicit OfflineWarmupService(ProviderContainer &container);

    //! Starts the shared, admin-global and branch warm-ups at once and
    //! completes when all have finished. Never fails.
    QCoro::Task<> warmAllCaches();
    //! What every signed-in user needs whatever the branch: the active taxes.
    QCoro::Task<> warmSharedCaches();
    //! Admins only: the branch list.
    QCoro::Task<> warmAdminGlobalCaches();
    //! The current branch's lists, by role. Does nothing without a user,
    //! for an admin without a current branch, or without a branch context (the
    //! user's own branch or the stored preference "branch_id").
    QCoro::Task<> warmBranchCaches();

    //! True while a task started by this service has not finished.
    bool isWarming() const { return *m_inFlight > 0; }

private:
    QCoro::Task<> warmGroup(WarmupGroup group);
    static QCoro::Task<> emptyTask();

    ProviderContainer &m_container;
    std::shared_ptr<int> m_inFlight;
};

//! Built once; lives as long as the container.
extern const Provider<std::shared_ptr<OfflineWarmupService>> offlineWarmupServiceProvider;

} // namespace brivanta
