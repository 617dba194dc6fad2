// The report readers over small JSON fixtures: where the summary's figures
// are read from, lenient numbers, strict texts failing the whole payload,
// category name fallbacks, and every peak-hours shape.

#include <QTest>

#include "core/utils/json.h"
#include "features/analytics/models/report_models.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

namespace {

// Takes the fixture as a plain C string, so the text ends at its first zero byte. It is read as a
// map, so it suits the record readers and not a payload that is a bare list.
JsonMap reportFixture(const char *json)
{
    return Json::parseMap(QByteArray(json));
}

// Flattens the heatmap into one line so that a single comparison covers days, hours, counts,
// revenue and their order. Cells are joined by commas and days by bars: Monday with 4 orders at 9
// and 7 at 10 gives "Mon:9=4/0,10=7/0". A day kept without cells would still show as "Mon:", so a
// dropped day can be told from an empty one.
QString describeHeatmap(const PeakHoursData &data)
{
    QStringList days;
    for (const PeakHoursDay &day : data.heatmap) {
        QStringList hours;
        for (const auto &cell : day.hours)
            hours << u"%1=%2/%3"_s.arg(cell.first).arg(cell.second.orderCount).arg(cell.second.revenue);
        days << day.day + u':' + hours.join(u',');
    }
    return days.join(u'|');
}

} // namespace

class TestReportModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before summaryFigures and then runs that test once for each row. The
    // values of a row must follow the order and the exact types of the columns, hence the qint64
    // casts and the _s literals.
    void summaryFigures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("revenue");
        QTest::addColumn<qint64>("orders");
        QTest::addColumn<double>("average");
        QTest::addColumn<QString>("lists"); // top items | order types

        // The 99 at the root and the 7 of the previous period are decoys: neither may leak into
        // the result once a current period is there.
        QTest::newRow("current period over the root")
            << QByteArray(R"({"revenue":99,"current_period":{"revenue":1500.5,"order_count":3,"avg_order_value":500.17},"previous_period":{"revenue":7}})")
            << 1500.5 << qint64(3) << 500.17 << u"|"_s;
        // A null period counts as absent and not as malformed, and the missing average becomes 0.
        QTest::newRow("current period null: the root")
            << QByteArray(R"({"revenue":99,"order_count":2,"current_period":null})") << 99.0 << qint64(2) << 0.0 << u"|"_s;
        // The thousands comma is dropped, so "1,250.50" reads as 1250.5, while "abc" gives 0 and
        // does not fail the payload.
        QTest::newRow("numbers as text and fractions")
            << QByteArray(R"({"revenue":"1,250.50","order_count":"12","avg_order_value":"abc"})") << 1250.5 << qint64(12) << 0.0 << u"|"_s;
        // 12.9 becomes 12 and not 13: counts are cut, not rounded.
        QTest::newRow("count a fraction is cut") << QByteArray(R"({"order_count":12.9})") << 0.0 << qint64(12) << 0.0 << u"|"_s;
        QTest::newRow("count in letters") << QByteArray(R"({"order_count":"twelve"})") << 0.0 << qint64(0) << 0.0 << u"|"_s;
        // The two raw strings join into one JSON text. The second item has neither an id, a menu
        // item nor a category, so it reads as id 0, "Unknown" and, for the category, the "-" this
        // test writes for an empty optional. Its 2.9 sold is cut to 2.
        QTest::newRow("lists in order, defaults")
            << QByteArray(R"({"top_items":[{"menu_item_id":4,"total_sold":"7","menu_item":{"name":"Latte","category":{"name":"Drinks"}}},)"
                          R"({"total_sold":2.9}],"order_type_breakdown":[{"order_type":"Dine-in","count":3},{"count":"1"}]})")
            << 0.0 << qint64(0) << 0.0 << u"4 Latte 7 Drinks,0 Unknown 2 -|Dine-in 3,Unknown 1"_s;
        // Null stands for a missing menu item here, whereas a text in the same place fails the
        // payload in malformedPayloadFailsWhole.
        QTest::newRow("menu item null is unnamed")
            << QByteArray(R"({"top_items":[{"menu_item":null,"total_sold":1}]})") << 0.0 << qint64(0) << 0.0 << u"0 Unknown 1 -|"_s;
    }

    void summaryFigures()
    {
        QFETCH(QByteArray, json);
        const DateRangeSummary summary = DateRangeSummary::fromJson(Json::parseMap(json));
        QFETCH(double, revenue);
        // QCOMPARE allows doubles a tiny relative difference, but against 0.0 only zero itself
        // passes, so the rows with a default stay exact.
        QCOMPARE(summary.revenue, revenue);
        QFETCH(qint64, orders);
        QCOMPARE(summary.orderCount, orders);
        QFETCH(double, average);
        QCOMPARE(summary.avgOrderValue, average);
        QStringList items;
        for (const TopItemReport &item : summary.topItems)
            items << u"%1 %2 %3 %4"_s.arg(item.menuItemId).arg(item.name).arg(item.totalSold).arg(item.categoryName.value_or(u"-"_s));
        QStringList types;
        for (const OrderTypeBreakdown &type : summary.orderTypeBreakdown)
            types << u"%1 %2"_s.arg(type.orderType).arg(type.count);
        QFETCH(QString, lists);
        // Both lists are put into one text, so a changed order or an extra row shows as well as a
        // wrong value. Two empty lists leave just the bar.
        QCOMPARE(items.join(u',') + u'|' + types.join(u','), lists);
    }

    // Each row breaks one field and names the reader to try. Numbers are lenient, but a text field
    // or a container of the wrong kind must throw, so that a caller never gets a half-read report.
    void malformedPayloadFailsWhole_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("record"); // 0 summary, 1 staff, 2 payment, 3 order type

        // The 5 is not turned into the text "5", unlike in CategoryPerformance, which accepts a
        // number as a name.
        QTest::newRow("item name a number") << QByteArray(R"({"top_items":[{"menu_item":{"name":5}}]})") << 0;
        QTest::newRow("menu item a text") << QByteArray(R"({"top_items":[{"menu_item":"Latte"}]})") << 0;
        QTest::newRow("category a list") << QByteArray(R"({"top_items":[{"menu_item":{"name":"A","category":[]}}]})") << 0;
        QTest::newRow("category name an object") << QByteArray(R"({"top_items":[{"menu_item":{"name":"A","category":{"name":{}}}}]})") << 0;
        QTest::newRow("top item not an object") << QByteArray(R"({"top_items":[3]})") << 0;
        QTest::newRow("top items an object") << QByteArray(R"({"top_items":{"a":1}})") << 0;
        QTest::newRow("order types a text") << QByteArray(R"({"order_type_breakdown":"x"})") << 0;
        // The root holds a usable revenue, yet a list in place of the period must fail and not
        // fall back to the root as null does.
        QTest::newRow("current period a list") << QByteArray(R"({"current_period":[],"revenue":5})") << 0;
        QTest::newRow("order type a number in the period")
            << QByteArray(R"({"current_period":{"order_type_breakdown":[{"order_type":1}]}})") << 0;
        QTest::newRow("staff name a number") << QByteArray(R"({"name":7})") << 1;
        QTest::newRow("method a bool") << QByteArray(R"({"method":true})") << 2;
        QTest::newRow("order type an object") << QByteArray(R"({"order_type":{}})") << 3;
    }

    void malformedPayloadFailsWhole()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, record);
        // Parsed outside the checks below, so only a JsonError thrown by the reader itself can
        // satisfy them.
        const JsonMap map = Json::parseMap(json);
        switch (record) {
        case 0: QVERIFY_THROWS_EXCEPTION(JsonError, DateRangeSummary::fromJson(map)); break;
        case 1: QVERIFY_THROWS_EXCEPTION(JsonError, StaffPerformance::fromJson(map)); break;
        case 2: QVERIFY_THROWS_EXCEPTION(JsonError, PaymentMethodReport::fromJson(map)); break;
        default: QVERIFY_THROWS_EXCEPTION(JsonError, OrderTypeBreakdown::fromJson(map)); break;
        }
    }

    // The rows set out the order in which a name is looked for: category_name, then name, then the
    // name inside category, then "Unknown".
    void categoryNames_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");

        QTest::newRow("category name first") << QByteArray(R"({"category_name":"Mains","name":"Drinks"})") << u"Mains"_s;
        // Two spaces count as no name, so the search goes on, and it stops at name before it
        // reaches the category object.
        QTest::newRow("blank category name: name") << QByteArray(R"({"category_name":"  ","name":"Drinks","category":{"name":"Bar"}})") << u"Drinks"_s;
        // The spaces around " Bar " are trimmed from the result.
        QTest::newRow("only the category object") << QByteArray(R"({"category_name":null,"category":{"name":" Bar "}})") << u"Bar"_s;
        QTest::newRow("a number names it") << QByteArray(R"({"category_name":5})") << u"5"_s;
        QTest::newRow("a fraction names it") << QByteArray(R"({"name":2.5})") << u"2.5"_s;
        // A text in place of the category object is passed over here, while a list as the category
        // of a top item fails the summary.
        QTest::newRow("category not an object") << QByteArray(R"({"category":"Bar"})") << u"Unknown"_s;
        QTest::newRow("none of the three") << QByteArray(R"({"order_count":3})") << u"Unknown"_s;
    }

    void categoryNames()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, name);
        QCOMPARE(CategoryPerformance::fromJson(Json::parseMap(json)).name, name);
    }

    void rowDefaultsAndNumbers()
    {
        // Covers the numeric forms in one row: "9" as an id, 4.7 cut to 4, and a revenue whose
        // currency sign and comma are dropped to give 1200.5. The name is left out to get its
        // default.
        const StaffPerformance staff = StaffPerformance::fromJson(reportFixture(R"({"user_id":"9","order_count":4.7,"revenue":"₹1,200.50","avg_order_value":300})"));
        QCOMPARE(staff.name, u"Unknown"_s);
        QCOMPARE(staff.userId, 9);
        QCOMPARE(staff.orderCount, 4);
        QCOMPARE(staff.revenue, 1200.5);
        QCOMPARE(staff.avgOrderValue, 300.0);

        // A missing method reads as "Other" and not as "Unknown", the default of the other
        // records.
        const PaymentMethodReport payment = PaymentMethodReport::fromJson(reportFixture(R"({"count":"12","total_amount":"450.5","amount_share":33.333})"));
        QCOMPARE(payment.method, u"Other"_s);
        QCOMPARE(payment.count, 12);
        QCOMPARE(payment.totalAmount, 450.5);
        QCOMPARE(payment.amountShare, 33.333);

        // Neither the unreadable count nor the null revenue throws; both become 0.
        const CategoryPerformance category = CategoryPerformance::fromJson(reportFixture(R"({"category_id":3,"name":"Mains","order_count":"x","revenue":null})"));
        QCOMPARE(category.categoryId, 3);
        QCOMPARE(category.orderCount, 0);
        QCOMPARE(category.revenue, 0.0);
    }

    void peakHours_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("heatmap");
        QTest::addColumn<qint64>("maxOrders");

        QTest::newRow("map of days, max absent: from the cells")
            << QByteArray(R"({"heatmap":{"Mon":{"9":{"order_count":4},"10":{"order_count":7,"revenue":"70.5"}}}})")
            << u"Mon:9=4/0,10=7/70.5"_s << qint64(7);
        // A maximum of 0 is treated as not given, so it is taken from the busiest cell, here 7.
        QTest::newRow("max 0: from the cells")
            << QByteArray(R"({"heatmap":{"Mon":{"9":{"order_count":4},"10":{"order_count":7}}},"max_orders":0})")
            << u"Mon:9=4/0,10=7/0"_s << qint64(7);
        // A positive maximum is kept even though the busiest cell has only 4 orders.
        QTest::newRow("max given")
            << QByteArray(R"({"heatmap":{"Mon":{"9":{"order_count":4}}},"max_orders":"12"})") << u"Mon:9=4/0"_s << qint64(12);
        QTest::newRow("bare heatmap object") << QByteArray(R"({"Sat":{"20":{"order_count":2}}})") << u"Sat:20=2/0"_s << qint64(2);
        // The cell without an hour is dropped before the maximum is worked out: its 9 orders would
        // otherwise show there in place of 2. The bare 5 is dropped too.
        QTest::newRow("day as a list of cells")
            << QByteArray(R"({"heatmap":{"Fri":[{"hour":18,"order_count":1},{"hour_of_day":" 19 ","order_count":2},{"order_count":9},5]}})")
            << u"Fri:18=1/0,19=2/0"_s << qint64(2);
        // Wednesday has no hours, so the record itself is read as a cell at hour 0. The record
        // without a day name and the cell without an hour are left out, which is why the maximum
        // is 3 and not 8 or 5.
        QTest::newRow("list of day records")
            << QByteArray(R"({"heatmap":[{"day_name":"Tue","hours":[{"hour":13,"order_count":2},{"order_count":5}]},)"
                          R"({"day":"Wed","order_count":3},{"order_count":8},{"label":"Thu","hours":{"7":{"order_count":1}}},"x"]})")
            << u"Tue:13=2/0|Wed:0=3/0|Thu:7=1/0"_s << qint64(3);
        // An index serves as the day's name when there is no other, and a blank day_name gives way
        // to name.
        QTest::newRow("bare list, day index and hour index")
            << QByteArray(R"([{"day_index":2,"hour_index":4,"order_count":6},{"day_name":" ","name":"Sun","hour":1,"order_count":1}])")
            << u"2:4=6/0|Sun:1=1/0"_s << qint64(6);
        // Monday ends up with no cell and so is left out altogether.
        QTest::newRow("numbers and empty objects are no cells")
            << QByteArray(R"({"heatmap":{"Mon":{"9":4,"10":{}},"Tue":{"1":{"order_count":1}}}})") << u"Tue:1=1/0"_s << qint64(1);
        // The number 9 and the text "9" are one slot. The later count replaces the earlier, giving
        // 5 and not the sum 6.
        QTest::newRow("later cell of the same slot wins")
            << QByteArray(R"({"heatmap":[{"day_name":"Mon","hours":[{"hour":9,"order_count":1},{"hour":"9","order_count":5}]}]})")
            << u"Mon:9=5/0"_s << qint64(5);
        QTest::newRow("day value a text adds nothing") << QByteArray(R"({"heatmap":{"Mon":"busy"}})") << QString() << qint64(0);
        QTest::newRow("a number") << QByteArray("42") << QString() << qint64(0);
        QTest::newRow("null") << QByteArray("null") << QString() << qint64(0);
    }

    void peakHours()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, heatmap);
        QFETCH(qint64, maxOrders);
        // Json::parse is used here and not parseMap, because the rows include a list, a number and
        // null at the root.
        const PeakHoursData data = PeakHoursData::fromPayload(Json::parse(json));
        QCOMPARE(describeHeatmap(data), heatmap);
        QCOMPARE(data.maxOrders, maxOrders);
    }

    void peakHoursNamesAndTime()
    {
        // For an object the keys are the names and the values 1 and 2 are ignored.
        PeakHoursData data = PeakHoursData::fromPayload(Json::parse(R"({"day_names":{"Mon":1,"Tue":2},"peak_time":"Mon 20:00"})"));
        QCOMPARE(data.dayNames, QStringList({u"Mon"_s, u"Tue"_s}));
        QCOMPARE(data.peakTime, std::optional<QString>(u"Mon 20:00"_s));
        // In a list each entry is turned into text, so null becomes the word "null" and keeps its
        // place; dropping it would shift the names after it.
        data = PeakHoursData::fromPayload(Json::parse(R"({"day_names":["Mon",null,3],"peak_time":20})"));
        QCOMPARE(data.dayNames, QStringList({u"Mon"_s, u"null"_s, u"3"_s}));
        QCOMPARE(data.peakTime, std::optional<QString>(u"20"_s));
        data = PeakHoursData::fromPayload(Json::parse(R"({"day_names":"Mon","peak_time":null})"));
        QVERIFY(data.dayNames.isEmpty());
        QVERIFY(!data.peakTime);
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the moc output must be included after
// it, as below.
BRIVANTA_TEST_GUILESS_MAIN(TestReportModels)
#include "tst_report_models.moc"
