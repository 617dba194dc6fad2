/*
 * Exercises the network client and the session code on top of it against a test backend, with the
 * failures the tests need injected as rules. Most tests build a TestApp on the shared backend, add
 * a fault or clear the request log, send through the client from the app's container, and then
 * compare the failure, the recorded requests and the stored session state. The fault has to be in
 * place before the request it is meant for, and the log is cleared after sign-in so that only the
 * traffic under test is counted. Two plain socket servers stand in for foreign origins, which the
 * backend itself can't play.
 */
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "core/config/env_config.h"
#include "core/network/api_client.h"
#include "core/network/session_token_store.h"
#include "core/utils/user_facing_error.h"
#include "server/store/database.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/auth_service.h"
#include "features/auth/providers/session_controller.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;

namespace {

// Builds a rule that answers a path with a fixed status and body. With the default of -1 the rule
// stays in force over repeated requests: the burst test gets three 401 answers from a single one.
// Pass 1 where a later request in the same test must reach the real route.
FaultRule forced(const QString &path, int status, const QByteArray &body, int times = -1)
{
    FaultRule rule;
    rule.path = QRegularExpression(path);
    rule.status = status;
    rule.body = body;
    rule.times = times;
    return rule;
}

// Sends a GET that has to fail and hands the failure back by value, so the caller can go on using
// it after the catch block has ended. Only HttpFailure is caught; an exception of another type
// passes through and fails the test.
HttpFailure expectFailure(ProviderContainer &c, const QString &path)
{
    auto api = c.read(ApiClient::provider);
    try {
        TestSupport::await(api->get(path));
    } catch (const HttpFailure &failure) {
        return failure;
    }
    // Reached only when the request succeeded. Throwing here keeps the caller from going on to
    // examine a failure that never happened.
    throw std::runtime_error("the request did not fail");
}

} // namespace

