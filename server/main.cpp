// brivanta-server: the backend stand-in.
//   brivanta-server seed  --db FILE            fresh database with the demo data; prints the demo sign-ins
//   brivanta-server serve --db FILE [--host 127.0.0.1] [--port 8787] [limits, see --help]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

#include "server/backend_server.h"
#include "server/http/api_error.h"
#include "server/seed/demo_seeder.h"
#include "server/seed/inventory_seeder.h"
#include "server/seed/qr_code_seeder.h"
#include "server/seed/sales_history_seeder.h"
#include "server/store/database.h"
#include "server/store/payment_secret_box.h"

using namespace brivanta::server;

namespace {

// The stream is built on the first call and shared afterwards. It buffers, so text ended with '\n'
// needs a flush before it is sure to be seen; Qt::endl does both.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

const QString PaymentKeyVariable = QStringLiteral("BRIVANTA_PAYMENT_SECRET_KEY");

//! The key file beside the database: 64 hex characters, readable by its owner only.
QString keyFilePath(const QString &databasePath)
{
    return databasePath + QStringLiteral(".key");
}

// Replaces whatever key file is there. The key is stored as hex with a line break after it, which
// paymentSecretKey trims off again. Returns false if the file cannot be created or written.
bool writeKeyFile(const QString &path, const QByteArray &key)
{
    // NewOnly below refuses an existing file, so the old one has to go first. If it cannot be
    // removed, the open fails and the caller hears of it.
    QFile::remove(path);
    QFile file(path);
    // Created with owner-only permissions from the start, never widened afterwards.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // The flush pushes the bytes out before the result is returned, so a write error counts as a
    // failure here instead of passing unnoticed when the file closes.
    return file.write(key.toHex() + '\n') > 0 && file.flush();
}

//! The payment secret key: from the environment, else from the key file beside the
//! database (created on first use). Empty on failure, with the reason printed.
QByteArray paymentSecretKey(const QString &databasePath)
{
    // Trimmed before the test below, so a variable holding nothing but spaces counts as not set
    // and the key file is used.
    const QByteArray fromEnvironment = qgetenv(PaymentKeyVariable.toLatin1().constData()).trimmed();
    const QString path = keyFilePath(databasePath);
    QByteArray hex = fromEnvironment;
    if (hex.isEmpty()) {
        // A key is generated only when no file exists. An existing file is kept even if its
        // content is bad, because a new key could not open what was encrypted under the old one.
        if (!QFile::exists(path) && !writeKeyFile(path, PaymentSecretBox::generateKey())) {
            err() << "Cannot create the key file " << path << Qt::endl;
            return {};
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            err() << "Cannot read the key file " << path << Qt::endl;
            return {};
        }
        hex = file.readAll().trimmed();
    }
    const QByteArray key = QByteArray::fromHex(hex);
    // fromHex skips characters that are not hex digits, so the size alone proves little: 64 digits
    // with a stray "x" among them still decode to the right length. Encoding the key again and
    // comparing it with the text catches that; toLower lets upper-case digits pass.
    if (key.size() != PaymentSecretBox::KeyBytes || key.toHex() != hex.toLower()) {
        // Names the source that was really used, the variable or the file, so the user knows which
        // one to correct.
        err() << "The payment secret key (" << (fromEnvironment.isEmpty() ? path : PaymentKeyVariable)
              << ") must be " << PaymentSecretBox::KeyBytes * 2 << " hex characters." << Qt::endl;
        return {};
    }
    return key;
}

// Builds the database from scratch and prints the sign-ins. Returns the process exit code: 0 when
// all was seeded, 1 on any failure reported here. historyDays must already be within range; main
// clamps it.
int runSeed(const QString &databasePath, int historyDays)
{
    // A seed always starts from nothing: an old file (and its WAL companions) is replaced.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        // QFile::remove also fails for a file that is not there, hence the exists test: a missing
        // companion is normal, one that cannot be deleted stops the seed. A leftover WAL must not
        // end up beside a new database.
        if (QFile::exists(databasePath + suffix) && !QFile::remove(databasePath + suffix)) {
            err() << "Cannot replace " << databasePath + suffix << Qt::endl;
            return 1;
        }
    }
    // A fresh database gets a fresh key (unless the environment names one).
    if (qEnvironmentVariableIsEmpty(PaymentKeyVariable.toLatin1().constData())
        && !writeKeyFile(keyFilePath(databasePath), PaymentSecretBox::generateKey())) {
        err() << "Cannot create the key file " << keyFilePath(databasePath) << Qt::endl;
        return 1;
    }
    BackendServerOptions options;
    options.databasePath = databasePath;
    // Goes through the same lookup as runServe, so the data is seeded under the key a later serve
    // will find for this database path, given the same environment.
    options.paymentSecretKey = paymentSecretKey(databasePath);
    if (options.paymentSecretKey.isEmpty())
        return 1;
    // The server is built for its data access only. start() is not called and no event loop runs;
    // a failure during construction shows up in lastError.
    BackendServer server(options);
    if (!server.lastError().isEmpty()) {
        err() << server.lastError() << Qt::endl;
        return 1;
    }
    SeedOptions seed;
    seed.password = qEnvironmentVariable("BRIVANTA_SEED_PASSWORD");
    try {
        // The first seeder creates the tenant and accounts, and its result is handed to each of
        // the later ones, so it has to run before them.
        const SeedResult result = seedDemo(server, seed);
        // The demo floor shows every table state: open orders of two rounds too.
        seedServiceFloor(server, result);
        seedQrCodesAndCalls(server, result);
        // A history of a few days in every state for the orders screen, earlier days
        // settled, and a kitchen in the middle of a service.
        const QDateTime now = QDateTime::currentDateTime();
        // The order history and the kitchen get the same moment, taken once, so their times agree
        // however long the seeding takes.
        seedOrderHistory(server, result, 220, now);
        seedKitchen(server, result, now);
        seedInventory(server, result);
        seedSalesHistory(server, result, {.days = historyDays});
        // Printed only after the last seeder has returned, so a failed run shows no sign-ins. The
        // lines end in '\n' and go out together with the flush at the end.
        out() << "Seeded " << databasePath << " with the demo tenant \"Brivanta Demo\".\n";
        out() << "Demo sign-ins:\n";
        for (const SeededAccount &account : result.accounts)
            out() << "  " << account.email.leftJustified(24) << account.role.leftJustified(11) << account.password << '\n';
        out().flush();
    } catch (const DatabaseError &error) {
        // Either kind of error ends the seed with code 1. What was written before it is not
        // removed here; the next seed deletes the file before it starts.
        err() << "Seeding failed: " << error.what() << Qt::endl;
        return 1;
    } catch (const ApiError &error) {
        err() << "Seeding failed: " << error.message << Qt::endl;
        return 1;
    }
    return 0;
}

