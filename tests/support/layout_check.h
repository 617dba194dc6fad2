#pragma once

#include <QHash>
#include <QStringList>

class QWidget;

namespace brivanta::TestSupport {

//! What is wrong with the layout of what `root` shows, one line a fault,
//! each naming the widgets (class, object name, text) and their rectangles:
//! - two shown sibling widgets overlap (widgets that lie over others by
//!   design, such as floating buttons, snack bars, a scroll area's viewport
//!   and bars, are not siblings of the page's own);
//! - a label's text is cut: it does not fit the label's width or height, is
//!   not elided ("…") and does not wrap, or a word of a wrapping label is
//!   wider than the label;
//! - a button's text (a push button, a chip, a tool button, a check box) is
//!   cut: it does not fit the room its style leaves beside the icon, or, for
//!   a button that elides, it is elided to nothing or drawn from outside;
//! - something scrolls sideways: a shown horizontal scroll bar of an area
//!   that scrolls up and down, or a resizable area's content wider than its
//!   viewport.
//! - a drop-down is cut: its frame (edge and arrow) reaches past the edge
//!   of a widget it lies in (one that scrolls it into sight aside).
//! Strips that scroll only sideways (a row of chips) are no page scrolling
//! sideways and are left alone.
QStringList layoutFaults(const QWidget *root);

//! What is wrong with a shown pop-up (a menu) over `window`: it reaches
//! outside the window; empty when it lies inside.
QString popupOutside(const QWidget *popup, const QWidget *window);

//! The widgets under `root` whose minimum width passes `width` (or makes
//! most of their parent's), from the widest down, ending with the widest
//! children of the last one: where to look when something cannot be as
//! narrow as asked.
QString widestMinimumChain(const QWidget *root, int width);

//! The shown buttons under `root` that do not lie wholly inside `room`
//! (global coordinates), one line each; a button inside a scrolling area is
//! left out (it is scrolled to), unless it is one of `fixed`, which must also
//! lie in the part of its area in sight.
QStringList buttonsOutside(const QWidget *root, const QRect &room, const QList<const QWidget *> &fixed = {});

//! The shown push and tool buttons under `root` that say nothing in words
//! (no text, or only a glyph of the icon font) and lack a tooltip or an
//! accessible name, one line each naming what is missing. Qt's own parts of
//! a composite widget (a tab bar's arrows, "qt_" children) are left out.
QStringList unnamedIconButtons(const QWidget *root);

//! "QLabel#name "text"": a widget as the faults name it.
QString describeWidget(const QWidget *widget);

//! What a reading of the sources under a folder finds of the frames they
//! open (readFrameDeclarations).
struct FrameDeclarations
{
    //! Each frame named in a declaration (FrameId("…")), with where it is
    //! named ("file:line"), once per place.
    QHash<QString, QStringList> declared;
    //! "file:line: what", one a fault: an opening without its declaration
    //! beside it, or a frame named so that the reading cannot tell which.
    QStringList faults;
    //! Classes named as frames ("…Dialog", "…Sheet", "…Menu", "…Picker",
    //! "…Popup") that are no dialog or menu of Qt's: what they are (the
    //! content of a frame, a picker) is for the reader to say.
    QStringList frameLikeClasses;
};

//! Reads the C++ sources under `root` for the frames they open. An opening
//! is a call of the shared form or sheet (ModalForm::open,
//! BottomSheet::open), a dialog or menu of Qt's or of a class derived from
//! one made with `new` or on the stack, one of Qt's static dialogs, a window
//! flagged as a pop-up, tool, sheet or drawer, or a call of a function that
//! takes the name of what it opens (a parameter of type FrameId, or a request
//! holding one). Each opening must have its declaration beside it, within
//! two lines of the call and one declaration to an opening: a
//! declareFrame(…) call, or for a function that takes the name, a
//! FrameId("…") handed to it. Inside such a function a call of another one
//! hands the name on, and what it opens itself it declares with the name it
//! was handed; inside the shared form and sheet nothing is declared (their
//! callers declare). Comments and texts in quotes are not read as code.
FrameDeclarations readFrameDeclarations(const QString &root);

} // namespace brivanta::TestSupport
