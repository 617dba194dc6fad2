#pragma once

// The provider container: the one service locator and shared-state store of the
// application. Providers are `inline const` objects; the container builds one
// node per provider (or family member) on first use and keeps its value.
//
// Kinds (core/providers/provider_kinds.h):
//   Provider<T>          builds one value (a service, a derived value)
//   StateProvider<T>     a value cell that can be set
//   FutureProvider<T>    AsyncValue<T> built by a coroutine
//   StreamProvider<T>    AsyncValue<T> fed by a sink the build receives
//   NotifierProvider<N>  an object N that publishes a new immutable state
//   Family<Key, P>       one provider P per key
//
// Rules:
//   1. A provider is identified by its object's address; a family member by
//      (family, key) through the member object the family keeps per key. The
//      family drops a member one event-loop turn after no container holds a
//      node for it; the next call for that key makes a fresh member.
//   2. Publishing a value equal to the current one notifies nobody. Values held
//      by std::shared_ptr compare by pointer (identity semantics).
//   3. Notifications are synchronous, in subscription order. A change runs as
//      one pass: first every dependent whose inputs changed is rebuilt once,
//      in dependency order (a node only after all of its changed inputs), then
//      watchers and listeners are told, each once, with the settled values, so
//      none sees one input new and another old. A write from inside a build
//      joins the running pass; a write from a watcher runs its own pass before
//      it returns. Setting a state provider from inside its own build throws
//      std::logic_error.
//   4. Every async build has a generation; a superseded build's result is dropped.
//   5. A failed async build keeps the last data and sets the error text.
//   6. A watched input change or refresh() shows loading (AsyncValue::reloading);
//      invalidate() reloads with the old data still shown; setData() replaces
//      the data with no loading state.
//   7. Keep::WhileWatched nodes are dropped one event-loop turn after their last
//      subscriber goes; dropping runs onDispose callbacks. The container disposes
//      the remaining nodes in reverse creation order when it is destroyed.
//   8. overrideWith() replaces a provider before its first use (tests).
//   9. A build that throws (Provider, StateProvider's initial value,
//      NotifierProvider's create) leaves the node holding the error: reading
//      it rethrows the error, its dependents fail in turn, its watchers are not
//      called until it builds again (an input changes, or invalidate()). The
//      write that caused the rebuild does not throw, and every other watcher is
//      still told. A node that failed while nobody watched it builds again on
//      its next read. A watcher that throws does not stop the others either:
//      the first such exception reaches the writer after all were told.
//  10. A provider that reaches itself through its dependencies (a build that
//      watches or reads, directly or not, the provider being built) throws
//      ProviderCycleError naming the chain, instead of recursing.
//  11. future() waits for an async provider to settle; it fails with
//      std::runtime_error if the node is disposed or the container destroyed
//      meanwhile. A Ref whose container is gone throws instead of touching it.
//   Keep::Session nodes are dropped by resetSession() (sign-out and sign-in), so
//   no data of one user outlives the session.

#include <stdexcept>
#include <unordered_map>
#include <utility>

#include <QObject>
#include <QPointer>

#include "core/providers/provider_kinds.h"
#include "core/providers/provider_nodes.h"

namespace brivanta {

//! Thrown when a provider's build reaches that provider again; what() names
//! the chain, e.g. "provider cycle: a -> b -> a".
class ProviderCycleError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

class ProviderContainer : public QObject
{
    Q_OBJECT
public:
    explicit ProviderContainer(QObject *parent = nullptr);
    ~ProviderContainer() override;

    //! The value now, building the provider on first use. No dependency.
    //! Rethrows the error of a provider whose build failed.
    template<class P>
    typename P::Value read(const P &p)
    {
        auto &n = node(p);
        scheduleDisposeCheck(&n);
        return n.value();
    }

    //! Calls fn(value) now and on every change until context is destroyed.
    template<class P, class Fn>
    void watch(const P &p, const QObject *context, Fn fn)
    {
        using NodeType = typename NodeFor<P>::type;
        auto &n = node(p);
        subscribe(n, context, [fn](NodeBase &changed) { fn(static_cast<NodeType &>(changed).value()); });
        fn(n.value());
    }

