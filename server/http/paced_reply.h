#pragma once

#include <QByteArray>

#include <memory>

class QObject;
class QTcpSocket;

namespace brivanta::server {

class StreamedEnvelope;

//! Sends a body made a piece at a time as one `Transfer-Encoding: chunked` reply:
//! head (which announces the chunked body) and firstPiece now, and the next piece
//! only once the socket's queue has drained below pieceBytes, so neither the whole
//! body nor more than about two pieces of it are ever held. The rest belongs to the
//! socket: a client that disconnects, or a server that closes the connection, frees
//! what the body's writer still holds. `going` counts the replies under way while
//! each one lasts.
void sendInPieces(QTcpSocket *socket, const QByteArray &head, QByteArray firstPiece, std::shared_ptr<StreamedEnvelope> pieces,
                  qsizetype pieceBytes, std::shared_ptr<int> going);

//! The reply going out a piece at a time on that socket (destroyed once it is out or
//! the connection ends), or null.
QObject *replyGoingOut(QTcpSocket *socket);

} // namespace brivanta::server
