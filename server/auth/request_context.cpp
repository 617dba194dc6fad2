/*
 * Turns the context's yes/no checks and optional ids into guards that throw an ApiError, which
 * BackendServer::dispatch makes the reply.
 */
#include "server/auth/request_context.h"

#include "server/http/api_error.h"

namespace brivanta::server {

void RequestContext::requirePermission(const QString &permission) const
{
    if (!can(permission))
        throw ApiError::permissionDenied();
}

void RequestContext::requireAnyPermission(std::initializer_list<QString> list) const
{
    for (const QString &permission : list) {
        if (can(permission))
            return;
    }
    // An empty list also ends here, even for a super admin, because can() is never asked.
    throw ApiError::permissionDenied();
}

qint64 RequestContext::requireBranch() const
{
    if (!branchId)
        throw ApiError(ApiError::Kind::Validation, QStringLiteral("Please select a branch first."));
    return *branchId;
}

qint64 RequestContext::requireTenant() const
{
    // Tests presence, not value: an id of 0 would pass.
    if (!tenantId)
        throw ApiError::branchForbidden();
    return *tenantId;
}

} // namespace brivanta::server
