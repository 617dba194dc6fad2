#include "support/theme_check.h"

#include <QAbstractButton>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QWidget>

#include "core/theme/app_theme.h"

namespace brivanta::TestSupport {

namespace {

bool drawsIconGlyphs(const QWidget *widget)
{
    return widget->font().family() == AppTheme::iconFamily || QFontInfo(widget->font()).family() == AppTheme::iconFamily;
}

double neededContrast(const QWidget *widget)
{
    if (drawsIconGlyphs(widget))
        return 3.0;
    const QFont font = widget->font();
    const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    const bool large = px >= 24 || (px >= 18.66 && font.weight() >= QFont::Bold);
    return large ? 3.0 : AppTheme::minTextContrast;
}

} // namespace

QStringList unreadableTexts(const QWidget *root)
{
    QStringList out;
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root) || !widget->isVisible())
            continue;
        QString text;
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            text = label->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            text = button->text();
        if (text.trimmed().isEmpty())
            continue;
        const QPalette::ColorGroup group = widget->isEnabled() ? QPalette::Active : QPalette::Disabled;
        const QColor fg = widget->palette().color(group, widget->foregroundRole());
        const QColor bg = AppTheme::backgroundBehind(widget);
        const double ratio = AppTheme::contrastRatio(fg, bg);
        if (ratio < neededContrast(widget))
            out.append(QStringLiteral("%1 \"%2\" %3 on %4: %5").arg(widget->objectName(), text.left(20), fg.name(), bg.name()).arg(ratio, 0, 'f', 2));
    }
    return out;
}

void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("BRIVANTA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace brivanta::TestSupport
