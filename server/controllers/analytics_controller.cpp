#include "server/controllers/analytics_controller.h"

#include <QHash>
#include <QJsonArray>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

#include "server/http/api_error.h"
#include "server/http/router.h"
#include "server/store/branch_repository.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

const QString ViewDashboard = QStringLiteral("view_dashboard");
const QString ViewReports = QStringLiteral("view_reports");
const QString Unknown = QStringLiteral("Unknown");
constexpr int TopItemsShown = 10;
constexpr int TrendDays = 7;
// Real offsets lie between UTC-12 and UTC+14; anything further is a bad value, not a zone.
constexpr int AnalyticsLargestOffsetMinutes = 14 * 60;

//! Money summed in whole cents: every stored amount has two decimals, so the sum is exact
//! and a long column of 0.1s never drifts to x.xx0000001 before rounding.
class Money
{
public:
    void add(double amount) { m_cents += std::llround(amount * 100.0); }
    void addCents(qint64 cents) { m_cents += cents; }
    double value() const { return roundMoney(double(m_cents) / 100.0); }

private:
    qint64 m_cents = 0;
};

//! Revenue divided by a count, as the client's offline patch divides: the rounded revenue
//! by the count, rounded again.
double average(const Money &revenue, qint64 count)
{
    return count > 0 ? roundMoney(revenue.value() / double(count)) : 0.0;
}

//! A stretch of time over which a clock keeps one offset.
struct OffsetSpan {
    QDateTime fromUtc; //!< included
    QDateTime toUtc;   //!< excluded
    //! As JavaScript's getTimezoneOffset() gives it: local = UTC - offset.
    int offsetMinutes = 0;
};

//! Whose days and hours the figures are counted in: the caller's fixed offset, or the
//! restaurant's zone (whose offset may change within a range, and whose days need not
//! be 24 hours).
struct LocalClock {
    QTimeZone zone = QTimeZone::utc();

    QDateTime toLocal(const QDateTime &utc) const { return utc.toTimeZone(zone); }
    //! The UTC instant at which the local day begins.
    QDateTime startOf(const QDate &day) const { return QDateTime(day, QTime(0, 0), zone).toUTC(); }
    QDate dayOf(const QDateTime &utc) const { return toLocal(utc).date(); }
    int hourOf(const QDateTime &utc) const { return toLocal(utc).time().hour(); }

    //! [fromUtc, toUtc) cut where the offset changes.
    QList<OffsetSpan> spans(const QDateTime &fromUtc, const QDateTime &toUtc) const
    {
        QList<OffsetSpan> result;
        QDateTime start = fromUtc;
        int offsetSeconds = zone.offsetFromUtc(fromUtc);
        if (zone.hasTransitions()) {
            for (const QTimeZone::OffsetData &change : zone.transitions(fromUtc, toUtc)) {
                if (change.atUtc <= start || change.atUtc >= toUtc)
                    continue;
                result << OffsetSpan{start, change.atUtc, -offsetSeconds / 60};
                start = change.atUtc;
                offsetSeconds = change.offsetFromUtc;
            }
        }
        result << OffsetSpan{start, toUtc, -offsetSeconds / 60};
        return result;
    }
};

ApiError invalidOffset()
{
    return ApiError::invalidField(QStringLiteral("timezone_offset_minutes"),
                                  QStringLiteral("The timezone offset must be a whole number of minutes between -840 and 840."));
}

//! The clock of an offset sent as JavaScript's getTimezoneOffset() gives it (India sends -330).
LocalClock checkedClock(qint64 minutes)
{
    if (std::abs(minutes) > AnalyticsLargestOffsetMinutes)
        throw invalidOffset();
    return {QTimeZone(int(-minutes * 60))};
}

LocalClock clockFromText(const QString &text)
{
    bool ok = false;
    const qint64 minutes = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw invalidOffset();
    return checkedClock(minutes);
}

const QString OffsetKey = QStringLiteral("timezone_offset_minutes");

//! "timezone_offset_minutes" from the query; nullopt when absent or empty.
std::optional<LocalClock> queryClock(const ApiRequest &request)
{
    if (const auto text = request.queryValue(OffsetKey); text && !text->trimmed().isEmpty())
        return clockFromText(*text);
    return std::nullopt;
}

