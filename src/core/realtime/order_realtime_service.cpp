/*
 * Keeps one websocket open to a realtime server, joins the private order channel of one branch and
 * turns incoming frames into status texts and order callbacks. connect() stores the callbacks,
 * branch and token, and doConnect() opens the socket; the connection-established frame then leads
 * to an HTTP authorisation, a subscribe frame and a confirmation, and order events are passed on
 * from that point. m_socket tells which socket counts: code resuming after a wait compares its own
 * socket with it and gives up when it was replaced. m_branchId and m_token stand for the wish to
 * be connected: a lost connection keeps them and arms the reconnect timer, while disconnect()
 * clears them.
 */
#include "core/realtime/order_realtime_service.h"

#include <coroutine>
#include <vector>

#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QUrlQuery>
#include <QWebSocket>

#include "core/config/env_config.h"
#include "core/utils/async_utils.h"

using namespace std::chrono_literals;

namespace brivanta {

const Provider<OrderRealtimeOptions> orderRealtimeOptionsProvider{"orderRealtimeOptionsProvider", [](Ref &) {
                                                                      OrderRealtimeOptions options;
                                                                      options.socketBaseUrl = EnvConfig::realtimeBaseUrl();
                                                                      options.appKey = EnvConfig::realtimeKey();
                                                                      // Appended as text so that a path in the base
                                                                      // address survives: a base path of /api gives
                                                                      // /api/broadcasting/auth.
                                                                      options.authUrl = QUrl(EnvConfig::apiBaseUrl().toString() + QStringLiteral("/broadcasting/auth"));
                                                                      return options;
                                                                  }};

// Made without a QObject parent, so the shared pointers alone decide when the service is
// destroyed.
const Provider<std::shared_ptr<OrderRealtimeService>> orderRealtimeServiceProvider{
    "orderRealtimeServiceProvider", [](Ref &ref) { return std::make_shared<OrderRealtimeService>(ref.read(orderRealtimeOptionsProvider)); }};

namespace {

const QString ChannelPrefix = QStringLiteral("private-orders.");

namespace Event {
const QString ConnectionEstablished = QStringLiteral("pusher:connection_established");
const QString Ping = QStringLiteral("pusher:ping");
const QString Pong = QStringLiteral("pusher:pong");
const QString Subscribe = QStringLiteral("pusher:subscribe");
const QString SubscriptionSucceeded = QStringLiteral("pusher_internal:subscription_succeeded");
const QString SubscriptionError = QStringLiteral("pusher:subscription_error");
const QString OrderCreated = QStringLiteral("OrderCreated");
// handleMessage() treats the dotted and the plain spelling of an order event alike.
const QString OrderCreatedDotted = QStringLiteral(".OrderCreated");
const QString OrderUpdated = QStringLiteral("OrderUpdated");
const QString OrderUpdatedDotted = QStringLiteral(".OrderUpdated");
} // namespace Event

namespace Status {
QString connected(const QString &socketId) { return QStringLiteral("🟢 Reverb connected (socket: %1)").arg(socketId); }
QString subscribed(const QString &channel) { return QStringLiteral("🟢 Subscribed to %1").arg(channel); }
const QString Disconnected = QStringLiteral("🔴 Reverb disconnected");
const QString ConnectionFailed = QStringLiteral("🔴 Reverb connection failed");
QString error(const QString &error) { return QStringLiteral("🔴 Reverb error: %1").arg(error); }
const QString AuthFailed = QStringLiteral("🔴 Reverb auth failed");
} // namespace Status

// Time a politely closed socket gets for the closing handshake before it is dropped.
constexpr auto CloseGrace = 2s;

void realtimeLog(const QString &line)
{
    qDebug().noquote() << QStringLiteral("[OrderRealtime] ") + line;
}

//! Suspends a coroutine until one of an object's signals fires (the result is the
//! signal's position in the list), the timeout passes (TimedOut) or the object is
//! destroyed (Gone). The coroutine resumes from the event loop, never inside the
//! emission, so it may delete the object at once; and an object destroyed under it
//! ends the wait rather than leaving the coroutine suspended for ever.
class SignalWait
{
public:
    // Both special results are negative so that they cannot collide with signal positions, which
    // count up from 0.
    static constexpr int TimedOut = -1;
    static constexpr int Gone = -2;

