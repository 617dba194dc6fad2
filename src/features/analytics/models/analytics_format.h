#pragma once

#include <QString>

namespace brivanta {

//! How the dashboard and the reports write numbers. Every rounding here is to
//! the nearest, halves away from zero (2.5 gives 3, -2.5 gives -3), and is
//! taken on the decimal value the number reads as: 1.15 to one decimal gives
//! 1.2, although the double holding 1.15 lies a hair below it.
namespace AnalyticsFormat {

//! The number rounded to `decimals` places (0 to 6). Never gives -0.0.
double roundHalfAway(double value, int decimals);

//! The number with exactly `decimals` places after rounding ("1.0", "3").
QString fixed(double value, int decimals);

//! The shortest text that reads back as the same double ("8.4", "2.3333333333333335",
//! "1250.5", "7", "1000000", never an exponent); "0" for both zeros.
QString shortestDecimal(double value);

//! From 100,000: x / 100,000 with one decimal and "L"; from 1,000: x / 1,000
//! with one decimal and "K"; else x with no decimals. "123.5L", "1.2K", "1000".
QString compactAmount(double value);

//! As compactAmount with no decimals in any form: "1L", "2K", "436".
QString compactAxisValue(double value);

//! "₹" and the whole rupees: "₹1235".
QString fullAmount(double value);

//! "₹" and the compact amount: "₹1.2K".
QString compactRupees(double value);

//! The percentage with one decimal and "%": "5.0%".
QString percent(double value);

} // namespace AnalyticsFormat

} // namespace brivanta
