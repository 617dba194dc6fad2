#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

#include "core/providers/provider_container.h"

namespace brivanta {

//! Files the application hands to the user (exported images), each written to
//! a new folder of its own in the system's temporary directory, so exports
//! never overwrite one another. Behind an interface so tests can make a write fail.
class ExportFiles
{
public:
    virtual ~ExportFiles() = default;

    //! Writes `bytes` to a new folder whose name begins with `folderPrefix`,
    //! under safeFileName(fileName), flushed to disk; answers the file's path.
    //! Throws std::runtime_error when the folder or file cannot be written.
    virtual QString write(const QString &folderPrefix, const QString &fileName, const QByteArray &bytes);

    //! Longest name safeFileName gives (characters, extension included): well
    //! within what any file system takes for one name.
    static constexpr int MaxFileNameLength = 120;

    //! The name with every character but ASCII letters, digits, ".", "-" and
    //! "_" replaced by "_", so no name can climb out of its folder or name
    //! another; an empty name, "." and ".." become "_". A longer name than
    //! MaxFileNameLength is cut to it, its extension (up to 10 characters
    //! after the last ".") kept.
    static QString safeFileName(const QString &fileName);
};

inline const Provider<std::shared_ptr<ExportFiles>> exportFilesProvider{"exportFilesProvider",
                                                                        [](Ref &) { return std::make_shared<ExportFiles>(); }};

} // namespace brivanta
