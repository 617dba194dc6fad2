/*
 * Maps tones to colours, partly through theme functions and partly from fixed values, and derives
 * lighter variants from them. The tint goes through the same mapping as the full colour, so the
 * two stay in step.
 */
#include "core/widgets/tone.h"

#include "core/theme/app_theme.h"

namespace brivanta {

QColor toneColor(StatusTone tone)
{
    switch (tone) {
    case StatusTone::Accent:
        return AppTheme::accent();
    case StatusTone::Success:
        return QColor::fromRgba(AppTheme::successRgb);
    case StatusTone::Warning:
        return QColor::fromRgba(ThemeColors::orange);
    case StatusTone::Danger:
        return QColor::fromRgba(AppTheme::dangerRgb);
    case StatusTone::Info:
        return QColor::fromRgba(ThemeColors::blue);
    case StatusTone::Purple:
        return QColor::fromRgba(ThemeColors::purple);
    case StatusTone::Teal:
        return QColor::fromRgba(ThemeColors::teal);
    case StatusTone::Amber:
        return QColor::fromRgba(AppTheme::warningRgb);
    case StatusTone::Muted:
        return AppTheme::textSecondary();
    case StatusTone::Neutral:
        return AppTheme::neutralColor();
    case StatusTone::Text:
        return AppTheme::textPrimary();
    }
    // Reached only by a value outside the enumeration; having no default label lets compilers warn
    // when a new tone lacks its case.
    return AppTheme::textSecondary();
}

QColor withOpacity(QColor color, double opacity)
{
    // The given opacity replaces the colour's own alpha rather than scaling it, and 1.2 counts as
    // 1.
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

QColor toneTint(StatusTone tone)
{
    return AppTheme::wash(toneColor(tone), Wash::Soft);
}

} // namespace brivanta
