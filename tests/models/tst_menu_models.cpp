/*
 * Pins down how menu items, variations, add-ons, categories, tables and pricing zones read loosely
 * typed JSON and write it back, and how the search index filters items. Input goes as text through
 * Json::parseMap into a type's fromJson, and the result is compared field by field, as a whole
 * value, or as the exact bytes from Json::write. A slot ending in _data fills a table of rows; Qt
 * Test then runs the slot with the matching name once per row, and QFETCH picks up the columns by
 * name and type. The test class has no fields, so no test depends on another having run first.
 */
#include <QSignalSpy>
#include <QTest>

#include "core/utils/json.h"
#include "features/pos/models/menu_item.h"
#include "features/pos/models/menu_search_index.h"
#include "features/pos/models/restaurant_table.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;

using namespace brivanta;

namespace {

// Spares the tests with inline literals the parse step; the row-driven tests hold a QByteArray and
// call Json::parseMap themselves.
JsonMap menuMap(const char *text)
{
    return Json::parseMap(text);
}

// Sets many fields away from their defaults, such as isAvailable false and hasVariations true, so
// that a field lost in a round trip makes the comparison fail. The second variation has no id and
// the second add-on no override, which covers the empty side of both optionals. The expected bytes
// in menuItemWrittenForm spell out these values, so change the two together.
MenuItem fullMenuItem()
{
    // Designated initialisers must follow the order in which the fields are declared, so
    // reordering the members of these types stops this from compiling.
    return MenuItem{
        .id = 12,
        .name = u"Latte"_s,
        .slug = u"latte"_s,
        .description = u"Espresso with steamed milk"_s,
        .price = 120.0,
        .imagePath = u"https://cdn.example.test/latte.png"_s,
        .categoryId = 3,
        .isAvailable = false,
        .isAddon = false,
        .hasVariations = true,
        .variationTypeId = 2,
        .prepTimeMinutes = 7,
        .variations = {MenuItemVariation{.id = 31, .name = u"Large"_s, .price = 160.5, .isAvailable = true, .sortOrder = 2},
                       MenuItemVariation{.id = std::nullopt, .name = u"Small"_s, .price = 100.0, .isAvailable = false}},
        .addons = {AddonItem{.id = 7, .name = u"Extra shot"_s, .price = 40.0, .priceOverride = 25.0, .minQuantity = 1,
                             .maxQuantity = 3, .isRequired = true, .defaultQuantity = 1},
                   AddonItem{.id = 10, .name = u"Oat milk"_s, .price = 30.0}},
    };
}

} // namespace

// Lets the data tables carry whole MenuItem and RestaurantTable values as columns. The macro
// specialises a global template, so it has to stay outside any namespace.
Q_DECLARE_METATYPE(MenuItem)
Q_DECLARE_METATYPE(RestaurantTable)

class TestMenuModels : public QObject
{
    Q_OBJECT

private slots:
    // Compares bytes rather than maps, which also fixes the key order and the number format: whole
    // doubles keep a fraction (120.0) while integers have none (12).
    void menuItemWrittenForm()
    {
        MenuItem item = fullMenuItem();
        // Keeps just the entry with every optional filled in; the null forms are covered by the
        // minimal item and by addonWithoutPivotWritesFullPivot.
        item.variations = {item.variations.first()};
        item.addons = {item.addons.first()};
        QCOMPARE(Json::write(item.toJson()),
                 QByteArray(R"({"id":12,"name":"Latte","slug":"latte","description":"Espresso with steamed milk",)"
                            R"("price":120.0,"image_path":"https://cdn.example.test/latte.png","category_id":3,)"
                            R"("is_available":false,"is_addon":false,"has_variations":true,"variation_type_id":2,)"
                            R"("prep_time_minutes":7,)"
                            R"("variations":[{"id":31,"name":"Large","price":160.5,"is_available":true,"sort_order":2}],)"
                            R"("addons":[{"id":7,"name":"Extra shot","price":40.0,"is_available":true,)"
                            R"("pivot":{"price_override":25.0,"min_quantity":1,"max_quantity":3,"is_required":true,)"
                            R"("default_quantity":1}}]})"));
        // The free function and the member must produce the same map, so a key added to one has to
        // appear in the other.
        QCOMPARE(menuItemToJson(item), item.toJson());
    }

