#pragma once

// The provider container: the one service locator and shared-state store of the
// application. Providers are `inline const` objects; the container builds one
// node per provider (or family member) on first use and keeps its value.
//
// Kinds:
//   Provider<T>          builds one value (a service, a derived value)
//   StateProvider<T>     a value cell that can be set
//   FutureProvider<T>    AsyncValue<T> built by a coroutine
//   StreamProvider<T>    AsyncValue<T> fed by a sink the build receives
//   NotifierProvider<N>  an object N that publishes a new immutable state
//   Family<Key, P>       one provider P per key
//
// Rules:
//   1. A provider is identified by its object's address; a family member by
//      (family, key) through the member object the family keeps per key.
//   2. Publishing a value equal to the current one notifies nobody. Values held
//      by std::shared_ptr compare by pointer (identity semantics).
//   3. Notifications are synchronous, in subscription order. Setting a state
//      provider from inside its own build throws std::logic_error.
//   4. Every async build has a generation; a superseded build's result is dropped.
//   5. A failed async build keeps the last data and sets the error text.
//   6. A watched input change or refresh() shows loading (AsyncValue::reloading);
//      invalidate() reloads with the old data still shown; setData() replaces
//      the data with no loading state.
//   7. Keep::WhileWatched nodes are dropped one event-loop turn after their last
//      subscriber goes; dropping runs onDispose callbacks. The container disposes
//      the remaining nodes in reverse creation order when it is destroyed.
//   8. overrideWith() replaces a provider before its first use (tests).
//   Keep::Session nodes are dropped by resetSession() (sign-out and sign-in), so
//   no data of one user outlives the session.

#ifndef Q_MOC_RUN
#include <concepts>
#endif
#include <algorithm>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

namespace brivanta {

enum class Keep { Alive, WhileWatched, Session };

template<class T>
struct AsyncValue
{
    std::optional<T> data;  //!< last good value, kept across reloads and failures
    QString error;          //!< user-facing text of the last failure; empty when none
    bool loading = true;    //!< a build is running
    bool reloading = false; //!< the running build follows an input change: show a spinner

    bool hasData() const { return data.has_value(); }
    bool hasError() const { return !error.isEmpty(); }
    //! What a screen should show a spinner for: nothing to show yet, or an input changed.
    bool showsLoading() const { return loading && (!data || reloading); }
};

namespace providers_detail {

template<class T>
struct IsSharedPtr : std::false_type {};
template<class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template<class T>
struct IsOptional : std::false_type {};
template<class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template<class T>
bool valuesEqual(const T &a, const T &b)
{
    if constexpr (IsSharedPtr<T>::value) {
        return a.get() == b.get();
    } else if constexpr (IsOptional<T>::value) {
        if (a.has_value() != b.has_value())
            return false;
        return !a.has_value() || valuesEqual(*a, *b);
    } else if constexpr (std::equality_comparable<T>) {
        return a == b;
    } else {
        return false;
    }
}

template<class T>
bool valuesEqual(const AsyncValue<T> &a, const AsyncValue<T> &b)
{
    return a.loading == b.loading && a.reloading == b.reloading && a.error == b.error && valuesEqual(a.data, b.data);
}

} // namespace providers_detail

class ProviderContainer;
class NodeBase;

namespace providers_detail {
template<class T>
void settleFuture(ProviderContainer &container, const void *key, quint64 generation, std::optional<T> data, QString error);
}

//! Shared between a node and the Refs handed to its build: tells whether that
//! build is still the node's current one.
struct RefState
{
    NodeBase *node = nullptr;
    bool alive = true;
};

enum class RebuildReason { First, InputChanged, Invalidated, Refresh };

class NodeBase
{
public:
    NodeBase(ProviderContainer &container, const void *key, QString name, Keep keep)
        : m_container(container)
        , m_key(key)
        , m_name(std::move(name))
        , m_keep(keep)
    {
    }
    virtual ~NodeBase() = default;

