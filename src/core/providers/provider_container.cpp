/*
 * Keeps a graph of provider nodes up to date, where each node records the inputs it depends on and
 * the subscribers that depend on it. A change raises the node's version and opens or joins a pass,
 * which marks everything downstream, updates those nodes with their inputs first and then tells
 * the watchers. When a node loses its last subscriber, a check one event loop turn later may
 * dispose of it. Watchers and dispose callbacks can remove nodes midway, so code that must survive
 * them remembers a key and serial and asks alive() again instead of trusting a pointer.
 */
#include "core/providers/provider_container.h"

#include <algorithm>

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

namespace brivanta {

// ---------------------------------------------------------------- details

namespace providers_detail {

// Exceptions not derived from std::exception, and those with an empty message, give the general
// sentence. The pointer must hold an exception, since rethrowing a null one is undefined.
QString errorText(const std::exception_ptr &error)
{
    static const QString unexpected = QStringLiteral("An unexpected error occurred.");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        return text.isEmpty() ? unexpected : text;
    } catch (...) {
        return unexpected;
    }
}

// Resumes from the event loop, not from inside the caller, so the caller's work is finished before
// the coroutine goes on. The handle must still be valid at that turn.
void resumeLater(std::coroutine_handle<> handle)
{
    QTimer::singleShot(0, [handle] { handle.resume(); });
}

void FamilyBase::scheduleSweep() const
{
    // Without an event loop there is no "next turn": members then stay.
    if (m_sweepScheduled || !QCoreApplication::instance())
        return;
    // Many calls in one turn lead to a single sweep. The flag is cleared before sweeping, so a
    // request made during the sweep gets a turn of its own.
    m_sweepScheduled = true;
    QTimer::singleShot(0, [this] {
        m_sweepScheduled = false;
        sweep();
    });
}

} // namespace providers_detail

// ---------------------------------------------------------------- nodes

NodeBase::NodeBase(ProviderContainer &container, const void *key, QString name, Keep keep)
    : m_container(container)
    , m_key(key)
    , m_name(std::move(name))
    , m_keep(keep)
    , m_serial(container.nextId())
{
}

// Gives back the hold on the family member that adopt() took.
NodeBase::~NodeBase()
{
    if (m_family)
        m_family->release(m_key);
}

// Empties the list before telling the inputs, so the node no longer shows edges that are being
// taken apart. An input left without subscribers may be disposed of a turn later.
void NodeBase::dropDependencies(std::vector<Dependency> &deps)
{
    auto dropped = std::move(deps);
    deps.clear();
    for (const Dependency &d : dropped)
        d.node->removeSubscription(d.id);
}

// Ends the current build without starting another. The RefState is marked dead first, so whoever
// still holds it can see that its build is over by the time the dispose callbacks run. The
// callbacks are moved out beforehand, so one registered meanwhile does not disturb the loop.
void NodeBase::tearDownBuild()
{
    if (m_refState)
        m_refState->alive = false;
    dropDependencies(m_previousDependencies);
    dropDependencies(m_dependencies);
    auto callbacks = std::move(m_disposeCallbacks);
    m_disposeCallbacks.clear();
    for (auto &fn : callbacks)
        fn();
}

// Ends the old build much as tearDownBuild() does, but sets its watches aside instead of dropping
// them. finishBuild() must follow to take the node off the build stack and let go of the watches
// not used again.
std::shared_ptr<RefState> NodeBase::startBuild()
{
    if (m_refState)
        m_refState->alive = false;
    dropDependencies(m_previousDependencies);
    // Watches are kept aside so the new build can take them over in place;
    // listens always start afresh.
    for (const Dependency &d : m_dependencies) {
        // The kept subscription stops the input from falling to zero subscribers between two
        // builds, and holds this node's place in the input's notification order.
        if (d.isWatch)
            m_previousDependencies.push_back(d);
        else
            d.node->removeSubscription(d.id);
    }
    m_dependencies.clear();
    auto callbacks = std::move(m_disposeCallbacks);
    m_disposeCallbacks.clear();
    for (auto &fn : callbacks)
        fn();
    m_stale = false;
    m_building = true;
    m_container.m_buildStack.push_back(this);
    m_refState = std::make_shared<RefState>();
    m_refState->node = this;
    return m_refState;
}

