#pragma once

// The extension points through which a feature joins the application without
// any core file naming it. Each feature fills them from one registration
// function of its own, called once by the application (src/app) right after the
// provider container is made; core only ever runs what was registered.
//
// Entries run in registration order. Nothing here is process-wide: the
// registries belong to one provider container, so two containers in one test
// process never see each other's entries.

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"

class QWidget;

namespace brivanta {

struct SessionScope;

//! Who a warm-up task or a shell hook is for.
enum class Audience {
    Everyone,       //!< every signed-in user
    ManagerOrAbove, //!< manager, admin, super_admin
    Admin,          //!< admin, super_admin
};

//! Whether a signed-in user of `scope` belongs to `audience`.
bool audienceIncludes(Audience audience, const SessionScope &scope);

//! The dates a warm-up pass computed once for all of its tasks ("yyyy-MM-dd",
//! local calendar dates).
struct WarmupDates
{
    QString today;
    QString yesterday; //!< today's local midnight minus one day of seconds
    QString weekAgo;   //!< today's local midnight minus seven days of seconds
};

//! Where a warm-up task belongs.
enum class WarmupGroup {
    Shared,      //!< every signed-in user, whatever the branch
    AdminGlobal, //!< admins, belongs to no branch
    Branch,      //!< the current branch's lists
};

//! One warm-up task: a service read whose read-through cache stores what it
//! fetches. A failure is logged by the warm-up service and ends only this task.
struct WarmupTask
{
    QString label;
    WarmupGroup group = WarmupGroup::Branch;
    Audience audience = Audience::Everyone;
    std::function<QCoro::Task<>(ProviderContainer &, WarmupDates)> run;
};

//! A step of every session start (after the user is published). Steps marked
//! awaitedAtStartup finish before the others start at start-up.
struct SessionStartStep
{
    QString name;
    std::function<QCoro::Task<>(ProviderContainer &)> run;
    bool awaitedAtStartup = false;
};

//! A step of every session end (sign-out, forced logout, failed start-up), run
//! after the session-scoped providers were dropped. Failures are logged.
struct SessionResetStep
{
    QString name;
    std::function<void(ProviderContainer &)> run;
};

//! What a realtime order event means to the shells.
enum class OrderEventKind {
    Created,
    Updated,
    Resubscribed, //!< events may have been missed while the socket was down
};

//! Called by the shell on every order event for a user of the audience.
struct OrderEventListener
{
    QString name;
    Audience audience = Audience::Everyone;
    std::function<void(ProviderContainer &, OrderEventKind)> run;
};

//! What a shell reports of its own life to the features.
enum class ShellEvent {
    Started,       //!< the shell was created for the signed-in user
    Paused,        //!< the window was hidden or minimised
    Resumed,       //!< the window came back
    Closed,        //!< the shell is being destroyed
    BranchChanged, //!< an admin moved to another branch (providers already invalidated)
};

struct ShellEventListener
{
    QString name;
    Audience audience = Audience::Everyone;
    std::function<void(ProviderContainer &, ShellEvent)> run;
};

//! Drops what depends on data that changed behind the provider's back.
struct Invalidation
{
    QString name;
    std::function<void(ProviderContainer &)> run;
    //! The stored lists (resource keys of the resource cache, "orders" for
    //! the orders) whose rows what it drops shows; a key ending in ':' or '_'
    //! names every key that begins with it. Only these make it run when no
    //! more than some stored lists changed (runInvalidationsFor).
    QStringList lists;
    //! Reads the stored list of one of those keys afresh from the backend,
    //! once, for a copy that is wrong even where nothing shows it (one that
    //! showed a write since discarded): by the provider that shows it
    //! (invalidated and awaited, whether a screen watches it or not), else by
    //! the service's own read, which stores what it reads. It stands for run
    //! for that key. Never fails for want of a network (the stored copy then
    //! stays as it is). None: nothing is read but what run makes screens read.
    std::function<QCoro::Task<>(ProviderContainer &, QString resourceKey)> reread;

