// A row made while the backend cannot answer (its reply lost after the
// backend stored it, or the backend out of reach) is shown in its stored list
// where the list's own order puts it, as the list reads once the sync sent it:
// the user sees the same list before and after.

#include <QRegularExpression>
#include <QTest>

#include "core/storage/offline_resource_cache_service.h"
#include "features/admin/providers/branches_service.h"
#include "features/crm/providers/crm_service.h"
#include "features/crm/providers/reservations_service.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/managed_categories_service.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "features/manager/providers/managed_tables_service.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/promotions/providers/discounts_service.h"
#include "features/promotions/providers/promotion_lists.h"
#include "features/qrcodes/providers/qr_codes_service.h"
#include "server/store/database.h"
#include "support/test_environment.h"
#include "support/test_main.h"
#include "sync/sync_test_support.h"

using namespace brivanta;
using namespace Qt::StringLiterals;
using brivanta::server::FaultRule;
namespace demo = brivanta::server::demo;
using SyncTest::map;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

enum class Unanswered {
    ReplyLost, //!< stored by the backend, its reply lost with the connection
    Offline,   //!< the backend out of reach: nothing sent
};

//! A list whose rows can be made offline: where it is kept, how a row is
//! told apart in it, how it is read from the backend, and the create.
struct PlacedList
{
    StoredList list;
    QString label;       //!< the key that tells its rows apart
    QString createRoute; //!< the create's path, matched whole
    std::function<void(Terminal &)> read;
    std::function<void(Terminal &)> create;
    //! Rows made online first, where the demo data has too few.
    std::function<void(Terminal &)> prepare = {};
    //! The stored rows as the screen reads them, where they are not the
    //! list's own elements; may end with a line of the figures read with them.
    std::function<QStringList(Terminal &)> shown = {};
    //! How many rows what is shown gains by the create (none on a full page,
    //! which passes a row on, or keeps the new one, to the next).
    int added = 1;
};

//! Today's bookings of the terminal's branch, as the demo book has them.
QString bookedDay(Terminal &t)
{
    return t.backend().server().database().scalar(u"SELECT MIN(date) FROM reservations WHERE branch_id = ?"_s, {t.branchId()}).toString();
}

//! The names on the customers' default page, then its figures as the pager
//! reads them.
QStringList defaultCustomerPage(Terminal &t)
{
    const std::function<JsonMap(const JsonValue &)> page = [](const JsonValue &stored) { return Json::asStringKeyedMap(stored); };
    const std::optional<JsonMap> stored =
        t.c().read(offlineResourceCacheServiceProvider)->getCachedResource(page, CRMService::resourceKeyFor(CustomerQuery{}));
    if (!stored)
        return {};
    const JsonMap customers = Json::asStringKeyedMap(stored->value(u"customers"_s));
    QStringList shown;
    for (const JsonValue &row : customers.value(u"data"_s).toArray())
        shown << Json::textOf(Json::asStringKeyedMap(row).value(u"name"_s));
    shown << u"%1-%2 of %3, last page %4"_s.arg(Json::textOf(customers.value(u"from"_s)), Json::textOf(customers.value(u"to"_s)),
                                                 Json::textOf(customers.value(u"total"_s)), Json::textOf(customers.value(u"last_page"_s)));
    return shown;
}

JsonMap ingredient(const QString &name)
{
    return map({{u"name"_s, name}, {u"unit"_s, u"kg"_s}});
}

//! A recipe of the branch's first dish that has none.
JsonMap recipe(Terminal &t, const QString &name)
{
    const qint64 dish = t.backend()
                            .server()
                            .database()
                            .scalar(u"SELECT MIN(id) FROM menu_items WHERE branch_id = ? AND id NOT IN"
                                    " (SELECT menu_item_id FROM recipes WHERE menu_item_id IS NOT NULL)"_s,
                                    {t.branchId()})
                            .toLongLong();
    return map({{u"name"_s, name}, {u"menu_item_id"_s, dish}});
}

PlacedList customerList(bool pastThePage)
{
    PlacedList placed{{CRMService::resourceKeyFor(CustomerQuery{}), true}, u"name"_s, u"/api/customers"_s,
                      [](Terminal &t) { await(t.c().read(crmServiceProvider)->getCustomers(CustomerQuery{})); },
                      [](Terminal &t) { await(t.c().read(crmServiceProvider)->createCustomer(u"Zoya Qureshi"_s, u"9811100099"_s)); }};
    placed.shown = defaultCustomerPage;
    placed.added = 0;
    if (pastThePage) // the page is full of customers who spent more than a new one
        return placed;
    // Half the page spent nothing: a new customer stands first among them,
    // being the newest, and the page's last one moves to the next page.
    placed.prepare = [](Terminal &t) {
        t.backend().server().database().exec(u"UPDATE customers SET total_spent_paise = 0 WHERE total_spent_paise < 1000000"_s);
    };
    return placed;
}

