/*
 * Paints a row of tabs by hand and installs that bar in a tab widget. The paint pass asks
 * labelColor() and indicatorRect() about each tab in turn; both compare the index with
 * currentIndex(), so label and line agree on which tab is selected. The size hints give the base
 * class the room to share out, and painting then works from the resulting tabRect().
 */
#include "shared/widgets/page_tabs.h"

#include <algorithm>

#include <QPainter>
#include <QPaintEvent>

#include "core/theme/app_theme.h"

namespace brivanta {

namespace {

constexpr int IndicatorHeight = 3;
constexpr int TabHeight = 46;
constexpr int TabPadding = 20;

} // namespace

PageTabBar::PageTabBar(QWidget *parent)
    : QTabBar(parent)
{
    setObjectName(QStringLiteral("pageTabBar"));
    setDrawBase(false);
    setExpanding(true);
    setElideMode(Qt::ElideRight);
    setFont(AppTheme::font(14, QFont::DemiBold));
}

QColor PageTabBar::labelColor(int index) const
{
    // A bar without tabs has currentIndex() -1, so the first test keeps index -1 from matching it
    // and taking the accent.
    const Tone tone = index >= 0 && index == currentIndex() ? Tone::Accent : Tone::Secondary;
    return AppTheme::legible(AppTheme::toneColor(tone), AppTheme::backgroundBehind(this));
}

QRect PageTabBar::indicatorRect(int index) const
{
    if (index < 0 || index != currentIndex())
        return {};
    const QRect tab = tabRect(index);
    // QRect::bottom() is the last row inside the tab: for a tab from 0 with height 46 it is 45, so
    // the line fills rows 42 to 44 and leaves row 45 to the hairline.
    return {tab.left(), tab.bottom() - IndicatorHeight, tab.width(), IndicatorHeight};
}

QSize PageTabBar::tabSizeHint(int index) const
{
    return {fontMetrics().horizontalAdvance(tabText(index)) + 2 * TabPadding, TabHeight};
}

QSize PageTabBar::minimumTabSizeHint(int index) const
{
    // Narrow windows cut long labels rather than scroll the bar.
    return {std::min(tabSizeHint(index).width(), fontMetrics().horizontalAdvance(QStringLiteral("Wwwww")) + TabPadding), TabHeight};
}

void PageTabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The hairline under the whole bar, then each tab's label and the line
    // under the selected one.
    painter.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::borderOverlay());
    for (int i = 0; i < count(); ++i) {
        const QRect tab = tabRect(i);
        const QColor colour = labelColor(i);
        painter.setPen(colour);
        painter.setFont(font());
        const QRect textArea = tab.adjusted(8, 0, -8, -IndicatorHeight);
        painter.drawText(textArea, Qt::AlignCenter, fontMetrics().elidedText(tabText(i), Qt::ElideRight, textArea.width()));
        if (const QRect line = indicatorRect(i); !line.isEmpty())
            painter.fillRect(line, colour);
    }
}

PageTabs::PageTabs(QWidget *parent)
    : QTabWidget(parent)
    , m_bar(new PageTabBar(this))
{
    setTabBar(m_bar);
    setDocumentMode(true);
    // Document mode stops tabs from sharing the width; the page's tabs do.
    m_bar->setExpanding(true);
}

} // namespace brivanta
