/*
 * Fills a database with a demo restaurant business. seedDemo writes the tenant, two branches,
 * accounts, catalogue, taxes, guests, promotions and staff inside one transaction, and returns the
 * new ids and clear-text passwords in a SeedResult. The three later seeders take that result, so
 * they can only run after it; they work in its first branch and find dishes and tables again by
 * name. They send their orders through the server's OrderService as a demo waiter, manager or
 * kitchen account, and use direct SQL for what they set past it, such as backdated creation times.
 * Names therefore link the whole file: a dish renamed in the catalogue must be renamed in the
 * later order lists too.
 */
#include "server/seed/demo_seeder.h"
#include "server/seed/promotions_seeder.h"
#include "server/seed/staff_seeder.h"

#include <QDateTime>

#include <cmath>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include "server/auth/request_context.h"
#include "server/backend_server.h"
#include "server/orders/order_service.h"
#include "server/seed/guest_seeder.h"
#include "server/store/branch_repository.h"
#include "server/store/database.h"
#include "server/store/password_hasher.h"
#include "server/store/user_repository.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

// Draws 12 random bytes and writes them as URL-safe base64, which gives a password of 16
// characters. seedDemo falls back on it when the options name no password.
QString randomPassword()
{
    // Leaving the buffer unset is fine because the next call overwrites all 12 bytes.
    QByteArray bytes(12, Qt::Uninitialized);
    // The count is in 32-bit words, not bytes: 3 words of 4 bytes fill the 12-byte buffer exactly.
    // Change both numbers together, or bytes stay unset or the write runs past the end.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 3);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The admin's keys without settings, staff, taxes, QR codes and branches. The list serves both the
// stored manager account and the actor that seedOrderHistory builds, so the two hold the same
// rights.
QStringList managerPermissions()
{
    return {QStringLiteral("view_dashboard"),     QStringLiteral("manage_pos"),         QStringLiteral("view_order_history"),
            QStringLiteral("view_kds"),           QStringLiteral("view_tables"),        QStringLiteral("manage_categories"),
            QStringLiteral("manage_menu_items"),  QStringLiteral("view_reports"),       QStringLiteral("manage_inventory"),
            QStringLiteral("manage_recipes"),     QStringLiteral("manage_wastage"),     QStringLiteral("manage_customers"),
            QStringLiteral("manage_reservations"), QStringLiteral("manage_offers"),     QStringLiteral("manage_payments"),
            QStringLiteral("manage_loyalty")};
}

// Shared by the stored waiter account and by the waiter actors that place orders in
// seedServiceFloor and seedKitchen.
QStringList waiterPermissions()
{
    return {QStringLiteral("manage_pos"), QStringLiteral("view_order_history"), QStringLiteral("view_tables")};
}

// Shared by the stored kitchen account and by the actor that changes order statuses in
// seedKitchen.
QStringList kitchenPermissions()
{
    return {QStringLiteral("view_kds")};
}

// Declared early because seedDemo calls it before its body appears. The body sits in a second
// unnamed namespace further down, which is the same namespace within one source file, so the two
// signatures must stay identical.
void seedCatalogue(Database &db, qint64 tenantId, qint64 branchId, qint64 sizeTypeId);

//! The demo account of `email` acting in the first branch, as the order rules see it.
RequestContext demoActor(const SeedResult &seed, const QString &email, const QString &role, const QStringList &permissions)
{
    // Built in memory, without a sign-in or a database read. An email that matches no seeded
    // account leaves the user fields at their defaults and is not reported.
    RequestContext actor;
    for (const SeededAccount &account : seed.accounts) {
        if (account.email == email) {
            actor.userId = account.userId;
            actor.email = account.email;
            actor.name = account.name;
        }
    }
    actor.tenantId = seed.tenantId;
    // value(0) yields 0 on an empty branch list, where first() would be invalid.
    actor.homeBranchId = seed.branchIds.value(0);
    actor.branchId = seed.branchIds.value(0);
    actor.roles = {role};
    // Taken from the caller, not read back from the stored account; pass the same list that
    // seedDemo stored for this role.
    actor.permissions = permissions;
    return actor;
}

// The branch is part of the lookup because seedCatalogue gives both branches a menu with the same
// names; by name alone it could return the other branch's dish.
qint64 demoMenuItemId(Database &db, qint64 branchId, const QString &name)
{
    return db.scalar(QStringLiteral("SELECT id FROM menu_items WHERE branch_id = ? AND name = ?"), {branchId, name}).toLongLong();
}

// Table numbers repeat across branches in the same way (T1 to T8 in both), so the branch is needed
// here too.
qint64 demoTableId(Database &db, qint64 branchId, const QString &number)
{
    return db.scalar(QStringLiteral("SELECT id FROM restaurant_tables WHERE branch_id = ? AND table_number = ?"), {branchId, number})
        .toLongLong();
}

} // namespace

