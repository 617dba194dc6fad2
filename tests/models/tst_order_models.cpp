/*
 * Checks how orders, their lines and their bill splits are read from JSON, written back and
 * copied. Test input goes through Json::parseMap and a fromJson function; the checks then look at
 * single fields, at the exact text Json::write gives for toJson, or at equality after a round
 * trip. Reading is strict about ids, required text and structure, where a wrong kind throws
 * JsonError, and lenient about amounts, the table number and a line's round. QTest runs
 * initTestCase first, and the expected times rely on the zone set there. A function ending in
 * _data fills the table from which its namesake runs once per row.
 */
#include <QSignalSpy>
#include <QTest>

#include "core/utils/date_time_utils.h"
#include "core/utils/json.h"
#include "features/pos/models/order_models.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;

using namespace brivanta;

namespace {

// Shortens the object literals used as input. The text has to be a JSON object, since the result
// is a map.
JsonMap m(const QByteArray &text)
{
    return Json::parseMap(text);
}

// A backend order detail reply as it arrives: mixed kinds, the add-on row
// shape of the backend, a split with a payment and a by-items share.
const QByteArray BackendOrder = R"({
  "id": 1042, "table_number": 12, "status": "Pending", "payment_status": "Unpaid",
  "total_price": "1,250.50", "paid_amount": 0, "subtotal": "1190.95", "tax_amount": 59.55,
  "discount_total": null, "order_type": "Dine-in", "created_at": "2025-03-01T13:15:10.000000Z",
  "guest_name": "Asha", "guest_phone": null, "extra_key": "ignored",
  "items": [{
    "id": 77, "menu_item_id": 12, "quantity": 2, "price": "160.50", "line_subtotal": 321,
    "menu_item": {"id": 12, "name": "Latte", "price": "120.00", "category_id": 3},
    "menu_item_variation_id": 31, "variation": {"id": 31, "name": "Large"},
    "addons": [{"menu_item_id": 9, "unit_price": 20, "quantity": 2, "name": "Shot"}],
    "round": "2", "line_id": "12_31_9:2", "is_locked": "1"
  }],
  "bill_splits": [{
    "id": 5, "order_id": 1042, "label": "Guest 1", "split_type": "by_items", "amount": "160.5",
    "tax_amount": 8, "tip_amount": null, "paid": 1, "payment_id": 300,
    "payment": {"payment_method": "card", "reference": "X1"},
    "items": [{"id": 9, "bill_split_id": 5, "order_item_id": 77, "quantity": 0.5, "amount": "80.25",
               "order_item": {"id": 77, "menu_item_id": 12, "quantity": 2, "menu_item": {"id": 12, "name": "Latte"}}}]
  }]
})";

// The name is the same text fromJson falls back to when a line has no menu item, so toJson writes
// "menu_item":null for this line instead of an object with that name. The source id equals the
// line's own id, which is also what reading gives when the key is absent.
OrderItemData shortLine()
{
    return OrderItemData{.id = 1, .menuItemId = 4, .name = u"Unknown Item"_s, .quantity = 1, .price = 10.0,
                         .lineSubtotal = 10.0, .sourceOrderItemId = 1};
}

// The time is built in local time, so call this only once initTestCase has set the zone. The 250
// ms are there to show that fractions of a second survive writing.
OrderData minimalOrder()
{
    // 18:45:10.250 at +05:30 is 13:15:10.250 UTC, the text writtenForm expects for created_at.
    return OrderData{.id = 1042, .status = u"Pending"_s,
                     .createdAt = QDateTime(QDate(2025, 3, 1), QTime(18, 45, 10, 250), Qt::LocalTime)};
}

} // namespace

// Lets OrderData be the type of a test data column, as roundTrip_data needs. The macro specialises
// a Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(OrderData)

