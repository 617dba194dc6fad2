#pragma once

#include <optional>

#include <QString>

#include "core/utils/json.h"

namespace brivanta {

// The order endpoints of the backend and the bodies that more than one caller
// sends: the order service sends them online, the sync engine replays them.

namespace OrderEndpoints {
QString orders();                                //!< "/orders"
QString order(qint64 orderId);                   //!< "/orders/<id>"
QString completePayment(qint64 orderId);         //!< "/orders/<id>/complete-payment"
QString splits(qint64 orderId);                  //!< "/orders/<id>/splits"
QString paySplit(qint64 orderId, qint64 splitId); //!< "/orders/<id>/splits/<split>/pay"
QString transfer(qint64 orderId);                //!< "/orders/<id>/transfer"
QString status(qint64 orderId);                  //!< "/kds/orders/<id>/status"
QString pricingQuote();                          //!< "/pricing/quote"

//! The order a path of the endpoints above names ("/orders/12/transfer",
//! "/kds/orders/12/status" name 12); none for "/orders" and any other path.
std::optional<qint64> orderOf(const QString &path);
//! The path with the order it names replaced; other paths come back as they are.
QString withOrder(const QString &path, qint64 orderId);
} // namespace OrderEndpoints

//! What a payment of a whole order sends; an undefined or null value is not given.
struct OrderPaymentFields
{
    JsonValue paymentMethod;
    JsonValue amountTendered;
    JsonValue transactionId;
    JsonValue discountType;
    JsonValue discountValue;
};

//! The payment body: payment_method, amount_tendered when given,
//! transaction_id and reference_number (the same value) when given, the
//! discount keys only when both are given.
JsonMap completePaymentBody(const OrderPaymentFields &fields);

//! The status change body: {"status": status}.
JsonMap orderStatusBody(const JsonValue &status);

} // namespace brivanta
