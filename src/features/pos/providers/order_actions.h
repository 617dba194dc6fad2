#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include "core/providers/provider_container.h"
#include "features/pos/models/cart_item.h"

namespace brivanta {

// What the cart panel's order button does. The work runs here, outside the
// panel, so closing the sheet or narrowing the window while a request is on
// its way never skips the clean-up: the lines that were sent leave the cart
// and the table's parked cart, and lines added meanwhile stay.

namespace OrderActionMessages {
inline const QString selectTableFirst = QStringLiteral("Please select a table first!");
inline const QString placeFailedPrefix = QStringLiteral("Failed to place order: ");
inline const QString updated = QStringLiteral("Order updated successfully! \U0001F504");
inline const QString updateFailed = QStringLiteral("Failed to update order.");
inline const QString updateFailedPrefix = QStringLiteral("Failed to update order: ");
} // namespace OrderActionMessages

//! How an outcome is shown: green, orange, red, blue.
enum class OrderOutcomeKind { Success, Offline, Failure, Updated, NeedsTable };

struct OrderActionOutcome
{
    bool success = false; //!< placed, queued or updated: the sheet closes
    OrderOutcomeKind kind = OrderOutcomeKind::Failure;
    QString message;
};

//! True while a place or update request runs on this terminal.
extern const StateProvider<bool> orderActionInFlightProvider;

//! Places the cart as a new order for the selected table (none for a
//! takeaway). A dine-in order without a table is refused at once. On success
//! the placement goes to every PlacedOrderListener (the kitchen takes an order
//! sent to the backend), the sent lines leave the cart and the table's parked
//! cart, the order type goes back to dine-in and the lists are refreshed.
//! Never throws: failures come back as outcomes.
QCoro::Task<OrderActionOutcome> placeCartOrder(ProviderContainer *container);

//! Sends the cart as the changes to the edited order `orderId`. On success the
//! edit ends, the sent lines leave the cart and the parked cart, and the
//! order's detail and the lists are refreshed. Never throws.
QCoro::Task<OrderActionOutcome> updateEditedOrder(ProviderContainer *container, qint64 orderId);

//! `lines` less the units that `sent` held (matched by line id and source
//! order line): what was added while a request ran.
QList<CartItem> linesAddedSince(const QList<CartItem> &lines, const QList<CartItem> &sent);

} // namespace brivanta
