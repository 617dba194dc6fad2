/*
 * Offers a set of files for passing on: open their folder, copy their paths, or save copies
 * elsewhere. DialogShareSheet::share() finds a window to open over, builds the dialog's content
 * and puts it in a modal form. The content's slots all work on the path list taken at
 * construction; copying and saving report through one status label, and none of them closes the
 * form. Saving takes two steps, since pickFolder() returns at once and the chosen folder arrives
 * later in saveTo().
 */
#include "shared/widgets/share_files_dialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/platform/clipboard.h"
#include "core/theme/app_theme.h"
#include "core/widgets/frame_id.h"
#include "core/widgets/tone_widgets.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/round_badge.h"

namespace brivanta {

namespace {
namespace ShareGlyph {
constexpr QChar share{0xE80D};
constexpr QChar file{0xE3F4};   // image
constexpr QChar folder{0xE2C8}; // folder_open
constexpr QChar copy{0xE14D};   // content_copy
constexpr QChar save{0xE161};
} // namespace ShareGlyph
} // namespace

const Provider<std::shared_ptr<ShareSheet>> shareSheetProvider{"shareSheetProvider", [](Ref &ref) -> std::shared_ptr<ShareSheet> {
                                                                   return std::make_shared<DialogShareSheet>(ref.read(clipboardProvider));
                                                               }};

ShareFilesDialog::ShareFilesDialog(QStringList filePaths, const QString &text, std::shared_ptr<Clipboard> clipboard, QWidget *parent)
    : QWidget(parent)
    , m_filePaths(std::move(filePaths))
    , m_clipboard(std::move(clipboard))
{
    setObjectName(QStringLiteral("shareFilesDialog"));
    setWindowTitle(text);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(new RoundBadge(ShareGlyph::share, StatusTone::Accent, 56, this), 0, Qt::AlignHCenter);
    auto *title = new QLabel(text, this);
    title->setObjectName(QStringLiteral("shareTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    AppTheme::setTextRole(title, QStringLiteral("title"));
    layout->addWidget(title);

    // One line a file on a card; a long name is cut, its whole path shows
    // under the pointer.
    auto *files = new QFrame(this);
    files->setObjectName(QStringLiteral("shareFileList"));
    AppTheme::setSurface(files, Surface::Card);
    files->setProperty("radius", 12);
    auto *lines = new QVBoxLayout(files);
    lines->setContentsMargins(14, 10, 14, 10);
    lines->setSpacing(8);
    // The parameter was moved from in the initialiser list, so the paths are read from the member.
    for (const QString &path : std::as_const(m_filePaths)) {
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(new GlyphLabel(ShareGlyph::file, 18, StatusTone::Accent, files));
        auto *name = new ElidedLabel(QFileInfo(path).fileName(), files);
        name->setObjectName(QStringLiteral("shareFileName"));
        name->setToolTip(QDir::toNativeSeparators(path));
        line->addWidget(name, 1);
        lines->addLayout(line);
    }
    layout->addWidget(files);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("shareStatus"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignCenter);
    AppTheme::setTextRole(m_status, QStringLiteral("secondary"));
    // Hidden, the label takes no room in the layout; showStatus() brings it up with the first
    // message.
    m_status->hide();
    layout->addWidget(m_status);

    // The ways to pass the files on above, Close and the one that hands
    // them over below, as Cancel and the confirmation of every other form.
    auto *buttons = new QGridLayout;
    buttons->setHorizontalSpacing(12);
    buttons->setVerticalSpacing(10);
    // Takes the slot as a member pointer, so each button made here is connected on creation. Close
    // is built apart because it gets no slot of this class.
    auto addButton = [&](const QString &name, const QString &label, QChar glyph, ToneButton::Look look, int row, int column,
                         void (ShareFilesDialog::*slot)()) {
        auto *button = new ToneButton(label, StatusTone::Accent, look, this);
        button->setObjectName(name);
        button->setGlyph(glyph);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button, row, column);
    };
    addButton(QStringLiteral("openFolderButton"), QStringLiteral("Open folder"), ShareGlyph::folder, ToneButton::Look::Outlined, 0, 0,
              &ShareFilesDialog::openFolder);
    addButton(QStringLiteral("copyPathButton"), QStringLiteral("Copy path"), ShareGlyph::copy, ToneButton::Look::Outlined, 0, 1,
              &ShareFilesDialog::copyPaths);
    auto *close = new ToneButton(QStringLiteral("Close"), StatusTone::Muted, ToneButton::Look::Outlined, this);
    close->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(close, 1, 0);
    // Kept so that share() can hand the button to the form through closeButton().
    m_close = close;
    addButton(QStringLiteral("saveToButton"), QStringLiteral("Save to…"), ShareGlyph::save, ToneButton::Look::Filled, 1, 1,
              &ShareFilesDialog::pickFolder);
    buttons->setColumnStretch(0, 1);
    buttons->setColumnStretch(1, 1);
    layout->addLayout(buttons);
}

void ShareFilesDialog::openFolder()
{
    // Only the first file's folder is opened, even when the others lie elsewhere; an empty list
    // does nothing.
    if (!m_filePaths.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_filePaths.first()).absolutePath()));
}

