#pragma once

#include <optional>

#include <QString>

#include "core/utils/json.h"

namespace brivanta {

//! Forgiving conversions of backend values. The backend sends amounts as numbers
//! or as formatted text ("1,250.50"), flags as booleans, 0/1 or words, and
//! sometimes leaves fields out; model readers take such fields through these
//! helpers, which never throw. Undefined (a missing key) counts as null.
class AppParser
{
public:
    AppParser() = delete;

    //! The value as a double: numbers as they are, text parsed (with a clean-up
    //! pass for currency signs, thousands separators and decimal commas), 0 for
    //! null, booleans, lists, maps and text that cannot be read.
    static double toDouble(const JsonValue &value);
    //! None when the value is absent or null, else toDouble of it.
    static std::optional<double> optionalDouble(const JsonValue &value);

    //! The value as a 64-bit integer: integers as they are, doubles truncated
    //! toward zero and saturated at the 64-bit range (NaN gives 0), text parsed
    //! as a decimal or "0x" hexadecimal integer (0 when it does not parse),
    //! 0 for anything else.
    static qint64 toInt(const JsonValue &value);

    //! The value as a flag: booleans as they are, numbers true unless 0, the
    //! words 1/true/yes/on and 0/false/no/off (any case, trimmed); `fallback`
    //! for null and anything else.
    static bool toBool(const JsonValue &value, bool fallback = false);

    //! A whole text (after trimming white space) read as a floating-point
    //! number: optional sign, then Infinity, NaN, or digits with an optional
    //! point and exponent. nullopt when the text is anything else.
    static std::optional<double> parseDouble(QStringView text);

    //! A whole text (after trimming white space) read as a 64-bit integer:
    //! optional sign, then decimal digits or, when `allowHex`, "0x" and
    //! hexadecimal digits. nullopt on any other character or on overflow.
    static std::optional<qint64> parseInt(QStringView text, bool allowHex = true);

    //! A double truncated toward zero, saturated at the 64-bit range; NaN gives 0.
    static qint64 truncateToInt(double value);
};

} // namespace brivanta
