// The money recorded is the money taken. A payment taken while the network
// was out settles exactly the bill its user saw: when the backend's bill has
// become another by the time it is sent, it is held back and listed, in
// words, for the user to settle. And shares always cover the bill: a change
// of an order's lines takes its unpaid shares (split again), and is refused
// while a share is paid; online and offline alike.

#include <QTest>

#include "core/network/api_client.h"
#include "core/storage/offline_order_store_provider.h"
#include "features/manager/providers/managed_taxes_service.h"
#include "core/utils/money.h"
#include "features/pos/models/offline_order_copies.h"
#include "support/test_main.h"
#include "sync/meet_scene.h"

using namespace brivanta;
using namespace Qt::StringLiterals;
using SyncTest::map;
using SyncTest::MeetScene;
using SyncTest::Terminal;
using TestSupport::await;
namespace demo = brivanta::server::demo;

namespace {

CartItem moneyLine(const MenuItem &dish, int quantity = 1)
{
    return cartLine(dish, quantity, dish.price);
}

//! Only this terminal loses its network: the backend stays up for others.
void cutTerminalOnly(MeetScene &s)
{
    s.t().monitor().setResults({ConnectionKind::None});
}

//! What changes the bill between the payment and its replay.
enum class BillChange { Nothing, RoundElsewhere, TaxElsewhere };

//! Pays the order the way the payment sheet does with cash: the due as shown, tendered exactly.
OrderWriteResult payShownDue(MeetScene &s, qint64 orderId)
{
    const OrderData order = s.shown(orderId);
    OrderPayment payment;
    payment.orderId = orderId;
    payment.paymentMethod = u"Cash"_s;
    payment.amountTendered = dueShown(order);
    return await(s.orders()->completePayment(payment));
}

QString blockedTexts(MeetScene &s)
{
    QStringList texts;
    for (const OfflineOrderStore::BlockedQueueRow &row : s.t().store()->getBlockedRows(s.t().user().id))
        texts << row.lastError;
    return texts.join(u" | "_s);
}

QString paymentsOf(MeetScene &s, qint64 orderId)
{
    return s.scalar(u"SELECT COALESCE(group_concat(payment_method || ' ' || printf('%.2f', amount), ', '), 'none') FROM payments WHERE order_id = ?"_s,
                    {orderId})
        .toString();
}

bool isServerOrderIdForTest(qint64 id)
{
    return OrderService::isServerOrderId(id);
}

//! The orders the list shows at the table, open or not: "id status total lines".
QStringList shownAtTable(MeetScene &s, const QString &table)
{
    QStringList shown;
    for (const OrderData &order : await(s.orders()->fetchOrders(OrderListQuery{})).orders) {
        if (order.tableNumber != table)
            continue;
        QStringList lines;
        for (const OrderItemData &line : order.items)
            lines << u"%1 × %2"_s.arg(line.quantity).arg(line.name);
        shown << u"%1 %2 %3 [%4]"_s.arg(isServerOrderIdForTest(order.id) ? u"backend"_s : u"local"_s, order.status,
                                          QString::number(order.totalPrice, 'f', 2), lines.join(u", "_s));
    }
    return shown;
}

} // namespace

class TestOfflineMoney : public QObject
{
    Q_OBJECT

private slots:
    // A payment taken offline reaches the backend only for the bill its user
    // saw. Another terminal's round on the order, or a tax the backend prices
    // a never-sent order with, makes the bill another: the payment is held
    // back under "Changes not sent" with both amounts, and nothing is
    // recorded paid for money nobody took. With nothing changed it is sent.
    void aPaymentSettlesOnlyTheBillItWasTakenFor_data()
    {
        QTest::addColumn<bool>("placedOffline");
        QTest::addColumn<BillChange>("change");
        QTest::newRow("an order of the backend, nothing changed") << false << BillChange::Nothing;
        QTest::newRow("an order of the backend, a round added elsewhere") << false << BillChange::RoundElsewhere;
        QTest::newRow("an order never sent, nothing changed") << true << BillChange::Nothing;
        QTest::newRow("an order never sent, a tax added elsewhere") << true << BillChange::TaxElsewhere;
    }

