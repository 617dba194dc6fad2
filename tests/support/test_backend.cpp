/*
 * Runs a seeded backend inside the test process and builds application containers that talk to it
 * over HTTP. A TestApp takes the backend's addresses and realtime key while it is constructed and
 * stores them in provider overrides, so the backend must already be started by then. Sign-in goes
 * through the container's own service, while orders from another terminal bypass the container and
 * use plain requests with a separate token.
 */
#include "support/test_backend.h"

#include "support/await.h"

#include <stdexcept>

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUuid>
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
#include "server/store/database.h"

using namespace brivanta::server;

namespace brivanta {

// Seeds first and starts listening last, so the first request already finds the demo data. A
// server that cannot start ends in std::runtime_error, and no half-started backend reaches a test.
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
    // Zero or a negative number of days leaves just the demo data.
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

// Each member of Reuse may be null on its own, and a fresh object then takes its place. Ownership
// is shared: a Reuse taken from an earlier instance keeps the temporary folder on disk after that
// instance is gone, and the folder is deleted with its last holder.
TestApp::TestApp(TestBackend &backend, Reuse reuse)
    : m_dataDir(reuse.dataDir ? reuse.dataDir : std::make_shared<QTemporaryDir>())
    , m_dataDirPath(m_dataDir->path())
    , m_preferences(reuse.preferences ? reuse.preferences : std::make_shared<InMemoryPreferencesStore>())
    , m_credentials(reuse.credentials ? reuse.credentials : std::make_shared<InMemoryCredentialStore>())
    , m_container(std::make_unique<ProviderContainer>())
{
    const QUrl base = backend.apiBaseUrl();
    // The lambdas here capture copies rather than the constructor's locals by reference, because
    // they run after the constructor may have returned.
    m_container->overrideWith(apiClientOptionsProvider, Provider<ApiClientOptions>{"apiClientOptionsProvider", [base](Ref &) {
                                                                                       // The real request limit: a run on a busy machine is
                                                                                       // slow, not offline; tests of timeouts set their own.
                                                                                       ApiClientOptions o{base, QStringLiteral("http://127.0.0.1")};
                                                                                       o.unauthorizedGuard = std::chrono::milliseconds(300);
                                                                                       return o;
                                                                                   }});
    OrderRealtimeOptions realtime;
    realtime.socketBaseUrl = backend.server().realtimeUrl().adjusted(QUrl::RemovePath | QUrl::RemoveQuery);
    realtime.appKey = backend.server().options().realtimeKey;
    // The base already ends in /api, so this gives /api/broadcasting/auth.
    realtime.authUrl = QUrl(base.toString() + QStringLiteral("/broadcasting/auth"));
    realtime.reconnectDelay = std::chrono::milliseconds(200);
    m_container->overrideWith(orderRealtimeOptionsProvider, Provider<OrderRealtimeOptions>{"orderRealtimeOptionsProvider", [realtime](Ref &) { return realtime; }});
    auto prefs = m_preferences;
    m_container->overrideWith(preferencesStoreProvider,
                              Provider<std::shared_ptr<PreferencesStore>>{"preferencesStoreProvider", [prefs](Ref &) -> std::shared_ptr<PreferencesStore> { return prefs; }});
    const QString databaseDir = m_dataDirPath + QStringLiteral("/databases");
    // Unlike the preferences and credentials, this store is created inside the provider and closed
    // when the provider is disposed. What carries over to a restarted instance is therefore the
    // files in the folder, not the open store object.
    m_container->overrideWith(offlineOrderStoreProvider, Provider<std::shared_ptr<OfflineOrderStore>>{"offlineOrderStoreProvider", [databaseDir](Ref &ref) {
                                                                                                          auto store = std::make_shared<OfflineOrderStore>(databaseDir);
                                                                                                          ref.onDispose([store] { store->close(); });
                                                                                                          return store;
                                                                                                      }});
    auto creds = m_credentials;
    m_container->overrideWith(credentialStoreProvider,
                              Provider<std::shared_ptr<CredentialStore>>{"credentialStoreProvider", [creds](Ref &) -> std::shared_ptr<CredentialStore> { return creds; }});
    // Comes after the overrides, so whatever the registration reads from the container already
    // finds the test's stores and addresses.
    registerFeatures(*m_container);
}

TestApp::~TestApp()
{
    // The container goes first, while the data folder and the stores its providers use still
    // exist.
    m_container.reset();
}

// Waits for the login before it publishes anything: when the login throws, the container's session
// is left untouched.
User TestApp::signIn(const QString &email, bool runSessionSteps)
{
    auto auth = m_container->read(authServiceProvider);
    const AuthResponse response = TestSupport::await(auth->login(email, TestBackend::password));
    SessionController::publishSignedInUser(*m_container, response.user, runSessionSteps);
    return response.user;
}

namespace {

// Sends one JSON POST and waits for the answer. An empty token or a branch id of 0 leaves out its
// header. The HTTP status is not looked at: an error response with a JSON object is returned like
// any other, and a body that is no JSON object gives an empty one.
QJsonObject testBackendPost(QNetworkAccessManager &network, const QUrl &url, const QString &token, qint64 branchId, const QJsonObject &body)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (branchId)
        request.setRawHeader("X-Branch-ID", QByteArray::number(branchId));
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson());
    // wait() runs an event loop, so the request can progress while this function blocks. The
    // isFinished() check avoids waiting the full 5 seconds for a signal that was emitted before
    // the spy existed.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(5000);
    const QJsonObject out = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return out;
}

} // namespace

// Signs in as the admin with a network manager and token of its own, so the session of a TestApp
// in the same test is not involved.
bool TestBackend::placeOrderFromAnotherTerminal(qint64 branchId)
{
    // The id is looked up by branch as well as by name, since the order must name the item of the
    // branch it is placed in.
    const qint64 latte = m_server->database()
                             .scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = 'Latte' AND branch_id = ?"), {branchId})
                             .toLongLong();
    QNetworkAccessManager network;
    const QString base = apiBaseUrl().toString();
    const QString token = testBackendPost(network, QUrl(base + QStringLiteral("/login")), {}, 0,
                                          QJsonObject{{QStringLiteral("email"), server::demo::AdminEmail}, {QStringLiteral("password"), password}})
                              .value(QStringLiteral("data"))
                              .toObject()
                              .value(QStringLiteral("token"))
                              .toString();
    // A missing "data" or "token" falls through the chain above as an empty string, so a failed
    // sign-in ends here.
    if (token.isEmpty())
        return false;
    const QJsonObject item{{QStringLiteral("id"), latte}, {QStringLiteral("quantity"), 1}};
    // A new UUID for each call keeps two orders from sharing a client id.
    const QJsonObject order{{QStringLiteral("client_order_uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                            {QStringLiteral("order_type"), QStringLiteral("Takeaway")},
                            {QStringLiteral("items"), QJsonArray{item}}};
    // A reply without a true "success", including an empty one, counts as not placed.
    return testBackendPost(network, QUrl(base + QStringLiteral("/orders")), token, branchId, order).value(QStringLiteral("success")).toBool();
}

} // namespace brivanta
