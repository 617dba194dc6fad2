/*
 * Reads, creates, edits and deletes the branch's tables, and works out the rows shown while a
 * write waits in the queue. Each write passes the access check and hands TrackedOfflineWrite a
 * route; creates and edits add callbacks that build the patches for the stored list. Those
 * callbacks look up the pricing zone through pricingZoneSnapshot, so a row can describe its zone
 * without the backend. The delicate part is keeping pricing_zone, a copy of the zone, in step with
 * pricing_zone_id, the reference to it.
 */
#include "features/manager/providers/managed_tables_service.h"

#include "core/network/api_client.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/tracked_offline_write.h"
#include "features/admin/providers/branches_provider.h"
#include "features/manager/providers/catalogue_access.h"
#include "features/manager/providers/catalogue_exception.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/catalogue_messages.h"
#include "features/pos/providers/pricing_zones_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString TablesPath = u"/tables"_s;
const QString PricingZoneKey = u"pricing_zone"_s;
const QString PricingZoneIdKey = u"pricing_zone_id"_s;
const QString StoredZonesKey = u"pricing_zones"_s;

JsonValue tableValueOr(const JsonMap &body, const QString &key, const JsonValue &fallback)
{
    // Only a missing key takes the fallback; a null in the body is kept. A body without capacity
    // gives 4 in the created row, and one with zone set to null gives null.
    const JsonValue value = body.value(key);
    return value.isUndefined() ? fallback : value;
}

JsonMap snapshotOf(const PricingZoneSnapshot &zone)
{
    JsonMap json;
    json.insert(u"id"_s, zone.id);
    if (zone.name)
        json.insert(u"name"_s, *zone.name);
    json.insert(u"is_active"_s, zone.isActive);
    json.insert(u"default_adjustment_type"_s, zone.defaultAdjustmentType);
    json.insert(u"default_adjustment_value"_s, zone.defaultAdjustmentValue);
    return json;
}

QList<PricingZoneSnapshot> storedZones(ProviderContainer &container)
{
    std::function<QList<PricingZoneSnapshot>(const JsonValue &)> decode = [](const JsonValue &data) {
        QList<PricingZoneSnapshot> zones;
        // The stored copy may be a bare list or a map with the list under "data"; both are
        // accepted. Anything else is replaced by a default JsonValue before decoding.
        const JsonValue list = data.isMap() ? data.toMap().value(u"data"_s) : data;
        for (const JsonMap &row : StoredRows::decodeMapList(list.isArray() ? list : JsonValue()))
            zones.append(PricingZoneSnapshot::fromJson(row));
        return zones;
    };
    // No stored copy gives an empty list, so the caller cannot tell it from a branch without
    // zones.
    return container.read(offlineResourceCacheServiceProvider)->getCachedResource(decode, StoredZonesKey).value_or(QList<PricingZoneSnapshot>());
}

//! The row shown for a table made offline, keys in the floor's order.
JsonMap createdTableRow(qint64 id, const JsonMap &body, const std::optional<JsonMap> &zone)
{
    JsonMap row;
    row.insert(u"id"_s, id);
    row.insert(u"table_number"_s, tableValueOr(body, u"table_number"_s, QString()));
    // This and the other defaults fill only the shown row; the body that is sent does not get
    // them.
    row.insert(u"capacity"_s, tableValueOr(body, u"capacity"_s, qint64(4)));
    row.insert(u"status"_s, tableValueOr(body, u"status"_s, u"Available"_s));
    row.insert(u"shape"_s, tableValueOr(body, u"shape"_s, u"square"_s));
    row.insert(u"zone"_s, tableValueOr(body, u"zone"_s, JsonValue(nullptr)));
    row.insert(PricingZoneIdKey, tableValueOr(body, PricingZoneIdKey, JsonValue(nullptr)));
    if (zone)
        row.insert(PricingZoneKey, *zone);
    row.insert(u"position_x"_s, tableValueOr(body, u"position_x"_s, qint64(0)));
    row.insert(u"position_y"_s, tableValueOr(body, u"position_y"_s, qint64(0)));
    row.insert(u"width"_s, tableValueOr(body, u"width"_s, qint64(80)));
    row.insert(u"height"_s, tableValueOr(body, u"height"_s, qint64(80)));
    return row;
}

