#pragma once

#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QJsonValue>
#include <QString>

namespace brivanta {

// The application's JSON values. Qt's own JSON parser turns 5.0 and 1e3 into
// integers and sorts object keys, but the readers must refuse 5.0 where an id is
// required and the writers must keep their key order. CBOR values keep both: an
// integer stays an integer, a fraction stays a double, a map keeps insertion
// order, and a missing key reads as "undefined" while an explicit null stays null.
using JsonValue = QCborValue;
using JsonMap = QCborMap;
using JsonList = QCborArray;

//! A JSON text that does not parse, or a value of the wrong kind for a strict
//! reader. what() is a short developer-facing description.
class JsonError : public std::runtime_error
{
public:
    explicit JsonError(const QString &message);
    QString message() const { return QString::fromUtf8(what()); }
};

namespace Json {

//! Parses a JSON text. Numbers written without a point or exponent that fit in
//! 64 bits become integers, every other number a double. Throws JsonError.
JsonValue parse(QByteArrayView text);

//! Parses a JSON text that must hold an object; throws JsonError otherwise.
JsonMap parseMap(QByteArrayView text);

//! Compact JSON text of a value. Doubles keep a fraction part ("5.0"), so what is
//! written reads back with the same kinds; undefined, NaN and infinities are
//! written as null.
QByteArray write(const JsonValue &value);
inline QByteArray write(const JsonMap &map) { return write(JsonValue(map)); }
inline QByteArray write(const JsonList &list) { return write(JsonValue(list)); }

//! Conversions for code that talks to Qt's JSON classes (the fraction of an
//! integral double is lost on the way to QJsonValue).
QJsonValue toQJson(const JsonValue &value);
JsonValue fromQJson(const QJsonValue &value);

//! Key lookups that keep the "absent" (undefined) versus null distinction.
inline bool isAbsentOrNull(const JsonValue &v) { return v.isUndefined() || v.isNull(); }
//! The value under the key (undefined when absent).
JsonValue field(const JsonMap &map, QStringView key);

//! JSON null, and a value written as null when there is none.
inline JsonValue nullValue() { return JsonValue(QCborValue::Null); }
JsonValue orNull(const std::optional<QString> &value);
JsonValue orNull(const std::optional<qint64> &value);
JsonValue orNull(const std::optional<int> &value);
JsonValue orNull(const std::optional<double> &value);
JsonValue orNull(const std::optional<bool> &value);

// Strict readers: they throw JsonError naming the key when the value is missing
// (required readers) or of another kind. Integers must be JSON integers: 5.0 and
// "5" are refused.
qint64 requireInt(const JsonMap &map, QStringView key);
std::optional<qint64> optionalInt(const JsonMap &map, QStringView key);
QString requireString(const JsonMap &map, QStringView key);
std::optional<QString> optionalString(const JsonMap &map, QStringView key);
std::optional<bool> optionalBool(const JsonMap &map, QStringView key);
//! A number of either kind, widened to a double.
double requireNumber(const JsonMap &map, QStringView key);
JsonMap requireMap(const JsonMap &map, QStringView key);
//! Absent or null gives an empty list; any other non-list throws.
JsonList optionalList(const JsonMap &map, QStringView key);

//! The objects of a list under the key, each read by T::fromJson; absent or
//! null gives an empty list, anything but a list of objects throws JsonError.
template<typename T>
QList<T> readObjectList(const JsonMap &json, QStringView key);

//! The list of the items' written forms (T::toJson), in order.
template<typename T>
JsonList writeList(const QList<T> &items)
{
    JsonList list;
    for (const T &item : items)
        list.append(item.toJson());
    return list;
}

//! The value as a map with text keys: a map is copied with every key turned to
//! text; anything else gives an empty map.
JsonMap asStringKeyedMap(const JsonValue &value);

//! The text form of a value the way JSON code prints it: strings as they are,
//! integers in decimal, doubles as DecimalText::withFraction (no exponent;
//! null when not finite), true/false, null.
QString textOf(const JsonValue &value);

} // namespace Json

template<typename T>
QList<T> Json::readObjectList(const JsonMap &json, QStringView key)
{
    const JsonList list = optionalList(json, key);
    QList<T> out;
    out.reserve(list.size());
    for (const JsonValue &element : list) {
        if (!element.isMap())
            throw JsonError(QStringLiteral("\"%1\" must hold objects only").arg(key));
        out.append(T::fromJson(asStringKeyedMap(element)));
    }
    return out;
}

} // namespace brivanta
