/*
 * Reads date-range reports from the backend and falls back to stored copies when a read fails. A
 * watched provider takes the selected range and calls a service getter, which passes a request
 * description and a decoder to one shared coroutine. That coroutine posts the range, cuts the
 * figures out of the reply, decodes them and then stores the undecoded payload under two keys,
 * with the dates of the latest copy beside it. Stored payloads go through the same decoder as
 * fresh ones.
 */
#include "features/analytics/providers/reports_service.h"

#include <exception>
#include <functional>

#include "core/network/api_client.h"
#include "core/platform/clock.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_provider.h"
#include "features/analytics/providers/analytics_providers.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

//! One report's request and where its figures sit in the reply.
struct ReportKind
{
    QString path;
    // Heads the report's stored keys, for a range, for the latest copy and for its dates, so it
    // must differ between kinds or they would overwrite each other.
    QString prefix;
    QString failureMessage;
    //! Empty: the data itself, which must not be null. Else the data when it
    //! is a list, or this member of it (null or absent: no rows).
    QString listKey;
};

const ReportKind ReportsSummaryKind{u"/reports/summary"_s, AnalyticsKeys::reportSummary, u"Failed to load report summary"_s, {}};
const ReportKind ReportsCategoryKind{u"/reports/category-performance"_s, AnalyticsKeys::reportCategoryPerformance,
                                u"Failed to load category performance"_s, u"categories"_s};
const ReportKind ReportsStaffKind{u"/reports/staff-performance"_s, AnalyticsKeys::reportStaffPerformance, u"Failed to load staff performance"_s,
                             u"staff"_s};
const ReportKind ReportsPaymentKind{u"/reports/payment-methods"_s, AnalyticsKeys::reportPaymentMethods, u"Failed to load payment methods"_s,
                               u"payment_methods"_s};
const ReportKind ReportsPeakHoursKind{u"/reports/peak-hours"_s, AnalyticsKeys::reportPeakHours, u"Failed to load peak hours"_s, {}};

// Cuts the figures out of a reply's data. For the staff report both [{...}] and {"staff": [{...}]}
// give the same one-row list, and {} gives an empty list; a number or a text throws JsonError,
// which sends the reader to its stored copies.
JsonValue reportPayloadOf(const ReportKind &kind, const JsonValue &data)
{
    if (data.isUndefined() || data.isNull())
        throw JsonError(u"the report has no data"_s);
    if (kind.listKey.isEmpty() || data.isArray())
        return data;
    if (!data.isMap())
        throw JsonError(u"the report's data is neither a list nor an object"_s);
    const JsonValue rows = Json::asStringKeyedMap(data).value(kind.listKey);
    if (rows.isUndefined() || rows.isNull())
        return JsonValue(JsonList());
    // A member of the wrong type is an error and not an empty report, because an empty list would
    // be stored over the last good figures.
    if (!rows.isArray())
        throw JsonError(u"\"%1\" must be a list"_s.arg(kind.listKey));
    return rows;
}

// The arguments are taken by value because the coroutine is suspended during the request and may
// outlive its caller's variables; the shared pointer keeps the client alive until the reply is in.
// A terminal two hours ahead of UTC passes -120 as offsetMinutes.
QCoro::Task<JsonValue> fetchReportPayload(std::shared_ptr<ApiClient> api, ReportKind kind, QString startDate, QString endDate,
                                          int offsetMinutes)
{
    JsonMap body;
    body.insert(u"start_date"_s, startDate);
    body.insert(u"end_date"_s, endDate);
    // The backend counts the range's days in the terminal's zone, given as
    // minus its offset from UTC, so its days are those the offline patch uses.
    body.insert(u"timezone_offset_minutes"_s, offsetMinutes);
    // A named argument: GCC 12 destroys temporaries inside co_await twice.
    // Asked by POST, but it changes nothing: a read like any other.
    JsonValue sent = JsonValue(body);
    const HttpResponse response = co_await api->postQuery(kind.path, sent);
    if (!response.isSuccess())
        throw UserFacingError(kind.failureMessage);
    co_return reportPayloadOf(kind, response.data());
}

DateRangeSummary decodeReportSummary(const JsonValue &payload)
{
    if (!payload.isMap())
        throw JsonError(u"the summary is not an object"_s);
    return DateRangeSummary::fromJson(Json::asStringKeyedMap(payload));
}

