#include "core/widgets/image_cache.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtConcurrent/QtConcurrentRun>

namespace brivanta {

const Provider<std::shared_ptr<ImageCache>> imageCacheProvider{"imageCacheProvider", [](Ref &) { return std::make_shared<ImageCache>(); }};

QString ImageSource::key() const
{
    if (localFile)
        return QStringLiteral("file:") + *localFile;
    if (remote)
        return QStringLiteral("url:") + remote->toString();
    return {};
}

ImageCache::ImageCache(Options options)
    : m_options(options)
    , m_network(new QNetworkAccessManager(this))
{
    m_images.setMaxCost(options.maxImages);
}

ImageCache::~ImageCache() = default;

std::optional<QImage> ImageCache::cached(const ImageSource &source) const
{
    if (const QImage *image = m_images.object(source.key()))
        return *image;
    return std::nullopt;
}

void ImageCache::load(const ImageSource &source, QObject *context, std::function<void(const QImage &)> done)
{
    if (source.isNull()) {
        done(QImage());
        return;
    }
    const QString key = source.key();
    if (const QImage *image = m_images.object(key)) {
        done(*image);
        return;
    }
    const bool started = m_waiting.contains(key);
    m_waiting[key].append(Waiter{context, std::move(done)});
    if (started)
        return;

    if (source.localFile) {
        auto *watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key] {
            finish(key, watcher->result());
            watcher->deleteLater();
        });
        const QString path = *source.localFile;
        watcher->setFuture(QtConcurrent::run([path] { return QImage(path); }));
        return;
    }
    QNetworkRequest request(*source.remote);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    const qint64 limit = m_options.maxBytes;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64) {
        if (received > limit)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] {
        reply->deleteLater();
        QImage image;
        if (reply->error() == QNetworkReply::NoError)
            image.loadFromData(reply->readAll());
        finish(key, image);
    });
}

void ImageCache::finish(const QString &key, const QImage &image)
{
    if (!image.isNull())
        m_images.insert(key, new QImage(image));
    const QList<Waiter> waiters = m_waiting.take(key);
    for (const Waiter &waiter : waiters) {
        if (waiter.context)
            waiter.done(image);
    }
}

} // namespace brivanta
