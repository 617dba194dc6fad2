#include "core/network/http_client.h"

#include <algorithm>
#include <coroutine>
#include <utility>

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "core/utils/coroutine_waiters.h"
#include "core/utils/large_blocks.h"
#include "core/utils/stay_suspended.h"

namespace brivanta {

QByteArray newIdempotencyKey()
{
    return QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

bool HttpRequest::hasHeader(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &[key, existing] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            existing = value;
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QString> HttpResponse::message() const
{
    if (!body.isMap())
        return std::nullopt;
    const JsonValue m = body.toMap().value(QStringLiteral("message"));
    if (!m.isString())
        return std::nullopt;
    return m.toString();
}

HttpFailure::HttpFailure(HttpFailureKind kind, const HttpRequest &request, std::optional<HttpResponse> response, QString detail)
    : m_kind(kind)
    , m_request{request.method, request.url, request.sentToken}
    , m_response(std::move(response))
    , m_detail(std::move(detail))
{
    refreshText();
}

void HttpFailure::setCause(std::optional<ApiException> cause)
{
    m_cause = std::move(cause);
    refreshText();
}

namespace {
const char *kindName(HttpFailureKind kind)
{
    switch (kind) {
    case HttpFailureKind::ConnectionTimeout: return "connection timeout";
    case HttpFailureKind::SendTimeout: return "send timeout";
    case HttpFailureKind::ReceiveTimeout: return "receive timeout";
    case HttpFailureKind::BadCertificate: return "bad certificate";
    case HttpFailureKind::BadResponse: return "bad response";
    case HttpFailureKind::Cancelled: return "cancelled";
    case HttpFailureKind::ConnectionError: return "connection error";
    case HttpFailureKind::Other: return "other";
    }
    return "other";
}
} // namespace

QString HttpFailure::toString() const
{
    QString text = QString::fromLatin1(m_request.method) + u' ' + m_request.url.path();
    if (m_response)
        text += QStringLiteral(" -> %1").arg(m_response->status);
    else
        text += QStringLiteral(" -> %1").arg(QLatin1String(kindName(m_kind)));
    if (m_cause)
        text += QStringLiteral(": ") + m_cause->message();
    else if (m_response && m_response->message())
        text += QStringLiteral(": ") + *m_response->message();
    else if (!m_detail.isEmpty())
        text += QStringLiteral(": ") + m_detail;
    return text;
}

void HttpFailure::refreshText()
{
    m_what = toString().toUtf8();
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    auto port = [](const QUrl &u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

//! One read on its way and whoever waits for it.
struct HttpSharedRead
{
    std::optional<HttpResponse> response;
    std::exception_ptr failure;
    CoroutineWaiters waiters;
};

struct HttpReadsInFlight
{
    //! Keyed by httpReadKey; an entry leaves when its read ends or a write
    //! or forgetReadsInFlight() lets it go.
    QHash<QByteArray, std::shared_ptr<HttpSharedRead>> reads;
    //! Requests other than reads between the start of send() and their end.
    int writes = 0;
    //! Told once no write is on its way (afterWritesEnd).
    std::vector<std::pair<QPointer<const QObject>, std::function<void()>>> afterWrites;
};

namespace {

//! Tells those waiting for the writes to end, unless another one started
//! meanwhile (they wait for that one too).
void tellWritesEnded(const std::shared_ptr<HttpReadsInFlight> &reads)
{
    if (reads->writes > 0)
        return;
    const auto waiting = std::exchange(reads->afterWrites, {});
    for (const auto &[context, fn] : waiting) {
        if (context)
            fn();
    }
}

//! Counts one write while it is on its way. The last one to end tells the
//! waiting ones a turn later, once its caller went on from the answer.
class HttpWriteOnItsWay
{
public:
    HttpWriteOnItsWay(std::shared_ptr<HttpReadsInFlight> reads, QPointer<QNetworkAccessManager> network)
        : m_reads(std::move(reads))
        , m_network(std::move(network))
    {
        ++m_reads->writes;
    }
    ~HttpWriteOnItsWay()
    {
        if (--m_reads->writes > 0 || !m_network)
            return;
        QTimer::singleShot(0, m_network.data(), [reads = m_reads] { tellWritesEnded(reads); });
    }
    HttpWriteOnItsWay(const HttpWriteOnItsWay &) = delete;
    HttpWriteOnItsWay &operator=(const HttpWriteOnItsWay &) = delete;

private:
    std::shared_ptr<HttpReadsInFlight> m_reads;
    QPointer<QNetworkAccessManager> m_network;
};

bool isPlainRead(const HttpRequest &request)
{
    if (request.multipart)
        return false;
    return request.readOnly || (request.method == "GET" && !request.json);
}

//! What makes two reads the same: the method and address, every header the
//! hooks set (the token and the branch among them), the body, how the reply
//! is read and the time limits. Held in memory only.
QByteArray httpReadKey(const HttpRequest &request, const HttpClientOptions &options)
{
    QList<QPair<QByteArray, QByteArray>> headers = request.headers;
    for (auto &header : headers)
        header.first = header.first.toLower();
    std::sort(headers.begin(), headers.end());
    QByteArray key = request.method + ' ' + request.url.toEncoded();
    for (const auto &[name, value] : headers)
        key += '\n' + name + ": " + value;
    if (request.json)
        key += '\n' + Json::write(*request.json);
    const auto connectLimit = request.timeoutOverride.value_or(options.connectTimeout);
    const auto receiveLimit = request.timeoutOverride.value_or(options.receiveTimeout);
    key += '\n' + QByteArray(request.rawReply ? "raw " : "json ") + QByteArray::number(request.maxReplyBytes) + ' '
        + QByteArray::number(qint64(connectLimit.count())) + ' ' + QByteArray::number(qint64(receiveLimit.count()));
    return key;
}

//! Waits for the reply to finish. The request goes on inside the reply's
//! finished signal, not from a queued call: that would cost every request one
//! more turn of the event loop, which a quick answer (an order placed over
//! the local network) spends waiting. What runs on from there deletes neither
//! the reply (deleteLater) nor its manager (it lives as long as the
//! container). When the request ended the reply itself (its time limit, a
//! redirect elsewhere, a reply too large: *endedHere), finished is emitted
//! inside that slot, whose sender (the request's own timer) goes with the
//! request: it goes on from the event loop then. Awaited as a named object:
//! this compiler destroys a temporary awaited in a coroutine twice.
struct HttpReplyFinished
{
    QNetworkReply *reply;
    const bool *endedHere;

    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QNetworkReply *r = reply;
        QObject::connect(
            r, &QNetworkReply::finished, r,
            [r, handle, ended = endedHere] {
                if (*ended)
                    QMetaObject::invokeMethod(r, [handle] { handle.resume(); }, Qt::QueuedConnection);
                else
                    handle.resume();
            },
            Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}
};

} // namespace

HttpClient::HttpClient(QPointer<QNetworkAccessManager> network, HttpClientOptions options)
    : m_network(std::move(network))
    , m_options(std::move(options))
    , m_reads(std::make_shared<HttpReadsInFlight>())
{
    returnLargeBlocksWhenFreed();
}

std::shared_ptr<HttpClient> HttpClient::copyWith(HttpClientOptions options) const
{
    auto copy = std::make_shared<HttpClient>(m_network, std::move(options));
    copy->m_hooks = m_hooks;
    copy->m_reads = m_reads;
    return copy;
}

void HttpClient::forgetReadsInFlight()
{
    m_reads->reads.clear();
}

bool HttpClient::hasWritesOnTheirWay() const
{
    return m_reads->writes > 0;
}

void HttpClient::afterWritesEnd(const QObject *context, std::function<void()> fn)
{
    m_reads->afterWrites.emplace_back(context, std::move(fn));
    if (m_reads->writes == 0 && m_network)
        QTimer::singleShot(0, m_network.data(), [reads = m_reads] { tellWritesEnded(reads); });
}

QUrl HttpClient::resolve(const QString &path, const QueryParams &query) const
{
    QUrl url;
    if (path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        url = QUrl(path);
    } else {
        url = m_options.baseUrl;
        QString basePath = url.path();
        while (basePath.endsWith(u'/'))
            basePath.chop(1);
        const QString relative = path.startsWith(u'/') ? path : u'/' + path;
        const qsizetype q = relative.indexOf(u'?');
        // Tolerant: a segment the caller percent-encoded ("a%2Fb") stays one segment.
        url.setPath(basePath + (q >= 0 ? relative.left(q) : relative), QUrl::TolerantMode);
        if (q >= 0)
            url.setQuery(relative.mid(q + 1));
    }
    if (!query.isEmpty()) {
        QUrlQuery q(url);
        for (const auto &[key, value] : query)
            q.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(key)), QString::fromUtf8(QUrl::toPercentEncoding(value)));
        url.setQuery(q);
    }
    return url;
}

void HttpReplyBody::take(QNetworkReply &reply)
{
    // A reply this client ended (abort: its time limit, a redirect elsewhere,
    // a body too large) is closed, and what it held is gone with it.
    if (!reply.isOpen())
        return;
    const qint64 announced = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (m_pieces.isEmpty() && m_head.size() < PiecesFrom && announced < PiecesFrom) {
        if (m_head.isEmpty() && announced > 0)
            m_head.reserve(announced);
        m_head += reply.readAll();
        m_size = m_head.size();
        return;
    }
    // Appending a chain's menu into one buffer here would copy what came before
    // at every growth, on this (the UI) thread. It is read instead into pieces of
    // a fixed, large capacity: blocks that size are mapped for themselves and
    // unmapped when freed, so a body's tens of MB never sit in this thread's heap
    // afterwards (where giving them back to the system would hold the heap's lock
    // against this thread for a long while).
    for (qint64 available = reply.bytesAvailable(); available > 0; available = reply.bytesAvailable()) {
        if (m_pieces.isEmpty() || m_pieces.last().size() >= HttpReadPieceBytes) {
            QByteArray fresh;
            fresh.reserve(HttpReadPieceBytes);
            m_pieces.append(std::move(fresh));
        }
        QByteArray &piece = m_pieces.last();
        const qsizetype had = piece.size();
        const qsizetype room = qsizetype(std::min<qint64>(HttpReadPieceBytes - had, available));
        piece.resize(had + room);
        const qint64 read = reply.read(piece.data() + had, room);
        piece.resize(had + std::max<qint64>(read, 0));
        if (read <= 0)
            break;
        m_size += read;
    }
}

QByteArray HttpReplyBody::joined() const
{
    if (m_pieces.isEmpty())
        return m_head;
    if (m_head.isEmpty() && m_pieces.size() == 1)
        return m_pieces.constFirst();
    QByteArray whole;
    whole.reserve(m_size);
    whole += m_head;
    for (const QByteArray &piece : m_pieces)
        whole += piece;
    return whole;
}

namespace {

// A body this large (a chain's menu is megabytes) is joined and decoded on a
// worker thread, so the event loop keeps running meanwhile; smaller ones are not
// worth the hop.
constexpr qsizetype OffThreadBodyBytes = HttpReplyBody::PiecesFrom;

JsonValue decodeBody(const QByteArray &raw)
{
    if (raw.trimmed().isEmpty())
        return JsonValue();
    try {
        return Json::parse(raw);
    } catch (const JsonError &) {
        // Raw HTML or plain text from a proxy: keep it as text so callers see no map.
        return JsonValue(QString::fromUtf8(raw));
    }
}

QHttpMultiPart *buildMultipart(const MultipartBody &body, QString *error)
{
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : body.fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(value.toUtf8());
        multi->append(part);
    }
    static const QMimeDatabase mimes;
    for (const HttpFilePart &file : body.files) {
        auto *device = new QFile(file.filePath, multi);
        if (!device->open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("The file %1 could not be read.").arg(QFileInfo(file.filePath).fileName());
            delete multi;
            return nullptr;
        }
        const QString fileName = file.fileName.isEmpty() ? QFileInfo(file.filePath).fileName() : file.fileName;
        const QString type = file.contentType.isEmpty() ? mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension).name() : file.contentType;
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(file.field, fileName));
        part.setHeader(QNetworkRequest::ContentTypeHeader, type);
        part.setBodyDevice(device);
        multi->append(part);
    }
    return multi;
}

// The connection ended or failed after the status line: what arrived of the
// body is no answer (a menu or a photo cut short), so the request fails as a
// network error would, whatever the status said.
bool endedMidReply(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
        return true;
    default:
        return false;
    }
}

