/*
 * Shows the files to share in a dialog and carries out what the user picks there: opening the
 * folder, copying the paths, or copying the files to another folder. The share call looks for a
 * window to open over, ties the dialog to the page there and returns without waiting for an
 * answer. Choosing a folder does not block either: the picker's signal leads to the copying, which
 * reports in the status line.
 */
#include "core/widgets/share_files_dialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/platform/clipboard.h"
#include "core/theme/app_theme.h"
#include "core/widgets/frame_id.h"
#include "core/widgets/page_frames.h"

namespace brivanta {

const Provider<std::shared_ptr<ShareSheet>> shareSheetProvider{"shareSheetProvider", [](Ref &ref) -> std::shared_ptr<ShareSheet> {
                                                                   return std::make_shared<DialogShareSheet>(ref.read(clipboardProvider));
                                                               }};

ShareFilesDialog::ShareFilesDialog(QStringList filePaths, const QString &text, std::shared_ptr<Clipboard> clipboard, QWidget *parent)
    : QDialog(parent)
    , m_filePaths(std::move(filePaths))
    , m_clipboard(std::move(clipboard))
{
    setObjectName(QStringLiteral("shareFilesDialog"));
    // Nobody waits for this dialog or keeps a pointer to it, so closing it has to free it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(text);
    setMinimumWidth(360);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    auto *title = new QLabel(text, this);
    AppTheme::setTextRole(title, QStringLiteral("title"));
    title->setWordWrap(true);
    layout->addWidget(title);

    auto *files = new QListWidget(this);
    files->setObjectName(QStringLiteral("shareFileList"));
    for (const QString &path : std::as_const(m_filePaths)) {
        // Passing the list as parent adds the item and gives the list ownership. Only the name is
        // shown, so the tooltip is what tells apart two files of the same name from different
        // folders.
        auto *item = new QListWidgetItem(QFileInfo(path).fileName(), files);
        item->setToolTip(QDir::toNativeSeparators(path));
    }
    files->setMaximumHeight(200);
    layout->addWidget(files);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("shareStatus"));
    m_status->setWordWrap(true);
    AppTheme::setTone(m_status, Tone::Secondary);
    layout->addWidget(m_status);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // The lambda captures local variables by reference, so it must not be kept beyond the
    // constructor.
    auto addButton = [&](const QString &name, const QString &label, void (ShareFilesDialog::*slot)()) {
        auto *button = new QPushButton(label, this);
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
        return button;
    };
    addButton(QStringLiteral("openFolderButton"), QStringLiteral("Open folder"), &ShareFilesDialog::openFolder);
    addButton(QStringLiteral("copyPathButton"), QStringLiteral("Copy path"), &ShareFilesDialog::copyPaths);
    addButton(QStringLiteral("saveToButton"), QStringLiteral("Save to…"), &ShareFilesDialog::pickFolder);
    layout->addLayout(buttons);
}

void ShareFilesDialog::openFolder()
{
    if (!m_filePaths.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_filePaths.first()).absolutePath()));
}

void ShareFilesDialog::copyPaths()
{
    QStringList native;
    for (const QString &path : std::as_const(m_filePaths))
        native << QDir::toNativeSeparators(path);
    m_clipboard->setText(native.join(u'\n'));
    m_status->setText(m_filePaths.size() == 1 ? QStringLiteral("Path copied.") : QStringLiteral("Paths copied."));
}

void ShareFilesDialog::pickFolder()
{
    // Not the static helper: that one runs an event loop of its own.
    auto *picker = new QFileDialog(this, QStringLiteral("Save to…"));
    // The picker is a child of this dialog, so it cannot outlive the object its signal calls.
    declareFrame(picker, FrameId("share.pickFolder"));
    picker->setFileMode(QFileDialog::Directory);
    picker->setOption(QFileDialog::ShowDirsOnly);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // The signal comes only when a choice is accepted; a cancelled picker leaves the status line
    // as it was.
    connect(picker, &QFileDialog::fileSelected, this, &ShareFilesDialog::saveTo);
    picker->open();
}

void ShareFilesDialog::saveTo(const QString &folder)
{
    const QDir target(folder);
    int saved = 0;
    QStringList failed;
    for (const QString &path : std::as_const(m_filePaths)) {
        const QFileInfo source(path);
        QString name = source.fileName();
        // QFile::copy refuses to overwrite, so a free name is needed first. With report.pdf and
        // report-2.pdf taken, the copy becomes report-3.pdf; only the last suffix is split off, so
        // a.tar.gz becomes a.tar-2.gz. The folder is looked at anew for each file, which also
        // keeps apart two shared files of the same name.
        for (int n = 2; target.exists(name); ++n)
            name = QStringLiteral("%1-%2.%3").arg(source.completeBaseName()).arg(n).arg(source.suffix());
        if (QFile::copy(path, target.filePath(name)))
            ++saved;
        else
            failed << source.fileName();
    }
    // A failure does not end the loop above, so files copied before or after it stay in the folder
    // even though the message then names only those that failed.
    m_status->setText(failed.isEmpty() ? QStringLiteral("Saved %1 of %2 files to %3.").arg(saved).arg(m_filePaths.size()).arg(QDir::toNativeSeparators(folder))
                                        : QStringLiteral("Could not save %1.").arg(failed.join(QStringLiteral(", "))));
}

namespace {

//! The window a share opens over: the active one; else the application's
//! own window, as when the dialog that asked for the share (a preview's
//! Export) has just closed and the desktop has not yet given the focus back.
QWidget *shareParentWindow()
{
    if (QWidget *active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // The type is compared as a whole: dialogs, popups and tool windows have types of their
        // own and are passed over.
        if (window->isVisible() && window->windowType() == Qt::Window)
            return window;
    }
    // With no visible window the dialog is created without a parent and stands as a window of its
    // own.
    return nullptr;
}

} // namespace

void DialogShareSheet::share(const QStringList &filePaths, const QString &text)
{
    QWidget *over = shareParentWindow();
    auto *dialog = new ShareFilesDialog(filePaths, text, m_clipboard, over);
    declareFrame(dialog, FrameId("share.files"));
    // The opener here is a whole window, not a widget on a page, so the tie goes to the innermost
    // page shown in it or, when that window is itself a frame, to the frame's page.
    PageFrames::tie(dialog, over);
    dialog->open();
}

} // namespace brivanta