// Runs the server until the event loop ends and returns the exit code: 2 for an address that
// cannot be used as given, 1 for a missing key or a failed start, else the loop's own code.
int runServe(const QString &databasePath, const QString &host, quint16 port, const ConnectionLimits &limits,
             const QTimeZone &zone)
{
    BackendServerOptions options;
    options.timeZone = zone;
    options.databasePath = databasePath;
    options.limits = limits;
    // This comes before the address is checked, so a first run with a mistyped host has already
    // created the key file.
    options.paymentSecretKey = paymentSecretKey(databasePath);
    if (options.paymentSecretKey.isEmpty())
        return 1;
    // Takes a literal IPv4 or IPv6 address and does no name lookup. A host name such as "example"
    // gives a null address, which is refused below.
    options.address = QHostAddress(host);
    options.port = port;
    options.logRequests = true;
    options.recordRequests = false;
    const QString key = qEnvironmentVariable("BRIVANTA_REALTIME_KEY");
    // Assigned only when the variable has a value, so that without it the default in
    // BackendServerOptions stays in force.
    if (!key.isEmpty())
        options.realtimeKey = key;
    options.realtimeSecret = qEnvironmentVariable("BRIVANTA_REALTIME_SECRET");
    if (options.address.isNull()) {
        err() << "Not an IP address: " << host << Qt::endl;
        return 2;
    }

    // Lives on this stack frame, and exec() below does not return while the server is in use, so
    // the server outlasts the event loop that drives it.
    BackendServer server(options);
    if (!server.start()) {
        err() << "Cannot start: " << server.lastError() << Qt::endl;
        return 1;
    }
    // The port is asked of the server, not repeated from the option, so the line shows the one it
    // reports after starting.
    out() << "Brivanta backend listening on http://" << host << ':' << server.port() << " (database " << databasePath
          << ")" << Qt::endl;
    return QCoreApplication::exec();
}

} // namespace