    template<class Obj, class... Signals>
    SignalWait(Obj *object, std::chrono::milliseconds timeout, Signals... endings)
        : m_state(std::make_shared<State>())
    {
        // With a null object there is nothing to wait for: the result is set here, so
        // await_ready() answers true and the coroutine does not suspend.
        if (!object) {
            m_state->result = Gone;
            return;
        }
        // The handlers hold the state weakly. A strong reference in the timer's handler would make
        // the state own itself through its own timer, and it would then never be freed.
        std::weak_ptr<State> weak = m_state;
        // The fold over the comma operator runs left to right, so the first signal listed gets 0,
        // the second 1 and so on.
        int index = 0;
        (m_state->connections.push_back(QObject::connect(object, endings, [weak, i = index++] { finish(weak, i); })), ...);
        m_state->connections.push_back(QObject::connect(object, &QObject::destroyed, [weak] { finish(weak, Gone); }));
        // A negative timeout means waiting without a limit.
        if (timeout.count() >= 0) {
            m_state->timer.setSingleShot(true);
            QObject::connect(&m_state->timer, &QTimer::timeout, [weak] { finish(weak, TimedOut); });
            m_state->timer.start(timeout);
        }
    }

    // A signal may fire between construction and co_await. Its result is kept in the state, so the
    // wait then ends without suspending.
    bool await_ready() const noexcept { return m_state->result.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_state->handle = handle; }
    int await_resume() const noexcept { return *m_state->result; }

private:
    struct State
    {
        // Covers a wait that is dropped before any ending came; after finish() these connections
        // are already cut and disconnecting again does nothing.
        ~State()
        {
            for (const auto &connection : connections)
                QObject::disconnect(connection);
        }
        std::coroutine_handle<> handle;
        std::optional<int> result;
        std::vector<QMetaObject::Connection> connections;
        QTimer timer;
    };

    // The first ending wins: once a result is set, later signals, the timeout or the object's
    // destruction change nothing.
    static void finish(const std::weak_ptr<State> &weak, int result)
    {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || state->result)
            return;
        state->result = result;
        state->timer.stop();
        for (const auto &connection : state->connections)
            QObject::disconnect(connection);
        // No handle means the coroutine has not suspended yet and will find the result in
        // await_ready(). Otherwise the queued call holds the state until the coroutine has been
        // resumed.
        if (state->handle)
            QTimer::singleShot(0, [state] { state->handle.resume(); });
    }

    std::shared_ptr<State> m_state;
};

//! Ends a socket that is no longer the service's: politely (a close frame, then
//! dropped once the server answers or the grace time ran out) or at once.
void retire(QWebSocket *socket, QObject *owner, bool graceful)
{
    if (!socket)
        return;
    // Cuts the socket's signals to the service, so closing it below cannot run the service's
    // handlers. The connections of a SignalWait have no such receiver and stay, which lets a
    // waiting attempt notice the end.
    socket->disconnect(owner);
    if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the timer's context, so nothing fires if the server answered the close and
        // the socket was deleted before the grace time ran out.
        QTimer::singleShot(CloseGrace, socket, &QObject::deleteLater);
        socket->close();
    } else {
        // Also the way out for a graceful request on a socket still connecting: with no finished
        // handshake there is no closing handshake to wait for.
        socket->abort();
        socket->deleteLater();
    }
}

// Gives the log scheme, host and port but leaves out the path, which carries the app key. A
// missing port is filled in from the scheme: 443 for wss and https, 80 otherwise.
QString originText(const QUrl &url)
{
    const bool secure = url.scheme() == QLatin1String("wss") || url.scheme() == QLatin1String("https");
    return QStringLiteral("%1://%2:%3").arg(url.scheme(), url.host()).arg(url.port(secure ? 443 : 80));
}

} // namespace