class TestOrderModels : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this once, before the test functions and their _data functions, so the times
    // built in either already use this zone.
    void initTestCase()
    {
        // A local zone away from UTC, so local and UTC readings of a time differ.
        qputenv("TZ", "<+0530>-5:30");
    }

    // Reads the whole reply once and looks at the fields whose JSON kind differs from the kind of
    // the member, or whose value comes from a nested object.
    void readsBackendOrder()
    {
        const OrderData order = OrderData::fromJson(m(BackendOrder));
        QCOMPARE(order.id, 1042);
        // The reply holds the number 12; table numbers are kept as text because names such as "T4"
        // are valid too.
        QCOMPARE(order.tableNumber, std::optional<QString>(u"12"_s));
        // "1,250.50" arrives as text with a thousands separator, which has to be dropped before
        // the conversion.
        QCOMPARE(order.totalPrice, 1250.5);
        QCOMPARE(order.subtotal, 1190.95);
        // An amount given as null becomes 0.0, whereas the null guest_phone below stays an empty
        // optional.
        QCOMPARE(order.discountTotal, 0.0);
        QCOMPARE(order.isOffline, false);
        QCOMPARE(order.guestPhone, std::nullopt);
        QCOMPARE(order.createdAt.timeSpec(), Qt::LocalTime);
        // QDateTime compares instants, so local 18:45:10 equals 13:15:10 UTC. That equality says
        // nothing about the zone the value is held in, hence the separate timeSpec check above.
        QCOMPARE(order.createdAt, QDateTime(QDate(2025, 3, 1), QTime(13, 15, 10), Qt::UTC));

        QCOMPARE(order.items.size(), 1);
        const OrderItemData &line = order.items.first();
        // The row has no name of its own; the name comes from the nested menu_item.
        QCOMPARE(line.name, u"Latte"_s);
        // The line keeps its own price of 160.50, while the menu item below keeps 120.00. Neither
        // may overwrite the other.
        QCOMPARE(line.price, 160.5);
        QCOMPARE(line.lineSubtotal, 321.0);
        QVERIFY(line.menuItem);
        QCOMPARE(line.menuItem->price, 120.0);
        QCOMPARE(line.menuItemVariationId, std::optional<qint64>(31));
        QCOMPARE(line.variationName, std::optional<QString>(u"Large"_s));
        // The reply gives the round as the text "2".
        QCOMPARE(line.round, 2);
        // The reply has no source_order_item_id, so the line counts as its own source and takes
        // its id, 77.
        QCOMPARE(line.sourceOrderItemId, std::optional<qint64>(77));
        // The text "1" counts as true here, unlike a split's paid flag, where only true or the
        // number 1 does.
        QCOMPARE(line.isLocked, true);

        QCOMPARE(order.billSplits.size(), 1);
        const BillSplitData &split = order.billSplits.first();
        QCOMPARE(split.paid, true);
        QCOMPARE(split.tipAmount, 0.0);
        QCOMPARE(split.paymentMethod(), u"card"_s);
        // The payment is kept as a map, so a key without a member of its own, such as reference,
        // can still be looked up.
        QCOMPARE(split.payment->value(u"reference"_s).toString(), u"X1"_s);
        // A split can hold part of a line, so this quantity is fractional, while the quantity of
        // an order line must be a whole number.
        QCOMPARE(split.items.first().quantity, 0.5);
        // The nested order_item goes through the same rules as a line of the order, including
        // taking its name from menu_item.
        QCOMPARE(split.items.first().orderItem->name, u"Latte"_s);
    }

    // The key order is part of the written form. Adding, moving or renaming a key in one of the
    // toJson functions means changing these lists as well.
    void writtenKeyOrder()
    {
        const OrderData order = OrderData::fromJson(m(BackendOrder));
        // Walks the map in its own iteration order without sorting, so the joined text shows the
        // order in which the keys are written.
        const auto keys = [](const JsonMap &map) {
            QStringList out;
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                out.append(it.key().toString());
            return out.join(u',');
        };
        const JsonMap json = order.toJson();
        // The offline keys are written although the reply had none of them, and the unknown
        // extra_key from the reply is gone.
        QCOMPARE(keys(json),
                 u"id,local_uuid,is_offline,offline_payment_method,offline_amount_tendered,offline_transaction_id,"
                 "offline_payment_discount_type,offline_payment_discount_value,table_number,status,payment_status,"
                 "total_price,paid_amount,subtotal,tax_amount,discount_total,order_type,created_at,items,bill_splits,"
                 "guest_name,guest_phone"_s);
        // There is no name key: the name travels inside menu_item. The key source_order_item_id is
        // present although the reply lacked it.
        QCOMPARE(keys(order.items.first().toJson()),
                 u"id,menu_item_id,quantity,price,line_subtotal,menu_item,menu_item_variation_id,variation,addons,"
                 "round,line_id,source_order_item_id,is_locked"_s);
        const BillSplitData &split = order.billSplits.first();
        QCOMPARE(keys(split.toJson()),
                 u"id,order_id,label,split_type,amount,tax_amount,tip_amount,paid,payment_id,payment,items"_s);
        QCOMPARE(keys(split.items.first().toJson()), u"id,bill_split_id,order_item_id,quantity,amount,order_item"_s);
    }

    // Compares the full text, so it also fixes the defaults and the number format. Doubles keep a
    // fraction (0.0, 10.0) and whole numbers have none (1042), which matters because an id written
    // as 42.0 is refused on reading.
    void writtenForm()
    {
        OrderData order = minimalOrder();
        order.items = {shortLine()};
        // Only the required fields and the amount are given; the expected text shows the rest as
        // 0.0, false, null or an empty list.
        order.billSplits = {BillSplitData{.id = 5, .orderId = 1042, .label = u"A"_s, .splitType = u"equal"_s,
                                          .amount = 5.0}};
        // Empty optionals are written as null instead of being left out. The line's round was not
        // set and appears as its default, 1.
        QCOMPARE(Json::write(order.toJson()),
                 QByteArray(R"({"id":1042,"local_uuid":null,"is_offline":false,"offline_payment_method":null,)"
                            R"("offline_amount_tendered":null,"offline_transaction_id":null,)"
                            R"("offline_payment_discount_type":null,"offline_payment_discount_value":null,)"
                            R"("table_number":null,"status":"Pending","payment_status":null,"total_price":0.0,)"
                            R"("paid_amount":0.0,"subtotal":0.0,"tax_amount":0.0,"discount_total":0.0,)"
                            R"("order_type":null,"created_at":"2025-03-01T13:15:10.250Z",)"
                            R"("items":[{"id":1,"menu_item_id":4,"quantity":1,"price":10.0,"line_subtotal":10.0,)"
                            R"("menu_item":null,"menu_item_variation_id":null,)"
                            R"("variation":null,"addons":[],"round":1,"line_id":null,"source_order_item_id":1,)"
                            R"("is_locked":false}],)"
                            R"("bill_splits":[{"id":5,"order_id":1042,"label":"A","split_type":"equal",)"
                            R"("amount":5.0,"tax_amount":0.0,"tip_amount":0.0,"paid":false,"payment_id":null,)"
                            R"("payment":null,"items":[]}],"guest_name":null,"guest_phone":null})"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<OrderData>("order");

        // Parsing here, and not in the test, means the row holds the order after its mixed kinds
        // have been converted.
        QTest::newRow("backend order") << OrderData::fromJson(m(BackendOrder));
        QTest::newRow("minimal") << minimalOrder();

        // Fills the offline and guest fields that the minimal order leaves empty, so that losing
        // one of them in toJson or fromJson breaks the comparison.
        OrderData offline = minimalOrder();
        offline.id = 900000123;
        offline.localUuid = u"5b0e6a8e-6a43-4a4e-9a57-1f0b7c1e2d3f"_s;
        offline.isOffline = true;
        offline.offlinePaymentMethod = u"cash"_s;
        offline.offlineAmountTendered = 2000.0;
        offline.offlineTransactionId = u"T-1"_s;
        offline.offlinePaymentDiscountType = u"percentage"_s;
        offline.offlinePaymentDiscountValue = 12.5;
        offline.tableNumber = u"T4"_s;
        offline.paymentStatus = u"Paid"_s;
        // As a double this sum is 0.30000000000000004, not 0.3, so the row sends a value that
        // needs 17 significant digits through the text form.
        offline.totalPrice = 0.1 + 0.2;
        offline.orderType = u"Takeaway"_s;
        offline.guestName = u"Ravi"_s;
        offline.guestPhone = u"+91 98765 43210"_s;
        // The add-on already has id, price and quantity_per_unit. Reading would otherwise add the
        // missing keys, and the line would no longer equal the one built here.
        JsonMap addon;
        addon.insert(u"id"_s, 9);
        addon.insert(u"name"_s, u"Shot"_s);
        addon.insert(u"price"_s, 20.0);
        addon.insert(u"quantity"_s, 2);
        addon.insert(u"quantity_per_unit"_s, 2);
        // The id is negative and too large for 32 bits, so it needs qint64 the whole way. The
        // empty source id must be written as null: with the key left out, reading would put the
        // line's own id there. The name matches the menu item's, because that is where reading
        // takes it from.
        offline.items = {OrderItemData{.id = -1700000000000001, .menuItemId = 12, .name = u"Latte"_s, .quantity = 3,
                                       .price = 160.5, .lineSubtotal = 481.5,
                                       .menuItem = MenuItem{.id = 12, .name = u"Latte"_s, .price = 120.0},
                                       .menuItemVariationId = 31, .variationName = u"Large"_s, .addons = {addon},
                                       .round = 3, .lineId = u"12_31_9:2"_s, .sourceOrderItemId = std::nullopt,
                                       .isLocked = true}};
        QTest::newRow("offline order with every field") << offline;

        // Built through fromJson so that it carries the fallback name, and the round trip must not
        // turn that name into a menu item.
        OrderData withoutMenuItem = minimalOrder();
        withoutMenuItem.items = {OrderItemData::fromJson(m(R"({"id":1,"menu_item_id":4,"quantity":1,"price":10})"))};
        QTest::newRow("line without a menu item") << withoutMenuItem;
    }

    // Goes round twice: once from map to map, which shows what the conversion loses, and once
    // through text, which also shows number kinds or digits changed by writing and parsing.
    void roundTrip()
    {
        QFETCH(OrderData, order);
        QCOMPARE(OrderData::fromJson(order.toJson()), order);
        const OrderData throughText = OrderData::fromJson(Json::parseMap(Json::write(order.toJson())));
        QCOMPARE(throughText, order);
        // Written twice gives the same text: nothing drifts across round trips.
        QCOMPARE(Json::write(throughText.toJson()), Json::write(order.toJson()));
    }

    // The rows are meant to differ from a readable order in one respect, so that a failing row
    // points at one rule. Keep new rows that way, and keep them well-formed JSON.
    void rejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Supplies the three required fields and closes the object. The extra text therefore has
        // to begin with a comma.
        const auto order = [](const char *extra) {
            return QByteArray(R"({"id":1,"status":"Pending","created_at":"2025-03-01T10:00:00Z")") + extra + "}";
        };
        // Puts one line with its required fields into an order and leaves room for more fields,
        // again beginning with a comma.
        const auto withItem = [&](const char *itemFields) {
            // The pointer refers to a temporary QByteArray, which lives until the end of the full
            // expression. By then order has copied the text into its own result.
            return order((QByteArray(R"(,"items":[{"id":1,"menu_item_id":2,"quantity":1)") + itemFields + "}]")
                             .constData());
        };
        // Does for a split what withItem does for a line. The amounts and the paid flag are left
        // out because they are not required.
        const auto withSplit = [&](const char *splitFields) {
            return order((QByteArray(R"(,"bill_splits":[{"id":1,"order_id":1,"label":"A","split_type":"equal")")
                          + splitFields + "}]")
                             .constData());
        };

        // Ids are not converted from text, although table numbers and amounts accept either kind.
        QTest::newRow("id as text") << QByteArray(R"({"id":"42","status":"P","created_at":"2025-03-01"})");
        // A whole value is not enough: the id has to be written as an integer, so 42.0 is refused.
        QTest::newRow("id as 42.0") << QByteArray(R"({"id":42.0,"status":"P","created_at":"2025-03-01"})");
        QTest::newRow("missing id") << QByteArray(R"({"status":"P","created_at":"2025-03-01"})");
        QTest::newRow("missing status") << QByteArray(R"({"id":1,"created_at":"2025-03-01"})");
        QTest::newRow("numeric status") << QByteArray(R"({"id":1,"status":3,"created_at":"2025-03-01"})");
        QTest::newRow("missing created_at") << QByteArray(R"({"id":1,"status":"P"})");
        QTest::newRow("created_at not a date") << QByteArray(R"({"id":1,"status":"P","created_at":"yesterday"})");
        // Only text is read as a time; a number is not taken as a timestamp.
        QTest::newRow("created_at as a number") << QByteArray(R"({"id":1,"status":"P","created_at":1740823510})");
        QTest::newRow("numeric local_uuid") << order(R"(,"local_uuid":5)");
        QTest::newRow("numeric payment_status") << order(R"(,"payment_status":1)");
        QTest::newRow("numeric order_type") << order(R"(,"order_type":1)");
        QTest::newRow("numeric offline method") << order(R"(,"offline_payment_method":1)");
        QTest::newRow("numeric guest_name") << order(R"(,"guest_name":5)");
        QTest::newRow("items not a list") << order(R"(,"items":{})");
        QTest::newRow("item not an object") << order(R"(,"items":[1])");
        QTest::newRow("bill_splits not a list") << order(R"(,"bill_splits":"none")");
        // As an entry of a list, null is refused, whereas a menu_item, variation or payment that
        // is null simply counts as absent.
        QTest::newRow("split not an object") << order(R"(,"bill_splits":[null])");

        QTest::newRow("item id 1.0") << order(R"(,"items":[{"id":1.0,"menu_item_id":2,"quantity":1}])");
        QTest::newRow("item without menu_item_id") << order(R"(,"items":[{"id":1,"quantity":1}])");
        QTest::newRow("item quantity as text") << order(R"(,"items":[{"id":1,"menu_item_id":2,"quantity":"1"}])");
        // The value is 2 to the power of 32, whose low 32 bits are zero, so a plain narrowing cast
        // would quietly give 0. The key quantity occurs twice in this line, so the row depends on
        // the first value, 1, not being the one kept.
        QTest::newRow("item quantity beyond int") << withItem(R"(,"quantity":4294967296)");
        QTest::newRow("menu_item not an object") << withItem(R"(,"menu_item":"Latte")");
        QTest::newRow("menu_item name not text") << withItem(R"(,"menu_item":{"id":2,"name":5})");
        // A menu item that is given must have a name. Leaving out menu_item altogether is allowed
        // and leads to the fallback name.
        QTest::newRow("menu_item without name") << withItem(R"(,"menu_item":{"id":2})");
        QTest::newRow("variation not an object") << withItem(R"(,"variation":"Large")");
        QTest::newRow("variation name not text") << withItem(R"(,"variation":{"name":3})");
        QTest::newRow("variation id 3.0") << withItem(R"(,"menu_item_variation_id":3.0)");
        QTest::newRow("addons not a list") << withItem(R"(,"addons":{})");
        QTest::newRow("add-on not an object") << withItem(R"(,"addons":[5])");
        QTest::newRow("numeric line_id") << withItem(R"(,"line_id":5)");

        // Written out in full because withSplit already supplies a label.
        QTest::newRow("split without label") << order(R"(,"bill_splits":[{"id":1,"order_id":1,"split_type":"equal"}])");
        // Repeats order_id after the valid one from withSplit, so here too the later value has to
        // count.
        QTest::newRow("split order_id as text") << withSplit(R"(,"order_id":"1")");
        QTest::newRow("split payment_id 7.0") << withSplit(R"(,"payment_id":7.0)");
        QTest::newRow("split payment as text") << withSplit(R"(,"payment":"cash")");
        QTest::newRow("split item without id") << withSplit(R"(,"items":[{"bill_split_id":1,"order_item_id":1}])");
        QTest::newRow("split item order_item not an object")
            << withSplit(R"(,"items":[{"id":1,"bill_split_id":1,"order_item_id":1,"order_item":7}])");
        // The inner object has no menu_item_id. The error raised while reading it must pass up
        // through the split item and the split to the caller of OrderData::fromJson.
        QTest::newRow("split item with a bad order item")
            << withSplit(R"(,"items":[{"id":1,"bill_split_id":1,"order_item_id":1,"order_item":{"id":1}}])");
    }

    void rejects()
    {
        QFETCH(QByteArray, json);
        // A JsonError from either call satisfies the check, which is why the rows have to be
        // well-formed: only then does it say something about fromJson.
        QVERIFY_THROWS_EXCEPTION(JsonError, OrderData::fromJson(Json::parseMap(json)));
    }

    // Only the literal true marks an order as offline. A 1, which would make a split paid, gives
    // false here and raises no error.
    void isOffline_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("1") << QByteArray("1") << false;
        QTest::newRow("text true") << QByteArray(R"("true")") << false;
        QTest::newRow("null") << QByteArray("null") << false;
    }

    void isOffline()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        const QByteArray json = R"({"id":1,"status":"P","created_at":"2025-03-01","is_offline":)" + value + "}";
        QCOMPARE(OrderData::fromJson(Json::parseMap(json)).isOffline, expected);
    }

    // True and any number equal to 1, written as 1 or 1.0, mean paid. Other values give false
    // without an error, including the text "1" and the number 2.
    void splitPaid_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("1.0") << QByteArray("1.0") << true;
        QTest::newRow("text 1") << QByteArray(R"("1")") << false;
        QTest::newRow("2") << QByteArray("2") << false;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("absent") << QByteArray() << false;
    }

    void splitPaid()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        QByteArray json = R"({"id":1,"order_id":1,"label":"A","split_type":"custom")";
        // An empty value stands for the "absent" row: the key is left out entirely.
        if (!value.isEmpty())
            json += R"(,"paid":)" + value;
        json += "}";
        QCOMPARE(BillSplitData::fromJson(Json::parseMap(json)).paid, expected);
    }

    // These fields never make reading fail. Each row gives one of them, and the other columns hold
    // what an absent field should give.
    void lenientOrderFields_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<std::optional<QString>>("tableNumber");
        QTest::addColumn<double>("totalPrice");
        QTest::addColumn<std::optional<double>>("tendered");

        // Typed empty values are needed because QTest checks the type streamed into a column, and
        // std::nullopt is not a std::optional<QString>.
        const std::optional<QString> noTable;
        const std::optional<double> noAmount;
        QTest::newRow("number table") << QByteArray(R"("table_number":12)") << std::optional<QString>(u"12"_s) << 0.0
                                      << noAmount;
        QTest::newRow("null table") << QByteArray(R"("table_number":null)") << noTable << 0.0 << noAmount;
        QTest::newRow("formatted total") << QByteArray(R"("total_price":"1,250.50")") << noTable << 1250.5 << noAmount;
        QTest::newRow("null total") << QByteArray(R"("total_price":null)") << noTable << 0.0 << noAmount;
        QTest::newRow("unreadable total") << QByteArray(R"("total_price":"free")") << noTable << 0.0 << noAmount;
        QTest::newRow("tendered as text") << QByteArray(R"("offline_amount_tendered":"500")") << noTable << 0.0
                                          << std::optional<double>(500.0);
        // Text that is present but unreadable gives 0.0, not an empty optional, which stays
        // reserved for an amount that was not given.
        QTest::newRow("unreadable tendered") << QByteArray(R"("offline_amount_tendered":"x")") << noTable << 0.0
                                             << std::optional<double>(0.0);
    }

    void lenientOrderFields()
    {
        QFETCH(QByteArray, fields);
        QFETCH(std::optional<QString>, tableNumber);
        QFETCH(double, totalPrice);
        QFETCH(std::optional<double>, tendered);
        const QByteArray json = R"({"id":1,"status":"P","created_at":"2025-03-01",)" + fields + "}";
        const OrderData order = OrderData::fromJson(Json::parseMap(json));
        QCOMPARE(order.tableNumber, tableNumber);
        QCOMPARE(order.totalPrice, totalPrice);
        QCOMPARE(order.offlineAmountTendered, tendered);
        // The leniency applies once: after reading, the value is written in its proper kind and
        // reads back the same.
        QCOMPARE(OrderData::fromJson(order.toJson()), order);
    }

    // Absent lists are read as empty and written as [], never as null, so the written order always
    // has both keys as lists.
    void emptyListsWhenAbsent()
    {
        const OrderData order = OrderData::fromJson(m(R"({"id":1,"status":"P","created_at":"2025-03-01"})"));
        QVERIFY(order.items.isEmpty());
        QVERIFY(order.billSplits.isEmpty());
        const QByteArray written = Json::write(order.toJson());
        QVERIFY(written.contains(R"("items":[],"bill_splits":[])"));
    }

    // Three ways to give a time, all written as UTC with milliseconds. Without a zone, 18:45:10 is
    // local and loses 5:30 to give 13:15:10; with -05:00, 08:15:10.5 gains five hours to give
    // 13:15:10.500.
    void createdAt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("no zone is local") << u"2025-03-01 18:45:10"_s << u"2025-03-01T13:15:10.000Z"_s;
        QTest::newRow("UTC") << u"2025-03-01T13:15:10Z"_s << u"2025-03-01T13:15:10.000Z"_s;
        QTest::newRow("offset") << u"2025-03-01T08:15:10.5-05:00"_s << u"2025-03-01T13:15:10.500Z"_s;
    }

    void createdAt()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        JsonMap json = m(R"({"id":1,"status":"P"})");
        json.insert(u"created_at"_s, text);
        const OrderData order = OrderData::fromJson(json);
        // Whatever zone the text names, the value is held in local time; only the written form is
        // UTC.
        QCOMPARE(order.createdAt.timeSpec(), Qt::LocalTime);
        QCOMPARE(order.toJson().value(u"created_at"_s).toString(), written);
        QCOMPARE(OrderData::fromJson(order.toJson()).createdAt, order.createdAt);
    }

    // Absent and null give the default round 1, but unreadable text gives 0, so a 0 means that
    // something was there. A fraction is cut off, not rounded: 2.7 becomes 2.
    void lineRound_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << QByteArray() << 1;
        QTest::newRow("null") << QByteArray(R"(,"round":null)") << 1;
        QTest::newRow("text 3") << QByteArray(R"(,"round":"3")") << 3;
        QTest::newRow("text x") << QByteArray(R"(,"round":"x")") << 0;
        QTest::newRow("2.7") << QByteArray(R"(,"round":2.7)") << 2;
    }

    void lineRound()
    {
        QFETCH(QByteArray, fields);
        QFETCH(int, expected);
        const QByteArray json = R"({"id":1,"menu_item_id":2,"quantity":1)" + fields + "}";
        QCOMPARE(OrderItemData::fromJson(Json::parseMap(json)).round, expected);
    }

    // Here an absent key and a null differ. Absent means the line is its own source and gives its
    // id, 77, while null means it has none and stays empty.
    void sourceOrderItemId_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("key absent: the line itself") << QByteArray() << std::optional<qint64>(77);
        QTest::newRow("null: continues nothing") << QByteArray(R"(,"source_order_item_id":null)")
                                                 << std::optional<qint64>();
        QTest::newRow("another line") << QByteArray(R"(,"source_order_item_id":12)") << std::optional<qint64>(12);
        QTest::newRow("lenient text") << QByteArray(R"(,"source_order_item_id":"12")") << std::optional<qint64>(12);
    }

    void sourceOrderItemId()
    {
        QFETCH(QByteArray, fields);
        QFETCH(std::optional<qint64>, expected);
        const QByteArray json = R"({"id":77,"menu_item_id":2,"quantity":1)" + fields + "}";
        OrderItemData line = OrderItemData::fromJson(Json::parseMap(json));
        QCOMPARE(line.sourceOrderItemId, expected);
        // The written key is always present, so the value survives any number
        // of round trips (null included).
        for (int i = 0; i < 3; ++i) {
            // If toJson left out the key for an empty value, the next read would fill in 77 and
            // the null would be lost after one trip.
            QVERIFY(line.toJson().contains(u"source_order_item_id"_s));
            line = OrderItemData::fromJson(Json::parseMap(Json::write(line.toJson())));
            QCOMPARE(line.sourceOrderItemId, expected);
        }
    }

    // Reading fills three keys that are missing or null: id from menu_item_id, price from
    // unit_price and quantity_per_unit from quantity. The source keys stay, and a value already
    // present wins. New keys go to the end, while a null is replaced in its place.
    void addonNormalisation_data()
    {
        QTest::addColumn<QByteArray>("addon");
        QTest::addColumn<QByteArray>("expected");
        // Gives id 9, price 20 and quantity_per_unit 2, appended in that order after the three
        // original keys.
        QTest::newRow("backend row") << QByteArray(R"({"menu_item_id":9,"unit_price":20,"quantity":2})")
                                     << QByteArray(R"({"menu_item_id":9,"unit_price":20,"quantity":2,"id":9,)"
                                                   R"("price":20,"quantity_per_unit":2})");
        // The id 5 is kept instead of 9. With no unit_price or quantity to draw on, the other two
        // keys are still added, as null.
        QTest::newRow("own id kept") << QByteArray(R"({"id":5,"menu_item_id":9})")
                                     << QByteArray(R"({"id":5,"menu_item_id":9,"price":null,"quantity_per_unit":null})");
        QTest::newRow("null filled in place") << QByteArray(R"({"id":null,"price":null,"menu_item_id":9,"unit_price":1.5})")
                                              << QByteArray(R"({"id":9,"price":1.5,"menu_item_id":9,"unit_price":1.5,)"
                                                            R"("quantity_per_unit":null})");
        // The quantity 4 must not replace the quantity_per_unit 2 that is already there.
        QTest::newRow("local form unchanged")
            << QByteArray(R"({"id":9,"name":"Shot","price":20.0,"quantity":4,"quantity_per_unit":2})")
            << QByteArray(R"({"id":9,"name":"Shot","price":20.0,"quantity":4,"quantity_per_unit":2})");
        QTest::newRow("nothing to fill from") << QByteArray(R"({"name":"Shot"})")
                                              << QByteArray(R"({"name":"Shot","id":null,"price":null,)"
                                                            R"("quantity_per_unit":null})");
    }

    void addonNormalisation()
    {
        QFETCH(QByteArray, addon);
        QFETCH(QByteArray, expected);
        const QByteArray json = R"({"id":1,"menu_item_id":2,"quantity":1,"addons":[)" + addon + "]}";
        const OrderItemData line = OrderItemData::fromJson(Json::parseMap(json));
        QCOMPARE(line.addons.size(), 1);
        // Compares text because the position of the keys and the kind of the numbers matter too:
        // 20 must not become 20.0.
        QCOMPARE(Json::write(line.addons.first()), expected);
        // Written unchanged, and normalising again changes nothing.
        QCOMPARE(OrderItemData::fromJson(line.toJson()).addons, line.addons);
    }

    // Covers both sides of the fallback name: it is never written out as if it were a real one,
    // while a name set by other code is not lost.
    void lineWithoutMenuItem()
    {
        const OrderItemData line = OrderItemData::fromJson(m(R"({"id":1,"menu_item_id":4,"quantity":1})"));
        QCOMPARE(line.name, u"Unknown Item"_s);
        QCOMPARE(line.menuItem, std::nullopt);
        // Written as it was read (no menu item), so it reads back equal: not as an
        // editable line of a menu item named "Unknown Item".
        QVERIFY(line.toJson().value(u"menu_item"_s).isNull());
        QVERIFY(!line.toJson().contains(u"name"_s));
        const OrderItemData back = OrderItemData::fromJson(line.toJson());
        QCOMPARE(back, line);
        QCOMPARE(back.menuItem, std::nullopt);

        // A line built with a name of its own and no menu item keeps the name.
        OrderItemData named = line;
        named.name = u"Chef special"_s;
        // The name has no key of its own on a line, so toJson makes a small menu_item from
        // menuItemId 4 and the name, without a price.
        QCOMPARE(Json::write(named.toJson().value(u"menu_item"_s)), QByteArray(R"({"id":4,"name":"Chef special"})"));
        // Only the name is compared: the line read back now has a menu item, which the line in
        // hand does not.
        QCOMPARE(OrderItemData::fromJson(named.toJson()).name, named.name);

        const OrderItemData nullMenuItem
            = OrderItemData::fromJson(m(R"({"id":1,"menu_item_id":4,"quantity":1,"menu_item":null,"variation":null})"));
        QCOMPARE(nullMenuItem.menuItem, std::nullopt);
        QCOMPARE(nullMenuItem.variationName, std::nullopt);
    }

    void copyWithKeepsWhatIsNotGiven()
    {
        OrderData order = OrderData::fromJson(m(BackendOrder));
        order.localUuid = u"uuid-1"_s;
        // Designated initialisers must follow the order in which the fields are declared, so
        // paymentStatus comes before status.
        const OrderData paid = order.copyWith({.paymentStatus = u"Paid"_s, .status = u"Completed"_s});
        OrderData expected = order;
        expected.paymentStatus = u"Paid"_s;
        expected.status = u"Completed"_s;
        QCOMPARE(paid, expected);
        // Equal addresses show that both orders share one list buffer. constData does not detach,
        // so the check itself does not cause a copy.
        QVERIFY(paid.items.constData() == order.items.constData()); // shared, not copied

        // An empty optional means "not given", so copyWith cannot be used to clear a field; the
        // old uuid stays.
        QCOMPARE(order.copyWith({.localUuid = std::nullopt}).localUuid, std::optional<QString>(u"uuid-1"_s));
        QCOMPARE(order.copyWith({}), order);
    }

    // Starts from the minimal order, where these fields have other values, so a field that
    // copyWith forgets shows up. Comparing whole orders also catches a change to a field that was
    // not asked for. A new field in the argument of copyWith belongs in both lists below.
    void copyWithSetsEveryField()
    {
        const OrderData order = minimalOrder();
        const QList<BillSplitData> splits{BillSplitData{.id = 1, .orderId = 1042, .label = u"A"_s,
                                                        .splitType = u"equal"_s}};
        const OrderData changed = order.copyWith({
            .billSplits = splits,
            .discountTotal = 5.0,
            .isOffline = true,
            .localUuid = u"offline-order-update-1042"_s,
            .offlineAmountTendered = 100.0,
            .offlinePaymentDiscountType = u"fixed"_s,
            .offlinePaymentDiscountValue = 5.0,
            .offlinePaymentMethod = u"cash"_s,
            .offlineTransactionId = u"T-9"_s,
            .paidAmount = 95.0,
            .paymentStatus = u"Paid"_s,
            .status = u"Completed"_s,
            .tableNumber = u"T2"_s,
            .totalPrice = 100.0,
        });
        OrderData expected = order;
        expected.billSplits = splits;
        expected.discountTotal = 5.0;
        expected.isOffline = true;
        expected.localUuid = u"offline-order-update-1042"_s;
        expected.offlineAmountTendered = 100.0;
        expected.offlinePaymentDiscountType = u"fixed"_s;
        expected.offlinePaymentDiscountValue = 5.0;
        expected.offlinePaymentMethod = u"cash"_s;
        expected.offlineTransactionId = u"T-9"_s;
        expected.paidAmount = 95.0;
        expected.paymentStatus = u"Paid"_s;
        expected.status = u"Completed"_s;
        expected.tableNumber = u"T2"_s;
        expected.totalPrice = 100.0;
        QCOMPARE(changed, expected);
        // isOffline can be turned back off: false is a value, not "absent".
        QCOMPARE(changed.copyWith({.isOffline = false}).isOffline, false);
    }

    // The prefix depends on isOffline alone: the same id 1042 gives "1042" or "OFF-1042", and a
    // large id gets no prefix by itself.
    void displayId_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("expected");
        QTest::newRow("server order") << qint64(1042) << false << u"1042"_s;
        QTest::newRow("offline overlay") << qint64(1042) << true << u"OFF-1042"_s;
        QTest::newRow("local order") << qint64(900000123) << true << u"OFF-900000123"_s;
    }

    void displayId()
    {
        QFETCH(qint64, id);
        QFETCH(bool, offline);
        QFETCH(QString, expected);
        OrderData order = minimalOrder();
        order.id = id;
        order.isOffline = offline;
        QCOMPARE(order.displayId(), expected);
    }

    // Without a payment, or without a usable payment_method in it, the result is an empty string
    // and not an error. QString treats null and empty as equal, so the rows do not tell those two
    // apart.
    void paymentMethod_data()
    {
        QTest::addColumn<QByteArray>("payment");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no payment") << QByteArray() << QString();
        QTest::newRow("null payment") << QByteArray("null") << QString();
        QTest::newRow("without method") << QByteArray(R"({"amount":10})") << QString();
        QTest::newRow("null method") << QByteArray(R"({"payment_method":null})") << QString();
        QTest::newRow("card") << QByteArray(R"({"payment_method":"card"})") << u"card"_s;
    }

    void paymentMethod()
    {
        QFETCH(QByteArray, payment);
        QFETCH(QString, expected);
        QByteArray json = R"({"id":1,"order_id":1,"label":"A","split_type":"custom")";
        // An empty value leaves the key out, while the text null writes it as null; both must give
        // the same result.
        if (!payment.isEmpty())
            json += R"(,"payment":)" + payment;
        json += "}";
        const BillSplitData split = BillSplitData::fromJson(Json::parseMap(json));
        QCOMPARE(split.paymentMethod(), expected);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after the
// class, as done below.
BRIVANTA_TEST_GUILESS_MAIN(TestOrderModels)
#include "tst_order_models.moc"
