// The inventory's arithmetic and texts: quantities, money forms, dates, low
// stock, stock value, typed numbers and the recipe lines worth sending.

#include <limits>

#include <QTest>

#include "core/utils/json.h"
#include "core/utils/money.h"
#include "features/inventory/models/inventory_formats.h"
#include "features/inventory/providers/inventory_patches.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

// Qt Test runs a slot once per row when a slot of the same name ending in _data supplies rows, and
// QFETCH reads the columns by name and type. The slots share no state and build their own inputs,
// so one can be run alone or moved without touching the others. Expected values are written out as
// literals, not computed with the code under check.
class TestInventoryFormats : public QObject
{
    Q_OBJECT

private slots:
    void texts_data()
    {
        // The kind picks the formatter in texts(): "quantity", "whole" and "rupees" are matched by
        // name and whatever is left, here "loss", takes the last branch. A new kind needs its own
        // branch there, or it is silently compared against the form that shows decimals for
        // fractions.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole quantity") << u"quantity"_s << 12.0 << u"12.0"_s;
        QTest::newRow("fraction") << u"quantity"_s << 2.5 << u"2.5"_s;
        QTest::newRow("quarter") << u"quantity"_s << 0.25 << u"0.25"_s;
        // As doubles 0.1 + 0.2 is not exactly 0.3, and the expected text keeps the tail: a
        // quantity is written with the digits that read back as the same double, not rounded.
        QTest::newRow("no float noise") << u"quantity"_s << 0.1 + 0.2 << u"0.30000000000000004"_s;
        QTest::newRow("negative stock") << u"quantity"_s << -1.5 << u"-1.5"_s;
        // Large and small amounts stay decimals: 'g' wrote these "1e+05" and "5e-04".
        QTest::newRow("100,000 g") << u"quantity"_s << 100000.0 << u"100000.0"_s;
        QTest::newRow("0.0005 kg") << u"quantity"_s << 0.0005 << u"0.0005"_s;
        QTest::newRow("tiny") << u"quantity"_s << 1e-7 << u"0.0000001"_s;
        QTest::newRow("beyond 64 bits") << u"quantity"_s << 1e21 << u"1000000000000000000000.0"_s;
        QTest::newRow("negative large") << u"quantity"_s << -2500000.0 << u"-2500000.0"_s;
        // Negative zero equals zero but carries a sign bit that a plain conversion would print as
        // "-0.0".
        QTest::newRow("negative zero") << u"quantity"_s << -0.0 << u"0.0"_s;
        QTest::newRow("not a number") << u"quantity"_s << std::numeric_limits<double>::quiet_NaN() << u"nan"_s;
        QTest::newRow("infinite") << u"quantity"_s << -std::numeric_limits<double>::infinity() << u"-inf"_s;
        // The whole form rounds to the nearest rupee: 499.6 gives 500, where cutting the fraction
        // off would give 499.
        QTest::newRow("value rounded") << u"whole"_s << 499.6 << u"₹500"_s;
        QTest::newRow("value without separators") << u"whole"_s << 123456.0 << u"₹123456"_s;
        QTest::newRow("cost 2 decimals") << u"rupees"_s << 40.0 << u"₹40.00"_s;
        QTest::newRow("loss whole") << u"loss"_s << 1250.0 << u"₹1250"_s;
        // A fraction brings in both decimals, so 1250.5 reads 1250.50, while the whole 1250.0
        // above stays 1250.
        QTest::newRow("loss fraction") << u"loss"_s << 1250.5 << u"₹1250.50"_s;
        QTest::newRow("loss zero") << u"loss"_s << 0.0 << u"₹0"_s;
        // Whole amounts past the 64-bit range were cast to an integer.
        QTest::newRow("loss past 64 bits") << u"loss"_s << 1e19 << u"₹10000000000000000000"_s;
        QTest::newRow("loss far past 64 bits") << u"loss"_s << -1e20 << u"₹-100000000000000000000"_s;
        // 9.3e18 lies just above the largest signed 64-bit integer, about 9.22e18, so this row
        // catches a cast that 1e18 would still survive.
        QTest::newRow("value past 64 bits") << u"whole"_s << 9.3e18 << u"₹9300000000000000000"_s;
    }

