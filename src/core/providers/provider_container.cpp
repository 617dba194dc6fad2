#include "core/providers/provider_container.h"

#include <algorithm>

namespace brivanta {

void NodeBase::dropDependencies(std::vector<Dependency> &deps)
{
    auto dropped = std::move(deps);
    deps.clear();
    for (const Dependency &d : dropped)
        d.node->removeSubscription(d.id);
}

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

std::shared_ptr<RefState> NodeBase::startBuild()
{
    if (m_refState)
        m_refState->alive = false;
    dropDependencies(m_previousDependencies);
    // Watches are kept aside so the new build can take them over in place;
    // listens always start afresh.
    for (const Dependency &d : m_dependencies) {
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
    m_refState = std::make_shared<RefState>();
    m_refState->node = this;
    return m_refState;
}

void NodeBase::finishBuild()
{
    dropDependencies(m_previousDependencies);
}

quint64 NodeBase::addSubscription(NodeBase *dependent, std::function<void()> callback)
{
    const quint64 id = m_container.nextId();
    m_subscriptions.push_back({id, dependent, std::move(callback)});
    return id;
}

void NodeBase::removeSubscription(quint64 id)
{
    auto it = std::find_if(m_subscriptions.begin(), m_subscriptions.end(), [id](const Subscription &s) { return s.id == id; });
    if (it == m_subscriptions.end())
        return;
    m_subscriptions.erase(it);
    m_container.scheduleDisposeCheck(this);
}

void NodeBase::notifySubscribers()
{
    // Subscribers may come and go while we notify: walk a copy of the ids and
    // skip those that were removed meanwhile.
    std::vector<quint64> ids;
    ids.reserve(m_subscriptions.size());
    for (const auto &s : m_subscriptions)
        ids.push_back(s.id);
    const void *self = m_key;
    ProviderContainer &container = m_container;
    for (quint64 id : ids) {
        // This node may itself be disposed by a callback.
        if (!container.contains(self))
            return;
        auto it = std::find_if(m_subscriptions.begin(), m_subscriptions.end(), [id](const Subscription &s) { return s.id == id; });
        if (it == m_subscriptions.end())
            continue;
        if (it->dependent) {
            container.dependencyChanged(it->dependent);
        } else if (it->callback) {
            auto callback = it->callback;
            callback();
        }
    }
}

ProviderContainer::ProviderContainer(QObject *parent)
    : QObject(parent)
{
}

ProviderContainer::~ProviderContainer()
{
    m_destroying = true;
    std::vector<NodeBase *> order;
    order.reserve(m_nodes.size());
    for (auto &[key, node] : m_nodes)
        order.push_back(node.get());
    std::sort(order.begin(), order.end(), [](NodeBase *a, NodeBase *b) { return a->m_creationIndex > b->m_creationIndex; });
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
}

void ProviderContainer::subscribe(NodeBase &n, const QObject *context, std::function<void()> callback)
{
    const quint64 id = n.addSubscription(nullptr, std::move(callback));
    const void *key = n.key();
    QObject::connect(context, &QObject::destroyed, this, [this, key, id]() {
        auto it = m_nodes.find(key);
        if (it != m_nodes.end())
            it->second->removeSubscription(id);
    });
}

void ProviderContainer::rebuildNode(NodeBase *n, RebuildReason reason)
{
    try {
        n->rebuild(reason);
    } catch (...) {
        // Nothing usable was built: the next read tries again.
        n->m_stale = true;
        throw;
    }
}

void ProviderContainer::invalidateNode(NodeBase *n, RebuildReason reason)
{
    if (m_destroying)
        return;
    if (n->subscriberCount() > 0) {
        rebuildNode(n, reason);
    } else {
        n->tearDownBuild();
        n->m_stale = true;
    }
}

void ProviderContainer::dependencyChanged(NodeBase *dependent)
{
    invalidateNode(dependent, RebuildReason::InputChanged);
}

void ProviderContainer::scheduleDisposeCheck(NodeBase *n)
{
    if (m_destroying || n->keep() != Keep::WhileWatched || n->subscriberCount() > 0)
        return;
    const void *key = n->key();
    QTimer::singleShot(0, this, [this, key]() {
        auto it = m_nodes.find(key);
        if (it != m_nodes.end() && it->second->subscriberCount() == 0)
            disposeNode(key);
    });
}

void ProviderContainer::disposeNode(const void *key)
{
    auto it = m_nodes.find(key);
    if (it == m_nodes.end())
        return;
    std::unique_ptr<NodeBase> node = std::move(it->second);
    m_nodes.erase(it);
    node->tearDownBuild();
}

void ProviderContainer::resetSession()
{
    std::vector<NodeBase *> session;
    for (auto &[key, node] : m_nodes) {
        if (node->keep() == Keep::Session)
            session.push_back(node.get());
    }
    std::sort(session.begin(), session.end(), [](NodeBase *a, NodeBase *b) { return a->m_creationIndex < b->m_creationIndex; });
    std::vector<const void *> keys;
    for (NodeBase *n : session)
        keys.push_back(n->key());
    for (const void *key : keys) {
        auto it = m_nodes.find(key);
        if (it == m_nodes.end())
            continue;
        NodeBase *n = it->second.get();
        if (n->subscriberCount() > 0)
            rebuildNode(n, RebuildReason::InputChanged);
        else
            disposeNode(key);
    }
}

} // namespace brivanta
