/*
 * Builds the table list of one branch from three reads: its pricing zones, the totals of its open
 * orders and the tables themselves. Zones and totals are put into hashes first, so each table is
 * completed by two lookups instead of queries of its own. The handler writes nothing: occupancy is
 * derived again for every answer.
 */
#include "server/controllers/table_controller.h"

#include <QJsonArray>

#include "server/http/router.h"
#include "server/store/catalogue_repository.h"
#include "server/store/order_repository.h"

namespace brivanta::server {

void TableController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/tables"),
               [this](const ApiRequest &, const RequestContext &context) { return list(context); });
}

ApiReply TableController::list(const RequestContext &context) const
{
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();

    QHash<qint64, PricingZoneRecord> zones;
    for (const PricingZoneRecord &zone : m_catalogue.pricingZones(tenantId, branchId))
        zones.insert(zone.id, zone);
    const QHash<qint64, double> openTotals = m_orders.openOrderTotalsByTable(tenantId, branchId);

    QJsonArray rows;
    for (const TableRecord &table : m_catalogue.tables(tenantId, branchId)) {
        const auto open = openTotals.constFind(table.id);
        // The presence of an entry decides, not its amount: an open total of 0 still shows the
        // table as Occupied. Without an entry the stored status is sent and the total stays empty.
        const bool occupied = open != openTotals.constEnd();
        std::optional<PricingZoneRecord> zone;
        // A zone id that is not among this branch's zones leaves the zone empty instead of failing
        // the whole list.
        if (table.pricingZoneId && zones.contains(*table.pricingZoneId))
            zone = zones.value(*table.pricingZoneId);
        rows.append(table.toJson(occupied ? QStringLiteral("Occupied") : table.status,
                                 occupied ? std::optional<double>(*open) : std::nullopt, zone));
    }
    return ApiReply::ok(QJsonObject{{QStringLiteral("tables"), rows}});
}

} // namespace brivanta::server
