// Numbers as the screens and receipts write them: decimals that read back as
// the same double and never switch to an exponent, and money in rupees.

#include <cmath>
#include <limits>

#include <QRegularExpression>
#include <QTest>

#include "core/utils/decimal_text.h"
#include "core/utils/money.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;
using namespace brivanta;

namespace {

// NaN is unequal even to itself, so it is tested through the text or integer it produces and is
// absent from the read-back list.
constexpr double numberTextsNan = std::numeric_limits<double>::quiet_NaN();
constexpr double numberTextsInf = std::numeric_limits<double>::infinity();
constexpr double numberTextsMax = std::numeric_limits<double>::max();
// The smallest positive double, around 4.9e-324; written without an exponent it needs more than
// 300 zeros after the point.
constexpr double numberTextsTiny = std::numeric_limits<double>::denorm_min();

} // namespace

// Needed for RupeeDecimals to serve as a column type in the rupees table.
Q_DECLARE_METATYPE(RupeeDecimals)

class TestNumberTexts : public QObject
{
    Q_OBJECT

private slots:
    // The two forms differ only for whole finite values, where withFraction adds ".0". Other
    // values are written with just enough digits to identify the double.
    void decimalTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("withFraction");
        QTest::addColumn<QString>("shortest");
        QTest::newRow("whole") << 12.0 << u"12.0"_s << u"12"_s;
        QTest::newRow("fraction") << 2.5 << u"2.5"_s << u"2.5"_s;
        QTest::newRow("binary noise kept") << 0.1 + 0.2 << u"0.30000000000000004"_s << u"0.30000000000000004"_s;
        QTest::newRow("100,000 ('g' gave 1e+05)") << 100000.0 << u"100000.0"_s << u"100000"_s;
        QTest::newRow("0.0005 ('g' gave 5e-04)") << 0.0005 << u"0.0005"_s << u"0.0005"_s;
        QTest::newRow("tiny") << 1e-7 << u"0.0000001"_s << u"0.0000001"_s;
        QTest::newRow("past 64 bits") << 1e21 << u"1000000000000000000000.0"_s << u"1000000000000000000000"_s;
        QTest::newRow("negative") << -1.5 << u"-1.5"_s << u"-1.5"_s;
        QTest::newRow("negative large") << -2.5e7 << u"-25000000.0"_s << u"-25000000"_s;
        QTest::newRow("zero") << 0.0 << u"0.0"_s << u"0"_s;
        // Both forms drop the sign of a negative zero, so "-0" never appears.
        QTest::newRow("negative zero") << -0.0 << u"0.0"_s << u"0"_s;
        // Values that are not finite get no ".0" in either form.
        QTest::newRow("not a number") << numberTextsNan << u"nan"_s << u"nan"_s;
        QTest::newRow("infinity") << numberTextsInf << u"inf"_s << u"inf"_s;
        QTest::newRow("negative infinity") << -numberTextsInf << u"-inf"_s << u"-inf"_s;
    }
    void decimalTexts()
    {
        QFETCH(double, value);
        QFETCH(QString, withFraction);
        QFETCH(QString, shortest);
        QCOMPARE(DecimalText::withFraction(value), withFraction);
        QCOMPARE(DecimalText::shortest(value), shortest);
    }

    // Whatever the size, the text is plain digits that read back exactly.
    void decimalTextsReadBackWithoutExponent()
    {
        // Demands digits on both sides of any point and leaves no room for an exponent, a plus
        // sign, nan or inf.
        const QRegularExpression plainDecimal(u"^-?[0-9]+(\\.[0-9]+)?$"_s);
        // The literal 9007199254740993.0 lies one above 2^53 and can't be held exactly, so it is
        // stored as 9007199254740992; the text must match the stored value.
        const QList<double> values{numberTextsMax, -numberTextsMax, numberTextsTiny, -numberTextsTiny, 1e300, 1e-300, 9007199254740993.0,
                                   1e15, 1e16, 123456789.123, -1e-5, 1.0 / 3.0, 4.35, 1e22};
        for (const double value : values) {
            for (const QString &text : {DecimalText::withFraction(value), DecimalText::shortest(value)}) {
                QVERIFY2(plainDecimal.match(text).hasMatch(), qPrintable(text));
                // Uses == on purpose of exactness: QCOMPARE treats nearly equal doubles as equal
                // and would let a lost last digit pass.
                QVERIFY2(text.toDouble() == value, qPrintable(text));
            }
            QVERIFY(DecimalText::withFraction(value).contains(u'.'));
        }
    }

    // Two always shows paise, None rounds to whole rupees, and WhenFractional shows paise only if
    // some remain after rounding. The minus sign follows the rupee sign.
    void rupees_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<RupeeDecimals>("decimals");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two decimals") << 120.0 << RupeeDecimals::Two << u"₹120.00"_s;
        QTest::newRow("no separators") << 141112.25 << RupeeDecimals::Two << u"₹141112.25"_s;
        // 0.125 is exact in binary and so a true tie, which goes to 0.13; rounding ties to even
        // would give 0.12.
        QTest::newRow("exact tie away from zero") << 0.125 << RupeeDecimals::Two << u"₹0.13"_s;
        QTest::newRow("negative exact tie") << -0.125 << RupeeDecimals::Two << u"₹-0.13"_s;
        // The nearest double to 2.675 is slightly smaller, so no tie exists and the result is
        // 2.67.
        QTest::newRow("2.675 is held below the tie") << 2.675 << RupeeDecimals::Two << u"₹2.67"_s;
        QTest::newRow("negative") << -5.5 << RupeeDecimals::Two << u"₹-5.50"_s;
        // The sign has to be decided after rounding, or this would read -0.00.
        QTest::newRow("no minus on a zero") << -0.001 << RupeeDecimals::Two << u"₹0.00"_s;
        QTest::newRow("whole rupees rounded") << 499.6 << RupeeDecimals::None << u"₹500"_s;
        QTest::newRow("whole tie away from zero") << 2.5 << RupeeDecimals::None << u"₹3"_s;
        QTest::newRow("whole negative tie") << -2.5 << RupeeDecimals::None << u"₹-3"_s;
        QTest::newRow("whole no minus on a zero") << -0.4 << RupeeDecimals::None << u"₹0"_s;
        QTest::newRow("whole amount whole") << 1250.0 << RupeeDecimals::WhenFractional << u"₹1250"_s;
        QTest::newRow("fractional amount") << 1250.5 << RupeeDecimals::WhenFractional << u"₹1250.50"_s;
        // Rounding to two decimals comes first and gives 1500.00, which is then whole, so the
        // paise are dropped.
        QTest::newRow("whole to the paisa") << 1499.999 << RupeeDecimals::WhenFractional << u"₹1500"_s;
        QTest::newRow("zero whole") << 0.0 << RupeeDecimals::WhenFractional << u"₹0"_s;
        // Past the 64-bit range: written out, never cast to an integer.
        QTest::newRow("large two") << 1e20 << RupeeDecimals::Two << u"₹100000000000000000000.00"_s;
        // Just above the largest signed 64-bit integer, about 9.22e18.
        QTest::newRow("large whole") << 9.3e18 << RupeeDecimals::None << u"₹9300000000000000000"_s;
        QTest::newRow("large when fractional") << -1e19 << RupeeDecimals::WhenFractional << u"₹-10000000000000000000"_s;
        QTest::newRow("nan") << numberTextsNan << RupeeDecimals::WhenFractional << u"₹nan"_s;
        QTest::newRow("infinity") << numberTextsInf << RupeeDecimals::None << u"₹inf"_s;
        QTest::newRow("negative infinity") << -numberTextsInf << RupeeDecimals::Two << u"₹-inf"_s;
    }
    void rupees()
    {
        QFETCH(double, amount);
        QFETCH(RupeeDecimals, decimals);
        QFETCH(QString, shown);
        QCOMPARE(formatRupees(amount, decimals), shown);
    }

    // Converts rupees to paise by scaling by 100 and rounding, with ties away from zero: 0.125
    // becomes 12.5 and then 13. Results are limited to plus or minus 2^53.
    void wholePaise_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<qint64>("paise");
        // Beyond 2^53 a double can no longer represent every integer, so this is the bound
        // expected for oversized and infinite amounts.
        const qint64 exactLimit = qint64(1) << 53;
        QTest::newRow("plain") << 10.01 << qint64(1001);
        QTest::newRow("tie away from zero") << 0.125 << qint64(13);
        QTest::newRow("negative tie") << -0.125 << qint64(-13);
        // Gives 9.0e15 paise, just under the limit of about 9.007e15, so it must not be clamped.
        QTest::newRow("large, still exact") << 9e13 << qint64(9000000000000000);
        QTest::newRow("past 64 bits") << 1e300 << exactLimit;
        QTest::newRow("below -64 bits") << -1e300 << -exactLimit;
        QTest::newRow("infinity") << numberTextsInf << exactLimit;
        // NaN has no place in the range and maps to 0; it needs handling before any cast, as
        // converting it to an integer is undefined.
        QTest::newRow("nan") << numberTextsNan << qint64(0);
    }
    void wholePaise()
    {
        QFETCH(double, amount);
        QFETCH(qint64, paise);
        // The qualifier is required: inside the class, the plain name finds this slot and hides
        // the free function.
        QCOMPARE(brivanta::wholePaise(amount), paise);
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestNumberTexts)
#include "tst_number_texts.moc"
