/*
 * Serves the branches of the caller's tenant: listing, creating, changing and deleting them, and
 * storing their payment credentials. The writes share one path: check the permission, demand a
 * tenant, look the branch up within that tenant where one is named, check the fields, then write.
 * Rows go through the branch repository, logo images through the file store and the payment secret
 * through the secret box. Images are saved after the field checks and old ones released after the
 * row is written, so a request that is refused or fails halfway does not cost a branch its current
 * logo.
 */
#include "server/controllers/branch_controller.h"

#include <QJsonArray>
#include <QRegularExpression>

#include "server/http/api_error.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/branch_repository.h"
#include "server/store/file_store.h"
#include "server/store/payment_secret_box.h"
#include "server/util/slug.h"

namespace brivanta::server {

namespace {

// Asked for by create, update and remove; saveCredentials accepts it as one of two.
const QString ManageBranches = QStringLiteral("manage_branches");

// The name limit also bounds the slug and both payment credential fields.
constexpr qsizetype LongestBranchName = 255;
constexpr qsizetype LongestBranchAddress = 1000;
constexpr qsizetype LongestBranchPhone = 32;

// The comparison is exact, so callers pass the result of slugFrom and not the raw text. ownId lets
// a branch keep its slug: branch 7 may send its own "main" again, while branch 9 of the same
// tenant sending "main" is refused. A new branch has no id yet and passes 0.
void requireUniqueSlug(const BranchRepository &branches, qint64 tenantId, const QString &slug, qint64 ownId)
{
    for (const BranchRecord &branch : branches.listForTenant(tenantId)) {
        if (branch.slug == slug && branch.id != ownId)
            throw ApiError::invalidField(QStringLiteral("slug"), QStringLiteral("The slug has already been taken."));
    }
}

} // namespace

void BranchController::registerRoutes(Router &router)
{
    // "{branchId}" in a path is checked by the access guard like "X-Branch-ID": a user
    // outside the branch never reaches these handlers.
    const QString branchPath = QStringLiteral("/api/branches/{%1}").arg(BranchPathParam);
    router.add("GET", QStringLiteral("/api/branches"),
               [this](const ApiRequest &, const RequestContext &context) { return list(context); });
    // The logo may travel in the body, hence the larger body limit here and on the POST form of
    // update; the PUT route keeps the default.
    router.add("POST", QStringLiteral("/api/branches"),
               [this](const ApiRequest &request, const RequestContext &context) { return create(request, context); },
               Access::Scoped, BodyLimit::Upload);
    router.add("PUT", branchPath,
               [this](const ApiRequest &request, const RequestContext &context) { return update(request, context); });
    // Multipart updates arrive as POST with "_method" = "PUT".
    router.add("POST", branchPath,
               [this](const ApiRequest &request, const RequestContext &context) { return update(request, context); },
               Access::Scoped, BodyLimit::Upload);
    router.add("DELETE", branchPath,
               [this](const ApiRequest &request, const RequestContext &context) { return remove(request, context); });
    // Built from the same path parameter, so the access guard's branch check applies here as well.
    router.add("POST", QStringLiteral("/api/payment/onboarding/{%1}/credentials").arg(BranchPathParam),
               [this](const ApiRequest &request, const RequestContext &context) { return saveCredentials(request, context); });
}

ApiReply BranchController::list(const RequestContext &context) const
{
    QJsonArray rows;
    // A caller without a tenant gets an empty list here, whereas the writes demand one. No
    // permission is asked for either; the filter below decides what is shown.
    if (!context.tenantId)
        return ApiReply::ok(rows);
    // Admins choose among all branches of their tenant; everyone else sees their own.
    for (const BranchRecord &branch : m_branches.listForTenant(*context.tenantId)) {
        if (context.isAdmin() || context.homeBranchId == branch.id)
            rows.append(branch.toJson());
    }
    return ApiReply::ok(rows);
}

ApiReply BranchController::create(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageBranches);
    const qint64 tenantId = context.requireTenant();
    const RequestFields fields(request);

    BranchRecord branch;
    branch.tenantId = tenantId;
    // An absent name turns into an empty one, so the single test below refuses both.
    branch.name = fields.text(QStringLiteral("name"), LongestBranchName).value_or(QString());
    if (branch.name.isEmpty())
        throw ApiError::invalidField(QStringLiteral("name"), QStringLiteral("The name field is required."));
    // A slug sent by the caller is normalised just like one derived from the name. The result is
    // tested again because a name that is not empty can still leave nothing usable for a slug.
    branch.slug = slugFrom(fields.text(QStringLiteral("slug"), LongestBranchName).value_or(branch.name));
    if (branch.slug.isEmpty())
        throw ApiError::invalidField(QStringLiteral("slug"), QStringLiteral("The slug must contain letters or digits."));
    requireUniqueSlug(m_branches, tenantId, branch.slug, 0);
    branch.address = fields.text(QStringLiteral("address"), LongestBranchAddress);
    branch.phone = fields.text(QStringLiteral("phone"), LongestBranchPhone);
    branch.active = fields.flag(QStringLiteral("is_active")).value_or(true);
    // Comes after every field check, so a refused request leaves no image behind.
    if (const auto logo = fields.file(QStringLiteral("logo")))
        branch.logoPath = m_files.saveImage(tenantId, QStringLiteral("logo"), logo->fileName, logo->data);

    const qint64 id = m_branches.create(branch);
    // Reads the row back, so the reply shows what was stored and not what was sent.
    return ApiReply::created(m_branches.find(id, tenantId)->toJson(), QStringLiteral("Branch created"));
}

