/*
 * Paints one photo, or a placeholder, clipped to a rounded box. load() turns a path into a cache
 * source and takes the image at once if the cache holds it, else when the cache delivers it.
 * paintEvent() looks only at m_image, so a null image is what brings up the placeholder.
 */
#include "features/manager/views/menu_item_image.h"

#include <QPainter>
#include <QPainterPath>

#include "core/theme/app_theme.h"
#include "core/widgets/image_cache.h"
#include "core/widgets/tone.h"
#include "core/platform/photo_files.h"

namespace brivanta {

namespace {
constexpr QChar itemGlyph{0xE56C}; // local_dining
// A photo of an item that is switched off lies under this much black.
constexpr double ItemImageDimOpacity = 0.35;
} // namespace

MenuItemImage::MenuItemImage(ProviderContainer &container, const JsonValue &imagePath, bool available, QWidget *parent, int radius)
    : QWidget(parent)
    , m_c(container)
    , m_available(available)
    , m_radius(radius)
{
    setObjectName(QStringLiteral("menuItemImage"));
    load(imagePath);
}

void MenuItemImage::load(const JsonValue &imagePath)
{
    const PhotoFiles::ShownPhoto photo = PhotoFiles::shownPhoto(imagePath);
    // With no usable source m_image stays as it was: null in a new widget, the earlier photo after
    // showFile().
    if (!photo.remote && !photo.localFile)
        return;
    const ImageSource source{photo.localFile, photo.remote};
    auto cache = m_c.read(imageCacheProvider);
    if (const std::optional<QImage> held = cache->cached(source)) {
        m_image = *held;
        // No update() is needed here: a new widget gets painted anyway, and showFile() asks for
        // its own repaint.
        return;
    }
    cache->load(source, this, [this](const QImage &image) {
        m_image = image;
        update();
    });
}

void MenuItemImage::showFile(const QString &path)
{
    load(JsonValue(path));
    update();
}

void MenuItemImage::setDimmed(bool dimmed)
{
    m_dimmed = dimmed;
    update();
}

void MenuItemImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.setClipPath(clip);
    if (!m_image.isNull()) {
        // The photo covers the box and the clip cuts the rest: 400x300 in a box of 88x100 becomes
        // 133x100, drawn from x = -22.
        const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height());
        p.drawImage(target, m_image);
        if (m_dimmed)
            p.fillRect(rect(), AppTheme::shade(ItemImageDimOpacity));
        return;
    }
    p.fillRect(rect(), m_available ? toneTint(StatusTone::Accent) : withOpacity(AppTheme::textSecondary(), 0.15));
    if (m_dimmed)
        p.fillRect(rect(), AppTheme::shade(ItemImageDimOpacity));
    p.setPen(m_available ? withOpacity(toneColor(StatusTone::Accent), 0.3) : AppTheme::textSecondary());
    p.setFont(AppTheme::iconFont(28));
    p.drawText(rect(), Qt::AlignCenter, QString(itemGlyph));
}

} // namespace brivanta