OrderRealtimeService::OrderRealtimeService(OrderRealtimeOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_activityTimeout(m_options.activityTimeout)
{
    // These three fire once and are armed again where needed; m_pingTimer is the one that repeats.
    m_reconnectTimer.setSingleShot(true);
    m_activityTimer.setSingleShot(true);
    m_pongTimer.setSingleShot(true);
    QObject::connect(&m_reconnectTimer, &QTimer::timeout, this, &OrderRealtimeService::onReconnectTimer);
    QObject::connect(&m_pingTimer, &QTimer::timeout, this, [this] {
        if (m_isConnected)
            sendPing();
    });
    QObject::connect(&m_activityTimer, &QTimer::timeout, this, &OrderRealtimeService::onActivityTimer);
    QObject::connect(&m_pongTimer, &QTimer::timeout, this, &OrderRealtimeService::onPongOverdue);
}

OrderRealtimeService::~OrderRealtimeService()
{
    // Aborting finishes the reply, but a coroutine waiting on it resumes later from the event
    // loop, where its QPointer to the service is already null.
    if (m_authReply)
        m_authReply->abort();
    if (m_socket) {
        QWebSocket *socket = m_socket;
        m_socket = nullptr;
        // Disconnected before the abort, because abort() may emit signals whose handlers would run
        // on a half-destroyed service. The socket itself is a child and is deleted with the
        // QObject base.
        socket->disconnect(this);
        socket->abort();
    }
}

// Branch 7 gives "private-orders.7". The server's frames are matched against this exact text.
QString OrderRealtimeService::channelFor(qint64 branchId)
{
    return ChannelPrefix + QString::number(branchId);
}

// Empty while no branch is wanted, so a late answer for a real channel no longer matches after
// disconnect().
QString OrderRealtimeService::currentChannel() const
{
    return m_branchId ? channelFor(*m_branchId) : QString();
}

QUrl OrderRealtimeService::socketUrl() const
{
    QUrl url = m_options.socketBaseUrl;
    QString path = url.path();
    // Avoids a double slash before "app": a base path of "/ws/" with key k gives "/ws/app/k", and
    // a bare "/" gives "/app/k".
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/app/") + m_options.appKey);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("protocol"), QStringLiteral("7"));
    query.addQueryItem(QStringLiteral("client"), m_options.clientName);
    query.addQueryItem(QStringLiteral("version"), QStringLiteral("1.0"));
    url.setQuery(query);
    return url;
}

QCoro::Task<> OrderRealtimeService::connect(QString token, qint64 branchId, StatusCallback onStatus, EventCallback onNewOrder,
                                            EventCallback onOrderUpdate, EventCallback onResubscribed)
{
    // Replaced before anything else, so when the branch changes, the "disconnected" status of the
    // old connection already goes to the new callback.
    m_onStatus = std::move(onStatus);
    m_onNewOrder = std::move(onNewOrder);
    m_onOrderUpdate = std::move(onOrderUpdate);
    m_onResubscribed = std::move(onResubscribed);

    // m_socket counts as well: after the handshake and before the server's connection-established
    // frame both flags are false, yet an attempt is under way.
    const bool active = m_isConnected || m_isConnecting || m_socket;
    if (active && m_branchId == branchId) {
        // The running attempt or connection goes on; a later authorisation uses the newer token.
        m_token = std::move(token);
        co_return;
    }
    // Another branch: an attempt under way is dropped too, so the last call decides the channel.
    if (active)
        co_await disconnect();
    // Set after disconnect(), which clears both the branch and the token.
    m_branchId = branchId;
    m_token = std::move(token);
    co_await doConnect();
}

// Contains no wait, so the whole teardown is done by the time the call returns its task.
QCoro::Task<> OrderRealtimeService::disconnect()
{
    m_reconnectTimer.stop();
    m_pingTimer.stop();
    m_activityTimer.stop();
    m_pongTimer.stop();
    // Taken before the flags are cleared; a second disconnect() in a row finds nothing active and
    // reports no status.
    const bool wasActive = m_isConnected || m_isConnecting || m_socket;
    m_isConnected = false;
    m_isConnecting = false;
    m_branchId.reset();
    m_token.reset();
    m_subscribedChannel.clear();
    // Makes the next subscription count as a first one. loseConnection() leaves this flag set,
    // which is how a rejoin after a drop is told apart.
    m_hasSubscribed = false;
    if (m_authReply)
        m_authReply->abort();
    QWebSocket *socket = m_socket;
    m_socket = nullptr;
    m_socketOpen = false;
    // An attempt still waiting for this socket sees it end and finds itself replaced.
    retire(socket, this, true);
    if (wasActive)
        reportStatus(Status::Disconnected);
    realtimeLog(QStringLiteral("Disconnected"));
    co_return;
}

QCoro::Task<> OrderRealtimeService::doConnect()
{
    // Lets one attempt run at a time and makes a call without a branch or token do nothing.
    if (!m_branchId || !m_token || m_isConnected || m_isConnecting || m_socket)
        co_return;
    m_isConnecting = true;
    m_reconnectTimer.stop();
    const QUrl url = socketUrl();
    realtimeLog(QStringLiteral("Connecting to %1").arg(originText(url)));

    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    // Wired before opening and declared open inside the emission of connected():
    // the server's first frame may come in the same read as the handshake answer,
    // before a waiting coroutine could resume.
    QObject::connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket != m_socket || m_socketOpen)
            return;
        m_socketOpen = true;
        // From here until the connection-established frame, m_socket alone keeps a second attempt
        // from starting.
        m_isConnecting = false;
        // A shorter value announced on an earlier connection does not carry over to this one.
        m_activityTimeout = m_options.activityTimeout;
        noteActivity();
        // Runs from the handshake on, so a server that accepts the socket and then stays silent is
        // pinged and, without an answer, given up.
        m_activityTimer.start(m_activityTimeout);
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) { handleMessage(socket, text); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &) {
        if (isCurrentOpen(socket)) {
            noteActivity();
            realtimeLog(QStringLiteral("Parse error: a binary frame is not a text message"));
        }
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, socket](QAbstractSocket::SocketError) { onSocketError(socket); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] { onSocketClosed(socket); });

    // The wait below can outlast both the service and the socket, so both are checked through
    // these pointers before any member is touched.
    QPointer<OrderRealtimeService> self = this;
    QPointer<QWebSocket> guard = socket;
    socket->open(url);
    // open() can fail at once, before the wait is set up to hear a signal; waiting then would last
    // the full timeout. The 1 is the position of disconnected in the signal list.
    const int end = socket->state() == QAbstractSocket::UnconnectedState
                        ? 1
                        : co_await SignalWait(socket, m_options.connectTimeout, &QWebSocket::connected, &QWebSocket::disconnected);
    if (!self)
        co_return;
    if (!guard || m_socket != guard) {
        // A disconnect, a newer attempt or a loss right after opening replaced this
        // socket; whoever did owns the flags now.
        retire(guard, this, false);
        co_return;
    }
    // Opened: the signal handlers drive the connection from here on.
    if (m_socketOpen)
        co_return;
    // The error text is read while the socket is still in hand, before it is retired.
    const QString error = end == SignalWait::TimedOut ? QStringLiteral("no handshake within %1 ms").arg(m_options.connectTimeout.count())
                                                      : socket->errorString();
    m_socket = nullptr;
    retire(socket, this, false);
    m_isConnecting = false;
    realtimeLog(QStringLiteral("Connection failed: %1").arg(error));
    if (m_branchId) {
        reportStatus(Status::ConnectionFailed);
        scheduleReconnect();
    }
}

