#include "server/store/file_store.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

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

QString FileStore::saveImage(qint64 tenantId, const QString &field, const QString &fileName, const QByteArray &data)
{
    const QByteArray type = detectImageType(data);
    if (type.isEmpty())
        throw ApiError::invalidField(field, QStringLiteral("The %1 must be a PNG, JPEG, GIF or WebP image.").arg(field));
    // Only the last component, and only characters that are safe in a path.
    QString safeName = QFileInfo(fileName).fileName();
    safeName.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    if (safeName.isEmpty() || safeName.startsWith(QLatin1Char('.')))
        safeName.prepend(QStringLiteral("image"));
    const QString publicName = Database::randomPublicName();
    m_db.insert(QStringLiteral("INSERT INTO stored_files (tenant_id, file_name, content_type, data, created_at, public_name)"
                               " VALUES (?, ?, ?, ?, ?, ?)"),
                {tenantId, safeName, QString::fromLatin1(type), data, isoUtc(QDateTime::currentDateTimeUtc()), publicName});
    return QStringLiteral("/storage/files/%1/%2").arg(publicName, safeName);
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
