/*
 * Turns the text typed on a payment form, plus an order's totals, into a discount, a payable sum,
 * change and a request ready to send. No state is kept: discountAmount checks the text through
 * discountValidationError, payableAmount subtracts that discount, and changeToReturn,
 * showsCashBlock and buildPaymentRequest all start from payableAmount. Callers pass the
 * outstanding sum themselves, so it must come from outstandingOf on the same order to agree with
 * what buildPaymentRequest computes.
 */
#include "features/orders/models/payment_math.h"
#include "features/pos/models/order_arithmetic.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {
std::optional<double> number(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}
} // namespace

double outstandingOf(const OrderData &order)
{
    return order.totalPrice - order.paidAmount;
}

std::optional<QString> discountValidationError(const PaymentForm &form, double outstanding)
{
    const QString text = form.discountText.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<double> value = number(text);
    if (!value || *value <= 0)
        return PaymentTexts::invalidDiscount;
    if (form.discountType == DiscountTypes::percentage && *value > 100)
        return PaymentTexts::percentTooHigh;
    // The 0.009 absorbs floating point error in the unrounded sum: with 100 owed, 100.00 passes
    // and 100.01 is refused.
    if (form.discountType == DiscountTypes::fixed && *value > outstanding + 0.009)
        return PaymentTexts::fixedTooHigh;
    return std::nullopt;
}

double discountAmount(const PaymentForm &form, double outstanding)
{
    if (discountValidationError(form, outstanding))
        return 0.0;
    // Empty text passes the validation, so it is caught here, where it fails to parse and gives 0.
    const std::optional<double> value = number(form.discountText.trimmed());
    if (!value || *value <= 0)
        return 0.0;
    // The same figure the order service and the backend take off, so what the
    // sheet shows is what is charged.
    const double due = outstanding > 0 ? roundCurrency(outstanding) : 0.0;
    return OrderArithmetic::resolvePaymentDiscountAmount(form.discountType, value, due);
}

double payableAmount(const PaymentForm &form, double outstanding)
{
    const double left = outstanding - discountAmount(form, outstanding);
    return left > 0 ? roundCurrency(left) : 0.0;
}

std::optional<double> tenderedAmount(const PaymentForm &form)
{
    return number(form.tenderedText);
}

std::optional<double> changeToReturn(const PaymentForm &form, double outstanding)
{
    const std::optional<double> tendered = tenderedAmount(form);
    const double payable = payableAmount(form, outstanding);
    // 500 tendered against 420 gives 80; an exact 420 gives none, not 0.
    if (!tendered || *tendered <= payable)
        return std::nullopt;
    return roundCurrency(*tendered - payable);
}

bool showsCashBlock(const PaymentForm &form, double outstanding)
{
    return form.method == PaymentMethods::cash && payableAmount(form, outstanding) > 0;
}

PaymentRequest buildPaymentRequest(const OrderData &order, const PaymentForm &form)
{
    PaymentRequest request;
    const double outstanding = outstandingOf(order);
    request.error = discountValidationError(form, outstanding);
    if (request.error)
        return request;
    request.payable = payableAmount(form, outstanding);
    const bool cash = form.method == PaymentMethods::cash;
    const std::optional<double> tendered = tenderedAmount(form);
    // A blank tendered field gives no value and passes.
    if (cash && request.payable > 0 && tendered && *tendered < request.payable) {
        request.error = PaymentTexts::tenderedTooLow;
        return request;
    }
    OrderPayment &p = request.payment;
    p.orderId = order.id;
    p.paymentMethod = form.method;
    if (cash)
        p.amountTendered = tendered;
    const QString transaction = form.transactionText.trimmed();
    if (!cash && !transaction.isEmpty())
        p.transactionId = transaction;
    const std::optional<double> value = number(form.discountText.trimmed());
    // The typed figure is sent, not the rupees worked out from it: 10 percent goes as 10.
    if (value && *value > 0) {
        p.paymentDiscountType = form.discountType;
        p.paymentDiscountValue = value;
        request.hasDiscount = true;
    }
    return request;
}

QString paymentRecordedText(double change, double payable)
{
    // Change outranks the other two texts; a payable of 0 selects the discount one.
    if (change > 0)
        return PaymentTexts::recordedChangePrefix + moneyFigure(change, 2);
    return payable > 0 ? PaymentTexts::recordedCompleted : PaymentTexts::discountCompleted;
}

} // namespace brivanta
