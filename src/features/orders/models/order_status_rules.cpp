/*
 * Decides which pills and buttons the order screens show. The functions keep no state and work
 * from the order, its lower-cased status and payment texts, and the flags that
 * OrderPermissions::of derives from the user. The action builders for card, panel and sheet each
 * start with everything off and switch on what applies; card and panel share statusButtons for the
 * status part.
 */
#include "features/orders/models/order_status_rules.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {
// An absent text becomes an empty string, which matches none of the compared words, so a missing
// payment status counts as unpaid.
QString folded(const std::optional<QString> &text)
{
    return text ? text->trimmed().toLower() : QString();
}
} // namespace

bool isPaymentComplete(const OrderData &order)
{
    return folded(order.paymentStatus) == u"paid";
}

bool isPartialPayment(const OrderData &order)
{
    return folded(order.paymentStatus) == u"partial";
}

QString paymentStatusLabel(const OrderData &order)
{
    if (isPartialPayment(order))
        return u"PARTIAL"_s;
    if (isPaymentComplete(order))
        return u"PAID"_s;
    return u"UNPAID"_s;
}

bool isCancelledOrder(const OrderData &order)
{
    return order.status.trimmed().toLower() == u"cancelled";
}

QString statusKey(const OrderData &order)
{
    return order.status.toLower();
}

bool hasTable(const OrderData &order)
{
    return order.tableNumber && !order.tableNumber->trimmed().isEmpty();
}

OrderStatusKind statusKindOf(const QString &status)
{
    const QString s = status.toLower();
    if (s == u"pending")
        return OrderStatusKind::Pending;
    if (s == u"preparing")
        return OrderStatusKind::Preparing;
    if (s == u"served")
        return OrderStatusKind::Served;
    if (s == u"completed")
        return OrderStatusKind::Completed;
    if (s == u"cancelled")
        return OrderStatusKind::Cancelled;
    return OrderStatusKind::Other;
}

QList<OrderPill> orderHeaderPills(const OrderData &order)
{
    QList<OrderPill> pills;
    if (order.isOffline)
        pills << OrderPill::Offline;
    // An offline, unpaid, pending order gets Offline, Payment and Status. Once it is paid or
    // cancelled the Payment pill goes, while Status is added in every case.
    if (!isPaymentComplete(order) && !isCancelledOrder(order))
        pills << OrderPill::Payment;
    pills << OrderPill::Status;
    return pills;
}

OrderPermissions OrderPermissions::of(const std::optional<User> &user)
{
    OrderPermissions p;
    if (!user)
        return p;
    p.updateStatus = user->hasPermission(u"view_kds"_s);
    // Builds on updateStatus, so it must be set after it. A waiter with "view_kds" can move an
    // order on but not cancel it.
    p.cancel = p.updateStatus && !isWaiterUser(*user);
    p.edit = user->hasPermission(u"manage_pos"_s);
    p.takePayment = p.edit;
    p.transfer = p.edit;
    p.discount = user->hasPermission(u"manage_payments"_s) || user->hasRole(u"super_admin"_s);
    return p;
}

std::optional<QString> nextOrderStatus(const OrderData &order)
{
    const QString s = statusKey(order);
    if (s == u"pending")
        return OrderStatusTexts::preparing;
    if (s == u"preparing")
        return OrderStatusTexts::served;
    // A served order that is not yet paid has no next step; it can be completed after payment.
    if (s == u"served" && isPaymentComplete(order))
        return OrderStatusTexts::completed;
    return std::nullopt;
}

namespace {
// Expects the lower-cased form from statusKey. Any word other than these two, even an unknown one,
// counts as open.
bool isOpen(const QString &s)
{
    return s != u"completed" && s != u"cancelled";
}

void statusButtons(OrderActions &a, const OrderData &order, const OrderPermissions &permissions)
{
    const QString s = statusKey(order);
    // Leaving here keeps the defaults, with no status block at all. An unpaid served order does
    // get the block, but without a next status or a cancel button.
    if (!permissions.updateStatus || !isOpen(s))
        return;
    a.statusBlock = true;
    a.nextStatus = nextOrderStatus(order);
    a.cancel = (s == u"pending" || s == u"preparing") && permissions.cancel;
}
} // namespace

OrderActions cardActions(const OrderData &order, const OrderPermissions &permissions)
{
    OrderActions a;
    statusButtons(a, order, permissions);
    const QString s = statusKey(order);
    const bool paid = isPaymentComplete(order);
    // A completed order that is still unpaid can be paid; just a cancelled or paid one cannot.
    a.pay = !paid && s != u"cancelled";
    a.transfer = !paid && hasTable(order) && isOpen(s);
    return a;
}

OrderActions panelActions(const OrderData &order, const OrderPermissions &permissions)
{
    OrderActions a;
    statusButtons(a, order, permissions);
    const QString s = statusKey(order);
    const bool paid = isPaymentComplete(order);
    a.edit = isOpen(s) && permissions.edit && !paid;
    a.pay = !paid && s != u"cancelled";
    // Follows pay and also needs an order that is not offline. The transfer below has that same
    // condition, which the card's transfer does not have.
    a.split = a.pay && !order.isOffline;
    a.transfer = !order.isOffline && !paid && hasTable(order) && isOpen(s);
    return a;
}

// Does not call statusButtons, so the status block, next status and cancel stay off here, as do
// split and transfer.
OrderActions sheetActions(const OrderData &order, const OrderPermissions &permissions)
{
    OrderActions a;
    const QString s = statusKey(order);
    const bool paid = isPaymentComplete(order);
    a.edit = permissions.edit && isOpen(s) && !paid;
    a.pay = !paid && s != u"cancelled";
    return a;
}

} // namespace brivanta
