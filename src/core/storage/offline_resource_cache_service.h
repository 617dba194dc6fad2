#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"

namespace brivanta {

struct User;
namespace ListEffects {
struct Waiting;
}

//! The rows of one user and branch in the local database. The tenant is stored
//! with every row but never used to find one.
struct OfflineScope
{
    qint64 branchId = 0;
    qint64 tenantId = 0;
    qint64 userId = 0;
};


//! Keeps the last good payload of REST reads in the local database, one copy per
//! user, branch and resource key, so lists still show without a network.
//!
//! Every operation reads the signed-in user, the preferences and the store at
//! call time. Without a signed-in user with a tenant, or for a branch-scoped key
//! without a branch, there is no scope: nothing is stored and nothing is found,
//! and no operation fails for that reason. Resources of no branch
//! (branchScoped = false) are kept under branch 0.
class OfflineResourceCacheService
{
public:
    explicit OfflineResourceCacheService(ProviderContainer &container);

    //! Stores the payload as the copy of the key, replacing an earlier one. Throws
    //! OfflineStoreError when the database fails.
    void cacheResource(JsonValue payload, QString key, bool branchScoped = true);

    //! The stored copy passed through decode; none when there is no scope, no
    //! copy, or the copy does not parse or decode (that is logged as
    //! "Offline cache decode failed for <key>: <error>"). Database failures throw.
    template<class T>
    std::optional<T> getCachedResource(std::function<T(const JsonValue &)> decode, QString key, bool branchScoped = true)
    {
        const std::optional<JsonValue> stored = storedPayload(key, branchScoped);
        if (!stored)
            return std::nullopt;
        try {
            return decode(*stored);
        } catch (...) {
            logDecodeFailure(key);
            return std::nullopt;
        }
    }

    //! Tries the network first: fetch, decode, store, return. When any step
    //! fails, answers the stored copy; without a usable copy rethrows the failed
    //! step's own error. A fetch that yields null or nothing counts as failed.
    //! A reply that does not decode therefore never replaces the stored copy, and
    //! after the backend refused access (401 or 403) the copy is not served: the
    //! refusal is rethrown.
    //! A Rebuildable copy (one the next read replaces, such as a page of a
    //! search) is committed without waiting for the disk.
    //! A list follows the backend with the waiting changes laid over it: while
    //! writes of the user that showed themselves in it wait to be sent, what
    //! answers (and is stored) is the backend's list with what each one did
    //! laid over it, oldest first (withWaitingChanges), so what the user
    //! changes next is made on what they did and on what another terminal
    //! did meanwhile. Only where that cannot be told (see withWaitingChanges)
    //! is the stored copy answered and kept instead.
    enum class CopyKind { Durable, Rebuildable };
    template<class T>
    QCoro::Task<T> readThrough(std::function<T(const JsonValue &)> decode, std::function<QCoro::Task<JsonValue>()> fetch,
                               QString key, bool branchScoped = true, CopyKind kind = CopyKind::Durable)
    {
        std::exception_ptr failure;
        std::optional<JsonValue> fetched;
        try {
            const JsonValue payload = co_await fetch();
            requirePayload(payload, key);
            if (const std::optional<JsonValue> shown = withWaitingChanges(payload, key, branchScoped)) {
                T value = decode(*shown);
                if (kind == CopyKind::Rebuildable)
                    cacheRebuildableResource(*shown, key, branchScoped);
                else
                    cacheResource(*shown, key, branchScoped);
                co_return value;
            }
            // Read only to refuse a reply that does not decode.
            decode(payload);
            fetched = payload;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && isAccessRefusal(failure))
            std::rethrow_exception(failure);
        // Read, parsed and decoded off this thread: a stored list can be
        // megabytes. Only the decoded value comes back.
        auto cached = std::make_shared<std::optional<T>>();
        std::function<void(const JsonValue &)> decodeInto = [cached, decode](const JsonValue &stored) { *cached = decode(stored); };
        QString storedKey = key;
        QCoro::Task<> reading = decodeStoredInBackground(std::move(storedKey), branchScoped, std::move(decodeInto));
        co_await std::move(reading);
        if (!*cached && fetched) {
            // Nothing stored to keep: the backend's list is the copy.
            cacheResource(*fetched, key, branchScoped);
            co_return decode(*fetched);
        }
        if (!*cached)
            std::rethrow_exception(failure);
        co_return std::move(**cached);
    }

    //! The stored list's object elements with text keys; empty when nothing is
    //! stored or the copy is not a list (the latter logged as a decode failure).
    QList<JsonMap> getCachedMapList(QString key, bool branchScoped = true);
    //! The same, but none when no list is stored (or the copy is not a list):
    //! a stored empty list is a copy, of a list that has no rows.
    std::optional<QList<JsonMap>> storedMapList(QString key, bool branchScoped = true);

    //! Stores mutate(current list), the current list being empty when nothing is
    //! stored, so a mutation of a missing key creates it.
    void mutateCachedMapList(std::function<QList<JsonMap>(QList<JsonMap>)> mutate, QString key, bool branchScoped = true);

    //! Stores mutate(current object), the current object being empty when nothing
    //! (or something other than an object) is stored.
    void mutateCachedMap(std::function<JsonMap(JsonMap)> mutate, QString key, bool branchScoped = true);

    //! The scope of the signed-in user for a key; none as described above.
    std::optional<OfflineScope> scope(bool branchScoped) const;

    //! The backend's copy of the key with what the user's writes still
    //! waiting to be sent did to the stored copy laid over it, in the order
    //! they were queued (ListEffects::laidOver); the copy as it is when
    //! nothing waits, or when the store cannot say. None when the stored copy
    //! must be kept instead, what waits being unknown: a write waits that
    //! recorded nothing of what it did to the list (one queued by an older
    //! version of the program).
    std::optional<JsonValue> withWaitingChanges(const JsonValue &backend, const QString &key, bool branchScoped);

    //! True when the failure is the backend refusing access (status 401 or 403).
    static bool isAccessRefusal(const std::exception_ptr &failure);

private:
    //! The effects with every row made offline they name whose create (or
    //! order) was sent since named by the id the backend gave it, as the
    //! replay recorded it: the waiting writes are laid over the backend's
    //! row, and beside its neighbours.
    void withReplayedIds(const OfflineScope &scope, QList<ListEffects::Waiting> &waiting);
    void cacheRebuildableResource(const JsonValue &payload, const QString &key, bool branchScoped);
    std::optional<JsonValue> storedPayload(const QString &key, bool branchScoped);
    //! The stored copy read on the store's background worker, then parsed and
    //! passed to decodeInto on a worker thread (nothing when there is none).
    //! Never fails: the caller learns more from the network attempt's error
    //! than from a failed look-up of the fallback copy, so a failure, or a
    //! copy that does not parse or decode, is logged and decodeInto not
    //! called or its value left unset.
    QCoro::Task<> decodeStoredInBackground(QString key, bool branchScoped, std::function<void(const JsonValue &)> decodeInto);
    static void requirePayload(const JsonValue &payload, const QString &key);
    //! Call inside a catch block.
    static void logDecodeFailure(const QString &key);

    ProviderContainer &m_container;
};

//! Built once; lives as long as the container.
extern const Provider<std::shared_ptr<OfflineResourceCacheService>> offlineResourceCacheServiceProvider;

} // namespace brivanta
