// The promotion services against the in-process stand-in: the strict readers,
// list reads that fall back to the last good copy, each write online, refused and
// made with the stand-in stopped (queue rows, optimistic rows with their keys in
// order, patches by id, rows made offline edited and deleted) and then replayed,
// zone labels and zoned prices to the paisa on both sides, and loyalty kept
// under no branch with offline adjustments that add up.

#include <QSignalSpy>
#include <QTest>

#include "core/network/api_client.h"
#include "core/platform/preferences_store.h"
#include "core/services/app_registries.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/network/api_error_message.h"
#include "core/storage/simple_offline_write.h"
#include "features/pos/models/menu_item.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/pricing_zones_service.h"
#include "features/promotions/providers/discounts_service.h"
#include "features/promotions/providers/loyalty_admin_service.h"
#include "features/promotions/providers/promotion_lists.h"
#include "server/store/database.h"
#include "support/test_environment.h"
#include "sync/sync_test_support.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::server;
using namespace Qt::StringLiterals;
using SyncTest::map;
using SyncTest::Terminal;
using TestSupport::await;

namespace {

using Operation = std::function<QCoro::Task<>(ProviderContainer &)>;

//! What a page shows for the operation's failure; empty when it succeeded.
QString pageTextOf(ProviderContainer &c, const Operation &operation)
{
    try {
        // The operation hands back a coroutine task, so nothing can be judged until await has run
        // it to its end; an error raised inside it surfaces here and lands in the handler below.
        await(operation(c));
        // An operation that succeeds gives an empty text, so a caller that compares with an
        // expected message fails instead of passing by accident.
        return {};
    } catch (...) {
        // The exception has to be picked up inside the handler: after the handler ends,
        // std::current_exception() would be null.
        return getApiErrorMessage(std::current_exception());
    }
}

//! The service's own message (what() of the error it raised).
QString serviceMessageOf(ProviderContainer &c, const Operation &operation)
{
    try {
        await(operation(c));
        return {};
    } catch (const std::exception &e) {
        // The prefix is taken out so that the expected texts hold the bare message.
        // QString::remove drops every occurrence, not just one at the start. Something thrown that
        // is not a std::exception is not caught here and leaves the function.
        return QString::fromUtf8(e.what()).remove(u"Exception: "_s);
    }
}

// Reads the stored copy directly rather than through a service, so the check sends no request and
// sees the raw rows, including offline marker keys that the typed readers do not expose. The list
// supplies both its key and whether it is kept per branch, and both are needed to find the right
// copy.
QList<JsonMap> stored(ProviderContainer &c, const StoredList &list)
{
    return c.read(offlineResourceCacheServiceProvider)->getCachedMapList(list.resourceKey, list.branchScoped);
}

// Returns the first row whose id is an integer equal to the one asked for, or an empty map, which
// callers test with isEmpty().
JsonMap rowWithId(const QList<JsonMap> &rows, qint64 id)
{
    for (const JsonMap &row : rows) {
        // The type is checked before the value, so a row with the text id "7" does not answer to
        // 7.
        if (row.value(u"id"_s).isInteger() && row.value(u"id"_s).toInteger() == id)
            return row;
    }
    return {};
}

// Keeps the order in which the map iterates and does not sort, because the offline test compares
// the result with rowKeys position by position.
QStringList keysOf(const JsonMap &row)
{
    QStringList keys;
    for (auto it = row.begin(); it != row.end(); ++it)
        keys << it.key().toString();
    return keys;
}

FaultRule promotionsServicesReply(const QString &method, const QString &path, const QByteArray &body, int status = 200)
{
    FaultRule rule;
    rule.method = method;
    // The path is a regular expression and matches anywhere in the text unless the caller anchors
    // it, so the callers write ^ and $ to keep a list's rule off longer paths.
    rule.path = QRegularExpression(path);
    rule.status = status;
    rule.body = body;
    rule.times = 1;
    return rule;
}

//! One kind of row written through the simple offline write.
struct WrittenKind
{
    // Names the stored copy in which the optimistic rows show up.
    StoredList list;
    QString path;
    QString table; //!< the stand-in's table
    std::function<QCoro::Task<>(ProviderContainer &, JsonMap)> create;
    std::function<QCoro::Task<>(ProviderContainer &, qint64, JsonMap)> update;
    std::function<QCoro::Task<>(ProviderContainer &, qint64)> remove;
    JsonMap body;    //!< a full create body
    JsonMap edit;    //!< an edit that clears optional keys
    QStringList rowKeys; //!< the optimistic row's keys in order
    // The fixed texts expected when a refusal carries no message of its own.
    QString createFailed, updateFailed, deleteFailed;
};

// Gives the test data for one kind, so the same two write tests run over all three. Any name other
// than "discount" or "campaign" gives the pricing zone. The menu maps item names to ids and is
// used for campaigns alone.
WrittenKind kind(const QString &name, const QHash<QString, qint64> &menu)
{
    if (name == u"discount") {
        // The body leaves out max_discount, yet rowKeys lists it: of the eleven keys, id,
        // max_discount, usage_count and _offline_local_uuid have to be added when the optimistic
        // row is built. The create turns is_active off, so a row that simply took the default
        // would differ from the body.
        return {PromotionLists::discounts, u"/discounts"_s, u"discounts"_s,
                [](ProviderContainer &c, JsonMap body) { return c.read(discountsServiceProvider)->createDiscount(body); },
                [](ProviderContainer &c, qint64 id, JsonMap body) { return c.read(discountsServiceProvider)->updateDiscount(id, body); },
                [](ProviderContainer &c, qint64 id) { return c.read(discountsServiceProvider)->deleteDiscount(id); },
                map({{u"name"_s, u"Festive"_s}, {u"code"_s, u"FEST"_s}, {u"type"_s, u"percentage"_s}, {u"value"_s, 12.5},
                     {u"min_order_value"_s, 400.0}, {u"description"_s, u"Diwali week"_s}, {u"is_active"_s, false}}),
                map({{u"name"_s, u"Festive Plus"_s}, {u"code"_s, JsonValue(nullptr)}, {u"min_order_value"_s, JsonValue(nullptr)},
                     {u"description"_s, JsonValue(nullptr)}}),
                {u"id"_s, u"name"_s, u"code"_s, u"type"_s, u"value"_s, u"min_order_value"_s, u"max_discount"_s, u"description"_s, u"is_active"_s,
                 u"usage_count"_s, u"_offline_local_uuid"_s},
                u"Failed to create discount"_s, u"Failed to update discount"_s, u"Failed to delete discount"_s};
    }
    if (name == u"campaign") {
        // The ids are looked up by name because the campaign has to refer to items of this
        // terminal's menu. A name that is not in the hash would give 0.
        const qint64 chai = menu.value(u"Masala Chai"_s);
        const qint64 latte = menu.value(u"Latte"_s);
        // The edit clears in two ways: a null for single values such as code and usage_limit, and
        // an empty list for reward_item_ids and days_of_week. The body has fourteen keys and the
        // optimistic row twenty-three, so nine are filled in, among them combo_price, the validity
        // dates and times, and branch_id.
        return {PromotionLists::campaigns, u"/offer-campaigns"_s, u"offer_campaigns"_s,
                [](ProviderContainer &c, JsonMap body) { return c.read(discountsServiceProvider)->createCampaign(body); },
                [](ProviderContainer &c, qint64 id, JsonMap body) { return c.read(discountsServiceProvider)->updateCampaign(id, body); },
                [](ProviderContainer &c, qint64 id) { return c.read(discountsServiceProvider)->deleteCampaign(id); },
                map({{u"name"_s, u"Festive"_s}, {u"code"_s, u"DUO"_s}, {u"type"_s, u"buy_x_get_y"_s}, {u"auto_apply"_s, true},
                     {u"priority"_s, 100}, {u"buy_quantity"_s, 2}, {u"get_quantity"_s, 1},
                     {u"eligible_item_ids"_s, JsonList{chai, latte}}, {u"reward_item_ids"_s, JsonList{latte}},
                     {u"days_of_week"_s, JsonList{u"fri"_s, u"mon"_s}}, {u"usage_limit"_s, 5}, {u"stackable"_s, false},
                     {u"is_active"_s, true}, {u"description"_s, u"Two for one"_s}}),
                map({{u"name"_s, u"Festive Plus"_s}, {u"code"_s, JsonValue(nullptr)}, {u"reward_item_ids"_s, JsonList()},
                     {u"days_of_week"_s, JsonList()}, {u"usage_limit"_s, JsonValue(nullptr)}, {u"description"_s, JsonValue(nullptr)}}),
                {u"id"_s, u"name"_s, u"code"_s, u"type"_s, u"auto_apply"_s, u"priority"_s, u"buy_quantity"_s, u"get_quantity"_s,
                 u"combo_price"_s, u"eligible_item_ids"_s, u"reward_item_ids"_s, u"valid_from"_s, u"valid_until"_s, u"days_of_week"_s,
                 u"start_time"_s, u"end_time"_s, u"usage_limit"_s, u"is_active"_s, u"usage_count"_s, u"stackable"_s, u"description"_s,
                 u"branch_id"_s, u"_offline_local_uuid"_s},
                u"Failed to create campaign"_s, u"Failed to update campaign"_s, u"Failed to delete campaign"_s};
    }
    // A zone has no usage_count, and its body does not send is_active, so the optimistic row has
    // to supply that flag itself. The offline test checks it in place of the count.
    return {PromotionLists::pricingZones, u"/pricing-zones"_s, u"pricing_zones"_s,
            [](ProviderContainer &c, JsonMap body) { return c.read(pricingZonesServiceProvider)->createZone(body); },
            [](ProviderContainer &c, qint64 id, JsonMap body) { return c.read(pricingZonesServiceProvider)->updateZone(id, body); },
            [](ProviderContainer &c, qint64 id) { return c.read(pricingZonesServiceProvider)->deleteZone(id); },
            map({{u"name"_s, u"Festive"_s}, {u"description"_s, u"Lawn"_s}, {u"default_adjustment_type"_s, u"percentage"_s},
                 {u"default_adjustment_value"_s, 12.5}}),
            map({{u"name"_s, u"Festive Plus"_s}, {u"description"_s, JsonValue(nullptr)}}),
            {u"id"_s, u"name"_s, u"description"_s, u"default_adjustment_type"_s, u"default_adjustment_value"_s, u"is_active"_s,
             u"_offline_local_uuid"_s},
            u"Failed to create zone"_s, u"Failed to update zone"_s, u"Failed to delete zone"_s};
}

//! The requests the stand-in received from the index on, as "METHOD path".
QStringList paths(BackendServer &server, int from)
{
    // The index is a request count taken earlier, so it is meaningful only if the recorded
    // requests were not cleared in between. An index at or past the end gives an empty list.
    QStringList out;
    const QList<RecordedRequest> requests = server.requests();
    for (int i = from; i < requests.size(); ++i)
        out << QString::fromLatin1(requests.at(i).method) + u' ' + requests.at(i).path;
    return out;
}

} // namespace

