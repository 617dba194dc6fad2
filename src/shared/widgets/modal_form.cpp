#include "shared/widgets/modal_form.h"

#include <utility>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/page_frames.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "shared/widgets/round_badge.h"
#include "shared/widgets/whole_form_scroll_area.h"

namespace brivanta {

namespace {

//! The dialog's window title: the content's own, else the text of its title
//! line (a label in the "title" text role), so a dialog never falls back to
//! the application's name.
QString formWindowTitle(const QWidget *content)
{
    if (!content->windowTitle().isEmpty())
        return content->windowTitle();
    for (const QLabel *label : content->findChildren<QLabel *>()) {
        if (label->property("role").toString() == QLatin1String("title") && !label->text().isEmpty())
            return label->text();
    }
    return {};
}

//! Where a dialog over `window` may lie: the window's part that its screen
//! shows (a window larger than its screen leaves the dialog on the part in
//! sight), less a margin all round.
QRect formDialogRoom(const QWidget *window)
{
    constexpr int margin = 16;
    const QRect shown(window->mapToGlobal(QPoint(0, 0)), window->size());
    QRect room = shown;
    if (const QScreen *screen = window->screen()) {
        const QRect common = shown.intersected(screen->availableGeometry());
        if (common.width() >= 320 && common.height() >= 240)
            room = common;
    }
    return room.adjusted(margin, margin, -margin, -margin);
}

//! A window-modal dialog whose Escape and close box ask its form instead of
//! closing on their own, so a running save keeps it open. It stays inside the
//! window it opens over: no wider and no taller than the window's part in
//! sight, and moved back into it when it grows or the window changes.
class FormDialog : public QDialog
{
public:
    FormDialog(QWidget *window, int maxWidth)
        : QDialog(window)
        , m_maxWidth(maxWidth)
    {
        window->installEventFilter(this);
    }

    QPointer<ModalForm> form;

    //! Takes the width and height the form asks for within the room the
    //! window leaves, and the place centred over the window.
    void fitToWindow()
    {
        // The least height the form now needs (its fields may have gone into
        // a scroll area since the dialog was last laid out).
        if (layout()) {
            layout()->invalidate();
            layout()->activate();
        }
        const QRect room = formDialogRoom(parentWidget()->window());
        const int width = std::min(m_maxWidth, room.width());
        const int height = std::min(sizeHint().height(), tallest(room));
        setMaximumHeight(tallest(room));
        resize(width, height);
        move(room.left() + (room.width() - width) / 2, room.top() + (room.height() - height) / 2);
        keepInside(room);
        m_placed = true;
    }

    //! Grows to what the form now asks for (a logo or message that arrived
    //! after opening, a row added), within the room it has; never shrinks
    //! under the user. Grown, it moves up as far as it must to stay in sight.
    void fitHeight()
    {
        const QRect room = formDialogRoom(parentWidget()->window());
        const int wanted = std::min(sizeHint().height(), tallest(room));
        if (wanted > height())
            resize(width(), wanted);
        keepInside(room);
    }

    void reject() override
    {
        if (form)
            form->dismiss();
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        if (form)
            form->dismiss();
    }

    bool event(QEvent *event) override
    {
        const bool handled = QDialog::event(event);
        if (event->type() == QEvent::LayoutRequest && m_placed)
            fitHeight();
        return handled;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_placed && watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
            const QRect room = formDialogRoom(parentWidget()->window());
            setMaximumHeight(tallest(room));
            if (width() > room.width() || height() > tallest(room))
                resize(std::min(width(), std::min(m_maxWidth, room.width())), std::min(height(), tallest(room)));
            keepInside(room);
        }
        return QDialog::eventFilter(watched, event);
    }

    void showEvent(QShowEvent *event) override
    {
        // A dialog makes its first push button (here "Cancel") the default
        // for Return; the form answers Return itself instead.
        for (QPushButton *button : findChildren<QPushButton *>()) {
            button->setAutoDefault(false);
            button->setDefault(false);
        }
        QDialog::showEvent(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (form && modifiers == Qt::NoModifier) {
            if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
                form->submitFromKeyboard();
                event->accept();
                return;
            }
            if (event->key() == Qt::Key_Escape) {
                form->escape();
                event->accept();
                return;
            }
        }
        QDialog::keyPressEvent(event);
    }

private:
    //! A room too small for any form still leaves it this much.
    static int tallest(const QRect &room) { return std::max(240, room.height()); }

