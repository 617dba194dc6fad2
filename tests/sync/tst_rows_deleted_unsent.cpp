// Rows made offline and deleted before their creates were sent, against the
// in-process stand-in: what the queue still holds that names them, and what a
// replay does with a row that names a temporary id nothing will ever give a
// row on the backend.

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_replay_rules.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/offline_sync_activity.h"
#include "core/storage/tracked_offline_write.h"
#include "core/utils/app_parser.h"
#include "core/utils/user_facing_error.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/managed_categories_service.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "features/manager/providers/managed_tables_service.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/qrcodes/providers/qr_codes_service.h"
#include "server/store/database.h"
#include "support/test_environment.h"
#include "sync/sync_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;
using brivanta::server::BackendServer;
namespace demo = brivanta::server::demo;
using SyncTest::map;
using SyncTest::requestsNamingTemporaryIds;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

//! The id of the first row of a stored list.
qint64 unsentFirstStoredId(ProviderContainer &c, const StoredList &list)
{
    return c.read(offlineResourceCacheServiceProvider)->getCachedMapList(list.resourceKey, list.branchScoped).value(0).value(u"id"_s).toInteger();
}

//! The id of the last row of a stored list (a list kept in the order its
//! rows were made puts a row made offline last).
qint64 unsentLastStoredId(ProviderContainer &c, const StoredList &list)
{
    const QList<JsonMap> rows = c.read(offlineResourceCacheServiceProvider)->getCachedMapList(list.resourceKey, list.branchScoped);
    return rows.isEmpty() ? 0 : rows.last().value(u"id"_s).toInteger();
}

std::optional<JsonValue> unsentStoredCopy(ProviderContainer &c, const StoredList &list)
{
    std::function<JsonValue(const JsonValue &)> asStored = [](const JsonValue &value) { return value; };
    return c.read(offlineResourceCacheServiceProvider)->getCachedResource<JsonValue>(asStored, list.resourceKey, list.branchScoped);
}

//! Whether any object in the stored copy (at any depth) carries that id.
bool unsentCopyShows(const JsonValue &value, qint64 id)
{
    if (value.isArray()) {
        for (const JsonValue &element : value.toArray())
            if (unsentCopyShows(element, id))
                return true;
        return false;
    }
    if (!value.isMap())
        return false;
    const JsonMap map = value.toMap();
    if (map.value(u"id"_s).isInteger() && map.value(u"id"_s).toInteger() == id)
        return true;
    for (auto it = map.begin(); it != map.end(); ++it)
        if (unsentCopyShows(it.value(), id))
            return true;
    return false;
}

//! The requests the stand-in received, as method and path.
QStringList unsentRequestsSent(BackendServer &server)
{
    QStringList sent;
    for (const brivanta::server::RecordedRequest &request : server.requests())
        sent << QString::fromLatin1(request.method) + u' ' + request.path;
    return sent;
}

qint64 unsentMakeIngredient(ProviderContainer &c, const QString &name)
{
    await(c.read(inventoryServiceProvider)->createIngredient(map({{u"name"_s, name}, {u"unit"_s, u"kg"_s}, {u"stock_quantity"_s, 4.0},
                                                                  {u"low_stock_threshold"_s, 1.0}, {u"cost_per_unit"_s, 30.0}})));
    // The list is sorted by name: the new row is the one of that name with a
    // temporary id.
    for (const JsonMap &row : c.read(offlineResourceCacheServiceProvider)->getCachedMapList(InventoryService::ingredientsList.resourceKey)) {
        const qint64 id = row.value(u"id"_s).toInteger();
        if (id < 0 && row.value(u"name"_s).toString() == name)
            return id;
    }
    return 0;
}

qint64 unsentMakeCategory(ProviderContainer &c)
{
    await(c.read(managedCategoriesServiceProvider)->createCategory(map({{u"name"_s, u"Grills"_s}, {u"slug"_s, u"grills"_s}})));
    return unsentLastStoredId(c, CatalogueLists::categories);
}

qint64 unsentMakeTable(ProviderContainer &c)
{
    await(c.read(managedTablesServiceProvider)->createTable(map({{u"table_number"_s, u"R1"_s}, {u"capacity"_s, 4}})));
    return unsentLastStoredId(c, CatalogueLists::tables);
}

ManagedMenuItemDraft unsentDish(const QString &name, qint64 categoryId)
{
    ManagedMenuItemDraft item;
    item.name = name;
    item.slug = name.toLower().replace(u' ', u'-');
    item.categoryId = categoryId;
    item.price = 240;
    return item;
}

