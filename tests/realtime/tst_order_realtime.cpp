// The realtime order client against the backend stand-in over loopback (channel
// authorisation, subscription, order events, the stand-in's fault switches), and
// against a realtime server scripted here where the test needs to see or shape the
// frames themselves (exact frames, a server that stops answering, binary frames).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <optional>

#include "core/realtime/order_realtime_service.h"
#include "server/realtime/channel_signature.h"
#include "server/realtime/realtime_hub.h"
#include "server/store/database.h"
#include "support/await.h"
#include "support/test_backend.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QString Disconnected = u"🔴 Reverb disconnected"_s;
const QString ConnectionFailed = u"🔴 Reverb connection failed"_s;
const QString AuthFailed = u"🔴 Reverb auth failed"_s;

QString subscribedTo(const QString &channel)
{
    return u"🟢 Subscribed to "_s + channel;
}

//! What the service reported through its callbacks, in order.
struct Calls
{
    QStringList statuses;
    QStringList events; //!< "update", "new", "resubscribed"

    int subscriptions() const
    {
        int n = 0;
        for (const QString &s : statuses)
            n += s.startsWith(u"🟢 Subscribed to "_s) ? 1 : 0;
        return n;
    }
};

QCoro::Task<> connectTo(OrderRealtimeService &service, Calls &calls, const QString &token, qint64 branchId)
{
    Calls *c = &calls;
    return service.connect(
        token, branchId, [c](const QString &text) { c->statuses << text; }, [c] { c->events << u"new"_s; },
        [c] { c->events << u"update"_s; }, [c] { c->events << u"resubscribed"_s; });
}

//! The "[OrderRealtime]" debug lines logged while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines;

    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_current && message.startsWith(u"[OrderRealtime]"_s))
            s_current->lines << message;
        if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, message);
    }
    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString frame(const QString &event, const QString &channel, const QString &data)
{
    QJsonObject message{{u"event"_s, event}, {u"data"_s, data}};
    if (!channel.isEmpty())
        message.insert(u"channel"_s, channel);
    return jsonText(message);
}

//! A realtime server scripted by the test: it confirms each connection with a chosen
//! socket id, records every text frame the client sends and, unless told otherwise,
//! answers pings and confirms subscriptions without checking them.
class ScriptedRealtimeServer
{
public:
    ScriptedRealtimeServer()
        : m_server(u"scripted"_s, QWebSocketServer::NonSecureMode)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] { accept(); });
    }

    QUrl baseUrl() const { return QUrl(u"ws://127.0.0.1:%1"_s.arg(m_server.serverPort())); }

    QString socketId = u"123.456"_s;
    std::optional<qint64> activityTimeout = 30;
    bool answerPings = true;
    //! The connection goes half-open once its channel is confirmed: pings
    //! before then are answered, however long the subscription takes.
    bool silentOnceSubscribed = false;
    bool confirmSubscriptions = true;
    QStringList received;
    QList<QUrl> requestUrls;

    int openCount() const
    {
        int n = 0;
        for (const auto &socket : m_sockets)
            n += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return n;
    }
    QStringList receivedEvents(const QString &event) const
    {
        QStringList out;
        for (const QString &text : received) {
            if (QJsonDocument::fromJson(text.toUtf8()).object().value(u"event"_s).toString() == event)
                out << text;
        }
        return out;
    }
    void sendText(const QString &text)
    {
        for (const auto &socket : m_sockets) {
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                socket->sendTextMessage(text);
        }
    }
    void sendBinary(const QByteArray &data)
    {
        for (const auto &socket : m_sockets) {
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                socket->sendBinaryMessage(data);
        }
    }

private:
    void accept()
    {
        while (QWebSocket *socket = m_server.nextPendingConnection()) {
            m_sockets << socket;
            requestUrls << socket->requestUrl();
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString &text) { onText(socket, text); });
            QJsonObject data{{u"socket_id"_s, socketId}};
            if (activityTimeout)
                data.insert(u"activity_timeout"_s, *activityTimeout);
            socket->sendTextMessage(frame(u"pusher:connection_established"_s, {}, jsonText(data)));
        }
    }
    void onText(QWebSocket *socket, const QString &text)
    {
        received << text;
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const QString event = message.value(u"event"_s).toString();
        if (event == u"pusher:ping"_s && answerPings && !(silentOnceSubscribed && m_subscribed.contains(socket)))
            socket->sendTextMessage(frame(u"pusher:pong"_s, {}, u"{}"_s));
        if (event == u"pusher:subscribe"_s && confirmSubscriptions) {
            const QString channel = message.value(u"data"_s).toObject().value(u"channel"_s).toString();
            socket->sendTextMessage(frame(u"pusher_internal:subscription_succeeded"_s, channel, u"{}"_s));
            m_subscribed.insert(socket);
        }
    }

    QWebSocketServer m_server;
    QList<QPointer<QWebSocket>> m_sockets;
    QSet<const QWebSocket *> m_subscribed;
};

//! A REST call as another terminal would make it; the decoded JSON reply.
QJsonObject restCall(QNetworkAccessManager &network, const QByteArray &method, const QUrl &url, const QString &token,
                     qint64 branchId, const QJsonObject &body)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (branchId > 0)
        request.setRawHeader("X-Branch-ID", QByteArray::number(branchId));
    QNetworkReply *reply = network.sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        qWarning() << "no answer from" << url.path();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

