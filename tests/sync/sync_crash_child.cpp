// A terminal that only replays its offline queues: signs in against the given
// backend, then runs the sync engine over the local database in the given data
// folder until both queues are empty. The crash test kills it at random points.
// Given a category's name, it instead creates that category as the catalogue
// page does (sent at once, queued when the network fails) and ends.
//
// usage: sync_crash_child <data folder> <REST base address> <email> <password> [category]

#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QStandardPaths>
#include <QTimer>

#include "app/feature_registration.h"
#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/platform/credential_store.h"
#include "core/platform/preferences_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/utils/async_utils.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/auth_service.h"
#include "features/manager/providers/managed_categories_service.h"

using namespace brivanta;

namespace {

// Signs in first, since the queue rows are looked up by the user id in the login answer, then runs
// the engine again and again until the store holds no pending order or write for that user. The
// strings come in by value, so the coroutine keeps its own copies while suspended; the container
// is a bare pointer and must outlive it. A failed sign-in throws out of here to runAndQuit.
QCoro::Task<> replayUntilEmpty(ProviderContainer *container, QString email, QString password)
{
    auto auth = container->read(authServiceProvider);
    QCoro::Task<AuthResponse> login = auth->login(email, password);
    const AuthResponse response = co_await std::move(login);
    // Set before the sync engine and the store are first read, so that nothing built from here on
    // finds a signed-out state.
    container->set(authStateProvider, std::optional<User>(response.user));
    auto sync = container->read(offlineOrderSyncServiceProvider);
    auto store = container->read(offlineOrderStoreProvider);
    // Tests only that the variable exists; an empty value turns the line on too.
    if (qEnvironmentVariableIsSet("SYNC_CRASH_CHILD_VERBOSE"))
        std::fprintf(stderr, "sync_crash_child: %lld orders, %lld writes queued\n",
                     qint64(store->getPendingIds(OfflineQueueKind::Orders, response.user.id).size()), qint64(store->getPendingIds(OfflineQueueKind::Mutations, response.user.id).size()));
    // The bound keeps a row that stays queued from holding the process forever; reaching it
    // returns normally, as the break does.
    for (int run = 0; run < 1000; ++run) {
        // A run started by the engine itself (connectivity) makes ours a no-op.
        while (sync->isSyncing()) {
            // Suspending hands control back to the event loop, on which the other run makes its
            // progress; a bare loop would wait for it forever.
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(10));
            co_await std::move(pause);
        }
        QCoro::Task<> once = sync->syncPendingOrders();
        co_await std::move(once);
        // The stored rows decide, not how the run ended: a run that did nothing or left rows
        // behind leads to another.
        if (store->getPendingIds(OfflineQueueKind::Orders, response.user.id).isEmpty() && store->getPendingIds(OfflineQueueKind::Mutations, response.user.id).isEmpty())
            break;
    }
}

// Signs in as the replay does, but makes one write and starts no sync run of its own.
QCoro::Task<> createCategory(ProviderContainer *container, QString email, QString password, QString name)
{
    auto auth = container->read(authServiceProvider);
    QCoro::Task<AuthResponse> login = auth->login(email, password);
    const AuthResponse response = co_await std::move(login);
    container->set(authStateProvider, std::optional<User>(response.user));
    JsonMap body;
    body.insert(QStringLiteral("name"), name);
    // Only the case changes: "Cold Drinks" gives the slug "cold drinks", space included.
    body.insert(QStringLiteral("slug"), name.toLower());
    QCoro::Task<> creating = container->read(managedCategoriesServiceProvider)->createCategory(body);
    co_await std::move(creating);
}

