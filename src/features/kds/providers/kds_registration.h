#pragma once

namespace brivanta {

class AppRegistries;

//! The kitchen display's warm-up, invalidations and silent refreshes after
//! order events and when the application comes back.
void registerKdsFeature(AppRegistries &registries);

} // namespace brivanta
