#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"

namespace brivanta {

struct RowDeletion;

class ApiClient;

//! The branch's dining tables as the back office keeps them. Reads go through
//! the resource cache under "tables", the key of the POS's offline floor.
//! Writes work offline as ManagedMenuItemsService's do; a table written
//! offline carries its pricing zone (with the zone's name) so the POS floor
//! groups it under that zone. Only managers and admins may write; a capacity
//! below 1 or not a whole number, or a pricing zone id that is not a whole
//! number, is refused. Invalidates no provider.
class ManagedTablesService
{
public:
    ManagedTablesService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! GET "/tables" with per_page = -1; the rows of data.tables (a list or a
    //! page), else of data or data.data.
    QCoro::Task<QList<JsonMap>> getTables();
    //! POST "/tables" with the body ({table_number, capacity, status, shape,
    //! zone, pricing_zone_id}). Offline the table is put last with the body's
    //! values and defaults (capacity 4, "Available", "square", position 0,
    //! size 80) and its pricing zone. Fails with the backend's message or
    //! "Failed to create table.".
    QCoro::Task<> createTable(JsonMap body);
    //! PUT "/tables/<id>" with the body; offline the body and the pricing zone
    //! it names are written over the stored row (a row whose zone was cleared
    //! or changed to one not known here loses its old zone). Fails with the
    //! backend's message or "Failed to update table.".
    QCoro::Task<> updateTable(qint64 id, JsonMap body);
    //! DELETE "/tables/<id>". Fails with the backend's message or "Failed to
    //! delete table.".
    //! Answers what became of the row (a page says so).
    QCoro::Task<RowDeletion> deleteTable(qint64 id);

    //! The pricing zone a table with that zone id shows: {id, name, is_active,
    //! default_adjustment_type, default_adjustment_value} of the zone in the
    //! loaded pricingZonesProvider list, else in the stored zone list; none for
    //! no zone (none, null, 0 or less) or a zone found in neither. Never waits.
    std::optional<JsonMap> pricingZoneSnapshot(const JsonValue &zoneId);

    //! Throws CatalogueException for a capacity that is not a whole number of
    //! at least 1 and a pricing_zone_id that is neither null nor a whole number.
    static void validate(const JsonMap &body);

private:
    ProviderContainer &m_container;
    std::shared_ptr<ApiClient> m_api;
};

extern const Provider<std::shared_ptr<ManagedTablesService>> managedTablesServiceProvider;

//! The branch's table rows; read again when the branch changes. Payments that
//! free a table and the sync run invalidate it.
extern const FutureProvider<QList<JsonMap>> managedTablesProvider;

} // namespace brivanta
