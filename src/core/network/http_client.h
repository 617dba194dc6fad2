#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "core/network/api_exception.h"
#include "core/network/write_attempt.h"
#include "core/utils/json.h"

namespace brivanta {

enum class HttpFailureKind { ConnectionTimeout, SendTimeout, ReceiveTimeout, BadCertificate, BadResponse, Cancelled, ConnectionError, Other };

struct HttpFilePart
{
    QString field;
    QString filePath;
    QString fileName; //!< empty: the last part of the path
    QString contentType; //!< empty: chosen from the file name
};

//! A multipart form: text fields in order, then file parts.
struct MultipartBody
{
    QList<QPair<QString, QString>> fields;
    QList<HttpFilePart> files;
};

using QueryParams = QList<QPair<QString, QString>>;

//! The most of a reply's body the network thread holds for the reader at a time.
inline constexpr qint64 HttpReadPieceBytes = 512 * 1024;

//! A reply's body as it arrives. A small one is read into one buffer sized from
//! its announced length; once the body is announced or found to be large, the
//! rest is read into pieces of HttpReadPieceBytes, so no piece copies what came
//! before it and the whole body is copied once, by joined(), on whatever thread
//! calls it.
class HttpReplyBody
{
public:
    //! A body from this size on is kept in pieces.
    static constexpr qsizetype PiecesFrom = 256 * 1024;

    //! Takes what reply has received of its body since the last call (nothing
    //! once the reply is closed). Read with a read buffer of HttpReadPieceBytes.
    void take(QNetworkReply &reply);
    qsizetype size() const { return m_size; }
    //! The bytes in order: no copy while they are in one piece.
    QByteArray joined() const;

private:
    QByteArray m_head;
    QList<QByteArray> m_pieces;
    qsizetype m_size = 0;
};

struct HttpRequest
{
    QByteArray method = "GET";
    //! Relative to the client's base address ("/orders"; percent-encoded
    //! segments stay as they are), or an absolute address.
    QString path;
    QueryParams query;
    std::optional<JsonValue> json;
    std::optional<MultipartBody> multipart;
    QList<QPair<QByteArray, QByteArray>> headers;
    //! Resolved by the client before the hooks run.
    QUrl url;
    //! The bearer token the request hook attached (never logged).
    std::optional<QString> sentToken;
    std::optional<std::chrono::milliseconds> timeoutOverride;
    //! Keep the reply's bytes as they came (HttpResponse::raw) instead of decoding JSON.
    bool rawReply = false;
    //! More reply bytes than this (when above 0) end the request as a failure.
    qint64 maxReplyBytes = 0;
    //! Changes nothing on the backend whatever its method (the reports are
    //! asked for by POST): handled as a read, like a GET.
    bool readOnly = false;
    //! A write the backend keeps no key for (the sign-in: sent again it only
    //! checks the password again): sent without an Idempotency-Key.
    bool keyless = false;
    //! Called once, on this thread, when a byte of the request is first known
    //! to have been written to a connection (any connection: Qt sends a
    //! request again by itself after a connection closed without a reply).
    std::function<void()> onWritten;

    bool hasHeader(QByteArrayView name) const;
    void setHeader(const QByteArray &name, const QByteArray &value);
};

struct HttpResponse
{
    int status = 0;
    //! The decoded JSON body; a body that is not JSON is kept as text, no body is undefined.
    JsonValue body;
    //! The bytes of the reply, for a request that asked for them (rawReply).
    QByteArray raw;

    //! The envelope's "success" is exactly true.
    bool isSuccess() const { return body.isMap() && body.toMap().value(QStringLiteral("success")).isTrue(); }
    JsonValue data() const { return body.isMap() ? body.toMap().value(QStringLiteral("data")) : JsonValue(); }
    //! The envelope's "message" when it is text.
    std::optional<QString> message() const;
};

//! What a failure keeps of its request: enough to report and judge it, never
//! the body.
struct FailedRequest
{
    QByteArray method;
    QUrl url;
    std::optional<QString> sentToken;
};

//! A failed request: its kind, the request, the reply when one arrived, and a
//! cause the error hook sets to one of the ApiException kinds. The text form
//! carries method, path, status and message only (never headers or bodies).
class HttpFailure : public std::exception
{
public:
    HttpFailure(HttpFailureKind kind, const HttpRequest &request, std::optional<HttpResponse> response, QString detail = {});

