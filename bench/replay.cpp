// Cost of the offline replay against the work it cannot avoid.
//
//   bench_replay [--orders N] [--changes M] [--creates C] [--repeat R]
//
// Two cases, each run R times (default 3) and interleaved with its baseline:
//   1. N queued orders (default 1,000) alone;
//   2. the same number of orders beside M queued changes (default 5,000), C of
//      them creates (default 1,000: new tables, each followed by updates that
//      name it by its temporary id; every tenth order sits at one of them).
// The baseline sends the same requests, in the order the replay sends them,
// one after the other through the same HTTP client with the same headers, and
// makes one durable commit per request in a database of the same folder with
// the store's settings (write-ahead log, full sync): a bare POST loop that
// records each row as done. Both sides go to the backend stand-in running in
// this process on 127.0.0.1.
//
// A row's time is the time from one request leaving to the next; the figures
// pool every row of every run. Prints median and 99th percentile per row, rows
// per second and the ratio of the replay to the bare loop (aim: at least 0.5
// in both cases), then the replay's cost per row beside the changes against
// its cost alone (aim: at most 1.5).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include "app/feature_registration.h"
#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/platform/credential_store.h"
#include "core/platform/preferences_store.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_order_queue_contract.h"
#include "core/storage/offline_order_store.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "features/auth/providers/auth_providers.h"
#include "features/auth/providers/auth_service.h"
#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "support/bench_support.h"

using namespace Qt::StringLiterals;

using namespace brivanta;
using namespace brivanta::bench;

namespace {

const QString Password = u"bench replay password"_s;
// A case of thousands of rows may take minutes.
constexpr qint64 CaseTimeoutMs = 1800000;

//! When each request left, in nanoseconds of one clock; both sides are timed
//! by the same hook of the same client.
struct RequestStamps
{
    QElapsedTimer clock;
    std::vector<qint64> stamps;
    bool recording = false;
};

QCoro::Task<> stampRequest(RequestStamps *stamps)
{
    if (stamps->recording)
        stamps->stamps.push_back(stamps->clock.nsecsElapsed());
    co_return;
}

//! One request of a case, as the bare loop sends it.
struct PlannedRequest
{
    QByteArray method;
    QString path;   //!< may name a table by its index: "{table:<i>}"
    JsonMap body;
    std::optional<int> createsTable; //!< the index of the table the reply creates
};

struct CaseFigures
{
    std::vector<double> replayRowMs;
    std::vector<double> bareRowMs;
    double replaySeconds = 0.0;
    double bareSeconds = 0.0;
    qint64 rows = 0;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(std::max(0.0, std::ceil(p * double(values.size())) - 1.0));
    return values.at(std::min(rank, values.size() - 1));
}

//! Row times of one run: first request from the start, each later one from
//! the request before, the last row until the end.
std::vector<double> rowTimes(const std::vector<qint64> &stamps, qint64 start, qint64 end)
{
    std::vector<double> out;
    qint64 previous = start;
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        out.push_back(double(stamps.at(i) - previous) / 1e6);
        previous = stamps.at(i);
    }
    if (!stamps.empty())
        out.push_back(double(end - previous) / 1e6);
    return out;
}

class Bench
{
public:
    Bench(ProviderContainer &container, RequestStamps &stamps, QString folder, qint64 dishId, const User &user)
        : m_container(container)
        , m_stamps(stamps)
        , m_folder(std::move(folder))
        , m_dishId(dishId)
        , m_user(user)
        , m_branchId(user.branchId.value_or(0))
    {
        openBareDatabase();
    }

    //! One run of a case on each side, replay first.
    void runCase(int run, int orders, int changes, int creates, CaseFigures &figures)
    {
        const QString tag = u"r%1c%2"_s.arg(run).arg(changes);
        replay(tag + u"q"_s, orders, changes, creates, figures);
        bare(tag + u"b"_s, orders, changes, creates, figures);
    }

private:
    static constexpr qint64 TempIdBase = -7'000'000'000;

    JsonMap orderBody(int i, std::optional<qint64> tableId) const
    {
        JsonMap line;
        line.insert(u"id"_s, m_dishId);
        line.insert(u"quantity"_s, 1 + i % 3);
        JsonMap body;
        body.insert(u"client_order_uuid"_s, QUuid::createUuid().toString(QUuid::WithoutBraces));
        body.insert(u"order_type"_s, tableId ? u"Dine-in"_s : u"Takeaway"_s);
        body.insert(u"table_number"_s, JsonValue(nullptr));
        if (tableId)
            body.insert(u"table_id"_s, *tableId);
        body.insert(u"items"_s, JsonList{line});
        return body;
    }

