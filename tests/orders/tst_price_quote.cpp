#include <memory>

#include <QObject>
#include <QTest>

#include "core/network/api_client.h"
#include "core/network/connectivity.h"
#include "core/storage/offline_resource_cache_service.h"
#include "core/utils/money.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "features/pos/models/order_arithmetic.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/order_providers.h"
#include "features/pos/providers/table_service.h"
#include "server/store/database.h"
#include "support/await.h"
#include "support/order_terminal.h"
#include "support/test_backend.h"
#include "support/order_service_test_access.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;

using namespace brivanta;
using brivanta::server::FaultRule;
using brivanta::server::RecordedRequest;
namespace demo = brivanta::server::demo;

namespace {

// An undefined value leaves its key out of the row, while a null one goes in as null, so the data
// can tell a missing type from a null one. Values keep the JSON type they are given, which lets a
// row pass "5" or "false" as text.
JsonMap taxRule(JsonValue rate, JsonValue type, JsonValue inclusive, JsonValue active = JsonValue())
{
    JsonMap row;
    row.insert(u"rate"_s, rate);
    if (!type.isUndefined())
        row.insert(u"type"_s, type);
    if (!inclusive.isUndefined())
        row.insert(u"is_inclusive"_s, inclusive);
    if (!active.isUndefined())
        row.insert(u"is_active"_s, active);
    return row;
}

// Builds a fault for requests whose path matches the expression; callers anchor it with ^ and $ so
// that a longer path is not hit too. A status with a body makes a refused or failed answer, while
// std::nullopt with a delay is used for answers that come too late.
FaultRule quoteFault(const QString &path, std::optional<int> status, const QByteArray &body = {},
                std::chrono::milliseconds delay = std::chrono::milliseconds(0))
{
    FaultRule rule;
    rule.path = QRegularExpression(path);
    rule.status = status;
    rule.body = body;
    rule.delay = delay;
    return rule;
}

// Counts exact path matches among the recorded requests, so a test calls clearRequests() after its
// own set-up and before the action it measures.
int quoteRequestsTo(TestBackend &backend, const QString &path)
{
    int n = 0;
    for (const RecordedRequest &r : backend.server().requests()) {
        if (r.path == path)
            ++n;
    }
    return n;
}

// qFuzzyCompare is a relative test and cannot match zero with a tiny residue, and discount and tax
// are often 0 here. Adding 1 to both sides helps: 0 and 1e-15 are unequal as they stand, but 1 and
// 1 + 1e-15 are equal.
bool sameQuote(const PricingQuote &a, const PricingQuote &b)
{
    return qFuzzyCompare(1 + a.subtotal, 1 + b.subtotal) && qFuzzyCompare(1 + a.discountTotal, 1 + b.discountTotal)
        && qFuzzyCompare(1 + a.taxAmount, 1 + b.taxAmount) && qFuzzyCompare(1 + a.total, 1 + b.total);
}

// Prints the figures in the order in which the data rows write them, so a failure can be read
// straight against its row.
QString describe(const PricingQuote &q)
{
    return u"(%1, %2, %3, %4)"_s.arg(q.subtotal).arg(q.discountTotal).arg(q.taxAmount).arg(q.total);
}

} // namespace

Q_DECLARE_METATYPE(PricingQuote)

class TestPriceQuote : public QObject
{
    Q_OBJECT

private:
    // Declared before the terminal, which is built on a reference to it.
    std::unique_ptr<TestBackend> m_backend;
    std::shared_ptr<ManualConnectivityMonitor> m_monitor;
    // Empty until startApp(); c(), menu() and table() dereference it, so a test has to call
    // startApp() first.
    std::unique_ptr<OrderTerminal> m_terminal;

    ProviderContainer &c() { return m_terminal->c(); }

    // Not part of init() because the service options differ between tests, and because
    // cartPanelTotals has to prepare the connectivity monitor before the app is built.
    void startApp(OrderServiceOptions options = {})
    {
        m_terminal = std::make_unique<OrderTerminal>(*m_backend, m_monitor, OrderTerminal::Options{.orderService = options});
    }

