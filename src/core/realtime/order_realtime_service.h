#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "core/providers/provider_container.h"
#include "core/utils/json.h"

class QNetworkReply;
class QWebSocket;

namespace brivanta {

//! Where the realtime server lives and how patient the client is with it. The
//! defaults are the values of the product; tests shorten the delays.
struct OrderRealtimeOptions
{
    QUrl socketBaseUrl;  //!< ws:// or wss:// origin of the realtime server (a path, if any, is kept)
    QString appKey;      //!< the realtime server's public application key
    QUrl authUrl;        //!< private channel authorisation: the REST base followed by "/broadcasting/auth"
    QString clientName = QStringLiteral("brivanta-pos"); //!< the "client" query parameter of the socket address
    std::chrono::milliseconds reconnectDelay{5000};      //!< after any failure or loss, fixed, no limit on attempts
    std::chrono::milliseconds pingInterval{30000};       //!< keep-alive while connected
    //! Silence from the server after which the client pings on its own. A smaller
    //! "activity_timeout" announced by the server wins.
    std::chrono::milliseconds activityTimeout{30000};
    //! How long a ping may stay unanswered (by a pong or any other frame) before the
    //! connection counts as lost: a half-open socket never reports its own end.
    std::chrono::milliseconds pongTimeout{30000};
    std::chrono::milliseconds connectTimeout{20000}; //!< websocket handshake
    std::chrono::milliseconds authTimeout{10000};    //!< channel authorisation request
};

//! The options of the build; tests override this provider to point at the backend stand-in.
extern const Provider<OrderRealtimeOptions> orderRealtimeOptionsProvider;

//! The one realtime connection of the application: a websocket to the realtime
//! server (Pusher protocol 7), subscribed to the private order channel of one
//! branch ("private-orders.<branch>"), reporting its state as status texts and
//! every order event of that channel through the callbacks of the one who
//! connected it (the shell, which hands the events to the features through
//! the registry's order-event listeners). It keeps no order data.
//!
//! Failures never end it: a refused socket, a lost or half-open connection and a
//! refused channel authorisation all close the socket and try again after
//! `reconnectDelay`, until disconnect(). Everything runs on the UI thread.
class OrderRealtimeService : public QObject
{
    Q_OBJECT

public:
    using StatusCallback = std::function<void(const QString &)>;
    using EventCallback = std::function<void()>;

    explicit OrderRealtimeService(OrderRealtimeOptions options, QObject *parent = nullptr);
    ~OrderRealtimeService() override;

    //! Listens to the order channel of `branchId`, authorised with `token`. The
    //! callbacks replace earlier ones. For the branch already connected or being
    //! connected only the callbacks and the token change; for another branch the
    //! current connection (or attempt) is dropped first (reporting "🔴 Reverb
    //! disconnected" to the new callbacks) and the new channel is joined.
    //! Completes when the socket is open or the attempt failed (a reconnect is then
    //! scheduled); it never throws. `onResubscribed` runs after every successful
    //! subscription but the first since connect(), since events sent while the
    //! socket was down are not replayed.
    QCoro::Task<> connect(QString token, qint64 branchId, StatusCallback onStatus, EventCallback onNewOrder,
                          EventCallback onOrderUpdate, EventCallback onResubscribed = {});
    //! Stops the timers, forgets branch and token and closes the socket. Reports
    //! "🔴 Reverb disconnected" only when something was active. Keeps the callbacks.
    QCoro::Task<> disconnect();

    //! The server confirmed the connection of the current socket.
    bool isConnected() const { return m_isConnected; }
    //! A websocket handshake is under way.
    bool isConnecting() const { return m_isConnecting; }
    //! The server confirmed the subscription to currentChannel() on the current socket.
    bool isSubscribed() const { return !m_subscribedChannel.isEmpty(); }
    //! The channel of the wanted branch; empty while disconnected.
    QString currentChannel() const;
    std::optional<qint64> branchId() const { return m_branchId; }
    //! The silence after which the client pings: the option, or the server's smaller value.
    std::chrono::milliseconds activityTimeout() const { return m_activityTimeout; }
    //! "<base>/app/<key>?protocol=7&client=<name>&version=1.0"
    QUrl socketUrl() const;
    const OrderRealtimeOptions &options() const { return m_options; }

    //! "private-orders." followed by the decimal branch id.
    static QString channelFor(qint64 branchId);

    //! The order event being reported, while its callbacks run (none at any
    //! other time): whether it announced a new order, and the order's id when
    //! its data names one ("order_id"). The id only tells events apart; no
    //! order data is taken from an event.
    struct OrderEvent
    {
        bool created = false;
        std::optional<qint64> orderId;
    };
    const std::optional<OrderEvent> &currentOrderEvent() const { return m_currentEvent; }

private:
    QCoro::Task<> doConnect();
    void handleMessage(QWebSocket *socket, const QString &text);
    void handleConnectionEstablished(QWebSocket *socket, const JsonMap &message);
    void handleSubscriptionSucceeded(QWebSocket *socket, const QString &channel);
    void handleOrderEvent(const QString &event, const QString &channel, bool created, const JsonValue &data);
    QCoro::Task<> subscribeTo(QString channel, QString socketId);
    QCoro::Task<QString> authorise(QString channel, QString socketId);
    void send(const JsonMap &message);
    void sendPing();
    void scheduleReconnect();
    void startPingTimer();
    void noteActivity();
    void onActivityTimer();
    void onSocketError(QWebSocket *socket);
    void onSocketClosed(QWebSocket *socket);
    void onPongOverdue();
    void onReconnectTimer();
    void failSubscription(const QString &error);
    //! Forgets the current socket and ends it; its late signals reach nobody.
    void loseConnection(bool graceful);
    void reportStatus(const QString &text);
    bool isCurrentOpen(const QWebSocket *socket) const { return socket && socket == m_socket && m_socketOpen; }

    OrderRealtimeOptions m_options;
    QWebSocket *m_socket = nullptr; //!< the current socket; absent while disconnected
    bool m_socketOpen = false;      //!< its handshake finished and its messages are handled
    bool m_isConnected = false;
    bool m_isConnecting = false;
    StatusCallback m_onStatus;
    EventCallback m_onNewOrder;
    EventCallback m_onOrderUpdate;
    EventCallback m_onResubscribed;
    QTimer m_reconnectTimer;
    QTimer m_pingTimer;
    QTimer m_activityTimer;
    QElapsedTimer m_lastActivity; //!< since the last frame from the server
    QTimer m_pongTimer;
    std::optional<qint64> m_branchId;
    std::optional<QString> m_token;
    QString m_subscribedChannel;
    bool m_hasSubscribed = false; //!< a subscription succeeded since connect(): the next one is a resubscription
    std::optional<OrderEvent> m_currentEvent;
    std::chrono::milliseconds m_activityTimeout;
    QNetworkAccessManager m_network; //!< its own: the REST client's hooks and timeouts do not apply here
    QPointer<QNetworkReply> m_authReply;
};

//! One service for the application, created disconnected; the role shells connect
//! and disconnect it.
extern const Provider<std::shared_ptr<OrderRealtimeService>> orderRealtimeServiceProvider;

} // namespace brivanta
