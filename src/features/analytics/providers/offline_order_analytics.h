#pragma once

// The dashboard's and the reports' cached copies after an order placed while
// offline: the order is folded into them, so the screens show it before the
// backend has it. Registered for the point of sale's offline placements.

#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include "core/utils/json.h"
#include "features/auth/models/user.h"
#include "features/pos/models/cart_item.h"

namespace brivanta {

class ProviderContainer;
struct OfflinePlacement;

namespace OfflineOrderAnalytics {

//! What the analytics merges need to know of the order.
struct AnalyticsOrder
{
    QList<CartItem> items;
    QHash<qint64, QString> categoryNames; //!< category id -> name
    double total = 0.0;
    QDateTime createdAt;
    QString orderType;
    std::optional<User> user;

    QString categoryNameOf(const CartItem &item) const;
};

// Pure merges of the patch: each returns a new list (rows with string keys)
// and leaves its input unchanged. Amounts written are rounded to cents.
QList<JsonMap> mergeHourlyTraffic(const QList<JsonMap> &rows, const AnalyticsOrder &order);
JsonValue derivePeakHour(const QList<JsonMap> &hourlyRows);
QList<JsonMap> mergeTopItems(const QList<JsonMap> &rows, const AnalyticsOrder &order);
QList<JsonMap> mergeAnalyticsCategorySales(const QList<JsonMap> &rows, const AnalyticsOrder &order);
QList<JsonMap> mergeOrderTypeBreakdown(const QList<JsonMap> &rows, const QString &orderType);
QList<JsonMap> mergeWaiterPerformance(const QList<JsonMap> &rows, const std::optional<User> &user, double orderTotal);
QList<JsonMap> mergeStaffPerformance(const QList<JsonMap> &rows, const std::optional<User> &user, double orderTotal);
QList<JsonMap> mergeReportCategoryPerformance(const QList<JsonMap> &rows, const AnalyticsOrder &order);
//! The days the trend card claims ("Last 7 Days"): a day the patch adds
//! pushes the oldest dates beyond this many out of the stored trend.
inline constexpr int TrendDaysKept = 7;
//! The order added to its day's row (a new row for a day not listed); when a
//! day was added, only the TrendDaysKept newest dates stay.
QList<JsonMap> mergeSalesTrend(const QList<JsonMap> &rows, const AnalyticsOrder &order);
//! The dashboard summary with the order folded in (keys kept in place).
JsonMap mergeAnalyticsSummary(const JsonMap &summary, const AnalyticsOrder &order);
//! The report summary with the order folded in, inside "current_period"
//! when that is a map.
JsonMap mergeReportSummary(const JsonMap &summary, const AnalyticsOrder &order);
//! A list of maps; absent gives an empty list, another non-list throws JsonError.
QList<JsonMap> asMapList(const JsonValue &value);

//! Folds the order into the cached dashboard, the sales trend and the reports
//! of the selected range, then invalidates the providers that show them. A
//! failure is thrown to the placement, which logs it.
void foldOfflinePlacement(ProviderContainer &container, const OfflinePlacement &placement);

} // namespace OfflineOrderAnalytics

} // namespace brivanta