    const void *key() const { return m_key; }
    const QString &name() const { return m_name; }
    Keep keep() const { return m_keep; }
    bool isBuilding() const { return m_building; }
    int subscriberCount() const { return static_cast<int>(m_subscriptions.size()); }

    virtual void rebuild(RebuildReason reason) = 0;

protected:
    friend class ProviderContainer;
    friend class Ref;

    struct Subscription
    {
        quint64 id;
        NodeBase *dependent;            // a node that watches this one, or null
        std::function<void()> callback; // an external listener
    };

    struct Dependency
    {
        NodeBase *node;
        quint64 id;
        bool isWatch; // a watch (kept in place across rebuilds) or a listen
    };

    //! Ends the current build: its dependencies, listeners and dispose callbacks.
    void tearDownBuild();
    //! Starts a build. Dependencies watched again by the new build keep their
    //! place among their provider's subscribers, so notification order stays
    //! the order of first subscription.
    std::shared_ptr<RefState> startBuild();
    //! Drops the dependencies the new build no longer watches.
    void finishBuild();
    void dropDependencies(std::vector<Dependency> &deps);
    void notifySubscribers();
    quint64 addSubscription(NodeBase *dependent, std::function<void()> callback);
    void removeSubscription(quint64 id);

    ProviderContainer &m_container;
    const void *m_key;
    QString m_name;
    Keep m_keep;
    bool m_building = false;
    bool m_stale = false;
    int m_creationIndex = 0;
    std::shared_ptr<RefState> m_refState;
    std::vector<Dependency> m_dependencies;
    std::vector<Dependency> m_previousDependencies;
    std::vector<std::function<void()>> m_disposeCallbacks;
    std::vector<Subscription> m_subscriptions;
};

class Ref;

template<class T>
struct Provider
{
    using Value = T;
    const char *name;
    std::function<T(Ref &)> build;
    Keep keep = Keep::Alive;
};

template<class T>
struct StateProvider
{
    using Value = T;
    const char *name;
    std::function<T(Ref &)> initial;
    Keep keep = Keep::Alive;
};

template<class T>
struct FutureProvider
{
    using Value = AsyncValue<T>;
    const char *name;
    // Take the Ref by value: it must outlive the first suspension.
    std::function<QCoro::Task<T>(Ref)> build;
    Keep keep = Keep::WhileWatched;
};

//! The sink a StreamProvider's build feeds. Values sent after the build was
//! superseded or disposed are dropped.
template<class T>
class StreamSink
{
public:
    StreamSink(QPointer<ProviderContainer> container, const void *key, std::shared_ptr<RefState> state)
        : m_container(std::move(container))
        , m_key(key)
        , m_state(std::move(state))
    {
    }
    void add(T value) const;
    void addError(const QString &error) const;

private:
    QPointer<ProviderContainer> m_container;
    const void *m_key;
    std::shared_ptr<RefState> m_state;
};

template<class T>
struct StreamProvider
{
    using Value = AsyncValue<T>;
    const char *name;
    std::function<void(Ref &, StreamSink<T>)> build;
    Keep keep = Keep::Alive;
};

//! Base of the objects a NotifierProvider holds: they publish a new immutable
//! state with setState().
template<class S>
class Notifier
{
public:
    using State = S;
    virtual ~Notifier() = default;
    const S &state() const { return m_state; }

protected:
    explicit Notifier(S initial)
        : m_state(std::move(initial))
    {
    }
    void setState(S next)
    {
        m_state = std::move(next);
        if (m_publish)
            m_publish();
    }

private:
    template<class N>
    friend class NotifierNode;
    S m_state;
    std::function<void()> m_publish;
};

template<class N>
struct NotifierProvider
{
    using Value = typename N::State;
    const char *name;
    std::function<std::shared_ptr<N>(Ref &)> create;
    Keep keep = Keep::Alive;
};

//! One provider per key. Members live as long as the family (the program), so
//! their addresses are stable identities.
template<class Key, class P>
class Family
{
public:
    Family(const char *name, std::function<P(const Key &)> make)
        : m_name(name)
        , m_make(std::move(make))
    {
    }
    const P &operator()(const Key &key) const
    {
        auto it = m_members.find(key);
        if (it == m_members.end())
            it = m_members.emplace(key, std::make_unique<P>(m_make(key))).first;
        return *it->second;
    }
    const char *name() const { return m_name; }

private:
    const char *m_name;
    std::function<P(const Key &)> m_make;
    mutable std::map<Key, std::unique_ptr<P>> m_members;
};

// ---------------------------------------------------------------- nodes

template<class V>
class ValueNode : public NodeBase
{
public:
    using NodeBase::NodeBase;
    const V &value() const { return *m_value; }
    bool hasValue() const { return m_value.has_value(); }