void OrderRealtimeService::handleMessage(QWebSocket *socket, const QString &text)
{
    if (!isCurrentOpen(socket))
        return;
    // Noted before parsing, so a malformed frame still proves that the server is alive.
    noteActivity();
    // Nothing thrown below leaves the signal handler. The status and order callbacks run inside
    // this block too, so what they throw is logged here as well.
    try {
        const JsonMap message = Json::parseMap(text.toUtf8());
        const JsonValue eventValue = message.value(QStringLiteral("event"));
        // A missing event name becomes an empty text, matches no case and is ignored; a name of
        // another type is logged as an error.
        if (!eventValue.isString() && !eventValue.isUndefined())
            throw JsonError(QStringLiteral("\"event\" is not a text"));
        const QString event = eventValue.toString();
        // A pong needs no case of its own: noteActivity() has already stopped the pong timer.
        if (event == Event::ConnectionEstablished) {
            handleConnectionEstablished(socket, message);
        } else if (event == Event::Ping) {
            send(JsonMap{{QStringLiteral("event"), Event::Pong}, {QStringLiteral("data"), JsonMap()}});
        } else if (event == Event::SubscriptionSucceeded) {
            handleSubscriptionSucceeded(socket, Json::optionalString(message, u"channel").value_or(QString()));
        } else if (event == Event::SubscriptionError) {
            const QString channel = Json::optionalString(message, u"channel").value_or(QString());
            if (channel == currentChannel())
                failSubscription(QStringLiteral("subscription to %1 refused: %2").arg(channel, Json::textOf(message.value(QStringLiteral("data")))));
        } else if (event == Event::OrderUpdated || event == Event::OrderUpdatedDotted) {
            handleOrderEvent(event, Json::optionalString(message, u"channel").value_or(QString()), false, message.value(QStringLiteral("data")));
        } else if (event == Event::OrderCreated || event == Event::OrderCreatedDotted) {
            handleOrderEvent(event, Json::optionalString(message, u"channel").value_or(QString()), true, message.value(QStringLiteral("data")));
        }
    } catch (...) {
        realtimeLog(QStringLiteral("Parse error: %1").arg(currentExceptionText()));
    }
}

