/*
 * Sends real HTTP requests to a running backend and turns each asynchronous reply into a plain
 * value that a test can compare. send and sendForm each build a request on the base URL, block in
 * a signal spy until the reply finishes or the wait runs out, then copy the outcome into an
 * HttpResult before the reply is scheduled for deletion. get, post and login are layers over send,
 * and bearer turns the token from login into headers for later calls.
 */
#pragma once

// A small synchronous HTTP client for the backend tests: real requests over loopback,
// each bounded by a timeout, waited for with QSignalSpy (no sleeping).

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>

#include "server/backend_server.h"

namespace brivanta::server::testing {

// Holds copies, so it stays valid after the reply object is gone. sendForm fills only status,
// error, timedOut, body and json; the other fields keep their defaults there.
struct HttpResult {
    int status = 0; //!< 0 when no reply arrived
    // Qt also reports HTTP refusals here: a 404 gives ContentNotFoundError, so a value other than
    // NoError does not mean that the transport failed.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool timedOut = false; //!< the client gave up (the reply was aborted)
    QByteArray body;
    // Empty unless the body is a JSON object, so looking up a key after a failed call gives an
    // undefined value.
    QJsonObject json;
    QByteArray contentType;
    //! How the body was framed on the wire: its Content-Length, or "chunked".
    QByteArray contentLength;
    QByteArray transferEncoding;
    qint64 elapsedMs = 0;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

class ServerTestClient
{
public:
    // The address is read once, here, so the server must already be listening when the client is
    // built.
    explicit ServerTestClient(const BackendServer &server) : m_base(server.baseUrl()) {}
    explicit ServerTestClient(QUrl base) : m_base(std::move(base)) {}

    //! Sends one request and waits for its end, at most timeout (then aborts it).
    HttpResult send(const QByteArray &method, const QString &path, const QByteArray &body = {}, const Headers &headers = {},
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000), const QUrlQuery &query = {})
    {
        QUrl url = m_base;
        // The path is taken in decoded form, where a "?" would be escaped as part of it;
        // parameters therefore have to come through query.
        url.setPath(path);
        if (!query.isEmpty())
            url.setQuery(query);
        QNetworkRequest request(url);
        // Redirects are not followed, so a test sees the 3xx status itself.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("Accept", "application/json");
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Applied after the defaults, so a caller's Accept or Content-Type replaces the one set
        // above.
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);

        QElapsedTimer clock;
        clock.start();
        QNetworkReply *reply = m_nam.sendCustomRequest(request, method, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        HttpResult result;
        // The reply is checked first because a finished signal sent before the spy existed would
        // never reach it, and the wait would run to its full timeout.
        if (!reply->isFinished() && !finished.wait(int(timeout.count()))) {
            result.timedOut = true;
            reply->abort();
        }
        result.elapsedMs = clock.elapsed();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = reply->error();
        // Aborting can close the reply, and reading a closed device only logs a warning; the body
        // then stays empty.
        if (reply->isOpen())
            result.body = reply->readAll();
        result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        result.contentLength = reply->rawHeader("Content-Length");
        result.transferEncoding = reply->rawHeader("Transfer-Encoding");
        const QJsonDocument document = QJsonDocument::fromJson(result.body);
        if (document.isObject())
            result.json = document.object();
        reply->deleteLater();
        return result;
    }

    HttpResult get(const QString &path, const Headers &headers = {}, const QUrlQuery &query = {})
    {
        return send("GET", path, {}, headers, std::chrono::milliseconds(5000), query);
    }

    HttpResult post(const QString &path, const QJsonObject &body, const Headers &headers = {})
    {
        return send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
    }

    // One field of a form. The name and fileName are put between quotes as they are, so they must
    // not contain a double quote.
    struct FormPart {
        QString name;
        QByteArray body;
        QString fileName;     //!< set: a file part
        QByteArray contentType; //!< of a file part
    };

    //! Sends a multipart/form-data body and waits for its end, at most 5 s.
    HttpResult sendForm(const QByteArray &method, const QString &path, const QList<FormPart> &parts, const Headers &headers = {})
    {
        auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const FormPart &part : parts) {
            QHttpPart http;
            // A part named "logo" with fileName "a.png" becomes form-data; name="logo";
            // filename="a.png"; without a fileName it is a plain field.
            const QString disposition = part.fileName.isEmpty()
                                            ? QStringLiteral("form-data; name=\"%1\"").arg(part.name)
                                            : QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(part.name, part.fileName);
            http.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
            if (!part.contentType.isEmpty())
                http.setHeader(QNetworkRequest::ContentTypeHeader, part.contentType);
            http.setBody(part.body);
            multipart->append(http);
        }
        QUrl url = m_base;
        url.setPath(path);
        QNetworkRequest request(url);
        // No Content-Type is set for the request, because Qt adds the multipart one with the
        // boundary it generated.
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = m_nam.sendCustomRequest(request, method, multipart);
        // The upload reads from the multipart while the request runs, so the reply owns it and
        // both are destroyed together.
        multipart->setParent(reply);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        HttpResult result;
        if (!reply->isFinished() && !finished.wait(5000)) {
            result.timedOut = true;
            reply->abort();
        }
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = reply->error();
        if (reply->isOpen())
            result.body = reply->readAll();
        result.json = QJsonDocument::fromJson(result.body).object();
        reply->deleteLater();
        return result;
    }

    //! The token of a good sign-in, or an empty text.
    QString login(const QString &email, const QString &password)
    {
        // A refusal, a timeout or a reply without data.token passes through the chained lookups as
        // an empty text, not as an error.
        const HttpResult result = post(QStringLiteral("/api/login"),
                                       {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
        return result.json.value(QStringLiteral("data")).toObject().value(QStringLiteral("token")).toString();
    }

    static Headers bearer(const QString &token, Headers more = {})
    {
        // Since send lets a later header of the same name win, an Authorization entry in more
        // would override this token.
        more.prepend({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toLatin1()});
        return more;
    }

    // For requests that the helpers here do not build; the manager must outlive the replies it
    // creates.
    QNetworkAccessManager &network() { return m_nam; }

private:
    QUrl m_base;
    QNetworkAccessManager m_nam;
};

//! The keys of a JSON object in order, to compare a reply's shape.
inline QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

//! A valid one-pixel PNG image.
inline const QByteArray PngBytes = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

} // namespace brivanta::server::testing
