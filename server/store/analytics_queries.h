#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace brivanta::server {

class Database;

//! One order that counts for the figures (not cancelled).
struct SoldOrder {
    qint64 id = 0;
    QDateTime createdAt; //!< UTC
    double total = 0;    //!< total_price: after taxes and any payment discount
    QString orderType;
    std::optional<qint64> userId; //!< who placed it
    QString userName;             //!< empty when the user is gone
};

//! One order line of such an order.
struct SoldLine {
    qint64 orderId = 0;
    qint64 menuItemId = 0;
    QString itemName;                  //!< the menu's current name, else the name kept on the line
    std::optional<qint64> categoryId;  //!< none when the item or its category is gone
    QString categoryName;              //!< empty in that case
    int quantity = 0;
    double amount = 0;                 //!< line_subtotal: before taxes
};

//! One payment taken on such an order (whole-order or split).
struct TakenPayment {
    qint64 orderId = 0;
    QString method;
    double amount = 0;
};

struct SalesFacts {
    QList<SoldOrder> orders; //!< oldest first
    QList<SoldLine> lines;
    QList<TakenPayment> payments;
};

//! The raw rows behind the dashboard and the reports: the non-cancelled orders of one
//! branch created in a UTC window, with their lines and payments. The figures are
//! summed by the caller, which knows the caller's local day and hour.
class AnalyticsQueries
{
public:
    explicit AnalyticsQueries(const Database &db) : m_db(db) {}

    //! Orders with from <= created_at < to.
    SalesFacts facts(qint64 tenantId, qint64 branchId, const QDateTime &fromUtc, const QDateTime &toUtc) const;
    //! The cancelled orders of the same window (which facts() leaves out).
    qint64 cancelledCount(qint64 tenantId, qint64 branchId, const QDateTime &fromUtc, const QDateTime &toUtc) const;

private:
    const Database &m_db;
};

} // namespace brivanta::server
