#pragma once

class QScrollArea;

namespace brivanta {

//! Gives `area`, a one-row strip that scrolls sideways (its vertical bar off),
//! a fixed height of `contentHeight` plus the height of its horizontal bar
//! while that bar shows, and `contentHeight` alone otherwise, kept up as the
//! strip is resized or its row changes. A bar drawn inside a strip of the
//! row's own height would cover the lower part of every chip in it.
void fitSidewaysStrip(QScrollArea *area, int contentHeight);

} // namespace brivanta
