#pragma once

#include <QStringList>

class QWidget;

namespace brivanta::TestSupport {

//! Every shown label and button with text whose colour does not read on what
//! the theme paints behind it, as "name "text" colour on background: ratio".
//! Body text needs 4.5:1; large text (24 px, or 18.66 px bold) and glyphs of
//! the icon font 3:1.
QStringList unreadableTexts(const QWidget *root);

//! Every shown scroll bar under root (with something to scroll) that is not
//! drawn in the theme's colours, as "name: groove g on b (ratio), handle h":
//! its groove must sit quietly on the surface behind it (contrast at most
//! 1.25:1) and its handle must show on the groove (at least 1.5:1). Empty
//! when every bar follows the mode.
QStringList offThemeScrollBars(const QWidget *root);

//! Whether everything under `root` stands as it will be drawn: no widget put
//! in a shown layout waits to be shown, and no shown resizable scroll area's
//! content is shorter than its rows need (a layout shows and places what it
//! took in at its own turn of the event loop, and a grab draws what stands).
bool isSettledForAGrab(const QWidget *root);

//! Saves what the widget shows as <name>.png in BRIVANTA_SCREENSHOT_DIR, for
//! looking at, once its window is settled (isSettledForAGrab); nothing when
//! the folder is not set.
void saveScreenshot(QWidget *widget, const QString &name);

} // namespace brivanta::TestSupport
