// The realtime side of the backend stand-in: channel authorisation over HTTP and the
// websocket protocol (connect, subscribe, ping, order events), plus its test switches.

#include <QJsonArray>
#include <QMessageAuthenticationCode>
#include <QWebSocket>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "server/backend_server.h"
#include "server/realtime/realtime_hub.h"
#include "server/seed/demo_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/database.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;

namespace {
// init() hands both values to the server. Knowing them here lets a test build the expected
// "key:signature" text itself instead of trusting what the server returns.
const QString AppKey = QStringLiteral("testrealtimekey00001");
const QString AppSecret = QStringLiteral("test-secret-known-to-the-test");

//! A websocket client that keeps every text frame it receives.
class SocketProbe
{
public:
    // Opening only starts the handshake. It proceeds while the event loop runs, which waitFor()
    // and the signal spies see to, so a new probe has no frames yet.
    explicit SocketProbe(const QUrl &url)
    {
        // Connected before open() so that the first frame is not missed. The lambda holds a
        // pointer to this probe, which therefore has to stay at its address.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) { frames << text; });
        socket.open(url);
    }

    //! The first frame (from `from` on) whose event is `event`, waiting for it up to
    //! `timeoutMs`; an empty object when none came.
    QJsonObject waitFor(const QString &event, qsizetype from = 0, int timeoutMs = 2000)
    {
        // One deadline covers the whole search. Unrelated frames wake the loop early but do not
        // extend the time.
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            for (qsizetype i = from; i < frames.size(); ++i) {
                // Text that is not a JSON object parses to an empty object, whose event name is
                // empty, so malformed frames are passed over.
                const QJsonObject message = QJsonDocument::fromJson(frames.at(i).toUtf8()).object();
                if (message.value("event").toString() == event)
                    return message;
            }
            // Frames already looked at are not parsed again. The deadline is checked after the
            // scan, so a frame that came in during the last wait is still found, and with a
            // timeout of 0 the frames already held are searched once.
            from = frames.size();
            if (deadline.hasExpired())
                return {};
            QSignalSpy more(&socket, &QWebSocket::textMessageReceived);
            // The wait runs the event loop, and the frames arrive during it. The remaining time
            // may have dropped to 0 since the check above, so it is raised to at least 1 ms.
            more.wait(int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }

    // Also serves as the wait for a finished connection. The frame's "data" is itself JSON text,
    // so it is parsed a second time; without the frame the result is an empty string.
    QString socketId()
    {
        const QJsonObject established = waitFor("pusher:connection_established");
        return QJsonDocument::fromJson(established.value("data").toString().toUtf8()).object().value("socket_id").toString();
    }

    // The socket has to be connected by now, so tests first wait for the connection_established
    // frame, directly or through socketId().
    void send(const QJsonObject &message) { socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))); }

    QWebSocket socket;
    // In order of arrival. Tests note the size before they trigger something and pass it to
    // waitFor() as `from`, so that an older frame with the same event name is not taken for the
    // new one.
    QStringList frames;
};
} // namespace

// Exercises the HTTP and websocket sides together on a server seeded anew for each test. A private
// channel takes both: the socket receives its id, the HTTP route signs that id together with the
// channel name, and the subscribe frame carries the signature back over the socket. Order events
// are then triggered through the HTTP API and awaited on the probes.
class TestServerRealtime : public SeededServerTest
{
    Q_OBJECT

private:
    Headers m_waiter;
    Headers m_admin;

    // Branch 7 gives "private-orders.7".
    QString channel(qint64 branchId) const { return QStringLiteral("private-orders.%1").arg(branchId); }

    // Sends the two values as a form body without percent-encoding them, so they must not contain
    // "&", "=" or other characters that a form gives a meaning. Empty headers make it a request
    // without a token.
    HttpResult authorise(const Headers &headers, const QString &socketId, const QString &channelName)
    {
        Headers form = headers;
        form.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
        return m_client->send("POST", QStringLiteral("/api/broadcasting/auth"),
                              ("socket_id=" + socketId + "&channel_name=" + channelName).toUtf8(), form);
    }

    //! A probe subscribed to the branch's order channel.
    std::unique_ptr<SocketProbe> subscribedProbe(const Headers &headers, qint64 branchId)
    {
        // Returned by pointer because a probe cannot be moved: its socket cannot, and the lambda
        // points back at it.
        auto probe = std::make_unique<SocketProbe>(m_server->realtimeUrl());
        // The id has to come first, since the signature requested next is valid for this one
        // connection and channel.
        const QString socketId = probe->socketId();
        const QString auth = authorise(headers, socketId, channel(branchId)).json.value("auth").toString();
        probe->send({{"event", "pusher:subscribe"}, {"data", QJsonObject{{"channel", channel(branchId)}, {"auth", auth}}}});
        // QVERIFY returns without a value and so cannot be used in a function that returns one. A
        // failed subscription is logged and the probe handed back anyway; the caller finds out
        // through its own checks.
        if (probe->waitFor("pusher_internal:subscription_succeeded").isEmpty())
            qWarning() << "subscription failed" << probe->frames;
        return probe;
    }