void NodeBase::finishBuild()
{
    m_building = false;
    auto &stack = m_container.m_buildStack;
    // Searches from the top and removes the node wherever it stands: with A, B, C on the stack,
    // finishing B leaves A, C. next(it).base() is the forward iterator to the same element.
    if (auto it = std::find(stack.rbegin(), stack.rend(), this); it != stack.rend())
        stack.erase(std::next(it).base());
    // What is still here was watched by the last build but not by this one.
    dropDependencies(m_previousDependencies);
}

// The version must rise before the pass runs, because dependents find out that they are out of
// date by comparing it with the one they saw.
void NodeBase::changed()
{
    ++m_version;
    m_container.valueChanged(this);
}

void NodeBase::fail(std::exception_ptr error)
{
    m_error = std::move(error);
    // With nobody subscribed the error is not kept for good: the next prepare() finds the node
    // stale and builds it again.
    if (m_subscriptions.empty())
        m_stale = true;
    changed();
}

void NodeBase::announceSettled()
{
    Q_EMIT m_container.asyncSettled(reinterpret_cast<quintptr>(m_key));
}

quint64 NodeBase::freshId()
{
    return m_container.nextId();
}

quint64 NodeBase::addSubscription(NodeBase *dependent, std::function<void(NodeBase &)> callback, const QObject *context)
{
    const quint64 id = m_container.nextId();
    // The current version counts as already seen, so a new subscriber hears only of later changes.
    m_subscriptions.push_back({id, dependent, std::move(callback), m_version, context});
    return id;
}

void NodeBase::removeSubscription(quint64 id)
{
    auto it = std::find_if(m_subscriptions.begin(), m_subscriptions.end(), [id](const Subscription &s) { return s.id == id; });
    // Removing an id that is already gone does nothing, so two owners may both try to end the same
    // subscription.
    if (it == m_subscriptions.end())
        return;
    m_subscriptions.erase(it);
    m_container.scheduleDisposeCheck(this);
}

// ---------------------------------------------------------------- container

ProviderContainer::ProviderContainer(QObject *parent)
    : QObject(parent)
{
}

ProviderContainer::~ProviderContainer()
{
    // From here on valueChanged(), invalidateNode() and scheduleDisposeCheck() return at once, so
    // the teardown starts no rebuilds.
    m_destroying = true;
    std::vector<NodeBase *> order;
    order.reserve(m_nodes.size());
    for (auto &[key, node] : m_nodes)
        order.push_back(node.get());
    std::sort(order.begin(), order.end(), [](NodeBase *a, NodeBase *b) { return a->m_creationIndex > b->m_creationIndex; });
    // All dispose callbacks run before the first node is freed, latest created first, so a
    // callback can still find the other nodes in place.
    for (NodeBase *n : order) {
        if (n->m_refState)
            n->m_refState->alive = false;
        auto callbacks = std::move(n->m_disposeCallbacks);
        n->m_disposeCallbacks.clear();
        for (auto &fn : callbacks)
            fn();
    }
    // Destroy in reverse creation order too, without cascading notifications.
    for (NodeBase *n : order)
        m_nodes.erase(n->key());
    for (const auto &[family, member] : m_heldMembers)
        family->release(member);
}

// A pass: valueChanged() marks everything downstream of a change as pending;
// stabilizing brings each pending node up to date, pulling its inputs first
// (so a node rebuilds once, after all of its changed inputs); then the
// watchers of every changed node are told, walking subscriptions in order
// from the changes, as a depth-first notification would, minus the repeats.

