/*
 * Builds the parts of a form: a framed line edit, a row with a switch, captions and a length cap
 * for multi-line edits. FilledField wraps a QLineEdit and turns the edit's focus, and a refusal
 * reported by the caller, into properties of the frame, restyling after each change. The builder
 * functions create widgets under the given parent and leave placing them to the caller, while
 * capText attaches itself to an edit that already exists.
 */
#include "shared/widgets/form_fields.h"

#include <algorithm>

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "shared/widgets/toggle_switch.h"

namespace brivanta {

FilledField::FilledField(const QString &hint, QWidget *parent, QChar glyph)
    : QFrame(parent)
{
    AppTheme::setSurface(this, Surface::Field);
    setProperty("radius", 12);
    setMinimumHeight(46);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 4, 14, 4);
    row->setSpacing(10);
    if (!glyph.isNull()) {
        auto *icon = new QLabel(QString(glyph), this);
        AppTheme::setTextRole(icon, QStringLiteral("icon"));
        icon->setFont(AppTheme::iconFont(18));
        row->addWidget(icon);
    }
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    // This also cuts text set from code: setText with 300 characters keeps the first 255.
    m_edit->setMaxLength(TextCap);
    m_edit->setPlaceholderText(hint);
    // The edit takes the focus, not the frame, so the frame learns of it through this filter. The
    // focus proxy below sends a setFocus on the frame to the edit.
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    setFocusProxy(m_edit);
}

QString FilledField::text() const
{
    return m_edit->text();
}

void FilledField::setText(const QString &text)
{
    m_edit->setText(text);
}

void FilledField::setInvalid(bool invalid)
{
    // An unset property reads as false, so a first setInvalid(false) returns here, and repeated
    // calls cost no restyle.
    if (property("invalid").toBool() == invalid)
        return;
    setProperty("invalid", invalid);
    AppTheme::restyleTree(this);
}

bool FilledField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        setProperty("focused", event->type() == QEvent::FocusIn);
        AppTheme::restyleTree(this);
    }
    // The event is only observed: passing on the base's answer lets the edit still handle its own
    // focus.
    return QFrame::eventFilter(watched, event);
}

// The row pointer must not be null, as it is written without a check. It receives the whole row,
// which the caller places; the returned switch lies inside that row and is destroyed with it.
QCheckBox *switchRow(const QString &title, const QString &subtitle, const QString &name, QWidget *parent, QWidget **row)
{
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 8, 12, 8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *heading = new QLabel(title, box);
    heading->setFont(AppTheme::font(15, QFont::Bold));
    texts->addWidget(heading);
    if (!subtitle.isEmpty()) {
        auto *line = new QLabel(subtitle, box);
        line->setWordWrap(true);
        AppTheme::setTextRole(line, QStringLiteral("caption"));
        texts->addWidget(line);
    }
    layout->addLayout(texts, 1);
    auto *check = new ToggleSwitch(box);
    check->setObjectName(name);
    check->setAccessibleName(title);
    layout->addWidget(check, 0, Qt::AlignVCenter);
    *row = box;
    return check;
}

// Acts on later changes, so text already in the edit stays as it is until the next one. The end is
// what gets cut: with a cap of 1000, pasting 20 characters at position 400 of a full text keeps
// the paste and drops the last 20.
void capText(QPlainTextEdit *edit, int cap)
{
    edit->setProperty("maxLength", cap);
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, cap] {
        const QString text = edit->toPlainText();
        if (text.size() <= cap)
            return;
        // Cut once: the new text is within the cap, so this runs no further.
        QTextCursor cursor = edit->textCursor();
        // setPlainText puts the caret back at the start, so its place is taken first and held
        // within the shortened text: with a cap of 1000, a caret at 1003 goes to 1000 and one at
        // 420 stays.
        const int at = std::min(cursor.position(), cap);
        edit->setPlainText(text.left(cap));
        cursor = edit->textCursor();
        cursor.setPosition(at);
        edit->setTextCursor(cursor);
    });
}

QLabel *fieldCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(AppTheme::font(13, QFont::Bold));
    return label;
}

// The field moves into the new box, which owns it from then on, whatever parent it had before.
QWidget *captioned(const QString &caption, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(fieldCaption(caption, box));
    field->setParent(box);
    column->addWidget(field);
    return box;
}

} // namespace brivanta
