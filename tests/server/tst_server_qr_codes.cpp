// QR codes of the tables and the waiter calls guests raise through them: one active
// code per table, codes and calls scoped to the branch and the "manage_qr_codes"
// permission, a real PNG of the guest link on the server's own origin, calls moved
// step by step (a repeat succeeds, a skipped step is refused), the guest route
// without a token and its throttle, and the upgrade of an older database.

#include <QJsonArray>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/seed/qr_code_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/database.h"
#include "server/store/user_repository.h"
#include "server/util/qr_png.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

namespace {


// The header is appended, not replaced, so pass headers that carry no X-Branch-ID yet. The
// argument is a copy, and the caller's own list stays as it was.
Headers inBranch(Headers headers, qint64 branchId)
{
    headers.append({QByteArrayLiteral("X-Branch-ID"), QByteArray::number(branchId)});
    return headers;
}

} // namespace

// Runs each test against a freshly seeded server: init() starts it and signs the admin in to the
// main branch, cleanup() stops it. The helpers build on that admin, so a request goes out as the
// admin unless a test passes headers of its own, and guest requests skip send() and use m_client
// directly. The server reads its time from m_now, which lets tests move the clock instead of
// waiting.
class TestServerQrCodes : public SeededServerTest
{
    Q_OBJECT

private:
    Headers m_admin;
    // One test object serves the whole run and init() does not reset this, so time moved by one
    // test carries over to those declared after it. guestsCallWithoutATokenAtMostOncePerWindow()
    // expects exactly 12:00:00 on this date, so a test that moves the clock must be declared after
    // it or restore the value.
    QDateTime m_now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);

    Database &db() { return m_server->database(); }
    qint64 mainBranch() const { return m_seed.branchIds.at(0); }
    qint64 riverside() const { return m_seed.branchIds.at(1); }
    QString origin() const { return m_server->baseUrl().toString(); }

    // A branchId of 0 stands for the main branch. The branch is part of the lookup, so "T1" can be
    // asked for in either branch, which the refusal cases need.
    qint64 table(const QString &number, qint64 branchId = 0)
    {
        return db().scalar(QStringLiteral("SELECT id FROM restaurant_tables WHERE table_number = ? AND branch_id = ?"),
                           {number, branchId ? branchId : mainBranch()}).toLongLong();
    }

    // An empty body object is sent as no bytes at all, not as "{}". Empty headers fall back to
    // m_admin, so this helper cannot send a request without a token: tests of the guest and image
    // routes call m_client instead.
    HttpResult send(const QByteArray &method, const QString &path, const QJsonObject &body = {}, const Headers &headers = {})
    {
        return m_client->send(method, path, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact),
                              headers.isEmpty() ? m_admin : headers);
    }

    // Returns the created code as the server describes it. The status is not checked here, so a
    // refused creation shows up in the caller's later checks, for instance as an empty uuid.
    QJsonObject generate(const QString &tableNumber)
    {
        const HttpResult result = send("POST", QStringLiteral("/api/qr-codes"), {{"table_id", table(tableNumber)}});
        return result.json.value("data").toObject();
    }

    // Posts as a guest would, with no headers. If the answer holds no id, toInteger() gives 0,
    // which is why callers check for an id above 0.
    qint64 raiseCall(const QString &uuid)
    {
        const HttpResult result = m_client->post(QStringLiteral("/api/guest/qr-codes/%1/waiter-call").arg(uuid), {});
        return result.json.value("data").toObject().value("id").toInteger();
    }

