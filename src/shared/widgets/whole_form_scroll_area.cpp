#include "shared/widgets/whole_form_scroll_area.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>

namespace brivanta {

WholeFormScrollArea::WholeFormScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QSize WholeFormScrollArea::sizeHint() const
{
    QSize hint = QScrollArea::sizeHint();
    if (widget())
        hint.setHeight(widget()->sizeHint().height() + 2 * frameWidth());
    return hint;
}

void WholeFormScrollArea::reveal(QWidget *child)
{
    QWidget *form = widget();
    if (!form || !child || !form->isAncestorOf(child))
        return;
    if (QLayout *layout = form->layout())
        layout->activate();
    // What the scroll area does on its own a turn later: the form takes its
    // new height and the scroll bar its range.
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &relayout);
    ensureWidgetVisible(child, 0, 0);
}

bool WholeFormScrollArea::eventFilter(QObject *watched, QEvent *event)
{
    // A scroll area keeps its size when its form grows; this one asks again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace brivanta
