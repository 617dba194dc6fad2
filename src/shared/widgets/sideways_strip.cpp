#include "shared/widgets/sideways_strip.h"

#include <QObject>
#include <QScrollArea>
#include <QScrollBar>

namespace brivanta {

void fitSidewaysStrip(QScrollArea *area, int contentHeight)
{
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollBar *bar = area->horizontalScrollBar();
    const auto fit = [area, bar, contentHeight] {
        // The range is what decides whether the bar shows; the height does
        // not change the range (there is no vertical bar), so this settles.
        const bool shows = bar->maximum() > bar->minimum();
        area->setFixedHeight(contentHeight + (shows ? bar->sizeHint().height() : 0));
    };
    // Queued: the range changes while the area lays itself out, and a height
    // set from inside that pass leaves the row's own layout at the old height.
    QObject::connect(bar, &QScrollBar::rangeChanged, area, fit, Qt::QueuedConnection);
    fit();
}

} // namespace brivanta
