#pragma once

#include <exception>
#include <functional>

#include <QCoroTask>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace brivanta {

// Building blocks the customer and reservation pages share.
namespace GuestWidgets {

//! A round avatar with one letter on the accent colour.
QLabel *avatar(const QString &letter, int size, QWidget *parent);
//! A flat round button showing one glyph of the icon font.
QPushButton *iconButton(QChar glyph, const QString &tooltip, QWidget *parent);
//! A box with a large muted glyph, a title and a centred line under it.
QWidget *emptyBox(QChar glyph, const QString &title, const QString &line, QWidget *parent);
//! A small muted label over a bold value (the value named `name`).
QWidget *labelledValue(const QString &label, const QString &value, const QString &name, QWidget *parent);
//! Shows a new value in the bold label of a labelledValue.
void setLabelledValue(QLabel *shown, const QString &value);

//! Awaits the task, then runs `after`.
template<class T>
QCoro::Task<> thenRun(QCoro::Task<T> task, std::function<void()> after)
{
    co_await std::move(task);
    after();
}

} // namespace GuestWidgets

} // namespace brivanta
