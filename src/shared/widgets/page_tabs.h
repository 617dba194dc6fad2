#pragma once

#include <QColor>
#include <QTabBar>
#include <QTabWidget>

namespace brivanta {

//! The tab bar of a back-office page: tabs sharing the bar's width, the
//! selected label and the line under it in the accent colour, the others in
//! the secondary text colour, a hairline under the whole bar. Colours are read
//! from the theme when it paints, so a theme switch restyles it at once.
class PageTabBar : public QTabBar
{
    Q_OBJECT
public:
    explicit PageTabBar(QWidget *parent = nullptr);

    //! The colour of the tab's label: the accent for the selected tab, the
    //! secondary text colour otherwise, both made legible on the bar's background.
    QColor labelColor(int index) const;
    //! The colour of the line under the selected tab (the selected label's).
    QColor indicatorColor() const { return labelColor(currentIndex()); }
    //! Where the line under a tab is drawn (empty for an unselected tab).
    QRect indicatorRect(int index) const;

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void paintEvent(QPaintEvent *event) override;
};

//! Tabbed pages under a PageTabBar, the bar across the full width.
class PageTabs : public QTabWidget
{
    Q_OBJECT
public:
    explicit PageTabs(QWidget *parent = nullptr);
    PageTabBar *pageTabBar() const { return m_bar; }

private:
    PageTabBar *m_bar;
};

} // namespace brivanta
