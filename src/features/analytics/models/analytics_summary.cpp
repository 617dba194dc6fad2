/*
 * Turns the decoded analytics payloads into plain value structs. AnalyticsSummary::fromPayload
 * checks the outer shape and passes the object to fromJson, which reads the single figures itself
 * and leaves the lists and the peak hour to the fromJson of their row types. The sales trend
 * enters separately through SalesTrendPoint::listFromJson. No state is shared, and a JsonError
 * raised in a nested read is not caught here, so it ends the whole read.
 */
#include "features/analytics/models/analytics_summary.h"

#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

const QString SummaryUnknown = u"Unknown"_s;

qint64 summaryInt(const JsonMap &json, const QString &key)
{
    return AppParser::toInt(json.value(key));
}

double summaryNumber(const JsonMap &json, const QString &key)
{
    return AppParser::toDouble(json.value(key));
}

//! An object under the key, none when absent or null; another kind throws.
std::optional<JsonMap> summaryOptionalMap(const JsonMap &json, const QString &key)
{
    const JsonValue value = json.value(key);
    // This test must precede the kind check, because null is not a map and would otherwise throw
    // instead of counting as left out.
    if (Json::isAbsentOrNull(value))
        return std::nullopt;
    if (!value.isMap())
        throw JsonError(u"\"%1\" must be an object"_s.arg(key));
    return Json::asStringKeyedMap(value);
}

} // namespace

// Both names stay unset when "menu_item" is missing, and the category is looked for only inside
// the menu item. An item without a category keeps its name.
TopItem TopItem::fromJson(const JsonMap &json)
{
    TopItem item;
    item.menuItemId = summaryInt(json, u"menu_item_id"_s);
    item.totalSold = summaryInt(json, u"total_sold"_s);
    if (const auto menuItem = summaryOptionalMap(json, u"menu_item"_s)) {
        item.menuItemName = Json::optionalString(*menuItem, u"name");
        if (const auto category = summaryOptionalMap(*menuItem, u"category"_s))
            item.categoryName = Json::optionalString(*category, u"name");
    }
    return item;
}

CategorySale CategorySale::fromJson(const JsonMap &json)
{
    // The values are matched to the struct's fields by position, so a change in the field order
    // must be repeated here.
    return {Json::optionalString(json, u"name").value_or(SummaryUnknown), summaryNumber(json, u"value"_s)};
}

HourlyTraffic HourlyTraffic::fromJson(const JsonMap &json)
{
    return {summaryInt(json, u"hour"_s), summaryInt(json, u"count"_s), summaryNumber(json, u"total"_s)};
}

PaymentMethodStat PaymentMethodStat::fromJson(const JsonMap &json)
{
    return {Json::optionalString(json, u"payment_method").value_or(u"Other"_s), summaryInt(json, u"count"_s)};
}

// One row type serves breakdowns keyed by different fields. With "order_type" null and "status"
// "served", the label is "served".
OrderBreakdown OrderBreakdown::fromJson(const JsonMap &json)
{
    OrderBreakdown row{SummaryUnknown, summaryInt(json, u"count"_s)};
    for (const QStringView key : {u"order_type", u"status", u"source"}) {
        // Presence decides, not content: an empty text under an earlier key still wins over a
        // filled later one.
        if (const auto label = Json::optionalString(json, key)) {
            row.label = *label;
            break;
        }
    }
    return row;
}

WaiterPerformance WaiterPerformance::fromJson(const JsonMap &json)
{
    return {Json::optionalString(json, u"name").value_or(SummaryUnknown), summaryInt(json, u"count"_s),
            summaryNumber(json, u"revenue"_s)};
}

PeakHour PeakHour::fromJson(const JsonMap &json)
{
    return {summaryInt(json, u"hour"_s), summaryInt(json, u"count"_s), summaryNumber(json, u"total"_s)};
}

SalesTrendPoint SalesTrendPoint::fromJson(const JsonMap &json)
{
    SalesTrendPoint point;
    point.date = Json::optionalString(json, u"date");
    point.label = Json::optionalString(json, u"label").value_or(QString());
    point.total = summaryNumber(json, u"total"_s);
    point.orderCount = summaryInt(json, u"order_count"_s);
    point.avgOrderValue = summaryNumber(json, u"avg_order_value"_s);
    return point;
}

// Tolerance applies to the kind of an element, not to its contents: a number in the list is
// skipped, but an object whose "label" is not text makes the whole list fail.
QList<SalesTrendPoint> SalesTrendPoint::listFromJson(const JsonValue &payload)
{
    if (!payload.isArray())
        throw JsonError(u"the sales trend is not a list"_s);
    QList<SalesTrendPoint> points;
    for (const JsonValue &element : payload.toArray()) {
        if (element.isMap())
            points.append(fromJson(Json::asStringKeyedMap(element)));
    }
    return points;
}

// Missing figures become 0, so the result cannot tell an absent number from a real zero. The peak
// hour can: it stays unset when absent, where a default PeakHour would read as midnight.
AnalyticsSummary AnalyticsSummary::fromJson(const JsonMap &json)
{
    AnalyticsSummary summary;
    summary.salesToday = summaryNumber(json, u"sales_today"_s);
    summary.ordersToday = summaryInt(json, u"orders_today"_s);
    summary.averageOrderValueToday = summaryNumber(json, u"average_order_value_today"_s);
    summary.totalItemsSoldToday = summaryInt(json, u"total_items_sold_today"_s);
    summary.lowStockCount = summaryInt(json, u"low_stock_count"_s);
    summary.cancelledOrdersToday = summaryInt(json, u"cancelled_orders_today"_s);
    summary.cancellationRateToday = summaryNumber(json, u"cancellation_rate_today"_s);
    summary.digitalPaymentShareToday = summaryNumber(json, u"digital_payment_share_today"_s);
    summary.topItems = Json::readObjectList<TopItem>(json, u"top_items");
    summary.salesByCategory = Json::readObjectList<CategorySale>(json, u"sales_by_category");
    summary.hourlyTraffic = Json::readObjectList<HourlyTraffic>(json, u"hourly_traffic");
    summary.paymentMethods = Json::readObjectList<PaymentMethodStat>(json, u"payment_methods");
    summary.orderTypeBreakdown = Json::readObjectList<OrderBreakdown>(json, u"order_type_breakdown");
    summary.waiterPerformance = Json::readObjectList<WaiterPerformance>(json, u"waiter_performance");
    if (const auto peak = summaryOptionalMap(json, u"peak_hour"_s))
        summary.peakHour = PeakHour::fromJson(*peak);
    return summary;
}

// The entry point for a whole payload. The kind is checked before conversion, so a list or a bare
// number is refused instead of giving a summary full of zeros.
AnalyticsSummary AnalyticsSummary::fromPayload(const JsonValue &payload)
{
    if (!payload.isMap())
        throw JsonError(u"the analytics summary is not an object"_s);
    return fromJson(Json::asStringKeyedMap(payload));
}

} // namespace brivanta
