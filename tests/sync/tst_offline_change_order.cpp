// Changes of rows made offline, made while other writes wait in the queue,
// against the in-process stand-in: the same steps are taken once with the
// backend up and once with it away (then synced), each on a fresh backend,
// and both backends must end alike. A change goes into its row's queued
// create only where nothing queued after the create could read or touch
// what it changes; a delete takes a create out of the queue on the same
// terms.

#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/tracked_offline_write.h"
#include "core/utils/user_facing_error.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "features/manager/providers/managed_tables_service.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/qrcodes/providers/qr_codes_service.h"
#include "server/store/database.h"
#include "support/test_environment.h"
#include "sync/sync_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;
namespace demo = brivanta::server::demo;
using SyncTest::map;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

//! One run of the steps: the terminal, whether the backend is away, and the
//! rows the steps made, by the names the steps give them.
struct ChangeOrderScene
{
    Terminal &terminal;
    bool offline = false;
    QHash<QString, qint64> ids;
    //! The steps the terminal refused, as "step: refusal".
    QStringList refused;

    ProviderContainer &c() { return terminal.c(); }
    QVariant backendValue(const QString &sql, const QVariantList &values = {})
    {
        return terminal.backend().server().database().scalar(sql, values);
    }
    //! The newest row of the list: shown first when made offline, the
    //! backend's last one when made online.
    qint64 newest(const StoredList &list, const QString &table)
    {
        if (!offline)
            return backendValue(u"SELECT MAX(id) FROM %1"_s.arg(table)).toLongLong();
        const auto cache = c().read(offlineResourceCacheServiceProvider);
        const qint64 id = cache->getCachedMapList(list.resourceKey, list.branchScoped).value(0).value(u"id"_s).toInteger();
        return id < 0 ? id : 0;
    }
    //! A seeded dish, by name.
    qint64 dish(const QString &name)
    {
        return backendValue(u"SELECT id FROM menu_items WHERE name = ? AND branch_id = ?"_s, {name, terminal.branchId()}).toLongLong();
    }
    //! An order as the cart places it: sent online, queued as offline
    //! placement queues it otherwise.
    void placeOrder(qint64 dishId, int quantity, const JsonMap &extra = {})
    {
        if (offline) {
            terminal.queueOrder({{dishId, quantity}}, {}, extra);
            return;
        }
        JsonMap body = extra;
        body.insert(u"client_order_uuid"_s, QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (!body.contains(u"order_type"_s))
            body.insert(u"order_type"_s, u"Takeaway"_s);
        body.insert(u"items"_s, JsonList{map({{u"id"_s, dishId}, {u"quantity"_s, quantity}})});
        const HttpResponse placed = await(c().read(ApiClient::provider)->post(u"/orders"_s, JsonValue(body)));
        QVERIFY2(placed.isSuccess(), Json::write(placed.body).constData());
    }
};

JsonMap changeOrderIngredient(const QString &name, double stock, double cost)
{
    return map({{u"name"_s, name}, {u"unit"_s, u"kg"_s}, {u"stock_quantity"_s, stock}, {u"low_stock_threshold"_s, 1.0}, {u"cost_per_unit"_s, cost}});
}

ManagedMenuItemDraft changeOrderDish(ChangeOrderScene &scene, double price)
{
    ManagedMenuItemDraft item;
    if (scene.ids.contains(u"dish"_s))
        item.id = scene.ids.value(u"dish"_s);
    item.name = u"Smoked Paneer Skewer"_s;
    item.slug = u"smoked-paneer-skewer"_s;
    item.categoryId = scene.backendValue(u"SELECT category_id FROM menu_items WHERE id = ?"_s, {scene.dish(u"Veg Biryani"_s)}).toLongLong();
    item.price = price;
    return item;
}

JsonMap changeOrderZone(double markup)
{
    return map({{u"name"_s, u"Rooftop"_s}, {u"default_adjustment_type"_s, u"percentage"_s}, {u"default_adjustment_value"_s, markup}});
}

JsonMap changeOrderTax(double rate)
{
    return map({{u"name"_s, u"Service charge"_s}, {u"rate"_s, rate}, {u"type"_s, u"percentage"_s}, {u"is_active"_s, true}});
}

//! One step of the user, by name.
void changeOrderStep(ChangeOrderScene &scene, const QString &step)
{
    ProviderContainer &c = scene.c();
    auto inventory = c.read(inventoryServiceProvider);
    auto tables = c.read(managedTablesServiceProvider);
    QHash<QString, qint64> &ids = scene.ids;
    if (step == u"ingredient") {
        await(inventory->createIngredient(changeOrderIngredient(u"Saffron"_s, 4.0, 30.0)));
        // The page shows the list again after a save.
        await(inventory->getIngredients());
        ids.insert(u"ingredient"_s, scene.newest(InventoryService::ingredientsList, u"ingredients"_s));
    } else if (step == u"restock at 7") {
        await(inventory->restockIngredient(ids.value(u"ingredient"_s), 2.5, 7.0));
    } else if (step == u"wastage") {
        await(inventory->logWastage(
            map({{u"ingredient_id"_s, ids.value(u"ingredient"_s)}, {u"quantity"_s, 1.0}, {u"reason"_s, u"Spoilage"_s}, {u"notes"_s, u"wet"_s}})));
        // The newest entry is listed first, shown offline as online.
        ids.insert(u"wastage"_s, await(inventory->getWastageLogs()).logs.value(0).id);
    } else if (step == u"recipe") {
        const Recipe recipe = await(inventory->createRecipe(
            map({{u"menu_item_id"_s, scene.dish(u"Veg Biryani"_s)}, {u"name"_s, u"House biryani"_s}, {u"description"_s, QString()}})));
        await(inventory->syncRecipeIngredients(recipe.id, {map({{u"id"_s, ids.value(u"ingredient"_s)}, {u"amount"_s, 0.01}})}));
    } else if (step == u"ingredient edited") {
        // As the edit form sends it: every field, the stock as shown.
        std::optional<Ingredient> shown;
        for (const Ingredient &row : await(inventory->getIngredients())) {
            if (row.id == ids.value(u"ingredient"_s))
                shown = row;
        }
        QVERIFY2(shown, "the ingredient is not shown");
        await(inventory->updateIngredient(ids.value(u"ingredient"_s), changeOrderIngredient(shown->name, shown->stockQuantity, 9.0)));
    } else if (step == u"ingredient deleted") {
        await(inventory->deleteIngredient(ids.value(u"ingredient"_s)));
    } else if (step == u"wastage deleted") {
        await(inventory->deleteWastage(ids.value(u"wastage"_s)));
    } else if (step == u"dish") {
        await(c.read(managedMenuItemsServiceProvider)->saveMenuItem(changeOrderDish(scene, 240)));
        ids.insert(u"dish"_s, scene.newest(CatalogueLists::menuItems, u"menu_items"_s));
    } else if (step == u"dish repriced") {
        await(c.read(managedMenuItemsServiceProvider)->saveMenuItem(changeOrderDish(scene, 300)));
    } else if (step == u"order of the dish") {
        scene.placeOrder(ids.value(u"dish"_s), 1);
    } else if (step == u"table") {
        await(tables->createTable(map({{u"table_number"_s, u"R1"_s}, {u"capacity"_s, 4}})));
        ids.insert(u"table"_s, scene.newest(CatalogueLists::tables, u"restaurant_tables"_s));
    } else if (step == u"table R2") {
        await(tables->createTable(map({{u"table_number"_s, u"R2"_s}, {u"capacity"_s, 6}})));
    } else if (step == u"table R1 again") {
        await(tables->createTable(map({{u"table_number"_s, u"R1"_s}, {u"capacity"_s, 8}})));
    } else if (step == u"table renumbered R2") {
        await(tables->updateTable(ids.value(u"table"_s), map({{u"table_number"_s, u"R2"_s}, {u"capacity"_s, 4}})));
    } else if (step == u"table renumbered R7") {
        await(tables->updateTable(ids.value(u"table"_s), map({{u"table_number"_s, u"R7"_s}, {u"capacity"_s, 4}})));
    } else if (step == u"table in the zone") {
        await(tables->createTable(map({{u"table_number"_s, u"R1"_s}, {u"capacity"_s, 4}, {u"pricing_zone_id"_s, ids.value(u"zone"_s)}})));
        ids.insert(u"table"_s, scene.newest(CatalogueLists::tables, u"restaurant_tables"_s));
    } else if (step == u"table moved into the zone") {
        await(tables->updateTable(ids.value(u"table"_s),
                                  map({{u"table_number"_s, u"R1"_s}, {u"capacity"_s, 4}, {u"pricing_zone_id"_s, ids.value(u"zone"_s)}})));
    } else if (step == u"table deleted") {
        await(tables->deleteTable(ids.value(u"table"_s)));
    } else if (step == u"order at the table") {
        scene.placeOrder(scene.dish(u"Veg Biryani"_s), 2, map({{u"table_id"_s, ids.value(u"table"_s)}, {u"order_type"_s, u"Dine-in"_s}}));
    } else if (step == u"QR code of the table") {
        await(c.read(qrCodesServiceProvider)->generateQR(ids.value(u"table"_s), u"R1"_s));
        ids.insert(u"QR code"_s, scene.newest(QrCodeLists::codes, u"qr_codes"_s));
    } else if (step == u"QR code deleted") {
        await(c.read(qrCodesServiceProvider)->deleteQR(ids.value(u"QR code"_s)));
    } else if (step == u"QR codes of every table") {
        await(c.read(qrCodesServiceProvider)->bulkGenerateQR());
    } else if (step == u"zone") {
        await(c.read(pricingZonesServiceProvider)->createZone(changeOrderZone(10)));
        ids.insert(u"zone"_s, scene.newest(StoredList{PricingZonesService::ZonesKey, true}, u"pricing_zones"_s));
    } else if (step == u"zone repriced") {
        await(c.read(pricingZonesServiceProvider)->updateZone(ids.value(u"zone"_s), changeOrderZone(25)));
    } else if (step == u"zone deleted") {
        await(c.read(pricingZonesServiceProvider)->deleteZone(ids.value(u"zone"_s)));
    } else if (step == u"open order") {
        scene.placeOrder(scene.dish(u"Veg Biryani"_s), 2);
        ids.insert(u"order"_s, scene.backendValue(u"SELECT MAX(id) FROM orders"_s).toLongLong());
    } else if (step == u"round added") {
        const JsonMap round = map({{u"new_items"_s, JsonList{map({{u"id"_s, scene.dish(u"Latte"_s)}, {u"quantity"_s, 1}})}}});
        const QString path = u"/orders/%1"_s.arg(ids.value(u"order"_s));
        if (scene.offline)
            scene.terminal.queueWrite(u"PUT"_s, path, round);
        else
            QVERIFY(await(c.read(ApiClient::provider)->put(path, JsonValue(round))).isSuccess());
    } else if (step == u"tax") {
        await(c.read(managedTaxesServiceProvider)->createTax(changeOrderTax(5)));
        ids.insert(u"tax"_s, scene.newest(CatalogueLists::taxes, u"taxes"_s));
    } else if (step == u"tax raised") {
        await(c.read(managedTaxesServiceProvider)->updateTax(ids.value(u"tax"_s), changeOrderTax(10)));
    } else if (step == u"tax deleted") {
        await(c.read(managedTaxesServiceProvider)->deleteTax(ids.value(u"tax"_s)));
    } else {
        QFAIL(qPrintable(u"no step "_s + step));
    }
}

//! What the backend holds of everything the steps may touch, row by row,
//! without ids (the two backends give their own).
QStringList changeOrderBackendState(TestBackend &backend)
{
    static const QStringList queries{
        u"SELECT name || ' stock ' || stock_quantity || ' low ' || low_stock_threshold || ' cost ' || COALESCE(cost_per_unit, '-')"
        " FROM ingredients ORDER BY name, id"_s,
        u"SELECT 'wastage ' || ingredient_name || ' ' || quantity || ' cost ' || cost || ' ' || COALESCE(notes, '')"
        " || CASE WHEN ingredient_id IS NULL THEN ' (ingredient gone)' ELSE '' END FROM wastage_logs ORDER BY id"_s,
        u"SELECT 'alert ' || i.name FROM low_stock_alerts a JOIN ingredients i ON i.id = a.ingredient_id WHERE a.status = 'open' ORDER BY i.name"_s,
        u"SELECT 'recipe ' || r.name || ' of ' || COALESCE(m.name, '-') || ': ' || COALESCE((SELECT GROUP_CONCAT(line, ', ') FROM"
        " (SELECT i.name || ' ' || l.amount AS line FROM recipe_ingredients l JOIN ingredients i ON i.id = l.ingredient_id"
        " WHERE l.recipe_id = r.id ORDER BY l.sort_order)), '') FROM recipes r LEFT JOIN menu_items m ON m.id = r.menu_item_id ORDER BY r.name, r.id"_s,
        u"SELECT 'dish ' || name || ' ' || price FROM menu_items ORDER BY name, id"_s,
        u"SELECT 'table ' || table_number || ' seats ' || capacity || ' zone ' || COALESCE((SELECT z.name FROM pricing_zones z"
        " WHERE z.id = pricing_zone_id), '-') || ' QR ' || (SELECT COUNT(*) FROM qr_codes q WHERE q.table_id = t.id AND q.is_active)"
        " FROM restaurant_tables t ORDER BY table_number, capacity"_s,
        u"SELECT 'zone ' || name || ' ' || default_adjustment_type || ' ' || default_adjustment_value FROM pricing_zones ORDER BY name, id"_s,
        u"SELECT 'tax ' || name || ' ' || rate || ' ' || is_active FROM taxes ORDER BY name, id"_s,
        u"SELECT 'order at ' || COALESCE(table_number, '-') || ': ' || subtotal || ' + ' || tax_amount || ' = ' || total_price || ' ('"
        " || (SELECT GROUP_CONCAT(line, ', ') FROM (SELECT menu_item_name || ' x' || quantity || ' @' || price AS line FROM order_items"
        " WHERE order_id = o.id ORDER BY id)) || ')' FROM orders o ORDER BY id"_s,
    };
    QStringList state;
    for (const QString &sql : queries) {
        QSqlQuery query = backend.server().database().exec(sql);
        while (query.next())
            state << query.value(0).toString();
    }
    return state;
}

struct ChangeOrderRun
{
    QStringList state;
    QStringList refused;
    //! Offline: the rows queued once every step was taken.
    int queued = 0;
};

//! Takes the setup steps with the backend up, then the steps, with it away
//! when offline (then synced until nothing more goes).
ChangeOrderRun changeOrderRun(const QStringList &setup, const QStringList &steps, bool offline)
{
    TestBackend backend;
    Terminal admin(backend, demo::AdminEmail);
    ChangeOrderScene scene{admin, false};
    ChangeOrderRun run;
    const auto take = [&](const QString &step) {
        try {
            changeOrderStep(scene, step);
        } catch (const std::exception &refusal) {
            // What a screen would show of it.
            scene.refused << step + u": "_s + QString::fromUtf8(refusal.what());
        }
    };
    for (const QString &step : setup)
        take(step);
    if (offline)
        backend.server().stop();
    scene.offline = offline;
    for (const QString &step : steps)
        take(step);
    if (offline) {
        run.queued = admin.store()->countQueued(OfflineQueueKind::Mutations, admin.user().id)
                     + admin.store()->countQueued(OfflineQueueKind::Orders, admin.user().id);
        if (!backend.server().start())
            qFatal("the stand-in did not start again");
        // A row waiting for a create sent in the same run goes in the next.
        for (int i = 0; i < 3; ++i)
            admin.runSync();
    }
    run.state = changeOrderBackendState(backend);
    run.refused = scene.refused;
    return run;
}

} // namespace