    //! Whether it shows the stored list of that resource key.
    bool shows(const QString &resourceKey) const;
};

//! A create queued offline that the backend accepted during a sync run: the
//! temporary id its rows carried and the id the backend gave the new row.
//! Features that show such rows map the one to the other with it (their cached
//! lists, and later writes that still name the temporary id).
struct ReplayedCreate
{
    qint64 userId = 0;
    qint64 tenantId = 0;
    qint64 branchId = 0; //!< the queued row's branch; 0 for a write of no branch
    QString resourceKey;
    QString requestPath;
    qint64 temporaryId = 0;
    qint64 serverId = 0;
    //! The create's body as it was sent (markers included).
    JsonMap payload;
};

struct ReplayedCreateListener
{
    QString name;
    std::function<void(ProviderContainer &, const ReplayedCreate &)> run;
};

//! A page a shell shows for a drawer entry id ("kds", "printer", ...). The
//! factory builds the page when the shell is built; the shell owns it.
struct PageFactory
{
    QString id;
    std::function<QWidget *(ProviderContainer &)> build;
};

//! Derives the session scope from the feature that owns the signed-in user and
//! the current branch. Called inside a provider build: it should watch what it
//! reads so the scope follows sign-in, sign-out and branch changes.
using SessionScopeSource = std::function<SessionScope(Ref &)>;

class AppRegistries
{
public:
    void addWarmupTask(WarmupTask task) { m_warmupTasks.push_back(std::move(task)); }
    void addSessionStartStep(SessionStartStep step) { m_sessionStartSteps.push_back(std::move(step)); }
    void addSessionResetStep(SessionResetStep step) { m_sessionResetSteps.push_back(std::move(step)); }
    void addOrderEventListener(OrderEventListener listener) { m_orderEventListeners.push_back(std::move(listener)); }
    void addShellEventListener(ShellEventListener listener) { m_shellEventListeners.push_back(std::move(listener)); }
    //! After a sync run that synced at least one queued row.
    void addSyncInvalidation(Invalidation invalidation) { m_syncInvalidations.push_back(std::move(invalidation)); }
    //! More stored lists that the providers of the sync invalidation of that
    //! name show: lists a feature above the one that registered it keeps
    //! (the tax rules the POS quote applies). Without such an invalidation
    //! (its feature not registered): nothing.
    void addSyncInvalidationLists(const QString &name, const QStringList &lists);
    //! When an admin switches to another branch.
    void addBranchSwitchInvalidation(Invalidation invalidation) { m_branchSwitchInvalidations.push_back(std::move(invalidation)); }
    //! After each queued create the backend accepted, inside the sync run.
    void addReplayedCreateListener(ReplayedCreateListener listener) { m_replayedCreateListeners.push_back(std::move(listener)); }
    //! A later registration for the same id replaces the earlier one.
    void addPage(PageFactory page);
    //! Only one source: a second call replaces the first.
    void setSessionScopeSource(SessionScopeSource source) { m_sessionScopeSource = std::move(source); }
    //! An extension point one feature offers the others, with an entry type of
    //! its own that core never looks into (such as what to do after an order
    //! was placed offline). Entries of one type keep their registration order.
    template<class T>
    void addExtension(T entry)
    {
        std::shared_ptr<void> &slot = m_extensions[std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_shared<std::vector<T>>();
        static_cast<std::vector<T> *>(slot.get())->push_back(std::move(entry));
    }
    //! The entries of type T, in registration order; none registered: empty.
    template<class T>
    std::vector<T> extensions() const
    {
        const auto found = m_extensions.find(std::type_index(typeid(T)));
        return found == m_extensions.end() ? std::vector<T>() : *static_cast<const std::vector<T> *>(found->second.get());
    }

    const std::vector<WarmupTask> &warmupTasks() const { return m_warmupTasks; }
    const std::vector<SessionStartStep> &sessionStartSteps() const { return m_sessionStartSteps; }
    const std::vector<SessionResetStep> &sessionResetSteps() const { return m_sessionResetSteps; }
    const std::vector<OrderEventListener> &orderEventListeners() const { return m_orderEventListeners; }
    const std::vector<ShellEventListener> &shellEventListeners() const { return m_shellEventListeners; }
    const std::vector<Invalidation> &syncInvalidations() const { return m_syncInvalidations; }
    const std::vector<Invalidation> &branchSwitchInvalidations() const { return m_branchSwitchInvalidations; }
    const std::vector<ReplayedCreateListener> &replayedCreateListeners() const { return m_replayedCreateListeners; }
    const SessionScopeSource &sessionScopeSource() const { return m_sessionScopeSource; }
    //! The factory registered for `id`, or null.
    const PageFactory *page(const QString &id) const;

    //! Runs every invalidation of the list; one that throws is logged and the
    //! others still run.
    static void runInvalidations(ProviderContainer &container, const std::vector<Invalidation> &list);
    //! Runs those that show one of the stored lists named (Invalidation::lists).
    static void runInvalidationsFor(ProviderContainer &container, const std::vector<Invalidation> &list, const QSet<QString> &resourceKeys);
    //! Tells every listener of the audience about a shell event (failures logged).
    void notifyShellEvent(ProviderContainer &container, ShellEvent event) const;
    //! Tells every listener of the audience about an order event (failures logged).
    void notifyOrderEvent(ProviderContainer &container, OrderEventKind kind) const;
    //! Tells every listener about a replayed create (failures logged).
    void notifyReplayedCreate(ProviderContainer &container, const ReplayedCreate &create) const;

private:
    std::vector<WarmupTask> m_warmupTasks;
    std::vector<SessionStartStep> m_sessionStartSteps;
    std::vector<SessionResetStep> m_sessionResetSteps;
    std::vector<OrderEventListener> m_orderEventListeners;
    std::vector<ShellEventListener> m_shellEventListeners;
    std::vector<Invalidation> m_syncInvalidations;
    std::vector<Invalidation> m_branchSwitchInvalidations;
    std::vector<ReplayedCreateListener> m_replayedCreateListeners;
    std::vector<PageFactory> m_pages;
    SessionScopeSource m_sessionScopeSource;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_extensions;
};

//! The container's registries; filled once at start-up, read afterwards.
extern const Provider<std::shared_ptr<AppRegistries>> appRegistriesProvider;

} // namespace brivanta
