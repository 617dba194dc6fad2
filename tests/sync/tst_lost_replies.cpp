// Writes whose reply is lost after the backend stored them, as a restaurant's
// Wi-Fi loses it: the reply held past the client's limit, the connection
// closed before the first reply byte (Qt then sends the request again by
// itself), or the backend gone right after the write (Qt's re-send refused).
// Whatever became of the reply, every write kind the application sends ends
// with the backend holding it once, and a change made offline meanwhile ends
// as had the steps been made online.

#include <QRegularExpression>
#include <QTest>

#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/storage/offline_order_store_provider.h"
#include "core/storage/offline_order_sync_service.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_replay_rules.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/row_deletion.h"
#include "features/admin/providers/staff_service.h"
#include "features/crm/providers/crm_service.h"
#include "features/crm/providers/reservations_service.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/managed_categories_service.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "features/manager/providers/managed_tables_service.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/promotions/providers/discounts_service.h"
#include "features/promotions/providers/loyalty_admin_service.h"
#include "features/qrcodes/providers/qr_codes_service.h"
#include "server/orders/order_service.h"
#include "server/store/database.h"
#include "features/pos/models/order_edit_rounds.h"
#include "support/order_service_test_access.h"
#include "support/order_terminal.h"
#include "support/test_environment.h"
#include "support/test_main.h"
#include "sync/sync_test_support.h"

using namespace brivanta;
using namespace Qt::StringLiterals;
using brivanta::server::BackendServer;
using brivanta::server::FaultRule;
namespace demo = brivanta::server::demo;
using SyncTest::map;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

// The three ways a reply can be lost, turned into a backend fault by loseTheReply. In each case
// the route has already run, so the backend holds the write and the values differ just in what the
// client sees. With Dropped the write normally succeeds through Qt's second request; with Held and
// Stopped the terminal is left with a write that it has to queue and replay.
enum class Loss {
    Dropped, //!< the connection closes before the reply: Qt sends the request again
    Held,    //!< the reply comes after the client gave up
    Stopped, //!< the backend goes right after the write: Qt's re-send is refused
};

//! What a scene of one write kind knows of the rows it set up.
struct LostReplyScene
{
    // The row the kind works on, such as a category, an ingredient or the table of a QR code. It
    // stays 0 until prepare or act fills it in. The split case of lostLetGo puts the temporary id
    // of a guest's share here, which is negative.
    qint64 id = 0;
    // A second number whose meaning depends on the kind: the starting stock in tenths for restock
    // and wastage, the id of the target table for transfer.
    qint64 other = 0;
    // Set by the kinds that start from a placed order. Their act and state functions dereference
    // it without a check, so prepare must have succeeded before either of them runs.
    std::optional<OrderData> order;
};

//! One kind of write: what it needs first (made online), the user's action,
//! and the backend's state that shows how often it was applied.
struct LostReplyKind
{
    // The HTTP method in upper case. Together with the path it selects the one request whose reply
    // is lost, and later the replayed request that gets the 409.
    QString method;
    // A regular expression over the path with its /api prefix. Most patterns are anchored at both
    // ends, so that creating a row (/api/categories) and editing it (/api/categories/12) are told
    // apart.
    QString path; //!< matched against the request's path
    // May be empty, as for creates that need no earlier row; a caller that runs arbitrary kinds
    // tests it first. It runs before the fault is armed, so its own requests get normal replies.
    std::function<void(Terminal &, LostReplyScene &)> prepare;
    // Runs while the fault is armed. A QVERIFY inside it returns from this function alone, so
    // whoever calls it has to look at QTest::currentTestFailed() afterwards.
    std::function<void(Terminal &, LostReplyScene &)> act;
    // Reads the database directly instead of sending a request, so it uses up no fault, adds
    // nothing to the recorded requests and also works while the backend is not listening.
    std::function<QString(BackendServer &, const LostReplyScene &)> state;
    // Compared as text with what state returns, both right after the lost reply and again after
    // the replay.
    QString once; //!< the state with the write applied once
    //! Changes the backend between the lost reply and the replay (another
    //! terminal's or the kitchen's step).
    std::function<void(BackendServer &, const LostReplyScene &)> meanwhile;
};

// Runs a query that yields one value and gives it as text, so counts, names and sentences built in
// SQL can all be compared with the expected string of a kind. The values are bound to the question
// marks in order.
QString lostScalar(BackendServer &server, const QString &sql, const QVariantList &values = {})
{
    return server.database().scalar(sql, values).toString();
}

// The id the terminal shows for the first row of its cached list. The callers use it right after a
// create whose reply was lost, take the first row as the new one, and check that the id is
// negative, which marks it as temporary.
qint64 lostFirstStoredId(ProviderContainer &c, const StoredList &list)
{
    return c.read(offlineResourceCacheServiceProvider)->getCachedMapList(list.resourceKey, list.branchScoped).value(0).value(u"id"_s).toInteger();
}

// Looks up the id the backend gave a row, by a query on the name used when making it. It goes to
// the database and not through the terminal, which may know the row by a temporary id.
qint64 lostServerId(BackendServer &server, const QString &sql)
{
    return server.database().scalar(sql).toLongLong();
}

//! A dine-in order of one dish at a free table, placed online.
OrderData lostPlaceOrder(Terminal &t, const QString &tableNumber)
{
    // Finds the table's id by its number, places one Latte there and returns the order as the
    // backend details it. It needs the backend online, and so belongs in a prepare step, before a
    // fault is armed.
    ProviderContainer &c = t.c();
    const JsonValue tables = await(c.read(ApiClient::provider)->get(u"/tables"_s)).data();
    // Stays empty when no table has the number; the order would then be placed with the table's
    // number but without an id.
    std::optional<qint64> table;
    for (const JsonValue &row : tables.toArray()) {
        if (row.toMap().value(u"table_number"_s).toString() == tableNumber)
            table = row.toMap().value(u"id"_s).toInteger();
    }
    // The dish id comes from the terminal's menu, while the name and price are fixed here.
    MenuItem latte;
    latte.id = t.menu().value(u"Latte"_s);
    latte.name = u"Latte"_s;
    latte.price = 180;
    const OrderPlacementResult placed = await(c.read(orderServiceProvider)->placeOrder({cartLine(latte, 1, 180)}, u"Dine-in"_s, table, tableNumber));
    // An exception is used because QVERIFY contains a plain return and cannot stand in a function
    // that returns a value. The tests catch it and turn it into a failure with this text.
    if (!placed.success || !placed.order)
        throw std::runtime_error("the order was not placed");
    // The order is fetched again by its id so that the scene holds the full detail, including the
    // lines that a later round has to repeat in its cart.
    return *await(c.read(orderServiceProvider)->fetchOrderDetail(placed.order->value(u"id"_s).toInteger()));
}

//! The order's lines as the cart holds them when it is opened again, and
//! more of a dish.
QList<CartItem> lostCartWithOneMore(Terminal &t, const OrderData &order, const QString &dish = u"Masala Chai"_s, int quantity = 2)
{
    // An update is given the whole cart, so the existing lines must come along with the new one.
    // One Latte and the default two Masala Chai make 2 lines and 3 dishes.
    QList<CartItem> cart = cartOf(order);
    MenuItem more;
    more.id = t.menu().value(dish);
    more.name = dish;
    // The same price is used whatever dish is asked for. The states these tests compare count
    // lines and quantities, so the amount does not affect them.
    more.price = 60;
    cart.append(cartLine(more, quantity, 60));
    return cart;
}

//! An ingredient of 4 kg made online; other holds its stock in tenths.
void lostMakeIngredient(Terminal &t, LostReplyScene &scene)
{
    // Used as the prepare step of restock and wastage, and as the ingredient of the recipe test.
    // The reply does not need to be read, since the id is looked up in the database below.
    await(t.c().read(inventoryServiceProvider)->createIngredient(map({{u"name"_s, u"Saffron"_s}, {u"unit"_s, u"kg"_s}, {u"stock_quantity"_s, 4.0},
                                                                      {u"low_stock_threshold"_s, 1.0}, {u"cost_per_unit"_s, 30.0}})));
    scene.id = lostServerId(t.backend().server(), u"SELECT id FROM ingredients WHERE name = 'Saffron'"_s);
    // 4.0 kg times ten. The states subtract this from the stock read later, which turns the result
    // into the change made by the write, in whole numbers.
    scene.other = 40;
}

