#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <functional>

namespace brivanta::server {

class ConnectionWatch;

//! What one client may cost the stand-in. The defaults are the served values; tests
//! shorten them.
struct ConnectionLimits {
    qint64 maxHeaderBytes = 16 * 1024;          //!< request line and headers of one request
    qint64 maxBodyBytes = 1024 * 1024;          //!< a JSON or form body
    qint64 maxUploadBodyBytes = 8 * 1024 * 1024; //!< a multipart body of a route that takes files (logos)
    //! From the connection's start, or the first byte of a later request, to the end of its headers.
    std::chrono::milliseconds headerTimeout{10000};
    //! From the end of a request's headers to the end of its body, however steadily it trickles.
    std::chrono::milliseconds bodyTimeout{30000};
    //! Silence allowed between requests and within a body.
    std::chrono::milliseconds idleTimeout{60000};
    //! Open connections (websockets included). Beyond it the oldest connection of a
    //! client that has not signed in makes room; when every one has, the newest is refused.
    int maxConnections = 256;
};

//! The listening socket of the stand-in. QtHttpServer reads a whole request into
//! memory before anyone sees it and never times a connection out, so every accepted
//! connection is watched here first, byte by byte as it arrives:
//! - a declared body beyond the route's limit is answered 413 at once (without reading
//!   it), headers beyond their limit 431, a body without a declared length 411;
//! - headers that do not arrive within the header timeout, a body that does not
//!   arrive within the body timeout, and a connection silent for the idle timeout are
//!   closed (408 for a request begun);
//! - a connection counts as signed in once a request on it carries a valid token (a
//!   websocket: once it joins a private channel with a signature). At maxConnections a
//!   new connection takes the slot of the oldest one that has not signed in (answered
//!   503 when a request of it was under way), so clients that never sign in cannot
//!   hold every slot; only when all of them are signed in is the newcomer answered 503.
//! A refused request never reaches the HTTP parser: the answer goes straight to the
//! socket, the rest of the request is read and dropped, and the connection closes.
//! Websocket upgrades are left alone once their headers have passed.
class ConnectionGuard : public QTcpServer
{
public:
    //! True when the route of the request line takes uploads (the larger body limit).
    using UploadRoute = std::function<bool(const QByteArray &method, const QString &path)>;
    //! True when an "Authorization" header value carries a token that is valid now.
    using SignedIn = std::function<bool(const QByteArray &authorization)>;

    //! httpServer: the QtHttpServer object this listener is bound to; the guard stops
    //! its reading of a refused connection.
    ConnectionGuard(ConnectionLimits limits, UploadRoute isUpload, SignedIn isSignedIn, QObject *httpServer);

    int openConnections() const { return int(m_watches.size()); }
    //! The connection from that peer (an upgraded websocket) has signed in.
    void markSignedIn(const QHostAddress &peer, quint16 peerPort);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class ConnectionWatch;

    ConnectionLimits m_limits;
    UploadRoute m_isUpload;
    SignedIn m_isSignedIn;
    QObject *m_httpServer;
    //! The open connections, oldest first.
    QList<ConnectionWatch *> m_watches;
};

} // namespace brivanta::server
