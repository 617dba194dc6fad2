#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/json.h"
#include "features/manager/providers/catalogue_offline_writer.h"

namespace brivanta {

class ApiClient;
struct ReplayedCreate;

//! What one service's rows need of the simple offline write: where they are
//! stored and sent, the failure texts, and the row shown for a create made
//! offline.
struct SimpleWriteRoute
{
    CatalogueList list;          //!< resource key and scoping of the stored list
    QString path;                //!< the collection path ("/discounts"); rows at path + "/" + id
    QString createFailed;
    QString updateFailed;
    QString deleteFailed;
    //! The keys of the optimistic row after "id", from the create's body; the
    //! write adds "id" first and "_offline_local_uuid" last.
    std::function<JsonMap(const JsonMap &body)> optimisticRow;
};

//! The offline write of the promotion and guest services.
//!
//! A write is sent once. A reply whose "success" is not true fails with its
//! message or the fixed text and queues nothing; a failure for want of a
//! network (shouldQueueOfflineMutation) queues the write and patches the stored
//! list, and completes as if sent; every other failure reaches the caller.
//!
//! Contract:
//! - The queued row and the patch of the stored copy are one store transaction,
//!   and each patch reads, changes and stores its copy without a wait, so two
//!   patches of one list never interleave.
//! - A create made offline shows first in the stored list with a negative id and
//!   "_offline_local_uuid". While its create waits, an edit of that row is folded
//!   into the queued create and a delete removes it; nothing is sent. Once it was
//!   replayed, both go to the backend's id (kept by recordReplayedCreate). No
//!   request ever names a negative id, and nothing is left in the queue that
//!   could never be sent.
//! - Rows are patched by ids that are JSON integers only: a stored id written as
//!   text is left alone (the write is still queued).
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

    //! A write whose offline path patches its stored copy its own way:
    //! patch(cache) runs in the queued row's transaction.
    struct Write
    {
        CatalogueList list;
        QString method; //!< "POST", "PUT", "PATCH" or "DELETE"
        QString path;
        std::optional<JsonMap> body;
        QString failureMessage;
        std::function<void(OfflineResourceCacheService &cache)> patch;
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
    static QCoro::Task<QList<T>> readList(ProviderContainer &container, std::shared_ptr<ApiClient> api, QString path, CatalogueList list,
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

    //! The sync run's report of a replayed create of one of `lists`: keeps the
    //! backend's id for the temporary one and rewrites the stored lists.
    static void recordReplayedCreate(ProviderContainer &container, const ReplayedCreate &create, const QList<CatalogueList> &lists);

private:
    static std::shared_ptr<OfflineResourceCacheService> readCache(ProviderContainer &container);
};

} // namespace brivanta
