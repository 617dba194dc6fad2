/*
 * Adds an order placed offline to the stored dashboard and report payloads, so the figures include
 * it while the backend cannot be asked. foldOfflinePlacement gathers the order's data, reads each
 * stored copy, passes it through a merge function and writes the result back, then invalidates the
 * providers that show it. The merges work on raw JSON maps, so fields they do not know survive,
 * and they return new values without touching their input. Nothing here recognises an order
 * already counted: folding the same placement twice adds it twice.
 */
#include "features/analytics/providers/offline_order_analytics.h"

#include <algorithm>
#include <functional>

#include <QLocale>

#include "features/pos/providers/offline_pos_cache_service.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/app_parser.h"
#include "core/utils/money.h"
#include "features/analytics/providers/analytics_providers.h"
#include "features/analytics/providers/analytics_service.h"
#include "features/analytics/providers/reports_service.h"
#include "features/auth/providers/auth_providers.h"
#include "features/pos/providers/offline_placement.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

// Serves both as the key of a stored row without a name and as the category of an item whose
// category is not known, so the two meet in one row.
const QString Unknown = u"Unknown"_s;

// The text form of a value, none when it is absent or null.
std::optional<QString> textOrNone(const JsonValue &value)
{
    // An empty string counts as present and is returned as such; the fallbacks of nameKey and
    // orderTypeKey apply to absent and null values only.
    if (Json::isAbsentOrNull(value))
        return std::nullopt;
    return Json::textOf(value);
}

qint64 intOf(const JsonMap &row, const QString &key)
{
    // Missing and unreadable values come back as 0, which lets the merges add to a field that a
    // new row does not have yet.
    return AppParser::toInt(row.value(key));
}

double numberOf(const JsonMap &row, const QString &key)
{
    return AppParser::toDouble(row.value(key));
}

//! Rows indexed by a key in first-seen order; a later row with a key already
//! seen takes the earlier one's place.
template<class Key>
class KeyedRows
{
public:
    // Keys 9, 12, 9 leave two rows: the second row for 9 in first place, then 12. Replacing in
    // place keeps the order that the stable sorts fall back on for ties.
    void put(const Key &key, JsonMap row)
    {
        for (auto &[k, r] : m_rows) {
            if (k == key) {
                r = std::move(row);
                return;
            }
        }
        m_rows.append({key, std::move(row)});
    }
    // Returns a copy, so a changed row has to go back through put or the change is lost.
    std::optional<JsonMap> find(const Key &key) const
    {
        for (const auto &[k, r] : m_rows) {
            if (k == key)
                return r;
        }
        return std::nullopt;
    }
    QList<JsonMap> rows() const
    {
        QList<JsonMap> out;
        for (const auto &[k, r] : m_rows)
            out.append(r);
        return out;
    }

private:
    QList<std::pair<Key, JsonMap>> m_rows;
};

void sortDescendingBy(QList<JsonMap> &rows, const QString &key, bool asInt)
{
    // Stable, so rows with equal figures keep their earlier order. With asInt the values are
    // compared as whole numbers, where 2.9 and 2.1 are a tie; amounts need asInt false.
    std::stable_sort(rows.begin(), rows.end(), [&](const JsonMap &a, const JsonMap &b) {
        return asInt ? intOf(a, key) > intOf(b, key) : numberOf(a, key) > numberOf(b, key);
    });
}

QString nameKey(const JsonMap &row)
{
    return textOrNone(row.value(u"name"_s)).value_or(Unknown);
}

QString orderTypeKey(const JsonMap &row)
{
    // The first of the four keys that is neither absent nor null decides. A row with a null
    // "order_type" and the label "takeaway" is therefore filed under "takeaway".
    for (const QString &key : {u"order_type"_s, u"label"_s, u"status"_s, u"source"_s}) {
        if (auto text = textOrNone(row.value(key)))
            return *text;
    }
    return Unknown;
}

