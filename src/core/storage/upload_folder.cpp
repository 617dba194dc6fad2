/*
 * Copies a source file into one directory of the application's own and tells whether a path lies
 * there. Both copyIn() and contains() go through path(), which creates the directory when needed,
 * so either may be called first.
 */
#include "core/storage/upload_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include "core/utils/user_facing_error.h"

namespace brivanta {

namespace UploadFolder {

QString path()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/uploads");
    if (!QDir().mkpath(dir))
        return dir;
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

QString copyIn(const QString &sourcePath)
{
    const QFileInfo source(sourcePath);
    if (!source.isFile() || !source.isReadable())
        throw UserFacingError(QStringLiteral("The file %1 could not be read.").arg(source.fileName()));
    const QString suffix = source.suffix().isEmpty() ? QString() : u'.' + source.suffix().toLower();
    // The random name keeps two sources called Photo.JPG apart: each becomes its own UUID followed
    // by .jpg.
    const QString target = path() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix;
    if (!QFile::copy(sourcePath, target))
        throw UserFacingError(QStringLiteral("The file %1 could not be copied.").arg(source.fileName()));
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

bool contains(const QString &filePath)
{
    const QString folder = QFileInfo(path()).canonicalFilePath();
    const QString file = QFileInfo(filePath).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so a missing file counts as
    // outside.
    if (folder.isEmpty() || file.isEmpty())
        return false;
    // The slash keeps a sibling such as uploads2 from matching.
    return file.startsWith(folder + u'/');
}

} // namespace UploadFolder

} // namespace brivanta
