/*
 * Reads floor tables and their embedded pricing zones from loosely typed JSON and writes them
 * back. Apart from the zone's active flag, values go through the readTable helpers, which return
 * an empty optional for an absent or null value, and value_or then supplies the default. Fields
 * that are optional in the struct skip that last step, so "not given" stays distinct from 0 or
 * empty text. A table hands its zone object to PricingZoneSnapshot, so both follow the same rules.
 */
#include "features/pos/models/restaurant_table.h"

#include <algorithm>
#include <limits>

#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta {

// Tables use their own reading rules rather than AppParser's: any value that
// is not a number is read through its text form, and an unreadable value gives
// "nothing" (so the field's default) instead of 0.

namespace {

using Json::field;
using Json::nullValue;
using Json::orNull;

//! Integers as they are, other numbers truncated toward zero, anything else
//! through its text read as a decimal integer.
std::optional<qint64> readTableInt(const JsonValue &v)
{
    if (Json::isAbsentOrNull(v))
        return std::nullopt;
    if (v.isInteger())
        return v.toInteger();
    if (v.isDouble())
        return AppParser::truncateToInt(v.toDouble());
    return AppParser::parseInt(Json::textOf(v), false);
}

std::optional<double> readTableNumber(const JsonValue &v)
{
    if (Json::isAbsentOrNull(v))
        return std::nullopt;
    if (v.isInteger())
        return double(v.toInteger());
    if (v.isDouble())
        return v.toDouble();
    return AppParser::parseDouble(Json::textOf(v));
}

std::optional<QString> readTableText(const JsonValue &v)
{
    if (Json::isAbsentOrNull(v))
        return std::nullopt;
    return Json::textOf(v);
}

int tableCount(qint64 n)
{
    // JSON integers have 64 bits and the field is an int: 3000000000 is held at 2147483647, where
    // a bare cast would turn it into a negative count.
    return int(std::clamp<qint64>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

PricingZoneSnapshot PricingZoneSnapshot::fromJson(const JsonMap &json)
{
    PricingZoneSnapshot z;
    z.id = readTableInt(field(json, u"id")).value_or(0);
    z.name = readTableText(field(json, u"name"));
    const JsonValue active = field(json, u"is_active");
    // The kinds are tested before the values, so the text "true" or the number 2 reads as
    // inactive, and so does a missing flag.
    z.isActive = active.isTrue() || (active.isInteger() && active.toInteger() == 1)
        || (active.isDouble() && active.toDouble() == 1.0) || (active.isString() && active.toString() == u"1");
    z.defaultAdjustmentType = readTableText(field(json, u"default_adjustment_type")).value_or(u"none"_s);
    z.defaultAdjustmentValue = readTableNumber(field(json, u"default_adjustment_value")).value_or(0.0);
    return z;
}

JsonMap PricingZoneSnapshot::toJson() const
{
    JsonMap json;
    json.insert(u"id"_s, id);
    // Written even when there is no name, so the key is in the map either way.
    json.insert(u"name"_s, orNull(name));
    json.insert(u"is_active"_s, isActive);
    json.insert(u"default_adjustment_type"_s, defaultAdjustmentType);
    json.insert(u"default_adjustment_value"_s, defaultAdjustmentValue);
    return json;
}

RestaurantTable RestaurantTable::fromJson(const JsonMap &json)
{
    RestaurantTable t;
    // These fallbacks repeat the field initialisers of the header and overwrite them, so a default
    // has to be changed in both places.
    t.id = readTableInt(field(json, u"id")).value_or(0);
    t.tableNumber = readTableText(field(json, u"table_number")).value_or(QString());
    t.capacity = tableCount(readTableInt(field(json, u"capacity")).value_or(0));
    t.status = readTableText(field(json, u"status")).value_or(u"Available"_s);
    t.positionX = readTableNumber(field(json, u"position_x")).value_or(0.0);
    t.positionY = readTableNumber(field(json, u"position_y")).value_or(0.0);
    t.width = readTableNumber(field(json, u"width")).value_or(80.0);
    t.height = readTableNumber(field(json, u"height")).value_or(80.0);
    t.shape = readTableText(field(json, u"shape")).value_or(u"rectangle"_s);
    t.zone = readTableText(field(json, u"zone"));
    // No value_or here: a table without a pricing zone keeps an empty optional instead of pointing
    // at zone 0.
    t.pricingZoneId = readTableInt(field(json, u"pricing_zone_id"));
    t.activeOrderTotal = readTableNumber(field(json, u"active_order_total"));
    // Anything but an object (a bare id, a list) means no embedded zone.
    const JsonValue zone = field(json, u"pricing_zone");
    if (zone.isMap())
        t.pricingZone = PricingZoneSnapshot::fromJson(Json::asStringKeyedMap(zone));
    return t;
}

JsonMap RestaurantTable::toJson() const
{
    JsonMap json;
    json.insert(u"id"_s, id);
    json.insert(u"table_number"_s, tableNumber);
    json.insert(u"capacity"_s, qint64(capacity));
    json.insert(u"status"_s, status);
    json.insert(u"position_x"_s, positionX);
    json.insert(u"position_y"_s, positionY);
    json.insert(u"width"_s, width);
    json.insert(u"height"_s, height);
    json.insert(u"shape"_s, shape);
    json.insert(u"zone"_s, orNull(zone));
    json.insert(u"pricing_zone_id"_s, orNull(pricingZoneId));
    json.insert(u"active_order_total"_s, orNull(activeOrderTotal));
    // Left out instead of written as null; fromJson reads both as no embedded zone.
    if (pricingZone)
        json.insert(u"pricing_zone"_s, pricingZone->toJson());
    return json;
}

} // namespace brivanta
