#include "server/controllers/menu_item_controller.h"

#include "server/http/router.h"
#include "server/pricing/zone_pricing.h"
#include "server/store/catalogue_repository.h"
#include "server/util/json_writer.h"

namespace brivanta::server {

void MenuItemController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/menu-items"),
               [this](const ApiRequest &request, const RequestContext &context) { return list(request, context); });
}

ApiReply MenuItemController::list(const ApiRequest &request, const RequestContext &context) const
{
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    // A stale or foreign table id prices the menu without a zone rather than failing:
    // the terminal may still hold a table that was removed.
    std::optional<qint64> tableId;
    bool ok = false;
    const qint64 parsed = request.queryValue(QStringLiteral("table_id")).value_or(QString()).toLongLong(&ok);
    if (ok)
        tableId = parsed;
    const ZonePricing pricing = ZonePricing::forTable(m_catalogue, tenantId, branchId, tableId);

    // Streamed: a chain's menu of tens of thousands of items costs more to build as
    // a tree and serialise than to read.
    const QList<MenuItemRecord> items = m_catalogue.menuItems(tenantId, branchId);
    const QString origin = m_origin();
    return ApiReply::okStreamed([&](JsonWriter &out) {
        out.beginArray();
        for (const MenuItemRecord &item : items)
            pricing.apply(item).write(out, origin);
        out.endArray();
    });
}

} // namespace brivanta::server