    //! Stores the value and notifies when it differs from the current one.
    void publish(V next, bool force = false)
    {
        if (m_value && !force && providers_detail::valuesEqual(*m_value, next))
            return;
        m_value = std::move(next);
        notifySubscribers();
    }

protected:
    std::optional<V> m_value;
};

template<class T>
class ProviderNode : public ValueNode<T>
{
public:
    ProviderNode(ProviderContainer &c, const void *key, const Provider<T> &p)
        : ValueNode<T>(c, key, QString::fromUtf8(p.name), p.keep)
        , m_build(p.build)
    {
    }
    void rebuild(RebuildReason reason) override;

private:
    std::function<T(Ref &)> m_build;
};

template<class T>
class StateNode : public ValueNode<T>
{
public:
    StateNode(ProviderContainer &c, const void *key, const StateProvider<T> &p)
        : ValueNode<T>(c, key, QString::fromUtf8(p.name), p.keep)
        , m_initial(p.initial)
    {
    }
    void rebuild(RebuildReason reason) override;

private:
    std::function<T(Ref &)> m_initial;
};

template<class T>
class FutureNode : public ValueNode<AsyncValue<T>>
{
public:
    FutureNode(ProviderContainer &c, const void *key, const FutureProvider<T> &p)
        : ValueNode<AsyncValue<T>>(c, key, QString::fromUtf8(p.name), p.keep)
        , m_build(p.build)
    {
    }
    void rebuild(RebuildReason reason) override;
    quint64 generation() const { return m_generation; }
    void settle(quint64 generation, std::optional<T> data, QString error);
    void setData(T data);

private:
    std::function<QCoro::Task<T>(Ref)> m_build;
    quint64 m_generation = 0;
};

template<class T>
class StreamNode : public ValueNode<AsyncValue<T>>
{
public:
    StreamNode(ProviderContainer &c, const void *key, const StreamProvider<T> &p)
        : ValueNode<AsyncValue<T>>(c, key, QString::fromUtf8(p.name), p.keep)
        , m_build(p.build)
    {
    }
    void rebuild(RebuildReason reason) override;
    bool accepts(const std::shared_ptr<RefState> &state) const { return state == this->m_refState && state->alive; }
    void push(std::optional<T> data, QString error)
    {
        AsyncValue<T> next = this->hasValue() ? this->value() : AsyncValue<T>{};
        next.loading = false;
        next.reloading = false;
        if (data) {
            next.data = std::move(data);
            next.error.clear();
        } else {
            next.error = std::move(error);
        }
        this->publish(std::move(next));
    }

private:
    std::function<void(Ref &, StreamSink<T>)> m_build;
};

template<class N>
class NotifierNode : public ValueNode<typename N::State>
{
public:
    NotifierNode(ProviderContainer &c, const void *key, const NotifierProvider<N> &p)
        : ValueNode<typename N::State>(c, key, QString::fromUtf8(p.name), p.keep)
        , m_create(p.create)
    {
    }
    ~NotifierNode() override
    {
        if (m_notifier)
            m_notifier->m_publish = nullptr;
    }
    void rebuild(RebuildReason reason) override;
    std::shared_ptr<N> notifier() const { return m_notifier; }

private:
    std::function<std::shared_ptr<N>(Ref &)> m_create;
    std::shared_ptr<N> m_notifier;
};

template<class P>
struct NodeFor;
template<class T>
struct NodeFor<Provider<T>> { using type = ProviderNode<T>; };
template<class T>
struct NodeFor<StateProvider<T>> { using type = StateNode<T>; };
template<class T>
struct NodeFor<FutureProvider<T>> { using type = FutureNode<T>; };
template<class T>
struct NodeFor<StreamProvider<T>> { using type = StreamNode<T>; };
template<class N>
struct NodeFor<NotifierProvider<N>> { using type = NotifierNode<N>; };

// ---------------------------------------------------------------- container

class ProviderContainer : public QObject
{
    Q_OBJECT
public:
    explicit ProviderContainer(QObject *parent = nullptr);
    ~ProviderContainer() override;