//! {id}, every key of the body, then the pricing zone when one is known.
JsonMap editedTableRow(qint64 id, const JsonMap &body, const std::optional<JsonMap> &zone)
{
    JsonMap row;
    row.insert(u"id"_s, id);
    for (auto it = body.begin(); it != body.end(); ++it)
        row.insert(it.key(), it.value());
    // Put last so that the looked-up zone replaces any pricing_zone that came with the body.
    if (zone)
        row.insert(PricingZoneKey, *zone);
    return row;
}

//! Writes the edited row over the stored ones. A stored zone that the edit
//! moved away from is dropped rather than kept beside the new zone id.
StoredListPatch mergeEdit(QList<qint64> ids, JsonMap edited, bool dropStoredZone)
{
    StoredListPatch patch = StoredListPatches::mergeIntoRows(CatalogueLists::tables.resourceKey, std::move(ids), edited);
    if (dropStoredZone) {
        // The capture copies the merge step before the assignment replaces it, so the new function
        // wraps the old one instead of calling itself. For a row stored with zone 3 and an edit to
        // an unknown zone 9, the merge writes pricing_zone_id 9 and then the copy of zone 3 is
        // removed.
        patch.rewrite = [merge = patch.rewrite](const JsonMap &row, const QString &localUuid) -> std::optional<JsonMap> {
            std::optional<JsonMap> merged = merge(row, localUuid);
            merged->remove(PricingZoneKey);
            return merged;
        };
    }
    return patch;
}

//! A table names its pricing zone, which may be one made offline. A table
//! outlives its zone: it stays, without one. A table number is used once.
TrackedOfflineWrite::Route tableRoute(const QString &failureMessage)
{
    return TrackedOfflineWrite::Route{.list = CatalogueLists::tables,
                                      .failureMessage = failureMessage,
                                      .idFields = {{PricingZoneIdKey, {}, WhenNamedRowGoes::Cleared}},
                                      .readBy = {.uniqueFields = {u"table_number"_s}}};
}

} // namespace

