#include "features/pos/providers/menu_service.h"

#include <algorithm>

#include <QCoroFuture>
#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>
#include <QPointer>

#include "core/network/api_client.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/app_parser.h"
#include "core/utils/money.h"
#include "core/utils/stay_suspended.h"
#include "features/pos/providers/offline_pos_cache_service.h"
#include "core/utils/async_utils.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/pos/providers/table_service.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// Built outside the coroutines: GCC 12 miscompiles braced lists of text
// literals inside a coroutine body ("array used as initializer").
QueryParams menuAllPagesQuery()
{
    return {{u"per_page"_s, u"-1"_s}};
}

// The items of a menu reply's "data", or the reason they cannot be read. Runs on
// a worker thread (a chain's menu has tens of thousands of items), so the
// failure travels as text and is thrown again on the caller's side.
struct MenuRead
{
    QList<MenuItem> items;
    QString error;
};

MenuRead readMenuItems(const JsonValue &data)
{
    MenuRead read;
    try {
        if (!data.isArray())
            throw JsonError(u"\"data\" of the menu reply is not a list"_s);
        const JsonList list = data.toArray();
        read.items.reserve(list.size());
        for (const JsonValue &element : list) {
            if (!element.isMap())
                throw JsonError(u"the menu reply holds an item that is not an object"_s);
            read.items.append(MenuItem::fromJson(Json::asStringKeyedMap(element)));
        }
    } catch (const JsonError &error) {
        read.items.clear();
        read.error = error.message();
    }
    return read;
}

} // namespace

const Provider<std::shared_ptr<MenuService>> menuServiceProvider{"menuServiceProvider", [](Ref &ref) {
                                                                     ref.watch(authStateProvider);
                                                                     return std::make_shared<MenuService>(ref.container(), ref.watch(ApiClient::provider));
                                                                 }};

const FutureProvider<QList<MenuItem>> allMenuItemsProvider{
    "allMenuItemsProvider",
    [](Ref ref) -> QCoro::Task<QList<MenuItem>> {
        ref.watch(currentBranchIdProvider);
        std::optional<RestaurantTable> table = ref.watch(selectedTableProvider);
        if (table && table->id < 1)
            table.reset();
        auto service = ref.watch(menuServiceProvider);
        // Named first: GCC 12 destroys temporaries of a conditional inside a
        // co_await expression twice.
        QList<MenuItem> menu = co_await service->fetchMenuItems(std::move(table));
        co_return menu;
    },
    Keep::Session};

const StateProvider<qint64> selectedCategoryIdProvider{"selectedCategoryIdProvider", [](Ref &) { return qint64(0); }, Keep::Session};

const Provider<AsyncValue<QList<MenuItem>>> menuItemsProvider{
    "menuItemsProvider",
    [](Ref &ref) {
        AsyncValue<QList<MenuItem>> menu = ref.watch(allMenuItemsProvider);
        const qint64 categoryId = ref.watch(selectedCategoryIdProvider);
        if (menu.data && categoryId != 0) {
            QList<MenuItem> filtered;
            for (const MenuItem &item : std::as_const(*menu.data)) {
                if (item.categoryId == categoryId)
                    filtered.append(item);
            }
            menu.data = std::move(filtered);
        }
        return menu;
    },
    Keep::Session};

const FutureProvider<MenuSearchIndex> menuSearchIndexProvider{
    "menuSearchIndexProvider",
    [](Ref ref) -> QCoro::Task<MenuSearchIndex> {
        ref.watch(allMenuItemsProvider);
        QList<MenuItem> menu = co_await ref.container().future(allMenuItemsProvider);
        const QPointer<ProviderContainer> owner(&ref.container());
        QFuture<MenuSearchIndex> building = QtConcurrent::run([menu = std::move(menu)] { return MenuSearchIndex(menu); });
        MenuSearchIndex index = co_await building;
        co_await staySuspendedIfGone(owner);
        co_return index;
    },
    Keep::Session};

const FutureProvider<QList<Category>> categoriesProvider{
    "categoriesProvider",
    [](Ref ref) -> QCoro::Task<QList<Category>> {
        ref.watch(currentBranchIdProvider);
        auto service = ref.watch(menuServiceProvider);
        co_return co_await service->fetchCategories();
    },
    Keep::Session};

MenuService::MenuService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(&container)
    , m_api(std::move(api))
{
}

bool MenuService::hasSuspiciousZeroPrices(const QList<MenuItem> &items)
{
    return std::any_of(items.cbegin(), items.cend(),
                       [](const MenuItem &item) { return !item.isAddon && item.isAvailable && item.price <= 0; });
}

