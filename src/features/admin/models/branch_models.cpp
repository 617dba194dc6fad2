/*
 * Converts a branch between its JSON map and the struct. Reading goes through the strict Json
 * helpers, so a value of the wrong kind fails the whole branch, and writing gives back the same
 * keys, so a written row can be read again.
 */
#include "features/admin/models/branch_models.h"

namespace brivanta {

namespace {

// Writes an unset text as an explicit null, so the key is present in the row either way; a text
// that is set but empty stays an empty text.
JsonValue branchOptionalText(const std::optional<QString> &v)
{
    return v ? JsonValue(*v) : JsonValue(QCborValue::Null);
}

} // namespace

Branch Branch::fromJson(const JsonMap &json)
{
    Branch branch;
    branch.id = Json::requireInt(json, u"id");
    // Absent and null both end as an empty text for name and slug, so toJson() writes "" for them,
    // where the optional texts go back out as null.
    branch.name = Json::optionalString(json, u"name").value_or(QString());
    branch.slug = Json::optionalString(json, u"slug").value_or(QString());
    branch.address = Json::optionalString(json, u"address");
    branch.phone = Json::optionalString(json, u"phone");
    branch.logoPath = Json::optionalString(json, u"logo_path");
    branch.razorpayAccountId = Json::optionalString(json, u"razorpay_account_id");
    branch.paymentOnboardingStatus = Json::optionalString(json, u"payment_onboarding_status");
    branch.paymentGatewayMode = Json::optionalString(json, u"payment_gateway_mode");
    branch.isActive = Json::optionalBool(json, u"is_active").value_or(true);
    return branch;
}

JsonMap Branch::toJson() const
{
    JsonMap json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("name"), name);
    json.insert(QStringLiteral("slug"), slug);
    json.insert(QStringLiteral("address"), branchOptionalText(address));
    json.insert(QStringLiteral("phone"), branchOptionalText(phone));
    json.insert(QStringLiteral("logo_path"), branchOptionalText(logoPath));
    json.insert(QStringLiteral("razorpay_account_id"), branchOptionalText(razorpayAccountId));
    json.insert(QStringLiteral("payment_onboarding_status"), branchOptionalText(paymentOnboardingStatus));
    json.insert(QStringLiteral("payment_gateway_mode"), branchOptionalText(paymentGatewayMode));
    json.insert(QStringLiteral("is_active"), isActive);
    return json;
}

} // namespace brivanta
