/*
 * Reads the sales figures of one branch in a time window, either as raw rows or already grouped by
 * SQL. The grouped reports build their statement from shared text pieces, and all but weekHours()
 * pass it to groups(), which binds the window and reads the columns by position. The pieces rely
 * on common table aliases, with `o` for orders, and on CountedOrders having exactly four
 * placeholders in a fixed order. A change to the condition therefore reaches every report and the
 * raw rows alike.
 */
#include "server/store/analytics_queries.h"

#include "server/store/database.h"
#include "server/util/json_values.h"

#include <cstdlib>

namespace brivanta::server {

namespace {

// created_at is always written by isoUtc() ("yyyy-MM-ddTHH:mm:ss.zzzZ"), so comparing
// the texts orders the instants and the (tenant, branch, created_at) index applies.
// Any spelling of a cancelled status is left out: those orders were never sold.
const QString CountedOrders = QStringLiteral(
    "o.tenant_id = ? AND o.branch_id = ? AND o.created_at >= ? AND o.created_at < ? AND LOWER(o.status) <> 'cancelled'");

//! A name as the reports show it: "Unknown" when it is missing or blank.
QString reportNameOr(const QString &column)
{
    // Both places of %1 are filled by one arg(). NULL, empty and blank names fall together under
    // 'Unknown', while other names stay untrimmed. The column goes into the SQL as text, so pass
    // only fixed column names.
    return QStringLiteral("CASE WHEN TRIM(COALESCE(%1, '')) = '' THEN 'Unknown' ELSE %1 END").arg(column);
}

//! An amount in whole cents, each stored amount rounded on its own as the
//! client adds them.
QString reportCents(const QString &column)
{
    // ROUND has to come before the cast, which cuts off decimals: 0.29 * 100 is slightly below 29
    // in floating point and would become 28. COALESCE turns the NULL sum of an empty window into
    // 0.
    return QStringLiteral("COALESCE(SUM(CAST(ROUND(%1 * 100) AS INTEGER)), 0)").arg(column);
}

// The left joins keep lines whose item or category is gone, so their units and amounts still
// count. The text ends in WHERE, so a condition must follow directly.
const QString ReportLines = QStringLiteral(
    " FROM order_items i JOIN orders o ON o.id = i.order_id"
    " LEFT JOIN menu_items m ON m.id = i.menu_item_id AND m.tenant_id = o.tenant_id"
    " LEFT JOIN categories c ON c.id = m.category_id WHERE ");

} // namespace

// All three queries use the same condition and values, so the lines and payments belong to the
// orders in the first list.
SalesFacts AnalyticsQueries::facts(qint64 tenantId, qint64 branchId, const QDateTime &fromUtc, const QDateTime &toUtc) const
{
    // The values stand in the order of the placeholders in CountedOrders.
    const QVariantList scope{tenantId, branchId, isoUtc(fromUtc), isoUtc(toUtc)};
    SalesFacts facts;

    QSqlQuery orders = m_db.exec(
        QStringLiteral("SELECT o.id, o.created_at, o.total_price, o.order_type, o.created_by, u.name FROM orders o"
                       " LEFT JOIN users u ON u.id = o.created_by WHERE ")
            + CountedOrders + QStringLiteral(" ORDER BY o.created_at ASC, o.id ASC"),
        scope);
    while (orders.next()) {
        SoldOrder order;
        order.id = orders.value(0).toLongLong();
        order.createdAt = QDateTime::fromString(orders.value(1).toString(), Qt::ISODateWithMs).toUTC();
        order.total = orders.value(2).toDouble();
        order.orderType = orders.value(3).toString();
        order.userId = optionalId(orders.value(4));
        order.userName = orders.value(5).toString();
        facts.orders << order;
    }
    // Lines and payments are joined to the same orders, so without orders both lists would be
    // empty too.
    if (facts.orders.isEmpty())
        return facts;

    // The category is looked up through the branch's menu as it is now; a line whose
    // item was deleted keeps its own name and has no category.
    QSqlQuery lines = m_db.exec(
        QStringLiteral("SELECT i.order_id, i.menu_item_id, COALESCE(m.name, i.menu_item_name), c.id, c.name, i.quantity,"
                       " i.line_subtotal FROM order_items i JOIN orders o ON o.id = i.order_id"
                       " LEFT JOIN menu_items m ON m.id = i.menu_item_id AND m.tenant_id = o.tenant_id"
                       " LEFT JOIN categories c ON c.id = m.category_id WHERE ")
            + CountedOrders + QStringLiteral(" ORDER BY i.id"),
        scope);
    while (lines.next()) {
        SoldLine line;
        line.orderId = lines.value(0).toLongLong();
        // A NULL id reads as 0, the same as the field's default.
        line.menuItemId = lines.value(1).toLongLong();
        line.itemName = lines.value(2).toString();
        line.categoryId = optionalId(lines.value(3));
        line.categoryName = lines.value(4).toString();
        line.quantity = lines.value(5).toInt();
        line.amount = lines.value(6).toDouble();
        facts.lines << line;
    }

    QSqlQuery payments = m_db.exec(QStringLiteral("SELECT p.order_id, p.payment_method, p.amount FROM payments p"
                                                  " JOIN orders o ON o.id = p.order_id WHERE ")
                                       + CountedOrders + QStringLiteral(" ORDER BY p.id"),
                                   scope);
    while (payments.next())
        facts.payments << TakenPayment{payments.value(0).toLongLong(), payments.value(1).toString(), payments.value(2).toDouble()};
    return facts;
}

// Repeats the bounds of CountedOrders with the status test turned round, so a change to either
// must be made in both.
qint64 AnalyticsQueries::cancelledCount(qint64 tenantId, qint64 branchId, const QDateTime &fromUtc, const QDateTime &toUtc) const
{
    return m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM orders o WHERE o.tenant_id = ? AND o.branch_id = ? AND o.created_at >= ?"
                                      " AND o.created_at < ? AND LOWER(o.status) = 'cancelled'"),
                       {tenantId, branchId, isoUtc(fromUtc), isoUtc(toUtc)})
        .toLongLong();
}