private Q_SLOTS:
    void init()
    {
        BackendServerOptions options = quickOptions();
        // The lambda reads the member whenever the server asks for the time, so a later change to
        // m_now takes effect without a restart. It has to be set before startSeeded() receives the
        // options.
        options.clock = [this] { return m_now; };
        QVERIFY(startSeeded(options));
        // Signing in needs the running server, and the branch ids come from its seed, so this
        // stays after startSeeded().
        m_admin = inBranch(signIn(demo::AdminEmail), m_seed.branchIds.at(0));
    }

    void cleanup() { stopSeeded(); }

    void generateListAndRefuseASecondActiveCode()
    {
        // The demo seed brings no codes for the main branch, so the counts further down start from
        // zero.
        QCOMPARE(send("GET", QStringLiteral("/api/qr-codes")).json.value("data").toArray().size(), 0);
        const HttpResult created = send("POST", QStringLiteral("/api/qr-codes"), {{"table_id", table("T1")}});
        QCOMPARE(created.status, 201);
        const QJsonObject code = created.json.value("data").toObject();
        QVERIFY(code.value("id").isDouble());
        QCOMPARE(code.value("table_number").toString(), QStringLiteral("T1"));
        QCOMPARE(code.value("is_active").toBool(), true);
        const QString uuid = code.value("uuid").toString();
        // 32 hex digits and four hyphens make 36 characters, so a uuid in braces, at 38, would
        // fail here.
        QCOMPARE(uuid.size(), 36);
        QCOMPARE(code.value("qr_url").toString(), origin() + QStringLiteral("/menu/") + uuid);

        const QJsonArray rows = send("GET", QStringLiteral("/api/qr-codes")).json.value("data").toArray();
        QCOMPARE(rows.size(), 1);
        // The whole objects are compared, so the list has to give a code the same fields and
        // values as the answer that created it.
        QCOMPARE(rows.first().toObject(), code);

        // Refused for good (422), so a replayed offline generate never retries forever.
        const struct {
            // Held as a QJsonValue so that the last case can send null. An object with a null
            // member is not empty, so send() still passes the body on and the server sees the key
            // without a usable value.
            QJsonValue tableId;
            QString message;
        } refusals[] = {
            {table("T1"), QStringLiteral("This table already has an active QR code.")},
            {table("T1", riverside()), QStringLiteral("The selected table is invalid.")},
            {qint64(-1700000000000000), QStringLiteral("The selected table is invalid.")},
            {QJsonValue(), QStringLiteral("The table id field is required.")},
        };
        // All four requests go out as the main branch's admin, while T1 has its active code. That
        // is why riverside's T1 counts as an invalid table, not as one that already has a code.
        for (const auto &refusal : refusals) {
            const HttpResult refused = send("POST", QStringLiteral("/api/qr-codes"), {{"table_id", refusal.tableId}});
            QCOMPARE(refused.status, 422);
            QCOMPARE(refused.json.value("message").toString(), refusal.message);
        }
        // The other branch sees none of this branch's codes.
        QCOMPARE(send("GET", QStringLiteral("/api/qr-codes"), {}, inBranch(ServerTestClient::bearer(m_client->login(demo::AdminEmail, Password)), riverside()))
                     .json.value("data").toArray().size(), 0);
    }

    // Signed-in users without the permission get 403, an unrecognised token gets 401. No code or
    // call exists here, so the routes with id 1 also show that access is decided before the row is
    // looked up: otherwise the missing row would answer first.
    void onlyHoldersOfThePermissionReachTheRoutes()
    {
        const Headers manager = ServerTestClient::bearer(m_client->login(demo::ManagerEmail, Password));
        const Headers waiter = ServerTestClient::bearer(m_client->login(demo::WaiterEmail, Password));
        // The bad token has to be sent explicitly, because send() would replace empty headers with
        // the admin's.
        const Headers stranger{{"Authorization", "Bearer not-a-token"}};
        const QList<QPair<QByteArray, QString>> routes = {
            {"GET", "/api/qr-codes"}, {"POST", "/api/qr-codes-bulk"}, {"DELETE", "/api/qr-codes/1"},
            {"GET", "/api/waiter-calls"}, {"GET", "/api/waiter-calls-stats"}, {"PATCH", "/api/waiter-calls/1/acknowledge"},
        };
        for (const auto &[method, path] : routes) {
            QCOMPARE(send(method, path, {}, manager).status, 403);
            QCOMPARE(send(method, path, {}, waiter).status, 403);
            QCOMPARE(send(method, path, {}, stranger).status, 401);
        }
        // Counts the codes of all branches, so a refused bulk request that had still written rows
        // would be noticed.
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM qr_codes")).toInt(), 0);
    }

    void bulkGenerateCoversEveryTableWithoutAnActiveCode()
    {
        // Gives one table its code beforehand, so that the bulk run has something to skip. With 10
        // tables it must create 9, and a second run 0.
        generate(QStringLiteral("T2"));
        const int tables = db().scalar(QStringLiteral("SELECT COUNT(*) FROM restaurant_tables WHERE branch_id = ?"), {mainBranch()}).toInt();
        // With a single table the first bulk run would have nothing to create, and its count would
        // look the same as the repeat's.
        QVERIFY(tables > 1);
        HttpResult bulk = send("POST", QStringLiteral("/api/qr-codes-bulk"));
        QCOMPARE(bulk.status, 200);
        QCOMPARE(bulk.json.value("data").toObject().value("created_count").toInt(), tables - 1);
        bulk = send("POST", QStringLiteral("/api/qr-codes-bulk"));
        QCOMPARE(bulk.json.value("data").toObject().value("created_count").toInt(), 0);
        const QJsonArray rows = send("GET", QStringLiteral("/api/qr-codes")).json.value("data").toArray();
        // One row per table: T2 kept its single code and the repeated bulk run added no
        // duplicates.
        QCOMPARE(rows.size(), tables);
        QCOMPARE(db().scalar(QStringLiteral("SELECT COUNT(*) FROM qr_codes WHERE branch_id = ?"), {riverside()}).toInt(), 0);
    }

    void deleteTakesOnlyACodeOfTheBranch()
    {
        const qint64 id = generate(QStringLiteral("T1")).value("id").toInteger();
        // Logs in afresh because m_admin already carries the main branch's header, and inBranch()
        // would add a second one to it.
        const Headers riversideAdmin = inBranch(ServerTestClient::bearer(m_client->login(demo::AdminEmail, Password)), riverside());
        // The foreign delete has to come while the code still exists. After the successful delete
        // below, 422 would be the answer for either branch and would say nothing about scoping.
        QCOMPARE(send("DELETE", QStringLiteral("/api/qr-codes/%1").arg(id), {}, riversideAdmin).status, 422);
        QCOMPARE(send("DELETE", QStringLiteral("/api/qr-codes/%1").arg(id)).status, 200);
        QCOMPARE(send("DELETE", QStringLiteral("/api/qr-codes/%1").arg(id)).status, 422);
        QCOMPARE(send("DELETE", QStringLiteral("/api/qr-codes/-1700000000000000")).status, 422);
        // The table may have a new code once the old one is gone.
        QCOMPARE(send("POST", QStringLiteral("/api/qr-codes"), {{"table_id", table("T1")}}).status, 201);
    }

    void downloadNamesAPngOfTheGuestLinkOnTheOwnOrigin()
    {
        const QJsonObject code = generate(QStringLiteral("T3"));
        const QString uuid = code.value("uuid").toString();
        const HttpResult download = send("GET", QStringLiteral("/api/qr-codes/%1/download").arg(uuid));
        QCOMPARE(download.status, 200);
        const QJsonObject data = download.json.value("data").toObject();
        QCOMPARE(data.value("url").toString(), code.value("qr_url").toString());
        QCOMPARE(data.value("table_number").toString(), QStringLiteral("T3"));
        // The answer holds a link to the image, not the image bytes, so the picture is fetched in
        // a request of its own.
        const QUrl image(data.value("qr_data_url").toString());
        // Removing the path leaves scheme, host and port. A query or fragment would remain too and
        // make the comparison fail.
        QCOMPARE(image.toString(QUrl::RemovePath), origin());

        // The image needs no token: an image view sends none.
        const HttpResult png = m_client->get(image.path());
        QCOMPARE(png.status, 200);
        QCOMPARE(png.contentType, QByteArray("image/png"));
        // These are the eight bytes a PNG file starts with. The escape \x89 ends before "P"
        // because P is not a hex digit.
        QVERIFY(png.body.startsWith("\x89PNG\r\n\x1a\n"));
        QVERIFY(png.body.size() > 200);

        QCOMPARE(m_client->get(QStringLiteral("/qr-images/not-a-code")).status, 404);
        QCOMPARE(send("GET", QStringLiteral("/api/qr-codes/not-a-code/download")).status, 404);
        const Headers riversideAdmin = inBranch(ServerTestClient::bearer(m_client->login(demo::AdminEmail, Password)), riverside());
        // To another branch the code looks as if it did not exist: the answer is 404, the same as
        // for an unknown uuid, and not 403.
        QCOMPARE(send("GET", QStringLiteral("/api/qr-codes/%1/download").arg(uuid), {}, riversideAdmin).status, 404);
    }

    // An export asks for every image again and again: each is drawn once and then
    // kept; a code that is gone answers nothing, and its table's new code (a new
    // guest link) gets an image of its own.
    void eachImageIsDrawnOnceAndANewCodeAfresh()
    {
        const QJsonObject first = generate(QStringLiteral("T3"));
        const QString path = QStringLiteral("/qr-images/%1").arg(first.value("uuid").toString());
        const HttpResult drawn = m_client->get(path);
        QCOMPARE(drawn.status, 200);
        // Draws the expected image in the test from the same link, so qrCodePng() must give
        // identical bytes for identical text. This direct call does not add to the server's
        // drawn() count, as the next check shows.
        QCOMPARE(drawn.body, qrCodePng(first.value("qr_url").toString()));
        QCOMPARE(m_server->qrImages().drawn(), 1);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(m_client->get(path).body, drawn.body);
        // Still 1 after four requests in all: the three repeats were answered from the kept image.
        QCOMPARE(m_server->qrImages().drawn(), 1);

        QCOMPARE(send("DELETE", QStringLiteral("/api/qr-codes/%1").arg(first.value("id").toInteger())).status, 200);
        // The image was drawn and kept before the delete, so the route has to check that the code
        // still exists before it answers from what it kept.
        QCOMPARE(m_client->get(path).status, 404);
        const QJsonObject second = generate(QStringLiteral("T3"));
        const HttpResult redrawn = m_client->get(QStringLiteral("/qr-images/%1").arg(second.value("uuid").toString()));
        QCOMPARE(redrawn.status, 200);
        QCOMPARE(redrawn.body, qrCodePng(second.value("qr_url").toString()));
        QVERIFY(redrawn.body != drawn.body);
        // One drawing per code makes 2. The request for the deleted code must not have caused a
        // drawing either.
        QCOMPARE(m_server->qrImages().drawn(), 2);
    }

    void callsMoveOneStepAtATime_data()
    {
        // Each step is the last part of the route's path, and the status at the same position is
        // the answer expected for it. Both lists need the same length, because the test indexes
        // statuses by the position in steps.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QString>("finalStatus");
        QTest::newRow("in order") << QStringList{"acknowledge", "complete"} << QList<int>{200, 200} << "completed";
        QTest::newRow("repeats succeed") << QStringList{"acknowledge", "acknowledge", "complete", "complete"}
                                         << QList<int>{200, 200, 200, 200} << "completed";
        // A refused step must leave the call as it was, so it is still "active" at the end.
        QTest::newRow("complete first") << QStringList{"complete"} << QList<int>{422} << "active";
        QTest::newRow("back after completion") << QStringList{"acknowledge", "complete", "acknowledge"}
                                               << QList<int>{200, 200, 422} << "completed";
    }

    void callsMoveOneStepAtATime()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, statuses);
        QFETCH(QString, finalStatus);
        // init() runs again before each data row, so T1 has no code yet and generate() can succeed
        // every time.
        const qint64 id = raiseCall(generate(QStringLiteral("T1")).value("uuid").toString());
        QVERIFY(id > 0);
        for (int i = 0; i < steps.size(); ++i) {
            const HttpResult result = send("PATCH", QStringLiteral("/api/waiter-calls/%1/%2").arg(id).arg(steps.at(i)));
            QCOMPARE(result.status, statuses.at(i));
        }
        // The row's call is the only one in the list, so the first entry must be it. Completed
        // calls are still listed here because the clock has not moved since.
        const QJsonObject call = send("GET", QStringLiteral("/api/waiter-calls")).json.value("data").toArray().first().toObject();
        QCOMPARE(call.value("id").toInteger(), id);
        QCOMPARE(call.value("status").toString(), finalStatus);
        QCOMPARE(send("PATCH", QStringLiteral("/api/waiter-calls/-5/acknowledge")).status, 422);
    }

    void guestsCallWithoutATokenAtMostOncePerWindow()
    {
        const QJsonObject code = generate(QStringLiteral("T2"));
        const QString path = QStringLiteral("/api/guest/qr-codes/%1/waiter-call").arg(code.value("uuid").toString());
        // The spaces around the name are there to be trimmed: the stored name is expected to be
        // "Asha".
        HttpResult first = m_client->post(path, {{"customer_name", "  Asha  "}});
        QCOMPARE(first.status, 201);
        const QJsonObject call = first.json.value("data").toObject();
        QCOMPARE(call.value("table_number").toString(), QStringLiteral("T2"));
        QCOMPARE(call.value("customer_name").toString(), QStringLiteral("Asha"));
        QCOMPARE(call.value("status").toString(), QStringLiteral("active"));
        QCOMPARE(call.value("created_at").toString(), QStringLiteral("2026-05-01T12:00:00.000Z"));

        // While the call is open a second tap answers the same call.
        HttpResult again = m_client->post(path, {});
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json.value("data").toObject().value("id"), call.value("id"));
        // Answered, but inside the window: refused.
        send("PATCH", QStringLiteral("/api/waiter-calls/%1/acknowledge").arg(call.value("id").toInteger()));
        // Both times count from 12:00:00, when the call was raised and acknowledged. At 30 seconds
        // a new call is refused, at 30 + 31 = 61 seconds it is accepted, so the window must end
        // somewhere between the two.
        m_now = m_now.addSecs(30);
        QCOMPARE(m_client->post(path, {}).status, 422);
        m_now = m_now.addSecs(31);
        HttpResult later = m_client->post(path, {});
        QCOMPARE(later.status, 201);
        QVERIFY(later.json.value("data").toObject().value("id").toInteger() != call.value("id").toInteger());

        QCOMPARE(m_client->post(QStringLiteral("/api/guest/qr-codes/unknown/waiter-call"), {}).status, 404);
        // Deleting the code closes the guest route at once: the same path that worked a moment ago
        // now answers 404.
        send("DELETE", QStringLiteral("/api/qr-codes/%1").arg(code.value("id").toInteger()));
        QCOMPARE(m_client->post(path, {}).status, 404);
        // Calls outlive their code: the staff still answer them.
        QCOMPARE(send("GET", QStringLiteral("/api/waiter-calls")).json.value("data").toArray().size(), 2);
    }

    void statsCountTheStatesAndTheAverageResponse()
    {
        // The seeder adds three calls, one in each state, which is where the counts of 1 below
        // come from. The codes and calls are made here and not in init(), since other tests rely
        // on starting without any.
        const QrCodeSeed seeded = seedQrCodesAndCalls(*m_server, m_seed);
        QCOMPARE(seeded.codeIds.size(), 4);
        QCOMPARE(seeded.callIds.size(), 3);
        const QJsonObject stats = send("GET", QStringLiteral("/api/waiter-calls-stats")).json.value("data").toObject();
        QCOMPARE(stats.value("total_calls").toInt(), 3);
        QCOMPARE(stats.value("pending_calls").toInt(), 1);
        QCOMPARE(stats.value("acknowledged_calls").toInt(), 1);
        QCOMPARE(stats.value("completed_calls").toInt(), 1);
        QCOMPARE(stats.value("average_response_time").toDouble(), 3.0);
        const QJsonArray calls = send("GET", QStringLiteral("/api/waiter-calls")).json.value("data").toArray();
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls.at(0).toObject().value("status").toString(), QStringLiteral("active"));
        // A day later only the open ones are listed.
        m_now = m_now.addDays(2);
        QCOMPARE(send("GET", QStringLiteral("/api/waiter-calls")).json.value("data").toArray().size(), 2);
    }

    void anOlderDatabaseGainsTheTables()
    {
        // Declared first so that it is destroyed last: the directory is removed after the servers
        // that have the database file open in it are gone.
        QTemporaryDir dir;
        BackendServerOptions options;
        options.passwordIterations = 8;
        options.databasePath = dir.filePath(QStringLiteral("old.db"));
        SeedResult seed;
        {
            // Builds a current database, then drops the two tables and sets the version back to 8,
            // which makes it look older. The block matters: it destroys this server, and its hold
            // on the file, before the next one opens the same path.
            BackendServer old(options);
            seed = seedDemo(old, SeedOptions{Password, {}, {}});
            old.database().exec(QStringLiteral("DROP TABLE waiter_calls"));
            old.database().exec(QStringLiteral("DROP TABLE qr_codes"));
            old.database().exec(QStringLiteral("PRAGMA user_version = 8"));
        }
        BackendServer server(options);
        QVERIFY(server.start());
        QCOMPARE(server.database().schemaVersion(), Database::LatestSchemaVersion);
        // A client and database of its own, because m_client and db() belong to the server init()
        // started, which keeps running beside this one.
        ServerTestClient client(server);
        const Headers admin = ServerTestClient::bearer(client.login(demo::AdminEmail, Password));
        const qint64 t1 = server.database().scalar(QStringLiteral("SELECT id FROM restaurant_tables WHERE branch_id = ? ORDER BY id"),
                                                   {seed.branchIds.at(0)}).toLongLong();
        // A 201 shows that the recreated table can be written to, not just that the version number
        // went up. No X-Branch-ID is sent, so this also relies on the admin's default branch being
        // the first seeded one.
        QCOMPARE(client.send("POST", QStringLiteral("/api/qr-codes"), QJsonDocument(QJsonObject{{"table_id", t1}}).toJson(), admin).status, 201);
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class would lack its meta-object code when linking.
BRIVANTA_TEST_GUILESS_MAIN(TestServerQrCodes)
#include "tst_server_qr_codes.moc"
