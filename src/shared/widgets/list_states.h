#pragma once

#include <functional>

#include <QStackedWidget>
#include <QString>

#include "core/providers/provider_kinds.h"

class QLabel;
class QPushButton;

namespace brivanta {

//! What a list page shows for its list.
enum class ListState {
    Loading, //!< nothing to show yet (or an input changed): the placeholder
    Error,   //!< the read failed: the error text in place of the list
    Empty,   //!< read, but nothing (left after filtering) to show
    Data,    //!< the rows
};

//! The state for a list: loading while there is nothing to show yet or an
//! input changed; the rows already shown stay while an invalidated list is read
//! again; an error replaces them once the new read failed.
ListState listStateOf(bool showsLoading, bool loading, bool hasError, bool hasData, bool empty);

template<class T>
ListState listStateOf(const AsyncValue<T> &value, bool empty)
{
    return listStateOf(value.showsLoading(), value.loading, value.hasError(), value.hasData(), empty);
}

//! The four looks of a list area, one shown at a time. The page gives the
//! empty and data widgets (a page without an empty look shows its data look
//! for Empty) and may give its own loading placeholder (else a spinner); the error look ("loadFailure") is the page's failure
//! text ("failedText") centred above "Retry" ("retryButton"), which is shown
//! once the page gives what it does.
class ListStatesView : public QStackedWidget
{
    Q_OBJECT
public:
    explicit ListStatesView(QWidget *parent = nullptr);

    //! Each replaces (and deletes) the view given before.
    void setLoadingView(QWidget *view);
    void setEmptyView(QWidget *view);
    void setDataView(QWidget *view);
    QWidget *dataView() const { return m_data; }
    //! What "Retry" does; without it the error look has no button.
    void setRetry(std::function<void()> retry);

    //! Shows the look of the state; `errorText` is shown as given for Error.
    void showState(ListState state, const QString &errorText = {});
    ListState state() const { return m_state; }
    QString errorText() const;

private:
    void place(QWidget *&slot, QWidget *view);
    void showCurrentLook();

    QWidget *m_loading = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_data = nullptr;
    QWidget *m_failure = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_retry = nullptr;
    std::function<void()> m_retryAction;
    ListState m_state = ListState::Loading;
};

//! A grey placeholder block with a light band sweeping across it every 1.2 s
//! (still when animations are reduced); it animates only while shown.
class SkeletonBlock : public QWidget
{
    Q_OBJECT
public:
    explicit SkeletonBlock(int radius = 8, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_radius;
    int m_timerId = 0;
    void timerEvent(QTimerEvent *event) override;
};

//! A "Refresh" button (named "refreshButton") standing in for pull-to-refresh,
//! and F5 on the page doing the same.
QPushButton *makeRefreshButton(QWidget *page, std::function<void()> refresh);

} // namespace brivanta