// A partial update: the stored record is loaded, only the fields present in the request are
// replaced, and the whole record is written back. PUT and multipart POST both end here.
ApiReply BranchController::update(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageBranches);
    const qint64 tenantId = context.requireTenant();
    // The tenant is part of the lookup, so a branch of another tenant is answered as not found,
    // just like an unknown id.
    auto branch = m_branches.find(request.pathId(BranchPathParam), tenantId);
    if (!branch)
        throw ApiError::notFound(QStringLiteral("Branch"));
    const RequestFields fields(request);

    // has() tells a field left out, which keeps its value, from one sent without text, which is an
    // error for the name.
    if (fields.has(QStringLiteral("name"))) {
        const auto name = fields.text(QStringLiteral("name"), LongestBranchName);
        if (!name)
            throw ApiError::invalidField(QStringLiteral("name"), QStringLiteral("The name field is required."));
        branch->name = *name;
    }
    if (fields.has(QStringLiteral("slug"))) {
        // No fallback to the name as in create: renaming a branch leaves its slug alone, and a
        // slug sent empty is refused.
        const QString slug = slugFrom(fields.text(QStringLiteral("slug"), LongestBranchName).value_or(QString()));
        if (slug.isEmpty())
            throw ApiError::invalidField(QStringLiteral("slug"), QStringLiteral("The slug must contain letters or digits."));
        requireUniqueSlug(m_branches, tenantId, slug, branch->id);
        branch->slug = slug;
    }
    // Assigned without a fallback, so an address sent without text clears the stored one; the
    // phone works the same way.
    if (fields.has(QStringLiteral("address")))
        branch->address = fields.text(QStringLiteral("address"), LongestBranchAddress);
    if (fields.has(QStringLiteral("phone")))
        branch->phone = fields.text(QStringLiteral("phone"), LongestBranchPhone);
    if (const auto active = fields.flag(QStringLiteral("is_active")))
        branch->active = *active;
    // Copied before the path is changed below; it is later needed to see whether the logo changed
    // and which image to release.
    const std::optional<QString> previousLogo = branch->logoPath;
    // Removal comes before the upload, so a request carrying both ends up with the new logo.
    if (fields.flag(QStringLiteral("remove_logo")).value_or(false))
        branch->logoPath.reset();
    if (const auto logo = fields.file(QStringLiteral("logo")))
        branch->logoPath = m_files.saveImage(tenantId, QStringLiteral("logo"), logo->fileName, logo->data);

    // The row must be written before the old image is released: if the write throws, the stored
    // row still points to an image that is there.
    m_branches.update(*branch);
    // A replaced or removed logo stops being served.
    if (previousLogo != branch->logoPath)
        m_files.releaseImage(tenantId, previousLogo);
    return ApiReply::ok(m_branches.find(branch->id, tenantId)->toJson(), QStringLiteral("Branch updated"));
}

ApiReply BranchController::remove(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageBranches);
    const qint64 tenantId = context.requireTenant();
    const auto branch = m_branches.find(request.pathId(BranchPathParam), tenantId);
    if (!branch)
        throw ApiError::notFound(QStringLiteral("Branch"));
    // The branch was just found in this tenant, so a count of 1 means it is the only one. With two
    // branches the first deletion passes and the second is refused.
    if (m_branches.listForTenant(tenantId).size() <= 1)
        throw ApiError(ApiError::Kind::Validation, QStringLiteral("The last branch cannot be deleted."));
    // The row goes before its logo, so a failed deletion keeps the image. The path is still at
    // hand in the record loaded above.
    m_branches.remove(branch->id);
    m_files.releaseImage(tenantId, branch->logoPath);
    return ApiReply::ok(QJsonValue::Null, QStringLiteral("Branch deleted"));
}

ApiReply BranchController::saveCredentials(const ApiRequest &request, const RequestContext &context)
{
    // Either permission is enough, so staff who handle payments need not be able to edit branches.
    context.requireAnyPermission({ManageBranches, QStringLiteral("manage_payments")});
    const qint64 tenantId = context.requireTenant();
    const auto branch = m_branches.find(request.pathId(BranchPathParam), tenantId);
    if (!branch)
        throw ApiError::notFound(QStringLiteral("Branch"));
    const QJsonObject body = request.jsonBody();
    // A missing value or one that is not a string reads as empty, and blanks are trimmed, so the
    // two checks for empty text below cover all these cases.
    const QString keyId = body.value(QStringLiteral("razorpay_key_id")).toString().trimmed();
    const QString keySecret = body.value(QStringLiteral("razorpay_key_secret")).toString().trimmed();
    RequestFields::checkLength(QStringLiteral("razorpay_key_id"), keyId, LongestBranchName);
    RequestFields::checkLength(QStringLiteral("razorpay_key_secret"), keySecret, LongestBranchName);
    if (keyId.isEmpty())
        throw ApiError::invalidField(QStringLiteral("razorpay_key_id"), QStringLiteral("The key id is required."));
    if (keySecret.isEmpty())
        throw ApiError::invalidField(QStringLiteral("razorpay_key_secret"), QStringLiteral("The key secret is required."));
    // The key id is passed on as it is, the secret only after sealing, which also takes the branch
    // id. Both are set in one call, so neither can be changed here without the other.
    m_branches.setPaymentCredentials(branch->id, keyId, m_secrets.seal(keySecret.toUtf8(), branch->id));
    return ApiReply::ok(m_branches.find(branch->id, tenantId)->toJson(), QStringLiteral("Payment credentials saved"));
}

} // namespace brivanta::server
