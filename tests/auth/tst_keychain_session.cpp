#include <QDirIterator>
#include <QTest>

#include "core/network/api_client.h"
#include "core/network/session_token_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/session_controller.h"
#include "support/await.h"
#include "support/keychain_test_app.h"
#include "support/request_probe.h"
#include "support/secret_service_fixture.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;

namespace {

const QString TokenKey = QStringLiteral("auth_token");
const QString Service = KeychainCredentialStore::applicationService;

// Every file of the folder that holds any of the bytes; also answers the file
// names, so a test can tell that the folder was not empty.
QStringList filesHolding(const QString &folder, const QByteArray &needle, QStringList *seen)
{
    QStringList holding;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        seen->append(QDir(folder).relativeFilePath(path));
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            holding << path;
    }
    return holding;
}

void checkAuth(KeychainTestApp &app)
{
    TestSupport::await(SessionController::checkAuth(app.container(), [] { return true; }));
}

} // namespace

// The session over the desktop keychain as terminals run it: QtKeychain and
// libsecret talking to GNOME Keyring's Secret Service on a private session
// bus. The token is checked from outside the application (secret-tool in a
// separate process), so a token kept in process memory instead fails here.
class TestKeychainSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::init();
        if (!m_keyring.start())
            QSKIP(qPrintable(QStringLiteral("no Secret Service for this run: %1").arg(m_keyring.skipReason())));
    }
    void cleanupTestCase()
    {
        m_keyring.stop();
    }
    void init()
    {
        m_backend = std::make_unique<TestBackend>();
    }
    void cleanup()
    {
        m_backend.reset();
    }

    void terminalKeepsItsSessionAcrossRestarts()
    {
        auto app = std::make_unique<KeychainTestApp>(*m_backend);
        const auto folder = app->folder();
        const QString token = app->signIn(demo::ManagerEmail);
        QCOMPARE(m_keyring.lookup(Service, TokenKey), std::optional<QString>(token));
        QVERIFY(!app->credentials().inMemoryFallback());
        QVERIFY(app->preferences().contains(PrefKeys::cachedUser));
        app->close();

        // restarted: the keychain's token confirms the session with the backend
        app = std::make_unique<KeychainTestApp>(*m_backend, folder);
        m_backend->server().clearRequests();
        checkAuth(*app);
        QVERIFY(app->container().read(isAuthenticatedProvider));
        QCOMPARE(app->container().read(authStateProvider)->email, demo::ManagerEmail);
        QCOMPARE(m_backend->server().requests().first().path, QStringLiteral("/api/me"));
        QCOMPARE(m_backend->server().requests().first().header("Authorization"), "Bearer " + token.toUtf8());
        app->container().read(offlineOrderStoreProvider); // the local database is opened, as the shell does
        app->close();

        // restarted during an outage: the cached user signs in offline, the token stays
        m_backend->server().stop();
        app = std::make_unique<KeychainTestApp>(*m_backend, folder);
        QTest::ignoreMessage(QtDebugMsg, "[Auth] Bootstrapping from cached session");
        checkAuth(*app);
        QVERIFY(app->container().read(isAuthenticatedProvider));
        QCOMPARE(app->container().read(authStateProvider)->email, demo::ManagerEmail);
        QCOMPARE(m_keyring.lookup(Service, TokenKey), std::optional<QString>(token));
        app->close();

        // the token reached no file of the terminal: neither the preferences nor the database
        QStringList seen;
        QCOMPARE(filesHolding(folder->path(), token.toUtf8(), &seen), QStringList());
        QVERIFY2(seen.contains(QStringLiteral("preferences.ini")), qPrintable(seen.join(u',')));
        QVERIFY2(std::any_of(seen.cbegin(), seen.cend(), [](const QString &f) { return f.startsWith(QStringLiteral("databases/")); }),
                 qPrintable(seen.join(u',')));
    }

    void refusedSessionRemovesTheToken_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("401") << 401 << QByteArray("{\"message\":\"Unauthenticated.\"}");
        QTest::newRow("success false") << 200 << QByteArray("{\"success\":false,\"message\":\"no\"}");
    }
    void refusedSessionRemovesTheToken()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        auto app = std::make_unique<KeychainTestApp>(*m_backend);
        const auto folder = app->folder();
        const QString token = app->signIn(demo::WaiterEmail);
        QCOMPARE(m_keyring.lookup(Service, TokenKey), std::optional<QString>(token));
        app->close();

        app = std::make_unique<KeychainTestApp>(*m_backend, folder);
        m_backend->server().addFault(RequestProbe::forcedReply(QStringLiteral("^/api/me$"), status, body, 1));
        checkAuth(*app);
        QVERIFY(!app->container().read(isAuthenticatedProvider));
        QCOMPARE(m_keyring.lookup(Service, TokenKey), std::nullopt);
        QVERIFY(!app->preferences().contains(PrefKeys::cachedUser));
        QVERIFY(!app->preferences().contains(PrefKeys::branchId));
    }

    void signOutRemovesTheTokenWhateverElseFails()
    {
        auto failing = std::make_shared<InMemoryPreferencesStore>();
        KeychainTestApp app(*m_backend, {}, failing);
        const QString token = app.signIn(demo::ManagerEmail);
        QCOMPARE(m_keyring.lookup(Service, TokenKey), std::optional<QString>(token));
        // the printer settings and the session preferences cannot be cleared
        failing->setFailWrites(true);
        TestSupport::await(SessionController::signOut(app.container()));
        QVERIFY(!app.container().read(isAuthenticatedProvider));
        QCOMPARE(m_keyring.lookup(Service, TokenKey), std::nullopt);
        QCOMPARE(TestSupport::await(app.container().read(sessionTokenStoreProvider)->readToken()), std::nullopt);
    }

    void tokenInThePreferencesMovesOnceTheKeychainHoldsIt()
    {
        auto folder = std::make_shared<QTemporaryDir>();
        const QString legacy = QStringLiteral("token-of-an-older-version");
        SettingsPreferencesStore(folder->filePath(QStringLiteral("preferences.ini"))).setString(PrefKeys::authToken, legacy);

        // no keychain answers: the token serves this run, and its plain copy
        // stays, or the next start would find no session at all
        m_keyring.stopService();
        {
            KeychainTestApp app(*m_backend, folder);
            QCOMPARE(TestSupport::await(app.container().read(sessionTokenStoreProvider)->readToken()), std::optional<QString>(legacy));
            QVERIFY(app.credentials().inMemoryFallback());
        }
        QCOMPARE(SettingsPreferencesStore(folder->filePath(QStringLiteral("preferences.ini"))).getString(PrefKeys::authToken),
                 std::optional<QString>(legacy));
        QVERIFY(m_keyring.startService());

        // with the keychain back, the token moves into it and leaves the file
        {
            KeychainTestApp app(*m_backend, folder);
            QCOMPARE(TestSupport::await(app.container().read(sessionTokenStoreProvider)->readToken()), std::optional<QString>(legacy));
            QVERIFY(!app.credentials().inMemoryFallback());
        }
        QCOMPARE(m_keyring.lookup(Service, TokenKey), std::optional<QString>(legacy));
        QCOMPARE(SettingsPreferencesStore(folder->filePath(QStringLiteral("preferences.ini"))).getString(PrefKeys::authToken), std::nullopt);
        QStringList seen;
        QCOMPARE(filesHolding(folder->path(), legacy.toUtf8(), &seen), QStringList());
    }

    void unauthorizedBurstEndsTheSessionOnce()
    {
        KeychainTestApp app(*m_backend);
        app.signIn(demo::WaiterEmail);
        int forcedLogouts = 0;
        auto api = app.container().read(ApiClient::provider);
        api->onForceLogout = [&] { ++forcedLogouts; };
        m_backend->server().addFault(RequestProbe::refusedMe());

        RequestProbe::Outcome outcomes[4];
        for (RequestProbe::Outcome &outcome : outcomes)
            RequestProbe::get(api, QStringLiteral("/me"), &outcome);
        QTRY_VERIFY(std::all_of(std::begin(outcomes), std::end(outcomes), [](const RequestProbe::Outcome &o) { return o.done; }));
        for (const RequestProbe::Outcome &outcome : outcomes)
            QVERIFY(outcome.unauthorized);
        QCOMPARE(forcedLogouts, 1);
        QCOMPARE(m_keyring.lookup(Service, TokenKey), std::nullopt);
        QVERIFY(!app.preferences().contains(PrefKeys::cachedUser));
    }

private:
    SecretServiceFixture m_keyring;
    std::unique_ptr<TestBackend> m_backend;
};

BRIVANTA_TEST_GUILESS_MAIN(TestKeychainSession)
#include "tst_keychain_session.moc"
