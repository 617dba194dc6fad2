#include "features/pos/providers/pricing_zones_service.h"

#include <vector>

#include <QDebug>

#include "core/network/api_client.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/app_parser.h"
#include "core/utils/async_utils.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_provider.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString ZonesKey = u"pricing_zones"_s;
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

QList<PricingZoneSnapshot> decodeZones(const JsonValue &data)
{
    JsonList list;
    if (data.isArray())
        list = data.toArray();
    else if (data.isMap() && data.toMap().value(u"data"_s).isArray())
        list = data.toMap().value(u"data"_s).toArray(); // a page of results
    QList<PricingZoneSnapshot> zones;
    for (const JsonValue &element : std::as_const(list)) {
        if (element.isMap())
            zones.append(PricingZoneSnapshot::fromJson(Json::asStringKeyedMap(element)));
    }
    return zones;
}

} // namespace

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

const FutureProvider<QList<PricingZoneSnapshot>> pricingZonesProvider{
    "pricingZonesProvider",
    [](Ref ref) -> QCoro::Task<QList<PricingZoneSnapshot>> {
        ref.watch(currentBranchProvider);
        auto service = ref.read(pricingZonesServiceProvider);
        co_return co_await service->getZones();
    },
    Keep::WhileWatched};

PricingZonesService::PricingZonesService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(&container)
    , m_api(std::move(api))
{
}

QString PricingZonesService::zoneItemsKey(qint64 zoneId)
{
    return u"pricing_zone_items:"_s + QString::number(zoneId);
}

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

QCoro::Task<QList<PricingZoneSnapshot>> PricingZonesService::getZones()
{
    auto cache = m_container->read(offlineResourceCacheServiceProvider);
    auto api = m_api;
    // Every argument is named before the co_await: GCC 12 mishandles
    // converted temporaries inside a co_await expression.
    std::function<QList<PricingZoneSnapshot>(const JsonValue &)> decode = decodeZones;
    std::function<QCoro::Task<JsonValue>()> fetch = [api]() { return fetchData(api, u"/pricing-zones"_s, ZonesFailed); };
    QList<PricingZoneSnapshot> zones = co_await cache->readThrough<QList<PricingZoneSnapshot>>(decode, std::move(fetch), ZonesKey);
    co_return zones;
}

QCoro::Task<ZoneItemPrices> PricingZonesService::getZoneItemPrices(qint64 zoneId)
{
    auto cache = m_container->read(offlineResourceCacheServiceProvider);
    auto api = m_api;
    const QString path = u"/pricing-zones/%1/items"_s.arg(zoneId);
    const QString key = zoneItemsKey(zoneId);
    std::function<ZoneItemPrices(const JsonValue &)> decode = decodeZoneItemPrices;
    std::function<QCoro::Task<JsonValue>()> fetch = [api, path]() { return fetchData(api, path, ZoneItemsFailed); };
    ZoneItemPrices prices = co_await cache->readThrough<ZoneItemPrices>(decode, std::move(fetch), key);
    co_return prices;
}

QCoro::Task<ZoneItemPrices> PricingZonesService::getCachedZoneItemPrices(qint64 zoneId)
{
    auto cache = m_container->read(offlineResourceCacheServiceProvider);
    std::function<ZoneItemPrices(const JsonValue &)> decode = decodeZoneItemPrices;
    std::optional<ZoneItemPrices> stored = cache->getCachedResource<ZoneItemPrices>(decode, zoneItemsKey(zoneId));
    co_return stored.value_or(ZoneItemPrices{});
}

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
    const auto keepAlive = weak_from_this().lock();
    const QList<PricingZoneSnapshot> zones = co_await getZones();
    std::vector<QCoro::Task<>> warming;
    for (const PricingZoneSnapshot &zone : zones) {
        if (zone.isActive)
            warming.push_back(warmZone(zone.id));
    }
    for (QCoro::Task<> &task : warming)
        co_await std::move(task);
}

} // namespace brivanta
