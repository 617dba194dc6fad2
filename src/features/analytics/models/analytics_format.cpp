#include "features/analytics/models/analytics_format.h"

#include <algorithm>
#include <cmath>

#include <QLocale>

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
    // 11.499999999999998) is the half the number reads as.
    const double half = std::floor(scaled) + 0.5;
    if (std::abs(scaled - half) <= 1e-9 * std::max(1.0, std::abs(scaled)))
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
    if (value == 0.0)
        return u"0"_s;
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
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
    return u"₹"_s + fixed(value, 0);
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
