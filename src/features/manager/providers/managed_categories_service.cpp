#include "features/manager/providers/managed_categories_service.h"

#include "core/network/api_client.h"
#include "features/admin/providers/branches_provider.h"
#include "features/manager/providers/catalogue_access.h"
#include "features/manager/providers/catalogue_messages.h"
#include "features/manager/providers/catalogue_offline_writer.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString CategoriesPath = u"/categories"_s;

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

} // namespace

const Provider<std::shared_ptr<ManagedCategoriesService>> managedCategoriesServiceProvider{
    "managedCategoriesServiceProvider",
    [](Ref &ref) { return std::make_shared<ManagedCategoriesService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<QList<JsonMap>> managedCategoriesProvider{"managedCategoriesProvider",
                                                               [](Ref ref) -> QCoro::Task<QList<JsonMap>> {
                                                                   ref.watch(currentBranchProvider);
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
    CatalogueOfflineWriter writer(m_container);
    QueryParams everyCategory{{u"per_page"_s, u"-1"_s}};
    QCoro::Task<QList<JsonMap>> reading =
        writer.readList(m_api.get(), CategoriesPath, std::move(everyCategory), std::nullopt, CatalogueLists::categories);
    co_return co_await std::move(reading);
}

QCoro::Task<> ManagedCategoriesService::createCategory(JsonMap body)
{
    CatalogueAccess::require(m_container, CatalogueAccess::Area::Categories);
    CatalogueOfflineWriter writer(m_container);
    const QString key = CatalogueLists::categories.resourceKey;
    const auto shown = [key, body](qint64 temporaryId) {
        return QList<CatalogueListPatch>{CataloguePatches::prependOptimistic(key, categoryRow(temporaryId, body))};
    };
    QCoro::Task<> creating =
        writer.createRow(m_api.get(), CatalogueLists::categories, CategoriesPath, body, CatalogueMessages::createCategoryFailed, shown);
    co_await std::move(creating);
}

QCoro::Task<> ManagedCategoriesService::updateCategory(qint64 id, JsonMap body)
{
    CatalogueAccess::require(m_container, CatalogueAccess::Area::Categories);
    CatalogueOfflineWriter writer(m_container);
    const QString key = CatalogueLists::categories.resourceKey;
    CatalogueOfflineWriter::RowEdit edit{
        body, CatalogueMessages::updateCategoryFailed,
        [key, body](qint64 temporaryId) {
            return QList<CatalogueListPatch>{CataloguePatches::replaceRows(key, {temporaryId}, categoryRow(temporaryId, body), true)};
        },
        [key, body](const CatalogueOfflineWriter::WriteTarget &target) {
            return QList<CatalogueListPatch>{CataloguePatches::mergeIntoRows(key, target.rowIds, body)};
        }};
    QCoro::Task<> updating = writer.updateRow(m_api.get(), CatalogueLists::categories, CategoriesPath, id, std::move(edit));
    co_await std::move(updating);
}

QCoro::Task<> ManagedCategoriesService::deleteCategory(qint64 id)
{
    CatalogueAccess::require(m_container, CatalogueAccess::Area::Categories);
    CatalogueOfflineWriter writer(m_container);
    QCoro::Task<> deleting = writer.deleteRow(m_api.get(), CatalogueLists::categories, CategoriesPath, id, CatalogueMessages::deleteCategoryFailed);
    co_await std::move(deleting);
}

} // namespace brivanta
