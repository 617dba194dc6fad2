#pragma once

namespace brivanta {

class AppRegistries;

//! The catalogue's warm-up tasks and invalidations.
void registerManagerFeature(AppRegistries &registries);

} // namespace brivanta
