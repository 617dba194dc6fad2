#pragma once

#include <QDateTime>

#include <optional>

#include "server/auth/request_context.h"
#include "server/http/router.h"

namespace brivanta::server {

class BranchRepository;
class TokenRepository;
class UserRepository;
struct ApiRequest;
struct UserRecord;

//! Turns the bearer token and "X-Branch-ID" of a request into a RequestContext.
//! Every route but login passes through it before its handler runs.
class AccessGuard
{
public:
    AccessGuard(const UserRepository &users, const TokenRepository &tokens, const BranchRepository &branches)
        : m_users(users), m_tokens(tokens), m_branches(branches) {}

    //! The caller of the request. Throws 401 "Unauthenticated." for a missing, unknown or
    //! expired token or a disabled user; with Access::Scoped, 403 "You do not have access
    //! to this branch." for an "X-Branch-ID" the user may not use (other tenant, unknown,
    //! not a positive integer, or not the home branch of a non-admin), and for a branch
    //! named in the path that the user may not use.
    RequestContext authenticate(const ApiRequest &request, Access access, const QDateTime &now) const;

    //! The user of the token in an "Authorization" header value when it is valid at
    //! now and the user is not disabled; nullopt otherwise.
    std::optional<UserRecord> signedInUser(const QByteArray &authorization, const QDateTime &now) const;

    //! The token of a "Bearer <token>" header value; empty for any other.
    static QString bearerToken(const QByteArray &authorization);

    //! Throws the branch 403 unless the user may work in branchId; answers the branch's tenant.
    qint64 checkBranch(const RequestContext &context, qint64 branchId) const;

private:
    //! A route whose path names a branch ("{branchId}") is held to the same rule as
    //! "X-Branch-ID": throws the branch 403 for a branch of the tenant the user may not use.
    void checkPathBranch(const ApiRequest &request, const RequestContext &context) const;

    const UserRepository &m_users;
    const TokenRepository &m_tokens;
    const BranchRepository &m_branches;
};

} // namespace brivanta::server
