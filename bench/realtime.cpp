// How long an order event takes from the backend stand-in to the realtime client,
// against a bare websocket echo on the same loopback.
//
//   bench_realtime [events]     (default 1000)
//
// Event: an order is placed with a real POST /api/orders from another terminal (a
// second thread with its own network manager, so handling its reply does not queue
// up in front of the event); the time runs from the stand-in's order event (emitted
// once the order row is written and the reply is on its way, stamped before the
// realtime hub frames it) to the client's onOrderUpdate callback: the hub's JSON
// framing, the websocket, and the client's decoding and channel check.
// Echo: a text frame of the same size sent by a plain QWebSocket to a
// QWebSocketServer that sends it straight back; the time of the round trip.
// Stand-in, client and echo share this thread's event loop, as in the tests. Debug
// log lines are dropped rather than written to the terminal.
// Prints the median and p99 of each and their ratios (aim: within 2x).

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include "core/realtime/order_realtime_service.h"
#include "server/backend_server.h"
#include "server/realtime/realtime_hub.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"

using namespace brivanta::server;

namespace {

const QString Password = QStringLiteral("bench-password-not-secret");

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench_realtime: %s\n", qPrintable(what));
    std::exit(1);
}

//! Runs the event loop until done() holds; dies after the timeout.
void waitUntil(const std::function<bool()> &done, const char *what, int timeoutMs = 10000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            die(QStringLiteral("timed out waiting for %1").arg(QLatin1String(what)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

QJsonObject post(QNetworkAccessManager &network, const QUrl &url, const QString &token, qint64 branchId, const QJsonObject &body)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (branchId > 0)
        request.setRawHeader("X-Branch-ID", QByteArray::number(branchId));
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    waitUntil([reply] { return reply->isFinished(); }, "a REST reply");
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

struct Figures
{
    double medianUs = 0;
    double p99Us = 0;
};

Figures figuresOf(std::vector<qint64> nanos)
{
    std::sort(nanos.begin(), nanos.end());
    const auto at = [&](double q) { return nanos[std::min(nanos.size() - 1, size_t(q * double(nanos.size() - 1) + 0.5))] / 1000.0; };
    return {at(0.5), at(0.99)};
}

void dropDebugLines(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(dropDebugLines);
    const int events = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    const int warmUp = 20;
    // Keeps the waits from sleeping past a lost wake-up.
    QTimer heartbeat;
    heartbeat.start(100);

    BackendServerOptions serverOptions;
    serverOptions.passwordIterations = 1000;
    serverOptions.recordRequests = false;
    BackendServer server(serverOptions);
    SeedOptions seedOptions;
    seedOptions.password = Password;
    seedOptions.passwordIterations = 1000;
    const SeedResult seed = seedDemo(server, seedOptions);
    if (!server.start())
        die(server.lastError());
    const qint64 branch = seed.branchIds.value(0);
    QUrl api = server.baseUrl();
    api.setPath(QStringLiteral("/api"));

    QNetworkAccessManager network;
    const QString token = post(network, QUrl(api.toString() + QStringLiteral("/login")), {}, 0,
                               {{QStringLiteral("email"), demo::AdminEmail}, {QStringLiteral("password"), Password}})
                              .value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
    if (token.isEmpty())
        die(QStringLiteral("sign-in failed"));
    const qint64 latte = server.database()
                             .scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = 'Latte' AND branch_id = ?"), {branch})
                             .toLongLong();

    // ---------------------------------------------------------------- order events
    OrderRealtimeOptions options;
    options.socketBaseUrl = server.realtimeUrl().adjusted(QUrl::RemovePath | QUrl::RemoveQuery);
    options.appKey = server.options().realtimeKey;
    options.authUrl = QUrl(api.toString() + QStringLiteral("/broadcasting/auth"));
    OrderRealtimeService client(options);

    QElapsedTimer clock;
    clock.start();
    qint64 emittedAt = 0;
    int emitted = 0;
    int handled = 0;
    std::vector<qint64> eventNanos;
    // Stamp before the hub frames and sends the event: connect ahead of it.
    QObject::disconnect(&server, &BackendServer::onOrderEvent, &server.realtime(), &RealtimeHub::publishOrderEvent);
    QObject::connect(&server, &BackendServer::onOrderEvent, [&](qint64, qint64, bool) {
        ++emitted;
        emittedAt = clock.nsecsElapsed();
    });
    QObject::connect(&server, &BackendServer::onOrderEvent, &server.realtime(), &RealtimeHub::publishOrderEvent);
    std::vector<qint64> pubNanos;
    QObject::connect(&server, &BackendServer::onOrderEvent, [&](qint64, qint64, bool) { pubNanos.push_back(clock.nsecsElapsed() - emittedAt); });
    std::vector<qint64> reqNanos; qint64 reqAt = 0;
    QObject::connect(&server, &BackendServer::requestHandled, [&](const QString &, const QString &, int) { reqAt = clock.nsecsElapsed(); });
    QObject::connect(&server, &BackendServer::onOrderEvent, [&](qint64, qint64, bool) { reqNanos.push_back(clock.nsecsElapsed() - reqAt); });

    client.connect(
        token, branch, [](const QString &) {}, [] {},
        [&] {
            ++handled;
            eventNanos.push_back(clock.nsecsElapsed() - emittedAt);
        });
    waitUntil([&] { return client.isSubscribed(); }, "the subscription");

    // The other terminal: its own thread and network manager.
    QThread terminal;
    terminal.start();
    QObject terminalContext;
    terminalContext.moveToThread(&terminal);
    QNetworkAccessManager *terminalNetwork = nullptr;
    QMetaObject::invokeMethod(&terminalContext, [&] { terminalNetwork = new QNetworkAccessManager; }, Qt::BlockingQueuedConnection);
    std::atomic<int> placed{0};
    std::atomic<int> refused{0};
    QNetworkRequest orderRequest(QUrl(api.toString() + QStringLiteral("/orders")));
    orderRequest.setRawHeader("Accept", "application/json");
    orderRequest.setRawHeader("Content-Type", "application/json");
    orderRequest.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    orderRequest.setRawHeader("X-Branch-ID", QByteArray::number(branch));
    const auto placeOrder = [&] {
        const QJsonObject body{{QStringLiteral("client_order_uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                               {QStringLiteral("order_type"), QStringLiteral("Takeaway")},
                               {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("id"), latte}, {QStringLiteral("quantity"), 1}}}}};
        QMetaObject::invokeMethod(&terminalContext, [&, body] {
            QNetworkReply *reply = terminalNetwork->post(orderRequest, QJsonDocument(body).toJson(QJsonDocument::Compact));
            QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
                if (!QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("success")).toBool())
                    ++refused;
                ++placed;
                reply->deleteLater();
            });
        }, Qt::QueuedConnection);
    };

    for (int i = 0; i < warmUp + events; ++i) {
        placeOrder();
        waitUntil([&] { return placed == i + 1 && handled == emitted && emitted > i; }, "an order event");
        if (refused > 0)
            die(QStringLiteral("an order was refused"));
        if (emitted != i + 1)
            die(QStringLiteral("expected one event per order, saw %1 for %2 orders").arg(emitted).arg(i + 1));
        if (i == warmUp - 1)
            eventNanos.clear();
    }
    QMetaObject::invokeMethod(&terminalContext, [&] { delete terminalNetwork; }, Qt::BlockingQueuedConnection);
    terminal.quit();
    terminal.wait();
    (void)client.disconnect();

    // ---------------------------------------------------------------- bare echo
    QWebSocketServer echoServer(QStringLiteral("echo"), QWebSocketServer::NonSecureMode);
    if (!echoServer.listen(QHostAddress::LocalHost, 0))
        die(echoServer.errorString());
    QObject::connect(&echoServer, &QWebSocketServer::newConnection, [&] {
        while (QWebSocket *peer = echoServer.nextPendingConnection())
            QObject::connect(peer, &QWebSocket::textMessageReceived, peer, [peer](const QString &text) { peer->sendTextMessage(text); });
    });
    QWebSocket echoClient;
    int echoed = 0;
    qint64 sentAt = 0;
    std::vector<qint64> echoNanos;
    QObject::connect(&echoClient, &QWebSocket::textMessageReceived, [&](const QString &) {
        ++echoed;
        echoNanos.push_back(clock.nsecsElapsed() - sentAt);
    });
    echoClient.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(echoServer.serverPort())));
    waitUntil([&] { return echoClient.state() == QAbstractSocket::ConnectedState; }, "the echo socket");
    const QString sample = QStringLiteral("{\"event\":\"OrderCreated\",\"channel\":\"private-orders.%1\",\"data\":\"{\\\"order_id\\\":123456}\"}").arg(branch);
    for (int i = 0; i < warmUp + events; ++i) {
        sentAt = clock.nsecsElapsed();
        echoClient.sendTextMessage(sample);
        waitUntil([&] { return echoed == i + 1; }, "an echo");
        if (i == warmUp - 1)
            echoNanos.clear();
    }

    std::printf("publish %f  req->emit %f\n", figuresOf(pubNanos).medianUs, figuresOf(reqNanos).medianUs);
    const Figures event = figuresOf(eventNanos);
    const Figures echo = figuresOf(echoNanos);
    std::printf("realtime order events over loopback, %d samples each\n", events);
    std::printf("  %-44s median %8.1f us   p99 %8.1f us\n", "order event: stand-in emit -> client callback", event.medianUs, event.p99Us);
    std::printf("  %-44s median %8.1f us   p99 %8.1f us\n", "bare websocket echo round trip", echo.medianUs, echo.p99Us);
    std::printf("  ratio of medians %.2fx, of p99 %.2fx (aim: within 2x)\n", event.medianUs / echo.medianUs, event.p99Us / echo.p99Us);
    return 0;
}
