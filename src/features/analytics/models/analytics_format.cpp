/*
 * Gives the dashboard and reports one set of number formats by passing each call to the shared
 * decimal and money helpers.
 */
#include "features/analytics/models/analytics_format.h"

#include "core/utils/decimal_text.h"
#include "core/utils/money.h"

using namespace Qt::StringLiterals;

namespace brivanta::AnalyticsFormat {

double roundHalfAway(double value, int decimals)
{
    return DecimalText::roundHalfAway(value, decimals);
}

QString fixed(double value, int decimals)
{
    return DecimalText::fixed(value, decimals);
}

QString shortestDecimal(double value)
{
    return DecimalText::shortest(value);
}

QString compactAmount(double value)
{
    return compactFigure(value, 1);
}

QString compactAxisValue(double value)
{
    return compactFigure(value, 0);
}

QString fullAmount(double value)
{
    return formatRupees(value, RupeeDecimals::None);
}

// The brivanta:: qualifier is needed: without it the call would find this function again and
// recurse without end.
QString compactRupees(double value)
{
    return brivanta::compactRupees(value);
}

// Expects a percentage, not a fraction.
QString percent(double value)
{
    return fixed(value, 1) + u'%';
}

} // namespace brivanta::AnalyticsFormat
