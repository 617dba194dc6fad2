/*
 * Turns JSON text into Qt's CBOR values and back, and reads typed fields out of the resulting
 * maps. Parsing is a recursive descent over a byte range that throws JsonError at the first byte
 * that does not fit; writing walks a value recursively into a byte buffer. Integers and doubles
 * are kept apart: the reader decides by the spelling, the writer marks doubles with a point or
 * exponent, and the field readers rely on that difference. Those readers share one lookup and
 * differ in what they make of an absent or null field.
 */
#include "core/utils/json.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringDecoder>

#include "core/utils/decimal_text.h"

namespace brivanta {

JsonError::JsonError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

namespace {

// Deepest level a value may sit at, counting the outermost as 0. Each level costs stack frames in
// parseValue and in parseObject or parseArray, so without a bound a long run of '[' would exhaust
// the stack instead of giving a JsonError.
constexpr int MaxDepth = 512;

// One pass over a text it does not own: the bytes must outlive the parser. The methods for single
// values start with m_p on the first character of the value and leave it just past the last.
class Parser
{
public:
    explicit Parser(QByteArrayView text)
        : m_p(text.data())
        , m_end(text.data() + text.size())
        , m_begin(text.data())
    {
    }

    JsonValue parseDocument()
    {
        skipSpace();
        JsonValue value = parseValue(0);
        skipSpace();
        if (m_p != m_end)
            fail("unexpected text after the value");
        return value;
    }

private:
    // Reports the offset in bytes from the start, counted from 0, not in characters. It does not
    // return, which is why callers need no return after it.
    [[noreturn]] void fail(const char *what) const
    {
        throw JsonError(QStringLiteral("Invalid JSON at offset %1: %2").arg(m_p - m_begin).arg(QLatin1String(what)));
    }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // Moves on only after a full match. The character after the word is not looked at: for "nullx"
    // this takes "null", and the caller then fails on the x.
    bool consumeWord(const char *word)
    {
        const auto len = static_cast<qsizetype>(std::strlen(word));
        if (m_end - m_p >= len && std::memcmp(m_p, word, static_cast<size_t>(len)) == 0) {
            m_p += len;
            return true;
        }
        return false;
    }

    JsonValue parseValue(int depth)
    {
        if (depth > MaxDepth)
            fail("nesting too deep");
        if (m_p >= m_end)
            fail("unexpected end");
        switch (*m_p) {
        case '{':
            return parseObject(depth);
        case '[':
            return parseArray(depth);
        case '"':
            return JsonValue(parseString());
        case 't':
            if (consumeWord("true"))
                return JsonValue(true);
            break;
        case 'f':
            if (consumeWord("false"))
                return JsonValue(false);
            break;
        case 'n':
            if (consumeWord("null"))
                return JsonValue(QCborValue::Null);
            break;
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return parseNumber();
        }
        fail("unexpected character");
    }

    JsonValue parseObject(int depth)
    {
        ++m_p; // {
        JsonMap map;
        skipSpace();
        // The empty object is settled here, because the loop demands a key on each round; that
        // also makes a comma before the closing brace an error.
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return JsonValue(map);
        }
        while (true) {
            skipSpace();
            if (m_p >= m_end || *m_p != '"')
                fail("expected a key");
            QString key = parseString();
            skipSpace();
            if (m_p >= m_end || *m_p != ':')
                fail("expected ':'");
            ++m_p;
            skipSpace();
            JsonValue value = parseValue(depth + 1);
            // A repeated key keeps its first place and takes the last value,
            // as JavaScript and most JSON readers do.
            map.insert(key, value);
            skipSpace();
            if (m_p >= m_end)
                fail("unexpected end in object");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == '}') {
                ++m_p;
                return JsonValue(map);
            }
            fail("expected ',' or '}'");
        }
    }

