#pragma once

#include <functional>

#include <QCoroTask>
#include <QWidget>

#include "shared/widgets/list_page_frame.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace brivanta {

class PageTabs;
class ProviderContainer;

//! One tab of the reports screen, a list page: its Refresh where every list
//! page has it, a note when the figures shown are saved ones of other dates,
//! and the report's loading, error, empty and data looks. The data look is
//! rebuilt when new figures arrive or the window crosses the mobile width,
//! keeping its scroll position.
class ReportTabPage : public ListPageFrame
{
    Q_OBJECT
public:
    ReportTabPage(QString emptyText, QString failureText, QWidget *parent = nullptr);

    ListStatesView *states() const { return statesView(); }
    QLabel *note() const { return m_note; }
    QPushButton *refreshButton() const { return m_refresh; }
    //! The data look's content; null before the first figures.
    QWidget *content() const { return m_content; }
    //! How many times the data look was built (switching tabs adds none).
    int contentBuilds() const { return m_contentBuilds; }

    //! What Refresh, F5 and "Retry" run.
    void setRefresh(std::function<void()> refresh);
    //! Builds the data look for the current width.
    void setContentBuilder(std::function<QWidget *(bool mobile, QWidget *parent)> build);
    //! Shows the look of a state; `note` is the other-dates note (empty: none).
    void showLook(int listState, const QString &note, bool newFigures);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildContent();

    QLabel *m_note = nullptr;
    QPushButton *m_refresh = nullptr;
    std::function<void()> m_onRefresh;
    QString m_failureText;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    std::function<QWidget *(bool, QWidget *)> m_build;
    int m_contentBuilds = 0;
    bool m_builtMobile = false;
};

//! The reports page of the admin shell: the range header, and the summary,
//! category, staff and payment tabs, each built when first shown and then
//! kept.
class ReportsView : public QWidget
{
    Q_OBJECT
public:
    explicit ReportsView(ProviderContainer &container, QWidget *parent = nullptr);

    QString rangeText() const;
    QPushButton *rangeChip() const { return m_chip; }
    PageTabs *tabs() const { return m_tabs; }
    //! The page of tab `index`; none before that tab was first shown.
    ReportTabPage *tabPage(int index) const;

    //! Asks for the first and then the last day (from 1 January 2023 to
    //! today), each step headed by the end it asks for; a pick cancelled at
    //! either step changes nothing.
    QCoro::Task<> pickDateRange();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ensureTab(int index);
    void scheduleDayCheck();

    ProviderContainer &m_c;
    QPushButton *m_chip = nullptr;
    PageTabs *m_tabs = nullptr;
    QList<ReportTabPage *> m_pages;
    QTimer *m_dayTimer = nullptr;
};

} // namespace brivanta
