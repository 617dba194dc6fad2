/*
 * Judges a tab bar first by the colours it reports, then by a picture of it, in which pixels of
 * exactly the label colour are counted. The checks run in order and the first that fails gives the
 * answer, so later ones can rely on a valid selection.
 */
#include "support/page_tabs_check.h"

#include <cmath>

#include <QImage>

#include "core/theme/app_theme.h"
#include "shared/widgets/page_tabs.h"

namespace brivanta::TestSupport {

namespace {

int pixelsOf(const QImage &image, const QRect &area, QRgb colour)
{
    // Alpha is masked off on both sides, and the area is clipped to the image, so one lying
    // outside counts 0.
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    }
    return count;
}

} // namespace

QString selectedTabFault(PageTabBar *bar)
{
    const int selected = bar->currentIndex();
    if (selected < 0)
        return QStringLiteral("no tab is selected");
    const QColor label = bar->labelColor(selected);
    const QColor accent = AppTheme::accent();
    // Hues are in degrees: an accent of 210 accepts labels from 202 to 218.
    if (std::abs(label.hslHue() - accent.hslHue()) > 8)
        return QStringLiteral("the selected label is %1, not the accent's hue").arg(label.name());
    const QColor behind = AppTheme::backgroundBehind(bar);
    if (AppTheme::contrastRatio(label, behind) < AppTheme::minTextContrast)
        return QStringLiteral("the selected label %1 does not read on %2").arg(label.name(), behind.name());

    const QImage image = bar->grab().toImage();
    const QRect line = bar->indicatorRect(selected);
    if (line.isEmpty() || pixelsOf(image, line, label.rgb()) < line.width() * line.height() * 9 / 10)
        return QStringLiteral("the line under the selected tab is not painted in %1").arg(label.name());
    const QRect selectedTab = bar->tabRect(selected);
    // The strip as high as the line is cut off the bottom, so the line's own pixels cannot pass
    // for the label.
    if (pixelsOf(image, selectedTab.adjusted(0, 0, 0, -line.height()), label.rgb()) == 0)
        return QStringLiteral("the selected label is not painted in %1").arg(label.name());
    for (int i = 0; i < bar->count(); ++i) {
        if (i == selected)
            continue;
        if (bar->labelColor(i) == label)
            return QStringLiteral("tab %1 is labelled like the selected one").arg(i);
        if (pixelsOf(image, bar->tabRect(i), label.rgb()) > 0)
            return QStringLiteral("tab %1 shows the selected colour").arg(i);
    }
    return {};
}

} // namespace brivanta::TestSupport