// Builds the description of one write kind from its name. The braces fill the members of
// LostReplyKind in order: method, path, prepare, act, state, once and, where given, meanwhile; an
// empty pair of braces stands for no prepare step. The last return has no test of the name, so an
// unknown or misspelt name yields the payment kind instead of an error.
LostReplyKind lostReplyKind(const QString &name)
{
    // Counts the lines and dishes of the scene's order in one text, such as '2 lines, 3 dishes'.
    // COALESCE turns the NULL sum of an order without lines into 0; otherwise the whole text would
    // become NULL.
    const auto orderLines = [](BackendServer &s, const LostReplyScene &scene) {
        return lostScalar(s, u"SELECT COUNT(*) || ' lines, ' || COALESCE(SUM(quantity), 0) || ' dishes' FROM order_items WHERE order_id = ?"_s,
                          {scene.order->id});
    };
    // Shared prepare step: the order at table T4 is placed with its reply intact, so the write
    // under test starts from an order the backend and the terminal both know.
    const auto placeOrder = [](Terminal &t, LostReplyScene &scene) { scene.order = lostPlaceOrder(t, u"T4"_s); };
    // Shared act: the order's cart with two Masala Chai more. updateOrder must report success
    // although the reply is lost, since the user's change is kept either way.
    const auto addRound = [](Terminal &t, LostReplyScene &scene) {
        QVERIFY(await(t.c().read(orderServiceProvider)->updateOrder(*scene.order, lostCartWithOneMore(t, *scene.order), scene.order->id)));
    };
    // Nothing makes a category named Broths before the act, so a count of 1 means applied once and
    // a second application would show as 2. The other creates below are judged by such a count
    // too.
    if (name == u"create category")
        return {u"POST"_s, u"^/api/categories$"_s, {},
                [](Terminal &t, LostReplyScene &) {
                    await(t.c().read(managedCategoriesServiceProvider)->createCategory(map({{u"name"_s, u"Broths"_s}, {u"slug"_s, u"broths"_s}})));
                },
                [](BackendServer &s, const LostReplyScene &) { return lostScalar(s, u"SELECT COUNT(*) FROM categories WHERE name = 'Broths'"_s); },
                u"1"_s};
    // An edit leaves the same name however often it is applied, so the state shows that it
    // arrived. That the replay does not end in a refusal is seen from the empty queue the test
    // checks afterwards.
    if (name == u"edit category")
        return {u"PUT"_s, u"^/api/categories/\\d+$"_s,
                [](Terminal &t, LostReplyScene &scene) {
                    await(t.c().read(managedCategoriesServiceProvider)->createCategory(map({{u"name"_s, u"Broths"_s}, {u"slug"_s, u"broths"_s}})));
                    // The edit is addressed to the backend's real id, since the category was made
                    // online.
                    scene.id = lostServerId(t.backend().server(), u"SELECT id FROM categories WHERE name = 'Broths'"_s);
                },
                [](Terminal &t, LostReplyScene &scene) {
                    await(t.c().read(managedCategoriesServiceProvider)->updateCategory(scene.id, map({{u"name"_s, u"Soups"_s}, {u"slug"_s, u"soups-2"_s}})));
                },
                [](BackendServer &s, const LostReplyScene &scene) {
                    return lostScalar(s, u"SELECT name FROM categories WHERE id = ?"_s, {scene.id});
                },
                u"Soups"_s};
    // The replay of a delete can meet a row that is already gone. The count stays 0 in either
    // case, and the test's check of the queue shows whether the terminal took the write as done.
    if (name == u"delete category")
        return {u"DELETE"_s, u"^/api/categories/\\d+$"_s,
                [](Terminal &t, LostReplyScene &scene) {
                    await(t.c().read(managedCategoriesServiceProvider)->createCategory(map({{u"name"_s, u"Broths"_s}, {u"slug"_s, u"broths"_s}})));
                    scene.id = lostServerId(t.backend().server(), u"SELECT id FROM categories WHERE name = 'Broths'"_s);
                },
                [](Terminal &t, LostReplyScene &scene) { await(t.c().read(managedCategoriesServiceProvider)->deleteCategory(scene.id)); },
                [](BackendServer &s, const LostReplyScene &) { return lostScalar(s, u"SELECT COUNT(*) FROM categories WHERE name = 'Broths'"_s); },
                u"0"_s};
    // The same ingredient that lostMakeIngredient makes, but here the create itself is the write
    // whose reply is lost. The case of a restock behind it in lostLetGo relies on the name and on
    // the stock of 4.0.
    if (name == u"create ingredient")
        return {u"POST"_s, u"^/api/ingredients$"_s, {},
                [](Terminal &t, LostReplyScene &) {
                    await(t.c().read(inventoryServiceProvider)->createIngredient(map({{u"name"_s, u"Saffron"_s}, {u"unit"_s, u"kg"_s}, {u"stock_quantity"_s, 4.0},
                                                                                      {u"low_stock_threshold"_s, 1.0}, {u"cost_per_unit"_s, 30.0}})));
                },
                [](BackendServer &s, const LostReplyScene &) { return lostScalar(s, u"SELECT COUNT(*) FROM ingredients WHERE name = 'Saffron'"_s); },
                u"1"_s};
    // This create is also used by lostCreate, whose pricing zone case counts rows by exactly this
    // name, so the two must be changed together.
    if (name == u"create pricing zone")
        return {u"POST"_s, u"^/api/pricing-zones$"_s, {},
                [](Terminal &t, LostReplyScene &) {
                    await(t.c().read(pricingZonesServiceProvider)->createZone(map({{u"name"_s, u"Rooftop Terrace"_s}, {u"default_adjustment_type"_s, u"percentage"_s},
                                                                                   {u"default_adjustment_value"_s, 10}})));
                },
                [](BackendServer &s, const LostReplyScene &) { return lostScalar(s, u"SELECT COUNT(*) FROM pricing_zones WHERE name = 'Rooftop Terrace'"_s); },
                u"1"_s};
    // The number R9 is the created name that the table case of lostCreate counts; changing it here
    // means changing it there.
    if (name == u"create table")
        return {u"POST"_s, u"^/api/tables$"_s, {},
                [](Terminal &t, LostReplyScene &) {
                    await(t.c().read(managedTablesServiceProvider)->createTable(map({{u"table_number"_s, u"R9"_s}, {u"capacity"_s, 4}})));
                },
                [](BackendServer &s, const LostReplyScene &) { return lostScalar(s, u"SELECT COUNT(*) FROM restaurant_tables WHERE table_number = 'R9'"_s); },
                u"1"_s};
    if (name == u"create tax")
        return {u"POST"_s, u"^/api/taxes$"_s, {},
                [](Terminal &t, LostReplyScene &) {
                    await(t.c().read(managedTaxesServiceProvider)->createTax(map({{u"name"_s, u"Cess"_s}, {u"rate"_s, 1.0}, {u"type"_s, u"percentage"_s}})));
                },
                [](BackendServer &s, const LostReplyScene &) { return lostScalar(s, u"SELECT COUNT(*) FROM taxes WHERE name = 'Cess'"_s); },
                u"1"_s};
    if (name == u"create discount")
        return {u"POST"_s, u"^/api/discounts$"_s, {},
                [](Terminal &t, LostReplyScene &) {
                    await(t.c().read(discountsServiceProvider)->createDiscount(map({{u"name"_s, u"Festive"_s}, {u"code"_s, u"FEST"_s}, {u"type"_s, u"percentage"_s},
                                                                                    {u"value"_s, 12.5}})));
                },
                [](BackendServer &s, const LostReplyScene &) { return lostScalar(s, u"SELECT COUNT(*) FROM discounts WHERE name = 'Festive'"_s); },
                u"1"_s};
    if (name == u"create customer")
        return {u"POST"_s, u"^/api/customers$"_s, {},
                [](Terminal &t, LostReplyScene &) { await(t.c().read(crmServiceProvider)->createCustomer(u"Asha Rao"_s, u"9555500071"_s)); },
                [](BackendServer &s, const LostReplyScene &) { return lostScalar(s, u"SELECT COUNT(*) FROM customers WHERE name = 'Asha Rao'"_s); },
                u"1"_s};
    if (name == u"create reservation")
        return {u"POST"_s, u"^/api/reservations$"_s, {},
                [](Terminal &t, LostReplyScene &) {
                    // Tomorrow's date keeps the 20:00 booking in the future at whatever hour the
                    // test is run.
                    const QString day = QDate::currentDate().addDays(1).toString(Qt::ISODate);
                    await(t.c().read(reservationsServiceProvider)
                              ->createReservation(map({{u"customer_name"_s, u"Meera Iyer"_s}, {u"phone"_s, u"9000000042"_s}, {u"party_size"_s, 2},
                                                       {u"date"_s, day}, {u"time"_s, u"20:00"_s}})));
                },
                [](BackendServer &s, const LostReplyScene &) { return lostScalar(s, u"SELECT COUNT(*) FROM reservations WHERE customer_name = 'Meera Iyer'"_s); },
                u"1"_s};
    // The pattern ends in /status, so it singles out the status change from the POST that makes
    // the reservation.
    if (name == u"reservation status")
        return {u"PATCH"_s, u"^/api/reservations/\\d+/status$"_s,
                [](Terminal &t, LostReplyScene &scene) {
                    const QString day = QDate::currentDate().addDays(1).toString(Qt::ISODate);
                    await(t.c().read(reservationsServiceProvider)
                              ->createReservation(map({{u"customer_name"_s, u"Meera Iyer"_s}, {u"phone"_s, u"9000000042"_s}, {u"party_size"_s, 2},
                                                       {u"date"_s, day}, {u"time"_s, u"20:00"_s}})));
                    // The status change needs the backend's id, which is found by the customer
                    // name just used.
                    scene.id = lostServerId(t.backend().server(), u"SELECT id FROM reservations WHERE customer_name = 'Meera Iyer'"_s);
                },
                [](Terminal &t, LostReplyScene &scene) { await(t.c().read(reservationsServiceProvider)->updateStatus(scene.id, u"Confirmed"_s)); },
                [](BackendServer &s, const LostReplyScene &scene) { return lostScalar(s, u"SELECT status FROM reservations WHERE id = ?"_s, {scene.id}); },
                u"Confirmed"_s};
    // Makes a table of its own first. The codes are counted by that table's id, so codes that
    // belong to other tables do not enter the result.
    if (name == u"create QR code")
        return {u"POST"_s, u"^/api/qr-codes$"_s,
                [](Terminal &t, LostReplyScene &scene) {
                    await(t.c().read(managedTablesServiceProvider)->createTable(map({{u"table_number"_s, u"Q7"_s}, {u"capacity"_s, 2}})));
                    scene.id = lostServerId(t.backend().server(), u"SELECT id FROM restaurant_tables WHERE table_number = 'Q7'"_s);
                },
                [](Terminal &t, LostReplyScene &scene) { await(t.c().read(qrCodesServiceProvider)->generateQR(scene.id, u"Q7"_s)); },
                [](BackendServer &s, const LostReplyScene &scene) { return lostScalar(s, u"SELECT COUNT(*) FROM qr_codes WHERE table_id = ?"_s, {scene.id}); },
                u"1"_s};
    if (name == u"create menu item (form)")
        return {u"POST"_s, u"^/api/menu-items$"_s,
                [](Terminal &t, LostReplyScene &scene) {
                    // Any existing category will do for the new dish; the lowest id is a
                    // repeatable choice.
                    scene.id = lostServerId(t.backend().server(), u"SELECT MIN(id) FROM categories"_s);
                },
                [](Terminal &t, LostReplyScene &scene) {
                    // This kind goes through saveMenuItem with a draft, as the form does. The
                    // draft is given no id here, and the request expected is the POST that creates
                    // a dish.
                    ManagedMenuItemDraft dish;
                    dish.name = u"Smoked Paneer Skewer"_s;
                    dish.slug = u"smoked-paneer-skewer"_s;
                    dish.categoryId = scene.id;
                    dish.price = 240;
                    await(t.c().read(managedMenuItemsServiceProvider)->saveMenuItem(dish));
                },
                [](BackendServer &s, const LostReplyScene &) { return lostScalar(s, u"SELECT COUNT(*) FROM menu_items WHERE name = 'Smoked Paneer Skewer'"_s); },
                u"1"_s};
    if (name == u"edit staff")
        return {u"PUT"_s, u"^/api/users/\\d+$"_s,
                [](Terminal &t, LostReplyScene &scene) {
                    // The user is looked up by e-mail, because renaming is what the act does and
                    // the id is what the state is read by afterwards.
                    scene.id = t.backend().server().database().scalar(u"SELECT id FROM users WHERE email = ?"_s, {demo::WaiterEmail}).toLongLong();
                },
                [](Terminal &t, LostReplyScene &scene) {
                    await(t.c().read(staffServiceProvider)->updateStaff(scene.id, map({{u"name"_s, u"Ravi Renamed"_s}})));
                },
                [](BackendServer &s, const LostReplyScene &scene) { return lostScalar(s, u"SELECT name FROM users WHERE id = ?"_s, {scene.id}); },
                u"Ravi Renamed"_s};
    // Restocking adds to a number, so a second application would change the result: 4.0 kg plus
    // 2.5 kg is 65 tenths, less the 40 at the start gives +25. Applied twice it would read +50.
    if (name == u"restock")
        return {u"POST"_s, u"^/api/ingredients/\\d+/restock$"_s,
                lostMakeIngredient,
                [](Terminal &t, LostReplyScene &scene) { await(t.c().read(inventoryServiceProvider)->restockIngredient(scene.id, 2.5, 28.0)); },
                [](BackendServer &s, const LostReplyScene &scene) {
                    // Stock is stored as a floating-point number. Rounding ten times its value to
                    // a whole number keeps a tiny binary error, such as 6.499999 for 6.5, out of
                    // the text comparison.
                    const qint64 tenths = std::llround(s.database().scalar(u"SELECT stock_quantity FROM ingredients WHERE id = ?"_s, {scene.id}).toDouble() * 10);
                    return u"+%1 tenths"_s.arg(tenths - scene.other);
                },
                u"+25 tenths"_s};
    // One write has two effects, a log row and a lower stock, and the state shows both. 4.0 kg
    // less 1.5 kg is 25 tenths, less the 40 at the start gives -15. A repeat that touched just one
    // of them would show as well.
    if (name == u"wastage")
        return {u"POST"_s, u"^/api/wastage$"_s,
                lostMakeIngredient,
                [](Terminal &t, LostReplyScene &scene) {
                    await(t.c().read(inventoryServiceProvider)->logWastage(map({{u"ingredient_id"_s, scene.id}, {u"quantity"_s, 1.5}, {u"reason"_s, u"Expired"_s}})));
                },
                [](BackendServer &s, const LostReplyScene &scene) {
                    const qint64 tenths = std::llround(s.database().scalar(u"SELECT stock_quantity FROM ingredients WHERE id = ?"_s, {scene.id}).toDouble() * 10);
                    return u"%1 logged, %2 tenths"_s.arg(lostScalar(s, u"SELECT COUNT(*) FROM wastage_logs WHERE ingredient_id = ?"_s, {scene.id}))
                        .arg(tenths - scene.other);
                },
                u"1 logged, -15 tenths"_s};
    // The pattern is a prefix without an end anchor, so it matches whatever follows /api/loyalty/
    // in a POST. The customer is made under /api/customers and does not match.
    if (name == u"loyalty adjustment")
        return {u"POST"_s, u"^/api/loyalty/"_s,
                [](Terminal &t, LostReplyScene &scene) {
                    await(t.c().read(crmServiceProvider)->createCustomer(u"Asha Rao"_s, u"9555500071"_s));
                    scene.id = lostServerId(t.backend().server(), u"SELECT id FROM customers WHERE name = 'Asha Rao'"_s);
                },
                [](Terminal &t, LostReplyScene &scene) { await(t.c().read(loyaltyAdminServiceProvider)->adjustPoints(scene.id, 7, u"Birthday"_s)); },
                [](BackendServer &s, const LostReplyScene &scene) {
                    // The sum of the customer's ledger is 7 when the adjustment was booked once
                    // and 14 when booked twice. COALESCE gives 0 for a customer without entries.
                    return lostScalar(s, u"SELECT COALESCE(SUM(points), 0) FROM loyalty_transactions WHERE customer_id = ?"_s, {scene.id});
                },
                u"7"_s};
    // The placed order has 1 Latte; the round adds 2 Masala Chai, which makes 2 lines and 3
    // dishes. Adding the round a second time would give 5 dishes.
    if (name == u"add round")
        return {u"PUT"_s, u"^/api/orders/\\d+$"_s, placeOrder, addRound, orderLines, u"2 lines, 3 dishes"_s};
    // The same write as the plain round, with the order's status changed on the backend between
    // the lost reply and the replay. The expected lines stay the same, so the replay may neither
    // add the round again nor end as a refusal because of the new status.
    if (name == u"add round, the kitchen moving meanwhile")
        return {u"PUT"_s, u"^/api/orders/\\d+$"_s, placeOrder, addRound, orderLines, u"2 lines, 3 dishes"_s,
                [](BackendServer &s, const LostReplyScene &scene) {
                    // Served: the round the lost reply added is frozen now.
                    s.database().exec(u"UPDATE orders SET status = 'Served' WHERE id = ?"_s, {scene.order->id});
                }};
    if (name == u"status")
        return {u"PATCH"_s, u"^/api/orders/\\d+/status$"_s, placeOrder,
                [](Terminal &t, LostReplyScene &scene) {
                    // The check is made while the reply is being lost, so it says that the
                    // terminal takes the change as applied for the user even though the backend's
                    // answer did not arrive in the usual way.
                    QVERIFY(await(t.c().read(orderServiceProvider)->changeOrderStatus(scene.order->id, u"Preparing"_s)).applied);
                },
                [](BackendServer &s, const LostReplyScene &scene) { return lostScalar(s, u"SELECT status FROM orders WHERE id = ?"_s, {scene.order->id}); },
                u"Preparing"_s};
    if (name == u"transfer")
        return {u"POST"_s, u"^/api/orders/\\d+/transfer$"_s,
                [](Terminal &t, LostReplyScene &scene) {
                    scene.order = lostPlaceOrder(t, u"T4"_s);
                    // Table numbers can repeat between branches, so the query is limited to the
                    // terminal's branch. The id goes into other, as id is not needed: the order
                    // itself is held by the scene.
                    scene.other = lostServerId(t.backend().server(), u"SELECT id FROM restaurant_tables WHERE table_number = 'T8' AND branch_id = %1"_s.arg(t.branchId()));
                },
                [](Terminal &t, LostReplyScene &scene) {
                    QVERIFY(await(t.c().read(orderServiceProvider)->transferOrder(scene.order->id, scene.other, u"T8"_s)).success);
                },
                [](BackendServer &s, const LostReplyScene &scene) {
                    // The table number written on the order shows the move. A repeated transfer
                    // would leave the same text, so here too the check of the queue after the
                    // replay carries the rest.
                    return lostScalar(s, u"SELECT table_number FROM orders WHERE id = ?"_s, {scene.order->id});
                },
                u"T8"_s};
    if (name == u"split")
        return {u"POST"_s, u"^/api/orders/\\d+/splits$"_s, placeOrder,
                [](Terminal &t, LostReplyScene &scene) {
                    // Two guests give two rows in bill_splits. A second set added beside the first
                    // would make the count 4.
                    const QList<JsonMap> guests{map({{u"label"_s, u"Guest 1"_s}}), map({{u"label"_s, u"Guest 2"_s}})};
                    QVERIFY(await(t.c().read(orderServiceProvider)->createSplits(guests, scene.order->id, u"equal"_s)).success);
                },
                [](BackendServer &s, const LostReplyScene &scene) {
                    return lostScalar(s, u"SELECT COUNT(*) FROM bill_splits WHERE order_id = ?"_s, {scene.order->id});
                },
                u"2"_s};
    // "payment"
    return {u"POST"_s, u"^/api/orders/\\d+/complete-payment$"_s, placeOrder,
            [](Terminal &t, LostReplyScene &scene) {
                // 500 is tendered in cash for an order of one dish at 180. This is the kind that
                // lostReplyKind falls back to when no name above matches.
                OrderPayment payment;
                payment.orderId = scene.order->id;
                payment.paymentMethod = u"Cash"_s;
                payment.amountTendered = 500;
                QVERIFY(await(t.c().read(orderServiceProvider)->completePayment(payment)).success);
            },
            [](BackendServer &s, const LostReplyScene &scene) {
                // The order's id is bound twice because the inner query for the payment status has
                // a placeholder of its own. A payment booked twice would read '2 payment'.
                return lostScalar(s, u"SELECT COUNT(*) || ' payment, ' || (SELECT payment_status FROM orders WHERE id = ?) FROM payments WHERE order_id = ?"_s,
                                  {scene.order->id, scene.order->id});
            },
            u"1 payment, Paid"_s};
}

