#include "core/utils/decimal_text.h"

#include <charconv>
#include <cmath>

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

} // namespace brivanta::DecimalText
