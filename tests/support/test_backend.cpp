#include "support/test_backend.h"

#include "support/await.h"

#include <stdexcept>

#include <QCoroTask>
#include <QStandardPaths>

#include "core/network/api_client.h"
#include "app/feature_registration.h"
#include "core/realtime/order_realtime_service.h"
#include "core/storage/offline_order_store_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/auth_service.h"
#include "support/test_environment.h"
#include "features/auth/providers/session_controller.h"

#include "server/seed/sales_history_seeder.h"

using namespace brivanta::server;

namespace brivanta {

TestBackend::TestBackend(int historyDays)
{
    TestEnvironment::init();
    BackendServerOptions options;
    options.passwordIterations = 1000;
    m_server = std::make_unique<BackendServer>(options);
    SeedOptions seedOptions;
    seedOptions.password = password;
    seedOptions.passwordIterations = 1000;
    m_seed = seedDemo(*m_server, seedOptions);
    if (historyDays > 0)
        seedSalesHistory(*m_server, m_seed, {.days = historyDays, .ordersPerDay = 12});
    if (!m_server->start())
        throw std::runtime_error("the test backend did not start: " + m_server->lastError().toStdString());
}

TestBackend::~TestBackend() = default;

QUrl TestBackend::apiBaseUrl() const
{
    QUrl url = m_server->baseUrl();
    url.setPath(QStringLiteral("/api"));
    return url;
}

TestApp::TestApp(TestBackend &backend, Reuse reuse)
    : m_dataDir(reuse.dataDir ? reuse.dataDir : std::make_shared<QTemporaryDir>())
    , m_dataDirPath(m_dataDir->path())
    , m_preferences(reuse.preferences ? reuse.preferences : std::make_shared<InMemoryPreferencesStore>())
    , m_credentials(reuse.credentials ? reuse.credentials : std::make_shared<InMemoryCredentialStore>())
    , m_container(std::make_unique<ProviderContainer>())
{
    const QUrl base = backend.apiBaseUrl();
    m_container->overrideWith(apiClientOptionsProvider, Provider<ApiClientOptions>{"apiClientOptionsProvider", [base](Ref &) {
                                                                                       ApiClientOptions o{base, QStringLiteral("http://127.0.0.1")};
                                                                                       o.timeout = std::chrono::milliseconds(3000);
                                                                                       o.unauthorizedGuard = std::chrono::milliseconds(300);
                                                                                       return o;
                                                                                   }});
    OrderRealtimeOptions realtime;
    realtime.socketBaseUrl = backend.server().realtimeUrl().adjusted(QUrl::RemovePath | QUrl::RemoveQuery);
    realtime.appKey = backend.server().options().realtimeKey;
    realtime.authUrl = QUrl(base.toString() + QStringLiteral("/broadcasting/auth"));
    realtime.reconnectDelay = std::chrono::milliseconds(200);
    m_container->overrideWith(orderRealtimeOptionsProvider, Provider<OrderRealtimeOptions>{"orderRealtimeOptionsProvider", [realtime](Ref &) { return realtime; }});
    auto prefs = m_preferences;
    m_container->overrideWith(preferencesStoreProvider,
                              Provider<std::shared_ptr<PreferencesStore>>{"preferencesStoreProvider", [prefs](Ref &) -> std::shared_ptr<PreferencesStore> { return prefs; }});
    const QString databaseDir = m_dataDirPath + QStringLiteral("/databases");
    m_container->overrideWith(offlineOrderStoreProvider, Provider<std::shared_ptr<OfflineOrderStore>>{"offlineOrderStoreProvider", [databaseDir](Ref &ref) {
                                                                                                          auto store = std::make_shared<OfflineOrderStore>(databaseDir);
                                                                                                          ref.onDispose([store] { store->close(); });
                                                                                                          return store;
                                                                                                      }});
    auto creds = m_credentials;
    m_container->overrideWith(credentialStoreProvider,
                              Provider<std::shared_ptr<CredentialStore>>{"credentialStoreProvider", [creds](Ref &) -> std::shared_ptr<CredentialStore> { return creds; }});
    registerFeatures(*m_container);
}

TestApp::~TestApp()
{
    m_container.reset();
}

User TestApp::signIn(const QString &email, bool runSessionSteps)
{
    auto auth = m_container->read(authServiceProvider);
    const AuthResponse response = TestSupport::await(auth->login(email, TestBackend::password));
    SessionController::publishSignedInUser(*m_container, response.user, runSessionSteps);
    return response.user;
}

} // namespace brivanta
