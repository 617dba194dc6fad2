/*
 * Manages the staff accounts of one branch: handlers turn the request's JSON into a record, check
 * it and pass it to the staff repository this controller owns. Update and delete start from a
 * shared loader that checks the permission, finds the account within the caller's tenant and
 * branch, and guards super admin accounts. Create has no account to load, so it checks the
 * permission itself and meets the super admin rule through the role check. The checks throw on the
 * first bad value, ahead of the repository write.
 */
#include "server/controllers/staff_controller.h"

#include <QJsonArray>
#include <QRegularExpression>

#include "server/auth/request_context.h"
#include "server/http/api_error.h"
#include "server/http/api_request.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"

namespace brivanta::server {

namespace {

const QString ManageStaff = QStringLiteral("manage_staff");
constexpr qsizetype LongestStaffText = 255;
constexpr qsizetype LongestStaffPhone = 32;
//! No longer address can sign in.
constexpr qsizetype LongestStaffEmail = 254;

//! A text field of the body, trimmed; none when absent or null; 422 for another type
//! or for more than `longest` characters.
std::optional<QString> staffText(const QJsonObject &body, const QString &field, qsizetype longest = LongestStaffText)
{
    const QJsonValue value = body.value(field);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // Without this a number would pass as an empty text, since toString() gives that for any other
    // type.
    if (!value.isString())
        throw ApiError::invalidField(field, QStringLiteral("The %1 must be a string.").arg(field));
    const QString text = value.toString().trimmed();
    // Measured after trimming, so surrounding blanks do not count against the limit. A text of
    // blanks alone comes back as empty rather than none, and callers treat the two differently.
    RequestFields::checkLength(field, text, longest);
    return text;
}

// Absent, null and blank all end up as the same empty text and get the same message.
QString requiredStaffText(const QJsonObject &body, const QString &field, qsizetype longest = LongestStaffText)
{
    const QString text = staffText(body, field, longest).value_or(QString());
    if (text.isEmpty())
        throw ApiError::invalidField(field, QStringLiteral("The %1 field is required.").arg(field));
    return text;
}

// An update passes the account's id as ownId; create passes 0, having no id yet.
void requireStaffEmail(const StaffRepository &staff, const QString &email, qint64 ownId)
{
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!shape.match(email).hasMatch())
        throw ApiError::invalidField(QStringLiteral("email"), QStringLiteral("The email must be a valid email address."));
    if (staff.emailTaken(email, ownId))
        throw ApiError::invalidField(QStringLiteral("email"), QStringLiteral("The email has already been taken."));
}

// Returns the role it was given, so callers can check and assign in one step. An unknown name is
// refused as invalid for everyone; the super admin rule applies only to known ones.
QString requireStaffRole(const QString &role, const RequestContext &context)
{
    if (!StaffRoles::names().contains(role))
        throw ApiError::invalidField(QStringLiteral("role"), QStringLiteral("The selected role is invalid."));
    if (role == QLatin1String("super_admin") && !context.isSuperAdmin())
        throw ApiError(ApiError::Kind::Forbidden, QStringLiteral("Only a super admin can manage super admin accounts."));
    return role;
}

} // namespace

// The hasher goes on to the repository and is not kept here. The schema is ensured in the
// constructor, before registerRoutes can make a handler reachable.
StaffController::StaffController(Database &db, const PasswordHasher &hasher)
    : m_staff(db, hasher)
{
    StaffRepository::ensureSchema(db);
}