    JsonValue parseArray(int depth)
    {
        ++m_p; // [
        JsonList list;
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return JsonValue(list);
        }
        while (true) {
            skipSpace();
            list.append(parseValue(depth + 1));
            skipSpace();
            if (m_p >= m_end)
                fail("unexpected end in array");
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == ']') {
                ++m_p;
                return JsonValue(list);
            }
            fail("expected ',' or ']'");
        }
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    char16_t parseHex4()
    {
        if (m_end - m_p < 4)
            fail("bad unicode escape");
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexValue(m_p[i]);
            if (h < 0)
                fail("bad unicode escape");
            v = v * 16 + h;
        }
        m_p += 4;
        return static_cast<char16_t>(v);
    }

    //! The text of UTF-8 bytes; throws on bytes that are not UTF-8 (a broken or
    //! overlong sequence, an encoded surrogate, a code point beyond U+10FFFF) instead of
    //! turning them silently into replacement characters.
    QString decodeUtf8(const char *begin, qsizetype size, bool ascii) const
    {
        if (ascii)
            return QString::fromLatin1(begin, size);
        // Stateless makes a sequence cut off at the end count as an error; otherwise the decoder
        // would hold it back, waiting for more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(begin, size));
        if (decoder.hasError())
            fail("invalid UTF-8 in string");
        return text;
    }

    QString parseString()
    {
        ++m_p; // opening quote
        const char *start = m_p;
        bool ascii = true;
        // Fast path: no escapes.
        while (m_p < m_end && *m_p != '"' && *m_p != '\\') {
            const auto byte = static_cast<unsigned char>(*m_p);
            if (byte < 0x20)
                fail("control character in string");
            ascii = ascii && byte < 0x80;
            ++m_p;
        }
        if (m_p >= m_end)
            fail("unterminated string");
        if (*m_p == '"') {
            QString s = decodeUtf8(start, m_p - start, ascii);
            ++m_p;
            return s;
        }
        QString out = decodeUtf8(start, m_p - start, ascii);
        // Raw bytes not yet decoded. A character beyond ASCII takes several bytes, which must
        // reach the decoder together, so they are collected here and converted by flush.
        QByteArray pending;
        auto flush = [&] {
            if (!pending.isEmpty()) {
                out += decodeUtf8(pending.constData(), pending.size(), false);
                pending.clear();
            }
        };
        while (true) {
            if (m_p >= m_end)
                fail("unterminated string");
            const char c = *m_p;
            if (c == '"') {
                ++m_p;
                flush();
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                fail("control character in string");
            if (c != '\\') {
                pending.append(c);
                ++m_p;
                continue;
            }
            ++m_p;
            if (m_p >= m_end)
                fail("unterminated escape");
            const char e = *m_p++;
            switch (e) {
            case '"': pending.append('"'); break;
            case '\\': pending.append('\\'); break;
            case '/': pending.append('/'); break;
            case 'b': pending.append('\b'); break;
            case 'f': pending.append('\f'); break;
            case 'n': pending.append('\n'); break;
            case 'r': pending.append('\r'); break;
            case 't': pending.append('\t'); break;
            case 'u': {
                // The escape yields UTF-16 units that go straight into out, so the bytes before it
                // have to be there first or the text would change order.
                flush();
                char16_t unit = parseHex4();
                if (QChar::isHighSurrogate(unit) && m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u') {
                    m_p += 2;
                    const char16_t low = parseHex4();
                    if (QChar::isLowSurrogate(low)) {
                        out += QChar(unit);
                        out += QChar(low);
                        break;
                    }
                    // The second escape is already consumed and was no low half: the first unit is
                    // kept alone, and the second is appended below as an ordinary one.
                    out += QChar(unit);
                    unit = low;
                }
                out += QChar(unit);
                break;
            }
            default:
                fail("bad escape");
            }
        }
    }

    // Walks the number by the JSON grammar first, since from_chars would also take forms such as
    // "01" or "1.", then converts the range found. Of "01" only the 0 is taken, and the 1 left
    // over makes the caller fail.
    JsonValue parseNumber()
    {
        const char *start = m_p;
        bool fraction = false;
        if (*m_p == '-')
            ++m_p;
        if (m_p >= m_end)
            fail("bad number");
        if (*m_p == '0') {
            ++m_p;
        } else if (*m_p >= '1' && *m_p <= '9') {
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        } else {
            fail("bad number");
        }
        if (m_p < m_end && *m_p == '.') {
            fraction = true;
            ++m_p;
            if (m_p >= m_end || *m_p < '0' || *m_p > '9')
                fail("bad number");
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            fraction = true;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p >= m_end || *m_p < '0' || *m_p > '9')
                fail("bad number");
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        }
        // Spelling decides the type: 5 becomes an integer, 5.0 and 5e0 doubles.
        // 9223372036854775807 is the largest that stays an integer; one more goes on to the double
        // path.
        if (!fraction) {
            qint64 v = 0;
            auto [ptr, ec] = std::from_chars(start, m_p, v);
            if (ec == std::errc() && ptr == m_p)
                return JsonValue(v);
            // Too large for 64 bits: keep it as a double, like other readers.
        }
        double d = 0;
        auto [ptr, ec] = std::from_chars(start, m_p, d);
        // from_chars reports the same error at both ends of the range and leaves d untouched, so
        // the value has to be chosen here: 1e-400 gives 0 and -1e400 minus infinity.
        if (ec == std::errc::result_out_of_range) {
            // Out of range either way: a value too small for a double underflows to
            // zero, one too large is an infinity.
            const bool negative = *start == '-';
            d = magnitudeBelowOne(start, m_p) ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
        } else if (ec != std::errc()) {
            fail("bad number");
        }
        return JsonValue(d);
    }

    //! Whether a well-formed JSON number text is below 1 in magnitude, judged from its
    //! digits and exponent (used only when it does not fit a double, where that is
    //! exactly the question of underflow against overflow).
    static bool magnitudeBelowOne(const char *begin, const char *end)
    {
        const char *p = begin + (*begin == '-' ? 1 : 0);
        // The power of ten of the first significant digit: integer digits n give n - 1,
        // k zeros after the point before the first other digit give -(k + 1).
        qint64 integerDigits = 0;
        qint64 leadingFractionZeros = 0;
        bool significantInFraction = false;
        for (; p < end && *p != '.' && *p != 'e' && *p != 'E'; ++p) {
            if (integerDigits > 0 || *p != '0')
                ++integerDigits;
        }
        if (p < end && *p == '.') {
            for (++p; p < end && *p != 'e' && *p != 'E'; ++p) {
                if (significantInFraction || integerDigits > 0)
                    continue;
                if (*p == '0')
                    ++leadingFractionZeros;
                else
                    significantInFraction = true;
            }
        }
        if (integerDigits == 0 && !significantInFraction)
            return true; // zero
        // 123e-400 has three integer digits, so power 2, and 2 - 400 is negative: below 1.
        // 0.00012e400 has three leading fraction zeros, so power -4, and -4 + 400 is positive: not
        // below 1.
        const qint64 power = integerDigits > 0 ? integerDigits - 1 : -(leadingFractionZeros + 1);
        qint64 exponent = 0;
        if (p < end) {
            ++p; // e or E
            const bool negative = *p == '-';
            if (*p == '+' || *p == '-')
                ++p;
            // An exponent may have any number of digits; the cap after each one keeps the next
            // multiplication by 10 from overflowing 64 bits.
            for (; p < end; ++p)
                exponent = std::min<qint64>(exponent * 10 + (*p - '0'), qint64(1) << 40);
            if (negative)
                exponent = -exponent;
        }
        return power + exponent < 0;
    }

    const char *m_p;
    const char *m_end;
    const char *m_begin;
};

