#include "features/pos/providers/order_service.h"

#include <chrono>
#include <functional>

#include <QDebug>
#include <QTimer>

#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/platform/clock.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/app_parser.h"
#include "core/utils/async_utils.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/pos/providers/order_extensions.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString OrderDetailPrefix = u"order_detail:"_s;
const QString OrderPagePrefix = u"order_history_page:"_s;

QString orderDetailResourceKey(qint64 id)
{
    return OrderDetailPrefix + QString::number(id);
}

} // namespace

OrderService::OrderService(ProviderContainer &container, std::shared_ptr<ApiClient> api, OrderServiceOptions options)
    : m_container(container)
    , m_api(std::move(api))
    , m_options(std::move(options))
{
}

QDateTime OrderService::now() const
{
    return m_container.read(clockProvider)->now();
}

std::optional<OfflineOrderContext> OrderService::offlineContext() const
{
    const std::optional<User> user = m_container.read(authStateProvider);
    if (!user || !user->tenantId)
        return std::nullopt;
    const std::shared_ptr<const Branch> branch = m_container.read(currentBranchProvider);
    const std::optional<qint64> branchId = branch ? std::optional<qint64>(branch->id) : user->branchId;
    if (!branchId)
        return std::nullopt;
    return OfflineOrderContext{*branchId, *user->tenantId, user->id};
}

QCoro::Task<bool> OrderService::isDeviceOffline() const
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    return brivanta::isDeviceOffline(m_container);
}

std::optional<qint64> OrderService::queryBranchId() const
{
    if (const std::shared_ptr<const Branch> branch = m_container.read(currentBranchProvider))
        return branch->id;
    if (const std::optional<User> user = m_container.read(authStateProvider))
        return user->branchId;
    return std::nullopt;
}

QString OrderService::ordersCacheKey(const OrderListQuery &query) const
{
    return brivanta::ordersCacheKey(queryBranchId(), query);
}

QString OrderService::ordersPageResourceKey(const OrderListQuery &query) const
{
    return OrderPagePrefix + ordersCacheKey(query);
}

void OrderService::putPage(const QString &key, ListedOrderPage page)
{
    for (auto &[existing, stored] : m_pageCache) {
        if (existing == key) {
            stored = std::move(page);
            return;
        }
    }
    m_pageCache.emplace_back(key, std::move(page));
}

