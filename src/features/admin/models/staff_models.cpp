/*
 * Reads staff accounts and roles from JSON and holds the small rules of the staff screen. A value
 * of the wrong kind throws instead of being skipped, even for keys whose values are not kept, so a
 * row is either read whole or not at all.
 */
#include "features/admin/models/staff_models.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

QString staffTextOr(const JsonMap &json, QStringView key)
{
    return Json::optionalString(json, key).value_or(QString());
}

//! The role's text form: an object's "name" (text or null), else the value as text.
QString staffRoleText(const JsonValue &element)
{
    if (element.isMap())
        return staffTextOr(Json::asStringKeyedMap(element), u"name");
    return Json::textOf(element);
}

} // namespace

StaffMember StaffMember::fromJson(const JsonMap &json)
{
    StaffMember member;
    member.id = Json::requireInt(json, u"id");
    member.name = staffTextOr(json, u"name");
    member.email = staffTextOr(json, u"email");
    member.phone = Json::optionalString(json, u"phone");
    const std::optional<QString> role = Json::optionalString(json, u"role");
    const JsonList roles = Json::optionalList(json, u"roles");
    QStringList roleTexts;
    // All elements are converted even when "role" decides, so an object whose "name" is a number
    // fails the row regardless.
    for (const JsonValue &element : roles)
        roleTexts.append(staffRoleText(element));
    // An empty "role" text still counts as given. Likewise a first element without a name yields
    // an empty role; "waiter" needs the list itself to be empty.
    if (role)
        member.role = *role;
    else
        member.role = roleTexts.isEmpty() ? u"waiter"_s : roleTexts.first();
    member.isActive = Json::optionalBool(json, u"is_active").value_or(true);
    // Checked for their kind, not kept.
    Json::optionalInt(json, u"branch_id");
    Json::optionalString(json, u"created_at");
    return member;
}

StaffRole StaffRole::fromJson(const JsonMap &json)
{
    StaffRole role;
    role.id = Json::optionalInt(json, u"id");
    role.name = Json::optionalString(json, u"name");
    for (const JsonValue &permission : Json::optionalList(json, u"permissions")) {
        // One permission that is not text rejects the whole role, so a partly read permission list
        // is not returned.
        if (!permission.isString())
            throw JsonError(u"\"permissions\" must hold texts only"_s);
        role.permissions.append(permission.toString());
    }
    return role;
}

namespace StaffRules {

QString avatarLetter(const QString &name)
{
    return name.isEmpty() ? u"S"_s : name.left(1).toUpper();
}

QStringList roleChoices()
{
    // Includes "waiter", the role StaffMember::fromJson() falls back to, so a member read without
    // a role still matches a choice.
    return {u"waiter"_s, u"manager"_s, u"admin"_s, u"kds_staff"_s};
}

} // namespace StaffRules

} // namespace brivanta