void StaffController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/users"), [this](const ApiRequest &, const RequestContext &context) { return list(context); });
    router.add("POST", QStringLiteral("/api/users"),
               [this](const ApiRequest &request, const RequestContext &context) { return create(request, context); });
    router.add("PUT", QStringLiteral("/api/users/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return update(request, context); });
    router.add("DELETE", QStringLiteral("/api/users/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return remove(request, context); });
    // Captures nothing, as the answer is the same for every branch, but it still demands the
    // permission.
    router.add("GET", QStringLiteral("/api/roles"), [](const ApiRequest &, const RequestContext &context) {
        context.requirePermission(ManageStaff);
        return ApiReply::ok(StaffRoles::toJson());
    });
}

ApiReply StaffController::list(const RequestContext &context) const
{
    context.requirePermission(ManageStaff);
    QJsonArray rows;
    for (const StaffRecord &staff : m_staff.listForBranch(context.requireTenant(), context.requireBranch()))
        rows.append(staff.toJson());
    return ApiReply::ok(rows);
}

ApiReply StaffController::create(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageStaff);
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    const QJsonObject body = request.jsonBody();

    StaffRepository::NewStaff staff;
    staff.name = requiredStaffText(body, QStringLiteral("name"));
    staff.email = requiredStaffText(body, QStringLiteral("email"), LongestStaffEmail);
    requireStaffEmail(m_staff, staff.email, 0);
    const QJsonValue password = body.value(QStringLiteral("password"));
    // Read directly rather than through staffText, which would trim it: blanks belong to the
    // password and count towards its length. A missing or non-string value becomes empty and fails
    // the length check.
    staff.password = password.isString() ? password.toString() : QString();
    if (staff.password.size() < 6)
        throw ApiError::invalidField(QStringLiteral("password"), QStringLiteral("The password must be at least 6 characters."));
    const std::optional<QString> phone = staffText(body, QStringLiteral("phone"), LongestStaffPhone);
    // A blank phone is treated as not given, so no empty text is stored.
    if (phone && !phone->isEmpty())
        staff.phone = phone;
    // Only an absent or null role becomes "waiter"; a blank one goes to the role check as it is.
    staff.role = requireStaffRole(staffText(body, QStringLiteral("role")).value_or(QStringLiteral("waiter")), context);
    if (const auto active = RequestFields(request).flag(QStringLiteral("is_active")))
        staff.active = *active;

    const qint64 id = m_staff.create(tenantId, branchId, staff);
    return ApiReply::created(m_staff.find(id, tenantId, branchId)->toJson(), QStringLiteral("Staff member created"));
}

StaffRecord StaffController::requireStaff(const ApiRequest &request, const RequestContext &context) const
{
    context.requirePermission(ManageStaff);
    auto staff = m_staff.find(request.pathId(QStringLiteral("id")), context.requireTenant(), context.requireBranch());
    if (!staff)
        throw ApiError::notFound(QStringLiteral("User"));
    // Stands in the shared loader so that update and delete are both covered, whichever fields are
    // sent.
    if (staff->isSuperAdmin() && !context.isSuperAdmin())
        throw ApiError(ApiError::Kind::Forbidden, QStringLiteral("Only a super admin can manage super admin accounts."));
    return *staff;
}

ApiReply StaffController::update(const ApiRequest &request, const RequestContext &context)
{
    StaffRecord staff = requireStaff(request, context);
    const QJsonObject body = request.jsonBody();

    // contains() is also true for a null, so a null name is refused as required, while an absent
    // one leaves the name alone.
    if (body.contains(QStringLiteral("name")))
        staff.name = requiredStaffText(body, QStringLiteral("name"));
    if (body.contains(QStringLiteral("email"))) {
        staff.email = requiredStaffText(body, QStringLiteral("email"), LongestStaffEmail);
        requireStaffEmail(m_staff, staff.email, staff.id);
    }
    if (body.contains(QStringLiteral("phone"))) {
        const std::optional<QString> phone = staffText(body, QStringLiteral("phone"), LongestStaffPhone);
        // Null or blank clears the number.
        staff.phone = phone && !phone->isEmpty() ? phone : std::nullopt;
    }
    bool roleChanged = false;
    // A role the account already holds changes nothing: one with "manager" and "waiter" that is
    // sent "waiter" keeps both. A role it lacks replaces the whole set.
    if (const auto role = staffText(body, QStringLiteral("role")); role && !staff.roles.contains(*role)) {
        staff.roles = {requireStaffRole(*role, context)};
        roleChanged = true;
    }
    if (const auto active = RequestFields(request).flag(QStringLiteral("is_active"))) {
        // Only switching off is barred; sending true for one's own account passes.
        if (!*active && staff.id == context.userId)
            throw ApiError(ApiError::Kind::Forbidden, QStringLiteral("You cannot deactivate your own account."));
        staff.active = *active;
    }
    m_staff.update(staff, roleChanged);
    return ApiReply::ok(m_staff.find(staff.id, staff.tenantId, context.requireBranch())->toJson(), QStringLiteral("Staff member updated"));
}

ApiReply StaffController::remove(const ApiRequest &request, const RequestContext &context)
{
    const StaffRecord staff = requireStaff(request, context);
    if (staff.id == context.userId)
        throw ApiError(ApiError::Kind::Forbidden, QStringLiteral("You cannot delete your own account."));
    // Takes the id alone, without tenant or branch, so requireStaff must have found the account in
    // the caller's branch first.
    m_staff.remove(staff.id);
    return ApiReply::ok(QJsonValue::Null, QStringLiteral("Staff member deleted"));
}

} // namespace brivanta::server
