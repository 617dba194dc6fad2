#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace brivanta::server {

class Database;

//! One customer of a tenant. Money is kept in whole paise so totals add up exactly.
struct CustomerRecord {
    qint64 id = 0;
    QString name;
    QString phone;
    std::optional<QString> email;
    qint64 points = 0;
    qint64 totalSpentPaise = 0;
    QString createdAt;
    QString updatedAt;

    QJsonObject toJson() const;
};

//! The points bands of the customer list.
enum class PointsBand { All, High, Medium, Low };
enum class CustomerSort { Name, Points, TotalSpent };

struct CustomerListQuery {
    qint64 tenantId = 0;
    qint64 page = 1;           //!< from 1
    qint64 perPage = 10;       //!< 0 or less: every matching customer on one page
    QString search;            //!< trimmed; empty: no search
    PointsBand band = PointsBand::All;
    CustomerSort sort = CustomerSort::TotalSpent;
    bool descending = true;
};

//! One page and the totals over every customer that matches (not only the page's).
struct CustomerPage {
    QList<CustomerRecord> rows;
    qint64 total = 0;
    qint64 totalPoints = 0;
    qint64 totalSpentPaise = 0;
};

//! One table booking of a branch.
struct ReservationRecord {
    qint64 id = 0;
    QString customerName;
    QString phone;
    std::optional<QString> email;
    qint64 partySize = 1;
    QString date; //!< yyyy-MM-dd
    QString time; //!< HH:mm, 24-hour clock
    std::optional<qint64> tableId;
    std::optional<QString> tableNumber; //!< read from the table, never stored
    QString status;
    std::optional<QString> notes;
    QString createdAt;
    QString updatedAt;

    QJsonObject toJson() const;
};

//! Customers (tenant-wide) and reservations (per branch). Callers check permissions
//! and scope; every statement binds its values.
class GuestRepository
{
public:
    explicit GuestRepository(Database &db) : m_db(db) {}

    CustomerPage customers(const CustomerListQuery &query) const;
    std::optional<CustomerRecord> customer(qint64 tenantId, qint64 id) const;
    bool phoneTaken(qint64 tenantId, const QString &phone) const;
    qint64 createCustomer(qint64 tenantId, const CustomerRecord &customer);

    //! The day's reservations in time order.
    QList<ReservationRecord> reservations(qint64 tenantId, qint64 branchId, const QString &date) const;
    std::optional<ReservationRecord> reservation(qint64 tenantId, qint64 branchId, qint64 id) const;
    qint64 createReservation(qint64 tenantId, qint64 branchId, const ReservationRecord &reservation);
    void updateReservation(const ReservationRecord &reservation);
    //! Reservations of the day per status.
    QMap<QString, qint64> statusCounts(qint64 tenantId, qint64 branchId, const QString &date) const;

private:
    QList<ReservationRecord> selectReservations(const QString &where, const QVariantList &values) const;

    Database &m_db;
};

} // namespace brivanta::server
