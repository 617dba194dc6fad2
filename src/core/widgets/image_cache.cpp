/*
 * Answers picture requests from memory, or starts one load per key and answers everyone waiting
 * for it. load() looks in m_images first, then queues the caller in m_waiting; finish() stores the
 * result and calls the waiters. Files are read and decoded on a pool thread, while downloads are
 * decoded in the reply's finished handler. Both maps are touched only by the cache's own methods
 * and handlers, not by the pool task, so they need no lock.
 */
#include "core/widgets/image_cache.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImageReader>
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
    // Pictures are inserted at QCache's default cost of 1, so the maximum cost is a number of
    // pictures, not bytes.
    m_images.setMaxCost(options.maxImages);
}

ImageCache::~ImageCache() = default;

namespace {

//! The key of one decoded size of a picture.
QString imageCacheKey(const ImageSource &source, QSize cover)
{
    if (cover.isEmpty())
        return source.key();
    // The key holds the box asked for, not the decoded size, for example "file:/a.png@100x80".
    return source.key() + QStringLiteral("@%1x%2").arg(cover.width()).arg(cover.height());
}

//! The picture read from the device, decoded at the size that covers the box
//! (the whole picture for an empty box). A format that cannot decode to a
//! size is scaled after decoding.
QImage readImageCovering(QIODevice *device, const QString &fileName, QSize cover)
{
    QImageReader reader;
    if (device)
        reader.setDevice(device);
    else
        reader.setFileName(fileName);
    if (!cover.isEmpty()) {
        // The reader's sizes are the stored picture's, before a rotation its
        // metadata asks for.
        const bool turned = reader.autoTransform() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize stored = reader.size();
        const QSize shown = turned ? stored.transposed() : stored;
        const QSize target = ImageCache::coveringSize(shown, cover);
        if (target.isValid() && target != shown)
            reader.setScaledSize(turned ? target.transposed() : target);
    }
    return reader.read();
}

} // namespace

QSize ImageCache::coveringSize(QSize fullSize, QSize cover)
{
    if (!fullSize.isValid() || fullSize.isEmpty() || cover.isEmpty())
        return fullSize;
    // A 4000x3000 picture for a 100x100 box becomes 133x100. An 80x60 one would have to grow to
    // cover it, so the check below returns 80x60.
    const QSize scaled = fullSize.scaled(cover, Qt::KeepAspectRatioByExpanding);
    if (scaled.width() >= fullSize.width() || scaled.height() >= fullSize.height())
        return fullSize;
    return scaled;
}

std::optional<QImage> ImageCache::cached(const ImageSource &source, QSize cover) const
{
    // The cache owns the image behind this pointer and may evict it later; the caller gets a copy,
    // which shares the pixels.
    if (const QImage *image = m_images.object(imageCacheKey(source, cover)))
        return *image;
    return std::nullopt;
}

void ImageCache::load(const ImageSource &source, QObject *context, std::function<void(const QImage &)> done, QSize cover)
{
    if (source.isNull()) {
        done(QImage());
        return;
    }
    const QString key = imageCacheKey(source, cover);
    if (const QImage *image = m_images.object(key)) {
        done(*image);
        return;
    }
    // Must be read before the next line, because operator[] creates the entry.
    const bool started = m_waiting.contains(key);
    m_waiting[key].append(Waiter{context, std::move(done)});
    if (started)
        return;

    if (source.localFile) {
        auto *watcher = new QFutureWatcher<QImage>(this);
        // Connected before setFuture(), so that a task that ends quickly is not missed.
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key] {
            finish(key, watcher->result());
            watcher->deleteLater();
        });
        const QString path = *source.localFile;
        watcher->setFuture(QtConcurrent::run([path, cover] { return readImageCovering(nullptr, path, cover); }));
        return;
    }
    QNetworkRequest request(*source.remote);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    const qint64 limit = m_options.maxBytes;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64) {
        // Aborting makes the reply finish with an error, so the handler below still runs and the
        // waiters get a null image.
        if (received > limit)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, cover] {
        reply->deleteLater();
        QImage image;
        if (reply->error() == QNetworkReply::NoError) {
            QByteArray bytes = reply->readAll();
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            image = readImageCovering(&buffer, {}, cover);
        }
        finish(key, image);
    });
}

void ImageCache::finish(const QString &key, const QImage &image)
{
    if (!image.isNull())
        m_images.insert(key, new QImage(image));
    // The waiters are taken out before any is called, so a callback that asks for the same key
    // again after a failure starts a new load instead of joining this finished one.
    const QList<Waiter> waiters = m_waiting.take(key);
    for (const Waiter &waiter : waiters) {
        // The QPointer is null once the context has been destroyed, and that callback is dropped.
        if (waiter.context)
            waiter.done(image);
    }
}

} // namespace brivanta