    //! Calls fn(previous, next) on every change (not now) until context is destroyed.
    template<class P, class Fn>
    void listen(const P &p, const QObject *context, Fn fn)
    {
        auto &n = node(p);
        subscribe(n, context, listener<P>(n.value(), std::move(fn)));
    }

    //! Drops the value; watched nodes rebuild at once (async ones keep showing
    //! their old data), unwatched ones on their next read.
    template<class P>
    void invalidate(const P &p)
    {
        if (auto *n = find<P>(&p))
            inPass([&] { invalidateNode(n, RebuildReason::Invalidated); });
    }

    //! Rebuilds now, showing loading (async providers).
    template<class P>
    typename P::Value refresh(const P &p)
    {
        auto &n = node(p);
        inPass([&] {
            invalidateNode(&n, RebuildReason::Refresh);
            if (n.m_stale)
                n.rebuild(RebuildReason::Refresh);
        });
        return n.value();
    }

    template<class T>
    void set(const StateProvider<T> &p, T next)
    {
        if (auto *existing = find<StateProvider<T>>(&p); existing && existing->isBuilding())
            throw std::logic_error("a provider may not be set from inside its own build");
        auto &n = node(p);
        inPass([&] { n.publish(std::move(next)); });
    }

    //! Runs fn as one change (rule 3): what it sets and invalidates, and what
    //! depends on that, is rebuilt once, and watchers are told after all of
    //! it. Inside a running change it joins that one.
    template<class Fn>
    void batch(Fn &&fn)
    {
        inPass(std::forward<Fn>(fn));
    }

    template<class T, class Fn>
    void update(const StateProvider<T> &p, Fn fn)
    {
        set(p, fn(read(p)));
    }

    //! Replaces an async provider's data without a loading state (silent refresh).
    template<class T>
    void setData(const FutureProvider<T> &p, T data)
    {
        node(p).setData(std::move(data));
    }

    //! The notifier; rethrows the error of a failed create.
    template<class N>
    std::shared_ptr<N> notifier(const NotifierProvider<N> &p)
    {
        auto &n = node(p);
        scheduleDisposeCheck(&n);
        return n.notifier();
    }

    //! Waits until the async provider has settled and answers its data; throws
    //! std::runtime_error with the error text when it failed without data, and
    //! when the provider is disposed or the container destroyed meanwhile.
    template<class T>
    QCoro::Task<T> future(const FutureProvider<T> &p);

    //! Replaces a provider before its first use.
    template<class P>
    void overrideWith(const P &p, P replacement)
    {
        if (m_nodes.contains(&p))
            throw std::logic_error("a provider must be overridden before its first use");
        if (p.family && !m_overrides.contains(&p))
            holdFamilyMember(p.family, &p);
        m_overrides[&p] = std::make_shared<P>(std::move(replacement));
    }

    //! Drops every Keep::Session node: watched ones rebuild from scratch.
    void resetSession();

    //! Ends now every watcher and listener whose context is root or lies under
    //! it, as destroying them would: a screen on its way out (deleted later)
    //! stops holding the providers it showed, and a change meanwhile no longer
    //! rebuilds them for it.
    void unwatch(const QObject *root);

    bool contains(const void *providerAddress) const { return m_nodes.contains(providerAddress); }

Q_SIGNALS:
    void asyncSettled(quintptr key);

private:
    friend class Ref;
    friend class NodeBase;

    //! One change and what it reaches (rule 3). Passes nest only when a
    //! watcher writes: its write runs a pass of its own.
    struct Pass
    {
        std::vector<NodeBase *> pending; // nodes whose inputs may have changed
        std::vector<NodeBase *> changed; // nodes whose value changed, in order
        bool notifying = false;
        std::exception_ptr watcherError;
    };

    //! Keeps a node watched while a future() waits on it.
    class WaitHold
    {
    public:
        WaitHold(ProviderContainer &container, NodeBase &node);
        ~WaitHold();
        WaitHold(const WaitHold &) = delete;
        WaitHold &operator=(const WaitHold &) = delete;

    private:
        QPointer<ProviderContainer> m_container;
        const void *m_key;
        quint64 m_serial;
        quint64 m_subscription;
    };