//! The branch's zone, else the stand-in's.
QTimeZone restaurantZone(const BranchRepository &branches, const RequestContext &context, const QTimeZone &fallback)
{
    return branches.zoneOf(context.requireBranch(), context.requireTenant(), fallback);
}

//! The caller's clock when it sends "timezone_offset_minutes" (in the query; a report
//! may also carry it in its body), else the restaurant's: the application asks for the
//! trend and the reports without one, and their days have to be the days the summary
//! counts, whoever asks and from wherever.
LocalClock clockFor(const ApiRequest &request, const QTimeZone &restaurant, const QJsonObject &body = {})
{
    if (const auto given = queryClock(request))
        return *given;
    const QJsonValue value = body.value(OffsetKey);
    if (value.isUndefined() || value.isNull() || (value.isString() && value.toString().trimmed().isEmpty()))
        return {restaurant};
    if (value.isString())
        return clockFromText(value.toString());
    if (!value.isDouble() || std::floor(value.toDouble()) != value.toDouble())
        throw invalidOffset();
    return checkedClock(qint64(std::clamp(value.toDouble(), -1e6, 1e6)));
}

struct DateRange {
    QDate start;
    QDate end; //!< inclusive
};

//! {start_date, end_date}, both "yyyy-MM-dd", end not before start; else 422 naming the fields.
DateRange rangeFrom(const QJsonObject &body)
{
    QJsonObject errors;
    QString firstMessage;
    auto read = [&](const QString &field, const QString &label) {
        const QJsonValue value = body.value(field);
        const QDate date = value.isString() ? QDate::fromString(value.toString().trimmed(), QStringLiteral("yyyy-MM-dd")) : QDate();
        if (!date.isValid()) {
            const QString text = QStringLiteral("The %1 must be a date in the form yyyy-MM-dd.").arg(label);
            errors.insert(field, QJsonArray{text});
            if (firstMessage.isEmpty())
                firstMessage = text;
        }
        return date;
    };
    DateRange range{read(QStringLiteral("start_date"), QStringLiteral("start date")),
                     read(QStringLiteral("end_date"), QStringLiteral("end date"))};
    if (!errors.isEmpty())
        throw ApiError(ApiError::Kind::Validation, firstMessage, errors);
    if (range.end < range.start)
        throw ApiError::invalidField(QStringLiteral("end_date"), QStringLiteral("The end date must not be before the start date."));
    return range;
}

//! Sorts rows by a number, largest first; equal numbers by a text, then as they came.
void sortDescending(QList<QJsonObject> &rows, const QString &numberKey, const QString &tieKey)
{
    std::stable_sort(rows.begin(), rows.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        const double x = a.value(numberKey).toDouble();
        const double y = b.value(numberKey).toDouble();
        if (x != y)
            return x > y;
        return a.value(tieKey).toVariant().toString() < b.value(tieKey).toVariant().toString();
    });
}

QJsonArray toArray(const QList<QJsonObject> &rows, qsizetype limit = -1)
{
    QJsonArray array;
    for (const QJsonObject &row : rows) {
        if (limit >= 0 && array.size() >= limit)
            break;
        array.append(row);
    }
    return array;
}

QString categoryNameOf(const SoldLine &line)
{
    return line.categoryName.trimmed().isEmpty() ? Unknown : line.categoryName;
}

QJsonValue categoryIdOf(const SoldLine &line)
{
    return nullable(line.categoryId);
}