    HttpFailureKind kind() const { return m_kind; }
    const FailedRequest &request() const { return m_request; }
    const std::optional<HttpResponse> &response() const { return m_response; }
    std::optional<int> status() const { return m_response ? std::optional<int>(m_response->status) : std::nullopt; }
    const std::optional<ApiException> &cause() const { return m_cause; }
    void setCause(std::optional<ApiException> cause);
    bool socketError() const { return m_socketError; }
    void setSocketError(bool value) { m_socketError = value; }
    //! The failure proves the request never left this terminal, so the
    //! backend cannot have acted on it: no byte of it was ever written, on
    //! any connection (Qt sends a request again by itself after a connection
    //! closed without a reply, and a refused reconnect then says nothing of
    //! the first), or it was never handed to the network. False for every
    //! failure that comes after a byte was written (a timeout, a connection
    //! closed or reset, a refused re-send) and for any status, also where the
    //! backend most likely saw nothing.
    bool sentNothing() const { return m_sentNothing; }
    void setSentNothing(bool value) { m_sentNothing = value; }

    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    void refreshText();
    HttpFailureKind m_kind;
    FailedRequest m_request;
    std::optional<HttpResponse> m_response;
    std::optional<ApiException> m_cause;
    QString m_detail;
    bool m_socketError = false;
    bool m_sentNothing = false;
    QByteArray m_what;
};

struct HttpClientOptions
{
    QUrl baseUrl;
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds sendTimeout{15000};
    std::chrono::milliseconds receiveTimeout{15000};
    QList<QPair<QByteArray, QByteArray>> defaultHeaders{{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    int maxRedirects = 5;
};

struct HttpHooks
{
    //! Runs before each request is sent; may add headers.
    std::function<QCoro::Task<>(HttpRequest *)> onRequest;
    //! Runs when a request fails; may set the failure's cause.
    std::function<QCoro::Task<>(HttpFailure *)> onError;
};

struct HttpReadsInFlight;

//! The HTTP client under the REST client: base options, hooks, JSON and
//! multipart bodies, timeouts measured by its own timer (so a timeout is a
//! timeout, never a cancel) and redirects followed only within the origin of
//! the request.
//!
//! Every other request carries an Idempotency-Key: the one the caller set,
//! else a new one, so that Qt's own re-send of it is recognised; a request
//! marked keyless carries none.
//!
//! One read per resource at a time: a read (a GET without a body, or a
//! request marked readOnly) that asks, once its hooks ran, for what a read
//! still on its way asks for (the same method, address, headers, body and
//! limits: the same resource, user and branch) is not sent again; it waits
//! for that one and gets its reply or its failure. Every other request first
//! stops the reads on their way from taking new waiters, so a read asked for
//! after a write never gets an answer given before the write.
class HttpClient
{
public:
    //! The network manager belongs to its owner (the provider container): once
    //! it is gone, requests in flight never resume and new ones fail as cancelled.
    HttpClient(QPointer<QNetworkAccessManager> network, HttpClientOptions options);

    const HttpClientOptions &options() const { return m_options; }
    void addHooks(HttpHooks hooks) { m_hooks.push_back(std::move(hooks)); }
    const std::vector<HttpHooks> &hooks() const { return m_hooks; }
    //! A second client on the same network manager with other options, the same
    //! hooks and the same reads on their way (a write through either one
    //! stops both from joining older reads).
    std::shared_ptr<HttpClient> copyWith(HttpClientOptions options) const;

    QUrl resolve(const QString &path, const QueryParams &query) const;

    //! Sends the request, or joins the same read on its way (see above).
    //! Completes with the reply for a status of 200 to 299; throws HttpFailure
    //! otherwise (after the error hooks ran, once for every waiter).
    QCoro::Task<HttpResponse> send(HttpRequest request);

    //! Reads asked for from now on are sent anew, never joined to one already
    //! on its way: for news that the backend's data changed (another
    //! terminal's order). Those on their way still answer their waiters.
    void forgetReadsInFlight();

    //! Whether a request other than a read is on its way through this client
    //! or a copy of it: send() was called and has not ended yet.
    bool hasWritesOnTheirWay() const;
    //! Calls fn, unless context is gone by then, once no write is on its way:
    //! a turn of the event loop after the last one ended, so that its caller
    //! went on from the answer first (at the next turn when none is on its way).
    void afterWritesEnd(const QObject *context, std::function<void()> fn);

private:
    QCoro::Task<HttpResponse> transfer(HttpRequest request);
    QCoro::Task<HttpResponse> sendRead(HttpRequest request);

    QPointer<QNetworkAccessManager> m_network;
    HttpClientOptions m_options;
    std::vector<HttpHooks> m_hooks;
    std::shared_ptr<HttpReadsInFlight> m_reads;
};

//! True when both addresses have the same scheme, host and port.
bool sameOrigin(const QUrl &a, const QUrl &b);

} // namespace brivanta
