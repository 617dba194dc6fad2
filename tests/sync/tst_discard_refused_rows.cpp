// Queued rows that a replay refused for good, against the in-process stand-in:
// how they are named for the user, and what discarding one takes with it (the
// rows it showed, the writes that hang on it, an order's local copies), so
// that the pending count drops back to zero, that the cart priced with a
// discarded tax rule is priced again, and that every stored list a discarded
// write showed itself in ends as the backend has it.

#include <QSqlQuery>
#include <QTest>

#include "core/network/backend_reachability.h"
#include "core/storage/blocked_sync_rows.h"
#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_replay_rules.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/storage/offline_sync_activity.h"
#include "features/crm/providers/reservations_service.h"
#include "features/inventory/providers/inventory_service.h"
#include "features/manager/providers/catalogue_lists.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "features/pos/models/pricing_quote.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/order_providers.h"
#include "server/store/database.h"
#include "support/request_probe.h"
#include "sync/sync_test_support.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;
using brivanta::server::FaultRule;
namespace demo = brivanta::server::demo;
using SyncTest::map;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

//! Every request of the method whose path matches is refused with 422 and the message.
FaultRule refusedWith(const QString &method, const QString &path, const QString &message)
{
    FaultRule rule = RequestProbe::forcedReply(path, 422, u"{\"success\":false,\"message\":\"%1\"}"_s.arg(message).toUtf8());
    rule.method = method;
    return rule;
}

QStringList refusedChanges(ProviderContainer &c)
{
    QStringList out;
    for (const BlockedSyncRow &row : await(c.future(offlineBlockedSyncRowsProvider)))
        out.append(row.change + u" | "_s + row.reason);
    return out;
}

int pendingCount(ProviderContainer &c)
{
    return await(c.future(offlinePendingSyncItemCountProvider));
}

//! The ids of the rows of a stored list.
QList<qint64> storedIds(ProviderContainer &c, const StoredList &list)
{
    QList<qint64> ids;
    for (const JsonMap &row : c.read(offlineResourceCacheServiceProvider)->getCachedMapList(list.resourceKey, list.branchScoped))
        ids.append(row.value(u"id"_s).toInteger());
    return ids;
}

//! A local copy of an order as the order lists read it.
void keepLocalOrder(Terminal &t, qint64 localOrderId, const QString &uuid, const QString &table, double total)
{
    const JsonMap order = map({{u"id"_s, localOrderId}, {u"table_number"_s, table}, {u"total_price"_s, total}, {u"status"_s, u"Pending"_s}});
    OfflineLocalOrderListKeys keys;
    keys.createdAtMs = QDateTime::currentMSecsSinceEpoch();
    keys.status = u"pending"_s;
    keys.searchText = table.toLower();
    t.store()->upsertLocalOrder(t.user().id, *t.user().tenantId, t.branchId(), localOrderId, uuid, QString::fromUtf8(Json::write(order)), keys);
}

int listedLocalOrders(Terminal &t)
{
    return t.store()->getLocalOrderList(t.user().id, t.branchId(), OfflineLocalOrderFilter{}).total;
}

OfflineOrderStore::BlockedQueueRow refusedWrite(const QString &method, const QString &path, const std::optional<QString> &body,
                                                const QString &reason = u"Refused."_s)
{
    OfflineOrderStore::BlockedQueueRow row;
    row.queue = OfflineQueueKind::Mutations;
    row.localUuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    row.httpMethod = method;
    row.requestPath = path;
    row.payloadJson = body;
    row.lastError = reason;
    return row;
}

//! A stored list and how a fresh read of it from the backend is stored.
struct DiscardedList
{
    StoredList list;
    QString path;
    QueryParams query;
    //! "rows": the data as a list (or data.data); "object": the data as it
    //! is; any other: the catalogue's list under that key.
    QString shape;
};

//! The stored copy of the list, as stored.
std::optional<JsonValue> discardedStoredCopy(ProviderContainer &c, const StoredList &list)
{
    std::function<JsonValue(const JsonValue &)> asStored = [](const JsonValue &value) { return value; };
    return c.read(offlineResourceCacheServiceProvider)->getCachedResource<JsonValue>(asStored, list.resourceKey, list.branchScoped);
}

