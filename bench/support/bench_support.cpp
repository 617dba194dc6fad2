/*
 * Gives the benchmark programs their common parts: argument reading, a temporary working folder,
 * timing, statistics, printed comparisons and ready-made fixtures. Samples are taken in
 * nanoseconds, for two sides that swap places from round to round, then reduced by statsOf to a
 * median and 99th percentile and printed as a ratio against an aim. Setup failures in the folder
 * and SQLite helpers end the process through die, so callers get no error value to check. The
 * program name that die prints is the one piece of state kept between calls.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/platform/credential_store.h"
#include "core/platform/preferences_store.h"
#include "core/providers/provider_container.h"
#include "core/storage/offline_order_store_provider.h"
#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"

namespace brivanta::bench {

namespace {
const char *g_program = "bench";
} // namespace

void setProgramName(const char *name)
{
    // Only the pointer is kept, so the name must outlive every later call of die; a string literal
    // does.
    g_program = name;
}

void dropDebugLines()
{
    // Replaces Qt's message handler for the whole process; info, warnings and worse still reach
    // stderr, without category or source position.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
}

void die(const QString &what)
{
    std::fprintf(stderr, "%s: %s\n", g_program, qPrintable(what));
    // Never returns, which lets callers go on without a failure branch. std::exit does not unwind
    // the stack, so destructors of the callers' locals do not run.
    std::exit(1);
}

qint64 timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed();
}

// The samples come by value because sorting reorders them. The scale divides nanoseconds into the
// printed unit: 1e6 gives milliseconds. For 200 samples the 99th percentile is the 198th smallest,
// (19800 + 99) / 100 = 198 and so index 197; below 100 samples it is the largest one.
Stats statsOf(std::vector<qint64> nanos, double scale)
{
    // Must come before the ranks are worked out: with n = 0 the unsigned n - 1 would wrap round.
    if (nanos.empty())
        return {};
    std::sort(nanos.begin(), nanos.end());
    const size_t n = nanos.size();
    const double median = n % 2 ? double(nanos[n / 2]) : (double(nanos[n / 2 - 1]) + double(nanos[n / 2])) / 2;
    // Nearest rank: the smallest sample with at least 99 % of the samples at or below it.
    const size_t rank = std::min(n - 1, size_t((double(n) * 99 + 99) / 100) - 1);
    return {median / scale, double(nanos[rank]) / scale};
}

void printComparisonHeader(const char *unit)
{
    std::printf("%-30s %11s %11s %11s %11s %8s\n", "", (QByteArray("ours med ") + unit).constData(),
                (QByteArray("bare med ") + unit).constData(), (QByteArray("ours p99 ") + unit).constData(),
                (QByteArray("bare p99 ") + unit).constData(), "ratio");
}

bool printComparison(const char *label, const Stats &ours, const Stats &bare, double aim)
{
    // A bare median of zero gives ratio 0 instead of a division by zero, and so counts as within
    // the aim.
    const double ratio = bare.median > 0 ? ours.median / bare.median : 0.0;
    const bool within = ratio <= aim;
    std::printf("%-30s %11.2f %11.2f %11.2f %11.2f %7.2fx (aim <= %.1fx%s)\n", label, ours.median, bare.median, ours.p99,
                bare.p99, ratio, aim, within ? "" : ", ABOVE");
    return within;
}

WorkFolder::WorkFolder(const char *name, const QString &base)
{
    // The folder's parent is the caller's base, else BRIVANTA_BENCH_DIR, else the current
    // directory; the first one that is not empty wins.
    QString root = base;
    if (root.isEmpty())
        root = qEnvironmentVariable("BRIVANTA_BENCH_DIR");
    if (root.isEmpty())
        root = QDir::currentPath();
    if (!QDir().mkpath(root))
        die(QStringLiteral("cannot create %1").arg(root));
    // QTemporaryDir replaces the XXXXXX with random letters, so runs sharing a parent do not
    // collide.
    m_dir = std::make_unique<QTemporaryDir>(QDir(root).filePath(QStringLiteral("bench_%1-XXXXXX").arg(QLatin1String(name))));
    if (!m_dir->isValid())
        die(QStringLiteral("no working folder under %1").arg(root));
}

// Destroying the QTemporaryDir removes the folder and its contents, so databases inside should be
// closed by then.
WorkFolder::~WorkFolder() = default;

QString WorkFolder::path() const
{
    return m_dir->path();
}

QString WorkFolder::filePath(const QString &name) const
{
    return m_dir->filePath(name);
}

QString dirArgument(int argc, char **argv)
{
    // Stops one short of the end, so a final --dir without a value is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--dir")
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return {};
}

int countArgument(int argc, char **argv, int fallback)
{
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--dir") {
            // Skips the folder as well, so in "--dir 50 200" the count is 200, not 50. Words, zero
            // and negative numbers are passed over too.
            ++i;
            continue;
        }
        bool ok = false;
        const int value = QByteArray(argv[i]).toInt(&ok);
        if (ok && value > 0)
            return value;
    }
    return fallback;
}

QSqlDatabase openBareSqlite(const QString &path, const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    if (!db.open())
        die(db.lastError().text());
    QSqlQuery pragmas(db);
    // The write-ahead log with a full sync at each commit sets the durability that the bare side's
    // timings include.
    if (!pragmas.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !pragmas.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        die(pragmas.lastError().text());
    return db;
}

void closeBareSqlite(const QString &connectionName)
{
    {
        // The inner scope drops this handle before removeDatabase, which needs the connection to
        // be out of use. Callers must likewise release their own QSqlDatabase copies and queries
        // first. The false keeps the lookup from opening a closed connection.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

QSqlQuery prepareOrDie(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        die(query.lastError().text());
    return query;
}

void execOrDie(QSqlQuery &query, const QVariantList &values)
{
    // Values bind by position, so their order must follow the placeholders in the SQL.
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    if (!query.exec())
        die(query.lastError().text());
}

std::unique_ptr<server::BackendServer> seededServer(const QString &password, bool recordRequests)
{
    server::BackendServerOptions serverOptions;
    serverOptions.passwordIterations = 1000;
    serverOptions.recordRequests = recordRequests;
    auto backend = std::make_unique<server::BackendServer>(serverOptions);
    server::SeedOptions seedOptions;
    seedOptions.password = password;
    seedOptions.passwordIterations = 1000;
    server::seedDemo(*backend, seedOptions);
    return backend;
}

void overrideTerminalServices(ProviderContainer &container, const QUrl &apiBase, const QString &databaseDir,
                              std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<ConnectivityMonitor> monitor)
{
    // Created once, outside the factory, so each run of the factory hands out the same
    // credentials.
    auto credentials = std::make_shared<InMemoryCredentialStore>();
    container.overrideWith(apiClientOptionsProvider, Provider<ApiClientOptions>{"apiClientOptionsProvider", [apiBase](Ref &) {
                                                                                    return ApiClientOptions{apiBase, QStringLiteral("http://127.0.0.1")};
                                                                                }});
    container.overrideWith(preferencesStoreProvider, Provider<std::shared_ptr<PreferencesStore>>{
                                                         "preferencesStoreProvider", [preferences](Ref &) { return preferences; }});
    container.overrideWith(credentialStoreProvider, Provider<std::shared_ptr<CredentialStore>>{
                                                        "credentialStoreProvider", [credentials](Ref &) -> std::shared_ptr<CredentialStore> { return credentials; }});
    container.overrideWith(offlineOrderStoreProvider, Provider<std::shared_ptr<OfflineOrderStore>>{"offlineOrderStoreProvider", [databaseDir](Ref &ref) {
                                                                                                      // The database is opened when the factory runs, not
                                                                                                      // during this call, and is closed when the provider
                                                                                                      // is disposed of; the dispose callback shares
                                                                                                      // ownership, so the store is still alive then.
                                                                                                      auto store = std::make_shared<OfflineOrderStore>(databaseDir);
                                                                                                      ref.onDispose([store] { store->close(); });
                                                                                                      return store;
                                                                                                  }});
    // With a null monitor the container keeps its own connectivity provider.
    if (monitor)
        container.overrideWith(connectivityMonitorProvider, Provider<std::shared_ptr<ConnectivityMonitor>>{
                                                                "connectivityMonitorProvider", [monitor](Ref &) { return monitor; }});
}

void settle()
{
    // Several short passes let events posted by one pass be handled in the next, while the time
    // limit keeps a steady stream of events from holding the loop.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void layOutAndPaint(QWidget *window)
{
    // Pending layouts are carried out first, so the paint sees final geometry. repaint() paints at
    // once instead of queuing, which lets a caller time it, but does nothing for a hidden window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window->repaint();
}

void inTurn(int round, const std::function<void()> &ours, const std::function<void()> &bare)
{
    if (round % 2 == 0) {
        ours();
        bare();
    } else {
        bare();
        ours();
    }
}

SideTimes alternateSides(int warmup, int runs, const std::function<void()> &ours, const std::function<void()> &bare)
{
    SideTimes times;
    for (int round = -warmup; round < runs; ++round) {
        qint64 o = 0;
        qint64 b = 0;
        // Adding the warm-up keeps the round number from being negative and puts ours first in the
        // very first round. With 5 warm-up rounds, recorded round 0 is passed as 5, so bare goes
        // first there.
        inTurn(round + warmup, [&] {
            o = timed(ours);
            // Runs after the time is taken, so leftover events count neither for this side nor for
            // the next.
            settle();
        }, [&] {
            b = timed(bare);
            settle();
        });
        // Warm-up rounds do the full work, but their times are dropped.
        if (round < 0)
            continue;
        times.ours.push_back(o);
        times.bare.push_back(b);
    }
    return times;
}

} // namespace brivanta::bench
