// What one client may cost the stand-in: request bodies and headers beyond their
// limits, headers that trickle in, silent and idle connections, and more connections
// than it serves. Against the real server over loopback, in-process and as the
// brivanta-server executable, with small limits set through its configuration.

#include <QBuffer>
#include <QJsonArray>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "server/backend_server.h"
#include "server/http/api_error.h"
#include "server/http/api_request.h"
#include "server/http/multipart_form.h"
#include "server/realtime/channel_signature.h"
#include "server/realtime/realtime_hub.h"
#include "server/seed/demo_seeder.h"
#include "server/server_test_client.h"
#include "server/store/database.h"
#include "server/store/login_throttle.h"
#include "server/store/token_repository.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;
using namespace std::chrono_literals;

namespace {

const QString Password = QStringLiteral("limits-pass");

//! A plain TCP client that sends exactly the bytes it is given and keeps what comes back.
class RawClient
{
public:
    explicit RawClient(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }

    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    void send(const QByteArray &bytes) { socket.write(bytes); }
    //! The status of the first reply, or 0 while none has arrived.
    int status() const
    {
        static const QRegularExpression line(QStringLiteral("^HTTP/1\\.1 (\\d{3}) "));
        const auto match = line.match(QString::fromLatin1(received));
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }

    QTcpSocket socket;
    QByteArray received;
};

QByteArray head(const QByteArray &requestLine, const QList<QByteArray> &headers)
{
    QByteArray text = requestLine + "\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray &header : headers)
        text += header + "\r\n";
    return text + "\r\n";
}

//! The handshake of a websocket on the realtime path of the server's own key.
QByteArray upgradeHead(const BackendServer &server)
{
    return head("GET " + server.realtimeUrl().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toLatin1() + " HTTP/1.1",
                {"Upgrade: websocket", "Connection: Upgrade", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==",
                 "Sec-WebSocket-Version: 13"});
}

} // namespace

class TestServerLimits : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<BackendServer> m_server;
    std::unique_ptr<ServerTestClient> m_client;
    SeedResult m_seed;

    void startServer(ConnectionLimits limits)
    {
        m_client.reset();
        m_server.reset();
        BackendServerOptions options;
        options.passwordIterations = 8;
        options.limits = limits;
        m_server = std::make_unique<BackendServer>(options);
        m_seed = seedDemo(*m_server, SeedOptions{Password, {}, {}});
        QVERIFY(m_server->start());
        m_client = std::make_unique<ServerTestClient>(*m_server);
    }

    //! Starts a server whose slots alone are at stake (the timeouts stay long), with no
    //! connection of m_client holding one of them; answers its limits.
    ConnectionLimits startWithSlots(int connections, int perUser, int perTenant = ConnectionLimits{}.maxConnectionsPerTenant)
    {
        ConnectionLimits limits;
        limits.maxConnections = connections;
        limits.maxConnectionsPerUser = perUser;
        limits.maxConnectionsPerTenant = perTenant;
        startServer(limits);
        m_client.reset();
        return limits;
    }

    static ConnectionLimits small()
    {
        ConnectionLimits limits;
        limits.maxHeaderBytes = 1024;
        limits.maxBodyBytes = 4096;
        limits.maxUploadBodyBytes = 16384;
        return limits;
    }

    //! `count` more served orders in the branch, each with a line of three of its dishes.
    void addServedOrders(qint64 branch, int count)
    {
        Database &db = m_server->database();
        db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                               " INSERT INTO orders (tenant_id, branch_id, status, payment_status, order_type, guest_name, subtotal,"
                               " tax_amount, total_price, created_at, updated_at)"
                               " SELECT ?, ?, 'Served', 'Unpaid', 'Dine-in', 'Guest ' || i, 420, 21, 441,"
                               " '2025-01-01T10:00:00.000Z', '2025-01-01T10:00:00.000Z' FROM n"),
                {count, m_seed.tenantId, branch});
        db.exec(QStringLiteral("INSERT INTO order_items (order_id, menu_item_id, menu_item_name, quantity, price, line_subtotal, round)"
                               " SELECT o.id, m.id, m.name, 1, m.price, m.price, 1 FROM orders o"
                               " JOIN (SELECT id, name, price FROM menu_items WHERE branch_id = ? ORDER BY id LIMIT 3) m"
                               " WHERE o.branch_id = ? AND NOT EXISTS (SELECT 1 FROM order_items i WHERE i.order_id = o.id)"),
                {branch, branch});
    }

    int throttleRows() { return m_server->database().scalar(QStringLiteral("SELECT COUNT(*) FROM login_failures")).toInt(); }

    //! "Authorization: Bearer <a fresh token>" of a demo account, issued without a request.
    QByteArray authorizationOf(const QString &email)
    {
        const qint64 user = m_server->database().scalar(QStringLiteral("SELECT id FROM users WHERE email = ?"), {email}).toLongLong();
        return "Authorization: Bearer " + m_server->tokens().issue(user, m_server->now(), std::chrono::hours(1)).toLatin1();
    }