    //! The value now, building the provider on first use. No dependency.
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
        auto &n = node(p);
        const void *key = n.key();
        auto callback = [this, key, fn]() {
            if (auto *typed = find<P>(key))
                fn(typed->value());
        };
        subscribe(n, context, callback);
        fn(n.value());
    }

    //! Calls fn(previous, next) on every change (not now) until context is destroyed.
    template<class P, class Fn>
    void listen(const P &p, const QObject *context, Fn fn)
    {
        auto &n = node(p);
        const void *key = n.key();
        auto previous = std::make_shared<typename P::Value>(n.value());
        auto callback = [this, key, fn, previous]() {
            if (auto *typed = find<P>(key)) {
                typename P::Value next = typed->value();
                typename P::Value prev = *previous;
                *previous = next;
                fn(prev, next);
            }
        };
        subscribe(n, context, callback);
    }

    //! Drops the value; watched nodes rebuild at once (async ones keep showing
    //! their old data), unwatched ones on their next read.
    template<class P>
    void invalidate(const P &p)
    {
        if (auto *n = find<P>(&p))
            invalidateNode(n, RebuildReason::Invalidated);
    }

    //! Rebuilds now, showing loading (async providers).
    template<class P>
    typename P::Value refresh(const P &p)
    {
        auto &n = node(p);
        invalidateNode(&n, RebuildReason::Refresh);
        if (n.m_stale)
            rebuildNode(&n, RebuildReason::Refresh);
        return n.value();
    }

