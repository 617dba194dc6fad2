/*
 * Runs the websocket side of the server: it takes upgraded connections from the HTTP server, lets
 * clients subscribe to channels and pushes order events to the subscribers. A connection passes
 * acceptPending, which checks its path and gives it a socket id; its messages then go through
 * handleText, which changes its set of channels. publishOrderEvent reads those sets to choose the
 * receivers. The shared state is m_clients, which a socket enters once its path is accepted and
 * leaves when it disconnects.
 */
#include "server/realtime/realtime_hub.h"

#include <QAbstractHttpServer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebSocket>

#include "server/realtime/channel_signature.h"

namespace brivanta::server {

namespace {

// The branch id follows, as in "private-orders.7". The "private-" start is what makes handleText
// ask for a signature, so changing it would open order events to unsigned subscribers.
const QString HubOrderChannelPrefix = QStringLiteral("private-orders.");
constexpr int ActivityTimeoutSeconds = 30;
constexpr quint64 MaxIncomingBytes = 64 * 1024;
constexpr auto UnknownAppCode = QWebSocketProtocol::CloseCode(4001);

// Also used for the inner "data" of most messages, which travels as JSON text inside the outer
// JSON and has to be parsed a second time by the client.
QString jsonText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

RealtimeHub::RealtimeHub(QAbstractHttpServer &http, QString appKey, QString appSecret, QObject *parent)
    : QObject(parent), m_http(http), m_appKey(std::move(appKey)), m_appSecret(std::move(appSecret))
{
    m_upgradeConnection = connect(&m_http, &QAbstractHttpServer::newWebSocketConnection, this, &RealtimeHub::acceptPending);
}

RealtimeHub::~RealtimeHub()
{
    // New upgrades are cut off first, so no socket can join while the others are torn down.
    disconnect(m_upgradeConnection);
    const auto sockets = m_clients.keys();
    m_clients.clear();
    for (QWebSocket *socket : sockets) {
        // Must come before abort, which can emit disconnected: the handler would otherwise run on
        // a half-destroyed hub and schedule a second deletion of the socket deleted below.
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

void RealtimeHub::acceptPending()
{
    // Drains the whole queue, so connections that piled up before this call are taken too.
    while (m_http.hasPendingWebSocketConnections()) {
        // release() ends the smart pointer's ownership; the hub becomes the parent a few lines
        // below, and the disconnect handlers delete the socket earlier than that.
        QWebSocket *socket = m_http.nextPendingWebSocketConnection().release();
        if (!socket)
            continue;
        socket->setParent(this);
        // Clients send small control frames only.
        socket->setMaxAllowedIncomingFrameSize(MaxIncomingBytes);
        // The frame limit alone would not bound a message sent in many fragments, so the whole
        // message has its own limit.
        socket->setMaxAllowedIncomingMessageSize(MaxIncomingBytes);
        const QUrl url = socket->requestUrl();
        const QString path = url.path();
        // 5 is the length of "/app/"; the rest of the path must equal the key exactly, so a
        // further segment or a trailing slash is refused. The query is not part of path().
        if (!path.startsWith(QLatin1String("/app/")) || path.mid(5) != m_appKey) {
            send(socket, {{QStringLiteral("event"), QStringLiteral("pusher:error")},
                          {QStringLiteral("data"), QJsonObject{{QStringLiteral("code"), 4001},
                                                               {QStringLiteral("message"), QStringLiteral("Application does not exist")}}}});
            socket->close(UnknownAppCode, QStringLiteral("Application does not exist"));
            // A refused socket never enters m_clients and gets no message handler, so it needs its
            // own clean-up.
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }

        auto *generator = QRandomGenerator::global();
        // Two numbers of nine digits each, which fits the form ChannelSignature::isSocketId
        // accepts.
        const QString socketId = QStringLiteral("%1.%2").arg(generator->bounded(100000000, 999999999))
                                     .arg(generator->bounded(100000000, 999999999));
        // Stored before the handlers are connected and the id is announced, since handleText and
        // noteSigner both find the client through this map. The signer stays 0 until noteSigner
        // sets it.
        m_clients.insert(socket, Client{socketId, {}, 0});
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) { handleText(socket, text); });
        // The entry goes before the socket does, so the map keeps no pointer to a deleted socket.
        // deleteLater is needed because the socket is still emitting this signal.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_clients.remove(socket);
            socket->deleteLater();
        });
        send(socket, {{QStringLiteral("event"), QStringLiteral("pusher:connection_established")},
                      {QStringLiteral("data"), jsonText({{QStringLiteral("socket_id"), socketId},
                                                         {QStringLiteral("activity_timeout"), ActivityTimeoutSeconds}})}});
        Q_EMIT clientConnected(socketId);
    }
}

