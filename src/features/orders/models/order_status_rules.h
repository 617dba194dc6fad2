#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "features/auth/models/user.h"
#include "features/pos/models/order_models.h"

namespace brivanta {

// What the order screens decide from an order's status, its payment and the
// signed-in user: the pills, the paid test and which actions are offered.
// Every screen (cards, tiles, detail panel, detail sheet) asks here, so a paid
// order looks and acts paid everywhere.

namespace OrderStatusTexts {
inline const QString pending = QStringLiteral("Pending");
inline const QString preparing = QStringLiteral("Preparing");
inline const QString served = QStringLiteral("Served");
inline const QString completed = QStringLiteral("Completed");
inline const QString cancelled = QStringLiteral("Cancelled");
inline const QString paid = QStringLiteral("Paid");
inline const QString unpaid = QStringLiteral("Unpaid");
} // namespace OrderStatusTexts

//! The one paid test: the payment status, trimmed and case-folded, is "paid".
//! Absent is not paid.
bool isPaymentComplete(const OrderData &order);
//! The payment status, trimmed and case-folded, is "partial".
bool isPartialPayment(const OrderData &order);
//! "PARTIAL", "PAID", else "UNPAID" (also when absent).
QString paymentStatusLabel(const OrderData &order);
//! The status, trimmed and case-folded, is "cancelled".
bool isCancelledOrder(const OrderData &order);
//! The status lower-cased as stored (blanks kept): the form the status pill,
//! the status buttons and the next-status step compare.
QString statusKey(const OrderData &order);
//! A table number that is not blank.
bool hasTable(const OrderData &order);

//! The kind of a status pill (its colour and glyph); Other for any other word.
enum class OrderStatusKind { Pending, Preparing, Served, Completed, Cancelled, Other };
OrderStatusKind statusKindOf(const QString &status);

//! The pills at the top right of a card or tile, in order.
enum class OrderPill { Offline, Payment, Status };
QList<OrderPill> orderHeaderPills(const OrderData &order);

//! What the signed-in user may do with orders; all false without a user.
struct OrderPermissions
{
    bool updateStatus = false; //!< "view_kds"
    bool cancel = false;       //!< "view_kds" and not a waiter
    bool edit = false;         //!< "manage_pos"
    bool takePayment = false;  //!< "manage_pos"
    bool discount = false;     //!< "manage_payments" (a super admin always)
    bool transfer = false;     //!< "manage_pos"

    static OrderPermissions of(const std::optional<User> &user);

    bool operator==(const OrderPermissions &) const = default;
};

namespace OrderPermissionTexts {
inline const QString noStatus = QStringLiteral("You do not have permission to update order status");
inline const QString noCancel = QStringLiteral("Waiters are not allowed to cancel orders");
inline const QString noEdit = QStringLiteral("You do not have permission to update orders");
inline const QString noPayment = QStringLiteral("You do not have permission to take payments");
inline const QString noDiscount = QStringLiteral("You do not have permission to give a manual discount");
inline const QString noTransfer = QStringLiteral("You do not have permission to transfer orders");
} // namespace OrderPermissionTexts

//! The status step an order may take next ("Preparing", "Served", "Completed"
//! for a paid served order), none otherwise.
std::optional<QString> nextOrderStatus(const OrderData &order);

//! The buttons of an order card, of the detail panel's bar and of the detail
//! sheet's row. Payment, split, edit and transfer are never offered for a paid
//! order; pay and transfer are offered without their permission (the tap then
//! explains the refusal).
struct OrderActions
{
    bool statusBlock = false; //!< the card's status area exists
    std::optional<QString> nextStatus;
    bool cancel = false;
    bool edit = false;
    bool pay = false;
    bool split = false;
    bool transfer = false;
};
OrderActions cardActions(const OrderData &order, const OrderPermissions &permissions);
OrderActions panelActions(const OrderData &order, const OrderPermissions &permissions);
OrderActions sheetActions(const OrderData &order, const OrderPermissions &permissions);

} // namespace brivanta
