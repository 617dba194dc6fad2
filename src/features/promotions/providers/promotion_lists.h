#pragma once

#include "core/storage/stored_list.h"
#include "features/pos/providers/pricing_zones_service.h"

namespace brivanta {

// The stored lists of promotions, each with its scoping.
namespace PromotionLists {
inline const StoredList discounts{QStringLiteral("discounts"), true};
inline const StoredList campaigns{QStringLiteral("offer_campaigns"), true};
//! The POS's zone list: the zone writes are the POS's, the id map of zones
//! made offline is kept here with the other promotion lists.
inline const StoredList pricingZones{PricingZonesService::ZonesKey, true};
} // namespace PromotionLists

} // namespace brivanta