    static int updatesOf(int table, int changes, int creates)
    {
        const int updates = changes - creates;
        return updates / creates + (table < updates % creates ? 1 : 0);
    }

    //! The table every tenth order sits at, when the case has tables.
    static std::optional<int> tableOfOrder(int order, int creates)
    {
        if (creates == 0 || order % 10 != 0)
            return std::nullopt;
        return (order / 10) % creates;
    }

    void replay(const QString &tag, int orders, int changes, int creates, CaseFigures &figures)
    {
        auto store = m_container.read(offlineOrderStoreProvider);
        const qint64 tenantId = m_user.tenantId.value_or(0);
        for (int i = 0; i < orders; ++i) {
            const auto table = tableOfOrder(i, creates);
            JsonMap payload = orderBody(i, table ? std::optional(TempIdBase - *table) : std::nullopt);
            JsonMap meta;
            meta.insert(u"local_order_id"_s, OfflineOrderQueue::FirstLocalOrderId + m_nextLocalId++);
            meta.insert(u"status"_s, u"Pending"_s);
            payload.insert(OfflineOrderQueue::MetaKey, meta);
            store->enqueueCreateOrder(m_user.id, tenantId, m_branchId, payload.value(u"client_order_uuid"_s).toString(), payload);
        }
        for (int t = 0; t < creates; ++t) {
            const qint64 tempId = TempIdBase - t;
            JsonMap create;
            create.insert(u"table_number"_s, u"%1-%2"_s.arg(tag).arg(t));
            create.insert(u"capacity"_s, 4);
            create.insert(OfflineMarkers::tempId, tempId);
            store->enqueueMutation(m_user.id, tenantId, m_branchId, QUuid::createUuid().toString(QUuid::WithoutBraces), u"POST"_s,
                                   u"/tables"_s, u"tables"_s, create);
            for (int u = 0; u < updatesOf(t, changes, creates); ++u) {
                JsonMap update;
                update.insert(u"capacity"_s, 2 + u % 6);
                store->enqueueMutation(m_user.id, tenantId, m_branchId, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                       u"PUT"_s, u"/tables/%1"_s.arg(tempId), u"tables"_s, update);
            }
        }

        auto sync = m_container.read(offlineOrderSyncServiceProvider);
        m_stamps.stamps.clear();
        m_stamps.recording = true;
        const qint64 start = m_stamps.clock.nsecsElapsed();
        finish(sync->syncPendingOrders(), CaseTimeoutMs);
        const qint64 end = m_stamps.clock.nsecsElapsed();
        m_stamps.recording = false;

        const int leftOrders = store->countQueued(OfflineQueueKind::Orders, m_user.id);
        const int leftChanges = store->countQueued(OfflineQueueKind::Mutations, m_user.id);
        if (leftOrders != 0 || leftChanges != 0) {
            QString why;
            const auto orderRows = store->getPendingOrders(m_user.id);
            const auto changeRows = store->getActiveMutations(m_user.id);
            if (!orderRows.isEmpty())
                why += u" order: "_s + orderRows.first().status + u" "_s + orderRows.first().lastError.value_or(QString());
            if (!changeRows.isEmpty())
                why += u" change: "_s + changeRows.first().status + u" "_s + changeRows.first().lastError.value_or(QString());
            die(u"%1 orders and %2 changes were not replayed;%3"_s.arg(leftOrders).arg(leftChanges).arg(why));
        }
        if (qint64(m_stamps.stamps.size()) != orders + changes)
            die(u"the replay sent %1 requests for %2 rows"_s.arg(m_stamps.stamps.size()).arg(orders + changes));
        const std::vector<double> rows = rowTimes(m_stamps.stamps, start, end);
        figures.replayRowMs.insert(figures.replayRowMs.end(), rows.begin(), rows.end());
        figures.replaySeconds += double(end - start) / 1e9;
        figures.rows += orders + changes;
    }