const Provider<std::shared_ptr<ManagedTablesService>> managedTablesServiceProvider{
    "managedTablesServiceProvider",
    [](Ref &ref) { return std::make_shared<ManagedTablesService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<QList<JsonMap>> managedTablesProvider{"managedTablesProvider",
                                                           [](Ref ref) -> QCoro::Task<QList<JsonMap>> {
                                                               ref.watch(currentBranchIdProvider);
                                                               auto service = ref.watch(managedTablesServiceProvider);
                                                               co_return co_await service->getTables();
                                                           },
                                                           Keep::WhileWatched};

ManagedTablesService::ManagedTablesService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

QCoro::Task<QList<JsonMap>> ManagedTablesService::getTables()
{
    QueryParams everyTable{{u"per_page"_s, u"-1"_s}};
    QCoro::Task<QList<JsonMap>> reading =
        CatalogueLists::readList(m_container, m_api.get(), TablesPath, std::move(everyTable), u"tables"_s, CatalogueLists::tables);
    co_return co_await std::move(reading);
}

std::optional<JsonMap> ManagedTablesService::pricingZoneSnapshot(const JsonValue &zoneId)
{
    // Null, absent, text, 0 and negative ids end here, so a zone made offline, still under a
    // temporary id such as -4, has no snapshot.
    if (!zoneId.isInteger() || zoneId.toInteger() <= 0)
        return std::nullopt;
    const qint64 wanted = zoneId.toInteger();
    // The list on screen when there is one, without starting a read of it;
    // else the copy stored for the branch, so a table saved offline still
    // names its zone.
    QList<PricingZoneSnapshot> zones;
    if (m_container.contains(&pricingZonesProvider)) {
        const AsyncValue<QList<PricingZone>> loaded = m_container.read(pricingZonesProvider);
        if (loaded.data) {
            for (const PricingZone &zone : *loaded.data)
                zones.append(zone.snapshot());
        }
    }
    // Covers a provider that is not in use, one without data yet and one that loaded an empty
    // list.
    if (zones.isEmpty())
        zones = storedZones(m_container);
    for (const PricingZoneSnapshot &zone : std::as_const(zones)) {
        if (zone.id == wanted)
            return snapshotOf(zone);
    }
    // An id that matches no known zone is not an error; the callers then show the table without
    // the zone's details.
    return std::nullopt;
}

void ManagedTablesService::validate(const JsonMap &body)
{
    // A missing capacity passes, but null is refused, as are 0 and text; 1 is the smallest
    // allowed.
    const JsonValue capacity = body.value(u"capacity"_s);
    if (!capacity.isUndefined() && (!capacity.isInteger() || capacity.toInteger() < 1))
        throwCatalogueError(CatalogueMessages::invalidCapacity);
    // Null passes because it takes the table out of its zone. Negative ids pass too, since the
    // zone may be one made offline.
    const JsonValue zone = body.value(PricingZoneIdKey);
    if (!Json::isAbsentOrNull(zone) && !zone.isInteger())
        throwCatalogueError(CatalogueMessages::invalidPricingZone);
}

QCoro::Task<> ManagedTablesService::createTable(JsonMap body)
{
    CatalogueAccess::require(m_container, CatalogueAccess::Area::Tables);
    validate(body);
    TrackedOfflineWrite writer(m_container);
    const QString key = CatalogueLists::tables.resourceKey;
    // The zone id is read from sent because body has been moved into createRow. The callback holds
    // this, so the service must outlive the write.
    const auto shown = [this, key](qint64 temporaryId, const JsonMap &sent) {
        const std::optional<JsonMap> zone = pricingZoneSnapshot(sent.value(PricingZoneIdKey));
        return QList<StoredListPatch>{StoredListPatches::appendOptimistic(key, createdTableRow(temporaryId, sent, zone))};
    };
    QCoro::Task<TrackedOfflineWrite::Created> creating =
        writer.createRow(m_api.get(), tableRoute(CatalogueMessages::createTableFailed), TablesPath, std::move(body), shown);
    co_await std::move(creating);
}

QCoro::Task<> ManagedTablesService::updateTable(qint64 id, JsonMap body)
{
    CatalogueAccess::require(m_container, CatalogueAccess::Area::Tables);
    validate(body);
    TrackedOfflineWrite writer(m_container);
    const QString key = CatalogueLists::tables.resourceKey;
    // Gathers the body and three callbacks: fold gives the new body of a create that still waits,
    // and the two shown functions give the stored list's patches, one for that case and one for an
    // edit queued on its own. fold returns the edit whole and ignores the queued body, so a field
    // left out of the edit is not carried over.
    TrackedOfflineWrite::RowEdit edit;
    edit.body = std::move(body);
    // A create that waits unsent is sent as the table now reads.
    edit.fold = [](const JsonMap &, const JsonMap &sent) { return sent; };
    // The row is replaced, not merged, to match fold: it holds what the create will now send.
    edit.shownInQueuedCreate = [this, key](qint64 temporaryId, const JsonMap &sent) {
        const std::optional<JsonMap> zone = pricingZoneSnapshot(sent.value(PricingZoneIdKey));
        return QList<StoredListPatch>{StoredListPatches::replaceRows(key, {temporaryId}, editedTableRow(temporaryId, sent, zone), true)};
    };
    edit.shownWhenQueued = [this](const TrackedOfflineWrite::WriteTarget &target, const JsonMap &sent) {
        const std::optional<JsonMap> zone = pricingZoneSnapshot(sent.value(PricingZoneIdKey));
        // Tells an edit that leaves the zone alone from one that clears it. With only a capacity
        // of 6 the stored zone stays; with pricing_zone_id null, or an id without a known
        // snapshot, it is dropped; with a known id the new snapshot overwrites it.
        const bool zoneNamed = sent.contains(PricingZoneIdKey);
        return QList<StoredListPatch>{mergeEdit(target.rowIds, editedTableRow(target.id, sent, zone), zoneNamed && !zone)};
    };
    QCoro::Task<std::optional<HttpResponse>> updating =
        writer.updateRow(m_api.get(), tableRoute(CatalogueMessages::updateTableFailed), TablesPath, id, std::move(edit));
    co_await std::move(updating);
}

QCoro::Task<RowDeletion> ManagedTablesService::deleteTable(qint64 id)
{
    // Tables have one access area for creating, editing and deleting, unlike menu items.
    CatalogueAccess::require(m_container, CatalogueAccess::Area::Tables);
    TrackedOfflineWrite writer(m_container);
    QCoro::Task<RowDeletion> deleting = writer.deleteRowReporting(m_api.get(), tableRoute(CatalogueMessages::deleteTableFailed), TablesPath, id);
    const RowDeletion outcome = co_await std::move(deleting);
    co_return outcome;
}

} // namespace brivanta