    template<class P>
    const P &effective(const P &p) const
    {
        auto it = m_overrides.find(&p);
        if (it == m_overrides.end())
            return p;
        return *static_cast<const P *>(it->second.get());
    }

    template<class P>
    typename NodeFor<P>::type *find(const void *key)
    {
        auto it = m_nodes.find(key);
        if (it == m_nodes.end())
            return nullptr;
        return static_cast<typename NodeFor<P>::type *>(it->second.get());
    }

    template<class P>
    typename NodeFor<P>::type &node(const P &p)
    {
        using NodeType = typename NodeFor<P>::type;
        if (auto *existing = find<P>(&p)) {
            prepare(existing);
            return *existing;
        }
        NodeType *created = new NodeType(*this, &p, effective(p));
        adopt(std::unique_ptr<NodeBase>(created), p.family);
        rebuildNode(created, RebuildReason::First);
        // Counted when the first build ends, so a node comes after everything
        // its build created: disposal in reverse order ends dependents first.
        created->m_creationIndex = ++m_creationCounter;
        return *created;
    }

    template<class P, class Fn>
    static std::function<void(NodeBase &)> listener(typename P::Value first, Fn fn)
    {
        using NodeType = typename NodeFor<P>::type;
        auto previous = std::make_shared<typename P::Value>(std::move(first));
        return [fn, previous](NodeBase &changed) {
            typename P::Value next = static_cast<NodeType &>(changed).value();
            typename P::Value prev = std::exchange(*previous, next);
            fn(prev, next);
        };
    }

    //! Runs fn in the running pass, or in a new one that ends (dependents
    //! rebuilt, watchers told) before this returns.
    template<class Fn>
    void inPass(Fn &&fn)
    {
        if (!openPass()) {
            fn();
            return;
        }
        try {
            fn();
        } catch (...) {
            closePass(std::current_exception());
            return;
        }
        closePass(nullptr);
    }

    bool openPass();
    //! Ends the innermost pass; rethrows failure, else the first watcher's exception.
    void closePass(std::exception_ptr failure);
    void valueChanged(NodeBase *n);
    void markPending(NodeBase *n, Pass &pass);
    void updateIfNeeded(NodeBase *n);
    void notifyFrom(NodeBase *n, Pass &pass);

    //! Readies an existing node for use: reports a cycle, brings it up to date.
    void prepare(NodeBase *n);
    void adopt(std::unique_ptr<NodeBase> n, const providers_detail::FamilyBase *family);
    void holdFamilyMember(const providers_detail::FamilyBase *family, const void *member);
    void subscribe(NodeBase &n, const QObject *context, std::function<void(NodeBase &)> callback);
    void recordWatch(NodeBase &self, NodeBase &dep);
    void recordListen(NodeBase &self, NodeBase &dep, std::function<void(NodeBase &)> callback);
    [[noreturn]] void throwCycle(const std::vector<NodeBase *> &chain) const;
    bool reaches(NodeBase *from, NodeBase *target, std::vector<NodeBase *> &path, std::vector<NodeBase *> &seen) const;
    void rebuildNode(NodeBase *n, RebuildReason reason);
    void invalidateNode(NodeBase *n, RebuildReason reason);
    void scheduleDisposeCheck(NodeBase *n);
    void disposeNode(const void *key);
    NodeBase *alive(const void *key, quint64 serial) const;

    quint64 nextId() { return ++m_idCounter; }

    std::unordered_map<const void *, std::unique_ptr<NodeBase>> m_nodes;
    std::unordered_map<const void *, std::shared_ptr<void>> m_overrides;
    std::vector<std::pair<const providers_detail::FamilyBase *, const void *>> m_heldMembers;
    std::vector<std::unique_ptr<Pass>> m_passes;
    std::vector<NodeBase *> m_buildStack;
    int m_creationCounter = 0;
    quint64 m_idCounter = 0;
    bool m_destroying = false;
};

// ---------------------------------------------------------------- Ref

//! Handed to build functions: watch records a dependency of the node being built.
class Ref
{
public:
    Ref(ProviderContainer &container, std::shared_ptr<RefState> state)
        : m_container(&container)
        , m_state(std::move(state))
    {
    }

