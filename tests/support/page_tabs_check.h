#pragma once

#include <QString>

namespace brivanta {

class PageTabBar;

namespace TestSupport {

//! Whether the bar draws its selected tab in the theme's accent as it stands
//! now: the selected label's colour has the accent's hue and reads on the
//! bar's background, the line under the selected tab is painted in it, and no
//! other tab shows it. Answers what is wrong, or an empty text.
QString selectedTabFault(PageTabBar *bar);

} // namespace TestSupport

} // namespace brivanta
