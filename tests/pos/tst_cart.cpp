/*
 * Checks the cart: how picks merge into lines, how quantities and locks behave, how an order is
 * taken into the cart for editing, how a new menu reprices lines, and how carts are parked as
 * drafts for their tables. A fixture gives a test a provider container with an offline store in a
 * temporary folder. Tests drive the cart notifier and then compare the published lines, the drafts
 * in memory and the drafts on disk. The signed-in user, branch, selected table and edited order
 * are shared provider state, so a test sets them before the cart change that depends on them.
 */
#include <cmath>
#include <memory>

#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include "app/feature_registration.h"
#include "core/storage/offline_order_store_provider.h"
#include "features/admin/providers/branches_provider.h"
#include "features/auth/providers/auth_providers.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/table_service.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;

using namespace brivanta;

namespace {

// Three different numbers, so that an id used in the wrong place, such as the tenant for the
// branch, does not pass unnoticed.
constexpr qint64 UserId = 41;
constexpr qint64 TenantId = 3;
constexpr qint64 HomeBranch = 7;

// Item 12 at 100 with a "Large" variation at 120 and two add-ons: 7 (list 20,
// 15 on this item) and 10 (30).
MenuItem pizza(double price = 100.0, double largePrice = 120.0, std::optional<double> cheeseOverride = 15.0)
{
    // The item id stays 12 whatever prices are passed, so a call such as pizza(110, 130, 18) acts
    // as the same dish on a repriced menu.
    return MenuItem{.id = 12, .name = u"Pizza"_s, .price = price, .categoryId = 2, .hasVariations = true,
                    .variations = {MenuItemVariation{.id = 3, .name = u"Large"_s, .price = largePrice}},
                    .addons = {AddonItem{.id = 7, .name = u"Cheese"_s, .price = 20.0, .priceOverride = cheeseOverride},
                               AddonItem{.id = 10, .name = u"Olives"_s, .price = 30.0}}};
}

MenuItem tea(double price = 50.0)
{
    return MenuItem{.id = 20, .name = u"Tea"_s, .price = price, .categoryId = 3};
}

// Takes the price that applies on the pizza, so add-on 7 costs 15 and not its list price of 20,
// and add-on 10 costs 30. An id the pizza does not offer still gives an add-on, at a price of 1.
CartAddon cartAddon(qint64 id, int quantity)
{
    const MenuItem item = pizza();
    for (const AddonItem &a : item.addons) {
        if (a.id == id)
            return CartAddon{.id = id, .name = a.name, .price = a.effectivePrice(), .quantity = quantity};
    }
    return CartAddon{.id = id, .name = u"Add-on %1"_s.arg(id), .price = 1.0, .quantity = quantity};
}

// A new line of the given item, as if already in the cart.
CartItem newLine(const MenuItem &item, int quantity, bool locked = false, std::optional<int> round = std::nullopt)
{
    // The line id is built as for a plain pick, without variation or add-ons, so a later
    // addToCart() of the same item merges into this line.
    return CartItem{.lineId = buildLineId(item.id, {}, std::nullopt), .menuItem = item, .unitPrice = item.price,
                    .basePrice = item.price, .sourceRound = round, .isLocked = locked, .quantity = quantity};
}

// The id also serves as the source order item id, which is why these lines show up in the cart as
// order-item-1, order-item-2 and so on. The dish is the pizza at 100 in each case; only round,
// quantity and the lock flag vary.
OrderItemData orderLine(qint64 id, int round, int quantity, bool flaggedLocked = false)
{
    OrderItemData line;
    line.id = id;
    line.menuItemId = 12;
    line.name = u"Pizza"_s;
    line.quantity = quantity;
    line.price = 100.0;
    line.menuItem = pizza();
    line.round = round;
    line.sourceOrderItemId = id;
    line.isLocked = flaggedLocked;
    return line;
}

OrderData order(const QString &status, QList<OrderItemData> items)
{
    OrderData o;
    o.id = 500;
    o.status = status;
    o.items = std::move(items);
    return o;
}

// The quantity is stored as an integer and the price as a double, the types that loading an order
// accepts. The tests for bad maps start from this valid one and spoil a single key.
JsonMap orderAddon(qint64 id, int quantityPerUnit, double price = 15.0)
{
    JsonMap map;
    map.insert(u"id"_s, id);
    map.insert(u"name"_s, u"Cheese"_s);
    map.insert(u"price"_s, price);
    map.insert(u"quantity_per_unit"_s, qint64(quantityPerUnit));
    return map;
}

// Gives each line as id=quantity in cart order, so one comparison covers identity, quantity and
// order of the lines.
QStringList describe(const QList<CartItem> &lines)
{
    QStringList out;
    for (const CartItem &line : lines)
        out.append(u"%1=%2"_s.arg(line.lineId).arg(line.quantity));
    return out;
}

// "v3+7x2+10x1": variation 3, add-on 7 twice, add-on 10 once (parts optional).
void addByPick(CartNotifier &cart, const QString &pick)
{
    std::optional<MenuItemVariation> variation;
    QList<CartAddon> addons;
    // Skipping empty parts makes "" a plain pick and lets a pick start with a plus, as in "+7x1".
    // An add-on part must carry its quantity, because the text after the x is read without a
    // check.
    for (const QString &part : pick.split(u'+', Qt::SkipEmptyParts)) {
        if (part.startsWith(u'v')) {
            variation = pizza().variations.first();
            // Only the id follows the text; name and price remain those of Large.
            variation->id = part.mid(1).toLongLong();
        } else {
            const QStringList idAndQuantity = part.split(u'x');
            addons.append(cartAddon(idAndQuantity[0].toLongLong(), idAndQuantity[1].toInt()));
        }
    }
    cart.addToCart(pizza(), addons, variation);
}

// A container with its own database in a temporary folder and, after
// signIn(), a signed-in user; nothing else is faked.
class CartFixture
{
public:
    CartFixture()
        : m_container(std::make_unique<ProviderContainer>())
    {
        const QString databaseDir = m_dir.path() + u"/databases"_s;
        // Replaces the store before anything reads it, so drafts go into the temporary folder. The
        // dispose callback holds its own pointer to the store, which keeps it alive until it has
        // been closed.
        m_container->overrideWith(offlineOrderStoreProvider, Provider<std::shared_ptr<OfflineOrderStore>>{"offlineOrderStoreProvider", [databaseDir](Ref &ref) {
                                                                                                              auto store = std::make_shared<OfflineOrderStore>(databaseDir);
                                                                                                              ref.onDispose([store] { store->close(); });
                                                                                                              return store;
                                                                                                          }});
        registerFeatures(*m_container);
    }

