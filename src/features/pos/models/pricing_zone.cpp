/*
 * Reads a pricing zone from JSON, words its markup for display and reduces it to the snapshot that
 * a table carries.
 */
#include "features/pos/models/pricing_zone.h"

#include <cmath>

#include "core/utils/app_parser.h"
#include "core/utils/decimal_text.h"
#include "core/utils/money.h"

using namespace Qt::StringLiterals;

namespace brivanta {

PricingZone PricingZone::fromJson(const JsonMap &json)
{
    PricingZone zone;
    zone.id = Json::requireInt(json, u"id");
    zone.name = Json::optionalString(json, u"name").value_or(QString());
    zone.description = Json::optionalString(json, u"description");
    zone.defaultAdjustmentType = Json::optionalString(json, u"default_adjustment_type").value_or(u"none"_s);
    zone.defaultAdjustmentValue = AppParser::toDouble(json.value(u"default_adjustment_value"_s));
    // A zone without the flag counts as active, whereas PricingZoneSnapshot::fromJson reads a
    // missing flag as inactive.
    zone.isActive = Json::optionalBool(json, u"is_active").value_or(true);
    return zone;
}

QString PricingZone::adjustmentLabel() const
{
    // Rounded as a double: a value from a reply may lie past the 64-bit range.
    if (defaultAdjustmentType == u"percentage")
        return u"+"_s + DecimalText::shortest(std::round(defaultAdjustmentValue)) + u'%';
    if (defaultAdjustmentType == u"fixed_amount")
        return u"+"_s + formatRupees(defaultAdjustmentValue, RupeeDecimals::None);
    // Reached for "none" and for an unknown type, whatever the value says.
    return u"Standard"_s;
}

PricingZoneSnapshot PricingZone::snapshot() const
{
    // Positional, so the order must match the fields of PricingZoneSnapshot; the description is
    // left out.
    return PricingZoneSnapshot{id, name, isActive, defaultAdjustmentType, defaultAdjustmentValue};
}

} // namespace brivanta
