#pragma once

// What a container keeps per provider: one node per provider (or family
// member) in use. Internal to the container; the bodies that need the
// container and Ref are at the end of core/providers/provider_container.h.

#ifndef Q_MOC_RUN
#include <concepts>
#endif
#include <coroutine>
#include <exception>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "core/providers/provider_kinds.h"

class QObject;

namespace brivanta {

class NodeBase;

//! Shared between a node and the Refs and sinks handed to one of its builds:
//! alive while that build is the node's current one and the node and its
//! container exist.
struct RefState
{
    NodeBase *node = nullptr;
    bool alive = true;
};

enum class RebuildReason { First, InputChanged, Invalidated, Refresh };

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

//! The text an async value shows for a failed build: what() of a standard
//! exception, a generic text otherwise.
QString errorText(const std::exception_ptr &error);

//! Resumes a waiting coroutine from the event loop, never from inside the
//! change that woke it.
void resumeLater(std::coroutine_handle<> handle);

//! Suspends a future() until its node settles or goes.
struct SettledAwaiter
{
    std::vector<std::coroutine_handle<>> *waiters;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { waiters->push_back(handle); }
    void await_resume() const noexcept {}
};

} // namespace providers_detail

class NodeBase
{
public:
    NodeBase(ProviderContainer &container, const void *key, QString name, Keep keep);
    virtual ~NodeBase();
    NodeBase(const NodeBase &) = delete;
    NodeBase &operator=(const NodeBase &) = delete;

    const void *key() const { return m_key; }
    const QString &name() const { return m_name; }
    Keep keep() const { return m_keep; }
    bool isBuilding() const { return m_building; }
    bool hasError() const { return bool(m_error); }
    int subscriberCount() const { return static_cast<int>(m_subscriptions.size()); }

    virtual void rebuild(RebuildReason reason) = 0;

protected:
    friend class ProviderContainer;
    friend class Ref;

    struct Subscription
    {
        quint64 id;
        NodeBase *dependent;                      // a node that watches this one, or null
        std::function<void(NodeBase &)> callback; // an outside watcher or listener (null: only holds)
        quint64 seenVersion;                      // the version the callback was last told of
        const QObject *context = nullptr;         // whose lifetime an outside watcher or listener has
    };

    struct Dependency
    {
        NodeBase *node;
        quint64 id;
        bool isWatch;        // a watch (kept in place across rebuilds) or a listen
        quint64 seenVersion; // the input's version this build read
    };

    //! Runs build as this node's build with a Ref of its own; answers what it
    //! threw, or null. Defined with the container.
    template<class Fn>
    std::exception_ptr runBuild(Fn &&build);
    //! Runs fn inside the container's change pass (see rule 3).
    template<class Fn>
    void inPass(Fn &&fn);

    //! Starts a build. Dependencies watched again by the new build keep their
    //! place among their provider's subscribers, so notification order stays
    //! the order of first subscription.
    std::shared_ptr<RefState> startBuild();
    //! Ends a build: drops the dependencies it no longer watches.
    void finishBuild();
    //! Ends the current build: its dependencies, listeners and dispose callbacks.
    void tearDownBuild();
    void dropDependencies(std::vector<Dependency> &deps);
    //! The published value changed (or became an error): its dependents are
    //! checked and its watchers told, in the running pass.
    void changed();
    //! Keeps error as the node's state; a node nobody watches builds again on
    //! its next read.
    void fail(std::exception_ptr error);
    void announceSettled();
    quint64 freshId();
    quint64 addSubscription(NodeBase *dependent, std::function<void(NodeBase &)> callback, const QObject *context = nullptr);
    void removeSubscription(quint64 id);

    ProviderContainer &m_container;
    const void *m_key;
    QString m_name;
    Keep m_keep;
    quint64 m_serial = 0; // tells this node from a later one with the same key
    quint64 m_version = 0;
    bool m_building = false;
    bool m_stale = false;
    bool m_checkPending = false;  // the running pass may have changed an input
    bool m_notifyPending = false; // changed in the running pass; watchers not told yet
    int m_creationIndex = 0;
    std::exception_ptr m_error;
    const providers_detail::FamilyBase *m_family = nullptr;
    std::shared_ptr<RefState> m_refState;
    std::vector<Dependency> m_dependencies;
    std::vector<Dependency> m_previousDependencies;
    std::vector<std::function<void()>> m_disposeCallbacks;
    std::vector<Subscription> m_subscriptions;
};

template<class V>
class ValueNode : public NodeBase
{
public:
    using NodeBase::NodeBase;

    //! The value; rethrows the error of a failed build.
    const V &value() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
        if (!m_value)
            throw std::logic_error("provider read before its first build ended");
        return *m_value;
    }
    bool hasValue() const { return m_value.has_value(); }

    //! Stores the value and marks a change when it differs from the current one.
    void publish(V next, bool force = false)
    {
        if (m_value && !m_error && !force && providers_detail::valuesEqual(*m_value, next))
            return;
        m_value = std::move(next);
        m_error = nullptr;
        changed();
    }

protected:
    //! Runs build(ref) as the node's build: publishes its value or keeps its error.
    template<class Build>
    void buildAndPublish(const Build &build);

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
    ~FutureNode() override { wakeWaiters(); }
    void rebuild(RebuildReason reason) override;
    //! The answer of the build of `generation`; dropped when a newer one runs.
    void settle(quint64 generation, std::optional<T> data, QString error);
    void setData(T data);
    providers_detail::SettledAwaiter settled() { return {&m_waiters}; }

private:
    //! Publishes a settled value, then wakes the futures waiting on it.
    void publishSettled(AsyncValue<T> next);
    void wakeWaiters();
    AsyncValue<T> current() const { return this->hasValue() ? *this->m_value : AsyncValue<T>{}; }

    std::function<QCoro::Task<T>(Ref)> m_build;
    quint64 m_generation = 0;
    std::vector<std::coroutine_handle<>> m_waiters;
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
    void push(std::optional<T> data, QString error);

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
    //! The notifier; rethrows the error of a failed build.
    std::shared_ptr<N> notifier() const
    {
        if (this->m_error)
            std::rethrow_exception(this->m_error);
        return m_notifier;
    }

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

} // namespace brivanta
