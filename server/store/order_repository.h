#pragma once

#include <QDate>
#include <QTimeZone>
#include <QHash>
#include <QList>
#include <QStringList>

#include <optional>

#include "server/orders/order_records.h"

namespace brivanta::server {

class Database;

struct OrderFilter {
    QString search;          //!< matched within id, table number, guest name and phone
    QStringList statuses;    //!< any of them, compared without case; empty: all
    QString paymentStatus;   //!< "unpaid": not paid and not cancelled; else equal without case
    std::optional<QDate> from; //!< inclusive, a day of the restaurant (see zone)
    std::optional<QDate> to;   //!< inclusive
    QTimeZone zone = QTimeZone::utc(); //!< whose days from and to are
    int page = 1;
    int perPage = 15;          //!< -1: every row on one page
};

struct OrderPage {
    QList<OrderRecord> orders;
    int total = 0;
    int currentPage = 1;
    int lastPage = 1;
    int perPage = 15;
};

//! Orders with their lines, add-ons, bill splits and payments.
class OrderRepository
{
public:
    explicit OrderRepository(Database &db) : m_db(db) {}

    //! For each table of the branch with an open order (Pending, Preparing or Served,
    //! and not paid), the total of its newest open order.
    QHash<qint64, double> openOrderTotalsByTable(qint64 tenantId, qint64 branchId) const;

    //! Newest first.
    OrderPage list(qint64 tenantId, qint64 branchId, const OrderFilter &filter) const;
    //! Orders the kitchen still has to make (Pending, Preparing), oldest first.
    QList<OrderRecord> kitchenQueue(qint64 tenantId, qint64 branchId) const;
    std::optional<OrderRecord> find(qint64 tenantId, qint64 branchId, qint64 id) const;
    //! The order created with this client uuid in the branch (what a repeated placement answers).
    std::optional<OrderRecord> findByClientUuid(qint64 tenantId, qint64 branchId, const QString &clientOrderUuid) const;
    //! The first order created with this client uuid anywhere in the tenant (for checks and tests).
    std::optional<OrderRecord> findByClientUuid(qint64 tenantId, const QString &clientOrderUuid) const;
    //! The open orders at a table, oldest first.
    QList<OrderRecord> openOrdersAtTable(qint64 tenantId, qint64 branchId, qint64 tableId) const;

    //! Inserts the order with its lines and add-ons; answers the new id.
    qint64 insert(const OrderRecord &order);
    //! Writes the order's own fields (not its lines).
    void saveHeader(const OrderRecord &order);
    //! Inserts one line (and its add-ons) into an existing order; answers the line id.
    qint64 insertItem(qint64 orderId, const OrderItemRecord &item);
    void updateItemQuantity(qint64 itemId, int quantity, double lineSubtotal);
    void deleteItem(qint64 itemId);
    //! Moves every line of one order to another (orders merged on a transfer).
    void moveItems(qint64 fromOrderId, qint64 toOrderId);
    qint64 insertPayment(qint64 orderId, std::optional<qint64> splitId, const PaymentRecord &payment);
    //! Removes the splits of the order that are not paid (remembering their ids).
    void deleteUnpaidSplits(qint64 orderId);
    //! Whether the split was one of the order's and was removed unpaid.
    bool wasSplitReplaced(qint64 orderId, qint64 splitId) const;
    qint64 insertSplit(const BillSplitRecord &split, int sortOrder);
    void markSplitPaid(qint64 splitId, qint64 paymentId);

private:
    QList<OrderRecord> select(const QString &where, const QVariantList &values, const QString &tail) const;
    //! orderIdsSql selects the ids of the orders (with values bound to it).
    void loadChildren(QList<OrderRecord> &orders, const QString &orderIdsSql, const QVariantList &values) const;

    Database &m_db;
};

} // namespace brivanta::server
