#pragma once

#include <QString>

namespace brivanta::DecimalText {

// Numbers as people read them: the shortest digits that read back as the same
// double, written out in full. 'g' and the shortest JSON form switch to an
// exponent for large and small values ("1e+05", "5e-04"), which reads as
// something else on a card, a receipt or in a field to edit.

//! The shortest decimal that reads back as the same double, never in exponent
//! form, a whole number with ".0": 12 gives "12.0", 100000 "100000.0", 0.0005
//! "0.0005", 0.1 + 0.2 "0.30000000000000004". Both zeros give "0.0"; values
//! that are not finite give "nan", "inf" and "-inf".
QString withFraction(double value);

//! The same digits without the ".0" of a whole number: "12", "2.5", "0".
QString shortest(double value);

//! The number rounded to `decimals` places (0 to 6), to the nearest, halves
//! away from zero (2.5 gives 3, -2.5 gives -3), taken on the decimal value the
//! number reads as: 1.15 to one decimal gives 1.2, although the double holding
//! 1.15 lies a hair below it. Never gives -0.0.
double roundHalfAway(double value, int decimals);

//! The number with exactly `decimals` places after roundHalfAway ("1.0", "3").
QString fixed(double value, int decimals);

} // namespace brivanta::DecimalText
