#pragma once

// moc cannot parse the standard coroutine header.
#ifndef Q_MOC_RUN
#include <coroutine>
#endif
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/widgets/frame_id.h"

class QAbstractButton;
class QDialog;
class QLabel;
class QWidget;

namespace brivanta {

class BottomSheet;
struct ConfirmRequest;

//! How a modal form ended or what its user asked for.
enum class FormAnswer {
    Confirmed, //!< the primary button
    Cancelled, //!< the "Cancel" button
    Dismissed, //!< closed any other way: Escape, the close icon, the scrim, the window or the page going
};

//! One modal editor or question over a page, shown as a dialog or as a bottom
//! sheet around the caller's content. Its buttons answer; an answer reaches the
//! waiting coroutine through a queued call, so the coroutine resumes from the
//! event loop and never from inside the click that answered: it may close the
//! form, or destroy the page under it, at once.
//!
//! Confirming does not close the form: the caller validates and saves while it
//! stays open (setSaving), then closes it, or keeps it open with what was typed
//! when a value is refused or the save fails. Cancelling and dismissing close
//! it. The form deletes itself (with the content) after it closed, and answers
//! Dismissed to a waiter when it goes without an answer.
//!
//! Keys: Return or Enter answers as the primary button does (while it is
//! enabled), never as "Cancel", which is no default; Escape dismisses only a
//! form in which nothing was typed, so a stray key never throws typed text
//! away. A multi-line text box keeps its own Return.
//!
//! Focus: a form opens with its first field focused (firstField), so what
//! is typed at once lands in it (a drop-down picks the entry the letters
//! begin); a form that shows its fields only once something has loaded
//! focuses the first of them when they come. A form without fields (a
//! question) focuses nothing of its own.
class ModalForm : public QObject
{
    Q_OBJECT
public:
    enum class Presentation { Dialog, Sheet };

    //! Shows `content` over the window of `anchor`. A sheet takes the full
    //! width on phones and at most `maxWidth` elsewhere, at most
    //! `maxHeightFraction` of the window's height. A dialog is at most
    //! `maxWidth` wide and stays inside the part of the window its screen
    //! shows, also when it grows or the window changes. Either goes with
    //! the page `anchor` stands on (PageFrames): closed, a save it waits
    //! for sends nothing.
    static ModalForm *open(QWidget *anchor, QWidget *content, Presentation presentation, int maxWidth = 640, double maxHeightFraction = 0.94);

    //! The primary button answers Confirmed, `cancel` (optional) Cancelled.
    //! Both stay in sight below the fields, which scroll when the window is
    //! too short for the whole form (unless the content scrolls by itself),
    //! and a message shown in the form stands above them, never over them.
    void setButtons(QAbstractButton *confirm, QAbstractButton *cancel);
    QAbstractButton *confirmButton() const { return m_confirm; }
    QAbstractButton *cancelButton() const { return m_cancel; }
    //! A close icon: answers Dismissed.
    void addDismissButton(QAbstractButton *close);
    //! Where setMessage writes; without one the form adds a label under the content.
    void setMessageLabel(QLabel *label);

    struct Awaiter;
    //! The next answer. Dismissed at once when the form has already closed.
    //! Keep it in a named local before awaiting it.
    Awaiter answer();

    //! While saving, the buttons are disabled, the primary one shows a spinner,
    //! and the form cannot be dismissed.
    void setSaving(bool saving);
    bool isSaving() const { return m_saving; }
    //! Leaves the "Cancel" button usable while saving: it closes the form and
    //! answers Cancelled; the save runs on, and saveWhileOpen answers false.
    void setCancelWhileSaving(bool allowed) { m_cancelWhileSaving = allowed; }
    //! Whether Return or Enter answers Confirmed (by default it does); a
    //! question whose yes destroys something leaves it off.
    void setSubmitOnEnter(bool enabled) { m_submitOnEnter = enabled; }
    //! A message inside the open form (a refused value); empty hides it.
    void setMessage(const QString &text);
    QString message() const;

    //! Closes the form (no answer is given) and deletes it later.
    void close();
    bool isOpen() const { return !m_closed; }
    QWidget *content() const { return m_content; }
    //! The dialog or the sheet.
    QWidget *frame() const { return m_frame; }