//! What the backend answers now for the list, in the form its copy is stored in.
JsonValue discardedFreshCopy(ProviderContainer &c, const DiscardedList &list)
{
    const HttpResponse response = await(c.read(ApiClient::provider)->get(list.path, list.query));
    if (list.shape == u"object"_s)
        return response.data();
    if (list.shape == u"rows"_s)
        return response.data().isArray() ? response.data() : response.data().toMap().value(u"data"_s);
    const std::optional<QString> nested = list.shape.isEmpty() ? std::nullopt : std::optional(list.shape);
    return JsonValue(StoredRows::toJsonList(CatalogueReplies::extractListPayload(response.body, nested)));
}

//! The lists whose stored copy differs from a fresh read, as their keys
//! (with what failed, when the backend could not be read).
QStringList discardedListsAstray(ProviderContainer &c, const QList<DiscardedList> &lists)
{
    QStringList astray;
    for (const DiscardedList &list : lists) {
        try {
            if (discardedStoredCopy(c, list.list) != std::optional(discardedFreshCopy(c, list)))
                astray << list.list.resourceKey;
        } catch (const std::exception &failure) {
            // The first request after the backend came back may meet a
            // connection it closed when it stopped.
            astray << list.list.resourceKey + u" (unread: "_s + QString::fromUtf8(failure.what()) + u')';
        }
    }
    return astray;
}