    //! The container; throws std::runtime_error once it is being destroyed.
    ProviderContainer &container() const
    {
        if (!m_container || m_container->m_destroying)
            throw std::runtime_error("provider container destroyed");
        return *m_container;
    }
    //! False once the build this Ref belongs to was superseded or disposed.
    bool mounted() const { return m_state && m_state->alive; }

    template<class P>
    typename P::Value watch(const P &p)
    {
        ProviderContainer &c = container();
        auto &dep = c.node(p);
        if (mounted())
            c.recordWatch(*m_state->node, dep);
        return dep.value();
    }

    template<class P>
    typename P::Value read(const P &p)
    {
        return container().read(p);
    }

    template<class N>
    std::shared_ptr<N> notifier(const NotifierProvider<N> &p)
    {
        return container().notifier(p);
    }

    template<class P>
    void invalidate(const P &p)
    {
        container().invalidate(p);
    }

    //! fn(previous, next) on every change of p while this build is current.
    template<class P, class Fn>
    void listen(const P &p, Fn fn)
    {
        if (!mounted())
            return;
        ProviderContainer &c = container();
        auto &dep = c.node(p);
        c.recordListen(*m_state->node, dep, ProviderContainer::listener<P>(dep.value(), std::move(fn)));
    }

    void onDispose(std::function<void()> fn)
    {
        if (mounted())
            m_state->node->m_disposeCallbacks.push_back(std::move(fn));
    }