    //! The requests of a case in the order the replay sends them: the creates
    //! an order names, the orders, then the other changes in queue order.
    QList<PlannedRequest> plan(const QString &tag, int orders, int changes, int creates) const
    {
        QList<PlannedRequest> early;
        QList<PlannedRequest> orderRequests;
        QList<PlannedRequest> rest;
        std::vector<bool> named(std::size_t(std::max(creates, 0)), false);
        for (int i = 0; i < orders; ++i) {
            if (const auto table = tableOfOrder(i, creates))
                named.at(std::size_t(*table)) = true;
        }
        for (int t = 0; t < creates; ++t) {
            JsonMap create;
            create.insert(u"table_number"_s, u"%1-%2"_s.arg(tag).arg(t));
            create.insert(u"capacity"_s, 4);
            (named.at(std::size_t(t)) ? early : rest).append({"POST", u"/tables"_s, create, t});
            for (int u = 0; u < updatesOf(t, changes, creates); ++u) {
                JsonMap update;
                update.insert(u"capacity"_s, 2 + u % 6);
                rest.append({"PUT", u"/tables/{table:%1}"_s.arg(t), update, std::nullopt});
            }
        }
        for (int i = 0; i < orders; ++i) {
            const auto table = tableOfOrder(i, creates);
            JsonMap body = orderBody(i, std::nullopt);
            if (table) {
                body.insert(u"order_type"_s, u"Dine-in"_s);
                body.insert(u"table_id"_s, u"{table:%1}"_s.arg(*table));
            }
            orderRequests.append({"POST", u"/orders"_s, body, std::nullopt});
        }
        return early + orderRequests + rest;
    }

    void bare(const QString &tag, int orders, int changes, int creates, CaseFigures &figures)
    {
        const QList<PlannedRequest> requests = plan(tag, orders, changes, creates);
        // One row per request, as the queue holds one; each is deleted in its own commit.
        {
            QSqlQuery fill(m_bare);
            if (!m_bare.transaction())
                die(m_bare.lastError().text());
            fill.prepare(u"INSERT INTO bare_queue (id, body) VALUES (?, ?)"_s);
            for (qsizetype i = 0; i < requests.size(); ++i) {
                fill.addBindValue(i);
                fill.addBindValue(QString::fromUtf8(Json::write(requests.at(i).body)));
                if (!fill.exec())
                    die(fill.lastError().text());
            }
            if (!m_bare.commit())
                die(m_bare.lastError().text());
        }
        QSqlQuery done(m_bare);
        done.prepare(u"DELETE FROM bare_queue WHERE id = ?"_s);

        auto api = m_container.read(ApiClient::provider);
        QHash<int, qint64> tableIds;
        auto resolve = [&](QString text) {
            const qsizetype open = text.indexOf(u"{table:"_s);
            if (open < 0)
                return text;
            const qsizetype close = text.indexOf(u'}', open);
            const int index = text.mid(open + 7, close - open - 7).toInt();
            return text.left(open) + QString::number(tableIds.value(index)) + text.mid(close + 1);
        };

        m_stamps.stamps.clear();
        m_stamps.recording = true;
        const qint64 start = m_stamps.clock.nsecsElapsed();
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const PlannedRequest &planned = requests.at(i);
            JsonMap body = planned.body;
            if (body.value(u"table_id"_s).isString())
                body.insert(u"table_id"_s, resolve(body.value(u"table_id"_s).toString()).toLongLong());
            HttpRequest request;
            request.method = planned.method;
            request.path = resolve(planned.path);
            request.json = JsonValue(body);
            request.setHeader("X-Branch-ID", QByteArray::number(m_branchId));
            request.setHeader("Idempotency-Key", QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8());
            const HttpResponse response = finish(api->httpClient->send(std::move(request)), CaseTimeoutMs);
            if (planned.createsTable)
                tableIds.insert(*planned.createsTable, response.body.toMap().value(u"data"_s).toMap().value(u"id"_s).toInteger());
            done.addBindValue(i);
            if (!done.exec())
                die(done.lastError().text());
        }
        const qint64 end = m_stamps.clock.nsecsElapsed();
        m_stamps.recording = false;
        const std::vector<double> rows = rowTimes(m_stamps.stamps, start, end);
        figures.bareRowMs.insert(figures.bareRowMs.end(), rows.begin(), rows.end());
        figures.bareSeconds += double(end - start) / 1e9;
    }

    void openBareDatabase()
    {
        m_bare = openBareSqlite(m_folder + u"/bare_replay.db"_s, u"bench_replay_bare"_s);
        QSqlQuery q(m_bare);
        if (!q.exec(u"CREATE TABLE bare_queue (id INTEGER PRIMARY KEY, body TEXT NOT NULL)"_s))
            die(q.lastError().text());
    }

    ProviderContainer &m_container;
    RequestStamps &m_stamps;
    QString m_folder;
    qint64 m_dishId;
    User m_user;
    qint64 m_branchId;
    qint64 m_nextLocalId = 0;
    QSqlDatabase m_bare;
};

