/*
 * Supplies what the promotion pages share: reading and formatting of typed values, list states,
 * small widgets and the dialog coroutines. For a list, promotionListFrame() sets up the empty view
 * and the retry once, and showPromotionList() then puts in a new card area for each Data state.
 * For an edit, PromotionEditor::run() opens the form, asks the subclass's check() what to do and
 * answers whether something was saved. A subclass has to call addButtons() before run(), which
 * passes the buttons to the form. Widgets used after a co_await are held in a QPointer, as they
 * may be destroyed in the meantime.
 */
#include "features/promotions/views/promotion_widgets.h"

#include <memory>

#include <cmath>

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QPointer>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/utils/decimal_text.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "core/network/api_error_message.h"
#include "shared/widgets/list_page_frame.h"
#include "shared/widgets/action_menu.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/whole_form_scroll_area.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace PromotionText {

QString shortestDecimal(double value)
{
    return DecimalText::withFraction(value);
}

std::optional<double> parseDecimal(const QString &text)
{
    QString trimmed = text.trimmed();
    if (!trimmed.contains(u'.'))
        trimmed.replace(u',', u'.');
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> parseWhole(const QString &text)
{
    bool ok = false;
    // Only plain whole numbers in the qint64 range pass: "5.0", "1,000", empty text and a number
    // too large all give none. A minus sign is accepted.
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString shortDate(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return u"Any"_s;
    QString datePart = *text;
    // Drops the time before the date is read. No time zone is converted, so the day shown is the
    // day as written in the text.
    if (const qsizetype t = datePart.indexOf(u'T'); t >= 0)
        datePart = datePart.left(t);
    const QDate date = QDate::fromString(datePart.trimmed(), Qt::ISODate);
    return date.isValid() ? date.toString(u"dd/MM/yyyy"_s) : datePart;
}

QString weekdayLabel(const QString &day)
{
    if (day.isEmpty())
        return day;
    // Trimmed before it is cut: " monday" gives "MON", while cutting first would leave " MO".
    return day.trimmed().left(3).toUpper();
}

} // namespace PromotionText

namespace {

//! A frameless area that scrolls only up and down, its widget following its width.
QScrollArea *verticalScroll(const QString &name, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    // The widget has to follow the area's width, since with the horizontal bar off anything wider
    // could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

} // namespace

// Builds two layouts: an outer one that fills `content` and holds the scroll area, and the
// returned column inside it. `content` must not have a layout yet. Callers get the right parent
// for their fields from the returned column's parentWidget().
QVBoxLayout *scrollingColumn(QWidget *content, QMargins margins, int spacing)
{
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Asks for the whole column's height: the shared frame opens the dialog
    // that tall where the window has room, grows it with a field that shows,
    // and lets the column scroll where the window is too short.
    auto *scroll = new WholeFormScrollArea(content);
    scroll->setObjectName(u"formScroll"_s);
    auto *inner = new QWidget(scroll);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    // Called after the inner widget has its layout, as QScrollArea requires; a layout added later
    // would leave the widget invisible.
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);
    return column;
}

QWidget *accentBadge(QChar glyph, int size, QWidget *parent)
{
    auto *badge = new GlyphLabel(glyph, 24, StatusTone::Accent, parent);
    badge->setObjectName(u"formBadge"_s);
    badge->setFixedSize(size, size);
    badge->setAlignment(Qt::AlignCenter);
    AppTheme::setSurface(badge, Surface::Tinted);
    badge->setProperty("tint", AppTheme::accent());
    return badge;
}


PromotionEditor::PromotionEditor(const QString &name, QChar glyph, const QString &title, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(name);
    setWindowTitle(title);
    m_column = scrollingColumn(this, QMargins(24, 24, 24, 24), 14);
    QWidget *inner = m_column->parentWidget();
    m_column->addWidget(accentBadge(glyph, 48, inner), 0, Qt::AlignHCenter);
    auto *heading = themedLabel(title, u"title"_s, inner);
    heading->setObjectName(u"editorTitle"_s);
    m_column->addWidget(heading, 0, Qt::AlignHCenter);
}

// Call this once, after the last field. Until then saveButton() and cancelButton() return null,
// and the stretch added at the end would sit above any field added later.
void PromotionEditor::addButtons(const QString &saveLabel)
{
    // Below the scrolling column, so they stay in sight however long the form.
    auto *bar = new QWidget(this);
    bar->setObjectName(u"editorButtons"_s);
    auto *buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(24, 8, 24, 20);
    m_cancel = new ToneButton(u"Cancel"_s, StatusTone::Muted, ToneButton::Look::Outlined, bar);
    m_cancel->setObjectName(u"cancelButton"_s);
    m_save = new ToneButton(saveLabel, StatusTone::Accent, ToneButton::Look::Filled, bar);
    m_save->setObjectName(u"saveButton"_s);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_save, 1);
    // The cast holds because scrollingColumn() gave this widget a QVBoxLayout in the constructor.
    static_cast<QVBoxLayout *>(layout())->addWidget(bar);
    // Spare height gathers under the last field instead of spreading the fields apart.
    m_column->addStretch(1);
}