    qint64 placeOrder(const Headers &headers)
    {
        // The item is looked up in the first branch, so the headers must belong to a user who
        // orders there.
        const qint64 latte = m_server->database().scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = 'Latte' AND branch_id = ?"),
                                                         {m_seed.branchIds.first()}).toLongLong();
        // Each order gets a fresh client uuid, so that two orders are not taken for the same one
        // sent twice. If the order is refused, the id read below is 0.
        const HttpResult result = m_client->post(QStringLiteral("/api/orders"),
                                                 {{"client_order_uuid", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                  {"order_type", "Takeaway"},
                                                  {"items", QJsonArray{QJsonObject{{"id", latte}, {"quantity", 1}}}}},
                                                 headers);
        return result.json.value("data").toObject().value("order").toObject().value("id").toInteger();
    }

private Q_SLOTS:
    void init()
    {
        BackendServerOptions options = quickOptions();
        options.realtimeKey = AppKey;
        options.realtimeSecret = AppSecret;
        QVERIFY(startSeeded(options));
        m_waiter = signIn(demo::WaiterEmail);
        m_admin = signIn(demo::AdminEmail);
    }

    void cleanup() { stopSeeded(); }

    void connectionIsEstablished()
    {
        SocketProbe probe(m_server->realtimeUrl());
        const QJsonObject established = probe.waitFor("pusher:connection_established");
        QVERIFY(established.value("data").isString()); // a JSON text inside the frame
        const QJsonObject data = QJsonDocument::fromJson(established.value("data").toString().toUtf8()).object();
        // Two runs of digits joined by a dot, such as "1234.5678". The authorisation route refuses
        // ids of another shape with 422.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+$")).match(data.value("socket_id").toString()).hasMatch());
        QCOMPARE(data.value("activity_timeout").toInt(), 30);
        QCOMPARE(m_server->realtime().connectionCount(), 1);

        probe.send({{"event", "pusher:ping"}, {"data", QJsonObject()}});
        // The whole object is compared: "data" must be the text "{}" and not an empty object.
        QCOMPARE(probe.waitFor("pusher:pong"), QJsonObject({{"event", "pusher:pong"}, {"data", "{}"}}));
    }

    void unknownApplicationKeyIsClosedWith4001()
    {
        QUrl url = m_server->realtimeUrl();
        url.setPath(QStringLiteral("/app/wrongkey"));
        SocketProbe probe(url);
        // Set up before waiting for the error, because the close may arrive while waitFor() is
        // still running the event loop. wait() sees only later signals, which is why the count is
        // checked first below.
        QSignalSpy closed(&probe.socket, &QWebSocket::disconnected);
        const QJsonObject error = probe.waitFor("pusher:error");
        // The handshake itself succeeds, and the refusal comes as a frame followed by the close.
        // Here "data" is a real object, unlike the JSON text in connection_established.
        QCOMPARE(error.value("data").toObject(), QJsonObject({{"code", 4001}, {"message", "Application does not exist"}}));
        QVERIFY(closed.count() > 0 || closed.wait(2000));
        QCOMPARE(int(probe.socket.closeCode()), 4001);
    }

    void channelAuthorisationSignsWithTheAppSecret()
    {
        // No socket with this id is open: the route signs any well-formed id without looking for
        // its connection.
        const QString socketId = QStringLiteral("1234.5678");
        const HttpResult result = authorise(m_waiter, socketId, channel(m_seed.branchIds.first()));
        QCOMPARE(result.status, 200);
        // For branch 7 the signed text is "1234.5678:private-orders.7". The answer is the key, a
        // colon and the HMAC-SHA256 of that text in lowercase hex.
        const QByteArray expected = QMessageAuthenticationCode::hash(
            (socketId + ':' + channel(m_seed.branchIds.first())).toUtf8(), AppSecret.toUtf8(), QCryptographicHash::Sha256).toHex();
        // Bare JSON: no envelope around it.
        QCOMPARE(result.json, QJsonObject({{"auth", AppKey + ':' + QString::fromLatin1(expected)}}));

        // JSON bodies are read too.
        const HttpResult json = m_client->post(QStringLiteral("/api/broadcasting/auth"),
                                               {{"socket_id", socketId}, {"channel_name", channel(m_seed.branchIds.first())}}, m_waiter);
        QCOMPARE(json.json, result.json);
    }

