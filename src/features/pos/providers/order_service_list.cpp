#include "features/pos/providers/order_service.h"

#include "core/network/order_requests.h"

#include <algorithm>
#include <exception>

#include <QDebug>
#include <QHash>
#include <QSet>

#include "core/network/api_client.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/utils/async_utils.h"
#include "core/utils/date_time_utils.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

void sortNewestFirst(QList<OrderData> &orders)
{
    std::stable_sort(orders.begin(), orders.end(), [](const OrderData &a, const OrderData &b) { return a.createdAt > b.createdAt; });
}

// A local copy of a server order has the server order's identity, so the two
// merge into one entry; orders created offline are told apart by their uuid.
QString orderIdentity(const OrderData &order)
{
    if (OrderService::isServerOrderId(order.id) || !order.localUuid || order.localUuid->isEmpty())
        return u"id:"_s + QString::number(order.id);
    return u"local:"_s + *order.localUuid;
}

int clampedInt(qint64 value)
{
    return int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

OrderPage readBackendPage(const HttpResponse &response)
{
    const JsonValue data = response.data();
    if (!data.isMap())
        throw JsonError(u"\"data\" is not an object"_s);
    const JsonMap orders = Json::requireMap(Json::asStringKeyedMap(data), u"orders");
    OrderPage page;
    for (const JsonValue &element : Json::optionalList(orders, u"data")) {
        if (!element.isMap())
            throw JsonError(u"\"orders\".\"data\" must hold objects only"_s);
        page.orders.append(OrderData::fromJson(Json::asStringKeyedMap(element)));
    }
    page.lastPage = clampedInt(Json::optionalInt(orders, u"last_page").value_or(1));
    page.total = clampedInt(Json::optionalInt(orders, u"total").value_or(page.orders.size()));
    return page;
}

} // namespace

QList<OrderData> OrderService::mergeOrderLists(const QList<OrderData> &first, const QList<OrderData> &second)
{
    QList<OrderData> kept;
    QHash<QString, qsizetype> indexOf;
    for (const QList<OrderData> *list : {&first, &second}) {
        for (const OrderData &order : *list) {
            const QString identity = orderIdentity(order);
            const auto it = indexOf.constFind(identity);
            if (it == indexOf.constEnd()) {
                indexOf.insert(identity, kept.size());
                kept.append(order);
            } else if (order.createdAt > kept[*it].createdAt) {
                kept[*it] = order;
            }
        }
    }
    sortNewestFirst(kept);
    return kept;
}

namespace {

struct ListFilters
{
    QString search;
    QSet<QString> statuses;
    QString payment;
    std::optional<QDateTime> from;
    std::optional<QDateTime> until;
};

// The filters as the list compares them: texts trimmed and lower-cased,
// statuses split at commas, the last day included whole.
ListFilters listFilters(const OrderListQuery &filters)
{
    ListFilters prepared;
    prepared.search = filters.search.value_or(QString()).trimmed().toLower();
    for (const QString &part : filters.status.value_or(QString()).split(u',')) {
        const QString status = part.trimmed().toLower();
        if (!status.isEmpty())
            prepared.statuses.insert(status);
    }
    prepared.payment = filters.paymentStatus.value_or(QString()).trimmed().toLower();
    prepared.from = filters.dateFrom ? DateTimeUtils::parseIso8601(*filters.dateFrom) : std::nullopt;
    prepared.until = filters.dateTo ? DateTimeUtils::parseIso8601(*filters.dateTo) : std::nullopt;
    if (prepared.until)
        prepared.until = prepared.until->addSecs(24 * 3600); // the whole last day is included
    return prepared;
}

std::optional<QString> paymentKey(const OrderData &order)
{
    return order.paymentStatus ? std::optional<QString>(order.paymentStatus->trimmed().toLower()) : std::nullopt;
}

// Unpaid means "still to be paid": cancelled orders owe nothing.
bool isUnpaid(const OrderData &order)
{
    return !(order.status.trimmed().toLower() == u"cancelled" || paymentKey(order) == u"paid"_s);
}

QString searchTextOf(const OrderData &order)
{
    QStringList texts{order.displayId()};
    for (const std::optional<QString> &text : {order.tableNumber, order.guestName, order.guestPhone, order.orderType}) {
        if (text)
            texts.append(*text);
    }
    return texts.join(u' ').toLower();
}

} // namespace

