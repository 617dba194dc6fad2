#pragma once

#include <functional>

class QWidget;

namespace brivanta {

//! What is open over a page goes with the page.
//!
//! A page is what the application takes away as a whole: the page of a route
//! (the sign-in page, a role's shell) and each page of a shell. A frame (a
//! dialog, a bottom sheet, a picker, a share dialog) is shown over the whole
//! window and so is a child of the window, or a window of its own, rather
//! than of the page that opened it: only a tie keeps it with that page. When
//! the page is destroyed or taken away, or its frames are closed because what
//! it shows no longer holds (another branch), each tied frame closes at once
//! (hidden, deleted later), and so does what was opened from inside it; a
//! menu or dialog that is a child of the page closes with them. A closed frame
//! answers its waiter as dismissed: nothing it held is sent.
namespace PageFrames {

//! Marks `page` as a page: frames opened from inside it are tied to it.
void markPage(QWidget *page);

//! The page a frame opened by `opener` belongs to: the innermost page
//! holding `opener`; for an opener inside a frame, that frame's page; for
//! the window itself, the innermost page shown in it. Null when `opener`
//! stands on no page (a screen shown on its own).
QWidget *pageOf(const QWidget *opener);

//! Ties `frame` to pageOf(`opener`); `close` closes it (by default a
//! dialog is rejected and anything else closed, and it is hidden in any
//! case). Tying a frame again replaces its tie. A frame on no page stays
//! untied.
void tie(QWidget *frame, const QWidget *opener, std::function<void()> close = {});

//! Closes now every frame tied to `page` or to a page inside it, and every
//! window (a menu, a dialog, a drop-down's list) open from inside it. The
//! page itself stays.
void closeFrames(QWidget *page);

//! Takes `page` away: its frames close now, even while a menu of it runs
//! its own loop; the page hides and is deleted later.
void takeAway(QWidget *page);

} // namespace PageFrames

} // namespace brivanta
