/*
 * Decides who is calling and which branch and tenant the request works in. The token leads to a
 * user, whose fields fill the context; for scoped routes the path's branch and then the header's
 * branch are checked against that context. Refusals leave as thrown API errors, so a returned
 * context has passed the checks its access level asks for.
 */
#include "server/auth/access_guard.h"

#include "server/http/api_error.h"
#include "server/http/api_request.h"
#include "server/store/branch_repository.h"
#include "server/store/token_repository.h"
#include "server/store/user_repository.h"

namespace brivanta::server {

QString AccessGuard::bearerToken(const QByteArray &authorization)
{
    const QByteArray header = authorization.trimmed();
    static constexpr QByteArrayView Scheme = "bearer ";
    // The trimmed header must be longer than the 7 characters of the scheme: "Bearer abc" has 10
    // and yields "abc", while a bare "Bearer" yields an empty token.
    if (header.size() <= Scheme.size() || QByteArrayView(header).first(Scheme.size()).compare(Scheme, Qt::CaseInsensitive) != 0)
        return {};
    return QString::fromLatin1(header.mid(Scheme.size()).trimmed());
}

RequestContext AccessGuard::authenticate(const ApiRequest &request, Access access, const QDateTime &now) const
{
    RequestContext context;
    if (access == Access::Public)
        return context;

    const std::optional<UserRecord> user = signedInUser(request.header("Authorization"), now);
    if (!user)
        throw ApiError::unauthenticated();

    context.userId = user->id;
    context.name = user->name;
    context.email = user->email;
    context.tenantId = user->tenantId;
    context.homeBranchId = user->branchId;
    // The home branch is the working branch until a header replaces it; homeBranchId stays
    // unchanged because checkBranch compares against it.
    context.branchId = user->branchId;
    context.roles = user->roles;
    context.permissions = user->permissions;

    if (access != Access::Scoped)
        return context;
    checkPathBranch(request, context);
    if (!request.hasHeader("X-Branch-ID"))
        return context;

    // Replayed offline work sends whatever branch was stored then: stale, negative or
    // garbage ids are refused with the same permanent 403.
    bool ok = false;
    // An empty header or "abc" fails to parse, and "-3" parses but is not positive; all three are
    // refused rather than falling back to the home branch.
    const qint64 branchId = QString::fromLatin1(request.header("X-Branch-ID")).trimmed().toLongLong(&ok);
    if (!ok || branchId <= 0)
        throw ApiError::branchForbidden();
    const qint64 tenantId = checkBranch(context, branchId);
    context.branchId = branchId;
    // For a caller without a tenant, this adopts the tenant of the chosen branch.
    context.tenantId = tenantId;
    return context;
}

std::optional<UserRecord> AccessGuard::signedInUser(const QByteArray &authorization, const QDateTime &now) const
{
    const auto userId = m_tokens.userFor(bearerToken(authorization), now);
    if (!userId)
        return std::nullopt;
    auto user = m_users.findById(*userId);
    // The user is looked up on each call, so a token that still resolves does not admit a disabled
    // account.
    if (!user || !user->active)
        return std::nullopt;
    return user;
}

// Only checks and never changes the working branch. A caller without a tenant goes straight to
// checkBranch, so an unknown id is a 403 there.
void AccessGuard::checkPathBranch(const ApiRequest &request, const RequestContext &context) const
{
    const auto param = request.pathParams.constFind(BranchPathParam);
    if (param == request.pathParams.cend())
        return;
    bool ok = false;
    const qint64 branchId = param->toLongLong(&ok);
    if (!ok)
        return; // not an id: the handler answers 404
    // A branch of the caller's tenant must be one the caller may use; any other id is
    // not found for this caller, which the handler answers.
    if (!context.tenantId || m_branches.find(branchId, *context.tenantId))
        checkBranch(context, branchId);
}

qint64 AccessGuard::checkBranch(const RequestContext &context, qint64 branchId) const
{
    // Stays empty for a caller with neither a tenant nor the super admin role, who is therefore
    // refused below.
    std::optional<BranchRecord> branch;
    if (context.tenantId)
        branch = m_branches.find(branchId, *context.tenantId);
    else if (context.isSuperAdmin())
        branch = m_branches.find(branchId);
    if (!branch)
        throw ApiError::branchForbidden();
    if (!context.isAdmin() && context.homeBranchId != branchId)
        throw ApiError::branchForbidden();
    return branch->tenantId;
}

} // namespace brivanta::server