// A self-signed certificate for 127.0.0.1 that no trust store knows.
const char UntrustedCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBjzCCATagAwIBAgIULNUMg4n7cfJja9bAC4XXq9RFReEwCgYIKoZIzj0EAwIw\n"
    "FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNDA5MDQyNFoYDzIxMjYxMTIw\n"
    "MDkwNDI0WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO\n"
    "PQMBBwNCAAR2bMlJWVRh9rfMkFnxGICQVq6SAXsjLwTvLvfb35jVv8H/ZVss4htx\n"
    "0tCfb3W71ZZh2lcB2XQggMGnMyM372fBo2QwYjAdBgNVHQ4EFgQUsjj2wiIa+IB6\n"
    "fZeD7q0GVjQWwXowHwYDVR0jBBgwFoAUsjj2wiIa+IB6fZeD7q0GVjQWwXowDwYD\n"
    "VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0cAMEQC\n"
    "IAlIvwhnWrgYssNk3oH8gXZdpMV/l93xBCU7pVn88aaTAiA5YsMe3IEWcrNi9D2J\n"
    "FyklvMXyxTV3XLQqQI/fGOCbqA==\n"
    "-----END CERTIFICATE-----\n";
const char UntrustedKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgdBoHaJo4ahAQdsMQ\n"
    "aLGmZyuc5CRZHjj9LS53wOVgK56hRANCAAR2bMlJWVRh9rfMkFnxGICQVq6SAXsj\n"
    "LwTvLvfb35jVv8H/ZVss4htx0tCfb3W71ZZh2lcB2XQggMGnMyM372fB\n"
    "-----END PRIVATE KEY-----\n";

enum class DisconnectWhen { Idle, Opening, Subscribed, AwaitingReconnect };
enum class SwitchWhen { Subscribed, Opening, Authorising };

} // namespace