    template<class T>
    void set(const StateProvider<T> &p, T next)
    {
        auto &n = node(p);
        if (n.isBuilding())
            throw std::logic_error("a provider may not be set from inside its own build");
        n.publish(std::move(next));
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

    template<class N>
    std::shared_ptr<N> notifier(const NotifierProvider<N> &p)
    {
        auto &n = node(p);
        scheduleDisposeCheck(&n);
        return n.notifier();
    }

    //! Waits until the async provider has settled and answers its data; throws
    //! std::runtime_error with the error text when it failed without data.
    template<class T>
    QCoro::Task<T> future(const FutureProvider<T> &p);

    //! Replaces a provider before its first use.
    template<class P>
    void overrideWith(const P &p, P replacement)
    {
        if (m_nodes.contains(&p))
            throw std::logic_error("a provider must be overridden before its first use");
        m_overrides[&p] = std::make_shared<P>(std::move(replacement));
    }

    //! Drops every Keep::Session node: watched ones rebuild from scratch.
    void resetSession();

    bool contains(const void *providerAddress) const { return m_nodes.contains(providerAddress); }

Q_SIGNALS:
    void asyncSettled(quintptr key);

private:
    friend class Ref;
    friend class NodeBase;
    template<class T>
    friend class FutureNode;
    template<class T>
    friend class StreamSink;
    template<class T>
    friend void providers_detail::settleFuture(ProviderContainer &, const void *, quint64, std::optional<T>, QString);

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
            if (existing->m_stale)
                rebuildNode(existing, RebuildReason::Invalidated);
            return *existing;
        }
        auto created = std::make_unique<NodeType>(*this, &p, effective(p));
        NodeType *raw = created.get();
        m_nodes.emplace(&p, std::move(created));
        rebuildNode(raw, RebuildReason::First);
        // Counted when the first build ends, so a node comes after everything
        // its build created: disposal in reverse order ends dependents first.
        raw->m_creationIndex = ++m_creationCounter;
        return *raw;
    }

    void subscribe(NodeBase &n, const QObject *context, std::function<void()> callback);
    void rebuildNode(NodeBase *n, RebuildReason reason);
    void invalidateNode(NodeBase *n, RebuildReason reason);
    void dependencyChanged(NodeBase *dependent);
    void scheduleDisposeCheck(NodeBase *n);
    void disposeNode(const void *key);

    quint64 nextId() { return ++m_idCounter; }

    std::unordered_map<const void *, std::unique_ptr<NodeBase>> m_nodes;
    std::unordered_map<const void *, std::shared_ptr<void>> m_overrides;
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

    ProviderContainer &container() const { return *m_container; }
    //! False once the build this Ref belongs to was superseded or disposed.
    bool mounted() const { return m_state && m_state->alive; }

    template<class P>
    typename P::Value watch(const P &p)
    {
        auto &dep = m_container->node(p);
        if (mounted()) {
            NodeBase *self = m_state->node;
            auto &previous = self->m_previousDependencies;
            auto it = std::find_if(previous.begin(), previous.end(), [&dep](const NodeBase::Dependency &d) { return d.node == &dep && d.isWatch; });
            if (it != previous.end()) {
                self->m_dependencies.push_back(*it);
                previous.erase(it);
            } else if (std::none_of(self->m_dependencies.begin(), self->m_dependencies.end(), [&dep](const NodeBase::Dependency &d) { return d.node == &dep && d.isWatch; })) {
                const quint64 id = dep.addSubscription(self, {});
                self->m_dependencies.push_back({&dep, id, true});
            }
        }
        return dep.value();
    }

    template<class P>
    typename P::Value read(const P &p)
    {
        return m_container->read(p);
    }

    template<class N>
    std::shared_ptr<N> notifier(const NotifierProvider<N> &p)
    {
        return m_container->notifier(p);
    }

    template<class P>
    void invalidate(const P &p)
    {
        m_container->invalidate(p);
    }

    //! fn(previous, next) on every change of p while this build is current.
    template<class P, class Fn>
    void listen(const P &p, Fn fn)
    {
        if (!mounted())
            return;
        auto &dep = m_container->node(p);
        const void *key = dep.key();
        ProviderContainer *c = m_container;
        auto previous = std::make_shared<typename P::Value>(dep.value());
        const quint64 id = dep.addSubscription(nullptr, [c, key, fn, previous]() {
            if (auto *typed = c->template find<P>(key)) {
                typename P::Value next = typed->value();
                typename P::Value prev = *previous;
                *previous = next;
                fn(prev, next);
            }
        });
        NodeBase *self = m_state->node;
        self->m_dependencies.push_back({&dep, id, false});
    }

    void onDispose(std::function<void()> fn)
    {
        if (mounted())
            m_state->node->m_disposeCallbacks.push_back(std::move(fn));
    }

    std::shared_ptr<RefState> state() const { return m_state; }

private:
    ProviderContainer *m_container;
    std::shared_ptr<RefState> m_state;
};

// ---------------------------------------------------------------- node bodies

