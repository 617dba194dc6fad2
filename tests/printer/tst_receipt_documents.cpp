// The printed documents, read back through the decoder and compared with the
// golden files in tests/printer/golden (one per document and paper width).
// A mismatch writes the actual lines beside the build as <name>.actual.txt.
// Each document is also drawn to a PNG under the screenshots folder.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "core/printer/escpos_encoder.h"
#include "core/printer/receipt_documents.h"
#include "printer/receipt_fixtures.h"
#include "support/escpos_decoder.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace brivanta::ReceiptFixtures;

namespace {

using Render = std::function<QByteArray(PrinterWidth)>;

// Names of golden files and data rows end in this suffix, and goldenDocuments() reads the paper
// width back from it. A changed suffix therefore needs the same change in that endsWith() check.
// Any width other than Mm80 gives "58".
QString widthSuffix(PrinterWidth width)
{
    return width == PrinterWidth::Mm80 ? QStringLiteral("80") : QStringLiteral("58");
}

// The two names differ on purpose, so paper shows which of them a document used. The logo goes in
// as a ready raster command, not as an image; without an argument that command is built from a
// null QImage.
ReceiptHeader namedHeader(const QImage &logo = {})
{
    return ReceiptHeader{.logoRaster = EscPosEncoder::rasterCommand(logo), .restaurantName = QStringLiteral("Spice Route"), .storedName = QStringLiteral("Stored Name")};
}

// QFAIL returns from this helper only, not from the test that called it, so a caller that did more
// work after the call would carry on after a mismatch. The PNG is drawn before the comparison,
// which means a document that fails still gets its picture.
void compareWithGolden(const QString &name, const QByteArray &bytes, PrinterWidth width)
{
    const QStringList actual = EscPosDecoder::lines(bytes);
    const QString screenshots = qEnvironmentVariable("BRIVANTA_SCREENSHOT_DIR");
    if (!screenshots.isEmpty()) {
        QDir().mkpath(screenshots + QStringLiteral("/receipts"));
        EscPosDecoder::render(bytes, paperSize(width).dots).save(screenshots + QStringLiteral("/receipts/") + name + QStringLiteral(".png"));
    }
    QFile golden(QStringLiteral(PRINTER_GOLDEN_DIR "/") + name + QStringLiteral(".txt"));
    QStringList expected;
    if (golden.open(QIODevice::ReadOnly))
        expected = QString::fromUtf8(golden.readAll()).split(QLatin1Char('\n'));
    // A text that ends in a newline splits into one extra empty entry: "a\nb\n" gives "a", "b" and
    // "". Only one such entry is dropped, so a blank line that really ends the document still
    // counts.
    if (!expected.isEmpty() && expected.last().isEmpty())
        expected.removeLast();
    if (actual != expected) {
        // The lines are written with a closing newline, the form the reading above expects, so
        // this file can be copied over the golden one and will compare equal.
        QFile out(QDir::currentPath() + QLatin1Char('/') + name + QStringLiteral(".actual.txt"));
        if (out.open(QIODevice::WriteOnly))
            out.write(actual.join(QLatin1Char('\n')).toUtf8() + '\n');
        for (qsizetype i = 0; i < std::max(actual.size(), expected.size()); ++i) {
            const QString a = actual.value(i, QStringLiteral("<none>"));
            const QString e = expected.value(i, QStringLiteral("<none>"));
            if (a != e)
                QFAIL(qPrintable(QStringLiteral("%1 line %2:\n  actual:   %3\n  expected: %4").arg(name).arg(i + 1).arg(a, e)));
        }
    }
}

//! Every document the printer prints, by name, at either paper width.
QList<std::pair<QString, Render>> receiptDocumentsUnderTest()
{
    // The print time is fixed, because a clock reading would change the output on each run and
    // never match a golden file. The lambdas below capture it by value, as they are called after
    // this function has returned.
    const QDateTime printedAt = at(21, 7).addSecs(9);
    return {
        {QStringLiteral("bill_full"), [](PrinterWidth w) { return ReceiptDocuments::bill(w, namedHeader(), fullOrder()); }},
        // No caller name and a placeholder stored name: the header falls back.
        {QStringLiteral("bill_bare"),
         [](PrinterWidth w) {
             // The word "null" stands between spaces here, so a test for an empty name alone would
             // let it through to the paper.
             return ReceiptDocuments::bill(w, ReceiptHeader{.logoRaster = {}, .restaurantName = QStringLiteral(" null "), .storedName = QStringLiteral("undefined")},
                                           bareOrder());
         }},
        {QStringLiteral("kot_order"), [printedAt](PrinterWidth w) { return ReceiptDocuments::kitchenTicket(w, fullOrder(), printedAt); }},
        {QStringLiteral("kot_map"), [printedAt](PrinterWidth w) { return ReceiptDocuments::kitchenTicketFromMap(w, kitchenMap(), printedAt); }},
        {QStringLiteral("split_by_items"), [](PrinterWidth w) { return ReceiptDocuments::splitShare(w, namedHeader(), 1, fullOrder(), byItemsSplit(), 3); }},
        {QStringLiteral("split_equal"), [](PrinterWidth w) { return ReceiptDocuments::splitShare(w, namedHeader(), 2, fullOrder(), equalSplit(), 2); }},
        {QStringLiteral("test_receipt"), [printedAt](PrinterWidth w) { return ReceiptDocuments::testReceipt(w, namedHeader(smallLogo()), printedAt); }},
    };
}

const PrinterWidth receiptTestWidths[] = {PrinterWidth::Mm58, PrinterWidth::Mm80};

} // namespace