//! The kind of a transport failure and whether it is a failure of the
//! socket. Whether the request may have reached the backend is not told by
//! the error: a refused connection is also how Qt's own re-send of a request
//! it already wrote ends when the backend went away meanwhile.
HttpFailureKind kindForNetworkError(QNetworkReply::NetworkError error, bool *socketError)
{
    *socketError = false;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        *socketError = true;
        return HttpFailureKind::ConnectionError;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
        *socketError = true;
        return HttpFailureKind::ConnectionError;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpFailureKind::ConnectionTimeout;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpFailureKind::BadCertificate;
    case QNetworkReply::OperationCanceledError:
        return HttpFailureKind::Cancelled;
    default:
        return HttpFailureKind::Other;
    }
}

} // namespace

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    const bool read = isPlainRead(request);
    if (!read) {
        forgetReadsInFlight();
        if (!request.keyless && !request.hasHeader(IdempotencyKeyHeader))
            request.setHeader(IdempotencyKeyHeader, newIdempotencyKey());
    }
    request.url = resolve(request.path, request.query);
    // Failures are thrown through an exception_ptr built outside the throw
    // expression: GCC 12 mishandles temporaries of a throw inside a coroutine.
    if (!m_network) {
        const QString detail = QStringLiteral("the application is closing");
        HttpFailure cancelled(HttpFailureKind::Cancelled, request, std::nullopt, detail);
        cancelled.setSentNothing(true);
        const std::exception_ptr closing = std::make_exception_ptr(cancelled);
        std::rethrow_exception(closing);
    }
    std::optional<HttpWriteOnItsWay> writing;
    if (!read)
        writing.emplace(m_reads, m_network);
    for (const HttpHooks &hooks : m_hooks) {
        if (hooks.onRequest)
            co_await hooks.onRequest(&request);
    }
    if (read)
        co_return co_await sendRead(std::move(request));
    co_return co_await transfer(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::sendRead(HttpRequest request)
{
    const QByteArray key = httpReadKey(request, m_options);
    const std::shared_ptr<HttpReadsInFlight> reads = m_reads;
    const std::shared_ptr<HttpSharedRead> joined = reads->reads.value(key);
    if (joined) {
        co_await CoroutineWaitersAwaiter{&joined->waiters};
        if (joined->failure)
            std::rethrow_exception(joined->failure);
        // A copy named here: co_return of any other lvalue moves from it.
        HttpResponse reply = *joined->response;
        co_return reply;
    }
    const auto shared = std::make_shared<HttpSharedRead>();
    reads->reads.insert(key, shared);
    const QPointer<QNetworkAccessManager> owner = m_network;
    try {
        QCoro::Task<HttpResponse> sending = transfer(std::move(request));
        shared->response = co_await std::move(sending);
    } catch (...) {
        shared->failure = std::current_exception();
    }
    if (reads->reads.value(key) == shared)
        reads->reads.remove(key);
    // With the owner gone the waiters stay suspended, as the read itself
    // would have.
    shared->waiters.finish(owner.data());
    if (shared->failure)
        std::rethrow_exception(shared->failure);
    HttpResponse reply = *shared->response;
    co_return reply;
}

QCoro::Task<HttpResponse> HttpClient::transfer(HttpRequest request)
{
    QNetworkRequest qreq(request.url);
    qreq.setTransferTimeout(0);
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    qreq.setMaximumRedirectsAllowed(m_options.maxRedirects);
    for (const auto &[name, value] : m_options.defaultHeaders) {
        if (request.multipart && name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            continue;
        if (!request.hasHeader(name))
            qreq.setRawHeader(name, value);
    }
    for (const auto &[name, value] : request.headers)
        qreq.setRawHeader(name, value);

    QPointer<QNetworkReply> reply;
    if (request.multipart) {
        QString error;
        QHttpMultiPart *multi = buildMultipart(*request.multipart, &error);
        if (!multi) {
            HttpFailure notBuilt(HttpFailureKind::Other, request, std::nullopt, error);
            notBuilt.setSentNothing(true);
            const std::exception_ptr unreadable = std::make_exception_ptr(notBuilt);
            std::rethrow_exception(unreadable);
        }
        reply = m_network->sendCustomRequest(qreq, request.method, multi);
        multi->setParent(reply);
    } else if (request.json) {
        reply = m_network->sendCustomRequest(qreq, request.method, Json::write(*request.json));
    } else {
        reply = m_network->sendCustomRequest(qreq, request.method);
    }

    // Set before this request ends the reply itself (see HttpReplyFinished).
    bool endedHere = false;
    const QUrl origin = request.url;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [r = reply.data(), origin, &endedHere](const QUrl &target) {
        // The token and branch header must never reach another host.
        if (sameOrigin(origin, target)) {
            Q_EMIT r->redirectAllowed();
        } else {
            endedHere = true;
            r->abort();
        }
    });

    // Whether a byte of the request was written, on any connection: Qt
    // reports each (re-)send it wrote, and the progress of a body. Nothing
    // else proves that the backend cannot have acted on the request.
    bool written = false;
    const auto noteWritten = [&written, onWritten = request.onWritten] {
        if (written)
            return;
        written = true;
        if (onWritten)
            onWritten();
    };

    // Our own timer: the connect phase until the request went out, then the
    // receive phase, restarted by every piece of the answer. It lives as long
    // as this request, so it is the context of the connections that note
    // what the request left behind.
    bool timedOut = false;
    bool sent = !request.json && !request.multipart;
    QTimer timer;
    timer.setSingleShot(true);
    const auto connectLimit = request.timeoutOverride.value_or(m_options.connectTimeout);
    const auto receiveLimit = request.timeoutOverride.value_or(m_options.receiveTimeout);
    timer.start(connectLimit);
    QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, &endedHere, r = reply.data()]() {
        timedOut = true;
        endedHere = true;
        r->abort();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &timer, noteWritten);
    QObject::connect(reply, &QNetworkReply::uploadProgress, &timer, [&](qint64 done, qint64 total) {
        if (done > 0)
            noteWritten();
        if (total > 0 && done == total && !sent) {
            sent = true;
            timer.start(receiveLimit);
        }
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer, [&]() { timer.start(receiveLimit); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &timer, [&](qint64, qint64) { timer.start(receiveLimit); });
    bool tooLarge = false;
    if (request.maxReplyBytes > 0) {
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&tooLarge, &endedHere, r = reply.data(), limit = request.maxReplyBytes](qint64 received, qint64 total) {
            if (received > limit || total > limit) {
                tooLarge = true;
                endedHere = true;
                r->abort();
            }
        });
    }

    // The body is taken piece by piece as it arrives, in pieces the network
    // thread hands over no larger than HttpReadPieceBytes: read whole at the end, or
    // in whatever bursts the network gives, a reply of megabytes (a chain's menu)
    // is one long copy on this thread.
    reply->setReadBufferSize(HttpReadPieceBytes);
    HttpReplyBody body;
    const QMetaObject::Connection reading = QObject::connect(reply, &QNetworkReply::readyRead, reply,
                                                             [&body, r = reply.data()] { body.take(*r); });

    if (!reply->isFinished()) {
        HttpReplyFinished finished{reply.data(), &endedHere};
        co_await finished;
    }
    timer.stop();
    QObject::disconnect(reading);

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError netError = reply->error();
    body.take(*reply);
    // A connection closed right behind the head and the first bytes can end
    // the reply without an error: fewer bytes than announced are a cut too.
    // (A reply the network layer decompressed announces no length any more.)
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool cutShort = netError == QNetworkReply::NoError && request.method != QByteArrayLiteral("HEAD") && announced.isValid()
                          && body.size() < announced.toLongLong();
    reply->deleteLater();

    std::optional<HttpFailure> failure;
    if (tooLarge) {
        failure.emplace(HttpFailureKind::Other, request, std::nullopt, QStringLiteral("the reply is larger than %1 bytes").arg(request.maxReplyBytes));
    } else if (timedOut) {
        failure.emplace(sent ? HttpFailureKind::ReceiveTimeout : HttpFailureKind::ConnectionTimeout, request, std::nullopt);
    } else if (statusAttr.isValid() && !endedMidReply(netError) && !cutShort) {
        HttpResponse response{statusAttr.toInt(), JsonValue()};
        const bool wantsBytes = request.rawReply && response.status >= 200 && response.status <= 299;
        if (body.size() < OffThreadBodyBytes) {
            if (wantsBytes)
                response.raw = body.joined();
            else
                response.body = decodeBody(body.joined());
        } else {
            // A copy: this client may go with its owner while the worker runs.
            const QPointer<QNetworkAccessManager> owner = m_network;
            // The pieces are joined on the worker too, and let go there.
            if (wantsBytes) {
                QFuture<QByteArray> joining = QtConcurrent::run([body = std::move(body)] { return body.joined(); });
                response.raw = co_await joining;
                joining = QFuture<QByteArray>();
            } else {
                QFuture<JsonValue> decoding = QtConcurrent::run([body = std::move(body)] { return decodeBody(body.joined()); });
                response.body = co_await decoding;
                // The future's copy goes now, so the body's last holder decides
                // where the tree is freed (a worker, for the menu).
                decoding = QFuture<JsonValue>();
            }
            // The owner went while the worker ran: like a request still in
            // flight then, this one never resumes into services that are gone.
            co_await staySuspendedIfGone(owner);
        }
        if (response.status >= 200 && response.status <= 299)
            co_return response;
        failure.emplace(HttpFailureKind::BadResponse, request, response);
    } else {
        bool socketError = false;
        const QNetworkReply::NetworkError error = cutShort ? QNetworkReply::RemoteHostClosedError : netError;
        const HttpFailureKind kind = kindForNetworkError(error, &socketError);
        failure.emplace(kind, request, std::nullopt, QStringLiteral("network error %1").arg(int(error)));
        failure->setSocketError(socketError);
        // The network layer reports a write before the failure that follows
        // it, so an error of its own with nothing written proves nothing left.
        // Any part of an answer (a status, a cut body) proves the request
        // arrived; a request this client ended itself (a redirect elsewhere)
        // may have been written just as it ended.
        failure->setSentNothing(!written && !statusAttr.isValid() && !cutShort && !endedHere);
    }
    for (const HttpHooks &hooks : m_hooks) {
        if (hooks.onError)
            co_await hooks.onError(&*failure);
    }
    const std::exception_ptr failed = std::make_exception_ptr(*failure);
    failure.reset();
    std::rethrow_exception(failed);
}

} // namespace brivanta