template<class T>
void ProviderNode<T>::rebuild(RebuildReason)
{
    Ref ref(this->m_container, this->startBuild());
    this->m_building = true;
    try {
        T v = m_build(ref);
        this->m_building = false;
        this->finishBuild();
        this->publish(std::move(v));
    } catch (...) {
        this->m_building = false;
        this->finishBuild();
        throw;
    }
}

template<class T>
void StateNode<T>::rebuild(RebuildReason)
{
    Ref ref(this->m_container, this->startBuild());
    this->m_building = true;
    try {
        T v = m_initial(ref);
        this->m_building = false;
        this->finishBuild();
        this->publish(std::move(v));
    } catch (...) {
        this->m_building = false;
        this->finishBuild();
        throw;
    }
}

namespace providers_detail {
template<class T>
QCoro::Task<> driveFuture(QPointer<ProviderContainer> container, const void *key, quint64 generation, QCoro::Task<T> task);
template<class T>
void settleFuture(ProviderContainer &container, const void *key, quint64 generation, std::optional<T> data, QString error);
}

template<class T>
void FutureNode<T>::rebuild(RebuildReason reason)
{
    auto state = this->startBuild();
    m_generation = this->m_container.nextId();
    AsyncValue<T> next = this->hasValue() ? this->value() : AsyncValue<T>{};
    next.loading = true;
    next.reloading = reason == RebuildReason::InputChanged || reason == RebuildReason::Refresh;
    this->m_building = true;
    std::optional<QCoro::Task<T>> task;
    try {
        task.emplace(m_build(Ref(this->m_container, state)));
    } catch (const std::exception &e) {
        this->m_building = false;
        this->finishBuild();
        next.loading = false;
        next.reloading = false;
        next.error = QString::fromUtf8(e.what());
        this->publish(std::move(next));
        return;
    }
    this->m_building = false;
    this->finishBuild();
    this->publish(std::move(next));
    providers_detail::driveFuture<T>(QPointer<ProviderContainer>(&this->m_container), this->key(), m_generation, std::move(*task));
}

template<class T>
void FutureNode<T>::settle(quint64 generation, std::optional<T> data, QString error)
{
    if (generation != m_generation)
        return; // superseded by a newer build
    AsyncValue<T> next = this->hasValue() ? this->value() : AsyncValue<T>{};
    next.loading = false;
    next.reloading = false;
    if (data) {
        next.data = std::move(data);
        next.error.clear();
    } else {
        next.error = std::move(error);
    }
    this->publish(std::move(next), true);
    Q_EMIT this->m_container.asyncSettled(reinterpret_cast<quintptr>(this->key()));
}

template<class T>
void FutureNode<T>::setData(T data)
{
    AsyncValue<T> next = this->hasValue() ? this->value() : AsyncValue<T>{};
    next.data = std::move(data);
    next.error.clear();
    next.loading = false;
    next.reloading = false;
    // A build still running would overwrite this value with an older answer.
    m_generation = this->m_container.nextId();
    this->publish(std::move(next));
    Q_EMIT this->m_container.asyncSettled(reinterpret_cast<quintptr>(this->key()));
}

template<class T>
void StreamNode<T>::rebuild(RebuildReason reason)
{
    auto state = this->startBuild();
    AsyncValue<T> next = this->hasValue() ? this->value() : AsyncValue<T>{};
    next.loading = true;
    next.reloading = reason == RebuildReason::InputChanged || reason == RebuildReason::Refresh;
    this->publish(std::move(next));
    Ref ref(this->m_container, state);
    this->m_building = true;
    try {
        m_build(ref, StreamSink<T>(QPointer<ProviderContainer>(&this->m_container), this->key(), state));
    } catch (const std::exception &e) {
        this->m_building = false;
        this->finishBuild();
        push(std::nullopt, QString::fromUtf8(e.what()));
        return;
    }
    this->m_building = false;
    this->finishBuild();
}

