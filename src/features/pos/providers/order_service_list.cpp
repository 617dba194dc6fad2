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

QList<OrderData> OrderService::filterLocalOrders(const QList<OrderData> &orders, const OrderListQuery &filters)
{
    const QString search = filters.search.value_or(QString()).trimmed().toLower();
    QSet<QString> statuses;
    for (const QString &part : filters.status.value_or(QString()).split(u',')) {
        const QString status = part.trimmed().toLower();
        if (!status.isEmpty())
            statuses.insert(status);
    }
    const QString payment = filters.paymentStatus.value_or(QString()).trimmed().toLower();
    const std::optional<QDateTime> from = filters.dateFrom ? DateTimeUtils::parseIso8601(*filters.dateFrom) : std::nullopt;
    std::optional<QDateTime> until = filters.dateTo ? DateTimeUtils::parseIso8601(*filters.dateTo) : std::nullopt;
    if (until)
        until = until->addSecs(24 * 3600); // the whole last day is included

    QList<OrderData> kept;
    for (const OrderData &order : orders) {
        if (!statuses.isEmpty() && !statuses.contains(order.status.toLower()))
            continue;
        if (!payment.isEmpty()) {
            const std::optional<QString> paid = order.paymentStatus ? std::optional<QString>(order.paymentStatus->trimmed().toLower()) : std::nullopt;
            if (payment == u"unpaid") {
                // Unpaid means "still to be paid": cancelled orders owe nothing.
                if (order.status.trimmed().toLower() == u"cancelled" || paid == u"paid"_s)
                    continue;
            } else if (paid != payment) {
                continue;
            }
        }
        if (!search.isEmpty()) {
            QStringList texts{order.displayId()};
            for (const std::optional<QString> &text : {order.tableNumber, order.guestName, order.guestPhone, order.orderType}) {
                if (text)
                    texts.append(*text);
            }
            if (!texts.join(u' ').toLower().contains(search))
                continue;
        }
        if (from && order.createdAt < *from)
            continue;
        if (until && !(order.createdAt < *until))
            continue;
        kept.append(order);
    }
    sortNewestFirst(kept);
    return kept;
}

QList<OrderData> OrderService::loadLocalOrders(const OrderListQuery &filters)
{
    const std::optional<OfflineOrderContext> context = offlineContext();
    if (!context)
        return {};
    const QList<OfflineLocalOrderRecord> rows = m_container.read(offlineOrderStoreProvider)->getLocalOrders(context->userId, context->branchId);
    QList<OrderData> orders;
    orders.reserve(rows.size());
    for (const OfflineLocalOrderRecord &row : rows) {
        try {
            orders.append(decodeLocalOrder(row.orderJson));
        } catch (const JsonError &error) {
            // One unreadable row must not hide every other order of the list.
            qDebug().noquote() << u"Local order %1 skipped: %2"_s.arg(row.localOrderId).arg(error.message());
        }
    }
    return filterLocalOrders(orders, filters);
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
            const QList<OrderData> local = query.page == 1 ? loadLocalOrders(query) : QList<OrderData>();
            answer = OrderPage{mergeOrderLists(local, {}), 1, int(local.size())};
        } else {
            const OrderPage page = readBackendPage(response);
            putPage(ordersCacheKey(query), page);
            persistRemoteOrderPage(query, page);
            if (query.page == 1) {
                const QList<OrderData> local = loadLocalOrders(query);
                answer = OrderPage{mergeOrderLists(local, page.orders), page.lastPage, page.total + int(local.size())};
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
    const QList<OrderData> local = query.page == 1 ? loadLocalOrders(query) : QList<OrderData>();
    if (!page)
        co_return OrderPage{local, 1, int(local.size())};
    if (query.page == 1)
        co_return OrderPage{mergeOrderLists(local, page->orders), page->lastPage, page->total + int(local.size())};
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
