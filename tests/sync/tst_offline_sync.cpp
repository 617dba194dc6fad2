/*
 * Drives the offline sync engine from end to end: a test queues orders and raw writes in the
 * terminal's local store, runs the engine against a backend held in the same fixture, then checks
 * the requests that arrived, the rows left in the store and the activity shown to the user. A few
 * table-driven tests call the helpers for ids, paths and form fields directly, without a terminal.
 * The other tests must build a terminal before they use t(). Failures are provoked with fault
 * rules on the backend, which match a method and a path and answer with a set status, body or
 * delay.
 */
#include <memory>

#include <QObject>
#include <QDir>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QTest>

#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_sync_activity.h"
#include "core/storage/upload_folder.h"
#include "features/auth/providers/session_controller.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/pos/providers/order_follow_up.h"
#include "features/pos/providers/order_providers.h"
#include "server/store/database.h"
#include "sync/sync_test_support.h"
#include "support/order_service_test_access.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;

using namespace brivanta;
using brivanta::server::FaultRule;
using brivanta::server::RecordedRequest;
using SyncTest::map;
namespace demo = brivanta::server::demo;

namespace {

// Leaves status, body and delay at their defaults; callers set those on the returned copy before
// addFault(). The path is a regular expression, so callers anchor it to keep a rule for
// /api/orders away from /api/orders/5. Tests pass times = 1 where the second try has to get
// through.
FaultRule fault(const QString &method, const QString &path, int times = -1)
{
    FaultRule rule;
    rule.method = method;
    rule.path = QRegularExpression(path);
    rule.times = times;
    return rule;
}

// Returns copies in the order the server recorded them, so [0] is the earlier of two payments. The
// pattern is searched for, not matched in full: "/complete-payment$" finds the call whatever the
// order id, while "^/api/orders$" leaves out /api/orders/12.
QList<RecordedRequest> requestsTo(TestBackend &backend, const QByteArray &method, const QString &pathPattern)
{
    QList<RecordedRequest> out;
    const QRegularExpression re(pathPattern);
    for (const RecordedRequest &r : backend.server().requests()) {
        if (r.method == method && re.match(r.path).hasMatch())
            out.append(r);
    }
    return out;
}

// Suits requests with a JSON body only; the multipart test searches the raw bytes instead.
JsonMap bodyOf(const RecordedRequest &request)
{
    return Json::parseMap(request.body);
}

} // namespace

// Qt Test runs the private slots as tests, apart from init(), cleanup() and the functions ending
// in _data, which feed rows to the test of the same name. init() and cleanup() run around each
// single row, so no row sees the orders, faults or queue of another.
class TestOfflineSync : public QObject
{
    Q_OBJECT

private:
    // Declared before the terminal, so that it is also destroyed after it: members go in reverse
    // order, and the terminal was built with a reference to this backend.
    std::unique_ptr<TestBackend> m_backend;
    // Null until a test builds it. The tests of the pure helpers leave it that way.
    std::unique_ptr<SyncTest::Terminal> m_terminal;

    // Dereferences without a check, so it may be called only once m_terminal is set.
    SyncTest::Terminal &t() { return *m_terminal; }
    // The time-out decides which delayed replies count as lost. A test that wants a lost reply
    // needs a delay above it, such as 1200 ms against 500 ms; one that wants a slow but good reply
    // stays below, such as 300 ms against the default 1500 ms.
    void startTerminal(const QString &email = demo::WaiterEmail, std::chrono::milliseconds timeout = std::chrono::milliseconds(1500))
    {
        m_terminal = std::make_unique<SyncTest::Terminal>(*m_backend, email, timeout);
        // Drops whatever the setup sent, so that requestsTo() counts only what the test causes.
        m_backend->server().clearRequests();
    }
    // Looks the id up by the dish's name, which keeps the ids of the backend's data out of the
    // tests.
    qint64 dish(const QString &name) { return t().menu().value(name); }
    // Asks the backend, not the local store, for the uuid the order was queued under. An empty
    // result means that no create with this uuid was committed for the user's tenant.
    std::optional<brivanta::server::OrderRecord> serverOrder(const QString &uuid)
    {
        return m_backend->server().orders().findByClientUuid(*t().user().tenantId, uuid);
    }

private Q_SLOTS:
    void init() { m_backend = std::make_unique<TestBackend>(); }
    void cleanup()
    {
        // The terminal goes first, because it was built on the backend and must not outlive it.
        m_terminal.reset();
        m_backend.reset();
    }

    // ------------------------------------------------------------ pure helpers

