// Orders changed offline where they meet each other and the catalogue: the
// same dish given to two orders in one outage, a round or a move made on a
// copy a replay has changed since, a cart left open across a sync, a change
// of a never-sent order with catalogue changes queued before it, a move onto
// an occupied table, an edit of a row whose earlier write still waits. Each
// case is made through the order service as the screens make it, against the
// in-process stand-in, and must end on the backend as the same steps made
// online end there.

#include <QRegularExpression>
#include <QTest>

#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"
#include "server/store/database.h"
#include "support/order_terminal.h"
#include "support/test_environment.h"
#include "support/test_main.h"
#include "sync/meet_scene.h"
#include "sync/sync_test_support.h"

using namespace brivanta;
using namespace Qt::StringLiterals;
namespace demo = brivanta::server::demo;
using SyncTest::map;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

using SyncTest::MeetScene;

CartItem meetLine(const MenuItem &dish, int quantity = 1)
{
    return cartLine(dish, quantity, dish.price);
}

//! What else a step made in the same outage names by a number that a
//! replay makes the id of a new line; or the other order's new line of the
//! same dish, raised in an edit left open across the replays.
enum class SameNumber { OrderedDish, MoveTarget, RecipeDish, OtherOrdersLineRaised };

//! A write of an order replayed while the POS could not read its list again.
enum class Replayed { Round, Move };

//! Where the order moved onto an occupied table was placed.
enum class PlacedWhere { Offline, Online };

//! A change of the catalogue that orders read.
enum class CatalogueChange { DishRepriced, TaxRaised };

const QString MeetDish = u"Smoked Paneer Skewer"_s;

//! The dish at 240 and a service charge of 5 %, made before the steps.
ManagedMenuItemDraft meetDish(MeetScene &s, double price)
{
    ManagedMenuItemDraft item;
    if (const qint64 id = s.dish(MeetDish).id)
        item.id = id;
    item.name = MeetDish;
    item.slug = u"smoked-paneer-skewer"_s;
    item.categoryId = s.dish(u"Paneer Tikka"_s).categoryId;
    item.price = price;
    return item;
}

JsonMap meetTax(double rate)
{
    return map({{u"name"_s, u"Service charge"_s}, {u"rate"_s, rate}, {u"type"_s, u"percentage"_s}, {u"is_active"_s, true}});
}

//! An order of the dish, the catalogue changed, a round of the dish: made
//! with the network on or off; answers the backend's order, as the bill shows it.
QString meetOrderAcrossAChange(CatalogueChange change, bool offline)
{
    MeetScene s;
    await(s.c().read(managedMenuItemsServiceProvider)->saveMenuItem(meetDish(s, 240)));
    await(s.c().read(managedTaxesServiceProvider)->createTax(meetTax(5)));
    s.readMenu();
    const qint64 taxId = s.scalar(u"SELECT id FROM taxes WHERE name = 'Service charge'"_s).toLongLong();
    if (offline)
        s.offline();
    const qint64 order = s.place({meetLine(s.dish(MeetDish))});
    if (change == CatalogueChange::DishRepriced)
        await(s.c().read(managedMenuItemsServiceProvider)->saveMenuItem(meetDish(s, 300)));
    else
        await(s.c().read(managedTaxesServiceProvider)->updateTax(taxId, meetTax(10)));
    s.addRound(order, {meetLine(s.dish(MeetDish))});
    if (offline)
        s.online();
    const qint64 placed = s.nthOrder(1);
    return s.backendHeader(placed) + u": "_s + s.backendLines(placed) + u", tax "_s
           + s.scalar(u"SELECT printf('%.2f', tax_amount) FROM orders WHERE id = ?"_s, {placed}).toString();
}

//! What the user does in an edit left open across a sync.
enum class OpenEdit { DishAgain, LineRaised };

