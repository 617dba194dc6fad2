#pragma once

#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "core/utils/json.h"
#include "features/pos/models/menu_item.h"

namespace brivanta {

// Orders as the backend sends them and as the device keeps its own copies
// (local orders, persisted pages, offline overlays). One JSON form serves all
// of them, so every writer emits every key (null included) and what it writes
// reads back into an equal record. Readers are strict about identities, counts
// and status texts, and lenient (AppParser) about amounts, rounds and flags the
// backend sends in varying shapes.

//! One line of an order.
struct OrderItemData
{
    qint64 id = 0;
    qint64 menuItemId = 0;
    QString name; // from "menu_item"."name", "Unknown Item" without one
    int quantity = 0;
    double price = 0.0; // one unit of the line
    double lineSubtotal = 0.0;
    std::optional<MenuItem> menuItem;
    std::optional<qint64> menuItemVariationId;
    std::optional<QString> variationName;
    //! One map per add-on with every key it came with; "id", "price" and
    //! "quantity_per_unit" are filled from "menu_item_id", "unit_price" and
    //! "quantity" when missing.
    QList<JsonMap> addons;
    int round = 1; // edit round in which the line was added (first placement: 1)
    std::optional<QString> lineId;
    std::optional<qint64> sourceOrderItemId; // the order line this line continues
    bool isLocked = false;

    //! Throws JsonError on a missing or wrongly typed strict field, a
    //! "menu_item" or "variation" that is not an object, or a bad add-on list.
    //! Without the key "source_order_item_id" the line continues itself.
    static OrderItemData fromJson(const JsonMap &json);
    //! 13 keys; "menu_item" is the menu item's written form; for a line without
    //! one, null when its name is "Unknown Item" (what a line read without one has),
    //! else {"id": menuItemId, "name": name}. A line read back equals what was written.
    JsonMap toJson() const;

    bool operator==(const OrderItemData &) const = default;
};

//! The share of one order line inside a by-items split.
struct BillSplitItemData
{
    qint64 id = 0;
    qint64 billSplitId = 0;
    qint64 orderItemId = 0;
    double quantity = 0.0; // may be a fraction such as 0.5
    double amount = 0.0;
    std::optional<OrderItemData> orderItem;

    static BillSplitItemData fromJson(const JsonMap &json);
    JsonMap toJson() const;

    bool operator==(const BillSplitItemData &) const = default;
};

//! One guest's share of an order.
struct BillSplitData
{
    qint64 id = 0;
    qint64 orderId = 0;
    QString label;
    QString splitType; // "equal", "by_items" or "custom"
    double amount = 0.0;
    double taxAmount = 0.0;
    double tipAmount = 0.0;
    bool paid = false;
    std::optional<qint64> paymentId;
    std::optional<JsonMap> payment; // the backend's payment object, unchanged
    QList<BillSplitItemData> items;

    //! "paid" is true only for true, 1 and 1.0 (not for the text "1").
    static BillSplitData fromJson(const JsonMap &json);
    JsonMap toJson() const;

    //! The payment's "payment_method" text; "" without a payment, without that
    //! entry, or when the entry is not text.
    QString paymentMethod() const;

    bool operator==(const BillSplitData &) const = default;
};

//! One order.
struct OrderData
{
    qint64 id = 0; // backend id, or a local id (900,000,000 and above)
    std::optional<QString> localUuid;
    bool isOffline = false; // local orders and local overlays of server orders
    std::optional<QString> offlinePaymentMethod;
    std::optional<double> offlineAmountTendered;
    std::optional<QString> offlineTransactionId;
    std::optional<QString> offlinePaymentDiscountType; // "percentage" or "fixed"
    std::optional<double> offlinePaymentDiscountValue;
    std::optional<QString> tableNumber;
    QString status; // as sent: "Pending", "Preparing", "Served", "Completed", "Cancelled"
    std::optional<QString> paymentStatus; // "Paid" or "Unpaid" as sent
    double totalPrice = 0.0;
    double paidAmount = 0.0;
    double subtotal = 0.0;
    double taxAmount = 0.0;
    double discountTotal = 0.0;
    std::optional<QString> orderType; // "Dine-in" or "Takeaway"
    QDateTime createdAt; // local time
    QList<OrderItemData> items;
    QList<BillSplitData> billSplits;
    std::optional<QString> guestName;
    std::optional<QString> guestPhone;
    //! The uuid the order was placed under ("client_order_uuid"): a local
    //! order's is its local uuid, which its create sends, so the backend's
    //! copy of it carries the same.
    std::optional<QString> clientOrderUuid;

    //! Fields copyWith may set. An absent change keeps the current value, so
    //! copyWith can set but never clear a field.
    struct Changes
    {
        std::optional<QList<BillSplitData>> billSplits;
        std::optional<double> discountTotal;
        std::optional<bool> isOffline;
        std::optional<QString> localUuid;
        std::optional<double> offlineAmountTendered;
        std::optional<QString> offlinePaymentDiscountType;
        std::optional<double> offlinePaymentDiscountValue;
        std::optional<QString> offlinePaymentMethod;
        std::optional<QString> offlineTransactionId;
        std::optional<double> paidAmount;
        std::optional<QString> paymentStatus;
        std::optional<QString> status;
        std::optional<QString> tableNumber;
        std::optional<double> totalPrice;
    };

    //! Throws JsonError on a missing or wrongly typed strict field, a
    //! "created_at" that is not an ISO-8601 date-time, or any failed line or
    //! split. "is_offline" is true only for the boolean true.
    static OrderData fromJson(const JsonMap &json);
    //! The order's own fields as fromJson reads them, failing alike, with
    //! its lines left unread: `items` is empty whatever "items" holds. For
    //! a list that keeps each order's lines aside until they are asked for
    //! (ListedOrder).
    static OrderData headingFromJson(const JsonMap &json);
    //! 22 keys, every one always present; "created_at" as UTC ISO-8601 with
    //! milliseconds and "Z".
    JsonMap toJson() const;
    OrderData copyWith(const Changes &changes) const;

    //! "OFF-" and the id for offline orders and overlays, else the id alone.
    QString displayId() const;

    bool operator==(const OrderData &) const = default;
};

} // namespace brivanta
