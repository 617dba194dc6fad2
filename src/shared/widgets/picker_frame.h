#pragma once

class QBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace brivanta {

//! The two answers of a picker dialog.
struct PickerButtons
{
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
};

//! The picker's heading: the content's window title in the title text role.
QLabel *pickerTitle(QWidget *content);
//! "Cancel" (outlined, "cancelButton") and "OK" (filled in the accent,
//! "okButton") at the end of a row added to `layout`: the buttons of every
//! other form, without the platform's icons.
PickerButtons pickerButtons(QWidget *content, QBoxLayout *layout);

} // namespace brivanta
