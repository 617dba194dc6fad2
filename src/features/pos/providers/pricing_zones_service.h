#pragma once

#include <memory>

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"
#include "features/pos/models/pricing_zone.h"
#include "features/pos/models/restaurant_table.h"

namespace brivanta {

class ApiClient;

//! A zone's price rule for one menu item.
struct PricingZoneItemPrice
{
    qint64 menuItemId = 0;
    QString adjustmentType = QStringLiteral("percentage"); // "percentage", "fixed_amount" or "manual_price"
    double adjustmentValue = 0.0;

    //! Lenient: "menu_item_id" (else fallbackMenuItemId), "adjustment_type"
    //! ("percentage" when absent or null), "adjustment_value". Never throws.
    static PricingZoneItemPrice fromJson(const JsonMap &json, qint64 fallbackMenuItemId = 0);
    JsonMap toJson() const;

    //! The price under this rule, unrounded: "percentage" scales by
    //! value/100 + 1, "fixed_amount" adds the value, "manual_price" is the value;
    //! any other type keeps the price.
    double applyTo(double price) const;

    bool operator==(const PricingZoneItemPrice &) const = default;
};

//! Menu item id → that item's rule in one zone.
using ZoneItemPrices = QMap<qint64, PricingZoneItemPrice>;

//! The pricing zones of the branch and their per-item rules, read through the
//! resource cache ("pricing_zones", "pricing_zone_items:<zone id>") so the POS
//! can price a table's menu offline.
class PricingZonesService : public std::enable_shared_from_this<PricingZonesService>
{
public:
    PricingZonesService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! Resource key of the stored zone list (branch-scoped).
    static inline const QString ZonesKey = QStringLiteral("pricing_zones");

    //! GET "/pricing-zones" with per_page = -1. Fails with "Failed to load
    //! pricing zones" when the reply is not a success, or with the network or
    //! decoding error, unless a good copy is stored; a reply that does not decode
    //! never replaces it.
    QCoro::Task<QList<PricingZone>> getZones();

    //! Zone writes, offline as SimpleOfflineWrite (stored list "pricing_zones"):
    //! POST "/pricing-zones", PUT and DELETE "/pricing-zones/<id>". They fail with
    //! the backend's message, else "Failed to create zone", "Failed to update
    //! zone", "Failed to delete zone". A zone made offline shows as active, with
    //! the body's name, description and markup ("none" and 0 when absent).
    QCoro::Task<> createZone(JsonMap body);
    QCoro::Task<> updateZone(qint64 id, JsonMap body);
    QCoro::Task<> deleteZone(qint64 id);

    //! GET "/pricing-zones/<id>/items": a map keyed by menu item id. Entries that
    //! are not objects, and rules for item ids of 0 or less, are left out; a
    //! "data" that is not an object gives an empty map. Fails with "Failed to load
    //! pricing zone item prices" (or the network error) unless a copy is stored.
    QCoro::Task<ZoneItemPrices> getZoneItemPrices(qint64 zoneId);

    //! The stored copy only, decoded the same way; empty when none. Never
    //! contacts the backend.
    QCoro::Task<ZoneItemPrices> getCachedZoneItemPrices(qint64 zoneId);

    //! Loads the zones, then the rules of every active zone at once. A failing
    //! zone is logged and does not stop the others; fails only when the zone list
    //! cannot be loaded.
    QCoro::Task<> warmZonePricingCache();

    static QString zoneItemsKey(qint64 zoneId);
    //! Reads the "data" of a rules reply (or its stored copy).
    static ZoneItemPrices decodeZoneItemPrices(const JsonValue &data);

private:
    QCoro::Task<> warmZone(qint64 zoneId);

    ProviderContainer *m_container;
    std::shared_ptr<ApiClient> m_api;
};

//! Built with the REST client; lives as long as the container.
extern const Provider<std::shared_ptr<PricingZonesService>> pricingZonesServiceProvider;

//! The branch's pricing zones; fetched again when the branch changes.
extern const FutureProvider<QList<PricingZone>> pricingZonesProvider;

} // namespace brivanta
