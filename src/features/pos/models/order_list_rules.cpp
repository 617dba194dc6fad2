/*
 * Turns list replies, stored pages and local orders into order lists, and filters, merges and
 * sorts them. Query texts go through one preparation, which serves both the filtering in memory
 * and the filter handed to the store; listKeysOf derives an order's side of those comparisons with
 * the same helpers, so both ways have to change together. Merging reads an entry's own fields
 * only, so lines kept as JSON stay unread through it. They are checked to be objects when a reply
 * comes in, and read only when an order is asked for whole.
 */
#include "features/pos/models/order_list_rules.h"

#include <algorithm>
#include <limits>

#include <QHash>
#include <QSet>

#include "core/storage/offline_order_queue_contract.h"
#include "core/utils/app_parser.h"
#include "core/utils/date_time_utils.h"

using namespace Qt::StringLiterals;

namespace brivanta {

// A local copy of a server order has the server order's identity, so the two
// merge into one entry; orders created offline are told apart by their uuid.
QString orderListIdentity(const OrderData &order)
{
    // One order has one uuid wherever its copies come from: the backend's
    // row, its overlay here, an order made here (placed under its local
    // uuid) whose placement may have reached the backend.
    std::optional<QString> uuid = order.clientOrderUuid;
    // An empty client uuid counts as none. The local uuid stands in only where the id is not a
    // server id; a server order without a client uuid is known by its id.
    if ((!uuid || uuid->isEmpty()) && !OfflineOrderQueue::isServerOrderId(order.id))
        uuid = order.localUuid;
    // The prefix keeps a uuid made of digits from meeting an equal id.
    if (uuid && !uuid->isEmpty())
        return u"order:"_s + *uuid;
    return u"id:"_s + QString::number(order.id);
}

namespace {

// An empty text or set, or an unset bound, filters nothing out.
struct OrderListFilters
{
    QString search;
    QSet<QString> statuses;
    QString payment;
    std::optional<QDateTime> from;
    std::optional<QDateTime> until;
};

// The filters as the list compares them: texts trimmed and lower-cased,
// statuses split at commas, the last day included whole.
OrderListFilters preparedListFilters(const OrderListQuery &filters)
{
    OrderListFilters prepared;
    prepared.search = filters.search.value_or(QString()).trimmed().toLower();
    for (const QString &part : filters.status.value_or(QString()).split(u',')) {
        const QString status = part.trimmed().toLower();
        // "pending, ,Served" gives {pending, served}; a text of commas and blanks alone leaves the
        // set empty, which lets every status through.
        if (!status.isEmpty())
            prepared.statuses.insert(status);
    }
    prepared.payment = filters.paymentStatus.value_or(QString()).trimmed().toLower();
    // A date that does not parse leaves its bound unset, so the list stays open on that side.
    prepared.from = filters.dateFrom ? DateTimeUtils::parseIso8601(*filters.dateFrom) : std::nullopt;
    prepared.until = filters.dateTo ? DateTimeUtils::parseIso8601(*filters.dateTo) : std::nullopt;
    // The moved bound is compared as exclusive: with 2024-03-05 it stands 24 hours after the
    // parsed start, so an order at 23:59:59.999 of that day still passes.
    if (prepared.until)
        prepared.until = prepared.until->addSecs(24 * 3600); // the whole last day is included
    return prepared;
}

// No payment status stays apart from an empty one: such an order matches no named status, yet
// counts as unpaid.
std::optional<QString> listPaymentKey(const OrderData &order)
{
    return order.paymentStatus ? std::optional<QString>(order.paymentStatus->trimmed().toLower()) : std::nullopt;
}

// Unpaid means "still to be paid": cancelled orders owe nothing.
bool isUnpaidInList(const OrderData &order)
{
    return !(order.status.trimmed().toLower() == u"cancelled" || listPaymentKey(order) == u"paid"_s);
}

// The fields are joined by single blanks, so a search can run across neighbours: order 12 at table
// 5 for Ann gives "12 5 ann", which "5 ann" finds. Lower-cased like the prepared search text.
QString listSearchTextOf(const OrderData &order)
{
    QStringList texts{order.displayId()};
    for (const std::optional<QString> &text : {order.tableNumber, order.guestName, order.guestPhone, order.orderType}) {
        if (text)
            texts.append(*text);
    }
    return texts.join(u' ').toLower();
}

// Clamps before narrowing, so 3000000000 reads as 2147483647 and does not wrap. `lowest` has to
// lie within the range of int.
int clampedListCount(qint64 value, qint64 lowest)
{
    return int(std::clamp<qint64>(value, lowest, std::numeric_limits<int>::max()));
}

} // namespace

ListedOrder::ListedOrder(OrderData order)
    : m_order(std::move(order))
{
}

// The own fields are read first, so a bad one among them is reported before a bad "items".
ListedOrder ListedOrder::fromListJson(const JsonMap &json)
{
    ListedOrder listed;
    listed.m_order = OrderData::headingFromJson(json);
    JsonList lines = Json::optionalList(json, u"items");
    for (const JsonValue &line : lines) {
        if (!line.isMap())
            throw JsonError(u"\"items\" must hold objects only"_s);
    }
    // Set even for an empty list: such an order counts as unread, with 0 lines.
    listed.m_unreadLines = std::make_shared<const JsonList>(std::move(lines));
    return listed;
}

qsizetype ListedOrder::lineCount() const
{
    return m_unreadLines ? m_unreadLines->size() : m_order.items.size();
}

// Keeps nothing of what it reads: the entry stays unread, and each further call reads the lines
// again.
OrderData ListedOrder::whole() const
{
    if (!m_unreadLines)
        return m_order;
    OrderData order = m_order;
    order.items.reserve(m_unreadLines->size());
    // fromListJson, the one place that sets the unread lines, has refused anything but objects.
    for (const JsonValue &line : *m_unreadLines)
        order.items.append(OrderItemData::fromJson(Json::asStringKeyedMap(line)));
    return order;
}

std::optional<OrderData> ListedOrder::wholeIfReadable() const
{
    try {
        return whole();
    } catch (const JsonError &) {
        // Only a JsonError becomes "none"; other exceptions pass through.
        return std::nullopt;
    }
}

bool ListedOrder::operator==(const ListedOrder &other) const
{
    // An order with its lines read never equals one with them unread, even if the lines agree.
    // Past this test both pointers are set or both are null, and two nulls compare equal before
    // anything is dereferenced.
    if (!(m_order == other.m_order) || linesUnread() != other.linesUnread())
        return false;
    // The rows of a list share their orders' lines with the state they came
    // from: most comparisons end at the first test.
    return m_unreadLines == other.m_unreadLines || *m_unreadLines == *other.m_unreadLines;
}

OrderPage ListedOrderPage::whole() const
{
    OrderPage page{{}, lastPage, total};
    page.orders.reserve(orders.size());
    // One unreadable line in any order fails the whole page.
    for (const ListedOrder &order : orders)
        page.orders.append(order.whole());
    return page;
}

QList<ListedOrder> listedOrders(const QList<OrderData> &orders)
{
    return QList<ListedOrder>(orders.cbegin(), orders.cend());
}

ListedOrderPage listedOrderPage(const OrderPage &page)
{
    return ListedOrderPage{listedOrders(page.orders), page.lastPage, page.total};
}

QString ordersCacheKey(const std::optional<qint64> &branchId, const OrderListQuery &query)
{
    const auto textOrNull = [](const std::optional<QString> &text) { return text ? JsonValue(*text) : JsonValue(QCborValue::Null); };
    JsonMap key;
    key.insert(u"branch_id"_s, branchId ? JsonValue(*branchId) : JsonValue(QCborValue::Null));
    key.insert(u"search"_s, textOrNull(query.search));
    key.insert(u"table_number"_s, JsonValue(QCborValue::Null));
    key.insert(u"status"_s, textOrNull(query.status));
    key.insert(u"payment_status"_s, textOrNull(query.paymentStatus));
    key.insert(u"date_from"_s, textOrNull(query.dateFrom));
    key.insert(u"date_to"_s, textOrNull(query.dateTo));
    key.insert(u"page"_s, query.page);
    // Part of the key, so pages cut to another size never answer for these.
    key.insert(u"per_page"_s, OrderListPageSize);
    return QString::fromUtf8(Json::write(key));
}

void sortNewestFirst(QList<OrderData> &orders)
{
    std::stable_sort(orders.begin(), orders.end(), [](const OrderData &a, const OrderData &b) { return a.createdAt > b.createdAt; });
}

namespace {

const OrderData &orderListFields(const OrderData &order)
{
    return order;
}

const OrderData &orderListFields(const ListedOrder &order)
{
    return order.heading();
}

// Walks `first`, then `second`, keeping one entry per identity; duplicates within one list merge
// too. A winning copy takes the place of the one it replaces, so the stored indexes hold until the
// sort at the end.
template<class Entry>
QList<Entry> mergeOrderListEntries(const QList<Entry> &first, const QList<Entry> &second)
{
    QList<Entry> kept;
    QHash<QString, qsizetype> indexOf;
    for (const QList<Entry> *list : {&first, &second}) {
        for (const Entry &entry : *list) {
            const OrderData &order = orderListFields(entry);
            const QString identity = orderListIdentity(order);
            const auto it = indexOf.constFind(identity);
            if (it == indexOf.constEnd()) {
                indexOf.insert(identity, kept.size());
                kept.append(entry);
                continue;
            }
            // The copy with the user's changes not yet sent shows the order;
            // between two alike, the newer.
            const OrderData &shown = orderListFields(kept[*it]);
            // An offline copy from 10:00 replaces a server copy from 10:05, and is not replaced by
            // it. Where both or neither are offline, only a strictly later time replaces, so on a
            // tie the entry met first stays.
            if (order.isOffline != shown.isOffline ? order.isOffline : order.createdAt > shown.createdAt)
                kept[*it] = entry;
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Entry &a, const Entry &b) { return orderListFields(a).createdAt > orderListFields(b).createdAt; });
    return kept;
}

} // namespace

QList<OrderData> mergeOrderLists(const QList<OrderData> &first, const QList<OrderData> &second)
{
    return mergeOrderListEntries(first, second);
}

QList<ListedOrder> mergeOrderLists(const QList<ListedOrder> &first, const QList<ListedOrder> &second)
{
    return mergeOrderListEntries(first, second);
}

QList<OrderData> filterLocalOrders(const QList<OrderData> &orders, const OrderListQuery &filters)
{
    const OrderListFilters prepared = preparedListFilters(filters);
    QList<OrderData> kept;
    for (const OrderData &order : orders) {
        if (!prepared.statuses.isEmpty() && !prepared.statuses.contains(order.status.toLower()))
            continue;
        if (!prepared.payment.isEmpty()) {
            // Not compared as a status: a missing or partial payment status passes too, while a
            // cancelled order fails even if its payment status says "unpaid".
            if (prepared.payment == u"unpaid") {
                if (!isUnpaidInList(order))
                    continue;
            } else if (listPaymentKey(order) != prepared.payment) {
                continue;
            }
        }
        if (!prepared.search.isEmpty() && !listSearchTextOf(order).contains(prepared.search))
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

// The values filterLocalOrders works out for each order, given in advance. A change to its
// comparisons has to be made here as well, or the store's selection drifts from the one in memory.
OfflineLocalOrderListKeys listKeysOf(const OrderData &order)
{
    return OfflineLocalOrderListKeys{order.createdAt.toMSecsSinceEpoch(), order.status.toLower(), listPaymentKey(order),
                                     isUnpaidInList(order), listSearchTextOf(order)};
}

OfflineLocalOrderFilter localOrderFilter(const OrderListQuery &filters, int limit)
{
    const OrderListFilters prepared = preparedListFilters(filters);
    OfflineLocalOrderFilter filter;
    filter.statuses = QStringList(prepared.statuses.cbegin(), prepared.statuses.cend());
    // A set has no fixed order; sorting gives equal queries equal filters.
    filter.statuses.sort();
    // "unpaid" sets the flag and leaves paymentStatus unset, since it covers more than one payment
    // status.
    if (prepared.payment == u"unpaid")
        filter.unpaidOnly = true;
    else if (!prepared.payment.isEmpty())
        filter.paymentStatus = prepared.payment;
    filter.searchText = prepared.search;
    if (prepared.from)
        filter.fromMs = prepared.from->toMSecsSinceEpoch();
    // Already moved past the last day, so an order exactly at this time is outside, as in
    // filterLocalOrders.
    if (prepared.until)
        filter.untilMs = prepared.until->toMSecsSinceEpoch();
    filter.limit = limit;
    return filter;
}

OrderData decodeLocalOrder(const QString &json)
{
    const JsonValue value = Json::parse(json.toUtf8());
    if (!value.isMap())
        throw JsonError(u"a local order is not an object"_s);
    return OrderData::fromJson(Json::asStringKeyedMap(value));
}

OrderData decodeStoredOrder(const JsonValue &payload)
{
    if (!payload.isMap())
        throw JsonError(u"the stored order is not an object"_s);
    return OrderData::fromJson(Json::asStringKeyedMap(payload));
}

OrderPage decodeStoredOrderPage(const JsonValue &payload)
{
    if (!payload.isMap())
        throw JsonError(u"the stored order page is not an object"_s);
    const JsonMap map = Json::asStringKeyedMap(payload);
    OrderPage page;
    const JsonValue orders = map.value(u"orders"_s);
    // A missing "orders" reads as an empty page, while an explicit null is refused as not a list.
    if (!orders.isUndefined()) {
        if (!orders.isArray())
            throw JsonError(u"the stored page's orders are not a list"_s);
        for (const JsonValue &element : orders.toArray()) {
            // An object that does not read as an order still throws, and fails the page.
            if (element.isMap())
                page.orders.append(OrderData::fromJson(Json::asStringKeyedMap(element)));
        }
    }
    const int lastPage = clampedListCount(AppParser::toInt(map.value(u"last_page"_s)), std::numeric_limits<int>::min());
    // Only 0 is replaced; a negative count stays as stored.
    page.lastPage = lastPage == 0 ? 1 : lastPage;
    page.total = clampedListCount(AppParser::toInt(map.value(u"total"_s)), std::numeric_limits<int>::min());
    return page;
}

ListedOrderPage readOrderListReply(const JsonValue &data)
{
    if (!data.isMap())
        throw JsonError(u"\"data\" is not an object"_s);
    const JsonMap orders = Json::requireMap(Json::asStringKeyedMap(data), u"orders");
    ListedOrderPage page;
    for (const JsonValue &element : Json::optionalList(orders, u"data")) {
        if (!element.isMap())
            throw JsonError(u"\"orders\".\"data\" must hold objects only"_s);
        // A bad own field in any order fails the whole reply; a line that is an object but does
        // not read goes unnoticed until whole().
        page.orders.append(ListedOrder::fromListJson(Json::asStringKeyedMap(element)));
    }
    // Negative counts become 0 here, and a last page of 0 stays 0, unlike in a stored page.
    page.lastPage = clampedListCount(Json::optionalInt(orders, u"last_page").value_or(1), 0);
    // Has to follow the loop: the fallback counts the orders just read.
    page.total = clampedListCount(Json::optionalInt(orders, u"total").value_or(page.orders.size()), 0);
    return page;
}

} // namespace brivanta