void writeString(QByteArray &out, const QString &s)
{
    out.append('"');
    const QByteArray utf8 = s.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out.append(buf);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

// Writes the shortest digits that read back as the same double. JSON has no NaN or infinity, so
// those turn into null.
void writeDouble(QByteArray &out, double d)
{
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
    Q_UNUSED(ec);
    const qsizetype len = ptr - buf;
    out.append(buf, len);
    bool hasMark = false;
    for (qsizetype i = 0; i < len; ++i) {
        if (buf[i] == '.' || buf[i] == 'e' || buf[i] == 'E') {
            hasMark = true;
            break;
        }
    }
    // 12.0 comes out of to_chars as "12", which parseNumber would read as an integer; the added
    // ".0" keeps it a double. "1e+05" already has its mark.
    if (!hasMark)
        out.append(".0");
}

// Recurses into lists and maps, appending to the same buffer. Null, undefined and kinds that JSON
// lacks end as null.
void writeValue(QByteArray &out, const JsonValue &v)
{
    switch (v.type()) {
    case QCborValue::Integer:
        out.append(QByteArray::number(v.toInteger()));
        return;
    case QCborValue::Double:
        writeDouble(out, v.toDouble());
        return;
    case QCborValue::String:
        writeString(out, v.toString());
        return;
    case QCborValue::True:
        out.append("true");
        return;
    case QCborValue::False:
        out.append("false");
        return;
    case QCborValue::Array: {
        out.append('[');
        const JsonList list = v.toArray();
        bool first = true;
        for (const JsonValue &item : list) {
            if (!first)
                out.append(',');
            first = false;
            writeValue(out, item);
        }
        out.append(']');
        return;
    }
    case QCborValue::Map: {
        out.append('{');
        const JsonMap map = v.toMap();
        bool first = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!first)
                out.append(',');
            first = false;
            // JSON keys must be text, CBOR keys need not be: an integer key 7 is written as "7".
            writeString(out, it.key().isString() ? it.key().toString() : Json::textOf(it.key()));
            out.append(':');
            writeValue(out, it.value());
        }
        out.append('}');
        return;
    }
    default:
        out.append("null");
    }
}

