// How long an order event takes from the backend stand-in to the realtime client,
// beside a bare one-way websocket push on the same loopback.
//
//   bench_realtime [events]     (default 1000)
//
// The stand-in, the realtime client and the echo pair share this thread's event
// loop, as they do in the tests. Every time runs to the client's onOrderUpdate
// callback from the stand-in's order event, stamped before its realtime hub frames
// it (so the hub's JSON framing, the websocket both ways of the socket pair, and
// the client's decoding and channel check are all inside):
//
//   placed over REST   each order is placed with a real POST /api/orders; the
//                      stand-in emits the event once the order row is written and
//                      the reply is queued, so in the same turns it also writes
//                      that reply and this terminal reads it: the whole exchange.
//   event path         the order event of each of those committed orders is
//                      emitted again by the stand-in with nothing else under way:
//                      the realtime path alone.
//   bare push          a text frame of an event's size sent by a plain
//                      QWebSocketServer peer to a plain QWebSocket client: one
//                      way, as the event travels.
//
// Debug log lines are formatted as usual but dropped, not written to a terminal.
// Prints median and p99 of each and the ratios to the bare push (aim: the event
// path within 2x of it). The bare push takes some microseconds, so that ratio
// says as much about the machine as about the client; the event path also has
// an aim a user would notice: at the 99th percentile it hands the event to the
// screens within 16 ms, one frame of a 60 Hz screen. A person takes an order
// appearing within about 100 ms of its placing as at once; the rest of that
// belongs to the network and to the screens' refetch of the order.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include "core/realtime/order_realtime_service.h"
#include "server/backend_server.h"
#include "server/realtime/realtime_hub.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"

using namespace brivanta;
using namespace brivanta::server;

namespace {

const QString Password = QStringLiteral("bench-password-not-secret");

[[noreturn]] void die(const QString &what)
{
    std::fprintf(stderr, "bench_realtime: %s\n", qPrintable(what));
    std::exit(1);
}

void dropDebugLines(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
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
    const auto at = [&](double q) { return double(nanos[std::min(nanos.size() - 1, size_t(q * double(nanos.size() - 1) + 0.5))]) / 1000.0; };
    return {at(0.5), at(0.99)};
}

void printRow(const char *name, const Figures &figures)
{
    std::printf("  %-20s median %8.1f us   p99 %8.1f us\n", name, figures.medianUs, figures.p99Us);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(dropDebugLines);
    const int events = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    const int warmUp = 20;
    // Wakes the loop now and then, so a wait notices its time-out.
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

    // ---------------------------------------------------------------- the client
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

    client.connect(
        token, branch, [](const QString &) {}, [] {},
        [&] {
            ++handled;
            eventNanos.push_back(clock.nsecsElapsed() - emittedAt);
        });
    waitUntil([&] { return client.isSubscribed(); }, "the subscription");

    // ---------------------------------------------------------------- placed over REST
    const QUrl ordersUrl(api.toString() + QStringLiteral("/orders"));
    std::vector<qint64> orderIds;
    for (int i = 0; i < warmUp + events; ++i) {
        const QJsonObject reply =
            post(network, ordersUrl, token, branch,
                 {{QStringLiteral("client_order_uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                  {QStringLiteral("order_type"), QStringLiteral("Takeaway")},
                  {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("id"), latte}, {QStringLiteral("quantity"), 1}}}}});
        if (!reply.value(QStringLiteral("success")).toBool())
            die(QStringLiteral("an order was refused: %1").arg(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact))));
        orderIds.push_back(reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("order")).toObject().value(QStringLiteral("id")).toInteger());
        waitUntil([&] { return handled == emitted && emitted == i + 1; }, "an order event");
        if (i == warmUp - 1)
            eventNanos.clear();
    }
    const Figures placed = figuresOf(eventNanos);

    // ---------------------------------------------------------------- event path
    eventNanos.clear();
    for (int i = 0; i < warmUp + events; ++i) {
        Q_EMIT server.onOrderEvent(branch, orderIds[size_t(i)], false);
        waitUntil([&] { return handled == emitted; }, "an order event");
        if (i == warmUp - 1)
            eventNanos.clear();
    }
    const Figures path = figuresOf(eventNanos);
    (void)client.disconnect();

    // ---------------------------------------------------------------- bare push
    QWebSocketServer pushServer(QStringLiteral("push"), QWebSocketServer::NonSecureMode);
    if (!pushServer.listen(QHostAddress::LocalHost, 0))
        die(pushServer.errorString());
    QWebSocket *peer = nullptr;
    QObject::connect(&pushServer, &QWebSocketServer::newConnection, [&] {
        while (QWebSocket *next = pushServer.nextPendingConnection())
            peer = next;
    });
    QWebSocket pushClient;
    int pushed = 0;
    qint64 sentAt = 0;
    std::vector<qint64> pushNanos;
    QObject::connect(&pushClient, &QWebSocket::textMessageReceived, [&](const QString &) {
        ++pushed;
        pushNanos.push_back(clock.nsecsElapsed() - sentAt);
    });
    pushClient.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(pushServer.serverPort())));
    waitUntil([&] { return pushClient.state() == QAbstractSocket::ConnectedState && peer; }, "the push socket");
    // The size of an order event frame as the hub sends it.
    const QString sample = QStringLiteral("{\"channel\":\"private-orders.%1\",\"data\":\"{\\\"order_id\\\":%2}\",\"event\":\"OrderUpdated\"}")
                               .arg(branch)
                               .arg(orderIds.back());
    for (int i = 0; i < warmUp + events; ++i) {
        sentAt = clock.nsecsElapsed();
        peer->sendTextMessage(sample);
        waitUntil([&] { return pushed == i + 1; }, "a push");
        if (i == warmUp - 1)
            pushNanos.clear();
    }
    const Figures echo = figuresOf(pushNanos);

    std::printf("realtime order events over loopback, %d samples each (stand-in emit -> client callback)\n", events);
    printRow("placed over REST", placed);
    printRow("event path", path);
    printRow("bare push", echo);
    const bool ratioWithin = path.medianUs / echo.medianUs <= 2.0;
    std::printf("  event path / bare push:       median %.2fx, p99 %.2fx (aim: within 2x: %s)\n", path.medianUs / echo.medianUs,
                path.p99Us / echo.p99Us, ratioWithin ? "met" : "ABOVE");
    std::printf("  placed over REST / bare push: median %.2fx, p99 %.2fx\n", placed.medianUs / echo.medianUs, placed.p99Us / echo.p99Us);
    constexpr double FrameUs = 16000.0;
    const bool withinFrame = path.p99Us < FrameUs;
    std::printf("  event path p99 %.1f us (aim: under %.0f ms, one frame of a 60 Hz screen: %s)\n", path.p99Us, FrameUs / 1000,
                withinFrame ? "met" : "ABOVE");
    std::printf("%s\n", ratioWithin && withinFrame ? "all within their aims" : "SOME ABOVE THEIR AIMS");
    return 0;
}
