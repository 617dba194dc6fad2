#include "features/analytics/providers/analytics_providers.h"

#include <exception>
#include <memory>

#include "core/network/api_client.h"
#include "core/platform/clock.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_provider.h"

using namespace Qt::StringLiterals;

namespace brivanta {

QString ReportDateRange::startDate() const
{
    return start.toLocalTime().date().toString(u"yyyy-MM-dd"_s);
}

QString ReportDateRange::endDate() const
{
    return end.toLocalTime().date().toString(u"yyyy-MM-dd"_s);
}

QString ReportDateRange::rangeKey(const QString &kind) const
{
    return kind + u'_' + startDate() + u'_' + endDate();
}

bool ReportDateRange::includes(const QDateTime &time) const
{
    const QDate day = time.toLocalTime().date();
    return day >= start.toLocalTime().date() && day <= end.toLocalTime().date();
}

namespace {

JsonMap decodeMap(const JsonValue &payload)
{
    if (!payload.isMap())
        throw JsonError(u"the payload is not an object"_s);
    return Json::asStringKeyedMap(payload);
}

QList<JsonMap> decodeMapList(const JsonValue &payload)
{
    if (!payload.isArray())
        throw JsonError(u"the payload is not a list"_s);
    QList<JsonMap> rows;
    for (const JsonValue &element : payload.toArray()) {
        if (element.isMap())
            rows.append(Json::asStringKeyedMap(element));
    }
    return rows;
}

QCoro::Task<JsonValue> fetchPayload(ApiClient *api, QByteArray method, QString path, QueryParams query,
                                    std::optional<JsonMap> body, QString failureMessage)
{
    HttpResponse response;
    if (method == "POST") {
        // A named argument: GCC 12 destroys temporaries inside co_await twice.
        std::optional<JsonValue> payload;
        if (body)
            payload = JsonValue(*body);
        response = co_await api->post(path, payload);
    } else
        response = co_await api->get(path, query);
    if (!response.isSuccess())
        throw UserFacingError(failureMessage);
    co_return response.data();
}

// A report: stored under its range key and its "_latest" key; on any failure
// the range copy answers, else the latest copy, else the failure.
template<class T>
QCoro::Task<T> loadReport(Ref ref, QString path, QString kind, QString failureMessage, std::function<T(const JsonValue &)> decode)
{
    ref.watch(currentBranchProvider);
    const ReportDateRange range = ref.watch(reportDateRangeProvider);
    ApiClient *api = ref.read(ApiClient::provider).get();
    auto cache = ref.read(offlineResourceCacheServiceProvider);
    JsonMap body;
    body.insert(u"start_date"_s, range.startDate());
    body.insert(u"end_date"_s, range.endDate());
    std::exception_ptr failure;
    try {
        const JsonValue payload = co_await fetchPayload(api, "POST", path, {}, body, failureMessage);
        T value = decode(payload);
        cache->cacheResource(payload, range.rangeKey(kind));
        cache->cacheResource(payload, kind + AnalyticsKeys::latestSuffix);
        co_return value;
    } catch (...) {
        failure = std::current_exception();
    }
    for (const QString &key : {range.rangeKey(kind), kind + AnalyticsKeys::latestSuffix}) {
        if (auto cached = cache->getCachedResource<T>(decode, key))
            co_return std::move(*cached);
    }
    std::rethrow_exception(failure);
}

} // namespace

const StateProvider<ReportDateRange> reportDateRangeProvider{"reportDateRangeProvider", [](Ref &ref) {
                                                                  const QDateTime now = ref.read(clockProvider)->now();
                                                                  return ReportDateRange{now.addSecs(-7 * 24 * 3600), now};
                                                              }};

const FutureProvider<JsonMap> reportSummaryProvider{
    "reportSummaryProvider",
    [](Ref ref) {
        return loadReport<JsonMap>(std::move(ref), u"/reports/summary"_s, AnalyticsKeys::reportSummary, u"Failed to load report summary"_s, decodeMap);
    },
    Keep::Session};

const FutureProvider<QList<JsonMap>> categoryPerformanceProvider{
    "categoryPerformanceProvider",
    [](Ref ref) {
        return loadReport<QList<JsonMap>>(std::move(ref), u"/reports/category-performance"_s, AnalyticsKeys::reportCategoryPerformance,
                                          u"Failed to load category performance"_s, decodeMapList);
    },
    Keep::Session};

const FutureProvider<QList<JsonMap>> staffPerformanceProvider{
    "staffPerformanceProvider",
    [](Ref ref) {
        return loadReport<QList<JsonMap>>(std::move(ref), u"/reports/staff-performance"_s, AnalyticsKeys::reportStaffPerformance,
                                          u"Failed to load staff performance"_s, decodeMapList);
    },
    Keep::Session};

} // namespace brivanta
