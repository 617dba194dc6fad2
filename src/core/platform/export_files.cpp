/*
 * Writes exported bytes into a fresh temporary folder and returns the path only after both the
 * file and its folder entry have been synced to disk. The folder prefix and the file name go
 * through the same sanitiser before they become parts of a path. Nothing here deletes the folder
 * once it has been created.
 */
#include "core/platform/export_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace brivanta {

QString ExportFiles::safeFileName(const QString &fileName)
{
    QString safe;
    safe.reserve(fileName.size());
    for (const QChar c : fileName) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.'
                          || u == u'-' || u == u'_';
        // The loop goes by UTF-16 unit, so the length never changes here and a character stored as
        // a surrogate pair becomes two underscores.
        safe.append(kept ? c : QChar(u'_'));
    }
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QStringLiteral("_");
    if (safe.size() > MaxFileNameLength) {
        const qsizetype dot = safe.lastIndexOf(u'.');
        // The 11 counts the dot plus ten characters. A 130-character name ending in ".png" keeps
        // its first 116 characters and the 4 of its extension, 120 in all.
        const QString extension = dot > 0 && safe.size() - dot <= 11 ? safe.mid(dot) : QString();
        safe = safe.left(MaxFileNameLength - extension.size()) + extension;
    }
    return safe;
}

QString ExportFiles::write(const QString &folderPrefix, const QString &fileName, const QByteArray &bytes)
{
    QTemporaryDir folder(QDir::temp().filePath(safeFileName(folderPrefix) + QStringLiteral("_XXXXXX")));
    if (!folder.isValid())
        throw std::runtime_error("The export folder could not be created.");
    // QTemporaryDir deletes its folder on destruction by default, which would take the export with
    // it on return.
    folder.setAutoRemove(false);
    const QString folderPath = QFileInfo(folder.path()).canonicalFilePath();
    const QString path = QDir::cleanPath(folderPath + u'/' + safeFileName(fileName));
    // The name is made safe above; this keeps it so should that ever change.
    if (QFileInfo(path).absolutePath() != folderPath)
        throw std::runtime_error("The export file name is not valid.");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error("The export file could not be written.");
    // The order matters: flush() hands Qt's buffer to the system, and fsync() can only push out
    // what the system already has.
    const bool written = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    // The file's name is durable only once its new folder is synced too.
    const int folderHandle = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool named = folderHandle >= 0 && ::fsync(folderHandle) == 0;
    if (folderHandle >= 0)
        ::close(folderHandle);
    // Checked only after both handles are closed, so the throw leaks neither.
    if (!written || !named)
        throw std::runtime_error("The export file could not be written.");
    return path;
}

} // namespace brivanta
