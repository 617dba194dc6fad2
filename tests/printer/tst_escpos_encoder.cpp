// The ESC/POS generator's exact byte forms, what it does with text from
// outside, the column grid, and the receipt logo raster.

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

#include "core/printer/escpos_encoder.h"
#include "core/printer/receipt_documents.h"
#include "core/printer/receipt_logo.h"
#include "printer/receipt_fixtures.h"
#include "support/escpos_decoder.h"
#include "support/test_environment.h"
#include "support/test_main.h"

using namespace brivanta;

namespace {

// Encodes in memory, since the logo code takes file bytes and not a QImage. PNG is lossless and
// keeps alpha, so the exact pixel checks still hold after decoding.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The format has an alpha channel, so a transparent colour stays transparent instead of turning
// opaque.
QImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot it is named after then runs once per row, reading the columns through QFETCH by
// name and type.
class TestEscPosEncoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    void exactByteForms()
    {
        // feed(3) gives the three bytes ESC d 3, and cut() gives five line feeds and GS V 0, so 3
        // + 5 + 3 = 11 bytes. The length is passed explicitly because a QByteArray made from a
        // bare literal ends at the first zero byte, which the next expectation contains.
        EscPosEncoder out(PrinterWidth::Mm58);
        out.feed(3);
        out.cut();
        QCOMPARE(out.bytes(), QByteArray("\x1b\x64\x03\n\n\n\n\n\x1d\x56\x30", 11));

        EscPosEncoder styled(PrinterWidth::Mm58);
        // The second line has to switch off what the first switched on: centring, emphasis and
        // double size go back to 0. The font command appears only where the small font is
        // selected. In such literals the text after a hex escape must not begin with a hex digit,
        // or the escape would swallow it.
        styled.text(QStringLiteral("Hi"), ReceiptStyles::title);
        styled.text(QStringLiteral("x"), ReceiptStyles::smallLeft);
        QCOMPARE(styled.bytes(), QByteArray("\x1b\x61\x01\x1b\x45\x01\x1d\x21\x11Hi\n"
                                            "\x1b\x61\x00\x1b\x45\x00\x1b\x4d\x01\x1d\x21\x00x\n",
                                            26));
    }

    void documentsBeginWithoutResetOrCodePage()
    {
        // ESC @ would reset the printer and ESC t would select a code page; the bill must contain
        // neither at either paper width.
        for (PrinterWidth width : {PrinterWidth::Mm58, PrinterWidth::Mm80}) {
            const QByteArray bill = ReceiptDocuments::bill(width, {}, ReceiptFixtures::fullOrder());
            QVERIFY(!bill.startsWith("\x1b\x40"));
            QVERIFY(!bill.contains("\x1b\x40"));
            QVERIFY(!bill.contains("\x1b\x74"));
            // The first line selects its whole style (alignment, emphasis, font,
            // size): the printer may still be in whatever style it was left in.
            const QByteArray kot = ReceiptDocuments::kitchenTicket(width, ReceiptFixtures::fullOrder(), QDateTime::currentDateTime());
            QVERIFY(kot.startsWith("\x1b\x61\x01\x1b\x45\x01\x1b\x4d\x00\x1d\x21\x11K  O  T\n"));
            QVERIFY(bill.startsWith("\x1b\x61\x01\x1b\x45\x01\x1b\x4d\x00\x1d\x21\x11RESTAURANT\n"));
            // The same bytes that feed(3) and cut() give in exactByteForms().
            QVERIFY(bill.endsWith("\x1b\x64\x03\n\n\n\n\n\x1d\x56\x30"));
        }
    }

