/*
 * Answers the menu categories of the request's branch as a JSON array, in the order the catalogue
 * gives them; a branch without categories gets an empty array.
 */
#include "server/controllers/category_controller.h"

#include <QJsonArray>

#include "server/http/router.h"
#include "server/store/catalogue_repository.h"

namespace brivanta::server {

void CategoryController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/categories"),
               [this](const ApiRequest &, const RequestContext &context) { return list(context); });
}

ApiReply CategoryController::list(const RequestContext &context) const
{
    QJsonArray rows;
    // Needs both a tenant and a branch, but no permission.
    for (const CategoryRecord &category : m_catalogue.categories(context.requireTenant(), context.requireBranch()))
        rows.append(category.toJson());
    return ApiReply::ok(rows);
}

} // namespace brivanta::server
