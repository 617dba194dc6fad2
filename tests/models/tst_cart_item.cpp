/*
 * Checks how a cart line gets its id and display name, how it is written to and read from its JSON
 * draft, and that a cloned cart shares no changes with its source. One fixture line with its
 * optional fields filled feeds the written-form, round-trip, rejection and clone tests, so
 * changing a value there affects all of them. The reader is tested from both sides: what it fills
 * in by default, and which single wrong key makes it throw.
 */
#include <QSignalSpy>
#include <QTest>

#include "core/utils/json.h"
#include "features/pos/models/cart_item.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;

using namespace brivanta;

namespace {

// The add-on has a list price of 40 and an override of 25, so the two can be told apart; the cart
// line below carries 25.
MenuItem latte()
{
    return MenuItem{.id = 12, .name = u"Latte"_s, .price = 120.0, .categoryId = 3, .hasVariations = true,
                    .variations = {MenuItemVariation{.id = 3, .name = u"Large"_s, .price = 160.0}},
                    .addons = {AddonItem{.id = 7, .name = u"Shot"_s, .price = 40.0, .priceOverride = 25.0}}};
}

// The price has a default because it plays no part in the line id; only the row about other prices
// sets it.
CartAddon addon(qint64 id, int quantity, double price = 10.0)
{
    return CartAddon{.id = id, .name = u"Add-on %1"_s.arg(id), .price = price, .quantity = quantity};
}

// The values agree with each other: the id reads item 12, variation 3, add-on 7 twice, and the
// unit price is 160 + 2 * 25 = 210 for one piece, not for all three. Quantity and lock differ from
// their defaults of 1 and false, so a field lost in writing or reading shows up.
CartItem lineWithEverything()
{
    return CartItem{.lineId = u"12_3_7:2"_s,
                    .menuItem = latte(),
                    .variationId = 3,
                    .variationName = u"Large"_s,
                    .unitPrice = 210.0,
                    .basePrice = 160.0,
                    .addons = {CartAddon{.id = 7, .name = u"Shot"_s, .price = 25.0, .quantity = 2}},
                    .sourceOrderItemId = 77,
                    .sourceRound = 2,
                    .isLocked = true,
                    .quantity = 3};
}

// A valid draft line in its written form; the rejection cases change one key.
JsonMap validDraft()
{
    // The draft comes from the real writer. The rejection cases rely on the reader accepting it
    // unchanged, which draftRoundTrip establishes; otherwise they could throw for some other
    // reason than the changed key.
    return cartItemToJson(lineWithEverything());
}

} // namespace

// Lets a CartItem be carried in a test data column. The macro must stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(CartItem)

class TestCartItem : public QObject
{
    Q_OBJECT

private slots:
    // The id is made of the menu item, the variation or "base", and the add-ons as id:quantity, or
    // "no-addon". Equal choices must give equal ids, whatever order they were picked in.
    void buildLineId_data()
    {
        QTest::addColumn<qint64>("menuItemId");
        QTest::addColumn<QList<CartAddon>>("addons");
        QTest::addColumn<std::optional<qint64>>("variationId");
        QTest::addColumn<QString>("expected");

        const std::optional<qint64> base;
        QTest::newRow("base item") << qint64(12) << QList<CartAddon>{} << base << u"12_base_no-addon"_s;
        // The add-on parts are in text order, not number order: "10:1" comes before "7:2" because
        // '1' sorts before '7'. Sorting by numeric id would change the ids.
        QTest::newRow("variation and add-ons") << qint64(12) << QList<CartAddon>{addon(7, 2), addon(10, 1)}
                                               << std::optional<qint64>(3) << u"12_3_10:1|7:2"_s;
        QTest::newRow("picked in the other order") << qint64(12) << QList<CartAddon>{addon(10, 1), addon(7, 2)}
                                                   << std::optional<qint64>(3) << u"12_3_10:1|7:2"_s;
        // Prices stay out of the id, so the same choice at another price still has the same id.
        QTest::newRow("other prices") << qint64(12) << QList<CartAddon>{addon(7, 2, 99.0), addon(10, 1, 0.5)}
                                      << std::optional<qint64>(3) << u"12_3_10:1|7:2"_s;
        // An add-on with no quantity counts as not chosen, and when none is left the id is the
        // same as for an empty list.
        QTest::newRow("zero quantity left out") << qint64(12) << QList<CartAddon>{addon(7, 0)} << base
                                                << u"12_base_no-addon"_s;
        QTest::newRow("negative quantity left out") << qint64(12) << QList<CartAddon>{addon(7, -1), addon(8, 1)}
                                                    << base << u"12_base_8:1"_s;
        // Only an absent variation means "base". Testing the id for zero instead of testing the
        // optional would merge these two cases.
        QTest::newRow("variation id 0 is not base") << qint64(5) << QList<CartAddon>{} << std::optional<qint64>(0)
                                                    << u"5_0_no-addon"_s;
        // Menu item ids can be negative and exceed 32 bits; the sign and all digits must stay in
        // the id.
        QTest::newRow("offline menu item id") << qint64(-1700000000000001) << QList<CartAddon>{addon(2, 12)} << base
                                              << u"-1700000000000001_base_2:12"_s;
    }

