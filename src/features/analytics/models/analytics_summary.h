#pragma once

// Today's figures of a branch and its daily sales, as the dashboard reads them
// from GET "/analytics/summary" and GET "/analytics/sales-trend" (and from the
// stored copies of those payloads).
//
// Every key is optional. Numbers are read leniently (AppParser: numbers and
// numeric text, anything else 0; counts cut toward zero). Text fields must be
// JSON text or null, lists must be lists of objects and "peak_hour" an object
// or null: anything else makes the whole read throw JsonError, so a payload of
// the wrong shape is refused instead of shown half-read.

#include <optional>

#include <QList>
#include <QString>

#include "core/utils/json.h"

namespace brivanta {

struct TopItem
{
    qint64 menuItemId = 0;
    qint64 totalSold = 0; //!< units sold today
    std::optional<QString> menuItemName; //!< menu_item.name
    std::optional<QString> categoryName; //!< menu_item.category.name

    static TopItem fromJson(const JsonMap &json);
    bool operator==(const TopItem &) const = default;
};

struct CategorySale
{
    QString name; //!< "Unknown" when absent
    double value = 0.0; //!< rupees of sales

    static CategorySale fromJson(const JsonMap &json);
    bool operator==(const CategorySale &) const = default;
};

struct HourlyTraffic
{
    qint64 hour = 0;  //!< local hour of the day, 0 to 23
    qint64 count = 0; //!< orders placed in that hour
    double total = 0.0;

    static HourlyTraffic fromJson(const JsonMap &json);
    bool operator==(const HourlyTraffic &) const = default;
};

struct PaymentMethodStat
{
    QString paymentMethod; //!< "Other" when absent
    qint64 count = 0;

    static PaymentMethodStat fromJson(const JsonMap &json);
    bool operator==(const PaymentMethodStat &) const = default;
};

struct OrderBreakdown
{
    //! The first of order_type, status and source that is present and not
    //! null; "Unknown" when none is.
    QString label;
    qint64 count = 0;

    static OrderBreakdown fromJson(const JsonMap &json);
    bool operator==(const OrderBreakdown &) const = default;
};

struct WaiterPerformance
{
    QString name; //!< "Unknown" when absent
    qint64 count = 0; //!< orders taken today
    double revenue = 0.0;

    static WaiterPerformance fromJson(const JsonMap &json);
    bool operator==(const WaiterPerformance &) const = default;
};

struct PeakHour
{
    qint64 hour = 0;
    qint64 count = 0;
    double total = 0.0;

    static PeakHour fromJson(const JsonMap &json);
    bool operator==(const PeakHour &) const = default;
};

//! One day of the sales trend.
struct SalesTrendPoint
{
    std::optional<QString> date; //!< "yyyy-MM-dd"
    QString label;               //!< the day's caption; "" when absent
    double total = 0.0;
    qint64 orderCount = 0;
    double avgOrderValue = 0.0;

    static SalesTrendPoint fromJson(const JsonMap &json);
    //! The object elements of a trend payload, in order; elements of any other
    //! kind are skipped. A payload that is not a list throws JsonError.
    static QList<SalesTrendPoint> listFromJson(const JsonValue &payload);
    bool operator==(const SalesTrendPoint &) const = default;
};

struct AnalyticsSummary
{
    double salesToday = 0.0;
    qint64 ordersToday = 0;
    double averageOrderValueToday = 0.0;
    qint64 totalItemsSoldToday = 0;
    qint64 lowStockCount = 0;
    qint64 cancelledOrdersToday = 0;
    double cancellationRateToday = 0.0; //!< a percentage: 4.5 means 4.5 %
    double digitalPaymentShareToday = 0.0;
    QList<TopItem> topItems;
    QList<CategorySale> salesByCategory;
    QList<HourlyTraffic> hourlyTraffic;
    QList<PaymentMethodStat> paymentMethods;
    QList<OrderBreakdown> orderTypeBreakdown;
    QList<WaiterPerformance> waiterPerformance;
    std::optional<PeakHour> peakHour;

    static AnalyticsSummary fromJson(const JsonMap &json);
    //! The payload must be an object; anything else throws JsonError.
    static AnalyticsSummary fromPayload(const JsonValue &payload);
    bool operator==(const AnalyticsSummary &) const = default;
};

} // namespace brivanta
