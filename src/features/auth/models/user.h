#pragma once

#include <optional>

#include <QStringList>

#include "core/utils/json.h"

namespace brivanta {

//! The signed-in user with roles and permission keys.
struct User
{
    qint64 id = 0;
    QString name;
    QString email;
    std::optional<qint64> branchId;
    std::optional<qint64> tenantId;
    QStringList roles;
    QStringList permissions;

    //! Strict: a value of another kind (an id sent as text, a null name, a number
    //! among the roles) throws JsonError. Other keys are ignored.
    static User fromJson(const JsonMap &json);
    //! The seven keys in order, nulls included.
    JsonMap toJson() const;

    bool hasRole(const QString &role) const { return roles.contains(role); }
    bool hasPermission(const QString &key) const { return permissions.contains(key); }

    bool operator==(const User &) const = default;
};

namespace Roles {
inline const QString superAdmin = QStringLiteral("super_admin");
inline const QString admin = QStringLiteral("admin");
inline const QString manager = QStringLiteral("manager");
inline const QString waiter = QStringLiteral("waiter");
inline const QString kdsStaff = QStringLiteral("kds_staff");
} // namespace Roles

bool isAdminUser(const std::optional<User> &user);
bool isManagerUser(const std::optional<User> &user);
bool isWaiterUser(const User &user);

struct AuthResponse
{
    User user;
    QString token;

    static AuthResponse fromJson(const JsonMap &json);
    JsonMap toJson() const;
};

} // namespace brivanta
