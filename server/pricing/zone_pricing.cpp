/*
 * Adjusts menu prices by the pricing zone of a table. forTable reads the table, its zone and the
 * item rules once, and the object it returns then prices from its own copies. An item's own rule
 * replaces the zone's default and is never added to it.
 */
#include "server/pricing/zone_pricing.h"

#include "server/store/catalogue_repository.h"
#include "server/util/json_values.h"

namespace brivanta::server {

ZonePricing::ZonePricing(PricingZoneRecord zone, QHash<qint64, ZoneItemPriceRecord> itemRules)
    : m_itemRules(std::move(itemRules))
{
    // An inactive zone leaves m_zone empty; the price methods test that first, so the item rules
    // stored beside it have no effect.
    if (zone.active)
        m_zone = std::move(zone);
}

ZonePricing ZonePricing::forTable(const CatalogueRepository &catalogue, qint64 tenantId, qint64 branchId,
                                  std::optional<qint64> tableId)
{
    if (!tableId || *tableId <= 0)
        return {};
    const auto table = catalogue.table(tenantId, branchId, *tableId);
    if (!table || !table->pricingZoneId)
        return {};
    const auto zone = catalogue.pricingZone(tenantId, branchId, *table->pricingZoneId);
    if (!zone || !zone->active)
        return {};
    return ZonePricing(*zone, catalogue.zoneItemPrices(zone->id));
}

// Reads m_zone without a test, so callers must check it first. An unknown type keeps the price,
// and rounding is left to the caller.
double ZonePricing::byDefault(double price) const
{
    if (m_zone->defaultAdjustmentType == QLatin1String("percentage"))
        return price * (m_zone->defaultAdjustmentValue / 100.0 + 1.0);
    if (m_zone->defaultAdjustmentType == QLatin1String("fixed_amount"))
        return price + m_zone->defaultAdjustmentValue;
    return price;
}

double ZonePricing::itemPrice(qint64 menuItemId, double listPrice) const
{
    if (!m_zone)
        return roundMoney(listPrice);
    const auto rule = m_itemRules.constFind(menuItemId);
    if (rule == m_itemRules.constEnd())
        return roundMoney(byDefault(listPrice));
    if (rule->adjustmentType == QLatin1String("percentage"))
        return roundMoney(listPrice * (rule->adjustmentValue / 100.0 + 1.0));
    if (rule->adjustmentType == QLatin1String("fixed_amount"))
        return roundMoney(listPrice + rule->adjustmentValue);
    // The list price plays no part here, so in apply the item and its variations all end at this
    // one price.
    if (rule->adjustmentType == QLatin1String("manual_price"))
        return roundMoney(rule->adjustmentValue);
    // A rule of an unknown type keeps the list price and does not fall back to the zone's default.
    return roundMoney(listPrice);
}

double ZonePricing::addonPrice(double listPrice) const
{
    return roundMoney(m_zone ? byDefault(listPrice) : listPrice);
}

MenuItemRecord ZonePricing::apply(MenuItemRecord item) const
{
    if (!m_zone)
        return item;
    item.price = itemPrice(item.id, item.price);
    for (VariationRecord &variation : item.variations)
        variation.price = itemPrice(item.id, variation.price);
    // The attachment's own price override is what this item charges; it is kept as set.
    for (AddonLinkRecord &addon : item.addons)
        addon.price = addonPrice(addon.price);
    return item;
}

} // namespace brivanta::server
