/*
 * Shows a logo in a rounded square and wraps it in a picker with a hint and buttons. LogoAvatar
 * chooses its source once, in the constructor: a letter, a download, a local file or nothing.
 * Downloads pass isFetchable first and decodeFetched afterwards, and end in setImage, as a local
 * file does, which stores the picture, repaints and emits contentChanged. LogoPickerWidget builds
 * an avatar from its options and reports clicks through callbacks; it does not change the logo
 * itself.
 */
#include "shared/widgets/logo_picker_widget.h"

#include <functional>

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/network/shared_download.h"
#include "core/theme/app_theme.h"
#include "core/utils/async_utils.h"
#include "core/widgets/tone_widgets.h"

namespace brivanta {

namespace {

constexpr QChar DeleteGlyph{0xE872};
constexpr QChar UploadGlyph{0xE2C6}; // file_upload

//! Shows the logo at the address once fetched; every preview of one address
//! shares one download (the branding page shows the brand logo twice).
QCoro::Task<> logoAvatarShowFetched(QUrl url, std::function<void(const QImage &)> show)
{
    QCoro::Task<std::optional<QByteArray>> fetching = SharedDownload::fetch(std::move(url), LogoAvatar::maxLogoBytes);
    const std::optional<QByteArray> bytes = co_await std::move(fetching);
    // A failed download and bytes that do not decode both arrive as a null image, which setImage
    // turns into the empty look.
    show(bytes ? LogoAvatar::decodeFetched(*bytes) : QImage());
}

QUrl &logoBackendOrigin()
{
    // One origin serves every avatar in the process. Until it is set it is an invalid URL, so
    // backend paths give the empty look and http addresses are refused.
    static QUrl origin;
    return origin;
}

} // namespace

// Call this before creating avatars that depend on it: they read the origin while being
// constructed and are not updated when it changes.
void LogoAvatar::setBackendOrigin(const QUrl &origin)
{
    logoBackendOrigin() = origin;
}

bool LogoAvatar::isFetchable(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QUrl &origin = logoBackendOrigin();
    // A missing port counts as 80, so with an http origin that names no port, the same host with
    // port 80 passes and with port 8080 does not. The schemes must match too, so an https origin
    // permits no http address.
    return url.scheme() == QLatin1String("http") && origin.isValid() && url.scheme() == origin.scheme()
        && url.host().compare(origin.host(), Qt::CaseInsensitive) == 0 && url.port(80) == origin.port(80);
}

QImage LogoAvatar::decodeFetched(const QByteArray &bytes)
{
    // Exactly maxLogoBytes is still accepted; one byte more gives a null image, as the other
    // refusals below do.
    if (bytes.size() > maxLogoBytes)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is asked for before the pixels are decoded, so a small file that declares a huge
    // picture is refused before memory is taken for it. A format that cannot tell its size is
    // refused as well.
    const QSize size = reader.size();
    // The product is taken in 64 bits: 65536 by 65536 would overflow an int and could slip under
    // the limit.
    if (!size.isValid() || qint64(size.width()) * size.height() > maxLogoPixels)
        return {};
    // Qt takes this limit in megabytes. At four bytes a pixel the division rounds down, and the
    // added one makes up for it: 1,500,000 pixels would need 5.7 MB, and the sum gives 5 + 1 = 6.
    reader.setAllocationLimit(int(maxLogoPixels * 4 / (1024 * 1024)) + 1);
    return reader.read();
}

LogoAvatar::LogoAvatar(const std::optional<QString> &logoPath, LogoSource source, const QString &name, int size, QWidget *parent)
    : QFrame(parent)
    , m_size(size)
{
    setObjectName(QStringLiteral("logoAvatar"));
    setFixedSize(size, size);
    // Trimmed, so a path of blanks counts as no logo and shows the letter.
    const QString path = logoPath.value_or(QString()).trimmed();
    m_letter = name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
    if (path.isEmpty()) {
        m_content = Content::Letter;
    } else if (isWebAddress(path)) {
        // A web address is fetched whichever source was given. For backend paths the next test
        // leaves out those starting with two slashes, because resolving one would replace the
        // origin's host with the host it names.
        fetch(QUrl(path));
    } else if (source == LogoSource::Backend && path.startsWith(u'/') && !path.startsWith(QLatin1String("//")) && logoBackendOrigin().isValid()) {
        // The backend names its own files relative to itself.
        fetch(logoBackendOrigin().resolved(QUrl(path)));
    } else if (source == LogoSource::PickedFile) {
        m_readLocalFile = true;
        // Read at once on the calling thread. The signal setImage emits here comes before a caller
        // can connect to it, as the constructor is still running.
        setImage(QImage(path));
    } else {
        m_content = Content::Empty;
    }
}

LogoAvatar::~LogoAvatar() = default;

bool LogoAvatar::isWebAddress(const QString &path)
{
    return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
}

void LogoAvatar::fetch(const QUrl &url)
{
    m_url = url;
    m_content = Content::Loading;
    // A stored address must not make the terminal reach just any host in
    // clear text: https anywhere, http only at the backend itself.
    if (!isFetchable(url)) {
        m_content = Content::Empty;
        return;
    }
    // The download can outlast the avatar, so the callback holds a guarded pointer and drops the
    // image if the widget is gone.
    const QPointer<LogoAvatar> self(this);
    runLogged(QStringLiteral("Logo Fetch"), logoAvatarShowFetched(url, [self](const QImage &image) {
                  if (self)
                      self->setImage(image);
              }));
}

void LogoAvatar::setImage(const QImage &image)
{
    m_image = image;
    m_content = image.isNull() ? Content::Empty : Content::Image;
    update();
    Q_EMIT contentChanged(m_content);
}

void LogoAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    // Pulled in by half a pixel so that the antialiased edge lies within the widget. The clip
    // below then gives the picture the same rounded corners.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(shape, AppTheme::subtleFill());
    p.setClipPath(shape);
    if (m_content == Content::Image) {
        // Scaled to cover the square in device pixels, then cropped evenly. For a 48 px avatar at
        // ratio 2, a 400 by 200 picture becomes 192 by 96, and the source starts at x 48 and takes
        // 96 by 96 from the middle.
        const QImage scaled = m_image.scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        QRectF source((scaled.width() - width() * devicePixelRatioF()) / 2, (scaled.height() - height() * devicePixelRatioF()) / 2,
                      width() * devicePixelRatioF(), height() * devicePixelRatioF());
        p.drawImage(QRectF(rect()), scaled, source);
    } else if (m_content == Content::Letter) {
        p.setPen(AppTheme::textSecondary());
        // The letter scales with the avatar: a size of 40 gives a font size of 16.
        p.setFont(AppTheme::font(m_size * 2 / 5, QFont::ExtraBold));
        p.drawText(rect(), Qt::AlignCenter, m_letter);
    }
}