JsonError wrongKind(QStringView key, const char *expected)
{
    return JsonError(QStringLiteral("\"%1\" must be %2").arg(key).arg(QLatin1String(expected)));
}

} // namespace

namespace Json {

JsonValue parse(QByteArrayView text)
{
    return Parser(text).parseDocument();
}

JsonMap parseMap(QByteArrayView text)
{
    const JsonValue v = parse(text);
    if (!v.isMap())
        throw JsonError(QStringLiteral("expected a JSON object"));
    return v.toMap();
}

QByteArray write(const JsonValue &value)
{
    QByteArray out;
    out.reserve(256);
    writeValue(out, value);
    return out;
}

// Map keys pass through textOf, so the keys 1 and "1" fall together and the later entry wins. An
// undefined value stays undefined here, and QJsonObject drops a key inserted with one.
QJsonValue toQJson(const JsonValue &value)
{
    switch (value.type()) {
    case QCborValue::Integer:
        return QJsonValue(value.toInteger());
    case QCborValue::Double:
        return QJsonValue(value.toDouble());
    case QCborValue::String:
        return QJsonValue(value.toString());
    case QCborValue::True:
        return QJsonValue(true);
    case QCborValue::False:
        return QJsonValue(false);
    case QCborValue::Array: {
        QJsonArray a;
        for (const JsonValue &item : value.toArray())
            a.append(toQJson(item));
        return a;
    }
    case QCborValue::Map: {
        QJsonObject o;
        const JsonMap m = value.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            o.insert(textOf(it.key()), toQJson(it.value()));
        return o;
    }
    case QCborValue::Undefined:
        return QJsonValue(QJsonValue::Undefined);
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

JsonValue fromQJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return JsonValue(value.toBool());
    case QJsonValue::Double: {
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return JsonValue(v.toLongLong());
        return JsonValue(value.toDouble());
    }
    case QJsonValue::String:
        return JsonValue(value.toString());
    case QJsonValue::Array: {
        JsonList list;
        for (const QJsonValue &item : value.toArray())
            list.append(fromQJson(item));
        return JsonValue(list);
    }
    case QJsonValue::Object: {
        JsonMap map;
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            map.insert(it.key(), fromQJson(it.value()));
        return JsonValue(map);
    }
    case QJsonValue::Undefined:
        return JsonValue();
    default:
        return JsonValue(QCborValue::Null);
    }
}

// A missing key gives an undefined value and no error; each reader below decides what that means.
JsonValue field(const JsonMap &map, QStringView key)
{
    // Keys are short ASCII names, looked up as Latin-1 from the stack: a
    // string allocated for each lookup was a good part of reading a record.
    constexpr qsizetype room = 64;
    if (key.size() <= room) {
        char latin[room];
        qsizetype length = 0;
        for (const QChar c : key) {
            // Narrowing to char is exact only for ASCII: U+0141 would be cut to 0x41 and find the
            // key "A".
            if (c.unicode() >= 0x80)
                break;
            latin[length++] = char(c.unicode());
        }
        if (length == key.size())
            return map.value(QLatin1StringView(latin, length));
    }
    return map.value(key.toString());
}

// Strict on the kind: 5.0 and "5" are refused, as a double and a text. AppParser::toInt is the
// forgiving counterpart.
qint64 requireInt(const JsonMap &map, QStringView key)
{
    const JsonValue v = field(map, key);
    if (isAbsentOrNull(v))
        throw JsonError(QStringLiteral("\"%1\" is required").arg(key));
    if (!v.isInteger())
        throw wrongKind(key, "an integer");
    return v.toInteger();
}

// Absent or null gives nullopt, but a value of another kind still throws, so a malformed field is
// not mistaken for a missing one.
std::optional<qint64> optionalInt(const JsonMap &map, QStringView key)
{
    const JsonValue v = field(map, key);
    if (isAbsentOrNull(v))
        return std::nullopt;
    if (!v.isInteger())
        throw wrongKind(key, "an integer");
    return v.toInteger();
}

QString requireString(const JsonMap &map, QStringView key)
{
    const JsonValue v = field(map, key);
    if (isAbsentOrNull(v))
        throw JsonError(QStringLiteral("\"%1\" is required").arg(key));
    if (!v.isString())
        throw wrongKind(key, "a text");
    return v.toString();
}

std::optional<QString> optionalString(const JsonMap &map, QStringView key)
{
    const JsonValue v = field(map, key);
    if (isAbsentOrNull(v))
        return std::nullopt;
    if (!v.isString())
        throw wrongKind(key, "a text");
    return v.toString();
}

// Takes true and false alone; 0, 1 or "yes" throw here, while AppParser::toBool would convert
// them.
std::optional<bool> optionalBool(const JsonMap &map, QStringView key)
{
    const JsonValue v = field(map, key);
    if (isAbsentOrNull(v))
        return std::nullopt;
    if (!v.isBool())
        throw wrongKind(key, "a boolean");
    return v.toBool();
}

double requireNumber(const JsonMap &map, QStringView key)
{
    const JsonValue v = field(map, key);
    if (isAbsentOrNull(v))
        throw JsonError(QStringLiteral("\"%1\" is required").arg(key));
    if (v.isInteger())
        return static_cast<double>(v.toInteger());
    if (v.isDouble())
        return v.toDouble();
    throw wrongKind(key, "a number");
}

// Has no separate test for presence: a missing or null field is reported as "must be an object".
JsonMap requireMap(const JsonMap &map, QStringView key)
{
    const JsonValue v = field(map, key);
    if (!v.isMap())
        throw wrongKind(key, "an object");
    return v.toMap();
}

JsonList optionalList(const JsonMap &map, QStringView key)
{
    const JsonValue v = field(map, key);
    if (isAbsentOrNull(v))
        return {};
    if (!v.isArray())
        throw wrongKind(key, "a list");
    return v.toArray();
}

// Gives an empty map for anything that is not a map, instead of throwing. Only the outermost keys
// are converted; maps inside the values keep theirs.
JsonMap asStringKeyedMap(const JsonValue &value)
{
    if (!value.isMap())
        return {};
    const JsonMap m = value.toMap();
    bool allText = true;
    for (auto it = m.cbegin(); it != m.cend(); ++it) {
        if (!it.key().isString()) {
            allText = false;
            break;
        }
    }
    if (allText)
        return m;
    // Keys with the same text, such as 1 and "1", end as one entry holding the later value.
    JsonMap out;
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        out.insert(textOf(it.key()), it.value());
    return out;
}

// Unlike write, gives a string without quotes or escapes. Null and undefined become the word
// "null", which cannot be told from a string saying the same.
QString textOf(const JsonValue &value)
{
    switch (value.type()) {
    case QCborValue::String:
        return value.toString();
    case QCborValue::Integer:
        return QString::number(value.toInteger());
    case QCborValue::Double: {
        // The text form is shown and sent as form fields: written out in
        // full, never in the exponent form the JSON writer may choose.
        const double d = value.toDouble();
        // 100000.0 gives "100000.0" here, where write gives "1e+05". Values that are not finite
        // are caught first, because withFraction would give "nan" or "inf".
        return std::isfinite(d) ? DecimalText::withFraction(d) : QStringLiteral("null");
    }
    case QCborValue::True:
        return QStringLiteral("true");
    case QCborValue::False:
        return QStringLiteral("false");
    case QCborValue::Null:
    case QCborValue::Undefined:
        return QStringLiteral("null");
    // Lists and maps become JSON text. writeValue calls back here for keys that are not text,
    // which ends because a key is smaller than the map holding it.
    default:
        return QString::fromUtf8(write(value));
    }
}

// Gives an explicit null for a missing value, so a field can be present and null. An empty text is
// a value and stays one.
JsonValue orNull(const std::optional<QString> &value)
{
    return value ? JsonValue(*value) : nullValue();
}

JsonValue orNull(const std::optional<qint64> &value)
{
    return value ? JsonValue(*value) : nullValue();
}

JsonValue orNull(const std::optional<int> &value)
{
    return value ? JsonValue(qint64(*value)) : nullValue();
}

JsonValue orNull(const std::optional<double> &value)
{
    return value ? JsonValue(*value) : nullValue();
}

// Tests presence, not the flag: a held false stays false.
JsonValue orNull(const std::optional<bool> &value)
{
    return value ? JsonValue(*value) : nullValue();
}

} // namespace Json

} // namespace brivanta
