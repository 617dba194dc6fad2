/*
 * Checks uploaded images, keeps them in the `stored_files` table and serves them back by public
 * name. `saveImage` takes the type from the bytes, requires a whole image of that type, cleans the
 * file name and inserts a row under a fresh random name. The address it answers is what
 * `releaseImage` later parses to find the row again, so the two must agree on its format. `load`
 * detects the type anew on each read and does not use the stored `content_type`.
 */
#include "server/store/file_store.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QtEndian>

#include "server/http/api_error.h"
#include "server/store/database.h"
#include "server/util/json_values.h"

namespace brivanta::server {

QByteArray FileStore::detectImageType(const QByteArray &data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("image/png");
    if (data.startsWith("\xff\xd8\xff"))
        return QByteArrayLiteral("image/jpeg");
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return QByteArrayLiteral("image/gif");
    if (data.size() >= 12 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("image/webp");
    return {};
}

namespace {

//! A RIFF container of WebP chunks that accounts for every byte: the header's
//! size, then chunks (4-byte tag, little-endian size, data padded to even) up
//! to the end, one of them the image itself.
bool wholeWebpContainer(const QByteArray &data)
{
    // 20 bytes are the 12-byte RIFF/WEBP header plus one 8-byte chunk header. The size field
    // leaves out the tag and itself, hence the 8 taken off.
    if (data.size() < 20 || qFromLittleEndian<quint32>(data.constData() + 4) != quint32(data.size() - 8))
        return false;
    qsizetype at = 12;
    bool image = false;
    while (at < data.size()) {
        if (data.size() - at < 8)
            return false;
        const QByteArray tag = data.mid(at, 4);
        const quint64 size = qFromLittleEndian<quint32>(data.constData() + at + 4);
        image = image || tag == "VP8 " || tag == "VP8L" || tag == "ANMF";
        // Worked out in 64 bits, so a chunk size near the 32-bit limit cannot wrap round and pass
        // the check below. A chunk at 12 with 5 data bytes ends at 12 + 8 + 5 + 1 = 26, the last
        // byte being padding.
        const quint64 next = quint64(at) + 8 + size + (size % 2);
        if (next > quint64(data.size()))
            return false;
        at = qsizetype(next);
    }
    return image;
}

} // namespace

bool FileStore::isWholeImage(const QByteArray &data, const QByteArray &type)
{
    // Without a WebP plugin in Qt the decode below would refuse every WebP, so the container's
    // structure is checked instead.
    if (type == "image/webp" && !QImageReader::supportedImageFormats().contains("webp"))
        return wholeWebpContainer(data);
    // The closing chunk ends a PNG: nothing may ride behind the picture.
    static const QByteArray pngEnd("\x00\x00\x00\x00IEND\xae\x42\x60\x82", 12);
    if (type == "image/png" && !data.endsWith(pngEnd))
        return false;
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, type.mid(int(qstrlen("image/"))));
    // Holds the reader to the detected format; otherwise it could pick another decoder from the
    // content.
    reader.setDecideFormatFromContent(false);
    QImage image;
    return reader.read(&image) && !image.isNull();
}

QString FileStore::storedFileName(const QString &fileName)
{
    // Only the last component, and only characters that are safe in a path.
    QString safeName = QFileInfo(fileName).fileName();
    safeName.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    // ".png" becomes "image.png", and an empty name becomes "image".
    if (safeName.isEmpty() || safeName.startsWith(QLatin1Char('.')))
        safeName.prepend(QStringLiteral("image"));
    if (safeName.size() > MaxFileNameLength) {
        const qsizetype dot = safeName.lastIndexOf(QLatin1Char('.'));
        // An extension counts only up to 10 characters, dot included. A 120-character name ending
        // in ".jpeg" keeps its first 95 characters plus those 5, 100 in all.
        const QString extension = dot > 0 && safeName.size() - dot <= 10 ? safeName.mid(dot) : QString();
        safeName = safeName.left(MaxFileNameLength - extension.size()) + extension;
    }
    return safeName;
}

QString FileStore::saveImage(qint64 tenantId, const QString &field, const QString &fileName, const QByteArray &data)
{
    const QByteArray type = detectImageType(data);
    if (type.isEmpty() || !isWholeImage(data, type))
        throw ApiError::invalidField(field, QStringLiteral("The %1 must be a PNG, JPEG, GIF or WebP image.").arg(field));
    const QString safeName = storedFileName(fileName);
    const QString publicName = Database::randomPublicName();
    m_db.insert(QStringLiteral("INSERT INTO stored_files (tenant_id, file_name, content_type, data, created_at, public_name)"
                               " VALUES (?, ?, ?, ?, ?, ?)"),
                {tenantId, safeName, QString::fromLatin1(type), data, isoUtc(QDateTime::currentDateTimeUtc()), publicName});
    return QStringLiteral("/storage/files/%1/%2").arg(publicName, safeName);
}

// Call it after the row that named the address has been changed or deleted: while that row still
// holds the address, the count below keeps the file.
void FileStore::releaseImage(qint64 tenantId, const std::optional<QString> &address)
{
    static const QRegularExpression stored(QStringLiteral("^/storage/files/([0-9a-f]{32})/[A-Za-z0-9._-]+$"));
    // No address reads as an empty text, which cannot match, so `*address` below is reached only
    // when there is one.
    const QRegularExpressionMatch match = stored.match(address.value_or(QString()));
    if (!match.hasMatch())
        return;
    // Theme settings are searched as text, since the address may stand anywhere inside them.
    const QVariant named = m_db.scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM menu_items WHERE tenant_id = ? AND image_path = ?)"
                                                      " + (SELECT COUNT(*) FROM branches WHERE tenant_id = ? AND logo_path = ?)"
                                                      " + (SELECT COUNT(*) FROM theme_settings WHERE tenant_id = ? AND instr(settings, ?) > 0)"),
                                       {tenantId, *address, tenantId, *address, tenantId, *address});
    if (named.toLongLong() > 0)
        return;
    // The tenant condition means that another tenant's address deletes nothing.
    m_db.exec(QStringLiteral("DELETE FROM stored_files WHERE tenant_id = ? AND public_name = ?"), {tenantId, match.captured(1)});
}

std::optional<FileStore::StoredFile> FileStore::load(const QString &publicName) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT file_name, data FROM stored_files WHERE public_name = ?"), {publicName});
    if (!query.next())
        return std::nullopt;
    StoredFile file{query.value(0).toString(), {}, query.value(1).toByteArray()};
    // Files kept by older builds were not checked when stored.
    file.contentType = detectImageType(file.data);
    if (file.contentType.isEmpty())
        return std::nullopt;
    return file;
}

} // namespace brivanta::server
