#include "core/widgets/banded_scroll_bar.h"

#include <algorithm>

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSlider>

namespace brivanta {

namespace {
//! The tallest band the raster engine still fills on the calling thread: it
//! splits a fill of 96 rows or more. Each band draws the whole bar clipped to
//! it, so the fewer bands the cheaper the bar.
constexpr int bandRows = 95;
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