//! An order placed through the cart: the orders the backend holds.
LostReplyKind lostPlacement()
{
    // Kept apart from lostReplyKind, which does not know a placement by name. The tests that need
    // it call this function themselves.
    return {u"POST"_s, u"^/api/orders$"_s, {},
            [](Terminal &t, LostReplyScene &) {
                MenuItem latte;
                latte.id = t.menu().value(u"Latte"_s);
                latte.name = u"Latte"_s;
                latte.price = 180;
                // Two of the same dish in a single cart line, sent without a table. The quantity
                // of 2 lets the state tell one order from two by the dishes as well.
                QVERIFY(await(t.c().read(orderServiceProvider)->placeOrder({cartLine(latte, 2, 180)}, u"Takeaway"_s)).success);
            },
            [](BackendServer &s, const LostReplyScene &) {
                // The join yields one row for each order line, so the count equals the number of
                // orders as long as each has a single line, as here. The query covers the whole
                // database and therefore expects no other orders with lines. A second copy would
                // read '2 orders, 4 dishes'.
                return lostScalar(s, u"SELECT COUNT(*) || ' orders, ' || COALESCE(SUM(quantity), 0) || ' dishes' FROM orders o"
                                     " JOIN order_items i ON i.order_id = o.id"_s);
            },
            u"1 orders, 2 dishes"_s};
}