void printCase(const char *name, const CaseFigures &f)
{
    const double replayRate = double(f.rows) / f.replaySeconds;
    const double bareRate = double(f.rows) / f.bareSeconds;
    std::printf("%s\n", name);
    std::printf("  replay:    median %.3f ms  p99 %.3f ms per row  %.1f rows/s\n", percentile(f.replayRowMs, 0.5),
                percentile(f.replayRowMs, 0.99), replayRate);
    std::printf("  bare POST: median %.3f ms  p99 %.3f ms per row  %.1f rows/s\n", percentile(f.bareRowMs, 0.5),
                percentile(f.bareRowMs, 0.99), bareRate);
    std::printf("  ratio: %.2f of the bare loop (median per row %.2f; aim: at least 0.50)\n", replayRate / bareRate,
                percentile(f.bareRowMs, 0.5) / percentile(f.replayRowMs, 0.5));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"orders"_s, u"Queued orders of each case."_s, u"N"_s, u"1000"_s});
    parser.addOption({u"changes"_s, u"Queued changes beside the orders in the second case."_s, u"M"_s, u"5000"_s});
    parser.addOption({u"creates"_s, u"Creates among the changes."_s, u"C"_s, u"1000"_s});
    parser.addOption({u"repeat"_s, u"Runs of each case."_s, u"R"_s, u"3"_s});
    parser.process(app);
    const int orders = parser.value(u"orders"_s).toInt();
    const int changes = parser.value(u"changes"_s).toInt();
    const int creates = std::clamp(parser.value(u"creates"_s).toInt(), 1, std::max(changes, 1));
    const int repeat = std::max(1, parser.value(u"repeat"_s).toInt());
    setProgramName("bench_replay");
    const WorkFolder folder("replay");

    const std::unique_ptr<brivanta::server::BackendServer> server = seededServer(Password, false);
    if (!server->start())
        die(server->lastError());

    QUrl apiBase = server->baseUrl();
    apiBase.setPath(u"/api"_s);
    auto monitor = std::make_shared<ManualConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi});
    const QString databaseDir = folder.filePath(u"databases"_s);
    QDir().mkpath(databaseDir);
    ProviderContainer container;
    overrideTerminalServices(container, apiBase, databaseDir, std::make_shared<InMemoryPreferencesStore>(), monitor);

    registerFeatures(container);

    // Signed in without the session steps: the bench starts every run itself.
    // A manager may create and edit tables as well as place orders.
    const AuthResponse session = finish(container.read(authServiceProvider)->login(brivanta::server::demo::ManagerEmail, Password));
    container.set(authStateProvider, std::optional<User>(session.user));

    auto api = container.read(ApiClient::provider);
    const QueryParams all{{u"per_page"_s, u"-1"_s}};
    const JsonList menu = finish(api->get(u"/menu-items"_s, all)).data().toArray();
    if (menu.isEmpty())
        die(u"no menu"_s);
    const qint64 dishId = menu.at(0).toMap().value(u"id"_s).toInteger();

    RequestStamps stamps;
    stamps.clock.start();
    api->httpClient->addHooks({[&stamps](HttpRequest *) { return stampRequest(&stamps); }, {}});

    // The engine runs once by itself when it sees the connection; let that
    // (empty) run pass before the queue is filled.
    auto sync = container.read(offlineOrderSyncServiceProvider);
    QElapsedTimer waited;
    waited.start();
    while (container.read(connectivityStatusProvider) != AppConnectivityStatus::Online || sync->isSyncing()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (waited.elapsed() > 30000)
            die(u"the engine did not see the connection"_s);
    }
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (sync->isSyncing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);

    Bench bench(container, stamps, databaseDir, dishId, session.user);
    // A short warm-up of both sides (connections, statement caches).
    CaseFigures warmUp;
    bench.runCase(-1, 20, 20, 5, warmUp);

    CaseFigures alone;
    CaseFigures beside;
    for (int run = 0; run < repeat; ++run) {
        bench.runCase(run, orders, 0, 0, alone);
        bench.runCase(run, orders, changes, creates, beside);
    }

    std::printf("bench_replay: %d runs of each case, interleaved with the bare loop\n", repeat);
    const QByteArray first = u"%1 orders alone"_s.arg(orders).toUtf8();
    const QByteArray second = u"%1 orders beside %2 queued changes (%3 creates)"_s.arg(orders).arg(changes).arg(creates).toUtf8();
    printCase(first.constData(), alone);
    printCase(second.constData(), beside);
    const double aloneRow = alone.replaySeconds / double(alone.rows);
    const double besideRow = beside.replaySeconds / double(beside.rows);
    std::printf("replay per row beside the changes: %.2fx its cost alone (median %.2fx; aim: at most 1.50)\n",
                besideRow / aloneRow, percentile(beside.replayRowMs, 0.5) / percentile(alone.replayRowMs, 0.5));
    return 0;
}
