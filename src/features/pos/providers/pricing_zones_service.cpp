/*
 * Reads and edits pricing zones and the per-item price adjustments of a zone. The zone list and
 * its writes go through SimpleOfflineWrite with the route from zoneWrites, while item prices are
 * read through the offline resource cache under one key per zone. decodeZoneItemPrices turns that
 * data into adjustments by menu item, and applyTo computes a price from one of them.
 * warmZonePricingCache joins both paths: the list first, then the item prices of each active zone.
 */
#include "features/pos/providers/pricing_zones_service.h"

#include <vector>

#include <QDebug>

#include "core/network/api_client.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/app_parser.h"
#include "core/utils/async_utils.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_provider.h"
#include "core/storage/simple_offline_write.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString ZonesFailed = u"Failed to load pricing zones"_s;
const QString ZoneItemsFailed = u"Failed to load pricing zone item prices"_s;

// The envelope's "data" of a successful reply; anything else fails with the
// service's own text, so the stored copy answers instead.
QCoro::Task<JsonValue> fetchData(std::shared_ptr<ApiClient> api, QString path, QString failureMessage)
{
    QueryParams noQuery;
    const HttpResponse response = co_await api->get(std::move(path), std::move(noQuery));
    if (!response.isSuccess())
        throw UserFacingError(failureMessage);
    co_return response.data();
}

// Built on the first call and kept until the program ends, so a reference to it stays valid while
// a read or write task is suspended.
const SimpleWriteRoute &zoneWrites()
{
    static const SimpleWriteRoute route{
        StoredList{PricingZonesService::ZonesKey, true}, u"/pricing-zones"_s, u"Failed to create zone"_s, u"Failed to update zone"_s, u"Failed to delete zone"_s,
        [](const JsonMap &body) {
            // Only a missing key takes the fallback; a null in the body stays null. A body with
            // just a name becomes a row with a null description, adjustment type none and value 0.
            const auto valueOr = [&body](const QString &key, const JsonValue &fallback) {
                const JsonValue value = body.value(key);
                return value.isUndefined() ? fallback : value;
            };
            JsonMap row;
            row.insert(u"name"_s, valueOr(u"name"_s, QString()));
            row.insert(u"description"_s, valueOr(u"description"_s, JsonValue(nullptr)));
            row.insert(u"default_adjustment_type"_s, valueOr(u"default_adjustment_type"_s, u"none"_s));
            row.insert(u"default_adjustment_value"_s, valueOr(u"default_adjustment_value"_s, qint64(0)));
            row.insert(u"is_active"_s, true);
            return row;
        },
        {},
        // Every order at a table of the zone is priced with its markup then:
        // through the table, which an order names, not the zone.
        {.orders = true}};
    return route;
}

} // namespace

// An entry without an item id takes the fallback, which decodeZoneItemPrices fills from the map
// key. A missing or null type leaves the member at its default.
PricingZoneItemPrice PricingZoneItemPrice::fromJson(const JsonMap &json, qint64 fallbackMenuItemId)
{
    PricingZoneItemPrice price;
    const JsonValue id = json.value(u"menu_item_id"_s);
    price.menuItemId = Json::isAbsentOrNull(id) ? fallbackMenuItemId : AppParser::toInt(id);
    const JsonValue type = json.value(u"adjustment_type"_s);
    if (!Json::isAbsentOrNull(type))
        price.adjustmentType = Json::textOf(type);
    price.adjustmentValue = AppParser::toDouble(json.value(u"adjustment_value"_s));
    return price;
}

JsonMap PricingZoneItemPrice::toJson() const
{
    JsonMap json;
    json.insert(u"menu_item_id"_s, menuItemId);
    json.insert(u"adjustment_type"_s, adjustmentType);
    json.insert(u"adjustment_value"_s, adjustmentValue);
    return json;
}

// With a value of 10, a price of 20 becomes 22 as percentage, 30 as fixed_amount and 10 as
// manual_price. Any other type leaves the price unchanged.
double PricingZoneItemPrice::applyTo(double price) const
{
    if (adjustmentType == u"percentage")
        return price * (adjustmentValue / 100.0 + 1.0);
    if (adjustmentType == u"fixed_amount")
        return price + adjustmentValue;
    if (adjustmentType == u"manual_price")
        return adjustmentValue;
    return price;
}

// ---------------------------------------------------------------------------