//! A row made offline, a write that names it, and the row's delete.
struct UnsentRowCase
{
    //! Makes the row (the stand-in stopped); answers its temporary id.
    std::function<qint64(ProviderContainer &)> make;
    //! Queues the writes naming the row; answers the stored list that showed
    //! the row they made, with its id (none: they made none).
    std::function<std::optional<std::pair<StoredList, qint64>>(ProviderContainer &, qint64 row)> name;
    std::function<void(ProviderContainer &, qint64 row)> remove;
};

UnsentRowCase unsentRowCase(const QString &name)
{
    const auto removeIngredient = [](ProviderContainer &c, qint64 id) { await(c.read(inventoryServiceProvider)->deleteIngredient(id)); };
    const auto makeIngredient = [](ProviderContainer &c) { return unsentMakeIngredient(c, u"Saffron"_s); };
    if (name == u"restock")
        return {makeIngredient,
                [](ProviderContainer &c, qint64 id) -> std::optional<std::pair<StoredList, qint64>> {
                    await(c.read(inventoryServiceProvider)->restockIngredient(id, 2.5, 28.0));
                    return std::nullopt;
                },
                removeIngredient};
    // A QR code goes with its table: the table's delete says so.
    return {unsentMakeTable,
            [](ProviderContainer &c, qint64 id) -> std::optional<std::pair<StoredList, qint64>> {
                await(c.read(qrCodesServiceProvider)->generateQR(id, u"R1"_s));
                return std::pair{QrCodeLists::codes, unsentLastStoredId(c, QrCodeLists::codes)};
            },
            [](ProviderContainer &c, qint64 id) {
                QCOMPARE(await(c.read(managedTablesServiceProvider)->deleteTable(id)), (RowDeletion{RowDeletion::NeverSent, {u"QR code"_s}}));
            }};
}

} // namespace