PlacedList placedList(const QString &kind)
{
    if (kind == u"category")
        return {CatalogueLists::categories, u"name"_s, u"/api/categories"_s,
                [](Terminal &t) { await(t.c().read(managedCategoriesServiceProvider)->getCategories()); },
                [](Terminal &t) {
                    await(t.c().read(managedCategoriesServiceProvider)->createCategory(map({{u"name"_s, u"Broths"_s}, {u"slug"_s, u"broths"_s}})));
                }};
    if (kind == u"table")
        return {CatalogueLists::tables, u"table_number"_s, u"/api/tables"_s,
                [](Terminal &t) { await(t.c().read(managedTablesServiceProvider)->getTables()); },
                [](Terminal &t) { await(t.c().read(managedTablesServiceProvider)->createTable(map({{u"table_number"_s, u"R9"_s}, {u"capacity"_s, 4}}))); }};
    if (kind == u"tax")
        return {CatalogueLists::taxes, u"name"_s, u"/api/taxes"_s,
                [](Terminal &t) { await(t.c().read(managedTaxesServiceProvider)->getTaxes()); },
                [](Terminal &t) {
                    await(t.c().read(managedTaxesServiceProvider)->createTax(map({{u"name"_s, u"Cess"_s}, {u"rate"_s, 1.0}, {u"type"_s, u"percentage"_s}})));
                }};
    if (kind == u"menu item")
        return {CatalogueLists::menuItems, u"name"_s, u"/api/menu-items"_s,
                [](Terminal &t) { await(t.c().read(managedMenuItemsServiceProvider)->getMenuItems()); },
                [](Terminal &t) {
                    ManagedMenuItemDraft dish;
                    dish.name = u"Smoked Paneer Skewer"_s;
                    dish.slug = u"smoked-paneer-skewer"_s;
                    dish.categoryId = t.backend().server().database().scalar(u"SELECT MIN(id) FROM categories"_s).toLongLong();
                    dish.price = 240;
                    await(t.c().read(managedMenuItemsServiceProvider)->saveMenuItem(dish));
                }};
    if (kind == u"discount")
        return {PromotionLists::discounts, u"name"_s, u"/api/discounts"_s,
                [](Terminal &t) { await(t.c().read(discountsServiceProvider)->getDiscounts()); },
                [](Terminal &t) {
                    await(t.c().read(discountsServiceProvider)->createDiscount(map({{u"name"_s, u"Festive"_s}, {u"code"_s, u"FEST"_s},
                                                                                    {u"type"_s, u"percentage"_s}, {u"value"_s, 12.5}})));
                }};
    if (kind == u"pricing zone")
        return {PromotionLists::pricingZones, u"name"_s, u"/api/pricing-zones"_s,
                [](Terminal &t) { await(t.c().read(pricingZonesServiceProvider)->getZones()); },
                [](Terminal &t) {
                    await(t.c().read(pricingZonesServiceProvider)->createZone(map({{u"name"_s, u"Rooftop Terrace"_s}, {u"default_adjustment_type"_s, u"percentage"_s},
                                                                                   {u"default_adjustment_value"_s, 10}})));
                }};
    if (kind == u"QR code")
        return {QrCodeLists::codes, u"table_id"_s, u"/api/qr-codes"_s,
                [](Terminal &t) { await(t.c().read(qrCodesServiceProvider)->getQRCodes()); },
                [](Terminal &t) {
                    const qint64 table = t.backend().server().database()
                                             .scalar(u"SELECT MAX(id) FROM restaurant_tables WHERE branch_id = ?"_s, {t.branchId()})
                                             .toLongLong();
                    await(t.c().read(qrCodesServiceProvider)->generateQR(table, u"T-last"_s));
                },
                [](Terminal &t) {
                    // Codes of the branch's first two tables, made before the one of its last.
                    auto &db = t.backend().server().database();
                    const qint64 first = db.scalar(u"SELECT MIN(id) FROM restaurant_tables WHERE branch_id = ?"_s, {t.branchId()}).toLongLong();
                    const qint64 second =
                        db.scalar(u"SELECT MIN(id) FROM restaurant_tables WHERE branch_id = ? AND id > ?"_s, {t.branchId(), first}).toLongLong();
                    for (const qint64 table : {first, second})
                        await(t.c().read(qrCodesServiceProvider)->generateQR(table));
                }};
    if (kind == u"ingredient") {
        // "olives" sorts with "Olives" whatever the case, and after it, the older.
        PlacedList placed{InventoryService::ingredientsList, u"name"_s, u"/api/ingredients"_s,
                          [](Terminal &t) { await(t.c().read(inventoryServiceProvider)->getIngredients()); },
                          [](Terminal &t) { await(t.c().read(inventoryServiceProvider)->createIngredient(ingredient(u"olives"_s))); }};
        placed.prepare = [](Terminal &t) {
            for (const QString &name : {u"Onions"_s, u"Basil"_s, u"Olives"_s, u"Mozzarella"_s})
                await(t.c().read(inventoryServiceProvider)->createIngredient(ingredient(name)));
        };
        return placed;
    }
    if (kind == u"recipe") {
        // As above: after "Mango Lassi Recipe", before "Masala Chai Recipe".
        PlacedList placed{InventoryService::recipesList, u"name"_s, u"/api/recipes"_s,
                          [](Terminal &t) { await(t.c().read(inventoryServiceProvider)->getRecipes()); },
                          [](Terminal &t) { await(t.c().read(inventoryServiceProvider)->createRecipe(recipe(t, u"mango lassi recipe"_s))); }};
        placed.prepare = [](Terminal &t) {
            for (const QString &name : {u"Masala Chai Recipe"_s, u"Latte Recipe"_s, u"Mango Lassi Recipe"_s})
                await(t.c().read(inventoryServiceProvider)->createRecipe(recipe(t, name)));
        };
        return placed;
    }
    if (kind == u"reservation") {
        PlacedList placed{{}, u"customer_name"_s, u"/api/reservations"_s,
                          [](Terminal &t) { await(t.c().read(reservationsServiceProvider)->getReservations(bookedDay(t))); },
                          [](Terminal &t) {
                              // At the time of a booking already made, so after it.
                              await(t.c().read(reservationsServiceProvider)
                                        ->createReservation(map({{u"customer_name"_s, u"Zoya Qureshi"_s}, {u"phone"_s, u"9811100099"_s},
                                                                 {u"party_size"_s, 2}, {u"date"_s, bookedDay(t)}, {u"time"_s, u"19:00"_s}})));
                          }};
        placed.shown = [](Terminal &t) {
            QStringList names;
            for (const JsonMap &row : t.c().read(offlineResourceCacheServiceProvider)->getCachedMapList(ReservationsService::resourceKeyFor(bookedDay(t)), true))
                names << Json::textOf(row.value(u"customer_name"_s));
            return names;
        };
        return placed;
    }
    if (kind == u"customer")
        return customerList(false);
    if (kind == u"customer past the page")
        return customerList(true);
    // "branch"
    return {StoredList{u"branches"_s, false}, u"name"_s, u"/api/branches"_s,
            [](Terminal &t) { await(t.c().read(branchesServiceProvider)->getBranches()); },
            [](Terminal &t) { await(t.c().read(branchesServiceProvider)->createBranch(map({{u"name"_s, u"Harbour"_s}, {u"slug"_s, u"harbour"_s}}))); }};
}

