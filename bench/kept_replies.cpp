// Cost of a keyed write on the stand-in: the same write sent with and without an
// "Idempotency-Key", which makes the stand-in keep its reply for a repeat.
//
//   bench_kept_replies [runs] [--flush-ms N] [--dir PATH]    (default 200 runs, 4 ms)
//
// The stand-in keeps its database in the working folder (bench support's rule),
// with its own durability (a write-ahead log, full synchronous commits), and
// answers over loopback HTTP as it does for the terminals. Three writes a till
// makes all day, each sent as the application sends it:
//   placement  POST /api/orders, a takeaway order of two items
//   category   POST /api/categories
//   restock    POST /api/ingredients/<id>/restock
//   ours   the write with a fresh key (the reply kept with the write)
//   bare   the same write without a key (nothing kept)
// After a warm-up each round runs both sides, every other round the bare side
// first. Then all of it again with a slow flush: every sync SQLite asks of the
// disk takes --flush-ms more, as on a restaurant's SD card or a cheap SSD (the
// database files go through a file layer of this program that waits that long
// before each sync, on both sides alike); and once more with flushes costing
// nothing (that layer skips them): the work of the writes alone, where what the
// keeping of a reply costs shows most. Prints median and 99th percentile of each
// side; aim: a keyed write at most 1.05x the same write unkeyed (median).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <sqlite3.h>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"
#include "support/bench_support.h"
#include "support/stand_in_bench.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;
using namespace brivanta::server;

namespace {

const QString Password = u"bench-password-not-secret"_s;
constexpr double Aim = 1.05;

// ------------------------------------------------------------------ slow flush

//! What each sync of a database file waits before it is made (0: none; below 0
//! the sync is skipped: a disk whose flushes cost nothing, where only the work
//! of the writes themselves counts).
std::atomic<int> g_flushDelayMs{0};
sqlite3_vfs *g_systemVfs = nullptr;
sqlite3_vfs g_slowFlushVfs;

//! A file of the system's layer whose syncs wait first: its methods are the
//! system file's, but for xSync.
struct SlowFlushFile {
    sqlite3_file base;
    const sqlite3_io_methods *systemMethods;
    sqlite3_io_methods methods;
    // The system file follows, of the system layer's size.
};

sqlite3_file *systemFileOf(sqlite3_file *file)
{
    return reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(file) + sizeof(SlowFlushFile));
}

int slowSync(sqlite3_file *file, int flags)
{
    const int ms = g_flushDelayMs.load();
    if (ms < 0)
        return SQLITE_OK;
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    sqlite3_file *system = systemFileOf(file);
    return system->pMethods->xSync(system, flags);
}

// Every other method hands the call to the system file.
int passClose(sqlite3_file *f)
{
    sqlite3_file *s = systemFileOf(f);
    return s->pMethods ? s->pMethods->xClose(s) : SQLITE_OK;
}
int passRead(sqlite3_file *f, void *b, int n, sqlite3_int64 o) { return systemFileOf(f)->pMethods->xRead(systemFileOf(f), b, n, o); }
int passWrite(sqlite3_file *f, const void *b, int n, sqlite3_int64 o) { return systemFileOf(f)->pMethods->xWrite(systemFileOf(f), b, n, o); }
int passTruncate(sqlite3_file *f, sqlite3_int64 n) { return systemFileOf(f)->pMethods->xTruncate(systemFileOf(f), n); }
int passFileSize(sqlite3_file *f, sqlite3_int64 *n) { return systemFileOf(f)->pMethods->xFileSize(systemFileOf(f), n); }
int passLock(sqlite3_file *f, int l) { return systemFileOf(f)->pMethods->xLock(systemFileOf(f), l); }
int passUnlock(sqlite3_file *f, int l) { return systemFileOf(f)->pMethods->xUnlock(systemFileOf(f), l); }
int passCheckLock(sqlite3_file *f, int *r) { return systemFileOf(f)->pMethods->xCheckReservedLock(systemFileOf(f), r); }
int passControl(sqlite3_file *f, int op, void *a) { return systemFileOf(f)->pMethods->xFileControl(systemFileOf(f), op, a); }
int passSectorSize(sqlite3_file *f) { return systemFileOf(f)->pMethods->xSectorSize(systemFileOf(f)); }
int passCharacteristics(sqlite3_file *f) { return systemFileOf(f)->pMethods->xDeviceCharacteristics(systemFileOf(f)); }
int passShmMap(sqlite3_file *f, int p, int s, int e, void volatile **m) { return systemFileOf(f)->pMethods->xShmMap(systemFileOf(f), p, s, e, m); }
int passShmLock(sqlite3_file *f, int o, int n, int fl) { return systemFileOf(f)->pMethods->xShmLock(systemFileOf(f), o, n, fl); }
void passShmBarrier(sqlite3_file *f) { systemFileOf(f)->pMethods->xShmBarrier(systemFileOf(f)); }
int passShmUnmap(sqlite3_file *f, int d) { return systemFileOf(f)->pMethods->xShmUnmap(systemFileOf(f), d); }
int passFetch(sqlite3_file *f, sqlite3_int64 o, int n, void **p) { return systemFileOf(f)->pMethods->xFetch(systemFileOf(f), o, n, p); }
int passUnfetch(sqlite3_file *f, sqlite3_int64 o, void *p) { return systemFileOf(f)->pMethods->xUnfetch(systemFileOf(f), o, p); }

int slowFlushOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *slow = reinterpret_cast<SlowFlushFile *>(file);
    sqlite3_file *system = systemFileOf(file);
    const int rc = g_systemVfs->xOpen(g_systemVfs, name, system, flags, outFlags);
    if (rc != SQLITE_OK || !system->pMethods) {
        file->pMethods = nullptr;
        return rc;
    }
    const sqlite3_io_methods *m = system->pMethods;
    slow->systemMethods = m;
    slow->methods = sqlite3_io_methods{m->iVersion, passClose, passRead, passWrite, passTruncate, slowSync, passFileSize, passLock,
                                       passUnlock, passCheckLock, passControl, passSectorSize, passCharacteristics,
                                       m->iVersion >= 2 ? passShmMap : nullptr, m->iVersion >= 2 ? passShmLock : nullptr,
                                       m->iVersion >= 2 ? passShmBarrier : nullptr, m->iVersion >= 2 ? passShmUnmap : nullptr,
                                       m->iVersion >= 3 ? passFetch : nullptr, m->iVersion >= 3 ? passUnfetch : nullptr};
    file->pMethods = &slow->methods;
    return SQLITE_OK;
}

//! Makes the slow-flush layer the default for every connection opened from now on
//! (the stand-in's included), over the system's own.
void installSlowFlushLayer()
{
    g_systemVfs = sqlite3_vfs_find(nullptr);
    if (!g_systemVfs)
        die(u"no SQLite file layer"_s);
    g_slowFlushVfs = *g_systemVfs;
    g_slowFlushVfs.zName = "bench-slow-flush";
    g_slowFlushVfs.szOsFile = int(sizeof(SlowFlushFile)) + g_systemVfs->szOsFile;
    g_slowFlushVfs.xOpen = slowFlushOpen;
    g_slowFlushVfs.pNext = nullptr;
    if (sqlite3_vfs_register(&g_slowFlushVfs, 1) != SQLITE_OK)
        die(u"the slow-flush file layer could not be installed"_s);
}

// ------------------------------------------------------------------ the writes

//! Writes to the stand-in as a terminal sends them, each waited for on this
//! thread's loop (the stand-in answers on it).
class WriteClient
{
public:
    WriteClient(QUrl base, QByteArray token, qint64 branch)
        : m_base(std::move(base)), m_token(std::move(token)), m_branch(branch)
    {
    }

