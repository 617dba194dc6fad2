/*
 * Builds the widgets that the inventory pages and their dialogs are put together from, and runs
 * the ask-then-delete flow. The builders are free functions without shared state: they make
 * widgets, name them and hand back raw pointers that the Qt parent tree owns. A page fills the
 * column from scrollingColumn and empties it with clearColumn before filling it again; a dialog
 * puts its fields in the column of dialogFrame. A failed delete travels from confirmAndDelete
 * through showFailure to a page message.
 */
#include "features/inventory/views/inventory_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/network/api_error_message.h"
#include "core/theme/app_theme.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/tone_widgets.h"
#include "shared/widgets/field_combo_box.h"
#include "shared/widgets/form_fields.h"
#include "shared/widgets/list_page_frame.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"
#include "shared/widgets/responsive_grid.h"
#include "shared/widgets/whole_form_scroll_area.h"

using namespace Qt::StringLiterals;

namespace brivanta::InventoryWidgets {

namespace {

// Handed to ResponsiveGrid as a function, so the column count can follow the width: 559 gives one
// column, 560 gives three, and two does not occur.
int inventoryTileColumns(double width)
{
    return width < 560 ? 1 : 3;
}

// Empties the layout from the front until takeAt finds nothing. takeAt passes the item's ownership
// to the caller, and an item does not own its widget, so both have to be deleted here. A spacer
// has neither widget nor layout, and just its item goes.
void clearInventoryLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // deleteLater waits for the event loop, because the caller may be running in a signal
            // of one of these widgets, as a line's remove button does in recipes_view.cpp. Until
            // then the old widget would still be painted, hence the hide.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            // Deleting a layout leaves its widgets alive on their parent, so the nested one is
            // emptied before it goes.
            clearInventoryLayout(inner);
        }
        // For a nested layout the item is the layout itself, so this deletes it, and a pointer
        // kept to it dangles from here on.
        delete item;
    }
}

} // namespace

QWidget *header(const QString &title, const QString &subtitle, const QList<QWidget *> &controls, QWidget *parent)
{
    // The controls sit in a row under the title, so that no page, shown or
    // kept behind, holds a phone-wide window wider. The bar around it gives
    // the margins, as it does every list page's title.
    auto *bar = new QWidget(parent);
    bar->setObjectName(u"pageHeader"_s);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(8);
    auto *titleLabel = new QLabel(title, bar);
    titleLabel->setObjectName(u"pageTitle"_s);
    AppTheme::setTextRole(titleLabel, u"title"_s);
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto *line = new QLabel(subtitle, bar);
        line->setObjectName(u"pageSubtitle"_s);
        line->setWordWrap(true);
        AppTheme::setTextRole(line, u"secondary"_s);
        column->addWidget(line);
    }
    if (controls.isEmpty())
        return bar;
    auto *tools = new QHBoxLayout;
    tools->setSpacing(8);
    tools->addStretch(1);
    for (QWidget *control : controls) {
        control->setParent(bar);
        tools->addWidget(control);
    }
    column->addLayout(tools);
    return bar;
}

QWidget *tileRow(const QList<QWidget *> &tiles, QWidget *parent)
{
    auto *grid = new ResponsiveGrid(inventoryTileColumns, parent);
    grid->setObjectName(u"statTiles"_s);
    grid->setSpacing(12);
    grid->setMargins(0, 0, 0);
    grid->setItems(tiles);
    return grid;
}

QToolButton *iconButton(QChar glyph, StatusTone tone, const QString &tooltip, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(QString(glyph));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setFont(AppTheme::iconFont(22));
    // A glyph button is a 40 px square: sized by its text it grows to twice
    // that, and a card's two of them push a phone-wide list sideways.
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    AppTheme::setToneColor(button, toneColor(tone));
    return button;
}

QWidget *emptyCard(QChar glyph, const QString &title, const QString &line, const QString &name, QWidget *parent)
{
    auto *card = new CardFrame(parent);
    card->setObjectName(name);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 28, 24, 28);
    column->setSpacing(8);
    column->addWidget(new GlyphLabel(glyph, 48, StatusTone::Muted, card), 0, Qt::AlignHCenter);
    auto *titleLabel = new QLabel(title, card);
    titleLabel->setObjectName(u"emptyTitle"_s);
    titleLabel->setFont(AppTheme::font(16, QFont::Bold));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    if (!line.isEmpty()) {
        auto *lineLabel = new QLabel(line, card);
        lineLabel->setAlignment(Qt::AlignCenter);
        lineLabel->setWordWrap(true);
        AppTheme::setTextRole(lineLabel, u"secondary"_s);
        column->addWidget(lineLabel);
    }
    return card;
}

