// brivanta-server: the backend stand-in.
//   brivanta-server seed  --db FILE            fresh database with the demo data; prints the demo sign-ins
//   brivanta-server serve --db FILE [--host 127.0.0.1] [--port 8787]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"

using namespace brivanta::server;

namespace {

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

int runSeed(const QString &databasePath)
{
    // A seed always starts from nothing: an old file (and its WAL companions) is replaced.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(databasePath + suffix) && !QFile::remove(databasePath + suffix)) {
            err() << "Cannot replace " << databasePath + suffix << Qt::endl;
            return 1;
        }
    }
    BackendServerOptions options;
    options.databasePath = databasePath;
    BackendServer server(options);
    if (!server.lastError().isEmpty()) {
        err() << server.lastError() << Qt::endl;
        return 1;
    }
    SeedOptions seed;
    seed.password = qEnvironmentVariable("BRIVANTA_SEED_PASSWORD");
    try {
        const SeedResult result = seedDemo(server, seed);
        out() << "Seeded " << databasePath << " with the demo tenant \"Brivanta Demo\".\n";
        out() << "Demo sign-ins:\n";
        for (const SeededAccount &account : result.accounts)
            out() << "  " << account.email.leftJustified(24) << account.role.leftJustified(11) << account.password << '\n';
        out().flush();
    } catch (const DatabaseError &error) {
        err() << "Seeding failed: " << error.what() << Qt::endl;
        return 1;
    }
    return 0;
}

int runServe(const QString &databasePath, const QString &host, quint16 port)
{
    BackendServerOptions options;
    options.databasePath = databasePath;
    options.address = QHostAddress(host);
    options.port = port;
    options.logRequests = true;
    options.recordRequests = false;
    const QString key = qEnvironmentVariable("BRIVANTA_REALTIME_KEY");
    if (!key.isEmpty())
        options.realtimeKey = key;
    options.realtimeSecret = qEnvironmentVariable("BRIVANTA_REALTIME_SECRET");
    if (options.address.isNull()) {
        err() << "Not an IP address: " << host << Qt::endl;
        return 2;
    }

    BackendServer server(options);
    if (!server.start()) {
        err() << "Cannot start: " << server.lastError() << Qt::endl;
        return 1;
    }
    out() << "Brivanta backend listening on http://" << host << ':' << server.port() << " (database " << databasePath
          << ")" << Qt::endl;
    return QCoreApplication::exec();
}

} // namespace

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
    parser.addOptions({dbOption, hostOption, portOption});
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1 || !parser.isSet(dbOption)) {
        err() << parser.helpText() << Qt::flush;
        return 2;
    }
    const QString command = positional.first();
    const QString databasePath = parser.value(dbOption);
    if (command == QLatin1String("seed"))
        return runSeed(databasePath);
    if (command == QLatin1String("serve")) {
        bool ok = false;
        const uint port = parser.value(portOption).toUInt(&ok);
        if (!ok || port > 65535) {
            err() << "Not a port: " << parser.value(portOption) << Qt::endl;
            return 2;
        }
        return runServe(databasePath, parser.value(hostOption), static_cast<quint16>(port));
    }
    err() << "Unknown command: " << command << '\n' << parser.helpText() << Qt::flush;
    return 2;
}