// Qt Test runs init and cleanup around every test function and every data row, so rows share no
// faults, requests or database changes. Blocks within one function do share the backend.
class TestApiClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The warning pattern is registered for each test again because Qt Test drops such patterns
    // when a test function ends. From here on a matching warning fails the running test, even if
    // its own checks hold.
    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        // A reply the client closed is never read again, whatever ended it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("device not open")));
    }
    // Runs after the test body has returned, so a TestApp local to it is already destroyed when
    // its backend goes.
    void cleanup()
    {
        m_backend.reset();
    }

    // Sends three requests: one that takes the branch from the preferences, one that sets its own
    // branch header, and one to a foreign port. The first two are read from the backend's log, the
    // third from the raw bytes a local socket received.
    void sessionHeadersGoToTheBackendOnly()
    {
        TestApp app(*m_backend);
        const User admin = app.signIn(demo::AdminEmail);
        // The second branch is chosen so that the two requests below must show different ids; with
        // the main branch in both places a header that was overwritten would go unnoticed.
        app.preferences().setInt(PrefKeys::branchId, m_backend->secondBranchId());
        auto api = app.container().read(ApiClient::provider);
        m_backend->server().clearRequests();
        TestSupport::await(api->get(QStringLiteral("/me")));

        // a request that names its own branch keeps it
        HttpRequest own;
        own.path = QStringLiteral("/me");
        own.setHeader("X-Branch-ID", QByteArray::number(m_backend->mainBranchId()));
        // Goes through the inner HTTP client because that one takes a whole HttpRequest with its
        // own headers. The session headers are added on this road as well.
        TestSupport::await(api->httpClient->send(own));

        QList<RecordedRequest> requests;
        // The client puts "/api" before a relative path, so "/me" is logged as "/api/me".
        // Filtering by path leaves out whatever else the app may have sent.
        for (const auto &r : m_backend->server().requests()) {
            if (r.path == QStringLiteral("/api/me"))
                requests.append(r);
        }
        // Has to come before the indexed checks below, which would read past the end of a shorter
        // list.
        QCOMPARE(requests.size(), 2);
        QVERIFY(requests[0].header("Authorization").startsWith("Bearer "));
        QCOMPARE(requests[0].header("X-Branch-ID"), QByteArray::number(m_backend->secondBranchId()));
        QCOMPARE(requests[0].header("Origin"), QByteArray("http://127.0.0.1"));
        QCOMPARE(requests[0].header("Referer"), QByteArray("http://127.0.0.1/"));
        QCOMPARE(requests[0].header("Accept"), QByteArray("application/json"));
        QCOMPARE(requests[1].header("X-Branch-ID"), QByteArray::number(m_backend->mainBranchId()));

        // another origin (another port) gets none of the session headers
        QTcpServer foreignServer;
        QVERIFY(foreignServer.listen(QHostAddress::LocalHost, 0));
        QByteArray received;
        connect(&foreignServer, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = foreignServer.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &received] {
                // TCP may deliver the request in pieces, so the bytes are collected until the
                // blank line that ends the headers. A GET has no body, so the answer can be sent
                // at that point.
                received += socket->readAll();
                if (received.contains("\r\n\r\n")) {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                    socket->disconnectFromHost();
                }
            });
        });
        HttpRequest foreign;
        // A full address in the path is used as it is, without the backend's base address or the
        // "/api" prefix being added.
        foreign.path = QStringLiteral("http://127.0.0.1:%1/api/me").arg(foreignServer.serverPort());
        TestSupport::await(api->httpClient->send(foreign));
        // Proves that the request did arrive. Without this, the checks for absent headers would
        // also pass on an empty buffer.
        QVERIFY(received.startsWith("GET /api/me"));
        for (const char *name : {"Authorization:", "X-Branch-ID:", "Origin:", "Referer:"})
            QVERIFY2(!received.contains(name), name);
        Q_UNUSED(admin);
    }

    // Nobody signs in here, so "/me" is refused, yet the request still goes out. Origin is sent
    // all the same: it depends on the target and not on a session.
    void noTokenNoBranchMeansNoHeaders()
    {
        TestApp app(*m_backend);
        m_backend->server().clearRequests();
        expectFailure(app.container(), QStringLiteral("/me"));
        const auto requests = m_backend->server().requests();
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].header("Authorization").isEmpty());
        QVERIFY(requests[0].header("X-Branch-ID").isEmpty());
        QCOMPARE(requests[0].header("Origin"), QByteArray("http://127.0.0.1"));
    }

    // Each row pairs a forced answer with the text and code the client must make of it. A usable
    // message in the body wins for 403, 422 and 429, and a fixed text steps in when it is empty,
    // null, absent or not JSON. For 503 the body's message is passed over.
    void errorKinds_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("statusCode"); // -1: no ApiException
        QTest::newRow("403 message") << 403 << QByteArray("{\"success\":false,\"message\":\"You do not have access to this branch.\"}")
                                     << QStringLiteral("You do not have access to this branch.") << 403;
        QTest::newRow("403 empty message") << 403 << QByteArray("{\"success\":false,\"message\":\"\"}") << ApiMessages::noPermission << 403;
        QTest::newRow("403 not a map") << 403 << QByteArray("<html>denied</html>") << ApiMessages::noPermission << 403;
        QTest::newRow("422 text") << 422 << QByteArray("{\"message\":\"The name is required.\",\"errors\":{\"name\":[\"x\"]}}")
                                  << QStringLiteral("The name is required.") << 422;
        QTest::newRow("422 null") << 422 << QByteArray("{\"message\":null,\"errors\":{}}") << ApiMessages::validationError << 422;
        // A message that is no string is still turned into text: the number 42 becomes "42" and
        // does not fall back to the validation text.
        QTest::newRow("422 number") << 422 << QByteArray("{\"message\":42}") << QStringLiteral("42") << 422;
        // The code changes on the way: the failure keeps status 503, while its cause reports 500
        // with the general server text and "down" is dropped.
        QTest::newRow("503") << 503 << QByteArray("{\"message\":\"down\"}") << ApiMessages::serverError << 500;
        QTest::newRow("429 message") << 429 << QByteArray("{\"success\":false,\"message\":\"Too many requests under new idempotency keys.\"}")
                                     << QStringLiteral("Too many requests under new idempotency keys.") << 429;
        QTest::newRow("429 without message") << 429 << QByteArray("{}") << ApiMessages::tooManyRequests << 429;
        // A 404 gets no cause at all. The empty message is only a filler, since the test returns
        // before it would compare it.
        QTest::newRow("404 unmapped") << 404 << QByteArray("{\"message\":\"Not found\"}") << QString() << -1;
    }

    void errorKinds()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(int, statusCode);
        TestApp app(*m_backend);
        m_backend->server().addFault(forced(QStringLiteral("^/api/me$"), status, body));
        const HttpFailure failure = expectFailure(app.container(), QStringLiteral("/me"));
        // The failure carries the raw status in every row, also where the cause reports another
        // code or there is no cause.
        QCOMPARE(failure.status(), std::optional<int>(status));
        // Rows marked -1 have to leave here, because the checks further down dereference the
        // cause.
        if (statusCode < 0) {
            QVERIFY(!failure.cause());
            QCOMPARE(failure.kind(), HttpFailureKind::BadResponse);
            return;
        }
        QVERIFY(failure.cause());
        QCOMPARE(failure.cause()->message(), message);
        QCOMPARE(failure.cause()->statusCode(), std::optional<int>(statusCode));
        // the text form never carries the request's headers
        QVERIFY(!QString::fromUtf8(failure.what()).contains(QStringLiteral("Bearer")));
    }

    // The order of the two halves matters: the timeout needs a backend that accepts the connection
    // and then stays silent, the refusal needs one that no longer listens.
    void timeoutsAndRefusedConnectionsAreNetworkErrors()
    {
        TestApp app(*m_backend);
        auto api = app.container().read(ApiClient::provider);
        FaultRule slow;
        slow.path = QRegularExpression(QStringLiteral("^/api/me$"));
        // The answer is held for 800 ms while the request gives up after 150 ms, so the limit is
        // reached well before a reply could come.
        slow.delay = std::chrono::milliseconds(800);
        m_backend->server().addFault(slow);
        HttpRequest request;
        request.path = QStringLiteral("/me");
        request.timeoutOverride = std::chrono::milliseconds(150);
        try {
            TestSupport::await(api->httpClient->send(request));
            QFAIL("no timeout");
        } catch (const HttpFailure &failure) {
            // Either kind is accepted, as both stand for a passed time limit. What callers depend
            // on is the same for both: a network cause, and a yes from shouldQueueOfflineMutation.
            QVERIFY(failure.kind() == HttpFailureKind::ConnectionTimeout || failure.kind() == HttpFailureKind::ReceiveTimeout);
            QVERIFY(failure.cause() && failure.cause()->isNetwork());
            // The "null" in the text is the status code that does not exist, because no answer
            // ever came.
            QCOMPARE(failure.cause()->toString(), QStringLiteral("ApiException(null): Network error. Please check your connection."));
            QVERIFY(shouldQueueOfflineMutation(failure));
        }

        m_backend->server().stop();
        const HttpFailure refused = expectFailure(app.container(), QStringLiteral("/me"));
        QCOMPARE(refused.kind(), HttpFailureKind::ConnectionError);
        QVERIFY(refused.cause() && refused.cause()->isNetwork());
        QCOMPARE(userMessageForFailure(refused), ApiMessages::networkError);
    }

    // A request the client ends itself (its time limit, a reply larger than
    // it takes, a redirect to another origin) closes the reply: what follows
    // reads nothing more of it.
    void aReplyEndedByTheClientIsNotReadAfterwards_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("time limit") << QStringLiteral("time limit");
        QTest::newRow("reply too large") << QStringLiteral("too large");
        QTest::newRow("redirect to another origin") << QStringLiteral("redirect");
    }

    // Each row makes the client itself give up on a reply in another way. The main check is not in
    // this body: the warning pattern set in init fails the row if the closed reply is touched
    // again.
    void aReplyEndedByTheClientIsNotReadAfterwards()
    {
        QFETCH(QString, ending);
        TestApp app(*m_backend);
        auto api = app.container().read(ApiClient::provider);
        QTcpServer elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress::LocalHost, 0));
        HttpRequest request;
        request.path = QStringLiteral("/me");
        if (ending == QLatin1String("time limit")) {
            FaultRule slow;
            slow.path = QRegularExpression(QStringLiteral("^/api/me$"));
            slow.delay = std::chrono::milliseconds(800);
            m_backend->server().addFault(slow);
            request.timeoutOverride = std::chrono::milliseconds(150);
        } else if (ending == QLatin1String("too large")) {
            // The body is 4096 spaces and "{}", 4098 bytes against a limit of 64. Leading spaces
            // are valid in JSON, so the size is the only thing wrong with this reply.
            m_backend->server().addFault(forced(QStringLiteral("^/api/me$"), 200, QByteArray(4096, ' ') + "{}"));
            request.maxReplyBytes = 64;
        } else {
            QTcpServer *redirecting = &elsewhere;
            // The redirect target differs from the first address in its port alone, which is
            // enough to make it another origin.
            const quint16 foreignPort = elsewhere.serverPort() + 1;
            connect(redirecting, &QTcpServer::newConnection, this, [redirecting, foreignPort] {
                QTcpSocket *socket = redirecting->nextPendingConnection();
                connect(socket, &QTcpSocket::readyRead, socket, [socket, foreignPort] {
                    socket->readAll();
                    // "Content-Length: 0" completes the reply without the connection being closed,
                    // so it is the client that ends the exchange.
                    socket->write(QByteArrayLiteral("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:") + QByteArray::number(foreignPort)
                                  + QByteArrayLiteral("/api/me\r\nContent-Length: 0\r\n\r\n"));
                });
            });
            // A full address sends this row to the local redirecting server; the test backend
            // takes no part in it.
            request.path = QStringLiteral("http://127.0.0.1:%1/api/me").arg(elsewhere.serverPort());
        }
        bool failed = false;
        try {
            TestSupport::await(api->httpClient->send(request));
        } catch (const HttpFailure &) {
            failed = true;
        }
        QVERIFY(failed);
    }

    // Only a failure before the request was written proves the backend saw
    // nothing of it (a queued write refused at the door may still be taken
    // back here); every failure after it may have reached the backend.
    void failureSaysWhetherTheRequestCanHaveReachedTheBackend_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("sentNothing");
        QTest::newRow("connection refused") << QStringLiteral("refused") << true;
        QTest::newRow("timed out after sending") << QStringLiteral("timeout") << false;
        QTest::newRow("connection closed after sending") << QStringLiteral("dropped") << false;
        QTest::newRow("answered with a status") << QStringLiteral("status") << false;
        // Qt sends the request again by itself after the connection closed
        // without a reply; the refused reconnect says nothing of the first.
        QTest::newRow("backend stopped right after it stored the write") << QStringLiteral("stopped after the write") << false;
        QTest::newRow("connection closed after the write, every time") << QStringLiteral("dropped after the write") << false;
    }

    // All rows send the same POST and differ only in where it breaks: before the connection, while
    // waiting for the answer, after the route has run, or with a proper error status. Only the
    // refused connection may report that nothing was sent.
    void failureSaysWhetherTheRequestCanHaveReachedTheBackend()
    {
        QFETCH(QString, failure);
        QFETCH(bool, sentNothing);
        TestApp app(*m_backend);
        auto api = app.container().read(ApiClient::provider);
        FaultRule rule;
        rule.method = QStringLiteral("POST");
        rule.path = QRegularExpression(QStringLiteral("^/api/categories$"));
        HttpRequest request;
        request.method = "POST";
        request.path = QStringLiteral("/categories");
        request.json = JsonValue(JsonMap{{QStringLiteral("name"), QStringLiteral("Soups")}});
        if (failure == QLatin1String("refused")) {
            // With the listener gone the connection is refused before a byte of the request is
            // written. The rule added further down then has nothing to act on.
            m_backend->server().stop();
        } else if (failure == QLatin1String("timeout")) {
            rule.delay = std::chrono::milliseconds(800);
            request.timeoutOverride = std::chrono::milliseconds(150);
        } else if (failure == QLatin1String("dropped")) {
            rule.dropConnection = true;
        } else if (failure == QLatin1String("stopped after the write")) {
            // With afterRoute the fault strikes once the backend has handled the request, so the
            // category is already stored when the client sees a failure. A claim that nothing was
            // sent would be wrong here.
            rule.afterRoute = true;
            rule.stopListening = true;
        } else if (failure == QLatin1String("dropped after the write")) {
            rule.afterRoute = true;
            rule.dropConnection = true;
        } else {
            // An answer with a status is proof in itself that the request arrived, even though the
            // backend turned it down.
            rule.status = 503;
            rule.body = QByteArray("{\"message\":\"down\"}");
        }
        m_backend->server().addFault(rule);
        try {
            TestSupport::await(api->httpClient->send(request));
            QFAIL("the request did not fail");
        } catch (const HttpFailure &caught) {
            QCOMPARE(caught.sentNothing(), sentNothing);
        }
    }

    // A form's save keeps its key while it sends the same and has not
    // succeeded; anything else sent, or a success, is a new write.
    void formSaveKeyFollowsWhatIsSent()
    {
        // Traced through: "Lena" gives key 1 and keeps it, "Leena" gives key 2 and keeps it. Going
        // back to "Lena" gives a third key and not key 1, so only the content sent last is
        // remembered. After saved() even the same content gets a new key.
        FormSaveKey form;
        const QByteArray first = form.keyFor("name=Lena");
        QVERIFY(!first.isEmpty());
        QCOMPARE(form.keyFor("name=Lena"), first);
        const QByteArray changed = form.keyFor("name=Leena");
        QVERIFY(changed != first);
        QCOMPARE(form.keyFor("name=Leena"), changed);
        QVERIFY(form.keyFor("name=Lena") != first);
        const QByteArray again = form.keyFor("name=Lena");
        form.saved();
        QVERIFY(form.keyFor("name=Lena") != again);
    }

    // The counts are those after the write was applied exactly once to a table holding one
    // "Quickfire Starters". POST adds a row (1 and 1), PUT renames it (1 and 0), DELETE removes it
    // (0 and 0). A POST applied twice would leave 2 soups.
    void everyWriteCarriesOneKeyOnEveryTry_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("soupsAfter");
        QTest::addColumn<int>("startersAfter");
        QTest::newRow("POST") << QByteArray("POST") << 1 << 1;
        QTest::newRow("PUT") << QByteArray("PUT") << 1 << 0;
        QTest::newRow("DELETE") << QByteArray("DELETE") << 0 << 0;
    }

    void everyWriteCarriesOneKeyOnEveryTry()
    {
        // The first reply is lost after the backend stored the write: Qt sends
        // the request again by itself, and the backend must know it again.
        QFETCH(QByteArray, method);
        QFETCH(int, soupsAfter);
        QFETCH(int, startersAfter);
        TestApp app(*m_backend);
        app.signIn(demo::AdminEmail);
        auto api = app.container().read(ApiClient::provider);
        // Created before the fault is added, so this request is answered normally and its id can
        // serve as the target of the PUT and DELETE rows.
        const HttpResponse made = TestSupport::await(api->post(QStringLiteral("/categories"), JsonValue(JsonMap{{QStringLiteral("name"), QStringLiteral("Quickfire Starters")}})));
        const qint64 starters = made.data().toMap().value(QStringLiteral("id")).toInteger();
        // Counts straight in the backend's database, past the client. A query without a result
        // gives -1, which no row expects, so it can't pass for a count of zero.
        const auto named = [this](const QString &name) {
            QSqlQuery query = m_backend->server().database().exec(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name = ?"), {name});
            return query.next() ? query.value(0).toInt() : -1;
        };
        FaultRule lost;
        lost.method = QString::fromLatin1(method);
        // The pattern has no end anchor because it must match both "/api/categories" for POST and
        // "/api/categories/<id>" for the other two methods.
        lost.path = QRegularExpression(QStringLiteral("^/api/categories"));
        lost.afterRoute = true;
        lost.dropConnection = true;
        // Only the first try loses its reply. The second, sent by Qt, is answered, and that is why
        // the caller sees a success.
        lost.times = 1;
        m_backend->server().addFault(lost);
        // Drops the sign-in and the creating POST from the log, so that the list read below holds
        // just the tries of one write.
        m_backend->server().clearRequests();

        const JsonValue soups(JsonMap{{QStringLiteral("name"), QStringLiteral("Quickfire Soups")}});
        const QString path = QStringLiteral("/categories/%1").arg(starters);
        HttpResponse reply;
        if (method == "POST")
            reply = TestSupport::await(api->post(QStringLiteral("/categories"), soups));
        else if (method == "PUT")
            reply = TestSupport::await(api->put(path, soups));
        else
            reply = TestSupport::await(api->del(path));
        QVERIFY(reply.isSuccess());

        const QList<RecordedRequest> tries = m_backend->server().requests();
        // Two requests must have been seen: with a single one the equal keys below would prove
        // nothing, as first and last would be the same entry.
        QCOMPARE(tries.size(), 2);
        const QByteArray key = tries.first().header(IdempotencyKeyHeader);
        QVERIFY(!key.isEmpty());
        QCOMPARE(tries.last().header(IdempotencyKeyHeader), key);
        QCOMPARE(named(QStringLiteral("Quickfire Soups")), soupsAfter);
        QCOMPARE(named(QStringLiteral("Quickfire Starters")), startersAfter);

        // A key the caller made stays the request's own.
        m_backend->server().clearRequests();
        TestSupport::await(api->post(QStringLiteral("/categories"), JsonValue(JsonMap{{QStringLiteral("name"), QStringLiteral("Salads")}}), "the-action"));
        QCOMPARE(m_backend->server().requests().constFirst().header(IdempotencyKeyHeader), QByteArray("the-action"));
    }

    // Two 401 answers in a row must end the session a single time. The rule has no limit on its
    // uses, so it also serves the third request after the guard has run out.
    void unauthorizedBurstEndsTheSessionOnce()
    {
        TestApp app(*m_backend);
        app.signIn(demo::WaiterEmail);
        int forcedLogouts = 0;
        auto api = app.container().read(ApiClient::provider);
        api->onForceLogout = [&] { ++forcedLogouts; };
        m_backend->server().addFault(forced(QStringLiteral("^/api/me$"), 401, "{\"message\":\"Unauthenticated.\"}"));

        for (int i = 0; i < 2; ++i) {
            const HttpFailure f = expectFailure(app.container(), QStringLiteral("/me"));
            QVERIFY(f.cause() && f.cause()->isUnauthorized());
            QCOMPARE(f.cause()->message(), ApiMessages::sessionExpired);
        }
        QCOMPARE(forcedLogouts, 1);
        // The one logout also cleans up: token, cached user and branch are all gone from their
        // stores.
        QVERIFY(!TestSupport::await(app.credentials().read(QStringLiteral("auth_token"))));
        QVERIFY(!app.preferences().contains(PrefKeys::cachedUser));
        QVERIFY(!app.preferences().contains(PrefKeys::branchId));

        // after the guard period a new burst ends a new session again
        TestSupport::await(app.container().read(sessionTokenStoreProvider)->writeToken(QStringLiteral("another")));
        // Waits in the event loop until the guard has lapsed. A 401 that came sooner would be
        // swallowed as part of the first burst, and the count would stay at 1.
        QTRY_VERIFY(!api->isUnauthorizedGuardActive());
        expectFailure(app.container(), QStringLiteral("/me"));
        QCOMPARE(forcedLogouts, 2);
    }

    // A 401 speaks only for the token its request was sent with. Here the token is replaced while
    // the request is under way, so the late refusal must reach the caller without a logout and
    // without removing the new token.
    void unauthorizedForAnOlderTokenKeepsTheNewSession()
    {
        TestApp app(*m_backend);
        app.signIn(demo::WaiterEmail);
        int forcedLogouts = 0;
        auto api = app.container().read(ApiClient::provider);
        api->onForceLogout = [&] { ++forcedLogouts; };
        FaultRule slow401 = forced(QStringLiteral("^/api/me$"), 401, "{\"message\":\"Unauthenticated.\"}", 1);
        // The answer is held back for 200 ms, which leaves room to store the new token before the
        // 401 arrives.
        slow401.delay = std::chrono::milliseconds(200);
        m_backend->server().addFault(slow401);
        const auto meRequests = [this] {
            int n = 0;
            for (const auto &r : m_backend->server().requests())
                n += r.path == QStringLiteral("/api/me") ? 1 : 0;
            return n;
        };
        // Counted beforehand so that the wait below looks for one more request, whatever was
        // logged during sign-in.
        const int before = meRequests();
        auto pending = api->get(QStringLiteral("/me"));
        // a new sign-in stores a new token while the old request is on its way (held by the backend)
        QTRY_COMPARE(meRequests(), before + 1);
        // Must come after the backend has logged the request; stored any earlier, the new token
        // might be the one that is sent and the 401 would rightly end the session.
        TestSupport::await(app.container().read(sessionTokenStoreProvider)->writeToken(QStringLiteral("newer-token")));
        try {
            // The task is moved into the await because the local variable gives up its ownership
            // here; it is not to be used afterwards.
            TestSupport::await(std::move(pending));
            QFAIL("expected a 401");
        } catch (const HttpFailure &f) {
            QVERIFY(f.cause() && f.cause()->isUnauthorized());
        }
        QCOMPARE(forcedLogouts, 0);
        QCOMPARE(TestSupport::await(app.credentials().read(QStringLiteral("auth_token"))), std::optional<QString>(QStringLiteral("newer-token")));
    }

    // Reading the token is what moves it. The first read fails at the protected store and throws,
    // and leaves the plain copy alone; the second writes it there and only then removes the copy.
    // The other order could lose the token between the two steps.
    void tokenInPreferencesMovesToTheCredentialStore()
    {
        TestApp app(*m_backend);
        app.preferences().setString(PrefKeys::authToken, QStringLiteral("legacy"));
        app.credentials().setFailWrites(true);
        auto tokens = app.container().read(sessionTokenStoreProvider);
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, TestSupport::await(tokens->readToken()));
        // the plain copy stays until the protected write succeeded
        QVERIFY(app.preferences().contains(PrefKeys::authToken));
        app.credentials().setFailWrites(false);
        QCOMPARE(TestSupport::await(tokens->readToken()), std::optional<QString>(QStringLiteral("legacy")));
        QVERIFY(!app.preferences().contains(PrefKeys::authToken));
        QCOMPARE(TestSupport::await(app.credentials().read(QStringLiteral("auth_token"))), std::optional<QString>(QStringLiteral("legacy")));
    }

    // Sign-in has its own texts: a 404 reads as unreachable, and a 200 with "success" false shows
    // the fixed login text and not the "nope" of the body. For 429 the backend's message is kept
    // if there is one.
    void loginFailureTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("success false") << 200 << QByteArray("{\"success\":false,\"message\":\"nope\"}") << AuthMessages::loginFailed;
        QTest::newRow("server error") << 500 << QByteArray("{}") << ApiMessages::serverError;
        QTest::newRow("not found") << 404 << QByteArray("{}") << AuthMessages::unreachable;
        QTest::newRow("too many requests") << 429 << QByteArray("{\"success\":false,\"message\":\"Too many login attempts. Please try again later.\"}")
                                           << QStringLiteral("Too many login attempts. Please try again later.");
        QTest::newRow("too many requests, no message") << 429 << QByteArray("<html>busy</html>") << ApiMessages::tooManyRequests;
        QTest::newRow("id as text") << 200
                                    << QByteArray("{\"success\":true,\"data\":{\"token\":\"t\",\"user\":{\"id\":\"5\",\"name\":\"A\",\"email\":\"a@b.c\"}}}")
                                    << AuthMessages::cannotSignIn;
        // The fraction 5.0 equals 5 in value but is refused like the text "5": a user id must be
        // written as a whole number in the JSON.
        QTest::newRow("id as fraction") << 200
                                        << QByteArray("{\"success\":true,\"data\":{\"token\":\"t\",\"user\":{\"id\":5.0,\"name\":\"A\",\"email\":\"a@b.c\"}}}")
                                        << AuthMessages::cannotSignIn;
    }

    void loginFailureTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        TestApp app(*m_backend);
        m_backend->server().addFault(forced(QStringLiteral("^/api/login$"), status, body));
        auto auth = app.container().read(authServiceProvider);
        try {
            TestSupport::await(auth->login(demo::AdminEmail, TestBackend::password));
            QFAIL("login succeeded");
        } catch (const UserFacingError &e) {
            QCOMPARE(e.message(), message);
        }
        // Whatever the reason of the failure, no user may be left in the auth state.
        QVERIFY(!app.container().read(authStateProvider));
    }

    // A sign-in is no write the backend keeps a key for: it goes without an
    // Idempotency-Key, so no cap on a user's keys can lock the user out.
    void signInCarriesNoIdempotencyKey()
    {
        TestApp app(*m_backend);
        m_backend->server().clearRequests();
        app.signIn(demo::AdminEmail);
        QList<RecordedRequest> signIns;
        // Picks out the login request by its path, so other requests made during sign-in neither
        // change the count nor hide a key.
        for (const RecordedRequest &request : m_backend->server().requests()) {
            if (request.path == QStringLiteral("/api/login"))
                signIns.append(request);
        }
        QCOMPARE(signIns.size(), 1);
        QVERIFY(signIns.first().header(IdempotencyKeyHeader).isEmpty());
    }

    // The wrong password has spaces at both ends so that trimming would show in the recorded body.
    // The text shown is not pinned to a wording: it must not be empty, and not be the one for an
    // unreachable backend.
    void wrongPasswordShowsTheBackendMessageAndPasswordIsSentUntrimmed()
    {
        TestApp app(*m_backend);
        auto auth = app.container().read(authServiceProvider);
        m_backend->server().clearRequests();
        try {
            TestSupport::await(auth->login(demo::AdminEmail, QStringLiteral("  wrong  ")));
            QFAIL("login succeeded");
        } catch (const UserFacingError &e) {
            QVERIFY(!e.message().isEmpty());
            QVERIFY(e.message() != AuthMessages::unreachable);
        }
        const auto body = Json::parseMap(m_backend->server().requests().last().body);
        QCOMPARE(body.value(QStringLiteral("password")).toString(), QStringLiteral("  wrong  "));
    }

    // Five starts of the app, each with its own TestApp but all on one backend. A block therefore
    // has to leave the backend usable for the next: its faults are limited to one use, and a
    // stopped server is started again.
    void startupRoads()
    {
        // no token: no request, signed out
        {
            TestApp app(*m_backend);
            m_backend->server().clearRequests();
            TestSupport::await(SessionController::checkAuth(app.container(), [] { return true; }));
            QVERIFY(m_backend->server().requests().isEmpty());
            QVERIFY(!app.container().read(isAuthenticatedProvider));
        }
        // a stored session is confirmed and the home branch stored
        {
            TestApp app(*m_backend);
            app.signIn(demo::ManagerEmail);
            // Clears the signed-in state in memory while the stored token and cached user remain,
            // which is how a fresh start of the app finds things.
            SessionController::resetSessionState(app.container());
            // 999 plays an outdated branch id. The check must replace it with the main branch,
            // which is the home branch of this user.
            app.preferences().setInt(PrefKeys::branchId, 999);
            TestSupport::await(SessionController::checkAuth(app.container(), [] { return true; }));
            QVERIFY(app.container().read(isAuthenticatedProvider));
            QCOMPARE(app.container().read(authStateProvider)->email, demo::ManagerEmail);
            QCOMPARE(app.preferences().getInt(PrefKeys::branchId), std::optional<qint64>(m_backend->mainBranchId()));
        }
        // backend down with a cached user: bootstrapped from the cache
        {
            TestApp app(*m_backend);
            app.signIn(demo::WaiterEmail);
            SessionController::resetSessionState(app.container());
            FaultRule down;
            down.path = QRegularExpression(QStringLiteral("^/api/me$"));
            down.status = 503;
            // Used up by the one "/me" of this start; an unlimited rule would also break the later
            // blocks.
            down.times = 1;
            m_backend->server().addFault(down);
            // More than silencing: Qt Test fails the test if an announced message does not appear,
            // so this proves the cached road was taken.
            QTest::ignoreMessage(QtDebugMsg, "[Auth] Bootstrapping from cached session");
            TestSupport::await(SessionController::checkAuth(app.container(), [] { return true; }));
            QVERIFY(app.container().read(isAuthenticatedProvider));
            QCOMPARE(app.container().read(authStateProvider)->email, demo::WaiterEmail);
        }
        // backend down, no cached user: login screen, the token stays
        {
            TestApp app(*m_backend);
            app.signIn(demo::WaiterEmail);
            SessionController::resetSessionState(app.container());
            // With the cached user removed there is nothing to start from. The token is kept
            // because an unreachable backend says nothing about whether it is still valid.
            app.preferences().remove(PrefKeys::cachedUser);
            m_backend->server().stop();
            QTest::ignoreMessage(QtDebugMsg, "[Auth] Transient error during startup; no cached session available");
            TestSupport::await(SessionController::checkAuth(app.container(), [] { return true; }));
            QVERIFY(!app.container().read(isAuthenticatedProvider));
            QVERIFY(TestSupport::await(app.credentials().read(QStringLiteral("auth_token"))));
            // The next block signs in on the same backend and needs it listening again.
            QVERIFY(m_backend->server().start());
        }
        // "/me" answered without success: the session is dropped
        {
            TestApp app(*m_backend);
            app.signIn(demo::WaiterEmail);
            SessionController::resetSessionState(app.container());
            // The status is 200, so the refusal lies in the body alone. Unlike an outage this is a
            // definite answer, and token, cached user and branch are all removed.
            m_backend->server().addFault(forced(QStringLiteral("^/api/me$"), 200, "{\"success\":false,\"message\":\"no\"}", 1));
            TestSupport::await(SessionController::checkAuth(app.container(), [] { return true; }));
            QVERIFY(!app.container().read(isAuthenticatedProvider));
            QVERIFY(!TestSupport::await(app.credentials().read(QStringLiteral("auth_token"))));
            QVERIFY(!app.preferences().contains(PrefKeys::cachedUser));
            QVERIFY(!app.preferences().contains(PrefKeys::branchId));
        }
    }

    // The refused write must neither throw out of signOut nor stop it halfway: the session in
    // memory and the cached user have to go even if the token can't be removed.
    void signOutAlwaysEndsSignedOut()
    {
        TestApp app(*m_backend);
        app.signIn(demo::ManagerEmail);
        // Set to something other than 0, so that the return to the first index can be seen.
        app.container().set(shellIndexProvider, 4);
        app.credentials().setFailWrites(true); // the keychain refuses the removal
        TestSupport::await(SessionController::signOut(app.container()));
        QVERIFY(!app.container().read(isAuthenticatedProvider));
        QVERIFY(!app.container().read(authStateProvider));
        QCOMPARE(app.container().read(shellIndexProvider), 0);
        QVERIFY(!app.preferences().contains(PrefKeys::cachedUser));
    }

    // The path and a trailing slash are cut off. Port 443 is the default for https and goes too,
    // while 8787 is not the default for http and stays. Text that is no address comes back
    // unchanged.
    void frontendOriginKeepsOnlyNonDefaultPorts_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("origin");
        QTest::newRow("https default") << QStringLiteral("https://pos.example.com/app/") << QStringLiteral("https://pos.example.com");
        QTest::newRow("https 443") << QStringLiteral("https://pos.example.com:443") << QStringLiteral("https://pos.example.com");
        QTest::newRow("http port") << QStringLiteral("http://127.0.0.1:8787") << QStringLiteral("http://127.0.0.1:8787");
        QTest::newRow("not an address") << QStringLiteral("pos-frontend") << QStringLiteral("pos-frontend");
    }

    void frontendOriginKeepsOnlyNonDefaultPorts()
    {
        QFETCH(QString, configured);
        QFETCH(QString, origin);
        QCOMPARE(EnvConfig::frontendOriginFrom(configured), origin);
    }

private:
    // Owned here and replaced for each test or data row; null outside the span from init to
    // cleanup.
    std::unique_ptr<TestBackend> m_backend;
};

// The moc output is included below because the Q_OBJECT class is defined in a source file; without
// it the class has no meta-object code and the program would not link.
BRIVANTA_TEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
