#include "server/http/connection_guard.h"

#include "server/http/wire_reply.h"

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
        ++guard.m_open;
        m_headerTimer.setSingleShot(true);
        m_idleTimer.setSingleShot(true);
        // Connected before the HTTP server's own reader (it connects when the socket is
        // taken from the pending queue), so every chunk is seen here first.
        connect(socket, &QIODevice::readyRead, this, &ConnectionWatch::onReadyRead);
        connect(socket, &QIODevice::bytesWritten, this, &ConnectionWatch::onBytesWritten);
        connect(&m_headerTimer, &QTimer::timeout, this, [this] {
            refuse(408, "Request Timeout", QStringLiteral("The request took too long to arrive."));
        });
        connect(&m_idleTimer, &QTimer::timeout, this, &ConnectionWatch::onIdle);
        // A connection that sends nothing at all is cut by the header timeout.
        m_headerTimer.start(m_limits.headerTimeout);
    }

    ~ConnectionWatch() override
    {
        if (m_guard)
            --m_guard->m_open;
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
        if (m_head.isEmpty()) {
            // The first byte of a request: its headers now have to arrive in time.
            m_idleTimer.stop();
            if (!m_headerTimer.isActive())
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
    }

    void finishRequest()
    {
        m_state = State::Head;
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
        m_idleTimer.stop();
        m_socket->abort();
        // The HTTP server may have stopped watching this socket (after a request it
        // could not parse), so its end is taken care of here.
        m_socket->deleteLater();
    }

    QTcpSocket *m_socket;
    QPointer<ConnectionGuard> m_guard;
    ConnectionLimits m_limits;
    State m_state = State::Head;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    QTimer m_headerTimer;
    QTimer m_idleTimer;
};

ConnectionGuard::ConnectionGuard(ConnectionLimits limits, UploadRoute isUpload, QObject *httpServer)
    : QTcpServer(httpServer), m_limits(limits), m_isUpload(std::move(isUpload)), m_httpServer(httpServer)
{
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
    if (m_open >= m_limits.maxConnections) {
        // The newest goes: the connections already open keep being served.
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(refusalReply(503, "Service Unavailable", QStringLiteral("The server is busy. Please try again later.")));
        socket->disconnectFromHost();
        QTimer::singleShot(RefusalLinger, socket, [socket] { socket->abort(); socket->deleteLater(); });
        return;
    }
    new ConnectionWatch(socket, *this);
    addPendingConnection(socket);
}

} // namespace brivanta::server