//! A round and a status made offline, the order opened for editing, the
//! round and status replayed while it is open, the network gone again, then
//! the edit saved (made online alike, with the order opened after them);
//! answers the backend's order as the bill shows it.
QString meetEditAcrossASync(OpenEdit edit, bool offline)
{
    MeetScene s;
    const qint64 order = s.place({meetLine(s.dish(u"Masala Chai"_s))});
    if (offline)
        s.offline();
    s.addRound(order, {meetLine(s.dish(u"Paneer Tikka"_s))});
    if (!await(s.orders()->changeOrderStatus(order, u"Served"_s)).applied)
        throw std::runtime_error("the status was not saved");
    // The order screen's edit: the order as shown goes into the cart.
    const OrderData shown = s.shown(order);
    s.c().set(editingOrderProvider, std::optional<OrderData>(shown));
    auto cart = s.c().notifier(cartProvider);
    cart->loadOrderIntoCart(shown);
    if (offline) {
        s.networkBack();
        s.t().settle();
        s.t().runSync();
        s.offline();
    }
    if (edit == OpenEdit::DishAgain) {
        cart->addToCart(s.dish(u"Paneer Tikka"_s));
    } else {
        for (const CartItem &line : cart->snapshot()) {
            if (line.menuItem.name == u"Paneer Tikka")
                cart->updateQuantity(line.lineId, 1);
        }
    }
    const OrderData editing = *s.c().read(editingOrderProvider);
    if (!await(s.orders()->updateOrder(editing, cart->snapshot(), editing.id)))
        throw std::runtime_error("the edit was not saved");
    s.c().set(editingOrderProvider, std::optional<OrderData>());
    cart->clearCart();
    if (offline)
        s.online();
    const qint64 placed = s.nthOrder(1);
    return s.backendHeader(placed) + u": "_s + s.backendLines(placed);
}

//! A write of a row made while an earlier write of the same row waits.
enum class RowWaits { RecipeEditedAgain, IngredientEditedAfterARestock, WastageAfterAnEdit, WastageDeletedAfterAnEdit };

//! The ingredient the row steps use, as the inventory page shows it now.
Ingredient meetIngredient(MeetScene &s)
{
    for (const Ingredient &row : await(s.c().read(inventoryServiceProvider)->getIngredients())) {
        if (row.name.startsWith(u"Saffron"_s))
            return row;
    }
    throw std::runtime_error("the ingredient is not shown");
}

//! The ingredient edited as its form sends it: every field, the stock as shown.
void meetEditIngredient(MeetScene &s, const QString &name, double cost)
{
    const Ingredient shown = meetIngredient(s);
    await(s.c().read(inventoryServiceProvider)
              ->updateIngredient(shown.id, map({{u"name"_s, name}, {u"unit"_s, shown.unit}, {u"stock_quantity"_s, shown.stockQuantity},
                                                {u"low_stock_threshold"_s, shown.lowStockThreshold}, {u"cost_per_unit"_s, cost}})));
}

//! The recipe's name and lines set as its editor saves them.
void meetEditRecipe(MeetScene &s, qint64 recipe, const QString &name, double amount)
{
    auto inventory = s.c().read(inventoryServiceProvider);
    await(inventory->updateRecipe(recipe, map({{u"menu_item_id"_s, s.dish(u"Tomato Soup"_s).id}, {u"name"_s, name}, {u"description"_s, QString()}})));
    await(inventory->syncRecipeIngredients(recipe, {map({{u"id"_s, meetIngredient(s).id}, {u"amount"_s, amount}})}));
}

