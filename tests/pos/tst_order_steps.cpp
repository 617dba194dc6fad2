// The order domain's pure steps apart from the order service: local and
// temporary ids, request bodies and how a queued update sorts its lines, the
// device's own copies of an order, the list reply, the cached floor, the
// offline quote, and what reaches the kitchen.

#include <QTest>

#include "core/storage/offline_mutation_queue_service.h"
#include "core/storage/offline_replay_rules.h"
#include "features/kds/models/kitchen_hand_off.h"
#include "features/pos/models/cart_item.h"
#include "features/pos/models/local_order_ids.h"
#include "features/pos/models/offline_order_copies.h"
#include "features/pos/models/order_arithmetic.h"
#include "features/pos/models/order_list_rules.h"
#include "features/pos/models/order_payment.h"
#include "features/pos/models/order_request_bodies.h"
#include "features/pos/models/pricing_quote.h"
#include "features/pos/models/table_floor_patches.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;

using namespace brivanta;

namespace {

// Comparing the written text pins the order of the keys and an explicit null as well as the
// values, which is why the expected bodies below are spelled out in full.
QString jsonText(const JsonValue &value)
{
    return QString::fromUtf8(Json::write(value));
}

//! A cart line of menu item `menuItem`; `source` makes it continue that order line.
CartItem stepsLine(qint64 menuItem, int quantity, std::optional<qint64> source = std::nullopt, QList<CartAddon> addons = {},
                   std::optional<qint64> variation = std::nullopt)
{
    CartItem line;
    line.menuItem.id = menuItem;
    line.quantity = quantity;
    // One fixed price for each line. It must not surface in the request bodies, whose expected
    // text carries ids and quantities but no prices.
    line.unitPrice = 10;
    line.addons = std::move(addons);
    line.variationId = variation;
    line.sourceOrderItemId = source;
    // A continued line is named after its order line (31 gives "order-item-31"), a new one after
    // its dish, add-ons and variation. It reads line.addons because the parameter has already been
    // moved from.
    line.lineId = source ? buildExistingOrderLineId(*source) : buildLineId(menuItem, line.addons, variation);
    return line;
}

//! Quantities by order line id, as the queued writes send them.
using SentQuantities = QList<std::pair<qint64, int>>;

// The total is a JsonValue rather than a double so that a row can hold null, which is how a free
// table is described here.
JsonMap tableRow(qint64 id, const QString &number, const QString &status, JsonValue total)
{
    return JsonMap{{u"id"_s, id}, {u"table_number"_s, number}, {u"status"_s, status}, {u"active_order_total"_s, total}};
}

//! "<number>:<status>:<total>" of every row.
QStringList floorText(const QList<JsonMap> &rows)
{
    QStringList out;
    for (const JsonMap &row : rows) {
        // A missing total and a null one both print as "-", so the rows compared with this text do
        // not tell the two apart. A total of 0 would print as "0".
        const JsonValue total = row.value(u"active_order_total"_s);
        out.append(u"%1:%2:%3"_s.arg(Json::textOf(row.value(u"table_number"_s)), row.value(u"status"_s).toString(),
                                     Json::isAbsentOrNull(total) ? u"-"_s : QString::number(total.toDouble())));
    }
    return out;
}

// Id 42 stands for an order the server already knows; the overlay test derives its local uuid and
// display id from that number.
OrderData stepsOrder(double total, double paid = 0)
{
    OrderData order;
    order.id = 42;
    order.status = u"Served"_s;
    order.paymentStatus = u"Unpaid"_s;
    order.totalPrice = total;
    order.paidAmount = paid;
    order.tableNumber = u"T3"_s;
    return order;
}

} // namespace

// The data tables below carry these types through addColumn and QFETCH, which store them by Qt
// meta type. The declarations have to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<CartItem>)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(OrderPayment)
Q_DECLARE_METATYPE(PricingQuote)
Q_DECLARE_METATYPE(OrderPlacementResult)
Q_DECLARE_METATYPE(TransferTotal)

