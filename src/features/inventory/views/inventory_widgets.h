#pragma once

#include <exception>
#include <functional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "core/widgets/frame_id.h"
#include "core/widgets/tone.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace brivanta {

class FieldComboBox;
class FilledField;
class ListPageFrame;
class ToneButton;
class WholeFormScrollArea;

// The pieces the ingredient, recipe and wastage pages share.
namespace InventoryWidgets {

//! The page's title, an optional muted line under it, and the given controls
//! (none: no row) at the right end of a row under them; for the list frame's
//! bar, which holds the page's Refresh and Add (ListPageFrame).
QWidget *header(const QString &title, const QString &subtitle, const QList<QWidget *> &controls, QWidget *parent);
//! A row of stat tiles that wraps.
QWidget *tileRow(const QList<QWidget *> &tiles, QWidget *parent);
//! A button showing one glyph of the icon font, with a tooltip.
QToolButton *iconButton(QChar glyph, StatusTone tone, const QString &tooltip, const QString &name, QWidget *parent);
//! A box with a large muted glyph and a line under it.
QWidget *emptyCard(QChar glyph, const QString &title, const QString &line, const QString &name, QWidget *parent);
//! A dialog's title line ("dialogTitle").
QLabel *dialogTitle(const QString &text, QWidget *parent);
//! A one-line text field of a dialog: the shared rounded field holding `text`,
//! its line edit named `name`.
FilledField *textField(const QString &name, const QString &text, QWidget *parent);
//! A drop-down of a dialog: the shared rounded one, named `name`. It asks for
//! little width of its own, so a long entry never widens the dialog (the
//! choice shown is cut with an ellipsis).
FieldComboBox *comboField(const QString &name, QWidget *parent);

//! A dialog's frame on `body`, titled `windowTitle`: its fields go in
//! `column`, inside one scroll that asks for the whole form's height (the
//! dialog opens as tall as the form where the window has room and scrolls
//! where it has not); "Cancel" ("cancelButton") and the save button
//! ("saveButton") stay in sight in the row below it.
struct DialogFrame
{
    QVBoxLayout *outer = nullptr; //!< the body's column: the scroll, then the buttons
    WholeFormScrollArea *scroll = nullptr;
    QWidget *form = nullptr; //!< the fields' parent, inside the scroll
    QVBoxLayout *column = nullptr;
    QWidget *buttons = nullptr;
    ToneButton *cancel = nullptr;
    ToneButton *save = nullptr;
};
DialogFrame dialogFrame(QWidget *body, const QString &windowTitle, const QString &saveText);
//! The scrolling column a page's rows go into, as the list frame's data view.
QVBoxLayout *scrollingColumn(ListPageFrame *frame);
//! Removes and deletes every row of the column, rows inside its nested
//! layouts too; they are hidden at once.
void clearColumn(QVBoxLayout *column);

//! Asks first; on yes runs the delete. A failure shows as a plain message
//! while the page is shown. Answers whether the delete ran and succeeded.
//! The question is the frame `frameId`.
QCoro::Task<bool> confirmAndDelete(QWidget *page, QString title, QString message, QChar glyph, std::function<QCoro::Task<>()> action,
                                   FrameId frameId);

//! Shows a failure as the plain message a screen gives for it.
void showFailure(const QWidget *page, std::exception_ptr failure);

} // namespace InventoryWidgets

} // namespace brivanta