    ProviderContainer &c() { return *m_container; }
    std::shared_ptr<CartNotifier> cart() { return m_container->notifier(cartProvider); }
    QList<CartItem> lines() { return m_container->read(cartProvider); }
    std::shared_ptr<OfflineOrderStore> store() { return m_container->read(offlineOrderStoreProvider); }

    // May be called again to switch the user in the same container. Passing std::nullopt gives a
    // user without a tenant or without a branch, for the tests of what drafts need to be saved or
    // loaded.
    void signIn(std::optional<qint64> tenantId = TenantId, std::optional<qint64> branchId = HomeBranch, qint64 userId = UserId)
    {
        User user;
        user.id = userId;
        user.name = u"Wendy Waiter"_s;
        user.tenantId = tenantId;
        user.branchId = branchId;
        user.roles = {Roles::waiter};
        m_container->set(authStateProvider, std::optional<User>(user));
    }
    // Changes only the selection, not the cart: the lines stay until the test replaces them, as
    // the table screen would.
    void selectTable(qint64 id)
    {
        RestaurantTable table;
        table.id = id;
        table.tableNumber = u"T%1"_s.arg(id);
        m_container->set(selectedTableProvider, std::optional<RestaurantTable>(table));
    }
    TableCartDrafts drafts() { return m_container->read(tableCartDraftsProvider); }
    //! The drafts on disk of the user in the branch, decoded.
    TableCartDrafts storedDrafts(qint64 branchId = HomeBranch, qint64 userId = UserId)
    {
        TableCartDrafts out;
        // Reads the store directly, past the drafts held in memory, and decodes with
        // cartItemFromJson(). Comparing the result with drafts() therefore also checks that a line
        // survives being written and read back.
        for (const auto &[tableId, text] : store()->getTableDrafts(userId, branchId)) {
            QList<CartItem> lines;
            for (const JsonValue &v : Json::parse(text.toUtf8()).toArray())
                lines.append(cartItemFromJson(Json::asStringKeyedMap(v)));
            out.insert(tableId, lines);
        }
        return out;
    }

private:
    // Declared before the container so that it is destroyed after it: the store must be closed
    // before its folder is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<ProviderContainer> m_container;
};

} // namespace

Q_DECLARE_METATYPE(std::optional<double>)

