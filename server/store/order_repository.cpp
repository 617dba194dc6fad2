/*
 * Reads and writes orders with their lines, add-ons, payments and bill splits. Most reads pass a
 * condition and its bound values to select(), which builds the order headers and then has
 * loadChildren() attach the rest by running the same condition as a subquery. Writes are small
 * separate steps: changing lines, splits or payments leaves the order's own totals and status
 * alone until saveHeader() stores them. Updates and deletes name their rows by id, with no tenant
 * or branch in the condition.
 */
#include "server/store/order_repository.h"

#include <cmath>

#include "server/store/database.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

// A served order stays open until it is paid. COALESCE matters here: comparing a NULL
// payment_status with 'Paid' gives NULL, which would drop orders that have no payment status yet.
const QString OpenStatusClause = QStringLiteral(
    "status IN ('Pending', 'Preparing', 'Served') AND COALESCE(payment_status, '') <> 'Paid'");

std::optional<double> optionalNumber(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    return value.toDouble();
}

// Builds a "contains" pattern in which the typed text stands for itself: "50%_A" becomes
// "%50\%\_a%". The lower case matches the LOWER() around the searched columns, and the query has
// to name the backslash in its ESCAPE clause.
QString likePattern(const QString &text)
{
    QString escaped = text.toLower();
    // The backslash goes first; done later, it would double the backslashes just added before %
    // and _.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// A count of 3 gives "?,?,?" for an IN list. A count of 0 gives an empty text, which is why list()
// adds no status condition for an empty list.
QString placeholders(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

} // namespace

// The result holds one order's total per table, not a sum: rows come oldest first and each insert
// overwrites the one before, so open orders of 300 and then 450 at one table leave 450. A table
// without an open order has no entry.
QHash<qint64, double> OrderRepository::openOrderTotalsByTable(qint64 tenantId, qint64 branchId) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT table_id, total_price FROM orders"
                                               " WHERE tenant_id = ? AND branch_id = ? AND table_id IS NOT NULL AND ")
                                    + OpenStatusClause + QStringLiteral(" ORDER BY created_at ASC, id ASC"),
                                {tenantId, branchId});
    QHash<qint64, double> totals;
    while (query.next())
        totals.insert(query.value(0).toLongLong(), query.value(1).toDouble()); // newest wins
    return totals;
}

// Each filter adds its text to the condition and its values to the list in the same step, since
// the question marks are bound by position. The finished pair then serves both the count and the
// page, so the total always follows the same filters as the rows.
OrderPage OrderRepository::list(qint64 tenantId, qint64 branchId, const OrderFilter &filter) const
{
    QString where = QStringLiteral("tenant_id = ? AND branch_id = ?");
    QVariantList values{tenantId, branchId};

    // A search of blanks alone counts as no search.
    const QString search = filter.search.trimmed();
    if (!search.isEmpty()) {
        where += QStringLiteral(" AND (CAST(id AS TEXT) LIKE ? ESCAPE '\\' OR LOWER(COALESCE(table_number, '')) LIKE ? ESCAPE '\\'"
                                " OR LOWER(COALESCE(guest_name, '')) LIKE ? ESCAPE '\\' OR LOWER(COALESCE(guest_phone, '')) LIKE ? ESCAPE '\\')");
        // One copy of the pattern for each of the four LIKE marks: id, table number, guest name
        // and guest phone. The id is cast to text, so searching "12" also finds order 3125.
        const QString pattern = likePattern(search);
        values << pattern << pattern << pattern << pattern;
    }
    if (!filter.statuses.isEmpty()) {
        where += QStringLiteral(" AND LOWER(status) IN (") + placeholders(filter.statuses.size()) + QLatin1Char(')');
        for (const QString &status : filter.statuses)
            values << status.toLower();
    }
    // "unpaid" is not compared as a stored value: it covers whatever is neither cancelled nor
    // paid, including orders with no payment status. Another non-empty value has to equal the
    // stored status, ignoring case.
    const QString payment = filter.paymentStatus.trimmed().toLower();
    if (payment == QLatin1String("unpaid")) {
        where += QStringLiteral(" AND LOWER(status) <> 'cancelled' AND LOWER(COALESCE(payment_status, '')) <> 'paid'");
    } else if (!payment.isEmpty()) {
        where += QStringLiteral(" AND LOWER(COALESCE(payment_status, '')) = ?");
        values << payment;
    }
    // A day is the restaurant's: from its local midnight to the next, as UTC instants
    // (created_at is stored as UTC text of one fixed form, so text order is time order).
    if (filter.from) {
        where += QStringLiteral(" AND created_at >= ?");
        values << isoUtc(filter.from->startOfDay(filter.zone));
    }
    if (filter.to) {
        where += QStringLiteral(" AND created_at < ?");
        // The upper bound is the midnight after the last day and is exclusive, so a `to` of 10
        // March includes that whole day. Adding the day before converting to an instant keeps this
        // right on days of 23 or 25 hours, when the clocks change.
        values << isoUtc(filter.to->addDays(1).startOfDay(filter.zone));
    }

    OrderPage page;
    // Counted with the filter values alone, before the page's limit and offset join them.
    page.total = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM orders WHERE ") + where, values).toInt();
    page.perPage = filter.perPage;
    // A negative perPage asks for all matching orders as a single page.
    if (filter.perPage < 0) {
        page.currentPage = 1;
        page.lastPage = 1;
        page.orders = select(where, values, QStringLiteral(" ORDER BY created_at DESC, id DESC"));
        return page;
    }
    // A page below 1 is read as 1. One beyond the last is kept as asked and yields no orders.
    page.currentPage = std::max(1, filter.page);
    // 31 orders at 15 per page make 3 pages; no orders still make 1.
    page.lastPage = std::max(1, int(std::ceil(double(page.total) / filter.perPage)));
    QVariantList pageValues = values;
    // The order matters: LIMIT takes the first mark and OFFSET the second. Page 3 at 15 per page
    // skips 30 rows. The multiplication is done in 64 bits so that a large page number does not
    // overflow an int.
    pageValues << filter.perPage << qint64(page.currentPage - 1) * filter.perPage;
    page.orders = select(where, pageValues, QStringLiteral(" ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?"));
    return page;
}

