/*
 * Checks that HttpClient delivers a reply body complete and in order, or fails, however the bytes
 * arrive. A small local server answers with a numbered JSON list, in slices or in one go, with or
 * without a length, and possibly cut short. The tests set the server's public fields first, then
 * fetch through fetchFrom, which waits for the reply or throws. Server and client share one
 * thread, so the server makes progress only while that wait runs the event loop.
 */
#include <memory>

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "core/network/http_client.h"
#include "core/utils/json.h"
#include "support/await.h"
#include "support/test_main.h"

using namespace brivanta;

namespace {

// Serves one reply per connection, its body written a slice at a time, each
// slice only once the last has left, so the client sees it in many pieces.
class SlicedServer : public QObject
{
public:
    QByteArray body;
    // When false, the head carries no Content-Length and the closing of the connection is the only
    // sign that the body has ended.
    bool announceLength = true;
    qsizetype sendOnly = -1; //!< below 0: the whole body; else cut after this many bytes
    qsizetype sliceBytes = 48 * 1024;
    bool closeAtOnce = false; //!< the head, the bytes and the close in one go

    SlicedServer()
    {
        // No port is given, so the system picks a free one; base() reads it back for the client.
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

private:
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The request may come in several reads. The buffer is shared with the handler, so it
        // lasts from one readyRead to the next.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            // The empty line ends the request head. The property makes sure that bytes arriving
            // later on this socket do not trigger a second reply.
            if (!request->contains("\r\n\r\n") || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
            // The length announced is that of the full body even when sendOnly cuts it. That
            // mismatch is what lets the client notice the cut.
            if (announceLength)
                head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
            socket->write(head + "\r\n");
            const qsizetype end = sendOnly < 0 ? body.size() : sendOnly;
            if (closeAtOnce) {
                socket->write(body.left(end));
                // Data already written is still sent before the socket closes, so head, bytes and
                // close reach the client close together.
                socket->disconnectFromHost();
                return;
            }
            // The closure is copied into the connection and also called directly below. The shared
            // counter keeps both copies at the same position.
            auto sent = std::make_shared<qsizetype>(0);
            auto next = [this, socket, sent, end] {
                // bytesWritten can report part of a slice. Going on only with an empty buffer
                // keeps the slices apart and lets the last one leave before the connection is
                // closed.
                if (socket->bytesToWrite() > 0)
                    return;
                if (*sent >= end) {
                    socket->disconnectFromHost();
                    return;
                }
                // With sendOnly at 2 MiB this gives 42 slices of 49152 bytes and a last one of
                // 32768; with 1000 there is a single slice of 1000.
                const qsizetype n = std::min(sliceBytes, end - *sent);
                socket->write(body.constData() + *sent, n);
                *sent += n;
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, next);
            // If the head is still in the buffer this call returns at once, and the head's own
            // bytesWritten starts the first slice.
            next();
        });
    }

    QTcpServer m_server;
};

// A JSON list of numbered elements, about `bytes` long: any piece lost,
// doubled or out of order shows in the numbers.
QByteArray numberedList(qsizetype bytes, int *count)
{
    QByteArray text = "[";
    int n = 0;
    // Elements are added whole until the size is reached, so the text ends up slightly longer than
    // asked: by less than one element plus the closing bracket.
    while (text.size() < bytes) {
        if (n > 0)
            text += ',';
        text += "{\"n\":" + QByteArray::number(n) + ",\"name\":\"item " + QByteArray::number(n) + " with a longer name\"}";
        ++n;
    }
    text += ']';
    *count = n;
    return text;
}

// What the client answers for a request to `server` (throws its failure).
HttpResponse fetchFrom(const SlicedServer &server, bool raw, qint64 limit = 0)
{
    QNetworkAccessManager network;
    HttpClient client(&network, HttpClientOptions{.baseUrl = server.base()});
    HttpRequest request;
    request.path = QStringLiteral("/menu-items");
    request.rawReply = raw;
    // 0 sets no limit that the 3 MiB bodies of the first test would run into.
    request.maxReplyBytes = limit;
    return TestSupport::await(client.send(request));
}

} // namespace

