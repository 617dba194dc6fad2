// Rows made offline and the writes that name them, against the in-process
// stand-in: a booking, customer or branch changed before its create was sent,
// each queued write and its cache patches committed together, a write that
// waits for a create that failed once (or for good), and saves from an editor
// still holding the temporary ids of rows made offline.

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include "core/network/api_client.h"
#include "core/storage/offline_replay_rules.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/tracked_offline_write.h"
#include "core/utils/user_facing_error.h"
#include "features/admin/providers/branches_service.h"
#include "features/crm/providers/crm_service.h"
#include "features/crm/providers/reservations_service.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/managed_categories_service.h"
#include "features/manager/providers/managed_menu_items_service.h"
#include "features/manager/providers/managed_tables_service.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/promotions/providers/discounts_service.h"
#include "features/promotions/providers/loyalty_admin_service.h"
#include "features/promotions/providers/promotion_lists.h"
#include "server/store/database.h"
#include "support/test_environment.h"
#include "sync/sync_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;
using brivanta::server::BackendServer;
using brivanta::server::FaultRule;
using brivanta::server::RecordedRequest;
namespace demo = brivanta::server::demo;
using SyncTest::map;
using SyncTest::requestsNamingTemporaryIds;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

QString offlineDay(int offset)
{
    return QDate::currentDate().addDays(offset).toString(Qt::ISODate);
}

JsonMap offlineBooking(const QString &time)
{
    return map({{u"customer_name"_s, u"Offline Booker"_s}, {u"phone"_s, u"9000000077"_s}, {u"party_size"_s, 2},
                {u"date"_s, offlineDay(1)}, {u"time"_s, time}});
}

int rowsRequestsTo(BackendServer &server, const QString &method, const QString &path)
{
    int count = 0;
    for (const RecordedRequest &request : server.requests())
        count += request.method == method.toLatin1() && request.path == path ? 1 : 0;
    return count;
}

//! The id of the first row of a stored list (a day's bookings put one made
//! offline first).
qint64 firstStoredId(ProviderContainer &c, const StoredList &list)
{
    return c.read(offlineResourceCacheServiceProvider)->getCachedMapList(list.resourceKey, list.branchScoped).value(0).value(u"id"_s).toInteger();
}

//! The id of the last row of a stored list (a list kept in the order its
//! rows were made puts one made offline last).
qint64 lastStoredId(ProviderContainer &c, const StoredList &list)
{
    const QList<JsonMap> rows = c.read(offlineResourceCacheServiceProvider)->getCachedMapList(list.resourceKey, list.branchScoped);
    return rows.isEmpty() ? 0 : rows.last().value(u"id"_s).toInteger();
}

//! One kind of row made offline and one change of it.
struct OfflineRowCase
{
    //! Makes the row with the stand-in stopped; answers its temporary id.
    std::function<qint64(ProviderContainer &)> make;
    std::function<void(ProviderContainer &, qint64 id)> change;
    //! What the stand-in holds of the row in the end, as one text.
    QString serverState;
};

