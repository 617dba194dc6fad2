/*
 * Reads and writes QR codes and waiter calls over the API, with the offline cache in between. The
 * three data providers watch the branch and the service, then call one of its read methods. The
 * lists are read by SimpleOfflineWrite::readList and the figures by the cache's readThrough, while
 * a download goes straight to the client. Each write describes its request and the offline change
 * to the stored list, then hands both to SimpleOfflineWrite.
 */
#include "features/qrcodes/providers/qr_codes_service.h"

#include <stdexcept>

#include <QDateTime>
#include <QUrl>

#include "core/network/api_client.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/admin/providers/branches_provider.h"
#include "core/storage/simple_offline_write.h"

namespace brivanta {

namespace {

// The figures are one object rather than a list of rows, so they have a plain cache key here
// instead of an entry in QrCodeLists.
const QString QrStatsKey = QStringLiteral("waiter_call_stats");
const QString CodesPath = QStringLiteral("/qr-codes");
const QString CallsPath = QStringLiteral("/waiter-calls");

// The arguments are taken by value because the coroutine can suspend after the caller's
// temporaries are gone. The data is returned in whatever shape it has; decodeWaiterCallStats
// checks that it is an object.
QCoro::Task<JsonValue> fetchMap(std::shared_ptr<ApiClient> api, QString path, QString failure)
{
    const HttpResponse response = co_await api->get(std::move(path));
    if (!response.isSuccess())
        throw std::runtime_error(failure.toStdString());
    co_return response.data();
}

// Every figure is optional, so an empty object is accepted and gives 0 pending and 0 acknowledged
// calls. A list or a bare value is not an empty result and throws.
WaiterCallStats decodeWaiterCallStats(const JsonValue &payload)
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
                                                        // The id itself is not used: getQRCodes takes no
                                                        // branch, so this watch is what ties the result to
                                                        // the current one. The two providers below do the
                                                        // same.
                                                        ref.watch(currentBranchIdProvider);
                                                        auto service = ref.watch(qrCodesServiceProvider);
                                                        co_return co_await service->getQRCodes();
                                                    },
                                                    Keep::WhileWatched};

const FutureProvider<QList<WaiterCall>> waiterCallsProvider{"waiterCallsProvider",
                                                            [](Ref ref) -> QCoro::Task<QList<WaiterCall>> {
                                                                ref.watch(currentBranchIdProvider);
                                                                auto service = ref.watch(qrCodesServiceProvider);
                                                                co_return co_await service->getWaiterCalls();
                                                            },
                                                            Keep::WhileWatched};

const FutureProvider<WaiterCallStats> waiterCallStatsProvider{"waiterCallStatsProvider",
                                                              [](Ref ref) -> QCoro::Task<WaiterCallStats> {
                                                                  ref.watch(currentBranchIdProvider);
                                                                  auto service = ref.watch(qrCodesServiceProvider);
                                                                  co_return co_await service->getWaiterCallStats();
                                                              },
                                                              Keep::WhileWatched};

// The container is kept by reference and must outlive the service.
QRCodesService::QRCodesService(ProviderContainer &container, std::shared_ptr<ApiClient> api)
    : m_container(container)
    , m_api(std::move(api))
{
}

// A uuid of "a/b" gives "/qr-codes/a%2Fb/download". Percent-encoded text is plain ASCII, so
// reading it as Latin-1 loses nothing.
QString QRCodesService::downloadPath(const QString &uuid)
{
    return QStringLiteral("/qr-codes/") + QString::fromLatin1(QUrl::toPercentEncoding(uuid)) + QStringLiteral("/download");
}

QCoro::Task<QList<QRCode>> QRCodesService::getQRCodes()
{
    QCoro::Task<QList<QRCode>> reading = SimpleOfflineWrite::readList<QRCode>(m_container, m_api, CodesPath, QrCodeLists::codes,
                                                                               QStringLiteral("Failed to load QR codes"), QRCode::fromJson);
    co_return co_await std::move(reading);
}

QCoro::Task<QList<WaiterCall>> QRCodesService::getWaiterCalls()
{
    QCoro::Task<QList<WaiterCall>> reading = SimpleOfflineWrite::readList<WaiterCall>(
        m_container, m_api, CallsPath, QrCodeLists::calls, QStringLiteral("Failed to load waiter calls"), WaiterCall::fromJson);
    co_return co_await std::move(reading);
}

QCoro::Task<WaiterCallStats> QRCodesService::getWaiterCallStats()
{
    auto cache = m_container.read(offlineResourceCacheServiceProvider);
    std::function<WaiterCallStats(const JsonValue &)> decode = decodeWaiterCallStats;
    // The closure captures the client rather than this. It is a plain function that returns the
    // task of fetchMap, which holds its own copies, so a running request does not depend on the
    // closure staying alive.
    std::function<QCoro::Task<JsonValue>()> fetch = [api = m_api] {
        return fetchMap(api, QStringLiteral("/waiter-calls-stats"), QStringLiteral("Failed to load waiter call stats"));
    };
    WaiterCallStats stats = co_await cache->readThrough<WaiterCallStats>(decode, std::move(fetch), QrStatsKey);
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
    // A successful reply whose data is not an object fails as well. The reply's own message is
    // preferred, and the fixed text is used when there is none.
    if (!response.isSuccess() || !response.data().isMap())
        throw std::runtime_error(response.message().value_or(failed).toStdString());
    co_return QRCodeDownload::fromJson(Json::asStringKeyedMap(response.data()));
}