LogoPickerWidget::LogoPickerWidget(Options options, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("logoPicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *label = new QLabel(QStringLiteral("Logo"), this);
    label->setFont(AppTheme::font(12, QFont::Bold));
    AppTheme::setTone(label, Tone::Secondary);
    column->addWidget(label);

    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("logoPickerBox"));
    box->setProperty("radius", 12);
    AppTheme::setSurface(box, Surface::Outlined);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    m_avatar = new LogoAvatar(options.logoPath, options.source, options.name, options.size, box);
    row->addWidget(m_avatar);
    auto *hint = new QLabel(options.hintText, box);
    hint->setObjectName(QStringLiteral("logoHint"));
    hint->setWordWrap(true);
    hint->setFont(AppTheme::font(12));
    AppTheme::setTone(hint, Tone::Secondary);
    row->addWidget(hint, 1);

    // Trimmed as the avatar does it, so the button says "Upload" exactly when the avatar shows a
    // letter. It goes by the path alone: a logo that fails to load still gives "Replace".
    const bool hasLogo = !options.logoPath.value_or(QString()).trimmed().isEmpty();
    // The outlined accent button of every form, with its icon.
    auto *pick = new ToneButton(hasLogo ? QStringLiteral("Replace") : QStringLiteral("Upload"), StatusTone::Accent, ToneButton::Look::Outlined, box);
    pick->setGlyph(UploadGlyph);
    m_pick = pick;
    m_pick->setObjectName(QStringLiteral("logoPickButton"));
    row->addWidget(m_pick);
    // Without onPick the button is still shown but a click does nothing, whereas the remove button
    // is created only when onRemove is given.
    if (options.onPick)
        connect(m_pick, &QPushButton::clicked, this, [fn = options.onPick] { fn(); });

    if (options.onRemove) {
        m_remove = new QToolButton(box);
        m_remove->setObjectName(QStringLiteral("logoRemoveButton"));
        AppTheme::setSurface(m_remove, Surface::IconButton);
        m_remove->setFont(AppTheme::iconFont(20));
        m_remove->setText(QString(DeleteGlyph));
        AppTheme::setTone(m_remove, Tone::Danger);
        m_remove->setToolTip(QStringLiteral("Remove logo"));
        m_remove->setCursor(Qt::PointingHandCursor);
        // The callback is copied into the connection, so it outlives the options, which end with
        // the constructor.
        connect(m_remove, &QToolButton::clicked, this, [fn = options.onRemove] { fn(); });
        row->addWidget(m_remove);
    }
    column->addWidget(box);
}

} // namespace brivanta