    //! The reply's body; dies unless it is a success.
    QByteArray post(const QString &path, const QByteArray &json, const QByteArray &key)
    {
        QUrl url = m_base;
        url.setPath(u"/api/"_s + path);
        QNetworkRequest request(url);
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Authorization", "Bearer " + m_token);
        request.setRawHeader("X-Branch-ID", QByteArray::number(m_branch));
        if (!key.isEmpty())
            request.setRawHeader("Idempotency-Key", key);
        QNetworkReply *reply = m_network.post(request, json);
        while (!reply->isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        if (status != 200 && status != 201)
            die(u"POST %1 answered %2: %3"_s.arg(path).arg(status).arg(QString::fromUtf8(body)));
        return body;
    }

private:
    QNetworkAccessManager m_network;
    QUrl m_base;
    QByteArray m_token;
    qint64 m_branch = 0;
};

QByteArray freshKey()
{
    return QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

int flushArgument(int argc, char **argv, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--flush-ms")
            return QByteArray(argv[i + 1]).toInt();
    }
    return fallback;
}

//! One line of the table: both sides' median and 99th percentile and the ratio of
//! the medians beside the aim; answers whether it is within.
bool printKeyedLine(const QString &label, const Stats &keyed, const Stats &unkeyed)
{
    const double ratio = unkeyed.median > 0 ? keyed.median / unkeyed.median : 0.0;
    std::printf("%-30s %11.3f %11.3f %11.3f %11.3f %7.3fx (aim <= %.2fx%s)\n", qPrintable(label), keyed.median, unkeyed.median,
                keyed.p99, unkeyed.p99, ratio, Aim, ratio <= Aim ? "" : ", ABOVE");
    return ratio <= Aim;
}

struct BenchWrite {
    const char *label;
    std::function<void(const QByteArray &key)> send;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setProgramName("bench_kept_replies");
    dropDebugLines();
    const int flushMs = flushArgument(argc, argv, 4);
    // A count is the first plain number that is not the flush's.
    int runs = 200;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--dir" || arg == "--flush-ms") {
            ++i;
            continue;
        }
        if (arg.toInt() > 0) {
            runs = arg.toInt();
            break;
        }
    }
    installSlowFlushLayer();
    WorkFolder folder("kept_replies", dirArgument(argc, argv));

    SeededStandIn standIn = seedStandIn(folder.filePath(u"stand_in.db"_s), Password);
    BackendServer &server = *standIn.server;
    if (!server.start())
        die(server.lastError());
    const qint64 branch = standIn.seed.branchIds.value(0);
    Database &db = server.database();
    const auto itemId = [&](const QString &name) {
        return db.scalar(u"SELECT id FROM menu_items WHERE name = ? AND branch_id = ?"_s, {name, branch}).toLongLong();
    };

    QNetworkAccessManager network;
    const QByteArray login = [&] {
        QUrl url = server.baseUrl();
        url.setPath(u"/api/login"_s);
        QNetworkRequest request(url);
        request.setRawHeader("Content-Type", "application/json");
        QNetworkReply *reply = network.post(request, QJsonDocument(QJsonObject{{u"email"_s, demo::AdminEmail}, {u"password"_s, Password}})
                                                         .toJson(QJsonDocument::Compact));
        while (!reply->isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    }();
    const QByteArray token =
        QJsonDocument::fromJson(login).object().value(u"data"_s).toObject().value(u"token"_s).toString().toUtf8();
    if (token.isEmpty())
        die(u"signing in failed"_s);
    WriteClient client(server.baseUrl(), token, branch);

    const QByteArray placement = u"{\"order_type\":\"Takeaway\",\"items\":[{\"id\":%1,\"quantity\":1},{\"id\":%2,\"quantity\":2}]}"_s
                                     .arg(itemId(u"Masala Chai"_s))
                                     .arg(itemId(u"Butter Chicken"_s))
                                     .toUtf8();
    const QByteArray ingredient = QJsonDocument::fromJson(client.post(u"ingredients"_s,
                                                                      R"({"name":"Rice","unit":"kg","stock_quantity":10,"cost_per_unit":2})",
                                                                      {}))
                                      .object()
                                      .value(u"data"_s)
                                      .toObject()
                                      .value(u"id"_s)
                                      .toVariant()
                                      .toByteArray();
    int categories = 0;
    const QList<BenchWrite> writes{
        {"placement", [&](const QByteArray &key) { client.post(u"orders"_s, placement, key); }},
        {"category", [&](const QByteArray &key) {
             client.post(u"categories"_s, "{\"name\":\"Bench " + QByteArray::number(++categories) + "\"}", key);
         }},
        {"restock", [&](const QByteArray &key) {
             client.post(u"ingredients/"_s + QString::fromLatin1(ingredient) + u"/restock"_s, R"({"quantity":0.5})", key);
         }},
    };

    std::printf("bench_kept_replies: %d runs per write after a warm-up of 20, folder %s\n", runs, qPrintable(folder.path()));
    bool within = true;
    for (const int delay : {0, flushMs, -1}) {
        g_flushDelayMs = delay;
        std::printf("\n%s\n", delay == 0  ? "flush as the disk does it"
                               : delay < 0 ? "flush costing nothing (syncs skipped: the work of the writes alone)"
                                           : qPrintable(u"every flush %1 ms slower"_s.arg(delay)));
        std::printf("%-30s %11s %11s %11s %11s %8s\n", "ms (ours: keyed, bare: unkeyed)", "ours med", "bare med", "ours p99",
                    "bare p99", "ratio");
        for (const BenchWrite &write : writes) {
            const SideTimes times = alternateSides(20, runs, [&] { write.send(freshKey()); }, [&] { write.send({}); });
            const Stats keyed = statsOf(times.ours, 1e6);
            const Stats unkeyed = statsOf(times.bare, 1e6);
            within = printKeyedLine(QString::fromLatin1(write.label), keyed, unkeyed) && within;
        }
    }
    std::printf("\nkeyed writes %s the aim: at most %.2fx the same write unkeyed (median)\n", within ? "within" : "ABOVE", Aim);
    return 0;
}
