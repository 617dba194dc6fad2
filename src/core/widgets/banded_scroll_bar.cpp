#include "core/widgets/banded_scroll_bar.h"

#include <algorithm>

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSlider>

namespace brivanta {

namespace {
//! Below the height from which a fill is split between threads.
constexpr int bandRows = 64;
} // namespace

BandedScrollBar::BandedScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
}

void BandedScrollBar::paintEvent(QPaintEvent *event)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    const QRect area = event->rect();
    QPainter painter(this);
    for (int y = area.top(); y <= area.bottom(); y += bandRows) {
        painter.setClipRect(QRect(area.left(), y, area.width(), std::min(bandRows, area.bottom() + 1 - y)));
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    }
}

} // namespace brivanta