    void rasterHeaderAndPadding()
    {
        // 100 dots wide: 13 bytes a row, the last 4 bits of each row white (0).
        QImage image = solid(100, 50, Qt::black);
        EscPosEncoder out(PrinterWidth::Mm58);
        out.image(image);
        // The header is ESC a 1 for centring, then GS v 0 with the mode, the bytes per row and the
        // row count, both low byte first: 0x0d = 13 and 0x32 = 50. That is 3 + 8 = 11 bytes before
        // the first row.
        const QByteArray bytes = out.bytes();
        QCOMPARE(bytes.left(11), QByteArray("\x1b\x61\x01\x1d\x76\x30\x00\x0d\x00\x32\x00", 11));
        QCOMPARE(bytes.size(), 11 + 13 * 50);
        for (int row = 0; row < 50; ++row) {
            const QByteArray data = bytes.mid(11 + row * 13, 13);
            QCOMPARE(data.left(12), QByteArray(12, char(0xFF)));
            // Twelve bytes cover 96 dots; the remaining 4 black dots fill the high bits of the
            // 13th byte, which gives 0xF0.
            QCOMPARE(uchar(data.at(12)), uchar(0xF0));
        }
    }

    void luminanceThreshold_data()
    {
        // Black means a luminance of 170 or less. Colours are weighted, not averaged: red gives
        // 0.299 × 255 = 76, and yellow gives 226. Fully transparent black has luminance 0 yet must
        // stay paper white, so alpha counts before the threshold.
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("black");
        QTest::newRow("170 prints black") << QColor(170, 170, 170) << true;
        QTest::newRow("171 prints white") << QColor(171, 171, 171) << false;
        QTest::newRow("pure red (76) black") << QColor(255, 0, 0) << true;
        QTest::newRow("yellow (226) white") << QColor(255, 255, 0) << false;
        QTest::newRow("transparent black is paper") << QColor(0, 0, 0, 0) << false;
    }
    void luminanceThreshold()
    {
        QFETCH(QColor, colour);
        QFETCH(bool, black);
        EscPosEncoder out(PrinterWidth::Mm58);
        // Eight dots in one row make a single raster byte, found at index 11 right behind the
        // header.
        out.image(solid(8, 1, colour));
        QCOMPARE(uchar(out.bytes().at(11)), black ? uchar(0xFF) : uchar(0x00));
    }

    void outsideTextNeverBecomesCommands_data()
    {
        // Each control character becomes one space, so the length stays the same, while the rupee
        // sign grows to three characters. The emoji is two UTF-16 units but must print a single
        // question mark. Characters within Latin-1, such as è, pass through.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed");
        QTest::newRow("reset and cut injected") << QStringLiteral("Tea\x1b@\x1dV0") << QStringLiteral("Tea @ V0");
        QTest::newRow("newline and tab") << QStringLiteral("a\nb\tc\r") << QStringLiteral("a b c ");
        QTest::newRow("C1 controls") << QString::fromUtf16(u"x\u0085\u009by") << QStringLiteral("x  y");
        QTest::newRow("replacements") << QString::fromUtf16(u"Chef’s ´x» \u00a0•") << QStringLiteral("Chef's 'x\"  .");
        QTest::newRow("rupee sign") << QString::fromUtf16(u"₹120") << QStringLiteral("Rs.120");
        QTest::newRow("outside Latin-1") << QString::fromUtf16(u"Crème €5 😀 ok") << QStringLiteral("Crème ?5 ? ok");
    }
    void outsideTextNeverBecomesCommands()
    {
        QFETCH(QString, text);
        QFETCH(QString, printed);
        EscPosEncoder out(PrinterWidth::Mm80);
        out.text(text);
        // A new encoder sends no style command for default text, so the output is just the text
        // and a line feed.
        QCOMPARE(out.bytes(), printed.toLatin1() + '\n');
        EscPosEncoder row(PrinterWidth::Mm80);
        // Column alignment is done with spaces, so an ESC or GS byte in a row could come only from
        // the cell text.
        row.row({{text, 6, ReceiptStyles::plain}, {text, 6, ReceiptStyles::right}});
        QVERIFY(!row.bytes().contains('\x1b'));
        QVERIFY(!row.bytes().contains('\x1d'));
    }

