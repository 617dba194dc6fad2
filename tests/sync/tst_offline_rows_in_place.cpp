// A row made while the backend cannot answer (its reply lost after the
// backend stored it, or the backend out of reach) is shown in its stored list
// where the list's own order puts it, as the list reads once the sync sent it:
// the user sees the same list before and after.

#include <QRegularExpression>
#include <QTest>

#include "core/storage/offline_resource_cache_service.h"
#include "features/admin/providers/branches_service.h"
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
};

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
    // "branch"
    return {StoredList{u"branches"_s, false}, u"name"_s, u"/api/branches"_s,
            [](Terminal &t) { await(t.c().read(branchesServiceProvider)->getBranches()); },
            [](Terminal &t) { await(t.c().read(branchesServiceProvider)->createBranch(map({{u"name"_s, u"Harbour"_s}, {u"slug"_s, u"harbour"_s}}))); }};
}

const QStringList PlacedKinds{u"category"_s, u"table"_s, u"tax"_s, u"menu item"_s, u"discount"_s, u"pricing zone"_s, u"QR code"_s, u"branch"_s};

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
            QCOMPARE(made.size(), before.size() + 1);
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