// The full set, given to the demo admin. managerPermissions is a separate list, so a key added
// here reaches the manager only when it is added there as well.
QStringList allPermissionKeys()
{
    return {QStringLiteral("view_dashboard"),    QStringLiteral("manage_pos"),          QStringLiteral("view_order_history"),
            QStringLiteral("view_kds"),          QStringLiteral("view_tables"),         QStringLiteral("manage_categories"),
            QStringLiteral("manage_menu_items"), QStringLiteral("manage_settings"),     QStringLiteral("view_reports"),
            QStringLiteral("manage_staff"),      QStringLiteral("manage_inventory"),    QStringLiteral("manage_recipes"),
            QStringLiteral("manage_wastage"),    QStringLiteral("manage_customers"),    QStringLiteral("manage_reservations"),
            QStringLiteral("manage_offers"),     QStringLiteral("manage_payments"),     QStringLiteral("manage_taxes"),
            QStringLiteral("manage_loyalty"),    QStringLiteral("manage_qr_codes"),     QStringLiteral("manage_branches")};
}

// Creates rows in order of dependence: tenant, branches, accounts, then what hangs on them. The
// returned accounts carry their passwords in clear text, which is where a caller learns the random
// ones.
SeedResult seedDemo(BackendServer &server, const SeedOptions &options)
{
    Database &db = server.database();
    // An iteration count in the seed options wins over the server's own setting. The same hasher
    // serves the four demo accounts and seedStaff.
    const PasswordHasher hasher(options.passwordIterations.value_or(server.options().passwordIterations));
    UserRepository users(db, hasher);
    BranchRepository branches(db);
    SeedResult result;

    // One transaction spans all the rows, including those of the guest, promotion and staff
    // seeders called at its end.
    db.transaction([&] {
        result.tenantId = db.insert(QStringLiteral("INSERT INTO tenants (name, created_at) VALUES (?, ?)"),
                                    {QStringLiteral("Brivanta Demo"), isoUtc(QDateTime::currentDateTimeUtc())});

        BranchRecord main;
        main.tenantId = result.tenantId;
        main.name = QStringLiteral("Main Branch");
        main.slug = QStringLiteral("main");
        main.address = QStringLiteral("12 Market Street");
        main.phone = QStringLiteral("+91 80 4000 1000");
        // Copied from the main branch to take over its tenant id; the four other fields set above
        // are all replaced below.
        BranchRecord riverside = main;
        riverside.name = QStringLiteral("Riverside");
        riverside.slug = QStringLiteral("riverside");
        riverside.address = QStringLiteral("4 River Road");
        riverside.phone = QStringLiteral("+91 80 4000 2000");
        // The main branch must come first: the accounts get the first id as their home branch, and
        // the later seeders work in the branch at index 0. The operands of << run from left to
        // right, so it is also created first.
        result.branchIds << branches.create(main) << branches.create(riverside);

        struct Account {
            QString email, name, role;
            QStringList permissions;
        };
        // The role names here are repeated as literals where the later seeders call demoActor, so
        // a renamed role must change in both places.
        const QList<Account> accounts = {
            {demo::AdminEmail, QStringLiteral("Demo Admin"), QStringLiteral("admin"), allPermissionKeys()},
            {demo::ManagerEmail, QStringLiteral("Demo Manager"), QStringLiteral("manager"), managerPermissions()},
            {demo::WaiterEmail, QStringLiteral("Demo Waiter"), QStringLiteral("waiter"), waiterPermissions()},
            {demo::KitchenEmail, QStringLiteral("Demo Kitchen"), QStringLiteral("kds_staff"), kitchenPermissions()},
        };
        for (const Account &account : accounts) {
            SeededAccount seeded;
            seeded.email = account.email;
            seeded.name = account.name;
            seeded.role = account.role;
            // A password set for this very email wins, then the shared one, then a random one. The
            // fallback is an ordinary argument, so it is worked out even when the email has its
            // own entry.
            seeded.password = options.passwords.value(account.email,
                                                      options.password.isEmpty() ? randomPassword() : options.password);
            seeded.userId = users.create(NewUser{account.name, account.email, seeded.password, result.tenantId,
                                                 result.branchIds.first(), {account.role}, account.permissions, true});
            result.accounts << seeded;
        }

        // Variation types belong to the tenant, not to a branch, so one "Size" row is made here
        // and its id is handed to the catalogue of both branches.
        const qint64 sizeType = db.insert(QStringLiteral("INSERT INTO variation_types (tenant_id, name) VALUES (?, ?)"),
                                          {result.tenantId, QStringLiteral("Size")});
        // Each branch gets its own full copy of the menu, zones and tables, with separate ids.
        // as_const keeps the loop from detaching the shared list.
        for (qint64 branchId : std::as_const(result.branchIds))
            seedCatalogue(db, result.tenantId, branchId, sizeType);
        // Incremented before use, so CGST is stored with order 1 and SGST with order 2.
        int taxOrder = 0;
        for (const QString &tax : {QStringLiteral("CGST"), QStringLiteral("SGST")}) {
            db.insert(QStringLiteral("INSERT INTO taxes (tenant_id, name, rate, type, is_active, is_inclusive, description, sort_order)"
                                     " VALUES (?, ?, 2.5, 'percentage', 1, 0, ?, ?)"),
                      {result.tenantId, tax, tax == QLatin1String("CGST") ? QStringLiteral("Central GST")
                                                                          : QStringLiteral("State GST"), ++taxOrder});
        }
        // Takes the server's clock and time zone, not the machine's, unlike the tenant's creation
        // time above.
        seedGuests(db, result.tenantId, result.branchIds, server.now(), server.options().timeZone);
        seedPromotions(db, result.tenantId, result.branchIds);
        seedStaff(db, hasher, result.tenantId, result.branchIds);
    });
    return result;
}