    void keepInside(const QRect &room)
    {
        QPoint at = pos();
        at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - width())));
        at.setY(std::max(room.top(), std::min(at.y(), room.bottom() + 1 - height())));
        if (at != pos())
            move(at);
    }

    int m_maxWidth;
    bool m_placed = false; //!< sized and placed once: follows the form and the window from now on
};

//! The item of `layout` (its own, not nested ones) that holds `widget`,
//! directly or inside a nested layout or widget; -1 when none does.
int formItemHolding(QLayout *layout, const QWidget *widget)
{
    const auto holds = [widget](auto &self, QLayoutItem *item) -> bool {
        if (QWidget *w = item->widget())
            return w == widget || w->isAncestorOf(widget);
        if (QLayout *inner = item->layout()) {
            for (int i = 0; i < inner->count(); ++i) {
                if (self(self, inner->itemAt(i)))
                    return true;
            }
        }
        return false;
    };
    for (int i = 0; i < layout->count(); ++i) {
        if (holds(holds, layout->itemAt(i)))
            return i;
    }
    return -1;
}

//! Whether the content already scrolls its fields up and down.
bool formScrollsItself(const QWidget *content)
{
    for (const QScrollArea *area : content->findChildren<QScrollArea *>()) {
        if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            return true;
    }
    return false;
}

//! Puts what stands above the row of the form's buttons into a scroll area
//! that asks for the whole form's height: where the window has room the form
//! shows whole, where it has not the fields scroll and the buttons stay in
//! sight below them. A content that scrolls by itself, or whose buttons are
//! not in a row of their own in its column, is left as it is.
void scrollAboveButtons(QWidget *content, const QWidget *button)
{
    auto *column = qobject_cast<QBoxLayout *>(content->layout());
    if (!column || !button || column->direction() != QBoxLayout::TopToBottom || formScrollsItself(content))
        return;
    const int row = formItemHolding(column, button);
    if (row <= 0)
        return;
    auto *fields = new QWidget;
    fields->setObjectName(QStringLiteral("formFields"));
    auto *moved = new QVBoxLayout(fields);
    moved->setContentsMargins(0, 0, 0, 0);
    moved->setSpacing(column->spacing());
    for (int i = 0; i < row; ++i) {
        const int stretch = column->stretch(0);
        QLayoutItem *item = column->takeAt(0);
        if (QWidget *widget = item->widget()) {
            const Qt::Alignment alignment = item->alignment();
            delete item;
            moved->addWidget(widget, stretch, alignment);
        } else if (QLayout *inner = item->layout()) {
            moved->addLayout(inner, stretch);
        } else {
            moved->addItem(item);
        }
    }
    auto *scroll = new WholeFormScrollArea(content);
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setWidget(fields);
    // On the surface of the dialog or sheet, as the fields were.
    fields->setAutoFillBackground(false);
    column->insertWidget(0, scroll, 1);
}

//! Hands an answer to a suspended waiter from the event loop.
void resumeLater(std::shared_ptr<ModalForm::Waiting> waiting)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [waiting] {
            if (auto handle = std::exchange(waiting->handle, {}))
                handle.resume();
        },
        Qt::QueuedConnection);
}

} // namespace

void NextTurn::await_suspend(std::coroutine_handle<> handle) const
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

ModalForm::ModalForm(QWidget *frame, QWidget *content)
    : QObject(frame)
    , m_frame(frame)
    , m_content(content)
{
}

ModalForm::~ModalForm()
{
    if (m_waiting && m_waiting->handle) {
        m_waiting->answer = FormAnswer::Dismissed;
        resumeLater(std::exchange(m_waiting, nullptr));
    }
}

