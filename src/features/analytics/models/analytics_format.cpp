#include "features/analytics/models/analytics_format.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/utils/decimal_text.h"
#include "core/utils/money.h"

using namespace Qt::StringLiterals;

namespace brivanta::AnalyticsFormat {

namespace {

constexpr double LakhValue = 100000.0;
constexpr double ThousandValue = 1000.0;

QString compactWith(double value, int decimals)
{
    if (value >= LakhValue)
        return fixed(value / LakhValue, decimals) + u'L';
    if (value >= ThousandValue)
        return fixed(value / ThousandValue, decimals) + u'K';
    return fixed(value, 0);
}

} // namespace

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

QString shortestDecimal(double value)
{
    return DecimalText::shortest(value);
}

QString compactAmount(double value)
{
    return compactWith(value, 1);
}

QString compactAxisValue(double value)
{
    return compactWith(value, 0);
}

QString fullAmount(double value)
{
    return formatRupees(value, RupeeDecimals::None);
}

QString compactRupees(double value)
{
    return u"₹"_s + compactAmount(value);
}

QString percent(double value)
{
    return fixed(value, 1) + u'%';
}

} // namespace brivanta::AnalyticsFormat
