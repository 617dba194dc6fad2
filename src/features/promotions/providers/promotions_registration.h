#pragma once

namespace brivanta {

class AppRegistries;

//! Joins promotions to the application: the warm-up of discounts and campaigns
//! for admins, their refresh after a sync run and a branch switch, and the
//! backend's ids of rows made offline.
void registerPromotionsFeature(AppRegistries &registries);

} // namespace brivanta