    void aPaymentSettlesOnlyTheBillItWasTakenFor()
    {
        QFETCH(bool, placedOffline);
        QFETCH(BillChange, change);
        MeetScene s;
        Terminal other(s.backend(), demo::AdminEmail);
        try {
            if (placedOffline)
                cutTerminalOnly(s);
            const qint64 order = s.place({moneyLine(s.dish(u"Latte"_s), 2)}, u"T2"_s);
            cutTerminalOnly(s);
            const double seen = dueShown(s.shown(order));
            const OrderWriteResult paid = payShownDue(s, order);
            QVERIFY2(paid.success, qPrintable(paid.message));
            if (change == BillChange::RoundElsewhere) {
                const JsonMap round = map({{u"new_items"_s, JsonList{map({{u"id"_s, s.dish(u"Masala Chai"_s).id}, {u"quantity"_s, 2}})}}});
                QVERIFY(await(other.c().read(ApiClient::provider)->put(u"/orders/%1"_s.arg(order), JsonValue(round))).isSuccess());
            } else if (change == BillChange::TaxElsewhere) {
                await(other.c().read(managedTaxesServiceProvider)
                          ->createTax(map({{u"name"_s, u"Service charge"_s}, {u"rate"_s, 10}, {u"type"_s, u"percentage"_s}, {u"is_active"_s, true}})));
            }
            s.online();
            const qint64 backendId = s.nthOrder(1);
            const double now = s.scalar(u"SELECT total_price FROM orders WHERE id = ?"_s, {backendId}).toDouble();
            if (change == BillChange::Nothing) {
                QCOMPARE(blockedTexts(s), QString());
                QCOMPARE(paymentsOf(s, backendId), u"Cash %1"_s.arg(seen, 0, 'f', 2));
                QCOMPARE(s.scalar(u"SELECT payment_status FROM orders WHERE id = ?"_s, {backendId}).toString(), u"Paid"_s);
                return;
            }
            QCOMPARE(paymentsOf(s, backendId), u"none"_s);
            QVERIFY(s.scalar(u"SELECT COALESCE(payment_status, 'Unpaid') FROM orders WHERE id = ?"_s, {backendId}).toString() != u"Paid"_s);
            QCOMPARE(blockedTexts(s), u"Payment not sent: it was taken for %1 due, but the bill now has %2 due on the server. "
                                      "Settle the bill at its new amount, then discard this change."_s
                                          .arg(formatRupees(seen), formatRupees(now)));
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
    }

    // Shares always cover the bill. A round on an order split in two takes
    // the unpaid shares (the user is told to split again), so paying the
    // order collects the whole new bill; once a share is paid, a change of
    // the lines is refused in words and nothing is sent. Online and offline
    // end alike.
    void aChangeOfLinesKeepsTheSharesCoveringTheBill_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("sharePaid");
        QTest::newRow("online, no share paid") << false << false;
        QTest::newRow("offline, no share paid") << true << false;
        QTest::newRow("online, a share paid") << false << true;
        QTest::newRow("offline, a share paid") << true << true;
    }

