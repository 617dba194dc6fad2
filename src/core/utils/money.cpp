#include "core/utils/money.h"

#include <algorithm>
#include <cmath>

#include "core/utils/app_parser.h"
#include "core/utils/decimal_text.h"

namespace brivanta {

double roundCurrency(double amount)
{
    // Decimal formatting rounds the exact binary value, the same digits a
    // printed amount shows; scaling by 100 first would add a rounding step of
    // its own and could move a value across a tie.
    // Adding 0.0 turns a -0.0 (from tiny negative amounts) into 0.0, so it is
    // never written as "-0.0".
    return QString::number(amount, 'f', 2).toDouble() + 0.0;
}

qint64 wholePaise(double amount)
{
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    return AppParser::truncateToInt(std::clamp(std::round(amount * 100.0), -exactLimit, exactLimit));
}

QString moneyFigure(double amount, int decimals)
{
    QString text = QString::number(amount, 'f', std::max(0, decimals));
    // A small negative amount rounds to "-0.00": nothing is owed either way.
    if (text.startsWith(QLatin1Char('-')) && std::all_of(text.cbegin() + 1, text.cend(), [](QChar c) { return c == u'0' || c == u'.'; }))
        text.remove(0, 1);
    return text;
}

QString formatRupees(double amount, RupeeDecimals decimals)
{
    QString figure = moneyFigure(amount, decimals == RupeeDecimals::None ? 0 : 2);
    // Whole to the paisa counts as whole: 1499.999 shows as ₹1500, not ₹1500.00.
    if (decimals == RupeeDecimals::WhenFractional && figure.endsWith(QStringLiteral(".00")))
        figure.chop(3);
    return QStringLiteral("₹") + figure;
}

QString compactFigure(double amount, int decimals)
{
    constexpr double lakh = 100000.0;
    constexpr double thousand = 1000.0;
    if (amount >= lakh)
        return DecimalText::fixed(amount / lakh, decimals) + QLatin1Char('L');
    if (amount >= thousand)
        return DecimalText::fixed(amount / thousand, decimals) + QLatin1Char('K');
    return DecimalText::fixed(amount, 0);
}

QString compactRupees(double amount)
{
    return QStringLiteral("₹") + compactFigure(amount, 1);
}

} // namespace brivanta
