#pragma once

#include <QColor>

QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE

namespace brivanta {

//! The theme's hook for charts, which neither the palette nor the
//! application style reach: a QChart paints with colours it was given.
//!
//! What it sets, from the current mode: the background (the card colour, no
//! border or shadow) and the plot area, the title, every attached axis (labels
//! and titles in the secondary text colour, axis lines and grid lines in the
//! border colour, 1 px; which lines show stays the screen's choice), the
//! legend's labels, and the series palette (ThemeColors::chartSeries): series i
//! of a line, spline, scatter or area chart, set i of a bar chart and slice i
//! of a pie take colour i mod `paletteSize`; slices are parted by the card
//! colour, and their labels are white inside a slice, the text colour outside.
//! A screen that draws a series in colours of its own passes colourSeries =
//! false and keeps them.
namespace ChartTheme {

struct Options
{
    //! How many palette entries are used before they repeat (1 to 8).
    int paletteSize = 8;
    //! False: the series keep their own colours.
    bool colourSeries = true;
};

//! Styles the chart now and again after every theme switch, as long as the
//! chart lives: the screen does nothing more. Style it once its series and
//! axes are attached; what is attached later is styled at the next switch
//! (or by calling apply()).
void follow(QChart *chart, Options options = {});
//! Styles the chart once, for the current mode.
void apply(QChart *chart, Options options = {});
//! Colour i of the series palette (i mod paletteSize).
QColor seriesColor(int index, int paletteSize = 8);

} // namespace ChartTheme

} // namespace brivanta
