#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include "core/widgets/tone.h"
#include "shared/widgets/list_page_frame.h"
#include "shared/widgets/modal_form.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QMouseEvent;
class QVBoxLayout;

namespace brivanta {

class ProviderContainer;
class ResponsiveGrid;
class ToneButton;

//! A card that answers a click (press and release inside it).
class ClickableCard : public QFrame
{
    Q_OBJECT
public:
    explicit ClickableCard(QWidget *parent = nullptr);
    //! Border colour asked at paint time; none: the theme's hairline.
    void setBorderColor(std::function<QColor()> color, int width);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<QColor()> m_border;
    int m_borderWidth = 1;
};

// A list page of cards, on top of the list page frame: a grid of cards built
// a batch at a time as it is scrolled, a floating add button and a search box
// in the bar. The catalogue, staff and branch pages stand on it.
class CardPage : public ListPageFrame
{
    Q_OBJECT
public:
    //! The cards built so far, in order (a long list builds them as it is scrolled).
    QList<QWidget *> cards() const;
    //! The rows of the list shown, built into cards or not yet.
    int cardCount() const;
    //! Cards built at once, and again on each scroll near the list's end:
    //! enough rows to fill a tall window in every column count (1 to 4).
    static constexpr int cardBatch = 60;
    ResponsiveGrid *grid() const { return m_grid; }
    ToneButton *addButton() const { return m_add; }

protected:
    CardPage(ProviderContainer &container, QWidget *parent);

    //! Builds the list area; the page's own controls go into barLayout() first.
    //! Without `onRefresh` the page offers no refresh.
    void setUpList(std::function<int(double)> columns, double aspectRatio, QWidget *loadingView, QWidget *emptyView,
                   const QString &addText, std::function<void()> onAdd, std::function<void()> onRefresh);
    //! A search box (52 px high) in the bar; `onChange` gets every new text.
    QLineEdit *addSearchBox(const QString &hint, const QString &name, std::function<void(const QString &)> onChange);
    //! Shows the state; with Data, the cards (owned by the grid from now on).
    //! For a few rows: every card is built before it is shown.
    void showList(ListState state, const QString &errorText, const QList<QWidget *> &cards = {});
    //! Where a list shown again starts.
    enum class ListReach {
        //! At the top, with the first batch of cards (a new search or filter).
        FromTop,
        //! Where the user was: as many cards as were built, the same scroll.
        Kept,
    };
    //! Shows the state; with Data, `count` rows whose cards `build` makes on
    //! demand (row index to a new card, owned by the grid): a batch at once,
    //! the next each time the list is scrolled near its end, so a long list
    //! costs the cards the user can reach, not one per row.
    void showList(ListState state, const QString &errorText, int count, std::function<QWidget *(int)> build, ListReach reach = ListReach::FromTop);

    ProviderContainer &m_c;

private:
    //! Builds the cards of the rows after those built, up to `wanted` in all.
    void buildCardsUpTo(int wanted);
    void buildWhileNearEnd();

    ResponsiveGrid *m_grid = nullptr;
    QScrollArea *m_area = nullptr;
    ToneButton *m_add = nullptr;
    //! The rows of the list shown and the maker of one row's card.
    int m_cardCount = 0;
    std::function<QWidget *(int)> m_buildCard;
};

//! A flat round button showing one glyph of the icon font in a tone (its
//! size also sets the glyph's: 44 %, at least 18 px).
QToolButton *glyphButton(QChar glyph, StatusTone tone, const QString &name, QWidget *parent, int size = 36, const QString &tip = {});

//! The parts the form editors of card pages share.
namespace EditorForm {

//! The editor's title ("editorTitle").
QLabel *title(const QString &text, QWidget *parent);
//! The frameless scroll area the editor's fields sit in, over the editor's own surface.
QScrollArea *scrollArea(QWidget *parent);
//! "Cancel" (outlined, "cancelButton") and the save button (filled,
//! "saveButton"), in that order.
std::pair<ToneButton *, ToneButton *> buttons(const QString &saveText, QWidget *parent);

//! A form editor's frame on `body`: its fields go in `column` (inside a
//! scroll area), its buttons in a bar below that stays in sight.
struct ScrolledForm
{
    QVBoxLayout *outer = nullptr;
    QScrollArea *scroll = nullptr;
    QWidget *inner = nullptr;
    QVBoxLayout *column = nullptr;
};
ScrolledForm scrolledForm(QWidget *body);
//! Ends the column and puts `buttons` (Cancel, then save) in the bar: at
//! the end of it, or sharing its width when `spread`.
std::pair<ToneButton *, ToneButton *> finishScrolledForm(const ScrolledForm &form, QWidget *body, const QString &saveText, bool spread);

} // namespace EditorForm

//! A grid of `count` placeholder cards whose blocks follow `blocks` (heights
//! of grey bars), not scrollable, with the page's column rule.
QWidget *skeletonGrid(std::function<int(double)> columns, double aspectRatio, int count, QList<int> blocks);

//! The centred empty look: a round badge, a title and a line under it.
QWidget *emptyState(QChar glyph, const QString &title, const QString &line, const QString &name);

} // namespace brivanta
