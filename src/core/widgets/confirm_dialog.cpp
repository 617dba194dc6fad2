/*
 * Asks a yes or no question in a window-modal dialog and lets the caller await the answer without
 * blocking the event loop. The dialog's end, by a button, by closing or by deletion, is passed
 * through queued connections to an answer object owned by the coroutine, whose signal resumes it.
 * Only acceptance gives true.
 */
#include "core/widgets/confirm_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include <memory>
#include <QVBoxLayout>

#include <QCoroSignal>

#include "core/theme/app_theme.h"
#include "core/widgets/page_frames.h"
#include "core/widgets/tone_widgets.h"

namespace brivanta {

// The request is taken by value, so the coroutine keeps its own copy across the wait.
QCoro::Task<bool> confirmAction(QWidget *parent, ConfirmRequest request)
{
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    declareFrame(dialog, request.frameId);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(request.title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);
    auto *title = new QLabel(request.title, dialog);
    title->setProperty("role", QStringLiteral("title"));
    column->addWidget(title);
    auto *message = new QLabel(request.message, dialog);
    message->setWordWrap(true);
    message->setProperty("role", QStringLiteral("body"));
    column->addWidget(message);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new ToneButton(request.cancelLabel, StatusTone::Muted, ToneButton::Look::Outlined, dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *confirm = new ToneButton(request.confirmLabel, request.destructive ? StatusTone::Danger : StatusTone::Accent, ToneButton::Look::Filled, dialog);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    row->addWidget(cancel);
    row->addWidget(confirm);
    column->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    auto answer = std::make_unique<ConfirmAnswer>();
    ConfirmAnswer *target = answer.get();
    QDialog *raw = dialog.data();
    PageFrames::tie(raw, parent);
    // Queued: the waiting coroutine resumes from the event loop, never from
    // inside the click that answered, so it may destroy the dialog's parent.
    QObject::connect(raw, &QDialog::finished, target, [target](int result) { target->answer(result == QDialog::Accepted); }, Qt::QueuedConnection);
    // Covers a dialog deleted without finishing, for instance along with its parent; otherwise the
    // coroutine would wait forever. After a normal finish the real result was queued first and so
    // arrives before this false. With target as the receiver, calls still pending when the
    // coroutine frees the answer are dropped.
    QObject::connect(raw, &QObject::destroyed, target, [target] { target->answer(false); }, Qt::QueuedConnection);
    // Answered on the next turn at the earliest, so the wait below is in place.
    QMetaObject::invokeMethod(raw, &QDialog::open, Qt::QueuedConnection);
    // The dialog may already be deleted when this resumes, so nothing after it touches the dialog
    // or the parent.
    const bool confirmed = co_await qCoro(target, &ConfirmAnswer::answered);
    co_return confirmed;
}

} // namespace brivanta