    std::shared_ptr<RefState> state() const { return m_state; }

private:
    QPointer<ProviderContainer> m_container;
    std::shared_ptr<RefState> m_state;
};

// ---------------------------------------------------------------- node bodies

template<class Fn>
std::exception_ptr NodeBase::runBuild(Fn &&build)
{
    Ref ref(m_container, startBuild());
    std::exception_ptr error;
    try {
        build(ref);
    } catch (...) {
        error = std::current_exception();
    }
    finishBuild();
    return error;
}

template<class Fn>
void NodeBase::inPass(Fn &&fn)
{
    m_container.inPass(std::forward<Fn>(fn));
}

template<class V>
template<class Build>
void ValueNode<V>::buildAndPublish(const Build &build)
{
    std::optional<V> built;
    if (auto error = runBuild([&](Ref &ref) { built.emplace(build(ref)); }))
        fail(std::move(error));
    else
        publish(std::move(*built));
}

template<class T>
void ProviderNode<T>::rebuild(RebuildReason)
{
    this->buildAndPublish(m_build);
}

template<class T>
void StateNode<T>::rebuild(RebuildReason)
{
    this->buildAndPublish(m_initial);
}

namespace providers_detail {

template<class T>
QCoro::Task<> driveFuture(std::shared_ptr<RefState> state, quint64 generation, QCoro::Task<T> task)
{
    std::optional<T> data;
    QString error;
    try {
        data.emplace(co_await std::move(task));
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // Superseded, disposed, or the container is gone: nobody wants the answer.
    if (!state->alive)
        co_return;
    static_cast<FutureNode<T> *>(state->node)->settle(generation, std::move(data), std::move(error));
}

} // namespace providers_detail

template<class T>
void FutureNode<T>::rebuild(RebuildReason reason)
{
    m_generation = this->freshId();
    AsyncValue<T> next = current();
    next.loading = true;
    next.reloading = reason == RebuildReason::InputChanged || reason == RebuildReason::Refresh;
    std::optional<QCoro::Task<T>> task;
    std::shared_ptr<RefState> state;
    if (auto error = this->runBuild([&](Ref &ref) {
            state = ref.state();
            task.emplace(m_build(ref));
        })) {
        next.loading = false;
        next.reloading = false;
        next.error = providers_detail::errorText(error);
        publishSettled(std::move(next));
        return;
    }
    this->publish(std::move(next));
    providers_detail::driveFuture<T>(std::move(state), m_generation, std::move(*task));
}

template<class T>
void FutureNode<T>::settle(quint64 generation, std::optional<T> data, QString error)
{
    if (generation != m_generation)
        return; // superseded by a newer build or by setData()
    AsyncValue<T> next = current();
    next.loading = false;
    next.reloading = false;
    if (data) {
        next.data = std::move(data);
        next.error.clear();
    } else {
        next.error = std::move(error);
    }
    publishSettled(std::move(next));
}

template<class T>
void FutureNode<T>::setData(T data)
{
    AsyncValue<T> next = current();
    next.data = std::move(data);
    next.error.clear();
    next.loading = false;
    next.reloading = false;
    // A build still running would overwrite this value with an older answer.
    m_generation = this->freshId();
    publishSettled(std::move(next));
}

template<class T>
void FutureNode<T>::publishSettled(AsyncValue<T> next)
{
    std::exception_ptr watcherError;
    try {
        this->inPass([&] { this->publish(std::move(next), true); });
    } catch (...) {
        watcherError = std::current_exception();
    }
    // Waiters are told even when a watcher threw.
    wakeWaiters();
    this->announceSettled();
    if (watcherError)
        std::rethrow_exception(watcherError);
}

template<class T>
void FutureNode<T>::wakeWaiters()
{
    for (std::coroutine_handle<> handle : std::exchange(m_waiters, {}))
        providers_detail::resumeLater(handle);
}

template<class T>
void StreamNode<T>::rebuild(RebuildReason reason)
{
    AsyncValue<T> next = this->hasValue() ? *this->m_value : AsyncValue<T>{};
    next.loading = true;
    next.reloading = reason == RebuildReason::InputChanged || reason == RebuildReason::Refresh;
    this->publish(std::move(next));
    if (auto error = this->runBuild([&](Ref &ref) { m_build(ref, StreamSink<T>(ref.state())); }))
        push(std::nullopt, providers_detail::errorText(error));
}

template<class T>
void StreamNode<T>::push(std::optional<T> data, QString error)
{
    AsyncValue<T> next = this->hasValue() ? *this->m_value : AsyncValue<T>{};
    next.loading = false;
    next.reloading = false;
    if (data) {
        next.data = std::move(data);
        next.error.clear();
    } else {
        next.error = std::move(error);
    }
    this->inPass([&] { this->publish(std::move(next)); });
}

template<class T>
void StreamSink<T>::add(T value) const
{
    if (m_state && m_state->alive)
        static_cast<StreamNode<T> *>(m_state->node)->push(std::move(value), {});
}

template<class T>
void StreamSink<T>::addError(const QString &error) const
{
    if (m_state && m_state->alive)
        static_cast<StreamNode<T> *>(m_state->node)->push(std::nullopt, error);
}

template<class N>
void NotifierNode<N>::rebuild(RebuildReason)
{
    if (m_notifier)
        m_notifier->m_publish = nullptr;
    std::shared_ptr<N> created;
    if (auto error = this->runBuild([&](Ref &ref) { created = m_create(ref); })) {
        m_notifier.reset();
        this->fail(std::move(error));
        return;
    }
    m_notifier = std::move(created);
    N *raw = m_notifier.get();
    m_notifier->m_publish = [this, raw]() {
        if (m_notifier.get() == raw)
            this->inPass([this, raw] { this->publish(raw->state(), true); });
    };
    this->publish(m_notifier->state(), true);
}

// ---------------------------------------------------------------- future

template<class T>
QCoro::Task<T> ProviderContainer::future(const FutureProvider<T> &p)
{
    QPointer<ProviderContainer> self(this);
    auto &first = node(p);
    const void *key = first.key();
    const quint64 serial = first.m_serial;
    // Watched while waiting: an auto-dispose provider stays, and a changed
    // input rebuilds it at once.
    const WaitHold hold(*this, first);
    while (true) {
        if (!self || self->m_destroying)
            throw std::runtime_error("provider container destroyed");
        auto *current = static_cast<FutureNode<T> *>(self->alive(key, serial));
        if (!current)
            throw std::runtime_error("provider disposed");
        const AsyncValue<T> &v = current->value();
        if (!v.loading) {
            if (v.data && v.error.isEmpty())
                co_return *v.data;
            if (!v.error.isEmpty())
                throw std::runtime_error(v.error.toStdString());
        }
        co_await current->settled();
    }
}

} // namespace brivanta
