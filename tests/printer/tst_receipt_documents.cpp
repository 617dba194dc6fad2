// The printed documents, read back through the decoder and compared with the
// golden files in tests/printer/golden (one per document and paper width).
// A mismatch writes the actual lines beside the build as <name>.actual.txt.
// Each document is also drawn to a PNG under the screenshots folder.

#include <QDir>
#include <QFile>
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

QString widthSuffix(PrinterWidth width)
{
    return width == PrinterWidth::Mm80 ? QStringLiteral("80") : QStringLiteral("58");
}

ReceiptHeader namedHeader(QImage logo = {})
{
    return ReceiptHeader{.logo = std::move(logo), .restaurantName = QStringLiteral("Spice Route"), .storedName = QStringLiteral("Stored Name")};
}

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
    if (!expected.isEmpty() && expected.last().isEmpty())
        expected.removeLast();
    if (actual != expected) {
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

} // namespace

class TestReceiptDocuments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    void goldenDocuments_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Render>("render");
        const QDateTime printedAt = at(21, 7).addSecs(9);
        const QList<std::pair<QString, Render>> documents{
            {QStringLiteral("bill_full"), [](PrinterWidth w) { return ReceiptDocuments::bill(w, namedHeader(), fullOrder()); }},
            // No caller name and a placeholder stored name: the header falls back.
            {QStringLiteral("bill_bare"),
             [](PrinterWidth w) {
                 return ReceiptDocuments::bill(w, ReceiptHeader{.logo = {}, .restaurantName = QStringLiteral(" null "), .storedName = QStringLiteral("undefined")},
                                               bareOrder());
             }},
            {QStringLiteral("kot_order"), [printedAt](PrinterWidth w) { return ReceiptDocuments::kitchenTicket(w, fullOrder(), printedAt); }},
            {QStringLiteral("kot_map"), [printedAt](PrinterWidth w) { return ReceiptDocuments::kitchenTicketFromMap(w, kitchenMap(), printedAt); }},
            {QStringLiteral("split_by_items"),
             [](PrinterWidth w) { return ReceiptDocuments::splitShare(w, namedHeader(), 1, fullOrder(), byItemsSplit(), 3); }},
            {QStringLiteral("split_equal"), [](PrinterWidth w) { return ReceiptDocuments::splitShare(w, namedHeader(), 2, fullOrder(), equalSplit(), 2); }},
            {QStringLiteral("test_receipt"),
             [printedAt](PrinterWidth w) { return ReceiptDocuments::testReceipt(w, namedHeader(smallLogo()), printedAt); }},
        };
        for (const auto &[name, render] : documents) {
            for (PrinterWidth width : {PrinterWidth::Mm58, PrinterWidth::Mm80}) {
                const QString full = name + QLatin1Char('_') + widthSuffix(width);
                QTest::newRow(qPrintable(full)) << full << Render([render, width](PrinterWidth) { return render(width); });
            }
        }
    }
    void goldenDocuments()
    {
        QFETCH(QString, name);
        QFETCH(Render, render);
        const PrinterWidth width = name.endsWith(QStringLiteral("80")) ? PrinterWidth::Mm80 : PrinterWidth::Mm58;
        compareWithGolden(name, render(width), width);
    }
};

BRIVANTA_TEST_MAIN(TestReceiptDocuments)
#include "tst_receipt_documents.moc"
