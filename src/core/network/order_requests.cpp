#include "core/network/order_requests.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace OrderEndpoints {

QString orders()
{
    return u"/orders"_s;
}

QString order(qint64 orderId)
{
    return u"/orders/%1"_s.arg(orderId);
}

QString completePayment(qint64 orderId)
{
    return u"/orders/%1/complete-payment"_s.arg(orderId);
}

QString splits(qint64 orderId)
{
    return u"/orders/%1/splits"_s.arg(orderId);
}

QString paySplit(qint64 orderId, qint64 splitId)
{
    return u"/orders/%1/splits/%2/pay"_s.arg(orderId).arg(splitId);
}

QString transfer(qint64 orderId)
{
    return u"/orders/%1/transfer"_s.arg(orderId);
}

QString status(qint64 orderId)
{
    return u"/kds/orders/%1/status"_s.arg(orderId);
}

QString pricingQuote()
{
    return u"/pricing/quote"_s;
}

} // namespace OrderEndpoints

JsonMap completePaymentBody(const OrderPaymentFields &fields)
{
    const auto given = [](const JsonValue &value) { return !Json::isAbsentOrNull(value); };
    JsonMap body;
    body.insert(u"payment_method"_s, fields.paymentMethod);
    if (given(fields.amountTendered))
        body.insert(u"amount_tendered"_s, fields.amountTendered);
    if (given(fields.transactionId)) {
        body.insert(u"transaction_id"_s, fields.transactionId);
        body.insert(u"reference_number"_s, fields.transactionId);
    }
    if (given(fields.discountType) && given(fields.discountValue)) {
        body.insert(u"payment_discount_type"_s, fields.discountType);
        body.insert(u"payment_discount_value"_s, fields.discountValue);
    }
    return body;
}

JsonMap orderStatusBody(const JsonValue &status)
{
    JsonMap body;
    body.insert(u"status"_s, status);
    return body;
}

} // namespace brivanta