void OrderRealtimeService::handleConnectionEstablished(QWebSocket *socket, const JsonMap &message)
{
    const JsonValue dataValue = message.value(QStringLiteral("data"));
    // The protocol sends the data as a JSON text; an object is read as well.
    const JsonMap data = dataValue.isMap() ? dataValue.toMap() : Json::parseMap(Json::requireString(message, u"data").toUtf8());
    const QString socketId = Json::requireString(data, u"socket_id");
    const JsonValue announced = data.value(QStringLiteral("activity_timeout"));
    m_activityTimeout = m_options.activityTimeout;
    // Clamped before it becomes milliseconds: a huge announced value must not overflow
    // (and only a value below the option can win anyway).
    constexpr qint64 LongestAnnouncedSeconds = 24 * 60 * 60;
    // The announcement can shorten the limit but not lengthen it: with an option of 60 s, an
    // announced 30 gives 30000 ms and an announced 120 leaves 60000 ms. Zero, a negative number or
    // a non-integer leaves the option in force.
    if (announced.isInteger() && announced.toInteger() > 0)
        m_activityTimeout = std::min(m_activityTimeout,
                                     std::chrono::milliseconds(std::min(announced.toInteger(), LongestAnnouncedSeconds) * 1000));

    m_isConnected = true;
    realtimeLog(QStringLiteral("Connected (socket_id: %1)").arg(socketId));
    reportStatus(Status::connected(socketId));
    // The status callback may have disconnected or switched branch; the rest must not start timers
    // or subscribe for a connection that is gone.
    if (!isCurrentOpen(socket) || !m_branchId)
        return;
    m_activityTimer.start(m_activityTimeout);
    startPingTimer();
    // Not awaited: the coroutine goes on by itself and checks after its wait whether it is still
    // wanted.
    subscribeTo(currentChannel(), socketId);
}

