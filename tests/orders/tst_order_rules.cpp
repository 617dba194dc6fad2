// The order screens' rules apart from the screens: pills and the paid test,
// the buttons by status, payment and permission, items by round, the payment
// arithmetic and request, and the bill split arithmetic.

#include <limits>

#include <QSignalSpy>
#include <QTest>

#include "features/orders/models/bill_split_math.h"
#include "features/orders/models/order_rounds.h"
#include "features/orders/models/order_status_rules.h"
#include "features/orders/models/payment_math.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

namespace {

// The id 42 and the total of 100 are relied on by the payment tests, which check the id in the
// request and work their discounts out of 100. Passing nullopt as the table makes an order without
// one.
OrderData order(const QString &status, std::optional<QString> payment, std::optional<QString> table = u"T1"_s)
{
    OrderData o;
    o.id = 42;
    o.status = status;
    o.paymentStatus = std::move(payment);
    o.tableNumber = std::move(table);
    o.totalPrice = 100;
    return o;
}

// Permissions and roles are separate lists because the rules look at both: a waiter holding
// view_kds still gets no cancel button in the table below.
User userWith(QStringList permissions, QStringList roles = {})
{
    User u;
    u.id = 1;
    u.permissions = std::move(permissions);
    u.roles = std::move(roles);
    return u;
}

// The id is built from dish and round, so dish 2 in round 1 gets 201, and two lines of one dish in
// one round share an id. The subtotal is quantity times price and leaves the add-ons out.
OrderItemData line(qint64 menuItem, int quantity, double price, int round, QList<JsonMap> addons = {},
                   std::optional<qint64> variation = std::nullopt)
{
    OrderItemData l;
    l.id = menuItem * 100 + round;
    l.menuItemId = menuItem;
    l.name = u"Dish "_s + QString::number(menuItem);
    l.quantity = quantity;
    l.price = price;
    l.lineSubtotal = quantity * price;
    l.round = round;
    l.addons = std::move(addons);
    l.menuItemVariationId = variation;
    return l;
}

// An argument left out leaves its key out of the map as well, which is how the tests reach the
// defaults for a missing id, quantity or name.
JsonMap addon(std::optional<qint64> id, std::optional<qint64> qpu, std::optional<QString> name = std::nullopt)
{
    JsonMap m;
    if (id)
        m.insert(u"id"_s, *id);
    if (qpu)
        m.insert(u"quantity_per_unit"_s, *qpu);
    if (name)
        m.insert(u"name"_s, *name);
    return m;
}

// Writes the set flags in one fixed order, with the next status by its own name, so a whole set of
// buttons compares as one string such as "block,Preparing,pay,transfer". No buttons at all gives
// an empty string.
QString actionsText(const OrderActions &a)
{
    QStringList parts;
    if (a.statusBlock)
        parts << u"block"_s;
    if (a.nextStatus)
        parts << *a.nextStatus;
    if (a.cancel)
        parts << u"cancel"_s;
    if (a.edit)
        parts << u"edit"_s;
    if (a.pay)
        parts << u"pay"_s;
    if (a.split)
        parts << u"split"_s;
    if (a.transfer)
        parts << u"transfer"_s;
    return parts.join(u',');
}

} // namespace

class TestOrderRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Case and surrounding blanks do not matter for "Paid". A missing status or one the label does
    // not know, such as "Refunded", reads as UNPAID and keeps the payment pill.
    void paymentStatusIsOneNormalisedTest_data()
    {
        QTest::addColumn<std::optional<QString>>("payment");
        QTest::addColumn<bool>("paid");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("paymentPill");
        QTest::newRow("Paid") << std::optional<QString>(u"Paid"_s) << true << u"PAID"_s << false;
        QTest::newRow("paid lower") << std::optional<QString>(u"paid"_s) << true << u"PAID"_s << false;
        QTest::newRow("blanks") << std::optional<QString>(u" Paid "_s) << true << u"PAID"_s << false;
        QTest::newRow("Partial") << std::optional<QString>(u"Partial"_s) << false << u"PARTIAL"_s << true;
        QTest::newRow("Unpaid") << std::optional<QString>(u"Unpaid"_s) << false << u"UNPAID"_s << true;
        QTest::newRow("absent") << std::optional<QString>() << false << u"UNPAID"_s << true;
        QTest::newRow("other") << std::optional<QString>(u"Refunded"_s) << false << u"UNPAID"_s << true;
    }

    void paymentStatusIsOneNormalisedTest()
    {
        QFETCH(std::optional<QString>, payment);
        QFETCH(bool, paid);
        QFETCH(QString, label);
        QFETCH(bool, paymentPill);
        const OrderData o = order(u"Served"_s, payment);
        QCOMPARE(isPaymentComplete(o), paid);
        QCOMPARE(paymentStatusLabel(o), label);
        QCOMPARE(orderHeaderPills(o).contains(OrderPill::Payment), paymentPill);
        // The buttons follow the same test: a paid order (any spelling) is never
        // offered a payment, a split, an edit or a transfer.
        const OrderPermissions all = OrderPermissions::of(userWith({u"view_kds"_s, u"manage_pos"_s, u"manage_payments"_s}, {u"manager"_s}));
        // The pay button must be the exact opposite of paid. The other three are checked in one
        // direction: they must be off on a paid order, while an unpaid one may or may not offer
        // them, depending on the screen.
        for (const OrderActions &a : {cardActions(o, all), panelActions(o, all), sheetActions(o, all)}) {
            QCOMPARE(a.pay, !paid);
            QCOMPARE(a.transfer && paid, false);
            QCOMPARE(a.edit && paid, false);
            QCOMPARE(a.split && paid, false);
        }
        // A served order moves on once it is paid; while money is due it has no next status.
        QCOMPARE(nextOrderStatus(o).has_value(), paid);
    }

    void pillsAndStatusKinds()
    {
        // The blanks and the lower case are deliberate: the cancelled test has to see through
        // both.
        OrderData o = order(u"  cancelled "_s, u"Unpaid"_s);
        QVERIFY(isCancelledOrder(o));
        // The order is unpaid, yet a cancelled order shows its status pill alone.
        QCOMPARE(orderHeaderPills(o), (QList<OrderPill>{OrderPill::Status}));
        o.isOffline = true;
        o.status = u"On Hold"_s;
        // The list is compared with its order: offline first, then payment, then status.
        QCOMPARE(orderHeaderPills(o), (QList<OrderPill>{OrderPill::Offline, OrderPill::Payment, OrderPill::Status}));
        QCOMPARE(statusKindOf(o.status), OrderStatusKind::Other);
        QCOMPARE(statusKindOf(u"Cancelled"_s), OrderStatusKind::Cancelled);
        QCOMPARE(statusKindOf(u"PENDING"_s), OrderStatusKind::Pending);
    }

    // The card and panel columns hold what actionsText gives for the same order and user. The
    // panel adds edit and split to what the card offers where the state and the permissions allow
    // them.
    void buttonsByStatusPaymentAndPermission_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<std::optional<QString>>("payment");
        QTest::addColumn<bool>("table");
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("panel");
        const std::optional<QString> unpaid(u"Unpaid"_s), paid(u"Paid"_s), partial(u"Partial"_s);
        QTest::newRow("pending manager") << u"Pending"_s << unpaid << true << u"manager"_s
                                         << u"block,Preparing,cancel,pay,transfer"_s << u"block,Preparing,cancel,edit,pay,split,transfer"_s;
        // Holding view_kds brings the status block and the next status, but this waiter gets no
        // cancel; that button is missing from both columns.
        QTest::newRow("pending waiter with kds") << u"Pending"_s << unpaid << true << u"waiterKds"_s
                                                 << u"block,Preparing,pay,transfer"_s << u"block,Preparing,edit,pay,split,transfer"_s;
        QTest::newRow("pending no kds") << u"Pending"_s << unpaid << true << u"waiter"_s << u"pay,transfer"_s << u"edit,pay,split,transfer"_s;
        QTest::newRow("served paid") << u"Served"_s << paid << true << u"manager"_s << u"block,Completed"_s << u"block,Completed"_s;
        // The block stays although there is no next status to offer until the order is paid.
        QTest::newRow("served unpaid") << u"Served"_s << unpaid << true << u"manager"_s << u"block,pay,transfer"_s
                                       << u"block,edit,pay,split,transfer"_s;
        QTest::newRow("served partial") << u"Served"_s << partial << false << u"manager"_s << u"block,pay"_s << u"block,edit,pay,split"_s;
        // A completed order that still owes money keeps its payment and, in the panel, the split;
        // editing, transfer and the status block are gone.
        QTest::newRow("completed unpaid") << u"Completed"_s << unpaid << true << u"manager"_s << u"pay"_s << u"pay,split"_s;
        QTest::newRow("cancelled") << u"Cancelled"_s << unpaid << true << u"manager"_s << QString() << QString();
        QTest::newRow("takeaway") << u"Preparing"_s << unpaid << false << u"manager"_s << u"block,Served,cancel,pay"_s
                                  << u"block,Served,cancel,edit,pay,split"_s;
        // With no user at all, payment, split and transfer are still listed, while the status
        // block, cancel and edit are not. What a button is shown for and what its use is allowed
        // to do are thus two questions.
        QTest::newRow("nobody") << u"Pending"_s << unpaid << true << u"nobody"_s << u"pay,transfer"_s << u"pay,split,transfer"_s;
    }

    void buttonsByStatusPaymentAndPermission()
    {
        QFETCH(QString, status);
        QFETCH(std::optional<QString>, payment);
        QFETCH(bool, table);
        QFETCH(QString, who);
        QFETCH(QString, card);
        QFETCH(QString, panel);
        // Stays empty for "nobody", which is the case of no signed-in user rather than a user
        // without permissions.
        std::optional<User> user;
        if (who == u"manager")
            user = userWith({u"view_kds"_s, u"manage_pos"_s, u"manage_payments"_s}, {u"manager"_s});
        else if (who == u"waiterKds")
            user = userWith({u"view_kds"_s, u"manage_pos"_s}, {u"waiter"_s});
        else if (who == u"waiter")
            user = userWith({u"manage_pos"_s}, {u"waiter"_s});
        const OrderPermissions permissions = OrderPermissions::of(user);
        const OrderData o = order(status, payment, table ? std::optional<QString>(u"T1"_s) : std::nullopt);
        QCOMPARE(actionsText(cardActions(o, permissions)), card);
        QCOMPARE(actionsText(panelActions(o, permissions)), panel);
    }

    // Discount and cancel do not come with manage_pos, and the kitchen's view_kds brings status
    // and cancel but no payment. The super_admin user has an empty permission list, so there the
    // role alone grants the discount.
    void permissions()
    {
        const OrderPermissions waiter = OrderPermissions::of(userWith({u"manage_pos"_s, u"view_order_history"_s}, {u"waiter"_s}));
        QVERIFY(waiter.takePayment && waiter.transfer && !waiter.discount && !waiter.cancel && !waiter.updateStatus);
        const OrderPermissions kitchen = OrderPermissions::of(userWith({u"view_kds"_s}, {u"kds_staff"_s}));
        QVERIFY(kitchen.updateStatus && kitchen.cancel && !kitchen.takePayment && !kitchen.transfer && !kitchen.discount);
        QVERIFY(OrderPermissions::of(userWith({}, {u"super_admin"_s})).discount);
        const OrderPermissions none = OrderPermissions::of(std::nullopt);
        QVERIFY(!none.updateStatus && !none.takePayment && !none.edit);
    }

    // ------------------------------------------------------------ rounds

    void mergeKeys_data()
    {
        // The key reads dish, variation or "base", unit price with at least one decimal, then the
        // add-ons as id:quantity joined by bars. In the first row add-ons 7 and 3 come out as
        // "3:2|7:1", so the order they were picked in does not count.
        QTest::addColumn<OrderItemData>("item");
        QTest::addColumn<QString>("key");
        QTest::newRow("worked example") << line(12, 1, 150, 1, {addon(7, 1), addon(3, 2)}) << u"12:base:150.0:3:2|7:1"_s;
        QTest::newRow("no addons") << line(5, 1, 12.5, 1) << u"5:base:12.5:"_s;
        QTest::newRow("variation") << line(5, 1, 99.99, 1, {}, 8) << u"5:8:99.99:"_s;
        // A missing add-on id counts as 0 and a missing quantity as 1.
        QTest::newRow("addon without id or quantity") << line(5, 1, 10, 1, {addon(std::nullopt, std::nullopt)}) << u"5:base:10.0:0:1"_s;
    }

    void mergeKeys()
    {
        QFETCH(OrderItemData, item);
        QFETCH(QString, key);
        QCOMPARE(orderItemMergeKey(item), key);
    }

    void roundsGroupAndMerge()
    {
        QVERIFY(groupOrderItemsByRound({}).isEmpty());
        // Round 0 joins round 1 and merges there; a different unit price does not merge.
        QList<OrderItemData> lines{line(1, 2, 120, 1), line(1, 1, 120, 0), line(1, 1, 120.5, 1),
                                   line(2, 1, 50, 5, {addon(3, 2), addon(7, 1)}), line(2, 2, 50, 5, {addon(7, 1), addon(3, 2)}),
                                   line(2, 1, 50, 5, {addon(7, 2), addon(3, 2)}), line(3, 1, 10, 2)};
        // Renames the round 0 line so that the merged line shows whose fields it kept.
        lines[1].name = u"Other name"_s;
        const QList<OrderRoundGroup> groups = groupOrderItemsByRound(lines);
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[0].round, 1);
        // Round 1 takes three input lines and yields two: 2 and 1 at 120 become quantity 3 with
        // subtotal 240 + 120 = 360, while the line at 120.5 stands alone.
        QCOMPARE(groups[0].items.size(), 2);
        QCOMPARE(groups[0].items[0].quantity, 3);
        QCOMPARE(groups[0].items[0].lineSubtotal, 360.0);
        QCOMPARE(groups[0].items[0].name, u"Dish 1"_s); // the first line's fields
        // Round 2 was last in the input, so the groups are sorted by round and not left in order
        // of arrival.
        QCOMPARE(groups[1].round, 2);
        QVERIFY(!groups[1].isLatest);
        QCOMPARE(groups[2].round, 5);
        QVERIFY(groups[2].isLatest);
        QCOMPARE(groups[2].items.size(), 2); // add-on order does not matter, quantity does
        // The first two round 5 lines hold the same add-ons in different order and merge to 1 + 2
        // = 3. The third has add-on 7 twice and stays apart.
        QCOMPARE(groups[2].items[0].quantity, 3);
    }

    void splitQuantityAndAddonTexts()
    {
        QCOMPARE(formatSplitQuantity(3.0), u"3"_s);
        QCOMPARE(formatSplitQuantity(0.25), u"0.25"_s);
        QCOMPARE(formatSplitQuantity(2.10), u"2.1"_s);
        QCOMPARE(formatSplitQuantity(1.5), u"1.5"_s);
        QCOMPARE(addonDisplayText(addon(std::nullopt, std::nullopt)), u"+ Addon (x1)"_s);
        QCOMPARE(addonDisplayText(addon(3, 2, u"Cheese"_s)), u"+ Cheese (x2)"_s);
        // Quantities a reply sends as doubles read as decimals at any size.
        for (const auto &[quantity, shown] : {std::pair{0.0001, u"+ Cheese (x0.0001)"_s}, std::pair{2.5, u"+ Cheese (x2.5)"_s},
                                              std::pair{4.0, u"+ Cheese (x4)"_s}, std::pair{1e15, u"+ Cheese (x1000000000000000)"_s}}) {
            // Built without a quantity, then given one as a double, since the helper itself can
            // insert a whole number alone.
            JsonMap cheese = addon(3, std::nullopt, u"Cheese"_s);
            cheese.insert(u"quantity_per_unit"_s, quantity);
            QCOMPARE(addonDisplayText(cheese), shown);
        }
    }

    // ------------------------------------------------------------ payment

    void paymentArithmetic_data()
    {
        // Each row is worked against an amount of 100. A row with an error expects no discount at
        // all: amount 0 and the full 100 payable.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("error");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("payable");
        QTest::newRow("10 %") << u"percentage"_s << u"10"_s << QString() << 10.0 << 90.0;
        QTest::newRow("100 %") << u"percentage"_s << u"100"_s << QString() << 100.0 << 0.0;
        QTest::newRow("100.5 %") << u"percentage"_s << u"100.5"_s << PaymentTexts::percentTooHigh << 0.0 << 100.0;
        // Less than a paisa over the limit still passes: 100.009 becomes a discount of 100.01, and
        // the payable amount stops at 0 instead of going to -0.01. The next row, a whole paisa
        // over, is refused.
        QTest::newRow("fixed 100.009") << u"fixed"_s << u"100.009"_s << QString() << 100.01 << 0.0;
        QTest::newRow("fixed 100.01") << u"fixed"_s << u"100.01"_s << PaymentTexts::fixedTooHigh << 0.0 << 100.0;
        QTest::newRow("zero") << u"fixed"_s << u"0"_s << PaymentTexts::invalidDiscount << 0.0 << 100.0;
        QTest::newRow("negative") << u"percentage"_s << u"-5"_s << PaymentTexts::invalidDiscount << 0.0 << 100.0;
        QTest::newRow("text") << u"percentage"_s << u"abc"_s << PaymentTexts::invalidDiscount << 0.0 << 100.0;
        // Blanks count as no discount, not as an invalid one.
        QTest::newRow("blanks") << u"percentage"_s << u"   "_s << QString() << 0.0 << 100.0;
        // 12.345 % of 100 is rounded to the paisa, 12.35, and leaves 87.65.
        QTest::newRow("12.5 % of 100") << u"percentage"_s << u"12.345"_s << QString() << 12.35 << 87.65;
    }

    void paymentArithmetic()
    {
        QFETCH(QString, type);
        QFETCH(QString, discount);
        QFETCH(QString, error);
        QFETCH(double, amount);
        QFETCH(double, payable);
        PaymentForm form;
        form.discountType = type;
        form.discountText = discount;
        // The error and the amounts come from separate calls, so an invalid text has to be
        // harmless in the two amount functions as well, not just reported here.
        QCOMPARE(discountValidationError(form, 100).value_or(QString()), error);
        QCOMPARE(discountAmount(form, 100), amount);
        QCOMPARE(payableAmount(form, 100), payable);
    }

    void paymentRequestBodies_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("tendered");
        QTest::addColumn<QString>("transaction");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("body");
        // The order is 100 less 10 %, so 90 is due and 100 covers it. The reference typed in the
        // transaction field does not go out with a cash payment.
        QTest::newRow("cash with change") << u"Cash"_s << u"100"_s << u"REF"_s << u"10"_s << QString()
                                          << u"Cash|tendered=100|disc=percentage:10"_s;
        // 50 is below the 90 due, so the request is refused. The empty body is not compared,
        // because the test returns once it has seen the error.
        QTest::newRow("cash short") << u"Cash"_s << u"50"_s << QString() << u"10"_s << PaymentTexts::tenderedTooLow << QString();
        // Cash without a tendered amount is accepted and simply leaves that value out of the
        // request.
        QTest::newRow("cash empty tendered") << u"Cash"_s << QString() << QString() << QString() << QString() << u"Cash"_s;
        // A tendered amount typed before switching to card is not sent: a card
        // payment never reports change.
        QTest::newRow("card keeps no tendered") << u"Card"_s << u"500"_s << u"TX-9"_s << QString() << QString() << u"Card|tx=TX-9"_s;
        // The transaction reference goes out trimmed, " U1 " as "U1".
        QTest::newRow("upi") << u"UPI"_s << u"50"_s << u" U1 "_s << QString() << QString() << u"UPI|tx=U1"_s;
        QTest::newRow("bad discount") << u"Card"_s << QString() << QString() << u"abc"_s << PaymentTexts::invalidDiscount << QString();
    }

    void paymentRequestBodies()
    {
        QFETCH(QString, method);
        QFETCH(QString, tendered);
        QFETCH(QString, transaction);
        QFETCH(QString, discount);
        QFETCH(QString, error);
        QFETCH(QString, body);
        PaymentForm form;
        form.method = method;
        form.tenderedText = tendered;
        form.transactionText = transaction;
        // The discount type is left as the form starts; the first row shows that this is
        // percentage.
        form.discountText = discount;
        const PaymentRequest r = buildPaymentRequest(order(u"Served"_s, u"Unpaid"_s), form);
        QCOMPARE(r.error.value_or(QString()), error);
        if (r.error)
            return;
        // Optional parts are appended just when the request carries them, so a value that should
        // have been left out shows up as extra text in the comparison.
        QStringList parts{r.payment.paymentMethod};
        if (r.payment.amountTendered)
            parts << u"tendered="_s + QString::number(*r.payment.amountTendered);
        if (r.payment.transactionId)
            parts << u"tx="_s + *r.payment.transactionId;
        // The discount value is read whenever the type is set, so the two have to be filled
        // together.
        if (r.payment.paymentDiscountType)
            parts << u"disc="_s + *r.payment.paymentDiscountType + u':' + QString::number(*r.payment.paymentDiscountValue);
        QCOMPARE(parts.join(u'|'), body);
        QCOMPARE(r.payment.orderId, 42);
    }

    void changeAndMessages()
    {
        PaymentForm form;
        form.discountText = u"10"_s;
        form.tenderedText = u"100"_s;
        // 10 % off 100 leaves 90, and 100 tendered returns 10. The -1 stands for no change at all,
        // so a missing value cannot be mistaken for an amount.
        QCOMPARE(changeToReturn(form, 100).value_or(-1), 10.0);
        form.tenderedText = u"90"_s;
        // Tendering exactly the 90 due gives no value rather than a change of 0.
        QVERIFY(!changeToReturn(form, 100));
        form.discountText = u"100"_s;
        // A discount of 100 % leaves nothing to pay, so the cash block has nothing to ask for.
        QVERIFY(!showsCashBlock(form, 100));
        OrderData settled = order(u"Served"_s, u"Unpaid"_s);
        // More has been paid than the total of 100. The amount due stops at 0, and a tendered 1 is
        // then enough to pass.
        settled.paidAmount = 120;
        QCOMPARE(payableAmount(PaymentForm{}, outstandingOf(settled)), 0.0);
        QVERIFY(!buildPaymentRequest(settled, PaymentForm{.tenderedText = u"1"_s}).error);
        // The arguments are the change and the amount payable. Change decides the text first;
        // without it, a payable amount of 0 selects the text for an order settled by its discount.
        QCOMPARE(paymentRecordedText(10, 90), u"Payment recorded! Change: ₹10.00"_s);
        QCOMPARE(paymentRecordedText(0, 90), PaymentTexts::recordedCompleted);
        QCOMPARE(paymentRecordedText(0, 0), PaymentTexts::discountCompleted);
    }

    // ------------------------------------------------------------ splits

    void customSharesAddUpToThePaisa_data()
    {
        QTest::addColumn<double>("remaining");
        QTest::addColumn<int>("guests");
        QTest::addColumn<QList<double>>("shares");
        // The rounded share goes to each guest but the last, who takes what is left: 33.33 twice
        // makes 66.66, so the third pays 33.34.
        QTest::newRow("100 by 3") << 100.0 << 3 << QList<double>{33.33, 33.33, 33.34};
        // Seven rounded shares of 14.29 would collect 100.03.
        QTest::newRow("100 by 7") << 100.0 << 7 << QList<double>{14.29, 14.29, 14.29, 14.29, 14.29, 14.29, 14.26};
        // Half of 10.01 is not a whole number of paise; the first guest gets 5.00 and the last
        // takes the odd paisa.
        QTest::newRow("10.01 by 2") << 10.01 << 2 << QList<double>{5.0, 5.01};
        QTest::newRow("even") << 60.0 << 2 << QList<double>{30.0, 30.0};
    }

    void customSharesAddUpToThePaisa()
    {
        QFETCH(double, remaining);
        QFETCH(int, guests);
        QFETCH(QList<double>, shares);
        const QList<double> got = initialCustomShares(remaining, guests);
        QCOMPARE(got.size(), shares.size());
        // Compared in whole paise, since a share found by subtraction need not be the same double
        // as the literal in the table.
        for (int i = 0; i < got.size(); ++i)
            QCOMPARE(wholePaise(got[i]), wholePaise(shares[i]));
        // The shares a guest starts with must pass the sheet's own checks untouched, both the
        // running total and the final request.
        QVERIFY(customTotalMatches(remaining, got));
        QVERIFY(!buildCustomSplit(remaining, got).error);
    }

    // A typed amount is any double: in paise it is held within the range a
    // double counts exactly, so it is never cast past the 64-bit range (where
    // 1e300 read as a negative number of paise).
    void customAmountsPastTheRange_data()
    {
        QTest::addColumn<double>("remaining");
        QTest::addColumn<QList<double>>("amounts");
        QTest::addColumn<QString>("error");
        // The share is positive, so it passes the check of single shares and is stopped by the
        // total.
        QTest::newRow("huge share") << 100.0 << QList<double>{1e300, 50.0} << SplitTexts::customTotalPrefix + u"100.00"_s;
        // A bad share is named by its guest, counted from 1, and comes before any word on the
        // total.
        QTest::newRow("huge negative share") << 100.0 << QList<double>{50.0, -1e300} << SplitTexts::customSharePrefix + u"2"_s;
        // NaN is refused as a share, so it does not reach the sum.
        QTest::newRow("not a number") << 100.0 << QList<double>{std::numeric_limits<double>::quiet_NaN(), 100.0} << SplitTexts::customSharePrefix + u"1"_s;
        QTest::newRow("matching") << 100.0 << QList<double>{60.0, 40.0} << QString();
    }
    void customAmountsPastTheRange()
    {
        QFETCH(double, remaining);
        QFETCH(QList<double>, amounts);
        QFETCH(QString, error);
        QCOMPARE(buildCustomSplit(remaining, amounts).error.value_or(QString()), error);
    }

    void customSplitValidation_data()
    {
        QTest::addColumn<QList<double>>("amounts");
        QTest::addColumn<QString>("error");
        QTest::newRow("exact") << QList<double>{50, 25.5, 24.5} << QString();
        // 50 + 25.5 + 24.49 is 99.99: one paisa is enough to refuse the split.
        QTest::newRow("one paisa short") << QList<double>{50, 25.5, 24.49} << SplitTexts::customTotalPrefix + u"100.00"_s;
        QTest::newRow("two paise over") << QList<double>{50, 25.5, 24.52} << SplitTexts::customTotalPrefix + u"100.00"_s;
        // The sum is right here and in the next row, which shows that a share must be above zero
        // whatever the total says.
        QTest::newRow("zero share") << QList<double>{100, 0} << SplitTexts::customSharePrefix + u"2"_s;
        QTest::newRow("negative share") << QList<double>{110, -10} << SplitTexts::customSharePrefix + u"2"_s;
    }

    void customSplitValidation()
    {
        QFETCH(QList<double>, amounts);
        QFETCH(QString, error);
        const SplitRequest r = buildCustomSplit(100, amounts);
        QCOMPARE(r.error.value_or(QString()), error);
        if (!r.error) {
            // One guest entry is made for each amount, labelled from 1, so index 1 is "Guest 2".
            QCOMPARE(r.guests.size(), amounts.size());
            QCOMPARE(r.guests[1].value(u"label"_s).toString(), u"Guest 2"_s);
        }
    }

    void byItemsAssignments()
    {
        OrderData o = order(u"Served"_s, u"Unpaid"_s);
        // The ids come out as 101 for the single dish and 201 for the one ordered three times.
        o.items = {line(1, 1, 100, 1), line(2, 3, 10, 1)};
        const qint64 a = o.items[0].id, b = o.items[1].id;
        // Guests are addressed from 0 here, while the messages count them from 1.
        ItemAssignments assignments(2);
        // A step is half a unit, so six steps take guest 0 to the full 3.
        for (int i = 0; i < 6; ++i)
            assignments.step(0, b, 3, true);
        QCOMPARE(assignments.quantity(0, b), 3.0);
        // What one guest holds is taken off the limit of the others: 3 - 3 leaves guest 1 nothing,
        // and the step that follows changes nothing.
        QCOMPARE(assignments.maxFor(1, b, 3), 0.0);
        assignments.step(1, b, 3, true);
        QCOMPARE(assignments.quantity(1, b), 0.0);
        assignments.step(0, a, 1, true);
        assignments.step(0, a, 1, true);
        QCOMPARE(assignments.quantity(0, a), 1.0);
        // Guests are checked before lines.
        QCOMPARE(buildByItemsSplit(o, assignments).error.value_or(QString()), SplitTexts::assignGuestPrefix + u"2"_s);
        // Moves half of the first dish from guest 0 to guest 1. That dish is still fully assigned,
        // 0.5 + 0.5, and now both guests have something.
        assignments.step(0, a, 1, false);
        assignments.step(1, a, 1, true);
        QVERIFY(!buildByItemsSplit(o, assignments).error);
        // Taking half a unit back leaves 2.5 of 3 assigned, and the message names the dish and
        // both numbers.
        assignments.step(0, b, 3, false);
        QCOMPARE(buildByItemsSplit(o, assignments).error.value_or(QString()), u"Please assign all quantities of \"Dish 2\" (2.5/3)"_s);
        assignments.step(0, b, 3, true);
        const SplitRequest r = buildByItemsSplit(o, assignments);
        QCOMPARE(r.guests.size(), 2);
        // Guest 0 holds half of one dish and all three of the other, so two entries; guest 1 holds
        // just the other half.
        QCOMPARE(r.guests[0].value(u"items"_s).toArray().size(), 2);
        const JsonList items = r.guests[1].value(u"items"_s).toArray();
        QCOMPARE(items.size(), 1);
        // The request names the line of the order, id 101, and not the dish on the menu.
        QCOMPARE(items.at(0).toMap().value(u"order_item_id"_s).toInteger(), a);
        QCOMPARE(items.at(0).toMap().value(u"quantity"_s).toDouble(), 0.5);
        // The equal share is left unrounded; rounding is a matter for whoever shows it.
        QCOMPARE(equalShare(100, 3), 100.0 / 3);
        QCOMPARE(buildEqualSplit(3).guests.size(), 3);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestOrderRules)
#include "tst_order_rules.moc"
