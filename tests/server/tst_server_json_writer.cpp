// The streamed form of large replies: the bytes the stand-in streams for a list
// of orders are the bytes it writes for the same orders built as JSON objects,
// so a client cannot tell a streamed list from a built one.

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>

#include "server/orders/order_records.h"
#include "server/util/json_values.h"
#include "server/util/json_writer.h"
#include "support/test_main.h"

using namespace brivanta::server;
using namespace Qt::StringLiterals;

namespace {

// A JSON document holds an array or an object at its top, not a bare scalar, so the value goes in
// as the one element of an array and the brackets are cut off again: null becomes "[null]", six
// bytes, and the four from index 1 are returned.
QByteArray qtBytes(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.sliced(1, array.size() - 2);
}

// Gives the callback a writer over a fresh, empty buffer and returns what it left there. The
// callback has to close whatever it opens, since nothing is added after it.
template <typename Write>
QByteArray streamed(Write write)
{
    QByteArray out;
    JsonWriter writer(out);
    write(writer);
    return out;
}

MenuItemRecord menuItem(qint64 id, const QString &name)
{
    MenuItemRecord item;
    item.id = id;
    item.name = name;
    item.slug = name.toLower();
    item.price = 180.5;
    item.categoryId = 3;
    item.categoryName = u"Mains"_s;
    // The line break and the quotes need escaping, so menu text that reaches a reply tests that as
    // well.
    item.description = u"Line one\nline \"two\""_s;
    return item;
}

// A line of order 40, the id richOrder() uses; its subtotal agrees with its price and quantity, 2
// x 180.5 = 361.0.
OrderItemRecord writerLine(qint64 id, qint64 menuItemId)
{
    OrderItemRecord item;
    item.id = id;
    item.orderId = 40;
    item.menuItemId = menuItemId;
    item.menuItemName = u"Paneer Tikka"_s;
    item.quantity = 2;
    item.price = 180.5;
    item.lineSubtotal = 361.0;
    return item;
}

// One order with every optional part present somewhere: a variation, add-ons,
// an item gone from the menu, splits with and without a payment, a split line
// naming no line of the order, text that needs escaping and text beyond ASCII.
OrderRecord richOrder()
{
    OrderRecord order;
    order.id = 40;
    order.tenantId = 1;
    order.branchId = 2;
    order.clientOrderUuid = u"5f0c6a7e-2c1b-4d8e-9a3f-1b2c3d4e5f60"_s;
    order.tableId = 7;
    order.tableNumber = u"T7"_s;
    order.status = u"Served"_s;
    order.paymentStatus = u"Partially Paid"_s;
    order.guestName = u"Zoë \"Z\" Ng\t"_s;
    order.guestPhone = std::nullopt;
    // Three decimals that binary holds exactly: if one form rounded this amount and the other did
    // not, their bytes would differ.
    order.subtotal = 1020.125;
    order.taxAmount = 51.0;
    // The sum is 0.30000000000000004 as a double, not 0.3, so a different choice of digits or of
    // rounding shows up.
    order.discountTotal = 0.1 + 0.2;
    order.totalPrice = 1071.13;
    order.paidAmount = 535.5;
    order.paymentMethod = u"Card"_s;
    order.currentRound = 2;
    order.createdBy = 5;
    order.createdAt = QDateTime(QDate(2025, 3, 1), QTime(18, 45, 10, 250), Qt::UTC);
    // 19800 seconds is an offset of +05:30, so this is 13:30 UTC. With the milliseconds of
    // createdAt it makes both forms deal with a zone and with a fraction of a second.
    order.updatedAt = QDateTime(QDate(2025, 3, 1), QTime(19, 0), QTimeZone(19800));

    OrderItemRecord varied = writerLine(100, 11);
    varied.variationId = 9;
    varied.variationName = u"Large"_s;
    varied.lineId = u"line-a"_s;
    varied.sourceOrderItemId = 100;
    varied.locked = true;
    // The menu of streamedOrdersAreTheBuiltOnes holds an item 12 but no 13, so the two add-ons
    // differ in whether their id is on it.
    varied.addons = {{12, u"Extra cheese"_s, 30.0, 1}, {13, u"Mint chutney"_s, 12.345, 2}};
    // Menu item 999 must stay out of the menu the test builds, or the case of an item gone from it
    // is lost.
    OrderItemRecord gone = writerLine(101, 999);
    gone.menuItemName = u"Seasonal \u0001 special"_s;
    gone.round = 2;
    order.items = {varied, gone, writerLine(102, 11)};

    BillSplitRecord paid;
    paid.id = 70;
    paid.orderId = 40;
    paid.label = u"Guest 1"_s;
    paid.splitType = u"items"_s;
    paid.amount = 535.5;
    paid.taxAmount = 25.5;
    paid.tipAmount = 0;
    paid.paid = true;
    paid.paymentId = 80;
    // Filled by position, so a change in the order of the record's members must be followed here.
    // Id 80 and amount 535.5 repeat the split's own paymentId and amount.
    paid.payment = PaymentRecord{80, u"Card"_s, 535.5, std::nullopt, 0, u"tx-1"_s, std::nullopt,
                                 QDateTime(QDate(2025, 3, 1), QTime(19, 5), Qt::UTC)};
    paid.items = {{90, 70, 100, 1.5, 270.75}, {91, 70, 555, 1, 10}};
    BillSplitRecord open;
    open.id = 71;
    open.orderId = 40;
    open.label = u"Guest 2"_s;
    open.splitType = u"equal"_s;
    // The two splits add up to the order's total: 535.5 + 535.63 = 1071.13. This one leaves its
    // payment members at their defaults.
    open.amount = 535.63;
    open.items = {{92, 71, 102, 0.5, 180.25}};
    order.splits = {paid, open};
    return order;
}

} // namespace

