/*
 * Maps a widget's centre into window coordinates and clicks the native window there, which must
 * already have been created.
 */
#include "support/window_click.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

namespace brivanta::TestSupport {

void clickThroughWindow(QWidget *target)
{
    QWidget *window = target->window();
    const QPoint at = target->mapTo(window, target->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace brivanta::TestSupport
