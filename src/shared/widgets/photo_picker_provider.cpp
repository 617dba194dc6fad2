#include "shared/widgets/photo_picker_provider.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>

#include "core/widgets/page_frames.h"
#include "shared/widgets/modal_form.h"

namespace brivanta {

namespace {

//! A window-modal file dialog over the active window; the wait returns to
//! the event loop instead of running one of its own.
class FileDialogPhotoPicker : public PhotoPicker
{
protected:
    QCoro::Task<std::optional<QString>> chooseImageFile() override
    {
        // Deleted only once its answer has been read: the wait for `finished`
        // is delivered through the dialog's own event queue, so a dialog
        // deleting itself on close would take the answer with it.
        QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), QStringLiteral("Pick Image"));
        declareFrame(dialog, FrameId("files.pickImage"));
        PageFrames::tie(dialog, QApplication::activeWindow());
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
        auto finished = qCoro(dialog.data(), &QFileDialog::finished);
        const int result = co_await finished;
        const QStringList files = result == QDialog::Accepted && dialog ? dialog->selectedFiles() : QStringList();
        if (dialog)
            dialog->deleteLater();
        // Leave the dialog's own emission before going on.
        co_await NextTurn{};
        if (files.isEmpty())
            co_return std::nullopt;
        co_return files.constFirst();
    }
};

} // namespace

const Provider<std::shared_ptr<PhotoPicker>> photoPickerProvider{
    "photoPickerProvider", [](Ref &) -> std::shared_ptr<PhotoPicker> { return std::make_shared<FileDialogPhotoPicker>(); }};

} // namespace brivanta
