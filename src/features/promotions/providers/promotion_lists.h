#pragma once

#include "core/storage/stored_list.h"

namespace brivanta {

// The stored lists of promotions, each with its scoping.
namespace PromotionLists {
inline const StoredList discounts{QStringLiteral("discounts"), true};
inline const StoredList campaigns{QStringLiteral("offer_campaigns"), true};
inline const StoredList pricingZones{QStringLiteral("pricing_zones"), true};
} // namespace PromotionLists

} // namespace brivanta
