#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/utils/json.h"

namespace brivanta {

// The tenant's loyalty programme. Numbers and flags are read leniently
// (AppParser; flags false when absent), except that a currency_per_point that
// is not a finite number throws JsonError; texts must be JSON text or null,
// any other type throws JsonError.

struct LoyaltySettings
{
    bool enabled = false;
    qint64 pointsPerCurrency = 0; //!< points earned per ₹100 spent
    double currencyPerPoint = 0;  //!< rupees one point is worth when redeemed
    qint64 minRedeemPoints = 0;
    qint64 maxRedeemPercent = 0;  //!< largest share of an order points may pay

    static LoyaltySettings fromJson(const JsonMap &json);
    //! enabled, points_per_currency, currency_per_point, min_redeem_points, max_redeem_percent.
    JsonMap toJson() const;
    bool operator==(const LoyaltySettings &) const = default;
};

//! One line of a customer's points ledger.
struct LoyaltyTransaction
{
    QString type = QStringLiteral("adjust");
    qint64 points = 0; //!< positive when added, negative when taken
    QString description;
    std::optional<QString> createdAt;

    static LoyaltyTransaction fromJson(const JsonMap &json);
    bool operator==(const LoyaltyTransaction &) const = default;
};

struct CustomerLoyaltyBalance
{
    qint64 balance = 0;
    qint64 totalEarned = 0;
    qint64 totalRedeemed = 0;
    bool loyaltyEnabled = false;
    LoyaltySettings config;
    QList<LoyaltyTransaction> recentTransactions;

    static CustomerLoyaltyBalance fromJson(const JsonMap &json);
    bool operator==(const CustomerLoyaltyBalance &) const = default;
};

} // namespace brivanta
