#pragma once

// Orders for the kitchen tests, placed and moved on the stand-in the way
// another terminal would.

#include <QUuid>

#include "core/network/api_client.h"
#include "features/pos/models/order_request_bodies.h"
#include "features/pos/providers/order_service.h"
#include "support/await.h"
#include "support/order_terminal.h"
#include "support/order_service_test_access.h"

namespace brivanta::KitchenOrders {

//! Places the lines on the backend through the terminal's REST client and
//! answers the placed order's map.
inline JsonMap place(OrderTerminal &terminal, const QList<CartItem> &lines, std::optional<QString> tableNumber = std::nullopt)
{
    const std::optional<qint64> tableId = tableNumber ? std::optional<qint64>(terminal.table(*tableNumber).id) : std::nullopt;
    const JsonMap body = buildCreateOrderPayload(lines, QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                               tableNumber ? QStringLiteral("Dine-in") : QStringLiteral("Takeaway"), tableId,
                                                               tableNumber, std::nullopt, std::nullopt);
    const HttpResponse response = TestSupport::await(terminal.api()->post(QStringLiteral("/orders"), JsonValue(body)));
    const std::optional<JsonMap> order = extractPlacedOrderMap(response.body);
    if (!order)
        throw std::runtime_error("the backend placed no order");
    return *order;
}

inline qint64 idOf(const JsonMap &order)
{
    return order.value(QStringLiteral("id")).toInteger();
}

//! Moves the order to the status on the backend; throws when refused.
inline void setStatus(OrderTerminal &terminal, qint64 id, const QString &status)
{
    const JsonValue body(JsonMap{{QStringLiteral("status"), status}});
    const HttpResponse response = TestSupport::await(terminal.api()->patch(QStringLiteral("/kds/orders/%1/status").arg(id), body));
    if (!response.isSuccess())
        throw std::runtime_error("the status change was refused");
}

} // namespace brivanta::KitchenOrders