ModalForm *ModalForm::open(QWidget *anchor, QWidget *content, Presentation presentation, int maxWidth, double maxHeightFraction)
{
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("modalFormBody"));
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(content, 1);
    auto *message = new QLabel(holder);
    message->setObjectName(QStringLiteral("formMessage"));
    message->setWordWrap(true);
    message->setContentsMargins(24, 4, 24, 12);
    AppTheme::setTextRole(message, QStringLiteral("error"));
    message->hide();
    column->addWidget(message);

    ModalForm *form = nullptr;
    if (presentation == Presentation::Dialog) {
        auto *dialog = new FormDialog(anchor->window(), maxWidth);
        dialog->setObjectName(content->objectName().isEmpty() ? QStringLiteral("formDialog") : content->objectName() + QStringLiteral("Dialog"));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setWindowTitle(formWindowTitle(content));
        auto *layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(holder);
        // As tall as the form asks, within the window it opens over (its
        // fields scroll inside beyond that, see setButtons); sized with the
        // style's fonts and paddings, not the unpolished defaults.
        dialog->ensurePolished();
        dialog->fitToWindow();
        form = new ModalForm(dialog, content);
        dialog->form = form;
        // Focused once shown: a dialog shown gives its focus widget a focus
        // event "by Tab", which would select the text of a filled-in field.
        // Not shown at all when its page went before.
        QMetaObject::invokeMethod(
            dialog,
            [dialog] {
                if (!dialog->form || !dialog->form->isOpen())
                    return;
                dialog->open();
                if (dialog->form)
                    dialog->form->focusFirstField();
            },
            Qt::QueuedConnection);
    } else {
        BottomSheetOptions options;
        options.maxWidth = maxWidth;
        options.maxFraction = maxHeightFraction;
        options.draggable = true;
        BottomSheet *sheet = BottomSheet::open(anchor, holder, options);
        form = new ModalForm(sheet, content);
        connect(sheet, &BottomSheet::closed, form, &ModalForm::dismiss);
        QPointer<ModalForm> keys(form);
        sheet->setEnterAction([keys] {
            if (keys)
                keys->submitFromKeyboard();
        });
        sheet->setEscapeAction([keys] {
            if (keys)
                keys->escape();
        });
        form->focusFirstField();
    }
    // It goes with the page it was opened from; a save it runs then stops
    // (saveWhileOpen), and nothing more of it is sent.
    QPointer<ModalForm> closing(form);
    PageFrames::tie(form->m_frame, anchor, [closing] {
        if (closing)
            closing->close();
    });
    form->m_message = message;
    // Fields built after opening (once a list arrived, say) are shown then,
    // anywhere in the content: the application tells of each until one is focused.
    QCoreApplication::instance()->installEventFilter(form);
    return form;
}

void ModalForm::setButtons(QAbstractButton *confirm, QAbstractButton *cancel)
{
    m_confirm = confirm;
    m_cancel = cancel;
    // The buttons stay in sight: the fields above them scroll when the
    // window is too short for the whole form, and a message stands above
    // them, never over them.
    if (m_content) {
        scrollAboveButtons(m_content, confirm ? confirm : cancel);
        // The sizes the frame keeps of the content and what holds it are
        // the old column's until told.
        for (QWidget *widget = m_content; widget && widget != m_frame; widget = widget->parentWidget()) {
            if (widget->layout())
                widget->layout()->invalidate();
            widget->updateGeometry();
        }
    }
    if (auto *dialog = dynamic_cast<FormDialog *>(m_frame.data()))
        dialog->fitToWindow();
    SnackBar::keepClearOf(confirm);
    SnackBar::keepClearOf(cancel);
    if (confirm)
        connect(confirm, &QAbstractButton::clicked, this, [this] { give(FormAnswer::Confirmed); });
    if (cancel)
        connect(cancel, &QAbstractButton::clicked, this, [this] { give(FormAnswer::Cancelled); });
}

void ModalForm::addDismissButton(QAbstractButton *close)
{
    m_dismissButtons.append(close);
    connect(close, &QAbstractButton::clicked, this, &ModalForm::dismiss);
}

void ModalForm::setMessageLabel(QLabel *label)
{
    if (m_message && m_message->objectName() == QLatin1String("formMessage") && m_message != label)
        m_message->hide();
    m_message = label;
}

ModalForm::Awaiter ModalForm::answer()
{
    auto state = std::make_shared<Waiting>();
    if (m_pending) {
        state->answer = std::exchange(m_pending, std::nullopt);
        state->byKeyboard = std::exchange(m_pendingByKeyboard, false);
    }
    else if (m_closed)
        state->answer = FormAnswer::Dismissed;
    else
        m_waiting = state;
    return Awaiter{state};
}

