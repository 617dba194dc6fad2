#include "support/secret_service_fixture.h"

#include <stdexcept>

#include <signal.h>
#include <sys/prctl.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLibrary>
#include <QStandardPaths>
#include <QTimer>

namespace brivanta {

namespace {

const QString SecretServiceName = QStringLiteral("org.freedesktop.secrets");
const QString ProbeConnectionName = QStringLiteral("brivanta-secret-service-fixture");
// Unlocks the test keyring only; it guards nothing but throwaway test tokens.
const QByteArray KeyringPassword = "brivanta-test-keyring";
constexpr int StartTimeoutMs = 15000;

// Only what a private test bus needs: a socket in our folder, the owner's
// credentials, everything allowed, and no service activation.
const char BusConfig[] = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig>\n"
                         "  <type>session</type>\n"
                         "  <listen>unix:dir=%1</listen>\n"
                         "  <auth>EXTERNAL</auth>\n"
                         "  <policy context=\"default\">\n"
                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n"
                         "    <allow own=\"*\"/>\n"
                         "  </policy>\n"
                         "</busconfig>\n";

// libsecret reaches the bus through GLib's shared session connection, which
// by default raises SIGTERM in the process when the bus goes away. The test
// process outlives its private bus, so the fixture creates that connection
// itself (on the private bus, from the address set just before) and turns the
// exit off. GIO is loaded at run time, as QtKeychain loads libsecret, so the
// build needs no GLib headers. Answers the connection's unique name, or an
// empty text when GIO is missing.
QString takeGlibSessionConnection()
{
    using BusGetSync = void *(*)(int busType, void *cancellable, void **error);
    using SetExitOnClose = void (*)(void *connection, int exitOnClose);
    using UniqueName = const char *(*)(void *connection);
    constexpr int SessionBus = 2; // G_BUS_TYPE_SESSION
    QLibrary gio(QStringLiteral("gio-2.0"), 0);
    if (!gio.load())
        return {};
    const auto busGetSync = reinterpret_cast<BusGetSync>(gio.resolve("g_bus_get_sync"));
    const auto setExitOnClose = reinterpret_cast<SetExitOnClose>(gio.resolve("g_dbus_connection_set_exit_on_close"));
    const auto uniqueName = reinterpret_cast<UniqueName>(gio.resolve("g_dbus_connection_get_unique_name"));
    if (!busGetSync || !setExitOnClose || !uniqueName)
        return {};
    // The reference is kept for the life of the process, as GLib keeps its own.
    void *connection = busGetSync(SessionBus, nullptr, nullptr);
    if (!connection)
        return {};
    setExitOnClose(connection, 0);
    return QString::fromUtf8(uniqueName(connection));
}

// libsecret keeps the service and the secret-transfer session it opened for
// the rest of the process, and a restarted daemon knows neither: drop them so
// the next keychain call opens new ones, as a restarted application would.
void forgetLibsecretService()
{
    using Disconnect = void (*)();
    QLibrary libsecret(QStringLiteral("secret-1"), 0);
    if (!libsecret.load())
        return;
    if (const auto disconnect = reinterpret_cast<Disconnect>(libsecret.resolve("secret_service_disconnect")))
        disconnect();
}

// A daemon of the fixture ends with the test process, also when a test crashes.
std::unique_ptr<QProcess> daemonProcess()
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    return process;
}

void endProcess(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

} // namespace

SecretServiceFixture::SecretServiceFixture() = default;

SecretServiceFixture::~SecretServiceFixture()
{
    stop();
}

void SecretServiceFixture::fail(const QString &reason)
{
    m_skipReason = reason;
    stop();
}

QProcessEnvironment SecretServiceFixture::childEnvironment() const
{
    // The keyring keeps its files and control socket in our folder, never in
    // the home of whoever runs the tests.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = m_dir->path();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

bool SecretServiceFixture::start()
{
    m_skipReason.clear();
    for (const auto &[program, package] : {std::pair{"dbus-daemon", "dbus-daemon"}, std::pair{"gnome-keyring-daemon", "gnome-keyring"},
                                           std::pair{"secret-tool", "libsecret-tools"}}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            fail(QStringLiteral("%1 is not installed (Debian package %2, installed by scripts/setup)").arg(QLatin1String(program), QLatin1String(package)));
            return false;
        }
    }
    if (!QLibrary(QStringLiteral("secret-1"), 0).load()) {
        fail(QStringLiteral("libsecret is not installed (Debian package libsecret-1-0, installed by scripts/setup)"));
        return false;
    }

    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        fail(QStringLiteral("no temporary folder: %1").arg(m_dir->errorString()));
        return false;
    }
    const QString root = m_dir->path();
    for (const char *sub : {"data", "config", "cache", "run", "bus"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile config(root + QStringLiteral("/bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) {
        fail(QStringLiteral("the bus configuration could not be written: %1").arg(config.errorString()));
        return false;
    }
    config.write(QString::fromLatin1(BusConfig).arg(root + QStringLiteral("/bus")).toUtf8());
    config.close();

    m_bus = daemonProcess();
    m_bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    while (m_bus->state() == QProcess::Starting || (m_bus->state() == QProcess::Running && !m_bus->canReadLine())) {
        if (!m_bus->waitForReadyRead(StartTimeoutMs) && !m_bus->canReadLine())
            break;
    }
    m_address = QString::fromUtf8(m_bus->readLine().trimmed());
    if (m_address.isEmpty()) {
        fail(QStringLiteral("dbus-daemon did not start: %1").arg(QString::fromUtf8(m_bus->readAllStandardError()).trimmed()));
        return false;
    }

    // From here on, the process's keychain layer uses the private bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    const QString glibName = takeGlibSessionConnection();
    if (glibName.isEmpty()) {
        fail(QStringLiteral("GLib's D-Bus connection (libgio-2.0) could not be opened on the private bus"));
        return false;
    }
    QDBusConnection probe = QDBusConnection::connectToBus(m_address, ProbeConnectionName);
    if (!probe.isConnected()) {
        fail(QStringLiteral("the private bus does not answer: %1").arg(probe.lastError().message()));
        return false;
    }
    if (!probe.interface()->isServiceRegistered(glibName)) {
        fail(QStringLiteral("this process already uses another session bus, so the keychain layer cannot be pointed at the private one"));
        return false;
    }
    return startService();
}

bool SecretServiceFixture::startService()
{
    m_keyring = daemonProcess();
    m_keyring->setProcessEnvironment(childEnvironment());
    m_keyring->start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_keyring->waitForStarted(StartTimeoutMs)) {
        fail(QStringLiteral("gnome-keyring-daemon did not start: %1").arg(m_keyring->errorString()));
        return false;
    }
    // --unlock reads the password from standard input up to its end; it
    // creates the login keyring with it the first time.
    m_keyring->write(KeyringPassword);
    m_keyring->closeWriteChannel();
    if (!waitForSecretService(true, StartTimeoutMs)) {
        fail(QStringLiteral("gnome-keyring-daemon did not offer the Secret Service on the private bus: %1")
                 .arg(QString::fromUtf8(m_keyring ? m_keyring->readAllStandardError() : QByteArray()).trimmed()));
        return false;
    }
    return true;
}

bool SecretServiceFixture::waitForSecretService(bool registered, int timeoutMs)
{
    QDBusConnection probe = QDBusConnection::connectToBus(m_address, ProbeConnectionName);
    QDBusServiceWatcher watcher(SecretServiceName, probe, QDBusServiceWatcher::WatchForOwnerChange);
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, &loop, &QEventLoop::quit);
    if (registered && m_keyring)
        QObject::connect(m_keyring.get(), &QProcess::finished, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs);
    while (probe.interface()->isServiceRegistered(SecretServiceName).value() != registered) {
        if (!timeout.isActive() || (registered && (!m_keyring || m_keyring->state() == QProcess::NotRunning)))
            return false;
        loop.exec();
    }
    return true;
}

void SecretServiceFixture::stopService()
{
    endProcess(m_keyring);
    if (m_bus)
        waitForSecretService(false, StartTimeoutMs);
    forgetLibsecretService();
}

void SecretServiceFixture::stop()
{
    endProcess(m_keyring);
    QDBusConnection::disconnectFromBus(ProbeConnectionName);
    endProcess(m_bus);
    m_dir.reset();
}

std::optional<QString> SecretServiceFixture::lookup(const QString &service, const QString &key) const
{
    if (!m_bus)
        return std::nullopt;
    QProcess tool;
    tool.setProcessEnvironment(childEnvironment());
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("user"), key, QStringLiteral("server"), service});
    if (!tool.waitForFinished(StartTimeoutMs) || tool.exitStatus() != QProcess::NormalExit)
        throw std::runtime_error("secret-tool did not finish");
    // Nothing found: exit code 1 and no output. Anything on the error output
    // means the Secret Service could not be asked, which is no answer.
    const QByteArray errors = tool.readAllStandardError().trimmed();
    if (!errors.isEmpty())
        throw std::runtime_error("secret-tool failed: " + errors.toStdString());
    if (tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace brivanta
