#include "server/store/file_store.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include "server/store/database.h"
#include "server/util/json_values.h"

namespace brivanta::server {

QString FileStore::save(qint64 tenantId, const QString &fileName, const QByteArray &contentType, const QByteArray &data)
{
    // Only the last component, and only characters that are safe in a path.
    QString safeName = QFileInfo(fileName).fileName();
    safeName.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    if (safeName.isEmpty())
        safeName = QStringLiteral("file");
    QByteArray type = contentType;
    if (type.isEmpty() || type == "application/octet-stream")
        type = QMimeDatabase().mimeTypeForFileNameAndData(safeName, data).name().toLatin1();
    const qint64 id = m_db.insert(QStringLiteral("INSERT INTO stored_files (tenant_id, file_name, content_type, data, created_at)"
                                                 " VALUES (?, ?, ?, ?, ?)"),
                                  {tenantId, safeName, QString::fromLatin1(type), data, isoUtc(QDateTime::currentDateTimeUtc())});
    return QStringLiteral("/storage/files/%1/%2").arg(id).arg(safeName);
}

std::optional<FileStore::StoredFile> FileStore::load(qint64 id) const
{
    QSqlQuery query = m_db.exec(QStringLiteral("SELECT file_name, content_type, data FROM stored_files WHERE id = ?"), {id});
    if (!query.next())
        return std::nullopt;
    return StoredFile{query.value(0).toString(), query.value(1).toString().toLatin1(), query.value(2).toByteArray()};
}

} // namespace brivanta::server