//! Units sold per menu item (all sizes of an item together), most first.
QJsonArray topItems(const QList<SoldLine> &lines)
{
    QList<qint64> order;
    QHash<qint64, qint64> sold;
    QHash<qint64, const SoldLine *> first;
    for (const SoldLine &line : lines) {
        if (!sold.contains(line.menuItemId)) {
            order << line.menuItemId;
            first.insert(line.menuItemId, &line);
        }
        sold[line.menuItemId] += line.quantity;
    }
    QList<QJsonObject> rows;
    for (const qint64 id : order) {
        const SoldLine &line = *first.value(id);
        rows << QJsonObject{{QStringLiteral("menu_item_id"), id},
                            {QStringLiteral("total_sold"), sold.value(id)},
                            {QStringLiteral("menu_item"),
                             QJsonObject{{QStringLiteral("id"), id},
                                         {QStringLiteral("name"), line.itemName},
                                         {QStringLiteral("category"), QJsonObject{{QStringLiteral("id"), categoryIdOf(line)},
                                                                                  {QStringLiteral("name"), categoryNameOf(line)}}}}}};
    }
    std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const qint64 x = a.value(QStringLiteral("total_sold")).toInteger();
        const qint64 y = b.value(QStringLiteral("total_sold")).toInteger();
        if (x != y)
            return x > y;
        return a.value(QStringLiteral("menu_item_id")).toInteger() < b.value(QStringLiteral("menu_item_id")).toInteger();
    });
    return toArray(rows, TopItemsShown);
}

//! Groups lines by category. Both the dashboard and the report want the category's line
//! amounts (before taxes) and units, as the client's offline patch adds them up.
struct CategoryFigures {
    QJsonValue id;
    QString name;
    qint64 units = 0;
    Money revenue;
};

QList<CategoryFigures> byCategory(const QList<SoldLine> &lines)
{
    QList<CategoryFigures> groups;
    QHash<QString, qsizetype> index; // by name: the client's cached rows are keyed by name too
    for (const SoldLine &line : lines) {
        const QString name = categoryNameOf(line);
        auto found = index.constFind(name);
        if (found == index.constEnd()) {
            found = index.insert(name, groups.size());
            groups << CategoryFigures{categoryIdOf(line), name, 0, {}};
        }
        CategoryFigures &group = groups[*found];
        group.units += line.quantity;
        group.revenue.add(line.amount);
    }
    return groups;
}

QJsonArray dashboardCategorySales(const QList<SoldLine> &lines)
{
    QList<QJsonObject> rows;
    for (const CategoryFigures &group : byCategory(lines))
        rows << QJsonObject{{QStringLiteral("name"), group.name}, {QStringLiteral("value"), group.revenue.value()}};
    sortDescending(rows, QStringLiteral("value"), QStringLiteral("name"));
    return toArray(rows);
}

//! Orders and takings per local hour; every hour 0-23 with allHours, else only busy hours.
QJsonArray hourlyTraffic(const QList<SoldOrder> &orders, const LocalClock &clock, bool allHours)
{
    qint64 counts[24] = {};
    Money totals[24];
    for (const SoldOrder &order : orders) {
        const int hour = clock.hourOf(order.createdAt);
        ++counts[hour];
        totals[hour].add(order.total);
    }
    QJsonArray rows;
    for (int hour = 0; hour < 24; ++hour) {
        if (allHours || counts[hour] > 0)
            rows.append(QJsonObject{{QStringLiteral("hour"), hour},
                                    {QStringLiteral("count"), counts[hour]},
                                    {QStringLiteral("total"), totals[hour].value()}});
    }
    return rows;
}

//! The earliest hour with the most orders; null when no order was placed.
QJsonValue peakHour(const QJsonArray &hours)
{
    QJsonObject best;
    for (const QJsonValue &value : hours) {
        const QJsonObject row = value.toObject();
        if (row.value(QStringLiteral("count")).toInteger() > best.value(QStringLiteral("count")).toInteger())
            best = row;
    }
    return best.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(best);
}

QJsonArray orderTypeBreakdown(const QList<SoldOrder> &orders)
{
    QList<QString> types;
    QHash<QString, qint64> counts;
    for (const SoldOrder &order : orders) {
        const QString type = order.orderType.trimmed().isEmpty() ? Unknown : order.orderType;
        if (!counts.contains(type))
            types << type;
        ++counts[type];
    }
    QList<QJsonObject> rows;
    for (const QString &type : types)
        rows << QJsonObject{{QStringLiteral("order_type"), type}, {QStringLiteral("count"), counts.value(type)}};
    sortDescending(rows, QStringLiteral("count"), QStringLiteral("order_type"));
    return toArray(rows);
}

//! Orders and takings per user who placed them. Orders without a known placer are left
//! out: there is nobody to credit (the offline patch skips them the same way).
struct StaffFigures {
    qint64 userId = 0;
    QString name;
    qint64 count = 0;
    Money revenue;
};

