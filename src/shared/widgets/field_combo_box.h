#pragma once

#include <QComboBox>

namespace brivanta {

//! The drop-down of a form, drawn as the one form field (FilledField): the
//! theme's field surface with rounded corners, an accent border while it has
//! focus, the choice (or the grey placeholder text) and a chevron. It is a
//! QComboBox in every other way, so code and tests that drive a combo box
//! drive it unchanged.
//!
//!     auto *category = new FieldComboBox(form);
//!     category->setPlaceholderText(u"Select category"_s);
class FieldComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit FieldComboBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

} // namespace brivanta
