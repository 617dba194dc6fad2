#pragma once

#include "features/manager/providers/catalogue_offline_writer.h"

namespace brivanta {

// The stored lists of promotions, each with its scoping.
namespace PromotionLists {
inline const CatalogueList discounts{QStringLiteral("discounts"), true};
inline const CatalogueList campaigns{QStringLiteral("offer_campaigns"), true};
inline const CatalogueList pricingZones{QStringLiteral("pricing_zones"), true};
} // namespace PromotionLists

} // namespace brivanta