    void valueRewrite_data()
    {
        // The rows replace id -5 with 77. A whole number or a text that is exactly "-5" counts as
        // the id, and the replacement keeps the type it found.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("changed");
        QTest::newRow("integer") << QByteArray("-5") << QByteArray("77") << true;
        QTest::newRow("decimal text") << QByteArray("\"-5\"") << QByteArray("\"77\"") << true;
        QTest::newRow("text containing it") << QByteArray("\"x-5\"") << QByteArray("\"x-5\"") << false;
        // -5.0 equals -5 in value but is left alone, and it must also be written back with its
        // ".0".
        QTest::newRow("fraction is not an id") << QByteArray("-5.0") << QByteArray("-5.0") << false;
        // Only values are rewritten: the key "-5" stays, while the number under it and the text
        // inside the nested list both change.
        QTest::newRow("nested, keys kept") << QByteArray("{\"-5\":-5,\"a\":[1,{\"b\":\"-5\"}]}") << QByteArray("{\"-5\":77,\"a\":[1,{\"b\":\"77\"}]}") << true;
        QTest::newRow("untouched map") << QByteArray("{\"a\":[1,2]}") << QByteArray("{\"a\":[1,2]}") << false;
    }
    void valueRewrite()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QFETCH(bool, changed);
        const auto [didChange, value] = replaceOfflineEntityId(Json::parse(input), -5, 77);
        QCOMPARE(didChange, changed);
        // Comparing written JSON rather than values tells 77 from "77" and -5.0 from -5.
        QCOMPARE(Json::write(value), expected);
    }

    void pathRewrite_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("segment") << u"/branches/-5/logo"_s << u"/branches/77/logo"_s;
        // Neighbouring segments share the slash between them, so a rewrite that used up the slash
        // after the first -5 would miss the second.
        QTest::newRow("two segments") << u"/a/-5/-5/b"_s << u"/a/77/77/b"_s;
        QTest::newRow("ending") << u"/branches/-5"_s << u"/branches/77"_s;
        // The id has to fill the whole segment: -55 begins with -5 but names another entity.
        QTest::newRow("longer id untouched") << u"/branches/-55"_s << u"/branches/-55"_s;
        QTest::newRow("no id") << u"/branches"_s << u"/branches"_s;
    }
    void pathRewrite()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(replaceOfflineEntityIdInPath(path, -5, 77), expected);
    }

    void replayablePath_data()
    {
        // A queued path is replayed below /api on the backend: /orders goes out as /api/orders.
        // Accepted are paths that start with a single slash and can't lead out of that prefix; a
        // query is allowed.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("plain") << u"/orders/12/complete-payment"_s << true;
        QTest::newRow("with query") << u"/orders?x=1"_s << true;
        QTest::newRow("no leading slash") << u"orders/12"_s << false;
        QTest::newRow("absolute address") << u"http://evil.test/api/orders"_s << false;
        // Has the leading slash, so that check alone would let it through; the address comes after
        // it.
        QTest::newRow("scheme after slash") << u"/http://evil.test/x"_s << false;
        // In a URL two leading slashes introduce a host name, so this would go to another server.
        QTest::newRow("network path") << u"//evil.test/api/orders"_s << false;
        QTest::newRow("dot dot") << u"/orders/../../admin"_s << false;
        // %2e is an encoded dot, so this is the row above in another spelling.
        QTest::newRow("encoded dot dot") << u"/orders/%2e%2e/x"_s << false;
        QTest::newRow("double slash inside") << u"/orders//12"_s << false;
        // The text is /orders\..\x once C++ has read the escapes. Some URL parsers take a
        // backslash for a slash, which would make this a climb as well.
        QTest::newRow("backslash") << u"/orders\\..\\x"_s << false;
    }
    void replayablePath()
    {
        QFETCH(QString, path);
        QFETCH(bool, allowed);
        QCOMPARE(isReplayablePath(path), allowed);
    }

    void multipartFields()
    {
        // A nested map gives bracketed names (meta[a]), a list of plain values repeats its name
        // (tags twice), and a list of maps adds the index (rows[0][k]). null becomes an empty text
        // and true becomes "true". The two _offline_ keys only instruct the client and produce no
        // field.
        const JsonMap payload = Json::parseMap("{\"name\":\"N\",\"meta\":{\"a\":1,\"b\":null},\"tags\":[\"x\",\"y\"],\"rows\":[{\"k\":true}],"
                                               "\"_offline_transport\":\"multipart_form_data\",\"_offline_temp_id\":-3}");
        const MultipartBody form = buildMultipartFormData(payload);
        // The comparison covers the order too. Fields follow the payload: name comes before meta,
        // which sorting would swap.
        const QList<QPair<QString, QString>> expected{{u"name"_s, u"N"_s},      {u"meta[a]"_s, u"1"_s},   {u"meta[b]"_s, QString()},
                                                      {u"tags"_s, u"x"_s},      {u"tags"_s, u"y"_s},      {u"rows[0][k]"_s, u"true"_s}};
        QCOMPARE(form.fields, expected);
        // The transport marker by itself adds no file; the payload lists no file paths.
        QVERIFY(form.files.isEmpty());
    }

    void entityIds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<qint64>>("ids");
        // The entry without an id is skipped, not counted as 0, and the text "6" is read as a
        // number: three entries give two ids.
        QTest::newRow("list") << QByteArray("{\"data\":[{\"id\":4},{\"x\":1},{\"id\":\"6\"}]}") << QList<qint64>{4, 6};
        // The ids may also sit in a splits list under data. 9.7 is cut to 9, not rounded to 10.
        QTest::newRow("splits") << QByteArray("{\"data\":{\"splits\":[{\"id\":9.7}]}}") << QList<qint64>{9};
        // A single object under data is neither form, so its id 3 is not picked up.
        QTest::newRow("neither") << QByteArray("{\"data\":{\"id\":3}}") << QList<qint64>{};
    }
    void entityIds()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<qint64>, ids);
        QCOMPARE(extractEntityIds(Json::parse(body)), ids);
    }

    // ------------------------------------------------------------ orders and follow-ups

    void orderReplaysWithFollowUps_data()
    {
        // Each row pairs the status reached offline with a payment or none, and names the calls
        // that must follow the create. The last column is the state the backend has to end in.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("paymentMethod"); // empty: unpaid
        QTest::addColumn<bool>("expectPayment");
        QTest::addColumn<bool>("expectStatusCall");
        QTest::addColumn<QString>("serverStatus");
        QTest::newRow("pending, unpaid") << u"Pending"_s << QString() << false << false << u"Pending"_s;
        // Taking the payment already brings the order to Completed on the backend, so a status
        // call would be superfluous.
        QTest::newRow("completed and paid: payment only") << u"Completed"_s << u"Cash"_s << true << false << u"Completed"_s;
        QTest::newRow("completed unpaid: status only") << u"Completed"_s << QString() << false << true << u"Completed"_s;
        // The status made before the payment goes first: a paid order is
        // finished and takes no status.
        QTest::newRow("preparing and paid: both") << u"Preparing"_s << u"Card"_s << true << true << u"Completed"_s;
    }
    void orderReplaysWithFollowUps()
    {
        QFETCH(QString, status);
        QFETCH(QString, paymentMethod);
        QFETCH(bool, expectPayment);
        QFETCH(bool, expectStatusCall);
        QFETCH(QString, serverStatus);
        startTerminal(demo::ManagerEmail); // status follow-ups take the kitchen's permission
        JsonMap meta = map({{u"status"_s, status}});
        // The meta map travels inside the queued row and tells the engine which calls follow the
        // create. An unpaid order has no payment_method key at all.
        if (!paymentMethod.isEmpty()) {
            meta.insert(u"payment_method"_s, paymentMethod);
            meta.insert(u"transaction_id"_s, u"tx-1"_s);
        }
        const QString uuid = t().queueOrder({{dish(u"Masala Chai"_s), 2}}, meta);
        // The local copy of the order, as the screens show it before the sync. The test hands no
        // local id to queueOrder(), so the shared uuid is what ties this row to the queued order.
        t().store()->upsertLocalOrder(t().user().id, *t().user().tenantId, t().branchId(), 900'000'001, uuid, u"{}"_s);

        t().runSync();

        const auto creates = requestsTo(*m_backend, "POST", u"^/api/orders$"_s);
        QCOMPARE(creates.size(), 1);
        QCOMPARE(creates[0].header("X-Branch-ID"), QByteArray::number(t().branchId()));
        // The order's uuid doubles as the key of the create, so a repeated create can be
        // recognised as the same order.
        QCOMPARE(creates[0].header("Idempotency-Key"), uuid.toUtf8());
        // The meta map is for the engine alone and must be stripped before the body goes out.
        QVERIFY(!bodyOf(creates[0]).contains(OrderService::OfflineMetaKey));
        const auto payments = requestsTo(*m_backend, "POST", u"/complete-payment$"_s);
        QCOMPARE(payments.size(), expectPayment ? 1 : 0);
        if (expectPayment) {
            // The transaction_id kept offline goes to the backend under the name reference_number.
            QCOMPARE(bodyOf(payments[0]).value(u"reference_number"_s).toString(), u"tx-1"_s);
            QVERIFY(!payments[0].header("Idempotency-Key").isEmpty());
            // The payment needs a key of its own: under the create's key it would pass for a
            // repeat of the create.
            QVERIFY(payments[0].header("Idempotency-Key") != uuid.toUtf8());
        }
        QCOMPARE(requestsTo(*m_backend, "PATCH", u"/status$"_s).size(), expectStatusCall ? 1 : 0);

        const auto order = serverOrder(uuid);
        QVERIFY(order);
        QCOMPARE(order->status, serverStatus);
        QCOMPARE(order->paymentStatus.value_or(QString()), expectPayment ? u"Paid"_s : u"Unpaid"_s);
        // Success removes both the queue row and the local copy. The link from local id to backend
        // id has to outlast them, as the last check shows.
        QVERIFY(t().store()->getPendingIds(OfflineQueueKind::Orders, t().user().id).isEmpty());
        QVERIFY(!t().store()->getLocalOrderById(900'000'001));
        // The local id now leads to the backend's order.
        QCOMPARE(t().sync()->resolveOrderId(900'000'001), std::optional<qint64>(order->id));
    }

    void placedOfflineOrderSyncsWhenOnlineAgain()
    {
        startTerminal();
        // Only the monitor is set here. The status provider follows in its own time, so the test
        // waits for Offline before it queues anything.
        t().monitor().setResults({ConnectionKind::None});
        QTRY_COMPARE(t().c().read(connectivityStatusProvider), AppConnectivityStatus::Offline);
        const QString uuid = t().queueOrder({{dish(u"Latte"_s), 1}});
        // A trigger while offline only shows no activity; nothing is sent.
        t().runSync();
        QVERIFY(requestsTo(*m_backend, "POST", u"^/api/orders$"_s).isEmpty());
        QCOMPARE(t().c().read(offlineSyncActivityProvider).isSyncing, false);

        // The test calls no sync from here on: the order can only arrive through a run the engine
        // starts itself.
        t().monitor().setResults({ConnectionKind::Wifi});
        QTRY_VERIFY_WITH_TIMEOUT(serverOrder(uuid).has_value(), 10000);
        // The backend commits the order before the client has read the reply and deleted its row,
        // so the queue is polled instead of read once.
        QTRY_VERIFY(t().store()->getPendingIds(OfflineQueueKind::Orders, t().user().id).isEmpty());
    }

    // Queued work belongs to the user who made it: signing out keeps it, a
    // colleague signing in on the same terminal neither sends nor drops it,
    // and it reaches the backend at the first run after its own user signs in
    // again.
    void queuedOrderWaitsAcrossSignOutForItsOwnUser()
    {
        startTerminal(demo::ManagerEmail);
        // Kept now, because the queue is later asked for this user's rows while somebody else is
        // signed in.
        const qint64 manager = t().user().id;
        t().monitor().setResults({ConnectionKind::None});
        QTRY_COMPARE(t().c().read(connectivityStatusProvider), AppConnectivityStatus::Offline);
        const QString uuid = t().queueOrder({{dish(u"Latte"_s), 1}});
        TestSupport::await(SessionController::signOut(t().c()));
        // The sign-out took place without a connection, so the row can't have been sent first; it
        // has to survive in the store.
        QCOMPARE(t().store()->getPendingIds(OfflineQueueKind::Orders, manager).size(), 1);

        t().monitor().setResults({ConnectionKind::Wifi});
        const User admin = t().app().signIn(demo::AdminEmail, true);
        // With equal ids the checks that follow would say nothing about whose rows a run sends.
        QVERIFY(admin.id != manager);
        t().runSync();
        QVERIFY(!serverOrder(uuid));
        QCOMPARE(t().store()->getPendingIds(OfflineQueueKind::Orders, manager).size(), 1);
        TestSupport::await(SessionController::signOut(t().c()));

        // The engine started with the first session keeps its timer; its next
        // run after the manager is back sends the order.
        t().app().signIn(demo::ManagerEmail, true);
        t().runSync();
        QVERIFY(serverOrder(uuid).has_value());
        QVERIFY(t().store()->getPendingIds(OfflineQueueKind::Orders, manager).isEmpty());
    }

    void sessionStartStartsTheEngineAndWarmsTheCaches()
    {
        // Doesn't use startTerminal(), which would clear the very reads this test looks for and
        // which leaves the last two constructor arguments at their defaults.
        m_terminal = std::make_unique<SyncTest::Terminal>(*m_backend, demo::ManagerEmail, std::chrono::milliseconds(1500), TestApp::Reuse{}, true);
        QVERIFY(t().sync()->isStarted());
        // The warm-up reads went out through the services: the POS lists and
        // the manager's kitchen list among them.
        QTRY_VERIFY(!t().c().read(offlineWarmupServiceProvider)->isWarming());
        QVERIFY(!requestsTo(*m_backend, "GET", u"^/api/taxes-active$"_s).isEmpty());
        QVERIFY(!requestsTo(*m_backend, "GET", u"^/api/kds/active-orders$"_s).isEmpty());
        QVERIFY(!requestsTo(*m_backend, "GET", u"^/api/tables$"_s).isEmpty());
        // This proves something only because the warm-up has ended: earlier, the read might simply
        // not have gone out yet.
        QVERIFY(requestsTo(*m_backend, "GET", u"^/api/branches$"_s).isEmpty()); // admins only
    }

    void followUpRunsTheEngine()
    {
        // The test never calls runSync(): attemptSync in the follow-up has to be enough to send
        // the queued order.
        startTerminal();
        const QString uuid = t().queueOrder({{dish(u"Latte"_s), 1}});
        t().settle();
        TestSupport::await(runOrderFollowUp(&t().c(), OrderFollowUp{.attemptSync = true}));
        // Read before the check so that a failure can tell a row still queued, with its status and
        // error, from a row removed although no order arrived.
        const auto left = t().store()->getQueuedOrderByUuid(uuid);
        QVERIFY2(serverOrder(uuid), qPrintable(left ? left->status + u" "_s + left->lastError.value_or(QString()) : u"row gone"_s));
    }

    // ------------------------------------------------------------ failure table

    void failureTable_data()
    {
        // A failed row is tried again by a later run, a blocked one is left alone. Answers that
        // condemn the request itself (403, 404, 422) block the row; those that may pass with time
        // or a new sign-in (401, 429, 500, a time-out) only fail it.
        QTest::addColumn<bool>("orderRow");
        QTest::addColumn<int>("status");       // 0: a delay past the time-out
        QTest::addColumn<QString>("method");   // of the write
        QTest::addColumn<QString>("rowStatus");
        QTest::addColumn<QString>("lastError");
        // This message reaches the row for 403, 422 and 429. For 401, 404, 500 and a time-out the
        // client puts its own text in its place, and the text for 401 differs between orders and
        // changes.
        const QString refused = u"{\"success\":false,\"message\":\"Refused here.\"}"_s;
        QTest::newRow("order 401") << true << 401 << QString() << u"failed"_s << u"Session expired. Sign in again to sync queued orders."_s;
        QTest::newRow("order 403") << true << 403 << QString() << u"blocked"_s << u"Refused here."_s;
        QTest::newRow("order 422") << true << 422 << QString() << u"blocked"_s << u"Refused here."_s;
        QTest::newRow("order 404") << true << 404 << QString() << u"blocked"_s << OfflineSyncMessages::goneFromServer;
        QTest::newRow("order 429") << true << 429 << QString() << u"failed"_s << u"Refused here."_s;
        QTest::newRow("order 500") << true << 500 << QString() << u"failed"_s << u"Server error. Please try again later."_s;
        QTest::newRow("order timeout") << true << 0 << QString() << u"failed"_s << u"Network error. Please check your connection."_s;
        QTest::newRow("write 401") << false << 401 << u"PUT"_s << u"failed"_s << u"Session expired. Sign in again to sync queued changes."_s;
        QTest::newRow("write 403") << false << 403 << u"PUT"_s << u"blocked"_s << u"Refused here."_s;
        QTest::newRow("write 422") << false << 422 << u"PUT"_s << u"blocked"_s << u"Refused here."_s;
        QTest::newRow("write 404") << false << 404 << u"PUT"_s << u"blocked"_s << OfflineSyncMessages::goneFromServer;
        QTest::newRow("write 429") << false << 429 << u"PUT"_s << u"failed"_s << u"Refused here."_s;
        QTest::newRow("write timeout") << false << 0 << u"PUT"_s << u"failed"_s << u"Network error. Please check your connection."_s;
        // The status -1 puts neither a status nor a delay into the rule. The client refuses the
        // row for its method, whatever the backend would answer.
        QTest::newRow("write GET") << false << -1 << u"GET"_s << u"blocked"_s << u"Unsupported offline mutation method: GET"_s;
    }
    void failureTable()
    {
        QFETCH(bool, orderRow);
        QFETCH(int, status);
        QFETCH(QString, method);
        QFETCH(QString, rowStatus);
        QFETCH(QString, lastError);
        // 600 ms lies below the 1500 ms delay of the rows with status 0, so those end as time-outs
        // on the client.
        startTerminal(demo::WaiterEmail, std::chrono::milliseconds(600));
        // The write rule names no method, so it also fits the PUT rows; \d+ covers the id in
        // /orders/1.
        FaultRule rule = orderRow ? fault(u"POST"_s, u"^/api/orders$"_s) : fault(QString(), u"^/api/orders/\\d+$"_s);
        if (status > 0) {
            rule.status = status;
            rule.body = "{\"success\":false,\"message\":\"Refused here.\"}";
        } else if (status == 0) {
            rule.delay = std::chrono::milliseconds(1500);
        }
        m_backend->server().addFault(rule);

        const QString uuid = orderRow ? t().queueOrder({{dish(u"Latte"_s), 1}})
                                      : t().queueWrite(method, u"/orders/1"_s, map({{u"table_id"_s, 1}}));
        t().runSync();

        QString statusNow;
        std::optional<QString> errorNow;
        if (orderRow) {
            const auto row = t().store()->getQueuedOrderByUuid(uuid);
            QVERIFY(row);
            statusNow = row->status;
            errorNow = row->lastError;
            // One run makes one attempt, also after a time-out: there is no second try within the
            // run.
            QCOMPARE(row->attemptCount, std::optional<int>(1));
        } else {
            const auto row = t().store()->getQueuedMutationByUuid(uuid);
            QVERIFY(row);
            statusNow = row->status;
            errorNow = row->lastError;
        }
        QCOMPARE(statusNow, rowStatus);
        QCOMPARE(errorNow.value_or(QString()), lastError);
        const OfflineSyncActivity activity = t().c().read(offlineSyncActivityProvider);
        // The activity must end however the run went, or the user would see a sync that never
        // finishes.
        QVERIFY(!activity.isSyncing);
        // The unsupported method is a local refusal: not the run's failure.
        QCOMPARE(activity.lastError, method == u"GET"_s ? std::nullopt : std::optional<QString>(lastError));
    }

    void unauthorizedStopsTheOrdersButNotTheWrites()
    {
        // A 401 ends the pass over the orders, since those behind would be refused alike, but the
        // queue of writes is still worked through.
        startTerminal();
        const QString first = t().queueOrder({{dish(u"Latte"_s), 1}});
        const QString second = t().queueOrder({{dish(u"Latte"_s), 2}});
        const QString third = t().queueOrder({{dish(u"Latte"_s), 3}});
        // The id lies far beyond the orders of this test, so the write is refused and its row
        // stays. The request count further down shows that it was sent.
        const QString write = t().queueWrite(u"PUT"_s, u"/orders/999999"_s, map({{u"table_id"_s, 1}}));
        // The first create goes through; the second is refused with 401.
        int seen = 0;
        // The rule is added only after the first create has been handled; added up front, it would
        // hit that one. seen counts creates alone, and times = 1 limits the refusal to the second.
        connect(&m_backend->server(), &brivanta::server::BackendServer::requestHandled, this, [&](const QString &m, const QString &p, int) {
            if (m == u"POST"_s && p == u"/api/orders"_s && ++seen == 1) {
                FaultRule unauthorized = fault(u"POST"_s, u"^/api/orders$"_s, 1);
                unauthorized.status = 401;
                unauthorized.body = "{\"success\":false,\"message\":\"Unauthenticated.\"}";
                m_backend->server().addFault(unauthorized);
            }
        });
        t().runSync();
        QVERIFY(serverOrder(first));
        // "failed" marks the order that was tried, "pending" the one behind it that was never
        // sent.
        QCOMPARE(t().store()->getQueuedOrderByUuid(second)->status, u"failed"_s);
        QCOMPARE(t().store()->getQueuedOrderByUuid(third)->status, u"pending"_s);
        QCOMPARE(requestsTo(*m_backend, "PUT", u"^/api/orders/999999$"_s).size(), 1);
        QVERIFY(t().store()->getQueuedMutationByUuid(write));
    }

    // The backend takes no new keys of this user for now (429): the row
    // keeps its place with the backend's words, the run sends nothing after
    // it (each would be refused alike), and a later run sends them in order.
    void aRowAnswered429WaitsInItsPlaceAndEndsTheRun_data()
    {
        QTest::addColumn<bool>("orderFirst");
        QTest::newRow("a queued write first") << false;
        QTest::newRow("a queued order first") << true;
    }
    void aRowAnswered429WaitsInItsPlaceAndEndsTheRun()
    {
        QFETCH(bool, orderFirst);
        startTerminal(demo::AdminEmail);
        const QString order = orderFirst ? t().queueOrder({{dish(u"Latte"_s), 1}}) : QString();
        auto queue = t().c().read(offlineMutationQueueServiceProvider);
        const QStringList names{u"Broths"_s, u"Curries"_s, u"Salads"_s};
        QStringList writes;
        // Queued through the service itself, in the order in which the categories must later
        // appear in the database.
        for (const QString &name : names)
            writes << queue->queueMutation(u"POST"_s, u"/categories"_s, CatalogueLists::categories.resourceKey, map({{u"name"_s, name}, {u"slug"_s, name.toLower()}}));
        const QString capped = u"Too many requests under new idempotency keys. Please try again later."_s;
        // Covers both paths, so that a second request of either kind would be refused as well and
        // show up in the count.
        FaultRule refused = fault(u"POST"_s, u"^/api/(orders|categories)$"_s);
        refused.status = 429;
        refused.body = u"{\"success\":false,\"message\":\"%1\"}"_s.arg(capped).toUtf8();
        m_backend->server().addFault(refused);

        t().runSync();
        // One request for three queued rows, or four with the order: the refusal ends the run for
        // both queues, not only for the one it struck.
        QCOMPARE(requestsTo(*m_backend, "POST", u"^/api/(orders|categories)$"_s).size(), 1);
        if (orderFirst) {
            const auto row = t().store()->getQueuedOrderByUuid(order);
            QCOMPARE(row->status, u"failed"_s);
            QCOMPARE(row->lastError, std::optional<QString>(capped));
        } else {
            const auto row = t().store()->getQueuedMutationByUuid(writes.first());
            QCOMPARE(row->status, u"failed"_s);
            QCOMPARE(row->lastError, std::optional<QString>(capped));
        }
        // Without an order the first write is the refused one, so the waiting rows start at index
        // 1. Behind an order all three wait, from index 0.
        for (qsizetype i = orderFirst ? 0 : 1; i < writes.size(); ++i) {
            const auto waiting = t().store()->getQueuedMutationByUuid(writes.at(i));
            QCOMPARE(waiting->status, u"pending"_s);
            // A row the run never reached must not be charged with an attempt.
            QCOMPARE(waiting->attemptCount.value_or(0), 0);
        }
        QCOMPARE(t().c().read(offlineSyncActivityProvider).lastError, std::optional<QString>(capped));

        m_backend->server().clearFaults();
        t().runSync();
        QCOMPARE(t().store()->countQueued(OfflineQueueKind::Mutations, t().user().id), 0);
        QCOMPARE(t().store()->countQueued(OfflineQueueKind::Orders, t().user().id), 0);
        if (orderFirst)
            QVERIFY(serverOrder(order));
        // Reading by id gives the order of insertion. Had the refused write been moved behind the
        // others, Broths would come last.
        QSqlQuery made = m_backend->server().database().exec(u"SELECT name FROM categories WHERE name IN ('Broths', 'Curries', 'Salads') ORDER BY id"_s);
        QStringList inOrder;
        while (made.next())
            inOrder << made.value(0).toString();
        QCOMPARE(inOrder, names);
    }

    void refusedRepliesAndRepliesWithoutSuccess_data()
    {
        // HTTP 200 alone is not success. An explicit success of false keeps the row; a body
        // without that key is accepted, and the row is deleted.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("lastError");
        QTest::newRow("success false without message") << QByteArray("{\"success\":false}") << true << u"Sync failed."_s;
        QTest::newRow("success false with message") << QByteArray("{\"success\":false,\"message\":\"No.\"}") << true << u"No."_s;
        QTest::newRow("no success key: accepted") << QByteArray("{\"data\":null}") << false << QString();
        // A message that is not text counts as an unexpected error: the row shows neither "5" nor
        // the "Sync failed." of a missing message.
        QTest::newRow("message not text") << QByteArray("{\"success\":false,\"message\":5}") << true << u"Unexpected sync error. Retrying automatically."_s;
    }
    void refusedRepliesAndRepliesWithoutSuccess()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, kept);
        QFETCH(QString, lastError);
        startTerminal();
        FaultRule rule = fault(u"PUT"_s, u"^/api/orders/5$"_s);
        rule.status = 200;
        rule.body = reply;
        m_backend->server().addFault(rule);
        const QString uuid = t().queueWrite(u"PUT"_s, u"/orders/5"_s, map({{u"table_id"_s, 1}}));
        t().runSync();
        const auto row = t().store()->getQueuedMutationByUuid(uuid);
        // Being gone from the queue is the only sign of acceptance a write leaves in the store.
        QCOMPARE(row.has_value(), kept);
        if (kept) {
            QCOMPARE(row->status, u"failed"_s);
            QCOMPARE(row->lastError.value_or(QString()), lastError);
        }
    }

    // ------------------------------------------------------------ temporary ids

    void temporaryIdsAreRewrittenEverywhere()
    {
        startTerminal(demo::AdminEmail);
        // An order that names the branch created offline comes after its create,
        // although it was queued first... the create is pulled forward.
        const QString order = t().queueOrder({{dish(u"Latte"_s), 1}}, {}, map({{u"note_ref"_s, -5}}));
        // _offline_temp_id declares which temporary id this create settles: once the reply brings
        // the real id, -5 is replaced in the rows still waiting.
        const QString create = t().queueWrite(u"POST"_s, u"/branches"_s,
                                              map({{u"name"_s, u"Harbour"_s}, {u"slug"_s, u"harbour"_s}, {u"_offline_temp_id"_s, -5}}), 0);
        // The temporary id stands in the path and, as text, in the body. Both must change, and the
        // one in the body must stay text.
        const QString rename = t().queueWrite(u"PUT"_s, u"/branches/-5"_s, map({{u"name"_s, u"Harbour Side"_s}, {u"parent"_s, u"-5"_s}}), 0);
        const QString blockedOne = t().queueWrite(u"PUT"_s, u"/branches/-5"_s, map({{u"name"_s, u"kept"_s}}), 0);
        // Blocked by hand before the run, so this row shares the path of the rename but must be
        // neither sent nor rewritten.
        t().store()->markBlocked(OfflineQueueKind::Mutations, blockedOne, u"x"_s);
        t().runSync();

        const QList<RecordedRequest> all = m_backend->server().requests();
        // -1 means not seen. The requests are walked once in the order of arrival, and the
        // positions are compared afterwards.
        int createAt = -1, orderAt = -1, renameAt = -1;
        qint64 newId = 0;
        for (int i = 0; i < all.size(); ++i) {
            if (all[i].method == "POST" && all[i].path == u"/api/branches"_s) {
                createAt = i;
                // The marker is meant for the engine and must not reach the backend.
                QVERIFY(!bodyOf(all[i]).contains(u"_offline_temp_id"_s));
            } else if (all[i].method == "POST" && all[i].path == u"/api/orders"_s) {
                orderAt = i;
                // The real id is learned from the order's body, where -5 stood when it was queued.
                newId = bodyOf(all[i]).value(u"note_ref"_s).toInteger();
            } else if (all[i].method == "PUT" && all[i].path.startsWith(u"/api/branches/"_s)) {
                renameAt = i;
                // Can hold only if the order went out before the rename; otherwise newId would
                // still be 0 here.
                QCOMPARE(all[i].path, u"/api/branches/%1"_s.arg(newId));
                QCOMPARE(bodyOf(all[i]).value(u"parent"_s).toString(), QString::number(newId));
                QCOMPARE(all[i].header("X-Branch-ID").isEmpty(), false); // the client's own branch
            }
        }
        QVERIFY(createAt >= 0 && orderAt > createAt && renameAt > orderAt);
        QVERIFY(newId > 0);
        QVERIFY(!t().store()->getQueuedMutationByUuid(create));
        QVERIFY(!t().store()->getQueuedMutationByUuid(rename));
        QVERIFY(!t().store()->getQueuedOrderByUuid(order));
        // Blocked rows are not rewritten.
        QCOMPARE(t().store()->getQueuedMutationByUuid(blockedOne)->requestPath, u"/branches/-5"_s);
    }

    void localOrderIdOfWritesFollowsTheSyncedOrder()
    {
        startTerminal();
        // local_order_id links the queued order to the id that the edit below uses in its path.
        const QString uuid = t().queueOrder({{dish(u"Latte"_s), 1}}, map({{u"local_order_id"_s, 900'000'777}}));
        // This edit was made before the order had a backend id, so it can go out only after the
        // create has been answered and the path rewritten.
        const QString edit = t().queueWrite(u"PUT"_s, u"/orders/900000777"_s,
                                            map({{u"new_items"_s, JsonList{map({{u"id"_s, dish(u"Masala Chai"_s)}, {u"quantity"_s, 2}})}}}));
        t().runSync();
        const auto order = serverOrder(uuid);
        QVERIFY(order);
        QCOMPARE(requestsTo(*m_backend, "PUT", u"^/api/orders/%1$"_s.arg(order->id)).size(), 1);
        QVERIFY(!t().store()->getQueuedMutationByUuid(edit));
        // Two lines: the latte from the create and the chai added by the edit.
        QCOMPARE(m_backend->server().orders().find(order->tenantId, order->branchId, order->id)->items.size(), 2);
        // The lookup has to work after the sync too, when the queue rows that held the local id
        // are gone.
        QCOMPARE(resolveSyncedOrderId(t().c(), 900'000'777), std::optional<qint64>(order->id));
        // A sheet still holding the local id finds the real order.
        auto service = t().c().read(orderServiceProvider);
        // Loads the list first, so that the lookup by local id has the synced order to find.
        TestSupport::await(service->fetchOrders({}));
        const auto known = OrderServiceTestAccess::getKnownOrderById(*service, 900'000'777);
        QVERIFY(known);
        QCOMPARE(known->id, order->id);
    }

    // ------------------------------------------------------------ crash-safe progress

    void lostPaymentReplyResumesWithoutASecondCreate()
    {
        startTerminal(demo::WaiterEmail, std::chrono::milliseconds(500));
        // The backend takes the payment, but its reply arrives after the client
        // gave up: the row keeps the order id and pays again with the same key.
        FaultRule slow = fault(u"POST"_s, u"/complete-payment$"_s, 1);
        slow.delay = std::chrono::milliseconds(1200);
        m_backend->server().addFault(slow);
        const QString uuid = t().queueOrder({{dish(u"Latte"_s), 1}}, map({{u"status"_s, u"Completed"_s}, {u"payment_method"_s, u"Cash"_s}}));
        t().runSync();
        const auto failed = t().store()->getQueuedOrderByUuid(uuid);
        QVERIFY(failed);
        QCOMPARE(failed->status, u"failed"_s);
        QCOMPARE(failed->lastError.value_or(QString()), u"Network error. Please check your connection."_s);
        // The backend's order id was written into the row's meta as soon as the create had
        // succeeded. The next run finds it there and goes straight to the payment, which is why a
        // single create is counted below.
        QVERIFY(failed->payload.value(OrderService::OfflineMetaKey).toMap().value(u"server_order_id"_s).isInteger());
        // the delayed payment completes on the backend
        QTRY_COMPARE(serverOrder(uuid)->paymentStatus.value_or(QString()), u"Paid"_s);

        // By now the delayed payment is booked, but the client doesn't know it. It pays again, and
        // the backend has to treat that as a repeat.
        t().runSync();
        QVERIFY(!t().store()->getQueuedOrderByUuid(uuid));
        QCOMPARE(requestsTo(*m_backend, "POST", u"^/api/orders$"_s).size(), 1);
        const auto payments = requestsTo(*m_backend, "POST", u"/complete-payment$"_s);
        QCOMPARE(payments.size(), 2);
        // The equal keys are what make the second payment a repeat of the first.
        QCOMPARE(payments[0].header("Idempotency-Key"), payments[1].header("Idempotency-Key"));
        const auto order = serverOrder(uuid);
        QCOMPARE(order->paymentStatus.value_or(QString()), u"Paid"_s);
        // A payment booked twice would show as more paid than the order costs.
        QCOMPARE(order->paidAmount, order->totalPrice);
    }

    void retriedCreateKeepsItsUuid()
    {
        startTerminal(demo::WaiterEmail, std::chrono::milliseconds(500));
        // The create is committed but its reply is lost: the retry is the same order.
        FaultRule slow = fault(u"POST"_s, u"^/api/orders$"_s, 1);
        slow.delay = std::chrono::milliseconds(1200);
        m_backend->server().addFault(slow);
        const QString uuid = t().queueOrder({{dish(u"Latte"_s), 1}});
        t().runSync();
        QCOMPARE(t().store()->getQueuedOrderByUuid(uuid)->status, u"failed"_s);
        QTRY_VERIFY(serverOrder(uuid)); // the delayed create is committed on the backend
        // The reply that was lost carried the order id, so unlike in the payment case the create
        // itself has to be sent again.
        t().runSync();
        QVERIFY(!t().store()->getQueuedOrderByUuid(uuid));
        const auto creates = requestsTo(*m_backend, "POST", u"^/api/orders$"_s);
        QCOMPARE(creates.size(), 2);
        // Both bodies name the same uuid; a fresh one for the retry would leave the backend with
        // two orders.
        QCOMPARE(bodyOf(creates[0]).value(u"client_order_uuid"_s), bodyOf(creates[1]).value(u"client_order_uuid"_s));
        // serverOrder() gives one order at most and couldn't show a duplicate, so the orders with
        // this uuid are counted in the list.
        brivanta::server::OrderFilter everyOrder;
        everyOrder.perPage = -1;
        const auto page = m_backend->server().orders().list(*t().user().tenantId, t().branchId(), everyOrder);
        int matching = 0;
        for (const auto &o : page.orders)
            matching += o.clientOrderUuid == uuid ? 1 : 0;
        QCOMPARE(matching, 1);
    }

    // ------------------------------------------------------------ rows that must not go out

    void unreadableRowIsBlockedAndTheQueueGoesOn()
    {
        startTerminal();
        const QString bad = t().queueOrder({{dish(u"Latte"_s), 1}});
        const QString good = t().queueOrder({{dish(u"Latte"_s), 2}});
        const QString badWrite = t().queueWrite(u"PUT"_s, u"/orders/1"_s, map({{u"a"_s, 1}}));
        // The payloads are damaged directly in the database, since the queueing calls take a ready
        // map. "[1,2" is not valid JSON, while "7" is valid but not a map; both must block their
        // row.
        QSqlQuery q(t().store()->database());
        QVERIFY(q.exec(u"UPDATE offline_order_queue SET payload_json = '[1,2' WHERE local_uuid = '%1'"_s.arg(bad)));
        QVERIFY(q.exec(u"UPDATE offline_mutation_queue SET payload_json = '7' WHERE local_uuid = '%1'"_s.arg(badWrite)));
        t().runSync();
        // The good order was queued behind the damaged one, so its arrival shows that the run went
        // on.
        QVERIFY(serverOrder(good));
        QVERIFY(!serverOrder(bad));
        // Reads the status with plain SQL, which doesn't need the payload to be readable.
        QSqlQuery check(t().store()->database());
        QVERIFY(check.exec(u"SELECT status, last_error FROM offline_order_queue WHERE local_uuid = '%1'"_s.arg(bad)));
        QVERIFY(check.next());
        QCOMPARE(check.value(0).toString(), u"blocked"_s);
        QCOMPARE(check.value(1).toString(), OfflineSyncMessages::unreadableRow);
        // Releases the first result before the same query object is used for the next statement.
        check.finish();
        QVERIFY(check.exec(u"SELECT status FROM offline_mutation_queue WHERE local_uuid = '%1'"_s.arg(badWrite)));
        QVERIFY(check.next());
        QCOMPARE(check.value(0).toString(), u"blocked"_s);
    }

    void unsafeRowsAreBlocked_data()
    {
        // The client itself refuses these rows: the last check wants no POST to have arrived at
        // all.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fileOutside");
        QTest::addColumn<QString>("lastError");
        QTest::newRow("absolute address") << u"http://127.0.0.1:1/api/orders"_s << false << OfflineSyncMessages::unsafePath;
        QTest::newRow("climbs out") << u"/orders/../../x"_s << false << OfflineSyncMessages::unsafePath;
        QTest::newRow("file outside the upload folder") << u"/branches"_s << true << OfflineSyncMessages::unsafeUpload;
    }
    void unsafeRowsAreBlocked()
    {
        QFETCH(QString, path);
        QFETCH(bool, fileOutside);
        QFETCH(QString, lastError);
        startTerminal(demo::AdminEmail);
        JsonMap payload = map({{u"name"_s, u"X"_s}});
        // Declared outside the if, because QTemporaryFile deletes its file when destroyed. The
        // file has to exist during the run, or the row would test a missing file instead of one in
        // the wrong folder.
        QTemporaryFile secret;
        if (fileOutside) {
            QVERIFY(secret.open());
            secret.write("private");
            secret.flush();
            payload.insert(OfflineMarkers::transport, OfflineMarkers::multipartTransport);
            payload.insert(OfflineMarkers::filePaths, map({{u"logo"_s, secret.fileName()}}));
        }
        const QString uuid = t().queueWrite(u"POST"_s, path, payload, 0);
        t().runSync();
        const auto row = t().store()->getQueuedMutationByUuid(uuid);
        QCOMPARE(row->status, u"blocked"_s);
        QCOMPARE(row->lastError.value_or(QString()), lastError);
        // A wide, unanchored pattern: a POST to the address, the climbing path or the branches
        // would each match one of the words.
        QVERIFY(requestsTo(*m_backend, "POST", u"branches|orders|x"_s).isEmpty());
    }

    void uploadFromTheUploadFolderIsSentAndAMissingOneLeftOut()
    {
        startTerminal(demo::AdminEmail);
        // QTemporaryFile fills in the six X and keeps what follows, so the name ends in .png.
        QTemporaryFile source(QDir::tempPath() + u"/logoXXXXXX.png"_s);
        QVERIFY(source.open());
        // A real image: the stand-in keeps nothing else as a logo.
        source.write(QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="));
        // copyIn() is given only the file's name, so the bytes must have left Qt's write buffer
        // before it is called.
        source.flush();
        // Uploads are accepted from the upload folder alone, so both files are copied there before
        // their paths go into the payload.
        const QString copy = UploadFolder::copyIn(source.fileName());
        const QString gone = UploadFolder::copyIn(source.fileName());
        // A file that vanished after queueing doesn't block the row: its field is left out and the
        // rest is sent.
        QFile::remove(gone);
        JsonMap payload = map({{u"name"_s, u"Logo Branch"_s}, {u"slug"_s, u"logo-branch"_s}, {u"is_active"_s, true}});
        payload.insert(OfflineMarkers::transport, OfflineMarkers::multipartTransport);
        payload.insert(OfflineMarkers::filePaths, map({{u"logo"_s, copy}, {u"other"_s, gone}}));
        const QString uuid = t().queueWrite(u"POST"_s, u"/branches"_s, payload, 0);
        t().runSync();
        const auto left = t().store()->getQueuedMutationByUuid(uuid);
        QVERIFY2(!left, qPrintable(left ? left->lastError.value_or(QString()) : QString()));
        const auto posts = requestsTo(*m_backend, "POST", u"^/api/branches$"_s);
        QCOMPARE(posts.size(), 1);
        QVERIFY(posts[0].header("Content-Type").startsWith("multipart/form-data"));
        QVERIFY(posts[0].body.contains("name=\"logo\""));
        QVERIFY(!posts[0].body.contains("name=\"other\""));
    }

    // ------------------------------------------------------------ overlays, counts, tick, activity

    void overlayStaysWhileAnotherWriteNamesIt()
    {
        startTerminal();
        const QString overlay = u"offline-order-update-abc"_s;
        t().store()->upsertLocalOrder(t().user().id, *t().user().tenantId, t().branchId(), 900'000'500, overlay, u"{}"_s);
        // Both writes carry the overlay's uuid in a marker. The local copy may go only when no
        // queued write names it any more, and a blocked write still counts as queued.
        const QString first = t().queueWrite(u"PUT"_s, u"/orders/1"_s, map({{u"_offline_local_order_uuid"_s, overlay}}));
        const QString second = t().queueWrite(u"PUT"_s, u"/orders/2"_s, map({{u"_offline_local_order_uuid"_s, overlay}}));
        FaultRule refuse = fault(u"PUT"_s, u"^/api/orders/2$"_s);
        refuse.status = 422;
        refuse.body = "{\"success\":false,\"message\":\"No.\"}";
        m_backend->server().addFault(refuse);
        // Answered by a rule, so the result doesn't depend on whether the backend would take this
        // change to order 1.
        FaultRule accept = fault(u"PUT"_s, u"^/api/orders/1$"_s);
        accept.status = 200;
        accept.body = "{\"success\":true,\"data\":null}";
        m_backend->server().addFault(accept);
        t().runSync();
        QVERIFY(!t().store()->getQueuedMutationByUuid(first));
        QCOMPARE(t().store()->getQueuedMutationByUuid(second)->status, u"blocked"_s);
        // The blocked write still names it: the overlay stays.
        QVERIFY(t().store()->getLocalOrderById(900'000'500));
        // The marker that names the overlay is stripped from the body before sending.
        QVERIFY(!bodyOf(requestsTo(*m_backend, "PUT", u"^/api/orders/1$"_s).value(0)).contains(u"_offline_local_order_uuid"_s));
    }

    void countsTickAndActivity()
    {
        startTerminal();
        ProviderContainer &c = t().c();
        // An earlier failure stays shown while nothing is queued.
        c.set(offlineSyncActivityProvider, OfflineSyncActivity{false, std::nullopt, u"old failure"_s});
        // Remembered because the tick is compared twice: unchanged after the empty run, one higher
        // after the real one.
        const int tick = c.read(offlineOrderSyncTickProvider);
        // Gathers each change instead of the end state, since isSyncing is false again by the time
        // runSync() returns.
        QList<bool> syncingSeen;
        c.listen(offlineSyncActivityProvider, this, [&](const OfflineSyncActivity &, const OfflineSyncActivity &next) { syncingSeen.append(next.isSyncing); });
        t().runSync();
        // A run that finds nothing queued must be invisible: no tick, no moment of syncing, and
        // the earlier error stays.
        QCOMPARE(c.read(offlineOrderSyncTickProvider), tick);
        QVERIFY(!syncingSeen.contains(true));
        QCOMPARE(c.read(offlineSyncActivityProvider).lastError, std::optional<QString>(u"old failure"_s));

        t().queueOrder({{dish(u"Latte"_s), 1}});
        // The engine will block this row for its method, so the count of waiting items goes from 2
        // to 1, not to 0.
        const QString blocked = t().queueWrite(u"GET"_s, u"/orders/1"_s, std::nullopt);
        QCOMPARE(TestSupport::await(c.future(offlinePendingSyncItemCountProvider)), 2);
        t().runSync();
        QVERIFY(syncingSeen.contains(true));
        const OfflineSyncActivity after = c.read(offlineSyncActivityProvider);
        QVERIFY(!after.isSyncing);
        // A blocked row doesn't keep the run from being recorded as a successful sync.
        QVERIFY(after.lastSuccessfulSyncAt);
        QCOMPARE(after.lastError, std::nullopt); // cleared when the run started
        QCOMPARE(c.read(offlineOrderSyncTickProvider), tick + 1);
        // The blocked write keeps counting.
        QCOMPARE(TestSupport::await(c.future(offlinePendingSyncItemCountProvider)), 1);
        QVERIFY(t().store()->getQueuedMutationByUuid(blocked));
    }

    void singleFlight()
    {
        startTerminal();
        FaultRule slow = fault(u"POST"_s, u"^/api/orders$"_s, 1);
        // Long enough to keep the first run open while the second call is made, and well under the
        // 1500 ms time-out, so the create still succeeds.
        slow.delay = std::chrono::milliseconds(300);
        m_backend->server().addFault(slow);
        t().queueOrder({{dish(u"Latte"_s), 1}});
        auto sync = t().sync();
        // Not awaited yet. A QCoro task starts at once and returns control at its first
        // suspension, so the run is already under way on the next line.
        QCoro::Task<> first = sync->syncPendingOrders();
        QVERIFY(sync->isSyncing());
        TestSupport::await(sync->syncPendingOrders()); // returns at once
        // Still true, so the second call neither waited for the first run nor ended it.
        QVERIFY(sync->isSyncing());
        // A QCoro task can't be copied, hence the move. Awaiting it lets the run finish before the
        // requests are counted.
        TestSupport::await(std::move(first));
        QCOMPARE(requestsTo(*m_backend, "POST", u"^/api/orders$"_s).size(), 1);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included here, after the definition.
BRIVANTA_TEST_GUILESS_MAIN(TestOfflineSync)
#include "tst_offline_sync.moc"