// The golden test and the after-any-other test both draw on receiptDocumentsUnderTest(). A
// document added to that list joins both at both widths, and needs two golden files, one for each
// width. The other two tests build their own orders to probe column limits and number formats.
class TestReceiptDocuments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    void goldenDocuments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Render>("render");
        for (const auto &[name, render] : receiptDocumentsUnderTest()) {
            for (PrinterWidth width : receiptTestWidths) {
                const QString full = name + QLatin1Char('_') + widthSuffix(width);
                // The stored function ignores the width it is called with and uses the one
                // captured for its row. Both captures are copies, since the document list is a
                // temporary that is gone when the loop ends while the row is run later.
                QTest::newRow(qPrintable(full)) << full << Render([render, width](PrinterWidth) { return render(width); });
            }
        }
    }
    void goldenDocuments()
    {
        QFETCH(QString, name);
        QFETCH(Render, render);
        // The width comes from the end of the row name, so "bill_full_80" is rendered for 80 mm
        // and a name with another ending for 58 mm.
        const PrinterWidth width = name.endsWith(QStringLiteral("80")) ? PrinterWidth::Mm80 : PrinterWidth::Mm58;
        compareWithGolden(name, render(width), width);
    }

    // Merged lines sum their quantities without overflow; a sum too long for
    // the bill's quantity column would wrap into what reads as other numbers,
    // so such a bill is refused rather than printed wrong.
    void mergedQuantities_data()
    {
        QTest::addColumn<QList<int>>("quantities");
        QTest::addColumn<PrinterWidth>("width");
        QTest::addColumn<qint64>("merged");
        QTest::addColumn<bool>("prints");
        // 60000 + 39999 = 99999 has five digits and still fits the narrow paper. The next row adds
        // one more, which makes a sixth digit and tips the bill into refusal.
        QTest::newRow("fills the 58 mm column") << QList<int>{60000, 39999} << PrinterWidth::Mm58 << qint64(99999) << true;
        QTest::newRow("too long for 58 mm") << QList<int>{60000, 40000} << PrinterWidth::Mm58 << qint64(100000) << false;
        QTest::newRow("fits 80 mm") << QList<int>{60000, 40000} << PrinterWidth::Mm80 << qint64(100000) << true;
        // 2147483647 + 1 = 2147483648 does not fit a 32-bit int, so this row proves that the sum
        // is kept in 64 bits. Its ten digits are also too many for the column on 80 mm, so the
        // merge succeeds and the bill is refused.
        QTest::newRow("beyond a 32-bit sum") << QList<int>{std::numeric_limits<int>::max(), 1} << PrinterWidth::Mm80 << qint64(2147483648LL) << false;
    }
    void mergedQuantities()
    {
        QFETCH(QList<int>, quantities);
        QFETCH(PrinterWidth, width);
        QFETCH(qint64, merged);
        QFETCH(bool, prints);
        ReceiptOrder order = bareOrder();
        // The fixture's own items go, so the lines appended below are the only ones on the bill.
        // They differ in id and quantity but share name, price, variation and add-ons, and must
        // merge into one.
        order.items.clear();
        for (int quantity : quantities)
            order.items.append({.id = order.items.size() + 1, .name = QStringLiteral("Filter Coffee"), .variationName = std::nullopt, .quantity = quantity,
                                .price = 0.5, .lineSubtotal = 0.5 * quantity, .addons = {}});
        const QList<MergedBillItem> lines = ReceiptDocuments::mergeBillLines(order.items);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].quantity == merged, qPrintable(QString::number(lines[0].quantity)));
        if (!prints) {
            // The merge above has already passed with the full sum, so the refusal is raised while
            // the bill is built, not while the quantities are added.
            QVERIFY_THROWS_EXCEPTION(ReceiptRenderError, ReceiptDocuments::bill(width, namedHeader(), order));
            return;
        }
        const QStringList printed = EscPosDecoder::lines(ReceiptDocuments::bill(width, namedHeader(), order));
        // The row is found by its unit price, the 0.5 set above as it is printed. The line total
        // cannot match by mistake: for 99999 pieces it is 49999.5.
        const auto row = std::find_if(printed.begin(), printed.end(), [](const QString &line) { return line.startsWith(QStringLiteral("L   0.50")); });
        QVERIFY(row != printed.end());
        // With runs of spaces reduced to one, the row reads "L 0.50 99999 ...". Counting from 0,
        // word 2 is the quantity.
        QCOMPARE(row->simplified().section(QLatin1Char(' '), 2, 2), QString::number(merged));
        QCOMPARE((row + 1)->left(7), QStringLiteral("L -----")); // nothing wrapped onto a second line
    }

    // Every number on paper reads as a decimal, whatever its size: 'g' and the
    // shortest JSON form printed 100000 as "1e+05" and 0.0001 as "1e-04". A
    // split quantity too long for its column is refused, as a bill's is.
    void numbersPrintAsDecimals_data()
    {
        QTest::addColumn<Render>("render");
        QTest::addColumn<PrinterWidth>("width");
        QTest::addColumn<QString>("printed"); // empty: the document is refused
        // The fixture's items are replaced by a single share of order item 2. The amount stays 45
        // whatever the quantity, so the quantity is the only number that changes between the rows.
        const auto splitOf = [](double quantity) {
            ReceiptSplit split = byItemsSplit();
            split.items = {{.orderItemId = 2, .quantity = quantity, .amount = 45}};
            return split;
        };
        // The inner lambda captures by value because the test calls it after this data function
        // has returned. Building the document there also lets a refusal be thrown inside the test,
        // where it is expected.
        const auto shareOf = [splitOf](double quantity) {
            return Render([splitOf, quantity](PrinterWidth w) { return ReceiptDocuments::splitShare(w, namedHeader(), 1, fullOrder(), splitOf(quantity), 2); });
        };
        const auto ticketWithAddon = [](const JsonValue &perUnit) {
            return Render([perUnit](PrinterWidth w) {
                JsonMap order = kitchenMap();
                JsonMap item;
                JsonMap addon = ReceiptFixtures::addon(QStringLiteral("Raita"), 1);
                addon.insert(QStringLiteral("quantity_per_unit"), perUnit);
                item.insert(QStringLiteral("addons"), JsonList{addon});
                // Each ticket made here carries the quantity 2.5, whatever its add-on holds. The
                // row "ticket quantity 2.5" looks for this number, the other ticket rows for the
                // add-on's own.
                item.insert(QStringLiteral("quantity"), 2.5);
                order.insert(QStringLiteral("items"), JsonList{item});
                return ReceiptDocuments::kitchenTicketFromMap(w, order, at(21, 7));
            });
        };
        const auto billWithAddon = [](double perUnit) {
            return Render([perUnit](PrinterWidth w) {
                ReceiptOrder order = bareOrder();
                JsonMap addon = ReceiptFixtures::addon(QStringLiteral("Honey"), 1);
                addon.insert(QStringLiteral("quantity_per_unit"), perUnit);
                // This relies on bareOrder() having at least one item, since first() on an empty
                // list is not allowed.
                order.items.first().addons = {addon};
                return ReceiptDocuments::bill(w, namedHeader(), order);
            });
        };
        QTest::newRow("split half") << shareOf(0.5) << PrinterWidth::Mm58 << QStringLiteral("0.5");
        // The same 0.0005 is tried on both papers: it prints on 80 mm and is refused on 58 mm,
        // where the column is narrower. The alternative, a rounded "0.00", would tell the guest
        // something else.
        QTest::newRow("split 0.0005 on 80 mm") << shareOf(0.0005) << PrinterWidth::Mm80 << QStringLiteral("0.0005");
        QTest::newRow("split 0.0005 on 58 mm") << shareOf(0.0005) << PrinterWidth::Mm58 << QString();
        QTest::newRow("split 100000") << shareOf(100000) << PrinterWidth::Mm80 << QString();
        QTest::newRow("ticket add-on 0.0001") << ticketWithAddon(JsonValue(0.0001)) << PrinterWidth::Mm58 << QStringLiteral("(x0.0001)");
        // 1e15 has to come out with all sixteen digits and a ".0", which is where a shortest-form
        // writer would be tempted to use an exponent.
        QTest::newRow("ticket add-on 1e15") << ticketWithAddon(JsonValue(1e15)) << PrinterWidth::Mm80 << QStringLiteral("(x1000000000000000.0)");
        QTest::newRow("ticket quantity 2.5") << ticketWithAddon(JsonValue(1)) << PrinterWidth::Mm80 << QStringLiteral("2.5 x");
        QTest::newRow("bill add-on 100000") << billWithAddon(100000) << PrinterWidth::Mm80 << QStringLiteral("(x100000.0)");
    }
    void numbersPrintAsDecimals()
    {
        QFETCH(Render, render);
        QFETCH(PrinterWidth, width);
        QFETCH(QString, printed);
        if (printed.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(ReceiptRenderError, render(width));
            return;
        }
        const QString paper = EscPosDecoder::lines(render(width)).join(QLatin1Char('\n'));
        QVERIFY2(paper.contains(printed), qPrintable(paper));
        // The pattern wants a digit on both sides of the "e", with an optional sign, so "1e+05"
        // and "1E5" are caught while ordinary words on the receipt are not.
        static const QRegularExpression exponent(QStringLiteral("[0-9][eE][+-]?[0-9]"));
        QVERIFY2(!exponent.match(paper).hasMatch(), qPrintable(paper));
    }

    // A printer keeps its style from one document to the next (a ticket ends
    // in the small font): every document must print the same whatever came
    // before it on the same printer.
    void everyDocumentPrintsAlikeAfterAnyOther_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<PrinterWidth>("width");
        // The rows name the document printed first. Each row then prints every document after it,
        // itself included, so all ordered pairs are covered at both widths.
        for (const auto &[name, render] : receiptDocumentsUnderTest()) {
            for (PrinterWidth width : receiptTestWidths)
                QTest::newRow(qPrintable(name + QLatin1Char('_') + widthSuffix(width))) << name << width;
        }
    }
    void everyDocumentPrintsAlikeAfterAnyOther()
    {
        QFETCH(QString, before);
        QFETCH(PrinterWidth, width);
        const auto documents = receiptDocumentsUnderTest();
        // A row carries only the name, so the list is built again here and searched for it.
        const auto first = std::find_if(documents.begin(), documents.end(), [&](const auto &document) { return document.first == before; });
        QVERIFY(first != documents.end());
        const QByteArray earlier = first->second(width);
        for (const auto &[name, render] : documents) {
            const QByteArray bytes = render(width);
            // A new printer for each pair means that only the earlier document can have left a
            // style behind. The lines of that first print are dropped; it is run for the state it
            // leaves. The reference is the same bytes decoded on their own.
            EscPosDecoder::Printer printer;
            printer.lines(earlier);
            const QStringList afterwards = printer.lines(bytes);
            const QStringList alone = EscPosDecoder::lines(bytes);
            for (qsizetype i = 0; i < std::max(afterwards.size(), alone.size()); ++i) {
                if (afterwards.value(i) != alone.value(i))
                    QFAIL(qPrintable(QStringLiteral("%1 after %2, line %3:\n  printed:  %4\n  expected: %5")
                                         .arg(name, before)
                                         .arg(i + 1)
                                         .arg(afterwards.value(i, QStringLiteral("<none>")), alone.value(i, QStringLiteral("<none>")))));
            }
        }
    }
};

BRIVANTA_TEST_MAIN(TestReceiptDocuments)
#include "tst_receipt_documents.moc"