QCoro::Task<> QRCodesService::generateQR(qint64 tableId, std::optional<QString> tableNumber)
{
    // The function in the route builds the row shown while offline. It captures the table number
    // by value, since the route is moved into the write and must not refer back to this call's
    // parameters.
    SimpleWriteRoute route{QrCodeLists::codes, CodesPath, QStringLiteral("Failed to generate QR"), {}, QStringLiteral("Failed to delete QR"),
                         // The table's number too, so the row shows which table it is
                         // before the backend answered (it is not sent).
                         [tableNumber](const JsonMap &body) {
                             // The row has no uuid, so QRCode::fromJson reads an empty one and the
                             // code cannot be downloaded while it exists only here.
                             JsonMap row;
                             row.insert(QStringLiteral("table_id"), body.value(QStringLiteral("table_id")));
                             if (tableNumber)
                                 row.insert(QStringLiteral("table_number"), *tableNumber);
                             row.insert(QStringLiteral("is_active"), true);
                             row.insert(QStringLiteral("created_at"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
                             return row;
                         },
                         // The table may be one made offline; its codes go with it.
                         {{QStringLiteral("table_id"), {}, WhenNamedRowGoes::Taken}}};
    // This matches the setting in deleteQR, and the reason given there, one active code per table,
    // holds for both.
    route.readBy.uniqueFields = {QStringLiteral("table_id")};
    JsonMap body;
    body.insert(QStringLiteral("table_id"), tableId);
    // The client is lent as a raw pointer, so an owner of it, normally this service, has to last
    // until the write has finished.
    QCoro::Task<> creating = SimpleOfflineWrite::create(m_container, m_api.get(), std::move(route), std::move(body));
    co_await std::move(creating);
}

QCoro::Task<> QRCodesService::bulkGenerateQR()
{
    // The request names no table, so there is no row that could be shown in advance; the empty
    // last member means no patch to the stored list.
    SimpleOfflineWrite::Write write{QrCodeLists::codes, QStringLiteral("POST"), QStringLiteral("/qr-codes-bulk"), std::nullopt,
                                    QStringLiteral("Failed to bulk generate"), {}};
    QCoro::Task<> sending = SimpleOfflineWrite::send(m_container, m_api.get(), std::move(write));
    co_await std::move(sending);
}

QCoro::Task<> QRCodesService::deleteQR(qint64 id)
{
    // The last member is empty where generateQR passes its row builder, because a removal makes no
    // row.
    SimpleWriteRoute route{QrCodeLists::codes, CodesPath, QStringLiteral("Failed to generate QR"), {}, QStringLiteral("Failed to delete QR"), {}};
    // A table has one active code: a code made offline keeps the codes made
    // for every table after it from making one for its table.
    route.readBy.uniqueFields = {QStringLiteral("table_id")};
    QCoro::Task<> removing = SimpleOfflineWrite::remove(m_container, m_api.get(), std::move(route), id);
    co_await std::move(removing);
}

QCoro::Task<> QRCodesService::acknowledgeCall(qint64 id)
{
    // The first word is the path segment and the second the status written to the stored row; they
    // differ in form and cannot be swapped.
    QCoro::Task<> moving = moveCall(id, QStringLiteral("acknowledge"), QStringLiteral("acknowledged"));
    co_await std::move(moving);
}

QCoro::Task<> QRCodesService::completeCall(qint64 id)
{
    // The call's present status is not looked at, so nothing here requires it to have been
    // acknowledged first.
    QCoro::Task<> moving = moveCall(id, QStringLiteral("complete"), QStringLiteral("completed"));
    co_await std::move(moving);
}

// For id 7 and the step "acknowledge" this sends PATCH "/waiter-calls/7/acknowledge" and prepares
// a patch giving stored row 7 the status "acknowledged".
QCoro::Task<> QRCodesService::moveCall(qint64 id, QString step, QString status)
{
    // Only a reply whose success is true counts as done: a refused step
    // leaves the call as it was.
    JsonMap moved;
    // Only the status is merged. Fields such as acknowledged_by and acknowledged_at keep their
    // stored values until the list is read from the backend again.
    moved.insert(QStringLiteral("status"), status);
    StoredListPatch shown = StoredListPatches::mergeIntoRows(QrCodeLists::calls.resourceKey, {id}, moved);
    shown.integerIdsOnly = true;
    SimpleOfflineWrite::Write write{QrCodeLists::calls, QStringLiteral("PATCH"), CallsPath + u'/' + QString::number(id) + u'/' + step,
                                    std::nullopt, QStringLiteral("Failed to update waiter call"), {shown}};
    QCoro::Task<> sending = SimpleOfflineWrite::send(m_container, m_api.get(), std::move(write));
    co_await std::move(sending);
}

} // namespace brivanta
