#pragma once

// The date-range reports as the screens read them. The stored copies keep the
// payload as received (or as the offline order patch rewrote it), never these
// records, so the records have readers only.
//
// Reading rules: numbers go through AppParser (text and fractions accepted,
// unreadable values 0; a fraction where a count is expected is cut toward
// zero). A text field holds a string, null or nothing; any other kind fails the
// whole payload with JsonError, as does a list field that is not a list.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "core/utils/json.h"

namespace brivanta {

struct TopItemReport
{
    qint64 menuItemId = 0;
    qint64 totalSold = 0;
    QString name;
    std::optional<QString> categoryName;

    static TopItemReport fromJson(const JsonMap &json);
};

struct OrderTypeBreakdown
{
    QString orderType;
    qint64 count = 0;

    static OrderTypeBreakdown fromJson(const JsonMap &json);
};

struct DateRangeSummary
{
    double revenue = 0.0;
    qint64 orderCount = 0;
    double avgOrderValue = 0.0;
    QList<OrderTypeBreakdown> orderTypeBreakdown;
    QList<TopItemReport> topItems;

    //! The figures of "current_period" when that is an object, else of the root.
    static DateRangeSummary fromJson(const JsonMap &json);
};

struct CategoryPerformance
{
    qint64 categoryId = 0;
    //! The first non-blank of "category_name", "name" and "category"."name",
    //! in text form (a number names it too); "Unknown" without any.
    QString name;
    qint64 orderCount = 0; //!< units sold in the category
    double revenue = 0.0;

    static CategoryPerformance fromJson(const JsonMap &json);
};

struct StaffPerformance
{
    qint64 userId = 0;
    QString name;
    qint64 orderCount = 0;
    double revenue = 0.0;
    double avgOrderValue = 0.0;

    static StaffPerformance fromJson(const JsonMap &json);
};

struct PaymentMethodReport
{
    QString method;
    qint64 count = 0;
    double totalAmount = 0.0;
    double amountShare = 0.0; //!< percent of the amounts, as the backend worked it out

    static PaymentMethodReport fromJson(const JsonMap &json);
};

struct PeakHourCell
{
    qint64 orderCount = 0;
    double revenue = 0.0;

    static PeakHourCell fromJson(const JsonMap &json);
};

//! Hour label -> cell, in order of first appearance.
struct PeakHoursDay
{
    QString day;
    QList<QPair<QString, PeakHourCell>> hours;
};

struct PeakHoursData
{
    //! Days in order of first appearance, each with its hours.
    QList<PeakHoursDay> heatmap;
    qint64 maxOrders = 0;
    QStringList dayNames;
    std::optional<QString> peakTime;

    //! The cell of a day and hour; none when absent.
    std::optional<PeakHourCell> cell(const QString &day, const QString &hour) const;

    //! Reads any JSON value: a map with "heatmap" (else the value itself as
    //! the heatmap) keyed by day, each day a map keyed by hour or a list of
    //! cells with an hour label; or a list of day records with "hours" (a map
    //! or a list) or being one cell themselves. Shapes it does not recognise
    //! add nothing; it never throws.
    static PeakHoursData fromPayload(const JsonValue &payload);
};

} // namespace brivanta
