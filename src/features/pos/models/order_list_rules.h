#pragma once

// The order list's rules apart from the order service: the query and its
// cache key, which local orders a query shows and in which order, how two
// lists become one, and how stored and fetched pages read. Pure: the store and
// the backend are the caller's.

#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "core/storage/offline_records.h"
#include "core/utils/json.h"
#include "features/pos/models/order_models.h"

namespace brivanta {

//! Orders of one page of the list.
constexpr int OrderListPageSize = 20;

//! One order list query. Texts are used as given: an empty search and no
//! search are different queries.
struct OrderListQuery
{
    std::optional<QString> dateFrom; //!< "yyyy-MM-dd"
    std::optional<QString> dateTo;   //!< "yyyy-MM-dd", the whole day included
    int page = 1;
    std::optional<QString> paymentStatus;
    std::optional<QString> search;
    std::optional<QString> status; //!< one status or several separated by commas
};

//! One page of an order list: the backend's page as cached, or the answer of
//! fetchOrders (page 1 then also holds the matching local orders).
struct OrderPage
{
    QList<OrderData> orders;
    int lastPage = 1;
    int total = 0;

    bool operator==(const OrderPage &) const = default;
};

//! An order of a list as the list keeps it: its own fields read, and its
//! lines either read or, for an order of a list reply, kept as the JSON they
//! came in until something asks for the order whole. A list shows how many
//! lines an order has, never the lines themselves, and reading every line of
//! every order was most of what taking in a page cost.
class ListedOrder
{
public:
    ListedOrder() = default;
    //! An order read whole: a local order, a stored copy.
    ListedOrder(OrderData order);

    //! An order of a list reply: its own fields read as OrderData::fromJson
    //! reads them, and failing alike; its "items" kept unread. Throws
    //! JsonError also when "items" is not a list of objects (absent or null:
    //! no lines). A line that does not read fails only where the order is
    //! asked for whole.
    static ListedOrder fromListJson(const JsonMap &json);

    //! The order's own fields: its `items` are empty while its lines are unread.
    const OrderData &heading() const { return m_order; }
    qsizetype lineCount() const;
    bool linesUnread() const { return m_unreadLines != nullptr; }

    //! The whole order, its lines read now when they were kept unread.
    //! Throws JsonError as OrderData::fromJson does for a line.
    OrderData whole() const;
    //! As whole(); none when its lines do not read.
    std::optional<OrderData> wholeIfReadable() const;

    //! The same own fields and the same lines, read or not (lines kept
    //! unread compare by their JSON).
    bool operator==(const ListedOrder &other) const;

private:
    OrderData m_order;
    //! Shared by the copies of the order: the list's rows, its pages, its
    //! copies to store.
    std::shared_ptr<const JsonList> m_unreadLines;
};

//! A page of an order list as the list keeps it (see ListedOrder).
struct ListedOrderPage
{
    QList<ListedOrder> orders;
    int lastPage = 1;
    int total = 0;

    //! The page with every order whole; throws JsonError as ListedOrder::whole does.
    OrderPage whole() const;

    bool operator==(const ListedOrderPage &) const = default;
};

//! Whole orders as a list keeps them.
QList<ListedOrder> listedOrders(const QList<OrderData> &orders);
ListedOrderPage listedOrderPage(const OrderPage &page);

//! The compact JSON query key of the in-memory pages, branch first.
QString ordersCacheKey(const std::optional<qint64> &branchId, const OrderListQuery &query);

//! What tells one order from another in a list, whichever copy it is: its
//! client uuid (a local order's own uuid), else its id.
QString orderListIdentity(const OrderData &order);

//! Both lists as one, one order per identity (server id, else local uuid),
//! newest first. A later entry replaces a kept one only when strictly newer.
QList<OrderData> mergeOrderLists(const QList<OrderData> &first, const QList<OrderData> &second);
QList<ListedOrder> mergeOrderLists(const QList<ListedOrder> &first, const QList<ListedOrder> &second);

//! Keeps the orders that pass the filters (status set, payment status,
//! search over display id, table, guest and type, whole days), newest first.
QList<OrderData> filterLocalOrders(const QList<OrderData> &orders, const OrderListQuery &filters);

//! What the order list filters a local order by (see filterLocalOrders).
OfflineLocalOrderListKeys listKeysOf(const OrderData &order);

//! filterLocalOrders' filters as the store applies them, for `limit` rows.
OfflineLocalOrderFilter localOrderFilter(const OrderListQuery &filters, int limit);

//! Newest first; orders created at the same time keep their order.
void sortNewestFirst(QList<OrderData> &orders);

//! Reads a local order's JSON text; throws JsonError when it is not an order.
OrderData decodeLocalOrder(const QString &json);

//! A stored order (an order's detail); throws JsonError when it is not one.
OrderData decodeStoredOrder(const JsonValue &payload);

//! A stored page ("orders", "last_page", "total"); entries that are not
//! objects are skipped, a last page of 0 reads as 1. Throws JsonError when it
//! is not a page.
OrderPage decodeStoredOrderPage(const JsonValue &payload);

//! The page of a list reply's "data": "orders"."data" (objects only, each
//! read by ListedOrder::fromListJson), "last_page" (1 when absent) and
//! "total" (the number of orders when absent). Throws JsonError on any other
//! shape.
ListedOrderPage readOrderListReply(const JsonValue &data);

} // namespace brivanta
