#pragma once

namespace brivanta {

class AppRegistries;

//! The point of sale's share of every session start (the user's parked table
//! carts), warm-up (menu, categories, tables, order history, zone prices),
//! sync and branch-switch invalidations and realtime order-event refresh.
void registerPosFeature(AppRegistries &registries);

} // namespace brivanta
