#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "core/utils/json.h"

namespace brivanta {

// The branch's promotion records as the backend sends them. Ids, texts and
// flags are read strictly: a value of another JSON type throws JsonError, which
// fails the whole list. Numbers are read leniently (AppParser).

//! A percentage or a fixed amount off an order.
struct Discount
{
    qint64 id = 0;
    QString name;
    std::optional<QString> code;
    QString type = QStringLiteral("percentage"); //!< "percentage" or "fixed"
    double value = 0;
    std::optional<double> minOrderValue;
    std::optional<double> maxDiscount;
    std::optional<QString> validFrom;
    std::optional<QString> validUntil;
    std::optional<qint64> usageLimit;
    qint64 usageCount = 0;
    bool isActive = true;
    std::optional<QString> description;

    static Discount fromJson(const JsonMap &json);
    bool operator==(const Discount &) const = default;
};

//! A buy-X-get-Y offer or a combo at a fixed price.
struct OfferCampaign
{
    qint64 id = 0;
    QString name;
    std::optional<QString> code;
    QString type = QStringLiteral("buy_x_get_y"); //!< or "combo_fixed_price"
    bool autoApply = false;
    qint64 priority = 0;
    std::optional<qint64> buyQuantity;
    std::optional<qint64> getQuantity;
    std::optional<double> comboPrice;
    QList<qint64> eligibleItemIds;
    QList<qint64> rewardItemIds;
    bool isActive = true;
    std::optional<QString> validFrom;
    std::optional<QString> validUntil;
    QStringList daysOfWeek; //!< "mon" to "sun" as the editor writes them
    std::optional<QString> startTime;
    std::optional<QString> endTime;
    std::optional<qint64> usageLimit;
    qint64 usageCount = 0;
    bool stackable = true;
    std::optional<QString> description;

    static OfferCampaign fromJson(const JsonMap &json);
    bool operator==(const OfferCampaign &) const = default;
};

namespace PromotionJson {
//! Absent or null gives none; anything else AppParser::toDouble.
std::optional<double> lenientDouble(const JsonMap &json, QStringView key);
//! Absent or null gives none; anything else AppParser::toInt.
std::optional<qint64> lenientInt(const JsonMap &json, QStringView key);
} // namespace PromotionJson

} // namespace brivanta