void ModalForm::give(FormAnswer answer, bool byKeyboard)
{
    if (m_closed || (m_saving && !(answer == FormAnswer::Cancelled && m_cancelWhileSaving)))
        return;
    if (answer != FormAnswer::Confirmed)
        finishClose();
    Q_EMIT answered(answer);
    auto waiting = std::exchange(m_waiting, nullptr);
    if (!waiting) {
        m_pending = answer;
        m_pendingByKeyboard = byKeyboard;
        return;
    }
    waiting->answer = answer;
    waiting->byKeyboard = byKeyboard;
    if (waiting->handle)
        resumeLater(std::move(waiting));
}

void ModalForm::dismiss()
{
    give(FormAnswer::Dismissed);
}

void ModalForm::submitFromKeyboard()
{
    if (!m_submitOnEnter || m_saving || !m_confirm || !m_confirm->isEnabled() || (m_frame && !m_confirm->isVisibleTo(m_frame)))
        return;
    give(FormAnswer::Confirmed, true);
}

void ModalForm::escape()
{
    if (!holdsTypedText(m_content))
        dismiss();
}

bool ModalForm::isTypingField(const QWidget *widget)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget)) {
        const QWidget *owner = edit->parentWidget();
        return !edit->isReadOnly() && !qobject_cast<const QComboBox *>(owner) && !qobject_cast<const QAbstractSpinBox *>(owner);
    }
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return !spin->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    return false;
}

bool ModalForm::isField(const QWidget *widget)
{
    return isTypingField(widget) || qobject_cast<const QComboBox *>(widget);
}

QWidget *ModalForm::firstField(QWidget *content)
{
    if (!content)
        return nullptr;
    QWidget *first = nullptr;
    QPoint firstAt;
    for (QWidget *child : content->findChildren<QWidget *>()) {
        if (!isField(child) || !child->isVisibleTo(content->window()) || !child->isEnabled() || !(child->focusPolicy() & Qt::TabFocus))
            continue;
        const QPoint at = child->mapTo(content->window(), QPoint(0, 0));
        if (!first || at.y() < firstAt.y() || (at.y() == firstAt.y() && at.x() < firstAt.x())) {
            first = child;
            firstAt = at;
        }
    }
    return first;
}

void ModalForm::focusFirstField()
{
    QWidget *field = firstField(m_content);
    if (!field)
        return;
    field->setFocus(Qt::OtherFocusReason);
    m_fieldFocused = true;
    QCoreApplication::instance()->removeEventFilter(this);
}

bool ModalForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || m_fieldFocused || m_closed || !m_content || !watched->isWidgetType())
        return false;
    auto *shown = static_cast<QWidget *>(watched);
    if (!isField(shown) || !m_content->isAncestorOf(shown))
        return false;
    // Queued: the shown field's siblings are laid out by then, so the first
    // on screen is found; a field the user already works in keeps the focus.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const QWidget *focused = QApplication::focusWidget();
            const bool working = focused && m_content && m_content->isAncestorOf(focused) && isField(focused);
            if (!m_fieldFocused && !m_closed && !working)
                focusFirstField();
        },
        Qt::QueuedConnection);
    return false;
}

void ModalForm::setSaving(bool saving)
{
    m_saving = saving;
    if (auto *sheet = qobject_cast<BottomSheet *>(m_frame.data()))
        sheet->setDismissible(!saving);
    if (m_cancel)
        m_cancel->setEnabled(!saving || m_cancelWhileSaving);
    for (const QPointer<QAbstractButton> &button : std::as_const(m_dismissButtons)) {
        if (button)
            button->setEnabled(!saving);
    }
    if (!m_confirm)
        return;
    m_confirm->setEnabled(!saving);
    if (saving && !m_spinner) {
        m_confirmText = m_confirm->text();
        m_confirm->setText(QString());
        // White on a filled button, like its label; the accent elsewhere.
        const auto *toneButton = qobject_cast<ToneButton *>(m_confirm.data());
        const QColor colour = toneButton && toneButton->look() == ToneButton::Look::Filled ? AppTheme::onFill() : QColor();
        auto *spinner = new ProgressSpinner(18, m_confirm, colour);
        spinner->setObjectName(QStringLiteral("savingSpinner"));
        spinner->move((m_confirm->width() - 18) / 2, (m_confirm->height() - 18) / 2);
        spinner->show();
        m_spinner = spinner;
    } else if (!saving && m_spinner) {
        delete m_spinner;
        m_spinner = nullptr;
        m_confirm->setText(m_confirmText);
    }
}