// Tests in this class mostly follow one path: sign a Terminal in to the backend, steer the backend
// with a fault rule or by stopping it, call a service, and then compare three places, namely the
// backend's tables, the terminal's stored lists and its queue of waiting writes. The backend is
// the state the helpers share; terminals are local to a test, so they are gone before cleanup()
// drops the backend they refer to.
class TestPromotionsServices : public QObject
{
    Q_OBJECT

private:
    // Qt Test runs init() and cleanup() around each data row as well as each plain test, so rows
    // written or a server stopped by one case do not reach the next.
    std::unique_ptr<TestBackend> m_backend;

    // Usable only between init() and cleanup(), as there is no backend outside them.
    BackendServer &server() { return m_backend->server(); }
    Database &db() { return server().database(); }
    // Tells two results apart: no matching row gives an invalid QVariant, and a column holding
    // NULL gives a valid one that isNull(). An invalid QVariant is null too, so the tests for a
    // cleared column first make sure that the row is there.
    QVariant serverValue(const QString &sql, const QVariantList &values = {}) { return db().scalar(sql, values); }
    qint64 serverIdNamed(const QString &table, const QString &name)
    {
        // The table name goes in as text because SQL cannot bind an identifier; the values are
        // bound. With no such row the result is 0, which is why callers check that the id is above
        // 0. The branch condition keeps a row of the same name in another branch out.
        return serverValue(u"SELECT id FROM %1 WHERE name = ? AND branch_id = ?"_s.arg(table), {name, m_backend->mainBranchId()}).toLongLong();
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }
    void init() { m_backend = std::make_unique<TestBackend>(); }
    void cleanup() { m_backend.reset(); }

