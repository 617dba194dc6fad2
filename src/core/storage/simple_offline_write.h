#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/stored_list.h"
#include "core/storage/tracked_offline_write.h"
#include "core/utils/json.h"

namespace brivanta {

class ApiClient;
struct ReplayedCreate;

//! What one service's rows need of the simple offline write: where they are
//! stored and sent, the failure texts, and the row shown for a create made
//! offline.
struct SimpleWriteRoute
{
    StoredList list;             //!< resource key and scoping of the stored list
    QString path;                //!< the collection path ("/discounts"); rows at path + "/" + id
    QString createFailed;
    QString updateFailed;
    QString deleteFailed;
    //! The keys of the optimistic row after "id", from the create's body; the
    //! write adds "id" first and "_offline_local_uuid" last.
    std::function<JsonMap(const JsonMap &body)> optimisticRow;
    //! Ids in the bodies that may name rows made offline.
    QList<OfflineIdField> idFields;
    //! What reads the rows without naming them.
    UnnamedReaders readBy;
};

//! The offline write of a service whose rows are plain: one stored list, the
//! create's row built from its body, edits written over the row, deletes
//! dropping it. It is TrackedOfflineWrite with those choices made, and keeps
//! its contract (one transaction per queued write and its patches; edits and
//! deletes of rows made offline go into a create that waits unsent, or behind
//! one that may have been sent; no request names a temporary id).
//!
//! A reply whose "success" is not true fails with UserFacingError carrying its
//! message or the fixed text, and queues nothing. Rows are patched by ids that
//! are JSON integers only: a stored id written as text is left alone (the
//! write is still queued).
class SimpleOfflineWrite
{
public:
    // The API client is borrowed for the duration of the call; the container
    // outlives it.
    //! POST of the body to route.path.
    static QCoro::Task<> create(ProviderContainer &container, ApiClient *api, SimpleWriteRoute route, JsonMap body);
    //! PUT of the body to route.path + "/" + id; offline the body's keys are
    //! written over the stored row.
    static QCoro::Task<> update(ProviderContainer &container, ApiClient *api, SimpleWriteRoute route, qint64 id, JsonMap body);
    //! DELETE of route.path + "/" + id; offline the stored row is dropped.
    static QCoro::Task<> remove(ProviderContainer &container, ApiClient *api, SimpleWriteRoute route, qint64 id);

    //! A write whose offline path patches its stored copies its own way: the
    //! patches run in the queued row's transaction.
    struct Write
    {
        StoredList list;
        QString method; //!< "POST", "PUT", "PATCH" or "DELETE"
        QString path;
        std::optional<JsonMap> body;
        QString failureMessage;
        QList<StoredListPatch> patches;
        QList<OfflineIdField> idFields;
    };
    static QCoro::Task<> send(ProviderContainer &container, ApiClient *api, Write write);

    //! The payload of a list read: GET of the path with per_page = -1. A reply
    //! whose "success" is not true fails with UserFacingError(failed); data as a
    //! list, else data.data as a list (none or null: an empty list); any other
    //! shape fails.
    static QCoro::Task<JsonValue> fetchList(std::shared_ptr<ApiClient> api, QString path, QString failed);

    //! The list read of the promotion and guest services: fetchList through the
    //! resource cache under the list's key; the object elements read by fromJson
    //! in order. A payload that does not decode is never stored: the last good
    //! copy answers instead. Fails only without a usable stored copy.
    template<class T>
    static QCoro::Task<QList<T>> readList(ProviderContainer &container, std::shared_ptr<ApiClient> api, QString path, StoredList list,
                                          QString failed, std::function<T(const JsonMap &)> fromJson)
    {
        std::function<QList<T>(const JsonValue &)> decode = [fromJson](const JsonValue &payload) {
            QList<T> rows;
            for (const JsonValue &element : payload.toArray()) {
                if (element.isMap())
                    rows.append(fromJson(Json::asStringKeyedMap(element)));
            }
            return rows;
        };
        std::function<QCoro::Task<JsonValue>()> fetch = [api, path, failed] { return fetchList(api, path, failed); };
        auto cache = readCache(container);
        QList<T> rows = co_await cache->template readThrough<QList<T>>(decode, std::move(fetch), list.resourceKey, list.branchScoped);
        co_return rows;
    }

    //! The sync run's report of a replayed create: when it is one of `lists`,
    //! rewrites its temporary id to the backend's in every one of them.
    static void recordReplayedCreate(ProviderContainer &container, const ReplayedCreate &create, const QList<StoredList> &lists);

private:
    static std::shared_ptr<OfflineResourceCacheService> readCache(ProviderContainer &container);
};

} // namespace brivanta