double MenuService::adjustPriceForZone(const PricingZoneSnapshot &zone, double price,
                                       const std::optional<PricingZoneItemPrice> &itemOverride)
{
    if (!zone.isActive)
        return price;
    // Rounded to the paisa as the backend rounds a zoned menu, so the prices
    // shown here and the totals it works out agree.
    if (itemOverride)
        return roundCurrency(itemOverride->applyTo(price));
    if (zone.defaultAdjustmentType == u"percentage")
        return roundCurrency(price * (zone.defaultAdjustmentValue / 100.0 + 1.0));
    if (zone.defaultAdjustmentType == u"fixed_amount")
        return roundCurrency(price + zone.defaultAdjustmentValue);
    return price;
}

QList<MenuItem> MenuService::applyPricingZoneToMenu(const ZoneItemPrices &prices, const QList<MenuItem> &items,
                                                    const PricingZoneSnapshot &zone)
{
    if (!zone.isActive)
        return items;
    QList<MenuItem> priced;
    priced.reserve(items.size());
    for (const MenuItem &item : items) {
        const auto rule = prices.constFind(item.id);
        const std::optional<PricingZoneItemPrice> itemOverride =
            rule == prices.constEnd() ? std::nullopt : std::optional<PricingZoneItemPrice>(*rule);
        QList<MenuItemVariation> variations = item.variations;
        for (MenuItemVariation &variation : variations)
            variation.price = adjustPriceForZone(zone, variation.price, itemOverride);
        // Add-ons follow the zone's default only: item rules are written for
        // the items themselves.
        QList<AddonItem> addons = item.addons;
        for (AddonItem &addon : addons)
            addon.price = adjustPriceForZone(zone, addon.price);
        priced.append(item.copyWith({.price = adjustPriceForZone(zone, item.price, itemOverride),
                                     .variations = std::move(variations),
                                     .addons = std::move(addons)}));
    }
    return priced;
}

QCoro::Task<QList<MenuItem>> MenuService::fetchMenuItemsOnce(std::optional<qint64> tableId)
{
    auto api = m_api;
    QueryParams query = menuAllPagesQuery();
    if (tableId && *tableId > 0)
        query.append({u"table_id"_s, QString::number(*tableId)});
    QString path = u"/menu-items"_s;
    HttpResponse response = co_await api->get(std::move(path), std::move(query));
    if (!response.isSuccess())
        co_return QList<MenuItem>();
    // The reply moves to the worker whole: nothing on this thread shares its
    // JSON values while they are read there.
    const QPointer<ProviderContainer> owner(m_container);
    QFuture<MenuRead> reading = QtConcurrent::run([response = std::move(response)] { return readMenuItems(response.data()); });
    MenuRead read = co_await reading;
    co_await staySuspendedIfGone(owner);
    if (!read.error.isEmpty())
        throw JsonError(read.error);
    co_return std::move(read.items);
}

QCoro::Task<ZoneItemPrices> MenuService::loadZoneItemPrices(PricingZoneSnapshot zone)
{
    if (zone.id < 1 || !zone.isActive)
        co_return ZoneItemPrices{};
    auto zones = m_container->read(pricingZonesServiceProvider);
    QString error;
    try {
        co_return co_await zones->getZoneItemPrices(zone.id);
    } catch (...) {
        error = currentExceptionText();
    }
    qDebug().noquote() << u"[MenuService] Falling back to cached pricing overrides for zone %1: %2"_s.arg(zone.id).arg(error);
    try {
        co_return co_await zones->getCachedZoneItemPrices(zone.id);
    } catch (...) {
        // Without the rules the zone's default still prices the menu.
        qDebug().noquote() << u"[MenuService] Cached pricing overrides for zone %1 unreadable: %2"_s.arg(zone.id).arg(currentExceptionText());
    }
    co_return ZoneItemPrices{};
}

QCoro::Task<> MenuService::cacheMenuSnapshot(QList<MenuItem> items, std::optional<qint64> tableId)
{
    auto cache = m_container->read(offlinePosCacheServiceProvider);
    // Encoded and written off the UI thread: a chain's menu is megabytes.
    const QPointer<ProviderContainer> owner(m_container);
    co_await cache->cacheMenuItemsInBackground(items, tableId);
    co_await staySuspendedIfGone(owner);
    runLogged(u"Cache Menu Images"_s, cache->cacheMenuImages(std::move(items)));
}

PricingZoneSnapshot MenuService::zoneAsStored(const PricingZoneSnapshot &zone) const
{
    // The stored zones show a change made here that waits to be sent; the
    // floor's copy of the zone is the backend's of its last read.
    for (const JsonMap &row : m_container->read(offlineResourceCacheServiceProvider)->getCachedMapList(PricingZonesService::ZonesKey, true)) {
        if (AppParser::toInt(row.value(u"id"_s)) == zone.id)
            return PricingZoneSnapshot::fromJson(row);
    }
    return zone;
}

