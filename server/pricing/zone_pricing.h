#pragma once

#include <QHash>

#include <optional>

#include "server/store/catalogue_records.h"

namespace brivanta::server {

class CatalogueRepository;

//! Prices of a menu at one table: the table's pricing zone adjusts item, variation and
//! add-on prices. The rules match the client's own offline zone pricing, so a menu
//! priced here and one priced on the terminal agree (ours is rounded to cents).
class ZonePricing
{
public:
    //! No zone: every price stays as listed.
    ZonePricing() = default;
    ZonePricing(PricingZoneRecord zone, QHash<qint64, ZoneItemPriceRecord> itemRules);

    //! The zone of the table (in the tenant and branch), or no zone for no table, an
    //! unknown table, a table without zone, or an inactive zone.
    static ZonePricing forTable(const CatalogueRepository &catalogue, qint64 tenantId, qint64 branchId,
                                std::optional<qint64> tableId);

    bool isActive() const { return m_zone.has_value(); }

    //! The price of a menu item or of one of its variations: the item's own rule of the
    //! zone when it has one ("percentage", "fixed_amount", "manual_price"), else the
    //! zone's default ("percentage", "fixed_amount"). Rounded to 2 decimals.
    double itemPrice(qint64 menuItemId, double listPrice) const;
    //! Add-ons take the zone's default only. Rounded to 2 decimals.
    double addonPrice(double listPrice) const;
    //! The item with its price, its variations' prices and its add-ons' list prices adjusted.
    MenuItemRecord apply(MenuItemRecord item) const;

private:
    double byDefault(double price) const;

    std::optional<PricingZoneRecord> m_zone;
    QHash<qint64, ZoneItemPriceRecord> m_itemRules;
};

} // namespace brivanta::server
