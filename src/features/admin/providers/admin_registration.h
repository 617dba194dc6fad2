#pragma once

namespace brivanta {

class AppRegistries;

//! The back office's share of the session start (the receipt branding), its
//! warm-up tasks and invalidations.
void registerAdminFeature(AppRegistries &registries);

} // namespace brivanta
