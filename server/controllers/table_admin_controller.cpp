/*
 * Creates, changes and deletes a branch's tables for admins and managers. Create and update share
 * one routine that checks the sent fields and writes them onto a record; lookups go through the
 * catalogue repository and writes through the admin one. Their replies are built by reading the
 * row again and laying open orders over it, and a delete asks the same open orders whether it may
 * go ahead.
 */
#include "server/controllers/table_admin_controller.h"

#include "server/http/api_error.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/catalogue_admin_repository.h"
#include "server/store/catalogue_repository.h"
#include "server/store/order_repository.h"

namespace brivanta::server {

namespace {

// The status a client may store. "Occupied" is also shown by tableJson for a table with an open
// order, whatever is stored.
const QStringList Statuses{QStringLiteral("Available"), QStringLiteral("Occupied"), QStringLiteral("Reserved")};
const QStringList Shapes{QStringLiteral("square"), QStringLiteral("round"), QStringLiteral("rectangle")};

// Goes by role and not by a named permission, and each handler calls it before anything else.
void requireTableManager(const RequestContext &context)
{
    if (!context.isAdmin() && !context.hasRole(QStringLiteral("manager")))
        throw ApiError::permissionDenied();
}

// Hands back `current` when the field has no text, so callers can assign the result without asking
// whether it was sent. A new table keeps the record's initial value that way.
QString oneOf(const RequestFields &fields, const QString &name, const QStringList &allowed, const QString &current)
{
    const auto value = fields.text(name);
    if (!value)
        return current;
    if (!allowed.contains(*value))
        throw ApiError::invalidField(name, QStringLiteral("The selected %1 is invalid.").arg(name));
    return *value;
}

} // namespace

void TableAdminController::registerRoutes(Router &router)
{
    router.add("POST", QStringLiteral("/api/tables"),
               [this](const ApiRequest &request, const RequestContext &context) { return create(request, context); });
    router.add("PUT", QStringLiteral("/api/tables/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return update(request, context); });
    router.add("DELETE", QStringLiteral("/api/tables/{id}"),
               [this](const ApiRequest &request, const RequestContext &context) { return remove(request, context); });
}

void TableAdminController::applyFields(const ApiRequest &request, const RequestContext &context, TableRecord &table, bool creating) const
{
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    const RequestFields fields(request);
    if (creating || fields.has(QStringLiteral("table_number"))) {
        const auto number = fields.text(QStringLiteral("table_number"));
        if (!number)
            throw ApiError::invalidField(QStringLiteral("table_number"), QStringLiteral("The table number field is required."));
        const auto holder = m_catalogue.tableByNumber(tenantId, branchId, *number);
        // A table that resends its own number finds itself as the holder and passes: for table 7
        // the holder's id is 7 too. Only another table of the same branch with that number blocks
        // it.
        if (holder && holder->id != table.id)
            throw ApiError::invalidField(QStringLiteral("table_number"), QStringLiteral("The table number has already been taken."));
        table.tableNumber = *number;
    }
    if (const auto capacity = fields.integer(QStringLiteral("capacity"))) {
        if (*capacity < 1 || *capacity > 1000)
            throw ApiError::invalidField(QStringLiteral("capacity"), QStringLiteral("The capacity must be at least 1."));
        // The range check above comes first, so the narrowing to int cannot lose anything.
        table.capacity = int(*capacity);
    }
    table.status = oneOf(fields, QStringLiteral("status"), Statuses, table.status);
    table.shape = oneOf(fields, QStringLiteral("shape"), Shapes, table.shape);
    // A zone sent without text clears the stored one; an absent zone leaves it.
    if (fields.has(QStringLiteral("zone")))
        table.zone = fields.text(QStringLiteral("zone"));
    if (fields.has(QStringLiteral("pricing_zone_id"))) {
        table.pricingZoneId = fields.integer(QStringLiteral("pricing_zone_id"));
        // No number unlinks the table from its pricing zone. A number has to name a zone of the
        // same tenant and branch, or the table could point at another branch's pricing.
        if (table.pricingZoneId && !m_catalogue.pricingZone(tenantId, branchId, *table.pricingZoneId))
            throw ApiError::invalidField(QStringLiteral("pricing_zone_id"), QStringLiteral("The selected pricing zone is invalid."));
    }
    // Pairs each key with the address of the record's field, so one loop body writes all four. The
    // list needs a single pair type, so a field added here must have the same type as the others.
    for (const auto &[name, field] : {std::pair{QStringLiteral("position_x"), &table.positionX}, std::pair{QStringLiteral("position_y"), &table.positionY},
                                      std::pair{QStringLiteral("width"), &table.width}, std::pair{QStringLiteral("height"), &table.height}}) {
        if (const auto value = fields.number(name))
            *field = *value;
    }
}

QJsonObject TableAdminController::tableJson(const RequestContext &context, qint64 id) const
{
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    // Dereferenced at once, because both callers pass the id of a table they have just written in
    // this tenant and branch.
    const TableRecord table = *m_catalogue.table(tenantId, branchId, id);
    std::optional<PricingZoneRecord> zone;
    if (table.pricingZoneId)
        zone = m_catalogue.pricingZone(tenantId, branchId, *table.pricingZoneId);
    const auto open = m_orders.openOrderTotalsByTable(tenantId, branchId);
    // An open order outranks the stored status in the reply only. A table stored as "Available"
    // with 42.5 open is shown as "Occupied" with 42.5; without an open order it shows its stored
    // status and no total.
    const bool occupied = open.contains(table.id);
    return table.toJson(occupied ? QStringLiteral("Occupied") : table.status,
                        occupied ? std::optional<double>(open.value(table.id)) : std::nullopt, zone);
}

ApiReply TableAdminController::create(const ApiRequest &request, const RequestContext &context)
{
    requireTableManager(context);
    TableRecord table;
    applyFields(request, context, table, true);
    const qint64 id = m_admin.createTable(context.requireTenant(), context.requireBranch(), table);
    return ApiReply::created(tableJson(context, id), QStringLiteral("Table created"));
}

ApiReply TableAdminController::update(const ApiRequest &request, const RequestContext &context)
{
    requireTableManager(context);
    // The lookup is bound to the caller's tenant and branch, so another branch's table is refused
    // like an unknown id.
    auto table = m_catalogue.table(context.requireTenant(), context.requireBranch(), request.pathId(QStringLiteral("id")));
    if (!table)
        throw ApiError::invalidField(QStringLiteral("id"), QStringLiteral("The selected table is invalid."));
    // Edits the loaded copy; if a field is refused, the throw skips updateTable and the stored row
    // stays as it was.
    applyFields(request, context, *table, false);
    m_admin.updateTable(*table);
    return ApiReply::ok(tableJson(context, table->id), QStringLiteral("Table updated"));
}

ApiReply TableAdminController::remove(const ApiRequest &request, const RequestContext &context)
{
    requireTableManager(context);
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    const auto table = m_catalogue.table(tenantId, branchId, request.pathId(QStringLiteral("id")));
    if (!table)
        throw ApiError::invalidField(QStringLiteral("id"), QStringLiteral("The selected table is invalid."));
    // Goes by the orders and not by the stored status, so a table merely marked "Occupied" can
    // still be deleted.
    if (m_orders.openOrderTotalsByTable(tenantId, branchId).contains(table->id))
        throw ApiError::invalidField(QStringLiteral("id"), QStringLiteral("The table has an open order."));
    // Takes only the id, so the lookup above is what confines the delete to the caller's branch.
    m_admin.deleteTable(table->id);
    return ApiReply::ok(QJsonValue::Null, QStringLiteral("Table deleted"));
}

} // namespace brivanta::server
