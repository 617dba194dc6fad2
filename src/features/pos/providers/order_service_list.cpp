#include "features/pos/providers/order_service.h"

#include "core/network/order_requests.h"

#include <QDebug>

#include "core/network/api_client.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/utils/async_utils.h"

using namespace Qt::StringLiterals;

namespace brivanta {

QList<ListedOrder> OrderService::mergeWithLocalOrders(const QList<ListedOrder> &shown, const OrderListQuery &query)
{
    return mergeOrderLists(shown, listedOrders(loadLocalOrders(query).orders));
}

OrderService::LocalOrders OrderService::loadLocalOrders(const OrderListQuery &filters, int limit)
{
    const std::optional<OfflineOrderContext> context = offlineContext();
    if (!context)
        return {};
    auto store = m_container.read(offlineOrderStoreProvider);
    // Rows saved without keys (by the sync engine's id rewrite, or before the
    // list read by keys) get them once, here.
    for (const OfflineLocalOrderRecord &row : store->getLocalOrdersWithoutListKeys(context->userId, context->branchId)) {
        try {
            store->setLocalOrderListKeys(row.localOrderId, listKeysOf(decodeLocalOrder(row.orderJson)));
        } catch (const JsonError &error) {
            // One unreadable row must not hide every other order of the list.
            qDebug().noquote() << u"Local order %1 skipped: %2"_s.arg(row.localOrderId).arg(error.message());
            store->setLocalOrderListKeys(row.localOrderId, std::nullopt);
        }
    }
    const OfflineLocalOrderSlice slice = store->getLocalOrderList(context->userId, context->branchId, localOrderFilter(filters, limit));
    LocalOrders local;
    local.total = slice.total;
    local.orders.reserve(slice.rows.size());
    for (const OfflineLocalOrderRecord &row : slice.rows) {
        try {
            local.orders.append(decodeLocalOrder(row.orderJson));
        } catch (const JsonError &error) {
            qDebug().noquote() << u"Local order %1 skipped: %2"_s.arg(row.localOrderId).arg(error.message());
            --local.total;
        }
    }
    sortNewestFirst(local.orders);
    return local;
}

QList<ListedOrder> OrderService::withTheirLocalCopies(QList<ListedOrder> rows, const OrderListQuery &query, const QList<OrderData> &local)
{
    const std::optional<OfflineOrderContext> context = offlineContext();
    if (!context)
        return rows;
    QSet<QString> held;
    for (const OrderData &order : local)
        held.insert(orderListIdentity(order));
    // The filters but the search: the user searched the backend's own row.
    OrderListQuery unsearched = query;
    unsearched.search.reset();
    auto store = m_container.read(offlineOrderStoreProvider);
    QList<ListedOrder> shown;
    for (const ListedOrder &row : std::as_const(rows)) {
        const std::optional<QString> &uuid = row.heading().clientOrderUuid;
        std::optional<OfflineLocalOrderRecord> copy;
        if (uuid && !uuid->isEmpty() && !held.contains(orderListIdentity(row.heading())))
            copy = store->getLocalOrderByUuid(*uuid);
        if (!copy || copy->userId != context->userId || copy->branchId != context->branchId) {
            shown.append(row);
            continue;
        }
        // An order this terminal holds a copy of (its placement's reply was
        // lost) is shown as the copy, which has the user's changes; when the
        // copy is not of the list, neither is the backend's row.
        try {
            const QList<OrderData> kept = filterLocalOrders({decodeLocalOrder(copy->orderJson)}, unsearched);
            for (const OrderData &order : kept)
                shown.append(ListedOrder(order));
        } catch (const JsonError &error) {
            qDebug().noquote() << u"Local order %1 skipped: %2"_s.arg(copy->localOrderId).arg(error.message());
            shown.append(row);
        }
    }
    return shown;
}

QCoro::Task<OrderPage> OrderService::fetchOrders(OrderListQuery query)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    const ListedOrderPage page = co_await fetchOrderPage(std::move(query), false);
    co_return page.whole();
}

QCoro::Task<ListedOrderPage> OrderService::fetchListedOrders(OrderListQuery query)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    co_return co_await fetchOrderPage(std::move(query), true);
}