// The window takes the first four placeholders and `extra` the ones after them, so a statement may
// not have placeholders of its own before CountedOrders.
QList<ReportGroup> AnalyticsQueries::groups(const QString &sql, const SalesWindow &window, const QVariantList &extra) const
{
    // Every grouping query selects: name, id, category id, category name, count, cents.
    QVariantList values{window.tenantId, window.branchId, isoUtc(window.fromUtc), isoUtc(window.toUtc)};
    values << extra;
    QSqlQuery query = m_db.exec(sql, values);
    QList<ReportGroup> rows;
    // Only the first six columns are read. Queries may select a seventh, such as MIN(i.id), purely
    // for sorting or for choosing the row.
    while (query.next())
        rows << ReportGroup{query.value(0).toString(), optionalId(query.value(1)), optionalId(query.value(2)), query.value(3).toString(),
                            query.value(4).toLongLong(), query.value(5).toLongLong()};
    return rows;
}

// An aggregate without GROUP BY returns one row even when no order matches, so an empty window
// gives a count of 0 and 0 cents.
ReportGroup AnalyticsQueries::totals(const SalesWindow &window) const
{
    const QList<ReportGroup> rows = groups(
        QStringLiteral("SELECT '', NULL, NULL, '', COUNT(*), ") + reportCents(QStringLiteral("o.total_price"))
            + QStringLiteral(" FROM orders o WHERE ") + CountedOrders,
        window);
    return rows.value(0);
}

// The cents column is a constant 0, as this report only counts orders. Sorting by name after the
// count gives ties a stable order.
QList<ReportGroup> AnalyticsQueries::orderTypes(const SalesWindow &window) const
{
    const QString type = reportNameOr(QStringLiteral("o.order_type"));
    return groups(QStringLiteral("SELECT %1 AS report_type, NULL, NULL, '', COUNT(*) AS report_count, 0 FROM orders o WHERE ").arg(type) + CountedOrders
                      + QStringLiteral(" GROUP BY report_type ORDER BY report_count DESC, report_type"),
                  window);
}

// Grouping by the id stored on the line keeps a deleted item as its own group, under the name kept
// on the line. Two lines with 2 and 3 units of one item count as 5. The limit is the fifth value
// because its placeholder comes after the window's.
QList<ReportGroup> AnalyticsQueries::itemsSold(const SalesWindow &window, int limit) const
{
    // With one MIN() the other plain columns come from that row: the item's first line.
    return groups(QStringLiteral("SELECT COALESCE(m.name, i.menu_item_name), i.menu_item_id, c.id, %1, SUM(i.quantity) AS report_units, 0,"
                                 " MIN(i.id)")
                          .arg(reportNameOr(QStringLiteral("c.name")))
                      + ReportLines + CountedOrders
                      + QStringLiteral(" GROUP BY i.menu_item_id ORDER BY report_units DESC, i.menu_item_id LIMIT ?"),
                  window, {limit});
}