QList<OrderData> OrderService::filterLocalOrders(const QList<OrderData> &orders, const OrderListQuery &filters)
{
    const ListFilters prepared = listFilters(filters);
    QList<OrderData> kept;
    for (const OrderData &order : orders) {
        if (!prepared.statuses.isEmpty() && !prepared.statuses.contains(order.status.toLower()))
            continue;
        if (!prepared.payment.isEmpty()) {
            if (prepared.payment == u"unpaid") {
                if (!isUnpaid(order))
                    continue;
            } else if (paymentKey(order) != prepared.payment) {
                continue;
            }
        }
        if (!prepared.search.isEmpty() && !searchTextOf(order).contains(prepared.search))
            continue;
        if (prepared.from && order.createdAt < *prepared.from)
            continue;
        if (prepared.until && !(order.createdAt < *prepared.until))
            continue;
        kept.append(order);
    }
    sortNewestFirst(kept);
    return kept;
}

OfflineLocalOrderListKeys OrderService::listKeysOf(const OrderData &order)
{
    return OfflineLocalOrderListKeys{order.createdAt.toMSecsSinceEpoch(), order.status.toLower(), paymentKey(order),
                                     isUnpaid(order), searchTextOf(order)};
}

OfflineLocalOrderFilter OrderService::localOrderFilter(const OrderListQuery &filters, int limit)
{
    const ListFilters prepared = listFilters(filters);
    OfflineLocalOrderFilter filter;
    filter.statuses = QStringList(prepared.statuses.cbegin(), prepared.statuses.cend());
    filter.statuses.sort();
    if (prepared.payment == u"unpaid")
        filter.unpaidOnly = true;
    else if (!prepared.payment.isEmpty())
        filter.paymentStatus = prepared.payment;
    filter.searchText = prepared.search;
    if (prepared.from)
        filter.fromMs = prepared.from->toMSecsSinceEpoch();
    if (prepared.until)
        filter.untilMs = prepared.until->toMSecsSinceEpoch();
    filter.limit = limit;
    return filter;
}

QList<OrderData> OrderService::mergeWithLocalOrders(const QList<OrderData> &shown, const OrderListQuery &query)
{
    return mergeOrderLists(shown, loadLocalOrders(query).orders);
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

QCoro::Task<OrderPage> OrderService::fetchOrders(OrderListQuery query)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    if (co_await isDeviceOffline())
        co_return co_await loadOfflineOrders(query);

    std::optional<OrderPage> answer;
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

        const HttpResponse response = co_await m_api->get(OrderEndpoints::orders(), params);
        if (!response.isSuccess()) {
            // A refusal caches nothing, but what this terminal holds offline
            // is still shown: those orders are nowhere else.
            const LocalOrders local = query.page == 1 ? loadLocalOrders(query) : LocalOrders();
            answer = OrderPage{mergeOrderLists(local.orders, {}), 1, local.total};
        } else {
            const OrderPage page = readBackendPage(response);
            putPage(ordersCacheKey(query), page);
            persistRemoteOrderPage(query, page);
            if (query.page == 1) {
                const LocalOrders local = loadLocalOrders(query);
                answer = OrderPage{mergeOrderLists(local.orders, page.orders), page.lastPage, page.total + local.total};
            } else {
                answer = page;
            }
        }
    } catch (...) {
        qDebug().noquote() << u"Fetch Orders Error: %1"_s.arg(currentExceptionText());
    }
    if (answer)
        co_return *answer;
    co_return co_await loadOfflineOrders(query);
}

QCoro::Task<OrderPage> OrderService::loadOfflineOrders(OrderListQuery query)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    const QString key = ordersCacheKey(query);
    std::optional<OrderPage> page;
    if (const OrderPage *cached = findPage(key)) {
        page = *cached;
    } else if ((page = loadPersistedRemoteOrderPage(query))) {
        putPage(key, *page);
    }
    const LocalOrders local = query.page == 1 ? loadLocalOrders(query) : LocalOrders();
    if (!page)
        co_return OrderPage{local.orders, 1, local.total};
    if (query.page == 1)
        co_return OrderPage{mergeOrderLists(local.orders, page->orders), page->lastPage, page->total + local.total};
    co_return *page;
}

QCoro::Task<std::optional<OrderData>> OrderService::fetchOrderDetail(qint64 id)
{
    // The service must outlive every wait of its own operation.
    const auto keepAlive = weak_from_this().lock();
    if (std::optional<OrderData> local = getLocalOrderById(id))
        co_return local;
    if (co_await isDeviceOffline())
        co_return cachedOrPersistedDetail(id);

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
    co_return cachedOrPersistedDetail(id);
}

} // namespace brivanta
