/*
 * Reads and changes the back office's category list, online or offline. Each change passes the
 * access check, then goes to a TrackedOfflineWrite together with callbacks that say how the stored
 * list should look if the change has to wait. Reads go through the same CatalogueLists::categories
 * entry as the writes, which is what lets a waiting change appear in the list. The callbacks get
 * the temporary id or target ids from the writer and return patches; they store nothing
 * themselves.
 */
#include "features/manager/providers/managed_categories_service.h"

#include "core/network/api_client.h"
#include "core/storage/tracked_offline_write.h"
#include "features/admin/providers/branches_provider.h"
#include "features/manager/providers/catalogue_access.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/catalogue_messages.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString CategoriesPath = u"/categories"_s;

// Only a missing key becomes empty text; a null or a number passes through unchanged.
JsonValue textOrEmpty(const JsonMap &body, const QString &key)
{
    const JsonValue value = body.value(key);
    return value.isUndefined() ? JsonValue(QString()) : value;
}

//! The row shown for a category made offline.
JsonMap categoryRow(qint64 id, const JsonMap &body)
{
    JsonMap row;
    row.insert(u"id"_s, id);
    row.insert(u"name"_s, textOrEmpty(body, u"name"_s));
    row.insert(u"slug"_s, textOrEmpty(body, u"slug"_s));
    return row;
}

TrackedOfflineWrite::Route categoryRoute(const QString &failureMessage)
{
    return TrackedOfflineWrite::Route{.list = CatalogueLists::categories, .failureMessage = failureMessage};
}

} // namespace

const Provider<std::shared_ptr<ManagedCategoriesService>> managedCategoriesServiceProvider{
    "managedCategoriesServiceProvider",
    [](Ref &ref) { return std::make_shared<ManagedCategoriesService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<QList<JsonMap>> managedCategoriesProvider{"managedCategoriesProvider",
                                                               [](Ref ref) -> QCoro::Task<QList<JsonMap>> {
                                                                   // The value is not used; watching it makes the list
                                                                   // load again when the current branch changes.
                                                                   ref.watch(currentBranchIdProvider);
                                                                   // This local pointer keeps the service, and the
                                                                   // client it lends out, alive while the coroutine is
                                                                   // suspended.
                                                                   auto service = ref.watch(managedCategoriesServiceProvider);
                                                                   co_return co_await service->getCategories();
                                                               },
                                                               Keep::WhileWatched};

ManagedCategoriesService::ManagedCategoriesService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

QCoro::Task<QList<JsonMap>> ManagedCategoriesService::getCategories()
{
    QueryParams everyCategory{{u"per_page"_s, u"-1"_s}};
    QCoro::Task<QList<JsonMap>> reading =
        CatalogueLists::readList(m_container, m_api.get(), CategoriesPath, std::move(everyCategory), std::nullopt, CatalogueLists::categories);
    co_return co_await std::move(reading);
}

QCoro::Task<> ManagedCategoriesService::createCategory(JsonMap body)
{
    // Checked before the body is handed over, so a refusal by exception leaves nothing sent or
    // queued.
    CatalogueAccess::require(m_container, CatalogueAccess::Area::Categories);
    // Lives in the coroutine's frame, so it outlasts the task awaited below.
    TrackedOfflineWrite writer(m_container);
    const QString key = CatalogueLists::categories.resourceKey;
    const auto shown = [key](qint64 temporaryId, const JsonMap &sent) {
        return QList<StoredListPatch>{StoredListPatches::appendOptimistic(key, categoryRow(temporaryId, sent))};
    };
    QCoro::Task<TrackedOfflineWrite::Created> creating =
        writer.createRow(m_api.get(), categoryRoute(CatalogueMessages::createCategoryFailed), CategoriesPath, std::move(body), shown);
    co_await std::move(creating);
}

QCoro::Task<> ManagedCategoriesService::updateCategory(qint64 id, JsonMap body)
{
    CatalogueAccess::require(m_container, CatalogueAccess::Area::Categories);
    TrackedOfflineWrite writer(m_container);
    const QString key = CatalogueLists::categories.resourceKey;
    TrackedOfflineWrite::RowEdit edit;
    edit.body = std::move(body);
    // A create that waits unsent is sent as the category now reads.
    edit.fold = [](const JsonMap &, const JsonMap &sent) { return sent; };
    // The row is rebuilt from the edit alone, in step with the fold above: editing row -3 with
    // only {"name": "Tea"} shows id -3, name "Tea" and an empty slug.
    edit.shownInQueuedCreate = [key](qint64 temporaryId, const JsonMap &sent) {
        return QList<StoredListPatch>{StoredListPatches::replaceRows(key, {temporaryId}, categoryRow(temporaryId, sent), true)};
    };
    // Here the sent keys themselves are merged instead of a rebuilt row, so an edit of the name
    // alone does not bring an empty slug with it. The target's ids are used because a stored row
    // may still carry its temporary id.
    edit.shownWhenQueued = [key](const TrackedOfflineWrite::WriteTarget &target, const JsonMap &sent) {
        return QList<StoredListPatch>{StoredListPatches::mergeIntoRows(key, target.rowIds, sent)};
    };
    QCoro::Task<std::optional<HttpResponse>> updating =
        writer.updateRow(m_api.get(), categoryRoute(CatalogueMessages::updateCategoryFailed), CategoriesPath, id, std::move(edit));
    // The reply is dropped, so callers learn of a failure only through an exception.
    co_await std::move(updating);
}

QCoro::Task<RowDeletion> ManagedCategoriesService::deleteCategory(qint64 id)
{
    CatalogueAccess::require(m_container, CatalogueAccess::Area::Categories);
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<RowDeletion> deleting = writer.deleteRowReporting(m_api.get(), categoryRoute(CatalogueMessages::deleteCategoryFailed), CategoriesPath, id);
    // The outcome goes back to the caller unchanged, as a delete can end in more than one way
    // without throwing.
    const RowDeletion outcome = co_await std::move(deleting);
    co_return outcome;
}

} // namespace brivanta
