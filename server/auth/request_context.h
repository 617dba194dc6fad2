#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace brivanta::server {

//! Who is calling and in which branch: resolved once per request by AccessGuard and
//! handed to every handler. Handlers scope all data through it.
struct RequestContext {
    qint64 userId = 0;
    QString name;
    QString email;
    std::optional<qint64> tenantId;
    std::optional<qint64> homeBranchId; //!< the user's own branch_id
    std::optional<qint64> branchId;     //!< the branch of this request ("X-Branch-ID" or home)
    QStringList roles;
    QStringList permissions;

    bool signedIn() const { return userId != 0; }
    bool hasRole(const QString &role) const { return roles.contains(role); }
    bool isSuperAdmin() const { return hasRole(QStringLiteral("super_admin")); }
    //! Admins and super admins may use every branch of their tenant.
    bool isAdmin() const { return isSuperAdmin() || hasRole(QStringLiteral("admin")); }
    //! super_admin passes every permission check.
    bool can(const QString &permission) const { return isSuperAdmin() || permissions.contains(permission); }

    //! Throws 403 "You do not have permission for this action." without the permission.
    void requirePermission(const QString &permission) const;
    //! Throws the same 403 unless at least one of the permissions is held.
    void requireAnyPermission(std::initializer_list<QString> permissions) const;
    //! The request's branch; throws 422 when the request names none and the user has no home branch.
    qint64 requireBranch() const;
    //! The user's tenant; throws 403 for a user without a tenant.
    qint64 requireTenant() const;
};

} // namespace brivanta::server
