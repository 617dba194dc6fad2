/*
 * Lets a tenant list, create, change and delete its tax rules. The three writing handlers check
 * the permission before they look at the request, while listing asks for a tenant but no
 * permission. Create and update share applyFields(), which copies checked request fields onto a
 * TaxRecord; update and remove first get their record from requireTax(), which ties the id in the
 * path to the caller's tenant. Nothing reaches the repository until every field has passed its
 * check.
 */
#include "server/controllers/tax_admin_controller.h"

#include <QJsonArray>

#include "server/http/api_error.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/catalogue_admin_repository.h"

namespace brivanta::server {

namespace {

const QString ManageTaxes = QStringLiteral("manage_taxes");
// The comparison with these words is exact, so "Percentage" with a capital letter is refused.
const QStringList Types{QStringLiteral("percentage"), QStringLiteral("fixed")};

//! Applies the fields that were sent; the name and rate are required for a new rule.
void applyFields(const RequestFields &fields, TaxRecord &tax, bool creating)
{
    // On an update a missing name keeps the stored one, but a name that is sent without a usable
    // value is refused, just as on create.
    if (creating || fields.has(QStringLiteral("name"))) {
        const auto name = fields.text(QStringLiteral("name"));
        if (!name)
            throw ApiError::invalidField(QStringLiteral("name"), QStringLiteral("The name field is required."));
        tax.name = *name;
    }
    if (creating || fields.has(QStringLiteral("rate"))) {
        const auto rate = fields.number(QStringLiteral("rate"));
        if (!rate)
            throw ApiError::invalidField(QStringLiteral("rate"), QStringLiteral("The rate field is required."));
        // A rate of exactly 0 is accepted, so a rule can exist that adds nothing; -0.5 is refused.
        if (*rate < 0)
            throw ApiError::invalidField(QStringLiteral("rate"), QStringLiteral("The rate must be at least 0."));
        RequestFields::checkAtMost(QStringLiteral("rate"), *rate, RequestFields::LargestAmount);
        tax.rate = *rate;
    }
    // Without a type the record keeps what it holds: the TaxRecord default for a new rule, the
    // stored type for an existing one. The two flags below work the same way.
    if (const auto type = fields.text(QStringLiteral("type"))) {
        if (!Types.contains(*type))
            throw ApiError::invalidField(QStringLiteral("type"), QStringLiteral("The selected type is invalid."));
        tax.type = *type;
    }
    if (const auto active = fields.flag(QStringLiteral("is_active")))
        tax.active = *active;
    if (const auto inclusive = fields.flag(QStringLiteral("is_inclusive")))
        tax.inclusive = *inclusive;
    // Assigned whenever the field was sent, even if text() finds no value in it, so a client can
    // clear the description. Leaving the field out keeps the old one.
    if (fields.has(QStringLiteral("description")))
        tax.description = fields.text(QStringLiteral("description"), RequestFields::LongestNotes);
}

} // namespace

void TaxAdminController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/taxes"), [this](const ApiRequest &, const RequestContext &context) { return list(context); });
    router.add("POST", QStringLiteral("/api/taxes"),
               [this](const ApiRequest &request, const RequestContext &context) { return create(request, context); });
    router.add("PUT", QStringLiteral("/api/taxes/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return update(request, context); });
    router.add("DELETE", QStringLiteral("/api/taxes/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return remove(request, context); });
}

// Looks the id up together with the tenant, so a rule of another tenant gets the same answer as an
// id that does not exist.
TaxRecord TaxAdminController::requireTax(const ApiRequest &request, const RequestContext &context) const
{
    const auto tax = m_admin.tax(context.requireTenant(), request.pathId(QStringLiteral("id")));
    if (!tax)
        throw ApiError::invalidField(QStringLiteral("id"), QStringLiteral("The selected tax is invalid."));
    return *tax;
}

ApiReply TaxAdminController::list(const RequestContext &context) const
{
    QJsonArray rows;
    for (const TaxRecord &tax : m_admin.taxes(context.requireTenant()))
        rows.append(tax.toJson());
    return ApiReply::ok(QJsonObject{{QStringLiteral("taxes"), rows}});
}

ApiReply TaxAdminController::create(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageTaxes);
    const qint64 tenantId = context.requireTenant();
    TaxRecord tax;
    applyFields(RequestFields(request), tax, true);
    const qint64 id = m_admin.createTax(tenantId, tax);
    // The rule is read back by its new id, so the answer shows the stored row rather than the
    // record built from the request.
    return ApiReply::created(m_admin.tax(tenantId, id)->toJson(), QStringLiteral("Tax created"));
}

ApiReply TaxAdminController::update(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageTaxes);
    TaxRecord tax = requireTax(request, context);
    // The request is laid over the complete stored record, which is why a partial body is enough:
    // sending just a rate leaves name, type and flags as they were.
    applyFields(RequestFields(request), tax, false);
    m_admin.updateTax(tax);
    return ApiReply::ok(tax.toJson(), QStringLiteral("Tax updated"));
}

ApiReply TaxAdminController::remove(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageTaxes);
    // deleteTax() receives an id without a tenant, so the lookup in requireTax() must come first;
    // it is what keeps the deletion inside the caller's tenant.
    m_admin.deleteTax(requireTax(request, context).id);
    return ApiReply::ok(QJsonValue::Null, QStringLiteral("Tax deleted"));
}

} // namespace brivanta::server
