#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include "core/providers/provider_container.h"

class QNetworkAccessManager;

namespace brivanta {

//! Where one picture comes from: a file on this terminal or a web address.
struct ImageSource
{
    std::optional<QString> localFile;
    std::optional<QUrl> remote;

    bool isNull() const { return !localFile && !remote; }
    //! The key images are held under.
    QString key() const;
    bool operator==(const ImageSource &) const = default;
};

//! Pictures of the screens, decoded off the UI thread (files) or fetched
//! (web addresses) once and held decoded in memory; requests for a picture
//! already loading join that load. A failure answers a null image and is not
//! remembered, so the next request tries again.
//!
//! A picture shown small is asked for at the size it covers (device pixels):
//! it is decoded straight to the smallest size that covers that box with its
//! own proportions (never larger than the picture itself), so a camera's
//! photo is neither held at full size nor scaled down again at every paint.
//! Each size is held on its own; an empty size means the whole picture.
class ImageCache : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        qint64 maxBytes = 5 * 1024 * 1024; //!< larger downloads are aborted
        int maxImages = 400;               //!< decoded pictures kept
    };
    explicit ImageCache(Options options);
    ImageCache()
        : ImageCache(Options{})
    {
    }
    ~ImageCache() override;

    //! The decoded picture when it is held; none otherwise.
    std::optional<QImage> cached(const ImageSource &source, QSize cover = {}) const;
    //! Calls done with the picture (null on failure) once it is there, on the
    //! UI thread and only while context lives. At once when held already.
    void load(const ImageSource &source, QObject *context, std::function<void(const QImage &)> done, QSize cover = {});
    //! Loads started and not finished yet.
    int pendingLoads() const { return static_cast<int>(m_waiting.size()); }
    //! The size a picture of fullSize is decoded at to cover the box: its own
    //! proportions, the box covered, never larger than fullSize.
    static QSize coveringSize(QSize fullSize, QSize cover);

private:
    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void(const QImage &)> done;
    };
    void finish(const QString &key, const QImage &image);

    Options m_options;
    QNetworkAccessManager *m_network = nullptr;
    QCache<QString, QImage> m_images;
    QHash<QString, QList<Waiter>> m_waiting;
};

extern const Provider<std::shared_ptr<ImageCache>> imageCacheProvider;

} // namespace brivanta
