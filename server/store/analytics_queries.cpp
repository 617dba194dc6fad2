#include "server/store/analytics_queries.h"

#include "server/store/database.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

// created_at is always written by isoUtc() ("yyyy-MM-ddTHH:mm:ss.zzzZ"), so comparing
// the texts orders the instants and the (tenant, branch, created_at) index applies.
// Any spelling of a cancelled status is left out: those orders were never sold.
const QString CountedOrders = QStringLiteral(
    "o.tenant_id = ? AND o.branch_id = ? AND o.created_at >= ? AND o.created_at < ? AND LOWER(o.status) <> 'cancelled'");

} // namespace

SalesFacts AnalyticsQueries::facts(qint64 tenantId, qint64 branchId, const QDateTime &fromUtc, const QDateTime &toUtc) const
{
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

qint64 AnalyticsQueries::cancelledCount(qint64 tenantId, qint64 branchId, const QDateTime &fromUtc, const QDateTime &toUtc) const
{
    return m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM orders o WHERE o.tenant_id = ? AND o.branch_id = ? AND o.created_at >= ?"
                                      " AND o.created_at < ? AND LOWER(o.status) = 'cancelled'"),
                       {tenantId, branchId, isoUtc(fromUtc), isoUtc(toUtc)})
        .toLongLong();
}

} // namespace brivanta::server
