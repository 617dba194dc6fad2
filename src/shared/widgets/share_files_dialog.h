#pragma once

#include <memory>

#include <QStringList>
#include <QWidget>

#include "core/platform/share_sheet.h"
#include "core/providers/provider_container.h"

class QAbstractButton;
class QLabel;

namespace brivanta {

class Clipboard;

//! The desktop's stand-in for a share sheet: what a dialog of the shared
//! modal form shows to list the files with the text, and to offer "Open
//! folder" (the first file's folder in the file manager), "Copy path" (every
//! path, one a line, to the clipboard), "Save to…" (copies the files into a
//! folder the user picks) and "Close". Named "shareFilesDialog"; the list
//! "shareFileList", its buttons "openFolderButton", "copyPathButton",
//! "saveToButton" and "closeButton"; the status line "shareStatus".
class ShareFilesDialog : public QWidget
{
    Q_OBJECT
public:
    ShareFilesDialog(QStringList filePaths, const QString &text, std::shared_ptr<Clipboard> clipboard, QWidget *parent = nullptr);

    //! Copies the files into `folder`, keeping their names (a name taken there
    //! gets a number); shows how it went in the status line.
    void saveTo(const QString &folder);

    QAbstractButton *closeButton() const { return m_close; }

private:
    void openFolder();
    void copyPaths();
    void pickFolder();
    void showStatus(const QString &text);

    QStringList m_filePaths;
    std::shared_ptr<Clipboard> m_clipboard;
    QLabel *m_status = nullptr;
    QAbstractButton *m_close = nullptr;
};

//! Opens a ShareFilesDialog in a dialog of the shared modal form over the
//! application's active window (its own window while none is active). The
//! dialog deletes itself when closed.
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
