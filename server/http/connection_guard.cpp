#include "server/http/connection_guard.h"

#include "server/http/wire_reply.h"

#include <algorithm>

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace brivanta::server {

namespace {

const QByteArray HeadEnd = QByteArrayLiteral("\r\n\r\n");
//! How long a refused connection may go on sending before it is cut.
constexpr std::chrono::milliseconds RefusalLinger{2000};
const QString BusyMessage = QStringLiteral("The server is busy. Please try again later.");

QByteArray refusalReply(int status, QByteArrayView reason, const QString &message)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("success"), false},
                                                      {QStringLiteral("data"), QJsonValue::Null},
                                                      {QStringLiteral("message"), message}})
                                .toJson(QJsonDocument::Compact);
    return encodeHttpReply(status, "application/json", body, {{QByteArrayLiteral("Connection"), QByteArrayLiteral("close")}}, reason);
}

} // namespace

//! Follows the framing of the requests on one connection (request line, headers,
//! Content-Length) from the bytes as they arrive, ahead of the HTTP parser, and acts
//! on the limits. Lives as a child of its socket.
class ConnectionWatch : public QObject
{
public:
    ConnectionWatch(QTcpSocket *socket, ConnectionGuard &guard)
        : QObject(socket), m_socket(socket), m_guard(&guard), m_limits(guard.m_limits)
    {
        guard.m_watches.append(this);
        m_headerTimer.setSingleShot(true);
        m_bodyTimer.setSingleShot(true);
        m_idleTimer.setSingleShot(true);
        // Connected before the HTTP server's own reader (it connects when the socket is
        // taken from the pending queue), so every chunk is seen here first.
        connect(socket, &QIODevice::readyRead, this, &ConnectionWatch::onReadyRead);
        connect(socket, &QIODevice::bytesWritten, this, &ConnectionWatch::onBytesWritten);
        const auto tooSlow = [this] { refuse(408, "Request Timeout", QStringLiteral("The request took too long to arrive.")); };
        connect(&m_headerTimer, &QTimer::timeout, this, tooSlow);
        connect(&m_bodyTimer, &QTimer::timeout, this, tooSlow);
        connect(&m_idleTimer, &QTimer::timeout, this, &ConnectionWatch::onIdle);
        // Until its first request begins a connection is idle: a client may open one
        // ahead of need (HTTP clients keep spare connections) and use it much later.
        m_idleTimer.start(m_limits.idleTimeout);
    }

    ~ConnectionWatch() override { release(); }

    //! Who this connection signed in as; nullopt until it has.
    std::optional<ConnectionOwner> owner() const { return m_owner; }
    void markSignedIn(ConnectionOwner owner) { m_owner = owner; }
    bool isFrom(const QHostAddress &peer, quint16 peerPort) const
    {
        return m_socket->peerPort() == peerPort && m_socket->peerAddress() == peer;
    }

    //! Gives this connection's slot to a newcomer: a request under way, or a
    //! connection that has sent nothing yet, is answered 503 as a refused newcomer
    //! would be; one idle between requests (its client sends again on a new one) or a
    //! websocket is closed.
    void evict()
    {
        release();
        if (m_state == State::Passive) {
            // The websocket's own end (the hub drops it) follows the abort.
            m_socket->abort();
            return;
        }
        if (m_state == State::Body || (m_state == State::Head && (!m_head.isEmpty() || !m_sentAny)))
            refuse(503, "Service Unavailable", BusyMessage);
        else
            close();
    }

private:
    enum class State { Head, Body, Passive, Refused };

    void onReadyRead()
    {
        if (m_state == State::Passive)
            return;
        if (m_state == State::Refused) {
            m_socket->readAll(); // dropped
            return;
        }
        const QByteArray chunk = m_socket->peek(m_socket->bytesAvailable());
        qsizetype at = 0;
        while (at < chunk.size() && (m_state == State::Head || m_state == State::Body)) {
            if (m_state == State::Body) {
                const qint64 taken = std::min<qint64>(m_bodyLeft, chunk.size() - at);
                m_bodyLeft -= taken;
                at += taken;
                m_idleTimer.start(m_limits.idleTimeout);
                if (m_bodyLeft == 0)
                    finishRequest();
                continue;
            }
            at = readHead(chunk, at);
        }
    }

