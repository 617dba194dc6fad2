/*
 * Creates, renames and deletes menu categories of the request's branch. Each handler checks the
 * permission first; update and remove then fetch the category through requireCategory, which ties
 * the id to the caller's tenant and branch. The repository calls for update and delete rely on
 * that step, since they are given no tenant or branch of their own.
 */
#include "server/controllers/category_admin_controller.h"

#include "server/http/api_error.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/catalogue_admin_repository.h"
#include "server/util/slug.h"

namespace brivanta::server {

namespace {

const QString ManageCategories = QStringLiteral("manage_categories");

// Returns a copy, which update edits freely; nothing is stored until updateCategory is called.
CategoryRecord requireCategory(const CatalogueAdminRepository &admin, const ApiRequest &request, const RequestContext &context)
{
    const auto category = admin.category(context.requireTenant(), context.requireBranch(), request.pathId(QStringLiteral("id")));
    if (!category)
        throw ApiError::invalidField(QStringLiteral("id"), QStringLiteral("The selected category is invalid."));
    return *category;
}

// Shared by create, where the name must be present, and update, which calls it only when a name
// was sent; a name without text is thus refused in both.
QString requireName(const RequestFields &fields)
{
    const auto name = fields.text(QStringLiteral("name"));
    if (!name)
        throw ApiError::invalidField(QStringLiteral("name"), QStringLiteral("The name field is required."));
    return *name;
}

} // namespace

void CategoryAdminController::registerRoutes(Router &router)
{
    router.add("POST", QStringLiteral("/api/categories"),
               [this](const ApiRequest &request, const RequestContext &context) { return create(request, context); });
    router.add("PUT", QStringLiteral("/api/categories/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return update(request, context); });
    router.add("DELETE", QStringLiteral("/api/categories/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return remove(request, context); });
}

ApiReply CategoryAdminController::create(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageCategories);
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    const RequestFields fields(request);
    const QString name = requireName(fields);
    // A slug sent by the caller is used as it stands; slugFrom runs on the name only to supply a
    // missing one.
    const QString slug = fields.text(QStringLiteral("slug")).value_or(slugFrom(name));
    const qint64 id = m_admin.createCategory(tenantId, branchId, name, slug);
    return ApiReply::created(m_admin.category(tenantId, branchId, id)->toJson(), QStringLiteral("Category created"));
}

ApiReply CategoryAdminController::update(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageCategories);
    CategoryRecord category = requireCategory(m_admin, request, context);
    const RequestFields fields(request);
    if (fields.has(QStringLiteral("name")))
        category.name = requireName(fields);
    // Must follow the name: a slug sent without text is rebuilt from the new name. A rename that
    // does not mention the slug keeps the old one.
    if (fields.has(QStringLiteral("slug")))
        category.slug = fields.text(QStringLiteral("slug")).value_or(slugFrom(category.name));
    m_admin.updateCategory(category);
    return ApiReply::ok(category.toJson(), QStringLiteral("Category updated"));
}

ApiReply CategoryAdminController::remove(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageCategories);
    const CategoryRecord category = requireCategory(m_admin, request, context);
    // The id alone is enough here because requireCategory has already matched it to the branch.
    m_admin.deleteCategory(category.id);
    return ApiReply::ok(QJsonValue::Null, QStringLiteral("Category deleted"));
}

} // namespace brivanta::server