    //! Used by the frame: an answer from outside the buttons (Escape, scrim).
    void dismiss();
    //! Used by the frame: Return or Enter. Answers Confirmed, marked as given
    //! by the keyboard, when the primary button is enabled and not saving.
    void submitFromKeyboard();
    //! Used by the frame: Escape. Dismisses unless a field holds typed text.
    void escape();
    //! Gives focus to firstField(content()), if any; the form does this as
    //! it opens. The text of a field that already holds some is not selected.
    void focusFirstField();
    //! Whether the widget is a field that takes typing: a line edit, a text
    //! box, a spin or date box, or an editable drop-down, not read-only (the
    //! line edit inside a drop-down or a spin box is its owner's).
    static bool isTypingField(const QWidget *widget);
    //! Whether the widget is a field of a form: a typing field or a
    //! drop-down.
    static bool isField(const QWidget *widget);
    //! The field of `content` that comes first on screen (top to bottom,
    //! then left to right), shown, enabled and taking focus. Null when there
    //! is none.
    static QWidget *firstField(QWidget *content);

    ~ModalForm() override;

    struct Waiting
    {
        std::optional<FormAnswer> answer;
        bool byKeyboard = false;
        std::coroutine_handle<> handle;
    };

    struct Awaiter
    {
        std::shared_ptr<Waiting> state;
        bool await_ready() const noexcept { return state->answer.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->handle = handle; }
        FormAnswer await_resume() const noexcept { return state->answer.value_or(FormAnswer::Dismissed); }
        //! The answer came from Return or Enter rather than a button.
        bool byKeyboard() const noexcept { return state->byKeyboard; }
    };

Q_SIGNALS:
    //! After the answer was handed on (queued).
    void answered(brivanta::FormAnswer answer);

protected:
    //! Until a field was focused: a field of the content shown after opening.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ModalForm(QWidget *frame, QWidget *content);
    void give(FormAnswer answer, bool byKeyboard = false);
    void finishClose();

    QPointer<QWidget> m_frame;
    QPointer<QWidget> m_content;
    QPointer<QAbstractButton> m_confirm;
    QPointer<QAbstractButton> m_cancel;
    QList<QPointer<QAbstractButton>> m_dismissButtons;
    QPointer<QLabel> m_message;
    QWidget *m_spinner = nullptr;
    QString m_confirmText;
    std::optional<FormAnswer> m_pending;
    bool m_pendingByKeyboard = false;
    bool m_submitOnEnter = true;
    std::shared_ptr<Waiting> m_waiting;
    bool m_saving = false;
    bool m_cancelWhileSaving = false;
    bool m_closed = false;
    bool m_fieldFocused = false;
};

//! `co_await NextTurn{}` resumes on a later turn of the event loop: a
//! coroutine woken inside a signal's emission leaves that emission first.
struct NextTurn
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const;
    void await_resume() const noexcept {}
};

//! What an editor's fields hold when its primary button is pressed.
struct EditorCheck
{
    enum class Outcome {
        Save,   //!< run `save` while the form stays open
        Close,  //!< close the form, save nothing, say nothing
        Refuse, //!< keep the form open with `message` in it
    };
    Outcome outcome = Outcome::Close;
    QString message;
    std::function<QCoro::Task<>()> save;

    static EditorCheck saveWith(std::function<QCoro::Task<>()> save) { return {Outcome::Save, {}, std::move(save)}; }
    static EditorCheck close() { return {}; }
    static EditorCheck refuse(QString message) { return {Outcome::Refuse, std::move(message), {}}; }
};

//! Runs an editor until it ends: at each confirmation `check` reads the
//! fields; a save runs with the form open and saving (buttons disabled, a
//! spinner), closes it when it succeeded, and on failure calls `onFailure` and
//! leaves the form open with what was typed. A check that would close the form
//! with nothing saved (an empty required field) does nothing when the answer
//! came from Return or Enter: the keyboard never closes a form unsaved. Answers true when a save
//! succeeded; false when the form was cancelled, dismissed or closed by
//! `check`. The form is gone (or going) when it returns.
QCoro::Task<bool> saveWhileOpen(QPointer<ModalForm> form, std::function<EditorCheck()> check,
                                std::function<void(std::exception_ptr)> onFailure);

//! Asks a question in a dialog: a round badge with `glyph` (red for a
//! destructive request), the title, the message and the two buttons; closes
//! itself and answers. Named "confirmDialog", "confirmButton", "cancelButton".
QCoro::Task<FormAnswer> askConfirmation(QWidget *anchor, ConfirmRequest request, QChar glyph);

} // namespace brivanta