void RealtimeHub::handleText(QWebSocket *socket, const QString &text)
{
    auto client = m_clients.find(socket);
    if (client == m_clients.end())
        return;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject message = document.object();
    const QString event = message.value(QStringLiteral("event")).toString();
    // Text that is not JSON, a JSON array and an object without a textual event name all end here;
    // the connection stays open.
    if (!document.isObject() || event.isEmpty()) {
        send(socket, {{QStringLiteral("event"), QStringLiteral("pusher:error")},
                      {QStringLiteral("data"), QJsonObject{{QStringLiteral("code"), QJsonValue::Null},
                                                           {QStringLiteral("message"), QStringLiteral("Invalid message format")}}}});
        return;
    }

    if (event == QLatin1String("pusher:ping")) {
        send(socket, {{QStringLiteral("event"), QStringLiteral("pusher:pong")}, {QStringLiteral("data"), QStringLiteral("{}")}});
        return;
    }

    // Some clients send "data" as a JSON text rather than an object.
    QJsonValue dataValue = message.value(QStringLiteral("data"));
    if (dataValue.isString())
        dataValue = QJsonDocument::fromJson(dataValue.toString().toUtf8()).object();
    const QJsonObject data = dataValue.toObject();
    const QString channel = data.value(QStringLiteral("channel")).toString();

    if (event == QLatin1String("pusher:subscribe")) {
        const QString auth = data.value(QStringLiteral("auth")).toString();
        const bool isPrivate = channel.startsWith(QLatin1String("private-"));
        // The signature is checked against the id of this very connection, so one issued for
        // another socket fails. Channels without the "private-" start need no signature, only a
        // name.
        if (channel.isEmpty() || (isPrivate && !ChannelSignature::verify(m_appKey, m_appSecret, client->socketId, channel, auth))) {
            send(socket, {{QStringLiteral("event"), QStringLiteral("pusher:subscription_error")},
                          {QStringLiteral("channel"), channel},
                          {QStringLiteral("data"), jsonText({{QStringLiteral("type"), QStringLiteral("AuthError")},
                                                             {QStringLiteral("error"), QStringLiteral("Invalid signature")},
                                                             {QStringLiteral("status"), 401}})}});
            Q_EMIT subscriptionRefused(client->socketId, channel);
            return;
        }
        client->channels.insert(channel);
        send(socket, {{QStringLiteral("event"), QStringLiteral("pusher_internal:subscription_succeeded")},
                      {QStringLiteral("channel"), channel},
                      {QStringLiteral("data"), QStringLiteral("{}")}});
        Q_EMIT subscribed(client->socketId, channel);
        // Only a verified private subscription reports a sign-in. For it to carry the user,
        // noteSigner must have run for this socket id before the subscribe message arrives;
        // otherwise it carries 0.
        if (isPrivate)
            Q_EMIT signedIn(socket->peerAddress(), socket->peerPort(), client->signer);
        return;
    }
    if (event == QLatin1String("pusher:unsubscribe")) {
        client->channels.remove(channel);
        return;
    }
    // Client events and anything else are not part of what this server offers.
}

void RealtimeHub::send(QWebSocket *socket, const QJsonObject &message)
{
    socket->sendTextMessage(jsonText(message));
}

// Carries the order's id alone, so a receiver has to load the order itself. Nothing is queued: a
// client that is not subscribed at this moment does not get the event later.
void RealtimeHub::publishOrderEvent(qint64 branchId, qint64 orderId, bool created)
{
    const QString channel = HubOrderChannelPrefix + QString::number(branchId);
    const QJsonObject message{{QStringLiteral("event"), created ? QStringLiteral("OrderCreated") : QStringLiteral("OrderUpdated")},
                              {QStringLiteral("channel"), channel},
                              {QStringLiteral("data"), jsonText({{QStringLiteral("order_id"), orderId}})}};
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        if (it->channels.contains(channel))
            send(it.key(), message);
    }
}

// Searches by socket id because the map is keyed by socket. An id that has already disconnected
// matches nothing and is ignored.
void RealtimeHub::noteSigner(const QString &socketId, qint64 userId)
{
    for (Client &client : m_clients) {
        if (client.socketId == socketId) {
            client.signer = userId;
            return;
        }
    }
}

void RealtimeHub::setRefuseConnections(bool refuse)
{
    // Without this, a repeated call with false would connect the signal twice and acceptPending
    // would run twice for each upgrade. Clients already connected are not touched either way.
    if (refuse == m_refusing)
        return;
    m_refusing = refuse;
    // With nobody listening for upgrades the HTTP server closes such connections
    // without a handshake, which is what a client sees from a realtime server that is down.
    if (refuse)
        disconnect(m_upgradeConnection);
    else
        m_upgradeConnection = connect(&m_http, &QAbstractHttpServer::newWebSocketConnection, this, &RealtimeHub::acceptPending);
}

void RealtimeHub::closeAll(QWebSocketProtocol::CloseCode code)
{
    // Works on a copy of the keys, because a disconnect during the loop removes its entry from
    // m_clients and would upset an iteration over the map itself.
    const auto sockets = m_clients.keys();
    for (QWebSocket *socket : sockets)
        socket->close(code);
}

// Unlike closeAll this sends no close frame, so clients see the connection break off. The entries
// leave the map through the disconnected handler.
void RealtimeHub::dropAll()
{
    const auto sockets = m_clients.keys();
    for (QWebSocket *socket : sockets)
        socket->abort();
}

// The text goes out unchecked and whatever the channels, so it need not be valid JSON.
void RealtimeHub::sendRawToAll(const QString &text)
{
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it)
        it.key()->sendTextMessage(text);
}

// Counts connections, so one user with two open sockets on the channel counts as 2.
int RealtimeHub::subscriberCount(const QString &channel) const
{
    int count = 0;
    for (const Client &client : m_clients)
        count += client.channels.contains(channel) ? 1 : 0;
    return count;
}

} // namespace brivanta::server