const Provider<std::shared_ptr<PricingZonesService>> pricingZonesServiceProvider{
    "pricingZonesServiceProvider",
    [](Ref &ref) { return std::make_shared<PricingZonesService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<QList<PricingZone>> pricingZonesProvider{
    "pricingZonesProvider",
    [](Ref ref) -> QCoro::Task<QList<PricingZone>> {
        // Watched for the dependency alone: the id is not used, but a change of branch makes the
        // list load again.
        ref.watch(currentBranchIdProvider);
        auto service = ref.watch(pricingZonesServiceProvider);
        co_return co_await service->getZones();
    },
    Keep::WhileWatched};

// The container is held as a plain pointer and must outlive the service; the client is shared.
PricingZonesService::PricingZonesService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(&container)
    , m_api(std::move(api))
{
}

// Both item price getters build their key here, so they meet on the same entry: zone 7 gives
// pricing_zone_items:7.
QString PricingZonesService::zoneItemsKey(qint64 zoneId)
{
    return u"pricing_zone_items:"_s + QString::number(zoneId);
}

// Leaves out what it cannot use instead of failing: data that is no map gives an empty result, and
// an entry that is no map or has an id of 0 or less is skipped. An entry under key 12 is stored as
// item 12, unless its own menu_item_id says 15; then it is stored as 15.
ZoneItemPrices PricingZonesService::decodeZoneItemPrices(const JsonValue &data)
{
    ZoneItemPrices prices;
    if (!data.isMap())
        return prices;
    const JsonMap entries = data.toMap();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (!it.value().isMap())
            continue;
        const qint64 keyId = AppParser::toInt(it.key());
        const PricingZoneItemPrice price = PricingZoneItemPrice::fromJson(Json::asStringKeyedMap(it.value()), keyId);
        if (price.menuItemId > 0)
            prices.insert(price.menuItemId, price);
    }
    return prices;
}

QCoro::Task<QList<PricingZone>> PricingZonesService::getZones()
{
    std::function<PricingZone(const JsonMap &)> read = PricingZone::fromJson;
    QCoro::Task<QList<PricingZone>> reading =
        SimpleOfflineWrite::readList<PricingZone>(*m_container, m_api, u"/pricing-zones"_s, zoneWrites().list, ZonesFailed, read);
    QList<PricingZone> zones = co_await std::move(reading);
    co_return zones;
}

QCoro::Task<> PricingZonesService::createZone(JsonMap body)
{
    return SimpleOfflineWrite::create(*m_container, m_api.get(), zoneWrites(), std::move(body));
}

QCoro::Task<> PricingZonesService::updateZone(qint64 id, JsonMap body)
{
    return SimpleOfflineWrite::update(*m_container, m_api.get(), zoneWrites(), id, std::move(body));
}

QCoro::Task<> PricingZonesService::deleteZone(qint64 id)
{
    return SimpleOfflineWrite::remove(*m_container, m_api.get(), zoneWrites(), id);
}

QCoro::Task<ZoneItemPrices> PricingZonesService::getZoneItemPrices(qint64 zoneId)
{
    auto cache = m_container->read(offlineResourceCacheServiceProvider);
    auto api = m_api;
    const QString path = u"/pricing-zones/%1/items"_s.arg(zoneId);
    const QString key = zoneItemsKey(zoneId);
    std::function<ZoneItemPrices(const JsonValue &)> decode = decodeZoneItemPrices;
    // The client and the path are captured by value, so the callback does not reach back into this
    // service.
    std::function<QCoro::Task<JsonValue>()> fetch = [api, path]() { return fetchData(api, path, ZoneItemsFailed); };
    ZoneItemPrices prices = co_await cache->readThrough<ZoneItemPrices>(decode, std::move(fetch), key);
    co_return prices;
}

// Starts no request. Nothing stored gives an empty result, which a caller cannot tell from a zone
// without item prices.
QCoro::Task<ZoneItemPrices> PricingZonesService::getCachedZoneItemPrices(qint64 zoneId)
{
    auto cache = m_container->read(offlineResourceCacheServiceProvider);
    std::function<ZoneItemPrices(const JsonValue &)> decode = decodeZoneItemPrices;
    std::optional<ZoneItemPrices> stored = cache->getCachedResource<ZoneItemPrices>(decode, zoneItemsKey(zoneId));
    co_return stored.value_or(ZoneItemPrices{});
}

// Logs a failure and ends normally, so one zone's error cannot break off the loop in
// warmZonePricingCache that awaits these tasks.
QCoro::Task<> PricingZonesService::warmZone(qint64 zoneId)
{
    try {
        co_await getZoneItemPrices(zoneId);
    } catch (...) {
        qDebug().noquote() << u"[PricingZones] Failed to warm overrides for zone %1: %2"_s.arg(zoneId).arg(currentExceptionText());
    }
}

QCoro::Task<> PricingZonesService::warmZonePricingCache()
{
    // Shares ownership across the awaits, so the service is not destroyed while zones are loading.
    const auto keepAlive = weak_from_this().lock();
    // A failure here is not caught and reaches the caller, as without the list there is no zone to
    // warm.
    const QList<PricingZone> zones = co_await getZones();
    std::vector<QCoro::Task<>> warming;
    for (const PricingZone &zone : zones) {
        // A QCoro task starts running when it is created, so the zones load side by side and the
        // loop below only waits. Of three zones with one inactive, two loads are started before
        // the first is awaited.
        if (zone.isActive)
            warming.push_back(warmZone(zone.id));
    }
    for (QCoro::Task<> &task : warming)
        co_await std::move(task);
}

} // namespace brivanta
