#pragma once

// What a provider is: the declarations a *_provider.h file writes (the kinds,
// AsyncValue, Notifier, Family). The rules they follow are at the top of
// core/providers/provider_container.h, which is what callers include.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

namespace brivanta {

class Ref;
class ProviderContainer;
struct RefState;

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

//! What a container needs of the family that made a provider: a member stays
//! while a container holds a node for it.
class FamilyBase
{
public:
    virtual void retain(const void *member) const = 0;
    virtual void release(const void *member) const = 0;

protected:
    ~FamilyBase() = default;
    //! Drops the members no container holds, one event-loop turn from now.
    void scheduleSweep() const;
    virtual void sweep() const = 0;

private:
    mutable bool m_sweepScheduled = false;
};

} // namespace providers_detail

// Every kind ends with `family`: set by the Family that made the provider,
// null otherwise. Declarations leave it out.

template<class T>
struct Provider
{
    using Value = T;
    const char *name;
    std::function<T(Ref &)> build;
    Keep keep = Keep::Alive;
    const providers_detail::FamilyBase *family = nullptr;
};

template<class T>
struct StateProvider
{
    using Value = T;
    const char *name;
    std::function<T(Ref &)> initial;
    Keep keep = Keep::Alive;
    const providers_detail::FamilyBase *family = nullptr;
};

template<class T>
struct FutureProvider
{
    using Value = AsyncValue<T>;
    const char *name;
    // Take the Ref by value: it must outlive the first suspension.
    std::function<QCoro::Task<T>(Ref)> build;
    Keep keep = Keep::WhileWatched;
    const providers_detail::FamilyBase *family = nullptr;
};

//! The sink a StreamProvider's build feeds. Values sent after the build was
//! superseded or disposed, or after the container ended, are dropped.
template<class T>
class StreamSink
{
public:
    explicit StreamSink(std::shared_ptr<RefState> state)
        : m_state(std::move(state))
    {
    }
    void add(T value) const;
    void addError(const QString &error) const;

private:
    std::shared_ptr<RefState> m_state;
};

template<class T>
struct StreamProvider
{
    using Value = AsyncValue<T>;
    const char *name;
    std::function<void(Ref &, StreamSink<T>)> build;
    Keep keep = Keep::Alive;
    const providers_detail::FamilyBase *family = nullptr;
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
    const providers_detail::FamilyBase *family = nullptr;
};

//! One provider per key. A member is made on first use and stays while a
//! container holds a node for it; once none does (its auto-dispose or session
//! node was dropped, or it was never read), it is dropped one event-loop turn
//! later and the next call for that key makes a fresh one. So the reference
//! answered is good for the current turn: ask the family again rather than
//! keep it across a wait.
template<class Key, class P>
class Family final : public providers_detail::FamilyBase
{
public:
    Family(const char *name, std::function<P(const Key &)> make)
        : m_name(name)
        , m_make(std::move(make))
    {
    }
    Family(const Family &) = delete;
    Family &operator=(const Family &) = delete;

    const P &operator()(const Key &key) const
    {
        auto it = m_members.find(key);
        if (it == m_members.end()) {
            auto made = std::make_unique<P>(m_make(key));
            made->family = this;
            it = m_members.emplace(key, Member{std::move(made), 0}).first;
            m_keys.emplace(it->second.provider.get(), key);
            // Nothing may ever read it: it goes unless a container takes it.
            scheduleSweep();
        }
        return *it->second.provider;
    }
    const char *name() const { return m_name; }

private:
    struct Member
    {
        std::unique_ptr<P> provider;
        int holders;
    };

    Member *memberAt(const void *address) const
    {
        auto key = m_keys.find(address);
        return key == m_keys.end() ? nullptr : &m_members.find(key->second)->second;
    }
    void retain(const void *member) const override
    {
        if (Member *m = memberAt(member))
            ++m->holders;
    }
    void release(const void *member) const override
    {
        if (Member *m = memberAt(member); m && --m->holders == 0)
            scheduleSweep();
    }
    void sweep() const override
    {
        for (auto it = m_members.begin(); it != m_members.end();) {
            if (it->second.holders > 0) {
                ++it;
                continue;
            }
            m_keys.erase(it->second.provider.get());
            it = m_members.erase(it);
        }
    }

    const char *m_name;
    std::function<P(const Key &)> m_make;
    mutable std::map<Key, Member> m_members;
    mutable std::map<const void *, Key> m_keys;
};

} // namespace brivanta