// The kinds that everyWriteIsAppliedOnce runs, 23 names with three losses each, so 69 rows. Each
// name must be spelt as in lostReplyKind; one that is not would silently run the payment again. A
// new kind needs an entry here as well as its branch there.
const QStringList LostReplyKinds{u"create category"_s, u"edit category"_s, u"delete category"_s, u"create ingredient"_s, u"create pricing zone"_s,
                                 u"create table"_s, u"create tax"_s, u"create discount"_s, u"create customer"_s, u"create reservation"_s,
                                 u"reservation status"_s, u"create QR code"_s, u"create menu item (form)"_s, u"edit staff"_s, u"restock"_s,
                                 u"wastage"_s, u"loyalty adjustment"_s, u"add round"_s, u"add round, the kitchen moving meanwhile"_s,
                                 u"status"_s, u"transfer"_s, u"split"_s, u"payment"_s};

//! A row made online whose create lost its reply, then changed offline by
//! the id the terminal shows for it.
struct LostCreate
{
    // The terminal's stored list in which the new row appears; lostFirstStoredId reads the
    // temporary id from it.
    StoredList list;
    QString name; //!< the create's write kind (lostReplyKind)
    // Called with the temporary id while the backend is stopped, so the change is queued behind
    // the create that is still waiting.
    std::function<void(Terminal &, qint64 id)> edit;
    // The other possible change, under the same conditions as edit. A test row uses one of the
    // two, not both.
    std::function<void(Terminal &, qint64 id)> remove;
    //! How many rows the backend holds under the created name, and under the edited one.
    std::function<QString(BackendServer &)> state;
};

// Pairs a create from lostReplyKind with the changes that can follow it offline. As there, the
// last return catches every name not tested above, here as the pricing zone. The created names
// counted below must match the ones the create kinds use.
LostCreate lostCreate(const QString &name)
{
    // Makes the state function of a row kind. The outer call fixes the table, the column and the
    // two names; the inner function, run later against the backend, does the counting.
    const auto counts = [](const QString &table, const QString &column, const QString &made, const QString &edited) {
        // The captures are copies, because the returned function is run long after the arguments
        // of the outer call are gone.
        return [=](BackendServer &s) {
            // Equality in the query keeps the two names apart, so 'Clear Broths' is not counted
            // under 'Broths'. After an edit that reached the created row the text is '0 Broths, 1
            // Clear Broths'; an edit that made a second row would leave 1 in both places. Table
            // and column are put into the text, since SQL cannot bind them, and the names are
            // bound.
            return u"%1 %2, %3 %4"_s.arg(lostScalar(s, u"SELECT COUNT(*) FROM %1 WHERE %2 = ?"_s.arg(table, column), {made}), made,
                                         lostScalar(s, u"SELECT COUNT(*) FROM %1 WHERE %2 = ?"_s.arg(table, column), {edited}), edited);
        };
    };
    if (name == u"category")
        return {CatalogueLists::categories, u"create category"_s,
                [](Terminal &t, qint64 id) {
                    // The slug stays that of the create while the name changes, so the edit looks
                    // like the renaming of the same category.
                    await(t.c().read(managedCategoriesServiceProvider)->updateCategory(id, map({{u"name"_s, u"Clear Broths"_s}, {u"slug"_s, u"broths"_s}})));
                },
                [](Terminal &t, qint64 id) { await(t.c().read(managedCategoriesServiceProvider)->deleteCategory(id)); },
                counts(u"categories"_s, u"name"_s, u"Broths"_s, u"Clear Broths"_s)};
    if (name == u"ingredient")
        return {InventoryService::ingredientsList, u"create ingredient"_s,
                [](Terminal &t, qint64 id) {
                    await(t.c().read(inventoryServiceProvider)->updateIngredient(id, map({{u"name"_s, u"Kashmiri Saffron"_s}, {u"unit"_s, u"kg"_s},
                                                                                         {u"low_stock_threshold"_s, 1.0}, {u"cost_per_unit"_s, 30.0}})));
                },
                [](Terminal &t, qint64 id) { await(t.c().read(inventoryServiceProvider)->deleteIngredient(id)); },
                counts(u"ingredients"_s, u"name"_s, u"Saffron"_s, u"Kashmiri Saffron"_s)};
    if (name == u"table")
        return {CatalogueLists::tables, u"create table"_s,
                [](Terminal &t, qint64 id) {
                    await(t.c().read(managedTablesServiceProvider)->updateTable(id, map({{u"table_number"_s, u"R10"_s}, {u"capacity"_s, 6}})));
                },
                [](Terminal &t, qint64 id) { await(t.c().read(managedTablesServiceProvider)->deleteTable(id)); },
                counts(u"restaurant_tables"_s, u"table_number"_s, u"R9"_s, u"R10"_s)};
    // "pricing zone"
    return {StoredList{PricingZonesService::ZonesKey, true}, u"create pricing zone"_s,
            [](Terminal &t, qint64 id) {
                // The name changes and the adjustment stays as created, so the two names alone
                // decide the outcome.
                await(t.c().read(pricingZonesServiceProvider)->updateZone(id, map({{u"name"_s, u"Garden Terrace"_s}, {u"default_adjustment_type"_s, u"percentage"_s},
                                                                                   {u"default_adjustment_value"_s, 10}})));
            },
            [](Terminal &t, qint64 id) { await(t.c().read(pricingZonesServiceProvider)->deleteZone(id)); },
            counts(u"pricing_zones"_s, u"name"_s, u"Rooftop Terrace"_s, u"Garden Terrace"_s)};
}

//! What the backend keeps of a reply it lets go, for a repeat of the write to
//! learn the ids it made: of every object its "id" and "round", and the
//! members holding objects or lists that still hold something; lists keep
//! every element in order, one pruned to nothing staying {}.
JsonValue lostIdsOf(const JsonValue &value)
{
    // Works depth first. For example {id: 9, status: "Pending", items: [{id: 4, name: "Latte"},
    // {name: "x"}], table: {name: "T4"}} becomes {id: 9, items: [{id: 4}, {}]}: status is a plain
    // value and is dropped, the second item keeps its place as {}, and table is left out because
    // nothing remains in it.
    if (value.isArray()) {
        // Keeping the position of each element matters because ids can then be matched to the
        // terminal's rows by index. Plain values in a list also become {}, so the length does not
        // change.
        JsonList kept;
        for (const JsonValue &element : value.toArray())
            kept.append(element.isMap() || element.isArray() ? lostIdsOf(element) : JsonValue(JsonMap()));
        return JsonValue(kept);
    }
    JsonMap kept;
    const JsonMap members = value.toMap();
    for (auto it = members.begin(); it != members.end(); ++it) {
        const QString key = Json::textOf(it.key());
        // These two members are copied as they are, whatever type their value has; the walk does
        // not go into them.
        if (key == u"id"_s || key == u"round"_s) {
            kept.insert(key, it.value());
        } else if (it.value().isMap() || it.value().isArray()) {
            const JsonValue inner = lostIdsOf(it.value());
            // A list comes back empty only if it was empty before, as its elements are kept. An
            // object can also become empty by losing its members.
            if (!(inner.isMap() ? inner.toMap().isEmpty() : inner.toArray().isEmpty()))
                kept.insert(key, inner);
        }
    }
    return JsonValue(kept);
}

//! The backend's answer to a repeat of a write it applied and whose reply it
//! let go, keeping the ids that reply named (none: a key let go before such
//! ids were kept).
FaultRule lostReplyLetGo(const QString &method, const QString &path, const JsonValue &ids = {})
{
    // The rule answers the first request that matches the method and path and then expires. It
    // must be added after actWithTheReplyLost, which clears the faults at its end.
    FaultRule gone;
    gone.method = method;
    gone.path = QRegularExpression(path);
    // One answer only: a request sent again after this 409, such as a placement repeated without
    // its key, reaches the real route.
    gone.times = 1;
    gone.status = 409;
    // The flag reply_no_longer_kept is a separate member beside the message, which lets a client
    // recognise this answer without reading its text.
    JsonMap body = map({{u"success"_s, false},
                        {u"message"_s, u"This request was already applied; its reply is no longer kept."_s},
                        {u"reply_no_longer_kept"_s, true}});
    // Without the ids argument the body has no data member at all, which is different from a data
    // member holding an empty object.
    if (!ids.isUndefined())
        body.insert(u"data"_s, ids);
    gone.body = Json::write(JsonValue(body));
    return gone;
}

