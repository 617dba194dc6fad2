#pragma once

namespace brivanta {

class AppRegistries;

//! The inventory's warm-up reads, its invalidations after a sync run and a
//! branch switch, and the id map of rows made offline.
void registerInventoryFeature(AppRegistries &registries);

} // namespace brivanta