    QHash<QString, MenuItem> menu() { return m_terminal->menu(); }
    RestaurantTable table(const QString &number) { return m_terminal->table(number); }

private Q_SLOTS:
    // QTest runs init() and cleanup() around each data row. The connection starts as Wi-Fi, and a
    // test that needs another state changes it itself.
    void init()
    {
        m_backend = std::make_unique<TestBackend>();
        m_monitor = std::make_shared<ManualConnectivityMonitor>(QList<ConnectionKind>{ConnectionKind::Wifi});
    }

    void cleanup()
    {
        // The terminal goes first because it was built on the backend and the monitor, so the
        // backend has to outlive it.
        m_terminal.reset();
        m_monitor.reset();
        m_backend.reset();
    }

    // The value as the double holds it decides. 0.125 is exact in binary, a real tie, and goes
    // away from zero. 2.675 is held slightly below and must give 2.67, although 2.675 * 100 comes
    // out as 267.5 in doubles: multiplying first and rounding afterwards would give 2.68.
    void amountsRoundToTheNearestCentTiesAwayFromZero_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        QTest::newRow("0.125 exact tie") << 0.125 << 0.13;
        QTest::newRow("-0.125 exact tie") << -0.125 << -0.13;
        QTest::newRow("2.675 held below") << 2.675 << 2.67;
        QTest::newRow("1.005 held below") << 1.005 << 1.0;
        QTest::newRow("30.508 inclusive tax") << 200.0 - 200.0 / 1.18 << 30.51;
    }

    void amountsRoundToTheNearestCentTiesAwayFromZero()
    {
        QFETCH(double, value);
        QFETCH(double, rounded);
        QCOMPARE(roundCurrency(value), rounded);
    }

    void taxArithmetic_data()
    {
        QTest::addColumn<QList<JsonMap>>("rules");
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<PricingQuote>("expected");

        const JsonValue absent;
        // On top come 5 % of 200 = 10 and a fixed 10, so the total is 220. The inclusive 18 % is
        // 200 - 200 / 1.18 = 30.51 and counts in the tax figure alone: 10 + 10 + 30.51 = 50.51.
        QTest::newRow("worked example") << QList<JsonMap>{taxRule(5, u"percentage"_s, false), taxRule(10, u"fixed"_s, false),
                                                          taxRule(18, u"percentage"_s, true)}
                                        << 200.0 << PricingQuote{200, 0, 50.51, 220.00};
        // A price of 30 cannot contain a tax of 50, so the tax stops at 30. A fixed tax on top has
        // no such cap: further down, 10 on a subtotal of 5 gives 15.
        QTest::newRow("inclusive fixed capped at the base") << QList<JsonMap>{taxRule(50, u"fixed"_s, true)} << 30.0
                                                            << PricingQuote{30, 0, 30, 30};
        QTest::newRow("inclusive never raises the total") << QList<JsonMap>{taxRule(12.5, u"percentage"_s, true)} << 112.5
                                                           << PricingQuote{112.5, 0, 12.5, 112.5};
        // A missing or null type is read as a percentage and letter case does not matter, whereas
        // a type that is present but unknown, such as flat, is charged as an amount: 10 instead of
        // 10 % of 50.
        QTest::newRow("no type is a percentage") << QList<JsonMap>{taxRule(10, absent, false)} << 50.0 << PricingQuote{50, 0, 5, 55};
        QTest::newRow("null type is a percentage") << QList<JsonMap>{taxRule(10, JsonValue(QCborValue::Null), false)} << 50.0
                                                   << PricingQuote{50, 0, 5, 55};
        QTest::newRow("Percentage in capitals") << QList<JsonMap>{taxRule(10, u"PERCENTAGE"_s, false)} << 50.0 << PricingQuote{50, 0, 5, 55};
        QTest::newRow("another type is fixed") << QList<JsonMap>{taxRule(10, u"flat"_s, false)} << 50.0 << PricingQuote{50, 0, 10, 60};
        // Both rules are taken on 333.33 and only the sum is rounded: 8.33325 + 8.33325 = 16.6665,
        // so 16.67. Rounding each rule first would give 16.66, and charging the second on top of
        // the first 16.87.
        QTest::newRow("rules do not compound") << QList<JsonMap>{taxRule(2.5, u"percentage"_s, false), taxRule(2.5, u"percentage"_s, false)}
                                               << 333.33 << PricingQuote{333.33, 0, 16.67, 350.0};
        QTest::newRow("missing is_active is active") << QList<JsonMap>{taxRule(10, u"fixed"_s, false, absent)} << 5.0
                                                     << PricingQuote{5, 0, 10, 15};
        for (const QString &off : {u"0"_s, u"false"_s, u"no"_s, u"off"_s})
            QTest::addRow("is_active %s", qPrintable(off)) << QList<JsonMap>{taxRule(10, u"fixed"_s, false, off)} << 5.0 << PricingQuote{5, 0, 0, 5};
        // A rate that is zero, negative or not a number drops its rule; it neither fails the quote
        // nor lowers the total.
        QTest::newRow("rate 0 skipped") << QList<JsonMap>{taxRule(0, u"fixed"_s, false)} << 5.0 << PricingQuote{5, 0, 0, 5};
        QTest::newRow("negative rate skipped") << QList<JsonMap>{taxRule(-5, u"fixed"_s, false)} << 5.0 << PricingQuote{5, 0, 0, 5};
        QTest::newRow("unreadable rate skipped") << QList<JsonMap>{taxRule(u"lots"_s, u"fixed"_s, false)} << 5.0 << PricingQuote{5, 0, 0, 5};
        // If the text "false" counted as true, the tax would be taken as inclusive and the total
        // would stay at 200 instead of 210.
        QTest::newRow("rate as text") << QList<JsonMap>{taxRule(u"5"_s, u"percentage"_s, u"false"_s)} << 200.0
                                      << PricingQuote{200, 0, 10, 210};
    }

    void taxArithmetic()
    {
        QFETCH(QList<JsonMap>, rules);
        QFETCH(double, subtotal);
        QFETCH(PricingQuote, expected);
        const PricingQuote quote = OrderArithmetic::buildOfflinePricingQuoteFromTaxes(rules, subtotal);
        QVERIFY2(sameQuote(quote, expected), qPrintable(describe(quote)));
    }

    // The cached rule is a fixed 15, unlike the backend's own, so the tax shows which rules were
    // used: 2 x 100 + 15 = 215 from the cache, 200 + 5 + 5 = 210 when fetched.
    void offlineQuoteUsesCachedRulesElseFetchesThem_data()
    {
        QTest::addColumn<bool>("cacheFixedRule");
        QTest::addColumn<bool>("backendUp");
        QTest::addColumn<double>("unitPrice");
        QTest::addColumn<PricingQuote>("expected");
        QTest::addColumn<int>("taxRequests");

        // The stand-in's rules are CGST and SGST, 2.5 % each, added on top.
        QTest::newRow("cached rules, no request") << true << true << 100.0 << PricingQuote{200, 0, 15, 215} << 0;
        QTest::newRow("nothing cached: fetched once") << false << true << 100.0 << PricingQuote{200, 0, 10, 210} << 1;
        // Having no rules to go by is not an error: the cart is still quoted, only without tax.
        QTest::newRow("nothing cached, backend down: untaxed") << false << false << 100.0 << PricingQuote{200, 0, 0, 200} << 0;
        // A fixed amount is not charged on a subtotal of 0; otherwise a free cart would cost 15.
        QTest::newRow("free cart ignores fixed rules") << true << true << 0.0 << PricingQuote{0, 0, 0, 0} << 0;
    }

    void offlineQuoteUsesCachedRulesElseFetchesThem()
    {
        QFETCH(bool, cacheFixedRule);
        QFETCH(bool, backendUp);
        QFETCH(double, unitPrice);
        QFETCH(PricingQuote, expected);
        QFETCH(int, taxRequests);
        startApp();
        const MenuItem tikka = menu().value(u"Paneer Tikka"_s);
        if (cacheFixedRule) {
            JsonList rules;
            rules.append(taxRule(15, u"fixed"_s, false));
            c().read(offlineResourceCacheServiceProvider)->cacheResource(rules, ManagedTaxesService::ActiveTaxesKey, false);
        }
        // The server stops only after the dish has been looked up. Clearing the records next
        // leaves just the requests of the quote itself to be counted.
        if (!backendUp)
            m_backend->server().stop();
        m_backend->server().clearRequests();

        auto service = c().read(orderServiceProvider);
        const PricingQuote quote = TestSupport::await(service->quoteCart({cartLine(tikka, 2, unitPrice)}, std::nullopt, false));
        QVERIFY2(sameQuote(quote, expected), qPrintable(describe(quote)));
        QCOMPARE(quoteRequestsTo(*m_backend, u"/api/taxes-active"_s), taxRequests);
        if (taxRequests > 0) // what was fetched serves the next offline quote
            QCOMPARE(c().read(offlineResourceCacheServiceProvider)->getCachedMapList(ManagedTaxesService::ActiveTaxesKey, false).size(), 2);
    }

    // Ids of 0 and below count as no table and must not reach the request body.
    void quoteRequestCarriesTheCartAndAPositiveTable_data()
    {
        QTest::addColumn<std::optional<qint64>>("tableId");
        QTest::addColumn<bool>("sendsTable");
        QTest::newRow("no table") << std::optional<qint64>() << false;
        QTest::newRow("table 0") << std::optional<qint64>(0) << false;
        QTest::newRow("negative table") << std::optional<qint64>(-4) << false;
        QTest::newRow("real table") << std::optional<qint64>(1) << true;
    }

    void quoteRequestCarriesTheCartAndAPositiveTable()
    {
        QFETCH(std::optional<qint64>, tableId);
        QFETCH(bool, sendsTable);
        startApp();
        const auto items = menu();
        const MenuItem pizza = items.value(u"Margherita Pizza"_s);
        const MenuItem cheese = items.value(u"Extra Cheese"_s);
        const MenuItem chai = items.value(u"Masala Chai"_s);
        const qint64 large = *pizza.variations.at(1).id;
        // One pizza at 420 with two extra cheese at 35 makes a unit price of 490.
        const CartItem pizzaLine = cartLine(pizza, 1, 420 + 2 * 35, large, {CartAddon{cheese.id, cheese.name, 35, 2}});
        m_backend->server().clearRequests();

        auto service = c().read(orderServiceProvider);
        // The 1 in the last data row only stands for having a table; the id that is sent is looked
        // up from T1.
        const std::optional<qint64> sentTable = sendsTable ? std::optional<qint64>(table(u"T1"_s).id) : tableId;
        const std::optional<PricingQuote> quote = TestSupport::await(service->quotePricing({pizzaLine, cartLine(chai, 3, 60)}, sentTable));
        QVERIFY(quote);
        // 490 + 3 x 60 = 670, and 5 % of that is 33.5. The same sum is expected in all four rows,
        // so T1 must leave the prices as they are.
        QVERIFY2(sameQuote(*quote, PricingQuote{670, 0, 33.5, 703.5}), qPrintable(describe(*quote)));

        QByteArray sent;
        for (const RecordedRequest &r : m_backend->server().requests()) {
            if (r.path == u"/api/pricing/quote"_s)
                sent = r.body;
        }
        const JsonMap body = Json::parseMap(sent);
        const JsonList lines = body.value(u"items"_s).toArray();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).toMap().value(u"variation_id"_s).toInteger(), large);
        // Comparing the written text also proves that nothing else, such as a name or a price, is
        // sent for an add-on.
        QCOMPARE(Json::write(lines.at(0).toMap().value(u"addons"_s)), QByteArray("[{\"id\":") + QByteArray::number(cheese.id) + ",\"quantity\":2}]");
        // a plain line names neither a variation nor add-ons
        QCOMPARE(Json::write(lines.at(1)), QByteArray("{\"id\":") + QByteArray::number(chai.id) + ",\"quantity\":3}");
        QCOMPARE(body.contains(u"table_id"_s), sendsTable);
    }

    // The first two rows answer with status 200, so the status alone must not make a quote: the
    // success flag and the shape of the data count too.
    void refusedOrFailedQuoteIsNone_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("success false") << 200 << QByteArray("{\"success\":false,\"message\":\"nope\"}");
        QTest::newRow("data not an object") << 200 << QByteArray("{\"success\":true,\"data\":[1]}");
        QTest::newRow("server error") << 500 << QByteArray("{\"message\":\"down\"}");
        QTest::newRow("validation") << 422 << QByteArray("{\"message\":\"bad\"}");
    }

    void refusedOrFailedQuoteIsNone()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        startApp();
        m_backend->server().addFault(quoteFault(u"^/api/pricing/quote$"_s, status, body));
        const MenuItem chai = menu().value(u"Masala Chai"_s);
        auto service = c().read(orderServiceProvider);
        // Trouble comes back as an empty optional, not as an exception, which would fail the test
        // here.
        QVERIFY(!TestSupport::await(service->quotePricing({cartLine(chai, 1, 60)}, std::nullopt)));
    }

    void cartPanelTotals_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("backendQuote");

        // On the patio the stand-in prices 10 % higher than the cart's own unit
        // prices, so the two quotes are told apart by their subtotal.
        QTest::newRow("online") << u"online"_s << true;
        QTest::newRow("offline") << u"offline"_s << false;
        QTest::newRow("connectivity unknown") << u"unknown"_s << false;
        QTest::newRow("backend refuses") << u"refused"_s << false;
        QTest::newRow("backend later than the limit") << u"late"_s << false;
        QTest::newRow("tax refresh fails after the quote arrived") << u"taxes fail"_s << true;
        QTest::newRow("tax refresh slower than its limit") << u"taxes slow"_s << true;
    }

    void cartPanelTotals()
    {
        QFETCH(QString, situation);
        QFETCH(bool, backendQuote);
        OrderServiceOptions options;
        // Short limits keep the slow rows quick. The delays below lie well past them, 1500 ms
        // against 400 for the quote and 2000 ms against 600 for the tax refresh, so those rows
        // really run into the limit.
        options.quoteTimeout = std::chrono::milliseconds(400);
        options.taxRefreshTimeout = std::chrono::milliseconds(600);
        // Has to be set before the app starts, so that the check it makes then is the one held
        // back.
        if (situation == u"unknown")
            m_monitor->holdNextCheck();
        startApp(options);

        // Rules cached beforehand so the offline quote needs no request; a
        // refresh that fails with nothing cached is a failed refresh indeed.
        if (situation != u"taxes fail")
            TestSupport::await(c().read(managedTaxesServiceProvider)->getActiveTaxes());
        const MenuItem tikka = menu().value(u"Paneer Tikka"_s);
        c().set(selectedTableProvider, std::optional<RestaurantTable>(table(u"T5"_s)));
        c().notifier(cartProvider)->replaceCart({cartLine(tikka, 1, 220)});

        // The disturbance comes only now, because the menu, the table and the cached rules above
        // have to be read undisturbed.
        if (situation == u"offline")
            m_monitor->setResults({ConnectionKind::None});
        else if (situation == u"refused")
            m_backend->server().addFault(quoteFault(u"^/api/pricing/quote$"_s, 200, "{\"success\":false}"));
        else if (situation == u"late")
            m_backend->server().addFault(quoteFault(u"^/api/pricing/quote$"_s, std::nullopt, {}, std::chrono::milliseconds(1500)));
        else if (situation == u"taxes fail")
            m_backend->server().addFault(quoteFault(u"^/api/taxes-active$"_s, 500, "{\"message\":\"down\"}"));
        else if (situation == u"taxes slow")
            m_backend->server().addFault(quoteFault(u"^/api/taxes-active$"_s, std::nullopt, {}, std::chrono::milliseconds(2000)));
        m_backend->server().clearRequests();

        QObject panel;
        c().watch(pricingQuoteProvider, &panel, [](const AsyncValue<PricingQuote> &) {});
        const PricingQuote quote = TestSupport::await(c().future(pricingQuoteProvider));
        // The backend's quote is 220 x 1.1 = 242 plus 5 % = 254.1; the terminal's own is 220 plus
        // 5 % = 231.
        const PricingQuote expected = backendQuote ? PricingQuote{242, 0, 12.1, 254.1} : PricingQuote{220, 0, 11, 231};
        QVERIFY2(sameQuote(quote, expected), qPrintable(describe(quote)));
        // A backend that refuses or is late has still been asked. Only when the connection is down
        // or unknown is no quote request sent.
        const bool asked = quoteRequestsTo(*m_backend, u"/api/pricing/quote"_s) > 0;
        QCOMPARE(asked, situation != u"offline" && situation != u"unknown");
    }

    // An order being edited costs what the backend bills once the edit is
    // saved: its lines at what they were charged, a new line at the price
    // the menu shows for its table, even after a move to a table of another
    // pricing zone or a dish repriced since.
    void anEditedOrderCostsWhatItWillBeBilled()
    {
        startApp();
        auto orders = c().read(orderServiceProvider);
        const MenuItem tikka = menu().value(u"Paneer Tikka"_s);
        const RestaurantTable t1 = table(u"T1"_s);
        // Placed at T1 and then moved to T5, where prices are higher, so a quote that repriced the
        // old line would come out too high.
        const OrderPlacementResult placed = TestSupport::await(orders->placeOrder({cartLine(tikka, 2, tikka.price)}, u"Dine-in"_s, t1.id, t1.tableNumber));
        QVERIFY(placed.success && placed.order);
        const qint64 id = placed.order->value(u"id"_s).toInteger();
        const RestaurantTable t5 = table(u"T5"_s);
        QVERIFY(TestSupport::await(orders->transferOrder(id, t5.id, t5.tableNumber)).success);
        const OrderData order = *TestSupport::await(orders->fetchOrderDetail(id));
        // The menu as the grid shows it at the order's new table.
        MenuItem chai;
        for (const MenuItem &item : TestSupport::await(c().read(menuServiceProvider)->fetchMenuItems(t5))) {
            if (item.name == u"Masala Chai")
                chai = item;
        }
        c().set(selectedTableProvider, std::optional<RestaurantTable>(t5));
        // Set before the cart is filled, so that the chai joins as new work on this order and the
        // provider quotes an edit, not a fresh cart.
        c().set(editingOrderProvider, std::optional<OrderData>(order));
        auto cart = c().notifier(cartProvider);
        cart->loadOrderIntoCart(order);
        cart->addToCart(chai);
        QObject panel;
        c().watch(pricingQuoteProvider, &panel, [](const AsyncValue<PricingQuote> &) {});
        const PricingQuote quote = TestSupport::await(c().future(pricingQuoteProvider));
        // Saves a snapshot of the same lines that were just quoted. The expected total is read
        // from the database, so the test does not depend on particular menu prices.
        QVERIFY(TestSupport::await(orders->updateOrder(order, cart->snapshot(), id, t5.id)));
        const double billed = m_backend->server().database().scalar(u"SELECT total_price FROM orders WHERE id = ?"_s, {id}).toDouble();
        QCOMPARE(quote.total, billed);
    }

    // The records are cleared after start-up, so the zeros speak of the quote alone: with no
    // lines, neither the quote nor the tax endpoint may be called.
    void emptyCartCostsNothingAndAsksNobody()
    {
        startApp();
        m_backend->server().clearRequests();
        QObject panel;
        c().watch(pricingQuoteProvider, &panel, [](const AsyncValue<PricingQuote> &) {});
        const PricingQuote quote = TestSupport::await(c().future(pricingQuoteProvider));
        QCOMPARE(quote, PricingQuote{});
        QCOMPARE(quoteRequestsTo(*m_backend, u"/api/pricing/quote"_s), 0);
        QCOMPARE(quoteRequestsTo(*m_backend, u"/api/taxes-active"_s), 0);
    }

    void totalsFollowTheCart()
    {
        startApp();
        TestSupport::await(c().read(managedTaxesServiceProvider)->getActiveTaxes());
        const MenuItem chai = menu().value(u"Masala Chai"_s);
        QObject panel;
        QList<PricingQuote> shown;
        c().watch(pricingQuoteProvider, &panel, [&shown](const AsyncValue<PricingQuote> &v) {
            // Values still marked as loading are skipped, so that only settled figures are
            // collected.
            if (!v.loading && v.data)
                shown.append(*v.data);
        });
        c().notifier(cartProvider)->replaceCart({cartLine(chai, 2, 60)});
        // The empty cart may be quoted first, so this waits for the subtotal of 120, not for the
        // first value. 2 x 60 plus 5 % is 126, and 4 x 60 plus 5 % is 252.
        QTRY_VERIFY(!shown.isEmpty() && shown.last().subtotal == 120);
        QCOMPARE(shown.last().total, 126.0);
        c().notifier(cartProvider)->replaceCart({cartLine(chai, 4, 60)});
        QTRY_COMPARE(shown.last().total, 252.0);
    }
};

// The class uses Q_OBJECT inside a source file, so the generated moc file has to be included after
// it.
BRIVANTA_TEST_GUILESS_MAIN(TestPriceQuote)
#include "tst_price_quote.moc"