//! The order as the backend holds it now (also while it does not listen).
JsonValue lostOrderNow(Terminal &t, qint64 id)
{
    // Goes to the backend's order objects in the same process, without HTTP. The result is
    // undefined when the order is not found for the user's tenant and the terminal's branch. The
    // user must have a tenant id, as it is dereferenced.
    BackendServer &s = t.backend().server();
    const std::optional<brivanta::server::OrderRecord> order = s.orders().find(*t.user().tenantId, t.branchId(), id);
    return order ? JsonValue::fromJsonValue(s.orderService().toJson(*order)) : JsonValue();
}

//! A write whose reply is lost and then let go, and a change queued offline
//! behind it that names what the write made by the terminal's temporary id.
struct LetGoCase
{
    // The first write, whose reply is lost by stopping the backend and whose replay then gets the
    // 409.
    LostReplyKind write;
    //! What the 409 keeps of the write's reply, read from the backend while
    //! nothing else changed what the write made.
    std::function<JsonValue(Terminal &, const LostReplyScene &)> ids;
    //! The change made offline behind it.
    std::function<void(Terminal &, LostReplyScene &)> behind;
    // Read after the replay, when both the first write and the change behind it should have taken
    // effect. It can differ from the state of the write itself, which covers the first step alone.
    std::function<QString(BackendServer &, const LostReplyScene &)> state;
    QString online; //!< the state the same steps made online end in
};

// Builds the cases of aWriteWhoseReplyWasLetGoStillGivesItsIds by name; the names there must be
// spelt as here. A name that matches none of the tests gives the last case, the paid share.
LetGoCase lostLetGo(const QString &name)
{
    // The write gives 2 lines and 3 dishes, and the second round adds one Gulab Jamun, so 3 lines
    // and 4 dishes are expected. If the first round's line were not recognised through the ids in
    // the 409, its two dishes could be added again.
    if (name == u"a second round names the first round's line")
        return {lostReplyKind(u"add round"_s),
                [](Terminal &t, const LostReplyScene &scene) { return lostIdsOf(lostOrderNow(t, scene.order->id)); },
                [](Terminal &t, LostReplyScene &scene) {
                    auto orders = t.c().read(orderServiceProvider);
                    // The terminal's own copy is used, not scene.order, which was read before the
                    // first round and lacks its line. Building the cart from the old order would
                    // leave out what the user sees.
                    const OrderData shown = *OrderServiceTestAccess::getLocalOrderById(*orders, scene.order->id);
                    QVERIFY(await(orders->updateOrder(shown, lostCartWithOneMore(t, shown, u"Gulab Jamun"_s, 1), scene.order->id)));
                },
                lostReplyKind(u"add round"_s).state, u"3 lines, 4 dishes"_s};
    if (name == u"a round of an order whose placement was let go")
        return {lostPlacement(),
                [](Terminal &t, const LostReplyScene &) {
                    // The database holds just this order, so the highest id is the one placed by
                    // the lost request.
                    const qint64 placed = lostServerId(t.backend().server(), u"SELECT MAX(id) FROM orders"_s);
                    // The ids are wrapped in an order member, unlike in the round's case, where
                    // the order's own members stand at the top.
                    return JsonValue(map({{u"order"_s, lostIdsOf(lostOrderNow(t, placed))}}));
                },
                [](Terminal &t, LostReplyScene &) {
                    auto orders = t.c().read(orderServiceProvider);
                    // The terminal has no backend id for this order, so it finds the order through
                    // its local records. Exactly one is expected; without that check first() could
                    // pick a different order or fail on an empty list.
                    const QList<OfflineLocalOrderRecord> copies = t.store()->getLocalOrders(t.user().id, t.branchId());
                    QCOMPARE(copies.size(), 1);
                    const OrderData shown = *OrderServiceTestAccess::getLocalOrderById(*orders, copies.first().localOrderId);
                    // The round is sent under shown.id, the local copy's own id. The 2 Latte of
                    // the placement and 1 Gulab Jamun make 2 lines and 3 dishes on a single order.
                    QVERIFY(await(orders->updateOrder(shown, lostCartWithOneMore(t, shown, u"Gulab Jamun"_s, 1), shown.id)));
                },
                [](BackendServer &s, const LostReplyScene &) {
                    // The join repeats an order for each of its lines, so DISTINCT is needed here
                    // to count orders, while the plain count gives the lines.
                    return lostScalar(s, u"SELECT COUNT(DISTINCT o.id) || ' orders, ' || COUNT(*) || ' lines, ' || SUM(i.quantity) || ' dishes'"
                                         " FROM orders o JOIN order_items i ON i.order_id = o.id"_s);
                },
                u"1 orders, 2 lines, 3 dishes"_s};
    if (name == u"restock of an ingredient made offline")
        return {lostReplyKind(u"create ingredient"_s),
                [](Terminal &t, const LostReplyScene &) {
                    // A created row needs no more than its id: the temporary id is to be mapped to
                    // this one before the restock is sent.
                    return JsonValue(map({{u"id"_s, lostServerId(t.backend().server(), u"SELECT id FROM ingredients WHERE name = 'Saffron'"_s)}}));
                },
                [](Terminal &t, LostReplyScene &) {
                    const qint64 shown = lostFirstStoredId(t.c(), InventoryService::ingredientsList);
                    // A positive id would mean that the terminal already learnt the real one, and
                    // the mapping would not be tested at all.
                    QVERIFY(shown < 0);
                    await(t.c().read(inventoryServiceProvider)->restockIngredient(shown, 2.5, 28.0));
                },
                [](BackendServer &s, const LostReplyScene &) {
                    // 4.0 kg from the create plus 2.5 kg from the restock is 6.5. The fixed format
                    // with one decimal gives the same text however the number is stored.
                    return lostScalar(s, u"SELECT printf('%.1f', stock_quantity) FROM ingredients WHERE name = 'Saffron'"_s);
                },
                u"6.5"_s};
    if (name == u"rename of a category made offline") {
        // The closures below copy the functions they need out of this object, since it ends with
        // the block while they are called later by the test.
        const LostCreate category = lostCreate(u"category"_s);
        return {lostReplyKind(category.name),
                [](Terminal &t, const LostReplyScene &) {
                    return JsonValue(map({{u"id"_s, lostServerId(t.backend().server(), u"SELECT id FROM categories WHERE name = 'Broths'"_s)}}));
                },
                [edit = category.edit](Terminal &t, LostReplyScene &) {
                    const qint64 shown = lostFirstStoredId(t.c(), CatalogueLists::categories);
                    QVERIFY(shown < 0);
                    edit(t, shown);
                },
                [state = category.state](BackendServer &s, const LostReplyScene &) { return state(s); }, u"0 Broths, 1 Clear Broths"_s};
    }
    // "a guest's share paid after a split made offline"
    LostReplyKind split = lostReplyKind(u"split"_s);
    // Replaces the act of the plain split kind, which throws the result away. This case has to
    // remember the temporary id of the first guest's share for the payment that follows.
    split.act = [](Terminal &t, LostReplyScene &scene) {
        const QList<JsonMap> guests{map({{u"label"_s, u"Guest 1"_s}}), map({{u"label"_s, u"Guest 2"_s}})};
        const OrderWriteResult made = await(t.c().read(orderServiceProvider)->createSplits(guests, scene.order->id, u"equal"_s));
        // savedOffline is required because the reply was lost: the shares must be the terminal's
        // own, with temporary ids. The size is checked before first() is used.
        QVERIFY(made.success && made.savedOffline && made.splits.size() == 2);
        scene.id = made.splits.first().id;
    };
    // The ids are taken from the order's bill_splits list alone. lostIdsOf keeps the order of the
    // elements, so the first share made on the terminal corresponds to the first element of this
    // list.
    return {split,
            [](Terminal &t, const LostReplyScene &scene) { return lostIdsOf(lostOrderNow(t, scene.order->id).toMap().value(u"bill_splits"_s)); },
            [](Terminal &t, LostReplyScene &scene) {
                // Confirms that the payment names the share by its temporary id, so reaching the
                // backend's row depends on the mapping.
                QVERIFY(scene.id < 0);
                QVERIFY(await(t.c().read(orderServiceProvider)->paySplit(scene.order->id, scene.id, u"Cash"_s)).success);
            },
            [](BackendServer &s, const LostReplyScene &scene) {
                // Each inner query looks for the label of a share by its paid flag. If no share is
                // paid, or none is left due, that part is NULL and so is the whole text, which
                // then does not match. Paying the wrong guest would swap the two labels.
                return lostScalar(s, u"SELECT (SELECT label FROM bill_splits WHERE order_id = ? AND paid = 1) || ' paid, '"
                                     " || (SELECT label FROM bill_splits WHERE order_id = ? AND paid = 0) || ' due'"_s,
                                  {scene.order->id, scene.order->id});
            },
            u"Guest 1 paid, Guest 2 due"_s};
}

} // namespace

// Lets Loss be stored in a QVariant, which the test data columns and QFETCH rely on. The macro has
// to stand at global scope, after the enum and outside the unnamed namespace.
Q_DECLARE_METATYPE(Loss)

class TestLostReplies : public QObject
{
    Q_OBJECT

private:
    // Made anew by init for each data row and destroyed by cleanup, so rows of one test do not see
    // each other's data. The terminals in the tests refer to it and must end first, which they do
    // as local variables.
    std::unique_ptr<TestBackend> m_backend;

    // Valid between init and cleanup. It is the same object before and after a stop and a new
    // start, so its data outlives the outage.
    BackendServer &server() { return m_backend->server(); }

