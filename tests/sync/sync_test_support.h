#pragma once

// Shared by the sync engine's tests: a terminal against the in-process
// backend whose connectivity the test sets, and queue rows written the way the
// order service and the offline write queue write them.

#include <memory>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_warmup_service.h"
#include "features/auth/providers/auth_providers.h"
#include "features/pos/models/menu_item.h"
#include "features/pos/providers/order_service.h"
#include "support/await.h"
#include "server/store/order_repository.h"
#include "support/test_backend.h"

using namespace brivanta;

namespace SyncTest {

using namespace Qt::StringLiterals;

class Terminal
{
public:
    //! The application's own request limit: on a busy machine a slow answer
    //! is not a timeout (tests of timeouts pass a short one).
    static constexpr std::chrono::milliseconds RealRequestLimit{15000};

    //! Signs in without the session steps but starts the engine as the
    //! "Start Offline Sync" step does (its timer never fires in a test);
    //! withSessionSteps runs every step instead, the cache warm-up included.
    //! Requests keep RealRequestLimit unless a test passes another.
    Terminal(TestBackend &backend, const QString &email, std::chrono::milliseconds requestTimeout = RealRequestLimit,
             TestApp::Reuse reuse = {}, bool withSessionSteps = false)
        : m_backend(backend)
        , m_monitor(std::make_shared<ManualConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi}))
        , m_app(std::make_unique<TestApp>(backend, reuse))
    {
        auto monitor = m_monitor;
        ProviderContainer &c = m_app->container();
        c.overrideWith(connectivityMonitorProvider, Provider<std::shared_ptr<ConnectivityMonitor>>{
                                                        "connectivityMonitorProvider", [monitor](Ref &) -> std::shared_ptr<ConnectivityMonitor> { return monitor; }});
        // Runs in these tests are started by the test, never by the clock.
        c.overrideWith(offlineOrderSyncOptionsProvider,
                       Provider<OfflineOrderSyncOptions>{"offlineOrderSyncOptionsProvider", [](Ref &) { return OfflineOrderSyncOptions{std::chrono::hours(1)}; }});
        const QUrl base = backend.apiBaseUrl();
        c.overrideWith(apiClientOptionsProvider, Provider<ApiClientOptions>{"apiClientOptionsProvider", [base, requestTimeout](Ref &) {
                                                                                ApiClientOptions o{base, u"http://127.0.0.1"_s};
                                                                                o.timeout = requestTimeout;
                                                                                o.unauthorizedGuard = std::chrono::milliseconds(300);
                                                                                return o;
                                                                            }});
        m_user = m_app->signIn(email, withSessionSteps);
        if (!withSessionSteps)
            sync()->start();
        settle();
    }

    ~Terminal()
    {
        // The session's warm-up reads, and those of a discard, may still be
        // out; let them land while this terminal's services are alive.
        QDeadlineTimer deadline(10000);
        auto warmup = c().read(offlineWarmupServiceProvider);
        auto queue = c().read(offlineMutationQueueServiceProvider);
        while ((warmup->isWarming() || sync()->isSyncing() || queue->isRereading()) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    ProviderContainer &c() { return m_app->container(); }
    TestApp &app() { return *m_app; }
    TestBackend &backend() { return m_backend; }
    ManualConnectivityMonitor &monitor() { return *m_monitor; }
    const User &user() const { return m_user; }
    std::shared_ptr<OfflineOrderStore> store() { return c().read(offlineOrderStoreProvider); }
    std::shared_ptr<OfflineOrderSyncService> sync() { return c().read(offlineOrderSyncServiceProvider); }
    qint64 branchId() const { return m_user.branchId.value_or(m_backend.mainBranchId()); }

    //! Waits for a run started elsewhere (sign-in, connectivity) to end.
    void settle(int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (sync()->isSyncing() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    //! One complete run of the engine, started by the test.
    void runSync()
    {
        settle();
        TestSupport::await(sync()->syncPendingOrders(), 60000);
    }

    //! Starts the stopped stand-in again, answering every write of the
    //! method whose path matches the pattern ("^/api/wastage$") with 500 for
    //! as long as the test does not clear its faults, and runs the sync once:
    //! such a write made while it was stopped keeps failing and waits.
    //! False when the stand-in does not start.
    bool restartFailing(const QString &method, const QString &pathPattern)
    {
        if (!m_backend.server().start())
            return false;
        brivanta::server::FaultRule failing;
        failing.method = method;
        failing.path = QRegularExpression(pathPattern);
        failing.status = 500;
        failing.body = R"({"success":false,"message":"Server Error"})";
        m_backend.server().addFault(failing);
        runSync();
        return true;
    }

    //! Queues an order as offline placement does: the create body plus its
    //! follow-up marker. Answers its local uuid.
    QString queueOrder(const QList<QPair<qint64, int>> &items, JsonMap meta = {}, JsonMap extra = {}, std::optional<qint64> branch = {})
    {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        JsonMap payload;
        payload.insert(u"client_order_uuid"_s, uuid);
        payload.insert(u"order_type"_s, u"Takeaway"_s);
        payload.insert(u"table_number"_s, JsonValue(nullptr));
        JsonList lines;
        for (const auto &[id, quantity] : items) {
            JsonMap l;
            l.insert(u"id"_s, id);
            l.insert(u"quantity"_s, quantity);
            lines.append(l);
        }
        payload.insert(u"items"_s, lines);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            payload.insert(it.key(), it.value());
        if (!meta.contains(u"local_order_id"_s))
            meta.insert(u"local_order_id"_s, ++m_localOrderId);
        if (!meta.contains(u"status"_s))
            meta.insert(u"status"_s, u"Pending"_s);
        payload.insert(brivanta::OrderService::OfflineMetaKey, meta);
        store()->enqueueCreateOrder(m_user.id, *m_user.tenantId, branch.value_or(branchId()), uuid, payload);
        return uuid;
    }

    QString queueWrite(const QString &method, const QString &path, std::optional<JsonMap> payload, std::optional<qint64> branch = {})
    {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        store()->enqueueMutation(m_user.id, *m_user.tenantId, branch.value_or(branchId()), uuid, method, path, u"orders"_s, payload);
        return uuid;
    }

    //! The dishes of the main branch by name.
    QHash<QString, qint64> menu()
    {
        if (m_menu.isEmpty()) {
            const QueryParams all{{u"per_page"_s, u"-1"_s}};
            const HttpResponse response = TestSupport::await(c().read(ApiClient::provider)->get(u"/menu-items"_s, all));
            for (const JsonValue &v : response.data().toArray()) {
                const JsonMap m = Json::asStringKeyedMap(v);
                m_menu.insert(m.value(u"name"_s).toString(), m.value(u"id"_s).toInteger());
            }
        }
        return m_menu;
    }

private:
    TestBackend &m_backend;
    std::shared_ptr<ManualConnectivityMonitor> m_monitor;
    std::unique_ptr<TestApp> m_app;
    User m_user;
    QHash<QString, qint64> m_menu;
    qint64 m_localOrderId = 900'000'000;
};

inline JsonMap map(std::initializer_list<std::pair<QString, JsonValue>> entries)
{
    JsonMap m;
    for (const auto &[key, value] : entries)
        m.insert(key, value);
    return m;
}

//! The requests the stand-in received that named a temporary id, in their
//! path or their body, as "METHOD path".
inline QStringList requestsNamingTemporaryIds(const brivanta::server::BackendServer &server)
{
    static const QRegularExpression temporaryId(u"-\\d{13,}"_s);
    QStringList out;
    for (const brivanta::server::RecordedRequest &request : server.requests()) {
        if (request.path.contains(temporaryId) || QString::fromUtf8(request.body).contains(temporaryId))
            out << QString::fromLatin1(request.method) + u' ' + request.path;
    }
    return out;
}

} // namespace SyncTest
