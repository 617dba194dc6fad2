#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QFrame>
#include <QLabel>
#include <QMargins>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>

#include "core/widgets/frame_id.h"
#include "shared/widgets/elided_label.h"
#include "core/widgets/tone_widgets.h"
#include "shared/widgets/list_states.h"
#include "shared/widgets/modal_form.h"

class QAbstractButton;
class QLineEdit;
class QBoxLayout;
class QVBoxLayout;

namespace brivanta {

class ListPageFrame;
class ProgressSpinner;
class SpinnerButton;

// Texts and pieces the promotion pages share.
namespace PromotionText {
//! The shortest decimal form that reads back as the number, whole numbers with
//! ".0" (10 gives "10.0", 12.5 gives "12.5").
QString shortestDecimal(double value);
//! A number typed by the user: blanks around it allowed, a decimal comma read
//! as a point; none when the text is not a number.
std::optional<double> parseDecimal(const QString &text);
//! A whole number typed by the user; none when the text is not one.
std::optional<qint64> parseWhole(const QString &text);
//! "Any" for none or blank; the date part before a "T" as dd/MM/yyyy when it
//! reads as an ISO date; else the text (before any "T") unchanged.
QString shortDate(const std::optional<QString> &text);
//! "mon" gives "MON": trimmed, cut to 3 characters, upper-cased; "" stays "".
QString weekdayLabel(const QString &day);
} // namespace PromotionText

//! The list frame of a promotions page: "Failed to load" above "Retry"
//! (running `retry`) when the read failed, the glyph above `emptyText`
//! ("emptyText") when there is nothing to show.
ListPageFrame *promotionListFrame(QChar emptyGlyph, const QString &emptyText, std::function<void()> retry, QWidget *parent);
//! Shows the state in the frame; for Data the cards made by `cards`, in a
//! cardCollection of cells `cellHeight` high.
void showPromotionList(ListPageFrame *frame, ListState state, const std::function<QList<QWidget *>()> &cards, bool mobile, int cellHeight);

//! The page's top bar: a title, an optional line under it and the actions at its end.
class PageHeader : public QFrame
{
    Q_OBJECT
public:
    PageHeader(const QString &title, const QString &subtitle, QWidget *parent = nullptr);
    void addAction(QWidget *action);

private:
    QBoxLayout *m_row;
};

//! A filled accent button that shows a small white spinner in place of its
//! label while busy (and is disabled then).
class SpinnerButton : public ToneButton
{
    Q_OBJECT
public:
    SpinnerButton(const QString &text, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_text;
    bool m_busy = false;
    ProgressSpinner *m_spinner;
};

//! A full-width chip that is selected when the current value is its value.
//! The chosen one is filled with the accent and the others tinted, as the
//! chosen payment method is: an outline alone reads as keyboard focus.
class ChoiceChip : public ToneButton
{
    Q_OBJECT
public:
    ChoiceChip(const QString &label, QString value, QWidget *parent = nullptr);
    const QString &value() const { return m_value; }
    void showSelected(const QString &current);

private:
    QString m_value;
};

//! The cards in a scrolling area 16 from the edges: on a mobile-width page a
//! column with 10 under each card, otherwise a grid of two columns, 16 apart,
//! every cell cellHeight high.
QWidget *cardCollection(const QList<QWidget *> &cards, bool mobile, int cellHeight, QWidget *parent);

//! A card's menu button: a round "more" button whose menu holds the entries
//! (label, value); the last one red when `lastDanger`. chosen(value) runs when
//! an entry is picked. The actions are named "menu:" + value. The menu is
//! the frame `frameId`.
QWidget *cardMenu(const QList<std::pair<QString, QString>> &entries, bool lastDanger, std::function<void(const QString &)> chosen,
                  QWidget *parent, FrameId frameId);

//! A scrolling column filling `content` (its layout), with the given
//! margins and spacing; the caller fills the column.
QVBoxLayout *scrollingColumn(QWidget *content, QMargins margins, int spacing);
//! The glyph in the accent colour on a round accent wash, `size` across.
QWidget *accentBadge(QChar glyph, int size, QWidget *parent);

//! The body of a promotions editor, shown in the shared modal form: a
//! scrolling column that starts with the round badge and the title. A
//! subclass adds its fields to column(), then addButtons().
class PromotionEditor : public QWidget
{
    Q_OBJECT
public:
    //! What the save button does with the fields as they are: nothing (the
    //! form stays open), refuse with a message in a snack bar, or save.
    virtual EditorCheck check() = 0;
    QAbstractButton *saveButton() const { return m_save; }
    QAbstractButton *cancelButton() const { return m_cancel; }

    //! Opens the editor in a dialog of the shared modal form over the
    //! anchor's window, at most maxWidth wide, and runs it until it closes: a
    //! failed save shows the failure text in a snack bar and keeps what was
    //! typed; Cancel stays usable while a save runs. Answers true only after
    //! a save that went through or was queued.
    static QCoro::Task<bool> run(QWidget *anchor, PromotionEditor *editor, int maxWidth, FrameId frameId);

protected:
    PromotionEditor(const QString &name, QChar glyph, const QString &title, QWidget *parent = nullptr);
    QVBoxLayout *column() const { return m_column; }
    //! Cancel (outlined) and the save button (filled accent), of equal width.
    void addButtons(const QString &saveLabel);
    //! Shows the message in a snack bar over the form and keeps it open.
    EditorCheck refuse(const QString &message);

private:
    QVBoxLayout *m_column;
    ToneButton *m_save = nullptr;
    ToneButton *m_cancel = nullptr;
};

//! Opens `content` as a read-only dialog of the shared modal form, at most
//! maxWidth wide; `close` dismisses it. Completes when it has closed. The
//! dialog is the frame `frameId`.
QCoro::Task<> showReadOnlyForm(QWidget *anchor, QWidget *content, QAbstractButton *close, int maxWidth, FrameId frameId);

//! Full-width choice chips, one per (label, value), added to `row`; a tap
//! reports its value. Named "chip:" + value.
QList<ChoiceChip *> addChoiceChips(QBoxLayout *row, const QList<std::pair<QString, QString>> &choices, QWidget *parent,
                                   const std::function<void(const QString &)> &picked);

//! Asks "<title>" / Remove "<name>"? and, when confirmed, runs the delete; a
//! failure shows its text in a snack bar while the page is shown. Answers true
//! when the delete went through (or was queued). The question is the frame
//! `frameId`.
QCoro::Task<bool> confirmThenDelete(QWidget *page, QString title, QString name, std::function<QCoro::Task<>()> remove, FrameId frameId);

//! A small bold grey label above an outlined one-line field, added to the column.
//! `cap`: the most characters the field takes (0: the field's default).
QLineEdit *addLabeledField(QVBoxLayout *column, const QString &label, const QString &text, bool number, QWidget *parent, int cap = 0);
//! A row of the details dialogs: the label small, bold and grey, the value under it.
void addDetailRow(QVBoxLayout *column, const QString &label, const QString &value, QWidget *parent);
//! A label styled by a theme text role.
QLabel *themedLabel(const QString &text, const QString &role, QWidget *parent);

} // namespace brivanta
