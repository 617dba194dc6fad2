// The POS catalogue routes of the backend stand-in: menu (with pricing-zone prices),
// categories, tables, pricing zones and taxes, over real HTTP on 127.0.0.1.

#include <QJsonArray>
#include <QSqlQuery>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "server/backend_server.h"
#include "server/http/api_reply.h"
#include "server/pricing/zone_pricing.h"
#include "server/seed/demo_seeder.h"
#include "server/seeded_server_test.h"
#include "server/store/catalogue_repository.h"
#include "server/store/database.h"
#include "server/store/user_repository.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace brivanta::server::testing;
using namespace std::chrono_literals;

namespace {

// Returns the first row whose name matches exactly, so "Probe" does not pick up "Probe Addon". A
// miss gives an empty object, whose fields then read as undefined, 0 or false, so a caller that
// needs the row to exist must check for that itself.
QJsonObject findByName(const QJsonArray &rows, const QString &name)
{
    for (const QJsonValue &row : rows) {
        if (row.toObject().value("name").toString() == name)
            return row.toObject();
    }
    return {};
}
} // namespace

// QtTest runs each private slot as a test, once per row of the slot of the same name ending in
// _data. The tests change rows directly through db(), then ask the running server over HTTP and
// compare the JSON, so they cover the SQL, the pricing and the wire form together. Expected ids
// are looked up by name or number for a given branch, because both seeded branches hold the same
// names under different ids.
class TestServerCatalogue : public SeededServerTest
{
    Q_OBJECT

private:
    // Request headers of a waiter who works in the first seeded branch and is refused with 403
    // when asking for the second.
    Headers m_waiter;
    // Request headers of an admin, who may name another branch by appending X-Branch-ID to a copy
    // of them.
    Headers m_admin;

    // The server's own database, not a second copy: what a test writes here is what the next
    // request reads.
    Database &db() { return m_server->database(); }

    // The branch is part of the lookup because table numbers repeat: T1 and T5 exist in both
    // seeded branches.
    qint64 tableId(const QString &number, qint64 branchId)
    {
        return db().scalar(QStringLiteral("SELECT id FROM restaurant_tables WHERE table_number = ? AND branch_id = ?"),
                           {number, branchId}).toLongLong();
    }

    // As with tables, the name alone is ambiguous: Latte is a different row in each branch.
    qint64 itemId(const QString &name, qint64 branchId)
    {
        return db().scalar(QStringLiteral("SELECT id FROM menu_items WHERE name = ? AND branch_id = ?"), {name, branchId})
            .toLongLong();
    }

    // Fetches the whole menu, since per_page=-1 asks for it unpaged. The table id is passed as
    // text so that tests can also send one that is not a number; an empty text leaves the
    // parameter out. A status other than 200 is only logged here, and the test then fails on the
    // rows it cannot find.
    QJsonArray menu(const Headers &headers, const QString &tableIdText = {})
    {
        QUrlQuery query(QStringLiteral("per_page=-1"));
        if (!tableIdText.isEmpty())
            query.addQueryItem(QStringLiteral("table_id"), tableIdText);
        const HttpResult result = m_client->get(QStringLiteral("/api/menu-items"), headers, query);
        if (result.status != 200)
            qWarning() << "menu-items answered" << result.status << result.body;
        return result.json.value("data").toArray();
    }

    // Adds an order to a table of the first branch, with the same time as created_at and
    // updated_at. The 'T?' in the statement is a quoted literal, not a placeholder, so eight
    // values are bound to the eight bare question marks. An invalid QVariant as paymentStatus
    // stores NULL.
    qint64 insertOrder(qint64 tableId, const QString &status, const QVariant &paymentStatus, double total,
                       const QString &createdAt = QStringLiteral("2025-03-01T10:00:00.000Z"))
    {
        return db().insert(QStringLiteral("INSERT INTO orders (tenant_id, branch_id, table_id, table_number, status, payment_status,"
                                          " total_price, created_at, updated_at) VALUES (?, ?, ?, 'T?', ?, ?, ?, ?, ?)"),
                           {m_seed.tenantId, m_seed.branchIds.first(), tableId, status, paymentStatus, total, createdAt,
                            createdAt});
    }

private Q_SLOTS:
    // QtTest calls this before each data row as well as before each plain test, so the server is
    // started anew and changes to rows need no undoing inside a test. Signing in comes second
    // because it needs the running server.
    void init()
    {
        QVERIFY(startSeeded());
        m_waiter = signIn(demo::WaiterEmail);
        m_admin = signIn(demo::AdminEmail);
    }

    // Runs after a failed test too, so the next init() does not meet a server that is still
    // running.
    void cleanup() { stopSeeded(); }

