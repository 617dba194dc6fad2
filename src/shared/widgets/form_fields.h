#pragma once

#include <QFrame>
#include <QLabel>

class QCheckBox;
class QLineEdit;

namespace brivanta {

//! A filled one-line text field: the theme's field surface around a frameless
//! line edit, with an optional glyph before the text; its border shows the
//! accent colour while the edit has focus.
class FilledField : public QFrame
{
    Q_OBJECT
public:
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

//! A field caption: short bold text above a field.
QLabel *fieldCaption(const QString &text, QWidget *parent);

//! A caption above `field`, in one column widget.
QWidget *captioned(const QString &caption, QWidget *field, QWidget *parent);

} // namespace brivanta