void OrderRealtimeService::handleSubscriptionSucceeded(QWebSocket *socket, const QString &channel)
{
    // A confirmation for a channel this client does not want (any more) joins nothing.
    if (channel.isEmpty() || channel != currentChannel())
        return;
    m_subscribedChannel = channel;
    // Read before the flag is set. It is false for the first subscription after disconnect() and
    // true after a dropped connection, when events may have been missed in between.
    const bool resubscribed = m_hasSubscribed;
    m_hasSubscribed = true;
    realtimeLog(QStringLiteral("Subscribed to %1").arg(channel));
    reportStatus(Status::subscribed(channel));
    // The status callback above may have ended this connection, in which case the rejoin is not
    // announced.
    if (resubscribed && isCurrentOpen(socket)) {
        const EventCallback onResubscribed = m_onResubscribed;
        if (onResubscribed)
            onResubscribed();
    }
}

namespace {

//! The "order_id" of an event's data (a JSON text or an object); none when it
//! names none. Never throws: the event is reported all the same.
std::optional<qint64> eventOrderId(const JsonValue &data)
{
    JsonMap map;
    if (data.isMap()) {
        map = data.toMap();
    } else if (data.isString()) {
        try {
            map = Json::parseMap(data.toString().toUtf8());
        } catch (...) {
            return std::nullopt;
        }
    }
    const JsonValue id = map.value(QStringLiteral("order_id"));
    if (id.isInteger())
        return id.toInteger();
    // Accepts a number sent as text: "42" gives 42, while "4x" or a missing id leaves ok false and
    // gives none.
    bool ok = false;
    const qint64 parsed = id.isString() ? id.toString().toLongLong(&ok) : 0;
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

} // namespace

void OrderRealtimeService::handleOrderEvent(const QString &event, const QString &channel, bool created, const JsonValue &data)
{
    // m_subscribedChannel stays empty until the server confirms the subscription and is cleared
    // when the connection is lost, so events outside that span are ignored.
    if (channel.isEmpty() || channel != m_subscribedChannel) {
        realtimeLog(QStringLiteral("Ignored %1 on %2").arg(event, channel.isEmpty() ? QStringLiteral("no channel") : channel));
        return;
    }
    realtimeLog(QStringLiteral("Event: %1 on %2").arg(event, channel));
    // Copies: a callback may connect again and replace the stored ones.
    const EventCallback onOrderUpdate = m_onOrderUpdate;
    const EventCallback onNewOrder = m_onNewOrder;
    QPointer<OrderRealtimeService> self(this);
    // Readable for the length of the callbacks; the guard resets it even when one throws, and
    // skips that when a callback destroyed the service.
    m_currentEvent = OrderEvent{created, eventOrderId(data)};
    const auto done = qScopeGuard([self] {
        if (self)
            self->m_currentEvent.reset();
    });
    // A created order reaches both callbacks, the update first; an updated order reaches this one
    // alone.
    if (onOrderUpdate)
        onOrderUpdate();
    if (created && onNewOrder)
        onNewOrder();
}

// Takes its texts by value because the coroutine outlives the caller's arguments.
QCoro::Task<> OrderRealtimeService::subscribeTo(QString channel, QString socketId)
{
    QPointer<OrderRealtimeService> self = this;
    // Remembers the socket that the socket id belongs to, since the signature obtained below is of
    // no use on another one.
    QPointer<QWebSocket> socket = m_socket;
    QString auth;
    QString error;
    try {
        auth = co_await authorise(channel, socketId);
    } catch (...) {
        // Kept rather than acted on at once: a failure that belongs to a replaced socket must not
        // close the new connection, so the checks below come first.
        error = currentExceptionText();
    }
    if (!self)
        co_return;
    // Signed for a socket or branch that is gone: a newer connection authorises itself.
    if (!socket || socket != m_socket || channel != currentChannel())
        co_return;
    if (!error.isEmpty()) {
        failSubscription(error);
        co_return;
    }
    // This is a request only; events are accepted once handleSubscriptionSucceeded() has seen the
    // confirmation.
    send(JsonMap{{QStringLiteral("event"), Event::Subscribe},
                 {QStringLiteral("data"), JsonMap{{QStringLiteral("channel"), channel}, {QStringLiteral("auth"), auth}}}});
    realtimeLog(QStringLiteral("Subscribing to %1").arg(channel));
}

QCoro::Task<QString> OrderRealtimeService::authorise(QString channel, QString socketId)
{
    QNetworkRequest request(m_options.authUrl);
    // The token must not follow a redirect anywhere; a redirect is a failed authorisation.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Read from the member at this moment, so a newer token left by connect() for the same branch
    // is the one used.
    request.setRawHeader("Authorization", "Bearer " + m_token.value_or(QString()).toUtf8());
    if (m_branchId)
        request.setRawHeader("X-Branch-ID", QByteArray::number(*m_branchId));
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setRawHeader("Accept", "application/json");
    // Encoded so that characters such as & or + in a value cannot break up or alter the form body.
    const QByteArray body = "socket_id=" + QUrl::toPercentEncoding(socketId) + "&channel_name=" + QUrl::toPercentEncoding(channel);

    QPointer<OrderRealtimeService> self = this;
    QPointer<QNetworkReply> reply = m_network.post(request, body);
    m_authReply = reply;
    const std::chrono::milliseconds timeout = m_options.authTimeout;
    // A reply that has already finished would not signal again, and the wait would run into its
    // timeout.
    const int end = reply->isFinished() ? 0 : co_await SignalWait(reply.data(), timeout, &QNetworkReply::finished);
    if (!self || !reply)
        throw std::runtime_error("the authorisation request was dropped");
    // Deletion waits for the event loop, so the reply can still be read below, and it is covered
    // on each path that throws.
    reply->deleteLater();
    if (end == SignalWait::TimedOut) {
        reply->abort();
        throw std::runtime_error(QStringLiteral("no answer within %1 ms").arg(timeout.count()).toStdString());
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An aborted reply is closed, and reading from a closed device is avoided here.
    const QByteArray answer = reply->isOpen() ? reply->readAll() : QByteArray();
    // Without a status code no HTTP answer arrived, so the network error is the text worth
    // reporting.
    if (!status.isValid())
        throw std::runtime_error(reply->errorString().toStdString());
    // A redirect such as 302 ends here as well, as it is not followed.
    if (status.toInt() < 200 || status.toInt() > 299)
        throw std::runtime_error(QStringLiteral("Auth failed (%1): %2").arg(status.toInt()).arg(QString::fromUtf8(answer)).toStdString());
    const JsonMap decoded = Json::parseMap(answer);
    co_return Json::requireString(decoded, u"auth");
}

void OrderRealtimeService::send(const JsonMap &message)
{
    if (m_socket)
        m_socket->sendTextMessage(QString::fromUtf8(Json::write(message)));
}

void OrderRealtimeService::sendPing()
{
    send(JsonMap{{QStringLiteral("event"), Event::Ping}, {QStringLiteral("data"), JsonMap()}});
    // A running deadline is left alone. Restarting it would let pings sent more often than the
    // pong timeout postpone the verdict on a dead connection for ever.
    if (!m_pongTimer.isActive())
        m_pongTimer.start(m_options.pongTimeout);
}

void OrderRealtimeService::noteActivity()
{
    // Every frame counts as a sign of life. Stamped rather than re-arming the timer
    // for each frame: the timer looks at the stamp when it fires.
    m_lastActivity.start();
    // Any frame ends the wait for a pong, not just the pong itself.
    if (m_pongTimer.isActive())
        m_pongTimer.stop();
    // onActivityTimer() does not re-arm the timer after sending a ping; the next frame does it
    // here.
    if (!m_activityTimer.isActive())
        m_activityTimer.start(m_activityTimeout);
}

void OrderRealtimeService::onActivityTimer()
{
    if (!isCurrentOpen(m_socket))
        return;
    const qint64 quietMs = m_lastActivity.elapsed();
    // Frames came in while the timer ran, so it sleeps for the remainder: with a limit of 30000 ms
    // and the last frame 12000 ms ago, it fires again in 18000 ms.
    if (quietMs < m_activityTimeout.count()) {
        m_activityTimer.start(std::chrono::milliseconds(m_activityTimeout.count() - quietMs));
        return;
    }
    sendPing();
}

void OrderRealtimeService::startPingTimer()
{
    m_pingTimer.start(m_options.pingInterval);
}

void OrderRealtimeService::scheduleReconnect()
{
    // Starting a running single-shot timer restarts it, so several losses in a row lead to one
    // attempt.
    m_reconnectTimer.start(m_options.reconnectDelay);
}

void OrderRealtimeService::onReconnectTimer()
{
    // The callers arm the timer after their status callback. If that callback connected again or
    // disconnected, the timer still fires and has to do nothing.
    if (m_isConnected || m_isConnecting || m_socket || !m_branchId)
        return;
    realtimeLog(QStringLiteral("Reconnecting..."));
    doConnect();
}

void OrderRealtimeService::onSocketError(QWebSocket *socket)
{
    if (!isCurrentOpen(socket))
        return;
    // Read first, because loseConnection() gives the socket up.
    const QString error = socket->errorString();
    realtimeLog(QStringLiteral("Error: %1").arg(error));
    // Also cuts the socket's signals, so a disconnected signal following this error does not
    // report the same loss twice.
    loseConnection(false);
    reportStatus(Status::error(error));
    scheduleReconnect();
}

void OrderRealtimeService::onSocketClosed(QWebSocket *socket)
{
    if (!isCurrentOpen(socket))
        return;
    realtimeLog(QStringLiteral("Connection closed"));
    loseConnection(false);
    reportStatus(Status::Disconnected);
    scheduleReconnect();
}

void OrderRealtimeService::onPongOverdue()
{
    if (!isCurrentOpen(m_socket))
        return;
    realtimeLog(QStringLiteral("No answer to ping within %1 ms: connection lost").arg(m_options.pongTimeout.count()));
    // Dropped without a closing handshake, since a peer that left the ping unanswered is not
    // expected to answer a close.
    loseConnection(false);
    reportStatus(Status::Disconnected);
    scheduleReconnect();
}

void OrderRealtimeService::failSubscription(const QString &error)
{
    realtimeLog(QStringLiteral("Auth error: %1").arg(error));
    // An open socket without the channel would look healthy and deliver nothing:
    // close it and let the reconnect authorise afresh.
    loseConnection(true);
    // Reported after the state is cleared, so a callback that calls connect() starts a fresh
    // attempt instead of finding the old one active.
    reportStatus(Status::AuthFailed);
    scheduleReconnect();
}

// Ends the current connection but keeps the branch, the token and m_hasSubscribed, which the
// reconnect needs to join again and to announce it as a rejoin.
void OrderRealtimeService::loseConnection(bool graceful)
{
    m_isConnected = false;
    m_isConnecting = false;
    m_subscribedChannel.clear();
    m_pingTimer.stop();
    m_activityTimer.stop();
    m_pongTimer.stop();
    if (m_authReply)
        m_authReply->abort();
    QWebSocket *socket = m_socket;
    // Cleared before the socket is retired, so whatever runs during the close no longer takes it
    // for the current one.
    m_socket = nullptr;
    m_socketOpen = false;
    retire(socket, this, graceful);
}

void OrderRealtimeService::reportStatus(const QString &text)
{
    // A copy: the callback may connect again and replace the stored one.
    const StatusCallback onStatus = m_onStatus;
    if (onStatus)
        onStatus(text);
}

} // namespace brivanta