    //! The fault that loses the reply of the write's first request.
    void loseTheReply(const LostReplyKind &kind, Loss loss)
    {
        // Chooses the request by the kind's method and path and adds one rule to the backend. The
        // rule has to be added just before the action, since it applies to the first request that
        // matches.
        FaultRule rule;
        rule.method = kind.method;
        rule.path = QRegularExpression(kind.path);
        // The route runs before the fault takes effect. This is what makes the write stored and
        // its reply lost, instead of the request failing before anything happened.
        rule.afterRoute = true;
        // One time only, so Qt's own second request after a dropped connection, or a later replay,
        // is answered normally.
        rule.times = 1;
        switch (loss) {
        case Loss::Dropped:
            rule.dropConnection = true;
            break;
        case Loss::Held:
            // One minute is far beyond the 300 ms that actWithTheReplyLost allows the client, so
            // the client gives up first.
            rule.delay = std::chrono::minutes(1);
            break;
        case Loss::Stopped:
            rule.stopListening = true;
            break;
        }
        server().addFault(rule);
    }

    //! Runs the user's action with the reply lost; while it is held, the
    //! client's limit is short, as a slow network's would be reached.
    void actWithTheReplyLost(Terminal &t, const LostReplyKind &kind, LostReplyScene &scene, Loss loss)
    {
        // The order here is fixed: shorten the client's limit, arm the fault, act, restore the
        // client, clear the faults and bring the backend back. When it returns, the terminal holds
        // a write that may be queued, and the backend is ready for the replay.
        auto api = t.c().read(ApiClient::provider);
        // Kept so that the replay later runs with the normal limits; under 300 ms a merely slow
        // answer could count as lost again.
        const std::shared_ptr<HttpClient> usual = api->httpClient;
        if (loss == Loss::Held) {
            HttpClientOptions impatient = usual->options();
            // All three limits are lowered, whichever of them the held reply would run into. The
            // new client is a copy that differs in these options.
            impatient.connectTimeout = impatient.sendTimeout = impatient.receiveTimeout = std::chrono::milliseconds(300);
            api->httpClient = usual->copyWith(impatient);
        }
        loseTheReply(kind, loss);
        kind.act(t, scene);
        api->httpClient = usual;
        // Removes a rule that was not used up, which would otherwise hit the replay or a later
        // request of the test.
        server().clearFaults();
        // The backend stopped itself through the fault and must listen again before a replay can
        // reach it. QVERIFY leaves just this function on failure, so the callers check
        // currentTestFailed().
        if (loss == Loss::Stopped)
            QVERIFY(server().start());
    }

    // Adds three rows for one kind. The columns kind and loss must have been declared in this
    // order beforehand, because the values are streamed by position.
    static void addLosses(const QString &kind)
    {
        QTest::newRow(qPrintable(kind + u", connection closed before the reply"_s)) << kind << Loss::Dropped;
        QTest::newRow(qPrintable(kind + u", reply held past the limit"_s)) << kind << Loss::Held;
        QTest::newRow(qPrintable(kind + u", backend stopped after the write"_s)) << kind << Loss::Stopped;
    }

    //! The losses that leave the write queued as one that may have reached
    //! the backend (after a dropped connection Qt sends it again and gets
    //! the reply).
    static void addLossesTheWriteMayHaveReached()
    {
        // Declares the loss column itself, so a data function that calls this one must not add it
        // too. The rows carry nothing else.
        QTest::addColumn<Loss>("loss");
        QTest::newRow("reply held") << Loss::Held;
        QTest::newRow("backend stopped after the write") << Loss::Stopped;
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void init()
    {
        // A fresh backend for each data row, so counts such as 'one category named Broths' start
        // from the same data.
        m_backend = std::make_unique<TestBackend>();
        // A reply the client gave up on is closed and never read again.
        QTest::failOnWarning(QRegularExpression(u"device not open"_s));
    }
    void cleanup() { m_backend.reset(); }

    void everyWriteIsAppliedOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Loss>("loss");
        for (const QString &kind : LostReplyKinds)
            addLosses(kind);
    }

