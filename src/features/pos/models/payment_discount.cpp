/*
 * Normalises a till discount and checks it against the amount due, comparing fixed amounts as
 * whole paise so that floating-point residue cannot decide the limit.
 */
#include "features/pos/models/payment_discount.h"

#include <cmath>

#include "core/utils/money.h"

namespace brivanta {

namespace {

const QString Percentage = QStringLiteral("percentage");

qint64 paiseOf(double amount)
{
    return wholePaise(roundCurrency(amount));
}

} // namespace

std::optional<double> normalisedPaymentDiscountValue(const std::optional<QString> &type, std::optional<double> value)
{
    if (!value || (type && *type == Percentage))
        return value;
    return roundCurrency(*value);
}

bool isPaymentDiscountWithinLimit(const QString &type, double value, double due)
{
    if (!std::isfinite(value) || value <= 0)
        return false;
    if (type == Percentage)
        return value <= 100;
    // A fixed 0.004 rounds to zero paise and is refused, though it is above 0.
    return paiseOf(value) > 0 && paiseOf(value) <= paiseOf(std::max(0.0, due));
}

} // namespace brivanta