EditorCheck PromotionEditor::refuse(const QString &message)
{
    // An empty message refuses silently: the form just stays open.
    if (!message.isEmpty())
        SnackBar::show(this, message, SnackKind::Plain);
    // The message goes to the snack bar, not into the form.
    return EditorCheck::refuse(QString());
}

QCoro::Task<bool> PromotionEditor::run(QWidget *anchor, PromotionEditor *editor, int maxWidth, FrameId frameId)
{
    QPointer<ModalForm> form = ModalForm::open(anchor, editor, ModalForm::Presentation::Dialog, maxWidth);
    declareFrame(form->frame(), frameId);
    form->setButtons(editor->saveButton(), editor->cancelButton());
    form->setCancelWhileSaving(true);
    // The editor may be destroyed while a save is still running, so both callbacks check it first.
    // If it is gone, check() is not called and the answer is to close.
    QPointer<PromotionEditor> shown(editor);
    const auto check = [shown]() { return shown ? shown->check() : EditorCheck::close(); };
    const auto failed = [shown](std::exception_ptr failure) {
        // A failure that arrives after the form was hidden, for instance by Cancel during the
        // save, is not reported.
        if (shown && shown->isVisible())
            SnackBar::show(shown, getApiErrorMessage(failure), SnackKind::Plain);
    };
    QCoro::Task<bool> running = saveWhileOpen(form, check, failed);
    const bool saved = co_await std::move(running);
    co_return saved;
}

QCoro::Task<> showReadOnlyForm(QWidget *anchor, QWidget *content, QAbstractButton *close, int maxWidth, FrameId frameId)
{
    QPointer<ModalForm> form = ModalForm::open(anchor, content, ModalForm::Presentation::Dialog, maxWidth);
    declareFrame(form->frame(), frameId);
    form->addDismissButton(close);
    // The answer itself is dropped: waiting for it only tells that the dialog has closed, in
    // whichever way.
    auto closing = form->answer();
    co_await closing;
}

QList<ChoiceChip *> addChoiceChips(QBoxLayout *row, const QList<std::pair<QString, QString>> &choices, QWidget *parent,
                                   const std::function<void(const QString &)> &picked)
{
    // No chip is marked as chosen here; the caller does that by calling showSelected() on the
    // returned chips.
    QList<ChoiceChip *> chips;
    for (const auto &[label, value] : choices) {
        auto *chip = new ChoiceChip(label, value, parent);
        chip->setObjectName(u"chip:"_s + value);
        // `picked` and `value` are copied into the connection, because both are references that
        // may end with this call while the chips live on.
        QObject::connect(chip, &QPushButton::clicked, parent, [picked, value = value] { picked(value); });
        row->addWidget(chip, 1);
        chips.append(chip);
    }
    return chips;
}

// The texts and the function are taken by value, so the coroutine keeps its own copies across the
// waits; references could be gone by the time it resumes.
QCoro::Task<bool> confirmThenDelete(QWidget *page, QString title, QString name, std::function<QCoro::Task<>()> remove, FrameId frameId)
{
    QPointer<QWidget> self(page);
    ConfirmRequest request{title, u"Remove \"%1\"?"_s.arg(name), u"Delete"_s, u"Cancel"_s, true, frameId};
    QCoro::Task<FormAnswer> asking = askConfirmation(page, request, QChar(0xE872)); // delete
    const FormAnswer answer = co_await std::move(asking);
    // If the page has gone while the question was open, nothing is deleted, even when the answer
    // was yes.
    if (!self || answer != FormAnswer::Confirmed)
        co_return false;
    std::exception_ptr failure;
    try {
        QCoro::Task<> deleting = remove();
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    // Answers true even if the page closed during the delete, so the caller can still have the
    // list read again.
    if (!failure)
        co_return true;
    // Checked a second time because the page may have been destroyed while the delete ran.
    if (self)
        SnackBar::show(page, getApiErrorMessage(failure), SnackKind::Plain);
    co_return false;
}

// ---------------------------------------------------------------- list states

namespace {

// Places the content about a third of the way down rather than in the exact middle: of 300 spare
// pixels, 100 go above and 200 below. `fill` runs before this returns, so it may use references to
// local values.
QWidget *centred(QWidget *parent, const std::function<void(QVBoxLayout *, QWidget *)> &fill)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    fill(column, page);
    column->addStretch(2);
    return page;
}

} // namespace

