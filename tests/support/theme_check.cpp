/*
 * Checks how a widget tree is really drawn and saves pictures of it. Two checks walk the visible
 * descendants of a root and return one line of text per failure, so an empty list means a pass.
 * Text is judged from palette colours, scroll bars from pixels of a rendered image, and both
 * measure against the background AppTheme reports. The screenshot helper polls the settling check
 * first, because layouts show and place new widgets only as events are processed. Nothing is kept
 * between calls.
 */
#include "support/theme_check.h"

#include <QAbstractButton>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWidget>

#include "core/theme/app_theme.h"

namespace brivanta::TestSupport {

namespace {

// Compares the family asked for and the one the font system resolved, since the two can differ.
bool drawsIconGlyphs(const QWidget *widget)
{
    return widget->font().family() == AppTheme::iconFamily || QFontInfo(widget->font()).family() == AppTheme::iconFamily;
}

double neededContrast(const QWidget *widget)
{
    if (drawsIconGlyphs(widget))
        return 3.0;
    const QFont font = widget->font();
    // pixelSize() is -1 for a font sized in points, which is then converted at 96 dpi: 18 pt gives
    // 24 px, and 14 pt gives 18.67 px, just past the bold limit.
    const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    const bool large = px >= 24 || (px >= 18.66 && font.weight() >= QFont::Bold);
    return large ? 3.0 : AppTheme::minTextContrast;
}

} // namespace

QStringList unreadableTexts(const QWidget *root)
{
    QStringList out;
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        // isVisible() needs the ancestors shown as well, so a root that is not on show itself
        // gives an empty list.
        if (!widget->isVisibleTo(root) || !widget->isVisible())
            continue;
        QString text;
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            text = label->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            text = button->text();
        if (text.trimmed().isEmpty())
            continue;
        // The Inactive group is never used, so the text colour read does not depend on which
        // window has the focus.
        const QPalette::ColorGroup group = widget->isEnabled() ? QPalette::Active : QPalette::Disabled;
        const QColor fg = widget->palette().color(group, widget->foregroundRole());
        const QColor bg = AppTheme::backgroundBehind(widget);
        const double ratio = AppTheme::contrastRatio(fg, bg);
        if (ratio < neededContrast(widget))
            out.append(QStringLiteral("%1 \"%2\" %3 on %4: %5").arg(widget->objectName(), text.left(20), fg.name(), bg.name()).arg(ratio, 0, 'f', 2));
    }
    return out;
}

QStringList offThemeScrollBars(const QWidget *root)
{
    constexpr double quietGroove = 1.25;
    constexpr double visibleHandle = 1.5;
    QStringList out;
    for (QScrollBar *bar : root->findChildren<QScrollBar *>()) {
        if (!bar->isVisible() || bar->maximum() <= bar->minimum())
            continue;
        // The option the bar paints with (QScrollBar::initStyleOption is not public).
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = bar->orientation();
        // initFrom() copies only general widget state, so the flag is added for styles that read
        // the orientation from it.
        if (bar->orientation() == Qt::Horizontal)
            option.state |= QStyle::State_Horizontal;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
        const QRect slider = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        const QImage shot = bar->grab().toImage();
        // Style rectangles are in logical pixels and the image in device pixels: at a ratio of 2,
        // point (5, 40) is read at (10, 80).
        const auto pixel = [&shot](QPoint at) { return shot.pixelColor(at * shot.devicePixelRatio()); };
        // The groove where the handle is not: the middle of the longer free part.
        const bool vertical = bar->orientation() == Qt::Vertical;
        const int start = vertical ? groove.top() : groove.left();
        const int end = vertical ? groove.bottom() : groove.right();
        const int handleStart = vertical ? slider.top() : slider.left();
        const int handleEnd = vertical ? slider.bottom() : slider.right();
        // With a groove from 0 to 99 and the handle at 0 to 29, nothing is free before it, so the
        // sample is (29 + 99) / 2 = 64. A tie takes the part before the handle.
        const int along = handleStart - start >= end - handleEnd ? (start + handleStart) / 2 : (handleEnd + end) / 2;
        const QPoint inGroove = vertical ? QPoint(groove.center().x(), along) : QPoint(along, groove.center().y());
        const QColor behind = AppTheme::backgroundBehind(bar);
        const QColor grooveColour = pixel(inGroove);
        const QColor handleColour = pixel(slider.center());
        const double grooveRatio = AppTheme::contrastRatio(grooveColour, behind);
        const double handleRatio = AppTheme::contrastRatio(handleColour, grooveColour);
        if (grooveRatio > quietGroove || handleRatio < visibleHandle) {
            // In a scroll area the bar sits in an internal container, so the grandparent is the
            // widget worth naming.
            const QWidget *owner = bar->parentWidget() ? bar->parentWidget()->parentWidget() : nullptr;
            out.append(QStringLiteral("%1 in %2: groove %3 on %4 (%5), handle %6 (%7)")
                           .arg(vertical ? QStringLiteral("vertical bar") : QStringLiteral("horizontal bar"),
                                owner ? owner->objectName() + QLatin1Char(' ') + QString::fromLatin1(owner->metaObject()->className()) : QString(),
                                grooveColour.name(), behind.name())
                           .arg(grooveRatio, 0, 'f', 2)
                           .arg(handleColour.name())
                           .arg(handleRatio, 0, 'f', 2));
        }
    }
    return out;
}

namespace {

bool laysOut(const QLayout *layout, const QWidget *widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // Nested layouts share one parent widget, so the search has to descend into them.
        if (item->widget() == widget || (item->layout() && laysOut(item->layout(), widget)))
            return true;
    }
    return false;
}

} // namespace

bool isSettledForAGrab(const QWidget *root)
{
    for (const QWidget *w : root->findChildren<QWidget *>()) {
        // Taken in by the layout of a shown widget, neither shown nor hidden yet.
        const QWidget *parent = w->parentWidget();
        // A widget hidden by an explicit hide() is meant to stay hidden and must not hold up the
        // grab.
        if (!w->isWindow() && w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide) && parent->isVisible() && parent->layout()
            && laysOut(parent->layout(), w))
            return false;
    }
    for (const QScrollArea *area : root->findChildren<QScrollArea *>()) {
        const QWidget *content = area->widget();
        // Content 300 px high whose minimum hint is 480 is still waiting for its resize.
        if (content && area->isVisible() && area->widgetResizable() && content->height() < content->minimumSizeHint().height())
            return false;
    }
    return true;
}

void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("BRIVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // One that never settles is still saved, for looking at.
    [[maybe_unused]] const bool settled = QTest::qWaitFor([widget] { return isSettledForAGrab(widget->window()); }, 3000);
    // Saving an image creates no folders, so the path has to exist first.
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace brivanta::TestSupport