    void aChangeOfLinesKeepsTheSharesCoveringTheBill()
    {
        QFETCH(bool, offline);
        QFETCH(bool, sharePaid);
        MeetScene s;
        try {
            const qint64 order = s.place({moneyLine(s.dish(u"Latte"_s), 2)}, u"T3"_s);
            const OrderWriteResult split =
                await(s.orders()->createSplits({map({{u"label"_s, u"Guest 1"_s}}), map({{u"label"_s, u"Guest 2"_s}})}, order, u"equal"_s));
            QVERIFY2(split.success, qPrintable(split.message));
            if (offline)
                s.offline();
            if (sharePaid) {
                const BillSplitData first = s.shown(order).billSplits.first();
                QVERIFY(await(s.orders()->paySplit(order, first.id, u"Card"_s)).success);
            }
            const OrderData shown = s.shown(order);
            QList<CartItem> cart = cartOf(shown);
            cart.append(moneyLine(s.dish(u"Masala Chai"_s), 2));
            const OrderUpdateOutcome saved = await(s.orders()->saveOrderEdit(shown, cart, order, s.table(u"T3"_s)));
            if (sharePaid) {
                QVERIFY(!saved.applied);
                QCOMPARE(saved.refusal, std::optional<QString>(BillSplitRule::paidShareLocksItems));
            } else {
                QVERIFY(saved.applied);
                QVERIFY(saved.splitsDropped);
                QVERIFY(s.shown(order).billSplits.isEmpty());
                QVERIFY(payShownDue(s, order).success);
            }
            if (offline)
                s.online();
            const qint64 backendId = s.nthOrder(1);
            QCOMPARE(blockedTexts(s), QString());
            const QString lines = s.backendLines(backendId);
            if (sharePaid) {
                QCOMPARE(lines, u"2 × Latte at %1"_s.arg(s.dish(u"Latte"_s).price, 0, 'f', 2));
                QCOMPARE(s.scalar(u"SELECT COUNT(*) FROM bill_splits WHERE order_id = ?"_s, {backendId}).toInt(), 2);
                return;
            }
            QVERIFY2(lines.contains(u"Masala Chai"_s), qPrintable(lines));
            QCOMPARE(s.scalar(u"SELECT COUNT(*) FROM bill_splits WHERE order_id = ?"_s, {backendId}).toInt(), 0);
            const double total = s.scalar(u"SELECT total_price FROM orders WHERE id = ?"_s, {backendId}).toDouble();
            QCOMPARE(paymentsOf(s, backendId), u"Cash %1"_s.arg(total, 0, 'f', 2));
            QCOMPARE(s.scalar(u"SELECT payment_status FROM orders WHERE id = ?"_s, {backendId}).toString(), u"Paid"_s);
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
    }

    // While the network is out, an order moved onto a table that holds an
    // order is one order there, as online: the order it joined shows both
    // orders' lines and the bill of both, on the list and at the table; the
    // moved one is cancelled and takes no payment. Paid at the table for
    // what it shows, the backend records the whole bill paid, once.
    void aMergedTableIsOneOrder_data()
    {
        QTest::addColumn<bool>("movedPlacedOffline");
        QTest::addColumn<bool>("roundAfter");
        QTest::addColumn<QString>("method");
        QTest::newRow("an order placed offline, paid by cash") << true << false << u"Cash"_s;
        QTest::newRow("an order placed offline, paid by card") << true << false << u"Card"_s;
        QTest::newRow("an order of the backend, paid by cash") << false << false << u"Cash"_s;
        QTest::newRow("an order placed offline, a round on the table, paid by cash") << true << true << u"Cash"_s;
        QTest::newRow("an order of the backend, a round on the table, paid by card") << false << true << u"Card"_s;
    }

    void aMergedTableIsOneOrder()
    {
        QFETCH(bool, movedPlacedOffline);
        QFETCH(bool, roundAfter);
        QFETCH(QString, method);
        MeetScene s;
        try {
            const qint64 host = s.place({moneyLine(s.dish(u"Paneer Tikka"_s), 2)}, u"T2"_s);
            if (movedPlacedOffline)
                s.offline();
            const qint64 moved = s.place({moneyLine(s.dish(u"Fresh Lime Soda"_s))}, u"T1"_s);
            s.offline();
            s.move(moved, u"T2"_s);
            s.lookAtOrders();
            const QStringList atTable = shownAtTable(s, u"T2"_s);
            QCOMPARE(atTable.size(), 2);
            const OrderData joined = s.shown(host);
            QCOMPARE(joined.items.size(), 2);
            QVERIFY2(atTable.contains(u"backend Pending %1 [2 × Paneer Tikka, 1 × Fresh Lime Soda]"_s.arg(joined.totalPrice, 0, 'f', 2)),
                     qPrintable(atTable.join(u" | "_s)));
            // The list shows the moved one cancelled and empty; its screen
            // shows the order it joined.
            QVERIFY2(atTable.contains(u"%1 Cancelled 0.00 []"_s.arg(movedPlacedOffline ? u"local"_s : u"backend"_s)),
                     qPrintable(atTable.join(u" | "_s)));
            QCOMPARE(s.shown(moved).id, host);
            // The moved order alone takes no payment.
            OrderPayment alone;
            alone.orderId = moved;
            alone.paymentMethod = method;
            const OrderWriteResult refused = await(s.orders()->completePayment(alone));
            QVERIFY(!refused.success);
            QCOMPARE(refused.message, u"A cancelled order cannot be paid."_s);

            QString lines = u"2 × Paneer Tikka at %1, 1 × Fresh Lime Soda at %2"_s.arg(s.dish(u"Paneer Tikka"_s).price, 0, 'f', 2)
                                .arg(s.dish(u"Fresh Lime Soda"_s).price, 0, 'f', 2);
            if (roundAfter) {
                // The table's edit: the joined order as shown, a dish pressed in.
                s.addRound(host, {moneyLine(s.dish(u"Masala Chai"_s))});
                lines += u", 1 × Masala Chai at %1"_s.arg(s.dish(u"Masala Chai"_s).price, 0, 'f', 2);
            }
            const OrderData payable = s.shown(host);
            OrderPayment payment;
            payment.orderId = host;
            payment.paymentMethod = method;
            if (method == u"Cash")
                payment.amountTendered = dueShown(payable);
            QVERIFY(await(s.orders()->completePayment(payment)).success);
            s.online();
            QCOMPARE(blockedTexts(s), QString());
            const qint64 movedOnBackend = s.nthOrder(2);
            QCOMPARE(s.backendLines(host), lines);
            QCOMPARE(s.scalar(u"SELECT printf('%.2f', total_price) FROM orders WHERE id = ?"_s, {host}).toString(),
                     QString::number(payable.totalPrice, 'f', 2));
            QCOMPARE(paymentsOf(s, host), u"%1 %2"_s.arg(method).arg(payable.totalPrice, 0, 'f', 2));
            QCOMPARE(s.scalar(u"SELECT payment_status FROM orders WHERE id = ?"_s, {host}).toString(), u"Paid"_s);
            QCOMPARE(s.scalar(u"SELECT status FROM orders WHERE id = ?"_s, {movedOnBackend}).toString(), u"Cancelled"_s);
            QCOMPARE(paymentsOf(s, movedOnBackend), u"none"_s);
        } catch (const std::exception &failure) {
            QFAIL(failure.what());
        }
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestOfflineMoney)
#include "tst_offline_money.moc"