class TestCart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this once, before the first test builds a fixture.
    void initTestCase() { TestEnvironment::init(); }

    // ------------------------------------------------------------ adding

    void addToCartMergesLinesOfTheSameIdentity_data()
    {
        QTest::addColumn<QStringList>("adds");
        QTest::addColumn<QStringList>("expected");
        // A line id is made of the item, the variation or "base", and the add-ons with their
        // quantities or "no-addon". Equal ids merge and add up their quantities; anything else
        // starts a line of its own.
        QTest::newRow("same item twice") << QStringList{u""_s, u""_s} << QStringList{u"12_base_no-addon=2"_s};
        QTest::newRow("add-on of quantity 0 merges into the plain line")
            << QStringList{u""_s, u"+7x0"_s} << QStringList{u"12_base_no-addon=2"_s};
        QTest::newRow("variation then plain item")
            << QStringList{u"v3"_s, u""_s} << QStringList{u"12_3_no-addon=1"_s, u"12_base_no-addon=1"_s};
        // The add-ons stand in a fixed order inside the id, 10 before 7, however they were picked,
        // so both picks land on one line.
        QTest::newRow("add-ons picked in either order")
            << QStringList{u"+7x2+10x1"_s, u"+10x1+7x2"_s} << QStringList{u"12_base_10:1|7:2=2"_s};
        // The third pick goes back to the first line, not to the last one added: 7:1 ends at 2 and
        // 7:2 stays at 1.
        QTest::newRow("another add-on quantity is another line")
            << QStringList{u"+7x1"_s, u"+7x2"_s, u"+7x1"_s} << QStringList{u"12_base_7:1=2"_s, u"12_base_7:2=1"_s};
    }

    void addToCartMergesLinesOfTheSameIdentity()
    {
        QFETCH(QStringList, adds);
        QFETCH(QStringList, expected);
        CartFixture f;
        for (const QString &pick : adds)
            addByPick(*f.cart(), pick);
        QCOMPARE(describe(f.lines()), expected);
    }

    void newLinePrices()
    {
        CartFixture f;
        f.cart()->addToCart(pizza(), {cartAddon(7, 2), cartAddon(10, 0)}, pizza().variations.first());
        const CartItem line = f.lines().value(0);
        // The base price is that of the variation, 120 and not the dish's 100, and leaves the
        // add-ons out; the unit price includes them.
        QCOMPARE(line.basePrice, 120.0);
        QCOMPARE(line.unitPrice, 150.0); // 120 + 2 × 15 (the item's override, not the list price)
        QCOMPARE(line.variationName, std::optional<QString>(u"Large"_s));
        QCOMPARE(line.addons.size(), 1); // the add-on of quantity 0 is not kept
        QCOMPARE(line.sourceRound, std::optional<int>());
        QCOMPARE(f.cart()->totalQtyForItem(12), 1);
    }

    // The limit of 99 belongs to updateQuantity(). Adding the item once more to a line of 99 gives
    // 100.
    void addingBeyondTheQuantityLimitIsNotClamped()
    {
        CartFixture f;
        f.cart()->replaceCart({newLine(tea(), 99)});
        f.cart()->addToCart(tea());
        QCOMPARE(f.lines().value(0).quantity, 100);
    }

    // Two plain pizzas, one with a variation and one with olives count as 4 of item 12, although
    // they sit on three lines. An item that is not in the cart counts as 0.
    void totalQtyForItemCountsEveryChoice()
    {
        CartFixture f;
        for (const QString &pick : {u""_s, u""_s, u"v3"_s, u"+10x1"_s})
            addByPick(*f.cart(), pick);
        f.cart()->addToCart(tea());
        QCOMPARE(f.cart()->totalQtyForItem(12), 4);
        QCOMPARE(f.cart()->totalQtyForItem(20), 1);
        QCOMPARE(f.cart()->totalQtyForItem(99), 0);
    }

    void everyChangePublishesANewList()
    {
        CartFixture f;
        int notifications = 0;
        QObject context;
        // Listens before the first change, so that exactly the add and the quantity change are
        // counted.
        f.c().listen(cartProvider, &context, [&notifications](const QList<CartItem> &, const QList<CartItem> &) { ++notifications; });
        auto cart = f.cart();
        const QList<CartItem> before = f.lines();
        cart->addToCart(tea());
        const QList<CartItem> afterAdd = f.lines();
        cart->updateQuantity(afterAdd[0].lineId, 1);
        QCOMPARE(notifications, 2);
        // what a watcher received earlier is never changed afterwards
        QVERIFY(before.isEmpty());
        QCOMPARE(afterAdd[0].quantity, 1);
        // The snapshot is a copy: writing 50 into it must leave the cart at 1 + 1 = 2.
        QList<CartItem> snapshot = cart->snapshot();
        snapshot[0].quantity = 50;
        QCOMPARE(f.lines()[0].quantity, 2);
    }

    // ------------------------------------------------------------ quantities

    void updateQuantity_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("expected"); // 0: the line is gone
        // 97 + 5 would be 102 and is held at 99. At the lower end there is no clamping to 1: a
        // result of 0 or less takes the line out.
        QTest::newRow("+5 at 97 stops at 99") << 97 << false << 5 << 99;
        QTest::newRow("+1") << 5 << false << 1 << 6;
        QTest::newRow("1 - 1 removes the line") << 1 << false << -1 << 0;
        QTest::newRow("-200 removes the line") << 3 << false << -200 << 0;
        // 3 plus the largest int does not fit into an int, so the sum has to be limited without
        // overflowing; a wrapped, negative result would remove the line.
        QTest::newRow("huge delta saturates") << 3 << false << std::numeric_limits<int>::max() << 99;
        QTest::newRow("locked line keeps +1") << 2 << true << 1 << 2;
        QTest::newRow("locked line keeps -5") << 2 << true << -5 << 2;
    }

    void updateQuantity()
    {
        QFETCH(int, start);
        QFETCH(bool, locked);
        QFETCH(int, delta);
        QFETCH(int, expected);
        CartFixture f;
        // The pizza is there to show that only the addressed line changes: it must be the one left
        // when the tea goes, and still be the second line when the tea stays.
        f.cart()->replaceCart({newLine(tea(), start, locked), newLine(pizza(), 1)});
        f.cart()->updateQuantity(buildLineId(20, {}, std::nullopt), delta);
        const QList<CartItem> lines = f.lines();
        if (expected == 0) {
            QCOMPARE(describe(lines), QStringList{u"12_base_no-addon=1"_s});
        } else {
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines[0].quantity, expected);
        }
    }

    // An unknown id is ignored silently for either sign of the change and for removal. Removing a
    // locked line does nothing either, while the unlocked tea can go.
    void unknownLineIdsChangeNothing()
    {
        CartFixture f;
        f.cart()->replaceCart({newLine(tea(), 2), newLine(pizza(), 1, true)});
        const QList<CartItem> before = f.lines();
        f.cart()->updateQuantity(u"nope"_s, 3);
        f.cart()->updateQuantity(u"nope"_s, -3);
        f.cart()->removeItem(u"nope"_s);
        f.cart()->removeItem(buildLineId(12, {}, std::nullopt)); // locked
        QCOMPARE(f.lines(), before);
        f.cart()->removeItem(buildLineId(20, {}, std::nullopt));
        QCOMPARE(describe(f.lines()), QStringList{u"12_base_no-addon=1"_s});
    }

    // ------------------------------------------------------------ editing orders

    void locksWhileEditing_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QList<int>>("rounds");
        QTest::addColumn<QList<bool>>("flagged");
        QTest::addColumn<QList<bool>>("locked");
        // One line of round 1 and two of round 2, of which the last carries its own lock flag. A
        // single set of lines thus shows locking by round, by flag and by status.
        const QList<int> twoRounds{1, 2, 2};
        const QList<bool> lastFlagged{false, false, true};
        // While an order is pending or preparing, lines from rounds before its latest one are
        // frozen. Round 1 is locked here, the first line of round 2 is open, and the second is
        // locked by its flag alone.
        QTest::newRow("preparing freezes earlier rounds") << u"Preparing"_s << twoRounds << lastFlagged << QList<bool>{true, false, true};
        QTest::newRow("pending, trimmed and any case") << u"  PENDING "_s << twoRounds << lastFlagged << QList<bool>{true, false, true};
        // With a single round there is no earlier one, so the whole order can still be changed.
        QTest::newRow("pending with one round locks nothing") << u"Pending"_s << QList<int>{1, 1} << QList<bool>{false, false}
                                                              << QList<bool>{false, false};
        // Served, completed and cancelled orders lock their lines whatever the round or flag, and
        // letter case does not matter. A status outside these groups, or none, leaves only the
        // flag to decide.
        QTest::newRow("served locks all") << u"Served"_s << twoRounds << lastFlagged << QList<bool>{true, true, true};
        QTest::newRow("completed locks all") << u"completed"_s << twoRounds << lastFlagged << QList<bool>{true, true, true};
        QTest::newRow("cancelled locks all") << u"Cancelled"_s << twoRounds << lastFlagged << QList<bool>{true, true, true};
        QTest::newRow("other status: only flagged lines") << u"Ready"_s << twoRounds << lastFlagged << QList<bool>{false, false, true};
        QTest::newRow("no status: only flagged lines") << u""_s << twoRounds << lastFlagged << QList<bool>{false, false, true};
    }

    void locksWhileEditing()
    {
        QFETCH(QString, status);
        QFETCH(QList<int>, rounds);
        QFETCH(QList<bool>, flagged);
        QFETCH(QList<bool>, locked);
        QList<OrderItemData> items;
        for (int i = 0; i < rounds.size(); ++i)
            items.append(orderLine(i + 1, rounds[i], 1, flagged[i]));
        const OrderData o = order(status, items);
        CartFixture f;
        f.c().set(editingOrderProvider, std::optional<OrderData>(o));
        f.cart()->loadOrderIntoCart(o);
        QList<bool> actual;
        for (const CartItem &line : f.lines())
            actual.append(line.isLocked);
        QCOMPARE(actual, locked);
        for (int i = 0; i < items.size(); ++i) {
            // Checks the rule behind the lock on its own as well. Flagged lines are left out,
            // because their lock comes from the flag and not from status and round.
            if (!flagged[i])
                QCOMPARE(isOrderItemLockedForEdit(o, items[i]), locked[i]);
        }
    }

    // The next round is one above the highest round in the order, wherever that line stands:
    // rounds 1, 4 and 2 give 5. An order without lines starts at 1.
    void nextDraftRound()
    {
        QCOMPARE(nextDraftRoundForOrder(order(u"Pending"_s, {})), 1);
        QCOMPARE(nextDraftRoundForOrder(order(u"Pending"_s, {orderLine(1, 1, 1), orderLine(2, 4, 1), orderLine(3, 2, 1)})), 5);
    }

    void editingAddsNewUnitsInTheDraftRound()
    {
        CartFixture f;
        f.signIn();
        // With a user and a table set, drafts could be parked, so the empty drafts at the end are
        // due to the order being edited.
        f.selectTable(5);
        const OrderData o = order(u"Preparing"_s, {orderLine(1, 1, 1), orderLine(2, 2, 2)});
        f.c().set(editingOrderProvider, std::optional<OrderData>(o));
        auto cart = f.cart();
        cart->loadOrderIntoCart(o);
        QCOMPARE(describe(f.lines()), (QStringList{u"order-item-1=1"_s, u"order-item-2=2"_s}));

        // new items go into round 3, and so does every later one
        cart->addToCart(tea());
        cart->addToCart(pizza(), {}, pizza().variations.first());
        QCOMPARE(f.lines()[2].sourceRound, std::optional<int>(3));
        QCOMPARE(f.lines()[3].sourceRound, std::optional<int>(3));

        // +1 on an open order line adds new units; -1 reduces the order line
        cart->updateQuantity(u"order-item-2"_s, 1);
        cart->updateQuantity(u"order-item-2"_s, 1);
        QCOMPARE(describe(f.lines()), (QStringList{u"order-item-1=1"_s, u"order-item-2=2"_s, u"20_base_no-addon=1"_s,
                                                   u"12_3_no-addon=1"_s, u"12_base_no-addon=2"_s}));
        const CartItem added = f.lines()[4];
        QCOMPARE(added.sourceOrderItemId, std::optional<qint64>());
        QCOMPARE(added.sourceRound, std::optional<int>(3));
        QCOMPARE(added.unitPrice, 100.0);
        QVERIFY(!added.isLocked);
        // Lowering works on the order line itself and takes it from 2 to 1; it does not use up the
        // units added a moment ago.
        cart->updateQuantity(u"order-item-2"_s, -1);
        QCOMPARE(f.lines()[1].quantity, 1);

        // the frozen round stays as it was
        cart->updateQuantity(u"order-item-1"_s, 1);
        cart->updateQuantity(u"order-item-1"_s, -1);
        cart->removeItem(u"order-item-1"_s);
        QCOMPARE(f.lines()[0].quantity, 1);
        QCOMPARE(f.lines()[0].lineId, u"order-item-1"_s);

        // nothing of an edit is parked for the table
        QVERIFY(f.drafts().isEmpty());
        QVERIFY(f.storedDrafts().isEmpty());
    }

    // Units raised on a line of the edited order are new work: they cost
    // what the menu beside the cart asks now (the table's zone or the dish
    // may have been repriced since the line was placed), as the backend
    // prices them; the order's own line keeps its price.
    void unitsRaisedOnAnOrderLineCostWhatTheMenuShownAsks()
    {
        CartFixture f;
        f.signIn();
        const OrderData o = order(u"Preparing"_s, {orderLine(1, 1, 1), orderLine(2, 2, 2)});
        f.c().set(editingOrderProvider, std::optional<OrderData>(o));
        auto cart = f.cart();
        cart->loadOrderIntoCart(o);
        // The new menu must leave the order's line at 100, yet the cart has to use its price of
        // 120 when units are raised. The sync therefore comes before the raise.
        cart->syncPricesWithMenu({pizza(120.0)});
        QCOMPARE(f.lines()[1].unitPrice, 100.0);
        cart->updateQuantity(u"order-item-2"_s, 1);
        QCOMPARE(f.lines().size(), 3);
        QCOMPARE(f.lines()[1].unitPrice, 100.0);
        QCOMPARE(f.lines()[2].unitPrice, 120.0);
        QCOMPARE(f.lines()[2].sourceOrderItemId, std::optional<qint64>());
    }

    void servedOrderKeepsEveryLineButTakesNewItems()
    {
        CartFixture f;
        const OrderData o = order(u"Served"_s, {orderLine(1, 1, 1), orderLine(2, 2, 3)});
        f.c().set(editingOrderProvider, std::optional<OrderData>(o));
        auto cart = f.cart();
        cart->loadOrderIntoCart(o);
        // Every line of a served order is locked, so removal is ignored. A raise is ignored as
        // well and does not open a line of new units, as it would on an open order line.
        cart->removeItem(u"order-item-2"_s);
        cart->updateQuantity(u"order-item-2"_s, 1);
        QCOMPARE(describe(f.lines()), (QStringList{u"order-item-1=1"_s, u"order-item-2=3"_s}));
        cart->addToCart(tea());
        QCOMPARE(f.lines().size(), 3);
        // The order's highest round is 2, so the new item opens round 3.
        QCOMPARE(f.lines()[2].sourceRound, std::optional<int>(3));
    }

    void newLinesAlreadyInTheCartSetTheRound()
    {
        CartFixture f;
        const OrderData o = order(u"Pending"_s, {orderLine(1, 1, 1), orderLine(2, 2, 1)});
        f.c().set(editingOrderProvider, std::optional<OrderData>(o));
        // The order alone would give round 3, but new lines in rounds 5 and 4 are already in the
        // cart. The next item joins the highest of these, 5, and does not open a sixth.
        f.cart()->replaceCart({newLine(pizza(), 1, false, 5), newLine(tea(), 1, false, 4)});
        f.cart()->addToCart(pizza(), {cartAddon(10, 1)});
        QCOMPARE(f.lines().last().sourceRound, std::optional<int>(5));
        // without an edited order new lines carry no round at all
        f.c().set(editingOrderProvider, std::optional<OrderData>());
        f.cart()->addToCart(pizza(), {cartAddon(7, 3)});
        QCOMPARE(f.lines().last().sourceRound, std::optional<int>());
    }

    void loadOrderIntoCartBuildsItsLines()
    {
        CartFixture f;
        // Figures left over from an earlier repricing; loading an order has to clear both.
        f.c().set(cartZoneAdjustmentAmountProvider, std::optional<double>(5.0));
        f.c().set(cartZoneAdjustmentPercentProvider, std::optional<double>(2.5));

        // The four order lines cover where a line id comes from. A source order item id wins and
        // gives order-item-1; without one, the line's own id is kept; with neither, the id is
        // built from item, variation and add-ons.
        OrderItemData withOwnId = orderLine(3, 1, 2);
        withOwnId.sourceOrderItemId = std::nullopt;
        withOwnId.lineId = u"kept-line-id"_s;
        OrderItemData bare = orderLine(4, 1, 1);
        bare.sourceOrderItemId = std::nullopt;
        bare.menuItemVariationId = 3;
        bare.variationName = u"Large"_s;
        // The price on the order already includes the add-ons and is taken over as it stands, for
        // the unit price and the base price alike; nothing is recomputed from the menu.
        bare.price = 142.5;
        bare.addons = {orderAddon(10, 1, 30), orderAddon(7, 2)};
        // A line without its menu item cannot become a cart line and is left out, which is why
        // only three of the four appear below.
        OrderItemData noMenuItem = orderLine(5, 1, 1);
        noMenuItem.menuItem = std::nullopt;
        const OrderData o = order(u"Pending"_s, {orderLine(1, 2, 1), withOwnId, bare, noMenuItem});

        // Of the lines passed along, only those not tied to an order item are carried over as new
        // work. The one with source order item 99 is dropped.
        CartItem picked = newLine(tea(), 2);
        CartItem pickedFromOrder = newLine(tea(), 1);
        pickedFromOrder.sourceOrderItemId = 99;
        f.cart()->loadOrderIntoCart(o, {picked, pickedFromOrder});

        const QList<CartItem> lines = f.lines();
        QCOMPARE(describe(lines), (QStringList{u"order-item-1=1"_s, u"kept-line-id=2"_s, u"12_3_10:1|7:2=1"_s,
                                               u"20_base_no-addon=2"_s}));
        QCOMPARE(lines[2].unitPrice, 142.5);
        QCOMPARE(lines[2].basePrice, 142.5);
        QCOMPARE(lines[2].addons.size(), 2);
        // quantity_per_unit in the order becomes the quantity of the cart's add-on.
        QCOMPARE(lines[2].addons[1], (CartAddon{.id = 7, .name = u"Cheese"_s, .price = 15.0, .quantity = 2}));
        QCOMPARE(lines[0].sourceRound, std::optional<int>(2));
        // The order's highest round is 2, so the carried line goes into round 3.
        QCOMPARE(lines[3].sourceRound, std::optional<int>(3)); // next round of the order
        QCOMPARE(lines[3].sourceOrderItemId, std::optional<qint64>());
        QCOMPARE(f.c().read(cartZoneAdjustmentAmountProvider), std::optional<double>());
        QCOMPARE(f.c().read(cartZoneAdjustmentPercentProvider), std::optional<double>());
    }

    // The types are strict: an id has to be an integer, so 7.0 and "7" are refused, and text is
    // not read as a price. No missing key is replaced by a default.
    void loadOrderIntoCartRefusesBadAddonMaps_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value"); // invalid: the key is removed
        QTest::newRow("no id") << u"id"_s << QVariant();
        QTest::newRow("id as 7.0") << u"id"_s << QVariant(7.0);
        QTest::newRow("id as text") << u"id"_s << QVariant(u"7"_s);
        QTest::newRow("no name") << u"name"_s << QVariant();
        QTest::newRow("name as number") << u"name"_s << QVariant(42);
        QTest::newRow("no price") << u"price"_s << QVariant();
        QTest::newRow("price as text") << u"price"_s << QVariant(u"15"_s);
        QTest::newRow("no quantity_per_unit") << u"quantity_per_unit"_s << QVariant();
        QTest::newRow("quantity_per_unit as 1.5") << u"quantity_per_unit"_s << QVariant(1.5);
    }

    void loadOrderIntoCartRefusesBadAddonMaps()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        JsonMap addon = orderAddon(7, 1);
        if (value.isValid())
            addon.insert(key, JsonValue::fromVariant(value));
        else
            addon.remove(key);
        OrderItemData line = orderLine(1, 1, 1);
        line.addons = {addon};
        CartFixture f;
        // Fills the cart first, to show that a refused order leaves it untouched: the add-ons have
        // to be decoded before the old lines are given up.
        f.cart()->replaceCart({newLine(tea(), 2)});
        const QList<CartItem> before = f.lines();
        QVERIFY_THROWS_EXCEPTION(JsonError, f.cart()->loadOrderIntoCart(order(u"Pending"_s, {line})));
        QCOMPARE(f.lines(), before);
    }

    // The one conversion that is allowed: a whole price such as 15 may be written as an integer
    // and must not fail the order.
    void loadOrderIntoCartWidensIntegerPrices()
    {
        OrderItemData line = orderLine(1, 1, 1);
        JsonMap addon = orderAddon(7, 1);
        addon.insert(u"price"_s, qint64(15));
        line.addons = {addon};
        CartFixture f;
        f.cart()->loadOrderIntoCart(order(u"Pending"_s, {line}));
        QCOMPARE(f.lines()[0].addons[0].price, 15.0);
    }

    // ------------------------------------------------------------ repricing

    void repricingPublishesTheSubtotalChange_data()
    {
        QTest::addColumn<double>("oldPrice");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<double>("newPrice");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<std::optional<double>>("amount");
        QTest::addColumn<std::optional<double>>("percent");
        const std::optional<double> none;
        // The amount is the change of the subtotal, 220 - 200 = 20, and the percentage relates it
        // to the old subtotal, 20 / 200 = 10 %. A cheaper menu gives negative figures.
        QTest::newRow("2 x 100 to 2 x 110") << 100.0 << 2 << 110.0 << true << std::optional(20.0) << std::optional(10.0);
        QTest::newRow("cheaper") << 200.0 << 1 << 150.0 << true << std::optional(-50.0) << std::optional(-25.0);
        // A move of 0.0009 is treated as noise: the line keeps its old price and no figures are
        // published.
        QTest::newRow("moved less than 0.001") << 100.0 << 2 << 100.0009 << false << none << none;
        // The expected figures are computed, not written as 0.002, because 100.002 - 100.0 is not
        // exactly 0.002 in doubles and optionals are compared for exact equality.
        QTest::newRow("moved by 0.001") << 100.0 << 1 << 100.002 << true << std::optional(100.002 - 100.0)
                                        << std::optional((100.002 - 100.0) / 100.0 * 100.0);
        // The price does change, but a percentage of 0 would mean dividing by zero, so neither
        // figure is set.
        QTest::newRow("old subtotal 0") << 0.0 << 2 << 10.0 << true << none << none;
    }

    void repricingPublishesTheSubtotalChange()
    {
        QFETCH(double, oldPrice);
        QFETCH(int, quantity);
        QFETCH(double, newPrice);
        QFETCH(bool, changes);
        QFETCH(std::optional<double>, amount);
        QFETCH(std::optional<double>, percent);
        CartFixture f;
        f.cart()->replaceCart({newLine(tea(oldPrice), quantity)});
        // stale figures of an earlier repricing must not survive this one
        f.c().set(cartZoneAdjustmentAmountProvider, std::optional<double>(1.0));
        f.c().set(cartZoneAdjustmentPercentProvider, std::optional<double>(1.0));
        const QList<CartItem> before = f.lines();
        // The pizza on this menu has no line in the cart, which must not add anything or affect
        // the figures.
        f.cart()->syncPricesWithMenu({pizza(), tea(newPrice)});
        if (changes) {
            QCOMPARE(f.lines()[0].unitPrice, newPrice);
            QCOMPARE(f.lines()[0].menuItem.price, newPrice);
            QCOMPARE(f.lines()[0].quantity, quantity);
        } else {
            QCOMPARE(f.lines(), before);
        }
        QCOMPARE(f.c().read(cartZoneAdjustmentAmountProvider), amount);
        QCOMPARE(f.c().read(cartZoneAdjustmentPercentProvider), percent);
    }

    void repricingTakesVariationsAndAddonsFromTheMenu()
    {
        CartFixture f;
        f.cart()->addToCart(pizza(), {cartAddon(7, 2), CartAddon{.id = 55, .name = u"Gone"_s, .price = 4.0, .quantity = 1}},
                            pizza().variations.first());
        // 120 + 2 × 15 + 4
        QCOMPARE(f.lines()[0].unitPrice, 154.0);
        // The line takes the Large price of 130, not the dish's 110, and the cheese at its new
        // price of 18.
        f.cart()->syncPricesWithMenu({pizza(110.0, 130.0, 18.0)});
        const CartItem line = f.lines()[0];
        QCOMPARE(line.basePrice, 130.0);
        QCOMPARE(line.addons[0].price, 18.0);
        QCOMPARE(line.addons[1].price, 4.0); // the menu no longer offers it: price kept
        QCOMPARE(line.unitPrice, 130.0 + 36.0 + 4.0);
        // Prices are not part of a line's identity, so the id survives the repricing.
        QCOMPARE(line.lineId, u"12_3_55:1|7:2"_s);
        // 170 now against 154 before.
        QCOMPARE(f.c().read(cartZoneAdjustmentAmountProvider), std::optional<double>(16.0));
    }

    void repricingLeavesOrderLinesAndUnknownItems()
    {
        CartFixture f;
        const OrderData o = order(u"Pending"_s, {orderLine(1, 1, 1)});
        f.c().set(editingOrderProvider, std::optional<OrderData>(o));
        // Three reasons for a price to stay: the pizza belongs to the order, the tea is missing
        // from the menu, and the coffee is on it at the same price. The cart must come out equal
        // and no change may be published.
        f.cart()->loadOrderIntoCart(o, {newLine(tea(), 1)});
        MenuItem coffee = tea();
        coffee.id = 77;
        f.cart()->addToCart(coffee);
        const QList<CartItem> before = f.lines();
        // the menu moves the pizza but has no tea; the coffee did not move
        f.cart()->syncPricesWithMenu({pizza(300.0), coffee});
        QCOMPARE(f.lines(), before);
        QCOMPARE(f.c().read(cartZoneAdjustmentAmountProvider), std::optional<double>());
    }

    // Both an empty cart and an empty menu leave nothing to price. The old figure must go in
    // either case, and the empty menu must not touch the tea's price of 50.
    void repricingWithNothingToPriceClearsTheFigures()
    {
        CartFixture f;
        f.c().set(cartZoneAdjustmentAmountProvider, std::optional<double>(3.0));
        f.cart()->syncPricesWithMenu({tea(60.0)});
        QCOMPARE(f.c().read(cartZoneAdjustmentAmountProvider), std::optional<double>());
        f.cart()->addToCart(tea());
        f.c().set(cartZoneAdjustmentAmountProvider, std::optional<double>(3.0));
        f.cart()->syncPricesWithMenu({});
        QCOMPARE(f.lines()[0].unitPrice, 50.0);
        QCOMPARE(f.c().read(cartZoneAdjustmentAmountProvider), std::optional<double>());
    }

    // ------------------------------------------------------------ table drafts

    void draftsFollowTheCartAtTheSelectedTable()
    {
        CartFixture f;
        f.signIn();
        auto cart = f.cart();

        // no table: nothing is parked
        cart->addToCart(tea());
        QVERIFY(f.drafts().isEmpty());
        cart->clearCart();

        f.selectTable(5);
        cart->addToCart(tea());
        cart->addToCart(pizza(), {cartAddon(7, 1)});
        QCOMPARE(f.drafts().keys(), QList<qint64>{5});
        QCOMPARE(f.drafts().value(5), f.lines());
        QCOMPARE(f.storedDrafts(), f.drafts());

        // the table screen parks table 5 and opens table 9
        f.selectTable(9);
        // Parks the new lines under table 9. The draft of table 5 stays, because a change writes
        // only the selected table's entry.
        cart->replaceCart({newLine(pizza(), 2)});
        QCOMPARE(f.drafts().keys(), (QList<qint64>{5, 9}));
        QCOMPARE(f.storedDrafts(), f.drafts());
        // A repricing is saved like any other change, so the draft on disk holds the new price as
        // well.
        cart->syncPricesWithMenu({pizza(125.0)});
        QCOMPARE(f.storedDrafts().value(9)[0].unitPrice, 125.0);

        // an emptied cart removes its table's draft, in memory and on disk
        cart->updateQuantity(buildLineId(12, {}, std::nullopt), -2);
        QCOMPARE(f.drafts().keys(), QList<qint64>{5});
        f.selectTable(5);
        // Opens table 5 as the table screen does, from its draft in memory, before clearing it.
        cart->replaceCart(f.drafts().value(5));
        cart->clearCart();
        QVERIFY(f.drafts().isEmpty());
        QVERIFY(f.storedDrafts().isEmpty());

        // an order being edited is never parked, not even by clearCart
        cart->addToCart(tea());
        f.c().set(editingOrderProvider, std::optional<OrderData>(order(u"Pending"_s, {orderLine(1, 1, 1)})));
        cart->clearCart();
        cart->addToCart(pizza());
        QCOMPARE(f.drafts().value(5), QList<CartItem>{newLine(tea(), 1)});
        QCOMPARE(f.storedDrafts(), f.drafts());
    }

    void draftsAreSavedForTheCurrentBranchElseTheUsersOwn()
    {
        CartFixture f;
        f.signIn();
        const TableCartDrafts one{{3, {newLine(tea(), 1)}}};
        const TableCartDrafts two{{4, {newLine(pizza(), 2)}}};
        // No branch is chosen yet, so this goes to the user's own branch, 7. Once branch 8 is
        // current it takes precedence, and the drafts of branch 7 stay as they were.
        persistTableDrafts(f.c(), one);
        auto branch = std::make_shared<Branch>();
        branch->id = 8;
        f.c().set(currentBranchProvider, std::shared_ptr<const Branch>(branch));
        persistTableDrafts(f.c(), two);
        QCOMPARE(f.storedDrafts(HomeBranch), one);
        QCOMPARE(f.storedDrafts(8), two);

        // another user's drafts in the same branch are left alone
        f.signIn(TenantId, HomeBranch, UserId + 1);
        persistTableDrafts(f.c(), {});
        QCOMPARE(f.storedDrafts(8), two);
    }

    void savingEmptyListsDeletesTheUsersDrafts()
    {
        CartFixture f;
        f.signIn();
        persistTableDrafts(f.c(), {{3, {newLine(tea(), 1)}}, {4, {newLine(tea(), 2)}}});
        QCOMPARE(f.storedDrafts().size(), 2);
        // Saving replaces the user's whole set: table 3 goes because its list is empty, and table
        // 4 because it is no longer mentioned.
        persistTableDrafts(f.c(), {{3, {}}});
        QVERIFY(f.storedDrafts().isEmpty());
    }

    void withoutTenantNothingIsSavedButDraftsStillLoad()
    {
        CartFixture f;
        f.signIn();
        const TableCartDrafts stored{{3, {newLine(tea(), 1)}}};
        persistTableDrafts(f.c(), stored);
        // The same user signs in again without a tenant. Saving then does nothing and does not
        // fail, while loading needs only the user and the branch and still finds the earlier
        // drafts.
        f.signIn(std::nullopt);
        persistTableDrafts(f.c(), {{4, {newLine(pizza(), 1)}}});
        QCOMPARE(f.storedDrafts(), stored);
        loadPersistedTableDrafts(f.c());
        QCOMPARE(f.drafts(), stored);
    }

    void loadingWithoutABranchGivesNoDrafts()
    {
        CartFixture f;
        f.signIn(TenantId, std::nullopt);
        // Drafts already in memory have to go: loading without a branch sets an empty result and
        // does not leave the old state in place.
        f.c().set(tableCartDraftsProvider, TableCartDrafts{{1, {newLine(tea(), 1)}}});
        loadPersistedTableDrafts(f.c());
        QVERIFY(f.drafts().isEmpty());
    }

    void loadingForAGoneScreenSetsNothing()
    {
        CartFixture f;
        f.signIn();
        persistTableDrafts(f.c(), {{3, {newLine(tea(), 1)}}});
        int asked = 0;
        // The callback says whether the screen is still there. It answers yes before loading and
        // no on the second question, so the decoded drafts must be thrown away. The call below
        // says no at once.
        loadPersistedTableDrafts(f.c(), [&asked] { return ++asked < 2; });
        QCOMPARE(asked, 2); // asked again after decoding
        QVERIFY(f.drafts().isEmpty());
        loadPersistedTableDrafts(f.c(), [] { return false; });
        QVERIFY(f.drafts().isEmpty());
    }

    void storedDraftLinesReadBack_data()
    {
        QTest::addColumn<QString>("removedKey");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<int>("quantity");
        QTest::newRow("complete line") << QString() << true << 3;
        // Quantity is the one key of these three with a default. A missing price or line id fails
        // the whole restore.
        QTest::newRow("no quantity reads as 1") << u"quantity"_s << true << 1;
        QTest::newRow("no unit price fails the restore") << u"unit_price"_s << false << 0;
        QTest::newRow("no line id fails the restore") << u"line_id"_s << false << 0;
    }

    void storedDraftLinesReadBack()
    {
        QFETCH(QString, removedKey);
        QFETCH(bool, loads);
        QFETCH(int, quantity);
        // Fills in each optional field, including the lock, round and source order item, so that
        // the final comparison would show one lost on the way.
        CartItem line{.lineId = u"12_3_7:2"_s, .menuItem = pizza(), .variationId = 3, .variationName = u"Large"_s,
                      .unitPrice = 150.0, .basePrice = 120.0, .addons = {cartAddon(7, 2)}, .sourceOrderItemId = 77,
                      .sourceRound = 2, .isLocked = true, .quantity = 3};
        JsonMap written = cartItemToJson(line);
        if (!removedKey.isEmpty())
            written.remove(removedKey);
        JsonList list;
        list.append(written);

        CartFixture f;
        f.signIn();
        // Writes the text straight into the store, because a line with a missing key could not be
        // produced by saving a cart.
        f.store()->saveTableDrafts(UserId, TenantId, HomeBranch, {{11, QString::fromUtf8(Json::write(list))}});
        const TableCartDrafts earlier{{2, {newLine(tea(), 1)}}};
        f.c().set(tableCartDraftsProvider, earlier);
        if (!loads) {
            QVERIFY_THROWS_EXCEPTION(JsonError, loadPersistedTableDrafts(f.c()));
            // A failed restore keeps the drafts that were in memory, while a successful one
            // replaces them: table 2 is gone from the result below.
            QCOMPARE(f.drafts(), earlier);
            return;
        }
        loadPersistedTableDrafts(f.c());
        line.quantity = quantity;
        QCOMPARE(f.drafts(), (TableCartDrafts{{11, {line}}}));
    }

    // Both levels are checked: the draft itself must be a list, and each entry in it an object.
    // Neither {} nor [1] may pass as an empty cart.
    void draftThatIsNotAListFailsTheRestore()
    {
        CartFixture f;
        f.signIn();
        f.store()->saveTableDrafts(UserId, TenantId, HomeBranch, {{1, u"{}"_s}});
        QVERIFY_THROWS_EXCEPTION(JsonError, loadPersistedTableDrafts(f.c()));
        f.store()->saveTableDrafts(UserId, TenantId, HomeBranch, {{1, u"[1]"_s}});
        QVERIFY_THROWS_EXCEPTION(JsonError, loadPersistedTableDrafts(f.c()));
    }

    void sessionResetStartsAnEmptyCart()
    {
        CartFixture f;
        f.signIn();
        f.selectTable(4);
        f.c().set(orderTypeProvider, OrderTypes::takeaway);
        f.cart()->addToCart(tea());
        f.c().set(cartZoneAdjustmentAmountProvider, std::optional<double>(2.0));
        // Resets the cart, the drafts in memory, the edited order and the selected table. The
        // order type and the repricing figure keep their values.
        f.c().resetSession();
        QVERIFY(f.lines().isEmpty());
        QVERIFY(f.drafts().isEmpty());
        QCOMPARE(f.c().read(editingOrderProvider), std::optional<OrderData>());
        QCOMPARE(f.c().read(selectedTableProvider), std::optional<RestaurantTable>());
        QCOMPARE(f.c().read(orderTypeProvider), OrderTypes::takeaway);
        QCOMPARE(f.c().read(cartZoneAdjustmentAmountProvider), std::optional<double>(2.0));
        // the parked cart stays on disk for the next session
        QCOMPARE(f.storedDrafts().value(4), QList<CartItem>{newLine(tea(), 1)});
    }
};

// Closes the test class with its main function; the moc file follows because the Q_OBJECT class is
// defined in this source file.
BRIVANTA_TEST_GUILESS_MAIN(TestCart)
#include "tst_cart.moc"