// Outermost coroutine: its caller drops the task, so an exception has to be caught here to become
// exit code 1.
QCoro::Task<> runAndQuit(ProviderContainer *container, QString email, QString password, QString category)
{
    int code = 0;
    try {
        // Only the chosen branch starts its coroutine. An empty category argument counts as none
        // and replays.
        QCoro::Task<> work = category.isEmpty() ? replayUntilEmpty(container, email, password) : createCategory(container, email, password, category);
        co_await std::move(work);
    } catch (...) {
        std::fprintf(stderr, "sync_crash_child: %s\n", qPrintable(currentExceptionText()));
        code = 1;
    }
    // Takes effect only while the event loop runs, which is why main starts this coroutine from a
    // timer.
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // argc includes the program's name: four arguments make 5, a category makes 6. Wrong usage
    // ends with 2, apart from the 1 of a failed run.
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: sync_crash_child <data folder> <REST base address> <email> <password> [category]\n");
        return 2;
    }
    const QString category = argc == 6 ? QString::fromLocal8Bit(argv[5]) : QString();
    // Moves Qt's standard locations to test folders, away from the user's real data; it has to
    // come before a path is asked for.
    QStandardPaths::setTestModeEnabled(true);
    const QString dataDir = QString::fromLocal8Bit(argv[1]);
    const QUrl base(QString::fromLocal8Bit(argv[2]));
    const QString email = QString::fromLocal8Bit(argv[3]);
    const QString password = QString::fromLocal8Bit(argv[4]);

    auto container = std::make_unique<ProviderContainer>();
    // The overrides are in place before registerFeatures and the first read, so no service is
    // built on the defaults.
    container->overrideWith(apiClientOptionsProvider, Provider<ApiClientOptions>{"apiClientOptionsProvider", [base](Ref &) {
                                                                                     ApiClientOptions o{base, QStringLiteral("http://127.0.0.1")};
                                                                                     // A request without an answer fails after three
                                                                                     // seconds.
                                                                                     o.timeout = std::chrono::milliseconds(3000);
                                                                                     return o;
                                                                                 }});
    const QString databaseDir = dataDir + QStringLiteral("/databases");
    // The queues live in files under the data folder, so a later process given the same folder
    // finds the rows a killed one left. The close on disposal runs only on an orderly end.
    container->overrideWith(offlineOrderStoreProvider, Provider<std::shared_ptr<OfflineOrderStore>>{"offlineOrderStoreProvider", [databaseDir](Ref &ref) {
                                                                                                          auto store = std::make_shared<OfflineOrderStore>(databaseDir);
                                                                                                          ref.onDispose([store] { store->close(); });
                                                                                                          return store;
                                                                                                      }});
    // Preferences and credentials stay in memory: each process starts without them and signs in
    // with the password it was given.
    auto prefs = std::make_shared<InMemoryPreferencesStore>();
    container->overrideWith(preferencesStoreProvider,
                            Provider<std::shared_ptr<PreferencesStore>>{"preferencesStoreProvider", [prefs](Ref &) -> std::shared_ptr<PreferencesStore> { return prefs; }});
    auto creds = std::make_shared<InMemoryCredentialStore>();
    container->overrideWith(credentialStoreProvider,
                            Provider<std::shared_ptr<CredentialStore>>{"credentialStoreProvider", [creds](Ref &) -> std::shared_ptr<CredentialStore> { return creds; }});
    // Reports Wi-Fi from the start, and nothing here changes it.
    auto monitor = std::make_shared<ManualConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi});
    container->overrideWith(connectivityMonitorProvider,
                            Provider<std::shared_ptr<ConnectivityMonitor>>{"connectivityMonitorProvider", [monitor](Ref &) -> std::shared_ptr<ConnectivityMonitor> { return monitor; }});

    registerFeatures(*container);
    ProviderContainer *c = container.get();
    // Fires once exec is running. The bare pointer stays valid because the container is reset only
    // after exec returns.
    QTimer::singleShot(0, [c, email, password, category] { runAndQuit(c, email, password, category); });
    const int exitCode = app.exec();
    // Disposes the services, closing the store, while the application object still exists.
    container.reset();
    return exitCode;
}
