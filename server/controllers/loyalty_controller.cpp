/*
 * Keeps a tenant's loyalty settings and its customers' point balances. Reads need a tenant, while
 * saving settings and adjusting points also need the loyalty permission. Both writes check their
 * complete input first, store it through the promotions repository and then read the result back
 * for the reply. Customers are matched to the tenant before their balance is read or changed.
 */
#include "server/controllers/loyalty_controller.h"

#include "server/auth/request_context.h"
#include "server/http/api_error.h"
#include "server/http/api_request.h"
#include "server/http/request_fields.h"
#include "server/http/router.h"
#include "server/store/promotions_repository.h"
#include "server/util/json_values.h"

namespace brivanta::server {

namespace {

const QString ManageLoyalty = QStringLiteral("manage_loyalty");
// The refusal text in adjust spells this number out, so the two have to change together.
constexpr qint64 LargestAdjustment = 100000;

qint64 wholeAtLeast(const RequestFields &fields, const QString &name, qint64 minimum, qint64 maximum, const QString &message)
{
    // Both bounds are allowed values. A missing number and one out of range get the same message,
    // so it has to make sense for either.
    const auto value = fields.integer(name);
    if (!value || *value < minimum || *value > maximum)
        throw ApiError::invalidField(name, message);
    return *value;
}

} // namespace

void LoyaltyController::registerRoutes(Router &router)
{
    router.add("GET", QStringLiteral("/api/loyalty/settings"),
               [this](const ApiRequest &, const RequestContext &context) { return settings(context); });
    router.add("PUT", QStringLiteral("/api/loyalty/settings"),
               [this](const ApiRequest &request, const RequestContext &context) { return saveSettings(request, context); });
    router.add("GET", QStringLiteral("/api/loyalty/customers/{id}/balance"),
               [this](const ApiRequest &request, const RequestContext &context) { return balance(request, context); });
    router.add("POST", QStringLiteral("/api/loyalty/adjust"),
               [this](const ApiRequest &request, const RequestContext &context) { return adjust(request, context); });
}

ApiReply LoyaltyController::settings(const RequestContext &context) const
{
    return ApiReply::ok(m_promotions.loyaltySettings(context.requireTenant()));
}

ApiReply LoyaltyController::saveSettings(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageLoyalty);
    const qint64 tenantId = context.requireTenant();
    const RequestFields fields(request);
    // Starts from the stored settings and overwrites key by key, so whatever this method does not
    // set is saved back as it was.
    QJsonObject settings = m_promotions.loyaltySettings(tenantId);
    // Tests whether the flag was sent, not what it says: a sent false goes in and turns loyalty
    // off, and leaving it out keeps the stored state.
    if (const auto enabled = fields.flag(QStringLiteral("enabled")))
        settings.insert(QStringLiteral("enabled"), *enabled);
    // Unlike the flag, this and the three values below must come with each save; leaving one out
    // is a refusal, not "unchanged".
    settings.insert(QStringLiteral("points_per_currency"),
                    wholeAtLeast(fields, QStringLiteral("points_per_currency"), 1, 1000000, QStringLiteral("The points per ₹100 must be at least 1.")));
    const auto rupees = fields.number(QStringLiteral("currency_per_point"));
    // A fraction is fine here, so a point may be worth 0.25; 0 is refused because points would
    // then buy nothing.
    if (!rupees || *rupees <= 0)
        throw ApiError::invalidField(QStringLiteral("currency_per_point"), QStringLiteral("The value of a point must be more than 0."));
    RequestFields::checkAtMost(QStringLiteral("currency_per_point"), *rupees, RequestFields::LargestAmount);
    settings.insert(QStringLiteral("currency_per_point"), *rupees);
    settings.insert(QStringLiteral("min_redeem_points"),
                    wholeAtLeast(fields, QStringLiteral("min_redeem_points"), 1, 100000000, QStringLiteral("The minimum points to redeem must be at least 1.")));
    settings.insert(QStringLiteral("max_redeem_percent"),
                    wholeAtLeast(fields, QStringLiteral("max_redeem_percent"), 1, 100, QStringLiteral("The largest share paid by points must be between 1 and 100.")));
    // Comes after the last check: until here only the local copy has changed, so a refusal leaves
    // the stored settings alone.
    m_promotions.saveLoyaltySettings(tenantId, settings);
    return ApiReply::ok(m_promotions.loyaltySettings(tenantId), QStringLiteral("Loyalty settings updated"));
}

ApiReply LoyaltyController::balance(const ApiRequest &request, const RequestContext &context) const
{
    const qint64 tenantId = context.requireTenant();
    const qint64 customerId = request.pathId(QStringLiteral("id"));
    // An unknown customer is reported as an invalid customer_id even though the id comes from the
    // path, the same answer that adjust gives.
    if (!m_promotions.isTenantCustomer(tenantId, customerId))
        throw ApiError::invalidField(QStringLiteral("customer_id"), QStringLiteral("The selected customer is invalid."));
    return ApiReply::ok(m_promotions.loyaltyBalance(tenantId, customerId));
}

ApiReply LoyaltyController::adjust(const ApiRequest &request, const RequestContext &context)
{
    context.requirePermission(ManageLoyalty);
    const qint64 tenantId = context.requireTenant();
    const RequestFields fields(request);
    const auto customerId = fields.integer(QStringLiteral("customer_id"));
    if (!customerId || !m_promotions.isTenantCustomer(tenantId, *customerId))
        throw ApiError::invalidField(QStringLiteral("customer_id"), QStringLiteral("The selected customer is invalid."));
    const auto points = fields.integer(QStringLiteral("points"));
    // Negative numbers are allowed and take points away; only 0, which would change nothing, is
    // refused.
    if (!points || *points == 0)
        throw ApiError::invalidField(QStringLiteral("points"), QStringLiteral("The points must be a whole number other than 0."));
    // One adjustment moves at most this many points, so balances stay far from overflowing.
    if (*points > LargestAdjustment || *points < -LargestAdjustment)
        throw ApiError::invalidField(QStringLiteral("points"), QStringLiteral("The points must be between -100000 and 100000."));
    const auto reason = fields.text(QStringLiteral("reason"), RequestFields::LongestNotes);
    if (!reason)
        throw ApiError::invalidField(QStringLiteral("reason"), QStringLiteral("The reason field is required."));
    // Read after the range check, so the sum below adds at most 100000 either way.
    const qint64 balance = m_promotions.loyaltyBalance(tenantId, *customerId).value(QStringLiteral("balance")).toInteger();
    // With a balance of 120, taking 150 would leave -30 and is refused; taking 120 leaves exactly
    // 0 and passes.
    if (balance + *points < 0)
        throw ApiError::invalidField(QStringLiteral("points"), QStringLiteral("The customer does not have enough points."));
    // Stores the reason and the acting user with the change, so an adjustment can be traced later.
    m_promotions.adjustPoints(tenantId, *customerId, *points, *reason, context.userId, isoUtc(m_now()));
    return ApiReply::ok(m_promotions.loyaltyBalance(tenantId, *customerId), QStringLiteral("Points adjusted"));
}

} // namespace brivanta::server
