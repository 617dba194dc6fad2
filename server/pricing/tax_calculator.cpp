/*
 * Works out the totals of an order from its subtotal, discount and tax rules, and writes them as
 * JSON. Tax contained in the price and tax added on top are summed apart: both count in the tax
 * amount, but only the second raises the total.
 */
#include "server/pricing/tax_calculator.h"

#include "server/util/json_values.h"

namespace brivanta::server {

QJsonObject PriceTotals::toJson() const
{
    return {{QStringLiteral("subtotal"), roundMoney(subtotal)},
            {QStringLiteral("discount_total"), roundMoney(discountTotal)},
            {QStringLiteral("tax_amount"), roundMoney(taxAmount)},
            {QStringLiteral("total"), roundMoney(total)},
            {QStringLiteral("loyalty_discount"), 0}};
}

PriceTotals TaxCalculator::compute(const QList<TaxRecord> &taxes, double subtotal, double discount)
{
    PriceTotals totals;
    totals.subtotal = subtotal;
    totals.discountTotal = discount;
    // A subtotal of zero or less answers all zeros, the discount included, so a fixed exclusive
    // tax is not charged on it.
    if (subtotal <= 0)
        return {};
    const double base = std::max(0.0, subtotal - discount);
    double inclusive = 0;
    double exclusive = 0;
    for (const TaxRecord &tax : taxes) {
        if (!tax.active || tax.rate <= 0)
            continue;
        const bool percentage = tax.type.toLower() == QLatin1String("percentage");
        // At an inclusive 18 percent a base of 118 gives 118 - 118 / 1.18 = 18.
        if (tax.inclusive)
            inclusive += percentage ? base - base / (1.0 + tax.rate / 100.0) : std::min(tax.rate, base);
        else
            exclusive += percentage ? tax.rate / 100.0 * base : tax.rate;
    }
    totals.taxAmount = roundMoney(inclusive + exclusive);
    const double gross = roundMoney(base + exclusive);
    totals.total = gross > 0 ? roundMoney(gross) : 0.0;
    return totals;
}

} // namespace brivanta::server