// The row of the user, replaced in place, or a new row appended; rows of
// other staff stay as they are. The id decides: a row is taken by its name
// only when no row carries the user's id and the row names no other user, so
// a namesake keeps her own figures and id, and the user is never listed twice.
QList<JsonMap> mergeStaffRow(const QList<JsonMap> &rows, const std::optional<User> &user,
                             const std::function<JsonMap(JsonMap)> &update, const std::function<JsonMap()> &fresh)
{
    QList<JsonMap> out = rows;
    const QString name = user ? user->name.trimmed() : QString();
    // Without a signed-in user, or with a blank name, the order is credited to nobody and the rows
    // go back unsorted and unchanged.
    if (!user || name.isEmpty())
        return out;
    qsizetype found = -1;
    // First pass, by id. It is skipped for a user without a positive id, since rows lacking
    // "user_id" read as 0 and would match wrongly.
    for (qsizetype i = 0; i < out.size() && found < 0 && user->id > 0; ++i) {
        if (intOf(out[i], u"user_id"_s) == user->id)
            found = i;
    }
    // Second pass, by name, reached when the first found nothing. Say the user has id 7 and two
    // rows bear the user's name, with ids 4 and 0: the row with 4 belongs to someone else, so the
    // one with 0 is taken.
    for (qsizetype i = 0; i < out.size() && found < 0; ++i) {
        if (intOf(out[i], u"user_id"_s) <= 0 && textOrNone(out[i].value(u"name"_s)) == name)
            found = i;
    }
    if (found < 0) {
        out.append(fresh());
        // The new row starts with zero figures and then goes through the same update as a found
        // one, so the order is counted once either way.
        found = out.size() - 1;
    }
    // Id and name are written after the update, so a row found by name gains the user's id and the
    // first pass finds it next time, provided that id is positive.
    JsonMap row = update(out[found]);
    row.insert(u"user_id"_s, user->id);
    row.insert(u"name"_s, name);
    out[found] = row;
    sortDescendingBy(out, u"revenue"_s, false);
    return out;
}

JsonMap readMap(OfflineResourceCacheService &cache, const QString &key)
{
    // A payload of the wrong kind is an error instead of an empty object, so it is not mistaken
    // for a copy without figures.
    const auto decode = [](const JsonValue &payload) {
        if (!payload.isMap())
            throw JsonError(u"the payload is not an object"_s);
        return Json::asStringKeyedMap(payload);
    };
    // When the cache yields no copy, the merge starts from an empty object and the result holds
    // this order's figures alone.
    return cache.getCachedResource<JsonMap>(decode, key).value_or(JsonMap());
}

QList<JsonMap> readMapList(OfflineResourceCacheService &cache, const QString &key)
{
    const auto decode = [](const JsonValue &payload) {
        // Checked before asMapList is called, because that function accepts an undefined value as
        // an empty list and a stored list payload must really be one.
        if (!payload.isArray())
            throw JsonError(u"the payload is not a list"_s);
        return OfflineOrderAnalytics::asMapList(payload);
    };
    return cache.getCachedResource<QList<JsonMap>>(decode, key).value_or(QList<JsonMap>());
}

JsonList analyticsToList(const QList<JsonMap> &rows)
{
    JsonList list;
    for (const JsonMap &row : rows)
        list.append(row);
    return list;
}

} // namespace

