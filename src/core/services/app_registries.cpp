/*
 * Runs what features registered, in registration order, and decides who gets it. The notify
 * methods read the session scope and pass shell and order events only to listeners whose audience
 * includes the user. Invalidations run either all together or only where they show a changed list.
 * Every entry runs inside a guard that logs an exception, so one failing feature can't stop the
 * next. The loops walk the live vectors, so an entry must not register another of its kind while
 * it runs.
 */
#include "core/services/app_registries.h"

#include <algorithm>

#include <QDebug>

#include "core/services/session_scope.h"
#include "core/utils/async_utils.h"

namespace brivanta {

const Provider<std::shared_ptr<AppRegistries>> appRegistriesProvider{"appRegistriesProvider",
                                                                     [](Ref &) { return std::make_shared<AppRegistries>(); }};

bool audienceIncludes(Audience audience, const SessionScope &scope)
{
    // Signed out means no audience at all, not even Everyone.
    if (!scope.isSignedIn())
        return false;
    switch (audience) {
    case Audience::Everyone:
        return true;
    case Audience::ManagerOrAbove:
        return scope.isManagerOrAbove();
    case Audience::Admin:
        return scope.isAdmin();
    }
    return false;
}

void AppRegistries::addPage(PageFactory page)
{
    for (PageFactory &existing : m_pages) {
        if (existing.id == page.id) {
            // Assigning in place keeps the page's original position.
            existing = std::move(page);
            return;
        }
    }
    m_pages.push_back(std::move(page));
}

// The pointer aims into the page vector, so a later addPage that appends may leave it dangling.
const PageFactory *AppRegistries::page(const QString &id) const
{
    for (const PageFactory &page : m_pages) {
        if (page.id == id)
            return &page;
    }
    return nullptr;
}

void AppRegistries::addSyncInvalidationLists(const QString &name, const QStringList &lists)
{
    // There is no early exit: each sync invalidation sharing the name gets the lists.
    for (Invalidation &invalidation : m_syncInvalidations) {
        if (invalidation.name == name)
            invalidation.lists += lists;
    }
}

namespace {

template<class Fn>
void runGuarded(const QString &name, Fn &&fn)
{
    try {
        fn();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("%1 Error: %2").arg(name, currentExceptionText());
    }
}

} // namespace

void AppRegistries::runInvalidations(ProviderContainer &container, const std::vector<Invalidation> &list)
{
    for (const Invalidation &invalidation : list)
        runGuarded(invalidation.name, [&] { invalidation.run(container); });
}

bool Invalidation::shows(const QString &resourceKey) const
{
    for (const QString &list : lists) {
        // With "items:" listed, "items:7" matches but "items" doesn't; a plain "items" matches
        // only itself.
        const bool family = list.endsWith(u':') || list.endsWith(u'_');
        if (family ? resourceKey.startsWith(list) : resourceKey == list)
            return true;
    }
    return false;
}

void AppRegistries::runInvalidationsFor(ProviderContainer &container, const std::vector<Invalidation> &list, const QSet<QString> &resourceKeys)
{
    for (const Invalidation &invalidation : list) {
        // Several matching keys still cause a single run, and an empty key set runs nothing.
        if (std::any_of(resourceKeys.cbegin(), resourceKeys.cend(), [&](const QString &key) { return invalidation.shows(key); }))
            runGuarded(invalidation.name, [&] { invalidation.run(container); });
    }
}

void AppRegistries::notifyShellEvent(ProviderContainer &container, ShellEvent event) const
{
    // Read once, so a listener that changes the session doesn't alter who else is told.
    const SessionScope scope = container.read(sessionScopeProvider);
    for (const ShellEventListener &listener : m_shellEventListeners) {
        if (audienceIncludes(listener.audience, scope))
            runGuarded(listener.name, [&] { listener.run(container, event); });
    }
}

void AppRegistries::notifyOrderEvent(ProviderContainer &container, OrderEventKind kind) const
{
    const SessionScope scope = container.read(sessionScopeProvider);
    for (const OrderEventListener &listener : m_orderEventListeners) {
        if (audienceIncludes(listener.audience, scope))
            runGuarded(listener.name, [&] { listener.run(container, kind); });
    }
}

void AppRegistries::notifyReplayedCreate(ProviderContainer &container, const ReplayedCreate &create) const
{
    // No audience check here: replayed creates reach every listener, whoever is signed in.
    for (const ReplayedCreateListener &listener : m_replayedCreateListeners)
        runGuarded(listener.name, [&] { listener.run(container, create); });
}

} // namespace brivanta
