/*
 * Converts the user and the sign-in answer between JSON and structs, and answers role questions
 * about a user. Reading throws on the first value of the wrong kind, so a caller gets a complete
 * object or none. What toJson() writes can be read again by fromJson(), which the cached user in
 * the preferences relies on.
 */
#include "features/auth/models/user.h"

namespace brivanta {

namespace {

// A missing or null list reads as empty, so such a user simply has no roles or permissions. One
// item that is not text rejects the whole list.
QStringList readTextList(const JsonMap &json, const QString &key)
{
    const JsonValue v = json.value(key);
    if (Json::isAbsentOrNull(v))
        return {};
    if (!v.isArray())
        throw JsonError(QStringLiteral("\"%1\" must be a list").arg(key));
    QStringList out;
    for (const JsonValue &item : v.toArray()) {
        if (!item.isString())
            throw JsonError(QStringLiteral("\"%1\" must hold texts only").arg(key));
        out.append(item.toString());
    }
    return out;
}

JsonList userToList(const QStringList &values)
{
    JsonList list;
    for (const QString &v : values)
        list.append(v);
    return list;
}

// Writes an explicit null for an empty value, which keeps the key in the output;
// Json::optionalInt() is its counterpart when reading.
JsonValue optionalInt(const std::optional<qint64> &v)
{
    return v ? JsonValue(*v) : JsonValue(QCborValue::Null);
}

} // namespace

User User::fromJson(const JsonMap &json)
{
    User user;
    user.id = Json::requireInt(json, u"id");
    user.name = Json::requireString(json, u"name");
    user.email = Json::requireString(json, u"email");
    user.branchId = Json::optionalInt(json, u"branch_id");
    user.tenantId = Json::optionalInt(json, u"tenant_id");
    user.roles = readTextList(json, QStringLiteral("roles"));
    user.permissions = readTextList(json, QStringLiteral("permissions"));
    return user;
}

JsonMap User::toJson() const
{
    JsonMap json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("email"), email);
    json.insert(QStringLiteral("branch_id"), optionalInt(branchId));
    json.insert(QStringLiteral("tenant_id"), optionalInt(tenantId));
    json.insert(QStringLiteral("roles"), userToList(roles));
    json.insert(QStringLiteral("permissions"), userToList(permissions));
    return json;
}

// No user counts as not an admin, so callers can pass the signed-in state unchecked.
bool isAdminUser(const std::optional<User> &user)
{
    return user && (user->hasRole(Roles::admin) || user->hasRole(Roles::superAdmin));
}

bool isManagerUser(const std::optional<User> &user)
{
    return user && user->hasRole(Roles::manager);
}

bool isWaiterUser(const User &user)
{
    return user.hasRole(Roles::waiter);
}

AuthResponse AuthResponse::fromJson(const JsonMap &json)
{
    AuthResponse r;
    r.user = User::fromJson(Json::requireMap(json, u"user"));
    r.token = Json::requireString(json, u"token");
    return r;
}

JsonMap AuthResponse::toJson() const
{
    JsonMap json;
    json.insert(QStringLiteral("user"), user.toJson());
    json.insert(QStringLiteral("token"), token);
    return json;
}

} // namespace brivanta