namespace OfflineOrderAnalytics {

QString AnalyticsOrder::categoryNameOf(const CartItem &item) const
{
    // Falls back to "Unknown" when the cached categories lack the id, and for all items when no
    // categories were cached.
    return categoryNames.value(item.menuItem.categoryId, Unknown);
}

QList<JsonMap> asMapList(const JsonValue &value)
{
    // Only an absent field passes as empty. A null is a value of the wrong kind and throws like a
    // number or a text would.
    if (value.isUndefined())
        return {};
    if (!value.isArray())
        throw JsonError(u"a cached value is not a list"_s);
    QList<JsonMap> rows;
    for (const JsonValue &element : value.toArray())
        rows.append(Json::asStringKeyedMap(element));
    return rows;
}

QList<JsonMap> mergeHourlyTraffic(const QList<JsonMap> &rows, const AnalyticsOrder &order)
{
    KeyedRows<qint64> index;
    for (const JsonMap &row : rows)
        index.put(intOf(row, u"hour"_s), row);
    // The local hour, 0 to 23, is the key. An order of 12.50 at 14:35 turns a row of hour 14 with
    // count 3 and total 40.00 into count 4 and total 52.50.
    const int hour = order.createdAt.toLocalTime().time().hour();
    JsonMap row = index.find(hour).value_or(JsonMap());
    const qint64 count = intOf(row, u"count"_s) + 1;
    const double total = roundCurrency(numberOf(row, u"total"_s) + order.total);
    row.insert(u"hour"_s, hour);
    row.insert(u"count"_s, count);
    row.insert(u"total"_s, total);
    index.put(hour, row);
    QList<JsonMap> out = index.rows();
    // An hour seen for the first time was appended at the end; sorting puts it in its place in the
    // day, which derivePeakHour relies on for ties.
    std::stable_sort(out.begin(), out.end(), [](const JsonMap &a, const JsonMap &b) { return intOf(a, u"hour"_s) < intOf(b, u"hour"_s); });
    return out;
}

JsonValue derivePeakHour(const QList<JsonMap> &hourlyRows)
{
    if (hourlyRows.isEmpty())
        return JsonValue(QCborValue::Null);
    // Points into the caller's list, which is const and outlives the loop, so no row is copied
    // while searching.
    const JsonMap *peak = &hourlyRows.first();
    for (const JsonMap &row : hourlyRows) {
        // Strictly greater, so the first of equal rows wins. With counts of 4 at 9, 7 at 12 and 7
        // at 18 the peak is 12, as the rows arrive sorted by hour.
        if (intOf(row, u"count"_s) > intOf(*peak, u"count"_s))
            peak = &row;
    }
    JsonMap out;
    out.insert(u"hour"_s, intOf(*peak, u"hour"_s));
    out.insert(u"count"_s, intOf(*peak, u"count"_s));
    out.insert(u"total"_s, numberOf(*peak, u"total"_s));
    return out;
}

QList<JsonMap> mergeTopItems(const QList<JsonMap> &rows, const AnalyticsOrder &order)
{
    KeyedRows<qint64> index;
    for (const JsonMap &row : rows) {
        const qint64 id = intOf(row, u"menu_item_id"_s);
        // Rows without a positive id cannot be matched to a menu item and are left out of the
        // result, which is built from the index.
        if (id > 0)
            index.put(id, row);
    }
    for (const CartItem &item : order.items) {
        const qint64 id = item.menuItem.id;
        // Looked up afresh for each line, so an item on two lines adds up: 10 sold, then lines of
        // 2 and 3, gives 12 and then 15.
        JsonMap row = index.find(id).value_or(JsonMap());
        // The nested objects are taken from the row and put back with only the names replaced, so
        // their other fields are kept while names follow the order and the cached categories.
        JsonMap menuItem = Json::asStringKeyedMap(row.value(u"menu_item"_s));
        JsonMap category = Json::asStringKeyedMap(menuItem.value(u"category"_s));
        category.insert(u"name"_s, order.categoryNameOf(item));
        menuItem.insert(u"name"_s, item.menuItem.name);
        menuItem.insert(u"category"_s, category);
        row.insert(u"menu_item_id"_s, id);
        row.insert(u"total_sold"_s, intOf(row, u"total_sold"_s) + item.quantity);
        row.insert(u"menu_item"_s, menuItem);
        index.put(id, row);
    }
    QList<JsonMap> out = index.rows();
    sortDescendingBy(out, u"total_sold"_s, true);
    return out;
}

QList<JsonMap> mergeAnalyticsCategorySales(const QList<JsonMap> &rows, const AnalyticsOrder &order)
{
    KeyedRows<QString> index;
    for (const JsonMap &row : rows)
        index.put(nameKey(row), row);
    // Amounts come from the order's lines and not from order.total, because one order can span
    // several categories. A line of 2 at 4.50 raises a category from 20.00 to 29.00.
    for (const CartItem &item : order.items) {
        const QString name = order.categoryNameOf(item);
        JsonMap row = index.find(name).value_or(JsonMap());
        const double value = roundCurrency(numberOf(row, u"value"_s) + item.unitPrice * item.quantity);
        row.insert(u"name"_s, name);
        row.insert(u"value"_s, value);
        // Stored before the next line is handled, so a second item of the same category builds on
        // this sum.
        index.put(name, row);
    }
    QList<JsonMap> out = index.rows();
    sortDescendingBy(out, u"value"_s, false);
    return out;
}

QList<JsonMap> mergeOrderTypeBreakdown(const QList<JsonMap> &rows, const QString &orderType)
{
    KeyedRows<QString> index;
    // Rows are indexed by whichever key names their type, so an order also finds a row that
    // carries just a label.
    for (const JsonMap &row : rows)
        index.put(orderTypeKey(row), row);
    JsonMap row = index.find(orderType).value_or(JsonMap());
    const qint64 count = intOf(row, u"count"_s) + 1;
    // Written even when the row was found by another key. As "order_type" is the first key
    // orderTypeKey tries, the row keeps matching on later folds.
    row.insert(u"order_type"_s, orderType);
    row.insert(u"count"_s, count);
    index.put(orderType, row);
    QList<JsonMap> out = index.rows();
    sortDescendingBy(out, u"count"_s, true);
    return out;
}

QList<JsonMap> mergeWaiterPerformance(const QList<JsonMap> &rows, const std::optional<User> &user, double orderTotal)
{
    return mergeStaffRow(
        rows, user,
        [orderTotal](JsonMap row) {
            // This list names its counter "count", whereas the staff report uses "order_count";
            // that is why the two merges have their own update functions.
            row.insert(u"count"_s, intOf(row, u"count"_s) + 1);
            row.insert(u"revenue"_s, roundCurrency(numberOf(row, u"revenue"_s) + orderTotal));
            return row;
        },
        [&user] {
            // The user may be dereferenced here because mergeStaffRow returns early without one
            // and calls this function later than that check.
            JsonMap row;
            row.insert(u"user_id"_s, user->id);
            row.insert(u"name"_s, user->name.trimmed());
            row.insert(u"count"_s, 0);
            row.insert(u"revenue"_s, 0.0);
            return row;
        });
}

QList<JsonMap> mergeStaffPerformance(const QList<JsonMap> &rows, const std::optional<User> &user, double orderTotal)
{
    return mergeStaffRow(
        rows, user,
        [orderTotal](JsonMap row) {
            // The average is worked out from the new sums: 3 orders and 90.00 plus an order of
            // 30.00 give 4 orders, 120.00 and an average of 30.00. Adding the order first makes
            // the divisor at least 1 for any stored count of zero or more.
            const qint64 count = intOf(row, u"order_count"_s) + 1;
            const double revenue = roundCurrency(numberOf(row, u"revenue"_s) + orderTotal);
            row.insert(u"order_count"_s, count);
            row.insert(u"revenue"_s, revenue);
            row.insert(u"avg_order_value"_s, roundCurrency(revenue / double(count)));
            return row;
        },
        [&user] {
            JsonMap row;
            row.insert(u"user_id"_s, user->id);
            row.insert(u"name"_s, user->name.trimmed());
            row.insert(u"order_count"_s, 0);
            row.insert(u"revenue"_s, 0.0);
            row.insert(u"avg_order_value"_s, 0.0);
            return row;
        });
}

QList<JsonMap> mergeReportCategoryPerformance(const QList<JsonMap> &rows, const AnalyticsOrder &order)
{
    KeyedRows<QString> index;
    for (const JsonMap &row : rows)
        index.put(nameKey(row), row);
    for (const CartItem &item : order.items) {
        const QString name = order.categoryNameOf(item);
        JsonMap row = index.find(name).value_or(JsonMap());
        // Despite its key this figure counts units: a line of 3 adds 3, and an order with two
        // lines in one category adds both quantities.
        const qint64 count = intOf(row, u"order_count"_s) + item.quantity;
        const double revenue = roundCurrency(numberOf(row, u"revenue"_s) + item.unitPrice * item.quantity);
        row.insert(u"name"_s, name);
        row.insert(u"order_count"_s, count);
        row.insert(u"revenue"_s, revenue);
        index.put(name, row);
    }
    QList<JsonMap> out = index.rows();
    sortDescendingBy(out, u"revenue"_s, false);
    return out;
}

QList<JsonMap> mergeSalesTrend(const QList<JsonMap> &rows, const AnalyticsOrder &order)
{
    const QDateTime at = order.createdAt.toLocalTime();
    const QString day = at.date().toString(u"yyyy-MM-dd"_s);
    // The weekday follows the app's default locale because it is shown as a label; the day above
    // has a fixed format because it is compared and sorted.
    const QString weekday = QLocale().toString(at.date(), u"ddd"_s);
    QList<JsonMap> out = rows;
    qsizetype found = -1;
    for (qsizetype i = 0; i < out.size(); ++i) {
        // Matching the beginning lets a stored date with a time behind the day count as that day.
        // A row without a date reads as empty text and does not match.
        if (textOrNone(out[i].value(u"date"_s)).value_or(QString()).startsWith(day)) {
            found = i;
            break;
        }
    }
    // Remembered here because found is overwritten below, and the trimming at the end applies only
    // when a day was added.
    const bool added = found < 0;
    if (added) {
        JsonMap fresh;
        fresh.insert(u"date"_s, day);
        fresh.insert(u"label"_s, weekday);
        fresh.insert(u"total"_s, 0.0);
        fresh.insert(u"order_count"_s, 0);
        fresh.insert(u"avg_order_value"_s, 0.0);
        out.append(fresh);
        found = out.size() - 1;
    }
    JsonMap row = out[found];
    if (textOrNone(row.value(u"date"_s)).value_or(QString()).isEmpty())
        row.insert(u"date"_s, day);
    // A stored row without a label gets the weekday; a label already there is kept.
    if (textOrNone(row.value(u"label"_s)).value_or(QString()).isEmpty())
        row.insert(u"label"_s, weekday);
    // With 100.00 over 4 orders, an order of 20.00 gives 120.00 over 5 and an average of 24.00.
    // The stored average is not used.
    const double total = roundCurrency(numberOf(row, u"total"_s) + order.total);
    const qint64 count = intOf(row, u"order_count"_s) + 1;
    row.insert(u"total"_s, total);
    row.insert(u"order_count"_s, count);
    row.insert(u"avg_order_value"_s, roundCurrency(total / double(count)));
    out[found] = row;
    // Year, month and day in this order sort as text the way they sort in time, and rows without a
    // date come first. The trimming cuts from the front, so it needs the oldest days there; a new
    // day older than all those kept is cut again.
    std::stable_sort(out.begin(), out.end(), [](const JsonMap &a, const JsonMap &b) {
        return textOrNone(a.value(u"date"_s)).value_or(QString()) < textOrNone(b.value(u"date"_s)).value_or(QString());
    });
    // Offline orders over several days must not stretch the chart beyond the
    // days its card names; an order of a day already listed only adds to it.
    if (added && out.size() > TrendDaysKept)
        out.remove(0, out.size() - TrendDaysKept);
    return out;
}

JsonMap mergeAnalyticsSummary(const JsonMap &summary, const AnalyticsOrder &order)
{
    // Counts units over all lines: quantities of 2 and 1 make 3, although the order itself adds 1
    // to "orders_today".
    int itemCount = 0;
    for (const CartItem &item : order.items)
        itemCount += item.quantity;
    const qint64 orders = intOf(summary, u"orders_today"_s);
    const double sales = roundCurrency(numberOf(summary, u"sales_today"_s) + order.total);
    // Every merge runs before anything is written, so a cached value of the
    // wrong kind leaves the summary as it was.
    const QList<JsonMap> hourly = mergeHourlyTraffic(asMapList(summary.value(u"hourly_traffic"_s)), order);
    // asMapList reads each list as empty when its field is absent, so a summary without these
    // lists gains them from this order.
    const QList<JsonMap> topItems = mergeTopItems(asMapList(summary.value(u"top_items"_s)), order);
    const QList<JsonMap> categories = mergeAnalyticsCategorySales(asMapList(summary.value(u"sales_by_category"_s)), order);
    const QList<JsonMap> types = mergeOrderTypeBreakdown(asMapList(summary.value(u"order_type_breakdown"_s)), order.orderType);
    const QList<JsonMap> waiters = mergeWaiterPerformance(asMapList(summary.value(u"waiter_performance"_s)), order.user, order.total);

    // Starting from a full copy carries over the fields that are not set below.
    JsonMap out = summary;
    out.insert(u"sales_today"_s, sales);
    out.insert(u"orders_today"_s, orders + 1);
    // Uses the sums that already include the order: 180.00 over 9 orders plus 20.00 gives 200.00
    // over 10, an average of 20.00.
    out.insert(u"average_order_value_today"_s, roundCurrency(sales / double(orders + 1)));
    out.insert(u"total_items_sold_today"_s, intOf(summary, u"total_items_sold_today"_s) + itemCount);
    out.insert(u"top_items"_s, analyticsToList(topItems));
    out.insert(u"sales_by_category"_s, analyticsToList(categories));
    out.insert(u"hourly_traffic"_s, analyticsToList(hourly));
    out.insert(u"order_type_breakdown"_s, analyticsToList(types));
    out.insert(u"waiter_performance"_s, analyticsToList(waiters));
    // Derived from the merged hours and not from the stored ones, so this order can move the peak.
    // The list holds at least the order's own hour, so the result is never null here.
    out.insert(u"peak_hour"_s, derivePeakHour(hourly));
    return out;
}

JsonMap mergeReportSummary(const JsonMap &summary, const AnalyticsOrder &order)
{
    const JsonValue period = summary.value(u"current_period"_s);
    // The same choice DateRangeSummary::fromJson makes, so the figures that get changed are the
    // ones the screens read.
    const bool nested = period.isMap();
    const JsonMap figures = nested ? Json::asStringKeyedMap(period) : summary;
    const qint64 count = intOf(figures, u"order_count"_s);
    const double revenue = roundCurrency(numberOf(figures, u"revenue"_s) + order.total);
    const QList<JsonMap> types = mergeOrderTypeBreakdown(asMapList(figures.value(u"order_type_breakdown"_s)), order.orderType);
    const QList<JsonMap> topItems = mergeTopItems(asMapList(figures.value(u"top_items"_s)), order);

    JsonMap updated = figures;
    updated.insert(u"revenue"_s, revenue);
    updated.insert(u"order_count"_s, count + 1);
    // The new revenue over the new count, as in mergeAnalyticsSummary: 50.00 over 1 order plus
    // 30.00 gives 80.00 over 2, so 40.00.
    updated.insert(u"avg_order_value"_s, roundCurrency(revenue / double(count + 1)));
    updated.insert(u"order_type_breakdown"_s, analyticsToList(types));
    updated.insert(u"top_items"_s, analyticsToList(topItems));
    if (!nested)
        return updated;
    // Puts the changed figures back where they were found; whatever else the root holds stays as
    // it was.
    JsonMap out = summary;
    out.insert(u"current_period"_s, updated);
    return out;
}

void foldOfflinePlacement(ProviderContainer &container, const OfflinePlacement &placement)
{
    AnalyticsOrder order;
    order.items = placement.items;
    order.total = placement.snapshot.totalPrice;
    order.createdAt = placement.snapshot.createdAt;
    order.orderType = placement.orderType;
    // The staff rows are credited to whoever is signed in when the order is folded in.
    order.user = container.read(authStateProvider);
    // Without cached categories the map stays empty and the items are counted under "Unknown".
    if (const auto categories = container.read(offlinePosCacheServiceProvider)->getCachedCategories()) {
        for (const Category &category : *categories)
            order.categoryNames.insert(category.id, category.name);
    }
    auto cache = container.read(offlineResourceCacheServiceProvider);

    // The merge finishes before cacheResource is called, so a merge that throws leaves the stored
    // copy untouched.
    cache->cacheResource(mergeAnalyticsSummary(readMap(*cache, AnalyticsKeys::summary), order), AnalyticsKeys::summary);
    cache->cacheResource(analyticsToList(mergeSalesTrend(readMapList(*cache, AnalyticsKeys::salesTrend), order)), AnalyticsKeys::salesTrend);

    // An order after midnight belongs to the default range of its own day.
    followReportCalendar(container);
    // Read after the call above, which may have replaced the range; an earlier copy could carry
    // yesterday's dates into the keys.
    const ReportDateRange range = container.read(reportDateRangeProvider);
    // An order outside a picked range does not belong in its reports. Both end days count, so for
    // a range from the 8th to the 15th an order late on the 15th is still included.
    if (range.includes(order.createdAt)) {
        const QString summaryKey = range.rangeKey(AnalyticsKeys::reportSummary);
        cache->cacheResource(mergeReportSummary(readMap(*cache, summaryKey), order), summaryKey);
        const QString categoryKey = range.rangeKey(AnalyticsKeys::reportCategoryPerformance);
        cache->cacheResource(analyticsToList(mergeReportCategoryPerformance(readMapList(*cache, categoryKey), order)), categoryKey);
        const QString staffKey = range.rangeKey(AnalyticsKeys::reportStaffPerformance);
        // The staff row receives the order's total, while the category rows above receive line
        // amounts.
        cache->cacheResource(analyticsToList(mergeStaffPerformance(readMapList(*cache, staffKey), order.user, order.total)), staffKey);
    }

    // Comes after all writes, so a provider that reads again and falls back on the stored copy
    // finds the order in it. The three report providers are invalidated even when the range left
    // the order out.
    container.invalidate(analyticsSummaryProvider);
    container.invalidate(salesTrendProvider);
    container.invalidate(reportSummaryProvider);
    container.invalidate(categoryPerformanceProvider);
    container.invalidate(staffPerformanceProvider);
}

} // namespace OfflineOrderAnalytics

} // namespace brivanta