// Oldest first, with the id settling equal times. Payment is not looked at, so an order paid in
// advance stays in the queue until its status moves on.
QList<OrderRecord> OrderRepository::kitchenQueue(qint64 tenantId, qint64 branchId) const
{
    return select(QStringLiteral("tenant_id = ? AND branch_id = ? AND status IN ('Pending', 'Preparing')"),
                  {tenantId, branchId}, QStringLiteral(" ORDER BY created_at ASC, id ASC"));
}

// An order of another tenant or branch comes back as nullopt, just like an id that does not exist.
std::optional<OrderRecord> OrderRepository::find(qint64 tenantId, qint64 branchId, qint64 id) const
{
    const auto rows = select(QStringLiteral("tenant_id = ? AND branch_id = ? AND id = ?"), {tenantId, branchId, id}, {});
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

std::optional<OrderRecord> OrderRepository::findByClientUuid(qint64 tenantId, qint64 branchId, const QString &clientOrderUuid) const
{
    const auto rows = select(QStringLiteral("tenant_id = ? AND branch_id = ? AND client_order_uuid = ?"),
                             {tenantId, branchId, clientOrderUuid}, {});
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

// Searches all branches of the tenant. Should several orders carry the same uuid, the one with the
// lowest id is returned, so repeated calls agree.
std::optional<OrderRecord> OrderRepository::findByClientUuid(qint64 tenantId, const QString &clientOrderUuid) const
{
    const auto rows = select(QStringLiteral("tenant_id = ? AND client_order_uuid = ?"), {tenantId, clientOrderUuid},
                             QStringLiteral(" ORDER BY id ASC LIMIT 1"));
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first());
}

// Uses the same open condition and order as openOrderTotalsByTable(), so the last order here is
// the one whose total that method reports for the table.
QList<OrderRecord> OrderRepository::openOrdersAtTable(qint64 tenantId, qint64 branchId, qint64 tableId) const
{
    return select(QStringLiteral("tenant_id = ? AND branch_id = ? AND table_id = ? AND ") + OpenStatusClause,
                  {tenantId, branchId, tableId}, QStringLiteral(" ORDER BY created_at ASC, id ASC"));
}

// The where and tail texts become part of the SQL, so outside input belongs in `values`, where it
// is bound. The columns are read by position: a column added or moved in the SELECT shifts the
// value(n) indexes below, which have to change with it.
QList<OrderRecord> OrderRepository::select(const QString &where, const QVariantList &values, const QString &tail) const
{
    QSqlQuery query = m_db.exec(
        QStringLiteral("SELECT id, tenant_id, branch_id, client_order_uuid, table_id, table_number, status, payment_status,"
                       " order_type, guest_name, guest_phone, subtotal, tax_amount, discount_total, total_price, paid_amount,"
                       " payment_method, current_round, created_by, created_at, updated_at FROM orders WHERE ")
            + where + tail,
        values);
    QList<OrderRecord> orders;
    while (query.next()) {
        OrderRecord order;
        order.id = query.value(0).toLongLong();
        order.tenantId = query.value(1).toLongLong();
        order.branchId = query.value(2).toLongLong();
        order.clientOrderUuid = optionalText(query.value(3));
        order.tableId = optionalId(query.value(4));
        order.tableNumber = optionalText(query.value(5));
        order.status = query.value(6).toString();
        order.paymentStatus = optionalText(query.value(7));
        order.orderType = query.value(8).toString();
        order.guestName = optionalText(query.value(9));
        order.guestPhone = optionalText(query.value(10));
        order.subtotal = query.value(11).toDouble();
        order.taxAmount = query.value(12).toDouble();
        order.discountTotal = query.value(13).toDouble();
        order.totalPrice = query.value(14).toDouble();
        order.paidAmount = query.value(15).toDouble();
        order.paymentMethod = optionalText(query.value(16));
        order.currentRound = query.value(17).toInt();
        order.createdBy = optionalId(query.value(18));
        // Times are stored as ISO text; a text that does not parse leaves an invalid QDateTime.
        order.createdAt = QDateTime::fromString(query.value(19).toString(), Qt::ISODateWithMs);
        order.updatedAt = QDateTime::fromString(query.value(20).toString(), Qt::ISODateWithMs);
        orders << order;
    }
    // The tail goes along so that LIMIT and OFFSET pick the same page again; without it, children
    // of orders outside the page would be read too. loadChildren() relies on both runs naming the
    // same orders.
    loadChildren(orders, QStringLiteral("SELECT id FROM orders WHERE ") + where + tail, values);
    return orders;
}

// The children of a whole set of orders come in one query per table, naming the
// set by the orders' own query: as many statements for ten thousand orders as for
// one, no list of bound ids (SQLite caps those), and each read as long as its rows.
void OrderRepository::loadChildren(QList<OrderRecord> &orders, const QString &orderIdsSql, const QVariantList &values) const
{
    // Besides saving the queries, this guarantees that the index lookups below have at least one
    // order to point to.
    if (orders.isEmpty())
        return;
    // Maps ids to positions rather than pointers, because the nested lists may move their elements
    // as they grow.
    QHash<qint64, qsizetype> orderIndex;
    for (qsizetype i = 0; i < orders.size(); ++i)
        orderIndex.insert(orders.at(i).id, i);
    // Contains the marks of the orders' condition once, so each query below uses it once and binds
    // `values` unchanged.
    const QString inOrders = QStringLiteral("order_id IN (") + orderIdsSql + QLatin1Char(')');

    // Lines, add-ons and split lines are read in the order of the index on their
    // parent (by parent, then id): within each parent in id order as before, but
    // with no sort, where ordering a whole history by id alone sorted every row.
    QHash<qint64, QPair<qsizetype, qsizetype>> itemIndex; // item id -> (order, line)
    QSqlQuery items = m_db.exec(
        QStringLiteral("SELECT id, order_id, menu_item_id, menu_item_name, menu_item_variation_id, variation_name, quantity,"
                       " price, line_subtotal, round, line_id, source_order_item_id, is_locked FROM order_items"
                       " WHERE ") + inOrders + QStringLiteral(" ORDER BY order_id, id"),
        values);
    while (items.next()) {
        OrderItemRecord item;
        item.id = items.value(0).toLongLong();
        item.orderId = items.value(1).toLongLong();
        item.menuItemId = items.value(2).toLongLong();
        item.menuItemName = items.value(3).toString();
        item.variationId = optionalId(items.value(4));
        item.variationName = optionalText(items.value(5));
        item.quantity = items.value(6).toInt();
        item.price = items.value(7).toDouble();
        item.lineSubtotal = items.value(8).toDouble();
        item.round = items.value(9).toInt();
        item.lineId = optionalText(items.value(10));
        item.sourceOrderItemId = optionalId(items.value(11));
        item.locked = items.value(12).toInt() != 0;
        const qsizetype o = orderIndex.value(item.orderId);
        // Noted before the append, while size() is still the new line's position: the third line
        // of an order is recorded as 2.
        itemIndex.insert(item.id, {o, orders[o].items.size()});
        orders[o].items << item;
    }
    // Without lines there can be no add-ons to attach, so the query is skipped.
    if (!itemIndex.isEmpty()) {
        QSqlQuery addons = m_db.exec(QStringLiteral("SELECT order_item_id, addon_item_id, name, price, quantity_per_unit"
                                                    " FROM order_item_addons WHERE order_item_id IN (SELECT id FROM order_items WHERE ")
                                         + inOrders + QStringLiteral(") ORDER BY order_item_id, id"),
                                     values);
        while (addons.next()) {
            // Both positions come from itemIndex, so the lines must have been loaded by now.
            const auto [o, l] = itemIndex.value(addons.value(0).toLongLong());
            orders[o].items[l].addons << OrderItemAddonRecord{addons.value(1).toLongLong(), addons.value(2).toString(),
                                                              addons.value(3).toDouble(), addons.value(4).toInt()};
        }
    }

    // Payments are read before the splits so that a split can take its payment as it is built.
    // They need no order of their own, being looked up by id, and reach the orders here only
    // through a split that names them.
    QHash<qint64, PaymentRecord> payments;
    QSqlQuery paymentRows = m_db.exec(QStringLiteral("SELECT id, payment_method, amount, amount_tendered, change_amount,"
                                                     " transaction_id, reference_number, created_at FROM payments"
                                                     " WHERE ") + inOrders,
                                      values);
    while (paymentRows.next()) {
        PaymentRecord payment;
        payment.id = paymentRows.value(0).toLongLong();
        payment.method = paymentRows.value(1).toString();
        payment.amount = paymentRows.value(2).toDouble();
        // Stays empty when no tendered amount was recorded, which is different from 0 tendered.
        payment.amountTendered = optionalNumber(paymentRows.value(3));
        payment.change = paymentRows.value(4).toDouble();
        payment.transactionId = optionalText(paymentRows.value(5));
        payment.referenceNumber = optionalText(paymentRows.value(6));
        payment.createdAt = QDateTime::fromString(paymentRows.value(7).toString(), Qt::ISODateWithMs);
        payments.insert(payment.id, payment);
    }

    QHash<qint64, QPair<qsizetype, qsizetype>> splitIndex;
    // sort_order holds the position given to insertSplit(). Splits of different orders may arrive
    // interleaved; orderIndex sends each to its own order, and within one order the sequence
    // holds.
    QSqlQuery splits = m_db.exec(QStringLiteral("SELECT id, order_id, label, split_type, amount, tax_amount, tip_amount, paid,"
                                                " payment_id FROM bill_splits WHERE ")
                                     + inOrders + QStringLiteral(" ORDER BY sort_order, id"),
                                 values);
    while (splits.next()) {
        BillSplitRecord split;
        split.id = splits.value(0).toLongLong();
        split.orderId = splits.value(1).toLongLong();
        split.label = splits.value(2).toString();
        split.splitType = splits.value(3).toString();
        split.amount = splits.value(4).toDouble();
        split.taxAmount = splits.value(5).toDouble();
        split.tipAmount = splits.value(6).toDouble();
        split.paid = splits.value(7).toInt() != 0;
        split.paymentId = optionalId(splits.value(8));
        // When the payment is not among those read, the split keeps its payment id but has no
        // payment record.
        if (split.paymentId && payments.contains(*split.paymentId))
            split.payment = payments.value(*split.paymentId);
        const qsizetype o = orderIndex.value(split.orderId);
        splitIndex.insert(split.id, {o, orders[o].splits.size()});
        orders[o].splits << split;
    }
    if (!splitIndex.isEmpty()) {
        QSqlQuery splitItems = m_db.exec(QStringLiteral("SELECT id, bill_split_id, order_item_id, quantity, amount"
                                                        " FROM bill_split_items WHERE bill_split_id IN (SELECT id FROM bill_splits WHERE ")
                                             + inOrders + QStringLiteral(") ORDER BY bill_split_id, id"),
                                         values);
        while (splitItems.next()) {
            // The values fill the record by position, so they have to follow the order of its
            // members. The quantity is read as a double, unlike a line's whole number, so a split
            // can hold part of a unit.
            BillSplitItemRecord item{splitItems.value(0).toLongLong(), splitItems.value(1).toLongLong(),
                                     splitItems.value(2).toLongLong(), splitItems.value(3).toDouble(),
                                     splitItems.value(4).toDouble()};
            const auto [o, s] = splitIndex.value(item.billSplitId);
            orders[o].splits[s].items << item;
        }
    }
}

// Writes the header and the lines with their add-ons in one transaction and returns the new id.
// Splits in the record are not written; insertSplit() stores those. insertItem() opens a
// transaction of its own inside this one, so Database::transaction has to accept nested calls.
qint64 OrderRepository::insert(const OrderRecord &order)
{
    qint64 id = 0;
    m_db.transaction([&] {
        id = m_db.insert(
            QStringLiteral("INSERT INTO orders (tenant_id, branch_id, client_order_uuid, table_id, table_number, status,"
                           " payment_status, order_type, guest_name, guest_phone, subtotal, tax_amount, discount_total,"
                           " total_price, paid_amount, payment_method, current_round, created_by, created_at, updated_at)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {order.tenantId, order.branchId, orNull(order.clientOrderUuid), orNull(order.tableId), orNull(order.tableNumber),
             order.status, orNull(order.paymentStatus), order.orderType, orNull(order.guestName), orNull(order.guestPhone),
             order.subtotal, order.taxAmount, order.discountTotal, order.totalPrice, order.paidAmount,
             orNull(order.paymentMethod), order.currentRound, orNull(order.createdBy), isoUtc(order.createdAt),
             isoUtc(order.updatedAt)});
        // The new order's id is passed explicitly; the orderId inside each item is not used.
        for (const OrderItemRecord &item : order.items)
            insertItem(id, item);
    });
    return id;
}

// Overwrites all the listed columns from the record, so start from a freshly read order, or older
// values replace newer ones. Tenant, branch, client uuid, creator and creation time stay as
// inserted, and lines and splits are not touched. updated_at is taken from the record, so the
// caller sets it.
void OrderRepository::saveHeader(const OrderRecord &order)
{
    m_db.exec(QStringLiteral("UPDATE orders SET table_id = ?, table_number = ?, status = ?, payment_status = ?, order_type = ?,"
                             " guest_name = ?, guest_phone = ?, subtotal = ?, tax_amount = ?, discount_total = ?, total_price = ?,"
                             " paid_amount = ?, payment_method = ?, current_round = ?, updated_at = ? WHERE id = ?"),
              {orNull(order.tableId), orNull(order.tableNumber), order.status, orNull(order.paymentStatus), order.orderType,
               orNull(order.guestName), orNull(order.guestPhone), order.subtotal, order.taxAmount, order.discountTotal,
               order.totalPrice, order.paidAmount, orNull(order.paymentMethod), order.currentRound, isoUtc(order.updatedAt),
               order.id});
}

// Stores a line and its add-ons together. The self-reference takes a second statement because the
// line's id is known only after the insert; a line that continues another keeps the source id it
// came with.
qint64 OrderRepository::insertItem(qint64 orderId, const OrderItemRecord &item)
{
    qint64 itemId = 0;
    m_db.transaction([&] {
        itemId = m_db.insert(QStringLiteral("INSERT INTO order_items (order_id, menu_item_id, menu_item_name, menu_item_variation_id,"
                                            " variation_name, quantity, price, line_subtotal, round, line_id, source_order_item_id,"
                                            " is_locked) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                             {orderId, item.menuItemId, item.menuItemName, orNull(item.variationId), orNull(item.variationName),
                              item.quantity, item.price, item.lineSubtotal, item.round, orNull(item.lineId),
                              orNull(item.sourceOrderItemId), item.locked ? 1 : 0});
        // A line continues itself unless it was made to continue another one.
        if (!item.sourceOrderItemId)
            m_db.exec(QStringLiteral("UPDATE order_items SET source_order_item_id = id WHERE id = ?"), {itemId});
        // The add-on's quantity is per unit of the line: 2 per unit on a line of 3 means 6 in all.
        // Changing the line's quantity therefore needs no change here.
        for (const OrderItemAddonRecord &addon : item.addons)
            m_db.exec(QStringLiteral("INSERT INTO order_item_addons (order_item_id, addon_item_id, name, price, quantity_per_unit)"
                                     " VALUES (?, ?, ?, ?, ?)"),
                      {itemId, addon.addonId, addon.name, addon.price, addon.quantityPerUnit});
    });
    return itemId;
}

// The subtotal is stored as given, not worked out from price and quantity, so the caller has to
// pass one that fits the new quantity.
void OrderRepository::updateItemQuantity(qint64 itemId, int quantity, double lineSubtotal)
{
    m_db.exec(QStringLiteral("UPDATE order_items SET quantity = ?, line_subtotal = ? WHERE id = ?"), {quantity, lineSubtotal, itemId});
}

// InventoryRepository::takeForLines() has to run before this for a removed line, since the record
// of the stock it took goes with the line.
void OrderRepository::deleteItem(qint64 itemId)
{
    m_db.exec(QStringLiteral("DELETE FROM order_items WHERE id = ?"), {itemId});
}

// The lines keep their ids, so rows that refer to them by line id, such as add-ons, stay attached.
// The totals of both orders are left as they were and have to be saved separately.
void OrderRepository::moveItems(qint64 fromOrderId, qint64 toOrderId)
{
    m_db.exec(QStringLiteral("UPDATE order_items SET order_id = ? WHERE order_id = ?"), {toOrderId, fromOrderId});
}

// Without a split id the payment is stored against the order alone. For a split, this comes first
// and the returned id goes to markSplitPaid(); nothing here marks the split or the order as paid.
qint64 OrderRepository::insertPayment(qint64 orderId, std::optional<qint64> splitId, const PaymentRecord &payment)
{
    return m_db.insert(QStringLiteral("INSERT INTO payments (order_id, bill_split_id, payment_method, amount, amount_tendered,"
                                      " change_amount, transaction_id, reference_number, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       {orderId, orNull(splitId), payment.method, payment.amount, orNull(payment.amountTendered), payment.change,
                        orNull(payment.transactionId), orNull(payment.referenceNumber), isoUtc(payment.createdAt)});
}

// Clears the way for a new division of the bill while splits already paid stay. The removed ids
// are remembered so that wasSplitReplaced() can tell a replaced split from one that never existed.
void OrderRepository::deleteUnpaidSplits(qint64 orderId)
{
    m_db.transaction([&] {
        m_db.exec(QStringLiteral("INSERT OR IGNORE INTO replaced_bill_splits (id, order_id)"
                                 " SELECT id, order_id FROM bill_splits WHERE order_id = ? AND paid = 0"),
                  {orderId});
        // Must follow the copy above, which reads the very rows this deletes.
        m_db.exec(QStringLiteral("DELETE FROM bill_splits WHERE order_id = ? AND paid = 0"), {orderId});
    });
}

// Only the presence of a row matters, not the selected 1. The order has to match as well, so a
// split replaced on another order gives false.
bool OrderRepository::wasSplitReplaced(qint64 orderId, qint64 splitId) const
{
    return m_db.scalar(QStringLiteral("SELECT 1 FROM replaced_bill_splits WHERE id = ? AND order_id = ?"), {splitId, orderId}).isValid();
}

// The id inside the record and the billSplitId of its items are ignored; the items are stored
// under the id just created. sortOrder decides where the split appears when the order is read
// back.
qint64 OrderRepository::insertSplit(const BillSplitRecord &split, int sortOrder)
{
    qint64 id = 0;
    m_db.transaction([&] {
        id = m_db.insert(QStringLiteral("INSERT INTO bill_splits (order_id, label, split_type, amount, tax_amount, tip_amount, paid,"
                                        " payment_id, sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                         {split.orderId, split.label, split.splitType, split.amount, split.taxAmount, split.tipAmount,
                          split.paid ? 1 : 0, orNull(split.paymentId), sortOrder});
        for (const BillSplitItemRecord &item : split.items)
            m_db.exec(QStringLiteral("INSERT INTO bill_split_items (bill_split_id, order_item_id, quantity, amount) VALUES (?, ?, ?, ?)"),
                      {id, item.orderItemId, item.quantity, item.amount});
    });
    return id;
}

// Sets the flag and the payment id in one statement. From then on deleteUnpaidSplits() leaves the
// split alone, and loadChildren() finds its payment by this id.
void OrderRepository::markSplitPaid(qint64 splitId, qint64 paymentId)
{
    m_db.exec(QStringLiteral("UPDATE bill_splits SET paid = 1, payment_id = ? WHERE id = ?"), {paymentId, splitId});
}

} // namespace brivanta::server
