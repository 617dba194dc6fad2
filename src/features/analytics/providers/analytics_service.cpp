/*
 * Loads the dashboard's summary and sales trend through the resource cache. A provider watches the
 * branch and calls the service, which passes the cache three things: a decoder, a fetch function
 * for the REST call and the key of the stored copy. The fetch functions return the raw payload and
 * throw on a reply that must not be stored, so the cache can fall back on the copy it has.
 */
#include "features/analytics/providers/analytics_service.h"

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

const QString SummaryFailed = u"Failed to load analytics summary"_s;
const QString TrendFailed = u"Failed to load sales trend"_s;

// Both parameters are taken by value, so the coroutine's frame owns the client and the query while
// the request is under way.
QCoro::Task<JsonValue> fetchAnalyticsSummary(std::shared_ptr<ApiClient> api, QueryParams query)
{
    const HttpResponse response = co_await api->get(u"/analytics/summary"_s, query);
    if (!response.isSuccess())
        throw UserFacingError(SummaryFailed);
    // The shape is not checked here; AnalyticsSummary::fromPayload does that when the cache
    // decodes the payload.
    co_return response.data();
}

QCoro::Task<JsonValue> fetchAnalyticsSalesTrend(std::shared_ptr<ApiClient> api)
{
    const HttpResponse response = co_await api->get(u"/analytics/sales-trend"_s);
    if (!response.isSuccess())
        throw UserFacingError(TrendFailed);
    const JsonValue data = response.data();
    // A day without sales history is a trend of no days, not a failure.
    if (Json::isAbsentOrNull(data))
        co_return JsonValue(JsonList());
    // Past this check the payload is a list, the one kind readMapList accepts when an offline
    // order is folded into the stored copy.
    if (!data.isArray())
        throw JsonError(u"the sales trend is not a list"_s);
    co_return data;
}

} // namespace

const Provider<std::shared_ptr<AnalyticsService>> analyticsServiceProvider{
    "analyticsServiceProvider", [](Ref &ref) { return std::make_shared<AnalyticsService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<AnalyticsSummary> analyticsSummaryProvider{"analyticsSummaryProvider",
                                                                [](Ref ref) -> QCoro::Task<AnalyticsSummary> {
                                                                    // The branch id is watched for the dependency alone
                                                                    // and its value dropped: the service takes no
                                                                    // branch, but a change of branch has to run this
                                                                    // read again.
                                                                    ref.watch(currentBranchIdProvider);
                                                                    auto service = ref.watch(analyticsServiceProvider);
                                                                    co_return co_await service->getSummary();
                                                                },
                                                                Keep::Session};

const FutureProvider<QList<SalesTrendPoint>> salesTrendProvider{"salesTrendProvider",
                                                                [](Ref ref) -> QCoro::Task<QList<SalesTrendPoint>> {
                                                                    // As in the summary's provider, this ties the read
                                                                    // to the branch without passing the id on.
                                                                    ref.watch(currentBranchIdProvider);
                                                                    auto service = ref.watch(analyticsServiceProvider);
                                                                    co_return co_await service->getSalesTrend();
                                                                },
                                                                Keep::Session};

AnalyticsService::AnalyticsService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

QCoro::Task<AnalyticsSummary> AnalyticsService::getSummary()
{
    // The backend counts "today" in the terminal's zone, given as minus its
    // offset from UTC; the zone may change between two reads.
    const QDateTime now = m_container.read(clockProvider)->now();
    // The minus applies before the division: two hours east of UTC is 7200 seconds and gives
    // "-120". The clock has to return local time, because a QDateTime in UTC has an offset of 0.
    const QueryParams query{{u"timezone_offset_minutes"_s, QString::number(-now.offsetFromUtc() / 60)}};
    std::shared_ptr<ApiClient> api = m_api;
    // The lambda holds its own copies of the client and the query, so it does not depend on this
    // object or on the locals here when the cache calls it.
    std::function<QCoro::Task<JsonValue>()> fetch = [api, query] { return fetchAnalyticsSummary(api, query); };
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    // AnalyticsKeys::summary is also the key under which foldOfflinePlacement reads and rewrites
    // the copy, so the two must stay the same.
    QCoro::Task<AnalyticsSummary> reading = cache->readThrough<AnalyticsSummary>(AnalyticsSummary::fromPayload, std::move(fetch), AnalyticsKeys::summary);
    AnalyticsSummary summary = co_await std::move(reading);
    co_return summary;
}

QCoro::Task<QList<SalesTrendPoint>> AnalyticsService::getSalesTrend()
{
    std::shared_ptr<ApiClient> api = m_api;
    // The client is captured as a shared pointer instead of through this, which keeps the request
    // independent of the service's lifetime.
    std::function<QCoro::Task<JsonValue>()> fetch = [api] { return fetchAnalyticsSalesTrend(api); };
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    QCoro::Task<QList<SalesTrendPoint>> reading =
        cache->readThrough<QList<SalesTrendPoint>>(SalesTrendPoint::listFromJson, std::move(fetch), AnalyticsKeys::salesTrend);
    QList<SalesTrendPoint> points = co_await std::move(reading);
    co_return points;
}

} // namespace brivanta