QCoro::Task<ListedOrderPage> OrderService::fetchOrderPage(OrderListQuery query, bool keepLinesUnread)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    if (co_await isDeviceOffline())
        co_return co_await loadOfflineOrders(query, keepLinesUnread);

    std::optional<ListedOrderPage> answer;
    try {
        QueryParams params;
        if (query.search && !query.search->isEmpty())
            params.append({u"search"_s, *query.search});
        if (query.status && !query.status->isEmpty())
            params.append({u"status"_s, *query.status});
        if (query.paymentStatus && !query.paymentStatus->isEmpty())
            params.append({u"payment_status"_s, *query.paymentStatus});
        if (query.dateFrom)
            params.append({u"date_from"_s, *query.dateFrom});
        if (query.dateTo)
            params.append({u"date_to"_s, *query.dateTo});
        params.append({u"page"_s, QString::number(query.page)});
        params.append({u"per_page"_s, QString::number(PageSize)});

        QCoro::Task<HttpResponse> reading = m_api->get(OrderEndpoints::orders(), params);
        // Page 1 shows this terminal's own orders too, read while the backend
        // works on its page rather than after it answers.
        const LocalOrders local = query.page == 1 ? loadLocalOrders(query) : LocalOrders();
        const HttpResponse response = co_await std::move(reading);
        if (!response.isSuccess()) {
            // A refusal caches nothing, but what this terminal holds offline
            // is still shown: those orders are nowhere else.
            answer = ListedOrderPage{listedOrders(mergeOrderLists(local.orders, {})), 1, local.total};
        } else {
            ListedOrderPage page = readOrderListReply(response.data());
            // Read whole here, a line that does not read fails the reply.
            if (!keepLinesUnread)
                page = listedOrderPage(page.whole());
            putPage(ordersCacheKey(query), page);
            // Its offline copy is written once the page is shown.
            schedulePageCopy(query, page);
            const QList<ListedOrder> rows = withTheirLocalCopies(page.orders, query, local.orders);
            if (query.page == 1)
                answer = ListedOrderPage{mergeOrderLists(listedOrders(local.orders), rows), page.lastPage, page.total + local.total};
            else
                answer = ListedOrderPage{rows, page.lastPage, page.total};
        }
    } catch (...) {
        qDebug().noquote() << u"Fetch Orders Error: %1"_s.arg(currentExceptionText());
    }
    if (answer)
        co_return *answer;
    co_return co_await loadOfflineOrders(query, keepLinesUnread);
}

QCoro::Task<ListedOrderPage> OrderService::loadOfflineOrders(OrderListQuery query, bool keepLinesUnread)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    const QString key = ordersCacheKey(query);
    std::optional<ListedOrderPage> page = cachedPage(key, keepLinesUnread);
    if (!page) {
        if (const std::optional<OrderPage> stored = loadPersistedRemoteOrderPage(query)) {
            page = listedOrderPage(*stored);
            putPage(key, *page);
        }
    }
    const LocalOrders local = query.page == 1 ? loadLocalOrders(query) : LocalOrders();
    if (!page)
        co_return ListedOrderPage{listedOrders(local.orders), 1, local.total};
    const QList<ListedOrder> rows = withTheirLocalCopies(page->orders, query, local.orders);
    if (query.page == 1)
        co_return ListedOrderPage{mergeOrderLists(listedOrders(local.orders), rows), page->lastPage, page->total + local.total};
    co_return ListedOrderPage{rows, page->lastPage, page->total};
}

QCoro::Task<std::optional<OrderData>> OrderService::fetchOrderDetail(qint64 id)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    // An order a waiting move joined to another is that one now, as the
    // backend will make it.
    if (const std::optional<OrderData> joined = orderJoinedByWaitingMove(id))
        co_return joined;
    if (std::optional<OrderData> local = getLocalOrderById(id))
        co_return local;
    // An order made here and sent since is the backend's under its own id,
    // and one a replayed move merged into another is that one now.
    id = followedOrderId(id);
    if (!isServerOrderId(id))
        co_return std::nullopt;
    if (std::optional<OrderData> local = getLocalOrderById(id))
        co_return local;
    if (co_await isDeviceOffline())
        co_return persistedOrCachedDetail(id);

    try {
        const QString path = OrderEndpoints::order(id);
        const HttpResponse response = co_await m_api->get(path);
        if (response.isSuccess()) {
            const JsonValue data = response.data();
            if (!data.isMap())
                throw JsonError(u"\"data\" is not an order object"_s);
            const OrderData order = OrderData::fromJson(Json::asStringKeyedMap(data));
            persistRemoteOrderDetail(order);
            co_return order;
        }
    } catch (...) {
        qDebug().noquote() << u"Fetch Order Detail Error: %1"_s.arg(currentExceptionText());
    }
    co_return persistedOrCachedDetail(id);
}

} // namespace brivanta
