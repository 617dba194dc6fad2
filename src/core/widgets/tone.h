#pragma once

#include <QColor>

namespace brivanta {

//! The colours that carry a meaning on screens (status, money, kinds of
//! messages). Widgets ask for them when they paint, so a theme switch
//! restyles them at the next repaint.
enum class StatusTone {
    Accent,  //!< the primary action and the highlighted choice
    Success, //!< available, money of an open order, done
    Warning, //!< orange: needs attention, kept offline
    Danger,  //!< red: failure, occupied, locked
    Info,    //!< blue: updated, printing
    Purple,  //!< transfers
    Teal,    //!< offers that combine with others
    Amber,   //!< add-ons and required marks
    Muted,   //!< no particular meaning
    Neutral, //!< the dark grey of a plain message
    Text,    //!< the normal text colour
};

//! The colour of a tone in the current theme mode.
QColor toneColor(StatusTone tone);

//! The colour with the given opacity (0 to 1).
QColor withOpacity(QColor color, double opacity);

//! A light wash of the tone for backgrounds (a little stronger in dark mode).
QColor toneTint(StatusTone tone);

} // namespace brivanta
