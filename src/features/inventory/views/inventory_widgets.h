#pragma once

#include <exception>
#include <functional>

#include <QCoroTask>
#include <QList>
#include <QString>

#include "core/widgets/tone.h"

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace brivanta {

class ListPageFrame;
class ModalForm;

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
//! A small caption above the field, in one column.
QWidget *labelled(const QString &caption, QWidget *field, QWidget *parent);
//! A dialog's title line.
QLabel *dialogTitle(const QString &text, QWidget *parent);
//! The scrolling column a page's rows go into, as the list frame's data view.
QVBoxLayout *scrollingColumn(ListPageFrame *frame);
//! Removes and deletes every row of the column.
void clearColumn(QVBoxLayout *column);

//! Asks first; on yes runs the delete. A failure shows as a plain message
//! while the page is shown. Answers whether the delete ran and succeeded.
QCoro::Task<bool> confirmAndDelete(QWidget *page, QString title, QString message, QChar glyph, std::function<QCoro::Task<>()> action);

//! Shows a failure as the plain message a screen gives for it.
void showFailure(const QWidget *page, std::exception_ptr failure);

} // namespace InventoryWidgets

} // namespace brivanta
