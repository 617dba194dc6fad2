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

//! One group of a report, summed by the database: amounts in whole cents (each
//! stored amount rounded to its cents first), so sums are exact.
struct ReportGroup {
    QString name;                     //!< the group's name ("Unknown" when it has none)
    std::optional<qint64> id;         //!< the item, category or user it stands for
    std::optional<qint64> categoryId; //!< items: their category, none when it is gone
    QString categoryName;             //!< items: "Unknown" when it is gone
    qint64 count = 0;                 //!< orders, units or payments, as the report counts
    qint64 cents = 0;
};

//! Orders and takings of one local weekday (0 Monday .. 6 Sunday) and hour.
struct WeekHourGroup {
    int day = 0;
    int hour = 0;
    qint64 count = 0;
    qint64 cents = 0;
};

//! The non-cancelled orders of one branch in a UTC window, for the reports.
struct SalesWindow {
    qint64 tenantId = 0;
    qint64 branchId = 0;
    QDateTime fromUtc; //!< included
    QDateTime toUtc;   //!< excluded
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

    // The reports' figures, grouped by the database rather than loaded row by row.
    //! Orders (count) and takings (cents) of the window, as one group.
    ReportGroup totals(const SalesWindow &window) const;
    //! Orders per order type, most first, then by name.
    QList<ReportGroup> orderTypes(const SalesWindow &window) const;
    //! Units per menu item (id, name and category of its first line), most first, then by id.
    QList<ReportGroup> itemsSold(const SalesWindow &window, int limit) const;
    //! Units and line amounts (before taxes) per category name, in order of first sale.
    QList<ReportGroup> categories(const SalesWindow &window) const;
    //! Orders and takings per user who placed them; orders of nobody are left out.
    QList<ReportGroup> staff(const SalesWindow &window) const;
    //! Payments and amounts per method, in order of first payment.
    QList<ReportGroup> payments(const SalesWindow &window) const;
    //! Orders and takings per local weekday and hour, busy slots only; local = UTC - offset.
    QList<WeekHourGroup> weekHours(const SalesWindow &window, int offsetMinutes) const;

private:
    QList<ReportGroup> groups(const QString &sql, const SalesWindow &window, const QVariantList &extra = {}) const;

    const Database &m_db;
};

} // namespace brivanta::server