private Q_SLOTS:
    void cleanup()
    {
        m_client.reset();
        m_server.reset();
    }

    void refusedBeforeTheBodyIsRead_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");

        QTest::newRow("anonymous login declaring 100 MB") << head("POST /api/login HTTP/1.1",
            {"Content-Type: application/json", "Content-Length: 104857600"}) << 413;
        QTest::newRow("one byte over the body limit") << head("POST /api/login HTTP/1.1",
            {"Content-Type: application/json", "Content-Length: 4097"}) << 413;
        QTest::newRow("logo upload over its own limit") << head("POST /api/branches HTTP/1.1",
            {"Content-Type: multipart/form-data; boundary=x", "Content-Length: 16385"}) << 413;
        QTest::newRow("a body of unknown length") << head("POST /api/login HTTP/1.1",
            {"Content-Type: application/json", "Transfer-Encoding: chunked"}) << 411;
        QTest::newRow("two lengths that disagree") << head("POST /api/login HTTP/1.1",
            {"Content-Length: 10", "Content-Length: 20"}) << 400;
        QTest::newRow("headers over their limit") << head("GET /api/me HTTP/1.1",
            {"X-Padding: " + QByteArray(2000, 'a')}) << 431;
        QTest::newRow("headers over their limit, no end in sight") << QByteArray("GET /api/me HTTP/1.1\r\nX-Padding: ")
                                                                          + QByteArray(3000, 'a') << 431;
    }

    void refusedBeforeTheBodyIsRead()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        startServer(small());
        RawClient raw(m_server->port());
        QTRY_VERIFY(raw.connected());
        raw.send(request); // the head only: the answer must not wait for a body
        QTRY_COMPARE(raw.status(), status);
        QVERIFY(raw.received.contains("\"success\":false"));
        QTRY_VERIFY(raw.closed());
        // The request never reached the routes, so nothing was stored for it.
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(throttleRows(), 0);
    }

    void oversizedBodySentInFullIsRefused()
    {
        startServer(small());
        const QJsonObject body{{"email", QString(5000, QLatin1Char('a')) + "@x.test"}, {"password", "pw"}};
        const HttpResult result = m_client->post(QStringLiteral("/api/login"), body);
        QCOMPARE(result.status, 413);
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(throttleRows(), 0);
        // The stand-in goes on answering.
        QCOMPARE(m_client->get(QStringLiteral("/api/me")).status, 401);
    }

    void bodiesWithinTheirLimitsPass()
    {
        startServer(small());
        // A JSON body just under the limit is read as usual.
        const QString padding(3000, QLatin1Char(' '));
        const HttpResult login = m_client->send("POST", QStringLiteral("/api/login"),
                                                ("{\"email\":\"nobody@x.test\"," + padding + "\"password\":\"pw\"}").toUtf8());
        QCOMPARE(login.status, 422);

        // A logo upload may be larger than a JSON body: a whole PNG of noise,
        // which compresses to little less than its pixels.
        QImage noise(48, 48, QImage::Format_ARGB32);
        QRandomGenerator pixels(7);
        for (int y = 0; y < noise.height(); ++y) {
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, pixels.generate());
        }
        QByteArray logo;
        QBuffer buffer(&logo);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(noise.save(&buffer, "PNG"));
        QVERIFY2(logo.size() > 4096 && logo.size() < 14000, qPrintable(QString::number(logo.size())));
        const Headers admin = ServerTestClient::bearer(m_client->login(demo::AdminEmail, Password));
        const HttpResult created = m_client->sendForm(
            "POST", QStringLiteral("/api/branches"),
            {{QStringLiteral("name"), QByteArrayLiteral("Big Logo")},
             // over the JSON limit, under the upload limit
             {QStringLiteral("logo"), logo, QStringLiteral("logo.png"), QByteArrayLiteral("image/png")}},
            admin);
        QCOMPARE(created.status, 201);
    }

    void loginWithAnOverlongEmailKeepsNoRecord()
    {
        startServer({});
        const QString local = QString(254 - 7, QLatin1Char('a'));
        const QString longest = local + QStringLiteral("@x.test"); // 254 characters
        HttpResult refused = m_client->post(QStringLiteral("/api/login"), {{"email", QLatin1Char('b') + longest}, {"password", "pw"}});
        QCOMPARE(refused.status, 422);
        QCOMPARE(refused.json.value("message").toString(), QStringLiteral("The email must not be greater than 254 characters."));
        QCOMPARE(throttleRows(), 0);

        // An address that can exist is counted, under a short digest of its normalised form.
        refused = m_client->post(QStringLiteral("/api/login"), {{"email", QStringLiteral("  ") + longest.toUpper()}, {"password", "pw"}});
        QCOMPARE(refused.status, 422);
        QCOMPARE(throttleRows(), 1);
        const QString key = m_server->database().scalar(QStringLiteral("SELECT email FROM login_failures")).toString();
        QCOMPARE(key, LoginThrottle::keyFor(longest));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(key).hasMatch());

        // The throttle still sees every spelling of one address as one.
        for (int i = 0; i < 5; ++i)
            m_client->post(QStringLiteral("/api/login"), {{"email", i % 2 ? demo::ManagerEmail.toUpper() : demo::ManagerEmail},
                                                          {"password", "wrong"}});
        const HttpResult locked = m_client->post(QStringLiteral("/api/login"), {{"email", demo::ManagerEmail}, {"password", Password}});
        QCOMPARE(locked.json.value("message").toString(), QStringLiteral("Too many login attempts. Please try again later."));
    }

    // Each chunk is progress, but the headers as a whole, and then the body as a
    // whole, must be complete in time.
    void tricklingRequestsAreCut_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<bool>("inBody");
        QTest::newRow("headers") << QByteArray("GET /api/me HTTP/1.1\r\n") << QByteArray("X-Line: x\r\n") << false;
        QTest::newRow("body") << head("POST /api/login HTTP/1.1", {"Content-Type: application/json", "Content-Length: 4000"}) + '{'
                              << QByteArray(" ") << true;
    }

    void tricklingRequestsAreCut()
    {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, chunk);
        QFETCH(bool, inBody);
        ConnectionLimits limits;
        (inBody ? limits.bodyTimeout : limits.headerTimeout) = 300ms;
        startServer(limits);
        RawClient raw(m_server->port());
        QTRY_VERIFY(raw.connected());
        raw.send(start);
        // One more chunk every 50 ms, for up to 5 s.
        int chunksSent = 0;
        QTimer trickle;
        connect(&trickle, &QTimer::timeout, this, [&] {
            if (raw.connected() && chunksSent < 100) {
                raw.send(chunk);
                ++chunksSent;
            }
        });
        trickle.start(50);
        QTRY_VERIFY_WITH_TIMEOUT(raw.closed(), 5000);
        QCOMPARE(raw.status(), 408);
        QVERIFY2(chunksSent < 40, qPrintable(QString::number(chunksSent)));
        QVERIFY(m_server->requests().isEmpty());
    }

    // The time a request takes to arrive starts at its own first byte. A connection
    // opened ahead of need (as HTTP clients keep spare ones) or kept alive after a
    // request, and used later, is answered; nothing is written to it while it waits,
    // which its client would read as the reply to the request it sends next.
    void theRequestClockStartsAtItsFirstByte_data()
    {
        QTest::addColumn<bool>("keptAlive");
        QTest::addColumn<bool>("upgrade");
        QTest::newRow("a request on a connection opened ahead") << false << false;
        QTest::newRow("a request on a connection kept alive") << true << false;
        QTest::newRow("a websocket upgrade on a connection opened ahead") << false << true;
    }

    void theRequestClockStartsAtItsFirstByte()
    {
        QFETCH(bool, keptAlive);
        QFETCH(bool, upgrade);
        ConnectionLimits limits;
        limits.headerTimeout = 100ms; // the idle limit stays long
        startServer(limits);
        const QByteArray me = head("GET /api/me HTTP/1.1", {authorizationOf(demo::ManagerEmail)});
        RawClient waiting(m_server->port());
        QTRY_VERIFY(waiting.connected());
        if (keptAlive) {
            waiting.send(me);
            QTRY_COMPARE(waiting.status(), 200);
            waiting.received.clear();
        }
        // Headers that trickle in on a connection opened after it are cut: the header
        // limit has passed for the waiting one too.
        RawClient slow(m_server->port());
        QTRY_VERIFY(slow.connected());
        slow.send("GET /api/me HTTP/1.1\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(slow.closed(), 5000);
        QCOMPARE(slow.status(), 408);

        QCOMPARE(waiting.received, QByteArray());
        QVERIFY(waiting.connected());
        waiting.send(upgrade ? upgradeHead(*m_server) : me);
        QTRY_COMPARE(waiting.status(), upgrade ? 101 : 200);
        if (upgrade)
            QTRY_COMPARE(m_server->realtime().connectionCount(), 1);
    }

    void idleConnectionIsClosedBetweenRequests()
    {
        ConnectionLimits limits;
        limits.idleTimeout = 200ms;
        startServer(limits);
        RawClient raw(m_server->port());
        QTRY_VERIFY(raw.connected());
        raw.send(head("GET /api/me HTTP/1.1", {}));
        QTRY_COMPARE(raw.status(), 401);
        // Kept alive after the reply, then closed once it has been silent for too long.
        QVERIFY(raw.connected());
        QTRY_VERIFY_WITH_TIMEOUT(raw.closed(), 5000);
    }

    void silentConnectionsDoNotStopTheServer()
    {
        ConnectionLimits limits;
        limits.idleTimeout = 300ms;
        limits.maxConnections = 20;
        startServer(limits);
        std::vector<std::unique_ptr<RawClient>> silent;
        for (int i = 0; i < 40; ++i)
            silent.push_back(std::make_unique<RawClient>(m_server->port()));
        // Beyond the limit twenty are refused at once, with a reason (none of them has
        // signed in, so the oldest give way to the newest).
        QTRY_VERIFY(std::count_if(silent.cbegin(), silent.cend(), [](const auto &c) { return c->status() == 503; }) == 20);
        QTRY_COMPARE(m_server->openConnections(), 20);
        // The silent ones go when they stay silent, without a word (their clients would
        // read one as the reply to a request sent later).
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(silent.cbegin(), silent.cend(), [](const auto &c) { return c->closed(); }), 5000);
        QTRY_COMPARE(m_server->openConnections(), 0);
        QCOMPARE(std::count_if(silent.cbegin(), silent.cend(), [](const auto &c) { return !c->received.isEmpty(); }), 20);
        // And the stand-in keeps answering.
        QCOMPARE(m_client->get(QStringLiteral("/api/me")).status, 401);
    }

    // Slow clients that never sign in held every slot and locked everyone else out:
    // now the oldest of them gives way to a newcomer (told why when a request of
    // it was under way), and the stand-in never holds more than its limit.
    void clientsThatNeverSignInGiveWay()
    {
        ConnectionLimits limits;
        limits.maxConnections = 10; // the timeouts stay long: only the slots are at stake
        startServer(limits);
        std::vector<std::unique_ptr<RawClient>> slow;
        for (int i = 0; i < limits.maxConnections; ++i) {
            slow.push_back(std::make_unique<RawClient>(m_server->port()));
            QTRY_VERIFY(slow.back()->connected());
            slow.back()->send(head("POST /api/login HTTP/1.1", {"Content-Type: application/json", "Content-Length: 1000"}) + '{');
            QTRY_COMPARE(m_server->openConnections(), i + 1);
        }

        // A newcomer signs in (without a token yet) and is then served with its token.
        const QString token = m_client->login(demo::ManagerEmail, Password);
        QVERIFY(!token.isEmpty());
        QCOMPARE(m_client->get(QStringLiteral("/api/me"), ServerTestClient::bearer(token)).status, 200);
        QTRY_COMPARE(slow.front()->status(), 503);
        QVERIFY(slow.front()->received.contains("The server is busy. Please try again later."));
        QTRY_VERIFY(slow.front()->closed());
        QVERIFY(m_server->openConnections() <= limits.maxConnections);
        // The rest of them are untouched until another newcomer needs a slot.
        QCOMPARE(std::count_if(slow.cbegin(), slow.cend(), [](const auto &c) { return c->status() == 503; }), 1);
    }

    // Signed-in clients (a websocket: once it joined a private channel) keep their
    // slots: a client that has not signed in gives way, and only when every slot is a
    // signed-in client's is the newcomer refused.
    void signedInClientsKeepTheirSlots()
    {
        ConnectionLimits limits;
        limits.maxConnections = 4;
        startServer(limits);
        m_client.reset(); // its connections would take slots
        const qint64 manager = m_server->database().scalar(QStringLiteral("SELECT id FROM users WHERE email = ?"),
                                                           {demo::ManagerEmail}).toLongLong();
        const QByteArray authorization = "Authorization: Bearer "
                                         + m_server->tokens().issue(manager, m_server->now(), std::chrono::hours(1)).toLatin1();
        const QByteArray me = head("GET /api/me HTTP/1.1", {authorization});

        QWebSocket joined;
        QSignalSpy joinedFrames(&joined, &QWebSocket::textMessageReceived);
        joined.open(m_server->realtimeUrl());
        QTRY_VERIFY(!joinedFrames.isEmpty());
        const QString socketId = QJsonDocument::fromJson(QJsonDocument::fromJson(joinedFrames.first().first().toString().toUtf8())
                                                             .object().value("data").toString().toUtf8())
                                     .object().value("socket_id").toString();
        const QString channel = QStringLiteral("private-orders.%1").arg(m_server->database().scalar(
            QStringLiteral("SELECT branch_id FROM users WHERE id = ?"), {manager}).toLongLong());
        const QString auth = ChannelSignature::sign(m_server->realtime().appKey(), m_server->realtime().appSecret(), socketId, channel);
        joined.sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{
            {"event", "pusher:subscribe"}, {"data", QJsonObject{{"channel", channel}, {"auth", auth}}}}).toJson(QJsonDocument::Compact)));
        QTRY_COMPARE(m_server->realtime().subscriberCount(channel), 1);

        QWebSocket lurking;
        QSignalSpy lurkingGone(&lurking, &QWebSocket::disconnected);
        lurking.open(m_server->realtimeUrl());
        QTRY_COMPARE(m_server->realtime().connectionCount(), 2);
        RawClient first(m_server->port());
        RawClient second(m_server->port());
        for (RawClient *client : {&first, &second}) {
            QTRY_VERIFY(client->connected());
            client->send(me);
            QTRY_COMPARE(client->status(), 200);
        }
        QCOMPARE(m_server->openConnections(), 4);

        // The websocket that never joined a channel gives way, then the newcomer that
        // did not sign in gives way to the next.
        RawClient newcomer(m_server->port());
        QVERIFY(lurkingGone.wait(5000));
        QCOMPARE(joined.state(), QAbstractSocket::ConnectedState);
        RawClient next(m_server->port());
        QTRY_COMPARE(newcomer.status(), 503); // refused as a newcomer beyond the limit was
        QTRY_VERIFY(newcomer.closed());
        QTRY_VERIFY(next.connected());
        next.send(me);
        QTRY_COMPARE(next.status(), 200);

        // Every slot is now a signed-in client's: the newest is refused.
        RawClient refused(m_server->port());
        QTRY_COMPARE(refused.status(), 503);
        QTRY_VERIFY(refused.closed());
        QCOMPARE(joined.state(), QAbstractSocket::ConnectedState);
        for (RawClient *client : {&first, &second, &next}) {
            QVERIFY(client->connected());
            client->send(me);
        }
        QTRY_COMPARE(first.received.count("HTTP/1.1 200"), 2);
        QCOMPARE(m_server->openConnections(), 4);
    }

    // One waiter's token on every connection, each sending a body that never ends
    // (and reopened when cut), held every slot: a connection counted as signed in as
    // soon as its headers carried a valid token. Now a connection signs in only once a
    // request on it has arrived whole, and no user keeps more than its share of slots
    // when they run out, so a manager is answered all through such an attack.
    void oneUsersConnectionsLeaveRoomForOthers_data()
    {
        QTest::addColumn<QString>("attack");
        QTest::newRow("bodies that never end") << "slow body";
        QTest::newRow("slow bodies after a request each") << "request, then slow body";
        QTest::newRow("websockets joined with the waiter's signatures") << "websocket";
    }

    void oneUsersConnectionsLeaveRoomForOthers()
    {
        QFETCH(QString, attack);
        const ConnectionLimits limits = startWithSlots(8, 2);
        const QByteArray waiter = authorizationOf(demo::WaiterEmail);
        const QByteArray slowBody = head("POST /api/orders HTTP/1.1", {waiter, "Content-Type: application/json", "Content-Length: 1000"}) + '{';
        const QString channel = QStringLiteral("private-orders.%1").arg(m_seed.branchIds.first());

        std::vector<std::unique_ptr<RawClient>> connections;
        std::vector<std::unique_ptr<QWebSocket>> websockets;
        // Signs the waiter's websockets in, on a connection of the waiter's own.
        std::unique_ptr<RawClient> signer;
        if (attack == "websocket") {
            signer = std::make_unique<RawClient>(m_server->port());
            QTRY_VERIFY(signer->connected());
            signer->send(head("GET /api/me HTTP/1.1", {waiter}));
            QTRY_COMPARE(signer->status(), 200);
        }
        const auto attackOnce = [&] {
            if (attack == "websocket") {
                auto socket = std::make_unique<QWebSocket>();
                QSignalSpy frames(socket.get(), &QWebSocket::textMessageReceived);
                socket->open(m_server->realtimeUrl());
                QVERIFY(frames.wait(5000));
                const QString socketId = QJsonDocument::fromJson(QJsonDocument::fromJson(frames.first().first().toString().toUtf8())
                                                                     .object().value("data").toString().toUtf8())
                                             .object().value("socket_id").toString();
                const QByteArray form = "socket_id=" + socketId.toLatin1() + "&channel_name=" + channel.toLatin1();
                signer->received.clear();
                signer->send(head("POST /api/broadcasting/auth HTTP/1.1",
                                 {waiter, "Content-Type: application/x-www-form-urlencoded",
                                  "Content-Length: " + QByteArray::number(form.size())}) + form);
                QTRY_VERIFY(signer->received.endsWith('}'));
                const QString auth = QJsonDocument::fromJson(signer->received.mid(signer->received.indexOf("\r\n\r\n") + 4))
                                         .object().value("auth").toString();
                QVERIFY(!auth.isEmpty());
                const int joined = m_server->realtime().subscriberCount(channel);
                socket->sendTextMessage(QString::fromUtf8(QJsonDocument(QJsonObject{
                    {"event", "pusher:subscribe"}, {"data", QJsonObject{{"channel", channel}, {"auth", auth}}}}).toJson(QJsonDocument::Compact)));
                QTRY_COMPARE(m_server->realtime().subscriberCount(channel), joined + 1);
                websockets.push_back(std::move(socket));
                return;
            }
            connections.push_back(std::make_unique<RawClient>(m_server->port()));
            RawClient &client = *connections.back();
            QTRY_VERIFY(client.connected());
            if (attack == "request, then slow body") {
                client.send(head("GET /api/me HTTP/1.1", {waiter}));
                QTRY_COMPARE(client.status(), 200);
            }
            client.send(slowBody);
        };
        for (int open = m_server->openConnections(); open < limits.maxConnections; ++open) {
            attackOnce();
            if (QTest::currentTestFailed())
                return;
            QTRY_COMPARE(m_server->openConnections(), open + 1);
        }

        const QByteArray me = head("GET /api/me HTTP/1.1", {authorizationOf(demo::ManagerEmail)});
        RawClient manager(m_server->port());
        QTRY_VERIFY(manager.connected());
        manager.send(me);
        QTRY_COMPARE(manager.status(), 200);
        // The attack goes on: every newcomer takes the slot of one of the waiter's, never
        // the manager's, who is answered again on the same connection, and on a new one.
        for (int i = 0; i < 3; ++i) {
            attackOnce();
            if (QTest::currentTestFailed())
                return;
            QVERIFY(m_server->openConnections() <= limits.maxConnections);
        }
        QVERIFY(manager.connected());
        manager.send(me);
        QTRY_COMPARE(manager.received.count("HTTP/1.1 200"), 2);
        RawClient another(m_server->port());
        QTRY_VERIFY(another.connected());
        another.send(me);
        QTRY_COMPARE(another.status(), 200);
    }

    // Nine accounts of one tenant (an admin makes as many waiters as it likes), each
    // within its own share, held every slot, and another tenant's manager was refused
    // every time. The users of one tenant together keep no more than the tenant's
    // share when the slots run out: the other tenant is answered all through.
    void oneTenantsAccountsLeaveRoomForOtherTenants()
    {
        const ConnectionLimits limits = startWithSlots(18, 2, 9);
        Database &db = m_server->database();
        const auto account = [&](const QVariant &tenant, const QString &email) {
            const qint64 id = db.insert(QStringLiteral("INSERT INTO users (tenant_id, name, email, password_hash, created_at)"
                                                       " VALUES (?, ?, ?, 'unused', '2025-01-01T00:00:00Z')"),
                                        {tenant, email, email});
            db.exec(QStringLiteral("INSERT INTO user_roles (user_id, role) VALUES (?, 'waiter')"), {id});
            return authorizationOf(email);
        };
        QList<QByteArray> crowd{authorizationOf(demo::WaiterEmail)};
        for (int i = 1; i <= 8; ++i)
            crowd << account(m_seed.tenantId, QStringLiteral("waiter%1@brivanta.test").arg(i));
        const qint64 otherTenant =
            db.insert(QStringLiteral("INSERT INTO tenants (name, created_at) VALUES ('Other', '2025-01-01T00:00:00Z')"));
        const QByteArray manager = head("GET /api/me HTTP/1.1", {account(otherTenant, QStringLiteral("manager@other.test"))});

        // The crowd takes every free slot, each account up to its share; once the
        // slots run out a newcomer of it takes the slot of another of its tenant's.
        std::vector<std::unique_ptr<RawClient>> held;
        int next = 0;
        const auto crowdIn = [&] {
            while (m_server->openConnections() < limits.maxConnections) {
                held.push_back(std::make_unique<RawClient>(m_server->port()));
                RawClient &client = *held.back();
                QTRY_VERIFY(client.connected());
                client.send(head("GET /api/me HTTP/1.1", {crowd.at(next++ % crowd.size())}));
                QTRY_COMPARE(client.status(), 200);
            }
        };
        crowdIn();
        if (QTest::currentTestFailed())
            return;

        // A newcomer refused is answered 503 and closed at once, before it sends a word.
        const auto managerAsks = [&](RawClient &client) {
            QTRY_VERIFY(client.connected() || client.status() != 0);
            client.send(manager);
            QTRY_COMPARE(client.status(), 200);
        };
        RawClient kept(m_server->port());
        managerAsks(kept);
        for (int i = 0; i < 10; ++i) {
            crowdIn();
            if (QTest::currentTestFailed())
                return;
            RawClient newcomer(m_server->port());
            managerAsks(newcomer);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(m_server->openConnections() <= limits.maxConnections);
        }
        QVERIFY(kept.connected());
        kept.send(manager);
        QTRY_COMPARE(kept.received.count("HTTP/1.1 200"), 2);
    }

    // One restaurant's staff held more signed-in connections than its tenant's share
    // (a one-tenant deployment does), and the slot of one of them (a waiter's realtime
    // socket, say) went to a newcomer while a connection that never signed in kept its
    // own. Over its share or not, a signed-in connection within its user's share
    // outranks one that never signed in: that one gives way first.
    void connectionsThatNeverSignedInGiveWayBeforeATenantsShare()
    {
        const ConnectionLimits limits = startWithSlots(7, 2, 3);

        // Three accounts of the one tenant, two connections each: within every user's
        // share, twice the tenant's.
        std::vector<std::pair<std::unique_ptr<RawClient>, QByteArray>> staff;
        for (const QString &email : {demo::WaiterEmail, demo::ManagerEmail, demo::AdminEmail}) {
            const QByteArray me = head("GET /api/me HTTP/1.1", {authorizationOf(email)});
            for (int i = 0; i < 2; ++i) {
                staff.emplace_back(std::make_unique<RawClient>(m_server->port()), me);
                RawClient &client = *staff.back().first;
                QTRY_VERIFY(client.connected());
                client.send(me);
                QTRY_COMPARE(client.status(), 200);
            }
        }
        // The newest connection, which never signs in.
        RawClient silent(m_server->port());
        QTRY_COMPARE(m_server->openConnections(), limits.maxConnections);

        RawClient newcomer(m_server->port());
        QTRY_COMPARE(silent.status(), 503);
        QTRY_VERIFY(silent.closed());
        QTRY_VERIFY(newcomer.connected());
        newcomer.send(head("GET /api/me HTTP/1.1", {authorizationOf(demo::KitchenEmail)}));
        QTRY_COMPARE(newcomer.status(), 200);
        for (const auto &[client, me] : staff) {
            QVERIFY(client->connected());
            client->send(me);
            QTRY_COMPARE(client->received.count("HTTP/1.1 200"), 2);
        }
        QVERIFY(m_server->openConnections() <= limits.maxConnections);
    }

    void websocketsOutliveTheHttpTimeouts()
    {
        ConnectionLimits limits;
        limits.headerTimeout = 200ms;
        limits.idleTimeout = 200ms;
        startServer(limits);
        QWebSocket socket;
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(m_server->realtimeUrl());
        QVERIFY(connected.wait(5000));
        // A plain connection opened now is cut by the timeouts; the websocket stays.
        RawClient raw(m_server->port());
        QTRY_VERIFY(raw.connected());
        QTRY_VERIFY_WITH_TIMEOUT(raw.closed(), 5000);
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(m_server->realtime().connectionCount(), 1);
    }

    // A form is read in one pass whatever it holds, and holds at most MaxParts parts:
    // every part costs a parse on the stand-in's one thread.
    // A reply of thousands of orders goes out a piece at a time as the client reads
    // it. Whoever ends the connection halfway (the client, or the stand-in stopping)
    // frees what the reply still holds, and the next client gets the whole list.
    void aReplyCutShortLetsGoOfItsRest_data()
    {
        QTest::addColumn<bool>("serverStops");
        QTest::newRow("the client disconnects") << false;
        QTest::newRow("the server stops") << true;
    }

    void aReplyCutShortLetsGoOfItsRest()
    {
        QFETCH(bool, serverStops);
        startServer(ConnectionLimits());
        m_server->setReplyPieceBytes(16 * 1024);
        const qint64 branch = m_seed.branchIds.value(0);
        QVERIFY(branch > 0);
        // About 12 MB of JSON: far more than the kernel holds for a reader that has stopped.
        addServedOrders(branch, 5000);
        const int total = m_server->database()
                              .scalar(QStringLiteral("SELECT COUNT(*) FROM orders WHERE branch_id = ?"), {branch})
                              .toInt();
        const QString token = m_client->login(demo::AdminEmail, Password);
        // The client's own connection stays open after signing in.
        const int othersOpen = m_server->openConnections();
        const QByteArray branchHeader = "X-Branch-ID: " + QByteArray::number(branch);

        QTcpSocket reader;
        reader.setReadBufferSize(4096); // takes the head and stops reading
        reader.connectToHost(QHostAddress::LocalHost, m_server->port());
        QTRY_VERIFY(reader.state() == QAbstractSocket::ConnectedState);
        reader.write(head("GET /api/orders?per_page=-1 HTTP/1.1", {"Authorization: Bearer " + token.toLatin1(), branchHeader}));
        QTRY_VERIFY(reader.bytesAvailable() > 0);
        QVERIFY(reader.peek(17).startsWith("HTTP/1.1 200"));
        QCOMPARE(m_server->repliesGoingOut(), 1);

        if (serverStops)
            m_server->stop();
        else
            reader.abort();
        QTRY_COMPARE(m_server->repliesGoingOut(), 0);
        if (serverStops) {
            // The reader, reading again, finds the reply cut off before its last chunk.
            reader.setReadBufferSize(0);
            QByteArray received;
            QObject::connect(&reader, &QTcpSocket::readyRead, [&] { received += reader.readAll(); });
            received += reader.readAll();
            QTRY_VERIFY(reader.state() == QAbstractSocket::UnconnectedState);
            QVERIFY(received.startsWith("HTTP/1.1 200"));
            QVERIFY(!received.endsWith("\r\n0\r\n\r\n"));
            QVERIFY(m_server->start());
        } else {
            QTRY_COMPARE(m_server->openConnections(), othersOpen);
        }

        const HttpResult whole = m_client->send("GET", QStringLiteral("/api/orders"), {},
                                                ServerTestClient::bearer(token, {{"X-Branch-ID", QByteArray::number(branch)}}),
                                                std::chrono::milliseconds(30000), QUrlQuery(QStringLiteral("per_page=-1")));
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.transferEncoding, QByteArray("chunked"));
        const QJsonObject orders = whole.json.value("data").toObject().value("orders").toObject();
        QCOMPARE(orders.value("total").toInt(), total);
        QCOMPARE(orders.value("data").toArray().size(), total);
        QCOMPARE(m_server->repliesGoingOut(), 0);
    }

    // A request sent behind the one whose reply is still going out in pieces is
    // answered after that reply's last chunk, not in the middle of it.
    void aPipelinedRequestWaitsForTheReplyInPieces_data()
    {
        QTest::addColumn<bool>("held");       // a fault holds the pipelined request's reply a moment
        QTest::addColumn<bool>("afterRoute"); // its route runs before the moment, not after it
        QTest::newRow("answered at once") << false << false;
        QTest::newRow("answered after a wait") << true << false;
        QTest::newRow("answered a wait after its route ran") << true << true;
    }

    void aPipelinedRequestWaitsForTheReplyInPieces()
    {
        QFETCH(bool, held);
        QFETCH(bool, afterRoute);
        startServer(ConnectionLimits());
        if (held) {
            FaultRule rule;
            rule.path = QRegularExpression(QStringLiteral("^/api/me$"));
            rule.delay = 1ms;
            rule.afterRoute = afterRoute;
            m_server->addFault(rule);
        }
        m_server->setReplyPieceBytes(4 * 1024);
        const qint64 branch = m_seed.branchIds.value(0);
        addServedOrders(branch, 60);
        const QByteArray authorization = "Authorization: Bearer " + m_client->login(demo::AdminEmail, Password).toLatin1();
        const QByteArray branchHeader = "X-Branch-ID: " + QByteArray::number(branch);
        RawClient raw(m_server->port());
        QTRY_VERIFY(raw.connected());
        raw.send(head("GET /api/orders?per_page=-1 HTTP/1.1", {authorization, branchHeader})
                 + head("GET /api/me HTTP/1.1", {authorization}));
        QTRY_COMPARE(raw.received.count("HTTP/1.1 "), 2);
        QTRY_VERIFY(raw.received.endsWith("}"));
        QVERIFY(raw.received.startsWith("HTTP/1.1 200"));
        const qsizetype second = raw.received.indexOf("HTTP/1.1 200", 1);
        QVERIFY(second > 0);
        QVERIFY(raw.received.sliced(second).contains(demo::AdminEmail.toLatin1()));
        QVERIFY(raw.received.first(second).contains("Transfer-Encoding: chunked"));
        QVERIFY(raw.received.first(second).endsWith("\r\n0\r\n\r\n"));
    }

    void formsHoldABoundedNumberOfParts_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addColumn<int>("status");
        QTest::newRow("at the limit") << MultipartForm::MaxParts << 201;
        QTest::newRow("one over") << MultipartForm::MaxParts + 1 << 422;
    }

    void formsHoldABoundedNumberOfParts()
    {
        QFETCH(int, parts);
        QFETCH(int, status);
        startServer({});
        const Headers admin = ServerTestClient::bearer(m_client->login(demo::AdminEmail, Password));
        QList<ServerTestClient::FormPart> form{{QStringLiteral("name"), QByteArrayLiteral("Many Parts")}};
        while (form.size() < parts)
            form.append({QStringLiteral("note_%1").arg(form.size()), QByteArrayLiteral("x")});
        const HttpResult result = m_client->sendForm("POST", QStringLiteral("/api/branches"), form, admin);
        QCOMPARE(result.status, status);
        if (status == 422)
            QCOMPARE(result.json.value("message").toString(), QStringLiteral("The form has too many parts."));
    }

    void formPartsAreReadAsSent_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("field");     //!< "name=value" of a text field expected, or empty
        QTest::addColumn<QString>("fileName");  //!< of the file part "logo" expected, or empty
        QTest::addColumn<bool>("readable");

        const QByteArray type = "multipart/form-data; boundary=XyZ";
        const auto part = [](const QByteArray &disposition, const QByteArray &data) {
            return "--XyZ\r\nContent-Disposition: " + disposition + "\r\n\r\n" + data + "\r\n";
        };
        QTest::newRow("quoted and bare values") << type << part("form-data; name=\"city\"", "Pune") + part("form-data; name=zone ", "North")
                                                               + "--XyZ--\r\n"
                                                << "zone=North" << QString() << true;
        QTest::newRow("parameter names in any case") << QByteArray("Multipart/Form-Data; BOUNDARY=\"XyZ\"")
                                                     << part("form-data; NAME=\"city\"", "Pune") + "--XyZ--"
                                                     << "city=Pune" << QString() << true;
        QTest::newRow("a quoted file name holding a name") << type
            << part("form-data; filename=\"a; name=b.png\"; name=\"logo\"", "\x89PNG") + "--XyZ--"
            << QString() << "a; name=b.png" << true;
        QTest::newRow("a part without a name is left out") << type << part("form-data", "lost") + part("form-data; name=\"a\"", "kept")
                                                                          + "--XyZ--"
                                                           << "a=kept" << QString() << true;
        QTest::newRow("no closing delimiter") << type << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx")
                                              << QString() << QString() << false;
        QTest::newRow("a part without a blank line") << type << QByteArray("--XyZ\r\nContent-Disposition: form-data\r\n--XyZ--")
                                                     << QString() << QString() << false;
        QTest::newRow("no boundary") << QByteArray("multipart/form-data") << QByteArray("--XyZ--") << QString() << QString() << false;
    }

    void formPartsAreReadAsSent()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, field);
        QFETCH(QString, fileName);
        QFETCH(bool, readable);
        ApiRequest request;
        request.method = "POST";
        request.headers = {{"Content-Type", contentType}};
        request.body = body;
        std::optional<MultipartForm> form;
        try {
            form = MultipartForm::parse(request);
        } catch (const ApiError &error) {
            QVERIFY2(!readable, qPrintable(error.message));
            QCOMPARE(error.message, QStringLiteral("The form data cannot be read."));
            return;
        }
        QVERIFY(readable);
        QVERIFY(form);
        if (!field.isEmpty())
            QCOMPARE(form->field(field.section(u'=', 0, 0)), std::optional<QString>(field.section(u'=', 1)));
        if (!fileName.isEmpty()) {
            QVERIFY(form->file(QStringLiteral("logo")));
            QCOMPARE(form->file(QStringLiteral("logo"))->fileName, fileName);
            QCOMPARE(form->file(QStringLiteral("logo"))->data, QByteArray("\x89PNG"));
        }
    }

    void executableTakesItsLimitsFromTheCommandLine()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess server;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("BRIVANTA_PAYMENT_SECRET_KEY"));
        server.setProcessEnvironment(environment);
        server.start(QStringLiteral(BRIVANTA_SERVER_BINARY),
                     {QStringLiteral("serve"), QStringLiteral("--db"), dir.filePath(QStringLiteral("backend.sqlite")),
                      QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--max-body-bytes"), QStringLiteral("1024"),
                      QStringLiteral("--header-timeout-ms"), QStringLiteral("300"), QStringLiteral("--body-timeout-ms"),
                      QStringLiteral("300")});
        QVERIFY(server.waitForStarted(5000));
        const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
        QByteArray output;
        QRegularExpressionMatch match;
        QTRY_VERIFY_WITH_TIMEOUT((output += server.readAllStandardOutput(), match = listening.match(QString::fromLatin1(output)),
                                  match.hasMatch()),
                                 10000);
        const auto port = quint16(match.captured(1).toUInt());

        // The key that seals payment secrets was made beside the database, for its owner only.
        const QFileInfo key(dir.filePath(QStringLiteral("backend.sqlite.key")));
        QVERIFY(key.exists());
        QCOMPARE(key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                      | QFileDevice::WriteOther), QFileDevice::Permissions());

        RawClient oversized(port);
        QTRY_VERIFY(oversized.connected());
        oversized.send(head("POST /api/login HTTP/1.1", {"Content-Type: application/json", "Content-Length: 1025"}));
        QTRY_COMPARE(oversized.status(), 413);

        RawClient slow(port);
        QTRY_VERIFY(slow.connected());
        slow.send("GET /api/me HTTP/1.1\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(slow.closed(), 5000);
        QCOMPARE(slow.status(), 408);

        // A body that trickles in is cut too (its limit from the command line).
        RawClient trickling(port);
        QTRY_VERIFY(trickling.connected());
        trickling.send(head("POST /api/login HTTP/1.1", {"Content-Type: application/json", "Content-Length: 100"}) + '{');
        QTRY_VERIFY_WITH_TIMEOUT(trickling.closed(), 5000);
        QCOMPARE(trickling.status(), 408);

        ServerTestClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        QCOMPARE(client.get(QStringLiteral("/api/me")).status, 401);
        server.terminate();
        QVERIFY(server.waitForFinished(5000));
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
