#pragma once

#include <optional>

#include <QString>

namespace brivanta {

//! A payment of a whole order, as the payment sheet hands it over.
struct OrderPayment
{
    qint64 orderId = 0;
    QString paymentMethod;                     //!< "Cash", "Card", "UPI"
    std::optional<double> amountTendered;
    std::optional<QString> transactionId;
    std::optional<QString> paymentDiscountType; //!< "percentage" or "fixed"
    std::optional<double> paymentDiscountValue;
};

} // namespace brivanta
