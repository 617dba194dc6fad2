#pragma once

#include <memory>

#include <QCoroTask>
#include <QList>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"

namespace brivanta {

struct RowDeletion;

class ApiClient;

//! The branch's menu categories as the back office keeps them. Reads go
//! through the resource cache under "categories", the key of the POS's
//! offline categories. Writes work offline as ManagedMenuItemsService's do:
//! queued, shown at once, completing as if sent; refused with a
//! CatalogueException without "manage_categories". Invalidates no provider.
class ManagedCategoriesService
{
public:
    ManagedCategoriesService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! GET "/categories" with per_page = -1.
    QCoro::Task<QList<JsonMap>> getCategories();
    //! POST "/categories" with the body ({name, slug}). Offline the row
    //! {id: temporary, name, slug (empty text when absent)} is put last, where
    //! the backend lists a new category.
    //! Fails with the backend's message or "Failed to create category.".
    QCoro::Task<> createCategory(JsonMap body);
    //! PUT "/categories/<id>" with the body; offline the body is written over
    //! the stored row. A category made offline is edited inside its queued
    //! create. Fails with the backend's message or "Failed to update category.".
    QCoro::Task<> updateCategory(qint64 id, JsonMap body);
    //! DELETE "/categories/<id>"; offline the row is dropped. A category made
    //! offline whose create still waits leaves with it, nothing sent. Fails
    //! with the backend's message or "Failed to delete category.".
    //! Answers what became of the row (a page says so).
    QCoro::Task<RowDeletion> deleteCategory(qint64 id);

private:
    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<ManagedCategoriesService>> managedCategoriesServiceProvider;

//! The branch's category rows ({id, name, slug}); read again when the branch changes.
extern const FutureProvider<QList<JsonMap>> managedCategoriesProvider;

} // namespace brivanta
