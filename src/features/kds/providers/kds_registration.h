#pragma once

namespace brivanta {

class AppRegistries;

//! The kitchen display's warm-up, invalidations and silent refreshes after
//! order events and when the application comes back, and the shell hooks of
//! automatic kitchen tickets (checks, background poll, branch reset).
void registerKdsFeature(AppRegistries &registries);

} // namespace brivanta