    void columnGrid_data()
    {
        // Units are twelfths of the line. A column starts at chars × units before it / 12, rounded
        // down: for 7, 2, 3 on 32 characters that is 0, 18 (from 18.67) and 24. Each column except
        // the last gives up one character as a gap, so the text widths are 17, 5 and 8.
        QTest::addColumn<int>("chars");
        QTest::addColumn<QList<int>>("units");
        QTest::addColumn<QList<int>>("starts");
        QTest::addColumn<QList<int>>("textWidths");
        QTest::newRow("58 halves") << 32 << QList<int>{6, 6} << QList<int>{0, 16} << QList<int>{15, 16};
        QTest::newRow("58 items") << 32 << QList<int>{7, 2, 3} << QList<int>{0, 18, 24} << QList<int>{17, 5, 8};
        QTest::newRow("80 items") << 48 << QList<int>{8, 2, 2} << QList<int>{0, 32, 40} << QList<int>{31, 7, 8};
        QTest::newRow("58 totals") << 32 << QList<int>{8, 4} << QList<int>{0, 21} << QList<int>{20, 11};
        QTest::newRow("58 grand total") << 32 << QList<int>{7, 5} << QList<int>{0, 18} << QList<int>{17, 14};
        QTest::newRow("80 kitchen line") << 48 << QList<int>{2, 10} << QList<int>{0, 8} << QList<int>{7, 40};
    }
    void columnGrid()
    {
        QFETCH(int, chars);
        QFETCH(QList<int>, units);
        QFETCH(QList<int>, starts);
        QFETCH(QList<int>, textWidths);
        const QList<EscPosColumnSpan> spans = columnSpans(chars, units);
        QCOMPARE(spans.size(), units.size());
        for (qsizetype i = 0; i < spans.size(); ++i) {
            QCOMPARE(spans[i].start, starts[i]);
            QCOMPARE(spans[i].textWidth, textWidths[i]);
        }
        // The units must add up to 12; 6 + 5 = 11 is refused with an exception instead of leaving
        // part of the line unused.
        QVERIFY_THROWS_EXCEPTION(EscPosError, columnSpans(chars, {6, 5}));
    }

    void longColumnTextWraps()
    {
        // Two halves of 32 characters leave 15 for the first text and 16 for the second. "Order: "
        // takes 7, so 8 characters of the number fit and the other 11 wrap. The 9 spaces between
        // are the gap of 1 and 16 - 8 = 8 of right alignment.
        EscPosEncoder out(PrinterWidth::Mm58);
        out.row({{QStringLiteral("Order: #123456789012345678"), 6, ReceiptStyles::plain}, {QStringLiteral("Table: 5"), 6, ReceiptStyles::right}});
        // A word longer than the column fills the line's rest and goes on below.
        QCOMPARE(EscPosDecoder::lines(out.bytes()),
                 (QStringList{QStringLiteral("L Order: #1234567         Table: 5"), QStringLiteral("L 89012345678")}));
    }