    void texts()
    {
        QFETCH(QString, kind);
        QFETCH(double, value);
        QFETCH(QString, text);
        if (kind == u"quantity")
            QCOMPARE(InventoryFormats::quantity(value), text);
        else if (kind == u"whole")
            QCOMPARE(formatRupees(value, RupeeDecimals::None), text);
        else if (kind == u"rupees")
            QCOMPARE(formatRupees(value), text);
        else
            QCOMPARE(formatRupees(value, RupeeDecimals::WhenFractional), text);
    }

    void wastageDates_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("shown");
        // The day is taken as written in the text, not moved to the machine's zone: at +05:30 this
        // moment would already be 05:00 on 4 January.
        QTest::newRow("utc kept") << u"2026-01-03T23:30:00.000000Z"_s << u"03 Jan 2026"_s;
        // The opposite case: in UTC this is 19:30 on 27 February, yet the 28th of the text is
        // shown.
        QTest::newRow("offset kept") << u"2026-02-28T01:00:00+05:30"_s << u"28 Feb 2026"_s;
        QTest::newRow("local") << u"2026-12-15T09:00:00"_s << u"15 Dec 2026"_s;
        QTest::newRow("unreadable") << u"yesterday"_s << u"yesterday"_s;
    }

    void wastageDates()
    {
        QFETCH(QString, iso);
        QFETCH(QString, shown);
        QCOMPARE(InventoryFormats::wastageDate(iso), shown);
    }

    // An ingredient is low when its stock is at or below its threshold, so 5 of 5 counts. Eggs
    // keep the default threshold and have no cost: with 3 in stock they are not low, and they add
    // nothing to the value, which is 12.5 × 40 = 500 from the flour alone.
    void lowStockAndValue()
    {
        Ingredient atThreshold;
        atThreshold.stockQuantity = 5;
        atThreshold.lowStockThreshold = 5;
        Ingredient flour;
        flour.stockQuantity = 12.5;
        flour.lowStockThreshold = 2;
        flour.costPerUnit = 40;
        Ingredient eggs;
        eggs.stockQuantity = 3;
        QVERIFY(InventoryFormats::isLow(atThreshold));
        QVERIFY(!InventoryFormats::isLow(flour));
        QCOMPARE(InventoryFormats::lowCount({atThreshold, flour, eggs}), 1);
        QCOMPARE(InventoryFormats::inventoryValue({flour, eggs}), 500.0);
        QCOMPARE(InventoryFormats::inventoryValue({}), 0.0);
    }

    // The whole trimmed text must read as a number, so "12 kg" is refused and not cut down to 12.
    // Negative numbers do read, which leaves range checks to the caller.
    void typedNumbers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<double>("value");
        QTest::newRow("empty is the blank value") << QString() << true << 7.0;
        QTest::newRow("blanks") << u"   "_s << true << 7.0;
        QTest::newRow("number with blanks") << u" 1.5 "_s << true << 1.5;
        QTest::newRow("number then unit refused") << u"12 kg"_s << false << 0.0;
        QTest::newRow("letters refused") << u"abc"_s << false << 0.0;
        QTest::newRow("negative reads") << u"-2"_s << true << -2.0;
    }

    void typedNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(bool, reads);
        QFETCH(double, value);
        // The 7.0 is the value a blank field stands for. It differs from 0 so that a blank taken
        // for zero, or for a refusal, would show.
        const std::optional<double> read = InventoryFormats::numberField(typed, 7.0);
        QCOMPARE(read.has_value(), reads);
        if (reads)
            QCOMPARE(*read, value);
    }

    void recipeLines()
    {
        using Line = InventoryFormats::RecipeDraftLine;
        // Five of the seven drafts drop out: zero, negative, letters, blank amount and no
        // ingredient chosen. The two that stay both name ingredient 1, so a repeated ingredient is
        // sent as two lines, in draft order, and not merged.
        const QList<Line> drafts{{1, u" 1.5 "_s}, {2, u"0"_s}, {3, u"-1"_s}, {4, u"abc"_s}, {5, QString()}, {std::nullopt, u"2"_s}, {1, u"2"_s}};
        const QList<JsonMap> sent = InventoryFormats::validRecipeLines(drafts);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).value(u"id"_s).toInteger(), 1);
        QCOMPARE(sent.at(0).value(u"amount"_s).toDouble(), 1.5);
        QCOMPARE(sent.at(1).value(u"amount"_s).toDouble(), 2.0);

        Recipe assigned;
        assigned.menuItemId = 4;
        assigned.ingredients = {RecipeIngredientLink{}, RecipeIngredientLink{}};
        Recipe zero;
        zero.menuItemId = 0;
        Recipe negative;
        negative.menuItemId = -3;
        negative.ingredients = {RecipeIngredientLink{}};
        // A recipe counts as assigned when its menu item id is above 0, so 4 counts while 0, -3
        // and an absent id do not. The links are summed whether or not the recipe is assigned: 2 +
        // 0 + 1 = 3.
        QCOMPARE(InventoryFormats::assignedCount({assigned, zero, negative, Recipe{}}), 1);
        QCOMPARE(InventoryFormats::linkCount({assigned, zero, negative}), 3);
    }

    // The offline patches edit cached pages whose numbers came from a reply or
    // a stored copy: a total past the 64-bit range reads as the largest
    // integer and must neither wrap when one entry is logged nor when one is
    // taken away.
    void offlinePatchTotals_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("logs");
        QTest::addColumn<qint64>("total");
        // The rows splice this tail after their own total, which makes a complete page such as
        // {"total":41,"data":[...]}. The totals need not match the two entries.
        const QByteArray entries = R"("data":[{"id":1},{"id":2}])";
        QTest::newRow("log onto 41") << R"({"total":41,)" + entries + '}' << true << qint64(42);
        QTest::newRow("log onto 1e308") << R"({"total":1e308,)" + entries + '}' << true << std::numeric_limits<qint64>::max();
        QTest::newRow("log onto the largest integer") << R"({"total":9223372036854775807,)" + entries + '}' << true << std::numeric_limits<qint64>::max();
        QTest::newRow("delete from 5") << R"({"total":5,)" + entries + '}' << false << qint64(4);
        QTest::newRow("delete from 0") << R"({"total":0,)" + entries + '}' << false << qint64(0);
        // This total reads as the smallest integer, where taking one away would wrap to a huge
        // positive number; the result is held at 0, as it is when deleting from 0.
        QTest::newRow("delete from -1e308") << R"({"total":-1e308,)" + entries + '}' << false << qint64(0);
    }
    void offlinePatchTotals()
    {
        QFETCH(QByteArray, page);
        QFETCH(bool, logs);
        QFETCH(qint64, total);
        const JsonValue cached = Json::parse(page);
        JsonMap entry;
        entry.insert(u"id"_s, qint64(-5));
        // Id 1 is on the page, so the removal really takes one entry and the total falls by one,
        // as from 5 to 4.
        const JsonValue patched = logs ? InventoryPatches::withLoggedEntry(cached, entry) : InventoryPatches::withoutEntries(cached, {1});
        QCOMPARE(patched.toMap().value(u"total"_s).toInteger(), total);
    }

    // Ids are compared as 64-bit integers: a whole double names the row of
    // that integer, one no 64-bit integer holds names none.
    void offlinePatchIds()
    {
        // 9223372036854775808 is 2^63, one more than a 64-bit integer holds, while its negative is
        // exactly the smallest one. The text "7" and the fraction 2.5 stand beside the ids they
        // must not be mistaken for.
        const JsonValue page = Json::parse(R"({"data":[{"id":3.0},{"id":1e308},{"id":-1e308},{"id":9223372036854775808.0},)"
                                           R"({"id":-9223372036854775808.0},{"id":"7"},{"id":7},{"id":2.5}]})");
        QList<JsonMap> removed;
        // Asking for the largest integer must not take the 2^63 row by clamping, nor asking for 2
        // the 2.5 row by cutting the fraction. The last argument collects the removed entries in
        // page order.
        InventoryPatches::withoutEntries(page, {3, 7, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), 2}, &removed);
        QList<double> ids;
        for (const JsonMap &entry : removed)
            ids << entry.value(u"id"_s).toDouble();
        QCOMPARE(ids, QList<double>({3.0, -9223372036854775808.0, 7.0}));
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestInventoryFormats)
#include "tst_inventory_formats.moc"
