/*
 * Downloads an address once for all callers that ask while the transfer runs. The first fetch for
 * a key registers a state and starts the download; later ones wait on that state and take a copy
 * of its bytes. The entry goes when the download ends, so nothing is cached and the next call
 * downloads again. The table of running downloads and the network manager are shared statics used
 * without a lock, so calls belong on one thread.
 */
#include "core/network/shared_download.h"

#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QCoroSignal>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "core/network/http_client.h"
#include "core/utils/coroutine_waiters.h"

namespace brivanta::SharedDownload {

struct SharedDownloadState
{
    std::optional<QByteArray> bytes;
    CoroutineWaiters waiters;
};

namespace {

// The application object owns the manager. The QPointer turns null when the manager is destroyed,
// so no dangling pointer is handed out.
QNetworkAccessManager *sharedDownloadNetwork()
{
    static QPointer<QNetworkAccessManager> network;
    if (!network)
        network = new QNetworkAccessManager(QCoreApplication::instance());
    return network;
}

QHash<QByteArray, std::shared_ptr<SharedDownloadState>> &sharedDownloadsInFlight()
{
    static QHash<QByteArray, std::shared_ptr<SharedDownloadState>> downloads;
    return downloads;
}

QCoro::Task<std::optional<QByteArray>> sharedDownloadOnce(QUrl url, qint64 maxBytes)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(int(TransferTimeout.count()));
    // With this policy a redirect is followed only after redirectAllowed is emitted, which the
    // handler below decides.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QPointer<QNetworkReply> reply = sharedDownloadNetwork()->get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [r = reply.data(), url](const QUrl &target) {
        // Never from https down to http, nor to another host in clear text.
        if (sameOrigin(url, target) || target.scheme() == QLatin1String("https"))
            Q_EMIT r->redirectAllowed();
        else
            r->abort();
    });
    // Stops early on the announced size or on what has arrived. An unknown total is -1, so then
    // only the received count can trip the limit.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [r = reply.data(), maxBytes](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes)
            r->abort();
    });
    // A reply that has already finished would not emit the signal again, and the wait would never
    // end.
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    std::optional<QByteArray> bytes;
    if (reply->error() == QNetworkReply::NoError) {
        // Reads one byte past the limit to tell "exactly full" from "too big": with a limit of
        // 100, a 150-byte body gives 101 bytes and is dropped.
        QByteArray body = reply->read(maxBytes + 1);
        if (body.size() <= maxBytes)
            bytes = std::move(body);
    }
    reply->deleteLater();
    co_return bytes;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> fetch(QUrl url, qint64 maxBytes)
{
    // The limit is part of the key because the same address can succeed under one limit and fail
    // under a smaller one.
    const QByteArray key = url.toEncoded() + ' ' + QByteArray::number(maxBytes);
    const std::shared_ptr<SharedDownloadState> joined = sharedDownloadsInFlight().value(key);
    if (joined) {
        co_await CoroutineWaitersAwaiter{&joined->waiters};
        // A copy named here: co_return of any other lvalue moves from it.
        std::optional<QByteArray> bytes = joined->bytes;
        co_return bytes;
    }
    const auto state = std::make_shared<SharedDownloadState>();
    // Registered before the first wait, so a caller arriving during the download finds it.
    sharedDownloadsInFlight().insert(key, state);
    QCoro::Task<std::optional<QByteArray>> downloading = sharedDownloadOnce(url, maxBytes);
    state->bytes = co_await std::move(downloading);
    if (sharedDownloadsInFlight().value(key) == state)
        sharedDownloadsInFlight().remove(key);
    // Runs after the bytes are set and the entry is gone: woken waiters find the result, and a new
    // fetch starts afresh.
    state->waiters.finish(sharedDownloadNetwork());
    std::optional<QByteArray> bytes = state->bytes;
    co_return bytes;
}

} // namespace brivanta::SharedDownload
