#pragma once

#include <optional>

#include <QString>

namespace brivanta {

// The till discount of a payment, held to one rule on the terminal and on the
// backend, so a discount the payment sheet accepts (online or offline) is one the
// backend accepts when it arrives.

//! The discount value as it is checked, sent and applied: a fixed amount rounded to
//! the paisa (ties away from zero); a percentage as given; absent stays absent.
std::optional<double> normalisedPaymentDiscountValue(const std::optional<QString> &type, std::optional<double> value);

//! Whether the discount may be granted on `due` (what is outstanding): the value is
//! above 0, a "percentage" is at most 100, and any other (fixed) amount, rounded to
//! the paisa, is at most `due` rounded to the paisa.
bool isPaymentDiscountWithinLimit(const QString &type, double value, double due);

} // namespace brivanta