QLabel *dialogTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(u"dialogTitle"_s);
    AppTheme::setTextRole(label, u"title"_s);
    label->setWordWrap(true);
    return label;
}

FilledField *textField(const QString &name, const QString &text, QWidget *parent)
{
    auto *field = new FilledField(QString(), parent);
    field->edit()->setObjectName(name);
    field->setText(text);
    return field;
}

FieldComboBox *comboField(const QString &name, QWidget *parent)
{
    auto *box = new FieldComboBox(parent);
    box->setObjectName(name);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(6);
    return box;
}

DialogFrame dialogFrame(QWidget *body, const QString &windowTitle, const QString &saveText)
{
    DialogFrame frame;
    body->setWindowTitle(windowTitle);
    frame.outer = new QVBoxLayout(body);
    frame.outer->setContentsMargins(0, 0, 0, 0);
    frame.outer->setSpacing(0);
    frame.scroll = new WholeFormScrollArea(body);
    frame.form = new QWidget;
    auto *holder = new QVBoxLayout(frame.form);
    holder->setContentsMargins(24, 20, 24, 12);
    holder->setSpacing(0);
    frame.column = new QVBoxLayout;
    frame.column->setSpacing(12);
    holder->addLayout(frame.column);
    // Takes the height the fields do not need, so they stay together at the top when the dialog is
    // taller than the form.
    holder->addStretch(1);
    frame.scroll->setWidget(frame.form);
    // Stretch 1 here and none for the buttons: spare height goes to the scroll, and the button row
    // keeps its own.
    frame.outer->addWidget(frame.scroll, 1);
    frame.buttons = new QWidget(body);
    auto *row = new QHBoxLayout(frame.buttons);
    row->setContentsMargins(24, 8, 24, 16);
    row->addStretch(1);
    frame.cancel = new ToneButton(u"Cancel"_s, StatusTone::Muted, ToneButton::Look::Outlined, frame.buttons);
    frame.cancel->setObjectName(u"cancelButton"_s);
    frame.save = new ToneButton(saveText, StatusTone::Accent, ToneButton::Look::Filled, frame.buttons);
    frame.save->setObjectName(u"saveButton"_s);
    row->addWidget(frame.cancel);
    row->addWidget(frame.save);
    frame.outer->addWidget(frame.buttons);
    return frame;
}

QVBoxLayout *scrollingColumn(ListPageFrame *frame)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"listScroll"_s);
    // The inner widget follows the viewport's width, so wrapping labels break their lines instead
    // of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    // The foot leaves room for the page's floating Add.
    column->setContentsMargins(16, 12, 16, 100);
    column->setSpacing(12);
    scroll->setWidget(inner);
    frame->setDataView(scroll);
    return column;
}

void clearColumn(QVBoxLayout *column)
{
    clearInventoryLayout(column);
}

QCoro::Task<bool> confirmAndDelete(QWidget *page, QString title, QString message, QChar glyph, std::function<QCoro::Task<>()> action,
                                   FrameId frameId)
{
    // The page can be destroyed while the question is open or the delete runs; the guarded pointer
    // then turns null instead of dangling. The other arguments came by value and live in the
    // coroutine's frame.
    QPointer<QWidget> shown = page;
    ConfirmRequest request{std::move(title), std::move(message), u"Delete"_s, u"Cancel"_s, true, frameId};
    auto asking = askConfirmation(page, request, glyph);
    // Any other answer ends here, before the action has been called.
    if (co_await asking != FormAnswer::Confirmed)
        co_return false;
    // Only the action is inside the try: what it throws is shown and turned into false, so the
    // caller sees no exception from it.
    try {
        co_await action();
    } catch (...) {
        showFailure(shown, std::current_exception());
        co_return false;
    }
    co_return true;
}

void showFailure(const QWidget *page, std::exception_ptr failure)
{
    PageMessages::plain(page, getApiErrorMessage(std::move(failure)));
}

} // namespace brivanta::InventoryWidgets
