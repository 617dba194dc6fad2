#pragma once

#include <QString>

namespace brivanta {

//! The amount rounded to two decimals: the two-digit decimal nearest to the
//! exact value the double holds, ties away from zero. So 0.125 (exact in binary)
//! gives 0.13, while 2.675 (held as 2.67499999...) gives 2.67. Never gives -0.0.
double roundCurrency(double amount);

//! The amount in whole paise: amount × 100 rounded half away from zero, held
//! within ±2^53 (the whole paise a double still holds exactly, about 90
//! trillion rupees) so that no amount of a reply or a field overflows the
//! conversion, nor a sum of a few such amounts; NaN gives 0.
qint64 wholePaise(double amount);

//! The amount's digits with `decimals` places, rounded as roundCurrency
//! rounds, without thousands separators: 1234.5 with 2 gives "1234.50". An
//! amount that rounds to zero has no minus sign ("0.00", never "-0.00"); any
//! size is written out in full; NaN and infinities give "nan", "inf", "-inf".
QString moneyFigure(double amount, int decimals);

//! How many decimals an amount on screen shows.
enum class RupeeDecimals {
    Two,            //!< "₹120.00", the usual form
    None,           //!< "₹120", where a compact place rounds to whole rupees
    WhenFractional, //!< "₹1250" when the amount is whole to the paisa, "₹1250.50" otherwise
};

//! Money on screen: "₹" and moneyFigure of the amount ("₹120.00", "₹-5.50",
//! "₹500" with None). A deduction is written by its caller as "-" before it.
QString formatRupees(double amount, RupeeDecimals decimals = RupeeDecimals::Two);

//! An amount in short form, for places too narrow for every digit: from
//! 100,000 the lakhs with `decimals` places and "L", from 1,000 the thousands
//! and "K", else the whole amount ("123.5L", "1.2K", "436" with one decimal;
//! "123L", "1K" with none), rounded as DecimalText::roundHalfAway rounds.
QString compactFigure(double amount, int decimals = 1);

//! "₹" and the compact figure with one decimal: "₹1.2K", "₹1.5L".
QString compactRupees(double amount);

} // namespace brivanta
