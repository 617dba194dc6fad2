/*
 * Computes cart totals, offline tax quotes, payment discounts, change and bill shares as pure
 * functions of their arguments. A quote starts in offlineCartQuote, which handles the cases
 * without tax before handing over to the tax rules. The two sharing functions count in whole paise
 * and convert back through fromPaise.
 */
#include "features/pos/models/order_arithmetic.h"

#include <algorithm>
#include <cmath>

#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta::OrderArithmetic {

double cartSubtotal(const QList<CartItem> &items)
{
    // Summed as the backend sums an order: each line's amount to the paisa,
    // then the sum to the paisa; a tax on an unrounded sum can land on the
    // other side of half a paisa.
    double subtotal = 0.0;
    for (const CartItem &item : items)
        subtotal += roundCurrency(item.unitPrice * item.quantity);
    return roundCurrency(subtotal);
}

PricingQuote buildOfflinePricingQuoteFromTaxes(const QList<JsonMap> &taxes, double subtotal)
{
    const double base = std::max(0.0, subtotal); // the terminal applies no discount of its own
    double inclusive = 0.0;
    double exclusive = 0.0;
    for (const JsonMap &row : taxes) {
        if (!AppParser::toBool(row.value(u"is_active"_s), true))
            continue;
        const double rate = AppParser::toDouble(row.value(u"rate"_s));
        // Written as a negated test so that a rate that is not a number is skipped along with zero
        // and negative ones.
        if (!(rate > 0))
            continue;
        const JsonValue type = row.value(u"type"_s);
        // A rule without a type is a percentage; any other type text makes the rate a flat amount.
        const bool percentage = Json::isAbsentOrNull(type) || Json::textOf(type).toLower() == u"percentage";
        // For a base of 110, an inclusive 10 percent is the 10 already within it, while an
        // exclusive 10 percent adds 11. A flat inclusive tax is capped at the base, as it cannot
        // be more than the price containing it.
        if (AppParser::toBool(row.value(u"is_inclusive"_s), false))
            inclusive += percentage ? base - base / (1.0 + rate / 100.0) : std::min(rate, base);
        else
            exclusive += percentage ? rate / 100.0 * base : rate;
    }
    const double taxAmount = roundCurrency(inclusive + exclusive);
    const double gross = roundCurrency(base + exclusive);
    return {subtotal, 0.0, taxAmount, gross > 0 ? roundCurrency(gross) : 0.0};
}

PricingQuote offlineCartQuote(double subtotal, const QList<JsonMap> &taxRules)
{
    if (subtotal <= 0)
        return PricingQuote::fallback(0.0);
    if (taxRules.isEmpty())
        return PricingQuote::fallback(subtotal);
    return buildOfflinePricingQuoteFromTaxes(taxRules, subtotal);
}

double resolvePaymentDiscountAmount(const std::optional<QString> &type, std::optional<double> value, double base)
{
    if (!type || !value)
        return 0.0;
    return roundCurrency(*type == u"percentage"_s ? base * *value / 100.0 : *value);
}

double resolveRemainingAfterPaymentDiscount(const OrderData &order, const std::optional<QString> &type, std::optional<double> value)
{
    const double outstanding = order.totalPrice - order.paidAmount;
    const double remaining = outstanding > 0 ? roundCurrency(outstanding) : 0.0;
    const double afterDiscount = remaining - resolvePaymentDiscountAmount(type, value, remaining);
    // A discount larger than what is due ends at 0 here, not as a negative amount.
    return afterDiscount > 0 ? roundCurrency(afterDiscount) : 0.0;
}

double paymentChange(std::optional<double> amountTendered, double due)
{
    return amountTendered && *amountTendered > due ? *amountTendered - due : 0.0;
}

double fromPaise(qint64 paise)
{
    return roundCurrency(double(paise) / 100.0);
}

QList<double> splitEqually(double total, int guests)
{
    QList<double> shares;
    if (guests <= 0)
        return shares;
    const qint64 due = std::max<qint64>(0, wholePaise(total));
    // Sharing 100.00 among 3 gives 10000 paise, a base of 3333 and 1 extra, so the shares are
    // 33.34, 33.33 and 33.33.
    const qint64 base = due / guests;
    const qint64 extra = due % guests;
    for (int i = 0; i < guests; ++i)
        shares.append(fromPaise(base + (i < extra ? 1 : 0)));
    return shares;
}

QList<double> sharesOfExactParts(const QList<double> &exact)
{
    QList<double> shares;
    double running = 0.0;
    qint64 before = 0;
    for (const double part : exact) {
        running += part;
        // Rounding the running total carries each remainder into the next share. Three parts of
        // 3.3333... reach 333, 667 and 1000 paise, giving 3.33, 3.34 and 3.33, where rounding each
        // alone would make 9.99.
        const qint64 upTo = wholePaise(running);
        shares.append(fromPaise(upTo - before));
        before = upTo;
    }
    return shares;
}

} // namespace brivanta::OrderArithmetic
