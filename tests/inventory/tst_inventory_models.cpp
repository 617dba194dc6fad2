// The inventory readers: strict fields that fail the whole reply, lenient
// numbers, defaults, and the nested menu item, pivot, ingredient and reporter
// forms; the wastage page key's equality.

#include <QTest>

#include "core/utils/json.h"
#include "features/inventory/models/inventory_models.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

namespace {

// Lets the single-case slots pass a raw string literal straight to the parser; the table-driven
// slots hold their JSON as QByteArray columns and call the parser themselves.
JsonMap inventoryModelJson(const char *text)
{
    return Json::parseMap(QByteArray(text));
}

} // namespace

// Small JSON replies go through the fromJson readers and the resulting fields are compared,
// without a server or a window. The readers follow two policies that the slots keep apart: some
// fields throw JsonError on a wrong type and so refuse the whole reply, others take numbers as
// text or fall back to a default. When a field moves from one policy to the other, its row has to
// move too.
class TestInventoryModels : public QObject
{
    Q_OBJECT

private slots:
    void ingredientReads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("stock");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<bool>("hasCost");
        QTest::addColumn<double>("cost");
        QTest::addColumn<bool>("hasSku");

        // With just an id, the unit falls back to "pcs" and the numbers to 0, while cost and SKU
        // stay absent, not zero or empty.
        QTest::newRow("only id") << QByteArray(R"({"id":3})") << QString() << u"pcs"_s << 0.0 << 0.0 << false << 0.0 << false;
        QTest::newRow("cost null") << QByteArray(R"({"id":3,"cost_per_unit":null})") << QString() << u"pcs"_s << 0.0 << 0.0 << false << 0.0
                                   << false;
        // A cost that is present but unreadable becomes 0 and still counts as set, unlike null or
        // a missing key, which leave it unset.
        QTest::newRow("cost of letters is 0") << QByteArray(R"({"id":3,"cost_per_unit":"abc"})") << QString() << u"pcs"_s << 0.0 << 0.0
                                              << true << 0.0 << false;
        QTest::newRow("numbers as text") << QByteArray(R"({"id":3,"name":"Flour","sku":"F1","unit":"kg","stock_quantity":"12.5",)"
                                                       R"("low_stock_threshold":"2","cost_per_unit":"40"})")
                                         << u"Flour"_s << u"kg"_s << 12.5 << 2.0 << true << 40.0 << true;
    }

    void ingredientReads()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, name);
        QFETCH(QString, unit);
        QFETCH(double, stock);
        QFETCH(double, threshold);
        QFETCH(bool, hasCost);
        QFETCH(double, cost);
        QFETCH(bool, hasSku);
        const Ingredient i = Ingredient::fromJson(Json::parseMap(json));
        QCOMPARE(i.id, 3);
        QCOMPARE(i.name, name);
        QCOMPARE(i.unit, unit);
        QCOMPARE(i.stockQuantity, stock);
        QCOMPARE(i.lowStockThreshold, threshold);
        QCOMPARE(i.costPerUnit.has_value(), hasCost);
        // Rows without a cost carry 0 in the cost column, so this line passes for them too; the
        // has_value check above is what tells an absent cost from a cost of 0.
        QCOMPARE(i.costPerUnit.value_or(0), cost);
        QCOMPARE(i.sku.has_value(), hasSku);
    }

    void strictFieldsFail_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("json");
        // An ingredient's id must be a JSON number, whereas a recipe takes the id "3" as text, as
        // the recipe rows further down show.
        QTest::newRow("ingredient id as text") << u"ingredient"_s << QByteArray(R"({"id":"3"})");
        QTest::newRow("ingredient name as number") << u"ingredient"_s << QByteArray(R"({"id":3,"name":5})");
        QTest::newRow("alert ingredient not an object") << u"alert"_s << QByteArray(R"({"id":1,"ingredient":[1]})");
        // The failure of a nested reader passes up through the outer one: a bad ingredient id
        // refuses the whole alert.
        QTest::newRow("alert nested ingredient strict") << u"alert"_s << QByteArray(R"({"id":1,"ingredient":{"id":"2"}})");
        QTest::newRow("recipe ingredients not a list") << u"recipe"_s << QByteArray(R"({"id":1,"ingredients":{}})");
        QTest::newRow("wastage notes as number") << u"wastage"_s << QByteArray(R"({"id":1,"notes":4})");
        QTest::newRow("page data not a list") << u"page"_s << QByteArray(R"({"data":"x"})");
        QTest::newRow("summary top items not a list") << u"summary"_s << QByteArray(R"({"top_items":3})");
    }

    void strictFieldsFail()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, json);
        const JsonMap map = Json::parseMap(json);
        // The results are dropped because what matters is whether a reader throws. The map is
        // parsed before the lambda, so a parse error cannot pass for the reader's refusal.
        const auto read = [&] {
            if (model == u"ingredient")
                Ingredient::fromJson(map);
            else if (model == u"alert")
                LowStockAlert::fromJson(map);
            else if (model == u"recipe")
                Recipe::fromJson(map);
            else if (model == u"wastage")
                WastageLog::fromJson(map);
            else if (model == u"page")
                WastagePageData::fromJson(map);
            else
                WastageSummary::fromJson(map);
        };
        // Passes when a JsonError is thrown; a normal return or an exception of another type fails
        // the row.
        QVERIFY_THROWS_EXCEPTION(JsonError, read());
    }

    void recipeMenuItemForms_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("menuItemId"); // -1: none
        QTest::addColumn<QString>("menuItemName"); // "-": none
        // With both forms present the nested object decides, so the id is 7 and not 9.
        QTest::newRow("nested wins") << QByteArray(R"({"id":1,"menu_item":{"id":7,"name":"Tikka"},"menu_item_id":9})") << qint64(7) << u"Tikka"_s;
        QTest::newRow("camel case nested") << QByteArray(R"({"id":1,"menuItem":{"id":8}})") << qint64(8) << u"-"_s;
        QTest::newRow("top-level id only") << QByteArray(R"({"id":1,"menu_item_id":9})") << qint64(9) << u"-"_s;
        // Without an id of its own the nested object still gives the name, and the id comes from
        // the top level. Both are read leniently: the number 5 becomes the text "5" and the text
        // "4" the number 4.
        QTest::newRow("nested without id") << QByteArray(R"({"id":1,"menu_item":{"name":5},"menu_item_id":"4"})") << qint64(4) << u"5"_s;
        QTest::newRow("none") << QByteArray(R"({"id":"3"})") << qint64(-1) << u"-"_s;
    }

    void recipeMenuItemForms()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, menuItemId);
        QFETCH(QString, menuItemName);
        const Recipe r = Recipe::fromJson(Json::parseMap(json));
        QCOMPARE(r.menuItemId.value_or(-1), menuItemId);
        QCOMPARE(r.menuItemName.value_or(u"-"_s), menuItemName);
    }

    // The bare 7 between the two ingredient objects is skipped and does not fail the reply, so two
    // lines remain. The amount comes from the nested pivot, here as text; a line without a pivot
    // has amount 0, a missing unit reads "pcs" and a missing name is empty. A recipe without the
    // list reads as having no lines, though a list of the wrong type throws.
    void recipeLinesAndIdLenient()
    {
        const Recipe r = Recipe::fromJson(inventoryModelJson(
            R"({"id":"3","ingredients":[{"id":2,"name":"Onion","pivot":{"amount":"0.25"}},7,{"id":4,"unit":"kg"}]})"));
        QCOMPARE(r.id, 3);
        QCOMPARE(r.ingredients.size(), 2);
        QCOMPARE(r.ingredients.at(0).amount, 0.25);
        QCOMPARE(r.ingredients.at(0).unit, u"pcs"_s);
        QCOMPARE(r.ingredients.at(1).amount, 0.0);
        QCOMPARE(r.ingredients.at(1).name, QString());
        QVERIFY(Recipe::fromJson(inventoryModelJson(R"({"id":1})")).ingredients.isEmpty());
    }

    void wastageForms_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("ingredientName");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("reporter"); // "-": none
        QTest::newRow("bare") << QByteArray(R"({"id":1})") << u"Unknown ingredient"_s << QString() << u"Other"_s << u"-"_s;
        // The entry has no unit of its own, so the ingredient's unit is used.
        QTest::newRow("unit from ingredient") << QByteArray(R"({"id":1,"ingredient":{"name":"Milk","unit":"l"},"reason":"Expired"})")
                                              << u"Milk"_s << u"l"_s << u"Expired"_s << u"-"_s;
        // The entry's own "ml" beats the ingredient's "l", and an ingredient object without a name
        // still gives the placeholder name.
        QTest::newRow("own unit first") << QByteArray(R"({"id":1,"unit":"ml","ingredient":{"unit":"l"},"reporter":{"name":"Asha"}})")
                                        << u"Unknown ingredient"_s << u"ml"_s << u"Other"_s << u"Asha"_s;
    }

    void wastageForms()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, ingredientName);
        QFETCH(QString, unit);
        QFETCH(QString, reason);
        QFETCH(QString, reporter);
        const WastageLog w = WastageLog::fromJson(Json::parseMap(json));
        QCOMPARE(w.ingredientName, ingredientName);
        QCOMPARE(w.unit, unit);
        QCOMPARE(w.reason, reason);
        QCOMPARE(w.reporterName.value_or(u"-"_s), reporter);
    }

    void wastagePageAndSummary()
    {
        // The fraction of a total is cut off, not rounded: 31.9 reads 31. The page number is taken
        // from text, and a reply without "data" is an empty page, not a failure.
        const WastagePageData empty = WastagePageData::fromJson(inventoryModelJson(R"({"current_page":"2","total":31.9})"));
        QVERIFY(empty.logs.isEmpty());
        QCOMPARE(empty.currentPage, 2);
        QCOMPARE(empty.total, 31);
        // Costs are accepted as number or text, and an item without an ingredient stays in the
        // list under the placeholder name.
        const WastageSummary s = WastageSummary::fromJson(
            inventoryModelJson(R"({"monthly_loss":"1250.5","top_items":[{"total_cost":900,"ingredient":{"name":"Paneer"}},{"total_cost":"12"}]})"));
        QCOMPARE(s.monthlyLoss, 1250.5);
        QCOMPARE(s.topItems.size(), 2);
        QCOMPARE(s.topItems.at(0).name, u"Paneer"_s);
        QCOMPARE(s.topItems.at(1).name, u"Unknown ingredient"_s);
        QCOMPARE(s.topItems.at(1).totalCost, 12.0);
    }

    // The query is used as a key, so equal queries must also hash alike, or a hash lookup would
    // miss an entry that is there. Reason and page both take part in the comparison, and a reason
    // that is set but empty differs from no reason. The extra parentheses keep the commas inside
    // the braces from splitting the macro's arguments.
    void wastageQueryEquality()
    {
        QCOMPARE((WastageQuery{std::nullopt, 1}), (WastageQuery{std::nullopt, 1}));
        QCOMPARE(qHash(WastageQuery{std::nullopt, 1}), qHash(WastageQuery{std::nullopt, 1}));
        QVERIFY((WastageQuery{u"Expired"_s, 1}) != (WastageQuery{u"Expired"_s, 2}));
        QVERIFY((WastageQuery{u"Expired"_s, 1}) != (WastageQuery{std::nullopt, 1}));
        QVERIFY((WastageQuery{QString(), 1}) != (WastageQuery{std::nullopt, 1}));
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestInventoryModels)
#include "tst_inventory_models.moc"
