/*
 * Moves the terminal's single cart between tables and orders the floor list for display. A pick
 * parks the old table's lines, selects the new table, and then fills the cart from an open order,
 * a draft or the lines already taken. Selected table, edited order, drafts and cart are shared
 * provider state, so the order in which they are written matters, above all around the network
 * wait in pickTableForCart. The grouping functions are separate from this and work on the list
 * they are given.
 */
#include "features/pos/providers/table_switching.h"

#include <algorithm>

#include "core/services/shell_navigator.h"
#include "features/auth/providers/auth_providers.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"

namespace brivanta {

namespace {

// Sent as the list filter. It names the same three statuses that isActiveOrderForTable accepts, so
// a change to one needs the same change in the other.
const QString openStatuses = QStringLiteral("Pending,Preparing,Served");

// Gives a number only when the whole trimmed text is one: " 12 " gives 12, while "12A", an empty
// text or a value too large for 64 bits gives none.
std::optional<qint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Without a signed-in user the answer is no.
bool mayEditOrders(ProviderContainer &container)
{
    const std::optional<User> user = container.read(authStateProvider);
    return user && (user->hasRole(QStringLiteral("super_admin")) || user->hasPermission(editOrderPermission));
}

} // namespace

bool isActiveOrderForTable(const OrderData &order, const RestaurantTable &table)
{
    const QString number = table.tableNumber.trimmed();
    // A blank table number matches nothing; otherwise a table without a number would claim orders
    // whose number is blank too.
    if (number.isEmpty() || !order.tableNumber || order.tableNumber->trimmed() != number)
        return false;
    const QString status = order.status.toLower();
    return status == u"pending" || status == u"preparing" || status == u"served";
}

std::optional<OrderData> cachedActiveOrder(ProviderContainer &container, const RestaurantTable &table)
{
    if (const std::optional<OrderData> editing = container.read(editingOrderProvider); editing && isActiveOrderForTable(*editing, table))
        return editing;
    // The heading is checked first, so the order's lines are read only for a match.
    for (const ListedOrder &order : container.read(orderHistoryProvider).orders) {
        if (!isActiveOrderForTable(order.heading(), table))
            continue;
        if (std::optional<OrderData> whole = order.wholeIfReadable())
            return whole;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<OrderData>> fetchActiveOrder(ProviderContainer *container, RestaurantTable table)
{
    auto service = container->read(orderServiceProvider);
    OrderListQuery query;
    query.search = table.tableNumber;
    query.status = openStatuses;
    const OrderPage page = co_await service->fetchOrders(query);
    // The search only narrows the list. The exact check runs again here, so an order of table 12
    // that came back for a search of "1" is not taken for table 1.
    for (const OrderData &order : page.orders) {
        if (isActiveOrderForTable(order, table))
            co_return order;
    }
    co_return std::nullopt;
}

QCoro::Task<TablePickResult> pickTableForCart(ProviderContainer *container, RestaurantTable table)
{
    ProviderContainer &c = *container;
    const std::optional<RestaurantTable> previous = c.read(selectedTableProvider);
    const bool editing = c.read(editingOrderProvider).has_value();
    auto cart = c.notifier(cartProvider);
    const bool cartEmpty = cart->state().isEmpty();
    // Lines count as carried only when they were taken with no table selected and no order being
    // edited. They are copied now, before the wait, during which the cart may change.
    const QList<CartItem> carried = (!previous && !cartEmpty && !editing) ? cart->snapshot() : QList<CartItem>{};

    // Parks the lines under the table being left. An empty cart removes that table's entry
    // instead, so an older draft does not come back later. During an edit nothing is parked,
    // because the cart then holds an existing order's lines.
    if (previous && previous->id != table.id && !editing) {
        TableCartDrafts drafts = c.read(tableCartDraftsProvider);
        if (cartEmpty)
            drafts.remove(previous->id);
        else
            drafts.insert(previous->id, cart->snapshot());
        c.set(tableCartDraftsProvider, drafts);
        persistTableDrafts(c, drafts);
    }

    // Selected before the order lookup, so that after the wait a different selection shows that
    // another pick has taken over.
    c.set(selectedTableProvider, std::optional<RestaurantTable>(table));
    c.read(shellNavigatorProvider)->goToPos(c);

    if (table.status == u"Occupied") {
        // Going back to the previous table keeps the cart consistent with it:
        // the cart still holds what it held for that table.
        auto restore = [&c, previous](const QString &message) {
            c.set(selectedTableProvider, previous);
            return TablePickResult{false, message};
        };
        // Checked before the lookup, so a user without the right causes no request.
        if (!mayEditOrders(c))
            co_return restore(TableSwitchMessages::noEditPermission);
        std::optional<OrderData> order = cachedActiveOrder(c, table);
        bool loadFailed = false;
        if (!order) {
            try {
                order = co_await fetchActiveOrder(container, table);
            } catch (...) {
                // Only noted here. Whether the failure still matters depends on the selection
                // check below.
                loadFailed = true;
            }
        }
        // A later pick of another table wins over this one's late answer,
        // a failure included: putting back the earlier table would undo it.
        const std::optional<RestaurantTable> now = c.read(selectedTableProvider);
        if (!now || now->id != table.id)
            co_return TablePickResult{};
        if (loadFailed)
            co_return restore(TableSwitchMessages::loadFailed);
        // The notifier is read again because the wait may have outlasted the one taken at the
        // start.
        cart = c.notifier(cartProvider);
        if (order) {
            c.set(editingOrderProvider, order);
            cart->loadOrderIntoCart(*order, carried);
        } else {
            // The table is marked occupied but no open order was found, so the cart starts a new
            // order with the carried lines, or empty.
            c.set(editingOrderProvider, std::optional<OrderData>());
            if (carried.isEmpty())
                cart->clearCart();
            else
                cart->replaceCart(carried);
        }
        co_return TablePickResult{};
    }

    c.set(editingOrderProvider, std::optional<OrderData>());
    const TableCartDrafts drafts = c.read(tableCartDraftsProvider);
    // A parked draft that is not empty is put back first. Without one, carried lines are already
    // in the cart and need no step, and otherwise the previous table's lines are cleared out.
    if (const auto it = drafts.constFind(table.id); it != drafts.constEnd() && !it->isEmpty())
        cart->replaceCart(*it);
    else if (carried.isEmpty())
        cart->clearCart();
    co_return TablePickResult{};
}

void settleCartAfterTransfer(ProviderContainer &container, qint64 orderId, const RestaurantTable &fromTable)
{
    container.invalidate(tablesProvider);
    const std::optional<OrderData> editing = container.read(editingOrderProvider);
    const std::optional<RestaurantTable> selected = container.read(selectedTableProvider);
    const bool editsThatOrder = editing && editing->id == orderId;
    const bool onThatTable = selected && selected->id == fromTable.id;
    // Either match is enough: the order may be open for editing, or the cart may belong to the
    // table it left.
    if (!editsThatOrder && !onThatTable)
        return;
    container.set(editingOrderProvider, std::optional<OrderData>());
    container.notifier(cartProvider)->clearCart();
}

// "2" comes before "10" by value, and "12" before "A1" because numbers go first. "07" and "7" are
// equal in value, so the stored text decides and "07" comes first.
int compareTableNumbers(const QString &a, const QString &b)
{
    const std::optional<qint64> na = wholeNumber(a);
    const std::optional<qint64> nb = wholeNumber(b);
    if (na && nb) {
        if (*na != *nb)
            return *na < *nb ? -1 : 1;
    } else if (na || nb) {
        return na ? -1 : 1;
    } else {
        const int byText = a.toLower().compare(b.toLower());
        if (byText != 0)
            return byText;
    }
    return a.compare(b);
}

QString pricingZoneName(const RestaurantTable &table)
{
    if (!table.pricingZone || !table.pricingZone->name)
        return {};
    return table.pricingZone->name->trimmed();
}

QList<TableZoneGroup> groupTablesByPricingZone(const QList<RestaurantTable> &tables)
{
    QList<TableZoneGroup> groups;
    for (const RestaurantTable &table : tables) {
        QString name = pricingZoneName(table);
        if (name.isEmpty())
            name = noPricingZoneGroup;
        // Names are matched exactly, so "Patio" and "patio" form two groups. The stable sort below
        // then keeps them in order of first appearance.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const TableZoneGroup &g) { return g.name == name; });
        if (it == groups.end())
            groups.append(TableZoneGroup{name, {table}});
        else
            it->tables.append(table);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const TableZoneGroup &x, const TableZoneGroup &y) {
        const bool xLast = x.name == noPricingZoneGroup;
        const bool yLast = y.name == noPricingZoneGroup;
        // When just one of the two is the group without a zone, x goes first exactly when y is
        // that group.
        if (xLast != yLast)
            return yLast;
        return x.name.toLower() < y.name.toLower();
    });
    for (TableZoneGroup &group : groups) {
        std::stable_sort(group.tables.begin(), group.tables.end(), [](const RestaurantTable &x, const RestaurantTable &y) {
            return compareTableNumbers(x.tableNumber, y.tableNumber) < 0;
        });
    }
    return groups;
}

} // namespace brivanta
