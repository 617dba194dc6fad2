// The JSON layer: what it reads (and refuses), the kinds of the numbers it reads,
// and the text it writes back.

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

#include "core/utils/json.h"
#include "support/test_main.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

namespace {

// Lists inside one another, the innermost empty: nested(2) is [[]].
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

class TestJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAndWritesBack_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("written"); // empty: the text is refused

        // numbers: integers stay integers, every other number is a double
        QTest::newRow("integer") << "5"_ba << "5"_ba;
        QTest::newRow("fraction kept") << "5.0"_ba << "5.0"_ba;
        // A double is written with a fraction even when it is whole, so that reading the text
        // again gives a double and not an integer.
        QTest::newRow("exponent is a double") << "1e3"_ba << "1000.0"_ba;
        QTest::newRow("negative exponent") << "25E-1"_ba << "2.5"_ba;
        // An integer has no negative zero, so the sign is lost. The double in the negative
        // underflow row below keeps it.
        QTest::newRow("negative zero integer") << "-0"_ba << "0"_ba;
        // The next three rows mark the edges of a signed 64-bit integer. One step above the top
        // the number is not refused but becomes a double.
        QTest::newRow("2^63 - 1 is an integer") << "9223372036854775807"_ba << "9223372036854775807"_ba;
        QTest::newRow("-2^63 is an integer") << "-9223372036854775808"_ba << "-9223372036854775808"_ba;
        QTest::newRow("2^63 is a double") << "9223372036854775808"_ba << "9223372036854775808.0"_ba;
        QTest::newRow("underflow is zero") << "1e-400"_ba << "0.0"_ba;
        QTest::newRow("negative underflow is zero") << "-1e-400"_ba << "-0.0"_ba;
        QTest::newRow("underflow written out") << "0." + QByteArray(400, '0') + "1" << "0.0"_ba;
        // This is 1e-327, below the smallest double, although the exponent alone and the digits
        // alone do not show it. The size has to be judged from both together.
        QTest::newRow("underflow with digits before the point") << "1000e-330"_ba << "0.0"_ba;
        // Too large a number is accepted when read. JSON has no notation for infinity, so null is
        // written in its place.
        QTest::newRow("overflow is written as null") << "1e400"_ba << "null"_ba;
        QTest::newRow("overflow written out") << "1" + QByteArray(400, '0') << "null"_ba;
        // Equal to 1e397, still far above the largest double of about 1.8e308, despite the small
        // leading fraction.
        QTest::newRow("overflow from a fraction") << "0.001e400"_ba << "null"_ba;
        QTest::newRow("leading zero") << "01"_ba << ""_ba;
        QTest::newRow("point without digits") << "1."_ba << ""_ba;
        QTest::newRow("no integer part") << ".5"_ba << ""_ba;
        QTest::newRow("plus sign") << "+1"_ba << ""_ba;
        QTest::newRow("lone minus") << "-"_ba << ""_ba;
        QTest::newRow("exponent without digits") << "1e"_ba << ""_ba;
        QTest::newRow("NaN") << "NaN"_ba << ""_ba;
        QTest::newRow("Infinity") << "Infinity"_ba << ""_ba;

        // strings and escapes
        QTest::newRow("escapes") << "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\""_ba << "\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\""_ba;
        // Characters outside ASCII are written as UTF-8 and not as escapes, so the text changes
        // form while its value stays the same.
        QTest::newRow("unicode escape") << "\"caf\\u00e9\""_ba << "\"caf\xc3\xa9\""_ba;
        QTest::newRow("control character escaped") << "\"\\u0001\""_ba << "\"\\u0001\""_ba;
        // The two escapes form one character, U+1F600, written as four UTF-8 bytes. Converting
        // each half by itself would give invalid UTF-8.
        QTest::newRow("surrogate pair") << "\"\\ud83d\\ude00\""_ba << "\"\xf0\x9f\x98\x80\""_ba;
        QTest::newRow("utf-8 kept") << "\"\xe2\x82\xb9 \xf0\x9f\x8d\xbd\xef\xb8\x8f\""_ba << "\"\xe2\x82\xb9 \xf0\x9f\x8d\xbd\xef\xb8\x8f\""_ba;
        // A raw tab is allowed between values, as the row with space around shows, but not inside
        // a string.
        QTest::newRow("raw control character") << "\"a\tb\""_ba << ""_ba;
        QTest::newRow("unknown escape") << "\"\\x41\""_ba << ""_ba;
        QTest::newRow("short unicode escape") << "\"\\u12\""_ba << ""_ba;
        QTest::newRow("unterminated") << "\"abc"_ba << ""_ba;
        QTest::newRow("single quotes") << "'a'"_ba << ""_ba;