    //! Takes head bytes from chunk[at...]; answers where the head ended (or chunk's end).
    qsizetype readHead(const QByteArray &chunk, qsizetype at)
    {
        m_sentAny = true;
        if (m_head.isEmpty()) {
            // The first byte of a request: its headers now have to arrive in time,
            // counted from here, whatever silence came before.
            m_idleTimer.stop();
            m_headerTimer.start(m_limits.headerTimeout);
        }
        const qsizetype searchFrom = std::max<qsizetype>(0, m_head.size() - (HeadEnd.size() - 1));
        const qsizetype room = qsizetype(std::min<qint64>(m_limits.maxHeaderBytes + HeadEnd.size() - m_head.size(),
                                                          chunk.size() - at));
        m_head.append(chunk.constData() + at, room);
        const qsizetype end = m_head.indexOf(HeadEnd, searchFrom);
        if (end < 0) {
            if (m_head.size() > m_limits.maxHeaderBytes)
                refuse(431, "Request Header Fields Too Large", QStringLiteral("The request headers are too large."));
            return at + room;
        }
        const qsizetype headBytesInChunk = end + HeadEnd.size() - (m_head.size() - room);
        m_head.truncate(end);
        startBody();
        return at + headBytesInChunk;
    }

    void startBody()
    {
        m_headerTimer.stop();
        const QList<QByteArray> lines = m_head.split('\n');
        m_head.clear();
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3) {
            refuse(400, "Bad Request", QStringLiteral("The request could not be read."));
            return;
        }
        std::optional<qint64> length;
        bool upgrade = false;
        m_requestOwner.reset();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.first(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                const qint64 parsed = value.toLongLong(&ok);
                if (!ok || parsed < 0 || (length && *length != parsed)) {
                    refuse(400, "Bad Request", QStringLiteral("The request could not be read."));
                    return;
                }
                length = parsed;
            } else if (name == "transfer-encoding") {
                refuse(411, "Length Required", QStringLiteral("A request body needs a Content-Length."));
                return;
            } else if (name == "upgrade" && value.toLower().contains("websocket")) {
                upgrade = true;
            } else if (name == "authorization" && !m_owner && m_guard && m_guard->m_isSignedIn) {
                // Counted once the request has arrived whole: a token in headers
                // followed by a body that never ends must not keep the slot.
                m_requestOwner = m_guard->m_isSignedIn(value);
            }
        }
        const QByteArray method = requestLine.at(0);
        if (upgrade && method == "GET") {
            // From here on the realtime side reads the socket (with limits of its own).
            m_state = State::Passive;
            m_idleTimer.stop();
            return;
        }
        const QString path = QUrl(QString::fromLatin1(requestLine.at(1))).path();
        const bool upload = m_guard && m_guard->m_isUpload && m_guard->m_isUpload(method, path);
        const qint64 limit = upload ? m_limits.maxUploadBodyBytes : m_limits.maxBodyBytes;
        if (length.value_or(0) > limit) {
            refuse(413, "Payload Too Large", QStringLiteral("The request body is too large."));
            return;
        }
        m_bodyLeft = length.value_or(0);
        if (m_bodyLeft == 0) {
            finishRequest();
            return;
        }
        m_state = State::Body;
        m_idleTimer.start(m_limits.idleTimeout);
        // Each byte resets the idle timer; the body as a whole must still come in time.
        m_bodyTimer.start(m_limits.bodyTimeout);
    }

    void finishRequest()
    {
        if (m_requestOwner && !m_owner)
            m_owner = m_requestOwner;
        m_requestOwner.reset();
        m_state = State::Head;
        m_bodyTimer.stop();
        m_idleTimer.start(m_limits.idleTimeout);
    }

    void onBytesWritten()
    {
        if (m_state == State::Refused) {
            if (m_socket->bytesToWrite() == 0)
                m_socket->disconnectFromHost();
            return;
        }
        // A reply still going out is not silence.
        if (m_idleTimer.isActive())
            m_idleTimer.start(m_limits.idleTimeout);
    }

    void onIdle()
    {
        if (m_state != State::Refused && m_socket->bytesToWrite() > 0) {
            m_idleTimer.start(m_limits.idleTimeout);
            return;
        }
        close();
    }

    //! Answers the request here, keeps the HTTP parser away from the rest of it, and
    //! closes the connection once the answer is out (or after a short linger).
    void refuse(int status, QByteArrayView reason, const QString &message)
    {
        if (m_state == State::Refused || m_state == State::Passive)
            return;
        m_state = State::Refused;
        m_headerTimer.stop();
        m_bodyTimer.stop();
        m_head.clear();
        if (m_guard && m_guard->m_httpServer)
            QObject::disconnect(m_socket, &QIODevice::readyRead, m_guard->m_httpServer, nullptr);
        // What the parser had buffered of this request is dropped with it.
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        m_socket->readAll();
        m_socket->write(refusalReply(status, reason, message));
        m_idleTimer.start(std::min(m_limits.idleTimeout, RefusalLinger));
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            close();
    }

    void close()
    {
        m_headerTimer.stop();
        m_bodyTimer.stop();
        m_idleTimer.stop();
        m_socket->abort();
        // The HTTP server may have stopped watching this socket (after a request it
        // could not parse), so its end is taken care of here.
        m_socket->deleteLater();
    }

    //! Leaves the guard's count (once).
    void release()
    {
        if (m_guard && m_counted)
            m_guard->m_watches.removeOne(this);
        m_counted = false;
    }

    QTcpSocket *m_socket;
    QPointer<ConnectionGuard> m_guard;
    ConnectionLimits m_limits;
    State m_state = State::Head;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    std::optional<ConnectionOwner> m_owner;
    //! The user of the token of the request arriving now.
    std::optional<ConnectionOwner> m_requestOwner;
    bool m_sentAny = false;
    bool m_counted = true;
    QTimer m_headerTimer;
    QTimer m_bodyTimer;
    QTimer m_idleTimer;
};