    // Absent input is still written out in full. Slug, image path, variation type and preparation
    // time become null, the description becomes an empty string, and the two lists become []
    // rather than being left out.
    void minimalMenuItemWritesNullsAndDefaults()
    {
        const MenuItem item = MenuItem::fromJson(menuMap(R"({"id":5,"name":"Tea"})"));
        QCOMPARE(Json::write(item.toJson()),
                 QByteArray(R"({"id":5,"name":"Tea","slug":null,"description":"","price":0.0,"image_path":null,)"
                            R"("category_id":0,"is_available":true,"is_addon":false,"has_variations":false,)"
                            R"("variation_type_id":null,"prep_time_minutes":null,"variations":[],"addons":[]})"));
    }

    void menuItemRoundTrip_data()
    {
        QTest::addColumn<MenuItem>("item");
        QTest::newRow("full") << fullMenuItem();
        // Passes only while the member defaults of MenuItem equal what fromJson fills in for the
        // same keys.
        QTest::newRow("minimal") << MenuItem{.id = 1, .name = u"Water"_s};
        MenuItem negative = fullMenuItem();
        // Needs more than 32 bits, so this row fails if an id is narrowed to int anywhere on the
        // way.
        negative.id = -1700000000000001;
        // The sum is held as 0.30000000000000004, which survives the text form only if the writer
        // emits all 17 significant digits.
        negative.price = 0.1 + 0.2;
        // A limit of -1 has to come back as -1; only 0 is replaced by the default of 5, as the
        // addonPivot rows show.
        negative.addons[1].maxQuantity = -1;
        QTest::newRow("offline id, inexact price, negative limit") << negative;
    }

    void menuItemRoundTrip()
    {
        QFETCH(MenuItem, item);
        // Reading back from the map first separates a mismatch between toJson and fromJson from
        // one caused by writing and parsing the text.
        const JsonMap written = item.toJson();
        QCOMPARE(MenuItem::fromJson(written), item);
        // Through text too, as the offline cache and drafts store it.
        QCOMPARE(MenuItem::fromJson(Json::parseMap(Json::write(written))), item);
    }

    // Numbers and flags accept several JSON kinds. Text ids are parsed, the comma in "1,250.50" is
    // dropped to give 1250.5, and yes, no and 1 work as flags. A null description becomes an empty
    // string.
    void menuItemLenientFields()
    {
        const MenuItem item = MenuItem::fromJson(menuMap(
            R"({"id":"12","name":"Tea","description":null,"price":"1,250.50","category_id":4.9,)"
            R"("is_available":"no","is_addon":1,"has_variations":"yes","variation_type_id":"3","prep_time_minutes":"x"})"));
        QCOMPARE(item.id, 12);
        QCOMPARE(item.description, QString(u""_s));
        QCOMPARE(item.price, 1250.5);
        // A fractional number is cut towards zero, not rounded: 4.9 gives 4.
        QCOMPARE(item.categoryId, 4);
        QCOMPARE(item.isAvailable, false);
        QCOMPARE(item.isAddon, true);
        QCOMPARE(item.hasVariations, true);
        QCOMPARE(item.variationTypeId, std::optional<qint64>(3));
        // A value that is present but unreadable gives 0, whereas an absent key leaves the
        // optional empty, as the null in minimalMenuItemWritesNullsAndDefaults shows.
        QCOMPARE(item.prepTimeMinutes, std::optional<int>(0));
    }