QList<StaffFigures> byStaff(const QList<SoldOrder> &orders)
{
    QList<StaffFigures> groups;
    QHash<qint64, qsizetype> index;
    for (const SoldOrder &order : orders) {
        if (!order.userId)
            continue;
        auto found = index.constFind(*order.userId);
        if (found == index.constEnd()) {
            found = index.insert(*order.userId, groups.size());
            groups << StaffFigures{*order.userId, order.userName.trimmed().isEmpty() ? Unknown : order.userName, 0, {}};
        }
        StaffFigures &group = groups[*found];
        ++group.count;
        group.revenue.add(order.total);
    }
    return groups;
}

struct PeriodFigures {
    Money revenue;
    qint64 orders = 0;
};

PeriodFigures totalsOf(const QList<SoldOrder> &orders)
{
    PeriodFigures figures;
    for (const SoldOrder &order : orders)
        figures.revenue.add(order.total);
    figures.orders = orders.size();
    return figures;
}

QString dayText(const QDate &day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

void AnalyticsController::registerRoutes(Router &router)
{
    using Handler = ApiReply (AnalyticsController::*)(const ApiRequest &, const RequestContext &) const;
    // Every route here reads (a report is a POST of its range): worked out again for
    // every request, never kept.
    const auto add = [&](const QByteArray &method, const QString &path, Handler handler) {
        router.add(method, path, [this, handler](const ApiRequest &request, const RequestContext &context) {
            return (this->*handler)(request, context);
        }, Access::Scoped, BodyLimit::Standard, Repeat::Afresh);
    };
    add("GET", QStringLiteral("/api/analytics/summary"), &AnalyticsController::dashboardSummary);
    add("GET", QStringLiteral("/api/analytics/sales-trend"), &AnalyticsController::salesTrend);
    add("POST", QStringLiteral("/api/reports/summary"), &AnalyticsController::reportSummary);
    add("POST", QStringLiteral("/api/reports/category-performance"), &AnalyticsController::categoryPerformance);
    add("POST", QStringLiteral("/api/reports/staff-performance"), &AnalyticsController::staffPerformance);
    add("POST", QStringLiteral("/api/reports/peak-hours"), &AnalyticsController::peakHours);
    add("POST", QStringLiteral("/api/reports/payment-methods"), &AnalyticsController::paymentMethods);
}

ApiReply AnalyticsController::dashboardSummary(const ApiRequest &request, const RequestContext &context) const
{
    context.requirePermission(ViewDashboard);
    const LocalClock clock = clockFor(request, restaurantZone(m_branches, context, m_defaultZone));
    const QDate today = clock.dayOf(m_clock());
    const SalesFacts facts =
        m_queries.facts(context.requireTenant(), context.requireBranch(), clock.startOf(today), clock.startOf(today.addDays(1)));

    const PeriodFigures totals = totalsOf(facts.orders);
    qint64 itemsSold = 0;
    for (const SoldLine &line : facts.lines)
        itemsSold += line.quantity;
    QList<QJsonObject> waiters;
    for (const StaffFigures &staff : byStaff(facts.orders))
        waiters << QJsonObject{{QStringLiteral("user_id"), staff.userId},
                               {QStringLiteral("name"), staff.name},
                               {QStringLiteral("count"), staff.count},
                               {QStringLiteral("revenue"), staff.revenue.value()}};
    sortDescending(waiters, QStringLiteral("revenue"), QStringLiteral("name"));
    const QJsonArray hours = hourlyTraffic(facts.orders, clock, false);
    // Payments taken today by method (a split bill counts each payment), most first.
    QHash<QString, qint64> paymentCounts;
    // The share of today's takings paid other than in cash, in percent.
    Money taken;
    Money digital;
    for (const TakenPayment &payment : facts.payments) {
        ++paymentCounts[payment.method];
        taken.add(payment.amount);
        if (!payment.method.contains(QStringLiteral("cash"), Qt::CaseInsensitive))
            digital.add(payment.amount);
    }
    const double digitalShare = taken.value() > 0.0 ? std::round(digital.value() * 10000.0 / taken.value()) / 100.0 : 0.0;
    QList<QJsonObject> methods;
    for (auto it = paymentCounts.cbegin(); it != paymentCounts.cend(); ++it)
        methods << QJsonObject{{QStringLiteral("payment_method"), it.key()}, {QStringLiteral("count"), it.value()}};
    sortDescending(methods, QStringLiteral("count"), QStringLiteral("payment_method"));
    const qint64 cancelled =
        m_queries.cancelledCount(context.requireTenant(), context.requireBranch(), clock.startOf(today), clock.startOf(today.addDays(1)));
    const qint64 placed = totals.orders + cancelled;
    const double cancelRate = placed > 0 ? std::round(double(cancelled) * 10000.0 / double(placed)) / 100.0 : 0.0;

    return ApiReply::ok(QJsonObject{{QStringLiteral("date"), dayText(today)},
                                    {QStringLiteral("sales_today"), totals.revenue.value()},
                                    {QStringLiteral("orders_today"), totals.orders},
                                    {QStringLiteral("average_order_value_today"), average(totals.revenue, totals.orders)},
                                    {QStringLiteral("total_items_sold_today"), itemsSold},
                                    {QStringLiteral("top_items"), topItems(facts.lines)},
                                    {QStringLiteral("sales_by_category"), dashboardCategorySales(facts.lines)},
                                    {QStringLiteral("hourly_traffic"), hours},
                                    {QStringLiteral("order_type_breakdown"), orderTypeBreakdown(facts.orders)},
                                    {QStringLiteral("waiter_performance"), toArray(waiters)},
                                    {QStringLiteral("payment_methods"), toArray(methods)},
                                    {QStringLiteral("cancelled_orders_today"), cancelled},
                                    {QStringLiteral("cancellation_rate_today"), cancelRate},
                                    {QStringLiteral("digital_payment_share_today"), digitalShare},
                                    {QStringLiteral("low_stock_count"), m_queries.lowStockCount(context.requireTenant(), context.requireBranch())},
                                    {QStringLiteral("peak_hour"), peakHour(hours)}});
}

ApiReply AnalyticsController::salesTrend(const ApiRequest &request, const RequestContext &context) const
{
    context.requirePermission(ViewDashboard);
    const qint64 tenantId = context.requireTenant();
    const qint64 branchId = context.requireBranch();
    const LocalClock clock = clockFor(request, restaurantZone(m_branches, context, m_defaultZone));
    const QDate today = clock.dayOf(m_clock());
    const QDate first = today.addDays(-(TrendDays - 1));
    // Where each day begins, and where the last one ends (a day need not be 24 hours).
    QList<QDateTime> starts;
    for (QDate day = first; day <= today.addDays(1); day = day.addDays(1))
        starts << clock.startOf(day);
    const SalesFacts facts = m_queries.facts(tenantId, branchId, starts.first(), starts.last());

    QList<PeriodFigures> days(TrendDays);
    for (const SoldOrder &order : facts.orders) {
        const qsizetype day = std::upper_bound(starts.cbegin(), starts.cend(), order.createdAt) - starts.cbegin() - 1;
        if (day < 0 || day >= TrendDays)
            continue;
        days[day].revenue.add(order.total);
        ++days[day].orders;
    }
    // Every day is listed, quiet ones at zero, so the chart always has seven bars.
    QJsonArray points;
    for (QDate day = first; day <= today; day = day.addDays(1)) {
        const PeriodFigures figures = days.at(first.daysTo(day));
        points.append(QJsonObject{{QStringLiteral("date"), dayText(day)},
                                  {QStringLiteral("label"), QLocale::c().dayName(day.dayOfWeek(), QLocale::ShortFormat)},
                                  {QStringLiteral("total"), figures.revenue.value()},
                                  {QStringLiteral("order_count"), figures.orders},
                                  {QStringLiteral("avg_order_value"), average(figures.revenue, figures.orders)}});
    }
    return ApiReply::ok(points);
}

} // namespace brivanta::server