    void channelAuthorisationIsRefused_data()
    {
        // QtTest collects the rows before init() runs for them, so the seeded branch ids are not
        // known yet. MAIN and RIVERSIDE are replaced with real channel names in the test body.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("socketId");
        QTest::addColumn<QString>("channelName");
        QTest::addColumn<int>("status");

        QTest::newRow("no token") << "none" << "1.2" << "MAIN" << 401;
        QTest::newRow("waiter, other branch") << "waiter" << "1.2" << "RIVERSIDE" << 403;
        // The one row that is granted: the admin may listen to both branches. It shows that the
        // waiter's 403 above depends on the user and not on the channel.
        QTest::newRow("admin, other branch") << "admin" << "1.2" << "RIVERSIDE" << 200;
        QTest::newRow("admin, other tenant's id") << "admin" << "1.2" << "private-orders.9999" << 403;
        QTest::newRow("not an order channel") << "waiter" << "1.2" << "private-kitchen.1" << 403;
        QTest::newRow("public channel") << "waiter" << "1.2" << "orders.1" << 403;
        QTest::newRow("branch not a number") << "waiter" << "1.2" << "private-orders.main" << 403;
        // "01" must not be read as branch 1. Events are sent to the channel by its exact name, so
        // a padded name would be a different channel.
        QTest::newRow("branch padded") << "waiter" << "1.2" << "private-orders.01" << 403;
        QTest::newRow("negative branch") << "admin" << "1.2" << "private-orders.-1" << 403;
        // The waiter may use the MAIN channel, so 422 here comes from the socket id alone.
        QTest::newRow("malformed socket id") << "waiter" << "12;34" << "MAIN" << 422;
        QTest::newRow("empty socket id") << "waiter" << "" << "MAIN" << 422;
    }

    void channelAuthorisationIsRefused()
    {
        QFETCH(QString, who);
        QFETCH(QString, socketId);
        QFETCH(QString, channelName);
        QFETCH(int, status);
        if (channelName == "MAIN")
            channelName = channel(m_seed.branchIds.first());
        else if (channelName == "RIVERSIDE")
            channelName = channel(m_seed.branchIds.at(1));
        const Headers headers = who == "waiter" ? m_waiter : who == "admin" ? m_admin : Headers{};
        const HttpResult result = authorise(headers, socketId, channelName);
        QCOMPARE(result.status, status);
        // The signature must be present when access is granted and absent from every refusal.
        QCOMPARE(result.json.contains("auth"), status == 200);
    }

    void orderEventsReachTheBranchChannelOnly()
    {
        auto main = subscribedProbe(m_waiter, m_seed.branchIds.first());
        // This takes the admin, because the waiter is refused a signature for the second branch.
        auto riverside = subscribedProbe(m_admin, m_seed.branchIds.at(1));
        // Confirms that the waiter's subscription worked, which subscribedProbe() itself only
        // logs.
        QCOMPARE(m_server->realtime().subscriberCount(channel(m_seed.branchIds.first())), 1);

        const qsizetype before = main->frames.size();
        const qint64 orderId = placeOrder(m_waiter);
        QVERIFY(orderId > 0);
        const QJsonObject created = main->waitFor("OrderCreated", before);
        QCOMPARE(created, QJsonObject({{"event", "OrderCreated"},
                                       {"channel", channel(m_seed.branchIds.first())},
                                       {"data", QStringLiteral("{\"order_id\":%1}").arg(orderId)}}));

        const qsizetype afterCreate = main->frames.size();
        // The admin changes the status while the waiter's socket listens, so the event has to
        // reach a user other than the one who caused it.
        const HttpResult status = m_client->send("PATCH", QStringLiteral("/api/kds/orders/%1/status").arg(orderId),
                                                 R"({"status":"Preparing"})", m_admin);
        QCOMPARE(status.status, 200);
        QCOMPARE(main->waitFor("OrderUpdated", afterCreate).value("data").toString(), QStringLiteral("{\"order_id\":%1}").arg(orderId));

        // Searches from the first frame, so an event that arrived at any point since the
        // connection would be found. Proving absence uses up the full timeout, hence the short 200
        // ms.
        QCOMPARE(riverside->waitFor("OrderCreated", 0, 200), QJsonObject()); // nothing for the other branch
    }