const QStringList PlacedKinds{u"category"_s, u"table"_s, u"tax"_s, u"menu item"_s, u"discount"_s, u"pricing zone"_s, u"QR code"_s, u"branch"_s,
                             u"ingredient"_s, u"recipe"_s, u"reservation"_s, u"customer"_s, u"customer past the page"_s};

} // namespace

Q_DECLARE_METATYPE(Unanswered)

class TestOfflineRowsInPlace : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;

    //! The labels of the stored list's rows, in its order.
    static QStringList shownLabels(Terminal &t, const PlacedList &placed)
    {
        if (placed.shown)
            return placed.shown(t);
        QStringList labels;
        for (const JsonMap &row : t.c().read(offlineResourceCacheServiceProvider)->getCachedMapList(placed.list.resourceKey, placed.list.branchScoped))
            labels << Json::textOf(row.value(placed.label));
        return labels;
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void init() { m_backend = std::make_unique<TestBackend>(); }
    void cleanup() { m_backend.reset(); }

    void aRowMadeOfflineStandsWhereTheListWillShowIt_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Unanswered>("unanswered");
        for (const QString &kind : PlacedKinds) {
            QTest::newRow(qPrintable(kind + u", reply lost"_s)) << kind << Unanswered::ReplyLost;
            QTest::newRow(qPrintable(kind + u", offline"_s)) << kind << Unanswered::Offline;
        }
    }

    void aRowMadeOfflineStandsWhereTheListWillShowIt()
    {
        QFETCH(QString, kind);
        QFETCH(Unanswered, unanswered);
        const PlacedList placed = placedList(kind);
        Terminal admin(*m_backend, demo::AdminEmail);
        QStringList made;
        try {
            if (placed.prepare)
                placed.prepare(admin);
            placed.read(admin);
            const QStringList before = shownLabels(admin, placed);
            QVERIFY2(before.size() >= 2, qPrintable(kind));
            if (unanswered == Unanswered::Offline) {
                m_backend->server().stop();
            } else {
                FaultRule lost;
                lost.method = u"POST"_s;
                lost.path = QRegularExpression(u"^"_s + QRegularExpression::escape(placed.createRoute) + u"$"_s);
                lost.afterRoute = true;
                lost.dropConnection = true;
                lost.times = 2;
                m_backend->server().addFault(lost);
            }
            placed.create(admin);
            made = shownLabels(admin, placed);
            QCOMPARE(made.size(), before.size() + placed.added);
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        m_backend->server().clearFaults();
        QVERIFY(m_backend->server().start());
        admin.runSync();
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        try {
            placed.read(admin);
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
        QCOMPARE(made, shownLabels(admin, placed));
    }
};

BRIVANTA_TEST_MAIN(TestOfflineRowsInPlace)
#include "tst_offline_rows_in_place.moc"