// Two categories with the same name become one group, and lines without a category are gathered
// under 'Unknown'.
QList<ReportGroup> AnalyticsQueries::categories(const SalesWindow &window) const
{
    // Grouped by name, as the client's stored rows are keyed; the id is that of the first line's.
    return groups(QStringLiteral("SELECT %1 AS report_category, c.id, NULL, '', SUM(i.quantity), %2, MIN(i.id) AS first_line")
                          .arg(reportNameOr(QStringLiteral("c.name")), reportCents(QStringLiteral("i.line_subtotal")))
                      + ReportLines + CountedOrders + QStringLiteral(" GROUP BY report_category ORDER BY first_line"),
                  window);
}

// Grouped by user id, so two people with the same name stay separate, and orders of a deleted user
// keep their id under 'Unknown'. The extra NULL test has no placeholder, so it may stand before
// CountedOrders. Rows follow each user's first order.
QList<ReportGroup> AnalyticsQueries::staff(const SalesWindow &window) const
{
    return groups(QStringLiteral("SELECT %1, o.created_by, NULL, '', COUNT(*), %2 FROM orders o LEFT JOIN users u ON u.id = o.created_by"
                                 " WHERE o.created_by IS NOT NULL AND ")
                          .arg(reportNameOr(QStringLiteral("u.name")), reportCents(QStringLiteral("o.total_price")))
                      + CountedOrders + QStringLiteral(" GROUP BY o.created_by ORDER BY MIN(o.created_at), MIN(o.id)"),
                  window);
}

// Counts payments and not orders: an order split over two payments adds 2, so the counts can add
// up to more than totals() reports.
QList<ReportGroup> AnalyticsQueries::payments(const SalesWindow &window) const
{
    return groups(QStringLiteral("SELECT %1 AS report_method, NULL, NULL, '', COUNT(*), %2, MIN(p.id) AS first_payment FROM payments p"
                                 " JOIN orders o ON o.id = p.order_id WHERE ")
                          .arg(reportNameOr(QStringLiteral("p.payment_method")), reportCents(QStringLiteral("p.amount")))
                      + CountedOrders + QStringLiteral(" GROUP BY report_method ORDER BY first_payment"),
                  window);
}

// The sign is turned because local time is UTC minus the offset: -330 gives '+330 minutes', so
// Sunday 20:00 UTC becomes Monday 01:30. One offset applies to the whole window.
QList<WeekHourGroup> AnalyticsQueries::weekHours(const SalesWindow &window, int offsetMinutes) const
{
    // created_at is UTC text that SQLite reads; the modifier moves it to the caller's clock.
    const QString shift = QStringLiteral("%1%2 minutes").arg(offsetMinutes > 0 ? QStringLiteral("-") : QStringLiteral("+")).arg(std::abs(offsetMinutes));
    // SQLite's %w counts from 0 for Sunday; adding 6 modulo 7 makes Monday 0 and Sunday 6. The two
    // shift placeholders stand before the window's, so this query binds its own values and cannot
    // go through groups().
    QSqlQuery query = m_db.exec(
        QStringLiteral("SELECT (CAST(strftime('%w', o.created_at, ?) AS INTEGER) + 6) % 7 AS report_day,"
                       " CAST(strftime('%H', o.created_at, ?) AS INTEGER) AS report_hour, COUNT(*), ")
            + reportCents(QStringLiteral("o.total_price")) + QStringLiteral(" FROM orders o WHERE ") + CountedOrders
            + QStringLiteral(" GROUP BY report_day, report_hour"),
        {shift, shift, window.tenantId, window.branchId, isoUtc(window.fromUtc), isoUtc(window.toUtc)});
    QList<WeekHourGroup> rows;
    while (query.next())
        rows << WeekHourGroup{query.value(0).toInt(), query.value(1).toInt(), query.value(2).toLongLong(), query.value(3).toLongLong()};
    return rows;
}

} // namespace brivanta::server