ListPageFrame *promotionListFrame(QChar emptyGlyph, const QString &emptyText, std::function<void()> retry, QWidget *parent)
{
    auto *frame = new ListPageFrame(parent);
    frame->setEmptyView(centred(nullptr, [emptyGlyph, emptyText](QVBoxLayout *column, QWidget *page) {
        column->addSpacing(100);
        column->addWidget(new GlyphLabel(emptyGlyph, 48, StatusTone::Muted, page), 0, Qt::AlignHCenter);
        auto *text = themedLabel(emptyText, u"secondary"_s, page);
        text->setObjectName(u"emptyText"_s);
        column->addWidget(text, 0, Qt::AlignHCenter);
    }));
    frame->setRetry(std::move(retry));
    return frame;
}

void showPromotionList(ListPageFrame *frame, ListState state, const std::function<QList<QWidget *>()> &cards, bool mobile, int cellHeight)
{
    // `cards` is called for Data alone, so it may rely on the data being there. The other states
    // need neither the cards nor the two layout values.
    if (state == ListState::Data)
        frame->setDataView(cardCollection(cards(), mobile, cellHeight, nullptr));
    frame->showList(state, u"Failed to load"_s);
}

// ---------------------------------------------------------------- header

PageHeader::PageHeader(const QString &title, const QString &subtitle, QWidget *parent)
    : QFrame(parent)
{
    AppTheme::setSurface(this, Surface::AppBar);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(20, 14, 20, 14);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = themedLabel(title, u"title"_s, this);
    titleLabel->setObjectName(u"pageTitle"_s);
    // A long title wraps beside the actions rather than widening the page.
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto *line = themedLabel(subtitle, u"secondary"_s, this);
        line->setWordWrap(true);
        texts->addWidget(line);
    }
    // The texts take all spare width, so actions added later keep their own width and line up at
    // the right end in the order they were added.
    m_row->addLayout(texts, 1);
}

void PageHeader::addAction(QWidget *action)
{
    m_row->addWidget(action, 0, Qt::AlignVCenter);
}

// ---------------------------------------------------------------- busy button

SpinnerButton::SpinnerButton(const QString &text, QWidget *parent)
    : ToneButton(text, StatusTone::Accent, Look::Filled, parent)
    , m_text(text)
    , m_spinner(new ProgressSpinner(16, this, AppTheme::onFill()))
{
    m_spinner->hide();
}

void SpinnerButton::setBusy(bool busy)
{
    // The label comes back from m_text, not from the button, so setting busy twice in a row does
    // not lose it.
    m_busy = busy;
    setEnabled(!busy);
    setText(busy ? QString() : m_text);
    m_spinner->setVisible(busy);
    // Changing the text need not resize the button, so the spinner is placed by hand. The null
    // event is why resizeEvent() tests it before passing it on.
    resizeEvent(nullptr);
}

void SpinnerButton::resizeEvent(QResizeEvent *event)
{
    if (event)
        ToneButton::resizeEvent(event);
    const QSize size = m_spinner->sizeHint();
    // Centres the spinner: one of 16 by 16 in a button of 100 by 40 lands at 42, 12.
    m_spinner->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
}

// ---------------------------------------------------------------- elided label

// ---------------------------------------------------------------- chips

ChoiceChip::ChoiceChip(const QString &label, QString value, QWidget *parent)
    : ToneButton(label, StatusTone::Accent, ToneButton::Look::Tinted, parent)
    , m_value(std::move(value))
{
    // The chips of a row share its width: a chip's own width (its label's)
    // would make three of them wider than a phone's form.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setRadius(8);
}

void ChoiceChip::showSelected(const QString &current)
{
    // Compares values, not labels. If the current value matches no chip of the row, all of them
    // stay tinted.
    const bool selected = current == m_value;
    setProperty("selected", selected);
    setLook(selected ? ToneButton::Look::Filled : ToneButton::Look::Tinted);
}