    void subscriptionNeedsAValidSignature_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("no auth") << "none";
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("signed for another socket") << "other-socket";
        QTest::newRow("signed for another channel") << "other-channel";
        QTest::newRow("signed with another key") << "other-key";
    }

    void subscriptionNeedsAValidSignature()
    {
        QFETCH(QString, how);
        SocketProbe probe(m_server->realtimeUrl());
        const QString socketId = probe.socketId();
        const QString wanted = channel(m_seed.branchIds.first());
        // Stays empty in the "no auth" case, where the subscribe frame still carries the field.
        QString auth;
        // The last three cases start from a signature the server really issued and differ in one
        // respect: the socket id, the channel, or the key in front of the colon. The other channel
        // is requested as admin, since the waiter would receive no signature for it and the case
        // would become "no auth".
        if (how == "garbage")
            auth = AppKey + ":00ff";
        else if (how == "other-socket")
            auth = authorise(m_waiter, "1.1", wanted).json.value("auth").toString();
        else if (how == "other-channel")
            auth = authorise(m_admin, socketId, channel(m_seed.branchIds.at(1))).json.value("auth").toString();
        else if (how == "other-key")
            auth = authorise(m_waiter, socketId, wanted).json.value("auth").toString().replace(AppKey, "otherkey");
        probe.send({{"event", "pusher:subscribe"}, {"data", QJsonObject{{"channel", wanted}, {"auth", auth}}}});
        const QJsonObject refused = probe.waitFor("pusher:subscription_error");
        QCOMPARE(refused.value("channel").toString(), wanted);
        // The error frame alone would not prove it: the hub must not have added the socket to the
        // channel either.
        QCOMPARE(m_server->realtime().subscriberCount(wanted), 0);

        // The socket stays usable.
        probe.send({{"event", "pusher:ping"}, {"data", QJsonObject()}});
        QVERIFY(!probe.waitFor("pusher:pong").isEmpty());
    }

    void refusedUpgradesAndClosedSockets()
    {
        m_server->realtime().setRefuseConnections(true);
        {
            SocketProbe refused(m_server->realtimeUrl());
            // Creating the spy after the probe is early enough, because nothing reaches the socket
            // until the event loop runs in wait().
            QSignalSpy gone(&refused.socket, &QWebSocket::disconnected);
            QVERIFY(gone.wait(2000));
            // The refusal happens before the protocol starts, so neither connection_established
            // nor an error frame arrives.
            QVERIFY(refused.frames.isEmpty());
        }
        m_server->realtime().setRefuseConnections(false);

        auto probe = subscribedProbe(m_waiter, m_seed.branchIds.first());
        QSignalSpy closed(&probe->socket, &QWebSocket::disconnected);
        // 4200 lies in the range left to applications and has no name in the enum, hence the cast.
        m_server->realtime().closeAll(QWebSocketProtocol::CloseCode(4200));
        QVERIFY(closed.wait(2000));
        QCOMPARE(int(probe->socket.closeCode()), 4200);
        // The client may see the close before the server has dropped its side, so the count is
        // polled instead of read once.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->realtime().connectionCount(), 0, 2000);
    }

    void malformedFramesCanBeSentAndAreAnsweredWhenReceived()
    {
        SocketProbe probe(m_server->realtimeUrl());
        // Called for its wait alone: the raw frame goes to the sockets connected at that moment,
        // and this one has to be among them.
        probe.socketId();
        QSignalSpy received(&probe.socket, &QWebSocket::textMessageReceived);
        m_server->realtime().sendRawToAll(QStringLiteral("{not json"));
        QVERIFY(received.wait(2000));
        QCOMPARE(probe.frames.last(), QStringLiteral("{not json"));

        // Valid JSON, but an array and not an object, so it cannot carry an event. The server
        // answers with an error and keeps the connection open.
        probe.socket.sendTextMessage(QStringLiteral("[1,2,3]"));
        QCOMPARE(probe.waitFor("pusher:error").value("data").toObject().value("message").toString(),
                 QStringLiteral("Invalid message format"));
        QCOMPARE(probe.socket.state(), QAbstractSocket::ConnectedState);
    }

    void stoppingTheServerDropsTheSockets()
    {
        auto probe = subscribedProbe(m_waiter, m_seed.branchIds.first());
        QSignalSpy gone(&probe->socket, &QWebSocket::disconnected);
        // cleanup() still runs after this, so stopSeeded() has to cope with a server that has
        // already been stopped.
        m_server->stop();
        QVERIFY(gone.wait(2000));
        // The address is asked for after the stop and must still name the old port, where nothing
        // listens any more. That is what makes the connection fail as refused.
        SocketProbe refused(m_server->realtimeUrl());
        // In QWebSocket error() is both a getter and a signal, so the overload has to be chosen by
        // its argument.
        QSignalSpy failed(&refused.socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error));
        QVERIFY(failed.wait(2000));
        QCOMPARE(refused.socket.error(), QAbstractSocket::ConnectionRefusedError);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestServerRealtime)
#include "tst_server_realtime.moc"