std::optional<ListedOrderPage> OrderService::cachedPage(const QString &key, bool keepLinesUnread) const
{
    for (const auto &[existing, page] : m_pageCache) {
        if (existing != key)
            continue;
        if (keepLinesUnread)
            return page;
        try {
            return listedOrderPage(page.whole());
        } catch (const JsonError &error) {
            // Kept by a list with a line that does not read: as a page that
            // never came, for whoever needs its orders whole.
            qDebug().noquote() << u"Kept order page skipped: %1"_s.arg(error.message());
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void OrderService::clearCache()
{
    m_pageCache.clear();
}

void OrderService::persistRemoteOrderPage(const QString &resourceKey, const OrderPage &page)
{
    // The page and the detail of each of its orders in one commit, which does
    // not wait for the disk: these are copies the next fetch rebuilds.
    OfflineStoreTransaction transaction(*m_container.read(offlineOrderStoreProvider), OfflineStoreTransaction::Durability::Cache);
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    JsonList orders;
    for (const OrderData &order : page.orders)
        orders.append(order.toJson());
    JsonMap payload;
    payload.insert(u"orders"_s, orders);
    payload.insert(u"last_page"_s, page.lastPage);
    payload.insert(u"total"_s, page.total);
    cache->cacheResource(payload, resourceKey);
    // Each order's detail is the same text as its entry in the page.
    for (qsizetype i = 0; i < page.orders.size(); ++i)
        persistRemoteOrderDetail(page.orders[i].id, orders.at(i));
    transaction.commit();
}

namespace {

//! Runs fn from a zero timer of its own while context lives. A real timer:
//! QTimer::singleShot(0) posts an event instead, which a turn of the event
//! loop handles before its timers.
void orderServiceOnTimerTurn(QObject *context, std::function<void()> fn)
{
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
        timer->deleteLater();
        fn();
    });
    timer->start(0);
}

std::array<qint64, 3> orderPageCopyScope(const std::optional<OfflineScope> &scope)
{
    return scope ? std::array<qint64, 3>{scope->branchId, scope->tenantId, scope->userId} : std::array<qint64, 3>{};
}

} // namespace

void OrderService::schedulePageCopy(const OrderListQuery &query, const ListedOrderPage &page)
{
    const std::optional<OfflineScope> scope = m_container.read(offlineResourceCacheServiceProvider)->scope(true);
    if (!scope)
        return; // nothing would be stored
    m_pendingPageCopies.push_back(PendingPageCopy{ordersPageResourceKey(query), page, orderPageCopyScope(scope)});
    if (m_pageCopiesScheduled)
        return;
    m_pageCopiesScheduled = true;
    // Two turns of the event loop on, from timers: the list lays out the new
    // rows from a zero timer of its own in the next turn, and the paint that
    // layout asks for is a posted event, which the turn after handles before
    // its timers. Both end with the container: the service can outlive it (a
    // coroutine may hold it), its store and session cannot.
    ProviderContainer *container = &m_container;
    orderServiceOnTimerTurn(container, [container, weak = weak_from_this()] {
        orderServiceOnTimerTurn(container, [weak] {
            if (const std::shared_ptr<OrderService> self = weak.lock())
                self->flushPageCopies();
        });
    });
}

void OrderService::flushPageCopies()
{
    m_pageCopiesScheduled = false;
    if (m_pendingPageCopies.empty())
        return;
    std::vector<PendingPageCopy> copies;
    copies.swap(m_pendingPageCopies);
    const std::array<qint64, 3> now = orderPageCopyScope(m_container.read(offlineResourceCacheServiceProvider)->scope(true));
    for (const PendingPageCopy &copy : copies) {
        // Written for the user and branch the page was fetched for, or not at
        // all (signed out or switched since).
        if (copy.scope != now)
            continue;
        // A copy that cannot be written is left out (a page whose lines do
        // not read, too): the page was shown, and the next fetch stores it again.
        try {
            persistRemoteOrderPage(copy.resourceKey, copy.page.whole());
        } catch (...) {
            qDebug().noquote() << u"Order page copy failed: %1"_s.arg(currentExceptionText());
        }
    }
}

void OrderService::persistRemoteOrderDetail(const OrderData &order)
{
    // A page that came before this order's detail must not overwrite it later.
    flushPageCopies();
    if (isServerOrderId(order.id))
        persistRemoteOrderDetail(order.id, order.toJson());
}

void OrderService::persistRemoteOrderDetail(qint64 id, const JsonValue &json)
{
    if (!isServerOrderId(id))
        return;
    // A copy the next fetch rebuilds: its commit does not hold the detail
    // screen until the disk has it.
    OfflineStoreTransaction transaction(*m_container.read(offlineOrderStoreProvider), OfflineStoreTransaction::Durability::Cache);
    m_container.read(offlineResourceCacheServiceProvider)->cacheResource(json, orderDetailResourceKey(id));
    transaction.commit();
}

std::optional<OrderPage> OrderService::loadPersistedRemoteOrderPage(const OrderListQuery &query)
{
    flushPageCopies();
    return m_container.read(offlineResourceCacheServiceProvider)->getCachedResource<OrderPage>(decodeStoredOrderPage, ordersPageResourceKey(query));
}

std::optional<OrderData> OrderService::loadPersistedRemoteOrderDetail(qint64 id)
{
    flushPageCopies();
    return m_container.read(offlineResourceCacheServiceProvider)->getCachedResource<OrderData>(decodeStoredOrder, orderDetailResourceKey(id));
}

std::optional<OrderData> OrderService::cachedRemoteOrderById(qint64 id) const
{
    for (const auto &[key, page] : m_pageCache) {
        for (const ListedOrder &order : page.orders) {
            if (order.heading().id != id)
                continue;
            // One whose lines do not read is as one never kept.
            if (std::optional<OrderData> whole = order.wholeIfReadable())
                return whole;
        }
    }
    return std::nullopt;
}

std::optional<OrderData> OrderService::getLocalOrderById(qint64 id)
{
    const std::optional<OfflineOrderContext> context = offlineContext();
    if (!context)
        return std::nullopt;
    auto store = m_container.read(offlineOrderStoreProvider);
    const std::optional<OfflineLocalOrderRecord> row =
        store->getLocalOrderByIdForScope(id, context->userId, context->tenantId, context->branchId);
    if (!row)
        return std::nullopt;
    return decodeLocalOrder(row->orderJson);
}

void OrderService::saveLocalOrder(const OrderData &order)
{
    const std::optional<OfflineOrderContext> context = offlineContext();
    if (!context || !order.localUuid)
        return;
    m_container.read(offlineOrderStoreProvider)
        ->upsertLocalOrder(context->userId, context->tenantId, context->branchId, order.id, *order.localUuid,
                           QString::fromUtf8(Json::write(order.toJson())), listKeysOf(order));
}

std::optional<OrderData> OrderService::getKnownOrderById(qint64 id)
{
    if (auto local = getLocalOrderById(id))
        return local;
    // An order placed offline and synced since is known by its server id.
    if (const std::optional<qint64> synced = resolveSyncedOrderId(m_container, id))
        id = *synced;
    return persistedOrCachedDetail(id);
}

std::optional<OrderData> OrderService::persistedOrCachedDetail(qint64 id)
{
    if (auto persisted = loadPersistedRemoteOrderDetail(id))
        return persisted;
    return cachedRemoteOrderById(id);
}

void OrderService::announceDishes(const QList<CartItem> &after, const QList<OrderItemData> &before, const std::optional<QString> &queuedUuid)
{
    QHash<qint64, double> units;
    for (const CartItem &line : after) {
        units[line.menuItem.id] += line.quantity;
        for (const CartAddon &addon : line.addons)
            units[addon.id] += double(line.quantity) * addon.quantity;
    }
    for (const OrderItemData &line : before) {
        units[line.menuItemId] -= line.quantity;
        for (const JsonMap &addon : line.addons) {
            JsonValue perUnit = addon.value(u"quantity_per_unit"_s);
            if (Json::isAbsentOrNull(perUnit))
                perUnit = addon.value(u"quantity"_s);
            units[AppParser::toInt(addon.value(u"id"_s))] -= double(line.quantity) * (Json::isAbsentOrNull(perUnit) ? 1.0 : AppParser::toDouble(perUnit));
        }
    }
    for (auto it = units.begin(); it != units.end();) {
        if (it.value() == 0.0)
            it = units.erase(it);
        else
            ++it;
    }
    if (units.isEmpty())
        return;
    for (const OrderDishesListener &listener : m_container.read(appRegistriesProvider)->extensions<OrderDishesListener>()) {
        try {
            listener.run(m_container, units, queuedUuid);
        } catch (...) {
            qDebug().noquote() << u"%1 Error: %2"_s.arg(listener.name, currentExceptionText());
        }
    }
}

bool OrderService::writesOrdersReadWait()
{
    const std::optional<OfflineOrderContext> context = offlineContext();
    if (!context)
        return false;
    try {
        auto store = m_container.read(offlineOrderStoreProvider);
        QSet<QString> waiting = store->listsShownByWaitingWrites(context->userId, context->branchId);
        waiting.unite(store->listsShownByWaitingWrites(context->userId, 0));
        for (const ListOrdersRead &list : m_container.read(appRegistriesProvider)->extensions<ListOrdersRead>()) {
            if (waiting.contains(list.resourceKey))
                return true;
        }
    } catch (const OfflineStoreError &) {
    }
    return false;
}

qint64 OrderService::nextLocalOrderId()
{
    const qint64 micros = m_options.epochMicros
        ? m_options.epochMicros()
        : std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    qint64 candidate = localOrderIdCandidate(micros);
    // The id repeats about every 100 s, and offline_local_orders keeps one row
    // per id whoever saved it: a taken id would overwrite another order.
    auto store = m_container.read(offlineOrderStoreProvider);
    for (qint64 tries = 0; tries < LocalOrderIds::span && store->getLocalOrderById(candidate); ++tries)
        candidate = nextLocalOrderIdCandidate(candidate);
    return candidate;
}

} // namespace brivanta