ConnectionGuard::ConnectionGuard(ConnectionLimits limits, UploadRoute isUpload, SignedIn isSignedIn, QObject *httpServer)
    : QTcpServer(httpServer), m_limits(limits), m_isUpload(std::move(isUpload)), m_isSignedIn(std::move(isSignedIn)),
      m_httpServer(httpServer)
{
}

void ConnectionGuard::markSignedIn(const QHostAddress &peer, quint16 peerPort, ConnectionOwner owner)
{
    for (ConnectionWatch *watch : std::as_const(m_watches)) {
        if (watch->isFrom(peer, peerPort))
            watch->markSignedIn(owner);
    }
}

ConnectionWatch *ConnectionGuard::slotToFree() const
{
    // A user's oldest connections up to the share are theirs to keep; one beyond it
    // goes first, so one user (however many tokens it holds) cannot crowd out the
    // rest, nor push out a newcomer still on its first request. Then a connection
    // that never signed in: a crowd of those must not strip signed-in staff (a
    // waiter's realtime socket) of their slots. Last, the users of one tenant
    // together beyond the tenant's share: otherwise a tenant's few accounts, each
    // within its share, could hold every slot and shut the other tenants out; but a
    // single restaurant's staff may well hold more than that share of an idle stand-in.
    QHash<qint64, int> heldByUser;
    QHash<qint64, int> heldByTenant;
    ConnectionWatch *beyondTenantShare = nullptr;
    ConnectionWatch *anonymous = nullptr;
    for (ConnectionWatch *watch : m_watches) {
        const std::optional<ConnectionOwner> owner = watch->owner();
        if (!owner) {
            if (!anonymous)
                anonymous = watch;
            continue;
        }
        if (owner->userId != 0 && ++heldByUser[owner->userId] > m_limits.maxConnectionsPerUser)
            return watch;
        if (owner->tenantId != 0 && ++heldByTenant[owner->tenantId] > m_limits.maxConnectionsPerTenant && !beyondTenantShare)
            beyondTenantShare = watch;
    }
    return anonymous ? anonymous : beyondTenantShare;
}

void ConnectionGuard::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Replies go out whole in one write; without this the kernel would hold the
    // last short segment of a large reply until the peer's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_watches.size() >= m_limits.maxConnections) {
        if (ConnectionWatch *giving = slotToFree())
            giving->evict();
    }
    if (m_watches.size() >= m_limits.maxConnections) {
        // Every slot is a signed-in client's within its share: the newest goes, the others keep being served.
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(refusalReply(503, "Service Unavailable", BusyMessage));
        socket->disconnectFromHost();
        QTimer::singleShot(RefusalLinger, socket, [socket] { socket->abort(); socket->deleteLater(); });
        return;
    }
    new ConnectionWatch(socket, *this);
    addPendingConnection(socket);
}

} // namespace brivanta::server
