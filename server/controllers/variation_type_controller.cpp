/*
 * Lists a tenant's variation types and adds new ones, both within the tenant of the request
 * context. Creating needs a permission, while listing checks none here. A new name must be present
 * and not yet taken before it is inserted.
 */
#include "server/controllers/variation_type_controller.h"

#include <QJsonArray>

#include "server/http/api_error.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/catalogue_admin_repository.h"

namespace brivanta::server {

void VariationTypeController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/variation-types"),
               [this](const ApiRequest &, const RequestContext &context) { return list(context); });
    router.add("POST", QStringLiteral("/api/variation-types"),
               [this](const ApiRequest &request, const RequestContext &context) { return create(request, context); });
}

ApiReply VariationTypeController::list(const RequestContext &context) const
{
    QJsonArray rows;
    for (const VariationTypeRecord &type : m_admin.variationTypes(context.requireTenant()))
        rows.append(type.toJson());
    return ApiReply::ok(rows);
}

ApiReply VariationTypeController::create(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(QStringLiteral("manage_menu_items"));
    const qint64 tenantId = context.requireTenant();
    const auto name = RequestFields(request).text(QStringLiteral("name"));
    if (!name)
        throw ApiError::invalidField(QStringLiteral("name"), QStringLiteral("The name field is required."));
    // The lookup is limited to the tenant, so two tenants can use the same name. It has to run
    // before the insert to give the client an error tied to the name field.
    if (m_admin.variationTypeNamed(tenantId, *name))
        throw ApiError::invalidField(QStringLiteral("name"), QStringLiteral("The name has already been taken."));
    const qint64 id = m_admin.createVariationType(tenantId, *name);
    // The answer is put together from the new id and the checked name, without a second read.
    return ApiReply::created(VariationTypeRecord{id, *name}.toJson(), QStringLiteral("Variation type created"));
}

} // namespace brivanta::server