    void buildLineId()
    {
        QFETCH(qint64, menuItemId);
        QFETCH(QList<CartAddon>, addons);
        QFETCH(std::optional<qint64>, variationId);
        QFETCH(QString, expected);
        // Qualified because the slot hides the function of the same name.
        QCOMPARE(brivanta::buildLineId(menuItemId, addons, variationId), expected);
    }

    // Lines of existing orders have a text prefix, so they cannot equal an id from buildLineId,
    // which starts with the menu item's number.
    void buildExistingOrderLineId()
    {
        QCOMPARE(brivanta::buildExistingOrderLineId(55), u"order-item-55"_s);
    }

    void displayName_data()
    {
        QTest::addColumn<std::optional<QString>>("variationName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no variation") << std::optional<QString>() << u"Latte"_s;
        QTest::newRow("variation") << std::optional<QString>(u"Large"_s) << u"Latte (Large)"_s;
        // An empty name is still a variation and keeps its brackets; only an absent one leaves
        // them out.
        QTest::newRow("empty variation name") << std::optional<QString>(u""_s) << u"Latte ()"_s;
        // The name must be inserted literally. Chained arg() calls can treat a %1 inside an
        // inserted value as a place to fill.
        QTest::newRow("placeholder-like name") << std::optional<QString>(u"%1"_s) << u"Latte (%1)"_s;
    }

    void displayName()
    {
        QFETCH(std::optional<QString>, variationName);
        QFETCH(QString, expected);
        CartItem line{.lineId = u"x"_s, .menuItem = latte()};
        line.variationName = variationName;
        QCOMPARE(line.displayName(), expected);
    }

    // Only the fields named in the argument change. With none named, the copy equals the source.
    void addonCopyWith()
    {
        const CartAddon a{.id = 7, .name = u"Shot"_s, .price = 40.0, .quantity = 2};
        QCOMPARE(a.copyWith({.price = 25.0}), (CartAddon{.id = 7, .name = u"Shot"_s, .price = 25.0, .quantity = 2}));
        QCOMPARE(a.copyWith({}), a);
    }