Q_DECLARE_METATYPE(DisconnectWhen)
Q_DECLARE_METATYPE(SwitchWhen)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestOrderRealtime : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<TestApp> m_app;
    QNetworkAccessManager m_network;

    BackendServer &server() { return m_backend->server(); }
    QUrl authUrl() const { return QUrl(m_backend->apiBaseUrl().toString() + u"/broadcasting/auth"_s); }

    //! Short delays so nothing waits for real seconds.
    OrderRealtimeOptions options(const QUrl &socketBase)
    {
        OrderRealtimeOptions o;
        o.socketBaseUrl = socketBase;
        o.appKey = server().options().realtimeKey;
        o.authUrl = authUrl();
        o.reconnectDelay = 50ms;
        o.connectTimeout = 3s;
        o.authTimeout = 3s;
        return o;
    }
    OrderRealtimeOptions backendOptions() { return options(server().realtimeUrl().adjusted(QUrl::RemovePath | QUrl::RemoveQuery)); }

    QString signIn(const QString &email)
    {
        m_app->signIn(email);
        return TestSupport::await(m_app->credentials().read(u"auth_token"_s)).value();
    }
    QString login(const QString &email)
    {
        const QJsonObject reply = restCall(m_network, "POST", QUrl(m_backend->apiBaseUrl().toString() + u"/login"_s), {}, 0,
                                           {{u"email"_s, email}, {u"password"_s, TestBackend::password}});
        return reply.value(u"data"_s).toObject().value(u"token"_s).toString();
    }
    qint64 placeOrder(const QString &token, qint64 branchId)
    {
        const qint64 latte = server().database()
                                 .scalar(u"SELECT id FROM menu_items WHERE name = 'Latte' AND branch_id = ?"_s, {branchId})
                                 .toLongLong();
        const QJsonObject reply = restCall(m_network, "POST", QUrl(m_backend->apiBaseUrl().toString() + u"/orders"_s), token, branchId,
                                           {{u"client_order_uuid"_s, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                            {u"order_type"_s, u"Takeaway"_s},
                                            {u"items"_s, QJsonArray{QJsonObject{{u"id"_s, latte}, {u"quantity"_s, 1}}}}});
        return reply.value(u"data"_s).toObject().value(u"order"_s).toObject().value(u"id"_s).toInteger();
    }
    static FaultRule authFault(std::optional<int> status, int times, std::chrono::milliseconds delay = 0ms)
    {
        FaultRule rule;
        rule.method = u"POST"_s;
        rule.path = QRegularExpression(u"^/api/broadcasting/auth$"_s);
        rule.status = status;
        rule.body = RefusalBody;
        rule.times = times;
        rule.delay = delay;
        return rule;
    }
    static inline const QByteArray RefusalBody = QByteArrayLiteral("{\"success\": false, \"message\": \"No channel for you.\"}");
    static inline const QString AuthPath = u"/api/broadcasting/auth"_s;
    //! How many requests to the path the backend received.
    int asked(const QString &path)
    {
        int n = 0;
        for (const RecordedRequest &r : server().requests())
            n += r.path == path ? 1 : 0;
        return n;
    }
    //! How many of them it answered, from a spy on requestHandled.
    static int answered(const QSignalSpy &handled, const QString &path)
    {
        int n = 0;
        for (const QList<QVariant> &args : handled)
            n += args.at(1).toString() == path ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_app = std::make_unique<TestApp>(*m_backend);
    }
    void cleanup()
    {
        m_app.reset();
        m_backend.reset();
    }

    void socketAddress_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        QTest::newRow("secure origin") << u"wss://pos.example.com"_s << u"wss://pos.example.com/app/abc123?protocol=7&client=brivanta-pos&version=1.0"_s;
        QTest::newRow("port and slash") << u"ws://127.0.0.1:8787/"_s << u"ws://127.0.0.1:8787/app/abc123?protocol=7&client=brivanta-pos&version=1.0"_s;
        QTest::newRow("under a path") << u"wss://example.com/realtime"_s << u"wss://example.com/realtime/app/abc123?protocol=7&client=brivanta-pos&version=1.0"_s;
    }
    void socketAddress()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        OrderRealtimeOptions o;
        o.socketBaseUrl = QUrl(base);
        o.appKey = u"abc123"_s;
        OrderRealtimeService service(o);
        QCOMPARE(service.socketUrl().toString(), expected);
        QCOMPARE(OrderRealtimeService::channelFor(42), u"private-orders.42"_s);
        QCOMPARE(service.currentChannel(), QString());
    }

    // The frames on the wire, the authorisation request and the logs, byte for byte.
    void framesOnTheWire()
    {
        LogCapture logs;
        const QString token = signIn(demo::ManagerEmail);
        const qint64 branch = m_backend->mainBranchId();
        const QString channel = OrderRealtimeService::channelFor(branch);
        ScriptedRealtimeServer scripted;
        OrderRealtimeOptions o = options(scripted.baseUrl());
        o.pingInterval = 50ms;
        OrderRealtimeService service(o);
        Calls calls;
        server().clearRequests();

        TestSupport::await(connectTo(service, calls, token, branch));
        QTRY_COMPARE(calls.statuses, QStringList({u"🟢 Reverb connected (socket: 123.456)"_s, subscribedTo(channel)}));
        QVERIFY(service.isConnected());
        QVERIFY(service.isSubscribed());
        QCOMPARE(service.currentChannel(), channel);

        QCOMPARE(scripted.requestUrls.size(), 1);
        QCOMPARE(scripted.requestUrls.first().path(), u"/app/"_s + server().options().realtimeKey);
        QCOMPARE(scripted.requestUrls.first().query(), u"protocol=7&client=brivanta-pos&version=1.0"_s);

        const QString auth = ChannelSignature::sign(server().options().realtimeKey, server().options().realtimeSecret, u"123.456"_s, channel);
        QCOMPARE(scripted.receivedEvents(u"pusher:subscribe"_s),
                 QStringList({u"{\"event\":\"pusher:subscribe\",\"data\":{\"channel\":\""_s + channel + u"\",\"auth\":\""_s + auth + u"\"}}"_s}));

        QList<RecordedRequest> authRequests;
        for (const RecordedRequest &r : server().requests()) {
            if (r.path == u"/api/broadcasting/auth"_s)
                authRequests << r;
        }
        QCOMPARE(authRequests.size(), 1);
        QCOMPARE(authRequests[0].method, QByteArray("POST"));
        QCOMPARE(authRequests[0].header("Authorization"), "Bearer " + token.toUtf8());
        QCOMPARE(authRequests[0].header("X-Branch-ID"), QByteArray::number(branch));
        QCOMPARE(authRequests[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(authRequests[0].header("Accept"), QByteArray("application/json"));
        QCOMPARE(authRequests[0].body, ("socket_id=123.456&channel_name=" + channel).toUtf8());

        // keep-alive pings, and a pong for the server's ping
        QTRY_VERIFY(!scripted.receivedEvents(u"pusher:ping"_s).isEmpty());
        QCOMPARE(scripted.receivedEvents(u"pusher:ping"_s).first(), u"{\"event\":\"pusher:ping\",\"data\":{}}"_s);
        scripted.sendText(u"{\"event\":\"pusher:ping\",\"data\":\"{}\"}"_s);
        QTRY_COMPARE(scripted.receivedEvents(u"pusher:pong"_s), QStringList({u"{\"event\":\"pusher:pong\",\"data\":{}}"_s}));

        const QString origin = u"ws://127.0.0.1:%1"_s.arg(scripted.baseUrl().port());
        QCOMPARE(logs.count(u"[OrderRealtime] Connecting to "_s + origin), 1);
        QCOMPARE(logs.count(u"[OrderRealtime] Connected (socket_id: 123.456)"_s), 1);
        QCOMPARE(logs.count(u"[OrderRealtime] Subscribing to "_s + channel), 1);
        QCOMPARE(logs.count(u"[OrderRealtime] Subscribed to "_s + channel), 1);
        for (const QString &line : logs.lines)
            QVERIFY2(!line.contains(token) && !line.contains(auth), qPrintable(line));
        QCOMPARE(calls.statuses.size(), 2);
    }

    void authorisationFormIsPercentEncoded()
    {
        LogCapture logs;
        const QString token = signIn(demo::ManagerEmail);
        const qint64 branch = m_backend->mainBranchId();
        ScriptedRealtimeServer scripted;
        scripted.socketId = u"12 3+4&x=é.5"_s;
        OrderRealtimeOptions o = options(scripted.baseUrl());
        o.reconnectDelay = 1h;
        OrderRealtimeService service(o);
        Calls calls;
        server().clearRequests();

        TestSupport::await(connectTo(service, calls, token, branch));
        // the stand-in refuses such a socket id; what matters here is how it was sent
        QTRY_COMPARE(calls.statuses.size(), 2);
        QList<RecordedRequest> requests;
        for (const RecordedRequest &r : server().requests()) {
            if (r.path == u"/api/broadcasting/auth"_s)
                requests << r;
        }
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].body, "socket_id=12%203%2B4%26x%3D%C3%A9.5&channel_name=private-orders." + QByteArray::number(branch));
        QCOMPARE(calls.statuses.last(), AuthFailed);
    }

    // An order placed through the REST API reaches the client through the
    // application's own provider, wired by the test fixture to the stand-in.
    void ordersFromTheBackendArrive()
    {
        const QString token = signIn(demo::ManagerEmail);
        const QString adminToken = login(demo::AdminEmail);
        const qint64 branch = m_backend->mainBranchId();
        auto service = m_app->container().read(orderRealtimeServiceProvider);
        QCOMPARE(m_app->container().read(orderRealtimeServiceProvider), service);
        Calls calls;

        TestSupport::await(connectTo(*service, calls, token, branch));
        QTRY_VERIFY(service->isSubscribed());
        QCOMPARE(calls.statuses.size(), 2);
        QVERIFY(QRegularExpression(u"^🟢 Reverb connected \\(socket: \\d+\\.\\d+\\)$"_s).match(calls.statuses[0]).hasMatch());
        QCOMPARE(calls.statuses[1], subscribedTo(OrderRealtimeService::channelFor(branch)));
        QCOMPARE(server().realtime().subscriberCount(OrderRealtimeService::channelFor(branch)), 1);

        const qint64 orderId = placeOrder(adminToken, branch);
        QVERIFY(orderId > 0);
        QTRY_COMPARE(calls.events, QStringList({u"update"_s, u"new"_s}));

        const QJsonObject changed = restCall(m_network, "PATCH", QUrl(m_backend->apiBaseUrl().toString() + u"/kds/orders/%1/status"_s.arg(orderId)),
                                             adminToken, branch, {{u"status"_s, u"Preparing"_s}});
        QCOMPARE(changed.value(u"success"_s).toBool(), true);
        QTRY_COMPARE(calls.events, QStringList({u"update"_s, u"new"_s, u"update"_s}));

        // an order of another branch is not for this terminal
        placeOrder(adminToken, m_backend->secondBranchId());
        Q_EMIT server().onOrderEvent(branch, orderId, false);
        QTRY_COMPARE(calls.events, QStringList({u"update"_s, u"new"_s, u"update"_s, u"update"_s}));

        TestSupport::await(service->disconnect());
    }

    void reconnectsAfterTheServerDropsTheSocket_data()
    {
        QTest::addColumn<bool>("closeFrame");
        QTest::addColumn<QString>("lostStatus");
        QTest::newRow("close frame") << true << u"🔴 Reverb disconnected"_s;
        QTest::newRow("aborted") << false << u"🔴 Reverb error: "_s;
    }
    void reconnectsAfterTheServerDropsTheSocket()
    {
        QFETCH(bool, closeFrame);
        QFETCH(QString, lostStatus);
        const QString token = signIn(demo::ManagerEmail);
        const qint64 branch = m_backend->mainBranchId();
        const QString channel = OrderRealtimeService::channelFor(branch);
        OrderRealtimeService service(backendOptions());
        Calls calls;
        TestSupport::await(connectTo(service, calls, token, branch));
        QTRY_COMPARE(calls.subscriptions(), 1);

        for (int round = 1; round <= 3; ++round) {
            const qsizetype before = calls.statuses.size();
            if (closeFrame)
                server().realtime().closeAll();
            else
                server().realtime().dropAll();
            QTRY_COMPARE(calls.subscriptions(), round + 1);
            const QStringList seen = calls.statuses.mid(before);
            QCOMPARE(seen.size(), 3);
            QVERIFY2(seen[0].startsWith(lostStatus), qPrintable(seen[0]));
            QVERIFY(seen[1].startsWith(u"🟢 Reverb connected (socket: "_s));
            QCOMPARE(seen[2], subscribedTo(channel));
            QCOMPARE(calls.events.count(u"resubscribed"_s), round);
        }
        QTRY_COMPARE(server().realtime().connectionCount(), 1);
        QCOMPARE(server().realtime().subscriberCount(channel), 1);

        Q_EMIT server().onOrderEvent(branch, 1, true);
        QTRY_COMPARE(calls.events.mid(3), QStringList({u"update"_s, u"new"_s}));
    }

    void refusedSocketIsRetriedUntilAccepted()
    {
        LogCapture logs;
        const QString token = signIn(demo::ManagerEmail);
        const qint64 branch = m_backend->mainBranchId();
        OrderRealtimeService service(backendOptions());
        Calls calls;
        server().realtime().setRefuseConnections(true);

        TestSupport::await(connectTo(service, calls, token, branch));
        QTRY_VERIFY(calls.statuses.count(ConnectionFailed) >= 2);
        QVERIFY(logs.count(u"[OrderRealtime] Connection failed: "_s) >= 2);
        QVERIFY(logs.count(u"[OrderRealtime] Reconnecting..."_s) >= 1);
        QVERIFY(!service.isConnected());

        server().realtime().setRefuseConnections(false);
        QTRY_VERIFY(service.isSubscribed());
        QCOMPARE(calls.statuses.last(), subscribedTo(OrderRealtimeService::channelFor(branch)));
        for (const QString &status : calls.statuses.mid(0, calls.statuses.size() - 2))
            QCOMPARE(status, ConnectionFailed);
        // the first subscription is not a resubscription, however many attempts it took
        QCOMPARE(calls.events, QStringList());
    }

    void failedAuthorisationIsShownAndRetried_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("logged");
        QTest::newRow("forbidden") << 403 << 2 << 0 << u"[OrderRealtime] Auth error: Auth failed (403): "_s;
        QTest::newRow("unauthorised") << 401 << 1 << 0 << u"[OrderRealtime] Auth error: Auth failed (401): "_s;
        QTest::newRow("server error") << 500 << 1 << 0 << u"[OrderRealtime] Auth error: Auth failed (500): "_s;
        QTest::newRow("no answer in time") << 0 << 1 << 1500 << u"[OrderRealtime] Auth error: no answer within 200 ms"_s;
    }
    void failedAuthorisationIsShownAndRetried()
    {
        QFETCH(int, status);
        QFETCH(int, failures);
        QFETCH(int, delayMs);
        QFETCH(QString, logged);
        LogCapture logs;
        const QString token = signIn(demo::ManagerEmail);
        const qint64 branch = m_backend->mainBranchId();
        const QString channel = OrderRealtimeService::channelFor(branch);
        OrderRealtimeOptions o = backendOptions();
        // Short only where the row is about the limit: a refusal slowed past
        // it (a busy machine) would read as no answer.
        o.authTimeout = delayMs > 0 ? 200ms : 60s;
        OrderRealtimeService service(o);
        Calls calls;
        server().addFault(authFault(status ? std::optional<int>(status) : std::nullopt, failures, std::chrono::milliseconds(delayMs)));

        TestSupport::await(connectTo(service, calls, token, branch));
        QTRY_VERIFY_WITH_TIMEOUT(service.isSubscribed(), 5000);
        // each failure: connected, then the red status; the socket is not left open without its channel
        QCOMPARE(calls.statuses.size(), 2 * failures + 2);
        for (int i = 0; i < failures; ++i) {
            QVERIFY(calls.statuses[2 * i].startsWith(u"🟢 Reverb connected (socket: "_s));
            QCOMPARE(calls.statuses[2 * i + 1], AuthFailed);
        }
        QCOMPARE(calls.statuses.last(), subscribedTo(channel));
        QCOMPARE(logs.count(logged), failures);
        QCOMPARE(calls.events, QStringList());
        QTRY_COMPARE(server().realtime().connectionCount(), 1);
        QCOMPARE(server().realtime().subscriberCount(channel), 1);
    }

    // The authorisation endpoint answers, but with a signature the realtime server refuses.
    void refusedSubscriptionIsAnAuthorisationFailure()
    {
        LogCapture logs;
        const QString token = signIn(demo::ManagerEmail);
        const qint64 branch = m_backend->mainBranchId();
        const QString channel = OrderRealtimeService::channelFor(branch);
        OrderRealtimeService service(backendOptions());
        Calls calls;
        FaultRule forged = authFault(200, 1);
        forged.body = QByteArrayLiteral("{\"auth\": \"") + server().options().realtimeKey.toUtf8() + QByteArrayLiteral(":0000\"}");
        server().addFault(forged);

        TestSupport::await(connectTo(service, calls, token, branch));
        QTRY_VERIFY(service.isSubscribed());
        QCOMPARE(calls.statuses.size(), 4);
        QCOMPARE(calls.statuses[1], AuthFailed);
        QCOMPARE(calls.statuses[3], subscribedTo(channel));
        QCOMPARE(logs.count(u"[OrderRealtime] Auth error: subscription to "_s + channel + u" refused: "_s), 1);
        QTRY_COMPARE(server().realtime().connectionCount(), 1);
        QCOMPARE(server().realtime().subscriberCount(channel), 1);
    }

    void authorisationVerifiesTheServerCertificate()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        LogCapture logs;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(QByteArray(UntrustedCertificate)));
        tls.setPrivateKey(QSslKey(QByteArray(UntrustedKey), QSsl::Ec));
        QSslServer httpsServer;
        httpsServer.setSslConfiguration(tls);
        QVERIFY(httpsServer.listen(QHostAddress::LocalHost, 0));
        QSignalSpy handshakes(&httpsServer, &QSslServer::startedEncryptionHandshake);

        const QString token = signIn(demo::ManagerEmail);
        ScriptedRealtimeServer scripted;
        OrderRealtimeOptions o = options(scripted.baseUrl());
        o.authUrl = QUrl(u"https://127.0.0.1:%1/api/broadcasting/auth"_s.arg(httpsServer.serverPort()));
        o.reconnectDelay = 1h;
        OrderRealtimeService service(o);
        Calls calls;

        TestSupport::await(connectTo(service, calls, token, m_backend->mainBranchId()));
        QTRY_COMPARE(calls.statuses.size(), 2);
        QCOMPARE(calls.statuses.last(), AuthFailed);
        QVERIFY(handshakes.size() >= 1);
        QVERIFY(!httpsServer.hasPendingConnections());
        QCOMPARE(logs.count(u"[OrderRealtime] Auth error: SSL handshake failed"_s), 1);
        QCOMPARE(scripted.receivedEvents(u"pusher:subscribe"_s), QStringList());
    }

    void branchChangeEndsOnTheNewChannel_data()
    {
        QTest::addColumn<SwitchWhen>("when");
        QTest::newRow("after the subscription") << SwitchWhen::Subscribed;
        QTest::newRow("while the socket opens") << SwitchWhen::Opening;
        QTest::newRow("while the channel is authorised") << SwitchWhen::Authorising;
    }
    void branchChangeEndsOnTheNewChannel()
    {
        QFETCH(SwitchWhen, when);
        const QString token = signIn(demo::AdminEmail);
        const qint64 first = m_backend->mainBranchId();
        const qint64 second = m_backend->secondBranchId();
        const QString firstChannel = OrderRealtimeService::channelFor(first);
        const QString secondChannel = OrderRealtimeService::channelFor(second);
        OrderRealtimeService service(backendOptions());
        Calls calls;
        QSignalSpy handled(&server(), &BackendServer::requestHandled);
        if (when == SwitchWhen::Authorising)
            server().addFault(authFault(std::nullopt, 1, 300ms));

        if (when == SwitchWhen::Opening) {
            connectTo(service, calls, token, first); // still opening when the next call comes
            QVERIFY(service.isConnecting());
        } else {
            TestSupport::await(connectTo(service, calls, token, first));
            if (when == SwitchWhen::Subscribed)
                QTRY_VERIFY(service.isSubscribed());
            else
                QTRY_VERIFY(service.isConnected());
        }
        TestSupport::await(connectTo(service, calls, token, second));
        QTRY_VERIFY(service.isSubscribed());
        QCOMPARE(service.currentChannel(), secondChannel);
        QCOMPARE(calls.statuses.last(), subscribedTo(secondChannel));
        QCOMPARE(calls.statuses.count(Disconnected), 1);

        // a late answer for the first channel joins nothing: every authorisation
        // asked for has been answered, and the first socket is gone
        QTRY_COMPARE(answered(handled, AuthPath), asked(AuthPath));
        QTRY_COMPARE(server().realtime().connectionCount(), 1);
        QVERIFY(!calls.statuses.contains(subscribedTo(firstChannel)) || when == SwitchWhen::Subscribed);
        QCOMPARE(server().realtime().subscriberCount(firstChannel), 0);
        QCOMPARE(server().realtime().subscriberCount(secondChannel), 1);
        QTRY_COMPARE(server().realtime().connectionCount(), 1);
        QVERIFY(service.isSubscribed());
        QCOMPARE(calls.events, QStringList());

        Q_EMIT server().onOrderEvent(first, 1, true);
        Q_EMIT server().onOrderEvent(second, 2, false);
        QTRY_COMPARE(calls.events, QStringList({u"update"_s}));
    }

    void sameBranchDuringAnAttemptOnlyReplacesTheCallbacks()
    {
        const QString token = signIn(demo::ManagerEmail);
        const qint64 branch = m_backend->mainBranchId();
        OrderRealtimeService service(backendOptions());
        Calls earlier;
        Calls later;
        connectTo(service, earlier, token, branch);
        QVERIFY(service.isConnecting());
        TestSupport::await(connectTo(service, later, token, branch));
        QTRY_VERIFY(service.isSubscribed());
        QCOMPARE(earlier.statuses, QStringList());
        QCOMPARE(later.statuses.size(), 2);
        QCOMPARE(later.statuses.last(), subscribedTo(OrderRealtimeService::channelFor(branch)));
        QCOMPARE(server().realtime().connectionCount(), 1);
    }

    void eventsActOnlyOnTheSubscribedChannel_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("channel"); // "own", "other" or empty
        QTest::addColumn<QStringList>("expected");
        const QStringList update{u"update"_s};
        const QStringList created{u"update"_s, u"new"_s};
        QTest::newRow("created") << u"OrderCreated"_s << u"own"_s << created;
        QTest::newRow("created, dotted") << u".OrderCreated"_s << u"own"_s << created;
        QTest::newRow("updated") << u"OrderUpdated"_s << u"own"_s << update;
        QTest::newRow("updated, dotted") << u".OrderUpdated"_s << u"own"_s << update;
        QTest::newRow("another channel") << u"OrderCreated"_s << u"other"_s << QStringList();
        QTest::newRow("no channel") << u"OrderUpdated"_s << QString() << QStringList();
        QTest::newRow("another event") << u"OrderDeleted"_s << u"own"_s << QStringList();
        QTest::newRow("protocol error") << u"pusher:error"_s << QString() << QStringList();
        QTest::newRow("confirmation of a channel not asked for") << u"pusher_internal:subscription_succeeded"_s << u"other"_s << QStringList();
    }
    void eventsActOnlyOnTheSubscribedChannel()
    {
        QFETCH(QString, event);
        QFETCH(QString, channel);
        QFETCH(QStringList, expected);
        const QString token = signIn(demo::ManagerEmail);
        const qint64 branch = m_backend->mainBranchId();
        const QString own = OrderRealtimeService::channelFor(branch);
        const QString other = OrderRealtimeService::channelFor(m_backend->secondBranchId());
        OrderRealtimeService service(backendOptions());
        Calls calls;
        TestSupport::await(connectTo(service, calls, token, branch));
        QTRY_VERIFY(service.isSubscribed());
        const QStringList statuses = calls.statuses;

        const QString target = channel == u"own"_s ? own : channel == u"other"_s ? other : QString();
        server().realtime().sendRawToAll(frame(event, target, u"{\"order_id\":1}"_s));
        // a marker after it: once it is handled, so is the frame under test
        server().realtime().sendRawToAll(frame(u"OrderUpdated"_s, own, u"{\"order_id\":2}"_s));
        QTRY_COMPARE(calls.events, expected + QStringList({u"update"_s}));
        QCOMPARE(calls.statuses, statuses);
        QVERIFY(service.isSubscribed());
        QCOMPARE(service.currentChannel(), own);
    }

    void malformedFramesAreLoggedAndIgnored_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("binary");
        QTest::newRow("not JSON") << u"not json"_s << false;
        QTest::newRow("a list") << u"[1,2]"_s << false;
        QTest::newRow("event of the wrong kind") << u"{\"event\":5}"_s << false;
        QTest::newRow("confirmation with broken data") << u"{\"event\":\"pusher:connection_established\",\"data\":\"{broken\"}"_s << false;
        QTest::newRow("confirmation without socket id") << u"{\"event\":\"pusher:connection_established\",\"data\":\"{}\"}"_s << false;
        QTest::newRow("confirmation with a number") << u"{\"event\":\"pusher:connection_established\",\"data\":7}"_s << false;
        QTest::newRow("binary frame") << u"{\"event\":\"OrderCreated\"}"_s << true;
    }
    void malformedFramesAreLoggedAndIgnored()
    {
        QFETCH(QString, text);
        QFETCH(bool, binary);
        LogCapture logs;
        const QString token = signIn(demo::ManagerEmail);
        const qint64 branch = m_backend->mainBranchId();
        const QString own = OrderRealtimeService::channelFor(branch);
        ScriptedRealtimeServer scripted;
        OrderRealtimeService service(options(scripted.baseUrl()));
        Calls calls;
        TestSupport::await(connectTo(service, calls, token, branch));
        QTRY_VERIFY(service.isSubscribed());
        const QStringList statuses = calls.statuses;

        if (binary)
            scripted.sendBinary(text.toUtf8());
        else
            scripted.sendText(text);
        scripted.sendText(frame(u"OrderUpdated"_s, own, u"{}"_s));
        QTRY_COMPARE(calls.events, QStringList({u"update"_s}));
        QCOMPARE(logs.count(u"[OrderRealtime] Parse error: "_s), 1);
        QCOMPARE(calls.statuses, statuses);
        QVERIFY(service.isConnected());
        QVERIFY(service.isSubscribed());
        QCOMPARE(scripted.openCount(), 1);
    }

    void halfOpenConnectionIsDetected_data()
    {
        QTest::addColumn<int>("pingIntervalMs");
        QTest::addColumn<int>("activityTimeoutMs");
        QTest::addColumn<qint64>("announcedSeconds");
        QTest::newRow("silence past the activity timeout") << 3600000 << 100 << qint64(30);
        QTest::newRow("keep-alive ping unanswered") << 80 << 3600000 << qint64(30);
        // A huge announced timeout neither overflows nor switches the silence check off.
        QTest::newRow("silence check under a huge announced timeout") << 3600000 << 100 << qint64(9'300'000'000'000'000);
    }
    void halfOpenConnectionIsDetected()
    {
        QFETCH(int, pingIntervalMs);
        QFETCH(int, activityTimeoutMs);
        QFETCH(qint64, announcedSeconds);
        LogCapture logs;
        const QString token = signIn(demo::ManagerEmail);
        const qint64 branch = m_backend->mainBranchId();
        ScriptedRealtimeServer scripted;
        // Silent only once subscribed: a subscription slowed past the limits
        // (a busy machine) is not taken for the half-open connection.
        scripted.silentOnceSubscribed = true;
        scripted.activityTimeout = announcedSeconds;
        OrderRealtimeOptions o = options(scripted.baseUrl());
        o.pingInterval = std::chrono::milliseconds(pingIntervalMs);
        o.activityTimeout = std::chrono::milliseconds(activityTimeoutMs);
        o.pongTimeout = 100ms;
        OrderRealtimeService service(o);
        Calls calls;
        TestSupport::await(connectTo(service, calls, token, branch));

        QTRY_VERIFY_WITH_TIMEOUT(calls.subscriptions() >= 2, 5000);
        const QString channel = OrderRealtimeService::channelFor(branch);
        QCOMPARE(calls.statuses.mid(0, 5),
                 QStringList({u"🟢 Reverb connected (socket: 123.456)"_s, subscribedTo(channel), Disconnected,
                              u"🟢 Reverb connected (socket: 123.456)"_s, subscribedTo(channel)}));
        QVERIFY(!scripted.receivedEvents(u"pusher:ping"_s).isEmpty());
        QVERIFY(logs.count(u"[OrderRealtime] No answer to ping within 100 ms: connection lost"_s) >= 1);
        QVERIFY(scripted.requestUrls.size() >= 2);
        QVERIFY(calls.events.contains(u"resubscribed"_s));
        QTRY_VERIFY(scripted.openCount() <= 1);
    }

    void answeredPingsKeepTheConnection()
    {
        LogCapture logs;
        const QString token = signIn(demo::ManagerEmail);
        OrderRealtimeOptions o = backendOptions();
        o.pingInterval = 30ms;
        o.activityTimeout = 60ms;
        o.pongTimeout = 300ms;
        OrderRealtimeService service(o);
        Calls calls;
        TestSupport::await(connectTo(service, calls, token, m_backend->mainBranchId()));
        QTRY_VERIFY(service.isSubscribed());
        // Pongs for longer than the pong limit: a missed one would have ended the connection.
        auto *socket = service.findChild<QWebSocket *>();
        QVERIFY(socket);
        int pongs = 0;
        QObject::connect(socket, &QWebSocket::textMessageReceived, this, [&pongs](const QString &text) {
            if (text.contains(u"pusher:pong"_s))
                ++pongs;
        });
        const int enough = int(o.pongTimeout / o.activityTimeout) + 2;
        QTRY_VERIFY(pongs >= enough);
        QCOMPARE(calls.statuses.size(), 2);
        QVERIFY(service.isSubscribed());
        QCOMPARE(server().realtime().connectionCount(), 1);
        QCOMPARE(logs.count(u"[OrderRealtime] No answer"_s), 0);
    }

    void serverActivityTimeoutShortensTheOption_data()
    {
        QTest::addColumn<std::optional<qint64>>("announced");
        QTest::addColumn<int>("expectedMs");
        QTest::newRow("shorter") << std::optional<qint64>(10) << 10000;
        QTest::newRow("longer") << std::optional<qint64>(120) << 30000;
        QTest::newRow("zero") << std::optional<qint64>(0) << 30000;
        QTest::newRow("absent") << std::optional<qint64>() << 30000;
        // Seconds whose milliseconds do not fit 64 bits, and the largest integer.
        QTest::newRow("beyond 9.2e15 seconds") << std::optional<qint64>(9'300'000'000'000'000) << 30000;
        QTest::newRow("largest integer") << std::optional<qint64>(std::numeric_limits<qint64>::max()) << 30000;
    }
    void serverActivityTimeoutShortensTheOption()
    {
        QFETCH(std::optional<qint64>, announced);
        QFETCH(int, expectedMs);
        const QString token = signIn(demo::ManagerEmail);
        ScriptedRealtimeServer scripted;
        scripted.activityTimeout = announced;
        OrderRealtimeOptions o = options(scripted.baseUrl());
        OrderRealtimeService service(o);
        Calls calls;
        TestSupport::await(connectTo(service, calls, token, m_backend->mainBranchId()));
        QTRY_VERIFY(service.isConnected());
        QCOMPARE(service.activityTimeout(), std::chrono::milliseconds(expectedMs));
    }

    void disconnectEndsEverything_data()
    {
        QTest::addColumn<DisconnectWhen>("when");
        QTest::addColumn<QStringList>("statusesAfter");
        QTest::newRow("idle") << DisconnectWhen::Idle << QStringList();
        QTest::newRow("socket opening") << DisconnectWhen::Opening << QStringList({Disconnected});
        QTest::newRow("subscribed") << DisconnectWhen::Subscribed << QStringList({Disconnected});
        QTest::newRow("waiting to reconnect") << DisconnectWhen::AwaitingReconnect << QStringList();
    }
    void disconnectEndsEverything()
    {
        QFETCH(DisconnectWhen, when);
        QFETCH(QStringList, statusesAfter);
        LogCapture logs;
        const QString token = signIn(demo::ManagerEmail);
        const qint64 branch = m_backend->mainBranchId();
        OrderRealtimeOptions o = backendOptions();
        o.reconnectDelay = 100ms;
        OrderRealtimeService service(o);
        Calls calls;

        if (when == DisconnectWhen::Opening) {
            connectTo(service, calls, token, branch);
            QVERIFY(service.isConnecting());
        } else if (when != DisconnectWhen::Idle) {
            TestSupport::await(connectTo(service, calls, token, branch));
            QTRY_VERIFY(service.isSubscribed());
            if (when == DisconnectWhen::AwaitingReconnect) {
                server().realtime().closeAll();
                QTRY_COMPARE(calls.statuses.last(), Disconnected);
            }
        }
        const QStringList before = calls.statuses;
        const int reconnects = logs.count(u"[OrderRealtime] Reconnecting..."_s);
        TestSupport::await(service.disconnect());
        QCOMPARE(calls.statuses.mid(before.size()), statusesAfter);
        QCOMPARE(logs.lines.last(), u"[OrderRealtime] Disconnected"_s);
        QVERIFY(!service.isConnected());
        QVERIFY(!service.isConnecting());
        QVERIFY(!service.isSubscribed());
        QCOMPARE(service.currentChannel(), QString());

        // nothing comes back: no late confirmation, no reconnect (a reconnect
        // timer still running would fire before this one, started later)
        QTRY_COMPARE(server().realtime().connectionCount(), 0);
        QTimer reconnectWindow;
        reconnectWindow.setSingleShot(true);
        QSignalSpy windowOver(&reconnectWindow, &QTimer::timeout);
        reconnectWindow.start(o.reconnectDelay);
        QVERIFY(windowOver.wait());
        QCOMPARE(server().realtime().connectionCount(), 0);
        QCOMPARE(calls.statuses.mid(before.size()), statusesAfter);
        QCOMPARE(logs.count(u"[OrderRealtime] Reconnecting..."_s), reconnects);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestOrderRealtime)
#include "tst_order_realtime.moc"
