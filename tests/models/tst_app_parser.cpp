/*
 * Runs the value converters, the ISO date reader and writer, and the currency rounding against
 * tables of inputs and exact results. Qt Test pairs each slot ending in _data with the slot of the
 * same stem: the first fills the rows, the second runs once per row and fetches its columns by
 * name. The time zone set in initTestCase must be in force before the date rows are built, because
 * their local times are turned into instants with it. Amounts go through an exact comparison, so a
 * result that is off in its last bit fails.
 */
#include <cmath>
#include <limits>

#include <QSignalSpy>
#include <QTest>

#include "core/utils/app_parser.h"
#include "core/utils/date_time_utils.h"
#include "core/utils/json.h"
#include "core/utils/money.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;

using namespace brivanta;

namespace {

// Builds the input from JSON text, so a row controls the kind of value as well as its content: "7"
// gives an integer, "0.0" a double, and text needs its own quotes inside the raw string, as in
// R"("7")".
JsonValue j(const char *text)
{
    return Json::parse(text);
}

// Seventeen significant digits tell any two doubles apart, so a failed exact comparison prints
// what differs: 0.1 + 0.2 shows as 0.30000000000000004, not 0.3.
QString exact(double d)
{
    return QString::number(d, 'g', 17);
}

} // namespace

// QCOMPARE on doubles is fuzzy; amounts and conversions here must be exact.
#define COMPARE_EXACT(actual, expected)                                                                                \
    QVERIFY2((actual) == (expected) || (std::isnan(actual) && std::isnan(expected)),                                   \
             qPrintable(u"actual %1, expected %2"_s.arg(exact(actual), exact(expected))))

class TestAppParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A local zone away from UTC, so local and UTC readings of a time differ.
        qputenv("TZ", "<+0530>-5:30");
        // POSIX zone strings count hours west of UTC as positive, so -5:30 lies east: 5 * 3600 +
        // 30 * 60 = 19800 seconds. If the zone did not take effect, this stops the run before the
        // local-time rows can fail for a misleading reason.
        QCOMPARE(QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::LocalTime).offsetFromUtc(), 19800);
    }

    // Numbers pass through, other kinds that are not text give 0, and text is read leniently. Text
    // that still makes no number also gives 0, so a caller cannot tell a bad value from a real
    // zero.
    void toDouble_data()
    {
        QTest::addColumn<JsonValue>("value");
        QTest::addColumn<double>("expected");
        const double inf = std::numeric_limits<double>::infinity();

        QTest::newRow("undefined") << JsonValue() << 0.0;
        QTest::newRow("null") << j("null") << 0.0;
        QTest::newRow("double") << j("2.5") << 2.5;
        QTest::newRow("integer") << j("7") << 7.0;
        // 2^53 + 1 has no double of its own. It lies halfway between ...992 and ...994, and the
        // tie goes to the even neighbour, ...992.
        QTest::newRow("large integer") << j("9007199254740993") << 9007199254740992.0;
        // A boolean does not count as 1 here, even though toBool accepts numbers the other way
        // round.
        QTest::newRow("bool") << j("true") << 0.0;
        QTest::newRow("list") << j("[1]") << 0.0;
        QTest::newRow("map") << j(R"({"a":1})") << 0.0;

        QTest::newRow("plain text") << j(R"("-12.5")") << -12.5;
        QTest::newRow("exponent with blanks") << j(R"("  1e3 ")") << 1000.0;
        QTest::newRow("leading point and plus") << j(R"("+.5")") << 0.5;
        QTest::newRow("trailing point") << j(R"("1.")") << 1.0;
        QTest::newRow("Infinity") << j(R"("-Infinity")") << -inf;
        // A number too large for a double becomes infinity instead of falling back to 0; one too
        // small, in the next row, does end at 0.
        QTest::newRow("overflowing exponent") << j(R"("1e400")") << inf;
        QTest::newRow("underflowing exponent") << j(R"("1e-400")") << 0.0;
        QTest::newRow("NaN") << j(R"("NaN")") << std::numeric_limits<double>::quiet_NaN();

        // With both a comma and a point in the text, the comma is taken as grouping: "1,234.50"
        // becomes 1234.50.
        QTest::newRow("thousands separator") << j(R"("1,234.50")") << 1234.5;
        QTest::newRow("decimal comma") << j(R"("12,5")") << 12.5;
        // Without a point a single comma is the decimal mark, so this is 1.234 and not 1234. The
        // row above differs only by having a point as well.
        QTest::newRow("lone comma is decimal") << j(R"("1,234")") << 1.234;
        QTest::newRow("negative decimal comma") << j(R"("-1,5")") << -1.5;
        QTest::newRow("currency sign") << j(R"("₹ 99.00")") << 99.0;
        QTest::newRow("dollar and thousands") << j(R"("$1,250.50")") << 1250.5;
        // The comma is dropped wherever it stands once there is a point: "1.234,56" becomes
        // "1.23456".
        QTest::newRow("comma before point is dropped") << j(R"("1.234,56")") << 1.23456;
        QTest::newRow("two points") << j(R"("1.2.3")") << 0.0;
        QTest::newRow("two decimal commas") << j(R"("1,2,3")") << 0.0;
        QTest::newRow("minus only") << j(R"("-")") << 0.0;
        QTest::newRow("inner minus") << j(R"("5-3")") << 0.0;
        QTest::newRow("letters only") << j(R"("abc")") << 0.0;
        QTest::newRow("empty") << j(R"("")") << 0.0;
        // The words for infinity are case-sensitive: "-Infinity" is accepted above, this spelling
        // gives 0.
        QTest::newRow("lower-case infinity is not a word") << j(R"("infinity")") << 0.0;
    }

    void toDouble()
    {
        QFETCH(JsonValue, value);
        QFETCH(double, expected);
        // The macro names its arguments more than once, so the call inside must have no side
        // effects. It compares with ==, for which -0.0 equals 0.0; the sign of a zero is therefore
        // not checked here.
        COMPARE_EXACT(AppParser::toDouble(value), expected);
    }

    // Numbers and text follow different rules. A number is truncated toward zero and clamped to
    // the qint64 range; text must be a whole integer within the range, or the result is 0.
    void toInt_data()
    {
        QTest::addColumn<JsonValue>("value");
        QTest::addColumn<qint64>("expected");
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();

        QTest::newRow("undefined") << JsonValue() << qint64(0);
        QTest::newRow("null") << j("null") << qint64(0);
        QTest::newRow("integer") << j("-42") << qint64(-42);
        QTest::newRow("largest integer") << j("9223372036854775807") << max;
        QTest::newRow("double truncated") << j("12.9") << qint64(12);
        QTest::newRow("negative double truncated") << j("-12.9") << qint64(-12);
        QTest::newRow("huge double saturates") << j("1e300") << max;
        QTest::newRow("huge negative double saturates") << j("-1e300") << min;
        // 2^63 is one more than the largest qint64, and that maximum itself rounds to 2^63 as a
        // double. A range check written with > against the converted maximum would let this value
        // through to an overflowing cast.
        QTest::newRow("2^63 saturates") << JsonValue(9223372036854775808.0) << max;
        // NaN has no side to clamp to, so it gives 0, unlike the infinity in the next row.
        QTest::newRow("NaN") << JsonValue(std::numeric_limits<double>::quiet_NaN()) << qint64(0);
        QTest::newRow("infinity") << JsonValue(std::numeric_limits<double>::infinity()) << max;
        QTest::newRow("bool") << j("true") << qint64(0);
        QTest::newRow("list") << j("[3]") << qint64(0);

        QTest::newRow("text with blanks") << j(R"(" 7 ")") << qint64(7);
        QTest::newRow("text with plus") << j(R"("+7")") << qint64(7);
        QTest::newRow("text negative") << j(R"("-7")") << qint64(-7);
        // Text may be hexadecimal with a 0x prefix: 1 * 16 + 15 = 31. The bare prefix further down
        // has no digits and gives 0.
        QTest::newRow("hex") << j(R"("0x1F")") << qint64(31);
        QTest::newRow("negative hex") << j(R"("-0x1f")") << qint64(-31);
        // The minimum's magnitude is one more than the maximum, so reading the digits as a
        // positive qint64 and negating afterwards would lose this valid value.
        QTest::newRow("text minimum") << j(R"("-9223372036854775808")") << min;
        // Out-of-range text gives 0 where an out-of-range number saturates.
        QTest::newRow("text one past maximum") << j(R"("9223372036854775808")") << qint64(0);
        QTest::newRow("twenty nines") << j(R"("99999999999999999999")") << qint64(0);
        // A decimal point disqualifies text even when the fraction is zero, while the number 12.9
        // above is truncated to 12.
        QTest::newRow("decimal point") << j(R"("12.0")") << qint64(0);
        QTest::newRow("thousands separator") << j(R"("1,000")") << qint64(0);
        QTest::newRow("bare hex prefix") << j(R"("0x")") << qint64(0);
        QTest::newRow("sign only") << j(R"("-")") << qint64(0);
        QTest::newRow("empty") << j(R"("")") << qint64(0);
        QTest::newRow("inner blank") << j(R"("1 2")") << qint64(0);
    }

    void toInt()
    {
        QFETCH(JsonValue, value);
        QFETCH(qint64, expected);
        QCOMPARE(AppParser::toInt(value), expected);
    }

    // Where the value itself decides, the fallback is the opposite of the expected result, so code
    // that merely returned the fallback would fail. Where the value is not understood, the two are
    // equal.
    void toBool_data()
    {
        QTest::addColumn<JsonValue>("value");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("expected");

        QTest::newRow("null, fallback true") << j("null") << true << true;
        QTest::newRow("undefined, fallback true") << JsonValue() << true << true;
        QTest::newRow("null, fallback false") << j("null") << false << false;
        QTest::newRow("true") << j("true") << false << true;
        QTest::newRow("false") << j("false") << true << false;
        QTest::newRow("2") << j("2") << false << true;
        QTest::newRow("0") << j("0") << true << false;
        QTest::newRow("0.0") << j("0.0") << true << false;
        QTest::newRow("-0.0") << j("-0.0") << true << false;
        QTest::newRow("0.1") << j("0.1") << false << true;
        // NaN is not equal to zero, and any number other than zero counts as true.
        QTest::newRow("NaN") << JsonValue(std::numeric_limits<double>::quiet_NaN()) << false << true;
        QTest::newRow("list") << j("[true]") << true << true;
        QTest::newRow("map") << j("{}") << false << false;
        QTest::newRow("Yes") << j(R"("Yes")") << false << true;
        QTest::newRow("on") << j(R"("on")") << false << true;
        QTest::newRow("text 1") << j(R"("1")") << false << true;
        QTest::newRow("TRUE") << j(R"("TRUE")") << false << true;
        QTest::newRow("OFF with blanks") << j(R"("  OFF ")") << true << false;
        QTest::newRow("no") << j(R"("no")") << true << false;
        QTest::newRow("text 0") << j(R"("0")") << true << false;
        QTest::newRow("y is not a word, fallback false") << j(R"("y")") << false << false;
        QTest::newRow("y is not a word, fallback true") << j(R"("y")") << true << true;
        // Text is matched against a set of words, not read as a number: "1" and "0" are
        // recognised, "2" is not, although the number 2 is true.
        QTest::newRow("text 2") << j(R"("2")") << false << false;
        QTest::newRow("empty text") << j(R"("")") << true << true;
    }

    void toBool()
    {
        QFETCH(JsonValue, value);
        QFETCH(bool, fallback);
        QFETCH(bool, expected);
        QCOMPARE(AppParser::toBool(value, fallback), expected);
    }

    // Covers the call without a second argument, for a null and for an unknown word; both must
    // give false.
    void toBoolDefaultFallbackIsFalse()
    {
        QCOMPARE(AppParser::toBool(j("null")), false);
        QCOMPARE(AppParser::toBool(j(R"("maybe")")), false);
    }

    // The expected column holds an instant, written in UTC where the text names a zone and in
    // local time where it does not.
    void parseIso8601_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: the text must not parse

        const QDate day(2025, 3, 1);
        QTest::newRow("UTC") << u"2025-03-01T13:15:10Z"_s << QDateTime(day, QTime(13, 15, 10), Qt::UTC);
        QTest::newRow("lower-case z") << u"2025-03-01T13:15:10z"_s << QDateTime(day, QTime(13, 15, 10), Qt::UTC);
        // Read in the +05:30 zone, 18:45:10 is the same instant as 13:15:10 UTC in the first row.
        // Taking it as UTC would be five and a half hours off.
        QTest::newRow("no zone is local") << u"2025-03-01 18:45:10"_s << QDateTime(day, QTime(18, 45, 10), Qt::LocalTime);
        QTest::newRow("date only is local midnight") << u"2025-03-01"_s << QDateTime(day, QTime(0, 0), Qt::LocalTime);
        QTest::newRow("hours only") << u"2025-03-01T18"_s << QDateTime(day, QTime(18, 0), Qt::LocalTime);
        QTest::newRow("offset with colon") << u"2025-03-01T18:45:10.250+05:30"_s
                                           << QDateTime(day, QTime(13, 15, 10, 250), Qt::UTC);
        // A negative offset is added to reach UTC: 18:45:10 + 5:00 = 23:45:10.
        QTest::newRow("offset without colon") << u"2025-03-01T18:45:10-0500"_s
                                              << QDateTime(day, QTime(23, 45, 10), Qt::UTC);
        QTest::newRow("offset hours only") << u"2025-03-01T18:45+05"_s << QDateTime(day, QTime(13, 45), Qt::UTC);
        // Subtracting two hours from 01:00 goes back over midnight and the month's end, to 23:00
        // on February 28.
        QTest::newRow("offset crosses the day") << u"2025-03-01T01:00:00+02:00"_s
                                                << QDateTime(QDate(2025, 2, 28), QTime(23, 0), Qt::UTC);
        QTest::newRow("compact") << u"20250301T184510Z"_s << QDateTime(day, QTime(18, 45, 10), Qt::UTC);
        QTest::newRow("microseconds dropped") << u"2025-03-01T18:45:10.123456Z"_s
                                              << QDateTime(day, QTime(18, 45, 10, 123), Qt::UTC);
        // Fraction digits are decimal places, not a count of milliseconds: .5 is 500 ms, and ,05
        // in the next row is 50 ms.
        QTest::newRow("short fraction") << u"2025-03-01T18:45:10.5Z"_s << QDateTime(day, QTime(18, 45, 10, 500), Qt::UTC);
        QTest::newRow("comma fraction") << u"2025-03-01T18:45:10,05Z"_s << QDateTime(day, QTime(18, 45, 10, 50), Qt::UTC);
        // Hour 24 is allowed only as exact midnight and means the start of the next day; 24:00:01
        // is among the rejected rows below.
        QTest::newRow("end of day") << u"2025-03-01T24:00:00Z"_s << QDateTime(QDate(2025, 3, 2), QTime(0, 0), Qt::UTC);
        QTest::newRow("leap day") << u"2024-02-29T12:00:00Z"_s << QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC);

        QTest::newRow("empty") << QString() << QDateTime();
        QTest::newRow("words") << u"yesterday"_s << QDateTime();
        // Out-of-range fields must be refused, not carried over into the next month, day or hour.
        QTest::newRow("month 13") << u"2025-13-01"_s << QDateTime();
        QTest::newRow("February 30") << u"2025-02-30"_s << QDateTime();
        QTest::newRow("February 29 of a common year") << u"2025-02-29T00:00:00Z"_s << QDateTime();
        QTest::newRow("hour 25") << u"2025-03-01T25:00"_s << QDateTime();
        QTest::newRow("24 past midnight") << u"2025-03-01T24:00:01"_s << QDateTime();
        QTest::newRow("minute 60") << u"2025-03-01T18:60"_s << QDateTime();
        QTest::newRow("offset minute 60") << u"2025-03-01T18:00+05:60"_s << QDateTime();
        QTest::newRow("single-digit month") << u"2025-3-01"_s << QDateTime();
        QTest::newRow("T without time") << u"2025-03-01T"_s << QDateTime();
        QTest::newRow("zone without time") << u"2025-03-01Z"_s << QDateTime();
        QTest::newRow("trailing text") << u"2025-03-01T18:45:10Z garbage"_s << QDateTime();
        QTest::newRow("offset with seconds") << u"2025-03-01T18:45:10+05:30:00"_s << QDateTime();
    }

    void parseIso8601()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> parsed = DateTimeUtils::parseIso8601(text);
        if (!expected.isValid()) {
            // On failure the message shows the time that was wrongly read from the text.
            QVERIFY2(!parsed, qPrintable(parsed ? parsed->toString(Qt::ISODateWithMs) : QString()));
            return;
        }
        QVERIFY(parsed);
        // The result is in local time whatever zone the text named, so the instant is compared
        // separately, in milliseconds since the epoch.
        QCOMPARE(parsed->timeSpec(), Qt::LocalTime);
        QCOMPARE(parsed->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }

    void toUtcIso_data()
    {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("expected");

        const QDate day(2025, 3, 1);
        QTest::newRow("UTC") << QDateTime(day, QTime(18, 45, 10, 250), Qt::UTC) << u"2025-03-01T18:45:10.250Z"_s;
        QTest::newRow("whole second keeps millis") << QDateTime(day, QTime(18, 45, 10), Qt::UTC)
                                                   << u"2025-03-01T18:45:10.000Z"_s;
        // 00:15:10.007 less 5:30 falls on the previous day, and the milliseconds are padded to
        // three digits.
        QTest::newRow("local time") << QDateTime(day, QTime(0, 15, 10, 7), Qt::LocalTime)
                                    << u"2025-02-28T18:45:10.007Z"_s;
        QTest::newRow("fixed offset") << QDateTime(day, QTime(10, 0), Qt::OffsetFromUTC, -3 * 3600)
                                      << u"2025-03-01T13:00:00.000Z"_s;
        QTest::newRow("invalid") << QDateTime() << QString();
    }

    void toUtcIso()
    {
        QFETCH(QDateTime, value);
        QFETCH(QString, expected);
        QCOMPARE(DateTimeUtils::toUtcIso(value), expected);
    }

    // The instant is written as 13:15:10.250Z and must come back as 18:45:10.250 local.
    // QDateTime's == compares instants across zones, so the local time spec needs its own check.
    void isoRoundTripKeepsTheInstant()
    {
        const QDateTime local(QDate(2025, 3, 1), QTime(18, 45, 10, 250), Qt::LocalTime);
        const std::optional<QDateTime> back = DateTimeUtils::parseIso8601(DateTimeUtils::toUtcIso(local));
        QVERIFY(back);
        QCOMPARE(*back, local);
        QCOMPARE(back->timeSpec(), Qt::LocalTime);
    }

    void roundCurrency_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("expected");

        // 0.125 is exactly 1/8 in binary, so this is a true tie; rounding half to even would give
        // 0.12.
        QTest::newRow("exact tie rounds away from zero") << 0.125 << 0.13;
        QTest::newRow("negative exact tie") << -0.125 << -0.13;
        // The nearest double to 2.675 lies slightly below it, so the correct result is 2.67.
        // Multiplying by 100 first would itself round to 267.5 and lead to 2.68.
        QTest::newRow("2.675 is held below the tie") << 2.675 << 2.67;
        QTest::newRow("1.005 is held below the tie") << 1.005 << 1.0;
        QTest::newRow("thirds") << 10.0 / 3.0 << 3.33;
        QTest::newRow("sum with binary noise") << 0.1 + 0.2 << 0.3;
        QTest::newRow("already rounded") << 1250.5 << 1250.5;
        QTest::newRow("zero") << 0.0 << 0.0;
    }

    void roundCurrency()
    {
        QFETCH(double, amount);
        QFETCH(double, expected);
        // The namespace is required: inside the class the bare name finds this slot, not the
        // function under test.
        COMPARE_EXACT(brivanta::roundCurrency(amount), expected);
    }

    // Rounding a small negative amount naturally yields -0.0. QCOMPARE sees no difference from
    // 0.0, so the sign bit and the written JSON are checked too.
    void roundCurrencyNeverGivesNegativeZero()
    {
        const double rounded = brivanta::roundCurrency(-0.001);
        QCOMPARE(rounded, 0.0);
        QVERIFY(!std::signbit(rounded));
        QCOMPARE(Json::write(JsonValue(rounded)), QByteArray("0.0"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code has to be included
// after it.
BRIVANTA_TEST_GUILESS_MAIN(TestAppParser)
#include "tst_app_parser.moc"
