/*
 * Builds Discount and OfferCampaign records from decoded JSON objects, one key at a time. Only the
 * id is required: a field with a fixed fallback takes it when its key is absent or null, while an
 * optional one stays empty, so a limit that was not set remains distinct from a limit of 0.
 * Numbers go through the two PromotionJson readers or the Json helpers, and campaign lists are
 * converted element by element into Qt lists.
 */
#include "features/promotions/models/promotion_models.h"

#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace PromotionJson {

std::optional<double> lenientDouble(const JsonMap &json, QStringView key)
{
    const JsonValue value = json.value(key.toString());
    if (Json::isAbsentOrNull(value))
        return std::nullopt;
    return AppParser::toDouble(value);
}

std::optional<qint64> lenientInt(const JsonMap &json, QStringView key)
{
    const JsonValue value = json.value(key.toString());
    if (Json::isAbsentOrNull(value))
        return std::nullopt;
    return AppParser::toInt(value);
}

} // namespace PromotionJson

namespace {

using PromotionJson::lenientDouble;
using PromotionJson::lenientInt;

// Converts each element with AppParser::toInt and keeps order and duplicates. Nothing is filtered
// out, so the result has as many ids as the list has elements.
QList<qint64> idList(const JsonMap &json, QStringView key)
{
    QList<qint64> ids;
    for (const JsonValue &element : Json::optionalList(json, key))
        ids.append(AppParser::toInt(element));
    return ids;
}

QStringList textList(const JsonMap &json, QStringView key)
{
    QStringList texts;
    for (const JsonValue &element : Json::optionalList(json, key))
        texts.append(Json::textOf(element));
    return texts;
}

} // namespace

Discount Discount::fromJson(const JsonMap &json)
{
    Discount d;
    d.id = Json::requireInt(json, u"id");
    d.name = Json::optionalString(json, u"name").value_or(QString());
    d.code = Json::optionalString(json, u"code");
    d.type = Json::optionalString(json, u"type").value_or(u"percentage"_s);
    // Absent becomes 0.0 here, whereas the two amounts below stay empty: {"id": 7, "value": 10}
    // gives value 10 with neither minOrderValue nor maxDiscount set.
    d.value = lenientDouble(json, u"value").value_or(0.0);
    d.minOrderValue = lenientDouble(json, u"min_order_value");
    d.maxDiscount = lenientDouble(json, u"max_discount");
    d.validFrom = Json::optionalString(json, u"valid_from");
    d.validUntil = Json::optionalString(json, u"valid_until");
    d.usageLimit = Json::optionalInt(json, u"usage_limit");
    d.usageCount = Json::optionalInt(json, u"usage_count").value_or(0);
    d.isActive = Json::optionalBool(json, u"is_active").value_or(true);
    d.description = Json::optionalString(json, u"description");
    return d;
}

OfferCampaign OfferCampaign::fromJson(const JsonMap &json)
{
    OfferCampaign c;
    c.id = Json::requireInt(json, u"id");
    c.name = Json::optionalString(json, u"name").value_or(QString());
    c.code = Json::optionalString(json, u"code");
    c.type = Json::optionalString(json, u"type").value_or(u"buy_x_get_y"_s);
    c.autoApply = Json::optionalBool(json, u"auto_apply").value_or(false);
    c.priority = lenientInt(json, u"priority").value_or(0);
    c.buyQuantity = lenientInt(json, u"buy_quantity");
    c.getQuantity = lenientInt(json, u"get_quantity");
    c.comboPrice = lenientDouble(json, u"combo_price");
    c.eligibleItemIds = idList(json, u"eligible_item_ids");
    c.rewardItemIds = idList(json, u"reward_item_ids");
    // A campaign sent without the flag counts as active; it takes an explicit false to switch it
    // off.
    c.isActive = Json::optionalBool(json, u"is_active").value_or(true);
    c.validFrom = Json::optionalString(json, u"valid_from");
    c.validUntil = Json::optionalString(json, u"valid_until");
    c.daysOfWeek = textList(json, u"days_of_week");
    c.startTime = Json::optionalString(json, u"start_time");
    c.endTime = Json::optionalString(json, u"end_time");
    c.usageLimit = lenientInt(json, u"usage_limit");
    c.usageCount = lenientInt(json, u"usage_count").value_or(0);
    c.stackable = Json::optionalBool(json, u"stackable").value_or(true);
    c.description = Json::optionalString(json, u"description");
    lenientInt(json, u"branch_id"); // read, as the backend sends it, and not kept
    return c;
}

} // namespace brivanta
