// Start-up time: from launching a process to its first window painted, for the
// application (up to its login page) and for a bare Qt window started the same
// way that shows one label in the same UI font (text is what makes Qt load its
// font database, so a window without text would flatter the baseline). Both
// run offscreen with a settings folder of their own: no session was ever
// stored, so the application goes straight to its login page.
//
//   bench_startup [--runs N] [--app PATH]   prints median and 99th percentile of both and the ratio
//   bench_startup --bare                    the bare window (started by the above)

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

// Outside any namespace: the macro declares the resource's init function.
static void initAssets()
{
    Q_INIT_RESOURCE(assets);
}


namespace {

const QByteArray shownLine = "startup-probe: login shown";
constexpr int defaultRuns = 20;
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
    // The application's UI font, from the same embedded file, when the build has it.
    initAssets();
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/PlusJakartaSans-400Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    QFont font = families.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(families.first());
    font.setPixelSize(14);
    QApplication::setFont(font);
    QWidget window;
    window.resize(1366, 768);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Brivanta POS"), &window), 0, Qt::AlignCenter);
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

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

//! Nearest-rank percentile.
double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const qsizetype rank = qMax<qsizetype>(1, qsizetype(std::ceil(p / 100.0 * values.size())));
    return values[qMin(rank, values.size()) - 1];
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

    QList<double> appTimes;
    QList<double> bareTimes;
    for (int i = 0; i < runs; ++i) {
        // Interleaved, so a slow spell of the machine hits both, and which
        // goes first alternates, so neither always starts after the other.
        const bool bareFirst = i % 2 != 0;
        double b = bareFirst ? timeOne(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")}, env) : 0;
        const double a = timeOne(appPath, {}, env);
        if (!bareFirst)
            b = timeOne(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")}, env);
        if (a < 0 || b < 0)
            return 1;
        appTimes.append(a);
        bareTimes.append(b);
    }

    const double appMedian = median(appTimes);
    const double bareMedian = median(bareTimes);
    std::printf("start-up to first window, %d launches each after a warm-up, interleaved, sides alternating (offscreen)\n", runs);
    std::printf("                                          median      p99\n");
    std::printf("  brivanta-pos, login page shown       %8.1f ms %8.1f ms\n", appMedian, percentile(appTimes, 99));
    std::printf("  bare window, one label in the UI font %7.1f ms %8.1f ms\n", bareMedian, percentile(bareTimes, 99));
    std::printf("  ratio of medians                     %8.2f      (aim: at most 1.50)\n", appMedian / bareMedian);
    return 0;
}
