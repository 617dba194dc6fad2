#pragma once

namespace brivanta {

//! The amount rounded to two decimals: the two-digit decimal nearest to the
//! exact value the double holds, ties away from zero. So 0.125 (exact in binary)
//! gives 0.13, while 2.675 (held as 2.67499999...) gives 2.67. Never gives -0.0.
double roundCurrency(double amount);

} // namespace brivanta
