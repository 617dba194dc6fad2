// The inventory service against the in-process stand-in: each read's request,
// key, list extraction and fallback to the last good copy; each write's body,
// success rule and failure text; the offline writes' queued rows and cached
// JSON from a small fixture of cached copies (and from none); the replay of a
// day's offline work reaching one backend row each; and the stand-in's own
// rules (scoping, stock, alerts, wastage cost, orders taking recipe amounts).

#include <QTest>

#include <QSqlQuery>
#include <QUuid>

#include "core/network/api_client.h"
#include "core/utils/app_parser.h"
#include "core/network/api_error_message.h"
#include "core/storage/offline_resource_cache_service.h"
#include "features/inventory/providers/inventory_service.h"
#include "server/backend_server.h"
#include "server/store/database.h"
#include "server/store/inventory_repository.h"
#include "support/test_environment.h"
#include "support/test_main.h"
#include "sync/sync_test_support.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using SyncTest::map;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

FaultRule inventoryReply(const QString &method, const QString &path, const QByteArray &body, int status = 200)
{
    // The path is a regular expression, and the callers anchor it with ^ and $. Without the
    // anchors a rule for /api/wastage would also match /api/wastage-summary.
    FaultRule rule;
    rule.method = method;
    rule.path = QRegularExpression(path);
    rule.status = status;
    rule.body = body;
    rule.times = 1;
    return rule;
}

std::shared_ptr<OfflineResourceCacheService> inventoryCache(ProviderContainer &c)
{
    return c.read(offlineResourceCacheServiceProvider);
}

JsonValue cachedCopy(ProviderContainer &c, const QString &key)
{
    // The identity decoder hands back the cached JSON untouched, so a test sees what was stored
    // and not what a model made of it. A key with nothing stored yields a default JsonValue, which
    // fails an isMap() check instead of throwing.
    std::function<JsonValue(const JsonValue &)> same = [](const JsonValue &v) { return v; };
    return inventoryCache(c)->getCachedResource<JsonValue>(same, key).value_or(JsonValue());
}

JsonMap cachedRow(ProviderContainer &c, const QString &key, qint64 id)
{
    // Matches whole-number ids only: a row whose id was stored as text is passed over. When no row
    // matches the result is an empty map, so the caller's comparison fails on a missing value and
    // not on a crash.
    for (const JsonMap &row : inventoryCache(c)->getCachedMapList(key)) {
        if (row.value(u"id"_s).isInteger() && row.value(u"id"_s).toInteger() == id)
            return row;
    }
    return {};
}

//! What a screen shows for the call's failure; empty when it succeeded.
template<class T>
QString inventoryFailureOf(QCoro::Task<T> task)
{
    // The task is moved into await, so a call can be examined once. Catching everything and
    // passing on current_exception lets the same message lookup the screens use see the original
    // exception, whatever its type.
    try {
        await(std::move(task));
        return {};
    } catch (...) {
        return getApiErrorMessage(std::current_exception());
    }
}