namespace {

// Builds one branch's menu and floor. Categories come before items, items before variations,
// add-on links and zone prices, and zones before tables, because later rows store the ids of
// earlier ones.
void seedCatalogue(Database &db, qint64 tenantId, qint64 branchId, qint64 sizeTypeId)
{
    // Maps the display name to the new row id. QHash gives 0 for an unknown key, so a misspelt
    // category in the menu below would store 0 without any complaint here.
    QHash<QString, qint64> categories;
    int sortOrder = 0;
    for (const QString &name : {QStringLiteral("Starters"), QStringLiteral("Mains"), QStringLiteral("Drinks"),
                                QStringLiteral("Desserts")}) {
        categories.insert(name, db.insert(QStringLiteral("INSERT INTO categories (tenant_id, branch_id, name, slug, sort_order)"
                                                         " VALUES (?, ?, ?, ?, ?)"),
                                          {tenantId, branchId, name, name.toLower(), ++sortOrder}));
    }

    // Menu dishes and add-ons share this shape and one database table. An empty category and a
    // preparation time of 0 are both stored as NULL.
    struct Item {
        QString name;
        QString category; // empty for add-ons
        double price;
        QString description;
        int prepMinutes;
        bool available = true;
    };
    // Ids of dishes and add-ons by name, for the variations, links and zone price below. Names
    // must be unique across both lists: a repeat would replace the earlier id.
    QHash<QString, qint64> items;
    auto addItem = [&](const Item &item, bool isAddon) {
        // "Paneer Butter Masala" becomes "paneer-butter-masala". Only case and spaces are handled,
        // so other punctuation in a name would stay in the slug.
        const QString slug = item.name.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
        // The sort order is the number of items stored so far, read before this one is added to
        // the map: the first dish gets 0, the fifteenth 14, and the add-ons run on from 15.
        const qint64 id = db.insert(
            QStringLiteral("INSERT INTO menu_items (tenant_id, branch_id, category_id, name, slug, description, price,"
                           " is_available, is_addon, prep_time_minutes, sort_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {tenantId, branchId, item.category.isEmpty() ? QVariant() : QVariant(categories.value(item.category)), item.name,
             slug, item.description, item.price, item.available ? 1 : 0, isAddon ? 1 : 0,
             item.prepMinutes > 0 ? QVariant(item.prepMinutes) : QVariant(), items.size()});
        items.insert(item.name, id);
    };

    // Grilled Fish is the one dish marked unavailable, so orders placed by the seeders below do
    // not use it.
    const QList<Item> menu = {
        {QStringLiteral("Paneer Tikka"), QStringLiteral("Starters"), 220, QStringLiteral("Chargrilled cottage cheese, mint chutney"), 15},
        {QStringLiteral("Veg Spring Rolls"), QStringLiteral("Starters"), 180, QStringLiteral("Crisp rolls, sweet chilli dip"), 10},
        {QStringLiteral("Chicken Wings"), QStringLiteral("Starters"), 260, QStringLiteral("Smoky glazed wings"), 15},
        {QStringLiteral("Tomato Soup"), QStringLiteral("Starters"), 120, QStringLiteral("Roasted tomato, basil"), 8},
        {QStringLiteral("Margherita Pizza"), QStringLiteral("Mains"), 300, QStringLiteral("Tomato, mozzarella, basil"), 20},
        {QStringLiteral("Butter Chicken"), QStringLiteral("Mains"), 340, QStringLiteral("Creamy tomato gravy"), 20},
        {QStringLiteral("Veg Biryani"), QStringLiteral("Mains"), 260, QStringLiteral("Basmati rice, vegetables, saffron"), 25},
        {QStringLiteral("Paneer Butter Masala"), QStringLiteral("Mains"), 280, QStringLiteral("Cottage cheese in makhani gravy"), 20},
        {QStringLiteral("Grilled Fish"), QStringLiteral("Mains"), 420, QStringLiteral("Catch of the day, lemon butter"), 25, false},
        {QStringLiteral("Latte"), QStringLiteral("Drinks"), 150, QStringLiteral("Espresso with steamed milk"), 5},
        {QStringLiteral("Masala Chai"), QStringLiteral("Drinks"), 60, QStringLiteral("Spiced milk tea"), 5},
        {QStringLiteral("Fresh Lime Soda"), QStringLiteral("Drinks"), 90, QStringLiteral("Sweet or salted"), 3},
        {QStringLiteral("Mango Lassi"), QStringLiteral("Drinks"), 110, QStringLiteral("Yoghurt and Alphonso mango"), 3},
        {QStringLiteral("Gulab Jamun"), QStringLiteral("Desserts"), 90, QStringLiteral("Two warm dumplings in syrup"), 5},
        {QStringLiteral("Chocolate Brownie"), QStringLiteral("Desserts"), 160, QStringLiteral("Walnut brownie"), 8},
    };
    for (const Item &item : menu)
        addItem(item, false);
    // Stored after the dishes, so that their sort order follows on from the menu.
    const QList<Item> addons = {
        {QStringLiteral("Extra Cheese"), {}, 40, QStringLiteral("Extra mozzarella"), 0},
        {QStringLiteral("Olives"), {}, 30, QStringLiteral("Black olives"), 0},
        {QStringLiteral("Extra Shot"), {}, 30, QStringLiteral("One more espresso shot"), 0},
        {QStringLiteral("Raita"), {}, 40, QStringLiteral("Cucumber yoghurt"), 0},
        {QStringLiteral("Vanilla Scoop"), {}, 50, QStringLiteral("One scoop of vanilla ice cream"), 0},
    };
    for (const Item &addon : addons)
        addItem(addon, true);

    // The item must already be in the map, since its id is looked up by name.
    auto addVariation = [&](const QString &item, const QString &name, double price, int order) {
        db.insert(QStringLiteral("INSERT INTO menu_item_variations (menu_item_id, name, price, is_available, sort_order)"
                                 " VALUES (?, ?, ?, 1, ?)"),
                  {items.value(item), name, price, order});
    };
    // "Regular" repeats the price in the item's own row (Latte 150, pizza 300), so a change to one
    // of them must be made in both places.
    addVariation(QStringLiteral("Latte"), QStringLiteral("Regular"), 150, 1);
    addVariation(QStringLiteral("Latte"), QStringLiteral("Large"), 190, 2);
    addVariation(QStringLiteral("Margherita Pizza"), QStringLiteral("Regular"), 300, 1);
    addVariation(QStringLiteral("Margherita Pizza"), QStringLiteral("Large"), 420, 2);
    // Only the two items that have variations are tied to the size type; a further item with sizes
    // needs its id added here.
    db.exec(QStringLiteral("UPDATE menu_items SET variation_type_id = ? WHERE id IN (?, ?)"),
            {sizeTypeId, items.value(QStringLiteral("Latte")), items.value(QStringLiteral("Margherita Pizza"))});

    // Ties an add-on to a dish, with the quantity limits for that pairing. No override is
    // different from an override of 0, hence the optional.
    struct Link {
        QString item, addon;
        std::optional<double> priceOverride;
        int min, max;
        bool required;
        int defaultQuantity;
    };
    // Raita is the one required add-on: at least 1, at most 2, preset to 1, with an override of 30
    // beside its own price of 40. seedKitchen therefore orders its biryani with Raita.
    const QList<Link> links = {
        {QStringLiteral("Margherita Pizza"), QStringLiteral("Extra Cheese"), 35.0, 0, 3, false, 0},
        {QStringLiteral("Margherita Pizza"), QStringLiteral("Olives"), std::nullopt, 0, 2, false, 0},
        {QStringLiteral("Latte"), QStringLiteral("Extra Shot"), std::nullopt, 0, 3, false, 0},
        {QStringLiteral("Veg Biryani"), QStringLiteral("Raita"), 30.0, 1, 2, true, 1},
        {QStringLiteral("Chocolate Brownie"), QStringLiteral("Vanilla Scoop"), std::nullopt, 0, 2, false, 0},
    };
    for (const Link &link : links) {
        db.exec(QStringLiteral("INSERT INTO menu_item_addons (menu_item_id, addon_item_id, price_override, min_quantity,"
                               " max_quantity, is_required, default_quantity) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {items.value(link.item), items.value(link.addon), orNull(link.priceOverride), link.min, link.max,
                 link.required ? 1 : 0, link.defaultQuantity});
    }

    // The zone ids are kept because the tables below refer to them; Indoor has an adjustment of 0
    // and Patio one of 10 percent.
    const qint64 indoor = db.insert(QStringLiteral("INSERT INTO pricing_zones (tenant_id, branch_id, name, is_active,"
                                                   " default_adjustment_type, default_adjustment_value) VALUES (?, ?, ?, 1, ?, ?)"),
                                    {tenantId, branchId, QStringLiteral("Indoor"), QStringLiteral("percentage"), 0.0});
    const qint64 patio = db.insert(QStringLiteral("INSERT INTO pricing_zones (tenant_id, branch_id, name, is_active,"
                                                  " default_adjustment_type, default_adjustment_value) VALUES (?, ?, ?, 1, ?, ?)"),
                                   {tenantId, branchId, QStringLiteral("Patio"), QStringLiteral("percentage"), 10.0});
    // On the patio the latte keeps a flat price whatever its size.
    db.exec(QStringLiteral("INSERT INTO pricing_zone_items (pricing_zone_id, menu_item_id, adjustment_type, adjustment_value)"
                           " VALUES (?, ?, ?, ?)"),
            {patio, items.value(QStringLiteral("Latte")), QStringLiteral("manual_price"), 175.0});

    // Lays out T1 to T4 indoors and T5 to T8 on the patio, in two rows of four.
    for (int n = 1; n <= 8; ++n) {
        const bool inside = n <= 4;
        // Starts again at 0 for the second row. T6 gives (6 - 1) % 4 = 1, so x is 40 + 140 = 180
        // and y is 220; tables 100 wide set 140 apart leave gaps of 40.
        const int column = (n - 1) % 4;
        // Even numbers seat 4 and odd ones 2. The zone is stored twice, as a label and as the id
        // of its pricing zone, and both follow the same condition.
        db.exec(QStringLiteral("INSERT INTO restaurant_tables (tenant_id, branch_id, table_number, capacity, status,"
                               " position_x, position_y, width, height, shape, zone, pricing_zone_id)"
                               " VALUES (?, ?, ?, ?, 'Available', ?, ?, ?, ?, ?, ?, ?)"),
                {tenantId, branchId, QStringLiteral("T%1").arg(n), n % 2 == 0 ? 4 : 2, 40.0 + column * 140.0,
                 inside ? 40.0 : 220.0, 100.0, 100.0, inside ? QStringLiteral("square") : QStringLiteral("round"),
                 inside ? QStringLiteral("Indoor") : QStringLiteral("Patio"), inside ? indoor : patio});
    }
}

} // namespace

} // namespace brivanta::server