        // invalid UTF-8 is refused, as Qt's reader refuses it
        QTest::newRow("stray byte") << "\"\xff\""_ba << ""_ba;
        // C0 AF is a two-byte spelling of the slash, which UTF-8 allows only as the single byte
        // 2F.
        QTest::newRow("overlong slash") << "\"\xc0\xaf\""_ba << ""_ba;
        QTest::newRow("encoded surrogate") << "\"\xed\xa0\x80\""_ba << ""_ba;
        QTest::newRow("truncated sequence") << "\"\xe2\x82\""_ba << ""_ba;
        // The bytes decode to 0x110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << "\"\xf4\x90\x80\x80\""_ba << ""_ba;
        // Puts the bad byte behind an escape, so that the bytes following a decoded escape are
        // checked as well.
        QTest::newRow("invalid after an escape") << "\"\\n\xff\""_ba << ""_ba;
        QTest::newRow("invalid in a key") << "{\"\xff\":1}"_ba << ""_ba;

        // structure
        QTest::newRow("space around") << " \t\r\n[ 1 , {\"a\" : null} ]\r\n"_ba << "[1,{\"a\":null}]"_ba;
        QTest::newRow("key order kept") << "{\"b\":1,\"a\":2,\"c\":{\"z\":1,\"y\":2}}"_ba << "{\"b\":1,\"a\":2,\"c\":{\"z\":1,\"y\":2}}"_ba;
        // The third pair overwrites the value of the first but does not move the key to the end.
        QTest::newRow("repeated key: first place, last value") << "{\"a\":1,\"b\":2,\"a\":3}"_ba << "{\"a\":3,\"b\":2}"_ba;
        QTest::newRow("empty") << ""_ba << ""_ba;
        QTest::newRow("unclosed object") << "{"_ba << ""_ba;
        QTest::newRow("trailing comma in a list") << "[1,]"_ba << ""_ba;
        QTest::newRow("trailing comma in an object") << "{\"a\":1,}"_ba << ""_ba;
        QTest::newRow("missing comma") << "[1 2]"_ba << ""_ba;
        QTest::newRow("missing colon") << "{\"a\" 1}"_ba << ""_ba;
        QTest::newRow("number as key") << "{1:2}"_ba << ""_ba;
        QTest::newRow("two values") << "1 2"_ba << ""_ba;
        QTest::newRow("text after the value") << "{}x"_ba << ""_ba;
        QTest::newRow("cut word") << "tru"_ba << ""_ba;
        // The depth limit lies somewhere from 512 up to 599. Past it the reader has to throw
        // JsonError, even for input deep enough to exhaust the stack if each level were followed.
        QTest::newRow("512 levels") << nested(512) << nested(512);
        QTest::newRow("600 levels") << nested(600) << ""_ba;
        QTest::newRow("100000 levels, no stack overflow") << nested(100000) << ""_ba;
    }

    void readsAndWritesBack()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, written);
        // An empty expectation cannot be confused with real output, because a written value has at
        // least one character.
        if (written.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(JsonError, Json::parse(text));
            return;
        }
        const JsonValue value = Json::parse(text);
        QCOMPARE(Json::write(value), written);
        // What is written reads back into the same text (overflow aside: it is written as null).
        if (written != "null")
            QCOMPARE(Json::write(Json::parse(written)), written);
    }

    void numberKinds_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<double>("value");
        QTest::newRow("5") << "5"_ba << true << 5.0;
        QTest::newRow("5.0") << "5.0"_ba << false << 5.0;
        QTest::newRow("1e3") << "1e3"_ba << false << 1000.0;
        QTest::newRow("2^63") << "9223372036854775808"_ba << false << 9223372036854775808.0;
        QTest::newRow("1e-400") << "1e-400"_ba << false << 0.0;
        // Must not be rounded down to zero the way 1e-400 is: underflow begins below this value,
        // not at it.
        QTest::newRow("4.9e-324, the smallest double") << "4.9e-324"_ba << false << 4.9e-324;
    }

    void numberKinds()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, integer);
        QFETCH(double, value);
        const JsonValue parsed = Json::parse(text);
        QCOMPARE(parsed.isInteger(), integer);
        QCOMPARE(parsed.isDouble(), !integer);
        QCOMPARE(parsed.toDouble(), value);
        QVERIFY(std::isfinite(parsed.toDouble()));
    }

    void strictReadersTellKindsApart()
    {
        const JsonMap map = Json::parseMap("{\"int\":5,\"fraction\":5.0,\"text\":\"5\",\"null\":null}");
        // The strict readers do not convert: 5.0 equals 5 but is a double, and "5" is text, so
        // both are refused where an integer is required.
        QCOMPARE(Json::requireInt(map, u"int"), 5);
        QVERIFY_THROWS_EXCEPTION(JsonError, Json::requireInt(map, u"fraction"));
        QVERIFY_THROWS_EXCEPTION(JsonError, Json::requireInt(map, u"text"));
        QVERIFY_THROWS_EXCEPTION(JsonError, Json::requireInt(map, u"null"));
        // The optional reader treats a null value and a missing key alike. Callers who need the
        // difference get it from the map itself, which answers null for one and undefined for the
        // other.
        QCOMPARE(Json::optionalInt(map, u"null"), std::nullopt);
        QCOMPARE(Json::optionalInt(map, u"absent"), std::nullopt);
        QCOMPARE(Json::requireNumber(map, u"fraction"), 5.0);
        QVERIFY(map.value(u"null"_s).isNull());
        QVERIFY(map.value(u"absent"_s).isUndefined());
        // The text is valid JSON, but parseMap accepts only an object at the top.
        QVERIFY_THROWS_EXCEPTION(JsonError, Json::parseMap("[1]"));
    }

    void loneSurrogatesAreKeptAsQtKeepsThem()
    {
        // An escape naming half a pair is taken as that code unit (Qt's reader does the same).
        for (const QByteArray &text : {"[\"\\ud800\"]"_ba, "[\"\\udc00\"]"_ba, "[\"\\ud800x\"]"_ba, "[\"\\ud800\\u0041\"]"_ba}) {
            // The strings sit inside a list because QJsonDocument reads only an object or a list
            // at the top level.
            const QString ours = Json::parse(text).toArray().at(0).toString();
            const QString qts = QJsonDocument::fromJson(text).array().at(0).toString();
            QCOMPARE(ours, qts);
        }
    }

    void invalidUtf8IsRefusedLikeQtDoes()
    {
        for (const QByteArray &text : {"[\"\xff\"]"_ba, "[\"\xc0\xaf\"]"_ba, "[\"\xed\xa0\x80\"]"_ba, "[\"\xe2\x82\"]"_ba,
                                       "[\"\xf4\x90\x80\x80\"]"_ba}) {
            QJsonParseError error;
            QJsonDocument::fromJson(text, &error);
            // Asking for this particular error proves that Qt refuses the sample for its encoding
            // and not for some slip in the syntax around it.
            QCOMPARE(error.error, QJsonParseError::IllegalUTF8String);
            QVERIFY_THROWS_EXCEPTION(JsonError, Json::parse(text));
        }
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