    // Checks the state twice. The first time shows that the lost request was stored, and for a
    // dropped connection that Qt's repeat did not store it again; the second time shows that the
    // replay added nothing.
    void everyWriteIsAppliedOnce()
    {
        QFETCH(QString, kind);
        QFETCH(Loss, loss);
        const LostReplyKind write = lostReplyKind(kind);
        Terminal admin(*m_backend, demo::AdminEmail);
        LostReplyScene scene;
        // The awaited calls and lostPlaceOrder can throw. An exception that left a test function
        // would end the whole run, so it is reported as a failure of this row.
        try {
            if (write.prepare)
                write.prepare(admin, scene);
            // A QVERIFY that fails inside prepare returns from that function and the test would go
            // on with a half-made scene; this stops it.
            QVERIFY(!QTest::currentTestFailed());
            actWithTheReplyLost(admin, write, scene, loss);
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(write.state(server(), scene), write.once);
        // Runs between the two checks, so the replay meets an order that has moved on since the
        // write was stored.
        if (write.meanwhile)
            write.meanwhile(server(), scene);

        // Replays what the terminal queued. After a dropped connection there may be nothing to
        // send, and the checks below hold just the same.
        admin.runSync();
        // Still the state of one application: for restock that is +25 tenths, where a replay taken
        // as a new write would give +50.
        QCOMPARE(write.state(server(), scene), write.once);
        // Nothing is left waiting, nor refused for a row that exists.
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
    }

    // A write the backend applied and whose reply it keeps no more: a retry
    // under its key is answered "already applied" (409), and the replay takes
    // the write as done, never as a refusal or a failure to try again:
    // nothing is left waiting or refused, and it was applied once. A
    // placement of which the backend kept no ids is asked again without its
    // key, and the backend answers the order it holds under the client's
    // uuid.
    void aWriteAppliedWhoseReplyIsGoneIsDone_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString &kind : {u"place order"_s, u"restock"_s, u"add round"_s, u"status"_s, u"payment"_s})
            QTest::newRow(qPrintable(kind)) << kind;
    }

    void aWriteAppliedWhoseReplyIsGoneIsDone()
    {
        QFETCH(QString, kind);
        // The placement is chosen here because lostReplyKind has no branch for it and would return
        // the payment.
        const LostReplyKind write = kind == u"place order" ? lostPlacement() : lostReplyKind(kind);
        Terminal admin(*m_backend, demo::AdminEmail);
        LostReplyScene scene;
        try {
            if (write.prepare)
                write.prepare(admin, scene);
            QVERIFY(!QTest::currentTestFailed());
            // Stopped is used because it leaves the write queued on the terminal while the backend
            // has stored it, which is the starting point for the 409.
            actWithTheReplyLost(admin, write, scene, Loss::Stopped);
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(write.state(server(), scene), write.once);
        // Added after the backend is back and the old faults are cleared, so the first replayed
        // request of this kind is the one that receives the 409. No ids are given, so the answer
        // has no data.
        server().addFault(lostReplyLetGo(write.method, write.path));

        admin.runSync();
        QCOMPARE(write.state(server(), scene), write.once);
        // Both queues are checked, as a placement waits among the orders while the other kinds
        // wait among the mutations.
        QCOMPARE(admin.store()->countQueued(OfflineQueueKind::Mutations, admin.user().id), 0);
        QCOMPARE(admin.store()->countQueued(OfflineQueueKind::Orders, admin.user().id), 0);
        // A 409 is an error status, so this shows that the sync did not report it to the user as a
        // failed run.
        QVERIFY(!admin.c().read(offlineSyncActivityProvider).lastError);
    }

    // The backend let go of the reply of a write it applied, and keeps only
    // the ids that reply named: the write is done, the terminal's temporary
    // ids of what it made are mapped from them as from the reply, and what
    // was queued behind it naming those rows reaches them, as online.
    void aWriteWhoseReplyWasLetGoStillGivesItsIds_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"a second round names the first round's line", "a round of an order whose placement was let go",
                                 "restock of an ingredient made offline", "rename of a category made offline",
                                 "a guest's share paid after a split made offline"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    // Two writes are in play: the first is stored with its reply lost, the second is queued while
    // the backend is away and names the first one's rows by temporary ids. The replay gets a 409
    // with ids for the first and must still send the second to the right rows.
    void aWriteWhoseReplyWasLetGoStillGivesItsIds()
    {
        QFETCH(QString, kind);
        const LetGoCase letGo = lostLetGo(kind);
        Terminal admin(*m_backend, demo::AdminEmail);
        LostReplyScene scene;
        JsonValue ids;
        try {
            if (letGo.write.prepare)
                letGo.write.prepare(admin, scene);
            QVERIFY(!QTest::currentTestFailed());
            actWithTheReplyLost(admin, letGo.write, scene, Loss::Stopped);
            QVERIFY(!QTest::currentTestFailed());
            // Away again before a run sends the write: the backend still
            // keeps its reply.
            server().stop();
            // The backend is stopped, so this change can only be queued. It takes the ids it names
            // from what the terminal shows.
            letGo.behind(admin, scene);
            QVERIFY(!QTest::currentTestFailed());
            // Read after the offline change but before the replay. The change is still just on the
            // terminal, so the ids describe what the first write alone made, and no HTTP is needed
            // to get them.
            ids = letGo.ids(admin, scene);
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        QVERIFY(server().start());
        // Added before the sync starts, so the first write of the queue meets it. The change
        // behind it uses the normal routes if its method and path differ, or since the rule is
        // used up by then.
        server().addFault(lostReplyLetGo(letGo.write.method, letGo.write.path, ids));

        admin.runSync();
        QCOMPARE(letGo.state(server(), scene), letGo.online);
        QCOMPARE(admin.store()->countQueued(OfflineQueueKind::Mutations, admin.user().id), 0);
        QCOMPARE(admin.store()->countQueued(OfflineQueueKind::Orders, admin.user().id), 0);
        QVERIFY(!admin.c().read(offlineSyncActivityProvider).lastError);
        // A temporary id means nothing to the backend. The empty list shows that each one was
        // replaced before a request naming it was sent.
        QCOMPARE(SyncTest::requestsNamingTemporaryIds(server()), QStringList());
    }

    // A queued order's status or payment whose reply was lost, then let go:
    // it is done, never sent again without its key over what others did to
    // the order since (the kitchen serving it, another terminal finishing
    // it), and the terminal's copy is the order as the backend holds it.
    void aFollowUpWhoseReplyWasLetGoIsNotSentAgain_data()
    {
        QTest::addColumn<bool>("payment");
        QTest::addColumn<QString>("meanwhile"); // an update of the order on the backend, or none
        QTest::addColumn<QString>("online");
        // The queued status is Preparing, but the expected end is Served: sending the status again
        // would set the order back from what the kitchen did.
        QTest::newRow("status, the kitchen serving the order since")
            << false << u"UPDATE orders SET status = 'Served' WHERE id = ?"_s << u"Served, Unpaid, 0 payments"_s;
        // The order was completed without a row in payments, hence 0 payments. A status sent again
        // would reopen a finished order.
        QTest::newRow("status, the order finished elsewhere since")
            << false << u"UPDATE orders SET status = 'Completed', payment_status = 'Paid' WHERE id = ?"_s << u"Completed, Paid, 0 payments"_s;
        // No outside change here; the count of payments shows whether the money was booked once.
        QTest::newRow("payment") << true << QString() << u"Completed, Paid, 1 payments"_s;
    }

    void aFollowUpWhoseReplyWasLetGoIsNotSentAgain()
    {
        QFETCH(bool, payment);
        QFETCH(QString, meanwhile);
        QFETCH(QString, online);
        Terminal admin(*m_backend, demo::AdminEmail);
        // The follow-up travels with the queued order: the details of a cash payment, or the
        // status to set after the placement.
        const JsonMap meta = payment ? map({{u"payment_method"_s, u"Cash"_s}, {u"amount_tendered"_s, 500}}) : map({{u"status"_s, u"Preparing"_s}});
        const QString uuid = admin.queueOrder({{admin.menu().value(u"Latte"_s), 1}}, meta);
        // The follow-up of a queued order uses the kitchen display route for the status, not the
        // /api/orders route of a change made online.
        const QString path = payment ? u"^/api/orders/\\d+/complete-payment$"_s : u"^/api/kds/orders/\\d+/status$"_s;
        // Method and path are all loseTheReply needs, so the functions are left empty and must not
        // be called.
        const LostReplyKind followUp{payment ? u"POST"_s : u"PATCH"_s, path};
        loseTheReply(followUp, Loss::Stopped);
        // One run sends both the placement and its follow-up. The placement's path does not match
        // the rule and gets its reply; the follow-up is stored and then the backend stops
        // listening.
        admin.runSync();
        QVERIFY(server().start());
        server().clearFaults();
        // The terminal knows the order by its uuid, so the backend's row is found by the same
        // uuid.
        const std::optional<brivanta::server::OrderRecord> placed = server().orders().findByClientUuid(*admin.user().tenantId, uuid);
        QVERIFY(placed);
        // The placement succeeded, yet the queue entry stays as failed because its follow-up has
        // no answer. This is the entry the second run takes up.
        QCOMPARE(admin.store()->getQueuedOrderByUuid(uuid)->status, u"failed"_s);
        if (!meanwhile.isEmpty())
            server().database().exec(meanwhile, {placed->id});
        // The ids are read after the outside change, but that change touches status columns and
        // not the ids.
        server().addFault(lostReplyLetGo(followUp.method, path, lostIdsOf(lostOrderNow(admin, placed->id))));
        // Drops the requests of the first run, so that the count below covers the second run
        // alone.
        server().clearRequests();

        admin.runSync();
        // Puts status, payment status and the number of payments into one text, such as 'Served,
        // Unpaid, 0 payments'. A NULL payment status is read as Unpaid, since it would otherwise
        // make the whole text NULL.
        const auto shown = [this, &placed] {
            return lostScalar(server(), u"SELECT status || ', ' || COALESCE(payment_status, 'Unpaid') || ', '"
                                        " || (SELECT COUNT(*) FROM payments WHERE order_id = orders.id) || ' payments' FROM orders WHERE id = ?"_s,
                              {placed->id});
        };
        QCOMPARE(shown(), online);
        // Counts the follow-ups of the second run. One is expected, the request that got the 409;
        // a second would be the same step sent again as if it were new.
        int sent = 0;
        for (const brivanta::server::RecordedRequest &request : server().requests())
            sent += request.method == followUp.method.toLatin1() && QRegularExpression(path).match(request.path).hasMatch();
        QCOMPARE(sent, 1);
        QCOMPARE(admin.store()->countQueued(OfflineQueueKind::Orders, admin.user().id), 0);
        QVERIFY(!admin.c().read(offlineSyncActivityProvider).lastError);
        // Reads what the terminal has stored for the order, without asking the backend, to see
        // that the sync refreshed its copy.
        const std::optional<OrderData> copy =
            OrderServiceTestAccess::loadPersistedRemoteOrderDetail(*admin.c().read(orderServiceProvider), placed->id);
        QVERIFY(copy);
        // The part before the first comma is the status: 'Served, Unpaid, 0 payments' gives
        // 'Served'. For the first row it would be Preparing if the terminal had kept its own
        // change.
        QCOMPARE(copy->status, online.section(u',', 0, 0));
    }

    // An update whose reply was lost may have added its round: the next edit,
    // made offline, names that round's lines instead of adding them again.
    void anOrderEditedAgainAfterALostReplyGetsEachRoundOnce_data()
    {
        addLossesTheWriteMayHaveReached();
    }

    // Round one adds 2 Masala Chai with its reply lost, round two 1 Gulab Jamun while offline.
    // With the first Latte that makes 3 lines and 4 dishes; adding the first round again with the
    // second edit would give 6 dishes.
    void anOrderEditedAgainAfterALostReplyGetsEachRoundOnce()
    {
        QFETCH(Loss, loss);
        const LostReplyKind write = lostReplyKind(u"add round"_s);
        Terminal admin(*m_backend, demo::AdminEmail);
        LostReplyScene scene;
        try {
            write.prepare(admin, scene);
            actWithTheReplyLost(admin, write, scene, loss);
            QVERIFY(!QTest::currentTestFailed());
            // actWithTheReplyLost leaves the backend listening, so it is stopped again to have the
            // next edit queued and not sent at once.
            server().stop();
            auto orders = admin.c().read(orderServiceProvider);
            // The terminal's copy with the first round laid over the order. The next cart must
            // start from it, because the order in the scene does not have that round.
            const OrderData overlay = *OrderServiceTestAccess::getLocalOrderById(*orders, scene.order->id);
            QVERIFY(await(orders->updateOrder(overlay, lostCartWithOneMore(admin, overlay, u"Gulab Jamun"_s, 1), scene.order->id)));
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        QVERIFY(server().start());
        admin.runSync();
        QCOMPARE(write.state(server(), scene), u"3 lines, 4 dishes"_s);
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
    }

    // The application ends while a replay's request is out: it counts as
    // delivered only when a byte of it was written.
    void anAttemptCutShortByTheEndCountsOnlyIfAByteLeft_data()
    {
        QTest::addColumn<bool>("written");
        QTest::newRow("every connection busy: nothing written") << false;
        QTest::newRow("written, the reply still out") << true;
    }

    // Starts a real application object, ends it in the middle of a sync and opens a second one on
    // the same stored data. What the second finds in the queue shows how the interrupted attempt
    // was recorded.
    void anAttemptCutShortByTheEndCountsOnlyIfAByteLeft()
    {
        QFETCH(bool, written);
        // Held by pointer so that the test can destroy the application at a chosen moment.
        auto app = std::make_unique<TestApp>(*m_backend);
        // Taken while the first application exists and handed to the second, which finds the
        // queued write through it.
        const TestApp::Reuse keep = app->reuse();
        ProviderContainer &c = app->container();
        // The connection state is fixed at Wi-Fi, so the machine's own network does not decide
        // whether the sync runs. The overrides are set before signing in, ahead of the services
        // that read them.
        auto monitor = std::make_shared<ManualConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi});
        c.overrideWith(connectivityMonitorProvider, Provider<std::shared_ptr<ConnectivityMonitor>>{
                                                        "connectivityMonitorProvider", [monitor](Ref &) -> std::shared_ptr<ConnectivityMonitor> { return monitor; }});
        c.overrideWith(offlineOrderSyncOptionsProvider,
                       Provider<OfflineOrderSyncOptions>{"offlineOrderSyncOptionsProvider", [](Ref &) { return OfflineOrderSyncOptions{std::chrono::hours(1)}; }});
        app->signIn(demo::AdminEmail);
        // Queued directly, without trying to send it first, so the attempt made by the sync below
        // is the first one.
        const QString uuid = c.read(offlineMutationQueueServiceProvider)
                                 ->queueMutation(u"POST"_s, u"/categories"_s, CatalogueLists::categories.resourceKey,
                                                 map({{u"name"_s, u"Broths"_s}, {u"slug"_s, u"broths"_s}}));
        // Counts requests that have arrived at the backend, whether or not they were answered. It
        // tells a written request from one that is still waiting in the client.
        const auto received = [this](const QByteArray &method, const QString &path) {
            int n = 0;
            for (const auto &request : server().requests())
                n += request.method == method && request.path == path ? 1 : 0;
            return n;
        };
        FaultRule held;
        held.afterRoute = true;
        held.delay = std::chrono::minutes(1);
        std::vector<QCoro::Task<HttpResponse>> busy;
        // The two cases differ in which request is held: the write itself, so that it has left the
        // terminal, or six other reads, so that it cannot leave.
        if (written) {
            held.method = u"POST"_s;
            held.path = QRegularExpression(u"^/api/categories$"_s);
            server().addFault(held);
        } else {
            // Qt opens six connections to a host at the most: with six
            // answers held, the write waits for one without writing a byte.
            held.method = u"GET"_s;
            held.path = QRegularExpression(u"^/api/taxes$"_s);
            server().addFault(held);
            auto api = c.read(ApiClient::provider);
            for (int i = 0; i < 6; ++i)
                busy.push_back(api->get(u"/taxes"_s, {{u"page"_s, QString::number(i + 1)}}));
            // Waits until the backend has all six, as the connections count as busy only once the
            // requests are out. The tasks stay in the vector so that they go on waiting.
            QTRY_COMPARE(received("GET", u"/api/taxes"_s), 6);
        }
        // Started but not awaited, since its request is not answered within the test. The task is
        // kept in a variable while the run is under way.
        QCoro::Task<> run = c.read(offlineOrderSyncServiceProvider)->syncPendingOrders();
        auto store = c.read(offlineOrderStoreProvider);
        // This status is set in both cases, so it alone cannot tell whether anything was sent.
        // That difference is what the test is about.
        QTRY_COMPARE(store->getQueuedMutationByUuid(uuid)->status, u"syncing"_s);
        // For the written case the request must have arrived before the application ends; for the
        // other one the count must still be 0 at this point.
        if (written)
            QTRY_COMPARE(received("POST", u"/api/categories"_s), 1);
        else
            QCOMPARE(received("POST", u"/api/categories"_s), 0);
        // Gives up the test's own hold on the store before the application ends, so that it does
        // not stay open beside the one the next application opens.
        store.reset();
        app.reset(); // the application ends with the request out

        TestApp again(*m_backend, keep);
        const std::optional<OfflineQueuedMutation> row = again.container().read(offlineOrderStoreProvider)->getQueuedMutationByUuid(uuid);
        QVERIFY(row);
        // The stored row must carry the knowledge over the restart: a write that may have arrived
        // needs different handling from one that certainly did not.
        QCOMPARE(mayHaveReachedBackend(*row), written);
        // An attempt without a byte sent goes back to pending as though it had not been made,
        // while a written one is recorded as failed.
        QCOMPARE(row->status, written ? u"failed"_s : u"pending"_s);
    }

    // A create whose reply was lost may be on the backend: a change made
    // offline before it was sent again goes to the row it made, once.
    void changesMadeOfflineAfterALostReplyEndAsOnline_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Loss>("loss");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("online");
        // For each kind the first text is the end after an edit and the second the end after a
        // delete. Four kinds, two losses and two changes make 16 rows.
        const QList<std::pair<QString, QStringList>> kinds{
            {u"category"_s, {u"0 Broths, 1 Clear Broths"_s, u"0 Broths, 0 Clear Broths"_s}},
            {u"ingredient"_s, {u"0 Saffron, 1 Kashmiri Saffron"_s, u"0 Saffron, 0 Kashmiri Saffron"_s}},
            {u"table"_s, {u"0 R9, 1 R10"_s, u"0 R9, 0 R10"_s}},
            {u"pricing zone"_s, {u"0 Rooftop Terrace, 1 Garden Terrace"_s, u"0 Rooftop Terrace, 0 Garden Terrace"_s}},
        };
        for (const auto &[kind, online] : kinds) {
            // Dropped is left out because Qt's second request gets the reply, so the terminal
            // would know the real id and have nothing waiting.
            for (const Loss loss : {Loss::Held, Loss::Stopped}) {
                const QString lost = loss == Loss::Held ? u"reply held"_s : u"backend stopped after the write"_s;
                QTest::newRow(qPrintable(u"%1, %2, then edited offline"_s.arg(kind, lost))) << kind << loss << false << online.at(0);
                QTest::newRow(qPrintable(u"%1, %2, then deleted offline"_s.arg(kind, lost))) << kind << loss << true << online.at(1);
            }
        }
    }

    // The create is stored on the backend but still queued on the terminal, and the change names
    // the row by its temporary id. After the sync there must be one row changed, or none left, as
    // if both steps had been made online.
    void changesMadeOfflineAfterALostReplyEndAsOnline()
    {
        QFETCH(QString, kind);
        QFETCH(Loss, loss);
        QFETCH(bool, deleted);
        QFETCH(QString, online);
        const LostCreate create = lostCreate(kind);
        const LostReplyKind write = lostReplyKind(create.name);
        Terminal admin(*m_backend, demo::AdminEmail);
        LostReplyScene scene;
        try {
            // No prepare step is run, as the creates used by lostCreate have none.
            actWithTheReplyLost(admin, write, scene, loss);
            QVERIFY(!QTest::currentTestFailed());
            const qint64 shown = lostFirstStoredId(admin.c(), create.list);
            // Shows that the terminal still treats the row as its own; with a real id the case
            // would be an ordinary offline edit.
            QVERIFY(shown < 0);
            server().stop();
            if (deleted)
                create.remove(admin, shown);
            else
                create.edit(admin, shown);
            QVERIFY(!QTest::currentTestFailed());
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        QVERIFY(server().start());
        admin.runSync();
        // For a delete this also rules out that the create is replayed after the row is gone,
        // which would leave '1 Broths'.
        QCOMPARE(create.state(server()), online);
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
    }

    // A recipe whose create lost its reply, its lines set as it was made:
    // the lines wait behind the create. While they wait the recipes list
    // shows what the terminal made (the backend's list does not have the
    // lines yet), and an edit made as it shows goes behind them: the recipe
    // ends as online, the new lines over the first ones, and nothing of the
    // edit reaches the backend ahead of what was queued before it.
    void aRecipeEditedAsItIsShownKeepsTheEdit_data()
    {
        addLossesTheWriteMayHaveReached();
    }

    // Unlike the tests above, the backend is reachable when the edit is made. The edit must still
    // queue behind the waiting create and lines and not go straight out, and the final recipe has
    // the new name and the new amount.
    void aRecipeEditedAsItIsShownKeepsTheEdit()
    {
        QFETCH(Loss, loss);
        Terminal admin(*m_backend, demo::AdminEmail);
        LostReplyScene scene;
        // The scene is captured by reference because its id is 0 here and is filled in by
        // lostMakeIngredient later; the id is read when the line is built.
        const auto line = [&scene](double amount) { return QList<JsonMap>{map({{u"id"_s, scene.id}, {u"amount"_s, amount}})}; };
        // Gives the number of recipes with a name and their lines, for example '1 named, lines:
        // Saffron x 0.1'. GROUP_CONCAT over no rows is NULL, which COALESCE turns into 'none'. The
        // name is bound once for each of the two queries.
        const auto recipe = [this](const QString &name) {
            return lostScalar(server(),
                              u"SELECT COUNT(*) || ' named, lines: ' || COALESCE((SELECT GROUP_CONCAT(i.name || ' x ' || l.amount, ', ') FROM recipes r"
                              " JOIN recipe_ingredients l ON l.recipe_id = r.id JOIN ingredients i ON i.id = l.ingredient_id WHERE r.name = ?), 'none')"
                              " FROM recipes WHERE name = ?"_s,
                              {name, name});
        };
        auto inventory = admin.c().read(inventoryServiceProvider);
        const JsonMap made = map({{u"menu_item_id"_s, admin.menu().value(u"Tomato Soup"_s)}, {u"name"_s, u"Soup Base"_s}, {u"description"_s, QString()}});
        // Written here because its act makes two calls: the create, whose reply is lost, and the
        // lines, which refer to the temporary id it returned. The captured variables belong to the
        // test function and outlive the call.
        const LostReplyKind create{u"POST"_s, u"^/api/recipes$"_s, {}, [&](Terminal &, LostReplyScene &) {
                                       const Recipe created = await(inventory->createRecipe(made));
                                       QVERIFY(created.id < 0);
                                       // The lines belong to a recipe the terminal has no real id
                                       // for, so they wait in the queue behind the create.
                                       await(inventory->syncRecipeIngredients(created.id, line(0.2)));
                                   }};
        try {
            // Made before the fault is armed, so the ingredient has a real id and the recipe is
            // the one thing still unknown to the terminal.
            lostMakeIngredient(admin, scene);
            actWithTheReplyLost(admin, create, scene, loss);
            QVERIFY(!QTest::currentTestFailed());
            std::optional<qint64> listed;
            // The list is asked for while the backend already holds the recipe. It must still show
            // the terminal's own row, with the negative id, because the lines have not been sent.
            for (const Recipe &row : await(inventory->getRecipes())) {
                if (row.name == u"Soup Base"_s)
                    listed = row.id;
            }
            QVERIFY(listed && *listed < 0);
            // A copy of the created fields with a new name, so the edit differs from the create in
            // the name alone.
            JsonMap renamed = made;
            renamed.insert(u"name"_s, u"Soup Base v2"_s);
            await(inventory->updateRecipe(*listed, renamed));
            // The new amount of 0.1 replaces the 0.2 queued before it. The order of the queue
            // decides the result, so sending it early would let 0.2 win.
            await(inventory->syncRecipeIngredients(*listed, line(0.1)));
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        // Checked before the sync: the backend must not know the new name yet, although it could
        // be reached the whole time.
        QCOMPARE(lostScalar(server(), u"SELECT COUNT(*) FROM recipes WHERE name = 'Soup Base v2'"_s), u"0"_s);
        admin.runSync();
        // One recipe with one line shows that the lines were replaced and not added up, and that
        // no second recipe was made by the replayed create.
        QCOMPARE(recipe(u"Soup Base v2"_s), u"1 named, lines: Saffron x 0.1"_s);
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
    }
};

// The include below brings in the code that moc generates for this class. It is needed because a
// class with Q_OBJECT is defined in a .cpp file and not in a header.
BRIVANTA_TEST_MAIN(TestLostReplies)
#include "tst_lost_replies.moc"