//! Rows of a list report: null is no rows, elements that are not objects are
//! skipped, anything but a list is a format error.
template<class Row>
QList<Row> decodeReportRows(const JsonValue &payload)
{
    if (payload.isNull() || payload.isUndefined())
        return {};
    if (!payload.isArray())
        throw JsonError(u"the report is not a list"_s);
    QList<Row> rows;
    // Only the odd element itself is lost: [{...}, 5, {...}] decodes to two rows.
    for (const JsonValue &element : payload.toArray()) {
        if (element.isMap())
            rows.append(Row::fromJson(Json::asStringKeyedMap(element)));
    }
    return rows;
}

std::optional<ReportDates> reportStoredLatestDates(OfflineResourceCacheService &cache, const QString &prefix)
{
    std::function<ReportDates(const JsonValue &)> decode = [](const JsonValue &value) {
        const JsonMap map = Json::asStringKeyedMap(value);
        return ReportDates{map.value(u"start_date"_s).toString(), map.value(u"end_date"_s).toString()};
    };
    return cache.getCachedResource<ReportDates>(decode, ReportsService::latestDatesKey(prefix));
}

//! Whether a failed read found the backend out of reach (no connection, a
//! timeout), rather than answering with a refusal or an unreadable reply.
bool reportBackendUnreachable(const std::exception_ptr &failure)
{
    // Rethrowing is how the type behind an exception_ptr is found; a failure that is not an
    // HttpFailure does not count as the backend being out of reach.
    try {
        std::rethrow_exception(failure);
    } catch (const HttpFailure &f) {
        return shouldQueueOfflineMutation(f);
    } catch (...) {
        return false;
    }
}

// Tries the request, then the copy of the range, then the latest copy, and in the end throws the
// request's own failure. The container is used only before the co_await; past it the coroutine
// works with its own parameters and the cache handle, so the calling service may be gone by then.
template<class T>
QCoro::Task<ReportReading<T>> readReportWithLatestFallback(ProviderContainer &container, std::shared_ptr<ApiClient> api, ReportKind kind,
                                                           QString startDate, QString endDate, std::function<T(const JsonValue &)> decode)
{
    auto cache = container.read(offlineResourceCacheServiceProvider);
    const QString rangeKey = ReportsService::rangeKey(kind.prefix, startDate, endDate);
    const QString latestKey = ReportsService::latestKey(kind.prefix);
    const ReportDates asked{startDate, endDate};
    // Taken at each read: the zone may change between two reads.
    const int offsetMinutes = -container.read(clockProvider)->now().offsetFromUtc() / 60;
    // Kept outside the handler so that the stored copies can be tried after it and the first error
    // is still there to throw when they give nothing.
    std::exception_ptr failure;
    try {
        const JsonValue payload = co_await fetchReportPayload(api, kind, startDate, endDate, offsetMinutes);
        // Decoded before it is stored: a reply that does not read must leave
        // the last good copies for the fallback.
        T value = decode(payload);
        cache->cacheResource(payload, rangeKey);
        cache->cacheResource(payload, latestKey);
        // Has to be rewritten together with the latest copy: old dates beside new figures would
        // label them with the wrong range.
        JsonMap dates;
        dates.insert(u"start_date"_s, startDate);
        dates.insert(u"end_date"_s, endDate);
        cache->cacheResource(JsonValue(dates), ReportsService::latestDatesKey(kind.prefix));
        co_return ReportReading<T>{std::move(value), std::nullopt};
    } catch (...) {
        failure = std::current_exception();
    }
    // After the backend refused access, no saved figures are shown either.
    if (OfflineResourceCacheService::isAccessRefusal(failure))
        std::rethrow_exception(failure);
    const bool offline = reportBackendUnreachable(failure);
    try {
        if (std::optional<T> copy = cache->getCachedResource<T>(decode, rangeKey))
            co_return ReportReading<T>{std::move(*copy), std::nullopt, offline};
        if (std::optional<T> copy = cache->getCachedResource<T>(decode, latestKey)) {
            // With 1 to 7 May asked and a latest copy of 24 to 30 April, otherDates holds the
            // April days. Without recorded dates the empty pair differs from the asked one too, so
            // otherDates is set but not known; equal dates leave it unset.
            const ReportDates dates = reportStoredLatestDates(*cache, kind.prefix).value_or(ReportDates{});
            std::optional<ReportDates> other;
            if (dates != asked)
                other = dates;
            co_return ReportReading<T>{std::move(*copy), other, offline};
        }
    } catch (...) {
        // A failing local store says less than the request's own error.
    }
    std::rethrow_exception(failure);
}