// Parses the command line, checks the values and hands over to runSeed or runServe. A wrong
// command line found here ends with code 2, which keeps it apart from the 1 of a failed run.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brivanta-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Brivanta POS backend stand-in"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("seed | serve"));
    const QCommandLineOption dbOption(QStringLiteral("db"), QStringLiteral("SQLite database file."), QStringLiteral("file"));
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (default 8787)."),
                                        QStringLiteral("port"), QStringLiteral("8787"));
    // A default-built ConnectionLimits supplies the numbers for the help text and the option
    // defaults, so changing a default there changes both.
    const ConnectionLimits defaults;
    // The default is stored in the option as text. parser.value() therefore returns a number even
    // for an option that was not given, and number() below can treat both cases alike.
    auto limitOption = [](const QString &name, const QString &text, qint64 value) {
        return QCommandLineOption(name, QStringLiteral("%1 (default %2).").arg(text).arg(value), QStringLiteral("n"),
                                  QString::number(value));
    };
    const QCommandLineOption maxBody = limitOption(QStringLiteral("max-body-bytes"), QStringLiteral("Largest request body"),
                                                   defaults.maxBodyBytes);
    const QCommandLineOption maxUpload = limitOption(QStringLiteral("max-upload-bytes"),
                                                     QStringLiteral("Largest body of a logo upload"), defaults.maxUploadBodyBytes);
    const QCommandLineOption maxHeader = limitOption(QStringLiteral("max-header-bytes"),
                                                     QStringLiteral("Largest request line and headers"), defaults.maxHeaderBytes);
    const QCommandLineOption headerTimeout = limitOption(QStringLiteral("header-timeout-ms"),
                                                         QStringLiteral("Time allowed for a request's headers"),
                                                         defaults.headerTimeout.count());
    const QCommandLineOption bodyTimeout = limitOption(QStringLiteral("body-timeout-ms"),
                                                       QStringLiteral("Time allowed for a request's body"),
                                                       defaults.bodyTimeout.count());
    const QCommandLineOption idleTimeout = limitOption(QStringLiteral("idle-timeout-ms"),
                                                       QStringLiteral("Silence allowed on a connection"), defaults.idleTimeout.count());
    const QCommandLineOption maxConnections = limitOption(QStringLiteral("max-connections"),
                                                          QStringLiteral("Open connections; beyond them a connection of a user "
                                                                         "over their share, else of a tenant over its share, else "
                                                                         "a client that has not signed in, gives way, else the "
                                                                         "newest is refused"),
                                                          defaults.maxConnections);
    const QCommandLineOption maxPerUser = limitOption(QStringLiteral("max-connections-per-user"),
                                                      QStringLiteral("A user's share: signed-in connections of one user "
                                                                     "that keep their slots when all are taken"),
                                                      defaults.maxConnectionsPerUser);
    const QCommandLineOption maxPerTenant = limitOption(QStringLiteral("max-connections-per-tenant"),
                                                        QStringLiteral("A tenant's share: signed-in connections of the users "
                                                                       "of one tenant that keep their slots when all are taken"),
                                                        defaults.maxConnectionsPerTenant);
    const QCommandLineOption zoneOption(QStringLiteral("time-zone"),
                                        QStringLiteral("Whose days the order filters, the dashboard and the reports use, for branches "
                                                       "without a zone of their own (IANA name; default: this machine's zone)."),
                                        QStringLiteral("zone"));
    const QCommandLineOption historyOption(QStringLiteral("history-days"),
                                           QStringLiteral("Days of finished orders the seed adds to each branch (default 90; 0: none)."),
                                           QStringLiteral("days"), QStringLiteral("90"));
    parser.addOptions({historyOption, dbOption, hostOption, portOption, zoneOption, maxBody, maxUpload, maxHeader, headerTimeout,
                       bodyTimeout, idleTimeout, maxConnections, maxPerUser, maxPerTenant});
    // Handles --help and unknown options by itself and leaves the process then, so the code below
    // sees only options that were declared.
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    // Exactly one command and a database are required. There is no default path, which matters
    // because seed deletes the file it is given.
    if (positional.size() != 1 || !parser.isSet(dbOption)) {
        err() << parser.helpText() << Qt::flush;
        return 2;
    }
    const QString command = positional.first();
    const QString databasePath = parser.value(dbOption);
    // The clamp keeps the days within 0 to 3660: 5000 becomes 3660 and -5 becomes 0. Text that is
    // not a number reads as 0, so no history is added.
    if (command == QLatin1String("seed"))
        return runSeed(databasePath, std::clamp(parser.value(historyOption).toInt(), 0, 3660));
    if (command == QLatin1String("serve")) {
        bool ok = false;
        const uint port = parser.value(portOption).toUInt(&ok);
        // Checked while still a wide number, because the cast to quint16 further down would wrap:
        // 65536 would turn into 0 without a word.
        if (!ok || port > 65535) {
            err() << "Not a port: " << parser.value(portOption) << Qt::endl;
            return 2;
        }
        ConnectionLimits limits;
        // Bad values clear this flag instead of returning at once, so one run reports every wrong
        // limit and a wrong time zone together.
        bool valid = true;
        // Reads one limit, which must be a whole number above 0. After a bad value it still
        // returns something, but that is never used, since valid is then false and main stops
        // before runServe.
        auto number = [&](const QCommandLineOption &option) {
            bool ok = false;
            const qint64 value = parser.value(option).toLongLong(&ok);
            if (!ok || value <= 0) {
                err() << "Not a positive number: --" << option.names().first() << ' ' << parser.value(option) << Qt::endl;
                valid = false;
            }
            return value;
        };
        limits.maxBodyBytes = number(maxBody);
        limits.maxUploadBodyBytes = number(maxUpload);
        limits.maxHeaderBytes = number(maxHeader);
        limits.headerTimeout = std::chrono::milliseconds(number(headerTimeout));
        limits.bodyTimeout = std::chrono::milliseconds(number(bodyTimeout));
        limits.idleTimeout = std::chrono::milliseconds(number(idleTimeout));
        // The cap is applied in 64 bits, before the narrowing to int: 5000000000 becomes 100000
        // instead of overflowing. The two shares below are treated the same way.
        limits.maxConnections = int(std::min<qint64>(number(maxConnections), 100000));
        limits.maxConnectionsPerUser = int(std::min<qint64>(number(maxPerUser), 100000));
        limits.maxConnectionsPerTenant = int(std::min<qint64>(number(maxPerTenant), 100000));
        QTimeZone zone = QTimeZone::systemTimeZone();
        if (parser.isSet(zoneOption)) {
            // An unknown zone name gives an invalid QTimeZone, not an error, so isValid must be
            // asked before the zone is used.
            zone = QTimeZone(parser.value(zoneOption).toLatin1());
            if (!zone.isValid()) {
                err() << "Not a time zone: " << parser.value(zoneOption) << Qt::endl;
                valid = false;
            }
        }
        if (!valid)
            return 2;
        return runServe(databasePath, parser.value(hostOption), static_cast<quint16>(port), limits, zone);
    }
    // Reached when the command is neither seed nor serve; the database has not been touched by
    // then.
    err() << "Unknown command: " << command << '\n' << parser.helpText() << Qt::flush;
    return 2;
}