template<class T>
void StreamSink<T>::add(T value) const
{
    if (!m_container)
        return;
    if (auto *n = m_container->template find<StreamProvider<T>>(m_key); n && n->accepts(m_state))
        n->push(std::move(value), {});
}

template<class T>
void StreamSink<T>::addError(const QString &error) const
{
    if (!m_container)
        return;
    if (auto *n = m_container->template find<StreamProvider<T>>(m_key); n && n->accepts(m_state))
        n->push(std::nullopt, error);
}

template<class N>
void NotifierNode<N>::rebuild(RebuildReason)
{
    Ref ref(this->m_container, this->startBuild());
    if (m_notifier)
        m_notifier->m_publish = nullptr;
    this->m_building = true;
    try {
        m_notifier = m_create(ref);
    } catch (...) {
        this->m_building = false;
        this->finishBuild();
        throw;
    }
    this->m_building = false;
    this->finishBuild();
    N *raw = m_notifier.get();
    m_notifier->m_publish = [this, raw]() {
        if (m_notifier.get() == raw)
            this->publish(raw->state(), true);
    };
    this->publish(m_notifier->state(), true);
}

namespace providers_detail {

template<class T>
QCoro::Task<> driveFuture(QPointer<ProviderContainer> container, const void *key, quint64 generation, QCoro::Task<T> task)
{
    std::optional<T> data;
    QString error;
    try {
        data.emplace(co_await std::move(task));
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        if (error.isEmpty())
            error = QStringLiteral("An unexpected error occurred.");
    } catch (...) {
        error = QStringLiteral("An unexpected error occurred.");
    }
    if (!container)
        co_return;
    settleFuture<T>(*container, key, generation, std::move(data), std::move(error));
}

template<class T>
void settleFuture(ProviderContainer &container, const void *key, quint64 generation, std::optional<T> data, QString error)
{
    if (auto *n = container.template find<FutureProvider<T>>(key))
        n->settle(generation, std::move(data), std::move(error));
}

} // namespace providers_detail

namespace providers_detail {

//! Suspends until the container reports that the async provider `key` settled.
//! Each wait has its own receiver object, gone once it fired, so a second
//! report can never resume a coroutine that already moved on.
struct SettledAwaiter
{
    ProviderContainer *container;
    quintptr key;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        auto *receiver = new QObject();
        auto fired = std::make_shared<bool>(false);
        auto resumeOnce = [receiver, handle, fired]() {
            if (*fired)
                return;
            *fired = true;
            receiver->deleteLater();
            // Resume from the event loop, not from inside the emitting build.
            QTimer::singleShot(0, [handle]() { handle.resume(); });
        };
        const quintptr wanted = key;
        QObject::connect(container, &ProviderContainer::asyncSettled, receiver, [resumeOnce, wanted](quintptr settled) {
            if (settled == wanted)
                resumeOnce();
        });
        QObject::connect(container, &QObject::destroyed, receiver, resumeOnce);
    }
    void await_resume() const noexcept {}
};

} // namespace providers_detail

template<class T>
QCoro::Task<T> ProviderContainer::future(const FutureProvider<T> &p)
{
    QPointer<ProviderContainer> self(this);
    auto &n = node(p);
    const void *key = n.key();
    // Hold the node while waiting so an auto-dispose provider is not dropped.
    QObject holder;
    subscribe(n, &holder, [] {});
    while (true) {
        if (!self)
            throw std::runtime_error("provider container destroyed");
        auto *current = find<FutureProvider<T>>(key);
        if (!current)
            throw std::runtime_error("provider disposed");
        const AsyncValue<T> &v = current->value();
        if (!v.loading) {
            if (v.data && v.error.isEmpty())
                co_return *v.data;
            if (!v.error.isEmpty())
                throw std::runtime_error(v.error.toStdString());
        }
        co_await providers_detail::SettledAwaiter{this, reinterpret_cast<quintptr>(key)};
    }
}

} // namespace brivanta
