#include "core/utils/app_parser.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace brivanta {

namespace {

bool isAsciiDigit(QChar c)
{
    // QChar::isDigit would also accept digits of other scripts, for which subtracting '0' gives no
    // digit value.
    return c >= u'0' && c <= u'9';
}

int hexDigit(QChar c)
{
    if (isAsciiDigit(c))
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Checks the number grammar without converting, so that the conversion below
// only ever sees texts that std::from_chars reads the same way.
bool matchesNumberGrammar(QStringView s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    const QStringView rest = s.sliced(i);
    // Case-sensitive, and nothing may follow the word.
    if (rest == u"Infinity" || rest == u"NaN")
        return true;
    qsizetype intDigits = 0;
    while (i < n && isAsciiDigit(s[i])) {
        ++i;
        ++intDigits;
    }
    qsizetype fracDigits = 0;
    if (i < n && s[i] == u'.') {
        ++i;
        while (i < n && isAsciiDigit(s[i])) {
            ++i;
            ++fracDigits;
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    if (intDigits == 0 && fracDigits == 0)
        return false;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && isAsciiDigit(s[i])) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    return i == n;
}

// from_chars reports both overflow and underflow as out of range without a
// value; which one it was follows from the decimal magnitude of the text.
double outOfRangeValue(const QByteArray &text, bool negative)
{
    // Positions count digits only, leaving out the point, so their difference is a power of ten.
    qsizetype i = 0;
    qsizetype firstNonZero = -1; // position of the first significant digit
    qsizetype pointAt = -1;
    qsizetype digitCount = 0;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        const char c = text[i];
        if (c == '.') {
            pointAt = digitCount;
        } else if (c >= '0' && c <= '9') {
            if (c != '0' && firstNonZero < 0)
                firstNonZero = digitCount;
            ++digitCount;
        }
    }
    if (pointAt < 0)
        pointAt = digitCount;
    qint64 exponent = 0;
    if (i < text.size()) {
        const QByteArray expText = text.mid(i + 1);
        bool ok = false;
        exponent = expText.toLongLong(&ok);
        // An exponent too long for qint64 is replaced by a 32-bit limit, which leaves room to add
        // the digit offset below without overflow.
        if (!ok)
            exponent = expText.startsWith('-') ? std::numeric_limits<qint32>::min() : std::numeric_limits<qint32>::max();
    }
    // "12e400" has pointAt 2 and firstNonZero 0, so the magnitude is 402 and the result infinity.
    // "0.001e-400" has pointAt 1 and firstNonZero 3, so it is -402 and the result 0.
    const qint64 magnitude = exponent + (pointAt - firstNonZero);
    const double result = (firstNonZero >= 0 && magnitude > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -result : result;
}

// After toDouble's clean-up the text holds only digits, commas, points and
// minus signs; whatever still fails the grammar counts as 0.
double parseOrZero(const QString &text)
{
    return AppParser::parseDouble(text).value_or(0.0);
}

} // namespace

std::optional<double> AppParser::parseDouble(QStringView text)
{
    const QStringView s = text.trimmed();
    if (!matchesNumberGrammar(s))
        return std::nullopt;
    const bool negative = s.startsWith(u'-');
    QStringView body = s;
    // std::from_chars accepts no leading plus, so the sign is taken off here and applied to the
    // result; "-0" therefore still gives negative zero.
    if (body.startsWith(u'+') || body.startsWith(u'-'))
        body = body.sliced(1);
    if (body == u"Infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (body == u"NaN")
        return std::numeric_limits<double>::quiet_NaN();
    const QByteArray latin = body.toLatin1();
    double value = 0;
    const auto [ptr, ec] = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    if (ec == std::errc::result_out_of_range)
        return outOfRangeValue(latin, negative);
    if (ec != std::errc() || ptr != latin.constData() + latin.size())
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<qint64> AppParser::parseInt(QStringView text, bool allowHex)
{
    QStringView s = text.trimmed();
    bool negative = false;
    if (s.startsWith(u'+') || s.startsWith(u'-')) {
        negative = s.startsWith(u'-');
        s = s.sliced(1);
    }
    int base = 10;
    // Only a lower-case x marks hexadecimal, after any sign. A bare "0x" stays decimal and is
    // rejected at the x.
    if (allowHex && s.size() > 2 && s[0] == u'0' && s[1] == u'x') {
        base = 16;
        s = s.sliced(2);
    }
    if (s.isEmpty())
        return std::nullopt;
    // Accumulate as a negative number so that the most negative value fits.
    constexpr qint64 minValue = std::numeric_limits<qint64>::min();
    qint64 acc = 0;
    for (const QChar c : s) {
        const int digit = base == 16 ? hexDigit(c) : (isAsciiDigit(c) ? c.unicode() - u'0' : -1);
        if (digit < 0)
            return std::nullopt;
        // Tests before multiplying, since signed overflow is undefined. With acc at
        // -922337203685477580 in base 10, a digit 8 passes and reaches minValue exactly; for a
        // digit 9 the bound is -922337203685477579, so the text is rejected.
        if (acc < (minValue + digit) / base)
            return std::nullopt;
        acc = acc * base - digit;
    }
    if (negative)
        return acc;
    // The most negative value has no positive counterpart in qint64, so negating it would
    // overflow.
    if (acc == minValue)
        return std::nullopt;
    return -acc;
}

qint64 AppParser::truncateToInt(double value)
{
    // NaN must be caught first: it fails both range comparisons below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; every double below it converts safely.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    // The cast drops the fraction towards zero: -2.9 gives -2.
    return static_cast<qint64>(value);
}

std::optional<double> AppParser::optionalDouble(const JsonValue &value)
{
    if (Json::isAbsentOrNull(value))
        return std::nullopt;
    return toDouble(value);
}

double AppParser::toDouble(const JsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isInteger())
        return static_cast<double>(value.toInteger());
    if (!value.isString())
        return 0.0;

    const QString text = value.toString();
    // The text must be tried as it stands first: the clean-up would drop the e of "1e3" and read
    // 13 instead of 1000.
    if (const auto parsed = parseDouble(text))
        return *parsed;

    // Formatted amounts: drop currency signs, blanks and other decoration.
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        if (isAsciiDigit(c) || c == u',' || c == u'.' || c == u'-')
            cleaned.append(c);
    }
    if (cleaned.isEmpty())
        return 0.0;
    const bool hasComma = cleaned.contains(u',');
    const bool hasPoint = cleaned.contains(u'.');
    if (hasComma && !hasPoint) // a lone comma is a decimal comma: "12,5"
        return parseOrZero(cleaned.replace(u',', u'.'));
    if (hasComma) // commas next to a point are thousands separators: "1,234.50"
        return parseOrZero(cleaned.remove(u','));
    return parseOrZero(cleaned);
}

qint64 AppParser::toInt(const JsonValue &value)
{
    // Integers are returned directly, because going through double would round large ones beyond
    // 2^53.
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return truncateToInt(value.toDouble());
    // Text must be a whole number: "12.7" gives 0, while the JSON number 12.7 gives 12.
    if (value.isString())
        return parseInt(value.toString()).value_or(0);
    return 0;
}

bool AppParser::toBool(const JsonValue &value, bool fallback)
{
    if (value.isBool())
        return value.toBool();
    if (value.isInteger())
        return value.toInteger() != 0;
    if (value.isDouble())
        return value.toDouble() != 0.0; // NaN is not 0, so it reads as true
    if (!value.isString())
        return fallback;
    const QString word = value.toString().trimmed().toLower();
    if (word == u"1" || word == u"true" || word == u"yes" || word == u"on")
        return true;
    if (word == u"0" || word == u"false" || word == u"no" || word == u"off")
        return false;
    // Unknown words take the fallback, and so does the text "2", although the number 2 reads as
    // true.
    return fallback;
}

} // namespace brivanta
