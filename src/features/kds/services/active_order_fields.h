#pragma once

#include <optional>

#include <QString>

#include "core/utils/json.h"

namespace brivanta {

// How the kitchen reads the loosely typed fields of an active order map.
namespace ActiveOrderFields {

//! A whole number sent as an integer, an integral double or a decimal text;
//! none for anything else.
std::optional<qint64> wholeNumber(const JsonValue &value);

//! The value's plain text: an integer without a fraction, a text unchanged.
QString plainText(const JsonValue &value);

//! The map entries of a list (other entries dropped), with text keys; empty
//! when the value is no list.
QList<JsonMap> mapEntries(const JsonValue &value);

} // namespace ActiveOrderFields

} // namespace brivanta