//! Whether the backend answers a request (any request).
bool discardedBackendAnswers(ProviderContainer &c)
{
    try {
        await(c.read(ApiClient::provider)->get(u"/taxes-active"_s));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QString discardedDay(int offset)
{
    return QDate::currentDate().addDays(offset).toString(Qt::ISODate);
}

} // namespace

class TestDiscardRefusedRows : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;

    brivanta::server::BackendServer &server() { return m_backend->server(); }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void init() { m_backend = std::make_unique<TestBackend>(); }
    void cleanup() { m_backend.reset(); }

    // A create the backend refused takes with it, when discarded, the row it
    // showed in its list and the change queued behind it; a refused change of
    // a row the backend has goes alone. Nothing is left pending or refused.
    void discardingRefusedRowsLeavesNothingPending()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        const qint64 category = server()
                                    .database()
                                    .scalar(u"SELECT id FROM categories WHERE tenant_id = ? AND branch_id = ? LIMIT 1"_s,
                                            {*admin.user().tenantId, admin.branchId()})
                                    .toLongLong();
        QVERIFY(category > 0);

        server().stop();
        auto inventory = c.read(inventoryServiceProvider);
        await(inventory->createIngredient(map({{u"name"_s, u"Saffron"_s}, {u"unit"_s, u"g"_s}, {u"stock_quantity"_s, 4.0},
                                               {u"low_stock_threshold"_s, 1.0}, {u"cost_per_unit"_s, 30.0}})));
        const qint64 saffron = storedIds(c, InventoryService::ingredientsList).value(0);
        QVERIFY(saffron < 0);
        await(inventory->restockIngredient(saffron, 2.5, 28.0));
        const QString rename = admin.queueWrite(u"PUT"_s, u"/categories/%1"_s.arg(category), map({{u"name"_s, u"Soups"_s}, {u"slug"_s, u"soups"_s}}));
        QVERIFY(server().start());
        server().addFault(refusedWith(u"POST"_s, u"^/api/ingredients$"_s, u"The name has already been taken."_s));
        server().addFault(refusedWith(u"PUT"_s, u"^/api/categories/\\d+$"_s, u"The slug has already been taken."_s));

        admin.runSync();
        QCOMPARE(pendingCount(c), 3);
        QCOMPARE(refusedChanges(c), (QStringList{u"New ingredient \"Saffron\" | The name has already been taken."_s,
                                                 u"Restock of ingredient \"Saffron\" | "_s + OfflineSyncMessages::createRefused,
                                                 u"Change of category \"Soups\" | The slug has already been taken."_s}));
        const QList<BlockedSyncRow> refused = await(c.future(offlineBlockedSyncRowsProvider));
        const int tick = c.read(offlineOrderSyncTickProvider);

        auto queue = c.read(offlineMutationQueueServiceProvider);
        QVERIFY(queue->discardBlocked(OfflineQueueKind::Mutations, refused.at(0).localUuid));
        QVERIFY(!queue->discardBlocked(OfflineQueueKind::Mutations, refused.at(0).localUuid));
        QVERIFY(!admin.store()->getQueuedMutationByUuid(refused.at(1).localUuid));
        QVERIFY(!storedIds(c, InventoryService::ingredientsList).contains(saffron));
        QCOMPARE(refusedChanges(c), QStringList{u"Change of category \"Soups\" | The slug has already been taken."_s});
        QCOMPARE(pendingCount(c), 1);
        // No order was among them: the order lists are not read again.
        QCOMPARE(c.read(offlineOrderSyncTickProvider), tick);

        QVERIFY(queue->discardBlocked(OfflineQueueKind::Mutations, rename));
        QCOMPARE(pendingCount(c), 0);
        QCOMPARE(await(c.future(offlineBlockedSyncItemsProvider)), BlockedSyncItems{});
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);
        // The backend never sees the discarded rows again.
        server().clearRequests();
        admin.runSync();
        for (const brivanta::server::RecordedRequest &request : server().requests())
            QCOMPARE(request.method, QByteArray("GET"));
        QVERIFY(!c.read(offlineSyncActivityProvider).isSyncing);
    }

    // Another terminal deleted a row while this one changed it offline. A
    // delete of it is done (what it asked for holds), and leaves nothing
    // pending; any other change of it can never be applied: it is listed in
    // words, not tried on every run, and discarded like any refused row.
    void aChangeOfARowDeletedElsewhere_data()
    {
        QTest::addColumn<bool>("deletedHereToo");
        QTest::newRow("wastage entry deleted here too") << true;
        QTest::newRow("ingredient edited here") << false;
    }

    void aChangeOfARowDeletedElsewhere()
    {
        QFETCH(bool, deletedHereToo);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto inventory = c.read(inventoryServiceProvider);
        await(inventory->createIngredient(map({{u"name"_s, u"Paneer"_s}, {u"unit"_s, u"kg"_s}, {u"stock_quantity"_s, 6.0},
                                               {u"low_stock_threshold"_s, 1.0}, {u"cost_per_unit"_s, 300.0}})));
        const qint64 paneer = server().database().scalar(u"SELECT id FROM ingredients WHERE name = 'Paneer'"_s).toLongLong();
        if (deletedHereToo)
            await(inventory->logWastage(map({{u"ingredient_id"_s, paneer}, {u"quantity"_s, 0.5}, {u"reason"_s, u"Spoilage"_s}})));
        const qint64 entry = server().database().scalar(u"SELECT COALESCE(MAX(id), 0) FROM wastage_logs"_s).toLongLong();
        await(inventory->getIngredients());
        await(inventory->getWastageLogs());

        server().stop();
        if (deletedHereToo)
            await(inventory->deleteWastage(entry));
        else
            await(inventory->updateIngredient(paneer, map({{u"name"_s, u"Malai Paneer"_s}, {u"unit"_s, u"kg"_s}, {u"low_stock_threshold"_s, 1.0},
                                                           {u"cost_per_unit"_s, 320.0}})));
        QCOMPARE(pendingCount(c), 1);
        QVERIFY(server().start());
        // The other terminal's delete, through the backend's own route.
        await(c.read(ApiClient::provider)->del(deletedHereToo ? u"/wastage/%1"_s.arg(entry) : u"/ingredients/%1"_s.arg(paneer)));

        admin.runSync();
        if (deletedHereToo) {
            QCOMPARE(refusedChanges(c), QStringList());
            QCOMPARE(pendingCount(c), 0);
            QVERIFY(!c.read(offlineSyncActivityProvider).lastError);
            return;
        }
        QCOMPARE(refusedChanges(c), QStringList{u"Change of ingredient \"Malai Paneer\" | "_s + OfflineSyncMessages::goneFromServer});
        QCOMPARE(pendingCount(c), 1);
        // Not tried again: it waits for the user alone.
        server().clearRequests();
        admin.runSync();
        for (const brivanta::server::RecordedRequest &request : server().requests())
            QCOMPARE(request.method, QByteArray("GET"));
        const QList<BlockedSyncRow> refused = await(c.future(offlineBlockedSyncRowsProvider));
        QVERIFY(c.read(offlineMutationQueueServiceProvider)->discardBlocked(OfflineQueueKind::Mutations, refused.first().localUuid));
        QCOMPARE(pendingCount(c), 0);
        QCOMPARE(admin.store()->countQueued(OfflineQueueKind::Mutations, admin.user().id), 0);
    }

    // A tax rule made or changed while the backend was away priced the cart
    // with the copy of the rules kept on the terminal. Refused and discarded,
    // the rule is gone: the cart is priced again, once, as without it.
    void aDiscardedTaxRuleLeavesTheCartsQuote_data()
    {
        QTest::addColumn<bool>("created"); // else a rule of the backend changed
        QTest::newRow("new tax rule") << true;
        QTest::newRow("changed rate of a tax rule") << false;
    }

    void aDiscardedTaxRuleLeavesTheCartsQuote()
    {
        QFETCH(bool, created);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto taxes = c.read(managedTaxesServiceProvider);
        const QList<JsonMap> inForce = await(taxes->getActiveTaxes());
        QVERIFY(!inForce.isEmpty());
        const QList<MenuItem> menu = await(c.read(menuServiceProvider)->fetchMenuItems());
        QVERIFY(!menu.isEmpty());
        // The cart panel follows the quote.
        QObject cartPanel;
        c.watch(pricingQuoteProvider, &cartPanel, [](const AsyncValue<PricingQuote> &) {});
        c.notifier(cartProvider)->addToCart(menu.first());
        const auto settled = [&c]() -> std::optional<PricingQuote> {
            const AsyncValue<PricingQuote> quote = c.read(pricingQuoteProvider);
            return quote.loading ? std::nullopt : quote.data;
        };
        QTRY_VERIFY(settled());
        const PricingQuote withoutTheRule = *settled();
        QVERIFY(withoutTheRule.subtotal > 0);

        server().stop();
        if (created) {
            await(taxes->createTax(map({{u"name"_s, u"Service charge"_s}, {u"rate"_s, 10.0}, {u"type"_s, u"percentage"_s}, {u"is_active"_s, true}})));
        } else {
            const JsonMap rule = inForce.first();
            await(taxes->updateTax(rule.value(u"id"_s).toInteger(), map({{u"rate"_s, rule.value(u"rate"_s).toDouble() + 10.0}})));
        }
        // The tax page prices the cart again after its writes.
        c.invalidate(pricingQuoteProvider);
        QTRY_VERIFY(settled() && settled()->taxAmount > withoutTheRule.taxAmount);
        QVERIFY(server().start());
        server().addFault(refusedWith(created ? u"POST"_s : u"PUT"_s, u"^/api/taxes(/\\d+)?$"_s, u"The name has already been taken."_s));
        admin.runSync();
        const QList<BlockedSyncRow> refused = await(c.future(offlineBlockedSyncRowsProvider));
        QCOMPARE(refused.size(), 1);
        QVERIFY(settled()->taxAmount > withoutTheRule.taxAmount);

        server().clearRequests();
        QVERIFY(c.read(offlineMutationQueueServiceProvider)->discardBlocked(OfflineQueueKind::Mutations, refused.first().localUuid));
        QTRY_VERIFY(settled() && *settled() == withoutTheRule);
        int quotes = 0;
        for (const brivanta::server::RecordedRequest &request : server().requests())
            quotes += request.path == u"/api/pricing/quote"_s;
        QCOMPARE(quotes, 1);
    }

    // A write queued offline showed itself in every stored list it changes
    // (the stock a wastage entry took, the month's loss, an alert a restock
    // closed, the rules in force, the two days a booking moved between).
    // Refused and discarded, it leaves none of them as it made them: each is
    // read again, at once when the backend answers, else as soon as it
    // answers again; it then equals a fresh read.
    void aDiscardedWriteLeavesNoListAsItShowedIt_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("backendAwayAtTheDiscard");
        for (const char *write : {"wastage logged", "restock", "wastage entry deleted", "tax rule made", "tax rate changed", "booking moved"}) {
            QTest::newRow(qPrintable(u"%1, discarded online"_s.arg(QLatin1String(write)))) << QString::fromLatin1(write) << false;
            QTest::newRow(qPrintable(u"%1, discarded offline"_s.arg(QLatin1String(write)))) << QString::fromLatin1(write) << true;
        }
    }

    void aDiscardedWriteLeavesNoListAsItShowedIt()
    {
        QFETCH(QString, write);
        QFETCH(bool, backendAwayAtTheDiscard);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto inventory = c.read(inventoryServiceProvider);
        auto taxes = c.read(managedTaxesServiceProvider);
        auto bookings = c.read(reservationsServiceProvider);
        const QList<DiscardedList> inventoryLists{
            {InventoryService::ingredientsList, u"/ingredients"_s, {{u"per_page"_s, u"-1"_s}}, u"rows"_s},
            {InventoryService::alertsList, u"/inventory/low-stock-alerts"_s, {}, u"rows"_s},
            {{InventoryService::wastageKeyFor(std::nullopt, 1), true}, u"/wastage"_s, {{u"page"_s, u"1"_s}}, u"object"_s},
            {{InventoryService::summaryKey, true}, u"/wastage-summary"_s, {}, u"object"_s},
        };
        const QList<DiscardedList> taxLists{{CatalogueLists::taxes, u"/taxes"_s, {}, u"taxes"_s},
                                            {CatalogueLists::activeTaxes, u"/taxes-active"_s, {}, QString()}};
        const QList<DiscardedList> dayLists{
            {{ReservationsService::resourceKeyFor(discardedDay(0)), true}, u"/reservations"_s, {{u"date"_s, discardedDay(0)}}, u"rows"_s},
            {{ReservationsService::resourceKeyFor(discardedDay(1)), true}, u"/reservations"_s, {{u"date"_s, discardedDay(1)}}, u"rows"_s},
        };
        const bool ofInventory = write.contains(u"wastage"_s) || write == u"restock"_s;
        const QList<DiscardedList> lists = ofInventory ? inventoryLists : write.startsWith(u"tax"_s) ? taxLists : dayLists;

        // What the screens read while the backend answered: an ingredient
        // low on stock (an open alert), a wastage entry of it, the rules.
        await(inventory->createIngredient(map({{u"name"_s, u"Paneer"_s}, {u"unit"_s, u"kg"_s}, {u"stock_quantity"_s, 2.0},
                                               {u"low_stock_threshold"_s, 2.0}, {u"cost_per_unit"_s, 300.0}})));
        const qint64 paneer = server().database().scalar(u"SELECT id FROM ingredients WHERE name = 'Paneer'"_s).toLongLong();
        await(inventory->logWastage(map({{u"ingredient_id"_s, paneer}, {u"quantity"_s, 0.5}, {u"reason"_s, u"Spoilage"_s}, {u"notes"_s, u"wet"_s}})));
        const qint64 entry = server().database().scalar(u"SELECT MAX(id) FROM wastage_logs"_s).toLongLong();
        await(inventory->getIngredients());
        QVERIFY(!await(inventory->getLowStockAlerts()).isEmpty());
        await(inventory->getWastageLogs());
        await(inventory->getWastageSummary());
        const QList<JsonMap> rules = await(taxes->getTaxes());
        await(taxes->getActiveTaxes());
        const QList<Reservation> today = await(bookings->getReservations(discardedDay(0)));
        QVERIFY(!today.isEmpty());
        await(bookings->getReservations(discardedDay(1)));
        QCOMPARE(discardedListsAstray(c, lists), QStringList());

        server().stop();
        FaultRule refusal;
        if (write == u"wastage logged") {
            await(inventory->logWastage(map({{u"ingredient_id"_s, paneer}, {u"quantity"_s, 1.0}, {u"reason"_s, u"Spoilage"_s}, {u"notes"_s, u"dry"_s}})));
            refusal = refusedWith(u"POST"_s, u"^/api/wastage$"_s, u"The selected ingredient is invalid."_s);
        } else if (write == u"restock") {
            await(inventory->restockIngredient(paneer, 2.5, 280.0));
            refusal = refusedWith(u"POST"_s, u"^/api/ingredients/\\d+/restock$"_s, u"The quantity would take the stock too high."_s);
        } else if (write == u"wastage entry deleted") {
            await(inventory->deleteWastage(entry));
            refusal = refusedWith(u"DELETE"_s, u"^/api/wastage/\\d+$"_s, u"The wastage log is closed."_s);
        } else if (write == u"tax rule made") {
            await(taxes->createTax(map({{u"name"_s, u"Service charge"_s}, {u"rate"_s, 10.0}, {u"type"_s, u"percentage"_s}, {u"is_active"_s, true}})));
            refusal = refusedWith(u"POST"_s, u"^/api/taxes$"_s, u"The name has already been taken."_s);
        } else if (write == u"tax rate changed") {
            const JsonMap rule = rules.first();
            await(taxes->updateTax(rule.value(u"id"_s).toInteger(), map({{u"rate"_s, rule.value(u"rate"_s).toDouble() + 10.0}})));
            refusal = refusedWith(u"PUT"_s, u"^/api/taxes/\\d+$"_s, u"The rate is locked."_s);
        } else {
            await(bookings->updateReservation(today.first().id, map({{u"date"_s, discardedDay(1)}})));
            refusal = refusedWith(u"PUT"_s, u"^/api/reservations/\\d+$"_s, u"The table is taken then."_s);
        }
        QVERIFY(server().start());
        // What the write showed differs from the backend, which will never have it.
        QVERIFY(!discardedListsAstray(c, lists).isEmpty());
        server().addFault(refusal);
        admin.runSync();
        const QList<BlockedSyncRow> refused = await(c.future(offlineBlockedSyncRowsProvider));
        QCOMPARE(refused.size(), 1);

        if (backendAwayAtTheDiscard)
            server().stop();
        QVERIFY(c.read(offlineMutationQueueServiceProvider)->discardBlocked(OfflineQueueKind::Mutations, refused.first().localUuid));
        if (backendAwayAtTheDiscard) {
            // Its lists were tried, and not read.
            QTRY_VERIFY(!c.read(backendReachableProvider));
            QVERIFY(server().start());
            // The next request the backend answers, whatever it is for.
            QTRY_VERIFY(discardedBackendAnswers(c));
        }
        QTRY_COMPARE(discardedListsAstray(c, lists).join(u", "_s), QString());
    }

    // A refused order is named by its own copy (number, table, total);
    // discarded, it leaves the queue and the order list.
    void aRefusedOrderLeavesTheOrderList()
    {
        Terminal waiter(*m_backend, demo::WaiterEmail);
        ProviderContainer &c = waiter.c();
        const QString order = waiter.queueOrder({{waiter.menu().value(u"Latte"_s), 2}}, map({{u"local_order_id"_s, 900'000'123}}),
                                                map({{u"table_number"_s, u"T4"_s}}));
        keepLocalOrder(waiter, 900'000'123, order, u"T4"_s, 250.0);
        QCOMPARE(listedLocalOrders(waiter), 1);
        server().addFault(refusedWith(u"POST"_s, u"^/api/orders$"_s, u"The selected table is closed."_s));

        waiter.runSync();
        QCOMPARE(refusedChanges(c), QStringList{u"Order OFF-900000123 at table T4, ₹250.00 | The selected table is closed."_s});
        QVERIFY(c.read(offlineMutationQueueServiceProvider)->discardBlocked(OfflineQueueKind::Orders, order));
        QVERIFY(!waiter.store()->getQueuedOrderByUuid(order));
        QVERIFY(!waiter.store()->getLocalOrderByUuid(order));
        QCOMPARE(listedLocalOrders(waiter), 0);
        QCOMPARE(pendingCount(c), 0);
    }

    // A refused change of a backend order showed the order as changed (its
    // local copy); discarded, the copy goes unless another queued change
    // still shows through it.
    void aRefusedOrderChangeTakesItsCopyWhenNothingElseNamesIt_data()
    {
        QTest::addColumn<bool>("anotherChange");
        QTest::newRow("the only change") << false;
        QTest::newRow("another change names the copy") << true;
    }

    void aRefusedOrderChangeTakesItsCopyWhenNothingElseNamesIt()
    {
        QFETCH(bool, anotherChange);
        Terminal waiter(*m_backend, demo::WaiterEmail);
        ProviderContainer &c = waiter.c();
        const QString copy = QUuid::createUuid().toString(QUuid::WithoutBraces);
        keepLocalOrder(waiter, 41, copy, u"T2"_s, 120.0);
        const QString refused = waiter.queueWrite(u"PUT"_s, u"/orders/41"_s, map({{u"table_id"_s, 2}, {OfflineMarkers::localOrderUuid, copy}}));
        server().addFault(refusedWith(u"PUT"_s, u"^/api/orders/41$"_s, u"The order is closed."_s));
        waiter.runSync();
        QCOMPARE(refusedChanges(c), QStringList{u"Change of order #41 | The order is closed."_s});
        if (anotherChange)
            waiter.queueWrite(u"PATCH"_s, u"/kds/orders/41/status"_s, map({{u"status"_s, u"Ready"_s}, {OfflineMarkers::localOrderUuid, copy}}));

        QVERIFY(c.read(offlineMutationQueueServiceProvider)->discardBlocked(OfflineQueueKind::Mutations, refused));
        QVERIFY(!waiter.store()->getQueuedMutationByUuid(refused));
        QCOMPARE(waiter.store()->getLocalOrderByUuid(copy).has_value(), anotherChange);
        QCOMPARE(pendingCount(c), anotherChange ? 1 : 0);
    }

    // A row refused because it does not read is listed and discarded like any.
    void anUnreadableRowCanBeDiscarded()
    {
        Terminal waiter(*m_backend, demo::WaiterEmail);
        ProviderContainer &c = waiter.c();
        const QString uuid = waiter.queueWrite(u"POST"_s, u"/customers"_s, map({{u"name"_s, u"Ravi"_s}}));
        QSqlQuery spoil(waiter.store()->database());
        QVERIFY(spoil.exec(u"UPDATE offline_mutation_queue SET payload_json = '{not json' WHERE local_uuid = '%1'"_s.arg(uuid)));
        waiter.runSync();
        QCOMPARE(refusedChanges(c), QStringList{u"New customer | "_s + OfflineSyncMessages::unreadableRow});
        QVERIFY(c.read(offlineMutationQueueServiceProvider)->discardBlocked(OfflineQueueKind::Mutations, uuid));
        QCOMPARE(waiter.store()->countQueued(OfflineQueueKind::Mutations, waiter.user().id), 0);
        QCOMPARE(refusedChanges(c), QStringList());
    }

    // How a refused row is named: the kind of row from its path, the step
    // taken, and the name or number its body (or its refused create) gives it.
    void refusedRowsAreNamedInPlainWords_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body"); // "-" for none
        QTest::addColumn<QString>("change");

        QTest::newRow("create with a name") << "POST" << "/ingredients" << "{\"name\":\"Saffron\",\"_offline_temp_id\":-1700000000000001}"
                                            << "New ingredient \"Saffron\"";
        QTest::newRow("change of a table by its number") << "PUT" << "/tables/4" << "{\"table_number\":\"T4\"}" << "Change of table T4";
        QTest::newRow("delete without a body") << "DELETE" << "/menu-items/12" << "-" << "Removal of menu item #12";
        QTest::newRow("step of a row made offline") << "POST" << "/ingredients/-1700000000000001/restock" << "{\"quantity\":2}"
                                                    << "Restock of ingredient \"Saffron\"";
        QTest::newRow("step of a row made offline, create not refused") << "DELETE" << "/categories/-1700000000000009" << "-"
                                                                       << "Removal of category made offline";
        QTest::newRow("order status") << "PATCH" << "/kds/orders/5/status" << "{\"status\":\"Ready\"}" << "Status change of order #5";
        QTest::newRow("payment of an order taken offline") << "POST" << "/orders/900000123/complete-payment" << "{\"payment_method\":\"Cash\"}"
                                                           << "Complete payment of order OFF-900000123";
        QTest::newRow("setting without a row") << "PUT" << "/loyalty/settings" << "{\"points_per_rupee\":1}" << "Change of loyalty settings";
        QTest::newRow("name too long to show whole")
            << "POST" << "/categories" << QStringLiteral("{\"name\":\"%1\"}").arg(QStringLiteral("Seasonal specials ").repeated(17))
            << QStringLiteral("New category \"Seasonal specials Seasonal specials Sea\u2026\"");
        QTest::newRow("irregular plural") << "POST" << "/categories" << "{\"name\":\"Soups\"}" << "New category \"Soups\"";
        QTest::newRow("staff account") << "POST" << "/users" << "{\"name\":\"Asha\"}" << "New staff member \"Asha\"";
        QTest::newRow("body that does not read") << "PUT" << "/taxes/3" << "{oops" << "Change of tax #3";
        QTest::newRow("path naming nothing") << "POST" << "/" << "-" << "A change made offline";
    }

    void refusedRowsAreNamedInPlainWords()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QString, change);
        const OfflineOrderStore::BlockedQueueRow create =
            refusedWrite(u"POST"_s, u"/ingredients"_s, u"{\"name\":\"Saffron\",\"_offline_temp_id\":-1700000000000001}"_s);
        const OfflineOrderStore::BlockedQueueRow row = refusedWrite(method, path, body == u"-"_s ? std::nullopt : std::optional(body), QString());
        const QList<BlockedSyncRow> named = describeBlockedRows({create, row}, {});
        QCOMPARE(named.at(1).change, change);
        QCOMPARE(named.at(1).reason, BlockedSyncWords::noReason);
    }

    void refusedOrdersAreNamedByWhatIsKnown_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("copy"); // "-" for none
        QTest::addColumn<QString>("change");

        QTest::newRow("by its copy") << "{\"__offline_meta\":{\"local_order_id\":900000123}}"
                                     << "{\"id\":900000123,\"table_number\":\"T4\",\"total_price\":250}" << "Order OFF-900000123 at table T4, ₹250.00";
        QTest::newRow("takeaway, by its copy") << "{}" << "{\"id\":900000124,\"table_number\":null,\"total_price\":99.5}"
                                               << "Order OFF-900000124, ₹99.50";
        QTest::newRow("by its queued body") << "{\"table_number\":\"T7\",\"__offline_meta\":{\"local_order_id\":900000125}}" << "-"
                                            << "Order OFF-900000125 at table T7";
        QTest::newRow("nothing readable") << "{oops" << "-" << "An order taken offline";
    }

    void refusedOrdersAreNamedByWhatIsKnown()
    {
        QFETCH(QString, payload);
        QFETCH(QString, copy);
        QFETCH(QString, change);
        OfflineOrderStore::BlockedQueueRow row;
        row.queue = OfflineQueueKind::Orders;
        row.localUuid = u"order-1"_s;
        row.payloadJson = payload;
        row.lastError = u"Closed."_s;
        const auto copies = [copy](const QString &uuid) -> std::optional<QString> {
            if (uuid != u"order-1"_s || copy == u"-"_s)
                return std::nullopt;
            return copy;
        };
        const QList<BlockedSyncRow> named = describeBlockedRows({row}, copies);
        QCOMPARE(named.at(0).change, change);
        QCOMPARE(named.at(0).reason, u"Closed."_s);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestDiscardRefusedRows)
#include "tst_discard_refused_rows.moc"
