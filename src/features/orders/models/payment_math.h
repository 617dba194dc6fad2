#pragma once

#include <optional>

#include <QString>

#include "core/utils/money.h"
#include "features/pos/models/order_models.h"
#include "features/pos/models/order_payment.h"

namespace brivanta {

// The payment sheet's arithmetic and request, apart from the sheet so every
// rule is tested as a table.

namespace PaymentTexts {
inline const QString invalidDiscount = QStringLiteral("Enter a valid discount value.");
inline const QString percentTooHigh = QStringLiteral("Discount percentage cannot exceed 100%.");
inline const QString fixedTooHigh = QStringLiteral("Fixed discount cannot exceed the remaining amount.");
inline const QString tenderedTooLow = QStringLiteral("Tendered amount is less than remaining amount");
inline const QString recordedChangePrefix = QStringLiteral("Payment recorded! Change: ₹");
inline const QString recordedCompleted = QStringLiteral("Payment recorded! Order marked as completed.");
inline const QString discountCompleted = QStringLiteral("Discount applied! Order marked as completed.");
inline const QString failed = QStringLiteral("Payment failed");
} // namespace PaymentTexts

namespace PaymentMethods {
inline const QString cash = QStringLiteral("Cash");
inline const QString card = QStringLiteral("Card");
inline const QString upi = QStringLiteral("UPI");
} // namespace PaymentMethods

namespace DiscountTypes {
inline const QString percentage = QStringLiteral("percentage");
inline const QString fixed = QStringLiteral("fixed");
} // namespace DiscountTypes

//! What is still owed: total less paid, not rounded (may be 0 or negative).
double outstandingOf(const OrderData &order);

//! What the cashier entered on the payment sheet.
struct PaymentForm
{
    QString method = PaymentMethods::cash;
    QString discountType = DiscountTypes::percentage;
    QString discountText;
    QString tenderedText;
    QString transactionText;
};

//! The discount's error text, none when it is valid or empty.
std::optional<QString> discountValidationError(const PaymentForm &form, double outstanding);
//! The discount in rupees; 0 when invalid or empty.
double discountAmount(const PaymentForm &form, double outstanding);
//! What is payable now after the discount, never below 0.
double payableAmount(const PaymentForm &form, double outstanding);
//! The tendered text as a number (not trimmed); none when it is not one.
std::optional<double> tenderedAmount(const PaymentForm &form);
//! Tendered less payable when the tendered amount is larger; none otherwise.
std::optional<double> changeToReturn(const PaymentForm &form, double outstanding);
//! Whether the cash block (tendered amount, quick chips) shows.
bool showsCashBlock(const PaymentForm &form, double outstanding);

//! The payment to send, or the text that stops it. The tendered amount goes
//! only with cash and the transaction id only with card or UPI, so a card
//! payment never reports change; the discount keys only with a valid value
//! above 0.
struct PaymentRequest
{
    std::optional<QString> error;
    OrderPayment payment;
    double payable = 0.0;
    bool hasDiscount = false;
};
PaymentRequest buildPaymentRequest(const OrderData &order, const PaymentForm &form);

//! The green message after a recorded payment.
QString paymentRecordedText(double change, double payable);

} // namespace brivanta
