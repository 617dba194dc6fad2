/*
 * Creates, changes and deletes the pricing zones of the caller's branch. zoneValues() turns the
 * request into a checked set of values, which the promotions repository stores; the catalogue
 * repository is used to find a zone beforehand and to read it back for the reply. Update and
 * delete go through requireZone() first, so an id outside the tenant and branch is refused before
 * anything is written.
 */
#include "server/controllers/pricing_zone_admin_controller.h"

#include "server/auth/request_context.h"
#include "server/http/api_error.h"
#include "server/http/api_request.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/catalogue_repository.h"
#include "server/store/promotions_repository.h"

namespace brivanta::server {

namespace {

const QString ZoneManageMenuItems = QStringLiteral("manage_menu_items");
// The accepted spellings, compared with case. "none" is also the type of a new zone that names no
// other.
const QStringList AdjustmentTypes{QStringLiteral("none"), QStringLiteral("percentage"), QStringLiteral("fixed_amount")};

//! The zone's fields that were sent, checked against the zone they change.
QJsonObject zoneValues(const ApiRequest &request, bool creating, const PricingZoneRecord &current)
{
    const RequestFields fields(request);
    QJsonObject values;
    // An update may leave the name out, but once sent it can't be blank.
    if (creating || fields.has(QStringLiteral("name"))) {
        const auto name = fields.text(QStringLiteral("name"));
        if (!name)
            throw ApiError::invalidField(QStringLiteral("name"), QStringLiteral("The name field is required."));
        values.insert(QStringLiteral("name"), *name);
    }
    // A description sent without text is stored as null, which differs from not sending it: then
    // the key is left out of the values.
    if (fields.has(QStringLiteral("description"))) {
        const auto description = fields.text(QStringLiteral("description"), RequestFields::LongestNotes);
        values.insert(QStringLiteral("description"), description ? QJsonValue(*description) : QJsonValue::Null);
    }
    // Type and value start from the stored zone, so the pair is checked as it will be after the
    // change. A zone with a fixed amount of 150 that is sent only the type "percentage" is
    // refused, because 150 is above 100.
    QString type = creating ? QStringLiteral("none") : current.defaultAdjustmentType;
    if (const auto sent = fields.text(QStringLiteral("default_adjustment_type"))) {
        if (!AdjustmentTypes.contains(*sent))
            throw ApiError::invalidField(QStringLiteral("default_adjustment_type"), QStringLiteral("The selected markup type is invalid."));
        type = *sent;
    }
    values.insert(QStringLiteral("default_adjustment_type"), type);
    double value = creating ? 0.0 : current.defaultAdjustmentValue;
    // A value sent without a number counts as 0, not as the stored one.
    if (fields.has(QStringLiteral("default_adjustment_value")))
        value = fields.number(QStringLiteral("default_adjustment_value")).value_or(0.0);
    if (value < 0)
        throw ApiError::invalidField(QStringLiteral("default_adjustment_value"), QStringLiteral("The markup must be at least 0."));
    RequestFields::checkAtMost(QStringLiteral("default_adjustment_value"), value, RequestFields::LargestAmount);
    if (type == QLatin1String("percentage") && value > 100)
        throw ApiError::invalidField(QStringLiteral("default_adjustment_value"), QStringLiteral("A percentage markup cannot be more than 100."));
    // Without an adjustment the value is forced to 0, so an old markup doesn't come back when a
    // type is chosen again later. Type and value are written on every update, even if neither was
    // sent.
    values.insert(QStringLiteral("default_adjustment_value"), type == QLatin1String("none") ? 0.0 : value);
    if (const auto active = fields.flag(QStringLiteral("is_active")))
        values.insert(QStringLiteral("is_active"), *active);
    return values;
}

} // namespace

void PricingZoneAdminController::registerRoutes(Router &router)
{
    router.add("POST", QStringLiteral("/api/pricing-zones"),
               [this](const ApiRequest &request, const RequestContext &context) { return create(request, context); });
    router.add("PUT", QStringLiteral("/api/pricing-zones/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return update(request, context); });
    router.add("DELETE", QStringLiteral("/api/pricing-zones/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return remove(request, context); });
}

// Finds the zone named in the path within the caller's tenant and branch, or throws; callers can
// use the result without a check of their own.
PricingZoneRecord PricingZoneAdminController::requireZone(const ApiRequest &request, const RequestContext &context) const
{
    const auto zone = m_catalogue.pricingZone(context.requireTenant(), context.requireBranch(), request.pathId(QStringLiteral("id")));
    if (!zone)
        throw ApiError::invalidField(QStringLiteral("id"), QStringLiteral("The selected pricing zone is invalid."));
    return *zone;
}

ApiReply PricingZoneAdminController::create(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ZoneManageMenuItems);
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    // The empty record only fills the parameter: with creating set, zoneValues() never reads the
    // current zone.
    const qint64 id = m_promotions.createZone(tenantId, branchId, zoneValues(request, true, {}));
    // Read back with the same tenant and branch it was created under, which is what the unchecked
    // dereference relies on.
    return ApiReply::created(m_catalogue.pricingZone(tenantId, branchId, id)->toListJson(), QStringLiteral("Pricing zone created"));
}

ApiReply PricingZoneAdminController::update(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ZoneManageMenuItems);
    const PricingZoneRecord zone = requireZone(request, context);
    // updateZone() receives nothing but the id and the values, so the lookup above is what ties
    // the change to the caller's branch. The loaded zone also supplies the type and value the
    // request left out.
    m_promotions.updateZone(zone.id, zoneValues(request, false, zone));
    return ApiReply::ok(m_catalogue.pricingZone(context.requireTenant(), context.requireBranch(), zone.id)->toListJson(),
                        QStringLiteral("Pricing zone updated"));
}

ApiReply PricingZoneAdminController::remove(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ZoneManageMenuItems);
    // requireZone() throws for an unknown id before deleteZone() is reached, so deleting the same
    // zone twice is refused the second time.
    m_promotions.deleteZone(requireZone(request, context).id);
    return ApiReply::ok(QJsonValue::Null, QStringLiteral("Pricing zone deleted"));
}

} // namespace brivanta::server
