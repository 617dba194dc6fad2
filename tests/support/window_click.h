#pragma once

class QWidget;

namespace brivanta::TestSupport {

//! Presses and releases the left button where the middle of `target` lies in
//! its window, handed to the window as a user's click is: whichever widget is
//! on top at that point receives it, not necessarily `target`.
void clickThroughWindow(QWidget *target);

} // namespace brivanta::TestSupport
