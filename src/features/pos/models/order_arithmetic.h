#pragma once

// The order domain's arithmetic on the device: pure functions of amounts, with
// no service, cache or clock behind them. Amounts the device computes are
// rounded to the paisa with roundCurrency (ties away from zero) where a result
// is money the guest sees; where a function leaves an amount unrounded it says so.

#include <optional>

#include <QList>
#include <QString>

#include "core/utils/json.h"
#include "core/utils/money.h"
#include "features/pos/models/cart_item.h"
#include "features/pos/models/order_models.h"
#include "features/pos/models/pricing_quote.h"

namespace brivanta::OrderArithmetic {

//! What the cart lines add up to before tax: unit price times quantity, summed;
//! not rounded.
double cartSubtotal(const QList<CartItem> &items);

//! The tax arithmetic of a quote: every active rule with a positive rate
//! applies to the same base (no compounding); inclusive taxes never raise the
//! total.
PricingQuote buildOfflinePricingQuoteFromTaxes(const QList<JsonMap> &taxes, double subtotal);

//! The quote the terminal computes itself for a cart of `subtotal` under the
//! tax rules in force: nothing due for an empty or free cart, the subtotal
//! alone without rules, else buildOfflinePricingQuoteFromTaxes.
PricingQuote offlineCartQuote(double subtotal, const QList<JsonMap> &taxRules);

//! 0 without type or value; "percentage" of the base, else the value; rounded.
double resolvePaymentDiscountAmount(const std::optional<QString> &type, std::optional<double> value, double base);

//! What is still due after the discount, never below 0.
double resolveRemainingAfterPaymentDiscount(const OrderData &order, const std::optional<QString> &type, std::optional<double> value);

//! The change to hand back: what was tendered above what is due, else 0; not rounded.
double paymentChange(std::optional<double> amountTendered, double due);

// Money is shared out in whole paise (wholePaise), so that no rounding of
// shares can make them add up to more or less than what is due.

//! Whole paise as an amount.
double fromPaise(qint64 paise);

//! `total` shared among `guests` in paise: the first guests take the extra
//! paise, so shares differ by at most 0.01 and add up to the total. None for
//! no guests; a negative total shares out 0.
QList<double> splitEqually(double total, int guests);

//! Shares of exact (unrounded) parts: each gets the paise between the rounded
//! running totals, so no share is off by a paisa more than its exact part and
//! together they make the rounded sum.
QList<double> sharesOfExactParts(const QList<double> &exact);

} // namespace brivanta::OrderArithmetic