OfflineRowCase offlineRowCase(const QString &name)
{
    const auto makeBooking = [](ProviderContainer &c) {
        await(c.read(reservationsServiceProvider)->createReservation(offlineBooking(u"21:00"_s)));
        return firstStoredId(c, {ReservationsService::resourceKeyFor(offlineDay(1)), true});
    };
    const QString booked = u"SELECT GROUP_CONCAT(time || ' ' || status) FROM reservations WHERE customer_name = 'Offline Booker'"_s;
    const auto makeBranch = [](ProviderContainer &c) {
        return await(c.read(branchesServiceProvider)->createBranch(map({{u"name"_s, u"Pop-up"_s}, {u"slug"_s, u"pop-up"_s}}))).id;
    };
    const QString branched = u"SELECT GROUP_CONCAT(name) FROM branches WHERE slug = 'pop-up'"_s;
    if (name == u"booking edited")
        return {makeBooking,
                [](ProviderContainer &c, qint64 id) { await(c.read(reservationsServiceProvider)->updateReservation(id, offlineBooking(u"20:00"_s))); },
                booked};
    if (name == u"booking seated" || name == u"booking cancelled") {
        const QString status = name == u"booking seated" ? ReservationStatuses::seated : ReservationStatuses::cancelled;
        return {makeBooking, [status](ProviderContainer &c, qint64 id) { await(c.read(reservationsServiceProvider)->updateStatus(id, status)); },
                booked};
    }
    if (name == u"customer's points adjusted")
        return {[](ProviderContainer &c) { return await(c.read(crmServiceProvider)->createCustomer(u"Offline Guest"_s, u"9555500077"_s)).id; },
                [](ProviderContainer &c, qint64 id) { await(c.read(loyaltyAdminServiceProvider)->adjustPoints(id, 50, u"Welcome"_s)); },
                u"SELECT GROUP_CONCAT(c.name || ' ' || COALESCE(a.balance, 0)) FROM customers c LEFT JOIN loyalty_accounts a"
                " ON a.customer_id = c.id WHERE c.phone = '9555500077'"_s};
    if (name == u"branch edited")
        return {makeBranch,
                [](ProviderContainer &c, qint64 id) { await(c.read(branchesServiceProvider)->updateBranch(id, map({{u"name"_s, u"Pop-up Deck"_s}}))); },
                branched};
    return {makeBranch, [](ProviderContainer &c, qint64 id) { await(c.read(branchesServiceProvider)->deleteBranch(id)); }, branched};
}

} // namespace

