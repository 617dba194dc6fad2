/*
 * Builds the paths and JSON bodies of order requests, and finds or swaps the order id inside a
 * finished path. The path builders only format text; orderOf and withOrder work the other way,
 * splitting a path at its slashes and relying on orderSegmentOf to locate the id, so a new path
 * shape must fit that helper to be recognised. Both set the query aside first, so the id lookup
 * sees only the path itself.
 */
#include "core/network/order_requests.h"

#include <QStringList>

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

namespace {

//! The index of the path's segment that names the order, or -1.
qsizetype orderSegmentOf(const QStringList &segments)
{
    // "", "orders", "<id>", ... or "", "kds", "orders", "<id>", "status".
    const qsizetype at = segments.value(1) == u"kds"_s ? 3 : 2;
    // The size test also guards the at() below: "/orders" splits into "" and "orders", so index 2
    // does not exist and the answer is -1.
    if (segments.size() <= at || segments.value(at - 1) != u"orders"_s)
        return -1;
    bool ok = false;
    // Only the success flag matters here: "/orders/abc" has a segment in the right place, but it
    // is no number and so names no order.
    segments.at(at).toLongLong(&ok);
    return ok ? at : -1;
}

} // namespace

std::optional<qint64> orderOf(const QString &path)
{
    const QStringList segments = path.section(u'?', 0, 0).split(u'/');
    const qsizetype at = orderSegmentOf(segments);
    if (at < 0)
        return std::nullopt;
    return segments.at(at).toLongLong();
}

QString withOrder(const QString &path, qint64 orderId)
{
    // Keeps everything after the first question mark, so "/orders/12/splits?a=1" with order 40
    // becomes "/orders/40/splits?a=1".
    const QString query = path.contains(u'?') ? u"?"_s + path.section(u'?', 1) : QString();
    QStringList segments = path.section(u'?', 0, 0).split(u'/');
    const qsizetype at = orderSegmentOf(segments);
    if (at < 0)
        return path;
    segments[at] = QString::number(orderId);
    return segments.join(u'/') + query;
}

} // namespace OrderEndpoints

JsonMap completePaymentBody(const OrderPaymentFields &fields)
{
    const auto given = [](const JsonValue &value) { return !Json::isAbsentOrNull(value); };
    JsonMap body;
    // Inserted without the given() check that the optional fields below go through.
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
