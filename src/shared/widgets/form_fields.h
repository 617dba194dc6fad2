#pragma once

#include <QFrame>
#include <QLabel>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace brivanta {

//! A filled one-line text field: the theme's field surface around a frameless
//! line edit, with an optional glyph before the text; its border shows the
//! accent colour while the edit has focus.
//!
//! The edit takes at most TextCap characters, the most the backend keeps of a
//! name or label: more would be refused when saved, and a write made offline
//! only when it is sent, long after the text was typed. A field whose text the
//! backend holds to another cap (a code, a phone number, an address, notes)
//! sets its own.
class FilledField : public QFrame
{
    Q_OBJECT
public:
    static constexpr int TextCap = 255;
    static constexpr int CodeCap = 50;
    static constexpr int PhoneCap = 32;
    static constexpr int EmailCap = 254;
    static constexpr int NotesCap = 1000;

    FilledField(const QString &hint, QWidget *parent = nullptr, QChar glyph = {});
    QLineEdit *edit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    //! Marks the field as holding a refused value (red border).
    void setInvalid(bool invalid);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_edit;
};

//! A row with a bold title, an optional grey line under it and an on/off
//! ToggleSwitch at the right (named `name`, its accessible name the title).
QCheckBox *switchRow(const QString &title, const QString &subtitle, const QString &name, QWidget *parent, QWidget **row);

//! Holds a multi-line field to `cap` characters as a line edit's maximum
//! length holds one (typed or pasted text beyond it is cut), and records the
//! cap as the field's "maxLength" property.
void capText(QPlainTextEdit *edit, int cap);

//! A field caption: short bold text above a field.
QLabel *fieldCaption(const QString &text, QWidget *parent);

//! A caption above `field`, in one column widget.
QWidget *captioned(const QString &caption, QWidget *field, QWidget *parent);

} // namespace brivanta