bool ProviderContainer::openPass()
{
    // While the top pass is still updating nodes, a further change joins it. Once it is notifying,
    // a change made by a watcher needs a pass of its own, stacked on top.
    if (!m_passes.empty() && !m_passes.back()->notifying)
        return false;
    m_passes.push_back(std::make_unique<Pass>());
    return true;
}

// Does the work of the pass on top of the stack and removes it. Of several errors one is rethrown:
// the failure handed in comes first, then one from updating, then the first from a watcher.
void ProviderContainer::closePass(std::exception_ptr failure)
{
    Pass &pass = *m_passes.back();
    std::exception_ptr error = std::move(failure);
    try {
        // Walks by index because updating a node can add to the list, which would invalidate
        // iterators. Entries turn null when disposeNode() removes their node.
        for (std::size_t i = 0; i < pass.pending.size(); ++i) {
            if (NodeBase *n = pass.pending[i])
                updateIfNeeded(n);
        }
        pass.notifying = true;
        for (std::size_t i = 0; i < pass.changed.size(); ++i) {
            if (NodeBase *n = pass.changed[i])
                notifyFrom(n, pass);
        }
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    if (!error)
        error = pass.watcherError;
    // After an unexpected failure nothing may stay marked, or later passes
    // would skip it.
    for (NodeBase *n : pass.pending) {
        if (n)
            n->m_checkPending = false;
    }
    for (NodeBase *n : pass.changed) {
        if (n)
            n->m_notifyPending = false;
    }
    // The pass is removed before the rethrow, so an error leaves no open pass for later changes to
    // join. The error was copied out because this destroys the pass.
    m_passes.pop_back();
    if (error)
        std::rethrow_exception(error);
}

void ProviderContainer::valueChanged(NodeBase *n)
{
    if (m_destroying || n->m_subscriptions.empty())
        return;
    n->m_notifyPending = true;
    inPass([this, n] {
        Pass &pass = *m_passes.back();
        // A node that changes twice may be listed twice; m_notifyPending lets the first entry
        // notify and the later one fall through.
        pass.changed.push_back(n);
        for (const NodeBase::Subscription &s : n->m_subscriptions) {
            if (s.dependent)
                markPending(s.dependent, pass);
        }
    });
}

void ProviderContainer::markPending(NodeBase *n, Pass &pass)
{
    // Keeps a node from being listed twice: if B and C both read A, and D reads both, D is reached
    // by two paths but marked on the first.
    if (n->m_checkPending)
        return;
    n->m_checkPending = true;
    pass.pending.push_back(n);
    // Everything downstream too: a node's other inputs may change later in
    // this pass, and it must not rebuild before they did.
    for (const NodeBase::Subscription &s : n->m_subscriptions) {
        if (s.dependent)
            markPending(s.dependent, pass);
    }
}

// Marked does not mean changed: the node is rebuilt only if a watched input, itself brought up to
// date first, now has another version than the one seen.
void ProviderContainer::updateIfNeeded(NodeBase *n)
{
    // A node in the middle of its build is looked at again after it.
    if (!n->m_checkPending || n->m_building)
        return;
    n->m_checkPending = false;
    const void *key = n->m_key;
    const quint64 serial = n->m_serial;
    // Uses an index and a copy of the entry because updating an input can run code that alters
    // this list or even removes the node, which is why alive() is asked after each input.
    for (std::size_t i = 0; i < n->m_dependencies.size(); ++i) {
        const NodeBase::Dependency d = n->m_dependencies[i];
        if (!d.isWatch)
            continue;
        updateIfNeeded(d.node);
        if (!alive(key, serial))
            return;
        // Say A goes from version 3 to 4 and B, which saw 3, rebuilds. If B's own version stays at
        // 7, a node that saw B at 7 is left as it is, and the change stops there.
        if (d.node->m_version != d.seenVersion) {
            invalidateNode(n, RebuildReason::InputChanged);
            return;
        }
    }
}

// Goes depth first through the subscribers. A dependent node is entered only if it changed too,
// since otherwise its flag is not set and the call returns at once.
void ProviderContainer::notifyFrom(NodeBase *n, Pass &pass)
{
    if (!n->m_notifyPending)
        return;
    n->m_notifyPending = false;
    // Subscribers may come and go while we notify: walk a copy of the ids and
    // skip those that were removed meanwhile.
    std::vector<quint64> ids;
    ids.reserve(n->m_subscriptions.size());
    for (const auto &s : n->m_subscriptions)
        ids.push_back(s.id);
    const void *key = n->m_key;
    const quint64 serial = n->m_serial;
    for (quint64 id : ids) {
        // A watcher may end this node (its last context gone and a session reset).
        if (!alive(key, serial))
            return;
        auto it = std::find_if(n->m_subscriptions.begin(), n->m_subscriptions.end(), [id](const auto &s) { return s.id == id; });
        if (it == n->m_subscriptions.end())
            continue;
        if (it->dependent) {
            notifyFrom(it->dependent, pass);
            continue;
        }
        // Skips subscriptions that exist only to hold the node, versions already delivered, and
        // nodes in error.
        if (!it->callback || it->seenVersion == n->m_version || n->m_error)
            continue;
        // Noted before the call, so a callback that causes another round is not told of the same
        // version again.
        it->seenVersion = n->m_version;
        // A copy, since the callback may remove its own subscription and would otherwise destroy
        // itself while running.
        auto callback = it->callback;
        try {
            callback(*n);
        } catch (...) {
            // A watcher that throws does not keep the others from being told; the first error
            // waits until the pass closes.
            if (!pass.watcherError)
                pass.watcherError = std::current_exception();
        }
    }
}

// Brings a node up to date. One that is still building is being asked for by its own inputs: with
// A, B, C on the build stack, asking for B reports B -> C -> B.
void ProviderContainer::prepare(NodeBase *n)
{
    if (n->m_building) {
        std::vector<NodeBase *> chain;
        auto it = std::find(m_buildStack.begin(), m_buildStack.end(), n);
        chain.assign(it, m_buildStack.end());
        chain.push_back(n);
        throwCycle(chain);
    }
    // Comes before the stale test because updating a node without subscribers only tears it down
    // and marks it stale; the next step then builds it.
    if (n->m_checkPending)
        updateIfNeeded(n);
    if (n->m_stale)
        rebuildNode(n, RebuildReason::Invalidated);
}

void ProviderContainer::adopt(std::unique_ptr<NodeBase> n, const providers_detail::FamilyBase *family)
{
    if (family) {
        family->retain(n->m_key);
        n->m_family = family;
    }
    const void *key = n->m_key;
    m_nodes.emplace(key, std::move(n));
}

// This hold has no matching release before the container's destructor, so the member stays for the
// container's whole life.
void ProviderContainer::holdFamilyMember(const providers_detail::FamilyBase *family, const void *member)
{
    family->retain(member);
    m_heldMembers.emplace_back(family, member);
}

void ProviderContainer::subscribe(NodeBase &n, const QObject *context, std::function<void(NodeBase &)> callback)
{
    const quint64 id = n.addSubscription(nullptr, std::move(callback), context);
    const void *key = n.m_key;
    const quint64 serial = n.m_serial;
    // Ends the subscription with its context. The lambda holds key and serial because the node may
    // be gone by then, or replaced by a new one under the same key.
    QObject::connect(context, &QObject::destroyed, this, [this, key, serial, id]() {
        if (NodeBase *node = alive(key, serial))
            node->removeSubscription(id);
    });
}

// Ends the subscriptions whose context is root or lies below it in the object tree. Those without
// a context, as made by recordListen() and WaitHold, are left alone.
void ProviderContainer::unwatch(const QObject *root)
{
    const auto within = [root](const QObject *context) {
        for (const QObject *o = context; o; o = o->parent()) {
            if (o == root)
                return true;
        }
        return false;
    };
    // Collected first: removing a subscription may schedule its node's disposal
    // (one turn later, so every node stays while this runs).
    std::vector<std::pair<NodeBase *, quint64>> ended;
    for (auto &[key, node] : m_nodes) {
        for (const NodeBase::Subscription &s : node->m_subscriptions) {
            if (s.context && within(s.context))
                ended.emplace_back(node.get(), s.id);
        }
    }
    for (const auto &[node, id] : ended)
        node->removeSubscription(id);
}

// Handles three cases: a watch from the last build is taken over with its subscription id, a
// repeated watch in this build only refreshes the version seen, and a new one is checked for loops
// before it subscribes. Taking an edge out of the previous list is what saves it from
// finishBuild().
void ProviderContainer::recordWatch(NodeBase &self, NodeBase &dep)
{
    const auto same = [&dep](const NodeBase::Dependency &d) { return d.node == &dep && d.isWatch; };
    auto &previous = self.m_previousDependencies;
    if (auto it = std::find_if(previous.begin(), previous.end(), same); it != previous.end()) {
        NodeBase::Dependency kept = *it;
        kept.seenVersion = dep.m_version;
        self.m_dependencies.push_back(kept);
        previous.erase(it);
        return;
    }
    if (auto it = std::find_if(self.m_dependencies.begin(), self.m_dependencies.end(), same); it != self.m_dependencies.end()) {
        it->seenVersion = dep.m_version;
        return;
    }
    // A new edge: it must not close a loop (an async build may watch after a
    // suspension, when the build stack no longer shows the chain).
    std::vector<NodeBase *> path{&self};
    std::vector<NodeBase *> seen;
    if (reaches(&dep, &self, path, seen))
        throwCycle(path);
    const quint64 id = dep.addSubscription(&self, {});
    self.m_dependencies.push_back({&dep, id, true, dep.m_version});
}

// Searches depth first through the watched inputs. On success path holds the whole loop, from the
// node that wanted to watch back to itself, ready for throwCycle(); on failure it is left as it
// was. The seen list keeps shared inputs from being searched repeatedly.
bool ProviderContainer::reaches(NodeBase *from, NodeBase *target, std::vector<NodeBase *> &path, std::vector<NodeBase *> &seen) const
{
    path.push_back(from);
    if (from == target)
        return true;
    if (std::find(seen.begin(), seen.end(), from) == seen.end()) {
        seen.push_back(from);
        // The watches set aside for a running rebuild count as well, as the build may yet take
        // them over.
        for (const auto *deps : {&from->m_dependencies, &from->m_previousDependencies}) {
            for (const NodeBase::Dependency &d : *deps) {
                if (d.isWatch && reaches(d.node, target, path, seen))
                    return true;
            }
        }
    }
    path.pop_back();
    return false;
}

void ProviderContainer::throwCycle(const std::vector<NodeBase *> &chain) const
{
    QStringList names;
    for (const NodeBase *n : chain)
        names << n->name();
    throw ProviderCycleError(QStringLiteral("provider cycle: %1").arg(names.join(QStringLiteral(" -> "))).toStdString());
}

// Subscribes a callback instead of a dependent, so a change calls it without marking self for a
// rebuild. The entry among the dependencies makes the listen end with the build.
void ProviderContainer::recordListen(NodeBase &self, NodeBase &dep, std::function<void(NodeBase &)> callback)
{
    const quint64 id = dep.addSubscription(nullptr, std::move(callback));
    self.m_dependencies.push_back({&dep, id, false, dep.m_version});
}

void ProviderContainer::rebuildNode(NodeBase *n, RebuildReason reason)
{
    inPass([n, reason] { n->rebuild(reason); });
}

// A node with subscribers is rebuilt at once. Without any it is only torn down and marked stale,
// which puts off the work until prepare() is next called for it.
void ProviderContainer::invalidateNode(NodeBase *n, RebuildReason reason)
{
    if (m_destroying)
        return;
    n->m_checkPending = false;
    if (n->subscriberCount() > 0) {
        n->rebuild(reason);
    } else {
        n->tearDownBuild();
        n->m_stale = true;
    }
}

// Waits one turn and counts again, so a node that loses its last subscriber and gains a new one in
// the same turn keeps its state.
void ProviderContainer::scheduleDisposeCheck(NodeBase *n)
{
    if (m_destroying || n->keep() != Keep::WhileWatched || n->subscriberCount() > 0)
        return;
    const void *key = n->key();
    const quint64 serial = n->m_serial;
    QTimer::singleShot(0, this, [this, key, serial]() {
        if (NodeBase *node = alive(key, serial); node && node->subscriberCount() == 0)
            disposeNode(key);
    });
}

void ProviderContainer::disposeNode(const void *key)
{
    auto it = m_nodes.find(key);
    if (it == m_nodes.end())
        return;
    // Taken out of the map before teardown, so alive() no longer finds it while its dispose
    // callbacks run. The local pointer frees it at the end, after open passes have forgotten it.
    std::unique_ptr<NodeBase> node = std::move(it->second);
    m_nodes.erase(it);
    for (auto &pass : m_passes) {
        std::replace(pass->pending.begin(), pass->pending.end(), node.get(), static_cast<NodeBase *>(nullptr));
        std::replace(pass->changed.begin(), pass->changed.end(), node.get(), static_cast<NodeBase *>(nullptr));
    }
    node->tearDownBuild();
}

// The serial tells a node from a later one built under the same key, for which a key alone would
// wrongly match.
NodeBase *ProviderContainer::alive(const void *key, quint64 serial) const
{
    auto it = m_nodes.find(key);
    return it != m_nodes.end() && it->second->m_serial == serial ? it->second.get() : nullptr;
}

// Renews the session nodes and leaves those with other lifetimes in place, apart from the rebuilds
// that follow from changed inputs.
void ProviderContainer::resetSession()
{
    std::vector<NodeBase *> session;
    for (auto &[key, node] : m_nodes) {
        if (node->keep() == Keep::Session)
            session.push_back(node.get());
    }
    std::sort(session.begin(), session.end(), [](NodeBase *a, NodeBase *b) { return a->m_creationIndex < b->m_creationIndex; });
    std::vector<std::pair<const void *, quint64>> ids;
    for (NodeBase *n : session)
        ids.emplace_back(n->key(), n->m_serial);
    inPass([this, &ids] {
        // Unwatched ones first, latest first: a dropped dependent lets go of its
        // inputs, so an input that only it watched goes too instead of being
        // built again for nobody.
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
            if (NodeBase *n = alive(it->first, it->second); n && n->subscriberCount() == 0)
                disposeNode(it->first);
        }
        // Goes in creation order and looks each node up afresh, since an earlier rebuild may have
        // removed it or taken away its last subscriber.
        for (const auto &[key, serial] : ids) {
            NodeBase *n = alive(key, serial);
            if (!n)
                continue;
            if (n->subscriberCount() > 0) {
                // The rebuild below is unconditional, so a check still pending from this pass
                // would be needless.
                n->m_checkPending = false;
                n->rebuild(RebuildReason::InputChanged);
            } else {
                disposeNode(key);
            }
        }
    });
}

// Subscribes with neither dependent nor callback: nothing is ever called, but the subscriber count
// stays above zero, so the node is not disposed of for want of watchers while someone waits on it.
ProviderContainer::WaitHold::WaitHold(ProviderContainer &container, NodeBase &node)
    : m_container(&container)
    , m_key(node.m_key)
    , m_serial(node.m_serial)
    , m_subscription(node.addSubscription(nullptr, {}))
{
}

ProviderContainer::WaitHold::~WaitHold()
{
    // Once the container is being destroyed it frees the nodes itself, so there is nothing left to
    // hand back.
    if (!m_container || m_container->m_destroying)
        return;
    if (NodeBase *node = m_container->alive(m_key, m_serial))
        node->removeSubscription(m_subscription);
}

} // namespace brivanta