    void logoRaster_data()
    {
        // Expected sizes are after scaling and padding. Pictures only shrink, in proportion, until
        // both sides fit the box; the width is then padded to whole bytes of 8 dots. The banner
        // scales by 376 / 1500, so its 100 rows become 25.
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<PrinterWidth>("width");
        QTest::addColumn<QSize>("size");
        QTest::newRow("small picture is not enlarged, padded to 104") << solid(100, 50, Qt::black) << PrinterWidth::Mm58 << QSize(104, 50);
        QTest::newRow("square on 80 mm limited by height") << solid(1000, 1000, Qt::black) << PrinterWidth::Mm80 << QSize(280, 280);
        QTest::newRow("square on 58 mm") << solid(1000, 1000, Qt::black) << PrinterWidth::Mm58 << QSize(200, 200);
        QTest::newRow("wide banner limited by width") << solid(1500, 100, Qt::black) << PrinterWidth::Mm58 << QSize(376, 25);
        QTest::newRow("one dot") << solid(1, 1, Qt::black) << PrinterWidth::Mm80 << QSize(8, 1);
    }
    void logoRaster()
    {
        QFETCH(QImage, picture);
        QFETCH(PrinterWidth, width);
        QFETCH(QSize, size);
        const LogoBox box = logoBox(width);
        const std::optional<PreparedLogo> logo = prepareReceiptLogo(png(picture), box.width, box.height);
        QVERIFY(logo);
        QCOMPARE(QSize(logo->width, logo->height), size);
        QCOMPARE(logo->rgbaBytes.size(), qsizetype(size.width()) * size.height() * 4);
        const QImage image = imageFromPreparedLogo(*logo);
        // Recomputes the width of the picture before padding, to know which columns on the right
        // must be white. For the 100-dot picture these are columns 100 to 103; where no padding
        // was needed the loop does not run.
        const int drawn = std::min(size.width(), int(std::lround(picture.width() * std::min({double(box.width) / picture.width(),
                                                                                              double(box.height) / picture.height(), 1.0}))));
        QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0));
        for (int x = drawn; x < size.width(); ++x)
            QCOMPARE(image.pixel(x, 0), qRgb(255, 255, 255));
    }

    void transparentLogoPrintsWhite()
    {
        // 16 × 4 fits the box and is a multiple of 8 wide, so nothing is scaled or padded and each
        // pixel keeps its place. The transparent pixels are black underneath, so dropping alpha
        // would turn them black.
        QImage picture = solid(16, 4, QColor(0, 0, 0, 0));
        picture.setPixel(0, 0, qRgba(0, 0, 0, 255));
        const std::optional<PreparedLogo> logo = prepareReceiptLogo(png(picture), 376, 200);
        QVERIFY(logo);
        const QImage image = imageFromPreparedLogo(*logo);
        QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(image.pixel(1, 0), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(15, 3), qRgb(255, 255, 255));
    }

    void logoLimits()
    {
        QVERIFY(!prepareReceiptLogo(QByteArray("not a picture"), 376, 200));
        QVERIFY(!prepareReceiptLogo(QByteArray(), 376, 200));
        const QByteArray big = png(solid(3000, 3000, Qt::black));
        // Each call breaks one limit: 3000 × 3000 is 9,000,000 pixels against 1,000,000 here,
        // while the next call allows enough pixels but only 100 bytes of file.
        QVERIFY(!prepareReceiptLogo(big, 376, 200, ReceiptLogoLimits{.maxFileBytes = 1 << 20, .maxPixels = 1'000'000}));
        QVERIFY(!prepareReceiptLogo(big, 376, 200, ReceiptLogoLimits{.maxFileBytes = 100, .maxPixels = 40'000'000}));
        // The same bytes pass under the default limits, so the two refusals above come from the
        // limits and not from the picture.
        QVERIFY(prepareReceiptLogo(big, 376, 200));
    }

    void logoAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https anywhere") << QStringLiteral("https://cdn.example.com/logo.png") << true;
        QTest::newRow("http from the backend") << QStringLiteral("http://127.0.0.1:8787/storage/logo.png") << true;
        QTest::newRow("http elsewhere") << QStringLiteral("http://evil.example.com/logo.png") << false;
        QTest::newRow("http other port") << QStringLiteral("http://127.0.0.1:9999/logo.png") << false;
        QTest::newRow("file scheme") << QStringLiteral("file:///etc/passwd") << false;
    }
    void logoAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedLogoUrl(QUrl(url), QUrl(QStringLiteral("http://127.0.0.1:8787"))), allowed);
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file; without
// it the class has no meta-object code to link.
BRIVANTA_TEST_MAIN(TestEscPosEncoder)
#include "tst_escpos_encoder.moc"