    // The default is true, and only a value recognised as false overrides it. Absent, null and
    // unknown words therefore leave the item available.
    void menuItemAvailability_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << QByteArray(R"({"name":"A"})") << true;
        QTest::newRow("null") << QByteArray(R"({"name":"A","is_available":null})") << true;
        QTest::newRow("text no") << QByteArray(R"({"name":"A","is_available":"no"})") << false;
        QTest::newRow("0") << QByteArray(R"({"name":"A","is_available":0})") << false;
        QTest::newRow("text false") << QByteArray(R"({"name":"A","is_available":"false"})") << false;
        // An unknown word counts as no answer and not as false, so "maybe" yields true.
        QTest::newRow("unknown word keeps default") << QByteArray(R"({"name":"A","is_available":"maybe"})") << true;
    }

    void menuItemAvailability()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, expected);
        QCOMPARE(MenuItem::fromJson(Json::parseMap(json)).isAvailable, expected);
    }

    // Marks where the lenient reading stops. Names must be present and be text, the other text
    // fields may be null or absent but not numbers, and nested lists and objects must have the
    // right JSON kind.
    void menuItemRejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("missing name") << QByteArray(R"({"id":1})");
        QTest::newRow("null name") << QByteArray(R"({"id":1,"name":null})");
        QTest::newRow("numeric name") << QByteArray(R"({"id":1,"name":5})");
        QTest::newRow("numeric slug") << QByteArray(R"({"name":"A","slug":5})");
        QTest::newRow("numeric description") << QByteArray(R"({"name":"A","description":5})");
        QTest::newRow("numeric image path") << QByteArray(R"({"name":"A","image_path":5})");
        QTest::newRow("variations not a list") << QByteArray(R"({"name":"A","variations":{}})");
        QTest::newRow("variation not an object") << QByteArray(R"({"name":"A","variations":[1]})");
        // Stricter than the item's own id, which accepts "12" as text: a variation id must be a
        // number, null or absent.
        QTest::newRow("variation id as text") << QByteArray(R"({"name":"A","variations":[{"id":"3","name":"L"}]})");
        QTest::newRow("variation id as bool") << QByteArray(R"({"name":"A","variations":[{"id":true,"name":"L"}]})");
        QTest::newRow("variation without name") << QByteArray(R"({"name":"A","variations":[{"id":3}]})");
        QTest::newRow("addons not a list") << QByteArray(R"({"name":"A","addons":"none"})");
        // A null element is rejected too; it is not skipped as if the entry were missing.
        QTest::newRow("add-on not an object") << QByteArray(R"({"name":"A","addons":[null]})");
        QTest::newRow("add-on without name") << QByteArray(R"({"name":"A","addons":[{"id":7}]})");
        QTest::newRow("pivot not an object") << QByteArray(R"({"name":"A","addons":[{"name":"B","pivot":"x"}]})");
        // Even an empty list is refused as a pivot, while null is accepted and treated like no
        // pivot.
        QTest::newRow("pivot a list") << QByteArray(R"({"name":"A","addons":[{"name":"B","pivot":[]}]})");
    }

    void menuItemRejects()
    {
        QFETCH(QByteArray, json);
        // Parsing happens inside the checked expression as well, so rows need to be valid JSON
        // objects for the exception to come from fromJson.
        QVERIFY_THROWS_EXCEPTION(JsonError, MenuItem::fromJson(Json::parseMap(json)));
    }

    // Covers the values a variation accepts; the ones it refuses are among the rows of
    // menuItemRejects_data.
    void variationReading()
    {
        const auto read = [](const char *text) { return MenuItemVariation::fromJson(menuMap(text)); };
        QCOMPARE(read(R"({"id":3.0,"name":"L"})").id, std::optional<qint64>(3));
        // Truncates like category_id does: 3.9 becomes 3.
        QCOMPARE(read(R"({"id":3.9,"name":"L"})").id, std::optional<qint64>(3));
        // Null and absent both give an empty optional, so an unsaved variation is distinct from
        // one with id 0.
        QCOMPARE(read(R"({"id":null,"name":"L"})").id, std::nullopt);
        QCOMPARE(read(R"({"name":"L"})").id, std::nullopt);

        const MenuItemVariation v = read(R"({"name":"L","price":"80","is_available":"off","sort_order":null})");
        QCOMPARE(v.price, 80.0);
        QCOMPARE(v.isAvailable, false);
        // A null sort order falls back to 0, just as an absent one would leave the default.
        QCOMPARE(v.sortOrder, 0);
        QCOMPARE(read(R"({"name":"L","sort_order":"4"})").sortOrder, 4);
        QCOMPARE(read(R"({"name":"L"})").isAvailable, true);
    }

    // Without a pivot an add-on gets no override, a minimum of 0, a maximum of 5, not required and
    // a default quantity of 0. Each row changes a part of that, and the untouched columns show
    // that the rest keeps its defaults.
    void addonPivot_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<double>>("priceOverride");
        QTest::addColumn<int>("minQuantity");
        QTest::addColumn<int>("maxQuantity");
        QTest::addColumn<bool>("isRequired");
        QTest::addColumn<int>("defaultQuantity");

        // The stream operator checks the type of each cell against its column, so a bare
        // std::nullopt would not fit; this gives the empty value the column's exact type.
        const std::optional<double> none;
        QTest::newRow("no pivot") << QByteArray(R"({"name":"B"})") << none << 0 << 5 << false << 0;
        QTest::newRow("null pivot") << QByteArray(R"({"name":"B","pivot":null})") << none << 0 << 5 << false << 0;
        // Zero is replaced by 5 and so is unreadable text, while -1 is kept. A test for "not
        // positive" in place of "zero" would therefore break the row for -1.
        QTest::newRow("max 0 means 5") << QByteArray(R"({"name":"B","pivot":{"max_quantity":0}})") << none << 0 << 5
                                       << false << 0;
        QTest::newRow("max 3") << QByteArray(R"({"name":"B","pivot":{"max_quantity":3}})") << none << 0 << 3 << false
                               << 0;
        QTest::newRow("max -1 stays") << QByteArray(R"({"name":"B","pivot":{"max_quantity":-1}})") << none << 0 << -1
                                      << false << 0;
        QTest::newRow("unreadable max means 5") << QByteArray(R"({"name":"B","pivot":{"max_quantity":"many"}})")
                                                << none << 0 << 5 << false << 0;
        // Every pivot field may arrive as text: "25" becomes 25.0 and "yes" becomes true.
        QTest::newRow("all as text")
            << QByteArray(R"({"name":"B","pivot":{"price_override":"25","min_quantity":"1","max_quantity":"4",)"
                          R"("is_required":"yes","default_quantity":"2"}})")
            << std::optional<double>(25.0) << 1 << 4 << true << 2;
    }

    void addonPivot()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<double>, priceOverride);
        QFETCH(int, minQuantity);
        QFETCH(int, maxQuantity);
        QFETCH(bool, isRequired);
        QFETCH(int, defaultQuantity);

        const AddonItem addon = AddonItem::fromJson(Json::parseMap(json));
        QCOMPARE(addon.priceOverride, priceOverride);
        QCOMPARE(addon.minQuantity, minQuantity);
        QCOMPARE(addon.maxQuantity, maxQuantity);
        QCOMPARE(addon.isRequired, isRequired);
        QCOMPARE(addon.defaultQuantity, defaultQuantity);
        // The pivot is always written in full and reads back the same.
        QVERIFY(addon.toJson().value(u"pivot"_s).isMap());
        // Holds for the replaced limits too: a maximum of 0 is read as 5, written as 5 and read as
        // 5 again.
        QCOMPARE(AddonItem::fromJson(addon.toJson()), addon);
    }

    // An add-on read without a pivot writes one with a null override and the defaults, so after a
    // round trip it can no longer be told apart from one that was sent with those values.
    void addonWithoutPivotWritesFullPivot()
    {
        const AddonItem addon = AddonItem::fromJson(menuMap(R"({"id":7,"name":"Shot","price":40})"));
        QCOMPARE(Json::write(addon.toJson()),
                 QByteArray(R"({"id":7,"name":"Shot","price":40.0,"is_available":true,"pivot":{"price_override":null,)"
                            R"("min_quantity":0,"max_quantity":5,"is_required":false,"default_quantity":0}})"));
    }

    // The override wins whenever it is present; null or a missing pivot falls back to the base
    // price of 40.
    void addonEffectivePrice_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("expected");
        QTest::newRow("override") << QByteArray(R"({"name":"B","price":40,"pivot":{"price_override":25}})") << 25.0;
        QTest::newRow("null override") << QByteArray(R"({"name":"B","price":40,"pivot":{"price_override":null}})")
                                       << 40.0;
        // An override of 0 makes the add-on free. Choosing by whether the number is nonzero,
        // instead of by whether the optional is set, would wrongly return 40 here.
        QTest::newRow("zero override") << QByteArray(R"({"name":"B","price":40,"pivot":{"price_override":0}})") << 0.0;
        QTest::newRow("no pivot") << QByteArray(R"({"name":"B","price":40})") << 40.0;
    }

    void addonEffectivePrice()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, expected);
        QCOMPARE(AddonItem::fromJson(Json::parseMap(json)).effectivePrice(), expected);
    }

    // Fields named in the argument replace the originals and the others are carried over.
    // Comparing whole values catches a field that copyWith forgets to copy.
    void copyWith()
    {
        const MenuItem item = fullMenuItem();
        const QList<MenuItemVariation> variations{MenuItemVariation{.id = 1, .name = u"Zone"_s, .price = 99.0}};
        // An explicitly passed empty list clears the add-ons, whereas copyWith({}) below leaves
        // them alone, so "empty" and "not given" have to stay distinct.
        const MenuItem repriced = item.copyWith({.price = 150.0, .variations = variations, .addons = QList<AddonItem>{}});
        MenuItem expected = item;
        expected.price = 150.0;
        expected.variations = variations;
        expected.addons = {};
        QCOMPARE(repriced, expected);
        QCOMPARE(item.copyWith({}), item);

        // Availability false and sort order 2 differ from the defaults, so dropping either during
        // a copy shows up below.
        const MenuItemVariation v{.id = 3, .name = u"Large"_s, .price = 160.0, .isAvailable = false, .sortOrder = 2};
        MenuItemVariation renamed = v;
        renamed.name = u"Grande"_s;
        QCOMPARE(v.copyWith({.name = u"Grande"_s}), renamed);
        MenuItemVariation repricedVariation = v;
        repricedVariation.price = 170.0;
        QCOMPARE(v.copyWith({.price = 170.0}), repricedVariation);
        QCOMPARE(v.copyWith({}), v);
    }

    // Follows the same rules as a menu item: the id may be text, the name is required, and the
    // slug is text or null, with null written when it is absent.
    void category()
    {
        const Category c = Category::fromJson(menuMap(R"({"id":"4","name":"Drinks"})"));
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro arguments at the comma inside the braces.
        QCOMPARE(c, (Category{.id = 4, .name = u"Drinks"_s}));
        QCOMPARE(Json::write(c.toJson()), QByteArray(R"({"id":4,"name":"Drinks","slug":null})"));
        const Category withSlug{.id = 9, .name = u"Food"_s, .slug = u"food"_s};
        QCOMPARE(Category::fromJson(withSlug.toJson()), withSlug);
        QVERIFY_THROWS_EXCEPTION(JsonError, Category::fromJson(menuMap(R"({"id":4})")));
        QVERIFY_THROWS_EXCEPTION(JsonError, Category::fromJson(menuMap(R"({"name":"A","slug":1})")));
    }

    // A table has no required text field, unlike items and categories, which throw without a name.
    // The missing keys take the defaults listed here, including a size of 80 by 80.
    void tableFromIdOnly()
    {
        const RestaurantTable t = RestaurantTable::fromJson(menuMap(R"({"id":"5"})"));
        QCOMPARE(t.id, 5);
        QCOMPARE(t.tableNumber, QString(u""_s));
        QCOMPARE(t.capacity, 0);
        QCOMPARE(t.status, u"Available"_s);
        QCOMPARE(t.positionX, 0.0);
        QCOMPARE(t.positionY, 0.0);
        QCOMPARE(t.width, 80.0);
        QCOMPARE(t.height, 80.0);
        QCOMPARE(t.shape, u"rectangle"_s);
        QCOMPARE(t.zone, std::nullopt);
        QCOMPARE(t.pricingZoneId, std::nullopt);
        QCOMPARE(t.activeOrderTotal, std::nullopt);
        QCOMPARE(t.pricingZone, std::nullopt);
        // Ties the member defaults to the ones used by fromJson. The rows of tableReadingRules
        // rely on this, since they name only the fields that differ.
        QCOMPARE(t, RestaurantTable{.id = 5});
    }

    // Tables never reject a field in these rows: what can't be read falls back to the default or
    // to an empty optional.
    void tableReadingRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<RestaurantTable>("expected");

        QTest::newRow("number as table number") << QByteArray(R"({"table_number":12})")
                                                << RestaurantTable{.tableNumber = u"12"_s};
        // The text of the number is preserved, so 7.0 must not collapse to "7"; the parser has to
        // keep whole doubles apart from integers.
        QTest::newRow("fractional table number keeps its text") << QByteArray(R"({"table_number":7.0})")
                                                                 << RestaurantTable{.tableNumber = u"7.0"_s};
        QTest::newRow("capacity truncated") << QByteArray(R"({"capacity":4.9})") << RestaurantTable{.capacity = 4};
        QTest::newRow("capacity as text") << QByteArray(R"({"capacity":" 6 "})") << RestaurantTable{.capacity = 6};
        // Text for an integer field must itself be an integer. A JSON number 4.9 is cut to 4, but
        // the text "4.5" gives the default 0.
        QTest::newRow("capacity as fractional text is unreadable") << QByteArray(R"({"capacity":"4.5"})")
                                                                   << RestaurantTable{};
        // Only decimal digits count; detecting the base from the prefix would turn this into 16.
        QTest::newRow("id as hex text is unreadable") << QByteArray(R"({"id":"0x10"})") << RestaurantTable{};
        QTest::newRow("width as text") << QByteArray(R"({"width":"120"})") << RestaurantTable{.width = 120.0};
        // Unreadable sizes go back to 80 and not to 0, so the table keeps a visible extent.
        QTest::newRow("width unreadable") << QByteArray(R"({"width":"wide"})") << RestaurantTable{};
        QTest::newRow("integer position") << QByteArray(R"({"position_x":10,"position_y":"20.5"})")
                                          << RestaurantTable{.positionX = 10.0, .positionY = 20.5};
        QTest::newRow("null status keeps default") << QByteArray(R"({"status":null})") << RestaurantTable{};
        QTest::newRow("bool as text") << QByteArray(R"({"zone":true,"shape":"round"})")
                                      << RestaurantTable{.shape = u"round"_s, .zone = u"true"_s};
        // A pricing zone of the wrong kind is ignored without an exception, unlike an add-on's
        // pivot, and the separate id is still read from its text.
        QTest::newRow("pricing zone not an object") << QByteArray(R"({"pricing_zone":"3","pricing_zone_id":"3"})")
                                                    << RestaurantTable{.pricingZoneId = 3};
        QTest::newRow("pricing zone a list") << QByteArray(R"({"pricing_zone":[1]})") << RestaurantTable{};
        QTest::newRow("active order total") << QByteArray(R"({"active_order_total":"450.5"})")
                                            << RestaurantTable{.activeOrderTotal = 450.5};
        // Unreadable text leaves the total empty, in contrast to prep_time_minutes, where it gives
        // 0.
        QTest::newRow("bad active order total") << QByteArray(R"({"active_order_total":"n/a"})") << RestaurantTable{};
        // Lists, maps and booleans don't convert to numbers: a height of false stays at 80 instead
        // of becoming 0.
        QTest::newRow("map with unreadable fields")
            << QByteArray(R"({"id":[1],"capacity":{},"height":false})") << RestaurantTable{};
    }

    void tableReadingRules()
    {
        QFETCH(QByteArray, json);
        QFETCH(RestaurantTable, expected);
        // Comparing the whole table also proves that a row changed nothing beyond the fields it
        // names.
        QCOMPARE(RestaurantTable::fromJson(Json::parseMap(json)), expected);
    }

    // Only true, 1, 1.0 and the text "1" activate a zone in these rows; an absent flag means
    // inactive. The rows give neither id nor name, so both must be optional.
    void pricingZone_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("isActive");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("value");

        QTest::newRow("true") << QByteArray(R"({"is_active":true})") << true << u"none"_s << 0.0;
        QTest::newRow("1") << QByteArray(R"({"is_active":1})") << true << u"none"_s << 0.0;
        QTest::newRow("1.0") << QByteArray(R"({"is_active":1.0})") << true << u"none"_s << 0.0;
        QTest::newRow("text 1") << QByteArray(R"({"is_active":"1"})") << true << u"none"_s << 0.0;
        // The word "true" does not count here, though is_available and is_required do understand
        // words. Sharing their reader would flip this row.
        QTest::newRow("text true") << QByteArray(R"({"is_active":"true"})") << false << u"none"_s << 0.0;
        QTest::newRow("2") << QByteArray(R"({"is_active":2})") << false << u"none"_s << 0.0;
        QTest::newRow("typed") << QByteArray(R"({"default_adjustment_type":"percentage","default_adjustment_value":"10"})")
                               << false << u"percentage"_s << 10.0;
        QTest::newRow("null type") << QByteArray(R"({"default_adjustment_type":null})") << false << u"none"_s << 0.0;
    }

    void pricingZone()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, isActive);
        QFETCH(QString, type);
        QFETCH(double, value);
        const PricingZoneSnapshot zone = PricingZoneSnapshot::fromJson(Json::parseMap(json));
        QCOMPARE(zone.isActive, isActive);
        QCOMPARE(zone.defaultAdjustmentType, type);
        QCOMPARE(zone.defaultAdjustmentValue, value);
    }

    // Status is matched exactly, with no case folding and no trimming, so near misses count as
    // neither occupied nor reserved.
    void tableStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("occupied");
        QTest::addColumn<bool>("reserved");
        QTest::newRow("Occupied") << u"Occupied"_s << true << false;
        QTest::newRow("lower case") << u"occupied"_s << false << false;
        QTest::newRow("trailing blank") << u"Occupied "_s << false << false;
        QTest::newRow("Reserved") << u"Reserved"_s << false << true;
        QTest::newRow("RESERVED") << u"RESERVED"_s << false << false;
        QTest::newRow("Available") << u"Available"_s << false << false;
    }

    void tableStatus()
    {
        QFETCH(QString, status);
        QFETCH(bool, occupied);
        QFETCH(bool, reserved);
        const RestaurantTable t{.status = status};
        QCOMPARE(t.isOccupied(), occupied);
        QCOMPARE(t.isReserved(), reserved);
    }

    // Empty optionals are written as null with one exception: pricing_zone is left out altogether
    // when the table has none.
    void tableWrittenForm()
    {
        const RestaurantTable plain = RestaurantTable::fromJson(menuMap(R"({"id":5,"table_number":"T1"})"));
        QCOMPARE(Json::write(plain.toJson()),
                 QByteArray(R"({"id":5,"table_number":"T1","capacity":0,"status":"Available","position_x":0.0,)"
                            R"("position_y":0.0,"width":80.0,"height":80.0,"shape":"rectangle","zone":null,)"
                            R"("pricing_zone_id":null,"active_order_total":null})"));
        QVERIFY(!plain.toJson().contains(u"pricing_zone"_s));
        QCOMPARE(RestaurantTable::fromJson(plain.toJson()), plain);

        // Sets every field away from its default, so a key that is dropped or swapped alters
        // either the bytes or the table read back.
        const RestaurantTable zoned{
            .id = 8, .tableNumber = u"12"_s, .capacity = 4, .status = u"Occupied"_s, .positionX = 10.5,
            .positionY = 20.0, .width = 120.0, .height = 60.0, .shape = u"round"_s, .zone = u"Terrace"_s,
            .pricingZoneId = 3, .activeOrderTotal = 450.25,
            .pricingZone = PricingZoneSnapshot{.id = 3, .name = u"Terrace"_s, .isActive = true,
                                               .defaultAdjustmentType = u"percentage"_s,
                                               .defaultAdjustmentValue = 10.0}};
        QCOMPARE(Json::write(zoned.toJson()),
                 QByteArray(R"({"id":8,"table_number":"12","capacity":4,"status":"Occupied","position_x":10.5,)"
                            R"("position_y":20.0,"width":120.0,"height":60.0,"shape":"round","zone":"Terrace",)"
                            R"("pricing_zone_id":3,"active_order_total":450.25,"pricing_zone":{"id":3,)"
                            R"("name":"Terrace","is_active":true,"default_adjustment_type":"percentage",)"
                            R"("default_adjustment_value":10.0}})"));
        QCOMPARE(RestaurantTable::fromJson(zoned.toJson()), zoned);
        QCOMPARE(RestaurantTable::fromJson(Json::parseMap(Json::write(zoned.toJson()))), zoned);
    }

    // The hits are positions in the four-item list built by the test below, in ascending order. A
    // category of 0 searches them all, and "la" is found inside Mango Lassi, Salad Bowl and
    // Classic LATTE Tall, giving 0, 1 and 3.
    void searchMatchesLowerCasedNamesWithinTheCategory_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<qint64>("category");
        QTest::addColumn<QList<qsizetype>>("hits");
        QTest::newRow("capitals, one category") << u"LA"_s << qint64(2) << QList<qsizetype>{1, 3};
        QTest::newRow("every category") << u"la"_s << qint64(0) << QList<qsizetype>{0, 1, 3};
        QTest::newRow("empty query keeps the category") << QString() << qint64(2) << QList<qsizetype>{1, 2, 3};
        // The blank takes part in the match and meets the one between LATTE and Tall in item 3.
        QTest::newRow("trailing blank is kept") << u"latte "_s << qint64(0) << QList<qsizetype>{3};
        // Soup exists but belongs to category 2, so both conditions must hold for a hit.
        QTest::newRow("name of another category") << u"soup"_s << qint64(1) << QList<qsizetype>{};
        QTest::newRow("unknown category") << QString() << qint64(9) << QList<qsizetype>{};
    }

    void searchMatchesLowerCasedNamesWithinTheCategory()
    {
        QFETCH(QString, query);
        QFETCH(qint64, category);
        QFETCH(QList<qsizetype>, hits);
        // Builds an item with just the two fields these searches depend on.
        const auto named = [](const QString &name, qint64 categoryId) {
            MenuItem item;
            item.name = name;
            item.categoryId = categoryId;
            return item;
        };
        // The order matters: inserting or moving an item shifts the positions expected by the data
        // rows.
        const MenuSearchIndex index({named(u"Mango Lassi"_s, 1), named(u"Salad Bowl"_s, 2), named(u"Soup"_s, 2),
                                     named(u"Classic LATTE Tall"_s, 2)});
        QCOMPARE(index.search(query, category), hits);
        // Translates the expected positions into items, so itemsMatching is held to the same hits
        // in the same order as search.
        QList<MenuItem> expected;
        for (const qsizetype i : hits)
            expected.append(index.items().at(i));
        QCOMPARE(index.itemsMatching(query, category), expected);
    }
};

// As the Q_OBJECT class is defined in a .cpp, moc's output must be included after it, under a name
// that follows this file's name.
BRIVANTA_TEST_GUILESS_MAIN(TestMenuModels)
#include "tst_menu_models.moc"
