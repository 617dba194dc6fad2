#include "core/utils/money.h"

#include <QString>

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

} // namespace brivanta
