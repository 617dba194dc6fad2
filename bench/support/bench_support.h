#pragma once

// What every benchmark shares: timing, median and 99th percentile, the working
// folder, a bare SQLite connection set up like the application's store, a
// way to run a coroutine to its end from a benchmark's straight-line code, a
// seeded stand-in and the services a terminal's container is given.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QString>
#include <QVariantList>

class QSqlDatabase;
class QWidget;
class QSqlQuery;
class QTemporaryDir;
class QUrl;

namespace brivanta {
class ConnectivityMonitor;
class PreferencesStore;
class ProviderContainer;
namespace server {
class BackendServer;
}
} // namespace brivanta

namespace brivanta::bench {

//! Names the program in every line die() prints.
void setProgramName(const char *name);
//! Debug lines are formatted as usual but dropped, not written to a terminal
//! (their output would be timed); warnings still reach stderr.
void dropDebugLines();
//! Prints "<program>: what" to stderr and ends the process with status 1.
[[noreturn]] void die(const QString &what);

//! Nanoseconds the work took.
qint64 timed(const std::function<void()> &work);

//! Median and 99th percentile of a series, in the unit the caller converts to.
struct Stats
{
    double median = 0;
    double p99 = 0;
};
//! Of nanosecond samples, in microseconds (scale 1e3) or milliseconds (1e6).
Stats statsOf(std::vector<qint64> nanos, double scale = 1e3);

//! One line "label  ours med  bare med  ours p99  bare p99  ratio (aim)" in the
//! unit the header named; returns whether the median ratio is within the aim.
bool printComparison(const char *label, const Stats &ours, const Stats &bare, double aim);
//! The header of printComparison's table.
void printComparisonHeader(const char *unit);

//! The working-folder rule of every benchmark: a fresh folder
//! "bench_<name>-XXXXXX" under --dir when the program was given one, else under
//! $BRIVANTA_BENCH_DIR, else under the current folder (a real disk rather than
//! /tmp, which may live in memory). Both sides of a comparison write inside it;
//! it is removed when the program ends.
class WorkFolder
{
public:
    WorkFolder(const char *name, const QString &base = {});
    ~WorkFolder();
    QString path() const;
    QString filePath(const QString &name) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

//! The value of "--dir PATH" among the arguments, empty when absent.
QString dirArgument(int argc, char **argv);
//! The first argument that is a plain number, else the fallback.
int countArgument(int argc, char **argv, int fallback);

//! A bare SQLite connection with the application store's durability: a
//! write-ahead log and full synchronous commits.
QSqlDatabase openBareSqlite(const QString &path, const QString &connectionName);
//! Closes and removes the named connection.
void closeBareSqlite(const QString &connectionName);
//! A prepared statement; dies when the text does not prepare.
QSqlQuery prepareOrDie(const QSqlDatabase &db, const QString &sql);
//! Binds the values in order and runs the statement; dies when it fails.
void execOrDie(QSqlQuery &query, const QVariantList &values);

//! The stand-in with the demo data, its accounts signing in with `password`
//! (cheap password hashing, so that signing in is not what is measured); the
//! caller starts it.
std::unique_ptr<server::BackendServer> seededServer(const QString &password, bool recordRequests);

//! What a benchmark's terminal replaces in its container: the REST client aimed
//! at apiBase, the preferences, credentials kept in memory, the offline store in
//! databaseDir and, when given, the connectivity monitor.
void overrideTerminalServices(ProviderContainer &container, const QUrl &apiBase, const QString &databaseDir,
                              std::shared_ptr<PreferencesStore> preferences,
                              std::shared_ptr<ConnectivityMonitor> monitor = nullptr);

//! Lets queued follow-ups run outside the timed sections.
void settle();

//! Runs the layouts waiting to be run and paints the window at once, as its
//! next frame would: what a screen's figure is timed through.
void layOutAndPaint(QWidget *window);

//! Runs both sides of one round: ours first on even rounds, bare first on odd
//! ones (negative warm-up rounds included), so neither always meets a cache
//! or a disk the other warmed.
void inTurn(int round, const std::function<void()> &ours, const std::function<void()> &bare);

//! Nanoseconds of each side, runs after the warm-up rounds.
struct SideTimes
{
    std::vector<qint64> ours;
    std::vector<qint64> bare;
};

//! Times ours and bare once per round, `warmup` rounds first (not kept), then
//! `runs` rounds; odd rounds run the bare side first, so neither side always
//! meets a cache the other warmed. Queued follow-ups run between the sides.
SideTimes alternateSides(int warmup, int runs, const std::function<void()> &ours, const std::function<void()> &bare);

//! Runs the event loop until the task has finished (a benchmark may block);
//! dies after timeoutMs (60 s unless given). Rethrows the task's failure.
template<class T>
T finish(QCoro::Task<T> task, qint64 timeoutMs = 60000)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto capture = [](QCoro::Task<T> t, std::optional<T> *out, std::exception_ptr *failure, bool *flag) -> QCoro::Task<> {
        try {
            out->emplace(co_await std::move(t));
        } catch (...) {
            *failure = std::current_exception();
        }
        *flag = true;
    };
    capture(std::move(task), &result, &error, &done);
    QElapsedTimer waited;
    waited.start();
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (waited.elapsed() > timeoutMs)
            die(QStringLiteral("a task did not finish in time"));
    }
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

//! finish for a task without a result.
inline void finish(QCoro::Task<> task, qint64 timeoutMs = 60000)
{
    auto flagged = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    finish(flagged(std::move(task)), timeoutMs);
}

} // namespace brivanta::bench
