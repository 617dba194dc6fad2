/*
 * Runs an application container against a test server whose replies can be broken on demand, and
 * checks what the offline layer stores, serves and counts. A read goes from the REST call through
 * a decoder into a copy filed under user, branch and key. Cache tests therefore make a healthy
 * read first, inject a fault next, and then compare the second answer with the first. Queue tests
 * write through the mutation service and inspect the rows in the local store that the cache also
 * uses. The remaining tests cover temporary ids, the pending counters as session and branch
 * change, and the sync activity value.
 */
#include <chrono>
#include <memory>
#include <typeinfo>

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include "core/network/api_client.h"
#include "core/platform/preferences_store.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/offline_sync_activity.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/session_controller.h"
#include "server/store/database.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace std::chrono_literals;

namespace {

// The path is what goes to the server, while the key names the stored copy. They are separate
// arguments, so a test can repeat the same request under a key that holds no copy.
const QString CategoriesPath = QStringLiteral("/categories");
const QString CategoriesKey = QStringLiteral("categories");

// A read as a service makes it: the REST call, then the envelope's "success".
QCoro::Task<JsonValue> fetchData(std::shared_ptr<ApiClient> api, QString path)
{
    HttpRequest request;
    request.method = "GET";
    request.path = path;
    // Shorter than the 1500 ms that the "delay" fault holds a reply back, so that row ends in a
    // receive timeout. Raising it past that delay would turn the row into a plain successful read.
    request.timeoutOverride = 400ms;
    const HttpResponse response = co_await api->httpClient->send(std::move(request));
    if (!response.isSuccess())
        throw UserFacingError(response.message().value_or(QStringLiteral("The request failed.")));
    // The data is handed on undecoded. Whether it is a usable list is decided later by the decoder
    // that is passed to readThrough beside the fetch.
    co_return response.data();
}

// The payload is taken by value, so the coroutine frame owns it for as long as the task runs. The
// counter is a bare pointer and must outlive the await.
QCoro::Task<JsonValue> constantPayload(JsonValue payload, int *calls)
{
    ++*calls;
    co_return payload;
}

// The unreachable co_return is what makes this function a coroutine. Without it the exception
// would leave the call itself instead of surfacing when the returned task is awaited, which is how
// a real fetch fails.
QCoro::Task<JsonValue> failingFetch(QString message)
{
    throw UserFacingError(message);
    co_return JsonValue();
}

// Strict: a list of objects that each carry an integer "id".
QList<qint64> idsOf(const JsonValue &value)
{
    // The decoder throws on a wrong shape rather than returning an empty list, because an empty
    // list is a valid answer and would hide a broken reply.
    if (!value.isArray())
        throw JsonError(QStringLiteral("expected a list"));
    QList<qint64> ids;
    for (const JsonValue &element : value.toArray()) {
        if (!element.isMap())
            throw JsonError(QStringLiteral("expected objects"));
        // A single row without an integer "id" rejects the whole list, so no partial result can
        // come out.
        ids.append(Json::requireInt(element.toMap(), u"id"));
    }
    return ids;
}

// Gives the expected ids the same optional type that cachedCategories returns, since QCOMPARE
// needs matching types on both sides.
std::optional<QList<qint64>> storedIds(std::initializer_list<qint64> ids)
{
    return QList<qint64>(ids);
}

// Builds the raw form that idsOf reads back: the ids 1 and 2 become [{"id":1},{"id":2}].
JsonList listOfIds(std::initializer_list<qint64> ids)
{
    JsonList list;
    for (qint64 id : ids)
        list.append(JsonMap{{QStringLiteral("id"), id}});
    return list;
}

// The pattern is anchored at both ends. For "/categories" it is ^/api/categories$, so a request to
// /api/categories/5 is left alone. The path goes into the pattern unescaped, so it has to be plain
// text without regular expression characters.
FaultRule faultOn(const QString &apiPath)
{
    FaultRule rule;
    rule.path = QRegularExpression(QStringLiteral("^/api%1$").arg(apiPath));
    return rule;
}

//! Collects every log line while alive.
class LogCapture
{
public:
    // The list is emptied before the handler goes in, so lines from an earlier capture don't
    // count. Until destruction the lines go into the list and are not passed on to the previous
    // handler.
    LogCapture()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Puts back the handler that was active before, so the capture must be a local in the
    // narrowest block that needs it.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList startingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : lines()) {
            if (line.startsWith(prefix))
                found.append(line);
        }
        return found;
    }

private:
    // Shared by all instances, because Qt takes a plain function pointer as message handler and
    // that function has no object to reach. Captures therefore must not overlap: a second one
    // would clear the lines of the first.
    static QStringList &lines()
    {
        static QStringList collected;
        return collected;
    }
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) { lines().append(message); }
    QtMessageHandler m_previous;
};