class TestOrderSteps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ------------------------------------------------------------ ids

    // Local ids stay inside their span (never 999,999,999) and wrap to its start.
    void localOrderIds_data()
    {
        // QTest pairs a slot with the slot of the same name plus "_data" and runs it once for each
        // row, so the two names must change together.
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<qint64>("candidate");
        QTest::addColumn<qint64>("next");
        QTest::newRow("epoch") << qint64(0) << qint64(900'000'000) << qint64(900'000'001);
        QTest::newRow("one span on") << LocalOrderIds::span << qint64(900'000'000) << qint64(900'000'001);
        // The span is 99,999,999, one less than the count of ids from 900,000,000 to 999,999,999.
        // The largest remainder, 99,999,998, therefore gives 999,999,998, and the id after it
        // starts again at 900,000,000.
        QTest::newRow("last of the span") << LocalOrderIds::span - 1 << qint64(999'999'998) << qint64(900'000'000);
        // The candidate is 900,000,000 plus the microseconds modulo the span. Here the remainder
        // is 17,539,456, so the id is 917,539,456 and the next one 917,539,457.
        QTest::newRow("today") << qint64(1'741'600'000'123'456) << qint64(900'000'000) + 1'741'600'000'123'456 % 99'999'999
                               << qint64(900'000'001) + 1'741'600'000'123'456 % 99'999'999;
    }

    void localOrderIds()
    {
        QFETCH(qint64, micros);
        QFETCH(qint64, candidate);
        QFETCH(qint64, next);
        QCOMPARE(localOrderIdCandidate(micros), candidate);
        QCOMPARE(nextLocalOrderIdCandidate(candidate), next);
        // The offline queue tells local orders from server orders by the id alone, so a candidate
        // that passed for a server id would be handled as an order the backend knows.
        QVERIFY(!OfflineOrderQueue::isServerOrderId(candidate));
    }

    // An order line keeps the id of the line it continues; a new one gets a
    // temporary id of its own, which no other line shares: not the same dish
    // pressed into another order, nor into this one again.
    void orderLineIds()
    {
        const QList<CartItem> first = withOwnLineIds({stepsLine(9, 1, 4711), stepsLine(5, 1), stepsLine(5, 2, -1'700'000'000'000'001)});
        const QList<CartItem> second = withOwnLineIds({stepsLine(5, 1)});
        QCOMPARE(orderLineIdOf(first.at(0)), qint64(4711));
        QCOMPARE(orderLineIdOf(first.at(2)), qint64(-1'700'000'000'000'001));
        const qint64 fresh = orderLineIdOf(first.at(1));
        QVERIFY(isTemporaryIdOnItsOwn(fresh));
        QVERIFY(isTemporaryIdOnItsOwn(orderLineIdOf(second.at(0))));
        // Both lines are the same dish without add-ons or variation, so the id cannot be derived
        // from what the line contains.
        QVERIFY(orderLineIdOf(second.at(0)) != fresh);
        // Given once: every copy made from the lines names them alike.
        QCOMPARE(withOwnLineIds(first), first);
    }

    // ------------------------------------------------------------ request bodies

    void createBodies_data()
    {
        QTest::addColumn<QList<CartItem>>("items");
        QTest::addColumn<std::optional<qint64>>("tableId");
        QTest::addColumn<std::optional<QString>>("tableNumber");
        QTest::addColumn<std::optional<QString>>("guest");
        QTest::addColumn<QString>("body");
        // The plain line has no variation and no add-ons, and the expected bodies leave out both
        // keys instead of sending them as null or as an empty list.
        const QList<CartItem> plain{stepsLine(5, 2)};
        // Without a table, table_number is still sent as null, while table_id and guest_name are
        // left out altogether.
        QTest::newRow("takeaway") << plain << std::optional<qint64>() << std::optional<QString>() << std::optional<QString>()
                                  << u"{\"client_order_uuid\":\"u-1\",\"order_type\":\"Takeaway\",\"table_number\":null,\"items\":[{\"id\":5,\"quantity\":2}]}"_s;
        // Id and number are judged separately: the id 0 is dropped, yet the number "T1" is still
        // sent.
        QTest::newRow("table id 0 is left out") << plain << std::optional<qint64>(0) << std::optional<QString>(u"T1"_s) << std::optional<QString>()
                                                << u"{\"client_order_uuid\":\"u-1\",\"order_type\":\"Takeaway\",\"table_number\":\"T1\",\"items\":[{\"id\":5,\"quantity\":2}]}"_s;
        QTest::newRow("table and guest") << plain << std::optional<qint64>(3) << std::optional<QString>(u"T1"_s) << std::optional<QString>(u"Asha"_s)
                                         << u"{\"client_order_uuid\":\"u-1\",\"order_type\":\"Takeaway\",\"table_number\":\"T1\",\"table_id\":3,\"guest_name\":\"Asha\",\"items\":[{\"id\":5,\"quantity\":2}]}"_s;
        // The optional does hold a value here, an empty string, and must give the same body as no
        // guest at all.
        QTest::newRow("empty guest is left out") << plain << std::optional<qint64>() << std::optional<QString>() << std::optional<QString>(QString())
                                                 << u"{\"client_order_uuid\":\"u-1\",\"order_type\":\"Takeaway\",\"table_number\":null,\"items\":[{\"id\":5,\"quantity\":2}]}"_s;
        // Of the add-on, just its id 7 and its quantity 2 reach the body; its name does not.
        QTest::newRow("variation and add-ons") << QList<CartItem>{stepsLine(12, 1, std::nullopt, {CartAddon{7, u"Cheese"_s, 15, 2}}, 3)}
                                               << std::optional<qint64>() << std::optional<QString>() << std::optional<QString>()
                                               << u"{\"client_order_uuid\":\"u-1\",\"order_type\":\"Takeaway\",\"table_number\":null,\"items\":[{\"id\":12,\"quantity\":1,\"variation_id\":3,\"addons\":[{\"id\":7,\"quantity\":2}]}]}"_s;
    }

    void createBodies()
    {
        QFETCH(QList<CartItem>, items);
        QFETCH(std::optional<qint64>, tableId);
        QFETCH(std::optional<QString>, tableNumber);
        QFETCH(std::optional<QString>, guest);
        QFETCH(QString, body);
        QCOMPARE(jsonText(buildCreateOrderPayload(items, u"u-1"_s, u"Takeaway"_s, tableId, tableNumber, guest)), body);
        // The quote sends the same lines, its table only when above 0.
        const JsonMap quote = buildQuotePayload(items, tableId);
        // The expected lines are taken from the create body of the same row, so a change to how a
        // line is written has to reach both requests or this comparison fails.
        QCOMPARE(jsonText(quote.value(u"items"_s)), jsonText(Json::parseMap(body.toUtf8()).value(u"items"_s)));
        QCOMPARE(quote.contains(u"table_id"_s), tableId && *tableId > 0);
    }

    // A local order's create as it stands now: an add-on's count is its
    // "quantity", else its "quantity_per_unit", else 1.
    void createBodyOfALocalOrder()
    {
        OrderData order;
        // The order's own local uuid becomes client_order_uuid, so the body built from the stored
        // order names the same order as the copy on the device.
        order.localUuid = u"u-9"_s;
        order.orderType = u"Dine-in"_s;
        OrderItemData line;
        line.menuItemId = 12;
        line.quantity = 2;
        line.menuItemVariationId = 3;
        // Add-on 7 has both keys and sends 2, not 5; add-on 8 has just the per-unit count and
        // sends 4; add-on 9 holds a null quantity, which counts as missing, and sends 1.
        line.addons = {JsonMap{{u"id"_s, 7}, {u"quantity"_s, 2}, {u"quantity_per_unit"_s, 5}}, JsonMap{{u"id"_s, 8}, {u"quantity_per_unit"_s, 4}},
                       JsonMap{{u"id"_s, 9}, {u"quantity"_s, JsonValue(QCborValue::Null)}}};
        order.items = {line};
        // The table id is passed in apart from the order. With 0 the body has no table_id, and
        // with 6, below, it is sent.
        QCOMPARE(jsonText(buildCreateOrderPayloadFromOrderWithTable(order, 0)),
                 u"{\"client_order_uuid\":\"u-9\",\"order_type\":\"Dine-in\",\"table_number\":null,\"items\":[{\"id\":12,\"quantity\":2,\"variation_id\":3,\"addons\":[{\"id\":7,\"quantity\":2},{\"id\":8,\"quantity\":4},{\"id\":9,\"quantity\":1}]}]}"_s);
        QCOMPARE(buildCreateOrderPayloadFromOrderWithTable(order, 6).value(u"table_id"_s).toInteger(), 6);
    }

    // The lines of a queued update against an update of the order that is
    // still on its way (its temporary line ids in flight).
    void queuedUpdateLines_data()
    {
        QTest::addColumn<QList<qint64>>("inFlight");
        QTest::addColumn<QString>("body");
        // These are the source ids of the last two cart lines in the test: two of dish 5 and one
        // of dish 6.
        const qint64 first = -1'700'000'000'000'005;
        const qint64 second = -1'700'000'000'000'006;
        QTest::newRow("nothing in flight: the lists stay, a line the copy locked listed, new lines named")
            << QList<qint64>{}
            << u"{\"existing_items\":[{\"order_item_id\":31,\"quantity\":1},{\"order_item_id\":32,\"quantity\":3}],\"new_items\":[\"as built\"],\"_offline_temp_ids\":[%1,%2]}"_s.arg(first).arg(second);
        // The line in flight will exist by the time this update is sent, so it moves to
        // existing_items under its temporary id. Sending it as new again would add the dish twice.
        // The new lines are then rebuilt from the cart, which replaces the marker.
        QTest::newRow("one in flight: edited by its id, the older line as the cart has it, the other new")
            << QList<qint64>{first}
            << u"{\"existing_items\":[{\"order_item_id\":31,\"quantity\":1},{\"order_item_id\":32,\"quantity\":3},{\"order_item_id\":%1,\"quantity\":2}],\"new_items\":[{\"id\":6,\"quantity\":1}],\"_offline_temp_ids\":[%2]}"_s.arg(first).arg(second);
        // The ids in flight are given in reverse, yet existing_items follows the order of the
        // cart. With no new line left, both new_items and the list of temporary ids disappear from
        // the body.
        QTest::newRow("both in flight: no new lines, no temp ids")
            << QList<qint64>{second, first}
            << u"{\"existing_items\":[{\"order_item_id\":31,\"quantity\":1},{\"order_item_id\":32,\"quantity\":3},{\"order_item_id\":%1,\"quantity\":2},{\"order_item_id\":%2,\"quantity\":1}]}"_s.arg(first).arg(second);
    }

    void queuedUpdateLines()
    {
        QFETCH(QList<qint64>, inFlight);
        QFETCH(QString, body);
        JsonMap built;
        built.insert(u"existing_items"_s, JsonList{JsonMap{{u"order_item_id"_s, 31}, {u"quantity"_s, 1}}});
        built.insert(u"new_items"_s, JsonList{u"as built"_s});
        built.insert(OfflineMarkers::tempIds, JsonList{-1});
        // Line 32 is locked in the copy the edit was built on, so the body
        // as built leaves it out; a queued change may unlock it before this
        // one is sent.
        CartItem locked = stepsLine(4, 3, 32);
        locked.isLocked = true;
        const QList<CartItem> cart{stepsLine(9, 1, 31), locked, stepsLine(5, 2, -1'700'000'000'000'005), stepsLine(6, 1, -1'700'000'000'000'006)};
        QCOMPARE(jsonText(withQueuedUpdateLines(built, cart, inFlight)), body);
    }

    // A line an update on its way sends keeps the quantity the queued writes
    // give it; units pressed in beyond it become a line of their own, which
    // the update adds as new (priced at the order's table then).
    void linesOnTheirWayKept_data()
    {
        QTest::addColumn<QList<CartItem>>("cart");
        QTest::addColumn<SentQuantities>("sent");
        QTest::addColumn<QStringList>("lines");
        // A line of the server's order, with a positive id, to set against the temporary ones.
        const CartItem server = stepsLine(9, 1, 31);
        // Lines an earlier offline edit added carry the temporary ids it gave them.
        const CartItem chai = stepsLine(5, 3, -1'700'000'000'000'007);
        const CartItem soup = stepsLine(6, 1, -1'700'000'000'000'008);
        const qint64 chaiId = orderLineIdOf(chai);
        // This line already bears the name that the first split of the chai line would take, which
        // forces the next split to look for another.
        CartItem split = stepsLine(5, 2, -1'700'000'000'000'009);
        split.lineId = chai.lineId + u"+1"_s;
        const QString c = chai.lineId;
        const QString s = soup.lineId;
        QTest::newRow("nothing on its way") << QList<CartItem>{server, chai, soup} << SentQuantities{}
                                            << QStringList{u"order-item-31×1"_s, c + u"×3"_s, s + u"×1"_s};
        QTest::newRow("not grown") << QList<CartItem>{chai, soup} << SentQuantities{{chaiId, 3}}
                                   << QStringList{c + u"×3"_s, s + u"×1"_s};
        // The cart holds 3 while 5 are on their way. The cart's lower quantity stands; it is not
        // raised back to 5, and no line is split off.
        QTest::newRow("lowered: an edit of the line") << QList<CartItem>{chai} << SentQuantities{{chaiId, 5}}
                                                      << QStringList{c + u"×3"_s};
        QTest::newRow("grown: the units beyond on a line of their own")
            << QList<CartItem>{server, chai, soup} << SentQuantities{{chaiId, 1}, {31, 0}}
            << QStringList{u"order-item-31×1"_s, c + u"×1"_s, c + u"+1×2"_s, s + u"×1"_s};
        // Of 3 units, 2 are on their way, leaving 1 beyond. The suffix "+1" is in use further down
        // the cart, so the new line becomes "+2". The line holding "+1" has not grown and keeps
        // its 2.
        QTest::newRow("a line id the cart holds is not taken")
            << QList<CartItem>{chai, split} << SentQuantities{{chaiId, 2}, {orderLineIdOf(split), 2}}
            << QStringList{c + u"×2"_s, c + u"+2×1"_s, c + u"+1×2"_s};
    }

    void linesOnTheirWayKept()
    {
        QFETCH(QList<CartItem>, cart);
        // The alias is needed here: QFETCH is a macro, and the comma inside the pair type would be
        // read as separating its arguments.
        QFETCH(SentQuantities, sent);
        QFETCH(QStringList, lines);
        QHash<qint64, int> quantities;
        for (const auto &[id, quantity] : sent)
            quantities.insert(id, quantity);
        QStringList kept;
        QSet<qint64> ids;
        // The order of the two calls matters: lines are split first and given their ids
        // afterwards, so that a line split off gets an id too.
        const QList<CartItem> result = withOwnLineIds(withLinesOnTheirWayKept(cart, quantities));
        for (const CartItem &line : result) {
            kept.append(u"%1×%2"_s.arg(line.lineId).arg(line.quantity));
            ids.insert(orderLineIdOf(line));
        }
        QCOMPARE(kept, lines);
        // As many ids as lines means that no two share one. A split-off line carrying the id of
        // its origin would be taken for an edit of that line instead of an addition.
        QCOMPARE(ids.size(), result.size());
    }

    void placedOrderOfAReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("order");
        // The nested order wins over the object around it: the result has id 5, not 9.
        QTest::newRow("data.order") << u"{\"data\":{\"order\":{\"id\":5},\"id\":9}}"_s << u"{\"id\":5}"_s;
        QTest::newRow("data itself") << u"{\"data\":{\"id\":9}}"_s << u"{\"id\":9}"_s;
        // The empty text stands for no order found. An array in place of the object must give
        // nothing rather than fail.
        QTest::newRow("data not an object") << u"{\"data\":[1]}"_s << QString();
        QTest::newRow("no object") << u"[1]"_s << QString();
    }

    void placedOrderOfAReply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, order);
        const std::optional<JsonMap> placed = extractPlacedOrderMap(Json::parse(reply.toUtf8()));
        // No order is compared as an empty string. An empty object would be written as "{}", so
        // the two cannot be confused.
        QCOMPARE(placed ? jsonText(*placed) : QString(), order);
    }

    // ------------------------------------------------------------ the device's copies

    // A copy made from an order keeps what it had; without one, or without a
    // status, the fallback status; an invalid time is no creation time.
    void snapshotExtras()
    {
        const OfflineSnapshotExtras none = snapshotExtrasOf(std::nullopt, u"Pending"_s);
        QCOMPARE(none.status, u"Pending"_s);
        QVERIFY(!none.createdAt);

        OrderData order = stepsOrder(100);
        // The order is there but its status is empty, so the fallback has to apply although the
        // other fields are taken from the order.
        order.status.clear();
        order.guestName = u"Asha"_s;
        order.offlinePaymentMethod = u"UPI"_s;
        const OfflineSnapshotExtras kept = snapshotExtrasOf(order, u"Pending"_s);
        QCOMPARE(kept.status, u"Pending"_s);
        QCOMPARE(kept.guestName, order.guestName);
        QCOMPARE(kept.paymentMethod, order.offlinePaymentMethod);
        // createdAt has not been set on this order, so it is an invalid QDateTime. Passed on as a
        // value, it would keep the copy from falling back to the current time.
        QVERIFY(!kept.createdAt);

        // A day before now, so that the two checks below can tell a kept creation time from a
        // newly set one.
        order.createdAt = QDateTime(QDate(2025, 3, 10), QTime(12, 0));
        const QDateTime now(QDate(2025, 3, 11), QTime(9, 0));
        const OrderData copy = buildOfflineOrderSnapshot({}, 900'000'001, u"u"_s, u"Takeaway"_s, PricingQuote::fallback(0), std::nullopt,
                                                         snapshotExtrasOf(order, u"Pending"_s), now);
        QCOMPARE(copy.createdAt, order.createdAt);
        // With default extras there is no creation time to keep, and the copy takes the time
        // passed in.
        QCOMPARE(buildOfflineOrderSnapshot({}, 900'000'001, u"u"_s, u"Takeaway"_s, PricingQuote::fallback(0), std::nullopt, {}, now).createdAt, now);
    }

    void overlayOfAServerOrder()
    {
        // The overlay's local uuid is derived from the server id, so order 42 gives the same uuid
        // each time one is built.
        const OrderData overlay = buildRemoteOrderOverlay(stepsOrder(100));
        QVERIFY(overlay.isOffline);
        QCOMPARE(overlay.localUuid, std::optional<QString>(u"offline-order-update-42"_s));
        QCOMPARE(overlay.displayId(), u"OFF-42"_s);
    }

    // A payment kept on the device: the discount off what is still due, the
    // change above what is then payable.
    void offlinePayment_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<OrderPayment>("payment");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("change");
        // The order's total is 500 in each row; paid is what had been settled before this payment.
        QTest::newRow("cash, exact") << 0.0 << OrderPayment{42, u"Cash"_s, 500.0} << 500.0 << 0.0;
        QTest::newRow("cash, change") << 0.0 << OrderPayment{42, u"Cash"_s, 1000.0} << 500.0 << 500.0;
        // 10% of 500 takes 50 off, leaving 450 to pay. Of the 500 tendered, 50 goes back.
        QTest::newRow("10% off") << 0.0 << OrderPayment{42, u"Cash"_s, 500.0, std::nullopt, u"percentage"_s, 10.0} << 450.0 << 50.0;
        // 500 less the 200 already paid leaves 300 due, and the fixed 50 brings that to 250. Of
        // the 300 tendered, 50 is change, and the order's total becomes 200 + 250 = 450.
        QTest::newRow("fixed off what is still due") << 200.0 << OrderPayment{42, u"Cash"_s, 300.0, std::nullopt, u"fixed"_s, 50.0} << 450.0 << 50.0;
        // Without a tendered amount the payment counts as settling exactly what is due, so there
        // is no change.
        QTest::newRow("card, nothing tendered") << 0.0 << OrderPayment{42, u"Card"_s, std::nullopt, u"TX1"_s} << 500.0 << 0.0;
    }

    void offlinePayment()
    {
        QFETCH(double, paid);
        QFETCH(OrderPayment, payment);
        QFETCH(double, total);
        QFETCH(double, change);
        const OfflineOrderPayment outcome = applyOfflinePayment(stepsOrder(500, paid), payment);
        QCOMPARE(outcome.order.totalPrice, total);
        // The paid amount ends at the discounted total, not at what was tendered: 1000 in cash on
        // a 500 order still records 500.
        QCOMPARE(outcome.order.paidAmount, total);
        QCOMPARE(outcome.order.paymentStatus, std::optional<QString>(u"Paid"_s));
        QCOMPARE(outcome.order.offlinePaymentMethod, std::optional<QString>(payment.paymentMethod));
        QCOMPARE(outcome.change, change);
    }

    // ------------------------------------------------------------ list

    void listReply_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("orders");
        QTest::addColumn<int>("lastPage");
        QTest::addColumn<int>("total");
        QTest::newRow("paged") << u"{\"orders\":{\"data\":[],\"last_page\":3,\"total\":41}}"_s << 0 << 3 << 41;
        // The test puts one written order in place of %1. Without paging keys the reply reads as a
        // single page with a total of 1.
        QTest::newRow("no paging keys") << u"{\"orders\":{\"data\":[%1]}}"_s << 1 << 1 << 1;
        // Negative counts are raised to 0 instead of reaching the caller.
        QTest::newRow("negative counts") << u"{\"orders\":{\"data\":[],\"last_page\":-2,\"total\":-5}}"_s << 0 << 0 << 0;
    }

    void listReply()
    {
        QFETCH(QString, data);
        QFETCH(int, orders);
        QFETCH(int, lastPage);
        QFETCH(int, total);
        OrderData order = stepsOrder(10);
        // The creation time is set because this order is written with toJson and read back as an
        // entry of the list.
        order.createdAt = QDateTime(QDate(2025, 3, 10), QTime(12, 0));
        // Rows without the placeholder skip arg(), which would otherwise warn about a missing
        // argument marker.
        const QString text = data.contains(u"%1"_s) ? data.arg(jsonText(order.toJson())) : data;
        const OrderPage page = readOrderListReply(Json::parse(text.toUtf8())).whole();
        QCOMPARE(page.orders.size(), orders);
        QCOMPARE(page.lastPage, lastPage);
        QCOMPARE(page.total, total);
    }

    void listReplyOfAnotherShapeFails_data()
    {
        QTest::addColumn<QString>("data");
        QTest::newRow("not an object") << u"[]"_s;
        QTest::newRow("no orders") << u"{}"_s;
        // One unreadable entry fails the whole reply; it is not skipped, which would pass a
        // shortened list off as complete.
        QTest::newRow("an entry that is no order") << u"{\"orders\":{\"data\":[1]}}"_s;
    }

    void listReplyOfAnotherShapeFails()
    {
        QFETCH(QString, data);
        QVERIFY_THROWS_EXCEPTION(JsonError, readOrderListReply(Json::parse(data.toUtf8())));
    }

    // ------------------------------------------------------------ the cached floor

    void transferOnTheFloor_data()
    {
        QTest::addColumn<double>("total"); // below 0: none known
        QTest::addColumn<QString>("target");
        QTest::addColumn<TransferTotal>("mode");
        QTest::addColumn<QStringList>("floor");
        const auto add = TransferTotal::AddToOccupied;
        const auto replace = TransferTotal::Replace;
        // In each row the order leaves T1. The free T2 has no total of its own, so it takes
        // exactly 100 and T1 is freed.
        QTest::newRow("onto a free table") << 100.0 << u"T2"_s << add << QStringList{u"T1:Available:-"_s, u"T2:Occupied:100"_s, u"T3:Occupied:50"_s};
        // The device knows just the moved order's 100, so it adds T3's 50 to reach 150.
        QTest::newRow("merged on the device") << 100.0 << u"T3"_s << add
                                              << QStringList{u"T1:Available:-"_s, u"T2:Available:-"_s, u"T3:Occupied:150"_s};
        // The total of 150 already covers both orders. Adding T3's 50 again would show 200, hence
        // Replace.
        QTest::newRow("merged by the backend") << 150.0 << u"T3"_s << replace
                                               << QStringList{u"T1:Available:-"_s, u"T2:Available:-"_s, u"T3:Occupied:150"_s};
        // Source and target are the same table. It must neither be freed nor have its 100 added to
        // itself, which would show 200.
        QTest::newRow("onto its own table, counted once") << 100.0 << u"T1"_s << add
                                                          << QStringList{u"T1:Occupied:100"_s, u"T2:Available:-"_s, u"T3:Occupied:50"_s};
        // The source is still freed, but T3 keeps its 50 because there is nothing to add.
        QTest::newRow("no total known") << -1.0 << u"T3"_s << add << QStringList{u"T1:Available:-"_s, u"T2:Available:-"_s, u"T3:Occupied:50"_s};
    }

    void transferOnTheFloor()
    {
        QFETCH(double, total);
        QFETCH(QString, target);
        QFETCH(TransferTotal, mode);
        QFETCH(QStringList, floor);
        const QList<JsonMap> rows{tableRow(1, u"T1"_s, u"Occupied"_s, 100), tableRow(2, u"T2"_s, u"Available"_s, JsonValue(QCborValue::Null)),
                                  tableRow(3, u"T3"_s, u"Occupied"_s, 50)};
        // The row ids match the digits in the table names, so "T3" gives id 3, and id and number
        // point at the same table.
        const qint64 targetId = target.mid(1).toLongLong();
        const std::optional<double> known = total < 0 ? std::nullopt : std::optional<double>(total);
        QCOMPARE(floorText(tablesAfterTransfer(rows, known, u"T1"_s, targetId, target, mode)), floor);
    }

    void floorAfterPlacementAndPayment()
    {
        const QList<JsonMap> rows{tableRow(1, u"T1"_s, u"Available"_s, JsonValue(QCborValue::Null)), tableRow(2, u"T2"_s, u"Occupied"_s, 20.5)};
        // A placement finds its table by id when it has one, else by number.
        QCOMPARE(floorText(markTableOccupied(rows, 2, u"T1"_s, 10.25)), (QStringList{u"T1:Available:-"_s, u"T2:Occupied:30.75"_s}));
        // The null total of a free table counts as 0, so the placement's 10 becomes its total.
        QCOMPARE(floorText(markTableOccupied(rows, std::nullopt, u"T1"_s, 10)), (QStringList{u"T1:Occupied:10"_s, u"T2:Occupied:20.5"_s}));
        // A placement with neither id nor number, such as a takeaway, leaves the floor as it was.
        QCOMPARE(floorText(markTableOccupied(rows, std::nullopt, std::nullopt, 10)), floorText(rows));
        // A payment frees the tables of that number only.
        QCOMPARE(floorText(tablesAfterRelease(rows, u"T2"_s)), (QStringList{u"T1:Available:-"_s, u"T2:Available:-"_s}));
    }

    // ------------------------------------------------------------ quote and kitchen

    void offlineQuote_data()
    {
        QTest::addColumn<double>("subtotal");
        QTest::addColumn<bool>("withRules");
        QTest::addColumn<PricingQuote>("quote");
        QTest::newRow("empty cart") << 0.0 << true << PricingQuote{0, 0, 0, 0};
        // A subtotal below 0 is quoted like an empty cart, so no negative tax or total can come
        // out of it.
        QTest::newRow("negative subtotal") << -5.0 << true << PricingQuote{0, 0, 0, 0};
        QTest::newRow("no rules: untaxed") << 200.0 << false << PricingQuote{200, 0, 0, 200};
        // The tax is added on top of the subtotal: 5% of 200 is 10, giving 210.
        QTest::newRow("5% exclusive") << 200.0 << true << PricingQuote{200, 0, 10, 210};
    }

    void offlineQuote()
    {
        QFETCH(double, subtotal);
        QFETCH(bool, withRules);
        QFETCH(PricingQuote, quote);
        const QList<JsonMap> rules{JsonMap{{u"rate"_s, 5}, {u"type"_s, u"percentage"_s}, {u"is_active"_s, true}}};
        QCOMPARE(OrderArithmetic::offlineCartQuote(subtotal, withRules ? rules : QList<JsonMap>()), quote);
    }

    void kitchenHandOff_data()
    {
        QTest::addColumn<OrderPlacementResult>("result");
        QTest::addColumn<bool>("handedOff");
        QTest::newRow("placed online") << OrderPlacementResult::placedOnline(JsonMap{{u"id"_s, 5}}) << true;
        // The hand-off depends on the order having been placed, not on the reply containing it.
        QTest::newRow("placed, no order in the reply") << OrderPlacementResult::placedOnline(std::nullopt) << true;
        // A queued order has not reached the backend yet, so it does not count as handed off,
        // although the placement did not fail.
        QTest::newRow("kept offline") << OrderPlacementResult::queued() << false;
        QTest::newRow("refused") << OrderPlacementResult::failed(u"No"_s) << false;
        QTest::newRow("no session") << OrderPlacementResult::noSession() << false;
    }

    void kitchenHandOff()
    {
        QFETCH(OrderPlacementResult, result);
        QFETCH(bool, handedOff);
        QCOMPARE(handsOffToKitchen(result), handedOff);
    }
};

// The class with Q_OBJECT is defined in this source file, so the .moc include below must stay: it
// brings in the meta-object code through which QTest finds the slots.
BRIVANTA_TEST_GUILESS_MAIN(TestOrderSteps)

#include "tst_order_steps.moc"