void ShareFilesDialog::copyPaths()
{
    QStringList native;
    for (const QString &path : std::as_const(m_filePaths))
        native << QDir::toNativeSeparators(path);
    // One path a line, in the platform's own separators. The clipboard is used without a null
    // check, so the constructor must be given one.
    m_clipboard->setText(native.join(u'\n'));
    showStatus(m_filePaths.size() == 1 ? QStringLiteral("Path copied.") : QStringLiteral("Paths copied."));
}

void ShareFilesDialog::pickFolder()
{
    // Not the static helper: that one runs an event loop of its own.
    auto *picker = new QFileDialog(this, QStringLiteral("Save to…"));
    declareFrame(picker, FrameId("share.pickFolder"));
    picker->setFileMode(QFileDialog::Directory);
    picker->setOption(QFileDialog::ShowDirsOnly);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // Emitted only when a folder is accepted; a cancelled picker leaves the files and the status
    // as they were.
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
        // Looks for a free name, since QFile::copy() refuses to overwrite. If photo.jpg exists,
        // photo-2.jpg is tried, then photo-3.jpg. Only the last suffix is split off, so
        // archive.tar.gz becomes archive.tar-2.gz. The folder is asked anew for each file, so two
        // shared files with the same name also end up apart.
        for (int n = 2; target.exists(name); ++n)
            name = QStringLiteral("%1-%2.%3").arg(source.completeBaseName()).arg(n).arg(source.suffix());
        // A failed copy does not stop the loop; the remaining files are still tried.
        if (QFile::copy(path, target.filePath(name)))
            ++saved;
        else
            failed << source.fileName();
    }
    // Any failure replaces the count with the names that failed, so the message then does not
    // mention the files that were saved.
    showStatus(failed.isEmpty() ? QStringLiteral("Saved %1 of %2 files to %3.").arg(saved).arg(m_filePaths.size()).arg(QDir::toNativeSeparators(folder))
                                        : QStringLiteral("Could not save %1.").arg(failed.join(QStringLiteral(", "))));
}

void ShareFilesDialog::showStatus(const QString &text)
{
    m_status->setText(text);
    // An empty text hides the label again, giving its room back.
    m_status->setVisible(!text.isEmpty());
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
        // The exact type Qt::Window leaves out dialogs, popups and tooltips, which are top-level
        // widgets too but may be about to close.
        if (window->isVisible() && window->windowType() == Qt::Window)
            return window;
    }
    return nullptr;
}

} // namespace

void DialogShareSheet::share(const QStringList &filePaths, const QString &text)
{
    QWidget *over = shareParentWindow();
    // With no visible window to open over, the share is dropped without a message.
    if (!over)
        return;
    // Created without a parent, as the form it is shown in does not exist yet.
    auto *content = new ShareFilesDialog(filePaths, text, m_clipboard);
    ModalForm *form = ModalForm::open(over, content, ModalForm::Presentation::Dialog, 460);
    // The frame belongs to the form, so it can be declared only after open() has returned.
    declareFrame(form->frame(), FrameId("share.files"));
    form->setButtons(nullptr, content->closeButton());
}

} // namespace brivanta
