#include "features/qrcodes/providers/qr_codes_service.h"

#include <stdexcept>

#include <QUrl>

#include "core/network/api_client.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/admin/providers/branches_provider.h"

namespace brivanta {

namespace {

const QString CodesKey = QStringLiteral("qr_codes");
const QString CallsKey = QStringLiteral("waiter_calls");
const QString StatsKey = QStringLiteral("waiter_call_stats");

//! The list payload of a reply: data when it is a list, else data.data (an
//! empty list when that is absent). Fails with `failure` unless success is true.
QCoro::Task<JsonValue> fetchList(std::shared_ptr<ApiClient> api, QString path, QString failure)
{
    const HttpResponse response = co_await api->get(std::move(path));
    if (!response.isSuccess())
        throw std::runtime_error(failure.toStdString());
    const JsonValue data = response.data();
    if (data.isArray())
        co_return data;
    // A reply without a list or a page of one is no list at all: the stored copy serves.
    if (!data.isMap())
        throw std::runtime_error(failure.toStdString());
    const JsonValue nested = data.toMap().value(QStringLiteral("data"));
    co_return nested.isArray() ? nested : JsonValue(JsonList());
}

QCoro::Task<JsonValue> fetchMap(std::shared_ptr<ApiClient> api, QString path, QString failure)
{
    const HttpResponse response = co_await api->get(std::move(path));
    if (!response.isSuccess())
        throw std::runtime_error(failure.toStdString());
    co_return response.data();
}

template<class T>
QList<T> decodeList(const JsonValue &payload)
{
    QList<T> rows;
    if (!payload.isArray())
        return rows;
    for (const JsonValue &element : payload.toArray()) {
        if (element.isMap())
            rows.append(T::fromJson(Json::asStringKeyedMap(element)));
    }
    return rows;
}

WaiterCallStats decodeStats(const JsonValue &payload)
{
    if (!payload.isMap())
        throw JsonError(QStringLiteral("the waiter call figures must be an object"));
    return WaiterCallStats::fromJson(Json::asStringKeyedMap(payload));
}

} // namespace

const Provider<std::shared_ptr<QRCodesService>> qrCodesServiceProvider{
    "qrCodesServiceProvider", [](Ref &ref) { return std::make_shared<QRCodesService>(ref.container(), ref.watch(ApiClient::provider)); }};

const FutureProvider<QList<QRCode>> qrCodesProvider{"qrCodesProvider",
                                                    [](Ref ref) -> QCoro::Task<QList<QRCode>> {
                                                        ref.watch(currentBranchProvider);
                                                        auto service = ref.watch(qrCodesServiceProvider);
                                                        co_return co_await service->getQRCodes();
                                                    },
                                                    Keep::WhileWatched};

const FutureProvider<QList<WaiterCall>> waiterCallsProvider{"waiterCallsProvider",
                                                            [](Ref ref) -> QCoro::Task<QList<WaiterCall>> {
                                                                ref.watch(currentBranchProvider);
                                                                auto service = ref.watch(qrCodesServiceProvider);
                                                                co_return co_await service->getWaiterCalls();
                                                            },
                                                            Keep::WhileWatched};

const FutureProvider<WaiterCallStats> waiterCallStatsProvider{"waiterCallStatsProvider",
                                                              [](Ref ref) -> QCoro::Task<WaiterCallStats> {
                                                                  ref.watch(currentBranchProvider);
                                                                  auto service = ref.watch(qrCodesServiceProvider);
                                                                  co_return co_await service->getWaiterCallStats();
                                                              },
                                                              Keep::WhileWatched};

QRCodesService::QRCodesService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

QString QRCodesService::downloadPath(const QString &uuid)
{
    return QStringLiteral("/qr-codes/") + QString::fromLatin1(QUrl::toPercentEncoding(uuid)) + QStringLiteral("/download");
}

QCoro::Task<QList<QRCode>> QRCodesService::getQRCodes()
{
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    std::function<QList<QRCode>(const JsonValue &)> decode = decodeList<QRCode>;
    std::function<QCoro::Task<JsonValue>()> fetch = [api = m_api] {
        return fetchList(api, QStringLiteral("/qr-codes"), QStringLiteral("Failed to load QR codes"));
    };
    QList<QRCode> codes = co_await cache->readThrough<QList<QRCode>>(decode, std::move(fetch), CodesKey);
    co_return codes;
}

QCoro::Task<QList<WaiterCall>> QRCodesService::getWaiterCalls()
{
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    std::function<QList<WaiterCall>(const JsonValue &)> decode = decodeList<WaiterCall>;
    std::function<QCoro::Task<JsonValue>()> fetch = [api = m_api] {
        return fetchList(api, QStringLiteral("/waiter-calls"), QStringLiteral("Failed to load waiter calls"));
    };
    QList<WaiterCall> calls = co_await cache->readThrough<QList<WaiterCall>>(decode, std::move(fetch), CallsKey);
    co_return calls;
}

QCoro::Task<WaiterCallStats> QRCodesService::getWaiterCallStats()
{
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    std::function<WaiterCallStats(const JsonValue &)> decode = decodeStats;
    std::function<QCoro::Task<JsonValue>()> fetch = [api = m_api] {
        return fetchMap(api, QStringLiteral("/waiter-calls-stats"), QStringLiteral("Failed to load waiter call stats"));
    };
    WaiterCallStats stats = co_await cache->readThrough<WaiterCallStats>(decode, std::move(fetch), StatsKey);
    co_return stats;
}

QCoro::Task<QRCodeDownload> QRCodesService::downloadQR(QString uuid)
{
    const QString failed = QStringLiteral("Failed to download QR");
    // A code made offline has no uuid until the backend gave it one. "." and
    // ".." stay dot segments however they are encoded (addresses decode
    // "%2E"), so they would name another path.
    if (uuid.isEmpty() || uuid == QLatin1String(".") || uuid == QLatin1String(".."))
        throw std::runtime_error(failed.toStdString());
    QCoro::Task<HttpResponse> request = m_api->get(downloadPath(uuid));
    const HttpResponse response = co_await std::move(request);
    if (!response.isSuccess() || !response.data().isMap())
        throw std::runtime_error(response.message().value_or(failed).toStdString());
    co_return QRCodeDownload::fromJson(Json::asStringKeyedMap(response.data()));
}

} // namespace brivanta
