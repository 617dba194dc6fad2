#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>

#include "core/providers/provider_container.h"
#include "core/utils/kept_off_thread.h"
#include "features/pos/models/menu_item.h"
#include "features/pos/models/menu_search_index.h"
#include "features/pos/models/restaurant_table.h"
#include "features/pos/providers/pricing_zones_service.h"

namespace brivanta {

class ApiClient;

//! The point of sale's menu and categories: read from the backend with the
//! prices of the table's pricing zone, kept in the POS offline cache, and
//! answered from that copy (priced locally for the table when only the
//! table-less copy exists) when the backend cannot be reached.
class MenuService : public std::enable_shared_from_this<MenuService>
{
public:
    MenuService(ProviderContainer &container, std::shared_ptr<ApiClient> api);

    //! The menu for the table (none: without a table). A backend that sends
    //! available main items at price 0 is asked once more; when it still does
    //! and the table has a pricing zone, the table-less menu is priced locally.
    //! A good menu is stored for the table and its photos are downloaded in the
    //! background. On any failure the table's stored copy answers, else the
    //! table-less copy (priced for the table's zone); with neither it fails with
    //! "Failed to fetch menu items: <error>".
    QCoro::Task<QList<MenuItem>> fetchMenuItems(std::optional<RestaurantTable> table = std::nullopt);

    //! GET "/categories". A good list is stored and returned; a reply that is not
    //! a success gives an empty list and stores nothing. On failure the stored
    //! categories answer; without them it fails with "Failed to fetch
    //! categories: <error>".
    QCoro::Task<QList<Category>> fetchCategories();

    //! True when an available item that is not an add-on costs 0 or less.
    static bool hasSuspiciousZeroPrices(const QList<MenuItem> &items);
    //! One amount under the zone: an inactive zone keeps it; an item rule decides
    //! when given; else the zone's default ("percentage" or "fixed_amount").
    //! A zoned price is rounded to the paisa, ties away from zero.
    static double adjustPriceForZone(const PricingZoneSnapshot &zone, double price,
                                     const std::optional<PricingZoneItemPrice> &itemOverride = std::nullopt);
    //! The menu priced for an active zone: items and their variations by the
    //! item's rule (else the zone default), add-ons by the zone default only.
    static QList<MenuItem> applyPricingZoneToMenu(const ZoneItemPrices &prices, const QList<MenuItem> &items,
                                                  const PricingZoneSnapshot &zone);

private:
    QCoro::Task<QList<MenuItem>> fetchMenu(std::optional<RestaurantTable> table);
    QCoro::Task<QList<MenuItem>> fetchMenuItemsOnce(std::optional<qint64> tableId);
    QCoro::Task<ZoneItemPrices> loadZoneItemPrices(PricingZoneSnapshot zone);
    //! The zone as the stored zones have it (a change made here shown),
    //! else as the table's snapshot has it.
    PricingZoneSnapshot zoneAsStored(const PricingZoneSnapshot &zone) const;
    QCoro::Task<> cacheMenuSnapshot(QList<MenuItem> items, std::optional<qint64> tableId);

    ProviderContainer *m_container;
    std::shared_ptr<ApiClient> m_api;
    KeptOffThread<QList<MenuItem>> m_lastMenu;
};

//! Rebuilt when the user or the REST client changes.
extern const Provider<std::shared_ptr<MenuService>> menuServiceProvider;

//! The whole menu for the selected table (a table id of 1 or more), else the
//! table-less menu; read again when the branch or the table changes. Dropped
//! with the session.
extern const FutureProvider<QList<MenuItem>> allMenuItemsProvider;

//! The category filter of the menu; 0 means all categories.
extern const StateProvider<qint64> selectedCategoryIdProvider;

//! allMenuItemsProvider narrowed to the selected category (loading and errors
//! pass through), in menu order.
extern const Provider<AsyncValue<QList<MenuItem>>> menuItemsProvider;

//! The menu grid's search over allMenuItemsProvider, its keys built off the UI
//! thread whenever the menu is read again; search() with the selected category.
extern const FutureProvider<MenuSearchIndex> menuSearchIndexProvider;

//! The branch's categories; read again when the branch changes.
extern const FutureProvider<QList<Category>> categoriesProvider;

} // namespace brivanta
