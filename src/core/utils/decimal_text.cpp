#include "core/utils/decimal_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace brivanta::DecimalText {

QString shortest(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == 0.0)
        return QStringLiteral("0");
    // The longest fixed form of a double is the smallest subnormal: "0.",
    // 323 zeros and a 5, with a sign 327 characters.
    char digits[400];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    Q_ASSERT(error == std::errc());
    return QString::fromLatin1(digits, end - digits);
}

QString withFraction(double value)
{
    QString text = shortest(value);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

double roundHalfAway(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    const int places = std::clamp(decimals, 0, 6);
    const double scale = std::pow(10.0, places);
    double scaled = value * scale;
    // A half that the binary fraction holds a hair off (1.15 * 10 gives
    // 11.499999999999998) is the half the number reads as. A hair is a few
    // dozen units in the last place and under an eighth: a fixed share of the
    // size would reach half a unit on large numbers and round whole ones up.
    const double half = std::floor(scaled) + 0.5;
    const double hair = 64 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::abs(scaled));
    if (std::abs(scaled - half) <= std::min(hair, 0.125))
        scaled = half;
    const double rounded = std::round(scaled) / scale;
    return rounded == 0.0 ? 0.0 : rounded;
}

QString fixed(double value, int decimals)
{
    return QString::number(roundHalfAway(value, decimals), 'f', std::clamp(decimals, 0, 6));
}

} // namespace brivanta::DecimalText