//! The service's own failure text; empty when it succeeded.
template<class T>
QString inventoryMessageOf(QCoro::Task<T> task)
{
    // Unlike inventoryFailureOf, this returns what() as it stands, which tells the service's own
    // text apart from the general wording a screen falls back to. An exception not derived from
    // std::exception leaves this helper and fails the test.
    try {
        await(std::move(task));
        return {};
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

//! Whether two cached values read the same: numbers by their value (a
//! whole double as its integer), objects key by key, the rest as they are.
bool inventorySameShown(const JsonValue &a, const JsonValue &b)
{
    // Text is not a number here: "250" and 250 differ, while 250 and 250.0 are the same.
    const auto isNumber = [](const JsonValue &v) { return v.isInteger() || v.isDouble(); };
    if (isNumber(a) && isNumber(b))
        return AppParser::toDouble(a) == AppParser::toDouble(b);
    if (a.isMap() && b.isMap()) {
        // With equal sizes, finding each left key on the right proves that the key sets are the
        // same, so the right side needs no loop of its own. The recursion carries the loose number
        // comparison into nested objects such as a wastage entry's ingredient.
        const JsonMap left = Json::asStringKeyedMap(a);
        const JsonMap right = Json::asStringKeyedMap(b);
        if (left.size() != right.size())
            return false;
        for (auto it = left.begin(); it != left.end(); ++it) {
            if (!right.contains(it.key()) || !inventorySameShown(it.value(), right.value(it.key())))
                return false;
        }
        return true;
    }
    // Lists end up here as well, so numbers inside a list are compared by JsonValue's own equality
    // and not by the looser number rule above.
    return a == b;
}

} // namespace

// Qt Test runs init and cleanup around each test function and around each data row, so every case
// starts on a backend of its own, with no faults, recorded requests or rows left from the case
// before. Tests check both ends: what the service returns and caches on the terminal, and what the
// backend's database holds, read directly with SQL.
class TestInventoryServices : public QObject
{
    Q_OBJECT

private:
    // A Terminal refers to this backend, so it has to be a local of the test function: it is then
    // destroyed before cleanup resets the backend.
    std::unique_ptr<TestBackend> m_backend;

    BackendServer &server() { return m_backend->server(); }
    // Reads the database directly and not over HTTP, so it leaves no recorded request and works
    // while the server is stopped. The offline tests rely on that to look up ids.
    QVariant serverValue(const QString &sql, const QVariantList &values = {}) { return server().database().scalar(sql, values); }

    //! An ingredient of the main branch made on the stand-in.
    qint64 addServerIngredient(const QString &name, double stock, double threshold, std::optional<double> cost, qint64 branch = 0)
    {
        // Goes straight to the repository, so the terminal's cache knows nothing of the new row
        // until the service reads the list. The tenant is taken from the main branch even when
        // another branch is given, which makes an ingredient of the second branch differ in branch
        // but not in tenant. A branch of 0 means the main one.
        IngredientRecord record;
        record.tenantId = serverValue(u"SELECT tenant_id FROM branches WHERE id = ?"_s, {m_backend->mainBranchId()}).toLongLong();
        record.branchId = branch > 0 ? branch : m_backend->mainBranchId();
        record.name = name;
        record.unit = u"kg"_s;
        record.stockQuantity = stock;
        record.lowStockThreshold = threshold;
        record.costPerUnit = cost;
        return server().inventory().createIngredient(record, QDateTime::currentDateTimeUtc());
    }

    double serverStock(qint64 id) { return serverValue(u"SELECT stock_quantity FROM ingredients WHERE id = ?"_s, {id}).toDouble(); }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void init() { m_backend = std::make_unique<TestBackend>(); }
    void cleanup() { m_backend.reset(); }

    // ------------------------------------------------------------ reads

    void ingredientReadExtractsStoresAndFallsBack()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto service = c.read(inventoryServiceProvider);
        const qint64 flour = addServerIngredient(u"Flour"_s, 12.5, 4, 40);

        QList<Ingredient> rows = await(service->getIngredients());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().id, flour);
        QCOMPARE(server().requests().last().query.queryItemValue(u"per_page"_s), u"-1"_s);
        QCOMPARE(inventoryCache(c)->getCachedMapList(u"ingredients"_s).size(), 1);

        // A reply that does not read never replaces the saved list.
        server().addFault(inventoryReply(u"GET"_s, u"^/api/ingredients$"_s, R"({"success":true,"data":[{"id":"7"}]})"));
        // The reply has status 200 and success true; what makes it unreadable is the id given as
        // text. The service must notice this before it stores anything, or the next offline read
        // would have lost Flour.
        rows = await(service->getIngredients());
        QCOMPARE(rows.first().id, flour);
        QCOMPARE(cachedRow(c, u"ingredients"_s, flour).value(u"name"_s).toString(), u"Flour"_s);
        // A refusal answers the saved list too.
        server().addFault(inventoryReply(u"GET"_s, u"^/api/ingredients$"_s, R"({"success":false,"message":"closed"})"));
        QCOMPARE(await(service->getIngredients()).first().id, flour);
        // The nested list form, and a null nested list.
        server().addFault(inventoryReply(u"GET"_s, u"^/api/ingredients$"_s, R"({"success":true,"data":{"data":[{"id":9,"name":"Salt"}]}})"));
        // A good nested reply replaces the saved list, so from here on Flour is gone from the
        // cache.
        QCOMPARE(await(service->getIngredients()).first().name, u"Salt"_s);
        server().addFault(inventoryReply(u"GET"_s, u"^/api/ingredients$"_s, R"({"success":true,"data":{"data":null}})"));
        // A null nested list counts as a valid empty list and not as a failure: it is returned and
        // also overwrites the saved copy, unlike the two bad replies above.
        QVERIFY(await(service->getIngredients()).isEmpty());
        QVERIFY(inventoryCache(c)->getCachedMapList(u"ingredients"_s).isEmpty());

        // Offline: the saved list; with nothing saved, the network failure.
        server().stop();
        // The saved copy is now an empty list, and that is still a copy, so the offline read
        // succeeds with no rows. Recipes were not read on this terminal, so there is no copy at
        // all and the same outage surfaces as an error.
        QVERIFY(await(service->getIngredients()).isEmpty());
        QCOMPARE(inventoryFailureOf(service->getRecipes()), u"Network error. Please check your connection."_s);
    }

    void wastageReadKeys_data()
    {
        // An absent reason and an empty one must be told apart, which a QString column cannot do
        // plainly, so "-" stands for absent. Both send no reason to the backend, yet they are
        // saved under different keys: wastage_logs_null_1 for the absent one and wastage_logs__1
        // for the empty one.
        QTest::addColumn<qint64>("page");
        QTest::addColumn<QString>("reason"); // "-": none
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sentReason"); // "-": not sent
        QTest::newRow("first unfiltered") << qint64(1) << u"-"_s << u"wastage_logs_null_1"_s << u"-"_s;
        QTest::newRow("reason and page") << qint64(2) << u"Expired"_s << u"wastage_logs_Expired_2"_s << u"Expired"_s;
        QTest::newRow("empty reason") << qint64(1) << QString() << u"wastage_logs__1"_s << u"-"_s;
    }

    void wastageReadKeys()
    {
        QFETCH(qint64, page);
        QFETCH(QString, reason);
        QFETCH(QString, key);
        QFETCH(QString, sentReason);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto service = c.read(inventoryServiceProvider);
        // Turns the table's "-" back into an absent reason; an empty string remains a reason that
        // was given.
        const std::optional<QString> asked = reason == u"-" ? std::nullopt : std::optional<QString>(reason);
        const WastagePageData data = await(service->getWastageLogs(page, asked));
        QCOMPARE(data.currentPage, page);
        // A copy is taken so that the checks below keep looking at this request whatever is sent
        // later.
        const RecordedRequest sent = server().requests().last();
        QCOMPARE(sent.path, u"/api/wastage"_s);
        QCOMPARE(sent.query.queryItemValue(u"page"_s), QString::number(page));
        // A parameter that was not sent is mapped to "-" to match the table, so a reason sent as
        // an empty value would fail the unfiltered rows and not pass as absent.
        QCOMPARE(sent.query.hasQueryItem(u"reason"_s) ? sent.query.queryItemValue(u"reason"_s) : u"-"_s, sentReason);
        QVERIFY(cachedCopy(c, key).isMap());
        // Offline the page comes back from that key.
        server().stop();
        // Asking with the same page and reason must rebuild the same key. If the read and the
        // fallback formed it differently, this call would find no copy and throw.
        QCOMPARE(await(service->getWastageLogs(page, asked)).currentPage, page);
    }

    void objectReadsFailWithTheirTexts()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        auto service = admin.c().read(inventoryServiceProvider);
        // The three failures show the order in which a text is chosen: the reply's message when
        // there is one, otherwise the read's own text. The body [1] is valid JSON but not an
        // object, so it has no message to offer.
        server().addFault(inventoryReply(u"GET"_s, u"^/api/wastage-summary$"_s, R"({"success":false,"message":"Closed for audit"})"));
        QCOMPARE(inventoryMessageOf(service->getWastageSummary()), u"Closed for audit"_s);
        server().addFault(inventoryReply(u"GET"_s, u"^/api/wastage$"_s, R"([1])"));
        QCOMPARE(inventoryMessageOf(service->getWastageLogs()), u"Failed to load wastage logs"_s);
        server().addFault(inventoryReply(u"GET"_s, u"^/api/recipes$"_s, R"({"success":false})"));
        QCOMPARE(inventoryMessageOf(service->getRecipes()), u"Failed to load recipes"_s);
        QCOMPARE(inventoryFailureOf(service->getRecipes()), QString());
    }

    // ------------------------------------------------------------ writes online

    void writesOnlineAndRefused()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto service = c.read(inventoryServiceProvider);
        const QHash<QString, qint64> menu = admin.menu();

        // The figures carry through the test: stock 5 plus a restock of 3 is 8, and a wastage of
        // 0.5 at 300 a unit costs 150 and leaves 7.5.
        await(service->createIngredient(map({{u"name"_s, u"Paneer"_s}, {u"unit"_s, u"kg"_s}, {u"stock_quantity"_s, 5.0},
                                             {u"low_stock_threshold"_s, 2.0}, {u"cost_per_unit"_s, 300.0}})));
        const qint64 paneer = serverValue(u"SELECT id FROM ingredients WHERE name = 'Paneer'"_s).toLongLong();
        QVERIFY(paneer > 0);
        await(service->restockIngredient(paneer, 3, std::nullopt));
        // Without a unit cost the key is left out of the body altogether, not sent as null. The
        // whole body is compared, so an additional field would fail here.
        QCOMPARE(Json::write(Json::parseMap(server().requests().last().body)), QByteArray(R"({"quantity":3.0})"));
        QCOMPARE(serverStock(paneer), 8.0);
        await(service->logWastage(map({{u"ingredient_id"_s, paneer}, {u"quantity"_s, 0.5}, {u"reason"_s, u"Spoilage"_s}, {u"notes"_s, QString()}})));
        QCOMPARE(serverValue(u"SELECT cost FROM wastage_logs WHERE ingredient_id = ?"_s, {paneer}).toDouble(), 150.0);
        QCOMPARE(serverStock(paneer), 7.5);
        // The returned recipe is read from the backend's reply, so its positive id can be used at
        // once for the line sync that follows.
        const Recipe recipe = await(service->createRecipe(
            map({{u"menu_item_id"_s, menu.value(u"Paneer Tikka"_s)}, {u"name"_s, u"Paneer Tikka Recipe"_s}, {u"description"_s, QString()}})));
        QVERIFY(recipe.id > 0);
        QCOMPARE(recipe.menuItemId.value_or(-1), menu.value(u"Paneer Tikka"_s));
        await(service->syncRecipeIngredients(recipe.id, {map({{u"id"_s, paneer}, {u"amount"_s, 0.2}})}));
        QCOMPARE(serverValue(u"SELECT amount FROM recipe_ingredients WHERE recipe_id = ?"_s, {recipe.id}).toDouble(), 0.2);

        // Refusals: the reply's message, else the operation's own text;
        // nothing is queued.
        server().addFault(inventoryReply(u"POST"_s, u"^/api/ingredients$"_s, R"({"success":false,"message":"Name taken"})"));
        QCOMPARE(inventoryMessageOf(service->createIngredient(map({{u"name"_s, u"X"_s}}))), u"Name taken"_s);
        server().addFault(inventoryReply(u"POST"_s, u"^/api/ingredients$"_s, R"({"success":false})"));
        QCOMPARE(inventoryMessageOf(service->createIngredient(map({{u"name"_s, u"X"_s}}))), u"Failed to create ingredient"_s);
        // The reply is a bare JSON string, neither an object nor a success flag. The delete needs
        // nothing from the reply, so it counts as done.
        server().addFault(inventoryReply(u"DELETE"_s, u"^/api/wastage/\\d+$"_s, R"("done")"));
        QCOMPARE(inventoryMessageOf(service->deleteWastage(1)), QString());
        // Success is claimed but there is no data to build the recipe from. Creating a recipe
        // returns one, so this reply must fail, and the text shown is the message it carries.
        server().addFault(inventoryReply(u"POST"_s, u"^/api/recipes$"_s, R"({"success":true,"message":"No data"})"));
        QCOMPARE(inventoryMessageOf(service->createRecipe(map({{u"name"_s, u"Y"_s}}))), u"No data"_s);
        // An id the branch does not have answers 404.
        QCOMPARE(inventoryFailureOf(service->deleteIngredient(999999)), u"Something went wrong. Please try again."_s);
        QVERIFY(admin.store()->getActiveMutations(admin.user().id).isEmpty());
    }

    // ------------------------------------------------------------ offline patches

    void offlinePatchesOfCachedCopies()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto service = c.read(inventoryServiceProvider);
        // The copies are written by hand, with no backend rows behind them, so every figure
        // checked below can only come from the service patching its own cache.
        auto cache = inventoryCache(c);
        // Numbers stored as text, as another writer may have left them.
        cache->cacheResource(Json::parse(R"([{"id":1,"name":"Milk","unit":"l","stock_quantity":"10","cost_per_unit":"4"},{"id":2,"name":"Tea"}])"),
                             u"ingredients"_s);
        // Two alerts are saved so that the restock can be seen to remove one of them and leave the
        // other.
        cache->cacheResource(Json::parse(R"([{"id":5,"ingredient_id":1},{"id":6,"ingredient_id":2}])"), u"low_stock_alerts"_s);
        cache->cacheResource(Json::parse(R"({"data":[{"id":9,"ingredient_id":1,"quantity":2,"cost":8}],"total":"1","current_page":1})"),
                             u"wastage_logs_null_1"_s);
        cache->cacheResource(Json::parse(R"({"monthly_loss":"100","top_items":[]})"), u"wastage_summary"_s);
        server().stop();

        // The text "10" has to be read as a number before adding: 10 + 3 = 13, where joining text
        // would give something else. The given unit cost replaces the saved "4" with 5, and the
        // wastage entry below is priced from that new figure.
        await(service->restockIngredient(1, 3, 5.0));
        QCOMPARE(AppParser::toDouble(cachedRow(c, u"ingredients"_s, 1).value(u"stock_quantity"_s)), 13.0);
        QCOMPARE(cachedRow(c, u"ingredients"_s, 1).value(u"cost_per_unit"_s).toDouble(), 5.0);
        QCOMPARE(cache->getCachedMapList(u"low_stock_alerts"_s).size(), 1);

        // The cost is 2 × 5 = 10, so the loss goes from 100 to 110, the stock from 13 to 11 and
        // the total from "1" to 2. The new entry goes to the front of the page with a negative id,
        // which cannot clash with the backend's positive ones.
        await(service->logWastage(map({{u"ingredient_id"_s, qint64(1)}, {u"quantity"_s, 2.0}, {u"reason"_s, u"Spoilage"_s}, {u"notes"_s, QString()}})));
        JsonMap page = Json::asStringKeyedMap(cachedCopy(c, u"wastage_logs_null_1"_s));
        QCOMPARE(page.value(u"total"_s).toInteger(), 2);
        const JsonMap logged = page.value(u"data"_s).toArray().at(0).toMap();
        QVERIFY(logged.value(u"id"_s).toInteger() < 0);
        QCOMPARE(logged.value(u"cost"_s).toDouble(), 10.0);
        QCOMPARE(logged.value(u"unit"_s).toString(), u"l"_s);
        QCOMPARE(logged.value(u"ingredient"_s).toMap().value(u"name"_s).toString(), u"Milk"_s);
        QCOMPARE(Json::asStringKeyedMap(cachedCopy(c, u"wastage_summary"_s)).value(u"monthly_loss"_s).toDouble(), 110.0);
        QCOMPARE(cachedRow(c, u"ingredients"_s, 1).value(u"stock_quantity"_s).toDouble(), 11.0);

        // A delete of an entry on the page puts its stock back and its cost off
        // the loss; one that is not on the page changes no count.
        await(service->deleteWastage(9));
        page = Json::asStringKeyedMap(cachedCopy(c, u"wastage_logs_null_1"_s));
        QCOMPARE(page.value(u"total"_s).toInteger(), 1);
        QCOMPARE(page.value(u"data"_s).toArray().size(), 1);
        QCOMPARE(cachedRow(c, u"ingredients"_s, 1).value(u"stock_quantity"_s).toDouble(), 13.0);
        QCOMPARE(Json::asStringKeyedMap(cachedCopy(c, u"wastage_summary"_s)).value(u"monthly_loss"_s).toDouble(), 102.0);
        await(service->deleteWastage(4242));
        QCOMPARE(Json::asStringKeyedMap(cachedCopy(c, u"wastage_logs_null_1"_s)).value(u"total"_s).toInteger(), 1);
        // The entry logged offline leaves the queue with its create, and takes
        // back what it took off the stock and added to the loss.
        await(service->deleteWastage(logged.value(u"id"_s).toInteger()));
        QCOMPARE(Json::asStringKeyedMap(cachedCopy(c, u"wastage_logs_null_1"_s)).value(u"total"_s).toInteger(), 0);
        QCOMPARE(cachedRow(c, u"ingredients"_s, 1).value(u"stock_quantity"_s).toDouble(), 15.0);
        QCOMPARE(Json::asStringKeyedMap(cachedCopy(c, u"wastage_summary"_s)).value(u"monthly_loss"_s).toDouble(), 92.0);
        // Another unknown id, this time with the total at 0, which must not go below zero.
        await(service->deleteWastage(4243));
        QCOMPARE(Json::asStringKeyedMap(cachedCopy(c, u"wastage_logs_null_1"_s)).value(u"total"_s).toInteger(), 0);

        QStringList queued;
        for (const OfflineQueuedMutation &row : admin.store()->getActiveMutations(admin.user().id))
            queued << row.httpMethod + u' ' + row.requestPath;
        QCOMPARE(queued.first(), u"POST /ingredients/1/restock"_s);
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).first().payload->value(u"unit_cost"_s).toDouble(), 5.0);
        // The create and the delete of the offline entry cancel out, so neither may be sent: the
        // backend never had that entry, and a delete by a negative id would have no row to hit.
        // The delete of entry 9 does have to go out.
        QVERIFY(!queued.contains(u"POST /wastage"_s));
        QCOMPARE(queued.filter(u"/wastage/-"_s), QStringList());
        QVERIFY(queued.contains(u"DELETE /wastage/9"_s));
    }

    // An entry logged offline reads as the backend's own entry reads once it
    // is sent, every field but its id and time: the cost from the cached
    // unit cost (in rupees and paise), the ingredient by its id, name and
    // unit, the signed-in user as its reporter.
    void offlineWastageEntryReadsAsTheBackendsOwn()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto service = c.read(inventoryServiceProvider);
        const qint64 paneer = addServerIngredient(u"Paneer"_s, 10, 2, 333.33);
        // Both reads have to happen before the server stops: the ingredient list supplies the unit
        // cost, name and unit of the offline entry, and the wastage page is what the entry is put
        // on.
        await(service->getIngredients());
        await(service->getWastageLogs());
        server().stop();
        // The product is 0.75 × 333.33 = 249.9975, chosen so that an unrounded cost shows up: both
        // sides must arrive at 250.00.
        await(service->logWastage(map({{u"ingredient_id"_s, paneer}, {u"quantity"_s, 0.75}, {u"reason"_s, u"Expired"_s}, {u"notes"_s, u"Left out"_s}})));
        // Reads the newest entry from the cached page, not from the model, so fields that the
        // model drops are compared too.
        const auto firstEntry = [&] {
            return Json::asStringKeyedMap(Json::asStringKeyedMap(cachedCopy(c, u"wastage_logs_null_1"_s)).value(u"data"_s).toArray().at(0));
        };
        // Taken before the server returns, since the next successful read of the page replaces the
        // cached copy.
        const JsonMap offline = firstEntry();
        const WastageLog shownOffline = await(service->getWastageLogs()).logs.value(0);
        QVERIFY(server().start());
        admin.runSync();
        QVERIFY(admin.store()->getActiveMutations(admin.user().id).isEmpty());
        const WastageLog shownOnline = await(service->getWastageLogs()).logs.value(0);
        const JsonMap online = firstEntry();
        QVERIFY(online.value(u"id"_s).toInteger() > 0);

        QVERIFY(offline.contains(u"created_at"_s));
        // The loop runs over the backend's fields, so each one it sends must be matched by the
        // offline entry. Fields found only in the offline entry are not checked. The id and the
        // time are skipped because the two sides set them separately.
        for (auto it = online.begin(); it != online.end(); ++it) {
            const QString key = Json::textOf(it.key());
            if (key == u"id"_s || key == u"created_at"_s)
                continue;
            QVERIFY2(inventorySameShown(offline.value(key), it.value()),
                     qPrintable(key + u": "_s + QString::fromUtf8(Json::write(offline)) + u" / "_s + QString::fromUtf8(Json::write(online))));
        }
        // Comparing the two shown logs alone would pass if both lacked a reporter, so the offline
        // one is first checked against the signed-in user's name.
        QCOMPARE(shownOffline.reporterName, std::optional<QString>(admin.user().name));
        QCOMPARE(shownOffline.cost, 250.0);
        QCOMPARE(shownOffline.reporterName, shownOnline.reporterName);
        QCOMPARE(shownOffline.cost, shownOnline.cost);
    }

    void offlineWritesWithNothingCached()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto service = c.read(inventoryServiceProvider);
        server().stop();
        await(service->createIngredient(map({{u"name"_s, u"Salt"_s}})));
        // A body with just a name is filled out for the cache: the unit becomes "pcs" and the sku
        // is null. The local uuid marks the row as one made on this terminal.
        const JsonMap salt = inventoryCache(c)->getCachedMapList(u"ingredients"_s).value(0);
        QCOMPARE(salt.value(u"unit"_s).toString(), u"pcs"_s);
        QVERIFY(salt.value(u"sku"_s).isNull());
        QVERIFY(salt.contains(u"_offline_local_uuid"_s));
        // Ingredient 77 is not cached, and neither is a wastage page. The write still goes through
        // and starts a page with this one entry, but without a total, since one terminal cannot
        // know how many entries the backend holds.
        await(service->logWastage(map({{u"ingredient_id"_s, qint64(77)}, {u"quantity"_s, 1.0}, {u"reason"_s, u"Other"_s}, {u"notes"_s, QString()}})));
        const JsonMap page = Json::asStringKeyedMap(cachedCopy(c, u"wastage_logs_null_1"_s));
        QCOMPARE(page.value(u"data"_s).toArray().size(), 1);
        QVERIFY(!page.contains(u"total"_s));
        await(service->deleteWastage(5));
        // The recipe returned is built from the request body with a temporary negative id, so the
        // caller can go on working with it before the backend has seen it.
        const Recipe recipe = await(service->createRecipe(map({{u"menu_item_id"_s, qint64(3)}, {u"name"_s, u"Soup"_s}, {u"description"_s, QString()}})));
        QVERIFY(recipe.id < 0);
        QCOMPARE(recipe.name, u"Soup"_s);
        QCOMPARE(recipe.menuItemId.value_or(-1), qint64(3));
        QVERIFY(recipe.ingredients.isEmpty());
        // One queued row for each of the four writes: the ingredient, the wastage entry, the
        // delete of entry 5 and the recipe. A missing cached copy must not keep a write out of the
        // queue.
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 4);
    }

    // ------------------------------------------------------------ replay

    void offlineDayReachesOneBackendRowEach()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto service = c.read(inventoryServiceProvider);
        const qint64 dish = admin.menu().value(u"Veg Biryani"_s);
        await(service->getIngredients());
        await(service->getWastageLogs());
        server().stop();

        await(service->createIngredient(map({{u"name"_s, u"Saffron"_s}, {u"unit"_s, u"g"_s}, {u"stock_quantity"_s, 10.0},
                                             {u"low_stock_threshold"_s, 2.0}, {u"cost_per_unit"_s, 20.0}})));
        // The later writes of the day all refer to this temporary id, which is what the replay has
        // to translate.
        const qint64 temporary = inventoryCache(c)->getCachedMapList(u"ingredients"_s).first().value(u"id"_s).toInteger();
        QVERIFY(temporary < 0);
        // The rename, the restock and the wastage entry build on each other in the cache: 10 + 5 -
        // 2 = 13, the same stock the backend has to reach after the replay.
        await(service->updateIngredient(temporary, map({{u"name"_s, u"Kashmiri Saffron"_s}})));
        await(service->restockIngredient(temporary, 5, std::nullopt));
        await(service->logWastage(map({{u"ingredient_id"_s, temporary}, {u"quantity"_s, 2.0}, {u"reason"_s, u"Spoilage"_s}, {u"notes"_s, u"wet"_s}})));
        QCOMPARE(cachedRow(c, u"ingredients"_s, temporary).value(u"stock_quantity"_s).toDouble(), 13.0);
        const Recipe recipe = await(service->createRecipe(
            map({{u"menu_item_id"_s, dish}, {u"name"_s, u"Veg Biryani Recipe"_s}, {u"description"_s, QString()}})));
        QVERIFY(recipe.id < 0);
        // The line sync of a recipe made offline completes as queued.
        await(service->syncRecipeIngredients(recipe.id, {map({{u"id"_s, temporary}, {u"amount"_s, 0.5}})}));
        QCOMPARE(cachedRow(c, u"recipes"_s, recipe.id).value(u"ingredients"_s).toArray().size(), 1);

        QVERIFY(server().start());
        // Cleared after the restart so that the loop below looks at the replay's requests and not
        // at the reads made earlier.
        server().clearRequests();
        admin.runSync();
        QVERIFY(admin.store()->getActiveMutations(admin.user().id).isEmpty());
        // The create's reply supplies the real id, and the rows waiting behind it must be
        // rewritten before they are sent. A path containing "/-" would mean that a temporary id
        // had reached the backend.
        for (const RecordedRequest &request : server().requests())
            QVERIFY2(!request.path.contains(u"/-"_s) && !request.body.contains("-1"), qPrintable(request.path));
        // The pattern matches the old name as well as the new one, so a second row left behind
        // under plain "Saffron" would be counted.
        QCOMPARE(serverValue(u"SELECT COUNT(*) FROM ingredients WHERE name LIKE '%Saffron'"_s).toInt(), 1);
        const qint64 saffron = serverValue(u"SELECT id FROM ingredients WHERE name = 'Kashmiri Saffron'"_s).toLongLong();
        QVERIFY(saffron > 0);
        QCOMPARE(serverStock(saffron), 13.0);
        QCOMPARE(serverValue(u"SELECT COUNT(*) FROM recipes WHERE menu_item_id = ?"_s, {dish}).toInt(), 1);
        const qint64 made = serverValue(u"SELECT id FROM recipes WHERE menu_item_id = ?"_s, {dish}).toLongLong();
        QCOMPARE(serverValue(u"SELECT ingredient_id FROM recipe_ingredients WHERE recipe_id = ?"_s, {made}).toLongLong(), saffron);
        QCOMPARE(serverValue(u"SELECT COUNT(*) FROM wastage_logs WHERE ingredient_id = ?"_s, {saffron}).toInt(), 1);
        // 2 wasted at 20 a unit, priced by the backend itself and not taken from the terminal.
        QCOMPARE(serverValue(u"SELECT cost FROM wastage_logs WHERE ingredient_id = ?"_s, {saffron}).toDouble(), 40.0);

        // The pages read the backend's rows again.
        QCOMPARE(cachedRow(c, u"ingredients"_s, saffron).value(u"name"_s).toString(), u"Kashmiri Saffron"_s);
        const QList<Ingredient> rows = await(service->getIngredients());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().id, saffron);
        const QList<Recipe> recipes = await(service->getRecipes());
        QCOMPARE(recipes.size(), 1);
        QCOMPARE(recipes.first().ingredients.first().id, saffron);
        QCOMPARE(await(service->getWastageLogs()).logs.first().ingredientName, u"Kashmiri Saffron"_s);
    }

    // A write that keeps failing (the backend answers its replay 500) waits
    // while the backend's Cumin is restocked to 42 elsewhere: the page shows
    // the backend's stock with the waiting write laid over it (the difference
    // a restock or a wastage entry makes, the figures an edit sets, nothing
    // of what the edit left as it was), and a cost edit made on it sends the
    // stock it shows, which is what the backend ends with.
    void aWaitingWriteIsLaidOverTheBackendsStock_data()
    {
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<double>("shownStock");
        QTest::addColumn<double>("shownCost");
        // All rows start from the backend's 42 and a cost of 4. A restock or wastage write is a
        // difference: 42 + 2 = 44, 42 - 1.5 = 40.5, and a deleted entry of 1 gives 43. An edit
        // sets figures: the cost edit changes the cost to 6 and leaves the stock at 42 although
        // its form also held a stock, while the stock edit puts 9 in place of 42.
        QTest::newRow("restock of 2") << u"restock"_s << 44.0 << 4.0;
        QTest::newRow("wastage entry of 1.5") << u"wastage"_s << 40.5 << 4.0;
        QTest::newRow("wastage entry of 1 deleted") << u"wastage deleted"_s << 43.0 << 4.0;
        QTest::newRow("cost edited") << u"cost edit"_s << 42.0 << 6.0;
        QTest::newRow("stock edited") << u"stock edit"_s << 9.0 << 4.0;
    }

    void aWaitingWriteIsLaidOverTheBackendsStock()
    {
        QFETCH(QString, waiting);
        QFETCH(double, shownStock);
        QFETCH(double, shownCost);
        Terminal admin(*m_backend, demo::AdminEmail);
        auto service = admin.c().read(inventoryServiceProvider);
        const qint64 cumin = addServerIngredient(u"Cumin"_s, 5, 1, 4);
        // Returns a default Ingredient when Cumin is missing from the list, so the comparisons
        // that follow fail on its figures.
        const auto shownCumin = [&] {
            for (const Ingredient &row : await(service->getIngredients())) {
                if (row.id == cumin)
                    return row;
            }
            return Ingredient();
        };
        // The ingredient form sends every field, the stock as shown.
        const auto edited = [](const Ingredient &shown, double stock, double cost) {
            return map({{u"name"_s, shown.name}, {u"unit"_s, shown.unit}, {u"stock_quantity"_s, stock},
                        {u"low_stock_threshold"_s, shown.lowStockThreshold}, {u"cost_per_unit"_s, cost}});
        };
        const auto wastage = [cumin](double quantity) {
            return map({{u"ingredient_id"_s, cumin}, {u"quantity"_s, quantity}, {u"reason"_s, u"Spoilage"_s}, {u"notes"_s, QString()}});
        };
        // The entry to be deleted must exist on the backend, so it is logged while the server
        // still runs. Reading the wastage page next puts it in the cache, from which the offline
        // delete learns how much stock to give back.
        if (waiting == u"wastage deleted")
            await(service->logWastage(wastage(1.0)));
        await(service->getWastageLogs());
        // This read also saves the list as it stood before the write, which is what lets an edit's
        // changed figures be told from those it merely repeats.
        const Ingredient before = shownCumin();

        server().stop();
        std::pair<QString, QString> failing;
        if (waiting == u"restock") {
            await(service->restockIngredient(cumin, 2, std::nullopt));
            failing = {u"POST"_s, u"^/api/ingredients/\\d+/restock$"_s};
        } else if (waiting == u"wastage") {
            await(service->logWastage(wastage(1.5)));
            failing = {u"POST"_s, u"^/api/wastage$"_s};
        } else if (waiting == u"wastage deleted") {
            await(service->deleteWastage(serverValue(u"SELECT MAX(id) FROM wastage_logs"_s).toLongLong()));
            failing = {u"DELETE"_s, u"^/api/wastage/\\d+$"_s};
        } else {
            // The two edits differ in one figure each from what was shown: the first keeps the
            // stock and sets the cost to 6, the second sets the stock to 9 and keeps the cost of
            // 4.
            await(service->updateIngredient(cumin, waiting == u"cost edit" ? edited(before, before.stockQuantity, 6) : edited(before, 9, 4)));
            failing = {u"PUT"_s, u"^/api/ingredients/\\d+$"_s};
        }
        // The pattern matches just the one waiting request, so reads still work while the write
        // stays in the queue as failed.
        QVERIFY(admin.restartFailing(failing.first, failing.second));
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 1);
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).first().status, u"failed"_s);

        // Written straight to the database to act as a change made elsewhere: the terminal learns
        // of it only by reading the list.
        server().database().exec(u"UPDATE ingredients SET stock_quantity = 42 WHERE id = ?"_s, {cumin});
        const Ingredient shown = shownCumin();
        QCOMPARE(shown.stockQuantity, shownStock);
        QCOMPARE(shown.costPerUnit.value_or(0), shownCost);

        // The server is reachable, yet the edit joins the queue behind the failed write to the
        // same ingredient. Sent ahead of a waiting restock it would set 44 and the restock would
        // then make it 46.
        await(service->updateIngredient(cumin, edited(shown, shown.stockQuantity, 7.5)));
        const QList<OfflineQueuedMutation> queued = admin.store()->getActiveMutations(admin.user().id);
        QCOMPARE(queued.size(), 2);
        QCOMPARE(queued.last().payload.value_or(JsonMap()).value(u"stock_quantity"_s).toDouble(), shownStock);
        // The writes now replay in order. In the restock case the stock goes from 42 to 44 and the
        // edit then sets 44, so the 2 is not counted twice.
        server().clearFaults();
        admin.runSync();
        QVERIFY(admin.store()->getActiveMutations(admin.user().id).isEmpty());
        QCOMPARE(serverStock(cumin), shownStock);
        QCOMPARE(serverValue(u"SELECT cost_per_unit FROM ingredients WHERE id = ?"_s, {cumin}).toDouble(), 7.5);
    }

    // A restock of an ingredient made offline waits behind its create. Once
    // the create was sent and the restock keeps failing, the page lists the
    // backend's ingredient, under the id the backend gave it, with the
    // restock laid over its stock.
    void aWaitingRestockFollowsItsIngredientToItsNewId()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto service = c.read(inventoryServiceProvider);
        // Saves the list before the outage, so the offline create is added to a copy that came
        // from the backend.
        await(service->getIngredients());
        server().stop();
        await(service->createIngredient(map({{u"name"_s, u"Saffron"_s}, {u"unit"_s, u"g"_s}, {u"stock_quantity"_s, 10.0},
                                             {u"low_stock_threshold"_s, 2.0}, {u"cost_per_unit"_s, 20.0}})));
        const qint64 temporary = inventoryCache(c)->getCachedMapList(u"ingredients"_s).first().value(u"id"_s).toInteger();
        QVERIFY(temporary < 0);
        await(service->restockIngredient(temporary, 5, std::nullopt));
        // The create is let through and only the restock fails, which leaves the queue halfway:
        // the ingredient has its real id while a write that was made against the temporary one
        // still waits.
        QVERIFY(admin.restartFailing(u"POST"_s, u"^/api/ingredients/\\d+/restock$"_s));
        const qint64 saffron = serverValue(u"SELECT id FROM ingredients WHERE name = 'Saffron'"_s).toLongLong();
        QVERIFY(saffron > 0);
        const QList<OfflineQueuedMutation> waiting = admin.store()->getActiveMutations(admin.user().id);
        QCOMPARE(waiting.size(), 1);
        // The waiting row's path must already name the backend's id; otherwise neither its next
        // attempt nor the overlay on the list could find the ingredient.
        QCOMPARE(waiting.first().requestPath, u"/ingredients/%1/restock"_s.arg(saffron));

        // The backend's 12 is not the 10 the ingredient was created with, so a shown 17 (12 + 5)
        // proves that the restock was laid over fresh stock and not over the old cached 15.
        server().database().exec(u"UPDATE ingredients SET stock_quantity = 12 WHERE id = ?"_s, {saffron});
        QStringList shown;
        for (const Ingredient &row : await(service->getIngredients()))
            shown << u"%1 %2: %3"_s.arg(row.id == saffron ? u"backend's"_s : QString::number(row.id), row.name).arg(row.stockQuantity);
        // The whole list is compared, so a leftover row under the temporary id would fail as well
        // as a wrong stock.
        QCOMPARE(shown, QStringList{u"backend's Saffron: 17"_s});
    }

    // ------------------------------------------------------------ the stand-in

    void standInScopesStockAndAlerts()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto service = c.read(inventoryServiceProvider);
        const qint64 elsewhere = addServerIngredient(u"Elsewhere"_s, 1, 1, 1, m_backend->secondBranchId());
        QVERIFY(!inventoryFailureOf(service->restockIngredient(elsewhere, 1, std::nullopt)).isEmpty());
        // Shows that the refusal came from the backend: the request was really sent for the other
        // branch's ingredient, and the stock stayed as it was.
        QCOMPARE(server().requests().last().path, u"/api/ingredients/%1/restock"_s.arg(elsewhere));
        QCOMPARE(serverStock(elsewhere), 1.0);

        // At the threshold is low; a restock above it closes the alert.
        const qint64 milk = addServerIngredient(u"Milk"_s, 5, 5, 50);
        // Stock 5 at a threshold of 5 is already low. The restock to 6 is the smallest whole step
        // that lifts it above, and the alert closes.
        QCOMPARE(await(service->getLowStockAlerts()).size(), 1);
        await(service->restockIngredient(milk, 1, std::nullopt));
        QVERIFY(await(service->getLowStockAlerts()).isEmpty());

        // A placed order takes its dishes' recipe amounts off the stock.
        const qint64 latte = admin.menu().value(u"Latte"_s);
        const Recipe recipe = await(service->createRecipe(map({{u"menu_item_id"_s, latte}, {u"name"_s, u"Latte Recipe"_s}, {u"description"_s, QString()}})));
        await(service->syncRecipeIngredients(recipe.id, {map({{u"id"_s, milk}, {u"amount"_s, 0.2}})}));
        JsonMap order;
        order.insert(u"client_order_uuid"_s, QUuid::createUuid().toString(QUuid::WithoutBraces));
        order.insert(u"order_type"_s, u"Takeaway"_s);
        JsonList items;
        items.append(map({{u"id"_s, latte}, {u"quantity"_s, qint64(5)}}));
        order.insert(u"items"_s, items);
        // Posted through the API client directly, since placing an order is not part of the
        // inventory service. Five lattes at 0.2 take 1 off the stock of 6, which brings it back to
        // the threshold of 5 and opens an alert again.
        const HttpResponse placed = await(c.read(ApiClient::provider)->post(u"/orders"_s, JsonValue(order)));
        QVERIFY(placed.isSuccess());
        QCOMPARE(serverStock(milk), 5.0);
        QCOMPARE(await(service->getLowStockAlerts()).size(), 1);

        // Wastage pages of 15, the reason filter, and the month's loss.
        for (int i = 0; i < 16; ++i) {
            await(service->logWastage(map({{u"ingredient_id"_s, milk}, {u"quantity"_s, 0.1}, {u"reason"_s, i == 0 ? u"Theft"_s : u"Expired"_s},
                                           {u"notes"_s, QString()}})));
        }
        const WastagePageData second = await(service->getWastageLogs(2));
        QCOMPARE(second.logs.size(), 1);
        QCOMPARE(second.total, 16);
        QCOMPARE(second.lastPage, 2);
        QCOMPARE(second.from, 16);
        QCOMPARE(await(service->getWastageLogs(1, u"Theft"_s)).total, 1);
        const WastageSummary summary = await(service->getWastageSummary());
        // Each entry costs 0.1 × 50 = 5, and sixteen of them make 80.
        QCOMPARE(summary.monthlyLoss, 80.0);
        QCOMPARE(summary.topItems.first().name, u"Milk"_s);
        // 5 - 16 × 0.1 = 3.4. QCOMPARE allows doubles a small relative difference, so repeated
        // subtraction of 0.1 need not land on 3.4 exactly.
        QCOMPARE(serverStock(milk), 3.4);
    }

    // A sale takes each dish's recipe amounts times the units sold off the
    // branch's stock, summed over dishes sharing an ingredient; reaching the
    // threshold (equal counts) opens one alert, an open one is not doubled,
    // and a dish without a recipe, or with another branch's, takes nothing.
    // Fixture: Flour 10 (low at 2), Milk 3 (low at 2), Salt 5 (low at 1);
    // dish 1 uses Flour 1.5 and Milk 0.5, dish 2 Flour 0.25, dish 3 nothing
    // here but Salt 1 in the other branch.
    void saleTakesRecipeAmountsOffStock_data()
    {
        QTest::addColumn<QList<double>>("units"); // of dishes 1, 2 and 3
        QTest::addColumn<bool>("milkAlreadyLow"); // Milk starts at 2 with its alert open
        QTest::addColumn<QList<double>>("stock"); // Flour, Milk, Salt afterwards
        QTest::addColumn<QList<int>>("openAlerts"); // per ingredient afterwards
        // Flour goes to 10 - 2 × 1.5 = 7 and Milk to 3 - 2 × 0.5 = 2, which equals its threshold
        // and so opens an alert.
        QTest::newRow("one dish, reaching the threshold") << QList<double>{2, 0, 0} << false << QList<double>{7, 2, 5} << QList<int>{0, 1, 0};
        // Flour is used by both dishes: 1 × 1.5 + 4 × 0.25 = 2.5 comes off, leaving 7.5. Milk
        // stops at 2.5, just above its threshold.
        QTest::newRow("shared ingredient summed") << QList<double>{1, 4, 0} << false << QList<double>{7.5, 2.5, 5} << QList<int>{0, 0, 0};
        QTest::newRow("no recipe in this branch") << QList<double>{0, 0, 5} << false << QList<double>{10, 3, 5} << QList<int>{0, 0, 0};
        // 0.333 × 0.25 = 0.08325, so the exact remainder would be 9.91675; the stock is kept to
        // three decimals as 9.917.
        QTest::newRow("add-on fractions to the thousandth") << QList<double>{0, 0.333, 0} << false << QList<double>{9.917, 3, 5}
                                                            << QList<int>{0, 0, 0};
        QTest::newRow("open alert not doubled") << QList<double>{1, 0, 0} << true << QList<double>{8.5, 1.5, 5} << QList<int>{0, 1, 0};
        // Ten of dish 1 need 15 Flour and 5 Milk, more than there is. The sale is not refused and
        // the stock is not held at zero, so it ends at -5 and -2.
        QTest::newRow("below zero, both low") << QList<double>{10, 0, 0} << false << QList<double>{-5, -2, 5} << QList<int>{1, 1, 0};
    }

    void saleTakesRecipeAmountsOffStock()
    {
        QFETCH(QList<double>, units);
        QFETCH(bool, milkAlreadyLow);
        QFETCH(QList<double>, stock);
        QFETCH(QList<int>, openAlerts);
        const qint64 branch = m_backend->mainBranchId();
        const qint64 other = m_backend->secondBranchId();
        const qint64 tenant = serverValue(u"SELECT tenant_id FROM branches WHERE id = ?"_s, {branch}).toLongLong();
        InventoryRepository &inventory = server().inventory();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Only the fixture's recipes count.
        server().database().exec(u"DELETE FROM recipes"_s);
        // Creating Milk at 2 with a threshold of 2 opens its alert by itself, so the "already low"
        // row needs no further setup. The list order Flour, Milk, Salt is the order of the table's
        // stock and alert columns.
        const QList<qint64> ingredients{addServerIngredient(u"Flour"_s, 10, 2, 1), addServerIngredient(u"Milk"_s, milkAlreadyLow ? 2 : 3, 2, 1),
                                        addServerIngredient(u"Salt"_s, 5, 1, 1)};
        // Same name and same starting stock as the main branch's Salt, so a lookup by name or one
        // that ignores the branch would show up as a wrong figure.
        const qint64 otherSalt = addServerIngredient(u"Salt"_s, 5, 1, 1, other);
        QList<qint64> dishes;
        // Any three dishes of the branch will do, as the fixture gives them their recipes. The
        // count is checked before they are used by index.
        QSqlQuery rows = server().database().exec(u"SELECT id FROM menu_items WHERE branch_id = ? AND is_addon = 0 ORDER BY id LIMIT 3"_s, {branch});
        while (rows.next())
            dishes << rows.value(0).toLongLong();
        QCOMPARE(dishes.size(), 3);
        const auto recipe = [&](qint64 inBranch, qint64 dish, const QList<RecipeLineRecord> &lines) {
            RecipeRecord record;
            record.menuItemId = dish;
            record.name = u"Recipe %1"_s.arg(dish);
            inventory.createRecipe(tenant, inBranch, record, lines, now);
        };
        recipe(branch, dishes.at(0), {{ingredients.at(0), 1.5}, {ingredients.at(1), 0.5}});
        recipe(branch, dishes.at(1), {{ingredients.at(0), 0.25}});
        // Dish 3 belongs to the main branch but has a recipe in the other one, so selling it in
        // the main branch must not find this recipe.
        recipe(other, dishes.at(2), {{otherSalt, 1}});
        QHash<qint64, double> sold;
        // Dishes with no units are left out of the map altogether, so the sale holds only what was
        // sold.
        for (int i = 0; i < dishes.size(); ++i) {
            if (units.at(i) > 0)
                sold.insert(dishes.at(i), units.at(i));
        }
        // Runs in one transaction, so the stock changes and the alerts they open are committed
        // together.
        server().database().transaction([&] { inventory.consumeRecipes(tenant, branch, sold, now); });
        for (int i = 0; i < ingredients.size(); ++i) {
            QCOMPARE(serverStock(ingredients.at(i)), stock.at(i));
            QCOMPARE(serverValue(u"SELECT COUNT(*) FROM low_stock_alerts WHERE ingredient_id = ? AND status = 'open'"_s, {ingredients.at(i)}).toInt(),
                     openAlerts.at(i));
        }
        // Without the branch check, the row selling 5 of dish 3 would have brought this stock down
        // to 0.
        QCOMPARE(serverStock(otherSalt), 5.0);
    }
};

// The moc include below is needed because the Q_OBJECT class is declared in a source file and not
// in a header.
BRIVANTA_TEST_GUILESS_MAIN(TestInventoryServices)
#include "tst_inventory_services.moc"