class TestHttpReplyBody : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bodiesArriveWholeAndInOrder_data()
    {
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<bool>("announceLength");
        QTest::addColumn<bool>("raw");

        QTest::newRow("small, with its length") << qsizetype(2000) << true << false;
        QTest::newRow("small, until the connection closes") << qsizetype(2000) << false << false;
        // The list overshoots the requested size by some 50 bytes at most, so taking off 200 keeps
        // the body below PiecesFrom.
        QTest::newRow("just under the size kept in pieces") << HttpReplyBody::PiecesFrom - 200 << true << false;
        QTest::newRow("large, with its length") << qsizetype(3 * 1024 * 1024) << true << false;
        QTest::newRow("large, until the connection closes") << qsizetype(3 * 1024 * 1024) << false << false;
        QTest::newRow("large bytes, with its length") << qsizetype(3 * 1024 * 1024) << true << true;
        QTest::newRow("large bytes, until the connection closes") << qsizetype(3 * 1024 * 1024) << false << true;
    }
    void bodiesArriveWholeAndInOrder()
    {
        QFETCH(qsizetype, bytes);
        QFETCH(bool, announceLength);
        QFETCH(bool, raw);

        SlicedServer server;
        int count = 0;
        server.body = numberedList(bytes, &count);
        server.announceLength = announceLength;
        const HttpResponse response = fetchFrom(server, raw);

        QCOMPARE(response.status, 200);
        // A raw reply is compared byte for byte. Sizes go first, so a lost piece is reported with
        // both numbers.
        if (raw) {
            QCOMPARE(response.raw.size(), server.body.size());
            QVERIFY(response.raw == server.body);
            return;
        }
        QVERIFY(response.body.isArray());
        const JsonList list = response.body.toArray();
        QCOMPARE(list.size(), qsizetype(count));
        for (qsizetype i = 0; i < list.size(); ++i) {
            // Element i must carry the number i. If element 7 came twice, position 8 would hold 7
            // and the test would stop there.
            if (list.at(i).toMap().value(QStringLiteral("n")).toInteger() != i)
                QFAIL(qPrintable(QStringLiteral("element %1 is out of place").arg(i)));
        }
    }

    void cutOrOversizedBodiesFail_data()
    {
        QTest::addColumn<bool>("announceLength");
        QTest::addColumn<qsizetype>("sendOnly");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<bool>("closeAtOnce");

        // The head promises a little over 3 MiB and the connection closes after 2 MiB.
        QTest::newRow("cut mid-body") << true << qsizetype(2 * 1024 * 1024) << qint64(0) << false << false;
        QTest::newRow("cut mid-body, bytes") << true << qsizetype(2 * 1024 * 1024) << qint64(0) << true << false;
        QTest::newRow("cut in the first piece") << true << qsizetype(1000) << qint64(0) << false << false;
        // Closed in the same breath as the head: the network layer may then
        // end the reply without an error, and only the length tells.
        QTest::newRow("cut with the head, closed at once") << true << qsizetype(1000) << qint64(0) << false << true;
        QTest::newRow("cut with the head, closed at once, bytes") << true << qsizetype(1000) << qint64(0) << true << true;
        // These two rows send the whole body, so the limit is the only reason to fail. In the
        // first the length gives the excess away beforehand; in the second the client has to count
        // what arrives.
        QTest::newRow("announced over the limit") << true << qsizetype(-1) << qint64(1024 * 1024) << true << false;
        QTest::newRow("over the limit without a length") << false << qsizetype(-1) << qint64(1024 * 1024) << true << false;
    }
    void cutOrOversizedBodiesFail()
    {
        QFETCH(bool, announceLength);
        QFETCH(qsizetype, sendOnly);
        QFETCH(qint64, limit);
        QFETCH(bool, raw);
        QFETCH(bool, closeAtOnce);

        SlicedServer server;
        int count = 0;
        server.body = numberedList(3 * 1024 * 1024, &count);
        server.announceLength = announceLength;
        server.sendOnly = sendOnly;
        server.closeAtOnce = closeAtOnce;
        try {
            const HttpResponse response = fetchFrom(server, raw, limit);
            // Reaching this line means a cut or oversized body was passed off as an answer. The
            // status and size in the message show what was accepted.
            QFAIL(qPrintable(QStringLiteral("answered %1 with %2 bytes").arg(response.status).arg(response.raw.size())));
        } catch (const HttpFailure &failure) {
            // Although a 200 head was sent, the failure must carry no response, so callers cannot
            // mistake it for an answer from the server.
            QVERIFY(!failure.response());
            // Where a limit is set, the text must name the size as the reason; a failure for some
            // other cause does not pass.
            if (limit > 0)
                QVERIFY2(failure.toString().contains(QStringLiteral("larger than")), qPrintable(failure.toString()));
        }
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestHttpReplyBody)
#include "tst_http_reply_body.moc"
