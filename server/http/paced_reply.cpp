/*
 * Writes one HTTP reply in chunks, at the pace its socket drains. sendInPieces() creates a body
 * object owned by the socket, which sends the head and the first chunk; after that each
 * bytesWritten signal lets feed() top up the queue. The object removes itself after the last chunk
 * or on a disconnect, and replyGoingOut() finds it among the socket's children by its object name.
 */
#include "server/http/paced_reply.h"

#include "server/http/streamed_envelope.h"

#include <QTcpSocket>

namespace brivanta::server {

namespace {

const QString PacedReplyName = QStringLiteral("pacedReply");

//! One chunked reply going out; a child of its socket.
class PacedReplyBody : public QObject
{
public:
    PacedReplyBody(QTcpSocket *socket, std::shared_ptr<StreamedEnvelope> pieces, qsizetype pieceBytes, std::shared_ptr<int> going)
        : QObject(socket), m_socket(socket), m_pieces(std::move(pieces)), m_pieceBytes(pieceBytes), m_going(std::move(going))
    {
        ++*m_going;
        setObjectName(PacedReplyName);
        connect(socket, &QIODevice::bytesWritten, this, &PacedReplyBody::feed);
        connect(socket, &QAbstractSocket::disconnected, this, &PacedReplyBody::finish);
    }

    ~PacedReplyBody() override { release(); }

    //! head, then the first chunk; the rest follows from feed().
    void begin(const QByteArray &head, const QByteArray &firstPiece)
    {
        // Chunk sizes are written in hexadecimal: a first piece of 4096 bytes is announced as
        // "1000".
        QByteArray start = head;
        start += QByteArray::number(firstPiece.size(), 16);
        start += "\r\n";
        m_socket->write(start);
        m_socket->write(firstPiece);
        feed();
    }

private:
    void feed()
    {
        if (!m_pieces)
            return;
        while (m_socket->bytesToWrite() < m_pieceBytes) {
            if (m_socket->state() != QAbstractSocket::ConnectedState) {
                // Nobody left to read the rest.
                finish();
                return;
            }
            // An empty piece must not be written as a chunk, since a chunk of size 0 marks the end
            // of the body.
            const QByteArray piece = m_pieces->next(m_pieceBytes);
            // Each chunk's closing line break goes with the next chunk's size.
            if (!piece.isEmpty()) {
                m_socket->write("\r\n" + QByteArray::number(piece.size(), 16) + "\r\n");
                m_socket->write(piece);
            }
            if (m_pieces->finished()) {
                m_socket->write("\r\n0\r\n\r\n");
                finish();
                return;
            }
        }
    }

    void finish()
    {
        // Signals are cut first so that none reaches feed() or finish() again before the object
        // goes. The deletion is deferred because this may be running inside feed() or one of the
        // socket's signals.
        disconnect(m_socket, nullptr, this, nullptr);
        release();
        deleteLater();
    }

    //! Lets go of the body's writer and leaves the count (once).
    void release()
    {
        // Reached from finish() and again from the destructor; a null writer shows that the count
        // was already lowered.
        if (!m_pieces)
            return;
        m_pieces.reset();
        --*m_going;
    }

    QTcpSocket *m_socket;
    std::shared_ptr<StreamedEnvelope> m_pieces;
    qsizetype m_pieceBytes;
    std::shared_ptr<int> m_going;
};

} // namespace

QObject *replyGoingOut(QTcpSocket *socket)
{
    return socket->findChild<QObject *>(PacedReplyName, Qt::FindDirectChildrenOnly);
}

void sendInPieces(QTcpSocket *socket, const QByteArray &head, QByteArray firstPiece, std::shared_ptr<StreamedEnvelope> pieces,
                  qsizetype pieceBytes, std::shared_ptr<int> going)
{
    auto *body = new PacedReplyBody(socket, std::move(pieces), pieceBytes, std::move(going));
    body->begin(head, firstPiece);
}

} // namespace brivanta::server
