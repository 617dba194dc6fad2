// Sign-in, tokens, branch scope, the reply envelope and the test switches of the
// backend stand-in, exercised over real HTTP on 127.0.0.1.

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/branch_repository.h"
#include "server/store/database.h"
#include "server/store/user_repository.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;
using namespace std::chrono_literals;

namespace {
// Drives a seeded server as a client would and compares what arrives with what the server stored.
// init() starts the server before each test row and cleanup() stops it. Most tests sign in through
// m_client, send the token as a bearer header, change something directly on m_server, such as a
// fault or a user, and then look at the next reply. The server reads its time from m_now, so the
// expiry and throttle tests move that value instead of waiting, while fault delays pass in real
// milliseconds. Tests that count requests or tokens depend on the exact number of sign-ins made
// before the count.
const QString SessionPassword = QStringLiteral(" demo pass ");
// A wrong password and an unknown e-mail must give this same text, so the reply does not tell
// which accounts exist.
const QString BadCredentials = QStringLiteral("These credentials do not match our records.");
// Expected for a branch of another tenant, an unknown id and a malformed header alike, so the
// reply does not tell whether the branch exists.
const QString NoBranchAccess = QStringLiteral("You do not have access to this branch.");
} // namespace

class TestServerSession : public SeededServerTest
{
    Q_OBJECT

private:
    // One test object runs all the rows and init() does not reset this value, so it only moves
    // forward from row to row. Tests should therefore step it by a difference, as they do with 61,
    // 3599 and 3601 seconds, and not expect noon of the first of March.
    QDateTime m_now = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

    // Both keys are sent even when a value is empty, so the rows without an e-mail or password
    // test an empty string and not an absent key.
    QJsonObject loginBody(const QString &email, const QString &password)
    {
        return {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    }

    // Leaves times at its default of -1, so the fault stays until clearFaults(). An empty method
    // matches any method.
    static FaultRule statusFault(const QString &method, const QString &path, int status)
    {
        FaultRule rule;
        rule.method = method;
        rule.path = QRegularExpression(path);
        rule.status = status;
        return rule;
    }

    // Sets no status, so the real route still answers, only later, and just for the first matching
    // request.
    static FaultRule delayFault(const QString &path, std::chrono::milliseconds delay)
    {
        FaultRule rule;
        rule.path = QRegularExpression(path);
        rule.times = 1;
        rule.delay = delay;
        return rule;
    }

    //! A second tenant with one branch; answers the branch id.
    qint64 createForeignBranch()
    {
        // The branch below needs its tenant to exist first. The insert answers the id of the new
        // row, which ties the branch to this tenant and not to the seeded one.
        const qint64 tenant = m_server->database().insert(
            QStringLiteral("INSERT INTO tenants (name, created_at) VALUES ('Other', '2025-01-01T00:00:00Z')"));
        BranchRecord branch;
        branch.tenantId = tenant;
        branch.name = QStringLiteral("Elsewhere");
        branch.slug = QStringLiteral("elsewhere");
        return m_server->branches().create(branch);
    }

private Q_SLOTS:
    void init()
    {
        BackendServerOptions options = quickOptions();
        // The expiry tests are built around this number: 3599 seconds later a token still works,
        // 3601 seconds later it does not.
        options.tokenLifetime = 3600s;
        // Captures the object and not a copy of the time, so a later change of m_now reaches the
        // server while it runs.
        options.clock = [this] { return m_now; };
        // Blanks around the password are part of it.
        QVERIFY(startSeeded(options, SessionPassword));
        QVERIFY(m_server->port() != 0);
    }

    // Runs also after a failed check has left the test early, so the next row does not start
    // beside a server still running.
    void cleanup() { stopSeeded(); }

    void login_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("errorField");

        QTest::newRow("admin") << demo::AdminEmail << SessionPassword << 200 << "Login successful" << "";
        // The address is trimmed and compared without regard to case, and the reply carries the
        // stored spelling, which login() compares with.
        QTest::newRow("e-mail case and blanks ignored") << "  ADMIN@Brivanta.test " << SessionPassword << 200 << "Login successful" << "";
        QTest::newRow("wrong password") << demo::WaiterEmail << "demo pass" << 422 << BadCredentials << "email";
        // The stored password has a blank at each end. Sent without them it must fail, which shows
        // that the server does not trim what it hashes or compares.
        QTest::newRow("password is not trimmed") << demo::WaiterEmail << SessionPassword.trimmed() << 422 << BadCredentials << "email";
        QTest::newRow("unknown e-mail") << "nobody@brivanta.test" << SessionPassword << 422 << BadCredentials << "email";
        QTest::newRow("no password") << demo::AdminEmail << "" << 422 << "The password field is required." << "password";
        QTest::newRow("no e-mail") << "" << SessionPassword << 422 << "The email field is required." << "email";
    }