// The expected results come from elsewhere than the writer: Qt's own JSON output, a literal, the
// order's toJson(), and for money the decimal text of the number. Qt Test runs a slot once for
// each row of the slot with the same name and "_data", so a new case is usually just a new row.
class TestServerJsonWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scalarsAreWrittenAsQtWritesThem_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("true") << QJsonValue(true);
        QTest::newRow("false") << QJsonValue(false);
        QTest::newRow("zero") << QJsonValue(qint64(0));
        QTest::newRow("negative integer") << QJsonValue(qint64(-42));
        // Far beyond 2^53, where a double no longer tells neighbouring integers apart: a detour
        // through double would change the last digits.
        QTest::newRow("largest integer") << QJsonValue(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest integer") << QJsonValue(std::numeric_limits<qint64>::min());
        const QList<QPair<const char *, double>> doubles{
            {"integral double", 441.0},
            {"negative zero", -0.0},
            {"money", 12.35},
            {"binary fraction", 0.1 + 0.2},
            {"negative fraction", -3.5},
            {"integral below 2^53", 1e15},
            {"2^53", 9007199254740992.0},
            {"integral above 2^53", 1e16},
            {"huge", 1e300},
            {"tiny", 5e-324},
            {"small", 1e-7},
            {"infinity", std::numeric_limits<double>::infinity()},
            {"NaN", std::numeric_limits<double>::quiet_NaN()},
        };
        for (const auto &[name, number] : doubles)
            QTest::newRow(name) << QJsonValue(number);
        const QList<QPair<const char *, QString>> texts{
            {"empty text", QString()},
            {"plain text", u"Masala Chai"_s},
            {"quotes and backslashes", u"a \"b\" \\c\\ /d/"_s},
            {"named escapes", u"\b\f\n\r\t"_s},
            {"other control characters", u"\u0001\u001f\u000b x \u007f"_s},
            {"beyond ASCII", u"Zoë · पनीर · 😀"_s},
            {"lone surrogate", QString(QChar(0xd800)) + u"x"_s},
        };
        for (const auto &[name, text] : texts)
            QTest::newRow(name) << QJsonValue(text);
    }

    void scalarsAreWrittenAsQtWritesThem()
    {
        QFETCH(QJsonValue, value);
        const QByteArray bytes = streamed([&](JsonWriter &out) {
            switch (value.type()) {
            case QJsonValue::Null: out.null(); break;
            case QJsonValue::Bool: out.boolean(value.toBool()); break;
            case QJsonValue::String: out.string(value.toString()); break;
            default:
                if (value.toVariant().typeId() == QMetaType::LongLong)
                    out.integer(value.toInteger());
                else
                    out.number(value.toDouble());
            }
        });
        QCOMPARE(bytes, qtBytes(value));
    }

    void nestedValuesAreSeparated()
    {
        const QByteArray bytes = streamed([](JsonWriter &out) {
            out.beginArray();
            out.beginObject();
            out.endObject();
            out.beginObject();
            out.field("a"_L1, 1);
            out.key("b"_L1);
            out.beginArray();
            // Text put in raw still counts as an element: the array after it must get its comma.
            out.raw("{\"x\":1}");
            out.beginArray();
            out.endArray();
            out.null();
            out.endArray();
            // An empty optional is written as null and its key stays.
            out.field("c"_L1, std::optional<QString>());
            out.endObject();
            // After the nested object closes, the writer must be back in the outer array's state,
            // where a comma is due.
            out.integer(2);
            out.endArray();
        });
        QCOMPARE(bytes, QByteArray("[{},{\"a\":1,\"b\":[{\"x\":1},[],null],\"c\":null},2]"));
    }

    // The streamed order is the built one, byte for byte: every key in the same
    // place, every number and text written alike.
    void streamedOrdersAreTheBuiltOnes()
    {
        const MenuJson menu(menuById({menuItem(11, u"Paneer Tikka"_s), menuItem(12, u"Extra cheese"_s)}));
        OrderRecord plain;
        plain.id = 41;
        plain.createdAt = QDateTime(QDate(2025, 3, 2), QTime(8, 0), Qt::UTC);
        plain.updatedAt = plain.createdAt;
        plain.paymentStatus = std::nullopt;
        for (const OrderRecord &order : {richOrder(), plain}) {
            // QJsonObject keeps its keys sorted, so write() has to emit them in that same order; a
            // field added to an order goes at its sorted place.
            const QByteArray built = QJsonDocument(order.toJson(menu)).toJson(QJsonDocument::Compact);
            QCOMPARE(streamed([&](JsonWriter &out) { order.write(out, menu); }), built);
        }
    }

    // A long list grows the buffer many times over; its bytes are still Qt's, after
    // whatever the buffer held, and a copy that shared the buffer keeps its own bytes.
    void longListsGrowTheBufferAndStayQtsBytes_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("shared");
        QTest::newRow("empty buffer") << QByteArray() << false;
        QTest::newRow("after an envelope's head") << QByteArray("{\"data\":") << false;
        QTest::newRow("buffer shared with a copy") << QByteArray("[0,") << true;
    }

    void longListsGrowTheBufferAndStayQtsBytes()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, shared);
        // Text that escapes to six times its length, and text beyond ASCII, at every
        // length up to a few hundred characters, so some value ends at each edge of
        // the buffer's room.
        QJsonArray values;
        QString controls;
        QString accented;
        for (int n = 0; n < 300; ++n) {
            values.append(controls);
            values.append(accented);
            values.append(qint64(n) * 1000003);
            values.append(n + 0.25);
            values.append(QJsonValue::Null);
            // Cycles through U+0000 to U+001F, beginning with NUL, which must not end the text.
            // Both texts grow after they are appended, so the first pair is empty.
            controls += QChar(n % 0x20);
            // The accented letter takes two bytes in UTF-8 and the x one, so byte lengths and
            // character counts drift apart.
            accented += n % 2 ? u"\u00e9"_s : u"x"_s;
        }
        QByteArray out = before;
        out.reserve(before.size()); // no room to spare at the start
        // Taken after reserve(), which may move the bytes to new storage, and before the first
        // write: this way the copy and the buffer still share their bytes when writing starts.
        const QByteArray copy = shared ? out : QByteArray();
        JsonWriter writer(out);
        writer.beginArray();
        for (const QJsonValue &value : values) {
            if (value.isNull())
                writer.null();
            else if (value.isString())
                writer.string(value.toString());
            else if (value.toVariant().typeId() == QMetaType::LongLong)
                writer.integer(value.toInteger());
            else
                writer.number(value.toDouble());
        }
        writer.endArray();
        // Compared while the writer is still alive, so its bytes must be in the buffer once
        // endArray() returns, with no flush left to its destructor.
        QCOMPARE(out, before + QJsonDocument(values).toJson(QJsonDocument::Compact));
        if (shared)
            QCOMPARE(copy, before);
    }

    // Amounts round to paise as their exact decimal expansion does, ties away from
    // zero, whether or not they already are whole paise.
    void moneyRoundsAsItsDecimalTextDoes_data()
    {
        QTest::addColumn<double>("value");
        const QList<QPair<const char *, double>> amounts{
            {"zero", 0.0},
            {"negative zero", -0.0},
            {"whole rupees", 441.0},
            {"whole paise", 12.35},
            {"negative paise", -3.07},
            {"sum of fractions", 0.1 + 0.2},
            {"tie stored below", 1.005},
            {"tie stored above", 2.675},
            {"exact binary tie", 1.125},
            {"negative exact tie", -1.125},
            {"third of a paisa", 12.345},
            {"half a paisa", 0.005},
            {"below half a paisa", 0.004999},
            {"a crore", 1e7 + 0.015},
            {"just under the fast bound", 1099511627775.99},
            {"beyond the fast bound", 1099511627776.5},
            {"huge", 1e300},
            {"tiny", 5e-324},
            {"infinity", std::numeric_limits<double>::infinity()},
            {"NaN", std::numeric_limits<double>::quiet_NaN()},
        };
        for (const auto &[name, value] : amounts)
            QTest::newRow(name) << value;
    }

    void moneyRoundsAsItsDecimalTextDoes()
    {
        QFETCH(double, value);
        // Rounds by way of text: 1.005 is stored slightly below the tie and gives 1.00, 1.125 is
        // stored exactly and gives 1.13. An amount that is not finite counts as 0, and -0.004,
        // which prints as "-0.00", comes back as plain zero.
        const auto byText = [](double amount) {
            if (!std::isfinite(amount))
                return 0.0;
            const double rounded = QString::number(amount, 'f', 2).toDouble();
            return rounded == 0.0 ? 0.0 : rounded;
        };
        // The value itself and a sweep of neighbours: thousandths and whole paise
        // just beside it.
        for (int step = -50; step <= 50; ++step) {
            // Steps reach 0.05 either way in thousandths and 0.5 in paise; nextafter() adds the
            // double just nearer zero than each paise step, where rounding by a scaled product is
            // likeliest to slip.
            for (const double amount : {value + step / 1000.0, value + step / 100.0, std::nextafter(value + step / 100.0, 0.0)}) {
                // An infinite row uses the value itself, because nextafter() from infinity towards
                // zero is the largest finite double.
                const double got = roundMoney(std::isfinite(value) ? amount : value);
                const double want = byText(std::isfinite(value) ? amount : value);
                // Since -0.0 == 0.0 holds, the sign is compared separately to catch a negative
                // zero. Seventeen digits in the message are enough to identify a double.
                QVERIFY2(got == want && std::signbit(got) == std::signbit(want),
                         qPrintable(u"%1: %2, not %3"_s.arg(amount, 0, 'g', 17).arg(got, 0, 'g', 17).arg(want, 0, 'g', 17)));
            }
        }
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestServerJsonWriter)
#include "tst_server_json_writer.moc"