// ---------------------------------------------------------------- fields

QLabel *themedLabel(const QString &text, const QString &role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    AppTheme::setTextRole(label, role);
    return label;
}

QLineEdit *addLabeledField(QVBoxLayout *column, const QString &label, const QString &text, bool number, QWidget *parent, int cap)
{
    auto *box = new QVBoxLayout;
    box->setSpacing(6);
    box->addWidget(themedLabel(label, u"fieldLabel"_s, parent));
    // The one form field of the application, its edit handed back.
    auto *filled = new FilledField(QString(), parent);
    if (cap > 0)
        filled->edit()->setMaxLength(cap); // before the text, which a smaller cap would cut
    filled->setText(text);
    QLineEdit *field = filled->edit();
    // The label above is a separate widget, so screen readers get the field's name from here.
    field->setAccessibleName(label);
    // Only a hint for input methods such as on-screen keyboards. Other text can still get in, so
    // callers must parse what they read.
    if (number)
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    box->addWidget(filled);
    column->addLayout(box);
    return field;
}

void addDetailRow(QVBoxLayout *column, const QString &label, const QString &value, QWidget *parent)
{
    auto *name = themedLabel(label, u"fieldLabel"_s, parent);
    auto *text = themedLabel(value, u"body"_s, parent);
    // Named after the label shown, so changing a label also changes the name the value is found
    // by.
    text->setObjectName(u"detail:"_s + label);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(name);
    column->addWidget(text);
    column->addSpacing(12);
}

QWidget *cardCollection(const QList<QWidget *> &cards, bool mobile, int cellHeight, QWidget *parent)
{
    QScrollArea *scroll = verticalScroll(u"cardCollection"_s, parent);
    auto *inner = new QWidget(scroll);
    if (mobile) {
        auto *column = new QVBoxLayout(inner);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(10);
        // Here each card keeps its natural height; `cellHeight` applies to the grid only.
        for (QWidget *card : cards)
            column->addWidget(card);
        column->addStretch(1);
    } else {
        auto *grid = new QGridLayout(inner);
        grid->setContentsMargins(16, 16, 16, 16);
        grid->setSpacing(16);
        for (int i = 0; i < cards.size(); ++i) {
            cards.at(i)->setFixedHeight(cellHeight);
            // Fills row by row: the fifth card, i = 4, goes to row 2, column 0.
            grid->addWidget(cards.at(i), i / 2, i % 2);
        }
        // The first row without cards takes the spare height, so the rows above stay together at
        // the top. Five cards fill rows 0 to 2 and row 3 stretches; four cards fill rows 0 and 1
        // and row 2 stretches.
        grid->setRowStretch(int((cards.size() + 1) / 2), 1);
        // Equal stretch keeps both columns the same width, so a single card fills half the page
        // and not all of it.
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
    }
    scroll->setWidget(inner);
    return scroll;
}

QWidget *cardMenu(const QList<std::pair<QString, QString>> &entries, bool lastDanger, std::function<void(const QString &)> chosen, QWidget *parent,
                  FrameId frameId)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(u"cardMenuButton"_s);
    button->setText(QString(QChar(0xE5D4))); // more_vert
    button->setFont(AppTheme::iconFont(20));
    button->setAutoRaise(true);
    AppTheme::setSurface(button, Surface::IconButton);
    // Owned by the button, so the menu goes away together with its card.
    auto *menu = new ActionMenu(button);
    declareFrame(menu, frameId);
    for (int i = 0; i < entries.size(); ++i) {
        QAction *action = menu->addAction(entries.at(i).first);
        action->setObjectName(u"menu:"_s + entries.at(i).second);
        ActionMenu::setDanger(action, lastDanger && i == entries.size() - 1);
        const QString value = entries.at(i).second;
        // Acted on after the menu has closed, never inside its own event handling.
        QObject::connect(action, &QAction::triggered, button, [button, chosen, value] {
            // The button is the context of the queued call: if the card is deleted before the
            // event loop gets to it, the call is dropped.
            QMetaObject::invokeMethod(button, [chosen, value] { chosen(value); }, Qt::QueuedConnection);
        });
    }
    // popup() keeps to the application's event loop (a menu's exec() would nest one).
    QObject::connect(button, &QToolButton::clicked, menu, [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
    return button;
}

} // namespace brivanta

