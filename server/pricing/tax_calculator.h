#pragma once

#include <QJsonObject>
#include <QList>

#include "server/store/catalogue_records.h"

namespace brivanta::server {

struct PriceTotals {
    double subtotal = 0;
    double discountTotal = 0;
    double taxAmount = 0;
    double total = 0;

    //! {"subtotal", "discount_total", "tax_amount", "total", "loyalty_discount"}, rounded.
    QJsonObject toJson() const;
};

//! Taxes and total of a subtotal. The arithmetic is the terminal's own offline quote,
//! step for step, so a quote from here and one made offline agree to the cent:
//! every rule applies to the same base (no compounding); an inclusive percentage
//! contributes the tax contained in the base, an inclusive fixed amount at most the
//! base; exclusive rules are added on top; taxes and total are rounded half away from zero.
class TaxCalculator
{
public:
    static PriceTotals compute(const QList<TaxRecord> &taxes, double subtotal, double discount = 0);
};

} // namespace brivanta::server
