#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <QWebSocketProtocol>

#include <memory>

class QAbstractHttpServer;
class QWebSocket;

namespace brivanta::server {

//! The realtime side of the server: websockets upgraded on the HTTP port at
//! "/app/<key>", speaking the Pusher protocol version 7. Private channels are
//! joined with a signature from POST /api/broadcasting/auth; order changes are pushed
//! to "private-orders.<branch>".
class RealtimeHub : public QObject
{
    Q_OBJECT

public:
    RealtimeHub(QAbstractHttpServer &http, QString appKey, QString appSecret, QObject *parent = nullptr);
    ~RealtimeHub() override;

    const QString &appKey() const { return m_appKey; }
    const QString &appSecret() const { return m_appSecret; }

    //! Pushes "OrderCreated" or "OrderUpdated" with {"order_id"} to the branch's channel.
    void publishOrderEvent(qint64 branchId, qint64 orderId, bool created);
    //! The user asked for a channel signature for that socket (when it is open): the
    //! socket signs in as that user when it joins with it.
    void noteSigner(const QString &socketId, qint64 userId);

    // Test switches.
    //! While set, websocket upgrades are refused: the connection closes without a handshake.
    void setRefuseConnections(bool refuse);
    //! Closes every open websocket with that close code.
    void closeAll(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeGoingAway);
    //! Aborts every open websocket without a close frame (a server that went away).
    void dropAll();
    //! Sends this text frame, as it is, to every open websocket.
    void sendRawToAll(const QString &text);
    int connectionCount() const { return int(m_clients.size()); }
    int subscriberCount(const QString &channel) const;

Q_SIGNALS:
    void clientConnected(const QString &socketId);
    void subscribed(const QString &socketId, const QString &channel);
    //! A websocket joined a private channel with a valid signature: its client signed in,
    //! as the user who asked for the socket's signature (0 when no one here did).
    void signedIn(const QHostAddress &peer, quint16 peerPort, qint64 userId);
    void subscriptionRefused(const QString &socketId, const QString &channel);

private:
    struct Client {
        QString socketId;
        QSet<QString> channels;
        qint64 signer = 0; //!< the user of the last signature asked for this socket
    };

    void acceptPending();
    void handleText(QWebSocket *socket, const QString &text);
    void send(QWebSocket *socket, const QJsonObject &message);

    QAbstractHttpServer &m_http;
    QString m_appKey;
    QString m_appSecret;
    bool m_refusing = false;
    QMetaObject::Connection m_upgradeConnection;
    QHash<QWebSocket *, Client> m_clients;
};

} // namespace brivanta::server
