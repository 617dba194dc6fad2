#pragma once

// The bodies the order endpoints take and what the terminal reads of their
// replies, apart from the order service so every rule is tested as a table.
// Pure: no service, cache or clock behind them.

#include <optional>

#include <QHash>
#include <QList>
#include <QString>

#include "core/utils/json.h"

namespace brivanta {

struct CartItem;
struct OrderData;

//! One cart line as the order endpoints take it: "id", "quantity", then
//! "variation_id" and "addons" ({"id", "quantity"} per add-on) when set. The
//! create body, the update's new items and the price quote share it.
JsonMap cartLineRequestItem(const CartItem &item);

//! The body of POST "/pricing/quote" ("items", and "table_id" when above 0).
JsonMap buildQuotePayload(const QList<CartItem> &items, std::optional<qint64> tableId);

//! The create-order body: client_order_uuid, order_type, table_number (null
//! when none), table_id (only when at least 1), guest_name and guest_phone
//! (only when not empty), items (id, quantity, variation_id when set, addons
//! {id, quantity} when any).
JsonMap buildCreateOrderPayload(const QList<CartItem> &items, const QString &clientOrderUuid, const QString &orderType,
                                std::optional<qint64> tableId, const std::optional<QString> &tableNumber,
                                const std::optional<QString> &guestName = std::nullopt,
                                const std::optional<QString> &guestPhone = std::nullopt);

//! The create payload of a local order in its current state (the shape of
//! buildCreateOrderPayload, client_order_uuid its local uuid); "table_id"
//! only when at least 1. An add-on's quantity is its "quantity", else its
//! "quantity_per_unit", else 1.
JsonMap buildCreateOrderPayloadFromOrderWithTable(const OrderData &order, std::optional<qint64> tableId = std::nullopt);

//! The update body built against `order`, the server's copy of the order:
//! cart lines continuing one of its lines go to "existing_items" (only
//! those its rounds leave editable, with the cart's quantity; present, even
//! empty, while it has an editable line); every other line, also one added
//! offline before (a negative line id), goes to "new_items". Without an
//! order the cart's own lock flags decide.
JsonMap buildUpdateOrderPayload(const std::optional<OrderData> &order, const QList<CartItem> &items, std::optional<qint64> tableId);

//! The queued update body `body` (built by buildUpdateOrderPayload) with the
//! cart's new lines (no order line id, or a negative one) sorted against the
//! lines an update of the order still on its way adds (`inFlightLines`, by
//! their temporary ids): a line that update carries is edited by its id in
//! "existing_items", which then lists the cart's lines of the backend as the
//! cart has them and such lines (the round it adds locks the older ones,
//! until a later update takes that round away), and "new_items" holds the
//! others (left out when none).
//! Without lines in flight both lists stay as built, and the cart's lines of
//! the backend that "existing_items" leaves out (locked in the copy the edit
//! was built on) are listed as the cart has them, unless the body goes
//! `asSent` (repeated under the key it was first sent with: a body that
//! differed would be refused). The temporary ids of the
//! lines in "new_items" go under the temp-ids marker, which is left out when
//! there are none. Lines another order's move brings to this one while the
//! move waits (`joinedLines`, by their ids) are its lines by then: each is
//! edited by its id in "existing_items" (the backend leaves a locked one as
//! it is), never added as new; buildUpdateOrderPayload is given the cart
//! without them.
JsonMap withQueuedUpdateLines(JsonMap body, const QList<CartItem> &items, const QList<qint64> &inFlightLines,
                              const QList<qint64> &joinedLines = {}, bool asSent = false);

//! The cart of a queued update with the lines an update still on its way
//! sends kept as that update leaves them: `sent` holds the quantity the
//! queued writes give each such line (by its temporary id), and the units a
//! cart line has beyond it move into a line of their own right after it, with
//! a line id no other line of the cart has (the line id with "+1", "+2"...),
//! so that the update adds them as a new line. Every other line stays as it is.
QList<CartItem> withLinesOnTheirWayKept(QList<CartItem> items, const QHash<qint64, int> &sent);

//! The payment body: payment_method, amount_tendered, transaction_id and
//! reference_number when given, the discount keys only when both are given.
JsonMap buildCompletePaymentPayload(std::optional<double> amountTendered, const QString &paymentMethod,
                                    const std::optional<QString> &transactionId,
                                    const std::optional<QString> &paymentDiscountType = std::nullopt,
                                    std::optional<double> paymentDiscountValue = std::nullopt);

//! The bill split body: "split_type", and "guests" as given.
JsonMap buildSplitsPayload(const QList<JsonMap> &guests, const QString &splitType);

//! The transfer body: {"target_table_id": id}.
JsonMap buildTransferPayload(qint64 targetTableId);

//! A copy of the body with the "__offline_meta" marker of the order
//! (local_order_id, status, and the offline payment fields that are set),
//! replacing any marker it had. The given body is not changed.
JsonMap attachOfflineMeta(const JsonMap &body, const OrderData &order);

//! The placed order of a create reply body: data.order when it is a map,
//! else data when that is a map, else none.
std::optional<JsonMap> extractPlacedOrderMap(const JsonValue &body);

} // namespace brivanta
