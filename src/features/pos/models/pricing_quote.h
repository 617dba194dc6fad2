#pragma once

#include <optional>

#include <QString>

#include "core/utils/json.h"

namespace brivanta {

//! The four amounts of a cart: from the backend (POST "/pricing/quote") or
//! computed on the terminal from the cached tax rules.
struct PricingQuote
{
    double subtotal = 0.0;      //!< the lines before discounts and taxes
    double discountTotal = 0.0; //!< every discount together
    double taxAmount = 0.0;     //!< inclusive and exclusive taxes together
    double total = 0.0;         //!< the amount payable

    //! Reads "subtotal", "discount_total", "tax_amount" and "total" leniently:
    //! a missing or unreadable amount is 0, never an error. Other keys (the
    //! backend also sends "loyalty_discount") are ignored.
    static PricingQuote fromJson(const JsonMap &json);
    //! The quote of a cart without discount or tax: (subtotal, 0, 0, subtotal).
    static PricingQuote fallback(double subtotal);
    //! The four keys in the order above.
    JsonMap toJson() const;

    bool operator==(const PricingQuote &) const = default;
};

//! What placing an order answered; the cart panel shows `message`.
struct OrderPlacementResult
{
    bool success = false;       //!< accepted by the backend or into the offline queue
    bool queuedOffline = false; //!< kept on the terminal and queued instead of sent
    QString message;
    //! The placed order as the backend returned it; none when queued or failed.
    std::optional<JsonMap> order;

    static OrderPlacementResult placedOnline(std::optional<JsonMap> order);
    static OrderPlacementResult queued();
    static OrderPlacementResult noSession();
    static OrderPlacementResult failed(QString message);

    bool operator==(const OrderPlacementResult &) const = default;
};

namespace OrderPlacementMessages {
inline const QString placedOnline = QStringLiteral("Order placed successfully! \U0001F37D\uFE0F");
inline const QString queuedOffline = QStringLiteral("No internet connection. Order saved offline and queued for sync.");
inline const QString noSession = QStringLiteral("You need an active signed-in session to save offline orders.");
inline const QString refused = QStringLiteral("Failed to place order.");
} // namespace OrderPlacementMessages

} // namespace brivanta