    // Checks the exact set of keys at each level, so a field that is added, dropped or renamed
    // fails here, and then the values of a few known dishes.
    void menuItemsHaveTheWireShape()
    {
        const QJsonArray items = menu(m_waiter);
        QCOMPARE(items.size(), 20); // 15 dishes and 5 add-ons
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            QCOMPARE(sortedKeys(item), QStringList({"addons", "category", "category_id", "description", "has_variations", "id",
                                                    "image_path", "is_addon", "is_available", "name", "prep_time_minutes",
                                                    "price", "slug", "variation_type_id", "variations"}));
            // The flag must agree with the list beside it: true with at least one variation, false
            // with an empty array.
            QCOMPARE(item.value("has_variations").toBool(), !item.value("variations").toArray().isEmpty());
            QVERIFY(item.value("price").toDouble() > 0);
            // In the seeded menu, add-ons are the items without a category and dishes are those
            // with one. The key check above has shown that category_id is present, so this tells
            // null from a value, not from a missing field.
            QCOMPARE(item.value("is_addon").toBool(), item.value("category_id").isNull());
        }

        const QJsonObject pizza = findByName(items, "Margherita Pizza");
        const QJsonArray variations = pizza.value("variations").toArray();
        QCOMPARE(variations.size(), 2);
        QCOMPARE(sortedKeys(variations.first().toObject()), QStringList({"id", "is_available", "name", "price", "sort_order"}));
        // The variations come in a fixed order, so Large is expected second and is read by
        // position.
        QCOMPARE(variations.at(1).toObject().value("name").toString(), QStringLiteral("Large"));
        QCOMPARE(variations.at(1).toObject().value("price").toDouble(), 420.0);

        const QJsonObject biryani = findByName(items, "Veg Biryani");
        const QJsonObject raita = biryani.value("addons").toArray().first().toObject();
        QCOMPARE(sortedKeys(raita), QStringList({"id", "is_available", "name", "pivot", "price"}));
        // The id inside an add-on is that of the add-on's own menu item, not of the row linking it
        // to the dish.
        QCOMPARE(raita.value("id").toInteger(), itemId("Raita", m_seed.branchIds.first()));
        // The pivot holds the terms of this one pairing: Raita costs 30 with a biryani, at least 1
        // and at most 2 of it must be taken, and 1 is preselected.
        QCOMPARE(raita.value("pivot").toObject(),
                 QJsonObject({{"price_override", 30}, {"min_quantity", 1}, {"max_quantity", 2}, {"is_required", true},
                              {"default_quantity", 1}}));
        const QJsonObject olives = findByName(pizza.value("addons").toArray(), "Olives");
        // Without an override the key is still sent, with null as its value. An absent key would
        // read as undefined, for which isNull() is false, so leaving it out fails here.
        QVERIFY(olives.value("pivot").toObject().value("price_override").isNull());

