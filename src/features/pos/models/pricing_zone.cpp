#include "features/pos/models/pricing_zone.h"

#include <cmath>

#include "core/utils/app_parser.h"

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
    zone.isActive = Json::optionalBool(json, u"is_active").value_or(true);
    return zone;
}

QString PricingZone::adjustmentLabel() const
{
    const QString whole = QString::number(qint64(std::round(defaultAdjustmentValue)));
    if (defaultAdjustmentType == u"percentage")
        return u"+"_s + whole + u'%';
    if (defaultAdjustmentType == u"fixed_amount")
        return u"+₹"_s + whole;
    return u"Standard"_s;
}

PricingZoneSnapshot PricingZone::snapshot() const
{
    return PricingZoneSnapshot{id, name, isActive, defaultAdjustmentType, defaultAdjustmentValue};
}

} // namespace brivanta
