#include "core/widgets/tone.h"

#include "core/theme/app_theme.h"

namespace brivanta {

namespace {
// Colours of meaning that the base theme has no role for.
constexpr QRgb infoRgb = 0xFF3B82F6;
constexpr QRgb purpleRgb = 0xFFA855F7;
constexpr QRgb orangeRgb = 0xFFF97316;
constexpr QRgb neutralLightRgb = 0xFF334155;
constexpr QRgb neutralDarkRgb = 0xFF475569;
} // namespace

QColor toneColor(StatusTone tone)
{
    switch (tone) {
    case StatusTone::Accent:
        return AppTheme::accent();
    case StatusTone::Success:
        return QColor::fromRgba(AppTheme::successRgb);
    case StatusTone::Warning:
        return QColor::fromRgba(orangeRgb);
    case StatusTone::Danger:
        return QColor::fromRgba(AppTheme::dangerRgb);
    case StatusTone::Info:
        return QColor::fromRgba(infoRgb);
    case StatusTone::Purple:
        return QColor::fromRgba(purpleRgb);
    case StatusTone::Amber:
        return QColor::fromRgba(AppTheme::warningRgb);
    case StatusTone::Muted:
        return AppTheme::textSecondary();
    case StatusTone::Neutral:
        return QColor::fromRgba(AppTheme::isDarkMode() ? neutralDarkRgb : neutralLightRgb);
    case StatusTone::Text:
        return AppTheme::textPrimary();
    }
    return AppTheme::textSecondary();
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

QColor toneTint(StatusTone tone)
{
    return withOpacity(toneColor(tone), AppTheme::isDarkMode() ? 0.18 : 0.10);
}

} // namespace brivanta