class TestRowsDeletedUnsent : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;

    BackendServer &server() { return m_backend->server(); }
    QVariant serverValue(const QString &sql, const QVariantList &values = {}) { return server().database().scalar(sql, values); }

    static int pendingShown(ProviderContainer &c) { return await(c.future(offlinePendingSyncItemCountProvider)); }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void init() { m_backend = std::make_unique<TestBackend>(); }
    void cleanup() { m_backend.reset(); }

    // A row made offline, named by a later write, then deleted before its
    // create was sent: the write leaves the queue with it (and with a create,
    // the row it showed), so one sync run ends with nothing queued, nothing
    // pending and no request naming the temporary id.
    void deleteTakesTheWritesNamingTheRow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("restock, then the ingredient deleted") << u"restock"_s;
        QTest::newRow("QR code, then its new table deleted") << u"QR code"_s;
    }

    void deleteTakesTheWritesNamingTheRow()
    {
        QFETCH(QString, name);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        const UnsentRowCase tested = unsentRowCase(name);

        server().stop();
        const qint64 row = tested.make(c);
        QVERIFY(row < 0);
        const std::optional<std::pair<StoredList, qint64>> shown = tested.name(c, row);
        if (shown) {
            QVERIFY(shown->second < 0);
            QVERIFY(unsentCopyShows(unsentStoredCopy(c, shown->first).value_or(JsonValue()), shown->second));
        }
        QVERIFY(admin.store()->getActiveMutations(admin.user().id).size() >= 2);
        tested.remove(c, row);

        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        QCOMPARE(pendingShown(c), 0);
        if (shown) {
            const JsonValue copy = unsentStoredCopy(c, shown->first).value_or(JsonValue());
            QVERIFY2(!unsentCopyShows(copy, shown->second), Json::write(copy).constData());
        }

        QVERIFY(server().start());
        admin.runSync();
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());
        QCOMPARE(admin.store()->countQueued(OfflineQueueKind::Mutations, admin.user().id), 0);
        QCOMPARE(pendingShown(c), 0);
    }

    // A delete that would drop what must reach the backend is refused while
    // it waits, and changes nothing: an order on the row, a change of a row
    // the backend has, and one the backend keeps when the row goes but
    // cannot make without it (a wastage entry: stock really lost; a recipe
    // of the dish). The sync then
    // sends all of it with the backend's ids; deleted once sent, the row
    // leaves the backend as the same steps made online would have.
    void deleteRefusedWhileChangesThatMustStayWait_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("an order on the new table") << u"order"_s;
        QTest::newRow("a dish of the menu moved into the new category") << u"moved dish"_s;
        QTest::newRow("wastage of the new ingredient") << u"wastage"_s;
        QTest::newRow("a recipe of the new dish") << u"dish recipe"_s;
    }

    void deleteRefusedWhileChangesThatMustStayWait()
    {
        QFETCH(QString, name);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        const qint64 dish = admin.menu().value(u"Veg Biryani"_s);
        QVERIFY(dish > 0);
        const QString dishCategory = serverValue(u"SELECT c.name FROM menu_items m JOIN categories c ON c.id = m.category_id WHERE m.id = ?"_s, {dish}).toString();
        server().stop();

        qint64 row = 0;
        std::function<void()> remove;
        if (name == u"order") {
            row = unsentMakeTable(c);
            admin.queueOrder({{dish, 1}}, {}, map({{u"table_id"_s, row}, {u"order_type"_s, u"Dine In"_s}}));
            remove = [&] { await(c.read(managedTablesServiceProvider)->deleteTable(row)); };
        } else if (name == u"moved dish") {
            row = unsentMakeCategory(c);
            ManagedMenuItemDraft moved = unsentDish(u"Veg Biryani"_s, row);
            moved.id = dish;
            await(c.read(managedMenuItemsServiceProvider)->saveMenuItem(moved));
            remove = [&] { await(c.read(managedCategoriesServiceProvider)->deleteCategory(row)); };
        } else if (name == u"wastage") {
            row = unsentMakeIngredient(c, u"Saffron"_s);
            auto inventory = c.read(inventoryServiceProvider);
            await(inventory->logWastage(map({{u"ingredient_id"_s, row}, {u"quantity"_s, 1.0}, {u"reason"_s, u"Spoilage"_s}, {u"notes"_s, u"wet"_s}})));
            await(inventory->logWastage(map({{u"ingredient_id"_s, row}, {u"quantity"_s, 0.5}, {u"reason"_s, u"Spoilage"_s}, {u"notes"_s, u"dry"_s}})));
            const StoredList page{InventoryService::wastageKeyFor(std::nullopt, 1), true};
            const JsonList entries = unsentStoredCopy(c, page).value_or(JsonValue()).toMap().value(u"data"_s).toArray();
            // The first entry taken back: its create leaves the queue.
            await(inventory->deleteWastage(entries.at(1).toMap().value(u"id"_s).toInteger()));
            remove = [&] { await(c.read(inventoryServiceProvider)->deleteIngredient(row)); };
        } else {
            const qint64 category = serverValue(u"SELECT category_id FROM menu_items WHERE id = ?"_s, {dish}).toLongLong();
            await(c.read(managedMenuItemsServiceProvider)->saveMenuItem(unsentDish(u"Smoked Paneer Skewer"_s, category)));
            row = unsentLastStoredId(c, CatalogueLists::menuItems);
            await(c.read(inventoryServiceProvider)->createRecipe(map({{u"menu_item_id"_s, row}, {u"name"_s, u"Skewer"_s}, {u"description"_s, QString()}})));
            remove = [&] { await(c.read(managedMenuItemsServiceProvider)->deleteMenuItem(row)); };
        }
        QVERIFY(row < 0);
        const int queuedBefore = admin.store()->countQueued(OfflineQueueKind::Mutations, admin.user().id)
                                 + admin.store()->countQueued(OfflineQueueKind::Orders, admin.user().id);

        QString refusal;
        try {
            remove();
        } catch (const UserFacingError &error) {
            refusal = error.message();
        }
        QCOMPARE(refusal, OfflineWriteMessages::usedByWaitingChanges);
        QCOMPARE(admin.store()->countQueued(OfflineQueueKind::Mutations, admin.user().id)
                     + admin.store()->countQueued(OfflineQueueKind::Orders, admin.user().id),
                 queuedBefore);

        QVERIFY(server().start());
        admin.runSync();
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        QCOMPARE(admin.store()->countQueued(OfflineQueueKind::Orders, admin.user().id), 0);
        if (name == u"order") {
            const qint64 table = serverValue(u"SELECT id FROM restaurant_tables WHERE table_number = 'R1'"_s).toLongLong();
            QCOMPARE(serverValue(u"SELECT COUNT(*) FROM orders WHERE table_id = ?"_s, {table}).toInt(), 1);
        } else if (name == u"moved dish") {
            QCOMPARE(serverValue(u"SELECT c.name FROM menu_items m JOIN categories c ON c.id = m.category_id WHERE m.id = ?"_s, {dish}).toString(),
                     u"Grills"_s);
            QVERIFY(dishCategory != u"Grills"_s);
        } else if (name == u"wastage") {
            const qint64 saffron = serverValue(u"SELECT id FROM ingredients WHERE name = 'Saffron'"_s).toLongLong();
            QVERIFY(saffron > 0);
            QCOMPARE(serverValue(u"SELECT notes FROM wastage_logs WHERE ingredient_id = ?"_s, {saffron}).toString(), u"dry"_s);
            // Deleted now that it was sent: the log keeps its entry.
            await(c.read(inventoryServiceProvider)->deleteIngredient(saffron));
            QCOMPARE(serverValue(u"SELECT COUNT(*) FROM ingredients WHERE name = 'Saffron'"_s).toInt(), 0);
            QCOMPARE(serverValue(u"SELECT COUNT(*) FROM wastage_logs WHERE notes IN ('wet', 'dry') AND ingredient_id IS NULL"_s).toInt(), 1);
        } else {
            const qint64 skewer = serverValue(u"SELECT id FROM menu_items WHERE name = 'Smoked Paneer Skewer'"_s).toLongLong();
            QVERIFY(skewer > 0);
            QCOMPARE(serverValue(u"SELECT menu_item_id FROM recipes WHERE name = 'Skewer'"_s).toLongLong(), skewer);
            // Deleted now that it was sent: the recipe stays, without a dish.
            await(c.read(managedMenuItemsServiceProvider)->deleteMenuItem(skewer));
            QCOMPARE(serverValue(u"SELECT COUNT(*) FROM menu_items WHERE id = ?"_s, {skewer}).toInt(), 0);
            QCOMPARE(serverValue(u"SELECT COUNT(*) FROM recipes WHERE name = 'Skewer' AND menu_item_id IS NULL"_s).toInt(), 1);
        }
    }

    // A row made offline that outlives the new row it names (the backend
    // clears the reference when that one is deleted) stays when the new row
    // is deleted before either was sent: its create is sent without the
    // reference, and its stored row shows none, as a refetch after the same
    // delete made online would. The backend ends with the row and without
    // the deleted one, as had the same steps been made online.
    void deleteLeavesRowsThatOutliveItWithoutIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a table in a new pricing zone") << u"table"_s;
        QTest::newRow("a dish in a new category") << u"dish"_s;
    }

    void deleteLeavesRowsThatOutliveItWithoutIt()
    {
        QFETCH(QString, name);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        const bool table = name == u"table"_s;
        const StoredList shownIn = table ? CatalogueLists::tables : CatalogueLists::menuItems;
        const QString field = table ? u"pricing_zone_id"_s : u"category_id"_s;
        server().stop();

        qint64 named = 0;
        if (table) {
            await(c.read(pricingZonesServiceProvider)->createZone(map({{u"name"_s, u"Rooftop Terrace"_s}, {u"default_adjustment_type"_s, u"percentage"_s},
                                                                      {u"default_adjustment_value"_s, 10}})));
            named = unsentLastStoredId(c, StoredList{PricingZonesService::ZonesKey, true});
            await(c.read(managedTablesServiceProvider)->createTable(map({{u"table_number"_s, u"P1"_s}, {u"capacity"_s, 4}, {field, named}})));
        } else {
            named = unsentMakeCategory(c);
            await(c.read(managedMenuItemsServiceProvider)->saveMenuItem(unsentDish(u"Smoked Paneer Skewer"_s, named)));
        }
        const qint64 row = unsentLastStoredId(c, shownIn);
        QVERIFY(named < 0);
        QVERIFY(row < 0);
        QCOMPARE(c.read(offlineResourceCacheServiceProvider)->getCachedMapList(shownIn.resourceKey, shownIn.branchScoped).constLast().value(field),
                 JsonValue(named));

        if (table) {
            await(c.read(pricingZonesServiceProvider)->deleteZone(named));
        } else {
            // Nothing but the category went.
            QCOMPARE(await(c.read(managedCategoriesServiceProvider)->deleteCategory(named)), (RowDeletion{RowDeletion::NeverSent, {}}));
        }

        const QList<OfflineQueuedMutation> queued = admin.store()->getActiveMutations(admin.user().id);
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().payload->value(OfflineMarkers::tempId), JsonValue(row));
        QVERIFY(queued.first().payload->value(field).isNull());
        const JsonMap shown = c.read(offlineResourceCacheServiceProvider)->getCachedMapList(shownIn.resourceKey, shownIn.branchScoped).value(0);
        QCOMPARE(shown.value(u"id"_s), JsonValue(row));
        QVERIFY2(shown.value(field).isNull(), Json::write(shown).constData());
        // Nothing shown of the deleted row beside it either (the dish's category).
        QVERIFY2(!unsentCopyShows(JsonValue(shown), named), Json::write(shown).constData());

        QVERIFY(server().start());
        admin.runSync();
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());
        QCOMPARE(admin.store()->countQueued(OfflineQueueKind::Mutations, admin.user().id), 0);
        if (table) {
            QCOMPARE(serverValue(u"SELECT COUNT(*) FROM pricing_zones WHERE name = 'Rooftop Terrace'"_s).toInt(), 0);
            QCOMPARE(serverValue(u"SELECT COUNT(*) FROM restaurant_tables WHERE table_number = 'P1' AND pricing_zone_id IS NULL"_s).toInt(), 1);
        } else {
            QCOMPARE(serverValue(u"SELECT COUNT(*) FROM categories WHERE slug = 'grills'"_s).toInt(), 0);
            QCOMPARE(serverValue(u"SELECT COUNT(*) FROM menu_items WHERE name = 'Smoked Paneer Skewer' AND category_id IS NULL"_s).toInt(), 1);
        }
    }

    // A recipe line naming an ingredient made offline goes with it when the
    // ingredient is deleted before its create was sent, as the backend drops
    // the line with its ingredient: the recipe waiting to be sent (made
    // offline, or the backend's with its lines changed offline) loses the
    // line, stays with none when that was its only one, and shows it no
    // more. The backend then holds the recipe as the same steps made online
    // leave it.
    void deleteTakesTheRecipeLinesNamingIt_data()
    {
        QTest::addColumn<bool>("recipeMadeOffline");
        QTest::addColumn<bool>("otherLine");
        QTest::newRow("a new recipe listing it among others") << true << true;
        QTest::newRow("a new recipe listing only it") << true << false;
        QTest::newRow("a recipe of the backend listing it among others") << false << true;
        QTest::newRow("a recipe of the backend listing only it") << false << false;
    }

    void deleteTakesTheRecipeLinesNamingIt()
    {
        QFETCH(bool, recipeMadeOffline);
        QFETCH(bool, otherLine);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto inventory = c.read(inventoryServiceProvider);
        const qint64 onlineDish = admin.menu().value(u"Paneer Tikka"_s);
        const qint64 offlineDish = admin.menu().value(u"Veg Biryani"_s);
        QVERIFY(onlineDish > 0 && offlineDish > 0);
        QCOMPARE(serverValue(u"SELECT COUNT(*) FROM recipes WHERE menu_item_id IN (?, ?)"_s, {onlineDish, offlineDish}).toInt(), 0);
        // The recipe's lines on the backend: ingredient and amount, in order.
        const auto linesOf = [this](qint64 dish) {
            QStringList lines;
            QSqlQuery query = server().database().exec(u"SELECT i.name, ri.amount FROM recipes r JOIN recipe_ingredients ri ON ri.recipe_id = r.id"
                                                       " JOIN ingredients i ON i.id = ri.ingredient_id WHERE r.menu_item_id = ? ORDER BY ri.sort_order"_s,
                                                       {dish});
            while (query.next())
                lines << query.value(0).toString() + u' ' + QString::number(query.value(1).toDouble());
            return lines;
        };
        // The steps, on one dish: the recipe (before them when it is the
        // backend's), two ingredients, the lines, the first ingredient deleted.
        const auto steps = [&](qint64 dish, bool offline) {
            const auto recipe = [&] {
                return await(inventory->createRecipe(map({{u"menu_item_id"_s, dish}, {u"name"_s, u"House recipe"_s}, {u"description"_s, QString()}}))).id;
            };
            const auto ingredient = [&](const QString &name) {
                const qint64 made = unsentMakeIngredient(c, name);
                return offline ? made : serverValue(u"SELECT MAX(id) FROM ingredients WHERE name = ?"_s, {name}).toLongLong();
            };
            qint64 made = recipeMadeOffline ? 0 : recipe();
            await(inventory->getRecipes());
            if (offline)
                server().stop();
            const qint64 saffron = ingredient(u"Saffron"_s);
            const qint64 rice = ingredient(u"Basmati"_s);
            QVERIFY(offline ? saffron < 0 && rice < 0 : saffron > 0 && rice > 0);
            if (recipeMadeOffline)
                made = recipe();
            QList<JsonMap> lines{map({{u"id"_s, saffron}, {u"amount"_s, 0.01}})};
            if (otherLine)
                lines << map({{u"id"_s, rice}, {u"amount"_s, 0.2}});
            await(inventory->syncRecipeIngredients(made, lines));
            QVERIFY(!offline || unsentCopyShows(unsentStoredCopy(c, InventoryService::recipesList).value_or(JsonValue()), saffron));
            QVERIFY_THROWS_NO_EXCEPTION(await(inventory->deleteIngredient(saffron)));
            if (!offline)
                return;
            // Nothing queued names it, and the recipe shows no line of it.
            for (const OfflineQueuedMutation &write : admin.store()->getActiveMutations(admin.user().id)) {
                QVERIFY2(!write.requestPath.contains(QString::number(saffron)), qPrintable(write.requestPath));
                QVERIFY2(!unsentCopyShows(write.payload.value_or(JsonMap()).value(u"ingredients"_s), saffron),
                         Json::write(*write.payload).constData());
            }
            QVERIFY(!unsentCopyShows(unsentStoredCopy(c, InventoryService::recipesList).value_or(JsonValue()), saffron));
            QVERIFY(unsentCopyShows(unsentStoredCopy(c, InventoryService::recipesList).value_or(JsonValue()), made));
            QVERIFY(server().start());
            server().clearRequests();
            admin.runSync();
        };
        steps(onlineDish, false);
        if (QTest::currentTestFailed())
            return;
        steps(offlineDish, true);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());
        QCOMPARE(admin.store()->countQueued(OfflineQueueKind::Mutations, admin.user().id), 0);
        QCOMPARE(serverValue(u"SELECT COUNT(*) FROM ingredients WHERE name = 'Saffron'"_s).toInt(), 0);
        QCOMPARE(serverValue(u"SELECT COUNT(*) FROM recipes WHERE menu_item_id = ?"_s, {offlineDish}).toInt(), 1);
        QCOMPARE(linesOf(offlineDish), linesOf(onlineDish));
        QCOMPARE(linesOf(offlineDish).size(), otherLine ? 1 : 0);
    }

    // A wastage entry logged offline and deleted before it was sent leaves
    // the queue with its create: nothing of it is sent, the backend's stock
    // never moves, the cached stock and month's loss are back where they
    // were, and the ingredient it named, made offline too, can then be
    // deleted: nothing of either reaches the backend.
    void aWastageEntryDeletedUnsentIsNeverSent_data()
    {
        QTest::addColumn<bool>("ingredientMadeOffline");
        QTest::newRow("of an ingredient of the backend") << false;
        QTest::newRow("of an ingredient made offline, deleted after it") << true;
    }

    void aWastageEntryDeletedUnsentIsNeverSent()
    {
        QFETCH(bool, ingredientMadeOffline);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto inventory = c.read(inventoryServiceProvider);
        await(inventory->createIngredient(map({{u"name"_s, u"Paneer"_s}, {u"unit"_s, u"kg"_s}, {u"stock_quantity"_s, 5.0},
                                               {u"low_stock_threshold"_s, 1.0}, {u"cost_per_unit"_s, 300.0}})));
        await(inventory->getIngredients());
        await(inventory->getWastageLogs());
        await(inventory->getWastageSummary());
        const auto backendStock = [this] { return serverValue(u"SELECT SUM(stock_quantity) FROM ingredients"_s).toDouble(); };
        const double stockBefore = backendStock();
        // The stock the cached list shows, by ingredient.
        const auto stockShown = [&] {
            QMap<qint64, double> stock;
            for (const JsonMap &row : c.read(offlineResourceCacheServiceProvider)->getCachedMapList(InventoryService::ingredientsList.resourceKey))
                stock.insert(row.value(u"id"_s).toInteger(), AppParser::toDouble(row.value(u"stock_quantity"_s)));
            return stock;
        };
        const QMap<qint64, double> stockShownBefore = stockShown();
        const auto lossShown = [&] { return await(inventory->getWastageSummary()).monthlyLoss; };
        server().stop();
        const double lossBefore = lossShown();

        const qint64 ingredient = ingredientMadeOffline ? unsentMakeIngredient(c, u"Saffron"_s) : unsentFirstStoredId(c, InventoryService::ingredientsList);
        QCOMPARE(ingredient < 0, ingredientMadeOffline);
        await(inventory->logWastage(map({{u"ingredient_id"_s, ingredient}, {u"quantity"_s, 1.5}, {u"reason"_s, u"Spoilage"_s}, {u"notes"_s, u"wet"_s}})));
        const WastagePageData logged = await(inventory->getWastageLogs());
        QCOMPARE(logged.logs.size(), 1);
        const qint64 entry = logged.logs.first().id;
        QVERIFY(entry < 0);
        QVERIFY(lossShown() > lossBefore);
        QVERIFY(stockShown() != stockShownBefore);

        QVERIFY_THROWS_NO_EXCEPTION(await(inventory->deleteWastage(entry)));
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), ingredientMadeOffline ? 1 : 0);
        QVERIFY(await(inventory->getWastageLogs()).logs.isEmpty());
        QCOMPARE(lossShown(), lossBefore);
        if (ingredientMadeOffline) {
            QVERIFY_THROWS_NO_EXCEPTION(await(inventory->deleteIngredient(ingredient)));
            QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        }
        QCOMPARE(stockShown(), stockShownBefore);
        QCOMPARE(pendingShown(c), 0);

        QVERIFY(server().start());
        server().clearRequests();
        admin.runSync();
        const QStringList sent = unsentRequestsSent(server());
        QCOMPARE(sent.filter(u"/api/wastage"_s), QStringList());
        QCOMPARE(sent.filter(u"/api/ingredients"_s), QStringList());
        QCOMPARE(backendStock(), stockBefore);
        QCOMPARE(serverValue(u"SELECT COUNT(*) FROM wastage_logs"_s).toInt(), 0);
    }

    // A create whose attempt failed before its request left (the connection
    // refused) cannot have reached the backend: deleting its row still takes
    // it, and the writes naming the row, out of the queue, and nothing is
    // ever sent. One whose connection was closed once the request was out
    // may have: the delete waits behind it, and the backend ends without
    // the row all the same.
    void deleteAfterAFailedAttempt_data()
    {
        QTest::addColumn<bool>("refusedAtTheDoor");
        QTest::newRow("connection refused") << true;
        QTest::newRow("connection closed after sending") << false;
    }

    void deleteAfterAFailedAttempt()
    {
        QFETCH(bool, refusedAtTheDoor);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto inventory = c.read(inventoryServiceProvider);
        server().stop();
        const qint64 row = unsentMakeIngredient(c, u"Saffron"_s);
        await(inventory->restockIngredient(row, 2.5, 28.0));
        if (!refusedAtTheDoor) {
            QVERIFY(server().start());
            brivanta::server::FaultRule drop;
            drop.method = u"POST"_s;
            drop.path = QRegularExpression(u"^/api/ingredients$"_s);
            drop.dropConnection = true;
            server().addFault(drop);
        }
        admin.runSync();
        const QList<OfflineQueuedMutation> tried = admin.store()->getActiveMutations(admin.user().id);
        QCOMPARE(tried.size(), 2);
        QCOMPARE(tried.first().attemptCount, std::optional<int>(1));
        QCOMPARE(tried.first().status, u"failed"_s);
        if (!refusedAtTheDoor) {
            server().clearFaults();
            server().stop();
        }

        await(inventory->deleteIngredient(row));
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), refusedAtTheDoor ? 0 : 3);

        QVERIFY(server().start());
        server().clearRequests();
        admin.runSync();
        const QStringList sent = unsentRequestsSent(server());
        QCOMPARE(sent.filter(u"/api/ingredients"_s).isEmpty(), refusedAtTheDoor);
        QCOMPARE(admin.store()->countQueued(OfflineQueueKind::Mutations, admin.user().id), 0);
        QCOMPARE(serverValue(u"SELECT COUNT(*) FROM ingredients WHERE name = 'Saffron'"_s).toInt(), 0);
    }

    // The replay never sends a row that names a temporary id no queued create
    // holds and the backend never gave an id for: it is blocked with a
    // message and counted, and the rows queued after it go on. A small
    // negative figure is no id, and an id whose create was replayed is sent
    // as the backend's.
    void replayBlocksARowNamingAnIdNothingWillCreate_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("a restock of it, in the path") << u"path"_s << true;
        QTest::newRow("a wastage entry of it, in the body") << u"body"_s << true;
        QTest::newRow("an order on it") << u"order"_s << true;
        QTest::newRow("points taken off a balance") << u"figure"_s << false;
        QTest::newRow("an id whose create was replayed") << u"replayed"_s << false;
    }

    void replayBlocksARowNamingAnIdNothingWillCreate()
    {
        QFETCH(QString, row);
        QFETCH(bool, blocked);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto store = admin.store();
        const qint64 temporaryId = nextOfflineEntityId();
        const qint64 dish = admin.menu().value(u"Veg Biryani"_s);
        const qint64 tenant = *admin.user().tenantId;

        QString named;
        bool isOrder = false;
        qint64 category = 0;
        if (row == u"path") {
            named = admin.queueWrite(u"POST"_s, u"/ingredients/%1/restock"_s.arg(temporaryId), map({{u"quantity"_s, 2.0}}));
        } else if (row == u"body") {
            named = admin.queueWrite(u"POST"_s, u"/wastage"_s,
                                     map({{u"ingredient_id"_s, temporaryId}, {u"quantity"_s, 1.0}, {u"reason"_s, u"Spoilage"_s}, {u"notes"_s, QString()}}));
        } else if (row == u"order") {
            named = admin.queueOrder({{dish, 1}}, {}, map({{u"table_id"_s, temporaryId}, {u"order_type"_s, u"Dine In"_s}}));
            isOrder = true;
        } else if (row == u"figure") {
            const qint64 guest = serverValue(u"SELECT customer_id FROM loyalty_accounts WHERE tenant_id = ? AND balance >= 5"_s, {tenant}).toLongLong();
            QVERIFY(guest > 0);
            named = admin.queueWrite(u"POST"_s, u"/loyalty/adjust"_s,
                                     map({{u"customer_id"_s, guest}, {u"points"_s, -5}, {u"reason"_s, u"Correction"_s}}), 0);
        } else {
            // Made offline and replayed; a screen still showing the temporary
            // id queued a rename of it afterwards.
            category = serverValue(u"SELECT id FROM categories WHERE tenant_id = ? AND branch_id = ? LIMIT 1"_s, {tenant, admin.branchId()}).toLongLong();
            QVERIFY(category > 0);
            store->cacheBranchResource(admin.user().id, tenant, 0, offlineEntityIdMapKey(temporaryId), QString::number(category));
            named = admin.queueWrite(u"PUT"_s, u"/categories/%1"_s.arg(temporaryId), map({{u"name"_s, u"Chef's Specials"_s}, {u"slug"_s, u"chefs-specials"_s}}));
        }
        // Queued after it and naming nothing made offline.
        const QString after = admin.queueWrite(u"POST"_s, u"/categories"_s, map({{u"name"_s, u"Soups"_s}, {u"slug"_s, u"soups"_s}}));
        server().clearRequests();

        admin.runSync();
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());
        QVERIFY(!store->getQueuedMutationByUuid(after));
        QCOMPARE(serverValue(u"SELECT COUNT(*) FROM categories WHERE slug = 'soups'"_s).toInt(), 1);
        if (!blocked) {
            QCOMPARE(store->countQueued(OfflineQueueKind::Mutations, admin.user().id), 0);
            QCOMPARE(pendingShown(c), 0);
            if (category > 0)
                QCOMPARE(serverValue(u"SELECT name FROM categories WHERE id = ?"_s, {category}).toString(), u"Chef's Specials"_s);
            return;
        }
        // The row as the replay left it: status, message and attempts.
        const auto state = [&] {
            if (isOrder) {
                const auto order = store->getQueuedOrderByUuid(named);
                return std::tuple{order->status, order->lastError, order->attemptCount};
            }
            const auto write = store->getQueuedMutationByUuid(named);
            return std::tuple{write->status, write->lastError, write->attemptCount};
        };
        const auto blockedState = std::tuple{u"blocked"_s, std::optional<QString>(OfflineSyncMessages::neverCreated), std::optional<int>(1)};
        QCOMPARE(state(), blockedState);
        QCOMPARE(c.read(offlineSyncActivityProvider).lastError, std::optional<QString>(OfflineSyncMessages::neverCreated));
        // Shown, not hidden: a blocked row counts until it is removed, and
        // says why it is not sent.
        QCOMPARE(pendingShown(c), 1);
        const BlockedSyncItems notSent{1, OfflineSyncMessages::neverCreated};
        QCOMPARE(await(c.future(offlineBlockedSyncItemsProvider)), notSent);

        // Never retried, and still said after a run that had nothing to send.
        admin.runSync();
        QCOMPARE(state(), blockedState);
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());
        QCOMPARE(await(c.future(offlineBlockedSyncItemsProvider)), notSent);
    }

    // A recipe saved for a dish made offline names the dish's temporary id:
    // it waits behind the dish's create and reaches the backend's dish.
    void aRecipeForADishMadeOfflineWaitsForIt()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        const qint64 category =
            serverValue(u"SELECT id FROM categories WHERE tenant_id = ? AND branch_id = ? LIMIT 1"_s, {*admin.user().tenantId, admin.branchId()}).toLongLong();
        server().stop();
        await(c.read(managedMenuItemsServiceProvider)->saveMenuItem(unsentDish(u"Smoked Paneer Skewer"_s, category)));
        const qint64 dish = unsentFirstStoredId(c, CatalogueLists::menuItems);
        QVERIFY(dish < 0);
        QVERIFY(server().start());

        auto inventory = c.read(inventoryServiceProvider);
        QVERIFY_THROWS_NO_EXCEPTION(
            await(inventory->createRecipe(map({{u"menu_item_id"_s, dish}, {u"name"_s, u"Skewer"_s}, {u"description"_s, QString()}}))));
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());
        admin.runSync();
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        QCOMPARE(serverValue(u"SELECT m.name FROM recipes r JOIN menu_items m ON m.id = r.menu_item_id WHERE r.name = 'Skewer'"_s).toString(),
                 u"Smoked Paneer Skewer"_s);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestRowsDeletedUnsent)
#include "tst_rows_deleted_unsent.moc"
