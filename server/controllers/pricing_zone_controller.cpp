/*
 * Serves the pricing zones of the caller's branch and the item price rules of one zone, both
 * read-only. Each handler takes tenant and branch from the request context, asks the catalogue and
 * turns the records into JSON.
 */
#include "server/controllers/pricing_zone_controller.h"

#include <QJsonArray>

#include "server/http/api_error.h"
#include "server/http/router.h"
#include "server/store/catalogue_repository.h"

namespace brivanta::server {

void PricingZoneController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/pricing-zones"),
               [this](const ApiRequest &, const RequestContext &context) { return list(context); });
    router.add("GET", QStringLiteral("/api/pricing-zones/{id}/items"),
               [this](const ApiRequest &request, const RequestContext &context) { return items(request, context); });
}

ApiReply PricingZoneController::list(const RequestContext &context) const
{
    QJsonArray rows;
    for (const PricingZoneRecord &zone : m_catalogue.pricingZones(context.requireTenant(), context.requireBranch()))
        rows.append(zone.toListJson());
    return ApiReply::ok(rows);
}

ApiReply PricingZoneController::items(const ApiRequest &request, const RequestContext &context) const
{
    // zoneItemPrices takes nothing but the zone id, so this lookup by tenant and branch is what
    // keeps another branch's rules from being returned.
    const auto zone = m_catalogue.pricingZone(context.requireTenant(), context.requireBranch(), request.pathId(QStringLiteral("id")));
    if (!zone)
        throw ApiError::notFound(QStringLiteral("Pricing zone"));
    QJsonObject rows;
    const auto rules = m_catalogue.zoneItemPrices(zone->id);
    // JSON keys are strings, so the rule of menu item 7 is stored under "7"; a second rule for the
    // same item would replace the first.
    for (const ZoneItemPriceRecord &rule : rules)
        rows.insert(QString::number(rule.menuItemId), rule.toJson());
    return ApiReply::ok(rows);
}

} // namespace brivanta::server
