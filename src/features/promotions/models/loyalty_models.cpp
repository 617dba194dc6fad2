#include "features/promotions/models/loyalty_models.h"

#include <cmath>

#include "core/utils/app_parser.h"

using namespace Qt::StringLiterals;

namespace brivanta {

namespace {

bool loyaltyFlag(const JsonMap &json, const QString &key)
{
    return AppParser::toBool(json.value(key), false);
}

// Read leniently like the other numbers, but a value no double holds (an
// infinity, or no number at all) is no rupee value: kept, it would be written
// back as null and read as 0, so the read fails instead.
double loyaltyAmount(const JsonMap &json, const QString &key)
{
    const double value = AppParser::toDouble(json.value(key));
    if (!std::isfinite(value))
        throw JsonError(u"\"%1\" is out of range"_s.arg(key));
    return value;
}

} // namespace

LoyaltySettings LoyaltySettings::fromJson(const JsonMap &json)
{
    LoyaltySettings s;
    s.enabled = loyaltyFlag(json, u"enabled"_s);
    s.pointsPerCurrency = AppParser::toInt(json.value(u"points_per_currency"_s));
    s.currencyPerPoint = loyaltyAmount(json, u"currency_per_point"_s);
    s.minRedeemPoints = AppParser::toInt(json.value(u"min_redeem_points"_s));
    s.maxRedeemPercent = AppParser::toInt(json.value(u"max_redeem_percent"_s));
    return s;
}

JsonMap LoyaltySettings::toJson() const
{
    JsonMap json;
    json.insert(u"enabled"_s, enabled);
    json.insert(u"points_per_currency"_s, pointsPerCurrency);
    json.insert(u"currency_per_point"_s, currencyPerPoint);
    json.insert(u"min_redeem_points"_s, minRedeemPoints);
    json.insert(u"max_redeem_percent"_s, maxRedeemPercent);
    return json;
}

LoyaltyTransaction LoyaltyTransaction::fromJson(const JsonMap &json)
{
    LoyaltyTransaction t;
    t.type = Json::optionalString(json, u"type").value_or(u"adjust"_s);
    t.points = AppParser::toInt(json.value(u"points"_s));
    t.description = Json::optionalString(json, u"description").value_or(QString());
    t.createdAt = Json::optionalString(json, u"created_at");
    // id, customer_id, order_id, amount and balance_after are sent and not kept.
    return t;
}

CustomerLoyaltyBalance CustomerLoyaltyBalance::fromJson(const JsonMap &json)
{
    CustomerLoyaltyBalance b;
    b.balance = AppParser::toInt(json.value(u"balance"_s));
    b.totalEarned = AppParser::toInt(json.value(u"total_earned"_s));
    b.totalRedeemed = AppParser::toInt(json.value(u"total_redeemed"_s));
    b.loyaltyEnabled = loyaltyFlag(json, u"loyalty_enabled"_s);
    const JsonValue config = json.value(u"config"_s);
    b.config = LoyaltySettings::fromJson(config.isMap() ? Json::asStringKeyedMap(config) : JsonMap());
    for (const JsonValue &line : Json::optionalList(json, u"recent_transactions")) {
        if (line.isMap())
            b.recentTransactions.append(LoyaltyTransaction::fromJson(Json::asStringKeyedMap(line)));
    }
    Json::optionalString(json, u"customer_name"); // must be text when sent; not kept
    return b;
}

} // namespace brivanta
