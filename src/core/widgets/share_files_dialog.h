#pragma once

#include <memory>

#include <QDialog>
#include <QStringList>

#include "core/platform/share_sheet.h"
#include "core/providers/provider_container.h"

class QLabel;

namespace brivanta {

class Clipboard;

//! The desktop's stand-in for a share sheet: a dialog that lists the files
//! with the text, and offers "Open folder" (the first file's folder in the
//! file manager), "Copy path" (every path, one a line, to the clipboard) and
//! "Save to…" (copies the files into a folder the user picks). It deletes
//! itself when closed. Named "shareFilesDialog"; its buttons "openFolderButton",
//! "copyPathButton" and "saveToButton"; the status line "shareStatus".
class ShareFilesDialog : public QDialog
{
    Q_OBJECT
public:
    ShareFilesDialog(QStringList filePaths, const QString &text, std::shared_ptr<Clipboard> clipboard, QWidget *parent = nullptr);

    //! Copies the files into `folder`, keeping their names (a name taken there
    //! gets a number); shows how it went in the status line.
    void saveTo(const QString &folder);

private:
    void openFolder();
    void copyPaths();
    void pickFolder();

    QStringList m_filePaths;
    std::shared_ptr<Clipboard> m_clipboard;
    QLabel *m_status = nullptr;
};

//! Opens a ShareFilesDialog over the application's active window (its own
//! window while none is active).
class DialogShareSheet : public ShareSheet
{
public:
    explicit DialogShareSheet(std::shared_ptr<Clipboard> clipboard) : m_clipboard(std::move(clipboard)) {}
    void share(const QStringList &filePaths, const QString &text) override;

private:
    std::shared_ptr<Clipboard> m_clipboard;
};

extern const Provider<std::shared_ptr<ShareSheet>> shareSheetProvider;

} // namespace brivanta
