/*
 * Runs an application against an in-process backend and counts what reaches both ends: reads and
 * removals in the credential store, Authorization headers at the server. Each test function gets a
 * new backend and a new store from init(), then builds its own application and points it at that
 * store before anything reads the container. The store is held outside the application, so a
 * second application over the same store plays the part of a restart. Requests meant to overlap
 * are started without awaiting and report through an Outcome that the test polls.
 */
#include <QTest>

#include "core/network/api_client.h"
#include "core/network/session_token_store.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/auth_service.h"
#include "support/await.h"
#include "support/delayed_credential_store.h"
#include "support/request_probe.h"
#include "support/store_overrides.h"
#include "support/test_backend.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using RequestProbe::Outcome;

namespace {

const QString TokenKey = QStringLiteral("auth_token");

// Gives one entry per recorded request, in the order the server holds them. A request without the
// header still adds an empty string, so "sent without a token" and "not sent" stay apart.
QStringList authorizationsSent(BackendServer &server)
{
    QStringList sent;
    for (const RecordedRequest &request : server.requests())
        sent << QString::fromUtf8(request.header("Authorization"));
    return sent;
}

} // namespace

// The session token with a credential store that answers after a delay, as the
// desktop keychain does: read once per change, and a burst of 401 ends the
// session once.
class TestSessionToken : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Both are rebuilt for each test function, so counts, faults and tokens of one test never
    // reach the next.
    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_store = std::make_shared<DelayedCredentialStore>();
    }
    // The test object outlives each function. Without the reset the old backend would still be
    // alive while the next init() constructs its replacement.
    void cleanup()
    {
        m_backend.reset();
    }

    void tokenIsReadOncePerChange()
    {
        auto app = std::make_unique<TestApp>(*m_backend);
        // Must come before signIn(): the token has to land in m_store, where the read below looks
        // for it.
        StoreOverrides::useCredentialStore(app->container(), m_store);
        app->signIn(demo::WaiterEmail);
        const QString token = *TestSupport::await(m_store->values().read(TokenKey));
        auto api = app->container().read(ApiClient::provider);
        // Clears the counts after the direct read above, leaving only what the client itself asks
        // for.
        m_store->resetCounts();
        m_backend->server().clearRequests();
        for (int i = 0; i < 3; ++i)
            TestSupport::await(api->get(QStringLiteral("/me")));
        // Signing in wrote the token through the application, and that copy serves all three
        // requests.
        QCOMPARE(m_store->reads(), 0);
        QCOMPARE(authorizationsSent(m_backend->server()), QStringList(3, QStringLiteral("Bearer ") + token));

        // removal replaces the copy too: the next request goes without a token
        TestSupport::await(app->container().read(authServiceProvider)->logout());
        // Drops whatever logout() sent, so the list below holds the next request alone.
        m_backend->server().clearRequests();
        // Success and refusal are both accepted here, as only the header that went out matters.
        try {
            TestSupport::await(api->get(QStringLiteral("/me")));
        } catch (const HttpFailure &) {
        }
        // Counts run on since the last reset, so this covers the logout as well: having no token
        // is remembered just as a token is.
        QCOMPARE(m_store->reads(), 0);
        QCOMPARE(m_store->removals(), 1);
        QCOMPARE(authorizationsSent(m_backend->server()), QStringList{QString()});

        // a restart reads the store once, also for requests sent together
        TestSupport::await(m_store->values().write(TokenKey, token));
        // The new application is built before the old one is destroyed, and api keeps the old
        // client until it is read again below.
        app = std::make_unique<TestApp>(*m_backend);
        StoreOverrides::useCredentialStore(app->container(), m_store);
        api = app->container().read(ApiClient::provider);
        m_store->resetCounts();
        m_backend->server().clearRequests();
        Outcome outcomes[3];
        for (Outcome &outcome : outcomes)
            RequestProbe::get(api, QStringLiteral("/me"), &outcome);
        QTRY_VERIFY(outcomes[0].done && outcomes[1].done && outcomes[2].done);
        // Three requests started together share one read; a read for each would give 3.
        QCOMPARE(m_store->reads(), 1);
        QCOMPARE(authorizationsSent(m_backend->server()), QStringList(3, QStringLiteral("Bearer ") + token));
    }

    void writeDuringTheFirstReadWins()
    {
        TestApp app(*m_backend);
        StoreOverrides::useCredentialStore(app.container(), m_store);
        // Written beneath the token store, which therefore holds no copy yet and has to ask for
        // "older" when first read.
        TestSupport::await(m_store->values().write(TokenKey, QStringLiteral("older")));
        auto tokens = app.container().read(sessionTokenStoreProvider);
        // Left unawaited on purpose, so that the write below overtakes it.
        auto reading = tokens->readToken();
        TestSupport::await(tokens->writeToken(QStringLiteral("newer")));
        QCOMPARE(TestSupport::await(std::move(reading)), std::optional<QString>(QStringLiteral("newer")));
        // The outer optional tells whether a copy is held at all, the inner one whether there is a
        // token.
        QCOMPARE(tokens->heldToken(), std::optional<std::optional<QString>>(QStringLiteral("newer")));
        QCOMPARE(TestSupport::await(tokens->readToken()), std::optional<QString>(QStringLiteral("newer")));
    }

    // After a failed write neither value can be presumed stored, so the copy is given up and the
    // next read asks the store, which here still has "first".
    void failedWriteDropsTheCopy()
    {
        TestApp app(*m_backend);
        StoreOverrides::useCredentialStore(app.container(), m_store);
        auto tokens = app.container().read(sessionTokenStoreProvider);
        TestSupport::await(tokens->writeToken(QStringLiteral("first")));
        m_store->values().setFailWrites(true);
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, TestSupport::await(tokens->writeToken(QStringLiteral("second"))));
        QVERIFY(!tokens->heldToken());
        m_store->resetCounts();
        QCOMPARE(TestSupport::await(tokens->readToken()), std::optional<QString>(QStringLiteral("first")));
        // One read shows that "first" came from the store and not from memory.
        QCOMPARE(m_store->reads(), 1);
    }

    void unauthorizedBurstEndsTheSessionOnce()
    {
        TestApp app(*m_backend);
        StoreOverrides::useCredentialStore(app.container(), m_store);
        app.signIn(demo::WaiterEmail);
        int forcedLogouts = 0;
        auto api = app.container().read(ApiClient::provider);
        api->onForceLogout = [&] { ++forcedLogouts; };
        // Added after signing in, so the session exists before the refusals begin.
        m_backend->server().addFault(RequestProbe::refusedMe());
        m_store->resetCounts();

        Outcome outcomes[4];
        for (Outcome &outcome : outcomes)
            RequestProbe::get(api, QStringLiteral("/me"), &outcome);
        QTRY_VERIFY(std::all_of(std::begin(outcomes), std::end(outcomes), [](const Outcome &o) { return o.done; }));
        for (const Outcome &outcome : outcomes)
            QVERIFY(outcome.unauthorized);
        // Four refusals of one session make one call: the first ends it and the other three find
        // it ended.
        QCOMPARE(forcedLogouts, 1);
        QCOMPARE(m_store->removals(), 1);
        QVERIFY(!TestSupport::await(m_store->values().read(TokenKey)));
        QVERIFY(!app.preferences().contains(PrefKeys::cachedUser));
        QVERIFY(!app.preferences().contains(PrefKeys::branchId));
    }

    void unauthorizedWithoutTokenKeepsASessionStartedMeanwhile()
    {
        TestApp app(*m_backend);
        StoreOverrides::useCredentialStore(app.container(), m_store);
        int forcedLogouts = 0;
        auto api = app.container().read(ApiClient::provider);
        api->onForceLogout = [&] { ++forcedLogouts; };
        // The delay of 400 ms holds the refusal back long enough for a sign-in to finish first.
        m_backend->server().addFault(RequestProbe::refusedMe(1, std::chrono::milliseconds(400)));
        Outcome pending;
        RequestProbe::get(api, QStringLiteral("/me"), &pending); // sent signed out: no token
        // Waits until the request has arrived; signing in earlier could let it pick up the new
        // token.
        QTRY_COMPARE(m_backend->server().requests().size(), 1);
        QVERIFY(m_backend->server().requests().first().header("Authorization").isEmpty());

        app.signIn(demo::ManagerEmail);
        // If the refusal were already in, the checks below would say nothing about a session
        // started meanwhile.
        QVERIFY2(!pending.done, "the refused request must still be on its way");
        QTRY_VERIFY(pending.done);
        QVERIFY(pending.unauthorized);
        // The refused request carried no token, so its 401 tells nothing about the new session.
        QCOMPARE(forcedLogouts, 0);
        QVERIFY(TestSupport::await(m_store->values().read(TokenKey)));
        QVERIFY(app.preferences().contains(PrefKeys::cachedUser));
    }

    void requestWaitingForTheFirstReadEndsWithTheContainer()
    {
        auto app = std::make_unique<TestApp>(*m_backend);
        StoreOverrides::useCredentialStore(app->container(), m_store);
        // a service holds the client across the wait, as services do
        auto api = app->container().read(ApiClient::provider);
        Outcome outcome;
        RequestProbe::get(api, QStringLiteral("/me"), &outcome);
        QVERIFY(!outcome.done);
        app.reset(); // the application closes while the keychain is being read
        QTRY_VERIFY(outcome.done);
        // The waiting request ends with a failure instead of hanging, though api still keeps the
        // client alive.
        QVERIFY(outcome.failed);
        QVERIFY(m_backend->server().requests().isEmpty());
    }

private:
    std::unique_ptr<TestBackend> m_backend;
    // Shared with each application of a test, so its contents and counts survive a restart.
    std::shared_ptr<DelayedCredentialStore> m_store;
};

BRIVANTA_TEST_GUILESS_MAIN(TestSessionToken)
#include "tst_session_token.moc"
