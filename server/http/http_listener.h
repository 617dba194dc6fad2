#pragma once

#include <QAbstractHttpServer>
#include <QHttpServerResponder>

#include <functional>

namespace brivanta::server {

//! The HTTP layer without Qt's router: every parsed request goes to one callback with
//! its socket, so the server can answer late, drop the connection, or record it.
class HttpListener : public QAbstractHttpServer
{
public:
    using RequestCallback = std::function<void(const QHttpServerRequest &, QTcpSocket *)>;

    explicit HttpListener(RequestCallback callback, QObject *parent = nullptr)
        : QAbstractHttpServer(parent), m_callback(std::move(callback)) {}

    static QHttpServerResponder responderFor(const QHttpServerRequest &request, QTcpSocket *socket)
    {
        return makeResponder(request, socket);
    }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        // A websocket upgrade accepted here (true, nothing written) is handed by the base
        // class to its websocket server; the realtime hub then takes the socket.
        if (request.value(QByteArrayLiteral("upgrade")).compare(QByteArrayLiteral("websocket"), Qt::CaseInsensitive) == 0)
            return true;
        m_callback(request, socket);
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    RequestCallback m_callback;
};

} // namespace brivanta::server
