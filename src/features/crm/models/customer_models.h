#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/network/http_client.h"
#include "core/utils/json.h"

namespace brivanta {

//! One customer row of the customer list. Numbers are read leniently (numbers or
//! numeric text, 0 when missing); name, phone, e-mail and times must be text or
//! null, anything else fails the whole reply.
struct CustomerSummary
{
    qint64 id = 0;
    QString name;
    QString phone;
    std::optional<QString> email;
    qint64 points = 0;        //!< the loyalty balance
    double totalSpent = 0;    //!< rupees
    std::optional<QString> createdAt;

    static CustomerSummary fromJson(const JsonMap &json);
    bool operator==(const CustomerSummary &) const = default;
};

//! Where a page stands: all 0 when missing.
struct CustomerPagination
{
    qint64 currentPage = 0;
    qint64 lastPage = 0;
    qint64 total = 0;
    qint64 from = 0;
    qint64 to = 0;

    static CustomerPagination fromJson(const JsonMap &json);
    bool operator==(const CustomerPagination &) const = default;
};

//! Totals over every customer matching the query. Its wire keys are camel case
//! (totalCustomers, totalPoints, totalRevenue, avgSpent), unlike every other key.
struct CustomerStats
{
    qint64 totalCustomers = 0;
    qint64 totalPoints = 0;
    double totalRevenue = 0;
    double avgSpent = 0;

    static CustomerStats fromJson(const JsonMap &json);
    bool operator==(const CustomerStats &) const = default;
};

//! One page of customers read from a reply's "data": {"customers": {"data": [...],
//! pagination keys}, "stats": {...}}. Missing or non-object parts read as empty;
//! list elements that are not objects are skipped.
struct CustomerListResponse
{
    QList<CustomerSummary> customers;
    CustomerPagination pagination;
    CustomerStats stats;

    static CustomerListResponse fromJson(const JsonValue &data);
    bool operator==(const CustomerListResponse &) const = default;
};

enum class CustomerSortField { name, points, totalSpent };
enum class CustomerSortDirection { asc, desc };

//! What the wire calls a sort field ("name", "points", "total_spent") or direction.
QString wireName(CustomerSortField field);
QString wireName(CustomerSortDirection direction);
//! "CustomerSortField.totalSpent", for logs.
QString toString(CustomerSortField field);
QString toString(CustomerSortDirection direction);

//! One page read of the customer list; also the key of customersProvider and,
//! through hashCode(), of its cache entry.
struct CustomerQuery
{
    qint64 page = 1;
    qint64 perPage = 10;
    QString search;                 //!< as typed; compared untrimmed
    QString pointsFilter = QStringLiteral("all");
    CustomerSortField sortField = CustomerSortField::totalSpent;
    CustomerSortDirection sortDirection = CustomerSortDirection::desc;

    //! page, per_page, search (trimmed; left out when empty), points_filter,
    //! sort_field, sort_direction, in that order. Values are plain text: the
    //! HTTP client percent-encodes every reserved character of them.
    QueryParams toQueryParameters() const;

    //! A hash of the six values that is the same in every run of the program
    //! (never Qt's per-process seeded qHash): cached pages are found again after
    //! a restart. Non-negative.
    qint64 hashCode() const;

    bool operator==(const CustomerQuery &) const = default;
    bool operator<(const CustomerQuery &other) const;
};

} // namespace brivanta