    // Compares the stored bytes, so key order, number format and nulls are all part of what is
    // checked.
    void draftWrittenForm()
    {
        CartItem line = lineWithEverything();
        // The nested item is written by menuItemToJson on both sides, so this test fixes where it
        // stands in the draft, not its own format.
        line.menuItem = MenuItem{.id = 12, .name = u"Latte"_s, .price = 120.0};
        QCOMPARE(Json::write(cartItemToJson(line)),
                 QByteArray(R"({"line_id":"12_3_7:2","menu_item":)") + Json::write(menuItemToJson(line.menuItem))
                     + QByteArray(R"(,"variation_id":3,"variation_name":"Large","unit_price":210.0,)"
                                  R"("base_price":160.0,"quantity":3,"source_order_item_id":77,"source_round":2,)"
                                  R"("is_locked":true,"addons":[{"id":7,"name":"Shot","price":25.0,"quantity":2}]})"));

        const CartItem plain{.lineId = u"12_base_no-addon"_s, .menuItem = line.menuItem, .unitPrice = 120.0,
                             .basePrice = 120.0};
        // Absent optionals are written as null and an empty add-on list as [], so the keys are
        // present in each draft. Only the tail is compared, since the start was covered by the
        // first line.
        const QByteArray written = Json::write(cartItemToJson(plain));
        QVERIFY2(written.endsWith(R"(,"variation_id":null,"variation_name":null,"unit_price":120.0,"base_price":120.0,)"
                                  R"("quantity":1,"source_order_item_id":null,"source_round":null,"is_locked":false,)"
                                  R"("addons":[]})"),
                 written.constData());
    }

    void draftRoundTrip_data()
    {
        QTest::addColumn<CartItem>("line");
        QTest::newRow("every field") << lineWithEverything();
        QTest::newRow("new line") << CartItem{.lineId = u"12_base_no-addon"_s, .menuItem = latte(),
                                              .unitPrice = 120.0, .basePrice = 120.0};
        CartItem inexact = lineWithEverything();
        // 0.1 + 0.2 is 0.30000000000000004; it survives the trip through text only if doubles are
        // written with enough digits.
        inexact.unitPrice = 0.1 + 0.2;
        inexact.basePrice = 0.0;
        // The source item is cleared while the round stays 2, which shows that the two optionals
        // are stored independently.
        inexact.sourceOrderItemId = std::nullopt;
        inexact.isLocked = false;
        inexact.quantity = 99;
        inexact.addons.append(CartAddon{.id = 10, .name = u"Oat milk"_s, .price = 30.0, .quantity = 1});
        QTest::newRow("draft round, two add-ons") << inexact;
    }

    void draftRoundTrip()
    {
        QFETCH(CartItem, line);
        // First without text, which tests the field mapping alone; the second comparison adds the
        // number formatting and parsing.
        QCOMPARE(cartItemFromJson(cartItemToJson(line)), line);
        // Drafts are stored as JSON text.
        QCOMPARE(cartItemFromJson(Json::parseMap(Json::write(cartItemToJson(line)))), line);
    }

    void draftLenientDefaults()
    {
        JsonMap json = validDraft();
        json.remove(u"quantity"_s);
        json.remove(u"addons"_s);
        json.insert(u"is_locked"_s, 1); // only the boolean true locks
        json.insert(u"unit_price"_s, 210); // an integer is a number too
        // A missing quantity means 1 and missing add-ons an empty list, whereas the integer 1 for
        // is_locked is ignored, not converted and not rejected.
        CartItem line = cartItemFromJson(json);
        QCOMPARE(line.quantity, 1);
        QVERIFY(line.addons.isEmpty());
        QCOMPARE(line.isLocked, false);
        QCOMPARE(line.unitPrice, 210.0);

        // An explicit null must act like a missing key for these two.
        json.insert(u"quantity"_s, QCborValue(QCborValue::Null));
        json.insert(u"addons"_s, QCborValue(QCborValue::Null));
        json.remove(u"variation_id"_s);
        line = cartItemFromJson(json);
        QCOMPARE(line.quantity, 1);
        QVERIFY(line.addons.isEmpty());
        // Leaving variation_id out has the same effect as the null the writer puts there.
        QCOMPARE(line.variationId, std::nullopt);
    }

    void draftRejects_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value"); // empty: the key is removed