namespace brivanta::server {

namespace {

//! The permission, the range and the caller's clock every report starts from.
struct ReportInput {
    DateRange range;
    LocalClock clock;
    SalesWindow window;
};

ReportInput reportInput(const ApiRequest &request, const RequestContext &context, const BranchRepository &branches,
                        const QTimeZone &defaultZone)
{
    context.requirePermission(ViewReports);
    const QJsonObject body = request.jsonBody();
    ReportInput input;
    input.range = rangeFrom(body);
    input.clock = clockFor(request, restaurantZone(branches, context, defaultZone), body);
    input.window = SalesWindow{context.requireTenant(), context.requireBranch(), input.clock.startOf(input.range.start),
                               input.clock.startOf(input.range.end.addDays(1))};
    return input;
}

Money centsOf(const ReportGroup &group)
{
    Money money;
    money.addCents(group.cents);
    return money;
}

//! One period of the summary, from the figures the database grouped.
QJsonObject reportPeriodJson(const AnalyticsQueries &queries, const SalesWindow &window)
{
    const ReportGroup totals = queries.totals(window);
    const Money revenue = centsOf(totals);
    QList<QJsonObject> types;
    for (const ReportGroup &type : queries.orderTypes(window))
        types << QJsonObject{{QStringLiteral("order_type"), type.name}, {QStringLiteral("count"), type.count}};
    sortDescending(types, QStringLiteral("count"), QStringLiteral("order_type"));
    QJsonArray items;
    for (const ReportGroup &item : queries.itemsSold(window, TopItemsShown)) {
        const qint64 id = item.id.value_or(0);
        items.append(QJsonObject{{QStringLiteral("menu_item_id"), id},
                                 {QStringLiteral("total_sold"), item.count},
                                 {QStringLiteral("menu_item"),
                                  QJsonObject{{QStringLiteral("id"), id},
                                              {QStringLiteral("name"), item.name},
                                              {QStringLiteral("category"), QJsonObject{{QStringLiteral("id"), nullable(item.categoryId)},
                                                                                       {QStringLiteral("name"), item.categoryName}}}}}});
    }
    return {{QStringLiteral("revenue"), revenue.value()},
            {QStringLiteral("order_count"), totals.count},
            {QStringLiteral("avg_order_value"), average(revenue, totals.count)},
            {QStringLiteral("order_type_breakdown"), toArray(types)},
            {QStringLiteral("top_items"), items}};
}

} // namespace

ApiReply AnalyticsController::reportSummary(const ApiRequest &request, const RequestContext &context) const
{
    const ReportInput input = reportInput(request, context, m_branches, m_defaultZone);
    // The same number of days just before the range, for "compared with the previous period".
    const qint64 days = input.range.start.daysTo(input.range.end) + 1;
    const QDate previousStart = input.range.start.addDays(-days);
    const SalesWindow previous{input.window.tenantId, input.window.branchId, input.clock.startOf(previousStart),
                               input.clock.startOf(input.range.start)};
    return ApiReply::ok(QJsonObject{
        {QStringLiteral("start_date"), dayText(input.range.start)},
        {QStringLiteral("end_date"), dayText(input.range.end)},
        {QStringLiteral("current_period"), reportPeriodJson(m_queries, input.window)},
        {QStringLiteral("previous_period"), reportPeriodJson(m_queries, previous)}});
}

ApiReply AnalyticsController::categoryPerformance(const ApiRequest &request, const RequestContext &context) const
{
    const ReportInput input = reportInput(request, context, m_branches, m_defaultZone);
    // order_count counts units sold in the category, as the client's offline patch adds
    // them, so a cached report grown offline matches the next fetch. "name" repeats the
    // category name because the patch finds rows by that key.
    QList<QJsonObject> rows;
    for (const ReportGroup &group : m_queries.categories(input.window))
        rows << QJsonObject{{QStringLiteral("category_id"), nullable(group.id)},
                            {QStringLiteral("category_name"), group.name},
                            {QStringLiteral("name"), group.name},
                            {QStringLiteral("order_count"), group.count},
                            {QStringLiteral("revenue"), centsOf(group).value()}};
    sortDescending(rows, QStringLiteral("revenue"), QStringLiteral("name"));
    return ApiReply::ok(toArray(rows));
}

ApiReply AnalyticsController::staffPerformance(const ApiRequest &request, const RequestContext &context) const
{
    const ReportInput input = reportInput(request, context, m_branches, m_defaultZone);
    QList<QJsonObject> rows;
    for (const ReportGroup &staff : m_queries.staff(input.window)) {
        const Money revenue = centsOf(staff);
        rows << QJsonObject{{QStringLiteral("user_id"), staff.id.value_or(0)},
                            {QStringLiteral("name"), staff.name},
                            {QStringLiteral("order_count"), staff.count},
                            {QStringLiteral("revenue"), revenue.value()},
                            {QStringLiteral("avg_order_value"), average(revenue, staff.count)}};
    }
    sortDescending(rows, QStringLiteral("revenue"), QStringLiteral("name"));
    return ApiReply::ok(toArray(rows));
}

ApiReply AnalyticsController::peakHours(const ApiRequest &request, const RequestContext &context) const
{
    const ReportInput input = reportInput(request, context, m_branches, m_defaultZone);
    // A week by hour in the caller's zone: every day and hour listed, quiet ones
    // at zero, so the heatmap always has its full grid.
    qint64 counts[7][24] = {};
    Money totals[7][24];
    for (const OffsetSpan &span : input.clock.spans(input.window.fromUtc, input.window.toUtc)) {
        const SalesWindow window{input.window.tenantId, input.window.branchId, span.fromUtc, span.toUtc};
        for (const WeekHourGroup &slot : m_queries.weekHours(window, span.offsetMinutes)) {
            if (slot.day < 0 || slot.day > 6 || slot.hour < 0 || slot.hour > 23)
                continue;
            counts[slot.day][slot.hour] += slot.count;
            totals[slot.day][slot.hour].addCents(slot.cents);
        }
    }
    // Lists rather than objects keep the week's and the day's order.
    QJsonArray heatmap;
    QJsonArray dayNames;
    qint64 maxOrders = 0;
    QString peakTime;
    for (int day = 0; day < 7; ++day) {
        const QString name = QLocale::c().dayName(day + 1, QLocale::ShortFormat);
        dayNames.append(name);
        QJsonArray hours;
        for (int hour = 0; hour < 24; ++hour) {
            hours.append(QJsonObject{{QStringLiteral("hour"), hour},
                                     {QStringLiteral("order_count"), counts[day][hour]},
                                     {QStringLiteral("revenue"), totals[day][hour].value()}});
            // The first busiest slot of the week, Monday first.
            if (counts[day][hour] > maxOrders) {
                maxOrders = counts[day][hour];
                peakTime = QStringLiteral("%1 %2:00").arg(name).arg(hour, 2, 10, QLatin1Char('0'));
            }
        }
        heatmap.append(QJsonObject{{QStringLiteral("day_name"), name}, {QStringLiteral("hours"), hours}});
    }
    return ApiReply::ok(QJsonObject{{QStringLiteral("heatmap"), heatmap},
                                    {QStringLiteral("max_orders"), maxOrders},
                                    {QStringLiteral("day_names"), dayNames},
                                    {QStringLiteral("peak_time"), peakTime.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(peakTime)}});
}

ApiReply AnalyticsController::paymentMethods(const ApiRequest &request, const RequestContext &context) const
{
    const ReportInput input = reportInput(request, context, m_branches, m_defaultZone);
    // Payments of the orders placed in the range (each split payment on its own), so this
    // report covers the same orders as the others.
    const QList<ReportGroup> methods = m_queries.payments(input.window);
    Money all;
    for (const ReportGroup &method : methods)
        all.addCents(method.cents);
    QList<QJsonObject> rows;
    for (const ReportGroup &method : methods) {
        const double total = centsOf(method).value();
        // The method's share of the amounts in percent, two decimals.
        const double share = all.value() > 0 ? roundMoney(total / all.value() * 100.0) : 0.0;
        rows << QJsonObject{{QStringLiteral("method"), method.name},
                            {QStringLiteral("count"), method.count},
                            {QStringLiteral("total_amount"), total},
                            {QStringLiteral("amount_share"), share}};
    }
    sortDescending(rows, QStringLiteral("total_amount"), QStringLiteral("method"));
    return ApiReply::ok(toArray(rows));
}

} // namespace brivanta::server
