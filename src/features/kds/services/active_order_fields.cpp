/*
 * Reads loosely typed JSON fields into whole numbers, text and lists of maps, answering unusable
 * input with an empty result instead of an exception.
 */
#include "features/kds/services/active_order_fields.h"

#include <cmath>

#include "core/utils/app_parser.h"

namespace brivanta::ActiveOrderFields {

std::optional<qint64> wholeNumber(const JsonValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    // Integral doubles count as whole, so 3.0 gives 3, while 3.5, NaN and infinity give none.
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Beyond 2^53 a double no longer holds every whole number.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return qint64(d);
        return std::nullopt;
    }
    if (value.isString())
        return AppParser::parseInt(value.toString(), false);
    return std::nullopt;
}

QString plainText(const JsonValue &value)
{
    // Text skips the number step so it stays as written; a double 12.0 becomes "12", the same text
    // as the integer 12.
    if (!value.isString()) {
        if (const auto number = wholeNumber(value))
            return QString::number(*number);
    }
    return Json::textOf(value);
}

QList<JsonMap> mapEntries(const JsonValue &value)
{
    QList<JsonMap> out;
    if (!value.isArray())
        return out;
    for (const JsonValue &entry : value.toArray()) {
        if (entry.isMap())
            out.append(Json::asStringKeyedMap(entry));
    }
    return out;
}

} // namespace brivanta::ActiveOrderFields
