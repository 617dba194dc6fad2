#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include <functional>

#include "server/orders/order_records.h"
#include "server/pricing/tax_calculator.h"
#include "server/util/clock.h"

namespace brivanta::server {

class CatalogueRepository;
class Database;
class OrderRepository;
struct RequestContext;

//! The order rules of the backend: placing (idempotent on the client uuid), pricing,
//! kitchen status, edits, payment, splits and transfers. Every change ends with the
//! event sink, which the server turns into realtime events.
//! Writes a list of orders as one JSON array, a bounded part at a time: each call
//! goes on from where the last stopped. Holds the orders and the menus their lines
//! embed (read when it is made), and nothing of the server, so it may outlive the
//! request that made it while its reply goes out.
class OrderListWriter
{
public:
    OrderListWriter(QList<OrderRecord> orders, QHash<QPair<qint64, qint64>, MenuJson> menus)
        : m_orders(std::move(orders)), m_menus(std::move(menus)) {}

    //! Writes orders until out holds at least `bytes` (always one at least) or the
    //! list ends; answers true once the array is closed.
    bool write(JsonWriter &out, qsizetype bytes);

private:
    QList<OrderRecord> m_orders;
    //! By tenant and branch.
    QHash<QPair<qint64, qint64>, MenuJson> m_menus;
    qsizetype m_next = 0;
    bool m_begun = false;
};

class OrderService
{
public:
    using EventSink = std::function<void(qint64 branchId, qint64 orderId, bool created)>;

    OrderService(Database &db, OrderRepository &orders, const CatalogueRepository &catalogue, Clock clock, EventSink events)
        : m_db(db), m_orders(orders), m_catalogue(catalogue), m_clock(std::move(clock)), m_events(std::move(events)) {}

    //! What a change of an order's lines does to one of them.
    struct LineChange {
        OrderItemRecord line; //!< with its id and add-ons; a removed line as it was
        int units = 0;        //!< the units it gains; below 0, the units it gives up
        bool isNew = false;   //!< placed by this change (with its order, or in a round)
    };
    //! Runs inside the transaction that stores a change of an order's lines (its
    //! placement, a round, a quantity raised or lowered, a line removed) with what
    //! it does to each line (stock follows the lines, say). A removed line is still
    //! stored while it runs (it is deleted right after), so what is kept with it can
    //! be read. When it throws, the change is not stored.
    using LinesChangedStep = std::function<void(const OrderRecord &order, const QList<LineChange> &changes)>;
    void setLinesChangedStep(LinesChangedStep step) { m_linesChangedStep = std::move(step); }

    struct Placement {
        OrderRecord order;
        bool created = false; //!< false: the client uuid was seen before and nothing changed
    };

    //! Places an order from a create-order body. A body whose client_order_uuid names an
    //! order of the request's branch answers that order unchanged. Throws ApiError 422 for an
    //! invalid body (no lines, unknown item, variation, add-on or table, bad quantity or type).
    Placement place(const RequestContext &context, const QJsonObject &body);

    //! The totals of a cart body {"items", "table_id"?} without storing anything.
    PriceTotals quote(const RequestContext &context, const QJsonObject &body) const;

    //! The order of the request's branch; throws 404 when there is none.
    OrderRecord load(const RequestContext &context, qint64 orderId) const;

    //! Sets the kitchen status; the same status again changes nothing. Completed or
    //! Cancelled frees the table. Throws 422 for an unknown status, and for any other
    //! status of a finished (completed, paid or cancelled) order.
    OrderRecord setStatus(const RequestContext &context, qint64 orderId, const QJsonValue &status);

    //! Edits an open order: {"table_id"?, "existing_items"?: [{"order_item_id", "quantity"}],
    //! "new_items"?: [...], "guest_name"?, "guest_phone"?}. With existing_items, every
    //! editable line not listed is removed and listed ones take the quantity; new_items
    //! form the next round. A change of the lines lets the order's unpaid bill splits
    //! go. Throws 422 for a finished order, an unknown line or table, an order left
    //! without lines, or a change of the lines of an order with a paid bill split.
    OrderRecord update(const RequestContext &context, qint64 orderId, const QJsonObject &body);

    struct Payment {
        OrderRecord order;
        double change = 0;
    };
    //! Settles the order: "Completed" and "Paid", with an optional till discount. An
    //! order already paid answers as it is with change 0. Throws 422 for a cancelled
    //! order, an unknown method, a discount beyond the amount due, or cash tendered
    //! below the amount remaining.
    Payment completePayment(const RequestContext &context, qint64 orderId, const QJsonObject &body);

    //! Replaces the unpaid splits of the order by new ones ("equal": in whole paise, the
    //! first guests taking the odd paise; "custom"; "by_items": each line's share scaled to
    //! carry its part of tax and discount, so the shares add up to what is due). Throws
    //! 422 when a split is already paid or the body is invalid.
    QList<BillSplitRecord> createSplits(const RequestContext &context, qint64 orderId, const QJsonObject &body);

    struct SplitPayment {
        BillSplitRecord split;
        OrderRecord order;
        double change = 0;
    };
    //! Pays one split; when every split is paid and together they cover the order's
    //! total, the order is "Paid" and "Completed" (else it stays open, what the shares
    //! paid as its paid amount).
    //! A split already paid answers as it is with change 0. Throws 422 for a split that a
    //! later split (or a full payment) replaced or for cash tendered below the share,
    //! 404 for a split the order never had.
    SplitPayment paySplit(const RequestContext &context, qint64 orderId, qint64 splitId, const QJsonObject &body);

    struct Transfer {
        OrderRecord order; //!< the moved order, or the order it was merged into
        bool merged = false;
    };
    //! Moves an open order to another table of the branch; onto a table with an open
    //! order the lines join that order (whose unpaid bill splits go) and this one is
    //! closed as "Cancelled". Throws 422 for a merge of an order that is partly paid
    //! (its payments would be charged again) or into one with a paid bill split.
    Transfer transfer(const RequestContext &context, qint64 orderId, const QJsonObject &body);

    //! The wire form of an order, with each line's menu item.
    QJsonObject toJson(const OrderRecord &order) const;
    //! The same form for every order of a list, streamed as one array in list order;
    //! the menu the lines name is read once per branch of the list, not once per order.
    void write(JsonWriter &out, const QList<OrderRecord> &orders) const;
    //! The same array written a part at a time (see OrderListWriter), for a list too
    //! large to hold whole in its written form.
    OrderListWriter listWriter(QList<OrderRecord> orders) const;

    //! Recomputes subtotal, taxes and total from the lines (discount kept).
    void recomputeTotals(OrderRecord &order) const;

private:
    void emitChange(const OrderRecord &order, bool created) const;
    //! The one rule for a change of the lines of an order with bill splits, run
    //! inside the change's transaction: throws 422 when a split is paid, else lets
    //! the unpaid splits go.
    void dropSplitsOfChangedLines(const OrderRecord &order);
    static bool isFinished(const OrderRecord &order);
    static bool isLineLocked(const OrderRecord &order, const OrderItemRecord &line);
    static QString paymentMethod(const QJsonValue &value);
    //! The payment of `amount` the body describes. Throws 422 for an unknown method,
    //! and with `tenderedShort` for cash handed over below the amount.
    PaymentRecord paymentFrom(const QJsonObject &body, double amount, const QString &tenderedShort) const;

    Database &m_db;
    OrderRepository &m_orders;
    const CatalogueRepository &m_catalogue;
    Clock m_clock;
    EventSink m_events;
    LinesChangedStep m_linesChangedStep;
};

} // namespace brivanta::server
