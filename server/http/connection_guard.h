#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <optional>

namespace brivanta::server {

class ConnectionWatch;

//! What one client may cost the stand-in. The defaults are the served values; tests
//! shorten them.
struct ConnectionLimits {
    qint64 maxHeaderBytes = 16 * 1024;          //!< request line and headers of one request
    qint64 maxBodyBytes = 1024 * 1024;          //!< a JSON or form body
    qint64 maxUploadBodyBytes = 8 * 1024 * 1024; //!< a multipart body of a route that takes files (logos)
    //! From the first byte of a request to the end of its headers.
    std::chrono::milliseconds headerTimeout{10000};
    //! From the end of a request's headers to the end of its body, however steadily it trickles.
    std::chrono::milliseconds bodyTimeout{30000};
    //! Silence allowed before a connection's first request, between requests and within a body.
    std::chrono::milliseconds idleTimeout{60000};
    //! Open connections (websockets included). Beyond it a connection of a user who
    //! holds more than maxConnectionsPerUser, else the oldest one that has not signed
    //! in, else one of a tenant whose users hold more than maxConnectionsPerTenant,
    //! makes room; when none is left, the newest is refused.
    int maxConnections = 256;
    //! The signed-in connections of one user that keep their slots when the stand-in is
    //! full; the user's connections beyond them give way to newcomers.
    int maxConnectionsPerUser = 32;
    //! The same for all the users of one tenant together: a tenant can make as many
    //! accounts as it likes, and the slots are every tenant's.
    int maxConnectionsPerTenant = 128;
};

//! Who a signed-in connection is counted against.
struct ConnectionOwner {
    qint64 userId = 0;   //!< 0: a user not known, counted against no one's share
    qint64 tenantId = 0; //!< 0: none (a user of no tenant)
};

//! The listening socket of the stand-in. QtHttpServer reads a whole request into
//! memory before anyone sees it and never times a connection out, so every accepted
//! connection is watched here first, byte by byte as it arrives:
//! - a declared body beyond the route's limit is answered 413 at once (without reading
//!   it), headers beyond their limit 431, a body without a declared length 411;
//! - headers that do not arrive within the header timeout of the request's first
//!   byte, or a body that does not arrive within the body timeout, are answered 408
//!   and the connection closed; a connection silent for the idle timeout before a
//!   request (the first one or the next one) is closed without a word, since an
//!   answer there would be read by the client as the reply to its next request;
//! - a connection counts as signed in once a request on it has arrived whole with a
//!   valid token (a websocket: once it joins a private channel, counted for the user
//!   who asked for its signature). At maxConnections a new connection takes the slot
//!   of the oldest connection of a user beyond maxConnectionsPerUser, else of the
//!   oldest one that has not signed in (answered 503 when a request of it was under
//!   way), else of a tenant beyond maxConnectionsPerTenant, so neither clients that
//!   never sign in nor one user's or one tenant's many connections can hold every
//!   slot; only when no such connection is left is the newcomer answered 503.
//! A refused request never reaches the HTTP parser: the answer goes straight to the
//! socket, the rest of the request is read and dropped, and the connection closes.
//! Websocket upgrades are left alone once their headers have passed.
class ConnectionGuard : public QTcpServer
{
public:
    //! True when the route of the request line takes uploads (the larger body limit).
    using UploadRoute = std::function<bool(const QByteArray &method, const QString &path)>;
    //! The user (and tenant) whose valid token an "Authorization" header value carries,
    //! else nullopt.
    using SignedIn = std::function<std::optional<ConnectionOwner>(const QByteArray &authorization)>;

    //! httpServer: the QtHttpServer object this listener is bound to; the guard stops
    //! its reading of a refused connection.
    ConnectionGuard(ConnectionLimits limits, UploadRoute isUpload, SignedIn isSignedIn, QObject *httpServer);

    int openConnections() const { return int(m_watches.size()); }
    //! The connection from that peer (an upgraded websocket) has signed in as owner.
    void markSignedIn(const QHostAddress &peer, quint16 peerPort, ConnectionOwner owner);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class ConnectionWatch;

    //! The connection that gives its slot to a newcomer, or null when none may.
    ConnectionWatch *slotToFree() const;

    ConnectionLimits m_limits;
    UploadRoute m_isUpload;
    SignedIn m_isSignedIn;
    QObject *m_httpServer;
    //! The open connections, oldest first.
    QList<ConnectionWatch *> m_watches;
};

} // namespace brivanta::server
