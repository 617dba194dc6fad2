// Throughput of the offline replay against the work it cannot avoid.
//
//   bench_replay [--orders N]
//
// Queues N orders (default 1,000) in the local database and lets the sync
// engine replay them to the backend stand-in running in this process on
// 127.0.0.1; then sends N bare POST /orders of the same bodies, one after the
// other, through the same HTTP client with the same headers. Prints orders per
// second of both; the replay is meant to reach at least half of the bare loop.

#include <cstdio>
#include <exception>
#include <optional>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/platform/credential_store.h"
#include "core/platform/preferences_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/auth_service.h"
#include "features/pos/providers/order_service.h"
#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"

using namespace Qt::StringLiterals;

using namespace brivanta;

namespace {

const QString Password = u"bench replay password"_s;

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench_replay: %s\n", qPrintable(what));
    std::exit(1);
}

template<class T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T> *result, std::exception_ptr *error, bool *done)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr *error, bool *done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

void spin(const bool &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (waited.elapsed() > 600000)
            die(u"a task did not finish in time"_s);
    }
}

template<class T>
T finish(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    capture<T>(std::move(task), &result, &error, &done);
    spin(done);
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

void finishVoid(QCoro::Task<> task)
{
    std::exception_ptr error;
    bool done = false;
    captureVoid(std::move(task), &error, &done);
    spin(done);
    if (error)
        std::rethrow_exception(error);
}

JsonMap createBody(qint64 dishId)
{
    JsonMap line;
    line.insert(u"id"_s, dishId);
    line.insert(u"quantity"_s, 1);
    JsonMap body;
    body.insert(u"client_order_uuid"_s, QUuid::createUuid().toString(QUuid::WithoutBraces));
    body.insert(u"order_type"_s, u"Takeaway"_s);
    body.insert(u"table_number"_s, JsonValue(nullptr));
    body.insert(u"items"_s, JsonList{line});
    return body;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"orders"_s, u"Orders to replay."_s, u"N"_s, u"1000"_s});
    parser.process(app);
    const int orders = parser.value(u"orders"_s).toInt();
    QTemporaryDir folder(QDir::currentPath() + u"/bench_replay-XXXXXX"_s);
    if (!folder.isValid())
        die(u"no folder in the current directory"_s);

    brivanta::server::BackendServerOptions serverOptions;
    serverOptions.passwordIterations = 1000;
    serverOptions.recordRequests = false;
    brivanta::server::BackendServer server(serverOptions);
    brivanta::server::SeedOptions seedOptions;
    seedOptions.password = Password;
    seedOptions.passwordIterations = 1000;
    brivanta::server::seedDemo(server, seedOptions);
    if (!server.start())
        die(server.lastError());

    QUrl apiBase = server.baseUrl();
    apiBase.setPath(u"/api"_s);
    auto monitor = std::make_shared<ManualConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi});
    auto preferences = std::make_shared<InMemoryPreferencesStore>();
    auto credentials = std::make_shared<InMemoryCredentialStore>();
    const QString databaseDir = folder.filePath(u"databases"_s);
    ProviderContainer container;
    container.overrideWith(apiClientOptionsProvider, Provider<ApiClientOptions>{"apiClientOptionsProvider", [apiBase](Ref &) {
                                                                                    return ApiClientOptions{apiBase, u"http://127.0.0.1"_s};
                                                                                }});
    container.overrideWith(preferencesStoreProvider, Provider<std::shared_ptr<PreferencesStore>>{
                                                         "preferencesStoreProvider", [preferences](Ref &) -> std::shared_ptr<PreferencesStore> { return preferences; }});
    container.overrideWith(credentialStoreProvider, Provider<std::shared_ptr<CredentialStore>>{
                                                        "credentialStoreProvider", [credentials](Ref &) -> std::shared_ptr<CredentialStore> { return credentials; }});
    container.overrideWith(offlineOrderStoreProvider, Provider<std::shared_ptr<OfflineOrderStore>>{"offlineOrderStoreProvider", [databaseDir](Ref &ref) {
                                                                                                      auto store = std::make_shared<OfflineOrderStore>(databaseDir);
                                                                                                      ref.onDispose([store] { store->close(); });
                                                                                                      return store;
                                                                                                  }});
    container.overrideWith(connectivityMonitorProvider, Provider<std::shared_ptr<ConnectivityMonitor>>{
                                                            "connectivityMonitorProvider", [monitor](Ref &) -> std::shared_ptr<ConnectivityMonitor> { return monitor; }});

    // Signed in without the session steps: the bench starts every run itself.
    const AuthResponse session = finish(container.read(authServiceProvider)->login(brivanta::server::demo::WaiterEmail, Password));
    container.set(authStateProvider, std::optional<User>(session.user));
    const User user = session.user;
    const qint64 branchId = user.branchId.value_or(0);

    auto api = container.read(ApiClient::provider);
    const QueryParams all{{u"per_page"_s, u"-1"_s}};
    const JsonList menu = finish(api->get(u"/menu-items"_s, all)).data().toArray();
    if (menu.isEmpty())
        die(u"no menu"_s);
    const qint64 dishId = menu.at(0).toMap().value(u"id"_s).toInteger();

    // The engine runs once by itself when it sees the connection; let that
    // (empty) run pass before the queue is filled.
    auto sync = container.read(offlineOrderSyncServiceProvider);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (sync->isSyncing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);

    auto store = container.read(offlineOrderStoreProvider);
    for (int i = 0; i < orders; ++i) {
        JsonMap payload = createBody(dishId);
        JsonMap meta;
        meta.insert(u"local_order_id"_s, 900'000'000 + i);
        meta.insert(u"status"_s, u"Pending"_s);
        payload.insert(OrderService::OfflineMetaKey, meta);
        store->enqueueCreateOrder(user.id, *user.tenantId, branchId, payload.value(u"client_order_uuid"_s).toString(), payload);
    }

    QElapsedTimer replayTimer;
    replayTimer.start();
    finishVoid(sync->syncPendingOrders());
    const double replaySeconds = replayTimer.nsecsElapsed() / 1e9;
    const int left = store->countPendingOrders(user.id);
    if (left != 0)
        die(u"%1 orders were not replayed"_s.arg(left));

    // The same sequential POSTs with the same headers, nothing else.
    QList<JsonMap> bodies;
    for (int i = 0; i < orders; ++i)
        bodies.append(createBody(dishId));
    QElapsedTimer bareTimer;
    bareTimer.start();
    for (const JsonMap &body : bodies) {
        HttpRequest request;
        request.method = "POST";
        request.path = u"/orders"_s;
        request.json = JsonValue(body);
        request.setHeader("X-Branch-ID", QByteArray::number(branchId));
        request.setHeader("Idempotency-Key", body.value(u"client_order_uuid"_s).toString().toUtf8());
        finish(api->httpClient->send(std::move(request)));
    }
    const double bareSeconds = bareTimer.nsecsElapsed() / 1e9;

    const double replayRate = orders / replaySeconds;
    const double bareRate = orders / bareSeconds;
    std::printf("replay:    %d orders in %.2f s = %.1f orders/s\n", orders, replaySeconds, replayRate);
    std::printf("bare POST: %d orders in %.2f s = %.1f orders/s\n", orders, bareSeconds, bareRate);
    std::printf("ratio: %.2f of the bare loop (aim: at least 0.50)\n", replayRate / bareRate);
    return 0;
}
