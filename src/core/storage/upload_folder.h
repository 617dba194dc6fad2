#pragma once

#include <QString>

namespace brivanta {

// Files queued for upload while offline are copies kept in a folder the
// application owns, so a replay can only ever attach files from there.
namespace UploadFolder {

//! The folder (created on demand, owner-only) under the application data folder.
QString path();
//! Copies the file into the folder under a fresh name keeping its extension and
//! answers the copy's path. Throws UserFacingError when it cannot be read or copied.
QString copyIn(const QString &sourcePath);
//! True when the path, with links and ".." resolved, lies inside the folder.
bool contains(const QString &filePath);

} // namespace UploadFolder

} // namespace brivanta