void ModalForm::setMessage(const QString &text)
{
    if (!m_message)
        return;
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
}

QString ModalForm::message() const
{
    return m_message && m_message->isVisible() ? m_message->text() : QString();
}

void ModalForm::close()
{
    finishClose();
}

void ModalForm::finishClose()
{
    if (m_closed)
        return;
    m_closed = true;
    m_saving = false;
    QCoreApplication::instance()->removeEventFilter(this);
    if (auto *sheet = qobject_cast<BottomSheet *>(m_frame.data())) {
        sheet->close();
    } else if (m_frame) {
        m_frame->hide();
        m_frame->deleteLater();
    }
}

QCoro::Task<bool> saveWhileOpen(QPointer<ModalForm> form, std::function<EditorCheck()> check, std::function<void(std::exception_ptr)> onFailure)
{
    for (;;) {
        if (!form)
            co_return false;
        auto waitForAnswer = form->answer();
        const FormAnswer answer = co_await waitForAnswer;
        // Confirmed just before the form was closed from outside (its page
        // went): nothing is sent.
        if (answer != FormAnswer::Confirmed || !form || !form->isOpen())
            co_return false;
        EditorCheck checked = check();
        if (checked.outcome == EditorCheck::Outcome::Close) {
            if (waitForAnswer.byKeyboard())
                continue;
            form->close();
            co_return false;
        }
        form->setMessage(checked.message);
        if (checked.outcome == EditorCheck::Outcome::Refuse)
            continue;
        form->setSaving(true);
        // Where the form allows it, a Cancel while saving lands here (as may
        // a second press of the primary button made before this save began).
        auto answerWhileSaving = form->answer();
        std::exception_ptr failure;
        try {
            auto saving = checked.save();
            co_await saving;
        } catch (...) {
            failure = std::current_exception();
        }
        if (answerWhileSaving.await_ready() && answerWhileSaving.await_resume() == FormAnswer::Cancelled)
            co_return false;
        if (!failure) {
            if (form)
                form->close();
            co_return true;
        }
        if (form)
            form->setSaving(false);
        onFailure(failure);
    }
}

QCoro::Task<FormAnswer> askConfirmation(QWidget *anchor, ConfirmRequest request, QChar glyph)
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("confirm"));
    body->setWindowTitle(request.title);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    const StatusTone tone = request.destructive ? StatusTone::Danger : StatusTone::Accent;
    column->addWidget(new RoundBadge(glyph, tone, 56, body), 0, Qt::AlignHCenter);
    auto *title = new QLabel(request.title, body);
    title->setObjectName(QStringLiteral("confirmTitle"));
    title->setAlignment(Qt::AlignCenter);
    AppTheme::setTextRole(title, QStringLiteral("title"));
    column->addWidget(title);
    auto *message = new QLabel(request.message, body);
    message->setObjectName(QStringLiteral("confirmMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    AppTheme::setTextRole(message, QStringLiteral("secondary"));
    column->addWidget(message);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *cancel = new ToneButton(request.cancelLabel, StatusTone::Muted, ToneButton::Look::Outlined, body);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *confirm = new ToneButton(request.confirmLabel, tone, ToneButton::Look::Filled, body);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    row->addWidget(cancel, 1);
    row->addWidget(confirm, 1);
    column->addLayout(row);

    QPointer<ModalForm> form = ModalForm::open(anchor, body, ModalForm::Presentation::Dialog, 420);
    form->frame()->setObjectName(QStringLiteral("confirmDialog"));
    declareFrame(form->frame(), request.frameId);
    form->setButtons(confirm, cancel);
    // Return never deletes: a destructive yes takes a click.
    form->setSubmitOnEnter(!request.destructive);
    auto waitForAnswer = form->answer();
    const FormAnswer answer = co_await waitForAnswer;
    // A yes given just before the question went with its page is no yes.
    if (!form || !form->isOpen())
        co_return answer == FormAnswer::Confirmed ? FormAnswer::Dismissed : answer;
    form->close();
    co_return answer;
}

} // namespace brivanta