class TestRowsMadeOffline : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;

    BackendServer &server() { return m_backend->server(); }
    QVariant serverValue(const QString &sql, const QVariantList &values = {}) { return server().database().scalar(sql, values); }
    qint64 serverId(const QString &table, const QString &name)
    {
        return serverValue(u"SELECT id FROM %1 WHERE name = ?"_s.arg(table), {name}).toLongLong();
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void init() { m_backend = std::make_unique<TestBackend>(); }
    void cleanup() { m_backend.reset(); }

    // A row made offline and changed once the network is back, before the
    // sync sent its create: the change never names the temporary id, and
    // the stand-in ends with the one row as changed (or none, deleted before
    // anything of it was sent). Changed after the sync, with a screen still
    // showing the temporary id, it reaches the row the create made.
    void changedBeforeOrAfterItsCreateWasSent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("syncFirst");
        QTest::addColumn<QString>("state");
        QTest::newRow("booking edited") << u"booking edited"_s << false << u"20:00 Pending"_s;
        QTest::newRow("booking seated") << u"booking seated"_s << false << u"21:00 Seated"_s;
        QTest::newRow("booking cancelled") << u"booking cancelled"_s << false << u"21:00 Cancelled"_s;
        QTest::newRow("booking seated after the sync") << u"booking seated"_s << true << u"21:00 Seated"_s;
        QTest::newRow("customer's points adjusted") << u"customer's points adjusted"_s << false << u"Offline Guest 50"_s;
        QTest::newRow("points adjusted after the sync") << u"customer's points adjusted"_s << true << u"Offline Guest 50"_s;
        QTest::newRow("branch edited") << u"branch edited"_s << false << u"Pop-up Deck"_s;
        QTest::newRow("branch edited after the sync") << u"branch edited"_s << true << u"Pop-up Deck"_s;
        QTest::newRow("branch deleted") << u"branch deleted"_s << false << QString();
        QTest::newRow("branch deleted after the sync") << u"branch deleted"_s << true << QString();
    }

    void changedBeforeOrAfterItsCreateWasSent()
    {
        QFETCH(QString, name);
        QFETCH(bool, syncFirst);
        QFETCH(QString, state);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        const OfflineRowCase tested = offlineRowCase(name);

        server().stop();
        const qint64 temporaryId = tested.make(c);
        QVERIFY(temporaryId < 0);
        QVERIFY(server().start());
        if (syncFirst)
            admin.runSync();
        tested.change(c, temporaryId);
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());

        admin.runSync();
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());
        QCOMPARE(serverValue(tested.serverState).toString(), state);
    }

    // The loyalty balance of a customer made offline: while its create waits
    // only a stored copy can answer (nothing is asked with the temporary id);
    // once it was replayed, the balance is the backend's customer's.
    void balanceOfACustomerMadeOffline()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        server().stop();
        const qint64 temporaryId = await(c.read(crmServiceProvider)->createCustomer(u"Offline Guest"_s, u"9555500079"_s)).id;
        QVERIFY(server().start());
        auto loyalty = c.read(loyaltyAdminServiceProvider);
        QVERIFY_THROWS_EXCEPTION(UserFacingError, await(loyalty->getCustomerBalance(temporaryId)));
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());

        admin.runSync();
        const qint64 customerId = serverValue(u"SELECT id FROM customers WHERE phone = '9555500079'"_s).toLongLong();
        await(loyalty->getCustomerBalance(temporaryId));
        QCOMPARE(rowsRequestsTo(server(), u"GET"_s, u"/api/loyalty/customers/%1/balance"_s.arg(customerId)), 1);
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());
    }

    // Each write of customers, bookings and branches that is queued stores
    // the queued row and the patch of the cached copy together: when the
    // patch cannot be stored, nothing is queued either.
    void queuedWriteAndItsCachePatchAreOneTransaction_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("write");
        QTest::newRow("customer created") << CRMService::resourceKeyFor(CustomerQuery{}) << u"customer"_s;
        QTest::newRow("booking made") << ReservationsService::resourceKeyFor(offlineDay(1)) << u"booking"_s;
        QTest::newRow("booking edited") << ReservationsService::resourceKeyFor(offlineDay(0)) << u"booking edit"_s;
        QTest::newRow("booking status") << ReservationsService::resourceKeyFor(offlineDay(0)) << u"booking status"_s;
        QTest::newRow("branch created") << u"branches"_s << u"branch"_s;
        QTest::newRow("branch edited") << u"branches"_s << u"branch edit"_s;
        QTest::newRow("branch deleted") << u"branches"_s << u"branch delete"_s;
    }

    void queuedWriteAndItsCachePatchAreOneTransaction()
    {
        QFETCH(QString, key);
        QFETCH(QString, write);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        c.set(selectedReservationDateProvider, QDateTime(QDate::currentDate(), QTime(0, 0)));
        auto reservations = c.read(reservationsServiceProvider);
        const qint64 seeded = await(reservations->getReservations(offlineDay(0))).value(0).id;
        await(c.read(branchesServiceProvider)->getBranches());
        server().stop();

        // The disk refuses every write of that cached copy.
        QSqlQuery refuse(admin.store()->database());
        for (const char *event : {"INSERT", "UPDATE"}) {
            QVERIFY2(refuse.exec(u"CREATE TEMP TRIGGER refuse_%1 BEFORE %1 ON offline_branch_resource_cache WHEN NEW.resource_key = '%2'"
                                 " BEGIN SELECT RAISE(ABORT, 'disk full'); END"_s.arg(QString::fromLatin1(event), key)),
                     qPrintable(refuse.lastError().text()));
        }
        const std::function<void()> run = [&] {
            if (write == u"customer")
                await(c.read(crmServiceProvider)->createCustomer(u"Offline Guest"_s, u"9555500078"_s));
            else if (write == u"booking")
                await(reservations->createReservation(offlineBooking(u"21:00"_s)));
            else if (write == u"booking edit")
                await(reservations->updateReservation(seeded, map({{u"time"_s, u"22:00"_s}})));
            else if (write == u"booking status")
                await(reservations->updateStatus(seeded, ReservationStatuses::seated));
            else if (write == u"branch")
                await(c.read(branchesServiceProvider)->createBranch(map({{u"name"_s, u"Pop-up"_s}, {u"slug"_s, u"pop-up"_s}})));
            else if (write == u"branch edit")
                await(c.read(branchesServiceProvider)->updateBranch(m_backend->mainBranchId(), map({{u"name"_s, u"Main Renamed"_s}})));
            else
                await(c.read(branchesServiceProvider)->deleteBranch(m_backend->secondBranchId()));
        };
        QVERIFY_THROWS_EXCEPTION(OfflineStoreError, run());
        QCOMPARE(admin.store()->countQueued(OfflineQueueKind::Mutations, admin.user().id), 0);
    }

    // A create that failed keeps the writes that name it waiting: they are
    // not sent (with a temporary id or at all) until the create was replayed,
    // then go with the backend's id. A create refused for good takes its
    // dependants with it, unsent.
    void aDependantWaitsForTheCreateItNames_data()
    {
        QTest::addColumn<QString>("dependency");
        QTest::addColumn<int>("status");
        QTest::newRow("item in a category, retried") << u"category"_s << 503;
        QTest::newRow("table in a zone, retried") << u"zone"_s << 503;
        QTest::newRow("item in a category, refused") << u"category"_s << 422;
    }

    void aDependantWaitsForTheCreateItNames()
    {
        QFETCH(QString, dependency);
        QFETCH(int, status);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        const bool category = dependency == u"category";
        const QString createPath = category ? u"/api/categories"_s : u"/api/pricing-zones"_s;
        const QString dependantPath = category ? u"/api/menu-items"_s : u"/api/tables"_s;

        server().stop();
        if (category) {
            await(c.read(managedCategoriesServiceProvider)->createCategory(map({{u"name"_s, u"Grills"_s}, {u"slug"_s, u"grills"_s}})));
            ManagedMenuItemDraft item;
            item.name = u"Smoked Paneer Skewer"_s;
            item.slug = u"smoked-paneer-skewer"_s;
            item.categoryId = lastStoredId(c, CatalogueLists::categories);
            item.price = 240;
            await(c.read(managedMenuItemsServiceProvider)->saveMenuItem(item));
        } else {
            await(c.read(pricingZonesServiceProvider)->createZone(
                map({{u"name"_s, u"Rooftop"_s}, {u"default_adjustment_type"_s, u"percentage"_s}, {u"default_adjustment_value"_s, 10}})));
            const qint64 zone = lastStoredId(c, PromotionLists::pricingZones);
            await(c.read(managedTablesServiceProvider)->createTable(map({{u"table_number"_s, u"R1"_s}, {u"capacity"_s, 4}, {u"pricing_zone_id"_s, zone}})));
        }
        QVERIFY(server().start());
        const QByteArray refusal = status == 422 ? QByteArray("{\"success\":false,\"message\":\"The name has already been taken.\"}")
                                                 : QByteArray("{\"success\":false,\"message\":\"Service unavailable.\"}");
        server().addFault(FaultRule{.method = u"POST"_s, .path = QRegularExpression(u"^"_s + createPath + u"$"_s), .times = 1, .status = status, .body = refusal});
        admin.runSync();
        QCOMPARE(rowsRequestsTo(server(), u"POST"_s, createPath), 1);
        QCOMPARE(rowsRequestsTo(server(), u"POST"_s, dependantPath), 0);
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());

        admin.runSync();
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());
        if (status == 422) {
            QCOMPARE(rowsRequestsTo(server(), u"POST"_s, dependantPath), 0);
            const QList<OfflineQueuedMutation> left = admin.store()->getActiveMutations(admin.user().id);
            QCOMPARE(left.size(), 2);
            QCOMPARE(left.last().status, u"blocked"_s);
            QCOMPARE(left.last().lastError.value_or(QString()), OfflineSyncMessages::createRefused);
            return;
        }
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        if (category) {
            QCOMPARE(serverValue(u"SELECT category_id FROM menu_items WHERE name = 'Smoked Paneer Skewer'"_s).toLongLong(), serverId(u"categories"_s, u"Grills"_s));
        } else {
            QCOMPARE(serverValue(u"SELECT pricing_zone_id FROM restaurant_tables WHERE table_number = 'R1'"_s).toLongLong(),
                     serverId(u"pricing_zones"_s, u"Rooftop"_s));
        }
    }

    // A row whose create the replay refused for good exists only on this
    // terminal: an edit of it, or a save naming it, is refused with the
    // create's refusal and queues nothing (never reported saved); a delete
    // takes the refused create out of the queue and sends nothing.
    void aCreateRefusedForGoodTakesNoChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("refusal"); // empty: the change completes
        const QString taken = u"The name has already been taken."_s;
        QTest::newRow("category renamed") << u"rename"_s << taken;
        QTest::newRow("item filed under it") << u"item"_s << taken;
        QTest::newRow("category deleted") << u"delete"_s << QString();
    }

    void aCreateRefusedForGoodTakesNoChange()
    {
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto categories = c.read(managedCategoriesServiceProvider);
        server().stop();
        await(categories->createCategory(map({{u"name"_s, u"Grills"_s}, {u"slug"_s, u"grills"_s}})));
        const qint64 temporaryId = lastStoredId(c, CatalogueLists::categories);
        QVERIFY(temporaryId < 0);
        QVERIFY(server().start());
        server().addFault(FaultRule{.method = u"POST"_s, .path = QRegularExpression(u"^/api/categories$"_s), .times = 1, .status = 422,
                                    .body = "{\"success\":false,\"message\":\"The name has already been taken.\"}"});
        admin.runSync();
        QList<OfflineQueuedMutation> queued = admin.store()->getActiveMutations(admin.user().id);
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().status, u"blocked"_s);
        const JsonMap refusedPayload = queued.first().payload.value_or(JsonMap());
        server().clearRequests();

        QString failure;
        try {
            if (change == u"rename") {
                await(categories->updateCategory(temporaryId, map({{u"name"_s, u"Charcoal Grills"_s}, {u"slug"_s, u"grills"_s}})));
            } else if (change == u"item") {
                ManagedMenuItemDraft item;
                item.name = u"Smoked Paneer Skewer"_s;
                item.slug = u"smoked-paneer-skewer"_s;
                item.categoryId = temporaryId;
                item.price = 240;
                await(c.read(managedMenuItemsServiceProvider)->saveMenuItem(item));
            } else {
                // Nothing of it was ever sent, and the page is told so.
                QCOMPARE(await(categories->deleteCategory(temporaryId)), RowDeletion::NeverSent);
            }
        } catch (const UserFacingError &error) {
            failure = error.message();
        }
        QCOMPARE(failure, refusal);
        QCOMPARE(server().requests().size(), 0);
        queued = admin.store()->getActiveMutations(admin.user().id);
        if (change == u"delete") {
            QCOMPARE(queued.size(), 0);
            const QList<JsonMap> stored = c.read(offlineResourceCacheServiceProvider)->getCachedMapList(CatalogueLists::categories.resourceKey, true);
            for (const JsonMap &row : stored)
                QVERIFY(row.value(u"id"_s).toInteger() != temporaryId);
            return;
        }
        // The refused create is left as the replay left it, and nothing joined it.
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().payload.value_or(JsonMap()), refusedPayload);
    }

    // While a write that keeps failing waits (its replay answered 500), the
    // list it shows itself in follows the backend, another terminal's
    // changes included, with the waiting write laid over it: a row made
    // offline stays listed where it stood, one deleted offline stays out, an
    // edited row keeps what the edit set and takes the rest from the
    // backend. Once the write is through, the backend lists what was shown.
    void aListFollowsTheBackendWhileItsWriteWaits_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("category made") << u"category made"_s;
        QTest::newRow("category deleted") << u"category deleted"_s;
        QTest::newRow("table edited") << u"table edited"_s;
    }

    void aListFollowsTheBackendWhileItsWriteWaits()
    {
        QFETCH(QString, write);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        const bool tables = write == u"table edited";
        const auto label = [tables](const JsonMap &row) {
            return tables ? u"%1 (%2 seats)"_s.arg(Json::textOf(row.value(u"table_number"_s)), Json::textOf(row.value(u"capacity"_s)))
                          : Json::textOf(row.value(u"name"_s));
        };
        // The list as the page shows it, and as the backend lists it.
        const auto shown = [&] {
            QStringList labels;
            for (const JsonMap &row : tables ? await(c.read(managedTablesServiceProvider)->getTables())
                                             : await(c.read(managedCategoriesServiceProvider)->getCategories()))
                labels << label(row);
            return labels;
        };
        const auto listed = [&] {
            const QueryParams all{{u"per_page"_s, u"-1"_s}};
            const HttpResponse reply = await(c.read(ApiClient::provider)->get(tables ? u"/tables"_s : u"/categories"_s, all));
            QStringList labels;
            for (const JsonMap &row : CatalogueReplies::extractListPayload(reply.body, tables ? std::optional(u"tables"_s) : std::nullopt))
                labels << label(row);
            return labels;
        };
        shown();
        // The first two rows of the branch: the one another terminal changes,
        // and the one deleted here.
        const QString kept = tables ? u"restaurant_tables"_s : u"categories"_s;
        const qint64 first = serverValue(u"SELECT MIN(id) FROM %1 WHERE branch_id = ?"_s.arg(kept), {admin.branchId()}).toLongLong();
        const qint64 second = serverValue(u"SELECT MIN(id) FROM %1 WHERE branch_id = ? AND id > ?"_s.arg(kept), {admin.branchId(), first}).toLongLong();
        const QString secondName = serverValue(u"SELECT name FROM categories WHERE id = ?"_s, {second}).toString();

        server().stop();
        if (write == u"category made") {
            await(c.read(managedCategoriesServiceProvider)->createCategory(map({{u"name"_s, u"Broths"_s}, {u"slug"_s, u"broths"_s}})));
            QVERIFY(admin.restartFailing(u"POST"_s, u"^/api/categories$"_s));
        } else if (write == u"category deleted") {
            await(c.read(managedCategoriesServiceProvider)->deleteCategory(second));
            QVERIFY(admin.restartFailing(u"DELETE"_s, u"^/api/categories/\\d+$"_s));
        } else {
            await(c.read(managedTablesServiceProvider)->updateTable(first, map({{u"capacity"_s, 8}})));
            QVERIFY(admin.restartFailing(u"PUT"_s, u"^/api/tables/\\d+$"_s));
        }
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 1);

        // Another terminal changes the list meanwhile.
        if (tables) {
            server().database().exec(u"UPDATE restaurant_tables SET table_number = 'T-Window', capacity = 6 WHERE id = ?"_s, {first});
        } else {
            server().database().exec(u"UPDATE categories SET name = 'House Specials' WHERE id = ?"_s, {first});
            server().database().exec(u"INSERT INTO categories (tenant_id, branch_id, name, slug, sort_order) SELECT tenant_id, branch_id,"
                                     " 'Late Bites', 'late-bites', 0 FROM categories WHERE id = ?"_s,
                                     {first});
        }
        QStringList expected = listed();
        if (write == u"category made")
            expected << u"Broths"_s;
        else if (write == u"category deleted")
            QCOMPARE(expected.removeAll(secondName), 1);
        else
            expected.replace(expected.indexOf(u"T-Window (6 seats)"_s), u"T-Window (8 seats)"_s);
        QCOMPARE(shown(), expected);

        server().clearFaults();
        admin.runSync();
        QVERIFY(admin.store()->getActiveMutations(admin.user().id).isEmpty());
        QCOMPARE(listed(), expected);
        QCOMPARE(shown(), expected);
    }

    // Editors opened on rows made offline keep the temporary ids they were
    // shown (an item's category, a table's zone, a campaign's items). Saved
    // after the sync they send the backend's ids; saved before it, while the
    // creates still wait, the saves wait behind them and are never sent with
    // a temporary id.
    void savedFromAnEditorOpenAcrossASync_data()
    {
        QTest::addColumn<bool>("syncBeforeSave");
        QTest::newRow("saved after the sync") << true;
        QTest::newRow("saved before the sync") << false;
    }

    void savedFromAnEditorOpenAcrossASync()
    {
        QFETCH(bool, syncBeforeSave);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();

        server().stop();
        await(c.read(managedCategoriesServiceProvider)->createCategory(map({{u"name"_s, u"Grills"_s}, {u"slug"_s, u"grills"_s}})));
        const qint64 grills = lastStoredId(c, CatalogueLists::categories);
        await(c.read(pricingZonesServiceProvider)->createZone(
            map({{u"name"_s, u"Rooftop"_s}, {u"default_adjustment_type"_s, u"percentage"_s}, {u"default_adjustment_value"_s, 10}})));
        const qint64 rooftop = lastStoredId(c, PromotionLists::pricingZones);
        QList<qint64> items;
        for (const QString &name : {u"Smoked Paneer Skewer"_s, u"Lamb Seekh Roll"_s}) {
            ManagedMenuItemDraft item;
            item.name = name;
            item.slug = name.toLower().replace(u' ', u'-');
            item.categoryId = grills;
            item.price = 240;
            await(c.read(managedMenuItemsServiceProvider)->saveMenuItem(item));
            items.append(lastStoredId(c, CatalogueLists::menuItems));
        }
        QVERIFY(server().start());
        if (syncBeforeSave)
            admin.runSync();

        // The three editors, opened before the sync, save now.
        ManagedMenuItemDraft wings;
        wings.name = u"Tandoori Wings"_s;
        wings.slug = u"tandoori-wings"_s;
        wings.categoryId = grills;
        wings.price = 280;
        await(c.read(managedMenuItemsServiceProvider)->saveMenuItem(wings));
        await(c.read(managedTablesServiceProvider)->createTable(map({{u"table_number"_s, u"R1"_s}, {u"capacity"_s, 4}, {u"pricing_zone_id"_s, rooftop}})));
        await(c.read(discountsServiceProvider)->createCampaign(map({{u"name"_s, u"Grill Duo"_s}, {u"type"_s, u"buy_x_get_y"_s}, {u"buy_quantity"_s, 2},
                                                                     {u"get_quantity"_s, 1}, {u"eligible_item_ids"_s, JsonList{items.at(0), items.at(1)}},
                                                                     {u"reward_item_ids"_s, JsonList{items.at(1)}}})));
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());
        if (!syncBeforeSave) {
            QCOMPARE(rowsRequestsTo(server(), u"POST"_s, u"/api/offer-campaigns"_s), 0);
            admin.runSync();
        }

        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        QCOMPARE(requestsNamingTemporaryIds(server()), QStringList());
        const qint64 grillsId = serverId(u"categories"_s, u"Grills"_s);
        QCOMPARE(serverValue(u"SELECT category_id FROM menu_items WHERE name = 'Tandoori Wings'"_s).toLongLong(), grillsId);
        QCOMPARE(serverValue(u"SELECT pricing_zone_id FROM restaurant_tables WHERE table_number = 'R1'"_s).toLongLong(),
                 serverId(u"pricing_zones"_s, u"Rooftop"_s));
        const qint64 tikka = serverId(u"menu_items"_s, u"Smoked Paneer Skewer"_s);
        const qint64 kebab = serverId(u"menu_items"_s, u"Lamb Seekh Roll"_s);
        QCOMPARE(serverValue(u"SELECT eligible_item_ids || ' ' || reward_item_ids FROM offer_campaigns WHERE name = 'Grill Duo'"_s).toString(),
                 u"[%1,%2] [%2]"_s.arg(tikka).arg(kebab));
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestRowsMadeOffline)
#include "tst_rows_made_offline.moc"