    void login()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, errorField);

        const HttpResult result = m_client->post(QStringLiteral("/api/login"), loginBody(email, password));
        QCOMPARE(result.status, status);
        QCOMPARE(result.json.value("success").toBool(), status == 200);
        QCOMPARE(result.json.value("message").toString(), message);
        if (status == 200) {
            const QJsonObject data = result.json.value("data").toObject();
            // Both rows that expect 200 sign in as the admin. A successful row for another account
            // would need its own expected address here.
            QCOMPARE(data.value("user").toObject().value("email").toString(), demo::AdminEmail);
            const QString token = data.value("token").toString();
            // Base64 carries 6 bits a character, so 256 bits need 42.67 characters, rounded up to
            // 43 without padding.
            QVERIFY(token.size() >= 43); // 256 bits
            QVERIFY(token != m_client->login(demo::AdminEmail, SessionPassword)); // every sign-in gets its own
        } else {
            // Validation errors are keyed by the name of the field. Refused credentials are
            // reported under email too, also when the password was the wrong part.
            QVERIFY(result.json.value("errors").toObject().contains(errorField));
        }
    }

    void loginRejectsBodiesThatAreNotObjects_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not json") << QByteArray("email=a&password=b");
        QTest::newRow("array") << QByteArray("[1,2]");
        // This one is an object, but its values are numbers, which must be refused and not
        // converted to text.
        QTest::newRow("numbers") << QByteArray(R"({"email": 5, "password": 6})");
    }

    void loginRejectsBodiesThatAreNotObjects()
    {
        QFETCH(QByteArray, body);
        // Uses send() with raw bytes because the post() helper is given a JSON object and could
        // not carry these bodies.
        const HttpResult result = m_client->send("POST", QStringLiteral("/api/login"), body);
        QCOMPARE(result.status, 422);
        // Compared as a JSON value on purpose: an absent key is undefined and differs from false,
        // while toBool() would turn it into false and hide the gap.
        QCOMPARE(result.json.value("success"), QJsonValue(false));
        QVERIFY(!result.json.value("message").toString().isEmpty());
    }

    // Five failures use up the allowance, so the sixth attempt is refused whatever its password.
    // That attempt spells the address in another case, which shows that the count belongs to the
    // normalised address and cannot be dodged by changing letters.
    void failedLoginsAreThrottledPerEmail()
    {
        for (int i = 0; i < 5; ++i) {
            const HttpResult result = m_client->post(QStringLiteral("/api/login"), loginBody(demo::WaiterEmail, QStringLiteral("guess")));
            QCOMPARE(result.json.value("message").toString(), BadCredentials);
        }
        // Now even the right password is refused, with the throttle's own message.
        HttpResult result = m_client->post(QStringLiteral("/api/login"), loginBody(QStringLiteral("Waiter@Brivanta.test"), SessionPassword));
        QCOMPARE(result.status, 422);
        QCOMPARE(result.json.value("message").toString(), QStringLiteral("Too many login attempts. Please try again later."));

        // Other accounts are not affected.
        QVERIFY(!m_client->login(demo::AdminEmail, SessionPassword).isEmpty());

        // Once the window has passed the account signs in again, and the count starts afresh.
        m_now = m_now.addSecs(61);
        QVERIFY(!m_client->login(demo::WaiterEmail, SessionPassword).isEmpty());
        // A single wrong guess now gets the ordinary message. Had the old five failures still
        // counted, this would be the throttle's message again.
        result = m_client->post(QStringLiteral("/api/login"), loginBody(demo::WaiterEmail, QStringLiteral("guess")));
        QCOMPARE(result.json.value("message").toString(), BadCredentials);
    }

    void meAnswersTheUserInTheExactShape()
    {
        const QString token = m_client->login(demo::ManagerEmail, SessionPassword);
        const HttpResult result = m_client->get(QStringLiteral("/api/me"), ServerTestClient::bearer(token));
        QCOMPARE(result.status, 200);
        QCOMPARE(result.json.value("success"), QJsonValue(true));
        const QJsonObject user = result.json.value("data").toObject();
        QStringList keys = user.keys();
        keys.sort();
        // The list is exact, so adding a field to the user object breaks this test as surely as
        // removing one. Both sides are in alphabetical order.
        QCOMPARE(keys, QStringList({"branch_id", "email", "id", "name", "permissions", "roles", "tenant_id"}));
        QCOMPARE(user.value("email").toString(), demo::ManagerEmail);
        QCOMPARE(user.value("roles").toArray(), QJsonArray({"manager"}));
        // The manager's home branch is the first seeded one; the branch header tests rely on the
        // same fact when they refuse branch 2.
        QCOMPARE(user.value("branch_id").toInteger(), m_seed.branchIds.first());
        QCOMPARE(user.value("tenant_id").toInteger(), m_seed.tenantId);
        QVERIFY(user.value("permissions").toArray().contains(QJsonValue("manage_pos")));
        QVERIFY(!user.value("permissions").toArray().contains(QJsonValue("manage_branches")));
        // Ids travel as JSON integers, never as 5.0 or "5".
        static const QRegularExpression integerIds(R"re("(id|branch_id|tenant_id)":\d+[,}])re");
        // Proves only that at least one id is a bare integer, since it stops at the first match.
        // The next check looks for fractions anywhere in the body.
        QCOMPARE(integerIds.globalMatch(QString::fromUtf8(result.body)).hasNext(), true);
        QVERIFY(!result.body.contains(".0,"));
        QVERIFY(!result.body.contains("password"));
    }

    void refusedTokensAnswer401_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("no header") << "none";
        QTest::newRow("unknown token") << "unknown";
        QTest::newRow("other scheme") << "basic";
        QTest::newRow("expired") << "expired";
        QTest::newRow("disabled user") << "disabled";
        QTest::newRow("signed out") << "logout";
    }

    void refusedTokensAnswer401()
    {
        QFETCH(QString, how);
        // Each row begins with a token that works, so a 401 below comes from the one thing the row
        // changes and not from a failed sign-in.
        const QString token = m_client->login(demo::WaiterEmail, SessionPassword);
        QVERIFY(!token.isEmpty());
        Headers headers = ServerTestClient::bearer(token);
        // The unknown token keeps its length and alphabet and differs only in the first four
        // characters, so it is refused for not being stored and not for its form. The basic row
        // sends a valid token under the wrong scheme. Expiry, disabling and signing out leave the
        // header as it is and change the server's side.
        if (how == "none")
            headers.clear();
        else if (how == "unknown")
            headers = ServerTestClient::bearer(QString(token).replace(0, 4, QStringLiteral("AAAA")));
        else if (how == "basic")
            headers = {{"Authorization", "Basic " + token.toLatin1()}};
        else if (how == "expired")
            m_now = m_now.addSecs(3601);
        else if (how == "disabled")
            m_server->users().setActive(m_seed.accounts.at(2).userId, false);
        else if (how == "logout")
            QCOMPARE(m_client->post(QStringLiteral("/api/logout"), {}, headers).status, 200);

        // Two routes are tried because the branch list also checks branch scope, and a refused
        // token must give 401 there as well, not 403.
        for (const QString &path : {QStringLiteral("/api/me"), QStringLiteral("/api/branches")}) {
            const HttpResult result = m_client->get(path, headers);
            QCOMPARE(result.status, 401);
            // Compares the whole object, so an extra key such as errors would fail, and data has
            // to be present as null.
            QCOMPARE(result.json, QJsonObject({{"success", false}, {"data", QJsonValue::Null}, {"message", "Unauthenticated."}}));
        }
    }

    void tokenStillValidJustBeforeExpiry()
    {
        const QString token = m_client->login(demo::WaiterEmail, SessionPassword);
        m_now = m_now.addSecs(3599);
        QCOMPARE(m_client->get(QStringLiteral("/api/me"), ServerTestClient::bearer(token)).status, 200);
    }

    void secretsAreStoredHashed()
    {
        const QString token = m_client->login(demo::AdminEmail, SessionPassword);
        QSqlQuery users = m_server->database().exec(QStringLiteral("SELECT password_hash FROM users"));
        int rows = 0;
        while (users.next()) {
            ++rows;
            const QString stored = users.value(0).toString();
            // The 8 is the iteration count, kept low to make the tests quick. It must agree with
            // what quickOptions() sets, or this prefix no longer matches.
            QVERIFY(stored.startsWith(QStringLiteral("pbkdf2_sha256$8$")));
            // Searching for the trimmed form covers both cases, because any text holding the
            // password with its blanks also holds it without them.
            QVERIFY(!stored.contains(SessionPassword.trimmed()));
        }
        // The four demo sign-ins and the named staff of every branch.
        QVERIFY(rows >= 4);
        // Same password, different salts.
        QCOMPARE(m_server->database().scalar(QStringLiteral("SELECT COUNT(DISTINCT password_hash) FROM users")).toInt(), rows);
        // Looks the token up in plain form and must find nothing. The next check finds one row in
        // the table, so this zero does not come from an empty table; that one row is the single
        // sign-in of this test.
        QCOMPARE(m_server->database().scalar(QStringLiteral("SELECT COUNT(*) FROM api_tokens WHERE token_hash = ?"), {token}).toInt(), 0);
        QCOMPARE(m_server->database().scalar(QStringLiteral("SELECT COUNT(*) FROM api_tokens")).toInt(), 1);
    }

    void branchHeaderIsChecked_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QByteArray>("branchHeader"); // "-" sends no header
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("branchCount");

        QTest::newRow("admin, no header") << demo::AdminEmail << QByteArray("-") << 200 << 2;
        QTest::newRow("admin, home branch") << demo::AdminEmail << QByteArray("1") << 200 << 2;
        QTest::newRow("admin, other branch of tenant") << demo::AdminEmail << QByteArray("2") << 200 << 2;
        // The foreign branch is created only when the row runs, so a marker stands here and the
        // test replaces it with the real id.
        QTest::newRow("admin, other tenant") << demo::AdminEmail << QByteArray("FOREIGN") << 403 << 0;
        QTest::newRow("admin, unknown") << demo::AdminEmail << QByteArray("9999") << 403 << 0;
        QTest::newRow("admin, negative") << demo::AdminEmail << QByteArray("-1700000000000000") << 403 << 0;
        QTest::newRow("admin, zero") << demo::AdminEmail << QByteArray("0") << 403 << 0;
        QTest::newRow("admin, garbage") << demo::AdminEmail << QByteArray("main") << 403 << 0;
        // The value would equal the home branch if read as a number. Only plain whole digits are
        // accepted, so it is refused.
        QTest::newRow("admin, fraction") << demo::AdminEmail << QByteArray("1.0") << 403 << 0;
        // An empty header is not the same as none: without the header the request is answered,
        // with an empty one it is refused.
        QTest::newRow("admin, empty") << demo::AdminEmail << QByteArray("") << 403 << 0;
        // Too large for 64 bits, so it must be refused and not wrap round to some other id.
        QTest::newRow("admin, huge") << demo::AdminEmail << QByteArray("99999999999999999999999") << 403 << 0;
        QTest::newRow("waiter, home branch") << demo::WaiterEmail << QByteArray("1") << 200 << 1;
        QTest::newRow("waiter, no header") << demo::WaiterEmail << QByteArray("-") << 200 << 1;
        QTest::newRow("waiter, other branch of tenant") << demo::WaiterEmail << QByteArray("2") << 403 << 0;
        QTest::newRow("manager, other branch of tenant") << demo::ManagerEmail << QByteArray("2") << 403 << 0;
    }

    void branchHeaderIsChecked()
    {
        QFETCH(QString, email);
        QFETCH(QByteArray, branchHeader);
        QFETCH(int, status);
        QFETCH(int, branchCount);

        // Created in every row, not just the foreign one. The expected count of 2 for the admin
        // thus also shows that a third branch, of another tenant, is left out of the list.
        const qint64 foreign = createForeignBranch();
        if (branchHeader == "FOREIGN")
            branchHeader = QByteArray::number(foreign);
        Headers headers = ServerTestClient::bearer(m_client->login(email, SessionPassword));
        if (branchHeader != "-")
            headers.append({"X-Branch-ID", branchHeader});

        const HttpResult result = m_client->get(QStringLiteral("/api/branches"), headers);
        QCOMPARE(result.status, status);
        if (status == 403) {
            QCOMPARE(result.json.value("message").toString(), NoBranchAccess);
            QCOMPARE(result.json.value("success"), QJsonValue(false));
        } else {
            QCOMPARE(result.json.value("data").toArray().size(), branchCount);
        }
        // /me is answered whatever branch the client still has stored, so a stale
        // branch never keeps a user from refreshing the session.
        QCOMPARE(m_client->get(QStringLiteral("/api/me"), headers).status, 200);
    }

    void originAndRefererAreIgnored()
    {
        // Together with the request below this shows that only the token decides: a strange origin
        // does not spoil a valid token, and the server's own origin does not replace a missing
        // one.
        const Headers headers = ServerTestClient::bearer(m_client->login(demo::WaiterEmail, SessionPassword),
                                                         {{"Origin", "https://evil.example"}, {"Referer", "https://evil.example/"}});
        QCOMPARE(m_client->get(QStringLiteral("/api/me"), headers).status, 200);
        const HttpResult anonymous = m_client->get(QStringLiteral("/api/me"), {{"Origin", m_server->baseUrl().toString().toLatin1()}});
        QCOMPARE(anonymous.status, 401);
    }

    void everyReplyIsAnEnvelope_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown path") << QByteArray("GET") << "/api/nothing-here" << 404;
        QTest::newRow("outside api") << QByteArray("GET") << "/" << 404;
        // The path exists but not for this method, hence 405; a path that no route has gives 404.
        QTest::newRow("wrong method") << QByteArray("DELETE") << "/api/login" << 405;
        QTest::newRow("login with GET") << QByteArray("GET") << "/api/login" << 405;
        QTest::newRow("signed route") << QByteArray("GET") << "/api/me" << 401;
    }

    void everyReplyIsAnEnvelope()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        // No token is sent, so the signed route answers 401 while the others are settled by path
        // and method alone.
        const HttpResult result = m_client->send(method, path);
        QCOMPARE(result.status, status);
        QCOMPARE(result.contentType, QByteArray("application/json"));
        QCOMPARE(result.json.value("success"), QJsonValue(false));
        QVERIFY(result.json.contains("data"));
        QVERIFY(result.json.value("message").isString());
    }

    void forcedStatusAnswersInsteadOfTheRoute_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("503 text") << 503 << QByteArray("upstream down");
        QTest::newRow("401 envelope") << 401 << QByteArray(R"({"success":false,"message":"Unauthenticated."})");
        QTest::newRow("422 envelope") << 422 << QByteArray(R"({"success":false,"message":"Table is closed","errors":{}})");
        // A reply can have status 200 and still report failure, so a client must look at success
        // as well; this row shows that such a reply can be forced.
        QTest::newRow("200 not success") << 200 << QByteArray(R"({"success":false,"data":null})");
    }

    void forcedStatusAnswersInsteadOfTheRoute()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const Headers headers = ServerTestClient::bearer(m_client->login(demo::WaiterEmail, SessionPassword));
        // The sign-in has to come first, and the pattern is anchored at both ends so that only
        // this one path is hit.
        m_server->addFault({.method = QStringLiteral("GET"), .path = QRegularExpression(QStringLiteral("^/api/me$")),
                            .times = 2, .status = status, .body = body});

        for (int i = 0; i < 2; ++i) {
            const HttpResult faulty = m_client->get(QStringLiteral("/api/me"), headers);
            QCOMPARE(faulty.status, status);
            QCOMPARE(faulty.body, body);
        }
        // Used up after two requests; other routes and methods were never affected.
        QCOMPARE(m_client->get(QStringLiteral("/api/me"), headers).status, 200);
        // One sign-in, two forced replies and one real reply make four, so requests answered by a
        // fault are recorded too.
        QCOMPARE(m_server->requests().size(), 4);
    }

    void faultsMatchMethodAndPath()
    {
        const Headers headers = ServerTestClient::bearer(m_client->login(demo::AdminEmail, SessionPassword));
        m_server->addFault(statusFault(QStringLiteral("POST"), QStringLiteral("^/api/me$"), 500));
        // The pattern has no end anchor, so /api/branch also matches /api/branches. The empty
        // method lets it catch the GET requests below, while the POST fault above leaves GET
        // /api/me alone.
        m_server->addFault(statusFault({}, QStringLiteral("^/api/branch"), 502));
        QCOMPARE(m_client->get(QStringLiteral("/api/me"), headers).status, 200);
        QCOMPARE(m_client->get(QStringLiteral("/api/branches"), headers).status, 502);
        QCOMPARE(m_client->get(QStringLiteral("/api/branches"), headers).status, 502); // times = -1: for ever
        m_server->clearFaults();
        QCOMPARE(m_client->get(QStringLiteral("/api/branches"), headers).status, 200);
    }

    void delayedReplyArrivesLate()
    {
        const Headers headers = ServerTestClient::bearer(m_client->login(demo::WaiterEmail, SessionPassword));
        m_server->addFault(delayFault(QStringLiteral("^/api/me$"), 150ms));
        const HttpResult result = m_client->get(QStringLiteral("/api/me"), headers);
        QCOMPARE(result.status, 200);
        // Allows 10 ms less than the set delay, as timers may fire slightly early.
        QVERIFY2(result.elapsedMs >= 140, qPrintable(QString::number(result.elapsedMs)));
        QCOMPARE(result.json.value("data").toObject().value("email").toString(), demo::WaiterEmail);
    }

    void clientGivingUpDuringADelayLeavesTheServerWorking()
    {
        const Headers headers = ServerTestClient::bearer(m_client->login(demo::WaiterEmail, SessionPassword));
        m_server->addFault(delayFault(QStringLiteral("^/api/me$"), 250ms));
        // The spy must exist before the request. The client gives up after 50 ms and the server
        // answers after 250 ms, so the signal is still to come when wait() starts; wait() returns
        // true only for a signal emitted after it is called.
        QSignalSpy handled(m_server.get(), &BackendServer::requestHandled);
        const HttpResult result = m_client->send("GET", QStringLiteral("/api/me"), {}, headers, 50ms);
        QVERIFY(result.timedOut);
        QCOMPARE(result.status, 0);
        // The delayed reply finds its socket gone and writes nothing.
        QVERIFY(handled.wait(2000));
        QCOMPARE(m_client->get(QStringLiteral("/api/me"), headers).status, 200);
    }

    void droppedConnectionGivesNoReply_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("clientSeesFailure");
        QTest::addColumn<int>("requestsSeen");

        // QNetworkAccessManager sends a request once more, unasked, when its connection
        // closes before any reply byte. So one drop never reaches the caller; two do.
        QTest::newRow("POST, once") << QByteArray("POST") << "/api/login" << 1 << 0 << false << 2;
        // Two drops use up the first attempt and the resend, so the caller sees the failure. With
        // one drop, as in the row above, the resend reaches the route and gets a real status.
        QTest::newRow("POST, twice") << QByteArray("POST") << "/api/login" << 2 << 0 << true << 2;
        QTest::newRow("POST, twice after a delay") << QByteArray("POST") << "/api/login" << 2 << 60 << true << 2;
        QTest::newRow("GET, for ever") << QByteArray("GET") << "/api/me" << -1 << 0 << true << 2;
    }

    void droppedConnectionGivesNoReply()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, times);
        QFETCH(int, delayMs);
        QFETCH(bool, clientSeesFailure);
        QFETCH(int, requestsSeen);

        // Signing in must come before the fault is added, because some rows drop /api/login
        // itself.
        const Headers headers = ServerTestClient::bearer(m_client->login(demo::WaiterEmail, SessionPassword));
        // Forgets the sign-in, so that the count below holds only the tested request and its
        // resend.
        m_server->clearRequests();
        m_server->addFault({.method = {}, .path = QRegularExpression(QLatin1Char('^') + path + QLatin1Char('$')),
                            .times = times, .status = {}, .body = {}, .delay = std::chrono::milliseconds(delayMs),
                            .dropConnection = true});
        const HttpResult dropped = m_client->send(method, path, {}, headers);
        QVERIFY(!dropped.timedOut);
        QCOMPARE(m_server->requests().size(), requestsSeen);
        if (clientSeesFailure) {
            QCOMPARE(dropped.status, 0);
            QCOMPARE(dropped.error, QNetworkReply::RemoteHostClosedError);
            QVERIFY(dropped.body.isEmpty());
            QVERIFY(dropped.elapsedMs >= delayMs - 10);
        } else {
            QVERIFY(dropped.status != 0); // the quiet resend was answered
        }
        // Needed for the row without a limit, whose fault would otherwise also drop the /api/me
        // request that follows.
        m_server->clearFaults();
        QCOMPARE(m_client->get(QStringLiteral("/api/me"), headers).status, 200);
    }

    void stoppedServerRefusesConnections()
    {
        const Headers headers = ServerTestClient::bearer(m_client->login(demo::WaiterEmail, SessionPassword));
        // Kept to show that start() after stop() takes the same port again, so the address a
        // client holds stays valid.
        const quint16 port = m_server->port();
        m_server->stop();
        QVERIFY(!m_server->isListening());
        // Also the keep-alive connection of the sign-in above is gone.
        const HttpResult refused = m_client->get(QStringLiteral("/api/me"), headers);
        QCOMPARE(refused.status, 0);
        QCOMPARE(refused.error, QNetworkReply::ConnectionRefusedError);

        QVERIFY(m_server->start());
        QCOMPARE(m_server->port(), port);
        QCOMPARE(m_client->get(QStringLiteral("/api/me"), headers).status, 200); // data and tokens survive
    }

    void faultsAfterTheRouteActOnItsReply_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("stopListening");
        QTest::newRow("connection closed") << true << 0 << false;
        QTest::newRow("connection closed after a wait") << true << 50 << false;
        QTest::newRow("reply held") << false << 150 << false;
        QTest::newRow("backend stopped") << false << 0 << true;
    }

    // The write is stored before the fault touches its reply: it ran once, then its
    // reply is lost with the connection (no byte of it sent), comes late, or is lost
    // with every connection of a backend that stops listening until start().
    void faultsAfterTheRouteActOnItsReply()
    {
        QFETCH(bool, drop);
        QFETCH(int, delayMs);
        QFETCH(bool, stopListening);
        const QByteArray authorization = "Bearer " + m_client->login(demo::AdminEmail, SessionPassword).toLatin1();
        // HTTP/1.1 keeps a connection open unless told otherwise, so the bystander can send this
        // same text twice over one socket.
        const QByteArray me = "GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + authorization + "\r\n\r\n";
        // Reads the table directly and not over HTTP, so counting neither triggers the fault nor
        // adds to the handled requests.
        const auto customers = [&] { return m_server->database().scalar(QStringLiteral("SELECT COUNT(*) FROM customers")).toInt(); };
        const int before = customers();
        const quint16 port = m_server->port();

        // Another client's keep-alive connection, answered once already.
        QTcpSocket bystander;
        QByteArray bystanderGot;
        connect(&bystander, &QTcpSocket::readyRead, this, [&] { bystanderGot += bystander.readAll(); });
        bystander.connectToHost(QHostAddress::LocalHost, port);
        // The connection may not be up yet; the socket holds the bytes until it is.
        bystander.write(me);
        QTRY_VERIFY(bystanderGot.startsWith("HTTP/1.1 200"));

        m_server->addFault({.method = QStringLiteral("POST"), .path = QRegularExpression(QStringLiteral("^/api/customers$")),
                            .times = 1, .status = {}, .body = {}, .delay = std::chrono::milliseconds(delayMs),
                            .dropConnection = drop, .afterRoute = true, .stopListening = stopListening});
        // Created after the bystander's first answer, so that only the POST is counted in the
        // check for exactly one handled request.
        QSignalSpy handled(m_server.get(), &BackendServer::requestHandled);
        // A plain socket sends the request exactly once. QNetworkAccessManager would send it again
        // after the close, and a second customer could then be stored.
        QTcpSocket writer;
        QByteArray got;
        connect(&writer, &QTcpSocket::readyRead, this, [&] { got += writer.readAll(); });
        writer.connectToHost(QHostAddress::LocalHost, port);
        const QByteArray body = R"({"name":"Ravi","phone":"9000000001"})";
        QElapsedTimer clock;
        // Started before the request is written, so the measured time covers the whole delay.
        clock.start();
        writer.write("POST /api/customers HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + authorization
                     + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);

        // The route has run and stored its write before anything reaches the client.
        QVERIFY(handled.wait(5000));
        // The third argument of the signal is the route's own status. It is 201 even in the rows
        // where the client never receives it.
        QCOMPARE(handled.first().at(2).toInt(), 201);
        QCOMPARE(customers(), before + 1);
        QVERIFY(got.isEmpty());

        if (drop || stopListening) {
            QTRY_COMPARE(writer.state(), QAbstractSocket::UnconnectedState);
            QVERIFY(got.isEmpty());
        } else {
            // Waits for the blank line that ends the headers, so the status line is complete when
            // it is checked.
            QTRY_VERIFY(got.contains("\r\n\r\n"));
            QVERIFY(got.startsWith("HTTP/1.1 201"));
            QVERIFY(clock.elapsed() >= delayMs);
        }
        QCOMPARE(handled.size(), 1);
        QCOMPARE(customers(), before + 1); // it ran once

        // Without stopListening the fault touches only the connection that sent the POST, so the
        // bystander's must still answer.
        if (!stopListening) {
            // The first reply has to be removed, or the check below would pass at once on the old
            // text.
            bystanderGot.clear();
            bystander.write(me);
            QTRY_VERIFY(bystanderGot.startsWith("HTTP/1.1 200"));
            return;
        }
        QVERIFY(!m_server->isListening());
        QTRY_COMPARE(bystander.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(m_client->get(QStringLiteral("/api/me"), {{"Authorization", authorization}}).error,
                 QNetworkReply::ConnectionRefusedError);
        // Starting again must bring back the port, the token and the stored customer, and must not
        // run the write a second time.
        QVERIFY(m_server->start());
        QCOMPARE(m_server->port(), port);
        QCOMPARE(m_client->get(QStringLiteral("/api/me"), {{"Authorization", authorization}}).status, 200);
        QCOMPARE(customers(), before + 1);
    }

    void requestsAreRecorded()
    {
        m_server->clearRequests();
        const QString token = m_client->login(demo::AdminEmail, SessionPassword);
        m_client->get(QStringLiteral("/api/branches"), ServerTestClient::bearer(token, {{"X-Branch-ID", "2"}}),
                      QUrlQuery(QStringLiteral("per_page=-1")));
        const QList<RecordedRequest> requests = m_server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).method, QByteArray("POST"));
        QCOMPARE(requests.at(0).path, QStringLiteral("/api/login"));
        QVERIFY(requests.at(0).body.contains("admin@brivanta.test"));
        QCOMPARE(requests.at(1).method, QByteArray("GET"));
        QCOMPARE(requests.at(1).query.queryItemValue("per_page"), QStringLiteral("-1"));
        // Sent as X-Branch-ID and looked up in small letters: the lookup ignores case, as header
        // names do in HTTP.
        QCOMPARE(requests.at(1).header("x-branch-id"), QByteArray("2"));
        QCOMPARE(requests.at(1).header("authorization"), "Bearer " + token.toLatin1());
    }

    void serversInOneProcessAreIndependent()
    {
        // No database path is set and nothing is seeded, so the sign-in below fails with 422 for
        // lack of the account, although the same credentials work on the first server.
        BackendServerOptions options;
        options.passwordIterations = 8;
        BackendServer other(options);
        QVERIFY(other.start());
        QVERIFY(other.port() != m_server->port());
        ServerTestClient otherClient(other);
        // Empty database: the demo accounts exist only in the first server.
        QCOMPARE(otherClient.post(QStringLiteral("/api/login"), loginBody(demo::AdminEmail, SessionPassword)).status, 422);
        QVERIFY(!m_client->login(demo::AdminEmail, SessionPassword).isEmpty());
    }

    void fileDatabaseKeepsDataAcrossRestarts()
    {
        // Declared before the servers and so destroyed after them, which keeps the directory in
        // place until the second server has let go of the file.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        BackendServerOptions options;
        options.passwordIterations = 8;
        options.databasePath = dir.filePath(QStringLiteral("demo.db"));
        {
            // The inner block ends the first server before the second opens the same file. The
            // first is never started, since seeding writes to the database without any request.
            BackendServer first(options);
            // Fixes the password of one account by its e-mail, so that the second server can be
            // tested with a known sign-in.
            seedDemo(first, SeedOptions{{}, {{demo::KitchenEmail, QStringLiteral("kitchen-pw")}}, {}});
        }
        BackendServer second(options);
        QVERIFY(second.start());
        ServerTestClient client(second);
        QVERIFY(!client.login(demo::KitchenEmail, QStringLiteral("kitchen-pw")).isEmpty());
        QCOMPARE(second.database().schemaVersion(), Database::LatestSchemaVersion);
    }

    void generatedSeedPasswordsDiffer()
    {
        BackendServerOptions options;
        options.passwordIterations = 8;
        BackendServer other(options);
        // Seeded without options, so the passwords are generated, and the result is where the test
        // learns them.
        const SeedResult seeded = seedDemo(other);
        QSet<QString> passwords;
        for (const SeededAccount &account : seeded.accounts) {
            QVERIFY(account.password.size() >= 12);
            passwords.insert(account.password);
        }
        // The set drops duplicates, so equal sizes mean that no two accounts share a password.
        QCOMPARE(passwords.size(), seeded.accounts.size());
        QVERIFY(other.start());
        ServerTestClient client(other);
        // Signing in with a reported password shows that it is the one whose hash was stored.
        QVERIFY(!client.login(seeded.accounts.first().email, seeded.accounts.first().password).isEmpty());
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestServerSession)
#include "tst_server_session.moc"