// Works on its own copy, so the caller's user keeps its tenant and can be put back into the auth
// state later.
User withoutTenant(User user)
{
    user.tenantId.reset();
    return user;
}

User withoutBranch(User user)
{
    user.branchId.reset();
    return user;
}

// Fills in the id and a name derived from it. The result is shared and const because that is the
// type currentBranchProvider holds.
std::shared_ptr<const Branch> branchWithId(qint64 id)
{
    Branch branch;
    branch.id = id;
    branch.name = QStringLiteral("Branch %1").arg(id);
    return std::make_shared<const Branch>(branch);
}

} // namespace

// Qt Test runs the private slots as test cases, and a slot ending in _data supplies the rows for
// the slot of the same name. The helpers above the slots are not run as tests.
class TestOfflineCacheQueue : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;

    std::shared_ptr<OfflineResourceCacheService> cacheOf(TestApp &app) { return app.container().read(offlineResourceCacheServiceProvider); }

    // One complete read: request, decoding by idsOf, then storing or falling back under the key.
    // Another key changes which copy is used but not the request, which still goes to /categories.
    QList<qint64> readCategories(TestApp &app, const QString &key = CategoriesKey)
    {
        // The lambda below is not itself a coroutine. It passes the client to fetchData by value,
        // so the task keeps the client alive even after the lambda is gone.
        auto api = app.container().read(ApiClient::provider);
        return TestSupport::await(cacheOf(app)->readThrough<QList<qint64>>(
            idsOf, [api] { return fetchData(api, CategoriesPath); }, key));
    }

    // Looks at the stored copy without making a request. This is how the tests tell "served from
    // the copy" apart from "the copy exists". The flag branchScoped must match the one used when
    // storing.
    std::optional<QList<qint64>> cachedCategories(TestApp &app, const QString &key = CategoriesKey, bool branchScoped = true)
    {
        return cacheOf(app)->getCachedResource<QList<qint64>>(idsOf, key, branchScoped);
    }

    void applyFault(const QString &fault, int status, const QByteArray &body)
    {
        // Stopping the server is not a fault rule, so clearFaults does not apply to it. The server
        // stays down for the rest of the test, and the next init builds a new backend.
        if (fault == QLatin1String("stop")) {
            m_backend->server().stop();
            return;
        }
        // Status and body matter for the "status" fault alone. The other rows pass 0 and an empty
        // body, which are never copied into the rule.
        FaultRule rule = faultOn(CategoriesPath);
        if (fault == QLatin1String("status")) {
            rule.status = status;
            rule.body = body;
        } else if (fault == QLatin1String("delay")) {
            rule.delay = 1500ms;
        } else if (fault == QLatin1String("drop")) {
            rule.dropConnection = true;
        }
        m_backend->server().addFault(rule);
    }