namespace brivanta::server {

// Adds four bar tables to the first branch and opens two dine-in orders there. The orders get no
// status change and no payment, so they stay open.
FloorSeed seedServiceFloor(BackendServer &server, const SeedResult &seed)
{
    Database &db = server.database();
    const qint64 branchId = seed.branchIds.value(0);
    FloorSeed floor;
    // Inserted out of numeric order ("10" before "2") and in mixed case ("B1", "b2"), so insertion
    // order, text order and numeric order all differ.
    const QList<QPair<QString, QString>> extra = {
        {QStringLiteral("10"), QStringLiteral("Available")},
        {QStringLiteral("2"), QStringLiteral("Available")},
        {QStringLiteral("B1"), QStringLiteral("Reserved")},
        {QStringLiteral("b2"), QStringLiteral("Available")},
    };
    int column = 0;
    for (const auto &[number, status] : extra) {
        // The tables stand in a third row at y 400, below the patio row that ends at 320, with x
        // at 40, 180, 320 and 460. They have a zone label but no pricing zone.
        db.exec(QStringLiteral("INSERT INTO restaurant_tables (tenant_id, branch_id, table_number, capacity, status,"
                               " position_x, position_y, width, height, shape, zone, pricing_zone_id)"
                               " VALUES (?, ?, ?, 6, ?, ?, 400, 100, 100, 'rectangle', 'Bar', NULL)"),
                {seed.tenantId, branchId, number, status, 40.0 + 140.0 * column++});
    }

    const RequestContext waiter = demoActor(seed, demo::WaiterEmail, QStringLiteral("waiter"), waiterPermissions());
    auto itemId = [&](const QString &name) { return demoMenuItemId(db, branchId, name); };
    auto tableId = [&](const QString &number) { return demoTableId(db, branchId, number); };
    // Dishes of the first round go into the order when it is placed; the second round is added to
    // the same order afterwards.
    struct Open {
        QString table;
        QList<QPair<QString, int>> first;
        QList<QPair<QString, int>> second;
    };
    // T2 lies indoors and T6 on the patio, so one order falls in each pricing zone.
    const QList<Open> orders = {
        {QStringLiteral("T2"), {{QStringLiteral("Paneer Tikka"), 1}, {QStringLiteral("Butter Chicken"), 2}}, {{QStringLiteral("Masala Chai"), 2}}},
        {QStringLiteral("T6"), {{QStringLiteral("Veg Spring Rolls"), 1}}, {{QStringLiteral("Gulab Jamun"), 2}, {QStringLiteral("Mango Lassi"), 1}}},
    };
    // Turns pairs of dish name and quantity into the JSON lines the order service takes, with a
    // database lookup for each name.
    auto lines = [&](const QList<QPair<QString, int>> &list) {
        QJsonArray out;
        for (const auto &[name, quantity] : list)
            out.append(QJsonObject{{QStringLiteral("id"), itemId(name)}, {QStringLiteral("quantity"), quantity}});
        return out;
    };
    for (const Open &open : orders) {
        const QJsonObject body{{QStringLiteral("items"), lines(open.first)},
                               {QStringLiteral("order_type"), QStringLiteral("Dine-in")},
                               {QStringLiteral("table_id"), tableId(open.table)}};
        const OrderService::Placement placed = server.orderService().place(waiter, body);
        // Sends only the added lines, not the whole order, and needs the id that place has just
        // returned.
        server.orderService().update(waiter, placed.order.id, QJsonObject{{QStringLiteral("new_items"), lines(open.second)}});
        // Both lists grow together, so an order id and its table share the same index.
        floor.openOrderIds << placed.order.id;
        floor.occupiedTables << open.table;
    }
    return floor;
}

} // namespace brivanta::server