    // ------------------------------------------------------------ readers

    void readersAreStrictAboutTypes_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        // True where the reader has to accept the row, false where it has to raise a JsonError.
        QTest::addColumn<bool>("reads");
        QTest::newRow("discount: text id") << u"discount"_s << QByteArray("{\"id\":\"5\"}") << false;
        QTest::newRow("discount: text flag") << u"discount"_s << QByteArray("{\"id\":5,\"is_active\":\"true\"}") << false;
        QTest::newRow("discount: usage count as text") << u"discount"_s << QByteArray("{\"id\":5,\"usage_count\":\"3\"}") << false;
        QTest::newRow("discount: numeric code") << u"discount"_s << QByteArray("{\"id\":5,\"code\":10}") << false;
        // Amounts are read leniently, unlike ids, flags and codes: neither the decimal comma nor
        // the unreadable text makes the row fail. The values they turn into are checked in
        // readersFillDefaults.
        QTest::newRow("discount: lenient value") << u"discount"_s << QByteArray("{\"id\":5,\"value\":\"12,5\",\"min_order_value\":\"abc\"}") << true;
        QTest::newRow("campaign: ids not a list") << u"campaign"_s << QByteArray("{\"id\":5,\"eligible_item_ids\":\"3\"}") << false;
        // The flag here is the number 1, which is refused for a boolean just as text is.
        QTest::newRow("campaign: text flag") << u"campaign"_s << QByteArray("{\"id\":5,\"stackable\":1}") << false;
        QTest::newRow("campaign: lenient numbers") << u"campaign"_s << QByteArray("{\"id\":5,\"priority\":\"7\",\"usage_count\":\"2\"}") << true;
        QTest::newRow("zone: text id") << u"zone"_s << QByteArray("{\"id\":\"3\"}") << false;
        QTest::newRow("zone: text flag") << u"zone"_s << QByteArray("{\"id\":3,\"is_active\":\"1\"}") << false;
        QTest::newRow("zone: lenient value") << u"zone"_s << QByteArray("{\"id\":3,\"default_adjustment_value\":\"7.5\"}") << true;
    }

    void readersAreStrictAboutTypes()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        const JsonMap row = Json::parseMap(json);
        // Each lambda has a type of its own, so the branches are wrapped in the same std::function
        // type for the conditional to compile. A record name other than the first two goes to the
        // zone reader.
        const std::function<void()> read = record == u"discount" ? std::function<void()>([&] { Discount::fromJson(row); })
                                           : record == u"campaign" ? std::function<void()>([&] { OfferCampaign::fromJson(row); })
                                                                   : std::function<void()>([&] { PricingZone::fromJson(row); });
        bool threw = false;
        try {
            read();
        } catch (const JsonError &) {
            // Only a JsonError counts as a refusal. Another kind of exception is not caught and
            // fails the test.
            threw = true;
        }
        QCOMPARE(threw, !reads);
    }

    // A rupee value per point that no double holds (or no number at all) is
    // refused: kept as an infinity it would be written back as null and read
    // as 0. A value a double holds reads, and reads the same once written.
    void loyaltySettingsRefuseAValueOutOfRange_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("reads");
        // The largest double is about 1.8e308, so this number has no finite value.
        QTest::newRow("number too large") << QByteArray("1e1525") << false;
        QTest::newRow("negative number too large") << QByteArray("-1e1525") << false;
        QTest::newRow("text too large") << QByteArray("\"1e400\"") << false;
        QTest::newRow("infinity as text") << QByteArray("\"Infinity\"") << false;
        QTest::newRow("not a number as text") << QByteArray("\"NaN\"") << false;
        QTest::newRow("largest double") << QByteArray("1.7976931348623157e308") << true;
        // Below the smallest positive double the value becomes 0, which is finite, so the row
        // reads; only the upper end of the range is refused.
        QTest::newRow("too small: 0") << QByteArray("1e-400") << true;
        QTest::newRow("a quarter") << QByteArray("0.25") << true;
        QTest::newRow("formatted text") << QByteArray("\"1,250.50\"") << true;
    }

    void loyaltySettingsRefuseAValueOutOfRange()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, reads);
        // The value is placed into the text as it stands, so the data row decides by its own
        // quotes whether it arrives as a number or as text. The parse is outside the try block on
        // purpose of the check: the refusal has to come from the reader, and a JsonError raised
        // here would fail the test.
        const JsonMap settings = Json::parseMap("{\"enabled\":true,\"points_per_currency\":2,\"currency_per_point\":" + value + "}");
        // The same settings nested in a balance, to hold the inner reader to the same rule.
        const JsonMap balance{{u"balance"_s, 5}, {u"config"_s, settings}};
        bool threw = false;
        try {
            const LoyaltySettings read = LoyaltySettings::fromJson(settings);
            // Goes the whole way round, from settings to JSON to text and back, and needs an equal
            // result. A value that could not be written as a number would be lost on this way.
            QCOMPARE(LoyaltySettings::fromJson(Json::parseMap(Json::write(read.toJson()))), read);
            QCOMPARE(CustomerLoyaltyBalance::fromJson(balance).config, read);
        } catch (const JsonError &) {
            threw = true;
        }
        QCOMPARE(threw, !reads);
        // The first reader throws before the balance reader is reached in the block above, so the
        // nested case needs its own check here.
        if (!reads)
            QVERIFY_THROWS_EXCEPTION(JsonError, CustomerLoyaltyBalance::fromJson(balance));
    }

    void readersFillDefaults()
    {
        // The comma in "12,5" is read as a decimal point, giving 12.5. A minimum that is present
        // but unreadable becomes 0.0, while a maximum that is absent stays without a value, so the
        // two cases remain distinct.
        const Discount discount = Discount::fromJson(Json::parseMap("{\"id\":4,\"value\":\"12,5\",\"min_order_value\":\"abc\"}"));
        QCOMPARE(discount.name, QString());
        QCOMPARE(discount.type, u"percentage"_s);
        QCOMPARE(discount.value, 12.5);
        QCOMPARE(discount.minOrderValue, std::optional<double>(0.0));
        QCOMPARE(discount.maxDiscount, std::nullopt);
        QCOMPARE(discount.usageCount, 0);
        QVERIFY(discount.isActive);
        // List entries are converted one by one: the number 3 becomes the day "3", the text "7"
        // becomes the id 7, and 2.9 is cut to 2. A branch_id of "x" does not make the reader
        // throw.
        const OfferCampaign campaign =
            OfferCampaign::fromJson(Json::parseMap("{\"id\":4,\"days_of_week\":[\"mon\",3],\"eligible_item_ids\":[\"7\",2.9],\"branch_id\":\"x\"}"));
        QCOMPARE(campaign.type, u"buy_x_get_y"_s);
        QCOMPARE(campaign.priority, 0);
        QCOMPARE(campaign.daysOfWeek, (QStringList{u"mon"_s, u"3"_s}));
        QCOMPARE(campaign.eligibleItemIds, (QList<qint64>{7, 2}));
        QVERIFY(campaign.rewardItemIds.isEmpty());
        QVERIFY(campaign.stackable);
        QVERIFY(!campaign.autoApply);
        const PricingZone zone = PricingZone::fromJson(Json::parseMap("{\"id\":4}"));
        QCOMPARE(zone.defaultAdjustmentType, u"none"_s);
        QVERIFY(zone.isActive);
        // The balance reader is more lenient than the list readers: "40" counts as 40 and "yes"
        // leaves loyalty enabled. The entry 7 in the transactions is not a map and is dropped, so
        // one of the two remains, and it takes the type "adjust" because it names none.
        const CustomerLoyaltyBalance balance = CustomerLoyaltyBalance::fromJson(
            Json::parseMap("{\"balance\":\"40\",\"loyalty_enabled\":\"yes\",\"recent_transactions\":[{\"points\":-5},7]}"));
        QCOMPARE(balance.balance, 40);
        QVERIFY(balance.loyaltyEnabled);
        QCOMPARE(balance.config, LoyaltySettings());
        QCOMPARE(balance.recentTransactions.size(), 1);
        QCOMPARE(balance.recentTransactions.first().type, u"adjust"_s);
        QCOMPARE(balance.recentTransactions.first().description, QString());
        // The leniency has a limit: a customer name that is a number is still refused.
        QVERIFY_THROWS_EXCEPTION(JsonError, CustomerLoyaltyBalance::fromJson(Json::parseMap("{\"customer_name\":5}")));
    }

    void zoneLabels_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("label");
        // 12.5 goes up to 13, not to the even 12, and 10.4 further down goes to 10.
        QTest::newRow("percentage rounds half up") << u"percentage"_s << 12.5 << u"+13%"_s;
        QTest::newRow("percentage 7.5") << u"percentage"_s << 7.5 << u"+8%"_s;
        QTest::newRow("percentage 10.4") << u"percentage"_s << 10.4 << u"+10%"_s;
        QTest::newRow("fixed amount") << u"fixed_amount"_s << 40.0 << u"+₹40"_s;
        QTest::newRow("fixed half") << u"fixed_amount"_s << 2.5 << u"+₹3"_s;
        // A value of a reply past the 64-bit range is rounded as a double.
        QTest::newRow("percentage past 64 bits") << u"percentage"_s << 1e19 << u"+10000000000000000000%"_s;
        // The largest signed 64-bit integer is about 9.22e18, so 9.3e18 is just past it and a
        // conversion to an integer would not hold the value.
        QTest::newRow("fixed past 64 bits") << u"fixed_amount"_s << 9.3e18 << u"+₹9300000000000000000"_s;
        // -0.4 rounds to zero, and the label must show a plain 0 without a minus sign.
        QTest::newRow("fixed just below zero") << u"fixed_amount"_s << -0.4 << u"+₹0"_s;
        QTest::newRow("none") << u"none"_s << 15.0 << u"Standard"_s;
        // A type that is not known is labelled like "none", and its value of 15 is ignored.
        QTest::newRow("unknown") << u"surge"_s << 15.0 << u"Standard"_s;
    }

    void zoneLabels()
    {
        QFETCH(QString, type);
        QFETCH(double, value);
        QFETCH(QString, label);
        // The extra parentheses are needed: braces do not shield commas from the preprocessor, so
        // QCOMPARE would otherwise see too many arguments.
        QCOMPARE((PricingZone{.id = 1, .defaultAdjustmentType = type, .defaultAdjustmentValue = value}).adjustmentLabel(), label);
    }

    // ------------------------------------------------------------ reads

    void listsFallBackToTheLastGoodCopy_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("discounts") << u"discounts"_s;
        QTest::newRow("campaigns") << u"campaigns"_s;
        QTest::newRow("zones") << u"zones"_s;
    }

    void listsFallBackToTheLastGoodCopy()
    {
        QFETCH(QString, list);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        // What differs between the three lists: the pattern of the request, the key of the stored
        // copy, the fixed failure text, and a read through the service that returns the number of
        // rows.
        struct Read
        {
            QString path, key, failed;
            std::function<int(ProviderContainer &)> count;
        };
        const QHash<QString, Read> reads{
            {u"discounts"_s, {u"^/api/discounts$"_s, u"discounts"_s, u"Failed to load discounts"_s,
                              [](ProviderContainer &c) { return int(await(c.read(discountsServiceProvider)->getDiscounts()).size()); }}},
            {u"campaigns"_s, {u"^/api/offer-campaigns$"_s, u"offer_campaigns"_s, u"Failed to load campaigns"_s,
                              [](ProviderContainer &c) { return int(await(c.read(discountsServiceProvider)->getCampaigns()).size()); }}},
            {u"zones"_s, {u"^/api/pricing-zones$"_s, u"pricing_zones"_s, u"Failed to load pricing zones"_s,
                          [](ProviderContainer &c) { return int(await(c.read(pricingZonesServiceProvider)->getZones()).size()); }}},
        };
        // value() returns a copy, and binding it to a const reference keeps that copy alive until
        // the end of the function.
        const Read &read = reads.value(list);
        // Nothing stored: a refused read fails with the fixed text.
        server().addFault(promotionsServicesReply(u"GET"_s, read.path, "{\"success\":false,\"message\":\"closed\"}"));
        try {
            read.count(c);
            QFAIL("the refusal should reach the caller");
        } catch (const std::exception &e) {
            // The reply said "closed", but a refused read shows the fixed text. Writes differ:
            // they pass the backend's own message on.
            QCOMPARE(QString::fromUtf8(e.what()), read.failed);
        }

        QCOMPARE(read.count(c), 2);
        // The last recorded request is the read just made; it must carry per_page -1.
        QCOMPARE(server().requests().last().query.queryItemValue(u"per_page"_s), u"-1"_s);
        // Kept as the reference for the next step, where the stored copy must be unchanged row for
        // row and not just in number.
        const QList<JsonMap> good = c.read(offlineResourceCacheServiceProvider)->getCachedMapList(read.key);
        QCOMPARE(good.size(), 2);
        // A reply with a row that breaks a reading rule is not stored; the last
        // good copy answers.
        server().addFault(promotionsServicesReply(u"GET"_s, read.path, "{\"success\":true,\"data\":[{\"id\":\"1\",\"name\":\"bad\"}]}"));
        // The id "1" is text, so the reader refuses the row and with it the whole reply. The
        // answer is the two stored rows, not the single bad one and not an error.
        QCOMPARE(read.count(c), 2);
        QCOMPARE(c.read(offlineResourceCacheServiceProvider)->getCachedMapList(read.key), good);
        // A paged reply and an empty one.
        server().addFault(promotionsServicesReply(u"GET"_s, read.path, "{\"success\":true,\"data\":{\"data\":[{\"id\":9}]}}"));
        // The rows sit one level deeper, under data.data, and are found there too.
        QCOMPARE(read.count(c), 1);
        server().addFault(promotionsServicesReply(u"GET"_s, read.path, "{\"success\":true,\"data\":{\"data\":null}}"));
        // A null list counts as a valid empty answer, not as a failure, so the stored copy is not
        // used in its place.
        QCOMPARE(read.count(c), 0);
        server().stop();
        // With the server stopped the stored copy answers, and it is empty: the valid empty reply
        // replaced the earlier rows.
        QCOMPARE(read.count(c), 0);
    }

    // ------------------------------------------------------------ writes

    void writesOnlineAndRefused_data()
    {
        QTest::addColumn<QString>("kindName");
        QTest::newRow("discount") << u"discount"_s;
        QTest::newRow("campaign") << u"campaign"_s;
        QTest::newRow("zone") << u"zone"_s;
    }

    void writesOnlineAndRefused()
    {
        QFETCH(QString, kindName);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        // The terminal's menu is needed before the data can be built, so the kind is made inside
        // the test and the data rows hold just its name.
        const WrittenKind tested = kind(kindName, admin.menu());
        // The id at the end is optional, so one pattern fits the POST to the list as well as the
        // PUT and DELETE to a row, for example /api/discounts and /api/discounts/7.
        const QString rows = u"^/api%1(/\\d+)?$"_s.arg(tested.path);

        await(tested.create(c, tested.body));
        // The create hands no id back, so the row is found by its name in the table.
        const qint64 id = serverIdNamed(tested.table, u"Festive"_s);
        QVERIFY(id > 0);
        await(tested.update(c, id, tested.edit));
        QCOMPARE(serverValue(u"SELECT name FROM %1 WHERE id = ?"_s.arg(tested.table), {id}).toString(), u"Festive Plus"_s);
        QVERIFY(serverValue(u"SELECT description FROM %1 WHERE id = ?"_s.arg(tested.table), {id}).isNull()); // cleared, not kept

        // Refused: the backend's message, else the fixed text; the page shows
        // "An unexpected error occurred." for both, and the backend's own text
        // for a 422. Nothing is queued.
        const QList<std::tuple<QString, Operation, QString>> writes{
            {u"POST"_s, [&](ProviderContainer &c) { return tested.create(c, tested.body); }, tested.createFailed},
            {u"PUT"_s, [&](ProviderContainer &c) { return tested.update(c, id, tested.edit); }, tested.updateFailed},
            {u"DELETE"_s, [&](ProviderContainer &c) { return tested.remove(c, id); }, tested.deleteFailed},
        };
        // Each write is refused five times, and since none of the refusals reaches the table, the
        // row created above is still there for the next write and for the real delete at the end.
        // The rule is added anew before each call because it serves one request.
        for (const auto &[method, operation, fixed] : writes) {
            server().addFault(promotionsServicesReply(method, rows, "{\"success\":false}"));
            QCOMPARE(serviceMessageOf(c, operation), fixed);
            server().addFault(promotionsServicesReply(method, rows, "{\"success\":false,\"message\":\"Not today\"}"));
            QCOMPARE(serviceMessageOf(c, operation), u"Not today"_s);
            // The same reply as before, now seen from the page: the service raises the backend's
            // text, but the page shows its general message.
            server().addFault(promotionsServicesReply(method, rows, "{\"success\":false,\"message\":\"Not today\"}"));
            QCOMPARE(pageTextOf(c, operation), u"An unexpected error occurred."_s);
            // With status 422 the backend's text does reach the page, which is the difference from
            // the same kind of refusal sent with status 200.
            server().addFault(promotionsServicesReply(method, rows, "{\"success\":false,\"message\":\"Name taken\"}", 422));
            QCOMPARE(pageTextOf(c, operation), u"Name taken"_s);
            server().addFault(promotionsServicesReply(method, rows, "{}", 500));
            QCOMPARE(pageTextOf(c, operation), u"Server error. Please try again later."_s);
        }
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 0);

        await(tested.remove(c, id));
        // An invalid result means that the row is gone, so the refused deletes before left it in
        // place and this one removed it.
        QVERIFY(!serverValue(u"SELECT id FROM %1 WHERE id = ?"_s.arg(tested.table), {id}).isValid());
    }

    void offlineWritesReplayAsOnline_data() { writesOnlineAndRefused_data(); }

    void offlineWritesReplayAsOnline()
    {
        QFETCH(QString, kindName);
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        const WrittenKind tested = kind(kindName, admin.menu());
        // Reads the queue afresh at each call. The local copy in rows does not follow later writes
        // and has to be assigned again after them.
        auto queue = [&] { return admin.store()->getActiveMutations(admin.user().id); };
        const auto storedRows = [&] { return stored(c, tested.list); };
        // Something stored from the backend, so the optimistic rows come first.
        if (kindName == u"zone")
            await(c.read(pricingZonesServiceProvider)->getZones());
        else
            await(c.read(discountsServiceProvider)->getDiscounts()), await(c.read(discountsServiceProvider)->getCampaigns());
        const qint64 before = storedRows().size();
        // Taken while the last row is still one of the backend's; after the offline create below,
        // the last row is the optimistic one.
        const qint64 serverRow = storedRows().last().value(u"id"_s).toInteger();

        server().stop();
        await(tested.create(c, tested.body));
        QList<OfflineQueuedMutation> rows = queue();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().httpMethod, u"POST"_s);
        QCOMPARE(rows.first().requestPath, tested.path);
        QCOMPARE(rows.first().resourceKey, tested.list.resourceKey);
        // Works on a copy, from which the temporary id is taken out. What remains must equal the
        // body passed in, so the marker is the one thing the queue adds to it.
        JsonMap sentBody = *rows.first().payload;
        const qint64 temporaryId = sentBody.take(u"_offline_temp_id"_s).toInteger();
        // Temporary ids are negative, which keeps them apart from the ids the backend gives out.
        QVERIFY(temporaryId < 0);
        QCOMPARE(sentBody, tested.body);
        // Shown last, where the backend lists a new row.
        const JsonMap shown = storedRows().last();
        QCOMPARE(storedRows().size(), before + 1);
        // Compares names and order together: keys the body did not send must be present, each in
        // its expected place.
        QCOMPARE(keysOf(shown), tested.rowKeys);
        QCOMPARE(shown.value(u"id"_s).toInteger(), temporaryId);
        QCOMPARE(shown.value(u"name"_s).toString(), u"Festive"_s);
        // The local uuid ties the optimistic row to its waiting create in the queue.
        QCOMPARE(shown.value(u"_offline_local_uuid"_s).toString(), rows.first().localUuid);
        if (kindName != u"zone")
            QCOMPARE(shown.value(u"usage_count"_s).toInteger(), 0);
        else
            QCOMPARE(shown.value(u"is_active"_s), JsonValue(true));

        // The row made offline, edited while its create waits: the create takes
        // the edit; a second one made and deleted leaves no trace.
        await(tested.update(c, temporaryId, tested.edit));
        rows = queue();
        // Still one entry: the edit was folded into the waiting POST. A separate PUT would have
        // had to name an id that the backend has never seen.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().payload->value(u"name"_s).toString(), u"Festive Plus"_s);
        QVERIFY(rows.first().payload->value(u"description"_s).isNull());
        QCOMPARE(rowWithId(storedRows(), temporaryId).value(u"name"_s).toString(), u"Festive Plus"_s);
        // Sends just a name, since this row exists only to be dropped again.
        await(tested.create(c, map({{u"name"_s, u"Dropped"_s}})));
        const qint64 dropped = storedRows().last().value(u"id"_s).toInteger();
        await(tested.remove(c, dropped));
        // Removing a row whose create is still waiting takes that create out of the queue and adds
        // no DELETE, so the count returns to 1.
        QCOMPARE(queue().size(), 1);
        QVERIFY(rowWithId(storedRows(), dropped).isEmpty());

        // A row of the backend: the edit and the delete are queued by its id.
        await(tested.update(c, serverRow, map({{u"name"_s, u"Renamed"_s}})));
        QCOMPARE(rowWithId(storedRows(), serverRow).value(u"name"_s).toString(), u"Renamed"_s);
        await(tested.remove(c, serverRow));
        QVERIFY(rowWithId(storedRows(), serverRow).isEmpty());
        QStringList queued;
        for (const OfflineQueuedMutation &row : queue())
            queued << row.httpMethod + u' ' + row.requestPath;
        // For a row the backend already has, nothing is folded: the PUT stays in the queue ahead
        // of the DELETE. With serverRow 2 in discounts the queue reads POST /discounts, PUT
        // /discounts/2, DELETE /discounts/2.
        QCOMPARE(queued, (QStringList{u"POST "_s + tested.path, u"PUT %1/%2"_s.arg(tested.path).arg(serverRow),
                                      u"DELETE %1/%2"_s.arg(tested.path).arg(serverRow)}));

        QVERIFY(server().start());
        // Cleared before the sync, so the loop below looks at replayed traffic alone.
        server().clearRequests();
        admin.runSync();
        QCOMPARE(queue().size(), 0);
        // A path such as /discounts/-1 would mean that a temporary id was sent to the backend.
        for (const RecordedRequest &request : server().requests())
            QVERIFY2(!request.path.contains(u"/-"_s), qPrintable(request.path));
        // The row is found under its edited name although no PUT was queued for it, so the create
        // carried the edit.
        const qint64 made = serverIdNamed(tested.table, u"Festive Plus"_s);
        QVERIFY(made > 0);
        QVERIFY(serverValue(u"SELECT description FROM %1 WHERE id = ?"_s.arg(tested.table), {made}).isNull());
        QCOMPARE(serverValue(u"SELECT COUNT(*) FROM %1 WHERE name = 'Dropped'"_s.arg(tested.table)).toInt(), 0);
        QVERIFY(!serverValue(u"SELECT id FROM %1 WHERE id = ?"_s.arg(tested.table), {serverRow}).isValid());
        // The stored row took the backend's id.
        QVERIFY(!rowWithId(storedRows(), made).isEmpty());
        // The uuid marks a row as waiting, so it has to go once the row carries the backend's id.
        QVERIFY(!rowWithId(storedRows(), made).contains(u"_offline_local_uuid"_s));

        // A screen still showing the temporary id reaches the new row, online or not.
        server().clearRequests();
        // The caller still passes the negative id; the change must land on the row the backend
        // made from it.
        await(tested.update(c, temporaryId, map({{u"name"_s, u"Festive Max"_s}})));
        QCOMPARE(serverValue(u"SELECT name FROM %1 WHERE id = ?"_s.arg(tested.table), {made}).toString(), u"Festive Max"_s);
        server().stop();
        await(tested.remove(c, temporaryId));
        // The translation happens before the write is queued: the path already holds the backend's
        // id, not the temporary one.
        QCOMPARE(queue().first().requestPath, u"%1/%2"_s.arg(tested.path).arg(made));
        QVERIFY(server().start());
        admin.runSync();
        QVERIFY(!serverValue(u"SELECT id FROM %1 WHERE id = ?"_s.arg(tested.table), {made}).isValid());
    }

    void offlinePatchesMatchIntegerIdsOnly()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto cache = c.read(offlineResourceCacheServiceProvider);
        // Puts a row with a text id straight into the stored copy, past the readers, which would
        // refuse it.
        cache->cacheResource(JsonValue(JsonList{map({{u"id"_s, u"7"_s}, {u"name"_s, u"Text id"_s}})}), u"discounts"_s);
        server().stop();
        await(c.read(discountsServiceProvider)->updateDiscount(7, map({{u"name"_s, u"Changed"_s}})));
        await(c.read(discountsServiceProvider)->deleteDiscount(7));
        // The row keeps its old name and is still there: the integer 7 did not match the text "7"
        // for the edit or for the delete.
        QCOMPARE(stored(c, PromotionLists::discounts).first().value(u"name"_s).toString(), u"Text id"_s);
        // Both writes are queued all the same, since a missing local match changes what is shown
        // and not what is sent.
        QCOMPARE(admin.store()->getActiveMutations(admin.user().id).size(), 2);
        // A create with nothing stored leaves exactly that row.
        cache->cacheResource(JsonValue(JsonList()), u"offer_campaigns"_s);
        await(c.read(discountsServiceProvider)->createCampaign(map({{u"name"_s, u"Solo"_s}})));
        const QList<JsonMap> campaigns = stored(c, PromotionLists::campaigns);
        QCOMPARE(campaigns.size(), 1);
        // The body held just a name, so the row has to fill in the rest. Priority 0, stackable and
        // an empty item list are the same defaults that the campaign reader uses for absent keys.
        QCOMPARE(campaigns.first().value(u"priority"_s).toInteger(), 0);
        QCOMPARE(campaigns.first().value(u"stackable"_s), JsonValue(true));
        QCOMPARE(campaigns.first().value(u"eligible_item_ids"_s), JsonValue(JsonList()));
        QVERIFY(campaigns.first().value(u"branch_id"_s).isNull());
    }

    // ------------------------------------------------------------ zone prices

    void zonedPricesAgreeToThePaisa()
    {
        Terminal waiter(*m_backend, demo::WaiterEmail);
        ProviderContainer &c = waiter.c();
        const qint64 patio = serverValue(u"SELECT id FROM pricing_zones WHERE name = 'Patio' AND branch_id = ?"_s, {m_backend->mainBranchId()}).toLongLong();
        // The table is what selects the zone in the request below: the backend is given a table id
        // and no zone id.
        const qint64 t5 = serverValue(u"SELECT id FROM restaurant_tables WHERE table_number = 'T5' AND branch_id = ?"_s, {m_backend->mainBranchId()}).toLongLong();
        // Markups that leave fractions of a paisa on the seeded prices.
        db().exec(u"UPDATE pricing_zones SET default_adjustment_value = 3.333 WHERE id = ?"_s, {patio});
        // The zone's item rules get another rate, so both the default markup and the item markup
        // are covered.
        db().exec(u"UPDATE pricing_zone_items SET adjustment_type = 'percentage', adjustment_value = 0.125 WHERE pricing_zone_id = ?"_s, {patio});
        auto api = c.read(ApiClient::provider);
        const QueryParams plain{{u"per_page"_s, u"-1"_s}};
        const QueryParams zoned{{u"per_page"_s, u"-1"_s}, {u"table_id"_s, QString::number(t5)}};
        // The same menu is fetched twice, without and with the table. The first list is priced on
        // the terminal, the second is the backend's answer to compare with.
        const JsonList listed = await(api->get(u"/menu-items"_s, plain)).data().toArray();
        const JsonList priced = await(api->get(u"/menu-items"_s, zoned)).data().toArray();
        QList<MenuItem> items;
        for (const JsonValue &item : listed)
            items.append(MenuItem::fromJson(Json::asStringKeyedMap(item)));
        const ZoneItemPrices rules = await(c.read(pricingZonesServiceProvider)->getZoneItemPrices(patio));
        // Built by hand, so its type and value have to match what was written into the table
        // above; changing the one without the other would make the two sides disagree.
        const PricingZoneSnapshot zone{.id = patio, .name = u"Patio"_s, .isActive = true, .defaultAdjustmentType = u"percentage"_s,
                                       .defaultAdjustmentValue = 3.333};
        const QList<MenuItem> onTerminal = MenuService::applyPricingZoneToMenu(rules, items, zone);
        QCOMPARE(onTerminal.size(), priced.size());
        int fractional = 0;
        for (int i = 0; i < onTerminal.size(); ++i) {
            const JsonMap fromBackend = Json::asStringKeyedMap(priced.at(i));
            // The lists are compared by position, so the ids are checked first: a different order
            // would otherwise look like a wrong price.
            QCOMPARE(onTerminal.at(i).id, fromBackend.value(u"id"_s).toInteger());
            // Six decimals as text show a price that was left unrounded, such as 103.333000
            // against 103.330000.
            QCOMPARE(QString::number(onTerminal.at(i).price, 'f', 6), QString::number(fromBackend.value(u"price"_s).toDouble(), 'f', 6));
            // The price before rounding, worked out again here. The first key of the rules is
            // taken as the item with its own rate of 0.125 percent; the others get the zone's
            // default.
            const double exact = onTerminal.at(i).id == rules.firstKey() ? items.at(i).price * (0.125 / 100 + 1) : items.at(i).price * (3.333 / 100 + 1);
            if (std::abs(exact - onTerminal.at(i).price) > 1e-9)
                ++fractional;
        }
        // Without this the test could pass on prices that come out even, where rounding changes
        // nothing and so proves nothing.
        QVERIFY(fractional > 0);
    }

    // ------------------------------------------------------------ loyalty

    void loyaltyIsKeptUnderNoBranch()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto loyalty = c.read(loyaltyAdminServiceProvider);
        // This online read also leaves the stored copy that answers once the server is stopped.
        const LoyaltySettings online = await(loyalty->getSettings());
        QCOMPARE(online.pointsPerCurrency, 2);
        QCOMPARE(online.currencyPerPoint, 0.25);
        // Another branch, no backend: the same settings are served.
        admin.app().preferences().setString(PrefKeys::branchId, QString::number(m_backend->secondBranchId()));
        server().stop();
        QCOMPARE(await(loyalty->getSettings()), online);

        // Saved offline: queued under branch 0 and shown at once.
        const LoyaltySettings changed{true, 3, 0.5, 50, 40};
        // The 3 and the 40 are the values looked for in the backend's table after the sync.
        await(loyalty->updateSettings(changed));
        QCOMPARE(await(loyalty->getSettings()), changed);
        const QList<OfflineQueuedMutation> rows = admin.store()->getActiveMutations(admin.user().id);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().httpMethod, u"PUT"_s);
        QCOMPARE(rows.first().requestPath, u"/loyalty/settings"_s);
        // The preferences name the second branch at this point, so the 0 cannot have come from the
        // current branch.
        QCOMPARE(rows.first().branchId, 0);
        QCOMPARE(*rows.first().payload, changed.toJson());
        QVERIFY(server().start());
        admin.runSync();
        QCOMPARE(serverValue(u"SELECT points_per_currency FROM loyalty_settings"_s).toInt(), 3);
        QCOMPARE(serverValue(u"SELECT max_redeem_percent FROM loyalty_settings"_s).toInt(), 40);
    }

    void offlineAdjustmentsAddUp()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto loyalty = c.read(loyaltyAdminServiceProvider);
        // Read online first, so that a balance is stored for the offline adjustments to build on.
        const CustomerLoyaltyBalance before = await(loyalty->getCustomerBalance(2));
        QCOMPARE(before.balance, 80);
        server().stop();
        await(loyalty->adjustPoints(2, 50, u"Birthday"_s));
        await(loyalty->adjustPoints(2, -20, u"Correction"_s));
        const CustomerLoyaltyBalance shown = await(loyalty->getCustomerBalance(2));
        // 80 + 50 - 20 = 110: the second adjustment starts from the result of the first, not from
        // the stored 80.
        QCOMPARE(shown.balance, 110);
        // Offline, the balance alone moves; the earned total and the list of transactions stay as
        // the backend last gave them.
        QCOMPARE(shown.totalEarned, before.totalEarned);
        QCOMPARE(shown.recentTransactions, before.recentTransactions);
        QList<QString> bodies;
        for (const OfflineQueuedMutation &row : admin.store()->getActiveMutations(admin.user().id))
            bodies << QString::fromUtf8(Json::write(*row.payload)) + u' ' + QString::number(row.branchId);
        // Comparing the written text fixes the order of the keys as well as their values. The 0
        // after each body is the branch, and the two entries stay in the order in which they were
        // made.
        QCOMPARE(bodies, (QList<QString>{u"{\"customer_id\":2,\"points\":50,\"reason\":\"Birthday\"} 0"_s,
                                          u"{\"customer_id\":2,\"points\":-20,\"reason\":\"Correction\"} 0"_s}));
        QVERIFY(server().start());
        admin.runSync();
        // Still 110 after the replay: the points already shown offline are not added a second
        // time.
        QCOMPARE(await(loyalty->getCustomerBalance(2)).balance, 110);
        QCOMPARE(await(loyalty->getCustomerBalance(2)).recentTransactions.size(), 3);
        // Refused online: the backend's message.
        QCOMPARE(pageTextOf(c, [](ProviderContainer &c) { return c.read(loyaltyAdminServiceProvider)->adjustPoints(2, -500, u"Too many"_s); }),
                 u"The customer does not have enough points."_s);
    }

    // ------------------------------------------------------------ wiring

    void registeredWithTheApplication()
    {
        Terminal admin(*m_backend, demo::AdminEmail);
        ProviderContainer &c = admin.c();
        auto registries = c.read(appRegistriesProvider);
        QStringList adminWarmups;
        for (const WarmupTask &task : registries->warmupTasks()) {
            // Both conditions count: a task for admins in another group, or one in this group for
            // another audience, is left out.
            if (task.audience == Audience::Admin && task.group == WarmupGroup::Branch)
                adminWarmups << task.label;
        }
        QVERIFY(adminWarmups.contains(u"discounts cache"_s));
        QVERIFY(adminWarmups.contains(u"campaigns cache"_s));

        // The lists on screen are read again after a branch switch and after a
        // sync run that replayed something.
        QObject screen;
        // -1 means that no value has arrived yet, which an empty list, with size 0, could not
        // show.
        qsizetype discounts = -1;
        qsizetype campaigns = -1;
        c.watch(discountsProvider, &screen, [&](const AsyncValue<QList<Discount>> &value) {
            // A value can still hold the old rows while it loads again, so the size is taken only
            // when the loading is over.
            if (value.data && !value.loading)
                discounts = value.data->size();
        });
        c.watch(campaignsProvider, &screen, [&](const AsyncValue<QList<OfferCampaign>> &value) {
            if (value.data && !value.loading)
                campaigns = value.data->size();
        });
        QTRY_COMPARE(discounts, 2);
        QTRY_COMPARE(campaigns, 2);
        // Taken after both lists have arrived, so the first reads are not mistaken for the ones
        // that the invalidations cause.
        const int readsBefore = int(server().requests().size());
        // Runs the registered branch-switch invalidations directly; the branch itself stays the
        // same, so the lists must be read again even though their rows are the same.
        AppRegistries::runInvalidations(c, registries->branchSwitchInvalidations());
        QTRY_VERIFY(paths(server(), readsBefore).contains(u"GET /api/discounts"_s));
        QTRY_VERIFY(paths(server(), readsBefore).contains(u"GET /api/offer-campaigns"_s));
        const qint64 latte = admin.menu().value(u"Latte"_s);
        server().stop();
        // Made with the server stopped, so the sync below has something to replay.
        await(c.read(discountsServiceProvider)->createDiscount(map({{u"name"_s, u"Late"_s}, {u"value"_s, 5}})));
        await(c.read(discountsServiceProvider)->createCampaign(map({{u"name"_s, u"Late"_s}, {u"eligible_item_ids"_s, JsonList{latte}}})));
        QVERIFY(server().start());
        admin.runSync();
        // The two rows from before and the replayed one. The new read may still be under way when
        // runSync() returns, so the check waits for it.
        QTRY_COMPARE(discounts, 3);
        QTRY_COMPARE(campaigns, 3);
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its .moc has to be included here, after the
// class; without it the meta-object would be missing at link time.
BRIVANTA_TEST_GUILESS_MAIN(TestPromotionsServices)
#include "tst_promotions_services.moc"