class TestOfflineChangeOrder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    // Each sequence taken offline ends on the backend as taken online: a
    // change of a row made offline is folded into its queued create only
    // when nothing queued after the create reads or touches what it changes
    // (a restock sets the unit cost, a wastage entry is priced at the cost of
    // its day, an order is priced with the dish, zone and taxes of its day
    // and keeps its table's number, a table number is used once); otherwise
    // it follows what came before it. A delete takes a create out of the
    // queue on the same terms. With nothing between, the change still goes
    // into the create: one row queued.
    void stepsTakenOfflineEndAsOnline_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("queued"); // offline, before the sync; -1: not looked at

        const auto row = [](const char *name, QStringList setup, QStringList steps, int queued = -1) {
            QTest::newRow(name) << setup << steps << queued;
        };
        // Changes.
        row("ingredient, edited: folded", {}, {u"ingredient"_s, u"ingredient edited"_s}, 1);
        row("ingredient, restocked at 7, edited to 9", {}, {u"ingredient"_s, u"restock at 7"_s, u"ingredient edited"_s});
        row("ingredient, wastage, edited", {}, {u"ingredient"_s, u"wastage"_s, u"ingredient edited"_s});
        row("ingredient, in a recipe, edited", {}, {u"ingredient"_s, u"recipe"_s, u"ingredient edited"_s});
        row("dish, ordered, repriced", {}, {u"dish"_s, u"order of the dish"_s, u"dish repriced"_s});
        row("table, ordered at, renumbered", {}, {u"table"_s, u"order at the table"_s, u"table renumbered R7"_s});
        row("zone, a table in it ordered at, repriced", {}, {u"zone"_s, u"table in the zone"_s, u"order at the table"_s, u"zone repriced"_s});
        row("tax, a round added to an order, raised", {u"open order"_s}, {u"tax"_s, u"round added"_s, u"tax raised"_s});
        // An order placed after a change of what it reads is sent after it.
        row("dish repriced, then ordered", {u"dish"_s}, {u"dish repriced"_s, u"order of the dish"_s});
        row("tax raised, then an order", {u"tax"_s}, {u"tax raised"_s, u"open order"_s});
        row("zone repriced, then an order at its table", {u"zone"_s, u"table in the zone"_s}, {u"zone repriced"_s, u"order at the table"_s});
        row("recipe made, then its dish ordered", {u"ingredient"_s}, {u"recipe"_s, u"open order"_s});
        row("tables R1 and R2, R1 renumbered R2", {}, {u"table"_s, u"table R2"_s, u"table renumbered R2"_s});
        row("table, QR codes of every table, zone, table moved into it", {},
            {u"table"_s, u"QR codes of every table"_s, u"zone"_s, u"table moved into the zone"_s});
        // Deletes.
        row("ingredient, restocked, deleted", {}, {u"ingredient"_s, u"restock at 7"_s, u"ingredient deleted"_s}, 0);
        row("zone, a table in it, zone deleted", {}, {u"zone"_s, u"table in the zone"_s, u"zone deleted"_s});
        row("zone, a table in it ordered at, zone deleted", {}, {u"zone"_s, u"table in the zone"_s, u"order at the table"_s, u"zone deleted"_s});
        row("ingredient, in a recipe, deleted", {}, {u"ingredient"_s, u"recipe"_s, u"ingredient deleted"_s});
        row("wastage of an ingredient, ingredient edited, wastage deleted", {u"ingredient"_s},
            {u"wastage"_s, u"ingredient edited"_s, u"wastage deleted"_s});
        row("tax, a round added to an order, tax deleted", {u"open order"_s}, {u"tax"_s, u"round added"_s, u"tax deleted"_s});
        row("table R1, R1 again, the first deleted", {}, {u"table"_s, u"table R1 again"_s, u"table deleted"_s});
        row("QR code of a table, QR codes of every table, the first deleted", {u"table"_s},
            {u"QR code of the table"_s, u"QR codes of every table"_s, u"QR code deleted"_s});
    }

    void stepsTakenOfflineEndAsOnline()
    {
        QFETCH(QStringList, setup);
        QFETCH(QStringList, steps);
        QFETCH(int, queued);
        const ChangeOrderRun online = changeOrderRun(setup, steps, false);
        if (QTest::currentTestFailed())
            return;
        const ChangeOrderRun offline = changeOrderRun(setup, steps, true);
        if (QTest::currentTestFailed())
            return;
        // Offline every step is taken; what the backend refuses shows later.
        QCOMPARE(offline.refused, QStringList());
        QCOMPARE(offline.state, online.state);
        if (queued >= 0)
            QCOMPARE(offline.queued, queued);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestOfflineChangeOrder)
#include "tst_offline_change_order.moc"