        QCOMPARE(findByName(items, "Grilled Fish").value("is_available").toBool(), false);
        QCOMPARE(findByName(items, "Extra Cheese").value("is_addon").toBool(), true);
    }

    // The menu is streamed rather than built as a tree, and read in one statement per
    // kind of row rather than per item: the bytes must be those of each item read on
    // its own and written as a JSON object, in menu order, priced for the table.
    void menuStreamedIsTheTreeFormByteForByte_data()
    {
        // The rows carry a table number rather than an id, because QtTest calls a _data function
        // before init(), when the database for the row has not been seeded yet.
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("extraItems");
        QTest::newRow("no table") << QString() << 0;
        QTest::newRow("a table of a zone with item rules") << QStringLiteral("T5") << 0;
        // A reply far larger than one socket write: its body leaves behind its headers.
        QTest::newRow("a menu of hundreds of kilobytes") << QString() << 1500;
    }

    // Builds the expected reply from single-item reads, the same ZonePricing and a JSON tree, then
    // compares it with the bytes sent over HTTP. Key order, number format, escaping and row order
    // must therefore all agree, which comparing parsed JSON would not show.
    void menuStreamedIsTheTreeFormByteForByte()
    {
        QFETCH(QString, table);
        QFETCH(int, extraItems);
        const qint64 branch = m_seed.branchIds.first();
        // One transaction covers all the inserts, so 1500 dishes cost one commit. With extraItems
        // at 0 it is simply empty. The prices run from 100 to 1599.
        db().transaction([&] {
            for (int n = 0; n < extraItems; ++n)
                db().exec(QStringLiteral("INSERT INTO menu_items (tenant_id, branch_id, name, slug, description, price, sort_order)"
                                         " VALUES (?, ?, ?, ?, 'A dish of the house with its seasonal sides', ?, 9)"),
                          {m_seed.tenantId, branch, QStringLiteral("Dish %1").arg(n), QStringLiteral("dish-%1").arg(n), 100 + n});
        });
        // Rows that test the writer: text to escape, nulls, an image on this server,
        // prices that round, an add-on price override with a fraction.
        const qint64 odd = db().insert(QStringLiteral(
            "INSERT INTO menu_items (tenant_id, branch_id, category_id, name, slug, description, price, image_path, prep_time_minutes,"
            " sort_order) VALUES (?, ?, NULL, ?, 'odd', NULL, 0.125, '/storage/files/x/odd.png', NULL, 3)"),
            {m_seed.tenantId, branch, QStringLiteral("Odd \"quoted\" \\ dish \u00e9 \u2713 \t")});
        // Half is inserted first but has sort order 2, and Full has 1, so insertion order and sort
        // order differ. Both prices end in half a cent, and one of the two variations is
        // unavailable.
        db().exec(QStringLiteral("INSERT INTO menu_item_variations (menu_item_id, name, price, is_available, sort_order)"
                                 " VALUES (?, 'Half', 60.005, 0, 2), (?, 'Full', 99.995, 1, 1)"), {odd, odd});
        db().exec(QStringLiteral("INSERT INTO menu_item_addons (menu_item_id, addon_item_id, price_override, min_quantity,"
                                 " max_quantity, is_required, default_quantity) VALUES (?, ?, 12.345, 0, 3, 1, 1)"),
                  {odd, itemId(QStringLiteral("Olives"), branch)});
        // Gives the odd dish a rule in whichever zone T5 belongs to, by selecting the zone id from
        // the table's row. For T5 its price becomes 0.125 + 2.5 = 2.625 before any rounding; in
        // the rows without a table the rule exists but has no effect.
        db().exec(QStringLiteral("INSERT INTO pricing_zone_items (pricing_zone_id, menu_item_id, adjustment_type, adjustment_value)"
                                 " SELECT pricing_zone_id, ?, 'fixed_amount', 2.5 FROM restaurant_tables WHERE id = ?"),
                  {odd, tableId(QStringLiteral("T5"), branch)});

        // No table is passed on as an empty optional, not as id 0, and further down it also
        // decides whether table_id is sent at all. Both sides must describe the same table or the
        // prices differ.
        const std::optional<qint64> tableIdValue = table.isEmpty() ? std::nullopt : std::optional(tableId(table, branch));
        const QUrl base = m_server->baseUrl();
        // The origin is the base URL cut down to scheme, host and port, without a path or trailing
        // slash. The odd dish's image path starts with a slash of its own.
        const QString origin = base.toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
        // Built once and applied to each item below. It comes after the rule for the odd dish has
        // been inserted, so that the rule is in the database when the zone is read.
        const ZonePricing pricing = ZonePricing::forTable(m_server->catalogue(), m_seed.tenantId, branch, tableIdValue);
        QJsonArray rows;
        // The id settles ties: the extra dishes all share sort order 9, and without a second key
        // their order would not be defined and the bytes could not be compared.
        QSqlQuery ids = db().exec(QStringLiteral("SELECT id FROM menu_items WHERE tenant_id = ? AND branch_id = ? ORDER BY sort_order, id"),
                                  {m_seed.tenantId, branch});
        while (ids.next())
            rows.append(pricing.apply(*m_server->catalogue().menuItem(m_seed.tenantId, branch, ids.value(0).toLongLong())).toJson(origin));
        // The 20 seeded items plus the odd dish make at least 21, so this stops the test from
        // passing on two empty lists.
        QVERIFY(rows.size() > 20);
        const QByteArray expected = QJsonDocument(ApiReply::ok(rows).body()).toJson(QJsonDocument::Compact);

        QUrlQuery query(QStringLiteral("per_page=-1"));
        if (tableIdValue)
            query.addQueryItem(QStringLiteral("table_id"), QString::number(*tableIdValue));
        const HttpResult result = m_client->get(QStringLiteral("/api/menu-items"), m_waiter, query);
        QCOMPARE(result.status, 200);
        // Lengths are compared first, so a reply cut short shows up as two plain numbers instead
        // of a mismatch between two very long texts.
        QCOMPARE(result.body.size(), expected.size());
        QCOMPARE(result.body, expected);
    }

    void menuIsPricedForTheTablesZone_data()
    {
        // The table is named symbolically because ids are not known until init() has run, which is
        // after this function. A firstAddonPrice of 0 means that add-ons are not checked for that
        // row.
        QTest::addColumn<QString>("table"); // table number, "" for none, or a raw table_id text prefixed with "="
        QTest::addColumn<QString>("item");
        QTest::addColumn<double>("price");
        QTest::addColumn<QList<double>>("variationPrices");
        QTest::addColumn<double>("firstAddonPrice");

        QTest::newRow("no table") << "" << "Latte" << 150.0 << QList<double>{150, 190} << 30.0;
        QTest::newRow("indoor 0 %") << "T1" << "Paneer Tikka" << 220.0 << QList<double>{} << 0.0;
        QTest::newRow("patio 10 %") << "T5" << "Paneer Tikka" << 242.0 << QList<double>{} << 0.0;
        // The zone's 10 % applies to the item, to each variation and to the add-ons alike: Large
        // is listed at 420 and becomes 462, and an add-on at 40 becomes 44.
        QTest::newRow("patio 10 %, variations and add-ons") << "T6" << "Margherita Pizza" << 330.0
                                                            << QList<double>{330, 462} << 44.0;
        // A manual price replaces the price of every variation too, so 150 and 190 both become
        // 175. The rule does not reach the add-ons: they follow the zone's 10 %, which takes 30 to
        // 33.
        QTest::newRow("patio item rule: manual price, add-ons by zone default")
            << "T7" << "Latte" << 175.0 << QList<double>{175, 175} << 33.0;
        QTest::newRow("patio, add-on item itself") << "T8" << "Vanilla Scoop" << 55.0 << QList<double>{} << 0.0;
        // A table id that matches nothing is not an error. This row and the two after it expect a
        // normal reply at list price, also for text that is no number and for a real table of the
        // other branch.
        QTest::newRow("unknown table") << "=99999" << "Paneer Tikka" << 220.0 << QList<double>{} << 0.0;
        QTest::newRow("unreadable table id") << "=abc" << "Paneer Tikka" << 220.0 << QList<double>{} << 0.0;
        QTest::newRow("table of another branch") << "OTHER-T5" << "Paneer Tikka" << 220.0 << QList<double>{} << 0.0;
    }

    void menuIsPricedForTheTablesZone()
    {
        QFETCH(QString, table);
        QFETCH(QString, item);
        QFETCH(double, price);
        QFETCH(QList<double>, variationPrices);
        QFETCH(double, firstAddonPrice);

        // Turns the symbolic name into the text sent as table_id: "=abc" goes out as "abc",
        // "OTHER-T5" as the id of T5 in the second branch, "T5" as its id in the first, and ""
        // stays empty so that no parameter is sent.
        QString tableIdText;
        if (table.startsWith('='))
            tableIdText = table.mid(1);
        else if (table.startsWith("OTHER-"))
            tableIdText = QString::number(tableId(table.mid(6), m_seed.branchIds.at(1)));
        else if (!table.isEmpty())
            tableIdText = QString::number(tableId(table, m_seed.branchIds.first()));

        const QJsonObject found = findByName(menu(m_waiter, tableIdText), item);
        // Needed because a missing item would read as price 0 with no variations, and the failure
        // would then look like a pricing mistake.
        QVERIFY(!found.isEmpty());
        QCOMPARE(found.value("price").toDouble(), price);
        QList<double> variations;
        for (const QJsonValue &variation : found.value("variations").toArray())
            variations << variation.toObject().value("price").toDouble();
        QCOMPARE(variations, variationPrices);
        const QJsonArray addons = found.value("addons").toArray();
        // Rows with 0 may concern items without add-ons, and first() must not be called on an
        // empty array.
        if (firstAddonPrice > 0)
            QCOMPARE(addons.first().toObject().value("price").toDouble(), firstAddonPrice);
    }

    // Each row sets up one zone, at most one item rule and a list price, and gives the price
    // expected for the item and for an add-on listed at 40. Since the rule belongs to the item
    // only, the add-on shows what the zone default does in the same request.
    void zoneAdjustmentRules_data()
    {
        QTest::addColumn<bool>("zoneActive");
        QTest::addColumn<QString>("defaultType");
        QTest::addColumn<double>("defaultValue");
        QTest::addColumn<QString>("ruleType"); // "" for no item rule
        QTest::addColumn<double>("ruleValue");
        QTest::addColumn<double>("listPrice");
        QTest::addColumn<double>("itemPrice");
        QTest::addColumn<double>("addonPrice"); // add-on listed at 40

        // 99.99 plus 12.5 % is 112.48875, which is rounded to two decimals as 112.49. The add-on
        // goes from 40 to 45.
        QTest::newRow("percentage default") << true << "percentage" << 12.5 << "" << 0.0 << 99.99 << 112.49 << 45.0;
        // 0.25 plus 50 % is 0.375, which a double holds exactly, so this is a true half and not a
        // value slightly below it.
        QTest::newRow("percentage rounds half away from zero") << true << "percentage" << 50.0 << "" << 0.0 << 0.25 << 0.38 << 60.0;
        QTest::newRow("fixed amount default") << true << "fixed_amount" << 15.0 << "" << 0.0 << 100.0 << 115.0 << 55.0;
        QTest::newRow("negative fixed amount") << true << "fixed_amount" << -20.0 << "" << 0.0 << 100.0 << 80.0 << 20.0;
        QTest::newRow("unknown default type") << true << "none" << 30.0 << "" << 0.0 << 100.0 << 100.0 << 40.0;
        // The rule replaces the default instead of adding to it: 100 less 50 % is 50, where
        // applying both would give 55. The add-on has no rule, so it takes the default: 40 plus 10
        // % is 44.
        QTest::newRow("rule percentage beats default") << true << "percentage" << 10.0 << "percentage" << -50.0 << 100.0 << 50.0 << 44.0;
        QTest::newRow("rule fixed amount") << true << "fixed_amount" << 5.0 << "fixed_amount" << 12.34 << 100.0 << 112.34 << 45.0;
        QTest::newRow("rule manual price") << true << "percentage" << 10.0 << "manual_price" << 149.5 << 100.0 << 149.5 << 44.0;
        // An item rule of unknown type still shuts out the zone default: the price stays at 100
        // and does not become 110.
        QTest::newRow("unknown rule type keeps list price") << true << "percentage" << 10.0 << "bogus" << 99.0 << 100.0 << 100.0 << 44.0;
        // An inactive zone switches off both the manual price of 1 and the 10 % default, so item
        // and add-on keep their list prices.
        QTest::newRow("inactive zone") << false << "percentage" << 10.0 << "manual_price" << 1.0 << 100.0 << 100.0 << 40.0;
    }

    // Builds its own dish, add-on, zone and table, so the numbers do not depend on seeded prices.
    // The inserts follow the references: the link needs both items, the rule needs zone and item,
    // and the table needs the zone.
    void zoneAdjustmentRules()
    {
        QFETCH(bool, zoneActive);
        QFETCH(QString, defaultType);
        QFETCH(double, defaultValue);
        QFETCH(QString, ruleType);
        QFETCH(double, ruleValue);
        QFETCH(double, listPrice);
        QFETCH(double, itemPrice);
        QFETCH(double, addonPrice);

        const qint64 tenant = m_seed.tenantId;
        const qint64 branch = m_seed.branchIds.first();
        const qint64 item = db().insert(QStringLiteral("INSERT INTO menu_items (tenant_id, branch_id, name, slug, price)"
                                                       " VALUES (?, ?, 'Probe', 'probe', ?)"), {tenant, branch, listPrice});
        const qint64 addon = db().insert(QStringLiteral("INSERT INTO menu_items (tenant_id, branch_id, name, slug, price, is_addon)"
                                                        " VALUES (?, ?, 'Probe Addon', 'probe-addon', 40, 1)"), {tenant, branch});
        // No price_override is given, so the add-on's own price of 40 is the base for the
        // adjustment.
        db().exec(QStringLiteral("INSERT INTO menu_item_addons (menu_item_id, addon_item_id) VALUES (?, ?)"), {item, addon});
        const qint64 zone = db().insert(QStringLiteral("INSERT INTO pricing_zones (tenant_id, branch_id, name, is_active,"
                                                       " default_adjustment_type, default_adjustment_value) VALUES (?, ?, 'Probe zone', ?, ?, ?)"),
                                        {tenant, branch, zoneActive ? 1 : 0, defaultType, defaultValue});
        // An empty ruleType means no rule row at all, which is a different case from a rule with
        // an unknown type.
        if (!ruleType.isEmpty())
            db().exec(QStringLiteral("INSERT INTO pricing_zone_items (pricing_zone_id, menu_item_id, adjustment_type, adjustment_value)"
                                     " VALUES (?, ?, ?, ?)"), {zone, item, ruleType, ruleValue});
        // The table is the only way to the zone: the request names the table, and the server finds
        // the zone through pricing_zone_id.
        const qint64 table = db().insert(QStringLiteral("INSERT INTO restaurant_tables (tenant_id, branch_id, table_number, pricing_zone_id)"
                                                        " VALUES (?, ?, 'P1', ?)"), {tenant, branch, zone});

        const QJsonObject probe = findByName(menu(m_waiter, QString::number(table)), "Probe");
        QCOMPARE(probe.value("price").toDouble(), itemPrice);
        QCOMPARE(probe.value("addons").toArray().first().toObject().value("price").toDouble(), addonPrice);
        // The add-on item on its own follows the zone default too.
        QCOMPARE(findByName(menu(m_waiter, QString::number(table)), "Probe Addon").value("price").toDouble(), addonPrice);
    }

    void tablesAnswerAnObjectWithZones()
    {
        const HttpResult result = m_client->get(QStringLiteral("/api/tables"), m_waiter, QUrlQuery("per_page=-1"));
        QCOMPARE(result.status, 200);
        const QJsonValue data = result.json.value("data");
        QVERIFY(data.isObject()); // never a bare list
        const QJsonArray tables = data.toObject().value("tables").toArray();
        QCOMPARE(tables.size(), 8);
        const QJsonObject t1 = tables.first().toObject();
        QCOMPARE(sortedKeys(t1), QStringList({"active_order_total", "capacity", "height", "id", "position_x", "position_y",
                                              "pricing_zone", "pricing_zone_id", "shape", "status", "table_number", "width",
                                              "zone"}));
        QCOMPARE(t1.value("table_number").toString(), QStringLiteral("T1"));
        QCOMPARE(t1.value("status").toString(), QStringLiteral("Available"));
        // A free table sends the total as null, not as 0.
        QVERIFY(t1.value("active_order_total").isNull());
        // Tables come in the order T1 to T8, so index 4 is T5, a patio table.
        const QJsonObject patio = tables.at(4).toObject().value("pricing_zone").toObject();
        QCOMPARE(patio, QJsonObject({{"id", tables.at(4).toObject().value("pricing_zone_id")},
                                     {"name", "Patio"},
                                     {"is_active", true},
                                     {"default_adjustment_type", "percentage"},
                                     {"default_adjustment_value", 10}}));

        // Takes T1 out of its zone and asks again. The nested pricing_zone object must then be
        // left out altogether, while pricing_zone_id stays in the reply as null.
        db().exec(QStringLiteral("UPDATE restaurant_tables SET pricing_zone_id = NULL WHERE id = ?"), {t1.value("id").toInteger()});
        const QJsonObject bare = m_client->get(QStringLiteral("/api/tables"), m_waiter).json.value("data").toObject()
                                     .value("tables").toArray().first().toObject();
        QVERIFY(!bare.contains("pricing_zone"));
        QVERIFY(bare.value("pricing_zone_id").isNull());
    }

    // An order counts as open here while it is Pending, Preparing or Served and not Paid. An open
    // order shows the table as Occupied with a total; otherwise the stored status is shown and the
    // total is null.
    void tableStatusFollowsOpenOrders_data()
    {
        QTest::addColumn<QString>("orderStatus");
        QTest::addColumn<QString>("paymentStatus"); // "" for null
        QTest::addColumn<QString>("storedStatus");
        QTest::addColumn<QString>("shownStatus");
        QTest::addColumn<bool>("showsTotal");

        QTest::newRow("pending") << "Pending" << "" << "Available" << "Occupied" << true;
        QTest::newRow("preparing, unpaid") << "Preparing" << "Unpaid" << "Available" << "Occupied" << true;
        // Occupied wins over the stored Reserved, so the shown status is worked out for the reply
        // and not simply read from the table's row.
        QTest::newRow("served") << "Served" << "" << "Reserved" << "Occupied" << true;
        // Payment alone closes the order for this purpose, even though its status is still Served.
        QTest::newRow("served but paid") << "Served" << "Paid" << "Available" << "Available" << false;
        QTest::newRow("completed") << "Completed" << "Paid" << "Available" << "Available" << false;
        QTest::newRow("cancelled, table reserved") << "Cancelled" << "" << "Reserved" << "Reserved" << false;
    }

    void tableStatusFollowsOpenOrders()
    {
        QFETCH(QString, orderStatus);
        QFETCH(QString, paymentStatus);
        QFETCH(QString, storedStatus);
        QFETCH(QString, shownStatus);
        QFETCH(bool, showsTotal);

        const qint64 t3 = tableId("T3", m_seed.branchIds.first());
        db().exec(QStringLiteral("UPDATE restaurant_tables SET status = ? WHERE id = ?"), {storedStatus, t3});
        // An empty paymentStatus is stored as NULL, not as an empty string. The total of 525.125
        // is chosen to be halfway between two cents, and the reply must show it as 525.13.
        insertOrder(t3, orderStatus, paymentStatus.isEmpty() ? QVariant() : QVariant(paymentStatus), 525.125);

        const QJsonArray tables = m_client->get(QStringLiteral("/api/tables"), m_waiter).json.value("data").toObject()
                                      .value("tables").toArray();
        const QJsonObject table = tables.at(2).toObject();
        // Confirms that index 2 really is T3 before its status is judged.
        QCOMPARE(table.value("id").toInteger(), t3);
        QCOMPARE(table.value("status").toString(), shownStatus);
        if (showsTotal)
            QCOMPARE(table.value("active_order_total").toDouble(), 525.13);
        else
            QVERIFY(table.value("active_order_total").isNull());
        // Other tables are untouched.
        QCOMPARE(tables.at(3).toObject().value("status").toString(), QStringLiteral("Available"));
    }

    // With two open orders on one table, the total is that of the later one, 250, and not the sum
    // of 350 or the earlier 100.
    void newestOpenOrderGivesTheTableTotal()
    {
        const qint64 t2 = tableId("T2", m_seed.branchIds.first());
        insertOrder(t2, "Served", {}, 100, "2025-03-01T10:00:00.000Z");
        insertOrder(t2, "Pending", {}, 250, "2025-03-01T11:00:00.000Z");
        const QJsonObject table = m_client->get(QStringLiteral("/api/tables"), m_waiter).json.value("data").toObject()
                                      .value("tables").toArray().at(1).toObject();
        QCOMPARE(table.value("active_order_total").toDouble(), 250.0);
    }

    // Categories must come in menu order, which is not alphabetical. Name and slug are joined into
    // one string so that a single list comparison covers both as well as the order.
    void categoriesInMenuOrder()
    {
        const HttpResult result = m_client->get(QStringLiteral("/api/categories"), m_waiter, QUrlQuery("per_page=-1"));
        QCOMPARE(result.status, 200);
        const QJsonArray categories = result.json.value("data").toArray();
        QStringList names;
        for (const QJsonValue &category : categories) {
            QCOMPARE(sortedKeys(category.toObject()), QStringList({"id", "name", "slug"}));
            names << category.toObject().value("name").toString() + '/' + category.toObject().value("slug").toString();
        }
        QCOMPARE(names, QStringList({"Starters/starters", "Mains/mains", "Drinks/drinks", "Desserts/desserts"}));
        // Every dish points at one of them.
        for (const QJsonValue &item : menu(m_waiter)) {
            // Add-ons are skipped because their category_id is null and would match no category.
            if (!item.toObject().value("is_addon").toBool())
                QVERIFY(std::any_of(categories.begin(), categories.end(), [&](const QJsonValue &category) {
                    return category.toObject().value("id") == item.toObject().value("category_id");
                }));
        }
    }

    // The item rules of a zone are sent as one object keyed by menu item id. JSON keys are
    // strings, so the id appears as text in the key and as a number inside the entry.
    void pricingZonesAndTheirItemRules()
    {
        const QJsonArray zones = m_client->get(QStringLiteral("/api/pricing-zones"), m_waiter).json.value("data").toArray();
        QCOMPARE(zones.size(), 2);
        QCOMPARE(zones.at(0).toObject().value("name").toString(), QStringLiteral("Indoor"));
        const QJsonObject patio = zones.at(1).toObject();
        QCOMPARE(sortedKeys(patio), QStringList({"default_adjustment_type", "default_adjustment_value", "description", "id", "is_active", "name"}));

        const qint64 latte = itemId("Latte", m_seed.branchIds.first());
        const HttpResult items = m_client->get(QStringLiteral("/api/pricing-zones/%1/items").arg(patio.value("id").toInteger()), m_waiter);
        QCOMPARE(items.status, 200);
        // Comparing the whole object also shows that Latte has the only rule in the patio zone.
        // The rule's own id is looked up by menu item alone, which is enough because the Latte of
        // the other branch has a different id.
        QCOMPARE(items.json.value("data").toObject(),
                 QJsonObject({{QString::number(latte), QJsonObject({{"id", db().scalar(QStringLiteral("SELECT id FROM pricing_zone_items WHERE menu_item_id = ?"), {latte}).toLongLong()},
                                                                    {"pricing_zone_id", patio.value("id")},
                                                                    {"menu_item_id", latte},
                                                                    {"adjustment_type", "manual_price"},
                                                                    {"adjustment_value", 175}})}}));
        const HttpResult indoor = m_client->get(QStringLiteral("/api/pricing-zones/%1/items").arg(zones.at(0).toObject().value("id").toInteger()), m_waiter);
        QVERIFY(indoor.json.value("data").isObject()); // an empty object, not a list
        QVERIFY(indoor.json.value("data").toObject().isEmpty());
    }

    // A zone of another branch must answer just like one that does not exist. OTHER is a marker
    // that the test replaces, as the real id is not known when this function runs.
    void unknownPricingZoneIsNotFound_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::newRow("unknown") << "99999";
        QTest::newRow("other branch") << "OTHER";
        QTest::newRow("not a number") << "patio";
    }

    void unknownPricingZoneIsNotFound()
    {
        QFETCH(QString, zone);
        // Fetches a zone that does exist, but in the second branch, while the request is made as
        // the waiter of the first.
        if (zone == "OTHER")
            zone = db().scalar(QStringLiteral("SELECT id FROM pricing_zones WHERE branch_id = ?"), {m_seed.branchIds.at(1)}).toString();
        const HttpResult result = m_client->get(QStringLiteral("/api/pricing-zones/%1/items").arg(zone), m_waiter);
        QCOMPARE(result.status, 404);
        QCOMPARE(result.json.value("success"), QJsonValue(false));
    }

    // Adds an inactive tax first, so the count of two shows that it is filtered out and not merely
    // absent.
    void activeTaxes()
    {
        db().exec(QStringLiteral("INSERT INTO taxes (tenant_id, name, rate, type, is_active) VALUES (?, 'Old cess', 1, 'percentage', 0)"),
                  {m_seed.tenantId});
        const HttpResult result = m_client->get(QStringLiteral("/api/taxes-active"), m_waiter);
        QCOMPARE(result.status, 200);
        const QJsonArray taxes = result.json.value("data").toArray();
        QCOMPARE(taxes.size(), 2);
        for (const QString &name : {QStringLiteral("CGST"), QStringLiteral("SGST")}) {
            // Looked up by name, so the order of the taxes does not matter. The id must be a
            // number, which also catches a tax that was not found; it is then removed with the
            // description so that the rest can be compared as a whole.
            QJsonObject tax = findByName(taxes, name);
            QVERIFY(tax.value("id").isDouble());
            tax.remove("id");
            tax.remove("description");
            QCOMPARE(tax, QJsonObject({{"name", name}, {"rate", 2.5}, {"type", "percentage"}, {"is_active", true},
                                       {"is_inclusive", false}}));
        }
    }

    // The same request must give different rows depending on the branch. An admin switches branch
    // with X-Branch-ID and gets an equally long menu with other ids; a waiter who does the same is
    // refused.
    void dataIsScopedToTheRequestedBranch()
    {
        Headers riverside = m_admin;
        riverside.append({"X-Branch-ID", QByteArray::number(m_seed.branchIds.at(1))});
        const QJsonArray mainMenu = menu(m_admin);
        const QJsonArray riversideMenu = menu(riverside);
        QCOMPARE(riversideMenu.size(), mainMenu.size());
        QCOMPARE(findByName(riversideMenu, "Latte").value("id").toInteger(), itemId("Latte", m_seed.branchIds.at(1)));
        QVERIFY(findByName(riversideMenu, "Latte").value("id") != findByName(mainMenu, "Latte").value("id"));

        const QJsonArray riversideTables = m_client->get(QStringLiteral("/api/tables"), riverside).json.value("data")
                                               .toObject().value("tables").toArray();
        QCOMPARE(riversideTables.first().toObject().value("id").toInteger(), tableId("T1", m_seed.branchIds.at(1)));

        // Works on a copy, so m_waiter itself keeps no branch header.
        Headers waiterElsewhere = m_waiter;
        waiterElsewhere.append({"X-Branch-ID", QByteArray::number(m_seed.branchIds.at(1))});
        for (const QString &path : {QStringLiteral("/api/menu-items"), QStringLiteral("/api/tables"),
                                    QStringLiteral("/api/categories"), QStringLiteral("/api/pricing-zones"),
                                    QStringLiteral("/api/taxes-active")}) {
            const HttpResult refused = m_client->get(path, waiterElsewhere);
            QCOMPARE(refused.status, 403);
            QCOMPARE(refused.json.value("message").toString(), QStringLiteral("You do not have access to this branch."));
            // Without any headers the answer is 401 and not 403: a caller who is not signed in is
            // told apart from one who is signed in but may not see the branch.
            QCOMPARE(m_client->get(path, {}).status, 401);
        }
    }

    // A user with no home branch gives the server nothing to fall back on, so a branch route
    // answers 422, asking for a choice, instead of picking a branch or sending an empty menu.
    void adminWithoutAnyBranchMustChooseOne()
    {
        // The std::nullopt is what leaves this account without a branch. It holds the admin role
        // and all permissions, so a refusal below cannot come from a missing right.
        m_server->users().create(NewUser{QStringLiteral("Roaming Admin"), QStringLiteral("roam@brivanta.test"), Password,
                                         m_seed.tenantId, std::nullopt, {QStringLiteral("admin")}, allPermissionKeys(), true});
        const Headers roaming = ServerTestClient::bearer(m_client->login(QStringLiteral("roam@brivanta.test"), Password));
        const HttpResult unscoped = m_client->get(QStringLiteral("/api/menu-items"), roaming);
        QCOMPARE(unscoped.status, 422);
        QCOMPARE(unscoped.json.value("success"), QJsonValue(false));
        // Tenant-wide routes work without a branch, and naming one unlocks the rest.
        QCOMPARE(m_client->get(QStringLiteral("/api/branches"), roaming).json.value("data").toArray().size(), 2);
        // The same sign-in is reused with only the header added, so the change from 422 to 200 is
        // due to the branch alone.
        Headers scoped = roaming;
        scoped.append({"X-Branch-ID", QByteArray::number(m_seed.branchIds.at(1))});
        QCOMPARE(m_client->get(QStringLiteral("/api/menu-items"), scoped).status, 200);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc file has to be included here,
// after the class; without it the program would not link.
BRIVANTA_TEST_GUILESS_MAIN(TestServerCatalogue)
#include "tst_server_catalogue.moc"
