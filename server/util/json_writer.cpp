#include "server/util/json_writer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace brivanta::server {

void JsonWriter::grow(qsizetype bytes)
{
    // Doubled through reserve(), which reallocates the block in place (a large
    // one's pages are remapped, not copied). Left to append(), every growth past
    // the capacity allocated a new block and copied the whole reply written so
    // far into it: for a list of tens of thousands of orders, the reply's size
    // again in copies and fresh pages.
    m_out.reserve(std::max(m_out.size() + bytes, 2 * m_out.capacity()));
}

void JsonWriter::beginObject()
{
    makeRoom(2);
    separate();
    m_out += '{';
    m_needsComma = false;
}

void JsonWriter::endObject()
{
    makeRoom(1);
    m_out += '}';
    m_needsComma = true;
}

void JsonWriter::beginArray()
{
    makeRoom(2);
    separate();
    m_out += '[';
    m_needsComma = false;
}

void JsonWriter::endArray()
{
    makeRoom(1);
    m_out += ']';
    m_needsComma = true;
}

void JsonWriter::key(QLatin1StringView name)
{
    makeRoom(name.size() + 4);
    separate();
    m_out += '"';
    m_out += QByteArrayView(name.data(), name.size());
    m_out += "\":";
    m_needsComma = false;
}

void JsonWriter::null()
{
    makeRoom(5);
    separate();
    m_out += "null";
}

void JsonWriter::boolean(bool value)
{
    makeRoom(6);
    separate();
    m_out += value ? QByteArrayView("true") : QByteArrayView("false");
}

void JsonWriter::integer(qint64 value)
{
    makeRoom(25);
    separate();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    m_out.append(digits, end - digits);
}

void JsonWriter::number(double value)
{
    makeRoom(40);
    separate();
    if (!std::isfinite(value)) {
        m_out += "null";
        return;
    }
    constexpr double ExactIntegers = 9007199254740992.0; // 2^53
    if (std::trunc(value) == value && std::fabs(value) < ExactIntegers) {
        m_needsComma = false;
        integer(qint64(value));
        return;
    }
    m_out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

void JsonWriter::string(const QString &value)
{
    makeRoom(value.size() * 6 + 3); // a comma, quotes, every character escaped as \u00XX at worst
    separate();
    // Text outside ASCII goes through Qt's own writer, which settles how it encodes
    // what UTF-8 cannot carry (lone surrogates); plain ASCII is escaped here.
    for (const QChar c : value) {
        if (c.unicode() >= 0x80) {
            const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
            makeRoom(array.size());
            m_out += QByteArrayView(array).sliced(1, array.size() - 2);
            return;
        }
    }
    static constexpr char Hex[] = "0123456789abcdef";
    m_out += '"';
    for (const QChar c : value) {
        const char ascii = char(c.unicode());
        switch (ascii) {
        case '"': m_out += "\\\""; break;
        case '\\': m_out += "\\\\"; break;
        case '\b': m_out += "\\b"; break;
        case '\f': m_out += "\\f"; break;
        case '\n': m_out += "\\n"; break;
        case '\r': m_out += "\\r"; break;
        case '\t': m_out += "\\t"; break;
        default:
            if (ascii < 0x20) {
                m_out += "\\u00";
                m_out += Hex[ascii >> 4];
                m_out += Hex[ascii & 0xf];
            } else {
                m_out += ascii;
            }
        }
    }
    m_out += '"';
}

void JsonWriter::raw(QByteArrayView json)
{
    makeRoom(json.size() + 1);
    separate();
    m_out += json;
}

void JsonWriter::field(QLatin1StringView name, const std::optional<qint64> &value)
{
    key(name);
    value ? integer(*value) : null();
}

void JsonWriter::field(QLatin1StringView name, const std::optional<double> &value)
{
    key(name);
    value ? number(*value) : null();
}

void JsonWriter::field(QLatin1StringView name, const std::optional<QString> &value)
{
    key(name);
    value ? string(*value) : null();
}

} // namespace brivanta::server