//! The steps of a row case, the first write of the row left waiting when
//! `waits` (its reply lost, or its replay refused once), the rest made
//! online; answers what the backend holds of the row.
QString meetRowWrites(RowWaits rows, bool waits)
{
    MeetScene s;
    auto inventory = s.c().read(inventoryServiceProvider);
    await(inventory->createIngredient(map({{u"name"_s, u"Saffron"_s}, {u"unit"_s, u"kg"_s}, {u"stock_quantity"_s, 5.5},
                                           {u"low_stock_threshold"_s, 1.0}, {u"cost_per_unit"_s, 4.0}})));
    // The page reads its list again after a save.
    meetIngredient(s);
    qint64 recipe = 0;
    if (rows == RowWaits::RecipeEditedAgain) {
        recipe = await(inventory->createRecipe(
                           map({{u"menu_item_id"_s, s.dish(u"Tomato Soup"_s).id}, {u"name"_s, u"Soup Base"_s}, {u"description"_s, QString()}})))
                     .id;
        await(inventory->syncRecipeIngredients(recipe, {map({{u"id"_s, meetIngredient(s).id}, {u"amount"_s, 0.35}})}));
    }
    switch (rows) {
    case RowWaits::RecipeEditedAgain:
        // The rename is stored as the backend stops; the lines wait behind it.
        if (waits)
            s.stopAfterStoring(u"PUT"_s, u"^/api/recipes/\\d+$"_s);
        meetEditRecipe(s, recipe, u"Soup Base v3"_s, 0.40);
        if (waits)
            s.networkBack();
        meetEditRecipe(s, recipe, u"Soup Base v4"_s, 0.30);
        break;
    case RowWaits::IngredientEditedAfterARestock:
        // Made offline, its replay refused once: it waits while online.
        if (waits)
            s.offline();
        await(inventory->restockIngredient(meetIngredient(s).id, 2.0, std::nullopt));
        if (waits) {
            s.refuseOnce(u"POST"_s, u"/restock$"_s);
            s.networkBack();
            s.t().settle();
        }
        meetEditIngredient(s, u"Saffron"_s, 9.0);
        break;
    case RowWaits::WastageAfterAnEdit:
        if (waits)
            s.stopAfterStoring(u"PUT"_s, u"^/api/ingredients/\\d+$"_s);
        meetEditIngredient(s, u"Saffron"_s, 8.5);
        if (waits)
            s.networkBack();
        meetEditIngredient(s, u"Saffron v2"_s, 8.5);
        await(inventory->logWastage(map({{u"ingredient_id"_s, meetIngredient(s).id}, {u"quantity"_s, 1.0}, {u"reason"_s, u"Spoilage"_s},
                                         {u"notes"_s, QString()}})));
        break;
    case RowWaits::WastageDeletedAfterAnEdit:
        await(inventory->logWastage(map({{u"ingredient_id"_s, meetIngredient(s).id}, {u"quantity"_s, 2.5}, {u"reason"_s, u"Expired"_s},
                                         {u"notes"_s, QString()}})));
        await(inventory->getWastageLogs());
        if (waits)
            s.stopAfterStoring(u"PUT"_s, u"^/api/ingredients/\\d+$"_s);
        meetEditIngredient(s, u"Saffron"_s, 13.0);
        if (waits)
            s.networkBack();
        // Behind the first edit, the second waits too, with the stock shown.
        meetEditIngredient(s, u"Saffron"_s, 6.0);
        // The deleted entry gives its stock back after the edits, as online.
        await(inventory->deleteWastage(s.scalar(u"SELECT id FROM wastage_logs"_s).toLongLong()));
        break;
    }
    s.clearFaults();
    s.t().runSync();
    return s.scalar(u"SELECT name || ': stock ' || printf('%.3f', stock_quantity) || ', cost ' || printf('%.2f', cost_per_unit) FROM ingredients"_s).toString()
           + u" | "_s
           + s.scalar(u"SELECT COALESCE(group_concat(ingredient_name || ' ' || printf('%.3f', quantity), ', '), 'no wastage') FROM wastage_logs"_s).toString()
           + u" | "_s
           + s.scalar(u"SELECT COALESCE((SELECT r.name || ': ' || group_concat(printf('%.3f', l.amount), ', ') FROM recipes r"
                      " JOIN recipe_ingredients l ON l.recipe_id = r.id), 'no recipe')"_s)
                 .toString();
}


//! An order placed offline whose placement the backend stored as the
//! network went again: its reply lost, the order waits to be sent again
//! while the backend already lists it. A dine-in one takes a round and a
//! move first. Answers the order's local id.
qint64 placeAndLoseTheReply(MeetScene &s, bool dineIn)
{
    // The POS shows the floor before the network goes.
    await(s.c().read(tableServiceProvider)->fetchTables());
    s.offline();
    const qint64 local = s.place({meetLine(s.dish(u"Chicken Wings"_s))}, dineIn ? u"T4"_s : QString());
    if (dineIn) {
        s.addRound(local, {meetLine(s.dish(u"Latte"_s))});
        s.move(local, u"T8"_s);
    }
    s.stopAfterStoring(u"POST"_s, u"^/api/orders$"_s);
    s.networkBack();
    s.t().settle();
    s.t().runSync();
    // The backend is up again; nothing is sent before the screens read.
    s.clearFaults();
    s.networkBack();
    return local;
}

