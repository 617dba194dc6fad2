#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <functional>

namespace brivanta::server {

//! What one client may cost the stand-in. The defaults are the served values; tests
//! shorten them.
struct ConnectionLimits {
    qint64 maxHeaderBytes = 16 * 1024;          //!< request line and headers of one request
    qint64 maxBodyBytes = 1024 * 1024;          //!< a JSON or form body
    qint64 maxUploadBodyBytes = 8 * 1024 * 1024; //!< a multipart body of a route that takes files (logos)
    //! From the connection's start, or the first byte of a later request, to the end of its headers.
    std::chrono::milliseconds headerTimeout{10000};
    //! Silence allowed between requests and within a body.
    std::chrono::milliseconds idleTimeout{60000};
    //! Open connections (websockets included); the newest beyond it is refused.
    int maxConnections = 256;
};

//! The listening socket of the stand-in. QtHttpServer reads a whole request into
//! memory before anyone sees it and never times a connection out, so every accepted
//! connection is watched here first, byte by byte as it arrives:
//! - a declared body beyond the route's limit is answered 413 at once (without reading
//!   it), headers beyond their limit 431, a body without a declared length 411;
//! - headers that do not arrive within the header timeout, and a connection silent
//!   for the idle timeout, are closed;
//! - beyond maxConnections the newest connection is answered 503 and closed.
//! A refused request never reaches the HTTP parser: the answer goes straight to the
//! socket, the rest of the request is read and dropped, and the connection closes.
//! Websocket upgrades are left alone once their headers have passed.
class ConnectionGuard : public QTcpServer
{
public:
    //! True when the route of the request line takes uploads (the larger body limit).
    using UploadRoute = std::function<bool(const QByteArray &method, const QString &path)>;

    //! httpServer: the QtHttpServer object this listener is bound to; the guard stops
    //! its reading of a refused connection.
    ConnectionGuard(ConnectionLimits limits, UploadRoute isUpload, QObject *httpServer);

    int openConnections() const { return m_open; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class ConnectionWatch;

    ConnectionLimits m_limits;
    UploadRoute m_isUpload;
    QObject *m_httpServer;
    int m_open = 0;
};

} // namespace brivanta::server