        QTest::newRow("missing line_id") << u"line_id"_s << QByteArray();
        QTest::newRow("numeric line_id") << u"line_id"_s << QByteArray("5");
        QTest::newRow("missing menu_item") << u"menu_item"_s << QByteArray();
        QTest::newRow("menu_item not an object") << u"menu_item"_s << QByteArray(R"("Latte")");
        // An error inside the nested menu item must surface as the same JsonError.
        QTest::newRow("menu_item without name") << u"menu_item"_s << QByteArray(R"({"id":12})");
        // Ids must be JSON integers: 3.0 is refused although its value is whole. Prices are looser
        // and accept an integer such as 210.
        QTest::newRow("variation_id 3.0") << u"variation_id"_s << QByteArray("3.0");
        QTest::newRow("variation_id as text") << u"variation_id"_s << QByteArray(R"("3")");
        QTest::newRow("numeric variation_name") << u"variation_name"_s << QByteArray("3");
        QTest::newRow("missing unit_price") << u"unit_price"_s << QByteArray();
        QTest::newRow("unit_price as text") << u"unit_price"_s << QByteArray(R"("5")");
        // Null is no substitute for a required price, unlike for quantity, where it gives the
        // default.
        QTest::newRow("null base_price") << u"base_price"_s << QByteArray("null");
        QTest::newRow("quantity 2.0") << u"quantity"_s << QByteArray("2.0");
        QTest::newRow("quantity as text") << u"quantity"_s << QByteArray(R"("2")");
        // This is 2^32, which cut to 32 bits would become 0 and pass as a quantity; it has to be
        // rejected before it is narrowed.
        QTest::newRow("quantity beyond int") << u"quantity"_s << QByteArray("4294967296");
        QTest::newRow("source_order_item_id 77.0") << u"source_order_item_id"_s << QByteArray("77.0");
        QTest::newRow("source_round as text") << u"source_round"_s << QByteArray(R"("1")");
        QTest::newRow("addons not a list") << u"addons"_s << QByteArray("{}");
        QTest::newRow("add-on not an object") << u"addons"_s << QByteArray("[7]");
        // The other add-on fields are valid, so the id alone can cause the rejection. The rows
        // below follow the same pattern.
        QTest::newRow("add-on id 7.0") << u"addons"_s << QByteArray(R"([{"id":7.0,"name":"S","price":1,"quantity":1}])");
        QTest::newRow("add-on without name") << u"addons"_s << QByteArray(R"([{"id":7,"price":1,"quantity":1}])");
        QTest::newRow("add-on price as text")
            << u"addons"_s << QByteArray(R"([{"id":7,"name":"S","price":"1","quantity":1}])");
        QTest::newRow("add-on without quantity") << u"addons"_s << QByteArray(R"([{"id":7,"name":"S","price":1}])");
        QTest::newRow("add-on quantity 1.5")
            << u"addons"_s << QByteArray(R"([{"id":7,"name":"S","price":1,"quantity":1.5}])");
    }

    void draftRejects()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        JsonMap json = validDraft();
        // Only a zero-length value removes the key. The text "null" is not empty, so it is parsed
        // and inserted as a JSON null.
        if (value.isEmpty())
            json.remove(key);
        else
            json.insert(key, Json::parse(value));
        // Passes only for a JsonError; returning a line or throwing an unrelated type fails the
        // row.
        QVERIFY_THROWS_EXCEPTION(JsonError, cartItemFromJson(json));
    }

    void cloneIsIndependent()
    {
        const QList<CartItem> original{lineWithEverything(),
                                       CartItem{.lineId = u"a"_s, .menuItem = latte(), .quantity = 2}};
        QList<CartItem> clone = cloneCartItems(original);
        QCOMPARE(clone, original);

        // Changes a plain field, an add-on inside the nested list and a string, because Qt
        // containers share their data until written to. The source must still hold 3, 2 and "a"
        // afterwards.
        clone[0].quantity = 50;
        clone[0].addons[0].quantity = 9;
        clone[1].lineId = u"b"_s;
        QCOMPARE(original[0].quantity, 3);
        QCOMPARE(original[0].addons[0].quantity, 2);
        QCOMPARE(original[1].lineId, u"a"_s);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestCartItem)
#include "tst_cart_item.moc"
