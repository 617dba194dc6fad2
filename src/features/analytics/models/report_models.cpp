/*
 * Reads the report payloads into value structs, accepting several layouts for the same data. Most
 * of the work lies in the peak-hours heatmap: PeakHoursData::fromPayload picks the source,
 * ReportPeakHoursBuilder walks its maps or lists down to single cells, and addCell merges them by
 * day and hour. The other reports are read field by field through small helpers, where numbers are
 * lenient and a text or object of the wrong kind throws JsonError. The builder's state lasts for
 * one payload.
 */
#include "features/analytics/models/report_models.h"

#include <algorithm>
#include <initializer_list>

#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString ReportUnknown = u"Unknown"_s;

// A missing key reads as undefined and an explicit null as null; the readers below treat the two
// alike.
bool reportIsAbsent(const JsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

//! A text field: a string, or the default when absent or null; any other kind
//! makes the payload unreadable.
QString reportText(const JsonMap &json, const QString &key, const QString &fallback)
{
    const JsonValue value = json.value(key);
    if (reportIsAbsent(value))
        return fallback;
    if (!value.isString())
        throw JsonError(u"\"%1\" must be a text"_s.arg(key));
    return value.toString();
}

//! An object field that may be left out (or null); another kind is a format error.
JsonMap reportOptionalObject(const JsonMap &json, const QString &key)
{
    const JsonValue value = json.value(key);
    if (reportIsAbsent(value))
        return {};
    if (!value.isMap())
        throw JsonError(u"\"%1\" must be an object"_s.arg(key));
    return Json::asStringKeyedMap(value);
}

qint64 reportInt(const JsonMap &json, const QString &key)
{
    return AppParser::toInt(json.value(key));
}

double reportDouble(const JsonMap &json, const QString &key)
{
    return AppParser::toDouble(json.value(key));
}

//! The first candidate whose trimmed text form is not blank, trimmed; "Unknown"
//! without one. Absent and null candidates are skipped.
QString reportFirstNonEmptyString(const QList<JsonValue> &candidates)
{
    for (const JsonValue &candidate : candidates) {
        if (reportIsAbsent(candidate))
            continue;
        const QString text = Json::textOf(candidate).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return ReportUnknown;
}

//! The first of the keys holding a value whose trimmed text form is not blank.
std::optional<QString> reportFirstLabel(const JsonMap &json, std::initializer_list<QString> keys)
{
    for (const QString &key : keys) {
        const JsonValue value = json.value(key);
        if (reportIsAbsent(value))
            continue;
        const QString text = Json::textOf(value).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

// Map keys are JSON values here and need not be text, so a numeric key is written out as its text
// form. Keys are not trimmed, unlike the labels found by reportFirstLabel.
QString reportKeyText(const JsonValue &key)
{
    return key.isString() ? key.toString() : Json::textOf(key);
}

//! Collects the heatmap, keeping days and hours in order of first appearance.
class ReportPeakHoursBuilder
{
public:
    // The one place where cells enter the heatmap. A day is created with its first real cell, so a
    // day without one does not appear. A repeated day and hour replaces the earlier figures but
    // keeps its place: Mon 9 with 4 orders, Mon 10, then Mon 9 with 6 gives hours 9 and 10, with 6
    // orders at 9.
    void addCell(const QString &day, const QString &hour, const JsonValue &value)
    {
        const JsonMap cell = Json::asStringKeyedMap(value);
        // Numbers, text and empty objects are no cells.
        if (cell.isEmpty())
            return;
        PeakHoursDay *target = nullptr;
        for (PeakHoursDay &existing : m_days) {
            if (existing.day == day) {
                target = &existing;
                break;
            }
        }
        if (!target) {
            m_days.append(PeakHoursDay{day, {}});
            // The pointer is taken after the append, which may move the list's elements. The day
            // list is not changed again in this call, so it stays valid.
            target = &m_days.last();
        }
        const PeakHourCell read = PeakHourCell::fromJson(cell);
        for (auto &entry : target->hours) {
            if (entry.first == hour) {
                entry.second = read;
                return;
            }
        }
        target->hours.append({hour, read});
    }

    void addHourMap(const QString &day, const JsonMap &hours)
    {
        for (auto it = hours.cbegin(); it != hours.cend(); ++it)
            addCell(day, reportKeyText(it.key()), it.value());
    }

    // In a list the hour comes from the cell itself, where an hour map takes it from the key. An
    // element that names no hour is dropped, as there is nothing to file it under.
    void addHourList(const QString &day, const JsonList &hours)
    {
        for (const JsonValue &element : hours) {
            if (!element.isMap())
                continue;
            const JsonMap cell = Json::asStringKeyedMap(element);
            if (const auto hour = reportFirstLabel(cell, {u"hour"_s, u"hour_of_day"_s, u"hour_index"_s}))
                addCell(day, *hour, element);
        }
    }

    // Accepts a map from day to hours or a list of day records, and hours in turn as a map or a
    // list. {"Mon": {"9": {"order_count": 4}}} and [{"day": "Mon", "hour": 9, "order_count": 4}]
    // both end as the cell Mon, 9. Another kind of source adds nothing.
    void addSource(const JsonValue &source)
    {
        if (source.isMap()) {
            const JsonMap days = source.toMap();
            for (auto it = days.cbegin(); it != days.cend(); ++it) {
                const QString day = reportKeyText(it.key());
                // Values of other kinds are passed over, which matters when the whole payload is
                // the source: a number such as "max_orders" beside the days does not become a day.
                if (it.value().isMap())
                    addHourMap(day, it.value().toMap());
                else if (it.value().isArray())
                    addHourList(day, it.value().toArray());
            }
            return;
        }
        if (!source.isArray())
            return;
        for (const JsonValue &element : source.toArray()) {
            if (!element.isMap())
                continue;
            const JsonMap record = Json::asStringKeyedMap(element);
            // The order is the preference: a record with both "day_name" and "day_index" is filed
            // under its name.
            const auto day = reportFirstLabel(record, {u"day_name"_s, u"day"_s, u"label"_s, u"name"_s, u"day_index"_s});
            if (!day)
                continue;
            const JsonValue hours = record.value(u"hours"_s);
            // Without an hours map or list the record is itself one cell. It is filed under its
            // own hour, or under "0" when it names none.
            if (hours.isMap())
                addHourMap(*day, hours.toMap());
            else if (hours.isArray())
                addHourList(*day, hours.toArray());
            else
                addCell(*day, reportFirstLabel(record, {u"hour"_s, u"hour_of_day"_s, u"hour_index"_s}).value_or(u"0"_s), element);
        }
    }

    QList<PeakHoursDay> days() const { return m_days; }

private:
    QList<PeakHoursDay> m_days;
};

// A list gives the text form of its elements in order, a map gives its keys, and another kind
// gives an empty list instead of an error.
QStringList reportParseStringList(const JsonValue &value)
{
    QStringList out;
    if (value.isArray()) {
        for (const JsonValue &element : value.toArray())
            out << (element.isString() ? element.toString() : Json::textOf(element));
    } else if (value.isMap()) {
        const JsonMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out << reportKeyText(it.key());
    }
    return out;
}

} // namespace

TopItemReport TopItemReport::fromJson(const JsonMap &json)
{
    TopItemReport item;
    item.menuItemId = reportInt(json, u"menu_item_id"_s);
    item.totalSold = reportInt(json, u"total_sold"_s);
    const JsonMap menuItem = reportOptionalObject(json, u"menu_item"_s);
    // A missing menu item was read as an empty object, so the name falls to "Unknown" without a
    // separate case.
    item.name = reportText(menuItem, u"name"_s, ReportUnknown);
    const JsonMap category = reportOptionalObject(menuItem, u"category"_s);
    const JsonValue categoryName = category.value(u"name"_s);
    // Tested first so that an absent name leaves categoryName unset instead of set to an empty
    // text.
    if (!reportIsAbsent(categoryName))
        item.categoryName = reportText(category, u"name"_s, QString());
    return item;
}

OrderTypeBreakdown OrderTypeBreakdown::fromJson(const JsonMap &json)
{
    return {reportText(json, u"order_type"_s, ReportUnknown), reportInt(json, u"count"_s)};
}

// The figures may sit under "current_period" or directly at the root. {"current_period":
// {"revenue": 50}} and {"revenue": 50} give the same summary. When the period is present, figures
// at the root are ignored.
DateRangeSummary DateRangeSummary::fromJson(const JsonMap &root)
{
    const JsonValue period = root.value(u"current_period"_s);
    if (!reportIsAbsent(period) && !period.isMap())
        throw JsonError(u"\"current_period\" must be an object"_s);
    const JsonMap json = period.isMap() ? Json::asStringKeyedMap(period) : root;
    DateRangeSummary summary;
    summary.revenue = reportDouble(json, u"revenue"_s);
    summary.orderCount = reportInt(json, u"order_count"_s);
    summary.avgOrderValue = reportDouble(json, u"avg_order_value"_s);
    summary.orderTypeBreakdown = Json::readObjectList<OrderTypeBreakdown>(json, u"order_type_breakdown");
    summary.topItems = Json::readObjectList<TopItemReport>(json, u"top_items");
    return summary;
}

// The name is searched for in "category_name", then "name", then the name inside a "category"
// object. A blank text does not stop the search: "category_name" of spaces with "name" "Drinks"
// gives "Drinks". A "category" that is not an object is ignored rather than refused.
CategoryPerformance CategoryPerformance::fromJson(const JsonMap &json)
{
    CategoryPerformance row;
    row.categoryId = reportInt(json, u"category_id"_s);
    QList<JsonValue> candidates{json.value(u"category_name"_s), json.value(u"name"_s)};
    const JsonValue category = json.value(u"category"_s);
    if (category.isMap())
        candidates << Json::asStringKeyedMap(category).value(u"name"_s);
    row.name = reportFirstNonEmptyString(candidates);
    row.orderCount = reportInt(json, u"order_count"_s);
    row.revenue = reportDouble(json, u"revenue"_s);
    return row;
}

StaffPerformance StaffPerformance::fromJson(const JsonMap &json)
{
    StaffPerformance row;
    row.userId = reportInt(json, u"user_id"_s);
    row.name = reportText(json, u"name"_s, ReportUnknown);
    row.orderCount = reportInt(json, u"order_count"_s);
    row.revenue = reportDouble(json, u"revenue"_s);
    row.avgOrderValue = reportDouble(json, u"avg_order_value"_s);
    return row;
}

PaymentMethodReport PaymentMethodReport::fromJson(const JsonMap &json)
{
    PaymentMethodReport row;
    row.method = reportText(json, u"method"_s, u"Other"_s);
    row.count = reportInt(json, u"count"_s);
    row.totalAmount = reportDouble(json, u"total_amount"_s);
    row.amountShare = reportDouble(json, u"amount_share"_s);
    return row;
}

PeakHourCell PeakHourCell::fromJson(const JsonMap &json)
{
    return {reportInt(json, u"order_count"_s), reportDouble(json, u"revenue"_s)};
}

// Compares both texts exactly, so "9" does not find an hour stored as "09". An unknown day or hour
// gives no cell, which differs from a stored cell with zero orders.
std::optional<PeakHourCell> PeakHoursData::cell(const QString &day, const QString &hour) const
{
    for (const PeakHoursDay &entry : heatmap) {
        if (entry.day != day)
            continue;
        for (const auto &cell : entry.hours) {
            if (cell.first == hour)
                return cell.second;
        }
    }
    return std::nullopt;
}

PeakHoursData PeakHoursData::fromPayload(const JsonValue &payload)
{
    const JsonMap p = Json::asStringKeyedMap(payload);
    const JsonValue heatmap = p.value(u"heatmap"_s);
    ReportPeakHoursBuilder builder;
    // Without a "heatmap" key the payload itself is taken as the days.
    builder.addSource(reportIsAbsent(heatmap) ? payload : heatmap);

    PeakHoursData data;
    data.heatmap = builder.days();
    data.maxOrders = AppParser::toInt(p.value(u"max_orders"_s));
    // A positive "max_orders" is kept as sent. Otherwise the maximum comes from the cells: counts
    // 4, 9 and 2 give 9. The reset to 0 keeps a negative number from remaining and is the result
    // for an empty heatmap.
    if (data.maxOrders <= 0) {
        data.maxOrders = 0;
        for (const PeakHoursDay &day : data.heatmap) {
            for (const auto &cell : day.hours)
                data.maxOrders = std::max(data.maxOrders, cell.second.orderCount);
        }
    }
    data.dayNames = reportParseStringList(p.value(u"day_names"_s));
    const JsonValue peak = p.value(u"peak_time"_s);
    if (!reportIsAbsent(peak))
        data.peakTime = peak.isString() ? peak.toString() : Json::textOf(peak);
    return data;
}

} // namespace brivanta
