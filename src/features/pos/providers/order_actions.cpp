/*
 * Sends the cart to the order service, as a new order or as changes to an existing one, and then
 * tidies up the cart. Both coroutines take a snapshot of the cart, wait for the service, and
 * afterwards compare the cart with that snapshot, since the user can go on working during the
 * wait. linesAddedSince does the comparison and removeSentLines applies it to the cart and the
 * table's parked cart. orderActionInFlightProvider is the shared flag that keeps a second request
 * from starting while one runs.
 */
#include "features/pos/providers/order_actions.h"

#include <optional>

#include <QDebug>

#include "core/services/app_registries.h"
#include "core/storage/offline_sync_activity.h"
#include "core/utils/async_utils.h"
#include "features/pos/models/offline_order_copies.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/order_extensions.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"

namespace brivanta {

const StateProvider<bool> orderActionInFlightProvider{"orderActionInFlightProvider", [](Ref &) { return false; }};

namespace {

// A line taken from an existing order and a new line count as different even when their lineId is
// equal.
bool sameLine(const CartItem &a, const CartItem &b)
{
    return a.lineId == b.lineId && a.sourceOrderItemId == b.sourceOrderItemId;
}

//! Marks the request as running for as long as it lives.
class InFlight
{
public:
    explicit InFlight(ProviderContainer &container)
        : m_container(container)
    {
        m_container.set(orderActionInFlightProvider, true);
    }
    // Runs on each way out of the coroutine, early returns and exceptions included, so the order
    // button is not left blocked. The class does not check the flag itself; callers do that before
    // creating it.
    ~InFlight() { m_container.set(orderActionInFlightProvider, false); }

private:
    ProviderContainer &m_container;
};

//! The cart and the parked carts once `sent` went out for `table`: the sent
//! units leave both; lines added meanwhile stay in the cart (or in the parked
//! cart of the table when the cart has moved to another table since).
void removeSentLines(ProviderContainer &c, const std::optional<RestaurantTable> &table, const QList<CartItem> &sent, bool keepOrderLines)
{
    auto cart = c.notifier(cartProvider);
    const std::optional<RestaurantTable> now = c.read(selectedTableProvider);
    // Two missing tables count as the same, which is the takeaway case. Otherwise the ids are
    // compared, not the whole records.
    const bool sameTable = (!now && !table) || (now && table && now->id == table->id);
    TableCartDrafts drafts = c.read(tableCartDraftsProvider);
    if (sameTable) {
        QList<CartItem> rest = linesAddedSince(cart->state(), sent);
        // Used after an edit has ended: lines that belong to the saved order go, and the rest lose
        // their round, so they stand as lines of a new order.
        if (!keepOrderLines) {
            rest.removeIf([](const CartItem &line) { return line.sourceOrderItemId.has_value(); });
            for (CartItem &line : rest)
                line.sourceRound.reset();
        }
        if (rest.isEmpty())
            cart->clearCart();
        else
            cart->replaceCart(rest);
    }
    if (!table)
        return;
    // Read again after the cart was changed, so that changes made to the drafts in the meantime
    // are not overwritten by the older copy.
    drafts = c.read(tableCartDraftsProvider);
    const auto it = drafts.constFind(table->id);
    QList<CartItem> parked = it == drafts.constEnd() ? QList<CartItem>{} : linesAddedSince(*it, sent);
    // While the cart still shows this table, the parked cart is made equal to it. If an order is
    // being edited, nothing is parked, as those lines belong to that order.
    if (sameTable)
        parked = c.read(editingOrderProvider) ? QList<CartItem>{} : cart->snapshot();
    if (parked.isEmpty())
        drafts.remove(table->id);
    else
        drafts.insert(table->id, parked);
    c.set(tableCartDraftsProvider, drafts);
    // The order has already gone out at this point. An exception passed on from here would make
    // the caller report a failed order, so it is only logged.
    try {
        persistTableDrafts(c, drafts);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Operation Error: %1").arg(currentExceptionText());
    }
}

} // namespace

// Works on units, not whole lines: 5 in the cart with 2 sent leaves 3. If the first matching line
// holds 1 and 2 were sent, it drops to 0 and the remaining unit is taken from the next match.
QList<CartItem> linesAddedSince(const QList<CartItem> &lines, const QList<CartItem> &sent)
{
    QList<CartItem> remaining = lines;
    for (const CartItem &gone : sent) {
        int units = gone.quantity;
        for (CartItem &line : remaining) {
            if (units <= 0)
                break;
            if (!sameLine(line, gone))
                continue;
            const int taken = std::min(units, line.quantity);
            line.quantity -= taken;
            units -= taken;
        }
    }
    // Emptied lines are removed after the loops, so the list does not shift while it is being
    // walked.
    remaining.removeIf([](const CartItem &line) { return line.quantity <= 0; });
    return remaining;
}

QCoro::Task<OrderActionOutcome> placeCartOrder(ProviderContainer *container)
{
    ProviderContainer &c = *container;
    const QString orderType = c.read(orderTypeProvider);
    const std::optional<RestaurantTable> table = c.read(selectedTableProvider);
    if (orderType == OrderTypes::dineIn && !table)
        co_return OrderActionOutcome{false, OrderOutcomeKind::NeedsTable, OrderActionMessages::selectTableFirst};
    // The default outcome is a failure with an empty message, so a second press starts nothing and
    // has no text to show.
    if (c.read(orderActionInFlightProvider))
        co_return OrderActionOutcome{};

    InFlight running(c);
    try {
        // Cart and table are fixed before the wait; the clean-up must use these values and not
        // what is selected later.
        const QList<CartItem> sent = c.notifier(cartProvider)->snapshot();
        auto service = c.read(orderServiceProvider);
        const std::optional<qint64> tableId = table ? std::optional<qint64>(table->id) : std::nullopt;
        const std::optional<QString> tableNumber = table ? std::optional<QString>(table->tableNumber) : std::nullopt;
        const OrderPlacementResult result = co_await service->placeOrder(sent, orderType, tableId, tableNumber);
        if (!result.success)
            co_return OrderActionOutcome{false, OrderOutcomeKind::Failure, result.message};
        // The kitchen takes an order the backend accepted from here.
        for (const PlacedOrderListener &listener : c.read(appRegistriesProvider)->extensions<PlacedOrderListener>())
            listener.run(c, result);
        // Runs after a successful placement only, so a refused order leaves the cart untouched for
        // another try.
        removeSentLines(c, table, sent, true);
        c.set(orderTypeProvider, OrderTypes::dineIn);
        // An order that was merely queued leaves the table list as it is; the history and the
        // pending count are refreshed in both cases.
        if (!result.queuedOffline)
            c.invalidate(tablesProvider);
        c.invalidate(orderHistoryProvider);
        c.invalidate(offlinePendingOrderCountProvider);
        co_return OrderActionOutcome{true, result.queuedOffline ? OrderOutcomeKind::Offline : OrderOutcomeKind::Success, result.message};
    } catch (...) {
        co_return OrderActionOutcome{false, OrderOutcomeKind::Failure, OrderActionMessages::placeFailedPrefix + currentExceptionText()};
    }
}

QCoro::Task<OrderActionOutcome> updateEditedOrder(ProviderContainer *container, qint64 orderId)
{
    ProviderContainer &c = *container;
    if (c.read(orderActionInFlightProvider))
        co_return OrderActionOutcome{};
    InFlight running(c);
    try {
        const QList<CartItem> sent = c.notifier(cartProvider)->snapshot();
        const std::optional<RestaurantTable> table = c.read(selectedTableProvider);
        auto service = c.read(orderServiceProvider);
        const std::optional<OrderData> order = c.read(editingOrderProvider);
        // A takeaway order stays one: a table picked meanwhile is not its table.
        const bool takeaway = order && (!order->tableNumber || order->tableNumber->trimmed().isEmpty());
        // An edited order with a blank table number is sent without a table even if table 4 is
        // selected now. If no edited order is known, the selected table is used.
        const std::optional<qint64> tableId = table && !takeaway ? std::optional<qint64>(table->id) : std::nullopt;
        const OrderUpdateOutcome saved = co_await service->saveOrderEdit(order, sent, orderId, tableId);
        if (!saved.applied)
            co_return OrderActionOutcome{false, OrderOutcomeKind::Failure, saved.refusal.value_or(OrderActionMessages::updateFailed)};
        // The edit ends only when the cart still edits this order.
        const std::optional<OrderData> still = c.read(editingOrderProvider);
        // If the user has moved on to another order, the cart belongs to that one and is left
        // alone; the lists below are still refreshed.
        if (still && still->id == orderId) {
            QList<CartItem> added = linesAddedSince(c.read(cartProvider), sent);
            // Lines with a source item are part of the order itself, so a raised quantity on them
            // does not count as a new line.
            added.removeIf([](const CartItem &line) { return line.sourceOrderItemId.has_value(); });
            if (added.isEmpty()) {
                // The edit is cleared before removeSentLines, which reads this provider to decide
                // whether the cart may be parked.
                c.set(editingOrderProvider, std::optional<OrderData>());
                removeSentLines(c, table, sent, false);
            } else {
                // Lines taken while the update ran are the table's next
                // round of the same order, never the start of a second one.
                std::optional<OrderData> fresh;
                // The update is already saved, so a failed fetch must not turn it into a failure;
                // the order held by the edit is used instead.
                try {
                    fresh = co_await service->fetchOrderDetail(orderId);
                } catch (...) {
                    qDebug().noquote() << QStringLiteral("Operation Error: %1").arg(currentExceptionText());
                }
                // The second wait gave the user more time, so both the edited order and the added
                // lines are worked out again before the cart is loaded.
                const std::optional<OrderData> editing = c.read(editingOrderProvider);
                if (editing && editing->id == orderId) {
                    added = linesAddedSince(c.read(cartProvider), sent);
                    added.removeIf([](const CartItem &line) { return line.sourceOrderItemId.has_value(); });
                    const OrderData base = fresh ? *fresh : *editing;
                    c.set(editingOrderProvider, std::optional<OrderData>(base));
                    c.notifier(cartProvider)->loadOrderIntoCart(base, added);
                }
            }
        }
        c.invalidate(tablesProvider);
        c.invalidate(orderHistoryProvider);
        c.invalidate(orderDetailProvider(orderId));
        // When the saved edit dropped the bill's splits, the message asks for a new split instead
        // of giving the usual confirmation.
        co_return OrderActionOutcome{true, OrderOutcomeKind::Updated, saved.splitsDropped ? BillSplitRule::splitAgain : OrderActionMessages::updated};
    } catch (...) {
        co_return OrderActionOutcome{false, OrderOutcomeKind::Failure, OrderActionMessages::updateFailedPrefix + currentExceptionText()};
    }
}

} // namespace brivanta
