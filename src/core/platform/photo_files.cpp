/*
 * Turns photo paths into files ready for upload and decides which source a screen may show.
 * prepareForUpload() decodes and re-encodes an image, while stageForUpload() leaves the content
 * alone and only settles where the file lies and what it is called. When an encode or a rename
 * fails, the leftover file is removed before UserFacingError is thrown.
 */
#include "core/platform/photo_files.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QUuid>

#include "core/storage/upload_folder.h"
#include "core/utils/user_facing_error.h"

using namespace Qt::StringLiterals;

namespace brivanta::PhotoFiles {

namespace {

const QString NotAnImage = u"The file %1 could not be read as an image."_s;
const QString TooLarge = u"The image %1 is too large."_s;
const QString NotWritten = u"The photo could not be saved."_s;

// The lower bound is exclusive, so the space (0x20) is refused along with the control characters.
bool isSafeChar(QChar c)
{
    return c.unicode() > 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\' && c != u'/' && c != u';';
}

bool isSafeName(const QString &name)
{
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), isSafeChar);
}

QString freshName(const QString &suffix)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + suffix;
}

} // namespace

QString formFileName(const QString &path)
{
    // Without a slash lastIndexOf() gives -1, so the whole path is taken. "/a/my photo.jpg"
    // becomes "my_photo.jpg", and a path ending in a slash falls through to "photo".
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    for (QChar &c : name) {
        if (!isSafeChar(c))
            c = u'_';
    }
    return name.isEmpty() ? u"photo"_s : name;
}

QString prepareForUpload(const QString &sourcePath, const PhotoOptions &options)
{
    const QString displayName = QFileInfo(sourcePath).fileName();
    QImageReader reader(sourcePath);
    // Must be set before read() to take effect. The size checked below is the unrotated one, but
    // swapping width and height leaves the pixel count the same.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Widened to 64 bits before multiplying, since 50,000 x 50,000 would overflow an int. With the
    // default limit, 12,000 x 9,000 (108 million) is refused.
    if (size.isValid() && qint64(size.width()) * size.height() > options.maxSourcePixels)
        throw UserFacingError(TooLarge.arg(displayName));
    QImage image = reader.read();
    if (image.isNull())
        throw UserFacingError(NotAnImage.arg(displayName));
    // Only ever shrinks: at the default width 4000 x 3000 becomes 1200 x 900, and a narrower image
    // keeps its size. A maxWidth of 0 or less turns scaling off.
    if (options.maxWidth > 0 && image.width() > options.maxWidth)
        image = image.scaledToWidth(options.maxWidth, Qt::SmoothTransformation);

    // This tests the pixel format, not the pixels, so a fully opaque image stored with an alpha
    // channel still becomes a PNG.
    const bool transparent = image.hasAlphaChannel();
    const QString target = UploadFolder::path() + u'/' + freshName(transparent ? u"png"_s : u"jpg"_s);
    QImageWriter writer(target, transparent ? "png" : "jpeg");
    if (!transparent)
        writer.setQuality(options.jpegQuality);
    if (!writer.write(transparent ? image : image.convertToFormat(QImage::Format_RGB32))) {
        QFile::remove(target);
        throw UserFacingError(NotWritten);
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

QString stageForUpload(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (UploadFolder::contains(trimmed) && isSafeName(QFileInfo(trimmed).fileName()) && QFileInfo(trimmed).isReadable())
        return trimmed;
    const QString copy = UploadFolder::copyIn(trimmed);
    const QFileInfo copied(copy);
    if (isSafeName(copied.fileName()))
        return copy;
    // The copy keeps the picked file's extension, which may itself hold
    // characters a form header cannot carry.
    const QString renamed = copied.absolutePath() + u'/' + freshName(u"bin"_s);
    // The new name is hexadecimal digits, hyphens and ".bin", which passes isSafeName() whatever
    // the picked file was called.
    if (!QFile::rename(copy, renamed)) {
        QFile::remove(copy);
        throw UserFacingError(NotWritten);
    }
    return renamed;
}

ShownPhoto shownPhoto(const JsonValue &imagePath)
{
    if (!imagePath.isString())
        return {};
    const QString path = imagePath.toString();
    // Lower-cased for the scheme test only; the address itself is built from the original text,
    // because paths in a URL can be case-sensitive.
    const QString probe = path.trimmed().toLower();
    if (probe.startsWith(u"http://"_s) || probe.startsWith(u"https://"_s)) {
        const QUrl url(path);
        if (url.isValid() && !url.host().isEmpty())
            return {url, std::nullopt};
        return {};
    }
    if (!path.trimmed().isEmpty() && UploadFolder::contains(path.trimmed()))
        return {std::nullopt, QFileInfo(path.trimmed()).canonicalFilePath()};
    return {};
}

} // namespace brivanta::PhotoFiles
