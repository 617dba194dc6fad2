/*
 * Fetches catalogue lists through the resource cache and picks the stored lists to correct once a
 * queued create has its server id. readList gives the cache a fetch step, which sends the GET,
 * takes the rows out of whichever reply shape came back and re-encodes them as a plain array, and
 * a decoder for that array. recordReplayedCreate chooses lists by the create's resource key and
 * leaves the rewriting to TrackedOfflineWrite.
 */
#include "features/manager/providers/catalogue_lists.h"

#include "core/network/api_client.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/tracked_offline_write.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/catalogue_messages.h"

using namespace Qt::StringLiterals;

namespace brivanta::CatalogueReplies {

namespace {

const QString CatalogueDataKey = u"data"_s;

} // namespace

QList<JsonMap> extractListPayload(const JsonValue &body, const std::optional<QString> &nestedKey)
{
    if (!body.isMap() || !body.toMap().value(u"success"_s).isTrue())
        throw CatalogueException(StoredRows::replyMessage(body, CatalogueMessages::requestFailed));
    const JsonValue data = body.toMap().value(CatalogueDataKey);
    // If the nested key holds neither a list nor a map with a list under "data", control falls
    // through to the general shapes below instead of failing.
    if (nestedKey && data.isMap()) {
        const JsonValue nested = data.toMap().value(*nestedKey);
        if (nested.isArray())
            return StoredRows::decodeMapList(nested);
        if (nested.isMap() && nested.toMap().value(CatalogueDataKey).isArray())
            return StoredRows::decodeMapList(nested.toMap().value(CatalogueDataKey));
    }
    if (data.isArray())
        return StoredRows::decodeMapList(data);
    if (data.isMap() && data.toMap().value(CatalogueDataKey).isArray())
        return StoredRows::decodeMapList(data.toMap().value(CatalogueDataKey));
    // A successful reply without a list counts as an empty list, not as an error.
    return {};
}

} // namespace brivanta::CatalogueReplies

namespace brivanta::CatalogueLists {

namespace {

// The path, query and key are taken by value so that they live in the coroutine frame across the
// co_await; the client is a plain pointer and must outlive the request.
QCoro::Task<JsonValue> fetchCatalogueRows(ApiClient *api, QString path, QueryParams query, std::optional<QString> nestedKey)
{
    const HttpResponse response = co_await api->get(std::move(path), std::move(query));
    const QList<JsonMap> rows = CatalogueReplies::extractListPayload(response.body, nestedKey);
    // The reply's envelope is gone at this point, so the decoder in readList needs to handle a
    // bare list of rows only.
    co_return JsonValue(StoredRows::toJsonList(rows));
}

QList<StoredList> everyCatalogueList()
{
    return {menuItems, variationTypes, categories, tables, taxes, activeTaxes};
}

} // namespace

QCoro::Task<QList<JsonMap>> readList(ProviderContainer &container, ApiClient *api, QString path, QueryParams query,
                                     std::optional<QString> nestedKey, StoredList list)
{
    auto cache = container.read(offlineResourceCacheServiceProvider);
    std::function<QList<JsonMap>(const JsonValue &)> decode = StoredRows::decodeMapList;
    // The closure owns copies of the arguments and passes copies on, so the fetch does not depend
    // on the closure staying alive once it has started.
    std::function<QCoro::Task<JsonValue>()> fetch = [api, path, query, nestedKey] { return fetchCatalogueRows(api, path, query, nestedKey); };
    QList<JsonMap> rows = co_await cache->readThrough<QList<JsonMap>>(decode, std::move(fetch), list.resourceKey, list.branchScoped);
    co_return rows;
}

void recordReplayedCreate(ProviderContainer &container, const ReplayedCreate &create)
{
    // Tables name the pricing zone they are in.
    if (create.resourceKey == u"pricing_zones"_s) {
        TrackedOfflineWrite::recordReplayedCreateIn(container, create, {tables});
        return;
    }
    // A match on one list corrects all of them, since a new category's temporary id may also stand
    // in a menu item's row.
    const QList<StoredList> lists = everyCatalogueList();
    for (const StoredList &list : lists) {
        if (list.resourceKey == create.resourceKey) {
            TrackedOfflineWrite::recordReplayedCreateIn(container, create, lists);
            return;
        }
    }
}

} // namespace brivanta::CatalogueLists
