/*
 * Connects the branch, staff and branding code to the application's registries.
 * registerAdminFeature() hands over callbacks that run later with a container: the warm-ups call
 * the services for their lists and drop the results, the invalidations mark the providers stale,
 * and the listener maps the ids of branches made offline.
 */
#include "features/admin/providers/admin_registration.h"

#include "core/services/app_registries.h"
#include "core/storage/tracked_offline_write.h"
#include "features/admin/providers/branches_service.h"
#include "features/admin/providers/brand_customization_provider.h"
#include "features/admin/providers/staff_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

QCoro::Task<> syncBranding(ProviderContainer &container)
{
    return syncPrinterBrandingFromTheme(container, true);
}

QCoro::Task<> warmBranches(ProviderContainer &container, WarmupDates)
{
    // The local holds the service across the suspension; getBranches() uses its own object while
    // fetching, so it must outlive the wait.
    auto service = container.read(branchesServiceProvider);
    co_await service->getBranches();
}

QCoro::Task<> warmStaff(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(staffServiceProvider);
    co_await service->getStaff();
}

QCoro::Task<> warmStaffRoles(ProviderContainer &container, WarmupDates)
{
    auto service = container.read(staffServiceProvider);
    co_await service->getRoles();
}

// Shared by the sync and the branch switch entries, so both refresh the member list and the roles
// together.
void invalidateStaff(ProviderContainer &container)
{
    container.invalidate(staffListProvider);
    container.invalidate(staffRolesProvider);
}

//! A branch made offline takes the backend's id in the stored branch list.
void mapReplayedBranch(ProviderContainer &container, const ReplayedCreate &create)
{
    // Key and flag must match those the branches service stores its list under, or the id would be
    // recorded against another list.
    const StoredList branches{QStringLiteral("branches"), false};
    // Creates of other resources are left alone.
    if (create.resourceKey == branches.resourceKey)
        TrackedOfflineWrite::recordReplayedCreateIn(container, create, {branches});
}

} // namespace

void registerAdminFeature(AppRegistries &registries)
{
    registries.addSessionStartStep({u"Sync Printer Branding"_s, syncBranding, false});
    registries.addWarmupTask({u"branches cache"_s, WarmupGroup::AdminGlobal, Audience::Admin, warmBranches});
    registries.addSyncInvalidation({u"Branches Sync Refresh"_s, [](ProviderContainer &c) { c.invalidate(branchesProvider); }, {u"branches"_s}});
    // Staff are warmed in the Branch group, unlike the branch list and the roles, which belong to
    // AdminGlobal.
    registries.addWarmupTask({u"staff cache"_s, WarmupGroup::Branch, Audience::Admin, warmStaff});
    registries.addWarmupTask({u"staff roles cache"_s, WarmupGroup::AdminGlobal, Audience::Admin, warmStaffRoles});
    registries.addSyncInvalidation({u"Staff Sync Refresh"_s, invalidateStaff, {u"staff_list"_s, u"staff_roles"_s}});
    // A switch drops the staff data only; the branch list has no entry here and is invalidated
    // through its sync entry.
    registries.addBranchSwitchInvalidation({u"Staff Branch Refresh"_s, invalidateStaff});
    registries.addReplayedCreateListener({u"Branches Id Map"_s, mapReplayedBranch});
}

} // namespace brivanta