QCoro::Task<QList<MenuItem>> MenuService::fetchMenuItems(std::optional<RestaurantTable> table)
{
    const auto keepAlive = weak_from_this().lock();
    QCoro::Task<QList<MenuItem>> fetching = fetchMenu(std::move(table));
    QList<MenuItem> items = co_await std::move(fetching);
    // The page that asked drops its old menu now; the last copy of it goes on
    // a worker thread.
    m_lastMenu.keep(items);
    co_return items;
}

QCoro::Task<QList<MenuItem>> MenuService::fetchMenu(std::optional<RestaurantTable> table)
{
    std::optional<qint64> tableId;
    std::optional<PricingZoneSnapshot> zone;
    if (table) {
        tableId = table->id;
        zone = table->pricingZone;
    }
    QString error;
    try {
        QList<MenuItem> items = co_await fetchMenuItemsOnce(tableId);
        if (hasSuspiciousZeroPrices(items)) {
            // A reply caught while the backend re-prices can show zeros; a
            // second read usually has the prices.
            items = co_await fetchMenuItemsOnce(tableId);
            if (hasSuspiciousZeroPrices(items) && zone) {
                const QList<MenuItem> base = co_await fetchMenuItemsOnce(std::nullopt);
                PricingZoneSnapshot pricedZone = *zone;
                const ZoneItemPrices prices = co_await loadZoneItemPrices(std::move(pricedZone));
                items = applyPricingZoneToMenu(prices, base, *zone);
            }
        }
        co_await cacheMenuSnapshot(items, tableId);
        co_return items;
    } catch (...) {
        error = currentExceptionText();
    }

    // The stored copies are read and decoded off the UI thread: a chain's menu
    // is tens of megabytes, and a page shown offline reads it after every edit.
    auto cache = m_container->read(offlinePosCacheServiceProvider);
    const QPointer<ProviderContainer> owner(m_container);
    std::optional<QList<MenuItem>> fallback;
    if (tableId) {
        // A table's menu is the table-less copy, which shows the dishes as
        // changed here (a price whose change waits to be sent), priced under
        // the table's zone as it stands (a markup changed here too): what
        // the backend will charge once the queue is sent. The copy kept for
        // the table is the backend's of an earlier read, and answers only
        // without the table-less one.
        QCoro::Task<std::optional<QList<MenuItem>>> readingFallback = cache->getCachedMenuItemsInBackground(std::nullopt);
        fallback = co_await std::move(readingFallback);
        co_await staySuspendedIfGone(owner);
        if (fallback) {
            if (!zone)
                co_return std::move(*fallback);
            const PricingZoneSnapshot current = zoneAsStored(*zone);
            PricingZoneSnapshot pricedZone = current;
            const ZoneItemPrices prices = co_await loadZoneItemPrices(std::move(pricedZone));
            co_return applyPricingZoneToMenu(prices, *fallback, current);
        }
    }
    QCoro::Task<std::optional<QList<MenuItem>>> readingTable = cache->getCachedMenuItemsInBackground(tableId);
    std::optional<QList<MenuItem>> cached = co_await std::move(readingTable);
    co_await staySuspendedIfGone(owner);
    if (cached)
        co_return std::move(*cached);
    if (!fallback) {
        qDebug().noquote() << u"Fetch Error: %1"_s.arg(error);
        throw UserFacingError(u"Failed to fetch menu items: "_s + error);
    }
    if (!zone)
        co_return std::move(*fallback);
    PricingZoneSnapshot pricedZone = *zone;
    const ZoneItemPrices prices = co_await loadZoneItemPrices(std::move(pricedZone));
    co_return applyPricingZoneToMenu(prices, *fallback, *zone);
}

QCoro::Task<QList<Category>> MenuService::fetchCategories()
{
    const auto keepAlive = weak_from_this().lock();
    auto cache = m_container->read(offlinePosCacheServiceProvider);
    auto api = m_api;
    QString error;
    try {
        QString path = u"/categories"_s;
        QueryParams query = menuAllPagesQuery();
        const HttpResponse response = co_await api->get(std::move(path), std::move(query));
        QList<Category> categories;
        if (!response.isSuccess())
            co_return categories;
        const JsonValue data = response.data();
        if (!data.isArray())
            throw JsonError(u"\"data\" of the categories reply is not a list"_s);
        for (const JsonValue &element : data.toArray()) {
            if (!element.isMap())
                throw JsonError(u"the categories reply holds an element that is not an object"_s);
            categories.append(Category::fromJson(Json::asStringKeyedMap(element)));
        }
        cache->cacheCategories(categories);
        co_return categories;
    } catch (...) {
        error = currentExceptionText();
    }
    if (std::optional<QList<Category>> cached = cache->getCachedCategories())
        co_return std::move(*cached);
    throw UserFacingError(u"Failed to fetch categories: "_s + error);
}

} // namespace brivanta