private Q_SLOTS:
    // Runs before each data row as well as before each plain test, so a stopped server or a
    // leftover fault cannot reach the next row.
    void init() { m_backend = std::make_unique<TestBackend>(); }
    // By now the test's TestApp, a local built on this backend, has been destroyed, so nothing
    // uses the backend while it goes away.
    void cleanup() { m_backend.reset(); }

    // ------------------------------------------------------------ read-through

    void readThroughFallsBackToTheStoredCopy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("servesCopy");

        QTest::newRow("connection refused") << QStringLiteral("stop") << 0 << QByteArray() << true;
        QTest::newRow("receive timeout") << QStringLiteral("delay") << 0 << QByteArray() << true;
        QTest::newRow("connection dropped") << QStringLiteral("drop") << 0 << QByteArray() << true;
        // An error status by itself does not rule out the copy: 500 and 422 are both answered from
        // it.
        QTest::newRow("server error") << QStringLiteral("status") << 500 << QByteArray("{\"success\":false,\"message\":\"boom\"}") << true;
        QTest::newRow("validation error") << QStringLiteral("status") << 422 << QByteArray("{\"success\":false,\"message\":\"bad\"}") << true;
        // HTTP 200 is not enough to count as a good read. This row and the next one carry a
        // success status with a reply that has to be treated as a failure.
        QTest::newRow("success flag false") << QStringLiteral("status") << 200 << QByteArray("{\"success\":false,\"message\":\"Nope\"}") << true;
        QTest::newRow("html instead of json") << QStringLiteral("status") << 200 << QByteArray("<html>proxy</html>") << true;
        // 401 and 403 are the two refusals that must reach the caller. Serving the copy here would
        // show data to someone the server has just denied it to.
        QTest::newRow("unauthorized") << QStringLiteral("status") << 401 << QByteArray("{\"message\":\"Unauthenticated.\"}") << false;
        QTest::newRow("forbidden") << QStringLiteral("status") << 403 << QByteArray("{\"success\":false,\"message\":\"No access\"}") << false;
    }

    void readThroughFallsBackToTheStoredCopy()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, servesCopy);

        TestApp app(*m_backend);
        app.signIn(demo::WaiterEmail);
        // This read has to happen while the server is still healthy, because it is what creates
        // the copy the rest of the test depends on.
        const QList<qint64> fresh = readCategories(app);
        QVERIFY(!fresh.isEmpty());
        QCOMPARE(cachedCategories(app), std::optional<QList<qint64>>(fresh));

        applyFault(fault, status, body);
        auto api = app.container().read(ApiClient::provider);

        if (servesCopy) {
            QCOMPARE(readCategories(app), fresh);
            // Without a copy the caller gets the network attempt's own error.
            QString direct;
            // Stays null unless the direct fetch throws, so the QVERIFY after the try block proves
            // that the fault really breaks the request.
            const char *directType = nullptr;
            try {
                TestSupport::await(fetchData(api, CategoriesPath));
            } catch (const std::exception &e) {
                // The text is copied because what() points into the exception, which ends with the
                // handler. The name from typeid has static lifetime and can be kept as a pointer.
                direct = QString::fromUtf8(e.what());
                directType = typeid(e).name();
            }
            QVERIFY(directType);
            try {
                // Same request and same fault, but a key under which nothing was stored, so there
                // is nothing to fall back on.
                readCategories(app, QStringLiteral("categories_never_stored"));
                QFAIL("a read without a copy must fail");
            } catch (const std::exception &e) {
                QCOMPARE(QString::fromUtf8(e.what()), direct);
                // typeid on the reference gives the dynamic type, so this catches an error that
                // was wrapped or rethrown as its base. QByteArray makes it a comparison of text
                // and not of pointers.
                QCOMPARE(QByteArray(typeid(e).name()), QByteArray(directType));
            }
        } else {
            try {
                readCategories(app);
                QFAIL("a refused read must not be answered from the copy");
            } catch (const HttpFailure &failure) {
                // The status must come through unchanged: the 403 row expects a failure that
                // carries 403.
                QCOMPARE(failure.status(), std::optional<int>(status));
            }
            // The copy stays for when access is granted again.
            QCOMPARE(cachedCategories(app), std::optional<QList<qint64>>(fresh));
        }
    }

    // A write an older version queued recorded nothing of what it did to the
    // list it shows itself in: after the upgrade the list keeps the stored
    // copy, which shows it, while it waits, and follows the backend again
    // once it left the queue.
    void aWriteOfAnOlderFileKeepsItsListsStoredCopy()
    {
        TestApp app(*m_backend);
        const User waiter = app.signIn(demo::WaiterEmail);
        const QList<qint64> stored = readCategories(app);
        // The branch the cache itself resolves. The queued write has to carry the same one to
        // belong to the list that was just stored.
        const qint64 branch = cacheOf(app)->scope(true)->branchId;
        auto store = app.container().read(offlineOrderStoreProvider);
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Goes straight to the store instead of through the mutation service. The queued write
        // deletes the first stored category, and the server never receives it in this test.
        store->enqueueMutation(waiter.id, *waiter.tenantId, branch, uuid, QStringLiteral("DELETE"),
                               CategoriesPath + QLatin1Char('/') + QString::number(stored.first()), CategoriesKey, std::nullopt);
        const QString path = store->databasePath();
        // The store lets go of its file before a second connection changes it. The path was read
        // beforehand, as it is needed to open that connection.
        store->close();
        {
            // The block ends the life of the connection handle before removeDatabase runs. Qt
            // warns that a connection is still in use when a handle outlives it.
            QSqlDatabase older = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older_file"));
            older.setDatabaseName(path);
            QVERIFY(older.open());
            // Sets the schema number in the file to 9, which is what marks the file as an older
            // one when the store is next used.
            QSqlQuery(older).exec(QStringLiteral("PRAGMA user_version = 9"));
            older.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older_file"));
        // Makes the server's list differ from the stored copy by one row, so the two sources can
        // be told apart. Tenant and branch are taken from an existing category so the new row is
        // visible to the same waiter.
        m_backend->server().database().exec(QStringLiteral("INSERT INTO categories (tenant_id, branch_id, name, slug, sort_order) "
                                                           "SELECT tenant_id, branch_id, 'Late Bites', 'late-bites', 0 FROM categories WHERE id = ?"),
                                            {stored.first()});

        // The server is reachable and would answer with one category more, yet the stored list is
        // returned because the write is still queued.
        QCOMPARE(readCategories(app), stored);
        store->deleteQueued(OfflineQueueKind::Mutations, uuid);
        // With the write out of the queue the server's list is used again. The queued DELETE was
        // never sent, so nothing is missing there: 6 stored categories would now read as 7.
        QCOMPARE(readCategories(app).size(), stored.size() + 1);
    }

    void undecodableReplyKeepsTheGoodCopy_data()
    {
        // The bodies all claim success, so it is their content that makes them unusable. The last
        // one passes the list and object checks in idsOf and fails at the missing "id".
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("object instead of list") << QByteArray("{\"success\":true,\"data\":{\"id\":1}}");
        QTest::newRow("null data") << QByteArray("{\"success\":true,\"data\":null}");
        QTest::newRow("no data") << QByteArray("{\"success\":true}");
        QTest::newRow("rows without ids") << QByteArray("{\"success\":true,\"data\":[{\"name\":\"Soup\"}]}");
    }

    void undecodableReplyKeepsTheGoodCopy()
    {
        QFETCH(QByteArray, body);
        TestApp app(*m_backend);
        app.signIn(demo::WaiterEmail);
        const QList<qint64> fresh = readCategories(app);

        FaultRule rule = faultOn(CategoriesPath);
        rule.status = 200;
        rule.body = body;
        m_backend->server().addFault(rule);

        // A decoding failure is handled like a failed request: the caller gets the stored list and
        // no error.
        QCOMPARE(readCategories(app), fresh);
        // Decoding has to come before storing. In the other order the bad reply would have
        // replaced the good copy by now.
        QCOMPARE(cachedCategories(app), std::optional<QList<qint64>>(fresh));

        m_backend->server().clearFaults();
        QCOMPARE(readCategories(app), fresh);
    }

    void copiesBelongToOneUser()
    {
        TestApp app(*m_backend);
        const User waiter = app.signIn(demo::WaiterEmail);
        const QList<qint64> fresh = readCategories(app);

        app.signIn(demo::ManagerEmail);
        // The waiter's copy has the same key, but the manager must not see it.
        QCOMPARE(cachedCategories(app), std::nullopt);
        m_backend->server().stop();
        // With the server down and no copy of their own, the manager gets the network error and
        // not the waiter's list.
        QVERIFY_THROWS_EXCEPTION(HttpFailure, readCategories(app));

        SessionController::resetSessionState(app.container());
        QCOMPARE(cachedCategories(app), std::nullopt);

        // Another application on the same terminal, the waiter again.
        TestApp restarted(*m_backend, app.reuse());
        // The user is set directly because the server is still stopped and a normal sign-in could
        // not succeed.
        restarted.container().set(authStateProvider, std::optional<User>(waiter));
        // This answer can only come from the stored copy, so the copy has survived another user's
        // sign-in, a session reset and a second application.
        QCOMPARE(readCategories(restarted), fresh);
    }

    void scopeSelectsTheBranch()
    {
        TestApp app(*m_backend);
        const User waiter = app.signIn(demo::WaiterEmail);
        auto cache = cacheOf(app);
        const qint64 main = m_backend->mainBranchId();
        const qint64 second = m_backend->secondBranchId();
        const QString key = QStringLiteral("tables");
        const QString globalKey = QStringLiteral("active_taxes");

        // The branch preference decides the scope of branch-scoped keys, and changing it takes
        // effect on the next call to the same cache object.
        app.preferences().setInt(PrefKeys::branchId, main);
        cache->cacheResource(listOfIds({1}), key);
        // The last argument false stores the copy independently of the branch, so it stays
        // readable through all the switches below.
        cache->cacheResource(listOfIds({7}), globalKey, false);

        app.preferences().setInt(PrefKeys::branchId, second);
        // The copy [1] belongs to the main branch, so the same key is empty here. Storing [2] next
        // must not overwrite it, which the later read of [1] confirms.
        QCOMPARE(cachedCategories(app, key), std::nullopt);
        cache->cacheResource(listOfIds({2}), key);
        QCOMPARE(cachedCategories(app, key), storedIds({2}));
        QCOMPARE(cachedCategories(app, globalKey, false), storedIds({7}));

        // No preference: the user's own branch (main).
        app.preferences().remove(PrefKeys::branchId);
        QCOMPARE(cachedCategories(app, key), storedIds({1}));
        QCOMPARE(cachedCategories(app, globalKey, false), storedIds({7}));

        // No branch at all: branch-scoped keys have no scope, the others still do.
        app.container().set(authStateProvider, std::optional<User>(withoutBranch(waiter)));
        QCOMPARE(cachedCategories(app, key), std::nullopt);
        QCOMPARE(cachedCategories(app, globalKey, false), storedIds({7}));

        auto store = app.container().read(offlineOrderStoreProvider);
        // Copies that are not branch-scoped are filed under branch 0. The next two lookups show
        // that the two kinds don't mix: the global key is absent under main, and the scoped key is
        // absent under 0.
        QVERIFY(store->getCachedBranchResource(waiter.id, 0, globalKey));
        QVERIFY(!store->getCachedBranchResource(waiter.id, main, globalKey));
        QVERIFY(!store->getCachedBranchResource(waiter.id, 0, key));
    }

    void withoutScopeNothingIsStored_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("signed out") << QStringLiteral("signed out");
        QTest::newRow("user without tenant") << QStringLiteral("no tenant");
        QTest::newRow("no branch anywhere") << QStringLiteral("no branch");
    }

    void withoutScopeNothingIsStored()
    {
        QFETCH(QString, situation);
        TestApp app(*m_backend);
        const User waiter = app.signIn(demo::WaiterEmail);
        auto cache = cacheOf(app);
        if (situation == QLatin1String("signed out")) {
            SessionController::resetSessionState(app.container());
        } else if (situation == QLatin1String("no tenant")) {
            app.container().set(authStateProvider, std::optional<User>(withoutTenant(waiter)));
        } else {
            // Both have to go, because a missing preference alone falls back to the user's own
            // branch and still gives a scope.
            app.preferences().remove(PrefKeys::branchId);
            app.container().set(authStateProvider, std::optional<User>(withoutBranch(waiter)));
        }

        int calls = 0;
        const JsonValue payload = listOfIds({5, 6});
        const QList<qint64> read = TestSupport::await(cache->readThrough<QList<qint64>>(
            idsOf, [payload, &calls] { return constantPayload(payload, &calls); }, CategoriesKey));
        QCOMPARE(read, QList<qint64>({5, 6}));
        // The fetch must run exactly once: lacking a scope neither skips the request nor repeats
        // it.
        QCOMPARE(calls, 1);
        // Has to do nothing without a scope. Had it stored the row with id 9, the last check of
        // this test would find it.
        cache->mutateCachedMapList([](QList<JsonMap> rows) { return rows << JsonMap{{QStringLiteral("id"), 9}}; }, CategoriesKey);

        try {
            // Also shows that the successful read above left nothing behind, as otherwise [5, 6]
            // would be returned here instead of the error.
            TestSupport::await(cache->readThrough<QList<qint64>>(idsOf, [] { return failingFetch(QStringLiteral("offline")); }, CategoriesKey));
            QFAIL("the failure must reach the caller");
        } catch (const UserFacingError &e) {
            QCOMPARE(e.message(), QStringLiteral("offline"));
        }

        // Back in the full scope: nothing was stored meanwhile.
        app.preferences().setInt(PrefKeys::branchId, m_backend->mainBranchId());
        // The lookup at the end needs a full scope again. Without one it would give nullopt
        // whatever had been stored, and would prove nothing.
        app.container().set(authStateProvider, std::optional<User>(waiter));
        QCOMPARE(cachedCategories(app), std::nullopt);
    }

    // ------------------------------------------------------------ list and map helpers

    void mapHelpers()
    {
        TestApp app(*m_backend);
        app.signIn(demo::WaiterEmail);
        auto cache = cacheOf(app);
        const QString key = QStringLiteral("kds_active_orders");

        // A missing key: mutate sees an empty list and its answer is stored.
        QList<JsonMap> seen{JsonMap{{QStringLiteral("sentinel"), true}}};
        cache->mutateCachedMapList(
            [&seen](QList<JsonMap> rows) {
                seen = rows;
                return rows << JsonMap{{QStringLiteral("id"), -1}, {QStringLiteral("status"), QStringLiteral("pending")}};
            },
            key);
        // The list started out with a sentinel row, so finding it empty proves both that the
        // callback ran and that it was given no rows.
        QVERIFY(seen.isEmpty());
        QCOMPARE(cache->getCachedMapList(key), QList<JsonMap>({JsonMap{{QStringLiteral("id"), -1}, {QStringLiteral("status"), QStringLiteral("pending")}}}));

        // Only the object elements of a stored list come back.
        JsonList mixed = listOfIds({1, 2});
        mixed.append(3);
        mixed.append(QStringLiteral("text"));
        cache->cacheResource(mixed, key);
        QCOMPARE(cache->getCachedMapList(key).size(), 2);

        // A stored object is no list: empty, and one log line says why.
        const QString objectKey = QStringLiteral("order_detail:5");
        cache->cacheResource(JsonMap{{QStringLiteral("id"), 5}}, objectKey);
        {
            // Limited to this block so that the later steps log normally again. The prefix
            // contains the key, so unrelated lines don't affect the count.
            LogCapture log;
            QCOMPARE(cache->getCachedMapList(objectKey), QList<JsonMap>());
            QCOMPARE(log.startingWith(QStringLiteral("Offline cache decode failed for order_detail:5: ")).size(), 1);
        }

        // Changes the stored object in place: "status" is added while the existing "id" stays, as
        // the comparison below checks.
        cache->mutateCachedMap(
            [](JsonMap order) {
                order.insert(QStringLiteral("status"), QStringLiteral("ready"));
                return order;
            },
            objectKey);
        const auto order = cache->getCachedResource<JsonMap>([](const JsonValue &v) { return v.toMap(); }, objectKey);
        QCOMPARE(order, std::optional<JsonMap>(JsonMap({{QStringLiteral("id"), 5}, {QStringLiteral("status"), QStringLiteral("ready")}})));

        // mutateCachedMap on a missing key starts from an empty object.
        cache->mutateCachedMap(
            [](JsonMap m) {
                // The size is taken before the insert, so an empty starting object gives n = 0.
                // The reader falls back to -1, which keeps a missing "n" distinct from that 0.
                m.insert(QStringLiteral("n"), qint64(m.size()));
                return m;
            },
            QStringLiteral("order_detail:6"));
        QCOMPARE(cache->getCachedResource<qint64>([](const JsonValue &v) { return v.toMap().value(QStringLiteral("n")).toInteger(-1); },
                                                  QStringLiteral("order_detail:6")),
                 std::optional<qint64>(0));
    }

    // ------------------------------------------------------------ mutation queue

    void queueMutationStoresTheWrite_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("withPayload");
        QTest::addColumn<bool>("branchScoped");
        QTest::addColumn<bool>("override");
        QTest::addColumn<QString>("expectedBranch");

        // The methods are written in mixed case on purpose, since the queue is expected to store
        // them in upper case.
        QTest::newRow("delete without body") << QStringLiteral("delete") << false << true << false << QStringLiteral("main");
        QTest::newRow("patch with body") << QStringLiteral("Patch") << true << true << false << QStringLiteral("main");
        QTest::newRow("override branch") << QStringLiteral("POST") << true << true << true << QStringLiteral("second");
        // A write that is not branch-scoped is stored with branch 0 even when an override is
        // given, so branchScoped takes precedence over the override.
        QTest::newRow("no branch, override ignored") << QStringLiteral("put") << true << false << true << QStringLiteral("zero");
    }

    void queueMutationStoresTheWrite()
    {
        QFETCH(QString, method);
        QFETCH(bool, withPayload);
        QFETCH(bool, branchScoped);
        QFETCH(bool, override);
        QFETCH(QString, expectedBranch);

        TestApp app(*m_backend);
        const User admin = app.signIn(demo::AdminEmail);
        auto queue = app.container().read(offlineMutationQueueServiceProvider);
        // The payload includes a temporary negative id, and the row must return it unchanged along
        // with the other fields.
        const JsonMap payload{{QStringLiteral("name"), QStringLiteral("Patio 2")}, {OfflineMarkers::tempId, nextOfflineEntityId()}};

        const QString uuid = queue->queueMutation(method, QStringLiteral("/tables/-17"), QStringLiteral("tables"),
                                                  withPayload ? std::optional<JsonMap>(payload) : std::nullopt, branchScoped,
                                                  override ? std::optional<qint64>(m_backend->secondBranchId()) : std::nullopt);
        QCOMPARE(QUuid::fromString(uuid).version(), QUuid::Random);
        // Converting the text to a UUID and back must give the same string, which pins the form
        // without braces that the store is searched by.
        QCOMPARE(QUuid::fromString(uuid).toString(QUuid::WithoutBraces), uuid);

        const auto row = app.container().read(offlineOrderStoreProvider)->getQueuedMutationByUuid(uuid);
        QVERIFY(row);
        QCOMPARE(row->httpMethod, method.toUpper());
        // The negative id in the path is kept as it was given. Queueing does not rewrite it.
        QCOMPARE(row->requestPath, QStringLiteral("/tables/-17"));
        QCOMPARE(row->resourceKey, QStringLiteral("tables"));
        QCOMPARE(row->status, QStringLiteral("pending"));
        QCOMPARE(row->userId, admin.id);
        QCOMPARE(row->tenantId, *admin.tenantId);
        const qint64 branch = expectedBranch == QLatin1String("main") ? m_backend->mainBranchId()
            : expectedBranch == QLatin1String("second")                ? m_backend->secondBranchId()
                                                                       : 0;
        QCOMPARE(row->branchId, branch);
        if (withPayload) {
            QCOMPARE(row->payload, std::optional<JsonMap>(payload));
        } else {
            // No body has to stay distinct from an empty one, so both the decoded payload and its
            // stored text must be null.
            QCOMPARE(row->payload, std::nullopt);
            QCOMPARE(row->payloadJson, std::nullopt);
        }
    }

    void queueMutationNeedsAScope_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("branchScoped");
        QTest::addColumn<QString>("error");

        // A missing user or tenant is reported as a missing session, and that takes precedence
        // over the missing branch. An empty error text marks the row in which queueing succeeds.
        QTest::newRow("signed out") << QStringLiteral("signed out") << true << OfflineQueueMessages::noSession;
        QTest::newRow("signed out, no branch") << QStringLiteral("signed out") << false << OfflineQueueMessages::noSession;
        QTest::newRow("no tenant") << QStringLiteral("no tenant") << false << OfflineQueueMessages::noSession;
        QTest::newRow("no branch") << QStringLiteral("no branch") << true << OfflineQueueMessages::noBranch;
        QTest::newRow("no branch, not branch scoped") << QStringLiteral("no branch") << false << QString();
    }

    void queueMutationNeedsAScope()
    {
        QFETCH(QString, situation);
        QFETCH(bool, branchScoped);
        QFETCH(QString, error);

        TestApp app(*m_backend);
        const User waiter = app.signIn(demo::WaiterEmail);
        auto store = app.container().read(offlineOrderStoreProvider);
        auto queue = app.container().read(offlineMutationQueueServiceProvider);
        if (situation == QLatin1String("signed out")) {
            SessionController::resetSessionState(app.container());
        } else if (situation == QLatin1String("no tenant")) {
            app.container().set(authStateProvider, std::optional<User>(withoutTenant(waiter)));
        } else {
            app.preferences().remove(PrefKeys::branchId);
            app.container().set(authStateProvider, std::optional<User>(withoutBranch(waiter)));
        }

        // Stays empty if nothing is thrown, so the one comparison with the expected text covers
        // both the refused rows and the accepted one.
        QString thrown;
        QString uuid;
        try {
            uuid = queue->queueMutation(QStringLiteral("POST"), QStringLiteral("/taxes"), QStringLiteral("taxes"), JsonMap(), branchScoped);
        } catch (const UserFacingError &e) {
            thrown = e.message();
        }
        QCOMPARE(thrown, error);
        if (error.isEmpty()) {
            QCOMPARE(store->getQueuedMutationByUuid(uuid)->branchId, qint64(0));
            QCOMPARE(store->countQueued(OfflineQueueKind::Mutations, waiter.id), 1);
        } else {
            // A refused write must leave no row behind, so the scope has to be checked before
            // anything is stored. The count uses the waiter's id, which is still known after the
            // sign-out.
            QCOMPARE(store->countQueued(OfflineQueueKind::Mutations, waiter.id), 0);
        }
    }

    void nextOfflineEntityIdStrictlyDecreases()
    {
        // The current time in microseconds, negated. An id taken later must be equal or lower: at
        // 5,000,000 µs the bound is -5,000,000.
        const qint64 before = -std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        qint64 previous = nextOfflineEntityId();
        QVERIFY(previous <= before);
        // 60,000,000 µs is one minute. With a bound of -5,000,000 the first id must lie above
        // -65,000,000.
        QVERIFY(previous > before - 60'000'000); // still about the clock, not drifting away
        for (int i = 0; i < 10000; ++i) {
            const qint64 next = nextOfflineEntityId();
            // Many of these calls can fall within the same microsecond, so the clock alone would
            // give duplicates. Equal ids fail here too, because two offline entities would then
            // share one id.
            if (next >= previous)
                QFAIL(qPrintable(QStringLiteral("call %1 gave %2 after %3").arg(i).arg(next).arg(previous)));
            previous = next;
        }
    }

    // ------------------------------------------------------------ counts

    void countsFollowTheQueues()
    {
        TestApp app(*m_backend);
        ProviderContainer &c = app.container();
        // Nobody is signed in yet, and the counters must answer 0 instead of failing.
        QCOMPARE(TestSupport::await(c.future(offlinePendingOrderCountProvider)), 0);
        QCOMPARE(TestSupport::await(c.future(offlinePendingMutationCountProvider)), 0);
        QCOMPARE(TestSupport::await(c.future(offlinePendingSyncItemCountProvider)), 0);

        const User admin = app.signIn(demo::AdminEmail);
        const qint64 main = m_backend->mainBranchId();
        const qint64 second = m_backend->secondBranchId();
        auto store = c.read(offlineOrderStoreProvider);
        auto queue = c.read(offlineMutationQueueServiceProvider);

        // The sum is watched the way the health indicator watches it.
        QObject screen;
        std::optional<int> shownSum;
        c.watch(offlinePendingSyncItemCountProvider, &screen, [&shownSum](const AsyncValue<int> &v) {
            // Values still loading are skipped, so shownSum keeps the last finished sum while a
            // recount is under way.
            if (!v.loading)
                shownSum = v.data;
        });
        // shownSum begins as nullopt, so this waits until the watcher has really delivered a first
        // 0. QTRY_COMPARE keeps the event loop running while it waits, which the asynchronous
        // counters need.
        QTRY_COMPARE(shownSum, std::optional<int>(0));

        store->enqueueCreateOrder(admin.id, *admin.tenantId, main, QStringLiteral("order-a"), JsonMap());
        store->enqueueCreateOrder(admin.id, *admin.tenantId, main, QStringLiteral("order-b"), JsonMap());
        store->enqueueCreateOrder(admin.id, *admin.tenantId, second, QStringLiteral("order-c"), JsonMap());
        // A blocked order remains in the queue and still counts as pending, so the user goes on
        // seeing it.
        store->markBlocked(OfflineQueueKind::Orders, QStringLiteral("order-b"), QStringLiteral("Rejected"));
        // The orders were written straight to the store, so the test asks for the recount itself.
        // The writes made through queueMutation below need no such call.
        c.invalidate(offlinePendingOrderCountProvider);
        // order-a and order-b belong to the main branch. order-c belongs to the second branch and
        // is left out: 2.
        QTRY_COMPARE(shownSum, std::optional<int>(2));

        const QString blocked = queue->queueMutation(QStringLiteral("PUT"), QStringLiteral("/tables/1"), QStringLiteral("tables"), JsonMap());
        store->markBlocked(OfflineQueueKind::Mutations, blocked, QStringLiteral("Rejected"));
        // Two orders plus one blocked write: 3.
        QTRY_COMPARE(shownSum, std::optional<int>(3));
        queue->queueMutation(QStringLiteral("DELETE"), QStringLiteral("/tables/2"), QStringLiteral("tables"), std::nullopt, true, second);
        // This write is for the second branch and still counts while main is selected: 2 orders +
        // 2 writes = 4.
        QTRY_COMPARE(shownSum, std::optional<int>(4));
        QCOMPARE(TestSupport::await(c.future(offlinePendingMutationCountProvider)), 2);

        // Another branch: its orders only, the writes of every branch.
        c.set(currentBranchProvider, branchWithId(second));
        // One order in the second branch plus the same two writes: 3.
        QTRY_COMPARE(shownSum, std::optional<int>(3));
        QCOMPARE(TestSupport::await(c.future(offlinePendingOrderCountProvider)), 1);

        // Neither a current nor a home branch: the orders of every branch.
        c.set(currentBranchProvider, std::shared_ptr<const Branch>());
        c.set(authStateProvider, std::optional<User>(withoutBranch(admin)));
        // All three orders plus the two writes: 5. The home branch had to be removed as well,
        // because the count falls back to it when no branch is selected.
        QTRY_COMPARE(shownSum, std::optional<int>(5));

        SessionController::resetSessionState(c);
        QTRY_COMPARE(shownSum, std::optional<int>(0));
        QCOMPARE(TestSupport::await(c.future(offlinePendingOrderCountProvider)), 0);
        QCOMPARE(TestSupport::await(c.future(offlinePendingMutationCountProvider)), 0);
    }

    // ------------------------------------------------------------ sync activity

    void syncActivityCopyWithKeepsOrClears()
    {
        ProviderContainer c;
        QCOMPARE(c.read(offlineSyncActivityProvider), OfflineSyncActivity{});
        QCOMPARE(c.read(offlineOrderSyncTickProvider), 0);

        const QDateTime at(QDate(2024, 5, 1), QTime(12, 30));
        // Every field is set, so each copy below shows for itself what was kept and what was
        // cleared.
        const OfflineSyncActivity failed{false, at, QStringLiteral("Sync failed")};

        // Fields that are not passed keep their value. A running sync thus goes on showing the
        // last error and the last success.
        const OfflineSyncActivity kept = failed.copyWith(true);
        QCOMPARE(kept.isSyncing, true);
        QCOMPARE(kept.lastSuccessfulSyncAt, std::optional<QDateTime>(at));
        QCOMPARE(kept.lastError, std::optional<QString>(QStringLiteral("Sync failed")));

        // An explicit nullopt clears the field, which is different from leaving it out:
        // lastSuccessfulSyncAt is not named here and survives.
        const OfflineSyncActivity cleared = failed.copyWith(false, {.lastError = std::nullopt});
        QCOMPARE(cleared.lastError, std::nullopt);
        QCOMPARE(cleared.lastSuccessfulSyncAt, std::optional<QDateTime>(at));

        const OfflineSyncActivity replaced = failed.copyWith(false, {.lastSuccessfulSyncAt = std::nullopt, .lastError = QStringLiteral("Other")});
        QCOMPARE(replaced.lastSuccessfulSyncAt, std::nullopt);
        QCOMPARE(replaced.lastError, std::optional<QString>(QStringLiteral("Other")));

        // Activity and tick outlive the session.
        c.set(offlineSyncActivityProvider, failed);
        c.set(offlineOrderSyncTickProvider, 3);
        // Both providers were set to non-default values first, so a reset that touched them would
        // show up as an empty activity and a tick of 0.
        c.resetSession();
        QCOMPARE(c.read(offlineSyncActivityProvider), failed);
        QCOMPARE(c.read(offlineOrderSyncTickProvider), 3);
    }
};

// Supplies main() for a run without a GUI. The .moc file has to be included after it because a
// class with Q_OBJECT is defined in this source file and not in a header.
BRIVANTA_TEST_GUILESS_MAIN(TestOfflineCacheQueue)
#include "tst_offline_cache_queue.moc"