//! The orders the list shows that are the backend's first order, by its
//! client uuid or its id: "id status total" each.
QStringList shownAsTheFirstOrder(MeetScene &s)
{
    const qint64 backendId = s.nthOrder(1);
    const QString uuid = s.scalar(u"SELECT client_order_uuid FROM orders WHERE id = ?"_s, {backendId}).toString();
    QStringList shown;
    for (const OrderData &order : await(s.orders()->fetchOrders(OrderListQuery{})).orders) {
        if (order.id == backendId || order.clientOrderUuid == uuid || order.localUuid == uuid)
            shown << u"%1 %2 %3"_s.arg(order.id == backendId ? u"backend"_s : u"local"_s, order.status, QString::number(order.totalPrice, 'f', 2));
    }
    return shown;
}

//! The floor as the POS reads it: "table status" for the tables named.
QString floorOf(MeetScene &s, const QStringList &numbers)
{
    QStringList floor;
    const QList<RestaurantTable> tables = await(s.c().read(tableServiceProvider)->fetchTables());
    for (const QString &number : numbers) {
        for (const RestaurantTable &table : tables) {
            if (table.tableNumber == number)
                floor << number + u' ' + table.status;
        }
    }
    return floor.join(u", "_s);
}

} // namespace

class TestOrdersMeetOffline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    // The same dish given to two orders in one outage: each new line is a
    // row of its own, and the replay that gives one of them the backend's id
    // changes nothing else the queue holds, whatever else carries that
    // number: a dish of another order, the table of a move, the dish of a
    // recipe all reach the backend as they were made.
    void aNewLineIsNamedByAnIdOfItsOwn_data()
    {
        QTest::addColumn<SameNumber>("other");
        QTest::newRow("a dish of an order placed offline") << SameNumber::OrderedDish;
        QTest::newRow("the table of a move") << SameNumber::MoveTarget;
        QTest::newRow("the dish of a recipe") << SameNumber::RecipeDish;
        QTest::newRow("the other order's line, raised in an edit open across the replays") << SameNumber::OtherOrdersLineRaised;
    }

    void aNewLineIsNamedByAnIdOfItsOwn()
    {
        QFETCH(SameNumber, other);
        MeetScene s;
        try {
            const qint64 first = s.place({meetLine(s.dish(u"Masala Chai"_s))}, u"T1"_s);
            const qint64 second = s.place({meetLine(s.dish(u"Latte"_s))});
            // The lines the two rounds add are the backend's next two.
            const qint64 next = s.scalar(u"SELECT MAX(id) + 1 FROM order_items"_s).toLongLong();
            QVERIFY(!s.dishWithId(next).name.isEmpty() && !s.tableWithId(next).isEmpty());
            s.offline();
            s.addRound(first, {meetLine(s.dish(u"Gulab Jamun"_s))});
            s.addRound(second, {meetLine(s.dish(u"Gulab Jamun"_s))});
            switch (other) {
            case SameNumber::OrderedDish:
                s.place({meetLine(s.dishWithId(next))});
                break;
            case SameNumber::MoveTarget:
                s.move(first, s.tableWithId(next));
                break;
            case SameNumber::RecipeDish: {
                auto inventory = s.c().read(inventoryServiceProvider);
                await(inventory->createRecipe(map({{u"menu_item_id"_s, next}, {u"name"_s, u"House recipe"_s}, {u"description"_s, QString()}})));
                break;
            }
            case SameNumber::OtherOrdersLineRaised: {
                // The second order is open for editing while both rounds
                // are replayed; its new line is raised once they are.
                const OrderData shown = s.shown(second);
                s.c().set(editingOrderProvider, std::optional<OrderData>(shown));
                auto cart = s.c().notifier(cartProvider);
                cart->loadOrderIntoCart(shown);
                s.online();
                QList<CartItem> lines = cart->snapshot();
                for (CartItem &line : lines) {
                    if (line.menuItem.name == u"Gulab Jamun")
                        line.quantity = 2;
                }
                const OrderData editing = *s.c().read(editingOrderProvider);
                QVERIFY(await(s.orders()->updateOrder(editing, lines, editing.id)));
                s.c().set(editingOrderProvider, std::optional<OrderData>());
                cart->clearCart();
                break;
            }
            }
            s.online();
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        const auto named = [&s](qint64 order) {
            return s.scalar(u"SELECT group_concat(quantity || ' × ' || menu_item_name, ', ') FROM (SELECT * FROM order_items WHERE order_id = ? ORDER BY id)"_s,
                            {order})
                .toString();
        };
        QCOMPARE(named(s.nthOrder(1)), u"1 × Masala Chai, 1 × Gulab Jamun"_s);
        QCOMPARE(named(s.nthOrder(2)), other == SameNumber::OtherOrdersLineRaised ? u"1 × Latte, 2 × Gulab Jamun"_s : u"1 × Latte, 1 × Gulab Jamun"_s);
        const qint64 next = s.scalar(u"SELECT MIN(id) FROM order_items WHERE menu_item_name = 'Gulab Jamun'"_s).toLongLong();
        switch (other) {
        case SameNumber::OrderedDish:
            QCOMPARE(s.scalar(u"SELECT menu_item_id FROM order_items WHERE order_id = ?"_s, {s.nthOrder(3)}).toLongLong(), next);
            break;
        case SameNumber::MoveTarget:
            QCOMPARE(s.scalar(u"SELECT table_id FROM orders WHERE id = ?"_s, {s.nthOrder(1)}).toLongLong(), next);
            break;
        case SameNumber::RecipeDish:
            QCOMPARE(s.scalar(u"SELECT menu_item_id FROM recipes WHERE name = 'House recipe'"_s).toLongLong(), next);
            break;
        case SameNumber::OtherOrdersLineRaised:
            break;
        }
        QCOMPARE(s.t().store()->countQueued(OfflineQueueKind::Mutations, s.t().user().id), 0);
        QCOMPARE(s.t().store()->countQueued(OfflineQueueKind::Orders, s.t().user().id), 0);
    }

    // What the backend answered to a replayed write is the terminal's copy
    // of the order, so the next change is built on it, even when the network
    // went before anything was read again: a round made after a replayed
    // round lists that round's lines (the backend would otherwise remove
    // them), and one made after a replayed move names the table the order
    // is at (the backend would otherwise move it back).
    void aReplayedWriteIsTheCopyTheNextChangeIsBuiltOn_data()
    {
        QTest::addColumn<Replayed>("first");
        QTest::newRow("a round") << Replayed::Round;
        QTest::newRow("a move") << Replayed::Move;
    }

    void aReplayedWriteIsTheCopyTheNextChangeIsBuiltOn()
    {
        QFETCH(Replayed, first);
        MeetScene s;
        try {
            const qint64 order = s.place({meetLine(s.dish(u"Masala Chai"_s))}, u"T2"_s);
            s.offline();
            if (first == Replayed::Round)
                s.addRound(order, {meetLine(s.dish(u"Paneer Tikka"_s), 3)});
            else
                s.move(order, u"T3"_s);
            // Replayed, and the network goes before the list is read again.
            s.networkBack();
            s.t().settle();
            s.t().runSync();
            QCOMPARE(s.t().store()->countQueued(OfflineQueueKind::Mutations, s.t().user().id), 0);
            s.offline();
            s.addRound(order, {meetLine(s.dish(u"Latte"_s))});
            s.online();
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        const qint64 order = s.nthOrder(1);
        QCOMPARE(s.scalar(u"SELECT group_concat(quantity || ' × ' || menu_item_name, ', ') FROM (SELECT * FROM order_items WHERE order_id = ? ORDER BY id)"_s,
                          {order})
                     .toString(),
                 first == Replayed::Round ? u"1 × Masala Chai, 3 × Paneer Tikka, 1 × Latte"_s : u"1 × Masala Chai, 1 × Latte"_s);
        QCOMPARE(s.scalar(u"SELECT table_number FROM orders WHERE id = ?"_s, {order}).toString(), first == Replayed::Round ? u"T2"_s : u"T3"_s);
    }

    // An order moved onto a table another order holds joins that order, and
    // what is made on it afterwards goes where the screen shows it online
    // (the order it joined): a round reaches the kitchen on it, with the
    // lines of both, and a status is that order's; the order that moved
    // stays cancelled and empty.
    void aMovedOrderIsFollowedToTheOrderItJoined_data()
    {
        QTest::addColumn<PlacedWhere>("placed");
        QTest::newRow("placed offline, never sent") << PlacedWhere::Offline;
        QTest::newRow("placed online") << PlacedWhere::Online;
    }

    void aMovedOrderIsFollowedToTheOrderItJoined()
    {
        QFETCH(PlacedWhere, placed);
        MeetScene s;
        try {
            s.place({meetLine(s.dish(u"Masala Chai"_s))}, u"T5"_s);
            if (placed == PlacedWhere::Offline)
                s.offline();
            const qint64 moved = s.place({meetLine(s.dish(u"Latte"_s))}, u"T1"_s);
            s.offline();
            s.move(moved, u"T5"_s);
            s.addRound(moved, {meetLine(s.dish(u"Gulab Jamun"_s))});
            const OrderStatusChange status = await(s.orders()->changeOrderStatus(moved, u"Preparing"_s));
            QVERIFY(status.applied);
            s.online();
            // The screen that showed the moved order shows the one it joined.
            const OrderData shown = s.shown(moved);
            QCOMPARE(shown.id, s.nthOrder(1));
            QCOMPARE(shown.tableNumber, std::optional<QString>(u"T5"_s));
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        const auto lines = [&s](qint64 order) {
            return s.scalar(u"SELECT COALESCE(group_concat(quantity || ' × ' || menu_item_name, ', '), 'none')"
                            " FROM (SELECT * FROM order_items WHERE order_id = ? ORDER BY id)"_s,
                            {order})
                .toString();
        };
        const qint64 host = s.nthOrder(1);
        const qint64 moved = s.nthOrder(2);
        QCOMPARE(lines(host), u"1 × Masala Chai, 1 × Latte, 1 × Gulab Jamun"_s);
        QCOMPARE(s.backendHeader(host).section(u", total"_s, 0, 0), u"T5, Preparing"_s);
        QCOMPARE(lines(moved), u"none"_s);
        QCOMPARE(s.scalar(u"SELECT status FROM orders WHERE id = ?"_s, {moved}).toString(), u"Cancelled"_s);
        QCOMPARE(s.t().store()->countQueued(OfflineQueueKind::Mutations, s.t().user().id), 0);
    }

    // A change of an order that never left the terminal goes into its
    // queued create only when nothing queued after the create reads or
    // changes what would move ahead: a round of a dish repriced since, or
    // made after a tax was raised, is priced as online (the old price and
    // rate for what was placed before, the new ones after), not folded into
    // a create sent before the change of the catalogue.
    void aChangeOfANeverSentOrderStaysBehindWhatCameAfterIt_data()
    {
        QTest::addColumn<CatalogueChange>("change");
        QTest::newRow("a dish repriced") << CatalogueChange::DishRepriced;
        QTest::newRow("a tax raised") << CatalogueChange::TaxRaised;
    }

    void aChangeOfANeverSentOrderStaysBehindWhatCameAfterIt()
    {
        QFETCH(CatalogueChange, change);
        try {
            QCOMPARE(meetOrderAcrossAChange(change, true), meetOrderAcrossAChange(change, false));
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
    }

    // A cart open on an order while a sync sends what was queued of it
    // follows the ids the backend gave: a line the replay sent is that line
    // of the backend's, never sent again as new, whether the dish is pressed
    // in again (a new line, as online) or the served line raised (nothing,
    // as online).
    void anOpenEditFollowsTheReplay_data()
    {
        QTest::addColumn<OpenEdit>("edit");
        QTest::newRow("the dish pressed in again") << OpenEdit::DishAgain;
        QTest::newRow("the served line raised") << OpenEdit::LineRaised;
    }

    void anOpenEditFollowsTheReplay()
    {
        QFETCH(OpenEdit, edit);
        try {
            QCOMPARE(meetEditAcrossASync(edit, true), meetEditAcrossASync(edit, false));
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
    }

    // While a write of a row waits in the queue, a new write of that row,
    // online or not, goes behind it, and the row is shown with what waits:
    // a recipe edited again keeps the later lines (the first edit's lines,
    // replayed after it, would otherwise undo them); an ingredient edited as
    // shown while its restock waits keeps the restock; a wastage entry logged
    // while an edit of its ingredient waits takes its stock after the edit,
    // under the ingredient's new name; one deleted then gives its stock back
    // after the edit (which sends the stock as it was shown).
    void aWriteOfARowGoesBehindOneThatWaits_data()
    {
        QTest::addColumn<RowWaits>("rows");
        QTest::newRow("a recipe edited again") << RowWaits::RecipeEditedAgain;
        QTest::newRow("an ingredient edited while its restock waits") << RowWaits::IngredientEditedAfterARestock;
        QTest::newRow("a wastage entry while an edit of its ingredient waits") << RowWaits::WastageAfterAnEdit;
        QTest::newRow("a wastage entry deleted while an edit of its ingredient waits") << RowWaits::WastageDeletedAfterAnEdit;
    }

    void aWriteOfARowGoesBehindOneThatWaits()
    {
        QFETCH(RowWaits, rows);
        try {
            QCOMPARE(meetRowWrites(rows, true), meetRowWrites(rows, false));
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
    }

    // An order whose placement may have reached the backend is one order:
    // the list shows it once, as this terminal made it (the backend's row
    // of it is matched by its client uuid), the floor shows it where it was
    // moved, and once the placement is sent again its screen follows it to
    // the backend's id.
    void anOrderWhosePlacementMayHaveReachedTheBackendIsShownOnce_data()
    {
        QTest::addColumn<bool>("dineIn");
        QTest::newRow("a takeaway") << false;
        QTest::newRow("a dine-in order with a round and a move") << true;
    }

    void anOrderWhosePlacementMayHaveReachedTheBackendIsShownOnce()
    {
        QFETCH(bool, dineIn);
        MeetScene s;
        try {
            const qint64 local = placeAndLoseTheReply(s, dineIn);
            QCOMPARE(s.scalar(u"SELECT COUNT(*) FROM orders"_s).toInt(), 1);
            const QStringList before = shownAsTheFirstOrder(s);
            QCOMPARE(before.size(), 1);
            QVERIFY2(before.first().startsWith(u"local Pending"_s), qPrintable(before.first()));
            if (dineIn)
                QCOMPARE(floorOf(s, {u"T4"_s, u"T8"_s}), u"T4 Available, T8 Occupied"_s);
            s.t().runSync();
            QCOMPARE(s.t().store()->countQueued(OfflineQueueKind::Orders, s.t().user().id), 0);
            QCOMPARE(s.scalar(u"SELECT COUNT(*) FROM orders"_s).toInt(), 1);
            const QStringList after = shownAsTheFirstOrder(s);
            QCOMPARE(after.size(), 1);
            QVERIFY2(after.first().startsWith(u"backend Pending"_s), qPrintable(after.first()));
            // The screen that showed the local order shows the backend's.
            QCOMPARE(s.shown(local).id, s.nthOrder(1));
            if (dineIn) {
                QCOMPARE(floorOf(s, {u"T4"_s, u"T8"_s}), u"T4 Available, T8 Occupied"_s);
                QCOMPARE(s.backendHeader(s.nthOrder(1)).section(u", total"_s, 0, 0), u"T8, Pending"_s);
            }
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
    }

    // Searched by the number the backend gave it, an order whose placement
    // may have reached the backend is still shown once, as this terminal
    // made it (paid here), never as the backend's unpaid row beside it.
    void aSearchShowsAnOrderOnceAsThisTerminalMadeIt()
    {
        MeetScene s;
        try {
            const qint64 local = placeAndLoseTheReply(s, false);
            OrderPayment payment;
            payment.orderId = local;
            payment.paymentMethod = u"Card"_s;
            QVERIFY(await(s.orders()->completePayment(payment)).success);
            const qint64 backendId = s.nthOrder(1);
            OrderListQuery search;
            search.search = QString::number(backendId);
            QStringList shown;
            for (const OrderData &order : await(s.orders()->fetchOrders(search)).orders)
                shown << u"%1 %2 %3"_s.arg(order.id == backendId ? u"backend"_s : u"local"_s, order.status, order.paymentStatus.value_or(u"-"_s));
            QCOMPARE(shown, QStringList{u"local Completed Paid"_s});
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
    }

    // The floor shows the bill of an order whose round waits in the queue,
    // as the order list does, whether the order is the backend's or was
    // placed offline: what the table holds is what it will be asked to pay.
    void theFloorShowsTheBillOfAQueuedRound_data()
    {
        QTest::addColumn<bool>("placedOffline");
        QTest::newRow("an order of the backend") << false;
        QTest::newRow("an order placed offline") << true;
    }

    void theFloorShowsTheBillOfAQueuedRound()
    {
        QFETCH(bool, placedOffline);
        MeetScene s;
        try {
            await(s.c().read(tableServiceProvider)->fetchTables());
            if (placedOffline)
                s.offline();
            const qint64 order = s.place({meetLine(s.dish(u"Chicken Wings"_s))}, u"T4"_s);
            s.offline();
            s.addRound(order, {meetLine(s.dish(u"Paneer Tikka"_s), 2)});
            const double shown = s.shown(order).totalPrice;
            double onFloor = -1;
            for (const RestaurantTable &table : await(s.c().read(tableServiceProvider)->fetchTables())) {
                if (table.tableNumber == u"T4")
                    onFloor = table.activeOrderTotal.value_or(-1);
            }
            QCOMPARE(onFloor, shown);
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
    }

    // A copy of an order this terminal has paid takes no second payment:
    // the backend would keep one, and the second would be money nobody
    // recorded. It is refused in words; the backend ends with one payment.
    void aSecondCopyOfAPaidOrderTakesNoPayment()
    {
        MeetScene s;
        try {
            const qint64 local = placeAndLoseTheReply(s, false);
            const qint64 backendId = s.nthOrder(1);
            OrderPayment payment;
            payment.orderId = local;
            payment.paymentMethod = u"Cash"_s;
            payment.amountTendered = 500.0;
            QVERIFY(await(s.orders()->completePayment(payment)).success);
            s.lookAtOrders();
            payment.orderId = backendId;
            const OrderWriteResult second = await(s.orders()->completePayment(payment));
            QVERIFY(!second.success);
            QCOMPARE(second.message, u"This order has already been paid."_s);
            s.t().runSync();
            QCOMPARE(s.t().store()->countQueued(OfflineQueueKind::Orders, s.t().user().id), 0);
            QCOMPARE(s.scalar(u"SELECT COUNT(*) FROM payments"_s).toInt(), 1);
            QCOMPARE(s.scalar(u"SELECT payment_status FROM orders WHERE id = ?"_s, {backendId}).toString(), u"Paid"_s);
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
    }

    // A round added offline is shown as the round the backend will number
    // it, whether the order was placed online or its placement may have
    // reached the backend: the lines placed are round 1, the new one round 2.
    void aRoundMadeOfflineIsShownAsTheBackendNumbersIt_data()
    {
        QTest::addColumn<bool>("placedOnline");
        QTest::newRow("placed online") << true;
        QTest::newRow("its placement's reply lost") << false;
    }

    void aRoundMadeOfflineIsShownAsTheBackendNumbersIt()
    {
        QFETCH(bool, placedOnline);
        MeetScene s;
        try {
            const qint64 order = placedOnline ? s.place({meetLine(s.dish(u"Chicken Wings"_s))}) : placeAndLoseTheReply(s, false);
            s.offline();
            s.addRound(order, {meetLine(s.dish(u"Latte"_s))});
            const auto rounds = [](const QList<OrderItemData> &lines) {
                QStringList out;
                for (const OrderItemData &line : lines)
                    out << u"%1 in round %2"_s.arg(line.name).arg(line.round);
                return out.join(u", "_s);
            };
            QCOMPARE(rounds(s.shown(order).items), u"Chicken Wings in round 1, Latte in round 2"_s);
            s.online();
            QCOMPARE(s.scalar(u"SELECT group_concat(menu_item_name || ' in round ' || round, ', ') FROM (SELECT * FROM order_items ORDER BY id)"_s)
                         .toString(),
                     u"Chicken Wings in round 1, Latte in round 2"_s);
            QCOMPARE(rounds(s.shown(order).items), u"Chicken Wings in round 1, Latte in round 2"_s);
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestOrdersMeetOffline)
#include "tst_orders_meet_offline.moc"
