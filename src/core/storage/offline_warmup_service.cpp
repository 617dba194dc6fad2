/*
 * Runs the registered warm-up tasks of a group side by side, for the session found at the moment
 * of the call. Each public method first tests whether its group applies and otherwise answers a
 * finished task; warmGroup then picks the tasks by group and audience and starts them. Each runs
 * inside its own wrapper, which swallows its errors and counts it in a counter shared by all
 * groups, the one isWarming reads.
 */
#include "core/storage/offline_warmup_service.h"

#include <vector>

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QTime>

#include "core/platform/preferences_store.h"
#include "core/services/app_registries.h"
#include "core/services/session_scope.h"
#include "core/utils/async_utils.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! The date part of the local time's ISO-8601 text.
QString isoDate(const QDateTime &time)
{
    // Keeps the first ten characters: "2024-03-05T14:30:00" becomes "2024-03-05".
    return time.toString(Qt::ISODate).left(10);
}

// Earlier dates are today's local midnight minus whole days of seconds, not
// calendar arithmetic: the day after the clocks move, they differ.
WarmupDates warmupDatesNow()
{
    // The clock is read once, so the three dates agree even when midnight passes during the call.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime midnight(now.date(), QTime(0, 0));
    // 86400 seconds are one day and 604800 seven: on 10 March this gives 10, 9 and 3 March.
    return WarmupDates{isoDate(now), isoDate(midnight.addSecs(-86400)), isoDate(midnight.addSecs(-604800))};
}

// One task: a failure is logged and ends it. The task's inputs are taken by
// value, so nothing it needs lives in a caller's frame while it is suspended.
QCoro::Task<> warm(QPointer<ProviderContainer> container, WarmupTask task, WarmupDates dates, std::shared_ptr<int> inFlight)
{
    // Raised before the first suspension, so the task counts as running from its start. The
    // pointer is held by value, which keeps the counter alive even if the service goes first.
    ++*inFlight;
    try {
        if (container)
            co_await task.run(*container, dates);
    } catch (...) {
        qDebug().noquote() << u"[OfflineWarmup] %1 warm-up failed: %2"_s.arg(task.label, currentExceptionText());
    }
    // Reached after a failure too, since the catch above lets nothing through; otherwise isWarming
    // would stay true.
    --*inFlight;
}

} // namespace

const Provider<std::shared_ptr<OfflineWarmupService>> offlineWarmupServiceProvider{
    "offlineWarmupServiceProvider", [](Ref &ref) { return std::make_shared<OfflineWarmupService>(ref.container()); }};

OfflineWarmupService::OfflineWarmupService(ProviderContainer &container)
    : m_container(container)
    , m_inFlight(std::make_shared<int>(0))
{
}

QCoro::Task<> OfflineWarmupService::warmAllCaches()
{
    // All three are started before the first is awaited; awaiting each call directly would run the
    // groups one after another.
    QCoro::Task<> shared = warmSharedCaches();
    QCoro::Task<> global = warmAdminGlobalCaches();
    QCoro::Task<> branch = warmBranchCaches();
    co_await std::move(shared);
    co_await std::move(global);
    co_await std::move(branch);
}

QCoro::Task<> OfflineWarmupService::warmGroup(WarmupGroup group)
{
    QPointer<ProviderContainer> c(&m_container);
    const SessionScope scope = c->read(sessionScopeProvider);
    const std::shared_ptr<AppRegistries> registries = c->read(appRegistriesProvider);
    const WarmupDates dates = warmupDatesNow();
    std::vector<QCoro::Task<>> tasks;
    for (const WarmupTask &task : registries->warmupTasks()) {
        if (task.group == group && audienceIncludes(task.audience, scope))
            tasks.push_back(warm(c, task, dates, m_inFlight));
    }
    // The tasks are already running, so this loop only waits for them to end, in whatever order
    // they do. With no matching task it completes at once.
    for (QCoro::Task<> &task : tasks)
        co_await std::move(task);
}

QCoro::Task<> OfflineWarmupService::warmSharedCaches()
{
    if (!m_container.read(sessionScopeProvider).isSignedIn())
        return emptyTask();
    return warmGroup(WarmupGroup::Shared);
}

QCoro::Task<> OfflineWarmupService::warmAdminGlobalCaches()
{
    if (!m_container.read(sessionScopeProvider).isAdmin())
        return emptyTask();
    return warmGroup(WarmupGroup::AdminGlobal);
}

QCoro::Task<> OfflineWarmupService::warmBranchCaches()
{
    const SessionScope scope = m_container.read(sessionScopeProvider);
    if (!scope.isSignedIn())
        return emptyTask();
    if (scope.isAdmin() && !scope.currentBranchId)
        return emptyTask();
    // Only presence is tested, not the value: a stored 0 counts as a branch context. An admin with
    // a current branch must pass this test as well.
    const bool hasBranchContext = scope.homeBranchId.has_value() || m_container.read(preferencesStoreProvider)->getInt(PrefKeys::branchId).has_value();
    if (!hasBranchContext)
        return emptyTask();
    return warmGroup(WarmupGroup::Branch);
}

QCoro::Task<> OfflineWarmupService::emptyTask()
{
    // Makes this a coroutine, which gives callers a finished task to await.
    co_return;
}

} // namespace brivanta
