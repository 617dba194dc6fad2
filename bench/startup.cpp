// Start-up time: from launching a process to its first window painted, for the
// application (up to its login page) and for a bare Qt window started the same
// way. Both run offscreen; the application's backend refuses connections, so
// the login page shows as soon as the start-up check finds no stored session.
//
//   bench_startup [--runs N] [--app PATH]   prints both medians and 99th percentiles, and the ratio
//   bench_startup --bare                    the bare window (started by the above)

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include "support/bench_support.h"


namespace {

const QByteArray shownLine = "startup-probe: login shown";
constexpr int defaultRuns = 10;
constexpr int processTimeoutMs = 30000;

// Reports the first paint the way the application's probe does: one line
// after the frame, then quit.
class FirstPaint : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, this, [] {
                std::fputs(shownLine.constData(), stdout);
                std::fputc('\n', stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

int runBare(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1366, 768);
    FirstPaint probe;
    window.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}

//! Milliseconds from start() to the line announcing the first paint; -1 on failure.
double timeOne(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start();
    if (!process.waitForStarted(processTimeoutMs))
        return -1;
    QByteArray out;
    double elapsed = -1;
    while (elapsed < 0 && timer.elapsed() < processTimeoutMs) {
        if (!process.waitForReadyRead(processTimeoutMs - int(timer.elapsed())))
            break;
        out += process.readAllStandardOutput();
        if (out.contains(shownLine))
            elapsed = timer.nsecsElapsed() / 1e6;
    }
    if (!process.waitForFinished(processTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    if (elapsed < 0)
        std::fprintf(stderr, "%s gave no start-up line:\n%s\n", qPrintable(program), process.readAllStandardError().constData());
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--bare") == 0)
            return runBare(argc, argv);
    }

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Launches of each program."), QStringLiteral("n"),
                                        QString::number(defaultRuns));
    const QCommandLineOption appOption(QStringLiteral("app"), QStringLiteral("The application binary."), QStringLiteral("path"),
                                       QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/brivanta-pos")));
    parser.addOptions({runsOption, appOption});
    parser.process(app);
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const QString appPath = QDir::cleanPath(parser.value(appOption));
    if (!QFileInfo::exists(appPath)) {
        std::fprintf(stderr, "No application at %s (use --app)\n", qPrintable(appPath));
        return 2;
    }

    // A settings folder of its own, so no stored session or theme of the
    // user's takes part; a backend address that refuses connections.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.*=false"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("BRIVANTA_BACKEND_URL"), QStringLiteral("http://127.0.0.1:1"));
    env.insert(QStringLiteral("BRIVANTA_STARTUP_PROBE"), QStringLiteral("1"));

    // One untimed launch of each warms the disk cache for both alike.
    timeOne(appPath, {}, env);
    timeOne(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")}, env);

    std::vector<qint64> appTimes;
    std::vector<qint64> bareTimes;
    for (int i = 0; i < runs; ++i) {
        // Interleaved, so a slow spell of the machine hits both.
        const double a = timeOne(appPath, {}, env);
        const double b = timeOne(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")}, env);
        if (a < 0 || b < 0)
            return 1;
        appTimes.push_back(qint64(a * 1e6));
        bareTimes.push_back(qint64(b * 1e6));
    }

    std::printf("start-up to first window, %d launches each (offscreen)\n", runs);
    brivanta::bench::printComparisonHeader("ms");
    brivanta::bench::printComparison("brivanta-pos login / bare Qt", brivanta::bench::statsOf(appTimes, 1e6),
                                     brivanta::bench::statsOf(bareTimes, 1e6), 1.5);
    return 0;
}