namespace brivanta::server {

// Places count takeaway orders spaced 20 minutes apart, going back from now. The index alone
// decides dishes, guest name and outcome, so the same arguments give the same mix; outcomes run in
// a cycle of ten.
HistorySeed seedOrderHistory(BackendServer &server, const SeedResult &seed, int count, const QDateTime &now,
                             const HistoryOptions &options)
{
    Database &db = server.database();
    OrderService &orders = server.orderService();
    const qint64 branchId = seed.branchIds.value(0);
    const RequestContext manager = demoActor(seed, demo::ManagerEmail, QStringLiteral("manager"), managerPermissions());

    QList<qint64> dishes;
    for (const QString &name : {QStringLiteral("Paneer Tikka"), QStringLiteral("Butter Chicken"), QStringLiteral("Masala Chai"),
                                QStringLiteral("Veg Spring Rolls"), QStringLiteral("Gulab Jamun"), QStringLiteral("Mango Lassi")})
        dishes << demoMenuItemId(db, branchId, name);
    const QStringList guests{QStringLiteral("Asha"), QStringLiteral("Ravi"), QStringLiteral("Meera"), QStringLiteral("Kabir")};
    auto status = [&](qint64 id, const QString &to) { orders.setStatus(manager, id, QJsonValue(to)); };
    auto pay = [&](qint64 id, QJsonObject body) { orders.completePayment(manager, id, body); };

    HistorySeed result;
    for (int i = 0; i < count; ++i) {
        QJsonArray items;
        // One to three lines, by index.
        const int lines = 1 + i % 3;
        // Steps of two through six dishes keep up to three lines distinct. For i = 5 there are
        // three lines: dishes 5, 1 and 3, with quantities 3, 1 and 2.
        for (int l = 0; l < lines; ++l)
            items.append(QJsonObject{{QStringLiteral("id"), dishes.at((i + l * 2) % dishes.size())}, {QStringLiteral("quantity"), 1 + (i + l) % 3}});
        // Takeaway orders need no table, so any number can be open at once. The client id depends
        // on i alone, so a second call on the same database sends the same ids again.
        QJsonObject body{{QStringLiteral("items"), items}, {QStringLiteral("order_type"), QStringLiteral("Takeaway")},
                         {QStringLiteral("client_order_uuid"), QStringLiteral("history-%1").arg(i)}};
        // Every fourth order carries a name, and dividing by 4 moves through the four names one by
        // one; order 16 starts again at the first.
        if (i % 4 == 0)
            body.insert(QStringLiteral("guest_name"), guests.at((i / 4) % guests.size()));
        // This copy dates from placement. The amounts and split lines below use its total and
        // items, not a later state of the order.
        const OrderRecord order = orders.place(manager, body).order;
        const qint64 id = order.id;
        // Order 0 is at now and order 3 an hour earlier. The cast makes the product 64-bit.
        const QDateTime placedAt = now.addSecs(-qint64(i) * 20 * 60);
        // Orders of an earlier hour were settled long ago: open ones paid one of the
        // three ways, split bills paid by every guest.
        const bool settled = options.openWithin && placedAt.secsTo(now) > std::chrono::seconds(*options.openWithin).count();
        // The last digit of i picks the outcome: 0 to 3 stay open, 4 is cancelled, 5 to 7 are paid
        // whole, 8 and 9 are split.
        int state = i % 10;
        // Only the open outcomes are remapped, to 5, 6 or 7: order 12 would be Preparing, but 12 %
        // 3 = 0 makes it outcome 5. The age test is strict: with a window of one hour, order 3 at
        // exactly 60 minutes stays open.
        if (state <= 3 && settled)
            state = 5 + i % 3;
        switch (state) {
        case 0:
        case 1:
            break;
        case 2:
            status(id, QStringLiteral("Preparing"));
            break;
        case 3:
            status(id, QStringLiteral("Served"));
            break;
        case 4:
            status(id, QStringLiteral("Cancelled"));
            ++result.cancelled;
            break;
        // Cash above the total: rounded up to the next hundred, plus 100 more. A total of 430 is
        // tendered as 600.
        case 5:
            pay(id, {{QStringLiteral("payment_method"), QStringLiteral("Cash")},
                     {QStringLiteral("amount_tendered"), std::ceil(order.totalPrice / 100.0) * 100.0 + 100.0}});
            ++result.paid;
            break;
        // The tender is rounded up from the total before the discount, so it covers the bill with
        // the 10 percent taken off as well: 430 is tendered as 500.
        case 6:
            pay(id, {{QStringLiteral("payment_method"), QStringLiteral("Cash")},
                     {QStringLiteral("amount_tendered"), std::ceil(order.totalPrice / 100.0) * 100.0},
                     {QStringLiteral("payment_discount_type"), QStringLiteral("percentage")},
                     {QStringLiteral("payment_discount_value"), 10}});
            ++result.paid;
            break;
        // A card payment sends a transaction id, distinct for each order, and no tendered amount.
        case 7:
            pay(id, {{QStringLiteral("payment_method"), QStringLiteral("Card")},
                     {QStringLiteral("transaction_id"), QStringLiteral("CARD-%1").arg(i)},
                     {QStringLiteral("payment_discount_type"), QStringLiteral("fixed")},
                     {QStringLiteral("payment_discount_value"), 20}});
            ++result.paid;
            break;
        // Reached by indexes ending in 8 or 9. Within each run of 30, order 8 is split equally, 9,
        // 18 and 29 by items, and 19 and 28 by custom amounts.
        default: {
            // Splits: equal (all paid), by items and custom (the first guest paid).
            status(id, QStringLiteral("Served"));
            QJsonArray guestList;
            QString type = QStringLiteral("equal");
            const double due = order.totalPrice;
            // The equal split sends labels only; no amounts are given for the three guests.
            if (i % 30 == 8) {
                guestList = {QJsonObject{{QStringLiteral("label"), QStringLiteral("Guest 1")}},
                             QJsonObject{{QStringLiteral("label"), QStringLiteral("Guest 2")}},
                             QJsonObject{{QStringLiteral("label"), QStringLiteral("Guest 3")}}};
            } else if (i % 30 == 18 || i % 30 == 9 || i % 30 == 29) {
                type = QStringLiteral("by_items");
                QJsonArray first, second;
                for (const OrderItemRecord &line : order.items) {
                    // Both guests get half of each line, so the halves add up to the full
                    // quantity. Dividing by 2.0 keeps fractions: a quantity of 3 gives 1.5 each,
                    // where whole-number division would lose one.
                    first.append(QJsonObject{{QStringLiteral("order_item_id"), line.id}, {QStringLiteral("quantity"), line.quantity / 2.0}});
                    second.append(QJsonObject{{QStringLiteral("order_item_id"), line.id}, {QStringLiteral("quantity"), line.quantity / 2.0}});
                }
                guestList = {QJsonObject{{QStringLiteral("label"), QStringLiteral("Guest 1")}, {QStringLiteral("items"), first}},
                             QJsonObject{{QStringLiteral("label"), QStringLiteral("Guest 2")}, {QStringLiteral("items"), second}}};
            } else {
                type = QStringLiteral("custom");
                // Sixty percent of the total, rounded to two decimals: 430 gives 258. The second
                // guest gets the remainder, 172, instead of a separately rounded 40 percent, so
                // the shares add up to the total.
                const double firstShare = std::round(due * 60.0) / 100.0;
                guestList = {QJsonObject{{QStringLiteral("label"), QStringLiteral("Guest 1")}, {QStringLiteral("amount"), firstShare}},
                             QJsonObject{{QStringLiteral("label"), QStringLiteral("Guest 2")},
                                         {QStringLiteral("amount"), std::round((due - firstShare) * 100.0) / 100.0}}};
            }
            // The ids of the returned splits are needed to pay them one by one.
            const QList<BillSplitRecord> splits = orders.createSplits(manager, id, {{QStringLiteral("split_type"), type},
                                                                                    {QStringLiteral("guests"), guestList}});
            // Equal splits and orders past the open window are paid by all guests; otherwise only
            // the first guest pays and the bill stays partly open.
            const qsizetype paying = type == QLatin1String("equal") || settled ? splits.size() : 1;
            // Guests alternate between cash and UPI, starting with cash. The tender is the share
            // rounded up plus 10: 133.33 becomes 144.
            for (qsizetype g = 0; g < paying; ++g)
                orders.paySplit(manager, id, splits.at(g).id,
                                {{QStringLiteral("payment_method"), g % 2 ? QStringLiteral("UPI") : QStringLiteral("Cash")},
                                 {QStringLiteral("amount_tendered"), std::ceil(splits.at(g).amount) + 10}});
            // A fully paid split counts under both paid and split, so the counters overlap and do
            // not add up to the number of orders.
            if (paying == splits.size())
                ++result.paid;
            ++result.split;
            break;
        }
        }
        // Backdated after the service calls, straight in the table. Only the creation time moves;
        // times the service records for payments or status changes are not touched here.
        db.exec(QStringLiteral("UPDATE orders SET created_at = ? WHERE id = ?"), {isoUtc(placedAt), id});
        // Ids run from the newest order to the oldest, since a higher index lies further back.
        result.orderIds << id;
    }
    return result;
}

// Puts four tickets of different ages on the kitchen's list. The waiter places and extends them,
// and the kitchen account changes their status, so each step runs with the role that does it.
KitchenSeed seedKitchen(BackendServer &server, const SeedResult &seed, const QDateTime &now)
{
    Database &db = server.database();
    OrderService &orders = server.orderService();
    const qint64 branchId = seed.branchIds.value(0);
    const RequestContext waiter = demoActor(seed, demo::WaiterEmail, QStringLiteral("waiter"), waiterPermissions());
    const RequestContext kitchen = demoActor(seed, demo::KitchenEmail, QStringLiteral("kds_staff"), kitchenPermissions());

    auto item = [&](const QString &name) { return demoMenuItemId(db, branchId, name); };
    // Builds one order line, with an optional size and add-ons given by name; the add-ons are sent
    // with a quantity of 1.
    auto line = [&](const QString &name, int quantity, const QString &variation = {}, const QStringList &addons = {}) {
        QJsonObject json{{QStringLiteral("id"), item(name)}, {QStringLiteral("quantity"), quantity}};
        // The size is looked up within its item because "Regular" and "Large" exist for both the
        // latte and the pizza.
        if (!variation.isEmpty())
            json.insert(QStringLiteral("variation_id"),
                        db.scalar(QStringLiteral("SELECT id FROM menu_item_variations WHERE menu_item_id = ? AND name = ?"),
                                  {item(name), variation}).toLongLong());
        QJsonArray extras;
        for (const QString &addon : addons)
            extras.append(QJsonObject{{QStringLiteral("id"), item(addon)}, {QStringLiteral("quantity"), 1}});
        // A line without add-ons leaves the key out instead of sending an empty list.
        if (!extras.isEmpty())
            json.insert(QStringLiteral("addons"), extras);
        return json;
    };
    // nextRound holds dishes added after the order was placed; an empty array means there was no
    // second round.
    struct Ticket {
        QString table; // empty: takeaway
        int minutesAgo;
        QString status;
        QJsonArray lines;
        QJsonArray nextRound;
    };
    // Filling this list already runs the lookups, so the catalogue must exist by then. Tickets go
    // from oldest to newest, and their tables T5, T3 and T1 differ from T2 and T6, which
    // seedServiceFloor occupies.
    const QList<Ticket> tickets = {
        {QStringLiteral("T5"), 26, QStringLiteral("Served"),
         {line(QStringLiteral("Butter Chicken"), 1), line(QStringLiteral("Margherita Pizza"), 1, QStringLiteral("Regular"))}, {}},
        {QStringLiteral("T3"), 17, QStringLiteral("Preparing"),
         {line(QStringLiteral("Veg Biryani"), 2, {}, {QStringLiteral("Raita")}), line(QStringLiteral("Paneer Tikka"), 1)},
         {line(QStringLiteral("Mango Lassi"), 2)}},
        {{}, 11, QStringLiteral("Preparing"),
         {line(QStringLiteral("Latte"), 2, QStringLiteral("Large"), {QStringLiteral("Extra Shot")}),
          line(QStringLiteral("Chocolate Brownie"), 1, {}, {QStringLiteral("Vanilla Scoop")})}, {}},
        {QStringLiteral("T1"), 4, QStringLiteral("Pending"),
         {line(QStringLiteral("Margherita Pizza"), 1, QStringLiteral("Large"), {QStringLiteral("Extra Cheese"), QStringLiteral("Olives")}),
          line(QStringLiteral("Masala Chai"), 2)}, {}},
    };

    KitchenSeed result;
    for (const Ticket &ticket : tickets) {
        QJsonObject body{{QStringLiteral("items"), ticket.lines},
                         {QStringLiteral("order_type"), ticket.table.isEmpty() ? QStringLiteral("Takeaway") : QStringLiteral("Dine-in")}};
        if (!ticket.table.isEmpty())
            body.insert(QStringLiteral("table_id"), demoTableId(db, branchId, ticket.table));
        const qint64 id = orders.place(waiter, body).order.id;
        // The second round is added before the status changes, so it joins an order still in the
        // state it was placed in.
        if (!ticket.nextRound.isEmpty())
            orders.update(waiter, id, QJsonObject{{QStringLiteral("new_items"), ticket.nextRound}});
        // A Pending ticket gets no status call and stays as place created it.
        if (ticket.status != QLatin1String("Pending"))
            orders.setStatus(kitchen, id, QJsonValue(ticket.status));
        // Done last, past the order service. The ticket of 17 minutes is set 1020 seconds before
        // now, and its second round gets no time of its own here.
        db.exec(QStringLiteral("UPDATE orders SET created_at = ? WHERE id = ?"), {isoUtc(now.addSecs(-60 * ticket.minutesAgo)), id});
        // Ids keep the order of the ticket list, oldest first, unlike those of seedOrderHistory.
        result.orderIds << id;
    }
    return result;
}

} // namespace brivanta::server