// Starts a read for the watched range through the given getter. It is no coroutine, so ref is used
// up before it returns, and the service may be released while the task runs, since the task holds
// the client itself.
template<class T>
QCoro::Task<ReportReading<T>> reportWatched(Ref &ref, QCoro::Task<ReportReading<T>> (ReportsService::*read)(QString, QString))
{
    // The value is not needed here; watching it makes the report read again when the branch
    // changes, since neither the range nor the request body names a branch.
    ref.watch(currentBranchIdProvider);
    const ReportDateRange range = ref.watch(reportDateRangeProvider);
    std::shared_ptr<ReportsService> service = ref.watch(reportsServiceProvider);
    return ((*service).*read)(range.startDate(), range.endDate());
}

} // namespace

ReportsService::ReportsService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

QString ReportsService::rangeKey(const QString &prefix, const QString &startDate, const QString &endDate)
{
    return prefix + u'_' + startDate + u'_' + endDate;
}

// Holds no dates, so a good reply for one range replaces the latest copy of another.
QString ReportsService::latestKey(const QString &prefix)
{
    return prefix + AnalyticsKeys::latestSuffix;
}

QString ReportsService::latestDatesKey(const QString &prefix)
{
    return prefix + AnalyticsKeys::latestSuffix + u"_dates"_s;
}

// The getters only forward: the container, client and request description go into the shared
// coroutine as arguments, and nothing in it reaches back to this object.
QCoro::Task<ReportReading<DateRangeSummary>> ReportsService::getSummary(QString startDate, QString endDate)
{
    return readReportWithLatestFallback<DateRangeSummary>(m_container, m_api, ReportsSummaryKind, startDate, endDate, decodeReportSummary);
}

QCoro::Task<ReportReading<QList<CategoryPerformance>>> ReportsService::getCategoryPerformance(QString startDate, QString endDate)
{
    return readReportWithLatestFallback<QList<CategoryPerformance>>(m_container, m_api, ReportsCategoryKind, startDate, endDate,
                                                                    decodeReportRows<CategoryPerformance>);
}

QCoro::Task<ReportReading<QList<StaffPerformance>>> ReportsService::getStaffPerformance(QString startDate, QString endDate)
{
    return readReportWithLatestFallback<QList<StaffPerformance>>(m_container, m_api, ReportsStaffKind, startDate, endDate,
                                                                 decodeReportRows<StaffPerformance>);
}

QCoro::Task<ReportReading<QList<PaymentMethodReport>>> ReportsService::getPaymentMethods(QString startDate, QString endDate)
{
    return readReportWithLatestFallback<QList<PaymentMethodReport>>(m_container, m_api, ReportsPaymentKind, startDate, endDate,
                                                                    decodeReportRows<PaymentMethodReport>);
}

// The payload is the whole data here, as the kind has no list key, and PeakHoursData does its own
// decoding.
QCoro::Task<ReportReading<PeakHoursData>> ReportsService::getPeakHours(QString startDate, QString endDate)
{
    return readReportWithLatestFallback<PeakHoursData>(m_container, m_api, ReportsPeakHoursKind, startDate, endDate, PeakHoursData::fromPayload);
}

// The client is watched rather than read, so a replaced client leads to a new service, and through
// reportWatched to new readings.
const Provider<std::shared_ptr<ReportsService>> reportsServiceProvider{
    "reportsServiceProvider", [](Ref &ref) { return std::make_shared<ReportsService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<ReportReading<DateRangeSummary>> reportSummaryProvider{
    "reportSummaryProvider", [](Ref ref) { return reportWatched(ref, &ReportsService::getSummary); }, Keep::Session};

const FutureProvider<ReportReading<QList<CategoryPerformance>>> categoryPerformanceProvider{
    "categoryPerformanceProvider", [](Ref ref) { return reportWatched(ref, &ReportsService::getCategoryPerformance); }, Keep::Session};

const FutureProvider<ReportReading<QList<StaffPerformance>>> staffPerformanceProvider{
    "staffPerformanceProvider", [](Ref ref) { return reportWatched(ref, &ReportsService::getStaffPerformance); }, Keep::Session};

const FutureProvider<ReportReading<QList<PaymentMethodReport>>> paymentMethodsReportProvider{
    "paymentMethodsReportProvider", [](Ref ref) { return reportWatched(ref, &ReportsService::getPaymentMethods); }, Keep::Session};

const FutureProvider<ReportReading<PeakHoursData>> peakHoursProvider{
    "peakHoursProvider", [](Ref ref) { return reportWatched(ref, &ReportsService::getPeakHours); }, Keep::Session};

} // namespace brivanta
