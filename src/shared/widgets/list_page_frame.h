#pragma once

#include <functional>

#include <QString>
#include <QWidget>

#include "shared/widgets/list_states.h"

class QPushButton;
class QVBoxLayout;

namespace brivanta {

class ToneButton;

//! The frame of a page that shows one list read from a provider: a bar for
//! the page's own controls above the list area, and the list area in one of
//! its four looks (ListStatesView: loading, failed with "Retry", empty, the
//! rows). Pages show the state of their list with listStateOf, so the rows
//! already shown stay while the list is read again. "Refresh" (a button
//! standing in for pull-to-refresh) and F5 in the page read the list again,
//! as "Retry" does.
//!
//! Every list page places its actions the same way, through this frame:
//! "Refresh" at the right end of a row of its own, first in the bar (above
//! the page's title and controls), and the page's Add as the floating accent
//! button at the frame's bottom right (setAddButton).
class ListPageFrame : public QWidget
{
    Q_OBJECT
public:
    explicit ListPageFrame(QWidget *parent = nullptr);

    //! The page's controls, above the list (an empty bar takes no room).
    QVBoxLayout *barLayout() const { return m_bar; }
    //! "Retry", a "Refresh" button ("refreshButton") and F5 within `scope`
    //! (the frame when none) all run `refresh`. The button is the page's to
    //! place; a list page puts it with addToBarEnd.
    QPushButton *setRefresh(std::function<void()> refresh, QWidget *scope = nullptr);
    //! "Retry" alone, for a list whose page refreshes it its own way.
    void setRetry(std::function<void()> retry) { m_states->setRetry(std::move(retry)); }
    //! Puts the widget at the end of a row of its own, first in the bar.
    void addToBarEnd(QWidget *widget);
    //! The page's Add: an extended accent button with a plus, floating at the
    //! frame's bottom right over the list ("addButton"), running `onAdd`.
    ToneButton *setAddButton(const QString &text, std::function<void()> onAdd);
    //! Null until setAddButton.
    ToneButton *addAction() const { return m_add; }

    void setLoadingView(QWidget *view) { m_states->setLoadingView(view); }
    void setEmptyView(QWidget *view) { m_states->setEmptyView(view); }
    void setDataView(QWidget *view) { m_states->setDataView(view); }
    QWidget *dataView() const { return m_states->dataView(); }

    //! Shows the look of the state; the failure text only with Error.
    void showList(ListState state, const QString &failureText = {});
    //! The look of the list area now.
    ListState listState() const { return m_states->state(); }
    //! The text of the error look; empty unless it is shown.
    QString listErrorText() const { return m_states->errorText(); }
    //! The list area.
    ListStatesView *statesView() const { return m_states; }

private:
    QVBoxLayout *m_bar = nullptr;
    ListStatesView *m_states = nullptr;
    ToneButton *m_add = nullptr;
};

} // namespace brivanta
